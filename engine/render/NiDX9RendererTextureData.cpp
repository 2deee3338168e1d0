// The renderer's side of texture data: making and dropping the device data
// of source, rendered and dynamic textures, the texture skip level, dynamic
// texture locks, and copies between surfaces (captures into pixel data,
// buffer-to-buffer copies).

#include <algorithm>
#include <cstring>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceCubeMap.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9ErrorString.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9TextureData.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "sdk/d3d9/d3dx/d3dx9tex.h"

using namespace d3d9;

// Manages the device data behind textures and the copies between render surfaces. Source textures
// and cube maps get their data under the resource critical section. Rendered textures, rendered
// cube maps and dynamic textures are also listed in m_kRenderedTextures, m_kRenderedCubeMaps and
// m_kDynamicTextures, which ForgetTextureRendererData prunes by address unless m_bKeepTextureLists
// is set. A dynamic texture is locked with LockDynamicTexture and unlocked with
// UnLockDynamicTexture in turn, and the lock flag on its data refuses a second lock or an unlock
// without a lock. GetTextureFormatTable returns null for a table index past the count.
const NiPixelFormat* const* NiDX9Renderer::GetTextureFormatTable(TextureTable eTable) const
{
    return eTable < TEXTURE_TABLE_COUNT ? m_aapkTextureFormats[eTable] : nullptr;
}

// Data is made only when the texture has none, and the result is whether it has data afterwards,
// so existing data also gives true. The lock covers both the check and the create, so callers
// holding the same lock cannot both create it.
bool NiDX9Renderer::CreateSourceTextureRendererData(NiSourceTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    LockResourceCriticalSection();
    if (!pkTexture->GetRendererData())
        NiDX9SourceTextureData::Create(pkTexture, this);
    const bool bResult = pkTexture->GetRendererData() != nullptr;
    UnlockResourceCriticalSection();
    return bResult;
}

// Same pattern as for source textures, applied to cube maps.
bool NiDX9Renderer::CreateSourceCubeMapRendererData(NiSourceCubeMap* pkTexture)
{
    if (!pkTexture)
        return false;
    LockResourceCriticalSection();
    if (!pkTexture->GetRendererData())
        NiDX9SourceCubeMapData::Create(pkTexture, this);
    const bool bResult = pkTexture->GetRendererData() != nullptr;
    UnlockResourceCriticalSection();
    return bResult;
}

// Existing data counts as success without the cube map being listed again; after a successful
// create it is added to m_kRenderedCubeMaps at most once.
bool NiDX9Renderer::CreateRenderedCubeMapRendererData(NiRenderedCubeMap* pkTexture)
{
    if (!pkTexture)
        return false;
    if (pkTexture->GetRendererData())
        return true;
    if (!NiDX9RenderedCubeMapData::Create(pkTexture, this))
        return false;
    if (std::find(m_kRenderedCubeMaps.begin(), m_kRenderedCubeMaps.end(), pkTexture) ==
        m_kRenderedCubeMaps.end())
        m_kRenderedCubeMaps.push_back(pkTexture);
    return true;
}

// As for rendered cube maps: existing data returns true, and new data puts the texture into
// m_kRenderedTextures once.
bool NiDX9Renderer::CreateRenderedTextureRendererData(NiRenderedTexture* pkTexture, uint32_t)
{
    if (!pkTexture)
        return false;
    if (pkTexture->GetRendererData())
        return true;
    if (!NiDX9RenderedTextureData::Create(pkTexture, this))
        return false;
    if (std::find(m_kRenderedTextures.begin(), m_kRenderedTextures.end(), pkTexture) ==
        m_kRenderedTextures.end())
        m_kRenderedTextures.push_back(pkTexture);
    return true;
}

// Existing data counts only if its type has the dynamic bit. Any other data, or none, leads to a
// new dynamic create, and on success the texture joins m_kDynamicTextures once.
bool NiDX9Renderer::CreateDynamicTextureRendererData(NiDynamicTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    auto* pkData = dynamic_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
    if (pkData && (pkData->GetTextureType() & NiDX9TextureData::TEXTURETYPE_DYNAMIC))
        return true;
    if (!NiDX9DynamicTextureData::Create(pkTexture, this))
        return false;
    if (std::find(m_kDynamicTextures.begin(), m_kDynamicTextures.end(), pkTexture) ==
        m_kDynamicTextures.end())
        m_kDynamicTextures.push_back(pkTexture);
    return true;
}

