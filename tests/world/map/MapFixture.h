/*
 * MapWorld's SetUp writes five scene files into the data folder and parses only the first two
 * tables, info and model list, straight into the CMapDataManager singleton. Each test starts the
 * loader itself with ThreadedLoader and drives loading with PumpUntilLoaded. TearDown destroys the
 * map manager, then the tables and the game state record, and only then the loader fixture.
 */
#pragma once
// A small world of maps on the data loader's thread: the map tables, the
// models of four maps as scene files in a temporary data folder, and the
// engine started for reading them.
#include <chrono>
#include <string>

#include "app/gamedata/GameStateRecord.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "tests/platform/LoaderFixture.h"
#include "tests/support/MapModelBuilders.h"
#include "tests/support/MapTableBuilders.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/MapManager.h"
#include "world/map/MapDataManager.h"

namespace maptest
{

// Map ids of the fixture: A and B share background and sky; C's main
// model file is missing; D uses exactly A's models.
constexpr int32_t kMapA = 4;
constexpr int32_t kMapB = 5;
// C's only word, 5, names missing.nif, which is never written.
constexpr int32_t kMapC = 6;
constexpr int32_t kMapD = 7;

// Every word starts at -1 and the listed values fill the leading words in order. For example, {4,
// 1, 2} gives words 0 to 2 and leaves word 3 at -1, which is why map B has no distant-view model.
inline vytest::MapInfoTable::Map MapWords(uint16_t usId, std::initializer_list<int16_t> kWords)
{
    vytest::MapInfoTable::Map k{};
    k.id = usId;
    for (int16_t& s : k.words)
        s = -1;
    int i = 0;
    for (int16_t s : kWords)
        k.words[i++] = s;
    return k;
}

// Pumps the loader until the incoming map is complete (false after 10 s).
inline bool PumpUntilLoaded(CMapManager& kMap)
{
    // A steady clock gives a fixed deadline even if the wall clock changes.
    const auto kEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!kMap.IsMapLoaded())
    {
        if (std::chrono::steady_clock::now() > kEnd)
            return false;
        CFileAccess& kAccess = CFileManager::GetInstance()->Access();
        // The event count is read before Pump, so an event raised during Pump is already past
        // uiSeen and the wait does not miss it.
        const uint64_t uiSeen = kAccess.Events();
        CFileManager::GetInstance()->Pump();
        kAccess.WaitForEvent(uiSeen);
    }
    return true;
}

class MapWorld : public LoaderFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, because Put needs its data folder.
        LoaderFixture::SetUp();
        // The engine and its property types must be started before scenes are built and streamed.
        treetest::StartEngine();
        NiPropertyStartup();
        CreateGameStateRecord();
        Put("Common/Map/Scene/a_main.nif", Scene(vytest::MapMainModel("a_main")));
        Put("Common/Map/Scene/b_main.nif", Scene(vytest::MapMainModel("b_main")));
        Put("Common/Map/Scene/bg.nif",
            Scene(vytest::MapBackgroundModel(NiColor(0.25f, 0.5f, 0.75f))));
        Put("Common/Map/Scene/sky.nif", Scene(vytest::MapSkyModel()));
        Put("Common/Map/Scene/distant.nif",
            Scene(vytest::MapDistantViewModel(NiColor(0.1f, 0.2f, 0.3f))));

        vytest::MapInfoTable kInfo;
        kInfo.maps = {MapWords(kMapA, {0, 1, 2, 3}), MapWords(kMapB, {4, 1, 2}),
                      MapWords(kMapC, {5}), MapWords(kMapD, {0, 1, 2, 3})};
        const vytest::MapBytes kTables[] = {
            kInfo.Build(), vytest::MapModelListTable("Map/Scene/", {{0, "a_main.nif"},
                                                                    {1, "bg.nif"},
                                                                    {2, "sky.nif"},
                                                                    {3, "distant.nif"},
                                                                    {4, "b_main.nif"},
                                                                    {5, "missing.nif"}})};
        // CMapManager reads its tables from this singleton; TearDown destroys it.
        CMapDataManager* pkTables = CMapDataManager::Create();
        // ASSERT_TRUE in a void SetUp only returns from SetUp on failure.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pkTables->ParseTable(i, kTables[i].data(), kTables[i].size()));
    }
    void TearDown() override
    {
        // The map manager goes first because it uses the tables.
        CMapManager::Destroy();
        CMapDataManager::Destroy();
        DestroyGameStateRecord();
        LoaderFixture::TearDown();
    }

    static vytest::Bytes Scene(NiAVObject* pkModel)
    {
        // The model is streamed into a buffer allocated by NiStream, copied into Bytes and then
        // released with NiFree.
        NiStream kStream;
        kStream.InsertObject(pkModel);
        char* pcBuffer = nullptr;
        size_t uiSize = 0;
        EXPECT_TRUE(kStream.Save(pcBuffer, uiSize));
        vytest::Bytes k(pcBuffer, pcBuffer + uiSize);
        NiFree(pcBuffer);
        return k;
    }

    static const char* NameOf(NiAVObject* pkObject)
    {
        // A null object or null name gives "", so EXPECT_STREQ always receives a string.
        return pkObject && pkObject->GetName() ? (const char*)pkObject->GetName() : "";
    }
};

} // namespace maptest
