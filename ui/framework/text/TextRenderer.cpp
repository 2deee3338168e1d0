/*
 * Lays out and draws UTF-16 text through the font data manager, with one shared renderer made by
 * CreateTextRenderer. Fonts load in steps through UpdateLoading or at once from memory.
 * OnFontsReady then builds the text state, and the draw calls and Flush do nothing until the state
 * is READY. LayoutText walks the text, applying colour escapes and breaks, wrapping at the wrap
 * width and hanging some characters back onto the previous line, and it collects placed glyphs
 * into TextLines. DrawText feeds these glyphs to the manager's batch, while MeasureText only reads
 * the result. Both restore the state values they started with.
 */
#include "ui/framework/text/TextRenderer.h"

#include <cmath>

#include "Src/VeylithLite/vyPlatform.h"
#include "ui/framework/text/WideString.h"

namespace
{
CTextRenderer* s_pkTextRenderer = nullptr;
// Swaps which key mark the two arrow characters become in GetGlyph.
bool s_bButtonSwap = false;

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

// Circled numbers that stand for animated key marks: the actions whose key
// icons they show in turn, two a second.
struct AnimatedKeyMark
{
    char16_t ch;
    uint8_t ucCount;
    uint8_t aucActions[4];
};
// Only the first ucCount actions of each entry are used. An action number becomes the key-icon
// code kKeyIconCodeBase plus that action.
constexpr AnimatedKeyMark kKeyMarks[] = {
    {0x2460, 1, {15}},   {0x2461, 1, {14}},   {0x2462, 1, {12}},         {0x2463, 1, {13}},
    {0x2464, 1, {19}},   {0x2465, 1, {18}},   {0x2466, 1, {21}},         {0x2467, 1, {20}},
    {0x2468, 1, {16}},   {0x2469, 1, {17}},   {0x246A, 4, {0, 1, 2, 3}}, {0x246C, 1, {22}},
    {0x246D, 2, {0, 1}}, {0x246E, 2, {2, 3}}, {0x246F, 2, {0, 1}},
};

bool IsCircledNumber(char16_t ch)
{
    return ch >= 0x2460 && ch <= 0x2473;
}

// A break is forced before one of these characters when it, the glyph after it and one spacing
// together would pass the wrap width.
bool IsLineOpener(char16_t ch)
{
    switch (ch)
    {
    case 0x0028:
    case 0xFF08:
    case 0x300C:
    case 0x300E:
    case 0x003C:
    case 0xFF1C: return true;
    default: return IsCircledNumber(ch);
    }
}

// Characters that may not begin a line.
bool IsNoLineStart(char16_t ch)
{
    switch (ch)
    {
    case 0x3001:
    case 0x3002:
    case 0xFF0C:
    case 0xFF0E:
    case 0xFF1F:
    case 0xFF01:
    case 0xFF5E:
    case 0x201D:
    case 0xFF09:
    case 0x300D:
    case 0x300F:
    case 0xFF1E:
    case 0x30FC:
    case 0x0029:
    case 0x003E:
    case 0x003F:
    case 0x0021:
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x30A1:
    case 0x30A3:
    case 0x30A5:
    case 0x30A7:
    case 0x30A9:
    case 0x30C3:
    case 0x30E3:
    case 0x30E5:
    case 0x30E7: return true;
    default: return false;
    }
}

bool IsLineBreak(char16_t c, char16_t c2)
{
    // A single CR or LF, or the two-character escape ~n or ~N.
    return c == kCR || c == kLF || (c == u'~' && (c2 == u'n' || c2 == u'N'));
}

int HexValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// Two characters read as one hexadecimal byte: a pair that is no valid
// number reads as its valid prefix, or 0. Stops at the terminator.
uint8_t ReadHexPair(const char16_t* pkDigits)
{
    unsigned uiValue = 0;
    for (int i = 0; i < 2 && pkDigits[i]; ++i)
    {
        const int iDigit = HexValue(pkDigits[i]);
        if (iDigit < 0)
            break;
        uiValue = uiValue * 16 + static_cast<unsigned>(iDigit);
    }
    return static_cast<uint8_t>(uiValue);
}

int AdvanceWidth(const GlyphRecord& kGlyph)
{
    // Key icons advance a third wider than their stored width: 24 becomes 24 * 4 / 3 = 32.
    return kGlyph.usCode >= kKeyIconCodeBase ? kGlyph.ucWidth * 4 / 3 : kGlyph.ucWidth;
}
} // namespace

