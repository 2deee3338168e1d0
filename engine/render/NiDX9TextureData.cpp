/*
 * Creates the Direct3D 9 textures behind the engine's source, cube-map, rendered and dynamic
 * textures, and keeps source textures up to date. Each Create checks its inputs, picks a device
 * format from one of the renderer's format tables through FindClosestPixelFormat or
 * FindClosestRenderTargetFormat, creates and fills the device texture, and attaches itself with
 * SetRendererData. Source textures come from persistent renderer data, from converted pixel data,
 * or from a .bmp, .tga or .dds file loaded through D3DX; a missing, oversized or unusable image is
 * replaced by a built-in error image. The shared base holds the device texture with its format,
 * size and level count, and unbinds the texture from the render-state cache before releasing it.
 */
#include "engine/render/NiDX9TextureData.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "engine/core/image/NiPalette.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiPersistentSrcTextureRendererData.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceCubeMap.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9ErrorString.h"
#include "engine/render/NiDX9PixelFormat.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3dx/d3dx9tex.h"

using namespace d3d9;

namespace
{

bool IsPowerOfTwoSize(uint32_t uiWidth, uint32_t uiHeight)
{
    // x & (x-1) clears the lowest set bit, so it is zero only for powers of two: 64 gives 0, 48
    // gives 32. Zero sizes fail.
    return uiWidth && uiHeight && !(uiWidth & (uiWidth - 1)) && !(uiHeight & (uiHeight - 1));
}

// Tries table slots in order; the first whose format the converter can
// make from the source wins.
class TextureSlotSearch
{
public:
    // Holds a reference to the source format, which must outlive the search.
    TextureSlotSearch(const NiPixelFormat& kSource, const NiPixelFormat* const* apkTable,
                      bool bConvert)
        : m_kSource(kSource), m_apkTable(apkTable), m_bConvert(bConvert)
    {
    }
    // Once a slot has been found, every later Try returns true without testing anything, so a
    // chain of Try calls keeps the first hit.
    bool Try(std::initializer_list<uint32_t> kSlots)
    {
        for (uint32_t uiSlot : kSlots)
        {
            if (m_pkFound)
                return true;
            // Slots past the table's end and empty slots are skipped.
            const NiPixelFormat* pkFormat =
                uiSlot < NiDX9Renderer::TEXTURE_FORMAT_COUNT ? m_apkTable[uiSlot] : nullptr;
            if (!pkFormat)
                continue;
            // Without conversion (the render-target searches), a present slot is accepted at once.
            if (m_bConvert)
            {
                NiPixelConverter* pkConverter = NiPixelConverter::GetPixelConverter();
                if (!pkConverter || !pkConverter->CanConvertPixelData(m_kSource, *pkFormat))
                    continue;
            }
            m_pkFound = pkFormat;
        }
        return m_pkFound != nullptr;
    }
    const NiPixelFormat* Found() const { return m_pkFound; }

private:
    const NiPixelFormat& m_kSource;
    const NiPixelFormat* const* m_apkTable;
    bool m_bConvert;
    const NiPixelFormat* m_pkFound = nullptr;
};

// Row bytes and row count of a level as the device lays it out.
void TextureLevelRows(const NiPixelFormat& kFormat, uint32_t uiBytesPerPixel, uint32_t uiWidth,
                      uint32_t uiRows, uint64_t& uiRowBytes, uint32_t& uiRowCount)
{
    // DXT formats are laid out in 4×4 blocks, 8 bytes each for DXT1 and 16 otherwise; rows and
    // width round up to whole blocks. Example: a DXT5 level 10 wide with 6 rows gives 2 block rows
    // of 3×16 = 48 bytes.
    const uint32_t uiFamily = kFormat.GetFormat();
    if (uiFamily == NiPixelFormat::FORMAT_DXT1 || uiFamily == NiPixelFormat::FORMAT_DXT3 ||
        uiFamily == NiPixelFormat::FORMAT_DXT5)
    {
        uiRowCount = (uiRows + 3) / 4;
        uiRowBytes =
            uint64_t((uiWidth + 3) / 4) * (uiFamily == NiPixelFormat::FORMAT_DXT1 ? 8 : 16);
        return;
    }
    // Example for an uncompressed level: 4 bytes per pixel and width 10 give 40 bytes per row.
    uiRowCount = uiRows;
    uiRowBytes = uint64_t(uiBytesPerPixel) * uiWidth;
}

} // namespace

// ---------------------------------------------------------------- base

NiDX9TextureData::NiDX9TextureData(NiTexture* pkTexture, NiDX9Renderer* pkRenderer, uint16_t usType)
    : m_pkTexture(pkTexture), m_pkRenderer(pkRenderer), m_usTextureType(usType)
{
}

NiDX9TextureData::~NiDX9TextureData()
{
    ReleaseD3DTexture();
}

void NiDX9TextureData::ReleaseD3DTexture()
{
    // Does nothing without a texture and nulls the pointer afterwards, so a second call has no
    // effect.
    if (!m_pkD3DTexture)
        return;
    // Bindings are cleared while the pointer is still valid so the render-state cache does not
    // keep a released texture.
    ClearTextureBindings();
    m_pkD3DTexture->Release();
    m_pkD3DTexture = nullptr;
}

bool NiDX9TextureData::CreateDefaultPoolTexture(const NiPixelFormat& kFormat, uint32_t uiUsage,
                                                const char* pcWho)
{
    // Size comes from the engine texture and only one level is made; these members are set even
    // when creation fails.
    m_kPixelFormat = kFormat;
    m_uiWidth = m_pkTexture->GetWidth();
    m_uiHeight = m_pkTexture->GetHeight();
    m_usLevels = 1;
    IDirect3DTexture9* pkD3DTexture = nullptr;
    // The pixel format's renderer hint is passed as the Direct3D format; render-target textures
    // must live in the default pool.
    const HRESULT eResult = m_pkRenderer->GetD3DDevice()->CreateTexture(
        m_uiWidth, m_uiHeight, 1, uiUsage, kFormat.GetRendererHint(), D3DPOOL_DEFAULT,
        &pkD3DTexture, nullptr);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("%s::CreateSurf> Failed CreateImageSurface - %s\n", pcWho,
                      NiDX9ErrorString(eResult));
        return false;
    }
    // Only a successful creation replaces the pointer.
    m_pkD3DTexture = pkD3DTexture;
    return true;
}

void NiDX9TextureData::ClearTextureBindings()
{
    // Skipped when there is no renderer or render-state cache.
    if (m_pkRenderer && m_pkRenderer->GetRenderState())
        m_pkRenderer->GetRenderState()->ClearTextureBindings(m_pkD3DTexture);
}

void NiDX9TextureData::ClearAllTextureRendererData()
{
    // The texture list lock is held for the whole walk, so the list cannot change under it.
    NiCriticalSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture;
         pkTexture = pkTexture->GetListNext())
        pkTexture->SetRendererData(nullptr);
}

bool NiDX9TextureData::InitializeFromD3DTexture(IDirect3DBaseTexture9* pkTexture)
{
    if (!pkTexture)
        return false;
    D3DSURFACE_DESC kDesc{};
    HRESULT eResult = D3DERR_INVALIDCALL;
    // Only level 0 is read; the three resource kinds report it through different description
    // types.
    switch (pkTexture->GetType())
    {
    case D3DRTYPE_TEXTURE:
        eResult = static_cast<IDirect3DTexture9*>(pkTexture)->GetLevelDesc(0, &kDesc);
        break;
    case D3DRTYPE_CUBETEXTURE:
        eResult = static_cast<IDirect3DCubeTexture9*>(pkTexture)->GetLevelDesc(0, &kDesc);
        break;
    case D3DRTYPE_VOLUMETEXTURE:
    {
        // A volume's format, width and height are copied into the surface description; its depth
        // is read again by the source-texture override.
        D3DVOLUME_DESC kVolume{};
        eResult = static_cast<IDirect3DVolumeTexture9*>(pkTexture)->GetLevelDesc(0, &kVolume);
        kDesc.Format = kVolume.Format;
        kDesc.Width = kVolume.Width;
        kDesc.Height = kVolume.Height;
        break;
    }
    // Other kinds leave the error code at D3DERR_INVALIDCALL and are refused.
    default: break;
    }
    // Palettized device formats are refused.
    if (eResult != D3D_OK || kDesc.Format == D3DFMT_A8P8 || kDesc.Format == D3DFMT_P8)
        return false;
    // The texture pointer itself is not taken here; the subclass adopts it.
    m_usLevels = uint16_t(pkTexture->GetLevelCount());
    m_uiWidth = kDesc.Width;
    m_uiHeight = kDesc.Height;
    NiDX9PixelFormat::InitFromD3DFormat(kDesc.Format, m_kPixelFormat);
    return true;
}

