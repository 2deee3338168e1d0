// The renderer's texture formats: the four tables of formats the device
// takes for textures, render-target textures, cube maps and render-target
// cube maps, their white default images, the black-and-white texture, and
// the checkerboards that stand in for built-in textures.

#include <algorithm>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/render/NiDX9PixelFormat.h"
#include "engine/render/NiDX9Renderer.h"

using namespace d3d9;

// Builds the renderer's texture format tables and the images that stand in for missing textures.
// BuildTextureFormatTable keeps each engine format the device accepts for a given usage and
// resource type. InitializeTextureDefaults builds all four tables, picks each table's default
// format and fills a white image per table. It then sets ms_kBuiltInImageFormat (RGBA32 until
// then) from the plain texture default and registers the built-in image callback. MakeBuiltInImage
// draws 32x32 checkerboards in that format and caches them in g_apkBuiltIn under BuiltInLock;
// SetBuiltInImageFormat empties the cache so the next request uses the new format.
NiPixelFormat NiDX9Renderer::ms_kBuiltInImageFormat = NiPixelFormat::RGBA32;

namespace
{

// The engine format of each texture-format index (none at 6 and 7).
const NiPixelFormat* const kTableFormats[NiDX9Renderer::TEXTURE_FORMAT_COUNT] = {
    &NiPixelFormat::BGRX5551,
    &NiPixelFormat::BGR565,
    &NiPixelFormat::BGRX8888,
    &NiPixelFormat::BGRA5551B,
    &NiPixelFormat::BGRA4444,
    &NiPixelFormat::BGRA8888,
    nullptr,
    nullptr,
    &NiPixelFormat::DXT1,
    &NiPixelFormat::DXT3,
    &NiPixelFormat::DXT5,
    &NiPixelFormat::BUMP16,
    &NiPixelFormat::UVL556,
    &NiPixelFormat::BUMPLUMA32,
    &NiPixelFormat::GREY8,
    &NiPixelFormat::ALPHA8,
    &NiPixelFormat::R16H,
    &NiPixelFormat::RG32H,
    &NiPixelFormat::RGBA64H,
    &NiPixelFormat::R32F,
    &NiPixelFormat::RG64F,
    &NiPixelFormat::RGBA128F};

// The order in which a table's default format is chosen.
constexpr uint32_t kDefaultOrder[] = {1, 0, 2, 4, 3, 5};

// The built-in images, kept per identifier until the format changes (one
// reference each). Loader threads ask for them too.
constexpr uint32_t kBuiltInCount = 10;
// Each cached image holds one reference, taken in MakeBuiltInImage and given back in
// SetBuiltInImageFormat.
NiPixelData* g_apkBuiltIn[kBuiltInCount] = {};
// The lock is created on first use and never deleted, so it exists for any thread that asks for an
// image.
NiCriticalSection& BuiltInLock()
{
    static NiCriticalSection* s_pkLock = new NiCriticalSection;
    return *s_pkLock;
}

// The two colours of a checkerboard and the number of faces its image has.
struct Checker
{
    NiColorA m_kFirst;
    NiColorA m_kSecond;
    uint32_t m_uiFaces;
};

// Identifiers 2, 7, 8 and 9 give six-face images. Index 6 is plain cyan, and 0, 5 and any unlisted
// index are plain magenta, since both squares get the same colour.
Checker BuiltInChecker(uint32_t uiIndex)
{
    const NiColorA kBlue(0, 0, 1, 1), kYellow(1, 1, 0, 1), kGreen(0, 1, 0, 1), kRed(1, 0, 0, 1),
        kCyan(0, 1, 1, 1), kMagenta(1, 0, 1, 1);
    switch (uiIndex)
    {
    case 1: return {kBlue, kYellow, 1};
    case 2: return {kGreen, kRed, 6};
    case 3: return {kCyan, kYellow, 1};
    case 4: return {kRed, kYellow, 1};
    case 6: return {kCyan, kCyan, 1};
    case 7: return {kGreen, kYellow, 6};
    case 8: return {kGreen, kMagenta, 6};
    case 9: return {kGreen, kCyan, 6};
    default: return {kMagenta, kMagenta, 1};
    }
}

// One pixel of the colour in the format, little-endian.
uint64_t PackColour(const NiPixelFormat& kFormat, const NiColorA& kColour)
{
    // Each channel is scaled to 0..255, shifted into place and cut to the format's mask, and
    // channels the format lacks are skipped. The checker colours use only 0 and 1, so each channel
    // is 0 or 255 before masking.
    const float afValues[4] = {kColour.r, kColour.g, kColour.b, kColour.a};
    const uint32_t auiTypes[4] = {NiPixelFormat::COMP_RED, NiPixelFormat::COMP_GREEN,
                                  NiPixelFormat::COMP_BLUE, NiPixelFormat::COMP_ALPHA};
    uint64_t uiPixel = 0;
    for (int i = 0; i < 4; i++)
    {
        const uint32_t uiMask = kFormat.GetMask(auiTypes[i]);
        if (uiMask == 0)
            continue;
        const uint64_t uiValue = uint64_t(uint32_t(afValues[i] * 255.0f));
        uiPixel |= (uiValue << kFormat.GetShift(auiTypes[i])) & uiMask;
    }
    return uiPixel;
}

NiPixelData* BuiltInCallback(NiTexture*, uint32_t uiID, bool)
{
    return NiDX9Renderer::MakeBuiltInImage(uiID);
}

} // namespace