void SetButtonSwap(bool bOn)
{
    s_bButtonSwap = bOn;
}

bool IsButtonSwapOn()
{
    return s_bButtonSwap;
}

TextLines::TextLines()
{
    m_kLines.reserve(128);
}

void TextLines::Append(std::vector<GlyphPlacement>& kGlyphs, float fOffset)
{
    // Slots past the count are reused rather than reallocated; a slot is added only when all of
    // them are in use.
    if (m_uiCount == m_kLines.size())
        m_kLines.emplace_back();
    TextLine& kLine = m_kLines[m_uiCount++];
    // The swap moves the glyphs into the line and hands the caller the slot's old vector, which is
    // emptied for the next line. Storage is recycled this way instead of copied.
    kLine.kGlyphs.swap(kGlyphs);
    kLine.fOffset = fOffset;
    kGlyphs.clear();
}

void TextLines::TakeLast(std::vector<GlyphPlacement>& kGlyphs)
{
    if (m_uiCount == 0)
        return;
    // Hands the last line's glyphs back to the caller's vector and drops that line from the count.
    TextLine& kLine = m_kLines[--m_uiCount];
    kGlyphs.swap(kLine.kGlyphs);
    kLine.kGlyphs.clear();
}

CTextRenderer* CreateTextRenderer()
{
    // A second call returns the existing renderer.
    if (!s_pkTextRenderer)
        s_pkTextRenderer = new CTextRenderer;
    return s_pkTextRenderer;
}

void DestroyTextRenderer()
{
    delete s_pkTextRenderer;
    s_pkTextRenderer = nullptr;
}

CTextRenderer* GetTextRenderer()
{
    return s_pkTextRenderer;
}

CTextRenderer::CTextRenderer()
{
    m_kCurrentLine.reserve(128);
}

CTextRenderer::~CTextRenderer() = default;

void CTextRenderer::LoadFonts(const char* pcDatabaseName, const char* pcTextureName)
{
    m_pkFontData = std::make_unique<CFontDataManager>(pcDatabaseName, pcTextureName);
    // Loading continues in UpdateLoading; until it finishes, drawing does nothing.
    m_iReadyState = READY_LOADING;
}

bool CTextRenderer::LoadFontsFromMemory(std::vector<uint8_t> kDatabase)
{
    // The database comes only from the passed bytes, and on success the state is ready at once.
    m_pkFontData = std::make_unique<CFontDataManager>("", "");
    if (!m_pkFontData->ParseDatabase(std::move(kDatabase)))
    {
        m_iReadyState = READY_FAILED;
        return false;
    }
    OnFontsReady();
    return true;
}

// Call once a frame while loading. Each call runs one step, and the result is true in every case.
bool CTextRenderer::UpdateLoading()
{
    if (m_iReadyState == READY_LOADING && m_pkFontData)
    {
        if (m_pkFontData->Step())
            OnFontsReady();
        else if (m_pkFontData->HasFailed())
            m_iReadyState = READY_FAILED;
    }
    return true;
}

void CTextRenderer::OnFontsReady()
{
    // A fresh state replaces any earlier one, so settings and the push copy start from their
    // defaults. A font without the fallback code keeps the state's default fallback glyph.
    m_pkState = std::make_unique<TextState>();
    if (const GlyphRecord* pkFallback = m_pkFontData->FindGlyph(kFallbackCode))
        m_pkState->kFallbackGlyph = *pkFallback;
    m_pkState->fLineHeight = m_pkFontData->GetLineHeight();
    m_iReadyState = READY;
}

const uint8_t* CTextRenderer::GetFontHeader() const
{
    return m_pkFontData ? m_pkFontData->GetDatabase() : nullptr;
}

void CTextRenderer::SetScale(float fX, float fY)
{
    // Like every setter, this does nothing before OnFontsReady has created the state.
    if (m_pkState)
    {
        m_pkState->kValues.fScaleX = fX;
        m_pkState->kValues.fScaleY = fY;
    }
}

