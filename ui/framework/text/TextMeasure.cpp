/*
 * Measures and wraps UI text through the shared text renderer, using zero widths when no renderer
 * or text state exists. MeasureTextWidth, TakeWord and WrapWords sum glyph widths themselves from
 * the state's spacing and scale x. GetAlignedTextOrigin instead runs the renderer's own layout.
 * WrapWords calls TakeWord repeatedly and inserts line feeds, and DrawTextWrapped hands that
 * result to the renderer with a widened wrap width. Chip sizes come from the chip table, or from a
 * zero record when no table exists.
 */
#include "ui/framework/text/TextMeasure.h"

#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextRenderer.h"
#include "ui/framework/widgets/UIChipUVMT.h"

namespace
{
// The UI language code, 1 until SetUILanguage runs.
int32_t s_iUILanguage = 1;

// Marks that keep a space before them inside the word.
bool KeepsSpaceBefore(char16_t ch)
{
    switch (ch)
    {
    case u'!':
    case u'?':
    case u',':
    case u'.':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'\'':
    case u'&':
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'`':
    case u':':
    case u'%': return true;
    default: return false;
    }
}

const UIChipRecord* ChipRecord(int32_t iChip)
{
    static const UIChipRecord kZero{};
    // Without a chip table every chip reads as the zero record, so its width and height are 0.
    const CUIChipUVMT* pkTable = CUIChipUVMT::GetInstance();
    return pkTable ? pkTable->GetRecord(iChip) : &kZero;
}

// The state's character spacing and scale x (0 and 1 before the fonts).
void SpacingAndScale(CTextRenderer& kRenderer, float& fSpacing, float& fScaleX)
{
    const TextState* pkState = kRenderer.GetState();
    fSpacing = pkState ? static_cast<float>(pkState->kValues.iCharSpacing) : 0.0f;
    fScaleX = pkState ? pkState->kValues.fScaleX : 1.0f;
}
} // namespace

void SetUILanguage(int32_t iCode)
{
    s_iUILanguage = iCode;
}

int32_t GetUILanguage()
{
    return s_iUILanguage;
}

int32_t UILanguageFromSetting(int32_t iSetting)
{
    return iSetting == 1 ? 2 : iSetting == 2 ? 3 : 1;
}

float MeasureTextWidth(const char16_t* pkText, float fScale)
{
    CTextRenderer* pkRenderer = GetTextRenderer();
    if (!pkRenderer || !pkText)
        return 0.0f;
    float fSpacing, fScaleX;
    SpacingAndScale(*pkRenderer, fSpacing, fScaleX);
    float fWidth = 0.0f;
    // Spacing scales with the state's scale x, while glyph width scales with fScale times 0.8.
    // With spacing 2, scale x 1 and fScale 1, a 20-pixel glyph adds 2 + 20 * 0.8 = 18.
    for (const char16_t* p = pkText; *p; ++p)
        fWidth += fSpacing * fScaleX + pkRenderer->GetGlyph(*p).ucWidth * fScale * kUITextScale;
    return fWidth;
}

float GetLineHeight(float fScale)
{
    const CTextRenderer* pkRenderer = GetTextRenderer();
    const TextState* pkState = pkRenderer ? pkRenderer->GetState() : nullptr;
    return fScale * kUITextScale * (pkState ? pkState->fLineHeight : 0.0f);
}

NiPoint2 GetAlignedTextOrigin(const char16_t* pkText, float fScale, float fX, float fY,
                              float fWidth, float fHeight)
{
    CTextRenderer* pkRenderer = GetTextRenderer();
    const float fS = fScale * kUITextScale;
    // MeasureText lays out at fS for both axes and returns pixels. The width is converted to
    // normalised units by the inverse screen width before it is halved.
    const float fTextWidth =
        pkRenderer ? static_cast<float>(pkRenderer->MeasureText(pkText, fS).iWidth) : 0.0f;
    const TextState* pkState = pkRenderer ? pkRenderer->GetState() : nullptr;
    const float fLine = pkState ? pkState->fLineHeight : 0.0f;
    return NiPoint2(fX + fWidth / 2.0f - (fTextWidth * GetScreenMetrics().GetInvWidth()) / 2.0f,
                    fY + fHeight / 2.0f - fLine * fS / 2.0f);
}

float FitTextScale(const char16_t* pkText, float fScale, float fMaxWidth)
{
    // A maximum of zero or less leaves the scale unchanged.
    if (fMaxWidth <= 0.0f)
        return fScale;
    const float fWidth = MeasureTextWidth(pkText, fScale);
    // The scale shrinks in proportion: a width of 300 at scale 1 with a maximum of 220 gives room
    // 200 and scale 200 / 300, about 0.667.
    const float fRoom = fMaxWidth - 20.0f;
    return fWidth <= fRoom ? fScale : fScale * fRoom / fWidth;
}

