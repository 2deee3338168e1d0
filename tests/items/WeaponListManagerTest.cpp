/*
 * Tests the weapon list manager's readers for its nine weapon tables and the lookups over them.
 * Table bytes built in memory are first handed straight to each Read method, and then LoadTables
 * reads the files placed in a TestLoader folder. Cases cover duplicate ids, counts below one,
 * files cut at every length, id lookups limited by the table count, and how a missing, empty or
 * short file sets each table's load state.
 */
#include "items/weapons/WeaponListManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "items/ItemLog.h"
#include "tests/items/TestLoader.h"
#include "tests/support/GameFakes.h"
#include "tests/support/ItemTableBuilders.h"

namespace
{
using tables::Bytes;

// All nine tables, small and complete.
void AddAllTables(TestLoader& loader)
{
    // Blade 3 points at name index 1 and plate parameter 40, which match the second name and the
    // one plate record below, so LoadTables can check both through it.
    tables::Blade a;
    a.id = 3;
    a.nameIndex = 1;
    a.attack = 12;
    a.plateParam = 40;
    tables::Blade b;
    b.id = 9;
    loader.AddFile("Weapon/BladeList", tables::BladeList({a, b}));
    tables::Part part;
    part.words[0] = 100;
    loader.AddFile("Weapon/BladePartsList", tables::BladePartsList({part}));
    // Object files are looked up by position: this entry with value 7 comes back as object 0.
    loader.AddFile("Weapon/BladeObjectList", tables::BladeObjectList({{7, "Blade07.nif"}}));
    loader.AddFile("Weapon/BladePartsObjectList",
                   tables::BladePartsObjectList({{1, 2, "Tsuba01.nif"}}));
    loader.AddFile("$/Weapon/Bladename", tables::BladeNames({u"Oak", u"Ash"}));
    loader.AddFile("Weapon/NPCWeaponDataList", tables::NpcWeaponDataList({{}}));
    loader.AddFile("Weapon/BladeOffset", tables::BladeOffsets({{0, 1.0f}}));
    loader.AddFile("Weapon/WeaponExpRate", tables::WeaponExpRates({100, 300}));
    loader.AddFile("Weapon/UIInfoPlateParam", tables::InfoPlateParams({{40, 1, 2, 3, 4}}));
}
} // namespace

TEST(WeaponTables, BladeListGoldenBytes)
{
    tables::Blade k;
    k.id = 0x0102;
    k.nameIndex = -1;
    k.attack = 5;
    k.objects[0] = 0x0A0B;
    const Bytes bytes = tables::BladeList({k});
    // Three bytes before one 38-byte record.
    ASSERT_EQ(bytes.size(), 3u + 38u);
    const Bytes head = {0xEE, 0x01, 0x00, 0x02, 0x01, 0xFF, 0xFF, 0x05, 0x00};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), head);
    // objects[0] sits at record offset 30, low byte first.
    EXPECT_EQ(bytes[3 + 30], 0x0B);
    EXPECT_EQ(bytes[3 + 31], 0x0A);

    CWeaponListManager m;
    ASSERT_TRUE(m.ReadBladeList(bytes.data(), bytes.size()));
    const BladeRecord* blade = m.FindBlade(0x0102);
    ASSERT_NE(blade, nullptr);
    EXPECT_EQ(blade->GetNameIndex(), -1);
    EXPECT_EQ(blade->GetAttack(), 5);
    EXPECT_EQ(blade->GetDurability(), 3);
    EXPECT_EQ(blade->GetPartObject(0), 0x0A0B);
    // An object slot left unset reads back as 0xFFFF.
    EXPECT_EQ(blade->GetPartObject(1), 0xFFFF);
    // Record bytes outside the listed fields stay zero.
    EXPECT_EQ(blade->GetLevel(), 0);
    EXPECT_EQ(blade->GetExperience(), 0u);
}

TEST(WeaponTables, DuplicateBladeKeepsTheFirstAndExtrasFollow)
{
    tables::Blade first;
    first.id = 4;
    first.attack = 1;
    first.shopWord = 1;
    first.plateParam = 77;
    first.recordBook = 0xFFFF;
    tables::Blade second = first;
    second.attack = 2;
    second.shopWord = 0;
    const Bytes bytes = tables::BladeList({first, second});
    CWeaponListManager m;
    m.ReadBladeList(bytes.data(), bytes.size());
    // The second record with id 4 is dropped whole: both the attack and the extra fields are the
    // first's.
    EXPECT_EQ(m.FindBlade(4)->GetAttack(), 1);
    EXPECT_EQ(m.FindBladeExtra(4)->usShopWord, 1);
    EXPECT_EQ(m.FindBladeExtra(4)->usPlateParamId, 77);
    EXPECT_EQ(m.FindBladeExtra(4)->usRecordBookWord, 0xFFFF);
    EXPECT_EQ(m.GetLastBladeId(), 4);
    EXPECT_EQ(m.FindBlade(5), nullptr);
}

