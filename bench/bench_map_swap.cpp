// A map change as the game drives it: the next map requested, its models
// (a main model of 500 props, background, sky and distant view, nothing
// shared with the current map) read as scene files on the loader's thread
// while the main thread pumps, then swapped in and activated. Three maps
// in turn, so that every change loads a whole map and drops the oldest.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "app/gamedata/GameStateRecord.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "tests/support/BraWriter.h"
#include "tests/support/MapModelBuilders.h"
#include "tests/support/MapTableBuilders.h"
#include "world/MapManager.h"
#include "world/map/MapInstance.h"

namespace
{

// Passed to MapMainModel for each of the three maps, so every main model holds this many props.
constexpr int kMapSwapProps = 500;

// Saves one model as the only top-level object of a stream and returns a copy of the bytes; the
// stream's buffer is freed with NiFree once copied.
std::vector<uint8_t> MapSwapScene(NiAVObject* pkModel)
{
    NiStream kStream;
    kStream.InsertObject(pkModel);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    kStream.Save(pcBuffer, uiSize);
    std::vector<uint8_t> k(pcBuffer, pcBuffer + uiSize);
    NiFree(pcBuffer);
    return k;
}

// Three maps (ids 4, 5, 6) of four models each, written once.
void MapSwapWorld()
{
    // Guards the one-time setup, so later runs of the benchmark in the same process reuse the
    // files, mounts and tables made by the first.
    static bool s_bMade = false;
    if (s_bMade)
        return;
    s_bMade = true;
    // The engine startups run before any model below is built or saved.
    NiSceneGraphStartup();
    NiGeometryStartup();
    NiStreamClassStartup();
    NiPropertyStartup();
    CreateGameStateRecord();
    const std::string kFolder = vytest::MakeTempFolder("bench-map-swap");
    std::vector<std::pair<uint16_t, std::string>> kModels;
    vytest::MapInfoTable kInfo;
    for (int m = 0; m < 3; ++m)
    {
        const std::string kMap = "map" + std::to_string(m);
        const std::pair<std::string, NiAVObject*> akFiles[] = {
            {kMap + "_main.nif", vytest::MapMainModel(kMap, kMapSwapProps)},
            {kMap + "_bg.nif", vytest::MapBackgroundModel(NiColor(0.2f * float(m), 0.5f, 0.8f))},
            {kMap + "_sky.nif", vytest::MapSkyModel()},
            {kMap + "_far.nif", vytest::MapDistantViewModel(NiColor(0.5f, 0.5f, 0.5f))}};
        // Every word starts at -1 and the loop below fills the first four with model-list indices,
        // so any other word stays -1.
        vytest::MapInfoTable::Map kRecord{};
        kRecord.id = uint16_t(4 + m);
        for (int16_t& s : kRecord.words)
            s = -1;
        for (int i = 0; i < 4; ++i)
        {
            NiPointer<NiAVObject> spModel = akFiles[i].second;
            const std::string kPath = kFolder + "/Common/Map/Scene/" + akFiles[i].first;
            std::filesystem::create_directories(std::filesystem::path(kPath).parent_path());
            vytest::WriteFile(kPath, MapSwapScene(spModel));
            // The index is the list size before the push, so map m gets indices 4m to 4m+3; for m
            // = 1 (id 5) the main, background, sky and distant-view models are 4, 5, 6 and 7.
            kRecord.words[i] = int16_t(kModels.size());
            kModels.emplace_back(uint16_t(kModels.size()), akFiles[i].first);
        }
        kInfo.maps.push_back(kRecord);
    }
    vyFileSystem& kFiles = *vyGetPlatform().fileSystem;
    // Dropping every earlier mount leaves the temporary folder, fully written above, as the only
    // mount.
    kFiles.RemoveAllMounts();
    kFiles.Mount(kFolder.c_str());
    RegisterEngineFileHooks();
    CFileManager::Create()->Setup(1, "", 3, 0);
    CMapDataManager* pkTables = CMapDataManager::Create();
    const vytest::MapBytes kInfoBytes = kInfo.Build();
    const vytest::MapBytes kListBytes = vytest::MapModelListTable("Map/Scene/", kModels);
    // The info table goes in as table 0 and the model list as table 1, after the file manager has
    // been set up.
    pkTables->ParseTable(0, kInfoBytes.data(), kInfoBytes.size());
    pkTables->ParseTable(1, kListBytes.data(), kListBytes.size());
}

void MapSwapPump(CMapManager& kMap)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    CFileAccess& kAccess = pkLoader->Access();
    while (!kMap.IsMapLoaded())
    {
        // The event count is read before Pump, so WaitForEvent is handed the count from before
        // anything the pump raises in this pass.
        const uint64_t uiSeen = kAccess.Events();
        pkLoader->Pump();
        kAccess.WaitForEvent(uiSeen);
    }
}

void BM_MapSwapOnTheLoaderThread(benchmark::State& kState)
{
    MapSwapWorld();
    CMapManager kMap;
    kMap.Init();
    int iNext = 0;
    for (auto _ : kState)
    {
        // iNext cycles 0, 1, 2, requesting ids 4, 5, 6 in turn; since no two maps share a model,
        // each change loads four new files.
        kMap.RequestMap(4 + iNext);
        MapSwapPump(kMap);
        kMap.SwapInLoadedMap();
        iNext = (iNext + 1) % 3;
    }
    // Checked once after the timed loop, on the map swapped in last.
    if (!kMap.GetCurrent() || !kMap.GetCurrent()->GetMainModel())
        kState.SkipWithError("the map did not load");
    kMap.ReleaseAllMaps();
}
BENCHMARK(BM_MapSwapOnTheLoaderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
