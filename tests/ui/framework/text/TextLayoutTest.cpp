#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/VeylithLite/vyPlatform.h"
#include "tests/ui/framework/UITestSupport.h"
#include "ui/framework/UILog.h"
#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextMeasure.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{

// The synthetic font: every glyph 10 wide, lines 20 high, key icons 24
// wide advancing 32; every layout number below is worked by hand from it.
class TextLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateScreenMetrics();
        renderer = CreateTextRenderer();
        ASSERT_TRUE(renderer->LoadFontsFromMemory(uitest::SyntheticFont()));
        SetButtonSwap(false);
        vyGetPlatform().elapsedTime = 0.0f;
    }
    void TearDown() override
    {
        DestroyTextRenderer();
        DestroyScreenMetrics();
        SetButtonSwap(false);
    }

    // Each line as its characters and the x of its glyphs.
    struct Line
    {
        std::u16string kText;
        std::vector<float> kX;
        float fY = 0.0f;
    };
    std::vector<Line> Layout(const char16_t* pkText, float fX = 0.0f, float fY = 0.0f)
    {
        TextLines kLines;
        renderer->LayoutText(fX, fY, pkText, kLines);
        std::vector<Line> kResult;
        for (size_t i = 0; i < kLines.GetCount(); ++i)
        {
            Line kLine;
            for (const GlyphPlacement& g : kLines.GetLine(i).kGlyphs)
            {
                kLine.kText.push_back(g.kGlyph.usCode);
                kLine.kX.push_back(g.fX);
                kLine.fY = g.fY;
            }
            kResult.push_back(kLine);
        }
        last = kLines.kResult;
        return kResult;
    }
    static std::vector<std::u16string> TextsOf(const std::vector<Line>& kLines)
    {
        std::vector<std::u16string> kTexts;
        for (const Line& kLine : kLines)
            kTexts.push_back(kLine.kText);
        return kTexts;
    }

    CTextRenderer* renderer = nullptr;
    TextLayoutResult last;
};

using LineTexts = std::vector<std::u16string>;

TEST_F(TextLayout, WrappingRules)
{
    struct Case
    {
        const char* pcName;
        uint32_t uiWrap;
        uint32_t uiAlignment;
        const char16_t* pkText;
        LineTexts kLines;
    };
    const Case akCases[] = {
        {"no wrap width", 0, 0, u"ABCDEFGH", {u"ABCDEFGH"}},
        // 30 pixels hold three glyphs exactly: equal fits.
        {"exact fit", 30, 0, u"ABCD", {u"ABC", u"D"}},
        // "(" and "C" together do not fit after "AB": break before "(".
        {"opener keeps its follower", 30, 0, u"AB(C", {u"AB", u"(C"}},
        {"opener that fits", 40, 0, u"AB(C", {u"AB(C"}},
        // Two marks hang past the wrap width; the third starts a line.
        {"two hang, the third breaks",
         30,
         0,
         u"ABC\u3001\u3001\u3001",
         {u"ABC\u3001\u3001", u"\u3001"}},
        {"no hanging when centred", 30, 1, u"ABC\u3001", {u"ABC", u"\u3001"}},
        {"no hanging when right-aligned", 30, 2, u"ABC!", {u"ABC", u"!"}},
        // An explicit break stays a break, and an empty line never reopens.
        {"explicit break before a mark", 0, 0, u"Hello\n!", {u"Hello", u"!"}},
        {"empty line before a mark", 0, 0, u"A\n\n!", {u"A", u"", u"!"}},
        {"tilde-n and CR-LF", 0, 0, u"A~nB\r\nC\rD", {u"A", u"B", u"C", u"D"}},
    };
    for (const Case& kCase : akCases)
    {
        renderer->ResetState();
        renderer->SetWrapWidth(kCase.uiWrap);
        renderer->SetAlignment(kCase.uiAlignment);
        EXPECT_EQ(TextsOf(Layout(kCase.pkText)), kCase.kLines) << kCase.pcName;
    }
}