TEST(WeaponTables, CountsBelowOneGiveEmptyTables)
{
    for (int16_t count : {0, -1, -32768})
    {
        CWeaponListManager m;
        tables::Blade k;
        // The header count is overridden; the reader still reports success but keeps no blade, so
        // the count is taken as signed.
        const Bytes bytes = tables::BladeList({k}, count);
        EXPECT_TRUE(m.ReadBladeList(bytes.data(), bytes.size()));
        EXPECT_EQ(m.GetLastBladeId(), -1) << count;
    }
}

TEST(WeaponTables, PartsListTakesItsWordsAndExtras)
{
    tables::Part p;
    for (int w = 0; w < 13; ++w)
        p.words[w] = static_cast<uint16_t>(100 + w);
    // words[0] is the part's id.
    p.words[0] = 0xFFFE; // id -2 as a signed word
    p.shopWord = 9;
    p.sheathKind = 2;
    p.carried = 7;
    const Bytes bytes = tables::BladePartsList({p});
    CWeaponListManager m;
    m.ReadBladePartsList(bytes.data(), bytes.size());
    const BladePartRecord* part = m.FindBladePart(-2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ausWords[11], 111);
    EXPECT_EQ(part->ausWords[12], 112);
    EXPECT_EQ(m.FindBladePartExtra(-2)->usShopWord, 9);
    EXPECT_EQ(m.FindBladePartExtra(-2)->ucSheathKind, 2);
    // The id is kept signed, so looking up 65534 does not find the part stored as -2.
    EXPECT_EQ(m.FindBladePart(0xFFFE), nullptr);
}

TEST(WeaponTables, CutTablesKeepTheWholeRecordsBeforeTheCut)
{
    struct Case
    {
        const char* table;
        Bytes bytes;
        bool (CWeaponListManager::*read)(const uint8_t*, size_t);
        size_t (*count)(const CWeaponListManager&);
        size_t full;
    };
    tables::Blade b1, b2;
    b2.id = 1;
    // Each case pairs a table's bytes with its reader and a way to count the records kept: the
    // last blade id plus one, the part and name counts, or probing the second and then the first
    // object file and experience level, which give null and -1 when absent.
    const Case kCases[] = {
        {"blades", tables::BladeList({b1, b2}), &CWeaponListManager::ReadBladeList,
         [](const CWeaponListManager& m) { return size_t(m.GetLastBladeId() + 1); }, 2},
        {"parts", tables::BladePartsList({{}, {}}), &CWeaponListManager::ReadBladePartsList,
         [](const CWeaponListManager& m) { return m.GetBladePartCount(); }, 2},
        {"names", tables::BladeNames({u"Oak", u"Ash"}), &CWeaponListManager::ReadBladeNames,
         [](const CWeaponListManager& m) { return m.GetBladeNameCount(); }, 2},
        {"objects", tables::BladeObjectList({{1, "a.nif"}, {2, "b.nif"}}),
         &CWeaponListManager::ReadBladeObjectList,
         [](const CWeaponListManager& m) {
             return size_t(m.GetBladeObjectFile(1) ? 2 : m.GetBladeObjectFile(0) ? 1 : 0);
         },
         2},
        {"exp", tables::WeaponExpRates({5, 6}), &CWeaponListManager::ReadWeaponExpRates,
         [](const CWeaponListManager& m) {
             return size_t(m.GetExpForLevel(2) >= 0 ? 2 : m.GetExpForLevel(1) >= 0 ? 1 : 0);
         },
         2},
    };
    for (const Case& c : kCases)
    {
        // Every length from 0 to the whole file is tried; the read always succeeds and keeps fewer
        // records than the full table unless it sees every byte.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
        {
            CWeaponListManager m;
            // A copy of exactly the cut length, so a read past it is caught.
            std::unique_ptr<uint8_t[]> data(new uint8_t[cut ? cut : 1]);
            std::copy(c.bytes.begin(), c.bytes.begin() + cut, data.get());
            EXPECT_TRUE((m.*c.read)(data.get(), cut));
            const size_t kept = c.count(m);
            EXPECT_LE(kept, c.full) << c.table << " cut " << cut;
            if (cut == c.bytes.size())
                EXPECT_EQ(kept, c.full) << c.table;
            else
                EXPECT_LT(kept, c.full) << c.table << " cut " << cut;
        }
    }
}

