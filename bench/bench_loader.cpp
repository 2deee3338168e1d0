// The loader against the file system alone: 2,000 small data files out of a
// deflated archive, through RequestLoad and the pump, and through
// vyFileSystem::LoadFile in a loop.  Also the worker's CPU while a request
// waits for its buffer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "tests/support/BraWriter.h"

namespace
{

constexpr int kFiles = 2000;

// Request name without the Common folder or extension; BM_FileSystemLoadFile adds both.
std::string Name(int i)
{
    return "Table/T" + std::to_string(i);
}

vyFileSystem& MountedData()
{
    // Built once: writes a temporary archive, drops every earlier mount, mounts the archive and
    // registers the engine file hooks.
    static vyFileSystem* fs = []
    {
        vyFileSystem* made = vyGetPlatform().fileSystem;
        const std::string folder = vytest::MakeTempFolder("bench-loader");
        vytest::BraWriter writer;
        for (int i = 0; i < kFiles; ++i)
            writer.AddDeflate("Common\\Table\\T" + std::to_string(i) + ".l",
                              vytest::MakeTestData(size_t(200 + i % 600), uint32_t(i)));
        vytest::WriteFile(folder + "/Data.bra", writer.Build());
        made->RemoveAllMounts();
        made->Mount((folder + "/Data.bra").c_str());
        RegisterEngineFileHooks();
        return made;
    }();
    return *fs;
}

struct Reader : CCallBackObjectBase
{
    bool RequestBuffer(CFileRequest& record) override
    {
        // Refuses an empty file; otherwise points the request at the one shared buffer, resized to
        // fit.
        if (record.size == 0)
            return false;
        buffer.resize(record.size);
        record.buffer = buffer.data();
        return true;
    }
    void Parse(CFileRequest& record) override
    {
        // Counts bytes read and parsed files so the benchmark can check that all were delivered.
        bytes += record.readCount;
        ++parsed;
    }
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    uint64_t parsed = 0;
};

CFileManager& Loader()
{
    static CFileManager* loader = []
    {
        CFileManager* made = CFileManager::Create();
        made->Setup(1, "", 3, 0);
        return made;
    }();
    return *loader;
}

void BM_LoaderRequestAndPump(benchmark::State& state)
{
    MountedData();
    CFileManager& loader = Loader();
    Reader reader;
    for (auto _ : state)
    {
        // Queues all 2,000 requests, then waits for every one to finish.
        for (int i = 0; i < kFiles; ++i)
            loader.RequestLoad(Name(i).c_str(), &reader, 0);
        loader.WaitAll();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    // parsed accumulates across iterations, so the expected total is iterations times 2,000.
    if (reader.parsed != uint64_t(state.iterations()) * kFiles)
        state.SkipWithError("not every file was parsed");
}
// Real time because the loading runs on the worker thread, outside the main thread's CPU clock.
BENCHMARK(BM_LoaderRequestAndPump)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileSystemLoadFile(benchmark::State& state)
{
    vyFileSystem& fs = MountedData();
    std::vector<uint8_t> buffer(1024);
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string path = "Common/" + Name(i) + ".l";
            // Resized to each file's size before loading into it.
            buffer.resize(fs.GetSize(path.c_str()));
            fs.LoadFile(path.c_str(), buffer.data());
            bytes += buffer.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FileSystemLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time, with whole seconds and microseconds summed separately.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU the process spends per wall second while one request waits in
// "found" for the pump: the main thread sleeps, so it is the worker's.
void BM_WorkerWhileWaitingForABuffer(benchmark::State& state)
{
    MountedData();
    CFileManager& loader = Loader();
    Reader reader;
    double ratio = 0;
    for (auto _ : state)
    {
        loader.RequestLoad(Name(1).c_str(), &reader, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it be found
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        // The measured window: for example, 0.05 s of CPU across 0.2 s of wall time gives a ratio
        // of 0.25.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // Only the last iteration's ratio reaches the counter.
        ratio = cpu / wall;
        // Lets the request finish before the next iteration issues another.
        loader.WaitAll();
    }
    state.counters["worker_cpu_per_wall_second"] = ratio;
}
BENCHMARK(BM_WorkerWhileWaitingForABuffer)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
