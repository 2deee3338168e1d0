/*
 * Holds the Direct3D 9 surfaces behind 2D buffers. The base keeps one surface reference and its
 * pixel format, and records in process-wide slots which surfaces are bound as render targets and
 * as depth/stencil, so binding the same surface again skips the device call. The texture-level,
 * implicit depth/stencil, additional depth/stencil and back-buffer variants each get a surface and
 * take it over through TakeSurface and DescribeSurface. All but the texture levels can rebuild it
 * in Recreate after Shutdown. Additional depth/stencil data sit in a locked list so ShutdownAll
 * and RecreateAll reach every live one.
 */
#include "engine/render/NiDX92DBufferData.h"

#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiDX9ErrorString.h"
#include "engine/render/NiDX9PixelFormat.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9SystemDesc.h"
#include "engine/render/targets/NiDepthStencilBuffer.h"

using namespace d3d9;

// The base is the root; the depth/stencil and on-screen families sit under it, with their variants
// one level further down.
NiImplementRootRTTI(NiDX92DBufferData);
NiImplementRTTI(NiDX9TextureBufferData, NiDX92DBufferData);
NiImplementRTTI(NiDX9Direct3DBufferData, NiDX92DBufferData);
NiImplementRTTI(NiDX9DepthStencilBufferData, NiDX92DBufferData);
NiImplementRTTI(NiDX9ImplicitDepthStencilBufferData, NiDX9DepthStencilBufferData);
NiImplementRTTI(NiDX9Direct3DDepthStencilBufferData, NiDX9DepthStencilBufferData);
NiImplementRTTI(NiDX9SwapChainDepthStencilBufferData, NiDX9DepthStencilBufferData);
NiImplementRTTI(NiDX9AdditionalDepthStencilBufferData, NiDX9DepthStencilBufferData);
NiImplementRTTI(NiDX9OnscreenBufferData, NiDX92DBufferData);
NiImplementRTTI(NiDX9ImplicitBufferData, NiDX9OnscreenBufferData);
NiImplementRTTI(NiDX9SwapChainBufferData, NiDX9OnscreenBufferData);

namespace
{

// Every live additional depth/stencil data, newest first.
struct AdditionalRegistry
{
    // Taken by the constructor, the destructor, ShutdownAll, RecreateAll and GetLiveCount, so the
    // list links and the count change together.
    NiCriticalSection m_kLock;
    NiDX9AdditionalDepthStencilBufferData* m_pkHead = nullptr;
    uint32_t m_uiCount = 0;
};

// A function-local static is built on first use, so the registry exists before any data registers,
// whatever the order of static construction.
AdditionalRegistry& Registry()
{
    static AdditionalRegistry s_kRegistry;
    return s_kRegistry;
}

} // namespace

// ---------------------------------------------------------------- base

NiDX92DBufferData::~NiDX92DBufferData()
{
    // In a destructor a virtual call reaches only this class's version anyway, so only the surface
    // and pixel format are released here.
    NiDX92DBufferData::ReleaseReferences();
}

void NiDX92DBufferData::ReleaseReferences()
{
    // The slots are cleared before the release: once freed, the surface's address could be reused
    // by a new surface, and SetRenderTarget would match it and skip a needed device call.
    if (m_pkSurface)
    {
        // A surface going away cannot stay in the bound-target record.
        for (IDirect3DSurface9*& pkBound : ms_apkBoundTargets)
        {
            if (pkBound == m_pkSurface)
                pkBound = nullptr;
        }
        m_pkSurface->Release();
        m_pkSurface = nullptr;
    }
    // The pixel format is owned here; deleting null does nothing, so this runs on data that never
    // described a surface.
    delete m_pkPixelFormat;
    m_pkPixelFormat = nullptr;
}

bool NiDX92DBufferData::Shutdown()
{
    ReleaseReferences();
    return true;
}

// The base has no way to get its surface again, so a rebuild reports failure.
bool NiDX92DBufferData::Recreate(IDirect3DDevice9*)
{
    return false;
}

