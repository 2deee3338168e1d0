/*
 * Checks the skill data manager and its combo tables: records and names read from files, lookups
 * by id and by kind, how cut or malformed files are read, and the category and learned-skill
 * counts that drive achievements. Some tests go through ItemTestWorld so the loader and game-state
 * record exist; others build a bare manager and hand it bytes directly.
 */
#include "items/skills/SkillDataManager.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/gamedata/GameStateRecord.h"
#include "tests/items/ItemTestWorld.h"
#include "tests/support/ItemTableBuilders.h"

namespace
{
using tables::Bytes;

// Four skills of which only the first two have both a name id and a kind; c and d each lack one,
// and the category counts rely on that. b lies in categories 0x1 and 0x2 and is the companion
// skill.
std::vector<tables::Skill> FourSkills()
{
    tables::Skill a;
    a.id = 0;
    a.nameId = 10;
    a.kind = 1;
    a.categories = 0x1;
    a.attributes = 0x3;
    a.damage = 250;
    a.fixedDamage = 1;
    tables::Skill b;
    b.id = 1;
    b.nameId = 11;
    b.kind = 12;
    b.categories = 0x3;
    b.attributes = 0x10;
    b.companion = 1;
    tables::Skill c; // no name: not counted
    c.id = 2;
    c.kind = 2;
    c.categories = 0x1;
    tables::Skill d; // no kind: not counted
    d.id = 3;
    d.nameId = 13;
    d.categories = 0x1;
    return {a, b, c, d};
}
} // namespace

TEST(SkillData, RecordsNamesAndKindClasses)
{
    ItemTestWorld world;
    std::vector<tables::Skill> skills = FourSkills();
    // The copy shares id 0 but has kind 13; the expectation of kind 1 below shows the first record
    // with an id wins.
    tables::Skill dup = skills[0];
    dup.kind = 13;
    skills.push_back(dup); // a repeated id keeps the first
    tables::Skill kind4;
    kind4.id = 5;
    kind4.kind = 4;
    tables::Skill kind20;
    kind20.id = 6;
    kind20.kind = 20;
    skills.push_back(kind4);
    skills.push_back(kind20);
    // Only name ids 10 and 11 get text, so GetSkillName(12) has nothing to return.
    world.LoadSkills(skills, {{10, u"Cut"}, {11, u"Thrust"}});

    const CSkillDataManager& m = *GetSkillDataManager();
    ASSERT_NE(m.GetSkillData(0), nullptr);
    EXPECT_EQ(m.GetSkillData(0)->sKind, 1);
    EXPECT_EQ(m.GetSkillData(0)->sDamage, 250);
    EXPECT_EQ(m.GetSkillData(0)->ucFixedDamage, 1);
    EXPECT_EQ(m.GetSkillData(1)->usCategories, 3);
    EXPECT_EQ(std::u16string(m.GetSkillDisplayName(1)), u"Thrust");
    EXPECT_EQ(m.GetSkillData(99), nullptr);
    EXPECT_EQ(m.GetSkillName(12), nullptr);

    struct Case
    {
        int32_t skill;
        int kindClass;
    };
    // Kind 1 gives class 1 and kind 12 class 2, while kinds 4 and 20, a skill with no kind and an
    // unknown id all give class 0.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{5, 0}, Case{6, 0}, Case{3, 0}, Case{77, 0}})
        EXPECT_EQ(GetSkillKindClass(c.skill), c.kindClass) << c.skill;
    EXPECT_TRUE(IsPlainSkill(0));
    EXPECT_FALSE(IsPlainSkill(1));
    EXPECT_TRUE(IsCompanionSkill(1));
    EXPECT_FALSE(IsCompanionSkill(77));
    EXPECT_TRUE(IsUnflaggedTargetKind(1));
    EXPECT_FALSE(IsUnflaggedTargetKind(13));
    EXPECT_TRUE(IsActingTargetKind(13));
    EXPECT_TRUE(IsStandaloneKind(16));
    EXPECT_FALSE(IsStandaloneKind(17));
}