// Always returns true, including for a null texture or one without data. For rendered data the
// buffers' data are dropped before the texture's own; any other data is simply dropped.
bool NiDX9Renderer::PurgeTextureRendererData(NiTexture* pkTexture)
{
    if (!pkTexture || !pkTexture->GetRendererData())
        return true;
    auto* pkData = dynamic_cast<NiDX9TextureData*>(pkTexture->GetRendererData());
    if (pkData && (pkData->GetTextureType() & NiDX9TextureData::TEXTURETYPE_RENDERED))
    {
        // The buffers' data hold surfaces of the texture: they go first.
        if (auto* pkCube = NiDynamicCast(NiRenderedCubeMap, pkTexture))
        {
            // Every face index up to FACE_COUNT is visited, and missing faces are skipped.
            for (uint32_t uiFace = 0; uiFace < NiRenderedCubeMap::FACE_COUNT; uiFace++)
                if (Ni2DBuffer* pkFace = pkCube->GetFaceBuffer(uiFace))
                    pkFace->SetRendererData(nullptr);
        }
        else if (auto* pkRendered = NiDynamicCast(NiRenderedTexture, pkTexture))
        {
            if (Ni2DBuffer* pkBuffer = pkRendered->GetBuffer())
                pkBuffer->SetRendererData(nullptr);
        }
    }
    pkTexture->SetRendererData(nullptr);
    return true;
}

// Each entry equal to the address is removed from all three lists, whatever the texture's actual
// kind; with m_bKeepTextureLists set, the lists stay unchanged.
void NiDX9Renderer::ForgetTextureRendererData(const NiTexture* pkTexture)
{
    if (!pkTexture)
        return;
    // Called while the data (or the texture) is being destroyed: addresses
    // only, no calls on the texture.
    const void* pvTexture = pkTexture;
    if (m_bKeepTextureLists)
        return;
    std::erase_if(m_kRenderedTextures, [pvTexture](NiRenderedTexture* p)
                  { return static_cast<const void*>(p) == pvTexture; });
    std::erase_if(m_kRenderedCubeMaps, [pvTexture](NiRenderedCubeMap* p)
                  { return static_cast<const void*>(p) == pvTexture; });
    std::erase_if(m_kDynamicTextures, [pvTexture](NiDynamicTexture* p)
                  { return static_cast<const void*>(p) == pvTexture; });
}

// The level is narrowed to 16 bits, so 70000 is stored as 4464. It is shared by all source texture
// data through NiDX9SourceTextureData, and the call always returns true.
bool NiDX9Renderer::SetTextureSkipLevel(uint32_t uiLevel)
{
    NiDX9SourceTextureData::SetSkipLevels(uint16_t(uiLevel));
    return true;
}

uint32_t NiDX9Renderer::GetTextureSkipLevel() const
{
    return NiDX9SourceTextureData::GetSkipLevels();
}

// Returns the address of level 0's pixels and its row pitch, or null with pitch 0. Data of another
// type, or data already locked, is refused, and the locked flag is set only after LockRect
// succeeds.
void* NiDX9Renderer::LockDynamicTexture(NiTexture::RendererData* pkRendererData, int32_t& iPitch)
{
    iPitch = 0;
    auto* pkData = dynamic_cast<NiDX9DynamicTextureData*>(pkRendererData);
    if (!pkData || pkData->IsLocked())
        return nullptr;
    // Directly lockable textures are written in place (their old content
    // discarded); otherwise the system-memory copy is.
    IDirect3DTexture9* pkTexture = m_bDynamicTexturesCapable
                                       ? static_cast<IDirect3DTexture9*>(pkData->GetD3DTexture())
                                       : pkData->GetSysMemTexture();
    if (!pkTexture)
        return nullptr;
    D3DLOCKED_RECT kLocked{};
    const HRESULT eResult =
        pkTexture->LockRect(0, &kLocked, nullptr, m_bDynamicTexturesCapable ? D3DLOCK_DISCARD : 0);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9Renderer::LockDynamicTexture Failed> LockRect - %s\n",
                      NiDX9ErrorString(eResult));
        return nullptr;
    }
    iPitch = kLocked.Pitch;
    pkData->SetLocked(true);
    return kLocked.pBits;
}

