/*
 * Checks FormatWideString, which writes a char16_t string from a format and a list of values: %d
 * takes a number, %s a string, and a directive with no value of its kind stays in the output.
 * Output is cut to the buffer size and the return value counts the characters written.
 */
#include "app/gamedata/FormatWideString.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatWideString, DirectivesTakeValuesOfTheirKind)
{
    char16_t out[64];
    struct Case
    {
        const char16_t* format;
        std::u16string expected;
    };
    const Case kCases[] = {
        {u"Lv %d", u"Lv 7"},
        {u"[%5d]", u"[    7]"},
        {u"%s learned", u"%s learned"}, // the first value is a number: kept as written
        {u"100%!", u"100%!"},
        {u"%5x", u"%x"},
        {u"%d %d %d", u"7 -3 %d"}, // a missing value leaves the directive
    };
    for (const Case& c : kCases)
    {
        FormatWideString(out, 64, c.format, {7, -3});
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    FormatWideString(out, 64, u"Got %s!", {u"Swallow Cut"});
    EXPECT_EQ(std::u16string(out), u"Got Swallow Cut!");
}

TEST(FormatWideString, OutputIsBounded)
{
    char16_t out[8];
    // An 8-unit buffer holds 7 characters and the terminator, so width 900 yields 7 spaces.
    EXPECT_EQ(FormatWideString(out, 8, u"%900d", {1}), 7u);
    EXPECT_EQ(std::u16string(out), u"       ");
    EXPECT_EQ(FormatWideString(out, 4, u"abcdef", {}), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(FormatWideString(out, 0, u"abc", {}), 0u);
}