TEST(SkillData, NamesAreAlwaysTerminated)
{
    // Entries as the file lays them out: id, unit count, units.
    Bytes b;
    // Three entries: an empty name, a name stored without a terminator, and a name with a zero in
    // the middle; each must read back as a terminated string.
    tables::U16(b, 3);
    tables::U16(b, 1); // length 0
    tables::U8(b, 0);
    tables::U16(b, 2); // two units without a terminator
    tables::U8(b, 2);
    tables::U16(b, u'A');
    tables::U16(b, u'B');
    tables::U16(b, 3); // a zero inside the stored units ends the text
    tables::U8(b, 3);
    tables::U16(b, u'C');
    tables::U16(b, 0);
    tables::U16(b, u'D');
    CSkillDataManager m;
    m.ReadSkillNames(b.data(), b.size());
    EXPECT_EQ(std::u16string(m.GetSkillName(1)), u"");
    EXPECT_EQ(std::u16string(m.GetSkillName(2)), u"AB");
    EXPECT_EQ(std::u16string(m.GetSkillName(3)), u"C");
}

TEST(SkillData, CutFilesKeepWholeRecords)
{
    const Bytes data = tables::SkillData(FourSkills());
    const Bytes names = tables::SkillNames({{1, u"One"}, {2, u"Two"}});
    const Bytes combos = tables::ComboTable({{1, 5, 0, 1, {2}, {}}, {2, 6, 0, 1, {}, {1}}});
    // Skill data is 2 bytes then 118-byte records, so a cut keeps only the whole records before
    // it: cut 121 keeps (121 - 2) / 118 = 1 record, and any cut under 2 keeps none.
    for (size_t cut = 0; cut < data.size(); cut += 7)
    {
        CSkillDataManager m;
        m.ReadSkillData(data.data(), cut);
        EXPECT_EQ(m.GetSkillCount(), cut < 2 ? 0 : (cut - 2) / 118) << cut;
    }
    for (size_t cut = 0; cut < names.size(); ++cut)
    {
        CSkillDataManager m;
        m.ReadSkillNames(names.data(), cut);
        // Name 2 is the last entry, so no cut shorter than the file holds it whole.
        EXPECT_EQ(m.GetSkillName(2), nullptr) << cut;
    }
    for (size_t cut = 0; cut < combos.size(); ++cut)
    {
        CComboData d;
        d.Read(combos.data(), cut);
        EXPECT_EQ(d.GetCombo(2), nullptr) << cut;
        // Both combos are starters, but the second is never whole before a cut, so at most the
        // first is listed.
        EXPECT_LE(d.GetStarters().size(), 1u);
    }
}