bool NiDX92DBufferData::SetRenderTarget(IDirect3DDevice9* pkDevice, uint32_t uiIndex)
{
    // Checked against both the device limit and the slot array. While the device limit is still 0,
    // every index fails.
    if (!m_pkSurface || !pkDevice || uiIndex >= ms_uiMaxSimultaneousRTs ||
        uiIndex >= MAX_RENDER_TARGETS)
        return false;
    // Already recorded as bound at this index: no device call.
    if (ms_apkBoundTargets[uiIndex] == m_pkSurface)
        return true;
    if (pkDevice->SetRenderTarget(uiIndex, m_pkSurface) != D3D_OK)
        return false;
    // Recorded only after the device accepted it, so a failed call leaves the old record.
    ms_apkBoundTargets[uiIndex] = m_pkSurface;
    return true;
}

bool NiDX92DBufferData::HasValidDepthBuffer() const
{
    return m_pkPixelFormat && m_pkSurface &&
           m_pkPixelFormat->GetBits(NiPixelFormat::COMP_DEPTH) > 0;
}

bool NiDX92DBufferData::HasValidStencilBuffer() const
{
    return m_pkPixelFormat && m_pkSurface &&
           m_pkPixelFormat->GetBits(NiPixelFormat::COMP_STENCIL) > 0;
}

void NiDX92DBufferData::ClearRenderTarget(IDirect3DDevice9* pkDevice, uint32_t uiIndex)
{
    // Slot 0 is never unbound, since Direct3D 9 does not allow a null render target 0. A slot with
    // nothing recorded makes no device call.
    if (uiIndex == 0 || uiIndex >= MAX_RENDER_TARGETS || !ms_apkBoundTargets[uiIndex])
        return;
    // Without a device the record is still forgotten.
    if (pkDevice)
        pkDevice->SetRenderTarget(uiIndex, nullptr);
    ms_apkBoundTargets[uiIndex] = nullptr;
}

bool NiDX92DBufferData::ClearDepthStencilTarget(IDirect3DDevice9* pkDevice)
{
    if (!ms_pkBoundDepthStencil)
        return true;
    // When the device refuses, the record stays as it was and false is returned.
    if (pkDevice && pkDevice->SetDepthStencilSurface(nullptr) != D3D_OK)
        return false;
    ms_pkBoundDepthStencil = nullptr;
    return true;
}

// Forgets every record without touching the device, so the next Set call always reaches the
// device.
void NiDX92DBufferData::ForgetBoundTargets()
{
    for (IDirect3DSurface9*& pkBound : ms_apkBoundTargets)
        pkBound = nullptr;
    ms_pkBoundDepthStencil = nullptr;
}

// High byte is the type, low byte the quality, truncated to 8 bits. NONE (0) becomes 1 and
// NONMASKABLE (1) becomes 0xFF. Example: 4 samples at quality 2 gives 0x0402; NONE at quality 0
// gives 0x0100.
uint16_t NiDX92DBufferData::GetMultiSampleCode(uint32_t uiType, uint32_t uiQuality)
{
    uint32_t uiHigh = uiType;
    if (uiType == D3DMULTISAMPLE_NONE)
        uiHigh = 1;
    else if (uiType == D3DMULTISAMPLE_NONMASKABLE)
        uiHigh = 0xFF;
    return uint16_t(((uiHigh & 0xFF) << 8) | (uiQuality & 0xFF));
}

// The inverse of GetMultiSampleCode: a high byte of 0 or 1 gives NONE, 2-16 that sample count, and
// anything above 16 gives NONMASKABLE. Example: 0x0402 gives type 4, quality 2; 0xFF03 gives
// NONMASKABLE, quality 3.
void NiDX92DBufferData::GetD3DMultiSample(uint16_t usCode, uint32_t& uiType, uint32_t& uiQuality)
{
    const uint32_t uiHigh = usCode >> 8;
    uiQuality = usCode & 0xFF;
    if (uiHigh <= 1)
        uiType = D3DMULTISAMPLE_NONE;
    else if (uiHigh <= 16)
        uiType = uiHigh;
    else
        uiType = D3DMULTISAMPLE_NONMASKABLE;
}

// On failure nothing changes. On success the pixel format, multisample code and linked buffer size
// all follow the surface.
bool NiDX92DBufferData::DescribeSurface(D3DSURFACE_DESC& kDesc)
{
    if (!m_pkSurface || m_pkSurface->GetDesc(&kDesc) != D3D_OK)
        return false;
    delete m_pkPixelFormat;
    m_pkPixelFormat = NiDX9PixelFormat::CreateFromD3DFormat(kDesc.Format);
    m_usMultiSample = GetMultiSampleCode(kDesc.MultiSampleType, kDesc.MultiSampleQuality);
    if (m_pkBuffer)
        m_pkBuffer->SetSize(kDesc.Width, kDesc.Height);
    return true;
}

