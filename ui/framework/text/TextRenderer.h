#pragma once
// The one text renderer. Every screen draws its UTF-16 text through it in
// the pixels of the UI's 1280 by 720 design space. It keeps one text state
// (scale, spacing, colour, alignment, wrap width) with a one-level saved
// copy, lays text out into lines (wrapping, Japanese line-breaking rules,
// hanging punctuation, "~cRRGGBB" colour escapes, "~n" and CR/LF breaks,
// key-icon glyphs) and hands each glyph to the font, which batches them into
// quads. The UI draw pass renders the frame's quads once with Flush.
// Measuring runs the same layout, so a text measures exactly as it draws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/framework/text/FontData.h"
#include "ui/framework/text/GlyphRecord.h"

struct TextLayoutResult
{
    float fOriginX = 0.0f;
    float fOriginY = 0.0f;
    float fLeft = 0.0f;
    float fTop = 0.0f;
    float fRight = 0.0f;
    float fBottom = 0.0f;
    uint32_t uiWrapWidth = 0;
    float fBoxOffset = 0.0f;
    int32_t iWidth = 0;
    int32_t iHeight = 0;
};

struct GlyphPlacement
{
    GlyphRecord kGlyph;
    float fX = 0.0f;
    float fY = 0.0f;
    float fRed = 1.0f;
    float fGreen = 1.0f;
    float fBlue = 1.0f;
    float fAlpha = 1.0f;
};

struct TextLine
{
    std::vector<GlyphPlacement> kGlyphs;
    float fOffset = 0.0f;
};

// The lines of one layout. Lines and their glyph storage are kept between
// layouts, so a layout in steady state allocates nothing.
class TextLines
{
public:
    TextLines();
    size_t GetCount() const { return m_uiCount; }
    const TextLine& GetLine(size_t i) const { return m_kLines[i]; }
    TextLine& GetLine(size_t i) { return m_kLines[i]; }
    void Clear() { m_uiCount = 0; }
    // Appends a line made of the glyphs (which are taken, leaving the
    // vector empty with the storage of the line that was there before).
    void Append(std::vector<GlyphPlacement>& kGlyphs, float fOffset);
    // Removes the last line, swapping its glyphs into the given vector.
    void TakeLast(std::vector<GlyphPlacement>& kGlyphs);

    TextLayoutResult kResult;

private:
    std::vector<TextLine> m_kLines;
    size_t m_uiCount = 0;
};

// The ten values of the text state that the push and draw copies hold.
struct TextStateValues
{
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    int32_t iCharSpacing = 0;
    int32_t iLineSpacing = 0;
    float fRed = 1.0f;
    float fGreen = 1.0f;
    float fBlue = 1.0f;
    float fAlpha = 1.0f;
    uint32_t uiAlignment = 0;
    uint32_t uiWrapWidth = 0;
};

struct TextState
{
    TextStateValues kValues;
    TextStateValues kPushCopy;
    TextStateValues kDrawCopy;
    GlyphRecord kFallbackGlyph;
    float fLineHeight = 0.0f;
    float fSavedRed = 1.0f;
    float fSavedGreen = 1.0f;
    float fSavedBlue = 1.0f;
};

// The button-mark swap: the confirm and cancel marks (U+25BC, U+25B2) trade
// their key icons while it is on. Off at program start; the game system
// turns it on when the input system starts.
void SetButtonSwap(bool bOn);
bool IsButtonSwapOn();

class CTextRenderer
{
public:
    enum ReadyState : int32_t
    {
        READY_NONE = 0,
        READY_LOADING = 1,
        READY = 2,
        // The fonts could not be loaded: nothing is drawn, and the start-up
        // wait ends instead of waiting for ever.
        READY_FAILED = 3,
    };
    static constexpr uint16_t kFallbackCode = 0x25CF;
    static constexpr size_t kSjisBufferSize = 512;

    CTextRenderer();
    ~CTextRenderer();
    CTextRenderer(const CTextRenderer&) = delete;
    CTextRenderer& operator=(const CTextRenderer&) = delete;

    // Loading.
    void LoadFonts(const char* pcDatabaseName, const char* pcTextureName);
    // A font from database bytes alone, with no page textures: layout and
    // measuring work at once, drawing builds no quads (tools and tests).
    bool LoadFontsFromMemory(std::vector<uint8_t> kDatabase);
    bool UpdateLoading();
    void OnFontsReady();
    int32_t GetReadyState() const { return m_iReadyState; }
    bool IsReady() const { return m_iReadyState == READY; }
    // Ready or failed: the start-up wait ends on either.
    bool IsLoadingSettled() const
    {
        return m_iReadyState == READY || m_iReadyState == READY_FAILED;
    }
    const uint8_t* GetFontHeader() const;
    CFontDataManager* GetFontData() const { return m_pkFontData.get(); }