TEST(SkillData, CombosKeepFirstAndListStartersInFileOrder)
{
    // The fourth field marks a starter: combo 8 has 0 and is left out, while the repeated id 7 is
    // listed twice even though GetCombo keeps its first record.
    const Bytes combos = tables::ComboTable({{7, 3, 70, 1, {8, 9}, {1, 2, 3}},
                                             {8, 4, 80, 0, {}, {}},
                                             {7, 5, 0, 1, {}, {}},
                                             {2, 6, 20, 1, {}, {}}});
    CComboData d;
    d.Read(combos.data(), combos.size());
    ASSERT_NE(d.GetCombo(7), nullptr);
    EXPECT_EQ(d.GetCombo(7)->sSkillId, 3);
    EXPECT_EQ(d.GetCombo(7)->kFollowUps, (std::vector<uint16_t>{8, 9}));
    EXPECT_EQ(d.GetCombo(7)->kSecondList, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(d.GetStarters(), (std::vector<uint16_t>{7, 7, 2}));
}

TEST(SkillData, RequestsLoadEveryFile)
{
    ItemTestWorld world;
    // No separate combo request is made here: the file is picked up while LoadSkills' requests
    // settle, and lands in combo table 2.
    world.loader.AddFile("Skill/Combo/GE", tables::ComboTable({{1, 0, 0, 1, {}, {}}}));
    world.LoadSkills(FourSkills(), {{10, u"Cut"}});
    const CSkillDataManager& m = *GetSkillDataManager();
    EXPECT_TRUE(m.IsSkillDataLoaded());
    EXPECT_TRUE(m.AreSkillNamesLoaded());
    EXPECT_TRUE(m.GetComboData(2)->IsLoaded());
    EXPECT_NE(m.GetComboData(2)->GetCombo(1), nullptr);
    EXPECT_FALSE(m.GetComboData(0)->IsLoaded()); // its file is missing
    // Index 8 has no combo table at all, where index 0 has one that stayed unloaded.
    EXPECT_EQ(m.GetComboData(8), nullptr);
}

TEST(SkillData, CategoryCountsAndAchievements)
{
    ItemTestWorld world;
    CheckCategoryAchievements(); // no skill data: no category is complete
    EXPECT_TRUE(world.achievements.m_kUnlocked.empty());

    std::vector<tables::Skill> skills = FourSkills();
    tables::Skill late; // five records: ids 0-4 are counted, 40 never
    late.id = 40;
    late.nameId = 10;
    late.kind = 1;
    late.categories = 0x1;
    skills.push_back(late);
    world.LoadSkills(skills, {});
    // Counting goes by name id, not loaded text, since no names are loaded: category 0x1 holds a
    // and b, 0x2 only b, and c and d drop out for lacking a name or a kind.
    EXPECT_EQ(CountSkillsInCategory(0x1, 0), 2);
    EXPECT_EQ(CountSkillsInCategory(0x2, 0), 1);
    EXPECT_EQ(CountSkillsInCategory(0x1, 1), 1);
    // Learning skill 40 adds nothing because only ids below the record count are counted; once
    // skill 1 is learned as well, categories 0x1 and 0x2 are both complete and two achievements
    // unlock.
    world.record->SetLearnedSkillFlag(0, 0, 1);
    world.record->SetLearnedSkillFlag(0, 40, 1);
    EXPECT_EQ(CountLearnedSkills(0, 0x1), 1);
    CheckCategoryAchievements();
    EXPECT_TRUE(world.achievements.m_kUnlocked.empty());
    world.record->SetLearnedSkillFlag(0, 1, 1);
    CheckCategoryAchievements();
    EXPECT_EQ(world.achievements.m_kUnlocked, (std::vector<int>{10, 11}));
}

TEST(SkillData, SmallHelpers)
{
    // Only the low ten bits are counted: 0xFFFF gives 10, and 0x205 sets bits 0, 2 and 9 for 3.
    EXPECT_EQ(CountAttributeBits(0xFFFF), 10);
    EXPECT_EQ(CountAttributeBits(0x205), 3);
    const int16_t a[] = {4, 7, 9};
    const int16_t b[] = {9, 7};
    // The result follows the first list's order: 4 is not in b but 7 is, so 7 wins over 9 even
    // though b lists 9 first; counts of 0 or 1 limit the search to nothing or to {4}, giving -1.
    EXPECT_EQ(FindCommonEntry(3, a, 2, b), 7);
    EXPECT_EQ(FindCommonEntry(0, a, 2, b), -1);
    EXPECT_EQ(FindCommonEntry(1, a, 2, b), -1);
    int32_t pairs[][2] = {{0, 12}, {1, 9}, {2, 99}, {3, 1}, {4, 9}};
    SortByKindPriority(pairs, 5);
    const int32_t expected[][2] = {{1, 9}, {2, 99}, {4, 9}, {3, 1}, {0, 12}};
    // Only the first value of each pair is compared.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pairs[i][0], expected[i][0]) << i;
}
