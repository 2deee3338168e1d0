/*
 * Opens a TrueType font through FreeType, sizes it in pixels and renders single code points into
 * tight 8-bit coverage bitmaps with their pen metrics. Open must succeed before SetPixelSize or
 * Render is called, because both use the stored face without checking it; SetPixelSize can be
 * called again later to resize the face.
 */
#include "tools/sampledata/GlyphRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace sampledata
{

// The face is released before the library that created it, and each only if Open got far enough to
// store it.
GlyphRaster::~GlyphRaster()
{
    if (m_pvFace)
        FT_Done_Face(static_cast<FT_Face>(m_pvFace));
    if (m_pvLibrary)
        FT_Done_FreeType(static_cast<FT_Library>(m_pvLibrary));
}

// If the face fails to load, the library is already stored, so the destructor still frees it.
bool GlyphRaster::Open(const char* pcPath, int iPixelSize)
{
    FT_Library pkLibrary = nullptr;
    if (FT_Init_FreeType(&pkLibrary))
        return false;
    m_pvLibrary = pkLibrary;
    FT_Face pkFace = nullptr;
    if (FT_New_Face(pkLibrary, pcPath, 0, &pkFace))
        return false;
    m_pvFace = pkFace;
    SetPixelSize(iPixelSize);
    return true;
}

void GlyphRaster::SetPixelSize(int iPixelSize)
{
    auto pkFace = static_cast<FT_Face>(m_pvFace);
    FT_Set_Pixel_Sizes(pkFace, 0, static_cast<FT_UInt>(iPixelSize));
    // Metrics are in 26.6 fixed point, and adding 63 before shifting by 6 rounds up to whole
    // pixels. For example, an ascender of 900 (about 14.06 px) gives 15.
    m_iAscender = static_cast<int>((pkFace->size->metrics.ascender + 63) >> 6);
    // The descender is negative below the baseline, so it is negated before rounding.
    const int iDescender = static_cast<int>((-pkFace->size->metrics.descender + 63) >> 6);
    m_iLineHeight = m_iAscender + iDescender;
}

GlyphRaster::Glyph GlyphRaster::Render(uint32_t uiCode)
{
    Glyph kGlyph;
    auto pkFace = static_cast<FT_Face>(m_pvFace);
    const FT_UInt uiIndex = FT_Get_Char_Index(pkFace, uiCode);
    // A code point without a glyph (index 0), or one that fails to load or render, returns the
    // default glyph with bPresent false.
    if (!uiIndex || FT_Load_Glyph(pkFace, uiIndex, FT_LOAD_DEFAULT) ||
        FT_Render_Glyph(pkFace->glyph, FT_RENDER_MODE_NORMAL))
        return kGlyph;
    const FT_GlyphSlot pkSlot = pkFace->glyph;
    kGlyph.bPresent = true;
    // Adding 32 rounds the advance to the nearest pixel instead of up.
    kGlyph.iAdvance = static_cast<int>((pkSlot->advance.x + 32) >> 6);
    kGlyph.iLeft = pkSlot->bitmap_left;
    kGlyph.iTop = pkSlot->bitmap_top;
    kGlyph.iWidth = static_cast<int>(pkSlot->bitmap.width);
    kGlyph.iRows = static_cast<int>(pkSlot->bitmap.rows);
    kGlyph.kCoverage.resize(static_cast<size_t>(kGlyph.iWidth) * kGlyph.iRows);
    // Source rows are stepped by the bitmap pitch, which can exceed the width; the output is
    // packed at exactly iWidth bytes per row.
    for (int y = 0; y < kGlyph.iRows; ++y)
        for (int x = 0; x < kGlyph.iWidth; ++x)
            kGlyph.kCoverage[static_cast<size_t>(y) * kGlyph.iWidth + x] =
                pkSlot->bitmap.buffer[y * pkSlot->bitmap.pitch + x];
    return kGlyph;
}

} // namespace sampledata