TEST(WeaponTables, NamesAreTerminatedAndEmptyNamesKept)
{
    const Bytes bytes = tables::BladeNames({u"", u"Willow"});
    CWeaponListManager m;
    m.ReadBladeNames(bytes.data(), bytes.size());
    ASSERT_NE(m.GetBladeName(0), nullptr);
    EXPECT_EQ(std::u16string(m.GetBladeName(0)), u"");
    EXPECT_EQ(std::u16string(m.GetBladeName(1)), u"Willow");
    // Index 2 is past the two names.
    EXPECT_EQ(m.GetBladeName(2), nullptr);
}

TEST(WeaponTables, OffsetAndPlateLookupsRefuseIdsNotBelowTheCount)
{
    // Three offset records and three plate records: lookups by id accept only ids below that count
    // of 3.
    const Bytes offsets = tables::BladeOffsets({{0, 0.0f}, {5, 50.0f}, {2, 20.0f}});
    const Bytes plates =
        tables::InfoPlateParams({{9, 1, 2, 3, 4}, {1, 5, 6, 7, 8}, {1, 0, 0, 0, 0}});
    tables::Blade blade;
    blade.id = 3;
    blade.plateParam = 9;
    const Bytes blades = tables::BladeList({blade});
    CWeaponListManager m;
    m.ReadBladeOffsets(offsets.data(), offsets.size());
    m.ReadInfoPlateParams(plates.data(), plates.size());
    m.ReadBladeList(blades.data(), blades.size());
    EXPECT_EQ(m.FindBladeOffset(5), nullptr); // present, but not below the count of 3
    ASSERT_NE(m.FindBladeOffset(2), nullptr);
    EXPECT_EQ(m.FindBladeOffset(2)->afValues[29], 49.0f);
    EXPECT_EQ(m.FindBladeOffset(-1), nullptr);
    EXPECT_EQ(m.FindPlateParam(1)->ausParams[0], 5); // the first with the id wins
    // Plate 9 exists but is not below the count, so the direct lookup refuses it.
    EXPECT_EQ(m.FindPlateParam(9), nullptr);
    ASSERT_NE(m.FindPlateParamForBlade(3), nullptr); // any id goes through the blade
    EXPECT_EQ(m.FindPlateParamForBlade(3)->usId, 9);
    // No blade 4 exists to lead to a plate.
    EXPECT_EQ(m.FindPlateParamForBlade(4), nullptr);
}

TEST(WeaponTables, ExperienceThresholdsByLevel)
{
    const Bytes bytes = tables::WeaponExpRates({100, 250, 600});
    CWeaponListManager m;
    // Before any read there are no thresholds.
    EXPECT_EQ(m.GetExpForLevel(1), -1);
    m.ReadWeaponExpRates(bytes.data(), bytes.size());
    EXPECT_EQ(m.GetExpForLevel(0), -1);
    // Levels start at 1: level 1 is the first threshold and level 3 the last of three, while 0, 4
    // and INT32_MIN fall outside.
    EXPECT_EQ(m.GetExpForLevel(1), 100);
    EXPECT_EQ(m.GetExpForLevel(3), 600);
    EXPECT_EQ(m.GetExpForLevel(4), -1);
    EXPECT_EQ(m.GetExpForLevel(INT32_MIN), -1);
}

TEST(WeaponTables, NpcCandidatesAndObjectLists)
{
    tables::NpcWeapons npc;
    npc.id = 12;
    npc.candidates[3][9][0] = 44;
    npc.candidates[3][9][1] = 60;
    const Bytes data = tables::NpcWeaponDataList({npc});
    const Bytes parts = tables::BladePartsObjectList({{3, 4, "Tsuba.nif"}});
    CWeaponListManager m;
    m.ReadNpcWeaponDataList(data.data(), data.size());
    m.ReadBladePartsObjectList(parts.data(), parts.size());
    ASSERT_NE(m.FindNpcWeaponData(12), nullptr);
    // Candidates are indexed two deep, each with a blade id and a weight.
    EXPECT_EQ(m.FindNpcWeaponData(12)->akCandidates[3][9].sBladeId, 44);
    EXPECT_EQ(m.FindNpcWeaponData(12)->akCandidates[3][9].sWeight, 60);
    EXPECT_EQ(m.GetPartsObject(0)->kFileName, "Tsuba.nif");
    EXPECT_EQ(m.GetPartsObject(0)->usValueB, 4);
    // Parts objects are looked up by position, and there is only one.
    EXPECT_EQ(m.GetPartsObject(1), nullptr);
}