const NiPixelFormat* NiDX9TextureData::FindClosestPixelFormat(const NiPixelFormat& kSource,
                                                              const NiTexture::FormatPrefs& kPrefs,
                                                              const NiPixelFormat* const* apkTable)
{
    // Requires a table, a source with tiling 0 and bit 1 set in its flags; otherwise no format is
    // found.
    if (!apkTable || kSource.GetTiling() != 0 || !(kSource.GetFlags() & 1))
        return nullptr;
    // P is the pixel-layout preference, A the alpha preference and F the source's format family;
    // the numbers in the Try lists are slots of the renderer's table.
    const uint32_t P = kPrefs.m_ePixelLayout;
    const uint32_t A = kPrefs.m_eAlphaFmt;
    const uint32_t F = kSource.GetFormat();
    // With conversion on, a slot counts only if the global pixel converter can turn the source
    // into it.
    TextureSlotSearch kSearch(kSource, apkTable, true);

    auto General = [&]() -> const NiPixelFormat*
    {
        const NiPixelFormat::Channel& kFirst = kSource.GetChannel(0);
        const uint32_t uiComponents = kSource.GetNumComponents();
        // Half- and full-float first channels try the float slots first, chosen by how many
        // components the source has. Example: a two-component 16-bit source skips the
        // one-component pair and tries 17, then 20.
        if (kFirst.m_eRep == NiPixelFormat::REP_HALF || kFirst.m_eRep == NiPixelFormat::REP_FLOAT)
        {
            if (kFirst.m_ucBits == 16)
            {
                if (uiComponents == 1 && kSearch.Try({16, 19}))
                    return kSearch.Found();
                if (uiComponents <= 2 && kSearch.Try({17, 20}))
                    return kSearch.Found();
                if (kSearch.Try({18, 21}))
                    return kSearch.Found();
            }
            else if (kFirst.m_ucBits == 32)
            {
                if (uiComponents == 1 && kSearch.Try({19}))
                    return kSearch.Found();
                if (uiComponents <= 2 && kSearch.Try({20}))
                    return kSearch.Found();
                if (kSearch.Try({21}))
                    return kSearch.Found();
                if (uiComponents == 1 && kSearch.Try({16}))
                    return kSearch.Found();
                if (uiComponents <= 2 && kSearch.Try({17}))
                    return kSearch.Found();
                if (kSearch.Try({18}))
                    return kSearch.Found();
            }
        }
        // A compressed wish the converter cannot meet falls back to the
        // uncompressed search rather than to no format at all.
        if (P == 3 && (A == 1 ? kSearch.Try({8, 9, 10}) : kSearch.Try({9, 10, 8})))
            return kSearch.Found();
        // Layout 1 ends here, with null if none of its three slots fits.
        if (P == 1)
        {
            if (A == 1 ? kSearch.Try({3, 4, 5}) : kSearch.Try({4, 5, 3}))
                return kSearch.Found();
            return nullptr;
        }
        // Any other layout tries slot 5 first, then 3 and 4 in an order set by the alpha
        // preference.
        if (kSearch.Try({5}) || (A == 1 ? kSearch.Try({3, 4}) : kSearch.Try({4, 3})))
            return kSearch.Found();
        return nullptr;
    };

    // The order of these three tests matters. A BUMPLUMA or RGBA source with layout 4 tries 13
    // first, and any other source with layout 4, or a BUMP source, tries 11 first. A BUMPLUMA
    // source without layout 4 tries 12 first. None of them falls through to the general search.
    if (P == 4 && (F == NiPixelFormat::FORMAT_BUMPLUMA || F == NiPixelFormat::FORMAT_RGBA))
        return kSearch.Try({13, 12, 11}) ? kSearch.Found() : nullptr;
    if (P == 4 || F == NiPixelFormat::FORMAT_BUMP)
        return kSearch.Try({11, 13, 12}) ? kSearch.Found() : nullptr;
    if (F == NiPixelFormat::FORMAT_BUMPLUMA)
        return kSearch.Try({12, 13, 11}) ? kSearch.Found() : nullptr;
    switch (F)
    {
    // For colour and palette sources, layout 3 tries 8, 9 and 10 first. Then layout 1 prefers 1
    // and 0, and any other layout prefers 2 and 5; 3 and 4 come last.
    case NiPixelFormat::FORMAT_RGB:
    case NiPixelFormat::FORMAT_PAL:
        if (P == 3 && kSearch.Try({8, 9, 10}))
            return kSearch.Found();
        if (P == 1 ? kSearch.Try({1, 0, 2, 5}) : kSearch.Try({2, 5, 1, 0}))
            return kSearch.Found();
        return kSearch.Try({3, 4}) ? kSearch.Found() : nullptr;
    case NiPixelFormat::FORMAT_DXT1:
    case NiPixelFormat::FORMAT_DXT3:
    case NiPixelFormat::FORMAT_DXT5:
        // Unless layout 1 or 2 is asked for, the slot is 8 plus the family's distance from
        // FORMAT_DXT1; failing that, the general search runs.
        if (P != 1 && P != 2 && kSearch.Try({8 + (F - NiPixelFormat::FORMAT_DXT1)}))
            return kSearch.Found();
        return General();
    case NiPixelFormat::FORMAT_ONE_CHANNEL:
        // One-channel sources try 15 when the alpha preference is 2, else 14, then the general
        // search.
        if (kSearch.Try({A == 2 ? 15u : 14u}))
            return kSearch.Found();
        return General();
    case NiPixelFormat::FORMAT_RGBA:
    case NiPixelFormat::FORMAT_PALALPHA:
    case NiPixelFormat::FORMAT_TWO_CHANNEL:
    case 13: // three channels
    case NiPixelFormat::FORMAT_FOUR_CHANNEL: return General();
    // Any other family gets no format; BUMP sources have already returned above.
    default: return nullptr;
    }
}

const NiPixelFormat* NiDX9TextureData::FindClosestRenderTargetFormat(
    const NiTexture::FormatPrefs& kPrefs, const NiPixelFormat* const* apkTable)
{
    if (!apkTable)
        return nullptr;
    uint32_t P = kPrefs.m_ePixelLayout;
    uint32_t A = kPrefs.m_eAlphaFmt;
    // Layout 6 is searched as 2, and alpha 3 as 0.
    if (P == 6)
        P = 2;
    if (A == 3)
        A = 0;
    // No conversion check is made, so this source format is never read.
    const NiPixelFormat kNone;
    TextureSlotSearch kSearch(kNone, apkTable, false);
    // Layouts 0 and 5 try 6 (alpha 0) or 7 first and return on success.
    if ((P == 0 || P == 5) && kSearch.Try({A == 0 ? 6u : 7u}))
        return kSearch.Found();
    // Layouts above 14 get nothing.
    if (P > 14)
        return nullptr;
    auto List16 = [&]
    {
        if (A == 1)
            return kSearch.Try({3, 4, 5});
        if (A == 2)
            return kSearch.Try({4, 5});
        if (A == 0)
            return kSearch.Try({1, 0, 2, 5, 3, 4});
        // An alpha preference above 3 matches no list and finds nothing.
        return false;
    };
    auto List32 = [&]
    {
        if (A == 1)
            return kSearch.Try({5, 3, 4});
        if (A == 2)
            return kSearch.Try({5, 4});
        if (A == 0)
            return kSearch.Try({2, 5, 1, 0, 3, 4});
        return false;
    };
    switch (P)
    {
    case 0:
    case 3:
    case 5:
        // For layouts 0, 3 and 5, alpha 0 or 1 tries 8 and alpha 2 tries 9, then the List16 order
        // follows. Trace for layout 5 and alpha 2 with slots 7 and 9 empty: 7 fails, 9 fails, then
        // 4 and 5 are tried.
        if ((A <= 1 && kSearch.Try({8})) || (A == 2 && kSearch.Try({9})))
            break;
        List16();
        break;
    case 1: List16(); break;
    case 2: List32(); break;
    case 4:
        // Layout 4 tries 13, then 12 and 11 in an order set by whether alpha is asked for, then
        // the List32 order.
        if (kSearch.Try({13}) || (A != 0 ? kSearch.Try({12, 11}) : kSearch.Try({11, 12})))
            break;
        List32();
        break;
    case 7:
        // Layout 7 tries 15 or 14 first, then the ordinary slots.
        if (A != 0)
            kSearch.Try({15, 3, 4, 5});
        else
            kSearch.Try({14, 1, 0, 2, 5, 3, 4});
        break;
    // Layouts 8 to 14 search only slots 16 to 21, in orders that differ by layout.
    case 8: kSearch.Try({16, 19, 17, 20, 18, 21}); break;
    case 9: kSearch.Try({19, 20, 21, 16, 17, 18}); break;
    case 10: kSearch.Try({17, 20, 18, 21}); break;
    case 11: kSearch.Try({20, 21, 17, 18}); break;
    case 12:
    case 13: kSearch.Try({18, 21}); break;
    case 14: kSearch.Try({21, 18}); break;
    default: break;
    }
    // Null when nothing tried matched; layout 6 never reaches the switch because it was mapped to
    // 2.
    return kSearch.Found();
}