void CTextRenderer::SetScaleX(float fX)
{
    if (m_pkState)
        m_pkState->kValues.fScaleX = fX;
}

void CTextRenderer::SetSpacing(int32_t iCharacter, int32_t iLine)
{
    if (m_pkState)
    {
        m_pkState->kValues.iCharSpacing = iCharacter;
        m_pkState->kValues.iLineSpacing = iLine;
    }
}

void CTextRenderer::SetCharSpacing(int32_t iPixels)
{
    if (m_pkState)
        m_pkState->kValues.iCharSpacing = iPixels;
}

void CTextRenderer::SetLineSpacing(int32_t iPixels)
{
    if (m_pkState)
        m_pkState->kValues.iLineSpacing = iPixels;
}

void CTextRenderer::SetColor(uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue)
{
    if (!m_pkState)
        return;
    m_pkState->kValues.fRed = ucRed / 255.0f;
    m_pkState->kValues.fGreen = ucGreen / 255.0f;
    m_pkState->kValues.fBlue = ucBlue / 255.0f;
}

void CTextRenderer::SetAlpha(uint8_t ucAlpha)
{
    if (m_pkState)
        m_pkState->kValues.fAlpha = ucAlpha / 255.0f;
}

void CTextRenderer::SetColorRGBA(uint32_t uiRGBA)
{
    if (!m_pkState)
        return;
    // Bytes are read from the high end: 0xFF800040 gives red 255, green 128, blue 0 and alpha 64.
    SetColor(static_cast<uint8_t>(uiRGBA >> 24), static_cast<uint8_t>(uiRGBA >> 16),
             static_cast<uint8_t>(uiRGBA >> 8));
    SetAlpha(static_cast<uint8_t>(uiRGBA));
}

void CTextRenderer::SetAlignment(uint32_t uiAlignment)
{
    if (m_pkState)
        m_pkState->kValues.uiAlignment = uiAlignment;
}

void CTextRenderer::SetWrapWidth(uint32_t uiPixels)
{
    if (m_pkState)
        m_pkState->kValues.uiWrapWidth = uiPixels;
}

void CTextRenderer::ResetState()
{
    if (m_pkState)
        m_pkState->kValues = TextStateValues{};
}

void CTextRenderer::PushState()
{
    // Only one copy is kept, so a second push overwrites the first.
    if (m_pkState)
        m_pkState->kPushCopy = m_pkState->kValues;
}

void CTextRenderer::PopState()
{
    if (m_pkState)
        m_pkState->kValues = m_pkState->kPushCopy;
}

void CTextRenderer::DeferFlush()
{
    // While deferred, the glyphs of several DrawText calls gather in one batch until FlushNow or
    // Flush.
    m_bImmediateBatch = false;
}

void CTextRenderer::FlushNow()
{
    m_bImmediateBatch = true;
    if (m_pkFontData)
        m_pkFontData->FlushBatch();
}

GlyphRecord CTextRenderer::GetGlyph(char16_t ch)
{
    // The two arrow characters become key marks, chosen by the button-swap flag, and a no-break
    // space is drawn as a space.
    if (ch == 0x25BC)
        ch = s_bButtonSwap ? 0x2463 : 0x2460;
    else if (ch == 0x25B2)
        ch = s_bButtonSwap ? 0x2460 : 0x2463;
    if (ch == 0x00A0)
        ch = 0x0020;
    if (ch >= 0x2460 && ch <= 0x246F)
        for (const AnimatedKeyMark& kMark : kKeyMarks)
            if (kMark.ch == ch)
            {
                const double dTime = vyGetPlatform().elapsedTime;
                // Frames change twice a second. With 4 actions at 1.3 seconds, fmod(2.6, 4) gives
                // frame 2. The range check turns a negative time into frame 0.
                int iFrame = static_cast<int>(std::fmod(2.0 * dTime, kMark.ucCount));
                if (iFrame < 0 || iFrame >= kMark.ucCount)
                    iFrame = 0;
                ch = static_cast<char16_t>(kKeyIconCodeBase + kMark.aucActions[iFrame]);
                break;
            }
    // An unknown character, or any character before the fonts load, gets the fallback glyph, or an
    // empty glyph when there is no state.
    const GlyphRecord* pkGlyph = m_pkFontData ? m_pkFontData->FindGlyph(ch) : nullptr;
    if (pkGlyph)
        return *pkGlyph;
    return m_pkState ? m_pkState->kFallbackGlyph : GlyphRecord{};
}