float GetUIChipWidth(int32_t iChip)
{
    return ChipRecord(iChip)->fWidth;
}

float GetUIChipHeight(int32_t iChip)
{
    return ChipRecord(iChip)->fHeight;
}

float SumUIChipWidths(const int32_t* piChips, int32_t iCount)
{
    float fSum = 0.0f;
    // A count of zero or less sums to 0.
    for (int32_t i = 0; i < iCount; ++i)
        fSum += GetUIChipWidth(piChips[i]);
    return fSum;
}

float SumUIChipHeights(const int32_t* piChips, int32_t iCount)
{
    float fSum = 0.0f;
    for (int32_t i = 0; i < iCount; ++i)
        fSum += GetUIChipHeight(piChips[i]);
    return fSum;
}

std::u16string TakeWord(const std::u16string& kText, std::u16string& kWord, float& fWidth)
{
    kWord.clear();
    fWidth = 0.0f;
    CTextRenderer* pkRenderer = GetTextRenderer();
    float fSpacing = 0.0f, fScaleX = 1.0f;
    if (pkRenderer)
        SpacingAndScale(*pkRenderer, fSpacing, fScaleX);
    // Works on a copy so that CR LF can collapse and line feeds become spaces. The returned rest
    // comes from this copy, so the caller continues on the normalised text.
    std::u16string kCopy = kText;
    size_t i = 0;
    while (i < kCopy.size())
    {
        // CR LF is reduced to LF, which the next step turns into a space, so a line break ends a
        // word the same way a space does.
        if (kCopy[i] == u'\r' && i + 1 < kCopy.size() && kCopy[i + 1] == u'\n')
            kCopy.erase(i, 1);
        if (kCopy[i] == u'\n')
            kCopy[i] = u' ';
        const char16_t ch = kCopy[i];
        const int iGlyph = pkRenderer ? pkRenderer->GetGlyph(ch).ucWidth : 0;
        // Each character adds (spacing + glyph width) * scale x, with no 0.8 factor, unlike
        // MeasureTextWidth.
        fWidth += (fSpacing + iGlyph) * fScaleX;
        kWord.push_back(ch);
        ++i;
        // A space ends the word unless one of the KeepsSpaceBefore marks follows it. For "so (
        // yes" the word is "so ( " and the rest is "yes".
        if (ch == u' ' && (i >= kCopy.size() || !KeepsSpaceBefore(kCopy[i])))
            break;
    }
    return kCopy.substr(i);
}

std::u16string WrapWords(const char16_t* pkText, float fWidth)
{
    std::u16string kRest = pkText ? pkText : u"";
    // A negative width returns the text unwrapped; null reads as empty.
    if (fWidth < 0.0f)
        return kRest;
    CTextRenderer* pkRenderer = GetTextRenderer();
    float fSpacing = 0.0f, fScaleX = 1.0f;
    if (pkRenderer)
        SpacingAndScale(*pkRenderer, fSpacing, fScaleX);
    // One scaled space is taken off every word except the last, so a trailing space alone does not
    // force a break.
    const float fSpaceWidth =
        ((pkRenderer ? pkRenderer->GetGlyph(u' ').ucWidth : 0) + fSpacing) * fScaleX;
    float fLine = 0.0f;
    std::u16string kResult, kWord;
    while (!kRest.empty())
    {
        float fWordWidth = 0.0f;
        kRest = TakeWord(kRest, kWord, fWordWidth);
        float fNeeded = fLine + fWordWidth;
        if (!kRest.empty())
            fNeeded -= fSpaceWidth;
        // The test does not check whether the line is empty: with width 100 and a first word of
        // width 120, the result begins with a line feed.
        if (fNeeded >= fWidth)
        {
            kResult.push_back(u'\n');
            fLine = 0.0f;
        }
        // The new line's width includes the word's trailing space.
        fLine += fWordWidth;
        kResult += kWord;
    }
    return kResult;
}

void DrawTextWrapped(float fX, float fY, const char16_t* pkText, float fWidth)
{
    CTextRenderer* pkRenderer = GetTextRenderer();
    if (!pkRenderer)
        return;
    // During the draw the renderer's own wrap is 50 pixels wider, so it breaks a line only past
    // width + 50. The line feeds from WrapWords break before that.
    pkRenderer->SetWrapWidth(static_cast<uint32_t>(static_cast<int32_t>(fWidth + 50.0f)));
    const std::u16string kWrapped = WrapWords(pkText, fWidth);
    pkRenderer->DrawText(fX, fY, kWrapped.c_str());
    pkRenderer->SetWrapWidth(static_cast<uint32_t>(static_cast<int32_t>(fWidth)));
}
