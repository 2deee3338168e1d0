/*
 * Creates, describes and tears down a Direct3D 9 renderer, together with the process-wide Direct3D
 * object and adapter list it shares with every renderer. The statics (ms_pkD3D9, ms_pkSystemDesc,
 * ms_kDisplayFormats) are guarded by ms_kCreationLock. Creation runs Create, then LoadD3D9, then
 * Initialize, which maps the device-type code and loops over InitializePresentParams and
 * CreateDevice, falling to lower device types on failure. After that come InitializeDeviceCaps and
 * InitializeStandingObjects, and only then does the renderer become the engine's. Optional
 * function pointers in ms_kShaderHooks let shader code attach, build shaders and program caches,
 * and learn stage limits; each hook is called only when set.
 */
#include "engine/render/NiDX9Renderer.h"

#include "engine/render/NiDX9PersistentSrcTextureRendererData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiShader.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiSingleShaderMaterial.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiShadowSystem.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/core/system/NiSystem.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9FixedFunctionLights.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9IndexBufferManager.h"
#include "engine/render/NiDX9SystemDesc.h"
#include "engine/render/NiDX9TextureManager.h"
#include "engine/render/NiDX9VertexBufferPacker.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"

using namespace d3d9;

// Registers the run-time type, so NiDynamicCast can turn a base NiRenderer pointer into this class
// or yield null.
NiImplementRTTI(NiDX9Renderer, NiRenderer);

// Serializes loading and releasing Direct3D, building the adapter list and running Initialize, so
// two creations never interleave.
NiCriticalSection NiDX9Renderer::ms_kCreationLock;
// Function pointers filled from outside; each call site checks its pointer first, so an unset hook
// just skips that step.
NiDX9Renderer::ShaderHooks NiDX9Renderer::ms_kShaderHooks;