// ---------------------------------------------------------------- source

NiDX9SourceTextureData::NiDX9SourceTextureData(NiSourceTexture* pkTexture,
                                               NiDX9Renderer* pkRenderer)
    : NiDX9TextureData(pkTexture, pkRenderer, TEXTURETYPE_SOURCE)
{
}

NiDX9SourceTextureData::~NiDX9SourceTextureData()
{
    // Drops the palette reference; the base destructor then releases the device texture.
    SetPalette(nullptr);
}

NiPalette* NiDX9SourceTextureData::GetPalette() const
{
    return m_pkPalette;
}

bool NiDX9SourceTextureData::SetPalette(NiPalette* pkPalette)
{
    // A null palette has revision 0.
    const uint32_t uiRevision = pkPalette ? pkPalette->GetRevisionID() : 0;
    // Returns false when neither the palette nor its revision changed; Update relies on this to
    // skip unchanged images.
    if (pkPalette == m_pkPalette && uiRevision == m_uiPaletteRevision)
        return false;
    // The new palette is referenced before the old one is released, so passing the same palette
    // with a new revision never lets its count drop to zero between the two calls.
    if (pkPalette)
        pkPalette->IncRefCount();
    if (m_pkPalette)
        m_pkPalette->DecRefCount();
    m_pkPalette = pkPalette;
    m_uiPaletteRevision = uiRevision;
    return true;
}

uint32_t NiDX9SourceTextureData::PersistentFormat(NiDX9Renderer* pkRenderer,
                                                  const NiPersistentSrcTextureRendererData& kData,
                                                  uint32_t uiResourceType)
{
    // The Direct3D format of the persistent pixels is accepted only if the device takes it as that
    // resource type, with no usage, on the current adapter format. Otherwise D3DFMT_UNKNOWN is
    // returned, which also happens when there is no Direct3D object.
    const uint32_t uiCode = NiDX9PixelFormat::DetermineD3DFormat(kData.GetPixelFormat());
    if (uiCode == D3DFMT_UNKNOWN || !NiDX9Renderer::GetDirect3D() ||
        NiDX9Renderer::GetDirect3D()->CheckDeviceFormat(
            pkRenderer->GetAdapter(), pkRenderer->GetDeviceType(), pkRenderer->GetAdapterFormat(),
            0, uiResourceType, uiCode) != D3D_OK)
        return D3DFMT_UNKNOWN;
    return uiCode;
}

NiPixelDataPtr NiDX9SourceTextureData::ReplacementImage(uint32_t uiError, uint32_t uiFaces)
{
    // Fetches the built-in image for the error code; with none, null is returned and the flag
    // stays unset.
    NiPixelDataPtr spImage = NiTexture::GetBuiltInImage(m_pkTexture, uiError, false);
    if (!spImage)
        return nullptr;
    // Marks the data so that conversion, mipmapping and Update are skipped from now on.
    m_bReplacementData = true;
    // Applies only to six-face requests whose image has another face count.
    if (uiFaces == NiSourceCubeMap::FACE_COUNT && spImage->GetNumFaces() != uiFaces)
    {
        // The error image on every face of the cube.
        NiPixelData* const apkFaces[NiSourceCubeMap::FACE_COUNT] = {spImage, spImage, spImage,
                                                                    spImage, spImage, spImage};
        spImage = NiSourceCubeMap::AssembleFaces(apkFaces);
    }
    return spImage;
}

NiPixelDataPtr NiDX9SourceTextureData::ConvertForDevice(NiPixelData* pkPixels) const
{
    if (!pkPixels)
        return nullptr;
    // Starts as the input so that unconverted pixels are returned unchanged.
    NiPixelDataPtr spConverted = pkPixels;
    // Pixels already in the device format, with the levels wanted, go up
    // as they are: converting them would only copy them.
    const bool bAsIs = pkPixels->GetPixelFormat() == m_kPixelFormat &&
                       (!m_bMipmap || pkPixels->GetNumMipmapLevels() > 1);
    // Conversion uses m_kPixelFormat and m_bMipmap, so both must be set before calling. The result
    // is null when there is no converter or the conversion fails.
    if (!m_bReplacementData && !bAsIs)
    {
        NiPixelConverter* pkConverter = NiPixelConverter::GetPixelConverter();
        spConverted = pkConverter ? pkConverter->ConvertPixelData(*pkPixels, m_kPixelFormat,
                                                                  nullptr, m_bMipmap)
                                  : nullptr;
    }
    return spConverted;
}

bool NiDX9SourceTextureData::LoadDirect(NiSourceTexture* pkTexture)
{
    // Only textures hinted to load straight to the renderer are tried.
    if (!pkTexture->GetLoadDirectToRendererHint())
        return false;
    // The platform-specific filename is preferred when it exists.
    const NiFixedString& kPath = pkTexture->GetPlatformSpecificFilename().Exists()
                                     ? pkTexture->GetPlatformSpecificFilename()
                                     : pkTexture->GetFilename();
    if (!kPath.Exists() || !LoadTextureFile(kPath, pkTexture->GetFormatPreferences()))
        return false;
    // On success this data is attached to the texture, and the caller returns it.
    pkTexture->SetRendererData(this);
    return true;
}