// Takes over the caller's surface reference even when describing fails; the surface then goes with
// this data. A buffer is made when the caller passes none, and it is written back through the
// reference.
bool NiDX92DBufferData::TakeSurface(IDirect3DSurface9* pkSurface, Ni2DBuffer*& pkBuffer,
                                    bool bDepthBuffer)
{
    m_pkSurface = pkSurface;
    D3DSURFACE_DESC kDesc;
    if (!DescribeSurface(kDesc))
        return false;
    if (!pkBuffer)
    {
        if (bDepthBuffer)
            pkBuffer = new NiDepthStencilBuffer(kDesc.Width, kDesc.Height);
        else
            pkBuffer = new Ni2DBuffer(kDesc.Width, kDesc.Height);
    }
    // Links both ways: the buffer points at this data, and this data's m_pkBuffer is what
    // DescribeSurface resizes later.
    pkBuffer->SetRendererData(this);
    pkBuffer->SetSize(kDesc.Width, kDesc.Height);
    return true;
}

// ---------------------------------------------------------------- texture levels

namespace
{

// The half-made data goes; the caller answers null.
template <class T>
T* Discard(T* pkData)
{
    // The data is held in a smart pointer that goes out of scope at once, so its reference count
    // decides its end rather than a plain delete.
    NiPointer<T> spGone = pkData;
    return nullptr;
}

} // namespace

// The texture reference is taken before hr is looked at, so failed data also holds one and
// releases it when it goes. hr and pkSurface come from the caller's surface fetch.
NiDX9TextureBufferData* NiDX9TextureBufferData::FromLevel(IDirect3DBaseTexture9* pkTexture,
                                                          HRESULT hr, IDirect3DSurface9* pkSurface,
                                                          Ni2DBuffer*& pkBuffer)
{
    NiDX9TextureBufferData* pkData = new NiDX9TextureBufferData;
    pkTexture->AddRef();
    pkData->m_pkD3DTexture = pkTexture;
    if (hr != D3D_OK)
    {
        NiDebugOutput("NiDX9TextureBufferData::Create> FAILED- GetSurfaceLevel - %s",
                      NiDX9ErrorString(uint32_t(hr)));
        return Discard(pkData);
    }
    if (!pkData->TakeSurface(pkSurface, pkBuffer, false))
        return Discard(pkData);
    return pkData;
}

NiDX9TextureBufferData* NiDX9TextureBufferData::Create(IDirect3DTexture9* pkTexture,
                                                       Ni2DBuffer*& pkBuffer)
{
    if (!pkTexture)
        return nullptr;
    IDirect3DSurface9* pkSurface = nullptr;
    // Level 0 is the top mip level; it is the only one wrapped.
    const HRESULT hr = pkTexture->GetSurfaceLevel(0, &pkSurface);
    return FromLevel(pkTexture, hr, pkSurface, pkBuffer);
}

NiDX9TextureBufferData* NiDX9TextureBufferData::CreateCubeFace(IDirect3DCubeTexture9* pkTexture,
                                                               uint32_t uiFace,
                                                               Ni2DBuffer*& pkBuffer)
{
    // Faces 0-5 are the D3DCUBEMAP_FACES values; larger indices are refused before any reference
    // is taken.
    if (!pkTexture || uiFace > 5)
        return nullptr;
    IDirect3DSurface9* pkSurface = nullptr;
    const HRESULT hr = pkTexture->GetCubeMapSurface(D3DCUBEMAP_FACES(uiFace), 0, &pkSurface);
    return FromLevel(pkTexture, hr, pkSurface, pkBuffer);
}

void NiDX9TextureBufferData::ReleaseReferences()
{
    // The surface goes before the texture that contains it.
    NiDX92DBufferData::ReleaseReferences();
    if (m_pkD3DTexture)
    {
        m_pkD3DTexture->Release();
        m_pkD3DTexture = nullptr;
    }
}

// ---------------------------------------------------------------- depth/stencil