void NiDX9Renderer::SetBuiltInImageFormat(const NiPixelFormat& kFormat)
{
    NiCriticalSectionLock kLock(BuiltInLock());
    ms_kBuiltInImageFormat = kFormat;
    for (NiPixelData*& pkImage : g_apkBuiltIn)
    {
        if (pkImage)
            pkImage->DecRefCount();
        pkImage = nullptr;
    }
}

// The top bit of the identifier is ignored, so an identifier with that bit set maps to the same
// index, and indices of 10 and up give null. The returned pointer is the cached one, with no extra
// reference taken for the caller.
NiPixelData* NiDX9Renderer::MakeBuiltInImage(uint32_t uiID)
{
    const uint32_t uiIndex = uiID & 0x7FFFFFFFu;
    if (uiIndex >= kBuiltInCount)
        return nullptr;
    NiCriticalSectionLock kLock(BuiltInLock());
    if (g_apkBuiltIn[uiIndex])
        return g_apkBuiltIn[uiIndex];

    const Checker kChecker = BuiltInChecker(uiIndex);
    const NiPixelFormat& kFormat = ms_kBuiltInImageFormat;
    NiPixelData* pkData = new NiPixelData(32, 32, kFormat, 1, kChecker.m_uiFaces);
    // Pixels are written byte by byte from the low end of the packed value, at most 8 bytes, so
    // the format's bits per pixel decide how many bytes are kept.
    const uint32_t uiBytes = kFormat.GetBitsPerPixel() / 8;
    const uint64_t auiPixels[2] = {PackColour(kFormat, kChecker.m_kFirst),
                                   PackColour(kFormat, kChecker.m_kSecond)};
    for (uint32_t uiFace = 0; uiFace < kChecker.m_uiFaces; uiFace++)
    {
        uint8_t* pucPixels = pkData->GetPixels(0, uiFace);
        if (!pucPixels)
            continue;
        for (uint32_t y = 0; y < 32; y++)
        {
            for (uint32_t x = 0; x < 32; x++)
            {
                // Top-left and bottom-right squares take the first colour.
                const uint64_t uiPixel = auiPixels[(x / 16 == y / 16) ? 0 : 1];
                uint8_t* pucOut = pucPixels + (y * 32 + x) * uiBytes;
                for (uint32_t b = 0; b < uiBytes && b < 8; b++)
                    pucOut[b] = uint8_t(uiPixel >> (8 * b));
            }
        }
    }
    // This is the reference held by the cache, released when the format changes.
    pkData->IncRefCount();
    g_apkBuiltIn[uiIndex] = pkData;
    return pkData;
}

// Each slot is rebuilt from scratch. The old format is deleted, slots without an engine format
// stay null, and a copy is kept only when the device accepts its D3D format for the usage and
// resource type. The extra data records the slot index, which is read back as the default texture
// format.
void NiDX9Renderer::BuildTextureFormatTable(TextureTable eTable, uint32_t uiUsage,
                                            uint32_t uiResourceType)
{
    NiPixelFormat** apkTable = m_aapkTextureFormats[eTable];
    for (uint32_t i = 0; i < TEXTURE_FORMAT_COUNT; i++)
    {
        delete apkTable[i];
        apkTable[i] = nullptr;
        if (!kTableFormats[i])
            continue;
        NiPixelFormat* pkFormat = new NiPixelFormat(*kTableFormats[i]);
        pkFormat->SetRendererHint(NiDX9PixelFormat::DetermineD3DFormat(*pkFormat));
        pkFormat->SetExtraData(i);
        if (ms_pkD3D9 &&
            ms_pkD3D9->CheckDeviceFormat(m_uiAdapter, m_eDevType, m_eAdapterFormat, uiUsage,
                                         uiResourceType, pkFormat->GetRendererHint()) == D3D_OK)
            apkTable[i] = pkFormat;
        else
            delete pkFormat;
    }
}