NiDX9SourceTextureData* NiDX9SourceTextureData::Create(NiSourceTexture* pkTexture,
                                                       NiDX9Renderer* pkRenderer)
{
    // Cube maps go to their own creation path.
    if (auto* pkCube = NiDynamicCast(NiSourceCubeMap, pkTexture))
        return NiDX9SourceCubeMapData::Create(pkCube, pkRenderer);
    if (!pkTexture || !pkRenderer || !pkRenderer->GetD3DDevice())
        return nullptr;
    // Created up front; every failure path below deletes it.
    NiDX9SourceTextureData* pkData = new NiDX9SourceTextureData(pkTexture, pkRenderer);
    const D3DCAPS9& kCaps = pkRenderer->GetDeviceCaps();
    const uint32_t uiFlags = pkRenderer->GetFlags();
    // Full non-power-of-two support allows any size. The conditional kind still admits
    // non-power-of-two sizes, with the compression limit applied below.
    const bool bFullNonPow2 = (uiFlags & NiRenderer::CAPS_NONPOW2_TEXT) != 0;
    const bool bAnyNonPow2 = bFullNonPow2 || (uiFlags & NiRenderer::CAPS_NONPOW2_CONDITIONAL_TEXT);
    const NiPixelFormat* const* apkTable =
        pkRenderer->GetTextureFormatTable(NiDX9Renderer::TEXTURES);

    NiPersistentSrcTextureRendererDataPtr spPersistent =
        pkTexture->GetPersistentSourceRendererData();
    // Persistent renderer data is preferred: when it is present, the source pixels are not read.
    NiPixelDataPtr spPixels = spPersistent ? nullptr : pkTexture->GetSourcePixelData();
    // With neither, a direct file load is tried first; failing that, pixels are loaded from the
    // file.
    if (!spPersistent && !spPixels)
    {
        if (pkData->LoadDirect(pkTexture))
            return pkData;
        pkTexture->LoadPixelDataFromFile();
        spPixels = pkTexture->GetSourcePixelData();
    }

    uint32_t uiError = 0;
    const NiPixelFormat* pkDestination = nullptr;
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    if (spPersistent)
    {
        uiWidth = spPersistent->GetWidth(0);
        uiHeight = spPersistent->GetHeight(0);
        // Both a table match and the device's acceptance of the persistent format are needed;
        // pkDestination is set inside the test.
        if (!IsPowerOfTwoSize(uiWidth, uiHeight) && !bAnyNonPow2)
            uiError = ERROR_SIZE;
        else if (!(pkDestination =
                       FindClosestPixelFormat(spPersistent->GetPixelFormat(),
                                              pkTexture->GetFormatPreferences(), apkTable)) ||
                 PersistentFormat(pkRenderer, *spPersistent, D3DRTYPE_TEXTURE) == D3DFMT_UNKNOWN)
            uiError = ERROR_FORMAT;
    }
    else if (spPixels)
    {
        uiWidth = spPixels->GetWidth(0);
        uiHeight = spPixels->GetHeight(0);
        NiTexture::FormatPrefs kPrefs = pkTexture->GetFormatPreferences();
        const bool bPow2 = IsPowerOfTwoSize(uiWidth, uiHeight);
        if (!bPow2 && !bAnyNonPow2)
            uiError = ERROR_SIZE;
        else
        {
            // Compressed textures need whole blocks, which a conditionally
            // supported odd size may not give.
            if (!bPow2 && !bFullNonPow2 && kPrefs.m_ePixelLayout == 3)
                kPrefs.m_ePixelLayout = 2;
            pkDestination = FindClosestPixelFormat(spPixels->GetPixelFormat(), kPrefs, apkTable);
            if (!pkDestination)
                uiError = ERROR_FORMAT;
        }
    }
    else
    {
        uiError = ERROR_NO_IMAGE;
        // The filename, or an empty string when there is none, goes to the log.
        NiDebugOutput("Failed to find texture %s\n", pkTexture->GetFilename().Exists()
                                                         ? (const char*)pkTexture->GetFilename()
                                                         : "");
    }
    // The aspect ratio uses integer division of the larger side by the smaller: 1024×16 gives 64,
    // which is refused when the cap is 8. A cap of 0 skips the test.
    if (!uiError && (uiWidth > kCaps.MaxTextureWidth || uiHeight > kCaps.MaxTextureHeight ||
                     (kCaps.MaxTextureAspectRatio && uiHeight && uiWidth &&
                      (uiWidth / uiHeight > kCaps.MaxTextureAspectRatio ||
                       uiHeight / uiWidth > kCaps.MaxTextureAspectRatio))))
        uiError = ERROR_SIZE;

    if (uiError)
    {
        // On any error the persistent data is dropped and the built-in image is used in the
        // renderer's default texture format; if either is missing, the data is deleted and null is
        // returned.
        spPersistent = nullptr;
        spPixels = pkData->ReplacementImage(uiError, 1);
        pkDestination = pkRenderer->GetDefaultTextureFormat(NiDX9Renderer::TEXTURES);
        if (!spPixels || !pkDestination)
        {
            delete pkData;
            return nullptr;
        }
    }

    if (spPersistent)
    {
        // The persistent format is used as it is, with its renderer hint set to its Direct3D
        // format.
        pkData->m_kPixelFormat = spPersistent->GetPixelFormat();
        pkData->m_kPixelFormat.SetRendererHint(
            NiDX9PixelFormat::DetermineD3DFormat(spPersistent->GetPixelFormat()));
        pkData->m_uiWidth = uiWidth;
        pkData->m_uiHeight = uiHeight;
        pkData->m_usLevels = uint16_t(spPersistent->GetNumMipmapLevels());
        pkData->m_bMipmap = spPersistent->GetNumMipmapLevels() != 1;
        // Total size is one face's size times the face count.
        pkData->m_uiTotalSize = spPersistent->GetFaceSize() * spPersistent->GetNumFaces();
        pkData->SetPalette(spPersistent->GetPalette());
        // The copy runs only if the texture was made.
        if (pkData->CreateSurf(uiWidth, uiHeight, spPersistent->GetNumMipmapLevels()))
            pkData->CopyRendererDataToSurface(*spPersistent);
    }
    else
    {
        // The revision is stored so Update can later tell whether the pixels changed.
        pkData->m_uiPixelDataRevision = spPixels->GetRevisionID();
        // Format and mipmap choice are set before ConvertForDevice, which reads them.
        pkData->m_kPixelFormat = *pkDestination;
        pkData->m_uiWidth = uiWidth = spPixels->GetWidth(0);
        pkData->m_uiHeight = uiHeight = spPixels->GetHeight(0);
        const uint32_t uiMipmap = pkTexture->GetFormatPreferences().m_eMipMapped;
        // Preference 1 always mipmaps, and 2 follows NiTexture::GetMipmapByDefault; replacement
        // images never mipmap.
        pkData->m_bMipmap = !pkData->m_bReplacementData &&
                            (uiMipmap == 1 || (uiMipmap == 2 && NiTexture::GetMipmapByDefault()));
        NiPixelDataPtr spConverted = pkData->ConvertForDevice(spPixels);
        if (!spConverted)
        {
            delete pkData;
            return nullptr;
        }
        // The level count comes from the converted image, which may have gained a mip chain.
        if (pkData->CreateSurf(uiWidth, uiHeight, spConverted->GetNumMipmapLevels()))
            pkData->CopyDataToSurface(*spConverted);
        pkData->SetPalette(spConverted->GetPalette());
        pkData->m_uiTotalSize = spConverted->GetTotalSizeInBytes();
    }
    pkTexture->SetRendererData(pkData);
    // Application pixels are destroyed only after the device copy, and only when the global flag
    // is set.
    if (NiSourceTexture::GetDestroyAppDataFlag())
        pkTexture->DestroyAppPixelData();
    return pkData;
}

bool NiDX9SourceTextureData::CreateSurf(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels)
{
    IDirect3DDevice9* pkDevice = m_pkRenderer->GetD3DDevice();
    // Without full non-power-of-two support, such sizes get a single level.
    if (!IsPowerOfTwoSize(uiWidth, uiHeight) &&
        !(m_pkRenderer->GetFlags() & NiRenderer::CAPS_NONPOW2_TEXT))
        uiLevels = 1;
    if (uiLevels == 0)
        uiLevels = 1;
    // At most levels-1 levels are skipped, so at least one remains. Each skip halves the size,
    // rounding up: 100×60 with two skipped gives 50×30, then 25×15, and 7 levels become 5.
    m_uiSkippedLevels = std::min<uint32_t>(ms_usSkipLevels, uiLevels - 1);
    for (uint32_t i = 0; i < m_uiSkippedLevels; i++)
    {
        uiWidth = (uiWidth + 1) / 2;
        uiHeight = (uiHeight + 1) / 2;
    }
    // Size is stored before creation, even if creation then fails.
    m_uiWidth = uiWidth;
    m_uiHeight = uiHeight;
    IDirect3DTexture9* pkTexture = nullptr;
    const HRESULT eResult = pkDevice->CreateTexture(uiWidth, uiHeight, uiLevels - m_uiSkippedLevels,
                                                    0, m_kPixelFormat.GetRendererHint(),
                                                    D3DPOOL_MANAGED, &pkTexture, nullptr);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9SourceTextureData::CreateSurf> Failed CreateImageSurface - %s\n",
                      NiDX9ErrorString(eResult));
        return false;
    }
    // The old texture is released only after the new one exists, so a failed creation keeps it.
    ReleaseD3DTexture();
    m_pkD3DTexture = pkTexture;
    m_usLevels = uint16_t(uiLevels - m_uiSkippedLevels);
    return true;
}