bool CTextRenderer::ExceedsWrapWidth(int iWidth) const
{
    const TextStateValues& kState = m_pkState->kValues;
    // A wrap width of 0 turns wrapping off. Otherwise the glyph's scaled width added at the pen
    // must not pass origin plus wrap width.
    return kState.uiWrapWidth != 0 &&
           m_fPenX + iWidth * kState.fScaleX > m_fOriginX + static_cast<float>(kState.uiWrapWidth);
}

bool CTextRenderer::BreaksBeforeOpener(const char16_t* pkAt)
{
    if (!IsLineOpener(pkAt[0]))
        return false;
    // An opener at the end of the text has nothing to keep with it.
    const int iNext = pkAt[1] ? GetGlyph(pkAt[1]).ucWidth : 0;
    // The opener's width, the next glyph's width and one spacing are tested together, so the break
    // comes before the opener rather than after it.
    return ExceedsWrapWidth(m_pkState->kValues.iCharSpacing + GetGlyph(pkAt[0]).ucWidth + iNext);
}

bool CTextRenderer::NeedsLineBreak(const char16_t* pkAt, int iWidth) const
{
    // Runs before the glyph at pkAt is placed. The const_cast exists because GetGlyph and
    // BreaksBeforeOpener are non-const.
    return IsLineBreak(pkAt[0], pkAt[1]) || ExceedsWrapWidth(iWidth) ||
           const_cast<CTextRenderer*>(this)->BreaksBeforeOpener(pkAt);
}

// A line counter of at least 2 means a line was finished. Only left-aligned text hangs characters,
// and at most two in a row, since AdvancePen resets the count.
bool CTextRenderer::CanHang(const char16_t* pkAt, const TextLines& kLines) const
{
    // Only a line that the wrap width closed, and that holds a glyph to hang
    // from, takes punctuation back: an explicit break stays a break.
    return m_kCurrentLine.empty() && m_uiLineCounter >= 2 && m_pkState->kValues.uiAlignment == 0 &&
           m_uiHangingCount < 2 && m_bLastBreakWrapped && kLines.GetCount() > 0 &&
           !kLines.GetLine(kLines.GetCount() - 1).kGlyphs.empty() && IsNoLineStart(pkAt[0]);
}

void CTextRenderer::ReopenLastLine(TextLines& kLines, float& fGlyphX, float& fGlyphY)
{
    const TextStateValues& kState = m_pkState->kValues;
    const GlyphPlacement& kLast = kLines.GetLine(kLines.GetCount() - 1).kGlyphs.back();
    // The hung glyph goes one step after the last glyph of the reopened line, and the pen moves a
    // second step past it.
    const float fStep = (kState.iCharSpacing + kLast.kGlyph.ucWidth) * kState.fScaleX;
    fGlyphX = kLast.fX + fStep;
    fGlyphY = kLast.fY;
    m_fPenX = fGlyphX;
    m_fPenY = fGlyphY;
    m_fPenX += fStep;
    // The line becomes the current line again and the counter falls, so the next break finishes it
    // once more.
    kLines.TakeLast(m_kCurrentLine);
    --m_uiLineCounter;
    ++m_uiHangingCount;
}

void CTextRenderer::AdvancePen(int iWidth)
{
    const TextStateValues& kState = m_pkState->kValues;
    // The widest line is recorded before the spacing is added, so it excludes the trailing
    // spacing.
    m_fPenX += iWidth * kState.fScaleX;
    if (m_fPenX - m_fOriginX > m_fWidestLine)
        m_fWidestLine = m_fPenX - m_fOriginX;
    // A normally placed glyph ends any run of hung characters.
    m_uiHangingCount = 0;
    m_fPenX += kState.iCharSpacing * kState.fScaleX;
}