TEST(WeaponTables, LoadTablesThroughTheLoader)
{
    {
        CWeaponListManager m;
        EXPECT_FALSE(m.LoadTables()); // no loader
    }
    TestLoader loader;
    AddAllTables(loader);
    CWeaponListManager m;
    EXPECT_TRUE(m.LoadTables());
    // With all nine files present every table ends LOADED.
    for (int t = 0; t < CWeaponListManager::TABLE_COUNT; ++t)
        EXPECT_EQ(m.GetLoadState(CWeaponListManager::Table(t)), CWeaponListManager::LOADED) << t;
    EXPECT_EQ(std::u16string(m.GetBladeName(1)), u"Ash");
    EXPECT_STREQ(m.GetBladeObjectFile(0), "Blade07.nif");
    // Blade 3's plate parameter 40 leads to the plate record whose fourth value is 4.
    EXPECT_EQ(m.FindPlateParamForBlade(3)->ausParams[3], 4);
}

TEST(WeaponTables, MissingObjectListStopsAfterTwoTables)
{
    TestLoader only;
    CWeaponListManager m;
    tables::Blade blade;
    blade.id = 6;
    only.AddFile("Weapon/BladeList", tables::BladeList({blade}));
    only.AddFile("Weapon/BladePartsList", tables::BladePartsList({{}}));
    only.AddFile("$/Weapon/Bladename", tables::BladeNames({u"x"}));
    // Tables load in a fixed order and loading stops at the first failure: the blade and parts
    // lists load, the missing object list fails, and the names are never requested although their
    // file exists. The two loaded tables keep their records.
    EXPECT_FALSE(m.LoadTables());
    EXPECT_EQ(m.GetLoadState(CWeaponListManager::BLADE_OBJECT_LIST), CWeaponListManager::FAILED);
    EXPECT_EQ(m.GetLoadState(CWeaponListManager::BLADE_NAMES), CWeaponListManager::NOT_REQUESTED);
    EXPECT_NE(m.FindBlade(6), nullptr);
    EXPECT_EQ(m.GetBladePartCount(), 1u);
    EXPECT_EQ(m.GetBladeName(0), nullptr);
}

TEST(WeaponTables, AnotherRequestsMissingFileDoesNotFailATable)
{
    TestLoader loader;
    AddAllTables(loader);
    // Someone else's requests for missing files are queued first.
    struct Other : CCallBackObjectBase
    {
        // Declines every buffer, so these requests finish without data.
        bool RequestBuffer(CFileRequest&) override { return false; }
        void Parse(CFileRequest&) override {}
    } other;
    for (int i = 0; i < 3; ++i)
        CFileManager::GetInstance()->RequestLoad("UI/Missing", &other, 0);
    CWeaponListManager m;
    // The earlier failed requests belong to the other object and mark no weapon table failed.
    EXPECT_TRUE(m.LoadTables());
    // Drains the other object's requests before it and the loader go out of scope.
    loader.Settle();
}

TEST(WeaponTables, ThousandRecordTablesLoad)
{
    std::vector<tables::Blade> blades(1000);
    std::vector<tables::Part> parts(1000);
    std::vector<std::u16string> names(1000, u"A blade name");
    for (int i = 0; i < 1000; ++i)
    {
        // Distinct ids 0 to 999, so the last blade id shows that every record was kept.
        blades[i].id = static_cast<uint16_t>(i);
        parts[i].words[0] = static_cast<uint16_t>(i);
    }
    const Bytes b = tables::BladeList(blades), p = tables::BladePartsList(parts),
                n = tables::BladeNames(names);
    const auto start = std::chrono::steady_clock::now();
    CWeaponListManager m;
    m.ReadBladeList(b.data(), b.size());
    m.ReadBladePartsList(p.data(), p.size());
    m.ReadBladeNames(n.data(), n.size());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(m.GetLastBladeId(), 999);
    // The time is recorded, not asserted: a shared machine makes wall-clock
    // bounds flaky; the benchmark holds the release figures.
    RecordProperty("load_ms", std::to_string(ms));
}

TEST(WeaponTables, DeclinedAndCutDeliveries)
{
    TestLoader loader;
    AddAllTables(loader);
    tables::Blade a, b;
    b.id = 1;
    Bytes blades = tables::BladeList({a, b});
    // AddFile writes these paths again, over the complete files from AddAllTables.
    blades.pop_back(); // the file stops short
    loader.AddFile("Weapon/BladeList", blades);
    loader.AddFile("Weapon/BladePartsList", {}); // empty: the buffer is declined
    CWeaponListManager m;
    EXPECT_FALSE(m.LoadTables());
    // Losing the last byte leaves blade 1 incomplete; the table still counts as loaded, with blade
    // 0 only.
    EXPECT_EQ(m.GetLoadState(CWeaponListManager::BLADE_LIST), CWeaponListManager::LOADED);
    EXPECT_NE(m.FindBlade(0), nullptr);
    EXPECT_EQ(m.FindBlade(1), nullptr);
    // An empty file fails its table, and LoadTables returns false.
    EXPECT_EQ(m.GetLoadState(CWeaponListManager::BLADE_PARTS_LIST), CWeaponListManager::FAILED);
}
