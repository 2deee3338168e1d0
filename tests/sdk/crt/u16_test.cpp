/*
 * Exercises the UTF-16 runtime helpers: length, compare and bounded copy on char16_t strings, and
 * UTF-8 and Latin-1 conversions with replacement characters. It also covers number formatting and
 * parsing that ignore the process locale, and a printf-style formatter that writes into a
 * u16string or a fixed buffer. Each check pins an edge case: nulls, truncation, overflow,
 * malformed bytes and unknown directives.
 */
#include "sdk/crt/u16.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

namespace
{

TEST(U16, LengthCompareCopy)
{
    // A null string counts as empty, here and as an argument to u16cmp below.
    EXPECT_EQ(crt::u16len(nullptr), 0u);
    EXPECT_EQ(crt::u16len(u"abc"), 3u);
    EXPECT_EQ(crt::u16cmp(u"abc", u"abc"), 0);
    EXPECT_LT(crt::u16cmp(u"ab", u"abc"), 0);
    EXPECT_GT(crt::u16cmp(u"b", u"abc"), 0);
    EXPECT_NE(crt::u16cmp(u"ABC", u"abc"), 0);
    // u16icmp folds case, so 'abc' against 'ABD' is decided by the third letter, c before d.
    EXPECT_EQ(crt::u16icmp(u"ABC", u"abc"), 0);
    EXPECT_LT(crt::u16icmp(u"abc", u"ABD"), 0);
    EXPECT_EQ(crt::u16cmp(nullptr, u""), 0);
    // Units above 0x7FFF compare unsigned.
    EXPECT_GT(crt::u16cmp(u"\xFFFF", u"a"), 0);

    char16_t buf[4];
    // The copy keeps one unit for the terminator and returns the count copied: a size of 4 gives 3
    // units.
    EXPECT_EQ(crt::u16copy(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    // With size 1 only the terminator fits, so no unit is copied.
    EXPECT_EQ(crt::u16copy(buf, 1, u"abc"), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(crt::u16copy(buf, 0, u"abc"), 0u);
}

TEST(U16, Utf8RoundTripAndMalformedInput)
{
    std::string s = "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"; // a, e-acute, hiragana a, emoji
    std::u16string w = crt::Utf8ToU16(s);
    // The emoji lies above 0xFFFF and becomes a surrogate pair, so four characters give five
    // units.
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[1], 0xE9);
    EXPECT_EQ(w[2], 0x3042);
    EXPECT_EQ(w[3], 0xD83D);
    EXPECT_EQ(w[4], 0xDE00);
    EXPECT_EQ(crt::U16ToUtf8(w), s);

    struct Case
    {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xC0\xAF", u"\uFFFD"},     // overlong
        {"\xE3\x81", u"\uFFFD"},     // truncated at the end
        {"\xE3\x41", u"\uFFFDA"},    // broken by an ASCII byte
        {"\xFF", u"\uFFFD"},         // never valid
        {"\xED\xA0\x80", u"\uFFFD"}, // encoded surrogate
    };
    for (auto& c : cases)
        EXPECT_EQ(crt::Utf8ToU16(c.in), c.out) << c.in;
    // A lone high surrogate becomes the UTF-8 replacement character EF BF BD, and conversion
    // carries on with the next unit.
    EXPECT_EQ(crt::U16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(U16, NarrowConversions)
{
    EXPECT_EQ(crt::Latin1ToU16("\xFE"
                               "a"),
              u"\xFE"
              u"a");
    // With 0xFF as the second argument, 0xFE passes while both 0xFF and 0x3042 come out as '?'.
    EXPECT_EQ(crt::U16ToNarrow(u"a\xFE\xFF\x3042", 0xFF), std::string("a\xFE??"));
}

TEST(U16, NumbersIgnoreTheProcessLocale)
{
    // Even with a locale whose decimal point is ',' the texts stay "C".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // If this locale is not installed, setlocale returns null and the checks run under the current
    // locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(crt::FormatFixed(1.5), "1.500000");
    EXPECT_EQ(crt::FormatGeneral(0.0001234), "0.0001234");
    EXPECT_EQ(crt::StrToD("2.25", nullptr), 2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(crt::FormatInt(INT_MIN), "-2147483648");
    EXPECT_EQ(crt::FormatFixed(-0.5, 2), "-0.50");
    EXPECT_EQ(crt::FormatGeneral(1e20), "1e+20");
}

TEST(U16, StrToLMatchesTheCRuntime)
{
    struct Case
    {
        const char* in;
        int base;
        long value;
        int consumed;
    } cases[] = {
        {"123", 0, 123, 3},
        {"0x10", 0, 16, 4},
        {"010", 0, 8, 3},
        {"08", 0, 0, 1},
        {"  -42z", 10, -42, 5},
        {"zz", 10, 0, 0},
        {"0x", 0, 0, 1},
        {"+7", 0, 7, 2},
        {"99999999999999999999", 10, LONG_MAX, 20},
        {"-99999999999999999999", 10, LONG_MIN, 21},
    };
    // consumed is end minus the input. '08' in base 0 stops after the '0', since 8 is no octal
    // digit. '0x' with no hex digit keeps only the '0'. Overflow clamps to LONG_MAX or LONG_MIN
    // while still consuming every digit.
    for (auto& c : cases)
    {
        const char* end = nullptr;
        EXPECT_EQ(crt::StrToL(c.in, &end, c.base), c.value) << c.in;
        EXPECT_EQ(end - c.in, c.consumed) << c.in;
    }
}

TEST(U16, StrToDAndWholeTextParsers)
{
    const char* end = nullptr;
    EXPECT_EQ(crt::StrToD(" -1.5e2x", &end), -150.0);
    EXPECT_EQ(*end, 'x');
    // With no number at all, end is set back to the start of the text.
    EXPECT_EQ(crt::StrToD("abc", &end), 0.0);
    EXPECT_STREQ(end, "abc");
    EXPECT_TRUE(std::isinf(crt::StrToD("1e999", nullptr)));
    EXPECT_EQ(crt::StrToD("1e-999", nullptr), 0.0);

    int32_t i = 0;
    // ParseInt and ParseDouble accept only a whole text. A trailing space, a suffix, an empty text
    // or a value past the int32 range makes them return false.
    EXPECT_TRUE(crt::ParseInt(std::string_view("-17"), i));
    EXPECT_EQ(i, -17);
    EXPECT_FALSE(crt::ParseInt(std::string_view("17 "), i));
    EXPECT_FALSE(crt::ParseInt(std::string_view("2147483648"), i));
    EXPECT_TRUE(crt::ParseInt(std::u16string_view(u"+5"), i));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(crt::ParseInt(std::u16string_view(u"\xFF15"), i)); // full-width digit
    double d = 0;
    EXPECT_TRUE(crt::ParseDouble(std::u16string_view(u"0.25"), d));
    EXPECT_EQ(d, 0.25);
    EXPECT_FALSE(crt::ParseDouble(std::string_view(""), d));
    EXPECT_FALSE(crt::ParseDouble(std::string_view("1.0f"), d));
}

TEST(U16, FormatConversions)
{
    struct Case
    {
        std::u16string got, want;
    } cases[] = {
        {crt::FormatU16(u"%d|%5d|%-5d|%05d|%+d", 42, 42, 42, -42, 7), u"42|   42|42   |-0042|+7"},
        {crt::FormatU16(u"%d", INT_MIN), u"-2147483648"},
        {crt::FormatU16(u"%u %x %X %04x", 4294967295u, 255u, 255u, 10u), u"4294967295 ff FF 000a"},
        {crt::FormatU16(u"%s/%ls", "ab",
                        u"\x3042"
                        u"c"),
         u"ab/\x3042"
         u"c"},
        {crt::FormatU16(u"[%5s][%-4s][%.2s]", "ab", "x", "hello"), u"[   ab][x   ][he]"},
        {crt::FormatU16(u"%f %.2f %8.3f %g %g", 1.5, 2.0, 3.14159, 0.5, 1e-5),
         u"1.500000 2.00    3.142 0.5 1e-05"},
        {crt::FormatU16(u"%c%c %% %lld %zu", 'A', 0x3042, 1234567890123LL, size_t(9)),
         u"A\x3042 % 1234567890123 9"},
        {crt::FormatU16(u"%*d|%.*f", 4, 1, 1, 0.25), u"   1|0.2"},
        {crt::FormatU16(u"%03d", 7), u"007"},
        {crt::FormatU16(u"%q %"), u"%q %"},
        {crt::FormatU16(u"%s %ls", static_cast<const char*>(nullptr),
                        static_cast<const char16_t*>(nullptr)),
         u"(null) (null)"},
    };
    // The cases cover flags, width and precision, and %ls for UTF-16. A '*' takes width or
    // precision from the arguments, so '%.*f' with 1 and 0.25 gives 0.2. Unknown directives are
    // copied as text, and null strings print as (null).
    for (auto& c : cases)
        EXPECT_EQ(crt::U16ToUtf8(c.got), crt::U16ToUtf8(c.want));
}

TEST(U16, BoundedFormatCutsAndReportsTheFullLength)
{
    char16_t buf[6];
    // The call returns 9, the full length of '1234-5678', while the 6-unit buffer keeps the first
    // five units and a terminator.
    EXPECT_EQ(crt::FormatU16(buf, 6, u"%d-%d", 1234, 5678), 9u);
    EXPECT_EQ(std::u16string(buf), u"1234-");
    // A null buffer with size 0 only measures: 12 needs 2 units.
    EXPECT_EQ(crt::FormatU16(nullptr, 0, u"%d", 12), 2u);
}

} // namespace