void CTextRenderer::FinishLine(TextLines& kLines, float* pfGlyphX, float* pfGlyphY, bool bWrapped)
{
    const TextStateValues& kState = m_pkState->kValues;
    float fWidth = m_fPenX - m_fOriginX;
    // Aligned lines drop their trailing spacing. Alignment 1 centres the line on the origin, so
    // width 100 gives offset -50. Alignment 2 ends the line at the origin.
    if (kState.uiAlignment != 0)
        fWidth -= kState.iCharSpacing * kState.fScaleX;
    if (kState.uiAlignment == 1)
        m_fLineOffset = -(fWidth / 2.0f);
    else if (kState.uiAlignment == 2)
        m_fLineOffset = -fWidth;
    else
        m_fLineOffset = 0.0f;
    kLines.Append(m_kCurrentLine, m_fLineOffset);
    // The pen moves down only when another line follows; the final call passes null pointers.
    if (pfGlyphX)
        m_fPenY += (kState.iLineSpacing + m_pkState->fLineHeight) * kState.fScaleY;
    m_fPenX = m_fOriginX;
    ++m_uiLineCounter;
    // CanHang only hangs after a break that wrapping caused.
    m_bLastBreakWrapped = bWrapped;
    if (pfGlyphX)
    {
        *pfGlyphX = m_fPenX;
        *pfGlyphY = m_fPenY;
    }
}

void CTextRenderer::AddGlyph(const GlyphRecord& kGlyph, float fX, float fY)
{
    const TextStateValues& kState = m_pkState->kValues;
    GlyphPlacement kPlacement;
    kPlacement.kGlyph = kGlyph;
    kPlacement.fX = fX;
    kPlacement.fY = fY;
    kPlacement.fAlpha = kState.fAlpha;
    // Circled numbers and key icons keep the placement's default colour and take only the alpha.
    if (!(IsCircledNumber(kGlyph.usCode) || kGlyph.usCode >= kKeyIconCodeBase))
    {
        kPlacement.fRed = kState.fRed;
        kPlacement.fGreen = kState.fGreen;
        kPlacement.fBlue = kState.fBlue;
    }
    m_kCurrentLine.push_back(kPlacement);
}

void CTextRenderer::ApplyColorEscape(const char16_t* pkEscape)
{
    // The six digits follow "~c"; a pair cut short by the end of the text
    // reads what is there.
    const char16_t* pkDigits = pkEscape + 2;
    // Three pairs are read in turn: "~cFF8000" gives 255, 128, 0. The pointer never steps past the
    // terminator.
    uint8_t aucBytes[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        aucBytes[i] = ReadHexPair(pkDigits);
        for (int k = 0; k < 2 && *pkDigits; ++k)
            ++pkDigits;
    }
    TextState& kState = *m_pkState;
    TextStateValues& kValues = kState.kValues;
    // These three bytes restore the colour saved by the previous escape instead of setting a new
    // colour. The saved colour and the alpha are truncated to whole bytes.
    if (aucBytes[0] == 0xAB && aucBytes[1] == 0xCD && aucBytes[2] == 0xEF)
    {
        auto toByte = [](float f) { return static_cast<uint8_t>(static_cast<int>(f * 255.0f)); };
        kValues.fRed = toByte(kState.fSavedRed) / 255.0f;
        kValues.fGreen = toByte(kState.fSavedGreen) / 255.0f;
        kValues.fBlue = toByte(kState.fSavedBlue) / 255.0f;
        kValues.fAlpha = toByte(kValues.fAlpha) / 255.0f;
        return;
    }
    // Any other colour first saves the current one, so only one level of restore exists.
    kState.fSavedRed = kValues.fRed;
    kState.fSavedGreen = kValues.fGreen;
    kState.fSavedBlue = kValues.fBlue;
    kValues.fRed = aucBytes[0] / 255.0f;
    kValues.fGreen = aucBytes[1] / 255.0f;
    kValues.fBlue = aucBytes[2] / 255.0f;
}

