// Game text: the file's table with every offset checked, the built-in texts
// by language column, and the loader's road from the language folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gamedata/GameText.h"

namespace
{
using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& kBytes, size_t uiAt, uint32_t uiValue)
{
    for (int i = 0; i < 4; ++i)
        kBytes[uiAt + i] = uint8_t(uiValue >> (8 * i));
}

// A game text file: count, table offset 8, the entries, the texts (an empty
// optional text leaves its entry 0).
Bytes BuildGameText(const std::vector<std::u16string>& kTexts)
{
    const size_t uiTable = 8;
    Bytes kBytes(uiTable + 4 * kTexts.size(), 0);
    PutU32(kBytes, 0, uint32_t(kTexts.size()));
    PutU32(kBytes, 4, uint32_t(uiTable));
    for (size_t i = 0; i < kTexts.size(); ++i)
    {
        if (kTexts[i].empty())
            continue;
        PutU32(kBytes, uiTable + 4 * i, uint32_t(kBytes.size() - uiTable));
        for (char16_t c : kTexts[i])
        {
            kBytes.push_back(uint8_t(c));
            kBytes.push_back(uint8_t(c >> 8));
        }
        kBytes.push_back(0);
        kBytes.push_back(0);
    }
    return kBytes;
}

class TestGameText : public CGameText
{
public:
    using CGameText::CGameText;
};

TEST(GameText, ThreeEntriesWithAGap)
{
    TestGameText kText;
    const Bytes kFile = BuildGameText({u"Zero", u"", u"Two"});
    ASSERT_TRUE(kText.Parse(kFile.data(), kFile.size()));
    EXPECT_EQ(kText.GetCount(), 3u);
    EXPECT_EQ(std::u16string(kText.GetText(0)), u"Zero");
    EXPECT_EQ(std::u16string(kText.GetText(1)), u""); // an entry of 0 has no text
    EXPECT_EQ(std::u16string(kText.GetText(2)), u"Two");
    EXPECT_EQ(std::u16string(kText.GetText(3)), u"Zero");  // beyond: entry 0's text
    EXPECT_EQ(std::u16string(kText.GetText(-1)), u"Zero"); // a huge id too
    EXPECT_EQ(std::u16string(kText.GetText(10012)), u"Full Screen");
}

TEST(GameText, NineThousandEntriesAndTheLanguageColumns)
{
    std::vector<std::u16string> kTexts;
    for (int i = 0; i < 9000; ++i)
    {
        const std::string kNumber = "t" + std::to_string(i);
        kTexts.emplace_back(kNumber.begin(), kNumber.end());
    }
    const Bytes kFile = BuildGameText(kTexts);
    TestGameText kText;
    ASSERT_TRUE(kText.Parse(kFile.data(), kFile.size()));
    EXPECT_EQ(std::u16string(kText.GetText(8999)), u"t8999");
    EXPECT_EQ(std::u16string(kText.GetText(9000)), u"t0");

    const char16_t* kFullScreen[] = {u"Full Screen", u"Plein Écran", u"Vollbild"};
    struct Case
    {
        int iSetting;
        int iColumn;
    } const kColumns[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {5, 2}};
    for (const Case& kCase : kColumns)
    {
        kText.SetLanguageColumn(kCase.iSetting);
        EXPECT_EQ(kText.GetLanguageColumn(), kCase.iColumn);
        EXPECT_EQ(std::u16string(kText.GetText(10012)), kFullScreen[kCase.iColumn]);
    }
    EXPECT_EQ(std::u16string(kText.GetText(10024)), u"t0");
}

TEST(GameText, DamagedTablesGiveEmptyTextsNeverAReadOutside)
{
    const Bytes kGood = BuildGameText({u"Zero", u"One"});
    // Header damage refuses the table.
    for (auto kDamage : {+[](Bytes& k) { PutU32(k, 0, 0x40000000); }, // count past the end
                         +[](Bytes& k) { PutU32(k, 4, 0xFFFFFFF0); }, // table past the end
                         +[](Bytes& k) { k.resize(6); }})             // no header
    {
        Bytes kBytes = kGood;
        kDamage(kBytes);
        TestGameText kText;
        EXPECT_FALSE(kText.Parse(kBytes.data(), kBytes.size()));
        EXPECT_FALSE(kText.IsLoaded());
        EXPECT_EQ(std::u16string(kText.GetText(1)), u"");
        EXPECT_EQ(std::u16string(kText.GetText(10001)), u"Quit To Desktop");
    }

    // An entry pointing outside the file has no text; a text cut by the end
    // of the file stops there.
    Bytes kBytes = kGood;
    kBytes.resize(kBytes.size() - 6); // "One" keeps its first unit only
    PutU32(kBytes, 8, 0x7FFFFFFF);    // entry 0 points far outside
    TestGameText kText;
    ASSERT_TRUE(kText.Parse(kBytes.data(), kBytes.size()));
    EXPECT_EQ(std::u16string(kText.GetText(0)), u"");
    EXPECT_EQ(std::u16string(kText.GetText(1)), u"O");
    EXPECT_EQ(std::u16string(kText.GetText(5)), u"");

    // No entries at all: nothing is read for an unknown id.
    const Bytes kEmpty = BuildGameText({});
    TestGameText kNone;
    ASSERT_TRUE(kNone.Parse(kEmpty.data(), kEmpty.size()));
    EXPECT_EQ(std::u16string(kNone.GetText(7)), u"");
}

TEST(GameText, FixedTextsByIndex)
{
    std::vector<std::u16string> kTexts(623);
    for (int i = 314; i <= 323; ++i)
        kTexts[size_t(i)] = u"fixed" + std::u16string(1, char16_t(u'a' + (i - 314)));
    kTexts[622] = u"last";
    kTexts[0] = u"zero";
    const Bytes kFile = BuildGameText(kTexts);
    TestGameText kText;
    ASSERT_TRUE(kText.Parse(kFile.data(), kFile.size()));
    EXPECT_EQ(std::u16string(kText.GetFixedText(0)), u"fixeda");
    EXPECT_EQ(std::u16string(kText.GetFixedText(9)), u"fixedj");
    EXPECT_EQ(std::u16string(kText.GetFixedText(10)), u"last");
    EXPECT_EQ(std::u16string(kText.GetFixedText(11)), u"");
}
} // namespace