bool NiDX9Renderer::UnLockDynamicTexture(NiTexture::RendererData* pkRendererData)
{
    auto* pkData = dynamic_cast<NiDX9DynamicTextureData*>(pkRendererData);
    if (!pkData || !pkData->IsLocked())
        return false;
    // Unlocks the same texture the lock used, chosen by the same flag, so that flag must not
    // change between the two calls.
    IDirect3DTexture9* pkTexture = m_bDynamicTexturesCapable
                                       ? static_cast<IDirect3DTexture9*>(pkData->GetD3DTexture())
                                       : pkData->GetSysMemTexture();
    if (!pkTexture)
        return false;
    HRESULT eResult = pkTexture->UnlockRect(0);
    // The flag is cleared before the result is checked, so after a failed UnlockRect the next lock
    // can still try.
    pkData->SetLocked(false);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9Renderer::UnLockDynamicTexture Failed> UnlockRect - %s\n",
                      NiDX9ErrorString(eResult));
        return false;
    }
    // A directly lockable texture is finished here; otherwise the system-memory copy, now
    // unlocked, is uploaded into the device texture.
    if (m_bDynamicTexturesCapable)
        return true;
    if (!pkData->GetD3DTexture())
        return false;
    eResult = m_pkD3DDevice->UpdateTexture(pkTexture, pkData->GetD3DTexture());
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9Renderer::UnLockDynamicTexture Failed> UpdateTexture - %s\n",
                      NiDX9ErrorString(eResult));
        return false;
    }
    return true;
}

// Saves the device back buffer as PNG or JPEG. The path is composed and standardised, then
// composed again with the name and extension blanked to get its directory, which is created when
// missing. A bare file name gives an empty directory and skips that step.
bool NiDX9Renderer::SaveScreenShot(const char* pcFilename, uint32_t uiFormat)
{
    if (uiFormat != SCREENSHOT_PNG && uiFormat != SCREENSHOT_JPEG)
    {
        NiDebugOutput("NiDX9Renderer::SaveScreenShot> Unsupported image format %d\n",
                      int(uiFormat));
        return false;
    }
    if (!pcFilename || !m_pkD3DDevice)
        return false;
    NiPathParts kParts(pcFilename);
    char acPath[NI_MAX_PATH];
    if (!kParts.ComposePath(acPath, sizeof(acPath)))
        return false;
    StandardizePathSeparators(acPath);
    kParts.m_acFname[0] = '\0';
    kParts.m_acExt[0] = '\0';
    char acDirectory[NI_MAX_PATH];
    if (!kParts.ComposePath(acDirectory, sizeof(acDirectory)))
        return false;
    StandardizePathSeparators(acDirectory);
    if (acDirectory[0] && !NiFile::DirectoryExists(acDirectory) &&
        !CreateDirectoryPath(acDirectory))
    {
        NiDebugOutput("NiDX9Renderer::SaveScreenShot> Could not create directory (\"%s\")\n",
                      acDirectory);
        return false;
    }
    // GetBackBuffer adds a reference, which is released after the save whatever the save's result.
    IDirect3DSurface9* pkBackBuffer = nullptr;
    if (m_pkD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pkBackBuffer) != D3D_OK ||
        !pkBackBuffer)
        return false;
    char acNative[NI_MAX_PATH];
    NiFile::ToNativePath(acPath, acNative, sizeof(acNative));
    const HRESULT eResult =
        D3DXSaveSurfaceToFileA(acNative, uiFormat == SCREENSHOT_PNG ? D3DXIFF_PNG : D3DXIFF_JPG,
                               pkBackBuffer, nullptr, nullptr);
    pkBackBuffer->Release();
    return eResult == D3D_OK;
}