void CTextRenderer::LayoutText(float fX, float fY, const char16_t* pkText, TextLines& kLines)
{
    kLines.Clear();
    m_fWidestLine = 0.0f;
    // Layout members are reset before the state check, so a renderer without fonts leaves no
    // lines.
    m_fOriginX = m_fPenX = fX;
    m_fOriginY = m_fPenY = fY;
    m_uiLineCounter = 1;
    m_uiHangingCount = 0;
    m_kCurrentLine.clear();
    m_fLineOffset = 0.0f;
    m_bLastBreakWrapped = false;
    if (!m_pkState)
        return;
    const char16_t* p = pkText ? pkText : u"";
    while (*p)
    {
        const char16_t c = p[0];
        const char16_t c2 = p[1];
        const GlyphRecord kGlyph = GetGlyph(c);
        float fGlyphX = m_fPenX;
        float fGlyphY = m_fPenY;
        if (c == u'~' && (c2 == u'c' || c2 == u'C'))
        {
            ApplyColorEscape(p);
            // The escape uses eight characters, "~c" and six digits, or fewer if the text ends
            // first; it places no glyph.
            for (int k = 0; k < 8 && *p; ++k)
                ++p;
            continue;
        }
        // FinishLine moves fGlyphX and fGlyphY to the start of the new line, so the glyph lands
        // there. The break counts as wrapped unless an explicit break caused it.
        if (NeedsLineBreak(p, kGlyph.ucWidth))
            FinishLine(kLines, &fGlyphX, &fGlyphY, !IsLineBreak(c, c2));
        // Break characters produce no glyph. CR LF and ~n are consumed as pairs, so they break the
        // line only once.
        if ((c == kCR && c2 == kLF) || (c == u'~' && (c2 == u'n' || c2 == u'N')))
        {
            p += 2;
            continue;
        }
        if (c == kCR || c == kLF)
        {
            p += 1;
            continue;
        }
        // A character listed in IsNoLineStart that would open a wrapped line goes back onto the
        // previous line instead.
        if (CanHang(p, kLines))
            ReopenLastLine(kLines, fGlyphX, fGlyphY);
        else
            AdvancePen(AdvanceWidth(kGlyph));
        // The pen has already moved, but the glyph uses the position taken before the move.
        AddGlyph(kGlyph, fGlyphX, fGlyphY);
        ++p;
    }
    FinishLine(kLines, nullptr, nullptr, false);
    // Each line's alignment offset is applied only after all lines are known.
    for (size_t i = 0; i < kLines.GetCount(); ++i)
    {
        TextLine& kLine = kLines.GetLine(i);
        for (GlyphPlacement& kPlacement : kLine.kGlyphs)
            kPlacement.fX += kLine.fOffset;
    }
    ComputeLayoutResult(kLines);
}

void CTextRenderer::ComputeLayoutResult(TextLines& kLines)
{
    const TextStateValues& kState = m_pkState->kValues;
    float fShift = 0.0f;
    // The bounding box shifts by the widest line, while the glyphs shifted by the width of their
    // own line.
    if (kState.uiAlignment == 1)
        fShift = -(m_fWidestLine / 2.0f);
    else if (kState.uiAlignment == 2)
        fShift = -m_fWidestLine;
    TextLayoutResult& kResult = kLines.kResult;
    kResult.fOriginX = m_fOriginX;
    kResult.fOriginY = m_fOriginY;
    kResult.fLeft = m_fOriginX + fShift;
    kResult.fTop = m_fOriginY;
    kResult.fRight = m_fOriginX + m_fWidestLine + fShift;
    // The bottom is the last line's top plus one scaled line height.
    kResult.fBottom = m_fPenY + m_pkState->fLineHeight * kState.fScaleY;
    kResult.uiWrapWidth = kState.uiWrapWidth;
    kResult.iWidth = static_cast<int32_t>(kResult.fRight - kResult.fLeft);
    kResult.iHeight = static_cast<int32_t>(kResult.fBottom - kResult.fTop);
    // The box offset comes from the room left in the wrap width. Wrap 300 and width 200 give a
    // spare 100, so centred text gets an offset of -50.
    const auto uiSpare = static_cast<uint32_t>(kState.uiWrapWidth - kResult.iWidth);
    if (kState.uiAlignment == 1)
        kResult.fBoxOffset = -(static_cast<float>(uiSpare) / 2.0f);
    else if (kState.uiAlignment == 2)
        kResult.fBoxOffset = -static_cast<float>(uiSpare);
    else
        kResult.fBoxOffset = 0.0f;
}