NiDX9DepthStencilBufferData::~NiDX9DepthStencilBufferData()
{
    // Unbinds this surface if the device still has it as depth/stencil. GetDevice and
    // GetDepthStencilSurface each add a reference, and both are released below.
    if (!m_pkSurface)
        return;
    IDirect3DDevice9* pkDevice = nullptr;
    if (m_pkSurface->GetDevice(&pkDevice) != D3D_OK || !pkDevice)
        return;
    IDirect3DSurface9* pkCurrent = nullptr;
    if (pkDevice->GetDepthStencilSurface(&pkCurrent) == D3D_OK && pkCurrent)
    {
        if (pkCurrent == m_pkSurface)
            ClearDepthStencilTarget(pkDevice);
        pkCurrent->Release();
    }
    // Forgotten even if it was not the device's current surface, so the record never holds a
    // destroyed surface.
    if (ms_pkBoundDepthStencil == m_pkSurface)
        ms_pkBoundDepthStencil = nullptr;
    pkDevice->Release();
}

bool NiDX9DepthStencilBufferData::SetDepthTarget(IDirect3DDevice9* pkDevice)
{
    if (!m_pkSurface || !pkDevice)
        return false;
    // Already recorded as bound: no device call.
    if (ms_pkBoundDepthStencil == m_pkSurface)
        return true;
    if (pkDevice->SetDepthStencilSurface(m_pkSurface) != D3D_OK)
        return false;
    ms_pkBoundDepthStencil = m_pkSurface;
    return true;
}

NiDX9ImplicitDepthStencilBufferData* NiDX9ImplicitDepthStencilBufferData::Create(
    IDirect3DDevice9* pkDevice, Ni2DBuffer*& pkBuffer)
{
    if (!pkDevice)
        return nullptr;
    NiDX9ImplicitDepthStencilBufferData* pkData = new NiDX9ImplicitDepthStencilBufferData;
    IDirect3DSurface9* pkSurface = nullptr;
    // GetDepthStencilSurface adds a reference, which TakeSurface takes over.
    if (pkDevice->GetDepthStencilSurface(&pkSurface) != D3D_OK || !pkSurface)
        return Discard(pkData);
    if (!pkData->TakeSurface(pkSurface, pkBuffer, true))
        return Discard(pkData);
    // The device's own depth/stencil is bound when it is fetched, so the record starts as bound.
    ms_pkBoundDepthStencil = pkSurface;
    return pkData;
}

bool NiDX9ImplicitDepthStencilBufferData::Recreate(IDirect3DDevice9* pkDevice)
{
    if (m_pkSurface)
        Shutdown();
    // The surface pointer is nulled on failure, so a failed fetch never leaves a stale pointer for
    // ReleaseReferences.
    if (!pkDevice || pkDevice->GetDepthStencilSurface(&m_pkSurface) != D3D_OK || !m_pkSurface)
    {
        m_pkSurface = nullptr;
        return false;
    }
    D3DSURFACE_DESC kDesc;
    if (!DescribeSurface(kDesc))
    {
        ReleaseReferences();
        return false;
    }
    return true;
}

// New data goes in at the head under the lock; the old head's back link now points here.
NiDX9AdditionalDepthStencilBufferData::NiDX9AdditionalDepthStencilBufferData()
{
    AdditionalRegistry& kRegistry = Registry();
    NiCriticalSectionLock kLock(kRegistry.m_kLock);
    m_pkNext = kRegistry.m_pkHead;
    if (m_pkNext)
        m_pkNext->m_pkPrev = this;
    kRegistry.m_pkHead = this;
    kRegistry.m_uiCount++;
}

NiDX9AdditionalDepthStencilBufferData::~NiDX9AdditionalDepthStencilBufferData()
{
    AdditionalRegistry& kRegistry = Registry();
    NiCriticalSectionLock kLock(kRegistry.m_kLock);
    // Unlinks from either end or the middle; with no previous entry this was the head.
    if (m_pkPrev)
        m_pkPrev->m_pkNext = m_pkNext;
    else
        kRegistry.m_pkHead = m_pkNext;
    if (m_pkNext)
        m_pkNext->m_pkPrev = m_pkPrev;
    kRegistry.m_uiCount--;
}

namespace
{

// Whether the renderer's adapter takes the format as a depth/stencil
// surface; the failure's name for the message otherwise.
HRESULT CheckDepthFormat(uint32_t uiFormat)
{
    // Without a renderer or Direct3D object the check fails as an invalid call and nothing is
    // made.
    NiDX9Renderer* pkRenderer = NiDX9Renderer::GetRenderer();
    IDirect3D9* pkD3D = NiDX9Renderer::GetDirect3D();
    if (!pkRenderer || !pkD3D)
        return D3DERR_INVALIDCALL;
    // The format is checked against the renderer's adapter, device type and adapter format for
    // depth/stencil surface use.
    return pkD3D->CheckDeviceFormat(pkRenderer->GetAdapter(), pkRenderer->GetDeviceType(),
                                    pkRenderer->GetAdapterFormat(), D3DUSAGE_DEPTHSTENCIL,
                                    D3DRTYPE_SURFACE, uiFormat);
}

} // namespace

