#pragma once
// Fixtures of the UI tests: a synthetic font whose layout numbers can be
// worked by hand (every ASCII glyph 10 pixels wide, lines 20 high, key
// icons 24 wide advancing 32), scene files of small textures, and a
// controller mapping whose actions each have two key bindings.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Src/VeylithLite/vyControllerMapping.h"
#include "platform/CFileManager.h"
#include "ui/framework/text/TextRenderer.h"

namespace uitest
{

struct FontGlyph
{
    uint16_t usCode;
    uint16_t usX, usY;
    uint8_t ucWidth;
    uint8_t ucPage;
};

// Database bytes: header {N, line height, pages, 4 bytes} and the records.
std::vector<uint8_t> FontDatabase(const std::vector<FontGlyph>& kGlyphs, uint8_t ucLineHeight = 20,
                                  uint8_t ucPages = 1);
// ASCII 0x20-0x7E, U+25CF (the fallback), the Japanese marks U+3001,
// U+3002, U+300C, U+300D and the circled numbers U+2460-U+2473, each 10
// wide, laid out 16 to a row on the page.
std::vector<FontGlyph> SyntheticGlyphs();
std::vector<uint8_t> SyntheticFont();

// A scene file whose top-level objects are `count` RGBA textures of the
// given size (pixel value = texture index in every byte).
std::vector<uint8_t> TextureScene(uint32_t uiCount, uint32_t uiWidth, uint32_t uiHeight);

// The start-up wait on the fonts: pumps the loader and steps the renderer
// until it is ready or has failed (20 seconds at most).
void WaitForFonts(CFileManager& kLoader, CTextRenderer& kRenderer);

// Starts the engine classes the scene files need; stops them again.
void StartEngineClasses();
void StopEngineClasses();

// A current controller mapping of 24 actions; action a binds key 2 + a
// first and key 40 + a second. Removed again on destruction.
class KeyMapping
{
public:
    KeyMapping();
    ~KeyMapping();
    ControllerMapping* mapping;
};

} // namespace uitest