void CTextRenderer::DrawText(float fX, float fY, const char16_t* pkText)
{
    if (m_iReadyState != READY)
        return;
    TextState& kState = *m_pkState;
    // Values are copied before the layout and restored after drawing, so colour escapes in the
    // text do not outlast this call.
    kState.kDrawCopy = kState.kValues;
    LayoutText(fX, fY, pkText, m_kDrawLines);
    GlyphDrawRecord kRecord;
    kRecord.fScaleX = kState.kValues.fScaleX;
    kRecord.fScaleY = kState.kValues.fScaleY;
    for (size_t i = 0; i < m_kDrawLines.GetCount(); ++i)
        for (const GlyphPlacement& kPlacement : m_kDrawLines.GetLine(i).kGlyphs)
        {
            kRecord.kGlyph = kPlacement.kGlyph;
            kRecord.fX = kPlacement.fX;
            kRecord.fY = kPlacement.fY;
            kRecord.fRed = kPlacement.fRed;
            kRecord.fGreen = kPlacement.fGreen;
            kRecord.fBlue = kPlacement.fBlue;
            kRecord.fAlpha = kPlacement.fAlpha;
            // The font's line height is passed along with every glyph.
            m_pkFontData->AddGlyph(kRecord, kState.fLineHeight);
        }
    // In deferred mode the batch waits for FlushNow or Flush.
    if (m_bImmediateBatch)
        m_pkFontData->FlushBatch();
    kState.kValues = kState.kDrawCopy;
}

void CTextRenderer::DrawTextAtPixel(int32_t iX, int32_t iY, const char16_t* pkText)
{
    DrawText(static_cast<float>(iX), static_cast<float>(iY), pkText);
}

void CTextRenderer::DrawTextSjis(float fX, float fY, const char* pcText)
{
    if (m_iReadyState != READY)
        return;
    // Each Shift-JIS entry point converts into its own member buffer of kSjisBufferSize
    // characters.
    ShiftJisToWide(m_akSjisBuffer, kSjisBufferSize, pcText);
    DrawText(fX, fY, m_akSjisBuffer);
}

void CTextRenderer::DrawTextAtPixelSjis(int32_t iX, int32_t iY, const char* pcText)
{
    if (m_iReadyState != READY)
        return;
    ShiftJisToWide(m_akSjisPixelBuffer, kSjisBufferSize, pcText);
    DrawText(static_cast<float>(iX), static_cast<float>(iY), m_akSjisPixelBuffer);
}

void CTextRenderer::Flush()
{
    if (m_iReadyState != READY)
        return;
    // Glyphs still waiting in a deferred batch belong to this frame too.
    m_pkFontData->FlushBatch();
    m_pkFontData->Render();
}

TextLayoutResult CTextRenderer::MeasureText(const char16_t* pkText, float fScale)
{
    if (!m_pkState)
        return {};
    TextState& kState = *m_pkState;
    kState.kDrawCopy = kState.kValues;
    // Both scales are set to the argument for the layout and all values are restored afterwards.
    // The separate measure store leaves the drawn lines untouched.
    kState.kValues.fScaleX = fScale;
    kState.kValues.fScaleY = fScale;
    LayoutText(0.0f, 0.0f, pkText, m_kMeasureLines);
    kState.kValues = kState.kDrawCopy;
    return m_kMeasureLines.kResult;
}

void CTextRenderer::GetLineText(char16_t* pkOut, size_t uiCapacity, const char16_t* pkText,
                                int32_t iLine)
{
    if (uiCapacity == 0)
        return;
    pkOut[0] = 0;
    if (!m_pkState)
        return;
    LayoutText(0.0f, 0.0f, pkText, m_kMeasureLines);
    // Line numbers start at 1. A number of 0, a negative number or one past the last line gives an
    // empty string.
    if (iLine <= 0 || static_cast<size_t>(iLine) > m_kMeasureLines.GetCount())
        return;
    size_t uiOut = 0;
    for (const GlyphPlacement& kPlacement : m_kMeasureLines.GetLine(iLine - 1).kGlyphs)
    {
        // Copies glyph codes, so animated marks give key-icon codes and unknown characters give
        // the fallback's code. It stops one short of the capacity to leave room for the
        // terminator.
        if (uiOut + 1 >= uiCapacity)
            break;
        pkOut[uiOut++] = kPlacement.kGlyph.usCode;
    }
    pkOut[uiOut] = 0;
}