NiDX9AdditionalDepthStencilBufferData* NiDX9AdditionalDepthStencilBufferData::Create(
    IDirect3DDevice9* pkDevice, Ni2DBuffer*& pkBuffer, const NiPixelFormat* pkFormat,
    uint16_t usMultiSample)
{
    // Unlike the other creators, an existing buffer is required, since its width and height size
    // the surface.
    if (!pkFormat || !pkDevice || !pkBuffer)
        return nullptr;
    const uint32_t uiFormat = NiDX9PixelFormat::DetermineD3DFormat(*pkFormat);
    if (uiFormat == D3DFMT_UNKNOWN)
        return nullptr;
    HRESULT hr = CheckDepthFormat(uiFormat);
    if (hr != D3D_OK)
    {
        NiDebugOutput("NiDX9AdditionalDepthStencilBufferData::Create> FAILED %s",
                      NiDX9ErrorString(uint32_t(hr)));
        return nullptr;
    }

    // Made, and so registered, only after the format checks pass.
    NiDX9AdditionalDepthStencilBufferData* pkData = new NiDX9AdditionalDepthStencilBufferData;
    uint32_t uiType, uiQuality;
    GetD3DMultiSample(usMultiSample, uiType, uiQuality);
    IDirect3DSurface9* pkSurface = nullptr;
    hr = pkDevice->CreateDepthStencilSurface(pkBuffer->GetWidth(), pkBuffer->GetHeight(), uiFormat,
                                             uiType, uiQuality, 0, &pkSurface, nullptr);
    if (hr != D3D_OK)
    {
        NiDebugOutput("NiDX9AdditionalDepthStencilBufferData::Create> FAILED %s",
                      NiDX9ErrorString(uint32_t(hr)));
        return Discard(pkData);
    }
    if (!pkData->TakeSurface(pkSurface, pkBuffer, true))
        return Discard(pkData);
    // Kept for Recreate. The multisample code Recreate uses is the one DescribeSurface read from
    // the real surface.
    pkData->m_eD3DFormat = uiFormat;
    return pkData;
}

bool NiDX9AdditionalDepthStencilBufferData::Recreate(IDirect3DDevice9* pkDevice)
{
    if (m_pkSurface)
        Shutdown();
    // A format of 0 means Create never finished, so there is nothing to rebuild.
    if (m_eD3DFormat == 0 || !pkDevice || !m_pkBuffer)
        return false;
    HRESULT hr = CheckDepthFormat(m_eD3DFormat);
    if (hr != D3D_OK)
    {
        NiDebugOutput("NiDX9AdditionalDepthStencilBufferData::Recreate> FAILED %s",
                      NiDX9ErrorString(uint32_t(hr)));
        return false;
    }
    uint32_t uiType, uiQuality;
    GetD3DMultiSample(m_usMultiSample, uiType, uiQuality);
    hr = pkDevice->CreateDepthStencilSurface(m_pkBuffer->GetWidth(), m_pkBuffer->GetHeight(),
                                             m_eD3DFormat, uiType, uiQuality, 0, &m_pkSurface,
                                             nullptr);
    if (hr != D3D_OK)
    {
        // Nulled so ReleaseReferences never releases whatever the failed call left in the pointer.
        m_pkSurface = nullptr;
        NiDebugOutput("NiDX9AdditionalDepthStencilBufferData::Recreate> FAILED %s",
                      NiDX9ErrorString(uint32_t(hr)));
        return false;
    }
    D3DSURFACE_DESC kDesc;
    if (!DescribeSurface(kDesc))
    {
        ReleaseReferences();
        return false;
    }
    return true;
}

void NiDX9AdditionalDepthStencilBufferData::ShutdownAll()
{
    AdditionalRegistry& kRegistry = Registry();
    NiCriticalSectionLock kLock(kRegistry.m_kLock);
    // Each Shutdown runs with the lock held.
    for (auto* pkData = kRegistry.m_pkHead; pkData; pkData = pkData->m_pkNext)
        pkData->Shutdown();
}

