/*
 * Builds inputs for the UI tests: font database bytes, a grid of synthetic glyphs, scene files of
 * solid-colour textures saved through NiStream, a bounded wait for font loading, engine class
 * startup and shutdown, and a controller mapping that installs itself as current while it lives.
 */
#include "tests/ui/framework/UITestSupport.h"

#include <chrono>

#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/system/NiAllocator.h"

namespace uitest
{

// The layout is a little-endian 16-bit glyph count, line height, page count and four zero bytes,
// then an 8-byte record per glyph; counts above 65535 are truncated by the cast.
std::vector<uint8_t> FontDatabase(const std::vector<FontGlyph>& kGlyphs, uint8_t ucLineHeight,
                                  uint8_t ucPages)
{
    std::vector<uint8_t> kBytes;
    // Writes the low byte first.
    auto u16 = [&](uint16_t v)
    {
        kBytes.push_back(uint8_t(v));
        kBytes.push_back(uint8_t(v >> 8));
    };
    u16(static_cast<uint16_t>(kGlyphs.size()));
    kBytes.push_back(ucLineHeight);
    kBytes.push_back(ucPages);
    kBytes.insert(kBytes.end(), 4, 0);
    for (const FontGlyph& g : kGlyphs)
    {
        u16(g.usCode);
        u16(g.usX);
        u16(g.usY);
        kBytes.push_back(g.ucWidth);
        kBytes.push_back(g.ucPage);
    }
    return kBytes;
}

std::vector<FontGlyph> SyntheticGlyphs()
{
    std::vector<uint16_t> kCodes;
    for (uint16_t c = 0x20; c <= 0x7E; ++c)
        kCodes.push_back(c);
    for (uint16_t c : {0x25CF, 0x3001, 0x3002, 0x300C, 0x300D})
        kCodes.push_back(c);
    for (uint16_t c = 0x2460; c <= 0x2473; ++c)
        kCodes.push_back(c);
    std::vector<FontGlyph> kGlyphs;
    for (size_t i = 0; i < kCodes.size(); ++i)
        kGlyphs.push_back({kCodes[i], uint16_t((i % 16) * 16), uint16_t((i / 16) * 20), 10, 0});
    return kGlyphs;
}

std::vector<uint8_t> SyntheticFont()
{
    return FontDatabase(SyntheticGlyphs());
}

std::vector<uint8_t> TextureScene(uint32_t uiCount, uint32_t uiWidth, uint32_t uiHeight)
{
    NiStream kStream;
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        auto* pkPixels = new NiPixelData(uiWidth, uiHeight, NiPixelFormat::RGBA32);
        uint8_t* pucPixels = pkPixels->GetPixels();
        // Every byte of texture i holds i, so textures can be told apart; indices above 255 wrap.
        for (uint32_t b = 0; b < uiWidth * uiHeight * 4; ++b)
            pucPixels[b] = static_cast<uint8_t>(i);
        kStream.InsertObject(NiSourceTexture::Create(pkPixels, NiTexture::FormatPrefs{}));
    }
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    // Save allocates the buffer, which is copied out and then released with NiFree.
    kStream.Save(pcBuffer, uiSize);
    std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uiSize);
    NiFree(pcBuffer);
    return kBytes;
}

void WaitForFonts(CFileManager& kLoader, CTextRenderer& kRenderer)
{
    const auto kEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops once the renderer settles, whether ready or failed, or after 20 seconds.
    while (!kRenderer.IsLoadingSettled() && std::chrono::steady_clock::now() < kEnd)
    {
        kLoader.Pump();
        kRenderer.UpdateLoading();
    }
}

void StartEngineClasses()
{
    NiPropertyStartup();
    NiImageStartup();
}

void StopEngineClasses()
{
    // Shuts down in the reverse order of StartEngineClasses.
    NiImageShutdown();
    NiPropertyShutdown();
}

KeyMapping::KeyMapping() : mapping(new ControllerMapping)
{
    for (int32_t a = 0; a < 24; ++a)
    {
        auto* pkInput = new ControllerInput;
        pkInput->number = static_cast<uint32_t>(a);
        // Action a binds key 2 + a first and 40 + a second; action 5 gets keys 7 and 45.
        pkInput->bindings.Add(InputBinding{VY_CONTROL_KEY, 2 + a});
        pkInput->bindings.Add(InputBinding{VY_CONTROL_KEY, 40 + a});
        mapping->inputs.Add(pkInput);
    }
    vyGetMappings().current = mapping;
}

KeyMapping::~KeyMapping()
{
    // Clears the current mapping only if it is still this one, then frees it.
    if (vyGetMappings().current == mapping)
        vyGetMappings().current = nullptr;
    delete mapping;
}

} // namespace uitest
