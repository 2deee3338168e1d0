/*
 * Tests CNickNameManager against little-endian tables built in memory, together with the
 * statistics it reads from the game state record and from the hooks. Each test gets a new global
 * record. The hooks are saved and replaced by an empty set in SetUp, then restored in TearDown, so
 * a test sets only the hooks it needs. The tests cover the evaluation score, the statistic behind
 * each condition kind, the comparison codes, which entry is selected, the bonus lookup, the
 * collection condition and the refusal of tables whose sizes do not fit.
 */
#include "app/gamedata/NickNameManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/gamedata/GameStateRecord.h"

namespace
{
// One serialized condition takes 7 bytes: a 2-byte kind, a 1-byte comparison code and a 4-byte
// reference value.
struct CondSpec
{
    uint16_t kind;
    uint8_t comparison;
    int32_t value;
};
// One table entry as BuildTable lays it out: the number, a text id, a second text derived as text
// + 1000, nine bonus values bonusBase + 0..8, then the conditions.
struct EntrySpec
{
    uint16_t number;
    uint32_t text;
    std::vector<CondSpec> conditions;
    uint32_t bonusBase = 0;
};

// Appends the low `width` bytes of v, least significant first, and drops the higher bytes; for
// example v = 0x1234 with width 2 appends 0x34 then 0x12.
void PutLe(std::vector<uint8_t>& out, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A table of entries with the same number of conditions each.
std::vector<uint8_t> BuildTable(const std::vector<EntrySpec>& entries, int16_t conditionsPerEntry)
{
    // The layout is a 2-byte entry count and a 2-byte conditions-per-entry header, then per entry
    // 2 + 4 + 4 + 36 + 7·conditions bytes. One entry with one condition gives 4 + 53 = 57 bytes.
    std::vector<uint8_t> out;
    PutLe(out, static_cast<uint16_t>(entries.size()), 2);
    PutLe(out, static_cast<uint16_t>(conditionsPerEntry), 2);
    for (const EntrySpec& e : entries)
    {
        PutLe(out, e.number, 2);
        PutLe(out, e.text, 4);
        // The tests check that the second text comes back as text + 1000, for example 1503 for
        // text 503.
        PutLe(out, e.text + 1000, 4);
        for (uint32_t i = 0; i < 9; ++i)
            PutLe(out, e.bonusBase + i, 4);
        for (int16_t c = 0; c < conditionsPerEntry; ++c)
        {
            // An entry with fewer conditions is padded with kind-0 conditions. Kind 0 is expected
            // to hold even with an unknown comparison, so padding never blocks an entry.
            const CondSpec cs =
                c < static_cast<int16_t>(e.conditions.size()) ? e.conditions[c] : CondSpec{0, 0, 0};
            PutLe(out, cs.kind, 2);
            out.push_back(cs.comparison);
            // The value goes through uint32_t so that negative references are written as
            // two's-complement bytes.
            PutLe(out, static_cast<uint32_t>(cs.value), 4);
        }
    }
    return out;
}

// Turns a byte offset in the record into a counter index relative to gsr::kStatisticCounters, 4
// bytes per counter. The offsets passed in must lie at or past that base and on a 4-byte step from
// it.
void SetCounter(GameStateRecord& r, uint32_t offset, uint32_t value)
{
    r.SetStatisticCounter((offset - gsr::kStatisticCounters) / 4, value);
}

class NickNameTest : public ::testing::Test
{
protected:
    // Replacing the hooks after the record exists means no hook from elsewhere runs while a test
    // computes statistics.
    void SetUp() override
    {
        CreateGameStateRecord();
        record = GetGameStateRecord();
        savedHooks = GetGameStateRecordHooks();
        GetGameStateRecordHooks() = GameStateRecordHooks{};
    }
    void TearDown() override
    {
        GetGameStateRecordHooks() = savedHooks;
        DestroyGameStateRecord();
    }
    CNickNameManager& Names() { return *record->GetNickNameManager(); }

    GameStateRecord* record = nullptr;
    GameStateRecordHooks savedHooks;
};
} // namespace

// Each case gives the evaluation sum and count, the scenario progress and the difficulty, plus the
// expected score. The inline notes give the expected arithmetic: ratio × progress factor × 100
// plus a difficulty bonus, capped at 120.
TEST_F(NickNameTest, EvaluationScore)
{
    struct Case
    {
        float sum, count;
        int progress, difficulty;
        float score;
    };
    const Case cases[] = {
        {5, 0, 300, 2, 20},   // no count: only the difficulty bonus
        {5, 0, 0, 2, 0},      // and nothing at progress 0
        {1, 1, 999, 0, 115},  // 1.1 x 100 + 5
        {1, 1, 950, 0, 115},  // 900-998 as 999
        {1, 1, 100, 1, 35},   // 0.25 x 100 + 10
        {3, 1, 999, 3, 120},  // capped
        {1, 1, 1200, 0, 115}, // progress above 999 counts as 999
        {1, 1, 100, 9, 55},   // difficulty above 3 takes the highest bonus
        {1, 1, -5, -2, 100},  // negative progress: no factor, no bonus
    };
    // All four inputs are set on every pass, so no case depends on what the previous one left in
    // the record.
    for (const Case& c : cases)
    {
        record->SetEvaluationSum(c.sum);
        record->SetEvaluationCount(c.count);
        // The cast means -5 reaches the record as a wrapped unsigned value. That case expects the
        // plain ratio × 100 with no bonus.
        record->SetScenarioProgress(static_cast<uint16_t>(c.progress));
        record->SetDifficulty(static_cast<int8_t>(c.difficulty));
        EXPECT_FLOAT_EQ(record->GetEvaluationScore(), c.score) << c.progress << " " << c.difficulty;
    }
}

TEST_F(NickNameTest, ConditionKindsReadTheirStatistics)
{
    // Counters are written at byte offsets. Kind 8 is then expected to read 7 (offset 608) and
    // kind 35 to read 9 (offset 688).
    SetCounter(*record, 608, 7);
    SetCounter(*record, 688, 9);
    SetCounter(*record, 640, 1);
    SetCounter(*record, 644, 2);
    SetCounter(*record, 660, 0);
    SetCounter(*record, 668, 5);
    record->SetChapterPlayTime(3601);
    record->AddMoney(1234);
    // Keeps the money case meaningful, since a money value of 0 could not be told apart from the
    // unknown-kind default.
    ASSERT_GT(record->GetMoney(), 0);
    record->SetDifficulty(-1);
    record->SetScenarioProgress(999);
    record->Data()[gsr::kCompanionObjectCount] = 4;
    record->Data()[gsr::kCompanionKept] = 3;

    struct Case
    {
        uint16_t kind;
        int64_t statistic;
    };
    // Kinds 7, 12 and 27 read 0 here because their hooks are still unset. Kind 38 returns the
    // signed difficulty -1 unchanged, kinds 10 and 11 return the companion counts, and the unknown
    // kind 65535 yields 0.
    const Case cases[] = {{2, 0},  {5, 2},   {6, 66}, {7, 0},    {8, 7},  {10, 3},
                          {11, 4}, {12, 0},  {17, 0}, {27, 0},   {35, 9}, {36, record->GetMoney()},
                          {37, 1}, {38, -1}, {39, 0}, {65535, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Names().GetStatistic(c.kind), c.statistic) << c.kind;

    // Comparisons: 0 >=, 1 <=, 2 ==, 3 !=, anything else fails.
    const struct
    {
        uint8_t comparison;
        int32_t reference;
        bool holds;
    } compares[] = {{0, 7, true}, {0, 8, false}, {1, 7, true}, {1, 6, false},
                    {2, 7, true}, {3, 7, false}, {3, 1, true}, {4, 7, false}};
    for (const auto& c : compares)
        EXPECT_EQ(Names().TestCondition({8, c.comparison, c.reference}), c.holds)
            << int(c.comparison) << " " << c.reference;
    // Kind 0 holds even with comparison code 9, which would fail for any other kind.
    EXPECT_TRUE(Names().TestCondition({0, 9, 0}));

    // Action scripts and partners through their hooks.
    GameStateRecordHooks& h = GetGameStateRecordHooks();
    h.pfnHasActionScriptManager = [] { return true; };
    // Kind 7 is expected to read 41 from 41.9, so the evaluation value is truncated and not
    // rounded.
    h.pfnGetAsEvaluationValue = [] { return 41.9f; };
    h.pfnGetAsCountValue = [] { return 12; };
    h.pfnGetAsLabelValue = [](uint32_t label) { return static_cast<uint16_t>(label); };
    // Only ids 394 and 395 have save records, at indices 5 and 6. Any other id maps to -1.
    h.pfnGetNpcSaveIndex = [](int32_t id) { return id == 394 ? 5 : id == 395 ? 6 : -1; };
    // Field 0 of an NPC record decides whether the partner counts as met. 10 counts and 9 does
    // not, so only record 5's field 6 value (30) enters the average.
    record->NpcRecord(5)[0] = 10;
    record->NpcRecord(5)[6] = 30;
    record->NpcRecord(6)[0] = 9; // not met: left out
    record->NpcRecord(6)[6] = 50;
    EXPECT_EQ(Names().GetStatistic(7), 41);
    EXPECT_EQ(Names().GetStatistic(27), 12);
    EXPECT_EQ(Names().GetStatistic(12), 0) << "no partner entries: no division by zero";
    h.pfnGetPartnerEntryCount = [] { return 2; };
    // The divisor is the partner entry count from the hook, not the number of partners met: 30 / 2
    // = 15, and record 6's 50 is excluded.
    EXPECT_EQ(Names().GetStatistic(12), 15);
}

TEST_F(NickNameTest, SelectionBonusAndCollection)
{
    SetCounter(*record, 608, 7);
    // With the kind-8 statistic at 7, entries 11 and 12 both hold. Entry 13 depends on the
    // collection statistic, which is 0 until a nickname counter is set.
    const std::vector<EntrySpec> entries = {
        {10, 500, {{8, 0, 100}, {0, 0, 0}}, 0}, // fails: 7 < 100
        {11, 501, {{8, 0, 5}, {8, 1, 7}}, 100}, // holds
        {12, 502, {{8, 2, 7}, {0, 0, 0}}, 200}, // holds too, but later
        {13, 503, {{1, 2, 1}, {0, 0, 0}}, 300}, // collection
    };
    const std::vector<uint8_t> table = BuildTable(entries, 2);
    ASSERT_TRUE(Names().ParseTable(table.data(), table.size()));
    // The last index is the entry count minus one: 3 for four entries.
    EXPECT_EQ(Names().GetLastNickNameIndex(), 3);
    EXPECT_EQ(Names().GetNickNameNumber(), 11) << "the first entry whose conditions hold";
    // The text getters take an entry index, not a nickname number. Index 4 is past the end and
    // yields 0.
    EXPECT_EQ(Names().GetNickNameEntryText(2), 502u);
    EXPECT_EQ(Names().GetNickNameEntrySecondText(3), 1503u);
    EXPECT_EQ(Names().GetNickNameEntryText(4), 0u);

    record->SetStartChoice(1);
    record->SetDifficulty(3);
    // The selected entry 11 has bonusBase 100, so 107 is its value at position 7.
    EXPECT_EQ(Names().GetNickNameBonus(), 107) << "the eighth value";
    GetGameStateRecordHooks().pfnGetCompanionCount = [] { return 2; };
    // Two companions add 200 on top of the table value: 107 + 200 = 307.
    EXPECT_EQ(Names().GetNickNameBonus(), 307);
    record->SetStartChoice(7); // no such value: no bonus from the table
    EXPECT_EQ(Names().GetNickNameBonus(), 200);

    // With no entry holding, the last entry is the answer.
    SetCounter(*record, 608, 0);
    // With the statistic at 0, entry 10 (0 >= 100), entry 11 (0 >= 5) and entry 12 (0 == 7) fail.
    // Entry 13 fails on a collection statistic of 0, so the last entry is the fallback.
    EXPECT_EQ(Names().GetNickNameNumber(), 13);

    // Collection: earned counters of numbers 0..count-2; at least count-3.
    CNickNameManager::Condition collect{1, 2, 1};
    EXPECT_FALSE(Names().TestCondition(collect)) << "none earned: statistic 0";
    record->SetNickNameCounter(1, 1);
    EXPECT_TRUE(Names().TestCondition(collect));
    record->SetNickNameCounter(0, 1);
    EXPECT_FALSE(Names().TestCondition(collect)) << "nickname 0 earned fails it";
    EXPECT_TRUE(Names().TestCondition({1, 2, 0}) == false);
}

TEST_F(NickNameTest, TablesThatDoNotFitAreRefused)
{
    // One entry with one condition, 57 bytes in all.
    const std::vector<uint8_t> good = BuildTable({{1, 2, {{0, 0, 0}}}}, 1);
    ASSERT_TRUE(Names().ParseTable(good.data(), good.size()));
    EXPECT_EQ(Names().GetEntries().size(), 1u);

    std::vector<uint8_t> shortTable(good.begin(), good.end() - 1);
    EXPECT_FALSE(Names().ParseTable(shortTable.data(), shortTable.size()));
    // A refused table also clears the entries left by the earlier good parse.
    EXPECT_TRUE(Names().GetEntries().empty());

    std::vector<uint8_t> bigCount = good;
    // The count becomes 0x7FFF = 32767 entries, far more than 57 bytes can hold.
    bigCount[0] = 0xFF;
    bigCount[1] = 0x7F;
    EXPECT_FALSE(Names().ParseTable(bigCount.data(), bigCount.size()));

    std::vector<uint8_t> negativeConditions = good;
    // Byte 3 is the high byte of the conditions-per-entry field. 0x80 makes it 0x8001, which is
    // negative as an int16.
    negativeConditions[3] = 0x80;
    EXPECT_FALSE(Names().ParseTable(negativeConditions.data(), negativeConditions.size()));

    // A header only: zero entries with 5 conditions each. This is accepted as empty, and every
    // lookup then reports no entry.
    const uint8_t none[] = {0, 0, 5, 0};
    EXPECT_TRUE(Names().ParseTable(none, sizeof(none))) << "a count below 1 is an empty table";
    EXPECT_EQ(Names().GetLastNickNameIndex(), -1);
    EXPECT_EQ(Names().SelectNickName(), nullptr);
    EXPECT_EQ(Names().GetNickNameNumber(), -1);
    // Three bytes cannot hold the 4-byte header, so even an empty table is refused.
    EXPECT_FALSE(Names().ParseTable(none, 3));

    EXPECT_FALSE(Names().Load()) << "no loader";
}
