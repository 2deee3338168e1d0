/*
 * Checks that CMapDataManager parses each map table from byte images made by the test builders and
 * answers its lookups. It also checks that damaged or out-of-range tables are refused. Last, Load
 * reads the same tables as loader files, opens the wind files the tree-list table names and
 * reports a table that is missing. SampleTables gives the tables in the index order ParseTable
 * takes: info, model list, names, tree list, HDR, connections, positions.
 */
#include <gtest/gtest.h>

#include "app/gamedata/GameStateRecord.h"
#include "tests/platform/LoaderFixture.h"
#include "tests/support/MapTableBuilders.h"
#include "world/map/MapDataManager.h"

namespace
{

using namespace vytest;

// Location 1 gives map 5 by day, 21 at night and 9 as its alternate, as the lookups below expect;
// location 2 names map 6, which has no record.
MapInfoTable SampleInfo()
{
    MapInfoTable k;
    k.locations = {{1, 5, 21, 9}, {2, 6, 6, -1}};
    MapInfoTable::Map m{};
    m.id = 5;
    // Every word that is not overridden holds its own index, which is why WORD_SOUND reads back as
    // 8.
    for (int i = 0; i < 11; i++)
        m.words[i] = int16_t(i);
    // Tree-list word 3 picks tree-list entry 3 and collision word -2 picks name entry -2, so map 5
    // gives "Map/Scene/Forest/Grove/forest.stf" and "Map/Scene/q1_col.nxs".
    m.words[MapRecord::WORD_TREE_LIST] = 3;
    m.words[MapRecord::WORD_COLLISION] = -2;
    // Band b gets far clip 500 + b, fog depth 80b and max fog 0.25b; for example, band 2 has fog
    // depth 160.
    for (int b = 0; b < 4; b++)
        m.bands[b][0] = 500.0f + float(b), m.bands[b][1] = 80.0f * float(b),
        m.bands[b][2] = 0.25f * float(b);
    k.maps.push_back(m);
    // The same struct is reused, so map 21 keeps map 5's words and bands except for the tree list.
    m.id = 21;
    m.words[MapRecord::WORD_TREE_LIST] = -1;
    k.maps.push_back(m);
    return k;
}

// Every table of a small world, in load order.
std::vector<MapBytes> SampleTables()
{
    MapConnectTable kConnect;
    // Map 5 has entrances 7 and 3, whose last values are their yaws, and a remap from 3 to 7.
    kConnect.maps = {{5, {{7, 1, 2, 3, 0.5f}, {3, 4, 5, 6, 1.0f}}, {{3, 7}}}};
    MapPositionTable kPositions;
    // Records are looked up by position from 0, and the last value of each is its yaw. Position 1
    // therefore has yaw 8, and point 0 has z 12.
    kPositions.positions = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    kPositions.groups = {{9, {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}}};
    kPositions.points = {{10, 11, 12}};
    return {SampleInfo().Build(),
            MapModelListTable("Map/Scene/", {{4, "Q1_BG.nif"},
                                             {0, "old.nif"},
                                             {5, "a.nif"},
                                             {0, "Q1_main.nif"},
                                             {5, "b.nif"},
                                             {1, "sky.nif"}}),
            MapNameTable("_col.nxs", {{-2, "q1"}, {8, "q2"}}),
            MapTreeListTable({{2, "Wind/q1.wnd"}, {4, "Wind/none.wnd"}, {6, "../../q1.wnd"}},
                             ".stf", {{3, "Forest/Grove/forest"}}),
            MapHdrTable({1, 0, 2}),
            kConnect.Build(),
            kPositions.Build()};
}

TEST(MapData, EveryTableAnswersItsLookups)
{
    const std::vector<MapBytes> kTables = SampleTables();
    CMapDataManager kData;
    // Index 3, the tree-list table, is parsed through Load in MapDataLoad, because its winds have
    // to be read as files.
    for (int i = 0; i < CMapDataManager::kTableCount; i++)
    {
        if (i == 3) // the winds need the loader's files (below)
            continue;
        EXPECT_TRUE(kData.ParseTable(i, kTables[size_t(i)].data(), kTables[size_t(i)].size())) << i;
    }

    // Locations: the night map from 18:00 to 5:59.
    for (auto [uiHour, iMap] : {std::pair{23u, 21}, std::pair{4u, 21}, std::pair{6u, 5},
                                std::pair{17u, 5}, std::pair{18u, 21}})
        EXPECT_EQ(kData.GetLocationMapId(1, uiHour), iMap) << uiHour;
    // Location 3 is not in the table.
    EXPECT_EQ(kData.GetLocationMapId(3, 12), -1);
    EXPECT_EQ(kData.GetLocationAlternateMapId(1), 9);
    // 0x10001 is expected to answer like location 1, which is its low 16 bits.
    EXPECT_EQ(kData.GetLocationAlternateMapId(0x10001), 9);
    EXPECT_EQ(kData.GetLocationAlternateMapId(7), -1);

    // Map records: words and the clip and fog of each band.
    const MapRecord* pkMap = kData.GetMapRecord(5);
    ASSERT_NE(pkMap, nullptr);
    EXPECT_EQ(pkMap->asWord[MapRecord::WORD_SOUND], 8);
    EXPECT_EQ(pkMap->akBand[3].fFarClip, 503.0f);
    EXPECT_EQ(pkMap->akBand[2].fFogDepth, 160.0f);
    EXPECT_EQ(pkMap->akBand[1].fMaxFog, 0.25f);
    // Location 2 names map 6, but the info table holds no record for map 6.
    EXPECT_EQ(kData.GetMapRecord(6), nullptr);

    // Model list by index (a later entry of an id replaces the earlier),
    // holes empty; collision and tree-list names.
    EXPECT_EQ(kData.GetModelListFileName(5, 4), "Map/Scene/Q1_BG.nif");
    EXPECT_EQ(kData.GetModelListFileName(5, 0), "Map/Scene/Q1_main.nif");
    EXPECT_EQ(kData.GetModelListFileName(5, 2), "");
    EXPECT_EQ(kData.GetModelListFileName(5, 6), "");
    // Folder, collision name and suffix are joined into one path.
    EXPECT_EQ(kData.GetModelFileName(5), "Map/Scene/q1_col.nxs");
    EXPECT_EQ(kData.GetModelFileName(6), "");

    // HDR records sit at their own index.
    ASSERT_EQ(kData.GetHdrParamCount(), 3);
    // The records are given out of order (1, 0, 2). Each one must land at its own index, and byte
    // 2 of record i reads i + 1.
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(kData.GetHdrParam(i)[2], uint8_t(i + 1));
    EXPECT_EQ(kData.GetHdrParam(3), nullptr);

    // Entrances follow the map's remaps (3 becomes 7).
    const MapEntrance* pkEntrance = kData.FindEntrance(5, 3);
    ASSERT_NE(pkEntrance, nullptr);
    EXPECT_EQ(pkEntrance->uiEntranceId, 7u);
    EXPECT_EQ(pkEntrance->fYaw, 0.5f);
    // 8 is neither an entrance nor a remapped id; map 6 has no connection entry.
    EXPECT_EQ(kData.FindEntrance(5, 8), nullptr);
    EXPECT_EQ(kData.FindEntrance(6, 7), nullptr);

    EXPECT_EQ(kData.GetPosition(1)->fYaw, 8.0f);
    EXPECT_EQ(kData.GetPosition(2), nullptr);
    ASSERT_NE(kData.GetPositionGroup(9), nullptr);
    EXPECT_EQ(kData.GetPositionGroup(9)->at(2).fYaw, 3.0f);
    EXPECT_EQ(kData.GetPoint(0)->fZ, 12.0f);
    EXPECT_EQ(kData.GetPoint(1), nullptr);

    // Clear empties every table and resets the loaded-table mask to 0.
    kData.Clear();
    EXPECT_EQ(kData.GetMapRecord(5), nullptr);
    EXPECT_EQ(kData.GetModelListFileName(5, 4), "");
    EXPECT_EQ(kData.GetPoint(0), nullptr);
    EXPECT_EQ(kData.GetLoadedTables(), 0u);
}

TEST(MapData, DamagedTablesAreRefusedWhole)
{
    const std::vector<MapBytes> kTables = SampleTables();
    CMapDataManager kData;
    for (int i = 0; i < CMapDataManager::kTableCount; i++)
    {
        const MapBytes& k = kTables[size_t(i)];
        // Each table is cut to 1 byte, to half its size and to one byte short, and no cut may be
        // accepted.
        for (size_t uiCut : {size_t(1), k.size() / 2, k.size() - 1})
            EXPECT_FALSE(kData.ParseTable(i, k.data(), uiCut)) << i << " cut " << uiCut;
    }
    // No parse succeeded, so nothing was stored.
    EXPECT_EQ(kData.GetMapRecord(5), nullptr);

    // An entry id outside its list, an HDR index outside the array and a
    // negative name length.
    MapBytes kModels = MapModelListTable("p/", {{0, "x"}, {2, "x"}});
    EXPECT_FALSE(kData.ParseTable(1, kModels.data(), kModels.size()));
    MapBytes kHdr = MapHdrTable({0, 5});
    EXPECT_FALSE(kData.ParseTable(4, kHdr.data(), kHdr.size()));
    EXPECT_EQ(kData.GetHdrParamCount(), 0);
    MapBytes kNames = MapNameTable("_col", {{1, "a"}});
    // The 16-bit little-endian field four bytes from the end is set to 0x8000, which is -32768 as
    // a signed value.
    crt::WriteLe16(&kNames[kNames.size() - 4], 0x8000);
    EXPECT_FALSE(kData.ParseTable(2, kNames.data(), kNames.size()));

    // A count of 0 keeps the suffix and no names.
    MapBytes kEmpty = MapNameTable("_col", {});
    EXPECT_TRUE(kData.ParseTable(2, kEmpty.data(), kEmpty.size()));
}

class MapDataLoad : public LoaderFixture
{
};

TEST_F(MapDataLoad, LoadsTheSevenTablesAndTheWindsTheyName)
{
    ThreadedLoader();
    // GetLocationMapIdNow reads the hour from the game state record.
    CreateGameStateRecord();
    const std::vector<MapBytes> kTables = SampleTables();
    // Each table is read from "Common/" plus its table name plus ".l".
    for (int i = 0; i < CMapDataManager::kTableCount; i++)
        Put(std::string("Common/") + CMapDataManager::kTableNames[i] + ".l", kTables[size_t(i)]);
    CSpeedWind kWind;
    kWind.SetQuantities(3, 5);
    Put("Common/Map/Scene/Wind/q1.wnd", kWind.Save());
    // This file exists only to show that the "../../q1.wnd" entry is still refused when its target
    // is there.
    Put("Common/q1.wnd", kWind.Save());

    // The singleton must be destroyed before the test ends.
    CMapDataManager* pkData = CMapDataManager::Create();
    EXPECT_TRUE(pkData->Load());
    EXPECT_EQ(pkData->GetLoadedTables(), CMapDataManager::kAllTables);
    ASSERT_NE(pkData->GetWind(2), nullptr);
    EXPECT_EQ(pkData->GetWind(2)->GetNumWindMatrices(), 3u);
    // A wind file that is not there leaves its key without a wind.
    EXPECT_EQ(pkData->GetWind(4), nullptr);
    // A name that climbs out of the data folder is not opened.
    EXPECT_EQ(pkData->GetWind(6), nullptr);
    EXPECT_EQ(pkData->GetTreeListFileName(5), "Map/Scene/Forest/Grove/forest.stf");
    EXPECT_EQ(pkData->GetTreeListFileName(21), "");
    GetGameStateRecord()->SetClockHour(22);
    // 22:00 falls in the night span, so location 1 gives 21.
    EXPECT_EQ(pkData->GetLocationMapIdNow(1), 21);

    // A missing table: the load says so, the others still answer.
    std::filesystem::remove(folder + "/Common/Map/HDRParam.l");
    EXPECT_FALSE(pkData->Load());
    // Only bit 4, the HDR table, drops from the mask.
    EXPECT_EQ(pkData->GetLoadedTables(), CMapDataManager::kAllTables & ~(1u << 4));
    EXPECT_NE(pkData->GetMapRecord(5), nullptr);
    CMapDataManager::Destroy();
    DestroyGameStateRecord();
}

} // namespace