bool NiDX9SourceTextureData::CopyLevel(const uint8_t* pucSource, uint64_t uiSourceBytes,
                                       uint32_t uiWidth, uint32_t uiHeight,
                                       const NiPixelFormat& kFormat, uint32_t uiBytesPerPixel,
                                       IDirect3DSurface9* pkSurface, const char* pcWho)
{
    D3DSURFACE_DESC kDesc{};
    HRESULT eResult = pkSurface->GetDesc(&kDesc);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9SourceTextureData::%s> Failed GetDesc - %s\n", pcWho,
                      NiDX9ErrorString(eResult));
        return false;
    }
    uint64_t uiRowBytes = 0;
    uint32_t uiRows = 0;
    // Rows are limited to the smaller of the surface's height and the level height given.
    TextureLevelRows(kFormat, uiBytesPerPixel, uiWidth, std::min(kDesc.Height, uiHeight),
                     uiRowBytes, uiRows);
    // A level smaller than its stated size (a damaged file) is refused
    // rather than read past.
    if (uiRowBytes * uiRows > uiSourceBytes)
    {
        NiDebugOutput("NiDX9SourceTextureData::%s> Level holds fewer bytes than its size\n", pcWho);
        return false;
    }
    D3DLOCKED_RECT kLocked{};
    eResult = pkSurface->LockRect(&kLocked, nullptr, 0);
    // The whole surface is locked; a null pointer is treated as a failure too.
    if (eResult != D3D_OK || !kLocked.pBits)
    {
        NiDebugOutput("NiDX9SourceTextureData::%s> Failed GetSurfaceLevel - %s\n", pcWho,
                      NiDX9ErrorString(eResult));
        return false;
    }
    auto* pucDest = static_cast<uint8_t*>(kLocked.pBits);
    const uint64_t uiPitch = uint64_t(kLocked.Pitch);
    // A matching pitch copies everything at once; otherwise the copy goes row by row, each row
    // taking the smaller of row bytes and pitch. Example: a 10-pixel row of 4-byte pixels (40
    // bytes) into a 64-byte pitch copies 40 bytes at each 64-byte step.
    if (uiRowBytes == uiPitch)
        std::memcpy(pucDest, pucSource, uiRows * uiPitch);
    else
    {
        const uint64_t uiCopy = std::min(uiRowBytes, uiPitch);
        for (uint32_t uiRow = 0; uiRow < uiRows; uiRow++)
            std::memcpy(pucDest + uiRow * uiPitch, pucSource + uiRow * uiRowBytes, uiCopy);
    }
    pkSurface->UnlockRect();
    return true;
}