// Copies buffer 0 of the group, or of the default group when none is given, into new pixel data in
// that buffer's pixel format. A lost device, or a missing surface or format, gives null.
NiPixelData* NiDX9Renderer::CaptureToPixelData(const PixelRect* pkRect,
                                               NiRenderTargetGroup* pkGroup)
{
    if (m_bDeviceLost)
        return nullptr;
    if (!pkGroup)
        pkGroup = m_spDefaultRenderTargetGroup;
    if (!pkGroup)
        return nullptr;
    auto* pkBufferData = dynamic_cast<NiDX92DBufferData*>(pkGroup->GetBufferRendererData(0));
    const NiPixelFormat* pkFormat = pkGroup->GetPixelFormat(0);
    if (!pkBufferData || !pkBufferData->GetSurface() || !pkFormat)
        return nullptr;
    const int32_t iWidth = int32_t(pkGroup->GetWidth(0));
    const int32_t iHeight = int32_t(pkGroup->GetHeight(0));
    RECT kArea{0, 0, iWidth, iHeight};
    if (pkRect)
    {
        // An empty or inverted rectangle (or one outside the buffer) is
        // refused, not wrapped into a huge size.
        if (pkRect->m_iLeft < 0 || pkRect->m_iTop < 0 || pkRect->m_iLeft >= iWidth ||
            pkRect->m_iTop >= iHeight || pkRect->m_iRight <= pkRect->m_iLeft ||
            pkRect->m_iBottom <= pkRect->m_iTop)
            return nullptr;
        // Right and bottom are clamped to the buffer: on 640x480, {600, 400, 700, 500} becomes
        // {600, 400, 640, 480}, a 40x40 capture.
        kArea = {pkRect->m_iLeft, pkRect->m_iTop, std::min(pkRect->m_iRight, iWidth),
                 std::min(pkRect->m_iBottom, iHeight)};
    }
    const uint32_t uiWidth = uint32_t(kArea.right - kArea.left);
    const uint32_t uiHeight = uint32_t(kArea.bottom - kArea.top);
    IDirect3DSurface9* pkSurface = pkBufferData->GetSurface();
    D3DSURFACE_DESC kDesc{};
    D3DLOCKED_RECT kLocked{};
    // Only the requested area is locked, and read-only; every failure after this point unlocks
    // before returning.
    if (pkSurface->GetDesc(&kDesc) != D3D_OK ||
        pkSurface->LockRect(&kLocked, &kArea, D3DLOCK_READONLY) != D3D_OK || !kLocked.pBits)
        return nullptr;
    NiPixelData* pkData = new NiPixelData(uiWidth, uiHeight, *pkFormat, 1, 1);
    if (!pkData->GetPixels())
    {
        pkSurface->UnlockRect();
        delete pkData;
        return nullptr;
    }
    // Rows are copied one at a time because the surface pitch can be wider than a tight row: 40
    // pixels at 4 bytes make 160 bytes per row whatever the pitch is.
    const uint32_t uiRowBytes = uiWidth * pkData->GetPixelStride();
    for (uint32_t uiRow = 0; uiRow < uiHeight; uiRow++)
        std::memcpy(pkData->GetPixels() + uiRow * uiRowBytes,
                    static_cast<const uint8_t*>(kLocked.pBits) + uint64_t(uiRow) * kLocked.Pitch,
                    uiRowBytes);
    pkSurface->UnlockRect();
    return pkData;
}

namespace
{

// Both buffers' device surfaces, or the reason there are none.
const char* RendererCopySurfaces(Ni2DBuffer* pkSource, Ni2DBuffer* pkDestination,
                                 NiDX92DBufferData*& pkFrom, NiDX92DBufferData*& pkTo)
{
    // Both out pointers are always written, and set to null when a buffer or its DX9 data is
    // missing. Only the DX9 data is checked here; the callers check the surfaces.
    pkFrom = pkSource ? dynamic_cast<NiDX92DBufferData*>(pkSource->GetRendererData()) : nullptr;
    pkTo = pkDestination ? dynamic_cast<NiDX92DBufferData*>(pkDestination->GetRendererData())
                         : nullptr;
    if (!pkFrom || !pkTo)
        return "No RendererData found";
    return nullptr;
}

// Right and bottom are exclusive: on a 256-wide buffer, left 0 to right 256 fits, while an empty
// rectangle, a negative corner or a right edge of 257 does not.
bool RendererCopyRectFits(const RECT& k, uint32_t uiWidth, uint32_t uiHeight)
{
    return k.left >= 0 && k.top >= 0 && k.left < k.right && k.top < k.bottom &&
           uint32_t(k.right) <= uiWidth && uint32_t(k.bottom) <= uiHeight;
}

} // namespace