// Returns false only when the plain texture table has no default; the other tables may be left
// without a default and without white data.
bool NiDX9Renderer::InitializeTextureDefaults()
{
    BuildTextureFormatTable(TEXTURES, 0, D3DRTYPE_TEXTURE);
    BuildTextureFormatTable(RENDER_TARGET_TEXTURES, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
    BuildTextureFormatTable(CUBE_MAPS, 0, D3DRTYPE_CUBETEXTURE);
    BuildTextureFormatTable(RENDER_TARGET_CUBE_MAPS, D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE);

    for (uint32_t t = 0; t < TEXTURE_TABLE_COUNT; t++)
    {
        m_apkDefaultTextureFormat[t] = nullptr;
        // Index 1 is tried first, then 0, 2, 4, 3 and 5, and the first format the device kept
        // becomes the default.
        for (uint32_t uiIndex : kDefaultOrder)
        {
            if (m_aapkTextureFormats[t][uiIndex])
            {
                m_apkDefaultTextureFormat[t] = m_aapkTextureFormats[t][uiIndex];
                break;
            }
        }
        if (!m_apkDefaultTextureFormat[t])
            continue;
        NiPixelData* pkWhite = new NiPixelData(4, 4, *m_apkDefaultTextureFormat[t], 1, 1);
        // Every byte is 0xFF, so all bits are set and each channel is at its maximum.
        std::fill_n(pkWhite->GetPixels(), pkWhite->GetSizeInBytes(), uint8_t(0xFF));
        m_aspDefaultTextureData[t] = pkWhite;
    }

    const NiPixelFormat* pkDefault = m_apkDefaultTextureFormat[TEXTURES];
    if (!pkDefault)
        return false;
    // Setting the format empties the built-in cache before the callback is registered, so built-in
    // images are drawn in the default texture format.
    SetBuiltInImageFormat(*pkDefault);
    NiTexture::SetBuiltInImageCallback(&BuiltInCallback);
    m_uiDefaultTextureFormat = pkDefault->GetExtraData();

    // Black then white, in the default format.
    NiPixelData* pkBlackWhite = new NiPixelData(2, 1, *pkDefault, 1, 1);
    uint8_t* pucPixels = pkBlackWhite->GetPixels();
    const uint32_t uiBytes = pkDefault->GetBitsPerPixel() / 8;
    std::fill_n(pucPixels, uiBytes, uint8_t(0x00));
    std::fill_n(pucPixels + uiBytes, uiBytes, uint8_t(0xFF));
    m_spBlackWhiteTexture = NiSourceTexture::Create(pkBlackWhite, NiTexture::FormatPrefs());
    return true;
}

// Null for an out-of-range table or index, and also for a format the device did not accept.
const NiPixelFormat* NiDX9Renderer::GetTextureFormat(TextureTable eTable, uint32_t uiIndex) const
{
    if (eTable >= TEXTURE_TABLE_COUNT || uiIndex >= TEXTURE_FORMAT_COUNT)
        return nullptr;
    return m_aapkTextureFormats[eTable][uiIndex];
}

const NiPixelFormat* NiDX9Renderer::GetDefaultTextureFormat(TextureTable eTable) const
{
    return eTable < TEXTURE_TABLE_COUNT ? m_apkDefaultTextureFormat[eTable] : nullptr;
}

NiPixelData* NiDX9Renderer::GetDefaultTextureData(TextureTable eTable) const
{
    return eTable < TEXTURE_TABLE_COUNT ? (NiPixelData*)m_aspDefaultTextureData[eTable] : nullptr;
}

NiSourceTexture* NiDX9Renderer::GetBlackWhiteTexture() const
{
    return m_spBlackWhiteTexture;
}

// Drops the data and every list entry for the texture; the cube map and dynamic variants below do
// the same with their own lists.
void NiDX9Renderer::RemoveRenderedTextureRendererData(NiRenderedTexture* pkTexture)
{
    if (!pkTexture)
        return;
    pkTexture->SetRendererData(nullptr);
    std::erase(m_kRenderedTextures, pkTexture);
}

void NiDX9Renderer::RemoveRenderedCubeMapRendererData(NiRenderedCubeMap* pkTexture)
{
    if (!pkTexture)
        return;
    pkTexture->SetRendererData(nullptr);
    std::erase(m_kRenderedCubeMaps, pkTexture);
}

void NiDX9Renderer::RemoveDynamicTextureRendererData(NiDynamicTexture* pkTexture)
{
    if (!pkTexture)
        return;
    pkTexture->SetRendererData(nullptr);
    std::erase(m_kDynamicTextures, pkTexture);
}