IDirect3DSurface9* NiDX9SourceTextureData::GetLevelSurface(uint32_t uiLevel, uint32_t uiFace,
                                                           const char* pcWho)
{
    IDirect3DSurface9* pkSurface = nullptr;
    HRESULT eResult = D3DERR_INVALIDCALL;
    // A cube texture takes the face as its face index and a plain texture accepts only face 0;
    // anything else stays an invalid call and yields null.
    if (m_pkD3DTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        eResult = static_cast<IDirect3DCubeTexture9*>(m_pkD3DTexture)
                      ->GetCubeMapSurface(D3DCUBEMAP_FACES(uiFace), uiLevel, &pkSurface);
    else if (uiFace == 0)
        eResult =
            static_cast<IDirect3DTexture9*>(m_pkD3DTexture)->GetSurfaceLevel(uiLevel, &pkSurface);
    if (eResult != D3D_OK || !pkSurface)
    {
        NiDebugOutput("%s> Failed GetSurfaceLevel (%u)- %s\n", pcWho, uiLevel,
                      NiDX9ErrorString(eResult));
        return nullptr;
    }
    // The caller owns the reference Direct3D added to the surface and must release it.
    return pkSurface;
}

namespace
{

// Faces a device texture of the source kinds holds: six for a cube
// texture, one for a plain one, none for any other.
uint32_t SourceTextureFaces(IDirect3DBaseTexture9* pkTexture)
{
    if (!pkTexture)
        return 0;
    switch (pkTexture->GetType())
    {
    // Volume textures, which a direct load can create, get 0, so the copy functions refuse them.
    case D3DRTYPE_TEXTURE: return 1;
    case D3DRTYPE_CUBETEXTURE: return 6;
    default: return 0;
    }
}

} // namespace

bool NiDX9SourceTextureData::CopyDataToSurface(const NiPixelData& kData)
{
    const uint32_t uiFaces = SourceTextureFaces(m_pkD3DTexture);
    // An image of fewer faces than the texture would be read past.
    if (!uiFaces || kData.GetNumFaces() < uiFaces ||
        kData.GetNumMipmapLevels() <= m_uiSkippedLevels)
        return false;
    const char* pcWho = uiFaces == 6 ? "NiDX9SourceCubeMapData::CopyDataToSurface"
                                     : "NiDX9SourceTextureData::CopyDataToSurface";
    // Example: with 9 levels in the image, 2 skipped and 7 in the texture, 7 levels are copied,
    // image levels 2 to 8 into texture levels 0 to 6.
    const uint32_t uiLevels = std::min<uint32_t>(kData.GetNumMipmapLevels() - m_uiSkippedLevels,
                                                 m_pkD3DTexture->GetLevelCount());
    for (uint32_t uiFace = 0; uiFace < uiFaces; uiFace++)
    {
        for (uint32_t i = 0; i < uiLevels; i++)
        {
            IDirect3DSurface9* pkSurface = GetLevelSurface(i, uiFace, pcWho);
            if (!pkSurface)
                return false;
            const uint32_t uiLevel = m_uiSkippedLevels + i;
            const bool bCopied =
                CopyLevel(kData.GetPixels(uiLevel, uiFace), kData.GetSizeInBytes(uiLevel),
                          kData.GetWidth(uiLevel), kData.GetHeight(uiLevel), kData.GetPixelFormat(),
                          kData.GetPixelStride(), pkSurface, "CopyDataToSurfaceLevel");
            // The surface is released after each copy, also when the copy failed; a failure stops
            // the copy and leaves earlier levels filled.
            pkSurface->Release();
            if (!bCopied)
                return false;
        }
    }
    // Records how many levels were filled.
    m_usLevels = uint16_t(uiLevels);
    return true;
}

bool NiDX9SourceTextureData::CopyRendererDataToSurface(
    const NiPersistentSrcTextureRendererData& kData)
{
    const uint32_t uiFaces = SourceTextureFaces(m_pkD3DTexture);
    if (!uiFaces || kData.GetNumFaces() < uiFaces ||
        kData.GetNumMipmapLevels() <= m_uiSkippedLevels)
        return false;
    const char* pcWho = uiFaces == 6 ? "NiDX9SourceCubeMapData::CopyRendererDataToSurface"
                                     : "NiDX9SourceTextureData::CopyRendererDataToSurface";
    // Const is cast away only to reach the offset and pixel accessors.
    auto& kOwn = const_cast<NiPersistentSrcTextureRendererData&>(kData);
    const std::vector<uint32_t>& kOffsets = kOwn.Offsets();
    const std::vector<uint8_t>& kPixels = kOwn.Pixels();
    // Faces are stored on 4-byte boundaries.
    const uint64_t uiFaceStride = (uint64_t(kData.GetFaceSize()) + 3) & ~uint64_t(3);
    const uint32_t uiLevels = std::min<uint32_t>(kData.GetNumMipmapLevels() - m_uiSkippedLevels,
                                                 m_pkD3DTexture->GetLevelCount());
    for (uint32_t uiFace = 0; uiFace < uiFaces; uiFace++)
    {
        for (uint32_t i = 0; i < uiLevels; i++)
        {
            const uint32_t uiLevel = m_uiSkippedLevels + i;
            // Levels must halve, and lie inside the block.
            const uint32_t uiWidth = kData.GetWidth(uiLevel);
            const uint32_t uiHeight = kData.GetHeight(uiLevel);
            const uint64_t uiBase = uiFaceStride * uiFace;
            // Level L spans offsets L to L+1 within its face. There must therefore be an offset
            // past it, the offsets must not decrease and the span must lie inside the pixel block.
            // The size must be level 0's halved L times but at least 1: for 256×64, level 7 must
            // be 2×1.
            if (uiLevel + 1 >= kOffsets.size() || kOffsets[uiLevel + 1] < kOffsets[uiLevel] ||
                uiBase + kOffsets[uiLevel + 1] > kPixels.size() ||
                uiWidth != std::max(1u, kData.GetWidth(0) >> uiLevel) ||
                uiHeight != std::max(1u, kData.GetHeight(0) >> uiLevel))
            {
                NiDebugOutput("%s> Level %u does not fit the image\n", pcWho, uiLevel);
                return false;
            }
            IDirect3DSurface9* pkSurface = GetLevelSurface(i, uiFace, pcWho);
            if (!pkSurface)
                return false;
            const bool bCopied =
                CopyLevel(kPixels.data() + uiBase + kOffsets[uiLevel],
                          kOffsets[uiLevel + 1] - kOffsets[uiLevel], uiWidth, uiHeight,
                          kData.GetPixelFormat(), kData.GetBytesPerPixel(), pkSurface,
                          "CopyRendererDataToSurfaceLevel");
            pkSurface->Release();
            if (!bCopied)
                return false;
        }
    }
    // m_usLevels keeps the count that CreateSurf set.
    return true;
}

void NiDX9SourceTextureData::Update()
{
    auto* pkTexture = static_cast<NiSourceTexture*>(m_pkTexture);
    NiPixelData* pkPixels = pkTexture ? pkTexture->GetSourcePixelData() : nullptr;
    // Replacement images and textures without source pixels are never updated.
    if (m_bReplacementData || !pkPixels)
        return;
    // Called first so the palette is taken even when the pixels are unchanged; a changed palette
    // alone forces a new upload.
    const bool bPaletteChanged = SetPalette(pkPixels->GetPalette());
    if (pkPixels->GetRevisionID() == m_uiPixelDataRevision && !bPaletteChanged)
        return;
    NiPixelDataPtr spConverted = ConvertForDevice(pkPixels);
    if (!spConverted)
        return;
    // The revision is stored only after a successful conversion, so a failed one is retried at the
    // next update.
    m_uiPixelDataRevision = pkPixels->GetRevisionID();
    // A texture is made only if none exists; an existing one is reused at its old size.
    if (!m_pkD3DTexture)
        CreateSurf(spConverted->GetWidth(0), spConverted->GetHeight(0),
                   spConverted->GetNumMipmapLevels());
    CopyDataToSurface(*spConverted);
}

bool NiDX9SourceTextureData::InitializeFromD3DTexture(IDirect3DBaseTexture9* pkTexture)
{
    if (!NiDX9TextureData::InitializeFromD3DTexture(pkTexture))
        return false;
    // More than one level counts as mipmapped.
    m_bMipmap = m_usLevels != 1;
    m_uiTotalSize = 0;
    uint32_t uiWidth = m_uiWidth;
    uint32_t uiHeight = m_uiHeight;
    uint32_t uiDepth = 1;
    if (pkTexture->GetType() == D3DRTYPE_VOLUMETEXTURE)
    {
        D3DVOLUME_DESC kVolume{};
        if (static_cast<IDirect3DVolumeTexture9*>(pkTexture)->GetLevelDesc(0, &kVolume) != D3D_OK)
            return false;
        uiDepth = kVolume.Depth;
    }
    // Total size is estimated per level as bits per pixel × width × height × depth / 8, halving
    // each side down to 1. Example: 256×256 at 32 bits with 3 levels gives 262144 + 65536 + 16384
    // bytes.
    for (uint32_t i = 0; i < m_usLevels; i++)
    {
        m_uiTotalSize += m_kPixelFormat.GetBitsPerPixel() * uiWidth * uiHeight * uiDepth / 8;
        uiWidth = std::max(1u, uiWidth / 2);
        uiHeight = std::max(1u, uiHeight / 2);
        uiDepth = std::max(1u, uiDepth / 2);
    }
    if (pkTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        m_uiTotalSize *= 6;
    // The previous texture is released and the given one adopted; its reference now belongs to
    // this data.
    ReleaseD3DTexture();
    m_pkD3DTexture = pkTexture;
    return true;
}

namespace
{

// Formats a bump-map preference accepts from a file loaded directly.
bool DirectLoadIsBump(D3DFORMAT eFormat)
{
    switch (eFormat)
    {
    case D3DFMT_V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_CxV8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_A2W10V10U10: return true;
    default: return false;
    }
}

} // namespace

bool NiDX9SourceTextureData::LoadTextureFile(const char* pcPath,
                                             const NiTexture::FormatPrefs& kPrefs)
{
    IDirect3DDevice9* pkDevice = m_pkRenderer ? m_pkRenderer->GetD3DDevice() : nullptr;
    // The length check leaves room for the terminator, so the copy fits the buffer.
    if (!pkDevice || !pcPath || std::strlen(pcPath) >= NI_MAX_PATH)
        return false;
    char acPath[NI_MAX_PATH];
    std::strcpy(acPath, pcPath);
    // Separators are standardized before the extension is split off; only .bmp, .tga and .dds, in
    // any letter case, are accepted.
    StandardizePathSeparators(acPath);
    const NiPathParts kParts(acPath);
    if (strcasecmp(kParts.m_acExt, ".bmp") != 0 && strcasecmp(kParts.m_acExt, ".tga") != 0 &&
        strcasecmp(kParts.m_acExt, ".dds") != 0)
        return false;

    std::vector<uint8_t> kBytes;
    {
        NiFile* pkFile = NiFile::GetFile(acPath, NiFile::READ_ONLY, NiFile::DEFAULT_BUFFER_SIZE);
        if (!pkFile)
            return false;
        if (pkFile->IsGood())
        {
            // The whole file is read into memory; a short read empties the buffer, which then
            // fails the load.
            kBytes.resize(pkFile->GetFileSize());
            if (pkFile->Read(kBytes.data(), uint32_t(kBytes.size())) != kBytes.size())
                kBytes.clear();
        }
        delete pkFile;
    }
    D3DXIMAGE_INFO kInfo;
    if (kBytes.empty() ||
        D3DXGetImageInfoFromFileInMemory(kBytes.data(), UINT(kBytes.size()), &kInfo) != D3D_OK)
        return false;
    // A bump-map layout preference accepts only the bump formats listed above.
    if (kPrefs.m_ePixelLayout == 4 && !DirectLoadIsBump(kInfo.Format))
        return false;

    IDirect3DBaseTexture9* pkTexture = nullptr;
    HRESULT eResult = D3DERR_INVALIDCALL;
    // The texture kind comes from the file's own resource type; other kinds leave an invalid call.
    switch (kInfo.ResourceType)
    {
    case D3DRTYPE_TEXTURE:
    {
        IDirect3DTexture9* pkPlain = nullptr;
        eResult = D3DXCreateTextureFromFileInMemory(pkDevice, kBytes.data(), UINT(kBytes.size()),
                                                    &pkPlain);
        pkTexture = pkPlain;
        break;
    }
    case D3DRTYPE_CUBETEXTURE:
    {
        IDirect3DCubeTexture9* pkCube = nullptr;
        eResult = D3DXCreateCubeTextureFromFileInMemory(pkDevice, kBytes.data(),
                                                        UINT(kBytes.size()), &pkCube);
        pkTexture = pkCube;
        break;
    }
    case D3DRTYPE_VOLUMETEXTURE:
    {
        IDirect3DVolumeTexture9* pkVolume = nullptr;
        eResult = D3DXCreateVolumeTextureFromFileInMemory(pkDevice, kBytes.data(),
                                                          UINT(kBytes.size()), &pkVolume);
        pkTexture = pkVolume;
        break;
    }
    default: break;
    }
    if (eResult != D3D_OK || !pkTexture)
        return false;
    // A texture that cannot be described is released here; on success its reference belongs to
    // this data.
    if (!InitializeFromD3DTexture(pkTexture))
    {
        pkTexture->Release();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- source cube maps

NiDX9SourceCubeMapData::NiDX9SourceCubeMapData(NiSourceCubeMap* pkTexture,
                                               NiDX9Renderer* pkRenderer)
    : NiDX9SourceTextureData(pkTexture, pkRenderer)
{
}

bool NiDX9SourceCubeMapData::CreateCubeMap(uint32_t uiEdge, uint32_t uiLevels)
{
    IDirect3DCubeTexture9* pkCube = nullptr;
    // At least one level is always made, in the managed pool with no usage.
    const HRESULT eResult = m_pkRenderer->GetD3DDevice()->CreateCubeTexture(
        uiEdge, std::max(1u, uiLevels), 0, m_kPixelFormat.GetRendererHint(), D3DPOOL_MANAGED,
        &pkCube, nullptr);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9SourceCubeMapData::CreateCubeMap> Failed CreateCubeTexture - %s\n",
                      NiDX9ErrorString(eResult));
        return false;
    }
    // The old texture is released only after the new cube exists; size and levels then describe
    // the new cube.
    ReleaseD3DTexture();
    m_pkD3DTexture = pkCube;
    m_uiWidth = m_uiHeight = uiEdge;
    m_usLevels = uint16_t(std::max(1u, uiLevels));
    return true;
}

NiDX9SourceCubeMapData* NiDX9SourceCubeMapData::Create(NiSourceCubeMap* pkTexture,
                                                       NiDX9Renderer* pkRenderer)
{
    if (!pkTexture || !pkRenderer || !pkRenderer->GetD3DDevice())
        return nullptr;
    const NiPixelFormat* const* apkTable =
        pkRenderer->GetTextureFormatTable(NiDX9Renderer::CUBE_MAPS);
    // A null table, or one with every slot empty, means no cube map can be made on this device.
    if (!apkTable || std::none_of(apkTable, apkTable + NiDX9Renderer::TEXTURE_FORMAT_COUNT,
                                  [](const NiPixelFormat* pk) { return pk != nullptr; }))
    {
        NiDebugOutput("NiDX9SourceCubeMapData::Create> No Cube Map texture formats supported\n");
        return nullptr;
    }
    auto* pkData = new NiDX9SourceCubeMapData(pkTexture, pkRenderer);
    const D3DCAPS9& kCaps = pkRenderer->GetDeviceCaps();
    const bool bMipmapCubes = pkRenderer->GetMipmapCubeMaps();
    constexpr uint32_t uiFaces = NiSourceCubeMap::FACE_COUNT;

    NiPersistentSrcTextureRendererDataPtr spPersistent =
        pkTexture->GetPersistentSourceRendererData();
    NiPixelDataPtr spPixels = spPersistent ? nullptr : pkTexture->GetSourcePixelData();
    uint32_t uiError = 0;
    if (!spPersistent && !spPixels)
    {
        // Without a filename there is nothing to load, so the error image is used.
        if (!pkTexture->GetFilename().Exists())
            uiError = ERROR_CUBE_NO_IMAGE;
        else if (pkData->LoadDirect(pkTexture))
            return pkData;
        else
        {
            pkTexture->LoadPixelDataFromFile();
            spPixels = pkTexture->GetSourcePixelData();
        }
    }

    // Square, a power of two, six faces, a format of the cube table that
    // is no palette, and no larger than the device takes.
    const NiPixelFormat* pkDestination = nullptr;
    // Sets pkDestination as it goes, and uiTooLarge lets the caller choose which error an
    // oversized image reports. The checks run in this order: shape, faces, palette, table format,
    // device limits.
    auto CheckImage = [&](uint32_t uiWidth, uint32_t uiHeight, uint32_t uiImageFaces,
                          const NiPixelFormat& kFormat, uint32_t uiTooLarge) -> uint32_t
    {
        if (uiWidth != uiHeight || !IsPowerOfTwoSize(uiWidth, uiHeight))
            return ERROR_CUBE_SIZE;
        // Fewer faces would leave the copy reading past the image.
        if (uiImageFaces < uiFaces)
            return ERROR_CUBE_SIZE;
        if (kFormat.GetFormat() == NiPixelFormat::FORMAT_PAL ||
            kFormat.GetFormat() == NiPixelFormat::FORMAT_PALALPHA)
            return ERROR_CUBE_FORMAT;
        pkDestination =
            FindClosestPixelFormat(kFormat, pkTexture->GetFormatPreferences(), apkTable);
        if (!pkDestination)
            return ERROR_CUBE_FORMAT;
        if (uiWidth > kCaps.MaxTextureWidth || uiHeight > kCaps.MaxTextureHeight)
            return uiTooLarge;
        return 0;
    };
    uint32_t uiPersistentCode = D3DFMT_UNKNOWN;
    if (!uiError && spPersistent)
    {
        uiError = CheckImage(spPersistent->GetWidth(0), spPersistent->GetHeight(0),
                             spPersistent->GetNumFaces(), spPersistent->GetPixelFormat(),
                             ERROR_CUBE_SIZE);
        // The device must also accept the persistent format as a cube texture; the code found is
        // kept for the renderer hint.
        if (!uiError && (uiPersistentCode = PersistentFormat(
                             pkRenderer, *spPersistent, D3DRTYPE_CUBETEXTURE)) == D3DFMT_UNKNOWN)
            uiError = ERROR_CUBE_FORMAT;
    }
    else if (!uiError && spPixels)
        uiError = CheckImage(spPixels->GetWidth(0), spPixels->GetHeight(0), spPixels->GetNumFaces(),
                             spPixels->GetPixelFormat(), ERROR_SIZE);
    else if (!uiError)
    {
        uiError = ERROR_CUBE_NO_IMAGE;
        NiDebugOutput("Failed to find texture %s\n", (const char*)pkTexture->GetFilename());
    }

    const uint32_t uiMipmap = pkTexture->GetFormatPreferences().m_eMipMapped;
    // Runs at most two passes: if the real image cannot be converted, the second pass uses the
    // error image, which needs no conversion. An error found before the loop makes the first pass
    // use the error image already.
    for (int iTry = 0; iTry < 2; iTry++)
    {
        if (uiError)
        {
            spPersistent = nullptr;
            spPixels = pkData->ReplacementImage(uiError, uiFaces);
            pkDestination = pkRenderer->GetDefaultTextureFormat(NiDX9Renderer::CUBE_MAPS);
            if (!spPixels || !pkDestination)
            {
                delete pkData;
                return nullptr;
            }
        }
        if (spPersistent)
        {
            pkData->m_kPixelFormat = spPersistent->GetPixelFormat();
            pkData->m_kPixelFormat.SetRendererHint(uiPersistentCode);
            // Levels are kept only when the renderer mipmaps cube maps.
            const uint32_t uiLevels = bMipmapCubes ? spPersistent->GetNumMipmapLevels() : 1;
            pkData->m_bMipmap = uiLevels != 1;
            pkData->m_uiTotalSize = spPersistent->GetFaceSize() * spPersistent->GetNumFaces();
            pkData->SetPalette(spPersistent->GetPalette());
            // A creation failure in either pass ends the loop, which deletes the data.
            if (!pkData->CreateCubeMap(spPersistent->GetWidth(0), uiLevels))
                break;
            pkData->CopyRendererDataToSurface(*spPersistent);
        }
        else
        {
            pkData->m_uiPixelDataRevision = spPixels->GetRevisionID();
            pkData->m_kPixelFormat = *pkDestination;
            // Preference 1 asks for levels even when cube maps are not mipmapped, but the cube is
            // then made with one level and the copy fills only that one.
            pkData->m_bMipmap =
                !pkData->m_bReplacementData &&
                (uiMipmap == 1 ||
                 (uiMipmap == 2 && NiTexture::GetMipmapByDefault() && bMipmapCubes));
            NiPixelDataPtr spConverted = pkData->ConvertForDevice(spPixels);
            if (!spConverted && !pkData->m_bReplacementData)
            {
                // An image the converter cannot make gives way to the error
                // image.
                uiError = ERROR_CUBE_FORMAT;
                continue;
            }
            if (!spConverted ||
                !pkData->CreateCubeMap(spConverted->GetWidth(0),
                                       bMipmapCubes ? spConverted->GetNumMipmapLevels() : 1))
                break;
            pkData->CopyDataToSurface(*spConverted);
            pkData->SetPalette(spConverted->GetPalette());
            pkData->m_uiTotalSize = spConverted->GetTotalSizeInBytes();
        }
        // The data is attached, and application pixels are dropped when the global flag says so.
        pkTexture->SetRendererData(pkData);
        if (NiSourceTexture::GetDestroyAppDataFlag())
            pkTexture->DestroyAppPixelData();
        return pkData;
    }
    delete pkData;
    return nullptr;
}

// ---------------------------------------------------------------- rendered

NiDX9RenderedTextureData::NiDX9RenderedTextureData(NiRenderedTexture* pkTexture,
                                                   NiDX9Renderer* pkRenderer)
    : NiDX9TextureData(pkTexture, pkRenderer, TEXTURETYPE_RENDERED)
{
}

NiDX9RenderedTextureData::~NiDX9RenderedTextureData()
{
    // Asks the renderer to forget this texture; the base destructor then releases the device
    // texture.
    if (m_pkRenderer)
        m_pkRenderer->ForgetTextureRendererData(m_pkTexture);
}

NiDX9RenderedTextureData* NiDX9RenderedTextureData::Create(NiRenderedTexture* pkTexture,
                                                           NiDX9Renderer* pkRenderer)
{
    // A rendered texture needs its buffer, which will wrap the device texture.
    if (!pkTexture || !pkRenderer || !pkRenderer->GetD3DDevice() || !pkTexture->GetBuffer())
        return nullptr;
    const NiPixelFormat* pkFormat = FindClosestRenderTargetFormat(
        pkTexture->GetFormatPreferences(),
        pkRenderer->GetTextureFormatTable(NiDX9Renderer::RENDER_TARGET_TEXTURES));
    if (!pkFormat)
        return nullptr;
    auto* pkData = new NiDX9RenderedTextureData(pkTexture, pkRenderer);
    // One level in the default pool with render-target usage, at the engine texture's size.
    if (!pkData->CreateDefaultPoolTexture(*pkFormat, D3DUSAGE_RENDERTARGET,
                                          "NiDX9RenderedTextureData"))
    {
        delete pkData;
        return nullptr;
    }
    // Attached before the buffer data is made; if that fails, the texture is detached again and
    // null is returned.
    pkTexture->SetRendererData(pkData);
    Ni2DBuffer* pkBuffer = pkTexture->GetBuffer();
    NiDX9TextureBufferData* pkBufferData = NiDX9TextureBufferData::Create(
        static_cast<IDirect3DTexture9*>(pkData->m_pkD3DTexture), pkBuffer);
    if (!pkBufferData)
    {
        NiDebugOutput("NiDX9RenderedTextureData::Create> Failed NiDX92DBufferData::Create - \n");
        pkTexture->SetRendererData(nullptr);
        return nullptr;
    }
    return pkData;
}

// ---------------------------------------------------------------- rendered cube maps

NiDX9RenderedCubeMapData::NiDX9RenderedCubeMapData(NiRenderedCubeMap* pkTexture,
                                                   NiDX9Renderer* pkRenderer)
    : NiDX9RenderedTextureData(pkTexture, pkRenderer)
{
}

NiDX9RenderedCubeMapData* NiDX9RenderedCubeMapData::Create(NiRenderedCubeMap* pkTexture,
                                                           NiDX9Renderer* pkRenderer)
{
    // Needs a non-zero edge.
    if (!pkTexture || !pkRenderer || !pkRenderer->GetD3DDevice() || !pkTexture->GetWidth())
        return nullptr;
    const NiPixelFormat* pkFormat = FindClosestRenderTargetFormat(
        pkTexture->GetFormatPreferences(),
        pkRenderer->GetTextureFormatTable(NiDX9Renderer::RENDER_TARGET_CUBE_MAPS));
    if (!pkFormat)
        return nullptr;
    auto* pkData = new NiDX9RenderedCubeMapData(pkTexture, pkRenderer);
    // One level; the edge is the texture's width.
    pkData->m_kPixelFormat = *pkFormat;
    pkData->m_uiWidth = pkData->m_uiHeight = pkTexture->GetWidth();
    pkData->m_usLevels = 1;
    IDirect3DCubeTexture9* pkCube = nullptr;
    const HRESULT eResult = pkRenderer->GetD3DDevice()->CreateCubeTexture(
        pkData->m_uiWidth, 1, D3DUSAGE_RENDERTARGET, pkFormat->GetRendererHint(), D3DPOOL_DEFAULT,
        &pkCube, nullptr);
    if (eResult != D3D_OK)
    {
        NiDebugOutput("NiDX9RenderedCubeMapData::CreateSurf> Failed CreateImageSurface - %s\n",
                      NiDX9ErrorString(eResult));
        delete pkData;
        return nullptr;
    }
    // Stored only after creation succeeds, so a failed creation deletes data that holds no
    // texture.
    pkData->m_pkD3DTexture = pkCube;
    pkTexture->SetRendererData(pkData);
    // Each face buffer gets buffer data on its own face of the cube.
    for (uint32_t uiFace = 0; uiFace < NiRenderedCubeMap::FACE_COUNT; uiFace++)
    {
        Ni2DBuffer* pkBuffer = pkTexture->GetFaceBuffer(uiFace);
        if (!pkBuffer || !NiDX9TextureBufferData::CreateCubeFace(pkCube, uiFace, pkBuffer))
        {
            NiDebugOutput(
                "NiDX9RenderedCubeMapData::Create> NiDX9TextureBufferData::CreateCubeFace "
                "- %u\n",
                uiFace);
            // The faces made so far hold surfaces of the cube: they go first.
            for (uint32_t uiMade = 0; uiMade < uiFace; uiMade++)
                pkTexture->GetFaceBuffer(uiMade)->SetRendererData(nullptr);
            // The texture is detached after its faces, and null is returned.
            pkTexture->SetRendererData(nullptr);
            return nullptr;
        }
    }
    return pkData;
}

// ---------------------------------------------------------------- dynamic

NiDX9DynamicTextureData::NiDX9DynamicTextureData(NiDynamicTexture* pkTexture,
                                                 NiDX9Renderer* pkRenderer)
    : NiDX9TextureData(pkTexture, pkRenderer, TEXTURETYPE_DYNAMIC)
{
}

NiDX9DynamicTextureData::~NiDX9DynamicTextureData()
{
    // The system-memory copy is released here; the base destructor releases the device texture.
    if (m_pkD3DSysMemTexture)
        m_pkD3DSysMemTexture->Release();
    if (m_pkRenderer)
        m_pkRenderer->ForgetTextureRendererData(m_pkTexture);
}

NiDX9DynamicTextureData* NiDX9DynamicTextureData::Create(NiDynamicTexture* pkTexture,
                                                         NiDX9Renderer* pkRenderer)
{
    if (!pkTexture || !pkRenderer || !pkRenderer->GetD3DDevice())
        return nullptr;
    // A set flag refuses creation.
    if (pkTexture->GetFlag())
    {
        NiDebugOutput("NiDX9DynamicTextureData Failed> Can not create a tiled dynamic "
                      "texture.\n");
        return nullptr;
    }
    // The render-target search runs on the ordinary texture table, so the slot is not checked for
    // convertibility.
    const NiPixelFormat* pkFormat =
        FindClosestRenderTargetFormat(pkTexture->GetFormatPreferences(),
                                      pkRenderer->GetTextureFormatTable(NiDX9Renderer::TEXTURES));
    if (!pkFormat)
        return nullptr;
    auto* pkData = new NiDX9DynamicTextureData(pkTexture, pkRenderer);
    // Without directly lockable dynamic textures the application writes a
    // system-memory copy that unlocking uploads.
    const bool bDirect = pkRenderer->GetDynamicTexturesCapable();
    // Uses dynamic usage when the device can lock the texture directly; otherwise usage 0 plus a
    // system-memory texture of the same size and format.
    bool bMade = pkData->CreateDefaultPoolTexture(*pkFormat, bDirect ? D3DUSAGE_DYNAMIC : 0,
                                                  "NiDX9DynamicTextureData");
    if (bMade && !bDirect)
    {
        const HRESULT eResult = pkRenderer->GetD3DDevice()->CreateTexture(
            pkData->m_uiWidth, pkData->m_uiHeight, 1, 0, pkFormat->GetRendererHint(),
            D3DPOOL_SYSTEMMEM, &pkData->m_pkD3DSysMemTexture, nullptr);
        if (eResult != D3D_OK)
        {
            NiDebugOutput("NiDX9DynamicTextureData::CreateSurf> Failed CreateImageSurface - %s\n",
                          NiDX9ErrorString(eResult));
            bMade = false;
        }
    }
    // Any failure deletes the data, whose destructors release whatever was made.
    if (!bMade)
    {
        delete pkData;
        return nullptr;
    }
    pkTexture->SetRendererData(pkData);
    return pkData;
}