void NiDX9AdditionalDepthStencilBufferData::RecreateAll(IDirect3DDevice9* pkDevice)
{
    AdditionalRegistry& kRegistry = Registry();
    NiCriticalSectionLock kLock(kRegistry.m_kLock);
    for (auto* pkData = kRegistry.m_pkHead; pkData; pkData = pkData->m_pkNext)
        pkData->Recreate(pkDevice);
}

// Read under the lock, so a count changing on another thread is never read half-way.
uint32_t NiDX9AdditionalDepthStencilBufferData::GetLiveCount()
{
    AdditionalRegistry& kRegistry = Registry();
    NiCriticalSectionLock kLock(kRegistry.m_kLock);
    return kRegistry.m_uiCount;
}

// ---------------------------------------------------------------- back buffer

NiDX9ImplicitBufferData* NiDX9ImplicitBufferData::Create(IDirect3DDevice9* pkDevice,
                                                         const D3DPRESENT_PARAMETERS& kParams,
                                                         Ni2DBuffer*& pkBuffer)
{
    if (!pkDevice)
        return nullptr;
    NiDX9ImplicitBufferData* pkData = new NiDX9ImplicitBufferData;
    // The present parameters are copied here. The device gets its own reference, released in
    // ReleaseReferences.
    pkData->m_kPresentParams = kParams;
    pkDevice->AddRef();
    pkData->m_pkD3DDevice = pkDevice;
    IDirect3DSurface9* pkSurface = nullptr;
    // Render target 0 is the back buffer. The call adds a reference, which TakeSurface takes over.
    if (pkDevice->GetRenderTarget(0, &pkSurface) != D3D_OK || !pkSurface)
        return Discard(pkData);
    if (!pkData->TakeSurface(pkSurface, pkBuffer, false))
        return Discard(pkData);
    NiDebugOutput("NiDX9Renderer::Create> Using %s backbuffer format\n",
                  GetD3DFormatName(pkData->m_pkPixelFormat->GetRendererHint()));
    // The device limits are set once, when the first back buffer is made with a renderer present.
    // Until then SetRenderTarget refuses every index.
    if (ms_uiMaxSimultaneousRTs == 0)
    {
        if (NiDX9Renderer* pkRenderer = NiDX9Renderer::GetRenderer())
            SetDeviceLimits(pkRenderer->GetMaxBuffersPerRenderTargetGroup(),
                            pkRenderer->GetIndependentBufferBitDepths());
    }
    // The device has its back buffer bound at creation, so slot 0 records it.
    ms_apkBoundTargets[0] = pkSurface;
    return pkData;
}

bool NiDX9ImplicitBufferData::DisplayFrame()
{
    // Presents the whole back buffer; false without a device or when Present fails.
    return m_pkD3DDevice && m_pkD3DDevice->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
}

void NiDX9ImplicitBufferData::ReleaseReferences()
{
    // The device reference is dropped after the surface and pixel format.
    NiDX92DBufferData::ReleaseReferences();
    if (m_pkD3DDevice)
    {
        m_pkD3DDevice->Release();
        m_pkD3DDevice = nullptr;
    }
}

bool NiDX9ImplicitBufferData::Recreate(IDirect3DDevice9* pkDevice)
{
    if (m_pkSurface)
        Shutdown();
    // Both records are cleared, so the next binds after a reset always reach the device.
    ms_apkBoundTargets[0] = nullptr;
    ms_pkBoundDepthStencil = nullptr;
    // The old device reference is dropped and the new one taken. A null device leaves none held.
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
    if (!pkDevice)
        return false;
    pkDevice->AddRef();
    if (pkDevice->GetRenderTarget(0, &m_pkSurface) != D3D_OK || !m_pkSurface)
    {
        m_pkSurface = nullptr;
        return false;
    }
    D3DSURFACE_DESC kDesc;
    if (!DescribeSurface(kDesc))
    {
        // The base release alone, so the new device reference stays held.
        NiDX92DBufferData::ReleaseReferences();
        return false;
    }
    NiDebugOutput("NiDX9Renderer::Recreate> Using %s backbuffer format\n",
                  GetD3DFormatName(m_pkPixelFormat->GetRendererHint()));
    // As in Create, the fresh back buffer is the bound render target 0.
    ms_apkBoundTargets[0] = m_pkSurface;
    return true;
}
