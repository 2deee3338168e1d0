#pragma once
// Renders glyphs of a TrueType font into coverage bitmaps.
#include <cstdint>
#include <vector>

namespace sampledata
{

class GlyphRaster
{
public:
    struct Glyph
    {
        bool bPresent = false;
        int iAdvance = 0;
        int iLeft = 0; // bitmap offset from the pen
        int iTop = 0;  // bitmap top above the baseline
        int iWidth = 0;
        int iRows = 0;
        std::vector<uint8_t> kCoverage;
    };

    GlyphRaster() = default;
    ~GlyphRaster();
    GlyphRaster(const GlyphRaster&) = delete;
    GlyphRaster& operator=(const GlyphRaster&) = delete;

    bool Open(const char* pcPath, int iPixelSize);
    void SetPixelSize(int iPixelSize);
    Glyph Render(uint32_t uiCode);
    int GetAscender() const { return m_iAscender; }
    int GetLineHeight() const { return m_iLineHeight; }

private:
    void* m_pvLibrary = nullptr;
    void* m_pvFace = nullptr;
    int m_iAscender = 0;
    int m_iLineHeight = 0;
};

} // namespace sampledata
