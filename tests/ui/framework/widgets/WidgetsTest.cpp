/*
 * Exercises the UI widget helpers: CUIKeyCurve's keyed interpolation stepped by GetUIFrameStep,
 * the CUIChipUVMT chip table parsed from a raw byte buffer and queried for records, UVs and grid
 * layout, and the UI sound helpers played against a fake sound manager. The chip tests share a
 * fixture that creates the table before each test and destroys it after, so each test parses into
 * a fresh table. Byte buffers are built in host byte order from float arrays, eight floats per
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/GameFakes.h"
#include "ui/framework/widgets/UIChipUVMT.h"
#include "ui/framework/widgets/UIKeyCurve.h"
#include "ui/framework/widgets/UISound.h"

namespace
{

TEST(UIKeyCurve, SinglePrecisionOracles)
{
    CUIKeyCurve kFade(2);
    EXPECT_EQ(kFade.AddKey(0.0f, 0.0f), 0); // overwrites the initial key
    EXPECT_EQ(kFade.AddKey(0.5f, 1.0f), 1);
    for (int i = 0; i < 7; ++i)
        kFade.Advance();
    EXPECT_FLOAT_EQ(kFade.Evaluate(), 7.0f / 15.0f);
    for (int i = 7; i < 15; ++i)
        kFade.Advance();
    EXPECT_EQ(kFade.GetTime(), 0.5f);
    EXPECT_EQ(kFade.Evaluate(), 1.0f);
    EXPECT_FALSE(kFade.m_bFinished);
    // Reaching the last key's time does not finish the curve. Only an Advance taken from there
    // sets m_bFinished, and the time stays at 0.5.
    kFade.Advance();
    EXPECT_TRUE(kFade.m_bFinished);
    EXPECT_EQ(kFade.GetTime(), 0.5f);

    CUIKeyCurve kCount(2);
    kCount.AddKey(1.0f, 100.0f);
    float fTime = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        if (i == 15)
        {
            EXPECT_EQ(kCount.Evaluate(), 50.0f);
        }
        fTime += GetUIFrameStep();
        kCount.Advance();
    }
    // Thirty float steps add up to slightly more than 1, yet the curve reports exactly 1, so its
    // time stops at the last key instead of accumulating freely.
    EXPECT_EQ(fTime, 1.0000004f);
    EXPECT_TRUE(kCount.m_bFinished);
    EXPECT_EQ(kCount.GetTime(), 1.0f);
    EXPECT_EQ(kCount.Evaluate(), 100.0f);
}

TEST(UIKeyCurve, EdgeKeys)
{
    // A curve holding only its initial key evaluates to 0 and finishes on its first Advance
    // without moving its time.
    CUIKeyCurve kFresh(1);
    EXPECT_EQ(kFresh.Evaluate(), 0.0f);
    kFresh.Advance();
    EXPECT_TRUE(kFresh.m_bFinished);
    EXPECT_EQ(kFresh.GetTime(), 0.0f);

    // Two keys at one time: the later one's value, no division by zero.
    CUIKeyCurve kStep(3);
    kStep.AddKey(0.5f, 1.0f);
    kStep.AddKey(1.0f, 2.0f);
    kStep.SetKey(2, {0.5f, 3.0f});
    kStep.Finish();
    EXPECT_EQ(kStep.GetTime(), 0.5f); // SetKey on the last index moved the end
    EXPECT_EQ(kStep.Evaluate(), 3.0f);
    kStep.Reset();
    EXPECT_FALSE(kStep.m_bFinished);
    EXPECT_EQ(kStep.Evaluate(), 0.0f);

    // Key 0 moved later: before it, its own value.
    CUIKeyCurve kLate(2);
    kLate.SetKey(0, {0.5f, 4.0f});
    kLate.AddKey(1.0f, 8.0f);
    EXPECT_EQ(kLate.Evaluate(), 4.0f);
    kLate.SetKey(7, {0.0f, 0.0f}); // beyond the keys: ignored
    EXPECT_EQ(kLate.GetKeyCount(), 2u);
}

// Builds a chip file of 32-byte records, eight floats each in the order noted below, with the
// record index as its width so the records can be told apart, followed by uiExtra filler bytes of
// 0xEE.
std::vector<uint8_t> ChipFile(size_t uiRecords, size_t uiExtra = 0)
{
    std::vector<uint8_t> kBytes;
    for (size_t i = 0; i < uiRecords; ++i)
    {
        // width, height, left, top, right, bottom, x, y
        const float afFields[8] = {float(i), 32.0f, 0.25f, 0.5f, 0.3125f, 0.53125f, 10.0f, 20.0f};
        const auto* pucFields = reinterpret_cast<const uint8_t*>(afFields);
        kBytes.insert(kBytes.end(), pucFields, pucFields + sizeof(afFields));
    }
    kBytes.insert(kBytes.end(), uiExtra, 0xEE);
    return kBytes;
}

class ChipTable : public ::testing::Test
{
protected:
    void SetUp() override { table = CUIChipUVMT::Create(); }
    void TearDown() override { CUIChipUVMT::Destroy(); }
    CUIChipUVMT* table = nullptr;
};

TEST_F(ChipTable, ParsesAndReordersRecords)
{
    const std::vector<uint8_t> kFile = ChipFile(3, 4); // 100 bytes
    table->Parse(kFile.data(), kFile.size());
    // Three 32-byte records fill 96 bytes; the four trailing bytes are too few for another record
    // and add none.
    ASSERT_EQ(table->GetRecordCount(), 3u);
    const UIChipRecord* pkRecord = table->GetRecord(2);
    EXPECT_EQ(pkRecord->fLeft, 0.25f);
    EXPECT_EQ(pkRecord->fTop, 0.5f);
    EXPECT_EQ(pkRecord->fRight, 0.3125f);
    EXPECT_EQ(pkRecord->fBottom, 0.53125f);
    EXPECT_EQ(pkRecord->fX, 10.0f);
    EXPECT_EQ(pkRecord->fY, 20.0f);
    EXPECT_EQ(pkRecord->fWidth, 2.0f);
    EXPECT_EQ(pkRecord->fHeight, 32.0f);
    // Beyond the table: a zero record, never a read outside it.
    EXPECT_EQ(table->GetRecord(3)->fWidth, 0.0f);
    EXPECT_EQ(table->GetRecord(-1)->fRight, 0.0f);

    // Mirroring both axes swaps left with right and top with bottom, so the returned array reads
    // right, bottom, left, top.
    const float* pfMirrored = table->SelectRecord(0, true, true);
    EXPECT_EQ(pfMirrored[0], 0.3125f);
    EXPECT_EQ(pfMirrored[1], 0.53125f);
    EXPECT_EQ(pfMirrored[2], 0.25f);
    EXPECT_EQ(pfMirrored[3], 0.5f);
    float afUV[4];
    table->GetUV(afUV, 0, false, false);
    EXPECT_EQ(afUV[0], 0.25f);
    EXPECT_EQ(afUV[3], 0.53125f);
}

TEST_F(ChipTable, InsetsOnKnownChips)
{
    // 839 records reach chips 200 and 395, which Parse insets: 200 by 1/512 on every side, and 395
    // by 1/1024 on its left only. Chip 300 keeps the values as read.
    const std::vector<uint8_t> kFile = ChipFile(839);
    table->Parse(kFile.data(), kFile.size());
    const UIChipRecord* pkChip200 = table->GetRecord(200);
    EXPECT_EQ(pkChip200->fLeft, static_cast<float>(0.25 + 1.0 / 512));
    EXPECT_EQ(pkChip200->fTop, static_cast<float>(0.5 + 1.0 / 512));
    EXPECT_EQ(pkChip200->fRight, static_cast<float>(0.3125 - 1.0 / 512));
    EXPECT_EQ(pkChip200->fBottom, static_cast<float>(0.53125 - 1.0 / 512));
    EXPECT_EQ(table->GetRecord(395)->fLeft, static_cast<float>(0.25 + 1.0 / 1024));
    EXPECT_EQ(table->GetRecord(395)->fRight, 0.3125f);
    EXPECT_EQ(table->GetRecord(300)->fLeft, 0.25f);
    // A short file leaves the insets it lacks without target.
    const std::vector<uint8_t> kShort = ChipFile(200);
    table->Parse(kShort.data(), kShort.size());
    EXPECT_EQ(table->GetRecordCount(), 200u);
}

TEST_F(ChipTable, RecordsAddedByIdentifier)
{
    const std::vector<uint8_t> kFile = ChipFile(3);
    table->Parse(kFile.data(), kFile.size());
    // The first AddRecord appends at identifier 3. The one at 6 grows the table to seven records
    // and leaves 4 and 5 with zero width.
    table->AddRecord(3, 0.0f, 0.0f, 0.25f, 0.03125f, 284.0f, 32.0f);
    table->AddRecord(6, 0.0f, 0.0f, 1.0f, 1.0f, 8.0f, 8.0f);
    ASSERT_EQ(table->GetRecordCount(), 7u);
    EXPECT_EQ(table->GetRecord(3)->fWidth, 284.0f);
    EXPECT_EQ(table->GetRecord(5)->fWidth, 0.0f);
    EXPECT_EQ(table->GetRecord(6)->fHeight, 8.0f);
    // A later delivery replaces everything.
    table->Parse(kFile.data(), kFile.size());
    EXPECT_EQ(table->GetRecordCount(), 3u);
}

TEST_F(ChipTable, GridLayout)
{
    std::vector<uint8_t> kFile;
    for (int i = 0; i < 2; ++i)
    {
        const float afFields[8] = {10.0f, 5.0f, 0, 0, 1, 1, 0, 0};
        const auto* pucFields = reinterpret_cast<const uint8_t*>(afFields);
        kFile.insert(kFile.end(), pucFields, pucFields + 32);
    }
    table->Parse(kFile.data(), kFile.size());
    // Both chips are 10 by 5, so the 2-by-2 grid anchored at (100, 50) fills row by row, stepping
    // 10 across the columns and 5 down the rows.
    const int32_t aiChips[4] = {0, 1, 1, 0};
    UISizedRect akRects[4];
    LayoutChipGrid(akRects, 100.0f, 50.0f, 2, 2, aiChips);
    const float afExpected[4][2] = {{100, 50}, {110, 50}, {100, 55}, {110, 55}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(akRects[i].fX, afExpected[i][0]) << i;
        EXPECT_EQ(akRects[i].fY, afExpected[i][1]) << i;
        EXPECT_EQ(akRects[i].fWidth, 10.0f);
    }
}

TEST(UISounds, GroupsAndVariants)
{
    EXPECT_FALSE(PlayUIDecideSound(0)); // no sound manager yet
    // Once the fake exists, each call within its group's variants plays and is recorded. Cancel
    // variant 2, effect variant 7 and cursor variant 3 fall outside their groups and record
    // nothing, so only four ids are logged.
    fakes::FakeSoundManager kSound;
    EXPECT_TRUE(PlayUIDecideSound(2));
    EXPECT_TRUE(PlayUICursorSound(2));
    EXPECT_TRUE(PlayUICancelSound(1));
    EXPECT_FALSE(PlayUICancelSound(2));
    EXPECT_TRUE(PlayUIEffectSound(6));
    EXPECT_FALSE(PlayUIEffectSound(7));
    EXPECT_FALSE(PlayUICursorSound(3));
    EXPECT_EQ(kSound.m_kPlayed, (std::vector<int>{104, 133, 108, 121}));
}

} // namespace
