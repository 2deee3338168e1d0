#pragma once
// The units the text code passes around: a glyph of the font database, a
// glyph placed for drawing, and the key-icon atlas table.
#include <cstdint>

// One record of the font database (8 bytes in the file): the character, the
// glyph cell's texture position in pixels, its width (cell width and pen
// advance) and its page. A key-icon glyph carries the icon number in usX,
// width 24 and page 1.
struct GlyphRecord
{
    uint16_t usCode = 0;
    uint16_t usX = 0;
    uint16_t usY = 0;
    uint8_t ucWidth = 0;
    uint8_t ucPage = 0;
};

// A laid-out glyph as drawing hands it to the font: position in UI pixels,
// the text state's scale and the glyph's colour.
struct GlyphDrawRecord
{
    GlyphRecord kGlyph;
    float fX = 0.0f;
    float fY = 0.0f;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    float fRed = 1.0f;
    float fGreen = 1.0f;
    float fBlue = 1.0f;
    float fAlpha = 1.0f;
};

// Codes from here up are key icons, never characters of the database.
inline constexpr uint16_t kKeyIconCodeBase = 20000;
inline constexpr uint8_t kKeyIconWidth = 24;
inline constexpr uint8_t kKeyIconPage = 1;
inline constexpr uint16_t kNoKeyIcon = 0xFFFF;

// The key-icon atlas: icon rectangles in pixels of a 4096 by 2048 layout
// (the atlas texture may be any size of that shape: coordinates are taken
// relative to the layout), 133-pixel icons on a 136-pixel grid.
inline constexpr uint32_t kKeyIconCount = 400;
inline constexpr float kKeyIconAtlasWidth = 4096.0f;
inline constexpr float kKeyIconAtlasHeight = 2048.0f;
inline constexpr int32_t kKeyIconPitch = 136;
inline constexpr int32_t kKeyIconSize = 133;

struct KeyIconRect
{
    int32_t iLeft = 0;
    int32_t iTop = 0;
    int32_t iRight = 0;
    int32_t iBottom = 0;
};

// The icon's rectangle, or null for an empty entry or a number beyond the
// table.
const KeyIconRect* GetKeyIconRect(uint32_t uiIcon);
