#include <gtest/gtest.h>

#include <string>

#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/WideString.h"

namespace
{

std::u16string Convert(const char* pcBytes, int iLimit = -1)
{
    char16_t akOut[64];
    ShiftJisToWide(akOut, pcBytes, iLimit);
    return akOut;
}

TEST(ScreenMetrics, FixedDesignSpace)
{
    CreateScreenMetrics();
    const CScreenMetrics& kMetrics = GetScreenMetrics();
    EXPECT_EQ(kMetrics.GetWidth(), 1280.0f);
    EXPECT_EQ(kMetrics.GetHeight(), 720.0f);
    EXPECT_EQ(kMetrics.GetInvWidth(), 1.0f / 1280.0f);
    EXPECT_EQ(kMetrics.GetInvHeight(), 0.0013888889f);
    EXPECT_EQ(kMetrics.GetAspect(), 1.7777778f);
    DestroyScreenMetrics();
    EXPECT_FALSE(HasScreenMetrics());
    EXPECT_EQ(GetScreenMetrics().GetWidth(), 1280.0f); // never read through null
}

TEST(ShiftJis, ConvertsTheNotedCells)
{
    struct Case
    {
        const char* pcBytes;
        std::u16string kWide;
    };
    const Case akCases[] = {
        {"ABC", u"ABC"},
        {"\x82\xA0", u"\u3042"}, // hiragana a
        {"\x87\x40", u"\u2460"}, // circled one (row 13)
        {"\x87\x53", u"\u2473"}, // circled twenty, the last of the run
        {"\x81\x60", u"\uFF5E"}, // fullwidth tilde, not the wave dash
        {"\x81\x7C", u"\uFF0D"}, // fullwidth hyphen-minus
        {"\x81\x5C", u"\u2015"}, // horizontal bar
        {"\x84\x9F", u"\u2015"}, // box-drawing line read as the bar
        {"\x81\x41\x81\x42", u"\u3001\u3002"},
        {"\x88\x9F", u"\u4E9C"}, // the first kanji
        {"A\x82\xA0Z", u"A\u3042Z"},
    };
    for (const Case& kCase : akCases)
        EXPECT_EQ(Convert(kCase.pcBytes), kCase.kWide) << kCase.pcBytes;
}

TEST(ShiftJis, UnassignedCellsLimitsAndCutCodes)
{
    // Row 13 past the circled numbers, and an unassigned row-2 cell, give
    // 0, which ends the text.
    EXPECT_EQ(Convert("\x87\x54Z"), u"");
    EXPECT_EQ(Convert("A\x81\xAD"), u"A");
    EXPECT_EQ(Convert("ABC", 2), u"AB");
    EXPECT_EQ(Convert("ABC", 0), u"");
    // A lead byte right before the terminator reads nothing past it.
    EXPECT_EQ(Convert("AB\x82"), u"AB");
    char16_t akSmall[3];
    ShiftJisToWide(akSmall, 3, "ABCDEF");
    EXPECT_EQ(std::u16string(akSmall), u"AB");
}

TEST(ShiftJis, WideToShiftJisGivesTextOrder)
{
    EXPECT_EQ(WideCharToShiftJis(u'A'), u'A');
    EXPECT_EQ(WideCharToShiftJis(u'\u3042'), 0xA082); // bytes 0x82 0xA0 little-endian
    EXPECT_EQ(WideCharToShiftJis(u'\uFF5E'), 0x6081);
    EXPECT_EQ(WideCharToShiftJis(u'\u2500'), 0x5C81);
    EXPECT_EQ(WideCharToShiftJis(u'\u2460'), u'?'); // no JIS X 0208 code
}

// Every assigned JIS X 0208 cell survives JIS -> Shift-JIS -> JIS, and
// converting its character back gives its Shift-JIS bytes.
TEST(ShiftJis, RoundTripOverEveryCell)
{
    int iAssigned = 0;
    for (uint16_t usRow = 0x21; usRow <= 0x7E; ++usRow)
        for (uint16_t usCell = 0x21; usCell <= 0x7E; ++usCell)
        {
            const uint16_t usJis = static_cast<uint16_t>(usRow << 8 | usCell);
            const uint16_t usSjis = JisToShiftJis(usJis);
            ASSERT_EQ(ShiftJisToJis(usSjis), usJis);
            const char16_t ch = JisToWide(usJis);
            if (!ch)
                continue;
            ++iAssigned;
            const char acBytes[3] = {char(usSjis >> 8), char(usSjis & 0xFF), 0};
            // Three codes convert to the characters the texts expect instead.
            const bool bSpecial = usSjis == 0x8160 || usSjis == 0x817C || usSjis == 0x849F;
            if (bSpecial)
                continue;
            ASSERT_EQ(Convert(acBytes), std::u16string(1, ch)) << std::hex << usJis;
            const uint16_t usBack = WideCharToShiftJis(ch);
            ASSERT_EQ(usBack, static_cast<uint16_t>((usSjis >> 8) | (usSjis << 8)))
                << std::hex << usJis;
        }
    EXPECT_EQ(iAssigned, 6879);
    EXPECT_EQ(JisToWide(0x213D), u'\u2015');
    EXPECT_EQ(JisToWide(0x2141), u'\u301C');
    EXPECT_EQ(JisToWide(0x215D), u'\u2212');
}

TEST(WideStrings, CopyAppendLengthAndFormat)
{
    char16_t akBuffer[32];
    WideStringCopy(akBuffer, u"Hello");
    EXPECT_EQ(WideStringLength(akBuffer), 5u);
    WideStringCopy(akBuffer, u"Hello", 3);
    EXPECT_EQ(std::u16string(akBuffer), u"Hel");
    WideStringAppend(akBuffer, u"p!");
    EXPECT_EQ(std::u16string(akBuffer), u"Help!");
    EXPECT_EQ(WideStringLength(nullptr), 0u);

    FormatWide(akBuffer, "%d\x82\xA0%5d", 12, -3);
    EXPECT_EQ(std::u16string(akBuffer), u"12\u3042   -3");
    char16_t akTiny[4];
    FormatWide(akTiny, "%d", 123456);
    EXPECT_EQ(std::u16string(akTiny), u"123");
}

} // namespace