TEST_F(TextLayout, HangingMarksFollowTheLastGlyph)
{
    renderer->SetWrapWidth(30);
    const auto kLines = Layout(u"ABC\u3001\u3001\u3001", 100.0f, 50.0f);
    ASSERT_EQ(kLines.size(), 2u);
    EXPECT_EQ(kLines[0].kX, (std::vector<float>{100, 110, 120, 130, 140}));
    EXPECT_EQ(kLines[0].fY, 50.0f);
    EXPECT_EQ(kLines[1].kX, (std::vector<float>{100}));
    EXPECT_EQ(kLines[1].fY, 70.0f);
    // Hanging marks do not widen the box.
    EXPECT_EQ(last.iWidth, 30);
}

TEST_F(TextLayout, LineAdvanceUsesSpacingAndScale)
{
    renderer->SetScale(2.0f, 1.5f);
    renderer->SetSpacing(1, 4);
    const auto kLines = Layout(u"AB~nC");
    ASSERT_EQ(kLines.size(), 2u);
    EXPECT_EQ(kLines[0].kX, (std::vector<float>{0, 22})); // (10 + 1) * 2
    EXPECT_EQ(kLines[1].fY, 36.0f);                       // (4 + 20) * 1.5
    EXPECT_EQ(last.fBottom, 66.0f);                       // 36 + 20 * 1.5
}

TEST_F(TextLayout, ResultFieldsPerAlignment)
{
    struct Case
    {
        uint32_t uiAlignment;
        float fLeft, fRight, fBoxOffset;
        std::vector<float> kX;
    };
    // "AB" then "ABCD" on a second line, drawn at (100, 50) with wrap 100:
    // widest line 40, lines of 20 and 40.
    const Case akCases[] = {
        {0, 100, 140, 0, {100, 110, 100, 110, 120, 130}},
        {1, 80, 120, -30, {90, 100, 80, 90, 100, 110}},
        {2, 60, 100, -60, {80, 90, 60, 70, 80, 90}},
    };
    for (const Case& kCase : akCases)
    {
        renderer->ResetState();
        renderer->SetWrapWidth(100);
        renderer->SetAlignment(kCase.uiAlignment);
        const auto kLines = Layout(u"AB\nABCD", 100.0f, 50.0f);
        std::vector<float> kX;
        for (const auto& kLine : kLines)
            kX.insert(kX.end(), kLine.kX.begin(), kLine.kX.end());
        EXPECT_EQ(kX, kCase.kX) << kCase.uiAlignment;
        EXPECT_EQ(last.fOriginX, 100.0f);
        EXPECT_EQ(last.fOriginY, 50.0f);
        EXPECT_EQ(last.fLeft, kCase.fLeft) << kCase.uiAlignment;
        EXPECT_EQ(last.fTop, 50.0f);
        EXPECT_EQ(last.fRight, kCase.fRight) << kCase.uiAlignment;
        EXPECT_EQ(last.fBottom, 90.0f);
        EXPECT_EQ(last.uiWrapWidth, 100u);
        EXPECT_EQ(last.fBoxOffset, kCase.fBoxOffset) << kCase.uiAlignment;
        EXPECT_EQ(last.iWidth, 40);
        EXPECT_EQ(last.iHeight, 40);
    }
}

TEST_F(TextLayout, EmptyTextIsOneLineHigh)
{
    renderer->SetScale(1.5f, 1.5f);
    Layout(u"");
    EXPECT_EQ(last.iWidth, 0);
    EXPECT_EQ(last.iHeight, 30);
}

TEST_F(TextLayout, ColourEscapesAndRestore)
{
    renderer->SetColor(0, 128, 255);
    TextLines kLines;
    renderer->DrawText(0.0f, 0.0f, u"~cFF0000red~cABCDEF!");
    const TextLines& kDrawn = renderer->GetDrawLines();
    ASSERT_EQ(kDrawn.GetCount(), 1u);
    const auto& kGlyphs = kDrawn.GetLine(0).kGlyphs;
    ASSERT_EQ(kGlyphs.size(), 4u);
    EXPECT_EQ(kGlyphs[0].fRed, 1.0f);
    EXPECT_EQ(kGlyphs[0].fGreen, 0.0f);
    EXPECT_EQ(kGlyphs[3].fGreen, 128 / 255.0f);
    EXPECT_EQ(kGlyphs[3].fBlue, 1.0f);
    EXPECT_EQ(kGlyphs[3].fX, 30.0f); // escapes take no room
    // The call leaves the state's colour as it found it.
    EXPECT_EQ(renderer->GetState()->kValues.fGreen, 128 / 255.0f);
    EXPECT_EQ(renderer->GetState()->kValues.fRed, 0.0f);
    // An escape cut short by the end of the text reads nothing past it.
    EXPECT_EQ(TextsOf(Layout(u"A~c12")), LineTexts{u"A"});
    EXPECT_EQ(TextsOf(Layout(u"A~c")), LineTexts{u"A"});
}