namespace
{

// The device type and vertex processing of each device-type code.
struct DeviceDescEntry
{
    // A D3DDEVTYPE value handed to CreateDevice.
    uint32_t m_eDevType;
    // Only vertex-processing and pure-device bits; MapDeviceDesc merges these into the behavior
    // flags.
    uint32_t m_uiBehavior;
};
// Indexed by device-type code. The row order is also the fallback order Initialize walks when a
// device cannot be created, moving to the next code each time.
constexpr DeviceDescEntry kDeviceDescs[NiDX9Renderer::DEVDESC_NUM] = {
    {D3DDEVTYPE_HAL, D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING},
    {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {D3DDEVTYPE_REF, D3DCREATE_MIXED_VERTEXPROCESSING},
};
// Exactly the bits a table row may set; MapDeviceDesc clears these before OR-ing in a row, so the
// FPU-preserve and multithreaded bits survive a switch of device type.
constexpr uint32_t kProcessingFlags = D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING;

// Builds readable text from behavior flags into pcText. Every tag but PURE starts with a space,
// e.g. PURE|HWVP gives "PURE HWVP" and HWVP alone gives " HWVP".
void BehaviorText(uint32_t uiFlags, char* pcText, size_t uiSize)
{
    // Starts empty so the appends below build on a cleared buffer even when no flag is set.
    pcText[0] = '\0';
    if (uiFlags & D3DCREATE_PUREDEVICE)
        NiStrcat(pcText, uiSize, "PURE");
    if (uiFlags & D3DCREATE_MULTITHREADED)
        NiStrcat(pcText, uiSize, " MT");
    if (uiFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        NiStrcat(pcText, uiSize, " HWVP");
    if (uiFlags & D3DCREATE_MIXED_VERTEXPROCESSING)
        NiStrcat(pcText, uiSize, " MIXVP");
    if (uiFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        NiStrcat(pcText, uiSize, " SWVP");
}

// Maps the engine's presentation-interval code to the D3DPRESENT_INTERVAL value; any unknown code
// becomes the default interval.
uint32_t PresentInterval(uint32_t uiCode)
{
    switch (uiCode)
    {
    case NiDX9Renderer::PRESENT_INTERVAL_IMMEDIATE: return D3DPRESENT_INTERVAL_IMMEDIATE;
    case NiDX9Renderer::PRESENT_INTERVAL_ONE: return D3DPRESENT_INTERVAL_ONE;
    case NiDX9Renderer::PRESENT_INTERVAL_TWO: return D3DPRESENT_INTERVAL_TWO;
    case NiDX9Renderer::PRESENT_INTERVAL_THREE: return D3DPRESENT_INTERVAL_THREE;
    case NiDX9Renderer::PRESENT_INTERVAL_FOUR: return D3DPRESENT_INTERVAL_FOUR;
    default: return D3DPRESENT_INTERVAL_DEFAULT;
    }
}

// Records a creation failure for the caller and the debug output.
void Fail(const char* pcError, const char* pcDebug)
{
    // Either text may be null to skip that half, which Initialize uses to keep an earlier, more
    // specific error string.
    if (pcError)
        NiDX9Renderer::SetLastErrorString(pcError);
    if (pcDebug)
        NiDebugOutput("%s", pcDebug);
}

} // namespace

// ---------------------------------------------------------------- Direct3D and adapters

uint32_t NiDX9Renderer::LoadD3D9()
{
    // Idempotent: a second call finds the object already made and reports success without creating
    // another.
    NiCriticalSectionLock kLock(ms_kCreationLock);
    if (ms_pkD3D9)
        return 0;
    ms_pkD3D9 = Direct3DCreate9(D3D_SDK_VERSION);
    if (!ms_pkD3D9)
    {
        NiDebugOutput("Create D3D9 instance...FAILED\n");
        // All bits set means failure; callers test only for non-zero.
        return 0xFFFFFFFFu;
    }
    NiDebugOutput("Create D3D9 instance...SUCCESSFUL\n");
    return 0;
}

void NiDX9Renderer::ReleaseD3D9()
{
    NiCriticalSectionLock kLock(ms_kCreationLock);
    // The adapter description was built from the Direct3D object, so it goes first.
    delete ms_pkSystemDesc;
    ms_pkSystemDesc = nullptr;
    if (ms_pkD3D9)
        ms_pkD3D9->Release();
    ms_pkD3D9 = nullptr;
    // The next GetAdapterList falls back to the usual formats unless AddDisplayFormat is called
    // again before it.
    ms_kDisplayFormats.clear();
}

// Duplicates are ignored. A format only takes effect if added before GetAdapterList first builds
// the description, which is never rebuilt until ReleaseD3D9.
void NiDX9Renderer::AddDisplayFormat(uint32_t uiFormat)
{
    NiCriticalSectionLock kLock(ms_kCreationLock);
    if (std::find(ms_kDisplayFormats.begin(), ms_kDisplayFormats.end(), uiFormat) ==
        ms_kDisplayFormats.end())
        ms_kDisplayFormats.push_back(uiFormat);
}

const NiDX9SystemDesc* NiDX9Renderer::GetAdapterList()
{
    {
        // Fast path under the lock; the lock is dropped before LoadD3D9, which takes it itself.
        NiCriticalSectionLock kLock(ms_kCreationLock);
        if (ms_pkSystemDesc)
            return ms_pkSystemDesc;
    }
    if (LoadD3D9() != 0)
        return nullptr;
    // Checks again under the lock, since another thread may have built the description between the
    // two locked sections.
    NiCriticalSectionLock kLock(ms_kCreationLock);
    if (!ms_pkSystemDesc)
    {
        // Without a library start-up that named them, the usual formats.
        if (ms_kDisplayFormats.empty())
            ms_kDisplayFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5,
                                  D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
        ms_pkSystemDesc = new NiDX9SystemDesc(ms_pkD3D9, ms_kDisplayFormats);
    }
    return ms_pkSystemDesc;
}

void NiDX9Renderer::SetLastErrorString(const char* pcText)
{
    // Null clears the message; Create calls it this way before each Initialize so a stale error is
    // not reported.
    if (!pcText)
        ms_acErrorString[0] = '\0';
    else
        NiStrcpy(ms_acErrorString, sizeof(ms_acErrorString), pcText);
}

// ---------------------------------------------------------------- construction

NiDX9Renderer::NiDX9Renderer() : NiRenderer(false)
{
    m_afReserved[0] = 0.01f;
    m_afReserved[1] = 0.99f;
    m_afReserved[2] = 0.01f;
    m_afReserved[3] = 0.99f;
    // The viewport depth range starts at the full 0 to 1.
    m_kD3DPort.MinZ = 0.0f;
    m_kD3DPort.MaxZ = 1.0f;
}

// Wraps a device made elsewhere: it adds a reference, matched by the Release in the destructor,
// and reads its caps. Initialize is not run, and the renderer is made the engine's at once.
NiDX9Renderer::NiDX9Renderer(IDirect3DDevice9* pkDevice) : NiDX9Renderer()
{
    m_pkD3DDevice = pkDevice;
    if (m_pkD3DDevice)
    {
        m_pkD3DDevice->AddRef();
        m_pkD3DDevice->GetDeviceCaps(&m_kD3DCaps9);
    }
    SetRenderer(this);
}

NiDX9Renderer* NiDX9Renderer::GetRenderer()
{
    return NiDynamicCast(NiDX9Renderer, NiRenderer::GetRenderer());
}

// Packs the loose arguments into CreationParameters and creates a new renderer with them.
NiDX9Renderer* NiDX9Renderer::Create(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags,
                                     HWND hDeviceWnd, HWND hFocusWnd, uint32_t uiAdapter,
                                     uint32_t eDeviceDesc, uint32_t uiFrameBufferFormat,
                                     uint32_t uiDepthStencilFormat, uint32_t uiPresentationInterval,
                                     uint32_t uiSwapEffect, uint32_t uiFrameBufferMode,
                                     uint32_t uiBackBufferCount, uint32_t uiRefreshRate)
{
    CreationParameters kParams;
    kParams.m_uiWidth = uiWidth;
    kParams.m_uiHeight = uiHeight;
    kParams.m_uiFlags = uiFlags;
    kParams.m_hDeviceWnd = hDeviceWnd;
    kParams.m_hFocusWnd = hFocusWnd;
    kParams.m_uiAdapter = uiAdapter;
    kParams.m_eDeviceDesc = eDeviceDesc;
    kParams.m_uiFrameBufferFormat = uiFrameBufferFormat;
    kParams.m_uiDepthStencilFormat = uiDepthStencilFormat;
    kParams.m_uiPresentationInterval = uiPresentationInterval;
    kParams.m_uiSwapEffect = uiSwapEffect;
    kParams.m_uiFrameBufferMode = uiFrameBufferMode;
    kParams.m_uiBackBufferCount = uiBackBufferCount;
    kParams.m_uiRefreshRate = uiRefreshRate;
    return Create(kParams);
}

// pkRenderer, when given, is initialized in place of a new one. On failure it is held and dropped
// by a smart pointer, so a renderer without other references, passed in or new, is destroyed
// before null is returned.
NiDX9Renderer* NiDX9Renderer::Create(const CreationParameters& kParams, NiDX9Renderer* pkRenderer)
{
    NiDX9Renderer* pkNew = pkRenderer ? pkRenderer : new NiDX9Renderer;
    if (LoadD3D9() != 0)
    {
        Fail("Creation failed: Could not initialize DirectX9",
             "NiDX9Renderer::Create> Invalid device ID specified - FAILING\n");
        // Taking and dropping a reference here destroys the unreferenced renderer.
        NiPointer<NiDX9Renderer> spGone = pkNew;
        return nullptr;
    }
    bool bOk;
    {
        // Holding the lock keeps the error string and the shared adapter list stable for the whole
        // of Initialize.
        NiCriticalSectionLock kLock(ms_kCreationLock);
        SetLastErrorString(nullptr);
        bOk = pkNew->Initialize(kParams);
    }
    if (!bOk)
    {
        NiPointer<NiDX9Renderer> spGone = pkNew;
        return nullptr;
    }
    // The renderer becomes the engine's only once it is whole: a loader
    // thread that asks for the renderer meanwhile sees none.
    SetRenderer(pkNew);
    return pkNew;
}

// Sets the device type and processing bits for a device-type code and refreshes the behavior text;
// codes at or past DEVDESC_NUM are rejected. Example: flags MT|HWVP with the mixed row give
// MT|MIXVP.
bool NiDX9Renderer::MapDeviceDesc(uint32_t eDesc)
{
    if (eDesc >= DEVDESC_NUM)
        return false;
    m_eDevType = kDeviceDescs[eDesc].m_eDevType;
    m_uiBehaviorFlags = (m_uiBehaviorFlags & ~kProcessingFlags) | kDeviceDescs[eDesc].m_uiBehavior;
    BehaviorText(m_uiBehaviorFlags, m_acBehavior, sizeof(m_acBehavior));
    return true;
}

// The parameters are copied first so m_kCreation can later be patched with the device-type code
// that actually succeeded.
bool NiDX9Renderer::Initialize(const CreationParameters& kParams)
{
    m_kCreation = kParams;
    // May be null if Direct3D failed to load; the adapter lookup below then fails.
    const NiDX9SystemDesc* pkSystem = GetAdapterList();

    m_uiAdapter = kParams.m_uiAdapter;
    m_hDeviceWnd = kParams.m_hDeviceWnd;
    m_hFocusWnd = kParams.m_hFocusWnd;
    uint32_t eDesc = kParams.m_eDeviceDesc;
    if (!MapDeviceDesc(eDesc))
    {
        Fail("Creation failed: Invalid 3D device type",
             "NiDX9Renderer::Initialize> Invalid device ID specified - FAILING\n");
        return false;
    }
    if (kParams.m_uiFlags & USE_FPU_PRESERVE)
        m_uiBehaviorFlags |= D3DCREATE_FPU_PRESERVE;
    if (kParams.m_uiFlags & USE_MULTITHREADED)
        m_uiBehaviorFlags |= D3DCREATE_MULTITHREADED;
    // Rebuilt because the flags just added are not in the text MapDeviceDesc made.
    BehaviorText(m_uiBehaviorFlags, m_acBehavior, sizeof(m_acBehavior));

    m_pkAdapterDesc = pkSystem ? pkSystem->GetAdapter(m_uiAdapter) : nullptr;
    if (!m_pkAdapterDesc)
    {
        Fail("Creation failed: Invalid Adapter",
             "NiDX9Renderer::Initialize> Invalid Adapter specified - FAILING\n");
        return false;
    }
    // An early check so a bad request fails with a clear message before the fallback loop begins.
    m_pkDeviceDesc = m_pkAdapterDesc->GetDeviceDesc(m_eDevType);
    if (!m_pkDeviceDesc || !m_pkDeviceDesc->IsValid())
    {
        Fail("Creation failed: Invalid 3D device type",
             "NiDX9Renderer::Initialize> Invalid device ID specified - FAILING\n");
        return false;
    }

    D3DPRESENT_PARAMETERS kPresent;
    for (;;)
    {
        NiDebugOutput("NiDX9Renderer::Initialize> Attempting to create rendering device\n");
        // Fetched again each pass, since a failed pass changes m_eDevType through MapDeviceDesc.
        m_pkDeviceDesc = m_pkAdapterDesc->GetDeviceDesc(m_eDevType);
        bool bTryNext = false;
        if (!m_pkDeviceDesc || !m_pkDeviceDesc->IsValid())
        {
            Fail("Creation failed: Requested device not valid",
                 "NiDX9Renderer::Initialize> No device of specified type \n");
            bTryNext = true;
        }
        else if (!InitializePresentParams(kPresent, kParams))
        {
            bTryNext = true;
        }
        else
        {
            // Kept to spot whether CreateDevice lowered BackBufferCount in kPresent on failure.
            const uint32_t uiCount = kPresent.BackBufferCount;
            HRESULT hr = ms_pkD3D9->CreateDevice(m_uiAdapter, m_eDevType, m_hFocusWnd,
                                                 m_uiBehaviorFlags, &kPresent, &m_pkD3DDevice);
            // Retries once only when the failed call left a smaller back buffer count to try.
            if (hr != D3D_OK && kPresent.BackBufferCount < uiCount)
            {
                NiDebugOutput("NiDX9Renderer::Initialize> Specified number of backbuffers was "
                              "invalid - trying fewer backbuffers\n");
                hr = ms_pkD3D9->CreateDevice(m_uiAdapter, m_eDevType, m_hFocusWnd,
                                             m_uiBehaviorFlags, &kPresent, &m_pkD3DDevice);
            }
            if (hr == D3D_OK)
                break;
            // Nothing from a failed attempt stays in the member.
            m_pkD3DDevice = nullptr;
            bTryNext = true;
        }

        if (bTryNext)
        {
            // A request that started at the reference device has nowhere lower to fall, so it
            // fails at once.
            if (eDesc == DEVDESC_REF)
            {
                Fail("Creation failed: Could not create reference device",
                     "NiDX9Renderer::Initialize> Could not create requested reference device - "
                     "FAILING\n");
                return false;
            }
            // Codes advance in table order. Reaching DEVDESC_REF stops the search without trying
            // it, and a code that passes the table's end is rejected by MapDeviceDesc.
            eDesc++;
            if (eDesc == DEVDESC_REF)
            {
                // The reason a device type failed for (no format, no mode)
                // says more than this; it is kept when there is one.
                Fail(ms_acErrorString[0] ? nullptr
                                         : "Creation failed: Could not create hardware device",
                     "NiDX9Renderer::Initialize> Could not create hardware device of any type - "
                     "FAILING\n");
                return false;
            }
            NiDebugOutput("NiDX9Renderer::Initialize> Could not create device of desired type - "
                          "trying next-lower device type\n");
            if (!MapDeviceDesc(eDesc))
            {
                Fail("Creation failed: Invalid 3D device type",
                     "NiDX9Renderer::Initialize> Invalid device ID specified - FAILING\n");
                return false;
            }
        }
    }
    if (!m_pkD3DDevice)
    {
        Fail("Creation failed: Could not create hardware device",
             "NiDX9Renderer::Initialize> Could not create device of any type - FAILING\n");
        return false;
    }
    // Records the device-type code that worked, which may be lower than the one asked for.
    m_kCreation.m_eDeviceDesc = eDesc;

    // Only mixed processing lets vertex processing switch between hardware and software.
    m_bSWVertexSwitchable = (m_uiBehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
    // True for software and mixed processing, the two cases without the hardware bit.
    m_bSWVertexCapable = (m_uiBehaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) == 0;

    if (!InitializeDeviceCaps())
        return false;
    return InitializeStandingObjects(kPresent);
}

// Fills kPresent from the creation parameters and the device's formats and modes. It returns
// false, with the error recorded, only when no frame buffer format, depth/stencil format or
// fullscreen mode matches. The loop in Initialize then tries the next device type.
bool NiDX9Renderer::InitializePresentParams(D3DPRESENT_PARAMETERS& kPresent,
                                            const CreationParameters& kCreation)
{
    const bool bWindowed = (kCreation.m_uiFlags & USE_FULLSCREEN) == 0;
    // The depth wanted by the default format searches below: 16 with USE_16BIT_BUFFERS, otherwise
    // 32.
    const uint32_t uiBitDepth = (kCreation.m_uiFlags & USE_16BIT_BUFFERS) ? 16 : 32;

    uint32_t uiCode = kCreation.m_uiFrameBufferFormat;
    // A zero code asks for the device's default for the windowed state and depth.
    if (uiCode == 0)
    {
        uiCode = m_pkDeviceDesc->GetDefaultFrameBufferFormat(bWindowed, uiBitDepth);
        if (uiCode == 0)
        {
            Fail("Creation failed: Could not find desired framebuffer format",
                 "NiDX9Renderer::Initialize> No matching framebuffer format available\n");
            return false;
        }
    }
    // Turns the engine's frame-buffer code into the Direct3D format used for the back buffer and
    // the checks below.
    const uint32_t uiBackBufferFormat = NiFrameBufferFormats::GetD3DFormatFromCode(uiCode);

    uint32_t uiDepthFormat = kCreation.m_uiDepthStencilFormat;
    // Zero asks for a depth/stencil format that fits the display and back buffer formats, with
    // stencil when USE_STENCIL is set.
    if (uiDepthFormat == 0)
    {
        uiDepthFormat = m_pkDeviceDesc->GetDepthStencilFormat(
            NiFrameBufferFormats::GetDisplayFormat(uiCode), uiBackBufferFormat, uiBitDepth,
            kCreation.m_uiFlags & USE_STENCIL);
        if (uiDepthFormat == 0)
        {
            Fail("Creation failed: Could not find desired depth/stencil format",
                 "NiDX9Renderer::Initialize> No matching depth/stencil format available\n");
            return false;
        }
    }

    const uint32_t uiMode = kCreation.m_uiFrameBufferMode;
    // Every mode but default and lockable carries a sample count in its high 16 bits and a quality
    // in its low 16 bits.
    const bool bMultisample = uiMode != FBMODE_DEFAULT && uiMode != FBMODE_LOCKABLE;
    kPresent = D3DPRESENT_PARAMETERS{};
    kPresent.BackBufferWidth = kCreation.m_uiWidth;
    kPresent.BackBufferHeight = kCreation.m_uiHeight;
    kPresent.BackBufferFormat = uiBackBufferFormat;
    kPresent.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (uiMode == FBMODE_MULTISAMPLES_NONMASKABLE)
        kPresent.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
    else if (bMultisample && (uiMode >> 16) >= 1 && (uiMode >> 16) <= 15)
        kPresent.MultiSampleType = (uiMode >> 16) + 1;
    kPresent.MultiSampleQuality = bMultisample ? (uiMode & 0xFFFF) : 0;
    kPresent.AutoDepthStencilFormat = uiDepthFormat;
    kPresent.BackBufferCount = kCreation.m_uiBackBufferCount;
    kPresent.EnableAutoDepthStencil = (kCreation.m_uiFlags & USE_NO_DEPTH) ? 0 : 1;
    kPresent.Windowed = bWindowed ? 1 : 0;
    // Direct3D 9 accepts multisampling only with the discard swap effect, so that overrides the
    // requested one.
    if (bMultisample)
        kPresent.SwapEffect = D3DSWAPEFFECT_DISCARD;
    else if (kCreation.m_uiSwapEffect == SWAPEFFECT_FLIP)
        kPresent.SwapEffect = D3DSWAPEFFECT_FLIP;
    else if (kCreation.m_uiSwapEffect == SWAPEFFECT_COPY)
        kPresent.SwapEffect = D3DSWAPEFFECT_COPY;
    else
        kPresent.SwapEffect = D3DSWAPEFFECT_DISCARD;
    kPresent.hDeviceWindow = kCreation.m_hDeviceWnd;
    // Only the lockable mode asks for a back buffer the CPU can lock.
    kPresent.Flags = uiMode == FBMODE_LOCKABLE ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    kPresent.FullScreen_RefreshRateInHz = kCreation.m_uiRefreshRate;
    kPresent.PresentationInterval = PresentInterval(kCreation.m_uiPresentationInterval);

    DWORD uiLevels = 0;
    // Checks the sample type against the adapter, format and windowed state, returning the number
    // of quality levels.
    if (ms_pkD3D9->CheckDeviceMultiSampleType(m_uiAdapter, m_eDevType, uiBackBufferFormat,
                                              kPresent.Windowed, kPresent.MultiSampleType,
                                              &uiLevels) == D3D_OK)
    {
        // Quality is clamped to the highest level: with 2 levels, a requested quality of 5 becomes
        // 1.
        if (uiLevels > 0 && kPresent.MultiSampleQuality >= uiLevels)
            kPresent.MultiSampleQuality = uiLevels - 1;
    }
    else
    {
        NiDebugOutput("NiDX9Renderer::Initialize> Could not support requested antialiasing mode "
                      "- disabling\n");
        kPresent.MultiSampleType = D3DMULTISAMPLE_NONE;
        kPresent.MultiSampleQuality = 0;
    }

    // The count is kept in the range 1 to 3: 0 becomes 1 and 5 becomes 3.
    if (kPresent.BackBufferCount == 0)
        kPresent.BackBufferCount = 1;
    else if (kPresent.BackBufferCount > 3)
        kPresent.BackBufferCount = 3;

    if (!bWindowed)
    {
        // FindMode may replace this with the nearest rate it finds for the mode.
        uint32_t uiRefresh = kPresent.FullScreen_RefreshRateInHz;
        // The display format is derived back from the back buffer format, so the mode is searched
        // in the format actually used.
        const uint32_t uiDisplay = NiFrameBufferFormats::GetDisplayFormat(
            NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(uiBackBufferFormat));
        if (!m_pkAdapterDesc->FindMode(uiDisplay, kPresent.BackBufferWidth,
                                       kPresent.BackBufferHeight, &uiRefresh))
        {
            Fail("Creation failed: Could not match desired fullscreen mode",
                 "NiDX9Renderer::Initialize> Could not find matching fullscreen display mode\n");
            return false;
        }
        if (uiRefresh != kPresent.FullScreen_RefreshRateInHz)
            NiDebugOutput("NiDX9Renderer::Initialize> Could not match requested fullscreen "
                          "refresh rate - using closest\n");
        kPresent.FullScreen_RefreshRateInHz = uiRefresh;

        // An interval the device's caps do not list falls back to one per refresh, while the
        // default interval is kept as is.
        if (!(m_pkDeviceDesc->GetCaps().PresentationIntervals & kPresent.PresentationInterval) &&
            kPresent.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT)
            kPresent.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    else
    {
        // A windowed device must ask for no refresh rate.
        kPresent.FullScreen_RefreshRateInHz = 0;
        // Windowed presentation keeps only the default, immediate and one-per-refresh intervals;
        // any other becomes immediate.
        if (kPresent.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
            kPresent.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE &&
            kPresent.PresentationInterval != D3DPRESENT_INTERVAL_ONE)
            kPresent.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    return true;
}

// Reads the created device's caps and derives the renderer's limits and flags from them. It fails
// only when the caps cannot be read or fewer than two texture stages are available.
bool NiDX9Renderer::InitializeDeviceCaps()
{
    if (m_pkD3DDevice->GetDeviceCaps(&m_kD3DCaps9) != D3D_OK)
    {
        Fail("Creation failed: Could not query device caps",
             "NiDX9Renderer::Initialize> Could not query device caps - FAILING\n");
        return false;
    }
    const D3DCAPS9& kCaps = m_kD3DCaps9;
    if (kCaps.MaxTextureBlendStages < 2 || kCaps.MaxSimultaneousTextures < 2)
    {
        Fail("Creation failed: Device does not support single-pass multi-texture",
             "NiDX9Renderer::Initialize> Device does not support single-pass multi-texture - "
             "FAILING\n");
        return false;
    }

    // Caps without the power-of-two restriction allow any texture size; with it, the conditional
    // bit allows non-power-of-two textures under limits; otherwise both flags are cleared.
    if (!(kCaps.TextureCaps & D3DPTEXTURECAPS_POW2))
        m_uiRendFlags = CAPS_NONPOW2_TEXT;
    else if (kCaps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)
        m_uiRendFlags = CAPS_NONPOW2_CONDITIONAL_TEXT;
    else
        m_uiRendFlags = 0;
    m_uiMaxVertexBlendMatrices = kCaps.MaxVertexBlendMatrices;
    // A device that processes vertices only in software is given 4 blend matrices, which turns
    // hardware skinning on below.
    if (m_bSWVertexCapable && !m_bSWVertexSwitchable)
        m_uiMaxVertexBlendMatrices = 4;
    // Skinning partitions are then sized to the blend-matrix count.
    if (m_uiMaxVertexBlendMatrices >= 4)
        m_uiRendFlags |= CAPS_HARDWARESKINNING;
    m_uiMaxBonesPerPartition = m_uiMaxVertexBlendMatrices;

    m_bMipmapCubeMaps = (kCaps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
    m_bDynamicTexturesCapable = (kCaps.Caps2 & D3DCAPS2_DYNAMICTEXTURES) != 0;
    m_uiMaxNumRenderTargets = kCaps.NumSimultaneousRTs;
    m_bIndependentBitDepths = (kCaps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
    m_bMRTPostPixelShaderBlending =
        (kCaps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING) != 0;
    m_uiMaxStreams = kCaps.MaxStreams;
    m_uiMaxPixelShaderVersion = kCaps.PixelShaderVersion;
    m_uiMaxVertexShaderVersion = kCaps.VertexShaderVersion;
    // A fixed table of SHADER_VERSION_WORDS words, made from the maximum pixel and vertex versions
    // read above plus constant words, copied whole into m_auiShaderVersions.
    const uint32_t auiWords[SHADER_VERSION_WORDS] = {m_uiMaxPixelShaderVersion,
                                                     0xFFFF0000u,
                                                     m_uiMaxPixelShaderVersion,
                                                     m_uiMaxVertexShaderVersion,
                                                     0xFFFE0000u,
                                                     m_uiMaxVertexShaderVersion,
                                                     0xFFFE0000u,
                                                     0xFFFE0000u,
                                                     0xFFFE0000u,
                                                     2};
    std::memcpy(m_auiShaderVersions, auiWords, sizeof(auiWords));

    ms_uiMaxTextureBlendStages = kCaps.MaxTextureBlendStages;
    ms_uiMaxSimultaneousTextures = kCaps.MaxSimultaneousTextures;
    // Pixel shader 2.0 or higher gets 16 samplers; older devices are limited to their blend-stage
    // count.
    ms_uiMaxSamplers =
        m_uiMaxPixelShaderVersion >= D3DPS_VERSION(2, 0) ? 16 : kCaps.MaxTextureBlendStages;
    // The shader side learns the stage, texture and sampler limits and whether projected textures
    // are supported.
    if (ms_kShaderHooks.m_pfnSetStageLimits)
        ms_kShaderHooks.m_pfnSetStageLimits(ms_uiMaxTextureBlendStages,
                                            ms_uiMaxSimultaneousTextures, ms_uiMaxSamplers,
                                            (kCaps.TextureCaps & D3DPTEXTURECAPS_PROJECTED) != 0);
    return true;
}

// Builds everything that lives as long as the device: the default render target group, texture
// defaults, state cache, shader defaults, buffer managers, lights and the default camera. The
// order matters because later steps use the render state, device and groups made earlier.
bool NiDX9Renderer::InitializeStandingObjects(const D3DPRESENT_PARAMETERS& kPresent)
{
    // The default group: the back buffer and the device's depth/stencil
    // surface.
    NiDX92DBufferData::SetDeviceLimits(m_uiMaxNumRenderTargets, m_bIndependentBitDepths);
    Ni2DBuffer* pkBackBuffer = nullptr;
    // Fills pkBackBuffer with a buffer wrapping the device's back buffer and returns its renderer
    // data, or null.
    NiDX9ImplicitBufferData* pkBackData =
        NiDX9ImplicitBufferData::Create(m_pkD3DDevice, kPresent, pkBackBuffer);
    if (!pkBackData)
    {
        Fail("Creation failed: Could not get the back buffer",
             "NiDX9Renderer::Initialize> Could not get the back buffer - FAILING\n");
        return false;
    }
    Ni2DBufferPtr spBackBuffer = pkBackBuffer;
    NiDepthStencilBufferPtr spDepthBuffer;
    // A depth buffer is attached only when the device has an automatic one; if wrapping it fails,
    // the group gets no depth buffer.
    if (kPresent.EnableAutoDepthStencil)
    {
        Ni2DBuffer* pkDepth = nullptr;
        if (NiDX9ImplicitDepthStencilBufferData::Create(m_pkD3DDevice, pkDepth))
            spDepthBuffer = static_cast<NiDepthStencilBuffer*>(pkDepth);
    }
    m_spDefaultRenderTargetGroup = NiRenderTargetGroup::Create(1, this);
    if (!m_spDefaultRenderTargetGroup)
    {
        Fail("Creation failed: Could not get the back buffer",
             "NiDX9Renderer::Initialize> Could not make the default render target group - "
             "FAILING\n");
        return false;
    }
    m_spDefaultRenderTargetGroup->AttachBuffer(spBackBuffer, 0);
    m_spDefaultRenderTargetGroup->AttachDepthStencilBuffer(spDepthBuffer);
    // The default group is registered as the on-screen group for the device window.
    m_kOnscreenGroups.emplace_back(m_hDeviceWnd, m_spDefaultRenderTargetGroup);
    // Goes from the back buffer's Direct3D format, kept as its pixel format's renderer hint, to a
    // pixel format index and then to a display format.
    m_eAdapterFormat =
        NiFrameBufferFormats::GetDisplayFormat(NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(
            pkBackData->GetPixelFormat()->GetRendererHint()));

    if (!InitializeTextureDefaults())
    {
        NiDebugOutput("NiDX9Renderer::Initialize> Could not initialize texture defaults - "
                      "FAILING\n");
        return false;
    }

    // Told whether a depth buffer exists. The extra reference taken below is dropped in the
    // destructor.
    m_pkRenderState =
        NiD3DRenderStateCache::Create(this, m_kD3DCaps9, kPresent.EnableAutoDepthStencil != 0);
    if (m_pkRenderState)
    {
        m_pkRenderState->IncRefCount();
        m_pkRenderState->Initialize();
    }
    // Passes the vertex and pixel shader major and minor versions read from the caps.
    if (NiShadowSystem* pkShadows = NiShadowSystem::GetShadowSystem())
        pkShadows->SetShadowSupport(D3DSHADER_VERSION_MAJOR(m_uiMaxVertexShaderVersion),
                                    D3DSHADER_VERSION_MINOR(m_uiMaxVertexShaderVersion), 0, 0,
                                    D3DSHADER_VERSION_MAJOR(m_uiMaxPixelShaderVersion),
                                    D3DSHADER_VERSION_MINOR(m_uiMaxPixelShaderVersion));

    if (ms_kShaderHooks.m_pfnAttach)
        ms_kShaderHooks.m_pfnAttach(this);
    if (ms_kShaderHooks.m_pfnCreateDefaultShader)
        m_spDefaultShader = ms_kShaderHooks.m_pfnCreateDefaultShader(this);
    if (m_spDefaultShader)
    {
        NiSingleShaderMaterial* pkMaterial =
            NiSingleShaderMaterial::Create(m_spDefaultShader, true);
        if (pkMaterial)
        {
            // This reference is dropped at the very end of the destructor, after its shaders are
            // unloaded.
            pkMaterial->IncRefCount();
            pkMaterial->SetCachedShader(m_spDefaultShader);
        }
        m_pkDefaultShaderMaterial = pkMaterial;
    }

    // Each manager gets an extra reference here that the destructor drops.
    m_pkVBManager = new NiDX9VertexBufferPacker(m_pkD3DDevice);
    m_pkVBManager->IncRefCount();
    m_pkIBManager = new NiDX9IndexBufferManager(m_pkD3DDevice);
    m_pkIBManager->IncRefCount();
    m_pkTextureManager = new NiDX9TextureManager(this);
    // Platform-ready texture blocks read from now on are this renderer's.
    NiDX9PersistentSrcTextureRendererData::RegisterLoader();
    m_pkGeometryGroupManager =
        new NiDX9GeometryGroupManager(m_pkD3DDevice, (m_uiRendFlags & CAPS_HARDWARESKINNING) != 0);
    // Both groups belong to the manager; the destructor clears these pointers before deleting it.
    m_pkStaticGroup = m_pkGeometryGroupManager->GetGroup(NiGeometryGroupManager::UNSHARED);
    m_pkDynamicGroup = m_pkGeometryGroupManager->GetGroup(NiGeometryGroupManager::DYNAMIC);
    m_pkLightManager = new NiDX9FixedFunctionLights(m_pkRenderState, m_pkD3DDevice);

    // The default camera, set while the default group is the current one.
    m_pkCurrRenderTargetGroup = m_spDefaultRenderTargetGroup;
    Do_SetCameraData(NiPoint3(0.0f, 0.0f, 0.0f), NiPoint3(1.0f, 0.0f, 0.0f),
                     NiPoint3(0.0f, 1.0f, 0.0f), NiPoint3(0.0f, 0.0f, 1.0f),
                     NiFrustum(-1.0f, 1.0f, 1.0f, -1.0f, 0.1f, 1.0f, false),
                     NiRect(0.0f, 1.0f, 1.0f, 0.0f));
    // Both current-group pointers are cleared so no group counts as current once creation ends.
    m_pkCurrRenderTargetGroup = nullptr;
    m_pkCurrOnscreenRenderTargetGroup = nullptr;

    // The standard material's programs need shader model 2 on both sides.
    if (m_uiMaxPixelShaderVersion < D3DPS_VERSION(2, 0) ||
        m_uiMaxVertexShaderVersion < D3DVS_VERSION(2, 0))
        ReleaseStandardMaterial();
    else if (GetStandardMaterial())
        PrepareMaterial(GetStandardMaterial());
    SetDefaultMaterial(GetStandardMaterial());

    if (ms_kShaderHooks.m_pfnCreateErrorShader)
        SetErrorShader(ms_kShaderHooks.m_pfnCreateErrorShader(this));
    return true;
}

// ---------------------------------------------------------------- destruction

NiDX9Renderer::~NiDX9Renderer()
{
    // Nothing reaches a renderer that is being taken apart.
    if (NiRenderer::GetRenderer() == this)
        SetRenderer(nullptr);
    // Queued work is dropped before anything it might refer to is torn down.
    m_kPrecacheQueue.clear();
    // Unbinding runs only for a fully created renderer that holds a device.
    if (m_pkD3DDevice && m_spDefaultRenderTargetGroup)
    {
        // Nothing the renderer made may stay bound to the device.
        for (uint32_t i = 0; i < ms_uiMaxSamplers; i++)
            m_pkD3DDevice->SetTexture(i, nullptr);
        for (uint32_t i = 0; i < m_uiMaxStreams; i++)
            m_pkD3DDevice->SetStreamSource(i, nullptr, 0, 0);
        m_pkD3DDevice->SetIndices(nullptr);
    }

    // The format descriptions in these tables are owned by the renderer and deleted here.
    for (auto& apkTable : m_aapkTextureFormats)
    {
        for (NiPixelFormat*& pkFormat : apkTable)
        {
            delete pkFormat;
            pkFormat = nullptr;
        }
    }
    for (auto& spData : m_aspDefaultTextureData)
        spData = nullptr;
    m_spBlackWhiteTexture = nullptr;

    // Shaders are unloaded before the shader list is purged and the device released.
    NiMaterial::UnloadAllShaders();
    if (m_pkDefaultShaderMaterial)
        m_pkDefaultShaderMaterial->UnloadShaders();
    // The base keeps its default material until its own destruction; the
    // default shader's material must not outlive this part of the renderer.
    if (GetDefaultMaterial() && GetDefaultMaterial() == m_pkDefaultShaderMaterial)
        SetDefaultMaterial(nullptr);
    // The built-in shaders may outlive the renderer in the materials of
    // geometry: they forget it now.
    for (NiShader* pkBuiltIn : {m_spDefaultShader.data(), GetErrorShader()})
        if (auto* pkD3D = NiDynamicCast(NiD3DShaderInterface, pkBuiltIn))
            if (pkD3D->GetD3DRenderer() == this)
                pkD3D->SetD3DRenderer(nullptr);

    // Destroys each registered shader's device data while the device still exists.
    PurgeAllD3DShaders();
    // The detach hook runs only for a renderer that completed creation, matching the attach in
    // InitializeStandingObjects.
    if (ms_kShaderHooks.m_pfnDetach && m_spDefaultRenderTargetGroup)
        ms_kShaderHooks.m_pfnDetach(this);
    NiDX9AdditionalDepthStencilBufferData::ShutdownAll();
    m_kBuffersToPresent.clear();
    // Textures are purged before groups, managers and device go away.
    PurgeAllTextures(true);

    m_kOnscreenGroups.clear();
    m_pkCurrRenderTargetGroup = nullptr;
    m_pkCurrOnscreenRenderTargetGroup = nullptr;
    m_spDefaultRenderTargetGroup = nullptr;
    // The map owns its format descriptions and deletes them before clearing.
    for (auto& kEntry : m_kDepthStencilFormats)
        delete kEntry.second;
    m_kDepthStencilFormats.clear();

    if (m_pkVBManager)
        m_pkVBManager->DecRefCount();
    if (m_pkIBManager)
        m_pkIBManager->DecRefCount();
    m_pkStaticGroup = nullptr;
    m_pkDynamicGroup = nullptr;
    delete m_pkGeometryGroupManager;
    if (m_pkRenderState)
        m_pkRenderState->DecRefCount();
    // Unregisters only when InitializeStandingObjects got far enough to register, which is the
    // step right after the texture manager is made.
    if (m_pkTextureManager)
        NiDX9PersistentSrcTextureRendererData::UnregisterLoader();
    delete m_pkTextureManager;
    delete m_pkLightManager;
    m_pkVBManager = nullptr;
    m_pkIBManager = nullptr;
    m_pkGeometryGroupManager = nullptr;
    m_pkRenderState = nullptr;
    m_pkTextureManager = nullptr;
    m_pkLightManager = nullptr;

    // The device is released after everything that holds or uses it has been dropped.
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = nullptr;

    RemoveAllResetNotificationFunctions();
    RemoveAllLostDeviceNotificationFunctions();

    // Drops the reference taken in InitializeStandingObjects.
    if (m_pkDefaultShaderMaterial)
        m_pkDefaultShaderMaterial->DecRefCount();
    m_pkDefaultShaderMaterial = nullptr;
    m_spDefaultShader = nullptr;
}

// ---------------------------------------------------------------- description

const char* NiDX9Renderer::GetDriverInfo() const
{
    // The text lives in a member so the returned pointer stays valid after the call; it is left
    // empty when the adapter cannot be identified.
    m_acDriverDesc[0] = '\0';
    D3DADAPTER_IDENTIFIER9 kIdentifier;
    if (!ms_pkD3D9 || ms_pkD3D9->GetAdapterIdentifier(m_uiAdapter, 0, &kIdentifier) != D3D_OK)
        return m_acDriverDesc;
    const char* pcType = m_eDevType == D3DDEVTYPE_HAL   ? "HAL"
                         : m_eDevType == D3DDEVTYPE_REF ? "REF"
                         : m_eDevType == D3DDEVTYPE_SW  ? "SW"
                                                        : "???";
    // Example result: adapter description, then "(HAL-PURE HWVP)", using the behavior text made by
    // BehaviorText.
    NiSprintf(m_acDriverDesc, sizeof(m_acDriverDesc), "%s (%s-%s)", kIdentifier.Description, pcType,
              m_acBehavior);
    return m_acDriverDesc;
}

// Returns the present parameters kept by buffer 0 of the default group, or null when there is no
// group or that buffer is not an on-screen one.
D3DPRESENT_PARAMETERS* NiDX9Renderer::GetPresentParams() const
{
    if (!m_spDefaultRenderTargetGroup)
        return nullptr;
    auto* pkData = dynamic_cast<NiDX9OnscreenBufferData*>(
        m_spDefaultRenderTargetGroup->GetBufferRendererData(0));
    return pkData ? pkData->GetPresentParams() : nullptr;
}

void NiDX9Renderer::SetBackgroundColor(const NiColorA& kColor)
{
    // Scales a channel to 0 to 255 and keeps the low byte: 0.5 becomes 127 and 1.0 becomes 255.
    auto Byte = [](float f) { return uint32_t(uint8_t(int32_t(f * 255.0f))); };
    // Packed as ARGB: opaque red 1, green 0.5, blue 0 gives 0xFFFF7F00.
    m_uiBackground =
        (Byte(kColor.a) << 24) | (Byte(kColor.r) << 16) | (Byte(kColor.g) << 8) | Byte(kColor.b);
}

void NiDX9Renderer::GetBackgroundColor(NiColorA& kColor) const
{
    // Reverses the packing: byte 127 reads back as about 0.498, so a round trip can lose up to one
    // step.
    constexpr float fScale = 1.0f / 255.0f;
    kColor.a = float((m_uiBackground >> 24) & 0xFF) * fScale;
    kColor.r = float((m_uiBackground >> 16) & 0xFF) * fScale;
    kColor.g = float((m_uiBackground >> 8) & 0xFF) * fScale;
    kColor.b = float(m_uiBackground & 0xFF) * fScale;
}

bool NiDX9Renderer::GetLeftRightSwap() const
{
    // Reports false when there is no render state cache.
    return m_pkRenderState && m_pkRenderState->GetLeftRightSwap();
}

bool NiDX9Renderer::SetLeftRightSwap(bool bSwap)
{
    if (!m_pkRenderState)
        return false;
    m_pkRenderState->SetLeftRightSwap(bSwap);
    return true;
}

float NiDX9Renderer::GetMaxFogValue() const
{
    // 1.0 stands in for the fog value when there is no render state cache.
    return m_pkRenderState ? m_pkRenderState->GetMaxFogValue() : 1.0f;
}

void NiDX9Renderer::SetMaxFogValue(float fFogVal)
{
    if (m_pkRenderState)
        m_pkRenderState->SetMaxFogValue(fFogVal);
}

void NiDX9Renderer::PurgeEffect(NiDynamicEffect* pkEffect)
{
    // Only lights hold data in the light manager, so other effects are ignored.
    if (m_pkLightManager && pkEffect && pkEffect->IsLight())
        m_pkLightManager->ReleaseLight(static_cast<NiLight*>(pkEffect));
}

void NiDX9Renderer::PurgeMaterial(NiProperty* pkMaterial)
{
    if (m_pkRenderState)
        m_pkRenderState->PurgeMaterial(pkMaterial);
}

// ---------------------------------------------------------------- made on request

void NiDX9Renderer::SetupShaderProgramCaches(NiMaterial* pkMaterial,
                                             const NiMaterial::ProgramCacheSettings& kSettings,
                                             const char* pcDirectory)
{
    if (!pkMaterial || !m_pkD3DDevice)
        return;
    // The best vertex and pixel profiles the device supports, as D3DX reports them.
    const char* pcVertex = D3DXGetVertexShaderProfile(m_pkD3DDevice);
    const char* pcPixel = D3DXGetPixelShaderProfile(m_pkD3DDevice);
    if (!pcVertex || !pcPixel)
        return;
    // A vertex program of model 3 feeds only a pixel program of model 3.
    if (std::strcmp(pcVertex, "vs_3_0") == 0 && std::strcmp(pcPixel, "ps_3_0") != 0)
        pcVertex = "vs_2_a";
    // A null directory selects the materials' default working directory.
    if (!pcDirectory)
        pcDirectory = NiMaterial::GetDefaultWorkingDirectory();
    if (ms_kShaderHooks.m_pfnCreateProgramCaches)
        ms_kShaderHooks.m_pfnCreateProgramCaches(this, pkMaterial, pcVertex, pcPixel, pcDirectory,
                                                 kSettings);
}

NiShader* NiDX9Renderer::CreateFragmentShader(const NiMaterialDescriptor* pkDescriptor)
{
    // Without the hook, no fragment shader is made and null is returned.
    return ms_kShaderHooks.m_pfnCreateFragmentShader
               ? ms_kShaderHooks.m_pfnCreateFragmentShader(this, pkDescriptor)
               : nullptr;
}

NiShader* NiDX9Renderer::CreateShadowWriteShader(const NiMaterialDescriptor* pkDescriptor)
{
    return ms_kShaderHooks.m_pfnCreateShadowWriteShader
               ? ms_kShaderHooks.m_pfnCreateShadowWriteShader(this, pkDescriptor)
               : nullptr;
}

// ---------------------------------------------------------------- shaders

void NiDX9Renderer::RegisterD3DShader(NiD3DShaderInterface* pkShader)
{
    // Ignores null. Re-registering an existing shader moves it to the front instead of adding a
    // second entry.
    if (!pkShader)
        return;
    // Listed once: a shader registered again moves to the head.
    auto it = std::find(m_kD3DShaders.begin(), m_kD3DShaders.end(), pkShader);
    if (it != m_kD3DShaders.end())
        m_kD3DShaders.erase(it);
    m_kD3DShaders.insert(m_kD3DShaders.begin(), pkShader);
}

void NiDX9Renderer::ReleaseD3DShader(NiD3DShaderInterface* pkShader)
{
    if (!pkShader)
        return;
    // The shader forgets the renderer even if it was not in the list.
    pkShader->SetD3DRenderer(nullptr);
    auto it = std::find(m_kD3DShaders.begin(), m_kD3DShaders.end(), pkShader);
    if (it != m_kD3DShaders.end())
        m_kD3DShaders.erase(it);
}

void NiDX9Renderer::PurgeAllD3DShaders()
{
    // Each pass removes the front entry through ReleaseD3DShader, so the loop ends once every
    // shader has freed its data and been removed.
    while (!m_kD3DShaders.empty())
    {
        NiD3DShaderInterface* pkShader = m_kD3DShaders.front();
        pkShader->DestroyRendererData();
        ReleaseD3DShader(pkShader);
    }
}

// ---------------------------------------------------------------- matrices

void NiDX9Renderer::SetModelTransform(const NiTransform& kWorld, bool bPushToDevice)
{
    // The world matrix is always rebuilt, but it is sent to the device only on request and when a
    // device exists.
    SetD3DMatrix(m_kD3DWorld, kWorld.m_Rotate, kWorld.m_Translate, kWorld.m_fScale);
    if (bPushToDevice && m_pkD3DDevice)
        m_pkD3DDevice->SetTransform(d3d9::D3DTS_WORLD, &m_kD3DWorld);
    if (m_pkRenderState)
        m_pkRenderState->UpdateNormalizeNormals(kWorld);
    // The camera's axes in the model's space (camera-facing quads).
    m_kModelCamRight = m_kCamRight * kWorld.m_Rotate;
    m_kModelCamUp = m_kCamUp * kWorld.m_Rotate;
}

// Writes the rotation transposed and scaled, with the translation in the bottom row: rotation
// entry (0,1) lands in kD3D.m[1][0]. This is Direct3D's row-vector layout.
void NiDX9Renderer::SetD3DMatrix(D3DMATRIX& kD3D, const NiMatrix3& kRotate,
                                 const NiPoint3& kTranslate, float fScale)
{
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            kD3D.m[r][c] = kRotate.GetEntry(c, r) * fScale;
        kD3D.m[r][3] = 0.0f;
    }
    kD3D.m[3][0] = kTranslate.x;
    kD3D.m[3][1] = kTranslate.y;
    kD3D.m[3][2] = kTranslate.z;
    kD3D.m[3][3] = 1.0f;
}

// The transpose of SetD3DMatrix's result: the rotation keeps the engine's row and column order and
// the translation goes in the fourth column.
void NiDX9Renderer::SetTransposedMatrix(float afMatrix[4][4], const NiMatrix3& kRotate,
                                        const NiPoint3& kTranslate, float fScale)
{
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            afMatrix[r][c] = kRotate.GetEntry(r, c) * fScale;
    }
    afMatrix[0][3] = kTranslate.x;
    afMatrix[1][3] = kTranslate.y;
    afMatrix[2][3] = kTranslate.z;
    afMatrix[3][0] = afMatrix[3][1] = afMatrix[3][2] = 0.0f;
    afMatrix[3][3] = 1.0f;
}
