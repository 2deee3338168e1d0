// The save list built from 99 slot files on disk, and one slot saved (with
// the flush to disk and the rename that keep the previous save whole).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/SaveDataManager.h"
#include "app/gamedata/GameStateRecord.h"
#include "sdk/win32/win32_shell.h"

namespace
{
namespace fs = std::filesystem;

// A documents folder of our own, with the record and the manager made.
struct SaveBenchFolder
{
    SaveBenchFolder()
    {
        documents = fs::temp_directory_path() / ("bench_saves_" + std::to_string(::getpid()));
        fs::create_directories(documents);
        win32::test::SetDocumentsFolder(documents.string());
        CreateGameStateRecord();
        CreateSaveDataManager();
    }
    ~SaveBenchFolder()
    {
        DestroySaveDataManager();
        DestroyGameStateRecord();
        fs::remove_all(documents);
    }
    fs::path documents;
};

void SaveSlot(int32_t iSlot)
{
    SetSaveOperation(SAVE_OP_SAVE_LIST);
    GetSaveDataManager()->ExecuteSlotOperation(iSlot);
}

void BM_BuildSaveListOf99Slots(benchmark::State& state)
{
    SaveBenchFolder folder;
    for (int32_t i = 0; i < CSaveDataWin32Manager::kSlotCount; ++i)
        SaveSlot(i);
    for (auto _ : state)
    {
        GetSaveDataManager()->OpenLoadList();
        benchmark::DoNotOptimize(GetSaveDataManager()->GetSlot(98).ucValid);
    }
    if (GetSaveDataManager()->GetSlot(98).ucValid != 1)
        state.SkipWithError("the slots did not read back");
}
BENCHMARK(BM_BuildSaveListOf99Slots)->Unit(benchmark::kMillisecond);

void BM_SaveOneSlot(benchmark::State& state)
{
    SaveBenchFolder folder;
    for (auto _ : state)
    {
        SaveSlot(0);
        if (GetSaveStatus() != SAVE_STATUS_SAVED)
            state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveOneSlot)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