    // State (no effect before the fonts are ready).
    void SetScale(float fX, float fY);
    void SetScaleX(float fX);
    void SetSpacing(int32_t iCharacter, int32_t iLine);
    void SetCharSpacing(int32_t iPixels);
    void SetLineSpacing(int32_t iPixels);
    void SetColor(uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue);
    void SetAlpha(uint8_t ucAlpha);
    void SetColorRGBA(uint32_t uiRGBA);
    void SetAlignment(uint32_t uiAlignment);
    void SetWrapWidth(uint32_t uiPixels);
    void ResetState();
    void PushState();
    void PopState();
    void DeferFlush();
    void FlushNow();
    const TextState* GetState() const { return m_pkState.get(); }

    // Drawing.
    void DrawText(float fX, float fY, const char16_t* pkText);
    void DrawTextAtPixel(int32_t iX, int32_t iY, const char16_t* pkText);
    // Shift-JIS texts, converted into a 512-unit buffer per entry point (a
    // longer text is cut to 511 characters).
    void DrawTextSjis(float fX, float fY, const char* pcText);
    void DrawTextAtPixelSjis(int32_t iX, int32_t iY, const char* pcText);
    void Flush();

    // Measuring.
    TextLayoutResult MeasureText(const char16_t* pkText, float fScale);
    const TextLayoutResult& GetLastLayout() const { return m_kDrawLines.kResult; }
    const TextLines& GetDrawLines() const { return m_kDrawLines; }
    // The codes of the glyphs of line n (from 1) into at most `capacity`
    // units with the terminator; an empty text for n out of range. The text
    // state is not saved around the layout.
    void GetLineText(char16_t* pkOut, size_t uiCapacity, const char16_t* pkText, int32_t iLine);
    template <size_t N>
    void GetLineText(char16_t (&akOut)[N], const char16_t* pkText, int32_t iLine)
    {
        GetLineText(akOut, N, pkText, iLine);
    }
    GlyphRecord GetGlyph(char16_t ch);

    // The layout itself, into the given lines (shared by drawing and
    // measuring).
    void LayoutText(float fX, float fY, const char16_t* pkText, TextLines& kLines);

private:
    bool NeedsLineBreak(const char16_t* pkAt, int iWidth) const;
    bool ExceedsWrapWidth(int iWidth) const;
    bool BreaksBeforeOpener(const char16_t* pkAt);
    bool CanHang(const char16_t* pkAt, const TextLines& kLines) const;
    void ReopenLastLine(TextLines& kLines, float& fGlyphX, float& fGlyphY);
    void AdvancePen(int iWidth);
    void FinishLine(TextLines& kLines, float* pfGlyphX, float* pfGlyphY, bool bWrapped);
    void AddGlyph(const GlyphRecord& kGlyph, float fX, float fY);
    void ApplyColorEscape(const char16_t* pkEscape);
    void ComputeLayoutResult(TextLines& kLines);

    std::unique_ptr<CFontDataManager> m_pkFontData;
    std::unique_ptr<TextState> m_pkState;
    int32_t m_iReadyState = READY_NONE;
    bool m_bImmediateBatch = true;
    float m_fOriginX = 0.0f;
    float m_fOriginY = 0.0f;
    float m_fPenX = 0.0f;
    float m_fPenY = 0.0f;
    float m_fWidestLine = 0.0f;
    TextLines m_kDrawLines;
    TextLines m_kMeasureLines;
    std::vector<GlyphPlacement> m_kCurrentLine;
    float m_fLineOffset = 0.0f;
    uint32_t m_uiLineCounter = 0;
    uint32_t m_uiHangingCount = 0;
    // Whether the last line closed because the wrap width was reached; only
    // such a break lets punctuation hang on the line before.
    bool m_bLastBreakWrapped = false;
    char16_t m_akSjisBuffer[kSjisBufferSize] = {};
    char16_t m_akSjisPixelBuffer[kSjisBufferSize] = {};
};

// The one text renderer: created when there is none, destroyed with its
// pointer cleared.
CTextRenderer* CreateTextRenderer();
void DestroyTextRenderer();
CTextRenderer* GetTextRenderer();