TEST_F(TextLayout, KeyIconsAndMarks)
{
    uitest::KeyMapping kKeys;
    // 20000 + n shows the first binding of action n, 20100 + n the second;
    // an icon advances 32 pixels.
    const auto kLines = Layout(u"A\u4E25\u4E89B");
    ASSERT_EQ(kLines.size(), 1u);
    EXPECT_EQ(kLines[0].kX, (std::vector<float>{0, 10, 42, 74}));
    EXPECT_EQ(renderer->GetGlyph(0x4E25).usX, 7);  // action 5, key 2 + 5
    EXPECT_EQ(renderer->GetGlyph(0x4E89).usX, 45); // action 5, second binding 40 + 5
    EXPECT_EQ(renderer->GetGlyph(0x4E25).ucPage, 1);

    // The button marks and their swap (actions 15 and 13).
    EXPECT_EQ(renderer->GetGlyph(0x25BC).usCode, 20015);
    EXPECT_EQ(renderer->GetGlyph(0x25B2).usCode, 20013);
    SetButtonSwap(true);
    EXPECT_EQ(renderer->GetGlyph(0x25BC).usCode, 20013);
    EXPECT_EQ(renderer->GetGlyph(0x25B2).usCode, 20015);

    // Animated marks step twice a second.
    const float afTimes[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    const uint16_t ausEleven[] = {20000, 20001, 20002, 20003, 20000};
    const uint16_t ausFourteen[] = {20000, 20001, 20000, 20001, 20000};
    for (int i = 0; i < 5; ++i)
    {
        vyGetPlatform().elapsedTime = afTimes[i];
        EXPECT_EQ(renderer->GetGlyph(0x246A).usCode, ausEleven[i]) << afTimes[i];
        EXPECT_EQ(renderer->GetGlyph(0x246D).usCode, ausFourteen[i]) << afTimes[i];
    }
    // U+246B has no animation and is the font's own glyph.
    EXPECT_EQ(renderer->GetGlyph(0x246B).usCode, 0x246B);
    // Key marks and icons are drawn white whatever the text colour.
    renderer->SetColor(255, 0, 0);
    renderer->DrawText(0, 0, u"\u4E20\u2460x");
    const auto& kGlyphs = renderer->GetDrawLines().GetLine(0).kGlyphs;
    EXPECT_EQ(kGlyphs[0].fGreen, 1.0f);
    EXPECT_EQ(kGlyphs[2].fGreen, 0.0f);
}

TEST_F(TextLayout, CharactersWithoutGlyphDrawTheFallback)
{
    uitest::KeyMapping kKeys;
    const size_t uiLogs = GetUILogCount();
    // U+FF5E (from the Shift-JIS converter) is in the key-icon range but
    // names no action: the fallback is drawn, reported once, and nothing
    // ends the program.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(renderer->GetGlyph(0xFF5E).usCode, 0x25CF);
    EXPECT_EQ(GetUILogCount(), uiLogs + 1);
    EXPECT_EQ(renderer->GetGlyph(u'\u00E9').usCode, 0x25CF); // absent from the font
    EXPECT_EQ(renderer->GetGlyph(0x00A0).usCode, u' ');
    // An action without a second binding, and no mapping at all.
    kKeys.mapping->inputs[3]->bindings.RemoveAll();
    EXPECT_EQ(renderer->GetGlyph(0x4E23).usCode, 0x25CF);
}

TEST_F(TextLayout, LineTextAndMeasuring)
{
    char16_t akLine[16];
    renderer->SetWrapWidth(30);
    renderer->GetLineText(akLine, u"ABCDE", 2);
    EXPECT_EQ(std::u16string(akLine), u"DE");
    renderer->GetLineText(akLine, u"ABCDE", 3);
    EXPECT_EQ(std::u16string(akLine), u"");
    renderer->GetLineText(akLine, u"ABCDE", 0);
    EXPECT_EQ(std::u16string(akLine), u"");

    renderer->ResetState();
    renderer->SetScale(0.5f, 0.5f);
    const TextLayoutResult kMeasured = renderer->MeasureText(u"ABCD", 2.0f);
    EXPECT_EQ(kMeasured.iWidth, 80);
    EXPECT_EQ(kMeasured.iHeight, 40);
    EXPECT_EQ(renderer->GetState()->kValues.fScaleX, 0.5f); // restored
}

TEST_F(TextLayout, NominalScaleMeasures)
{
    uitest::KeyMapping kKeys;
    EXPECT_EQ(MeasureTextWidth(u"", 1.0f), 0.0f);
    EXPECT_EQ(MeasureTextWidth(u"AB", 1.0f), 16.0f); // 2 x 10 x 0.8
    renderer->SetCharSpacing(2);
    // A key mark counts as its icon's 24 pixels, plus the spacing.
    EXPECT_FLOAT_EQ(MeasureTextWidth(u"\u2460", 1.0f), 2.0f + 24.0f * 0.8f);
    renderer->SetCharSpacing(0);
    EXPECT_FLOAT_EQ(GetLineHeight(2.0f), 32.0f);

    // 12 characters measure 96 at scale 1: a maximum of 116 keeps the
    // scale, 66 brings it to 46 / 96.
    EXPECT_EQ(FitTextScale(u"ABCDEFGHIJKL", 1.0f, 116.0f), 1.0f);
    EXPECT_EQ(FitTextScale(u"ABCDEFGHIJKL", 1.0f, 66.0f), 46.0f / 96.0f);
    EXPECT_EQ(FitTextScale(u"ABCDEFGHIJKL", 1.0f, 0.0f), 1.0f);

    const NiPoint2 kOrigin = GetAlignedTextOrigin(u"ABCDE", 1.0f, 100.0f, 200.0f, 300.0f, 40.0f);
    EXPECT_FLOAT_EQ(kOrigin.x, 250.0f - (40.0f / 1280.0f) / 2.0f);
    EXPECT_FLOAT_EQ(kOrigin.y, 220.0f - 8.0f);
}

TEST_F(TextLayout, WordWrapping)
{
    // "Hello " is 60 wide; a width of 70 holds one word.
    EXPECT_EQ(WrapWords(u"Hello world", 70.0f), u"Hello \nworld");
    EXPECT_EQ(WrapWords(u"Hello world", 200.0f), u"Hello world");
    // A space before "!" keeps the mark with its word.
    std::u16string kWord;
    float fWidth = 0.0f;
    EXPECT_EQ(TakeWord(u"Hi !there you", kWord, fWidth), u"you");
    EXPECT_EQ(kWord, u"Hi !there ");
    EXPECT_EQ(fWidth, 100.0f);
    // A word as wide as the width starts with a line feed, even the first.
    EXPECT_EQ(WrapWords(u"Hello", 50.0f), u"\nHello");
    EXPECT_EQ(WrapWords(u"a b", -1.0f), u"a b");
    EXPECT_EQ(WrapWords(u"one\r\ntwo", 1000.0f), u"one two");

    DrawTextWrapped(0.0f, 0.0f, u"Hello world", 70.0f);
    EXPECT_EQ(renderer->GetState()->kValues.uiWrapWidth, 70u);
    EXPECT_EQ(renderer->GetDrawLines().GetCount(), 2u);
}

TEST_F(TextLayout, UILanguageFromTheSetting)
{
    EXPECT_EQ(UILanguageFromSetting(1), 2);
    EXPECT_EQ(UILanguageFromSetting(2), 3);
    EXPECT_EQ(UILanguageFromSetting(0), 1);
    EXPECT_EQ(UILanguageFromSetting(7), 1);
}

} // namespace