// Copies one rectangle at the same size: the destination rectangle starts at (uiX, uiY) and takes
// the source rectangle's width and height. The pixel formats must be equal and no filtering is
// used; without a rectangle the whole source is copied.
bool NiDX9Renderer::FastCopy(Ni2DBuffer* pkSource, Ni2DBuffer* pkDestination,
                             const BufferRect* pkRect, uint32_t uiX, uint32_t uiY)
{
    if (m_bDeviceLost)
        return false;
    NiDX92DBufferData* pkFrom = nullptr;
    NiDX92DBufferData* pkTo = nullptr;
    if (const char* pcWhy = RendererCopySurfaces(pkSource, pkDestination, pkFrom, pkTo))
    {
        NiDebugOutput("NiDX9Renderer::FastCopy> Failed - %s\n", pcWhy);
        return false;
    }
    if (!pkFrom->GetPixelFormat() || !pkTo->GetPixelFormat() ||
        !(*pkFrom->GetPixelFormat() == *pkTo->GetPixelFormat()))
    {
        NiDebugOutput("NiDX9Renderer::FastCopy> Failed - %s\n", "Pixel formats do not match");
        return false;
    }
    if (!pkFrom->GetSurface() || !pkTo->GetSurface())
    {
        NiDebugOutput("NiDX9Renderer::FastCopy> Failed - %s\n", "NULL Surface found");
        return false;
    }
    RECT kFrom{0, 0, LONG(pkSource->GetWidth()), LONG(pkSource->GetHeight())};
    if (pkRect)
        kFrom = {LONG(pkRect->m_uiLeft), LONG(pkRect->m_uiTop), LONG(pkRect->m_uiRight),
                 LONG(pkRect->m_uiBottom)};
    // For example, source {10, 20, 74, 84} placed at (100, 50) gives {100, 50, 164, 114}, which is
    // then checked against the destination's size.
    const RECT kTo{LONG(uiX), LONG(uiY), LONG(uiX + (kFrom.right - kFrom.left)),
                   LONG(uiY + (kFrom.bottom - kFrom.top))};
    if (!RendererCopyRectFits(kFrom, pkSource->GetWidth(), pkSource->GetHeight()) ||
        !RendererCopyRectFits(kTo, pkDestination->GetWidth(), pkDestination->GetHeight()))
    {
        NiDebugOutput("NiDX9Renderer::FastCopy> Failed - %s\n", "Rectangle outside the buffer");
        return false;
    }
    const HRESULT eResult = m_pkD3DDevice->StretchRect(pkFrom->GetSurface(), &kFrom,
                                                       pkTo->GetSurface(), &kTo, D3DTEXF_NONE);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9Renderer::FastCopy> Failed StretchRect - %s\n",
                      NiDX9ErrorString(eResult));
        return false;
    }
    return true;
}

// Unlike FastCopy, each rectangle defaults to its own whole buffer and the two sizes may differ,
// so StretchRect scales between them; pixel formats are not compared here.
bool NiDX9Renderer::Copy(Ni2DBuffer* pkSource, Ni2DBuffer* pkDestination,
                         const BufferRect* pkSourceRect, const BufferRect* pkDestinationRect,
                         uint32_t uiFilter)
{
    if (m_bDeviceLost)
        return false;
    NiDX92DBufferData* pkFrom = nullptr;
    NiDX92DBufferData* pkTo = nullptr;
    if (const char* pcWhy = RendererCopySurfaces(pkSource, pkDestination, pkFrom, pkTo))
    {
        NiDebugOutput("NiDX9Renderer::Copy> Failed - %s\n", pcWhy);
        return false;
    }
    if (!pkFrom->GetSurface() || !pkTo->GetSurface())
    {
        NiDebugOutput("NiDX9Renderer::Copy> Failed - %s\n", "NULL Surface found");
        return false;
    }
    auto Area = [](const BufferRect* pkRect, Ni2DBuffer* pkBuffer)
    {
        return pkRect ? RECT{LONG(pkRect->m_uiLeft), LONG(pkRect->m_uiTop), LONG(pkRect->m_uiRight),
                             LONG(pkRect->m_uiBottom)}
                      : RECT{0, 0, LONG(pkBuffer->GetWidth()), LONG(pkBuffer->GetHeight())};
    };
    const RECT kFrom = Area(pkSourceRect, pkSource);
    const RECT kTo = Area(pkDestinationRect, pkDestination);
    if (!RendererCopyRectFits(kFrom, pkSource->GetWidth(), pkSource->GetHeight()) ||
        !RendererCopyRectFits(kTo, pkDestination->GetWidth(), pkDestination->GetHeight()))
    {
        NiDebugOutput("NiDX9Renderer::Copy> Failed - %s\n", "Rectangle outside the buffer");
        return false;
    }
    // Filter 1 is point, 2 is linear, and any other value means none.
    const D3DTEXTUREFILTERTYPE eFilter =
        uiFilter == 1 ? D3DTEXF_POINT : (uiFilter == 2 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    const HRESULT eResult =
        m_pkD3DDevice->StretchRect(pkFrom->GetSurface(), &kFrom, pkTo->GetSurface(), &kTo, eFilter);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9Renderer::Copy> Failed StretchRect - %s\n", NiDX9ErrorString(eResult));
        return false;
    }
    return true;
}
