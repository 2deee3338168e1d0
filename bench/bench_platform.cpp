// Costs of the platform basics every thread leans on: a block from the
// memory functions (one lock for all threads), a named mutex taken and
// given back, and a semaphore round trip between two threads.
#include <benchmark/benchmark.h>

#include <thread>

#include "Src/VeylithLite/vySystem.h"
#include "Src/VeylithLite/vyThread.h"

namespace
{

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = vyMalloc(size);
        benchmark::DoNotOptimize(block);
        vyFree(block);
    }
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(4096)->ThreadRange(1, 8)->UseRealTime();

void BM_RuntimeMallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_RuntimeMallocFree)->Arg(64)->Arg(4096)->ThreadRange(1, 8)->UseRealTime();

void BM_MutexLockUnlock(benchmark::State& state)
{
    static MUTEX* mutex = new MUTEX;
    for (auto _ : state)
    {
        mutex->Lock();
        mutex->Unlock();
    }
}
BENCHMARK(BM_MutexLockUnlock)->ThreadRange(1, 4)->UseRealTime();

void BM_SemaphorePingPong(benchmark::State& state)
{
    SEMAPHORE ping;
    SEMAPHORE pong;
    bool stop = false;
    std::thread partner(
        [&]
        {
            for (;;)
            {
                ping.Wait();
                if (stop)
                    break;
                pong.Signal();
            }
        });
    for (auto _ : state)
    {
        ping.Signal();
        pong.Wait();
    }
    stop = true;
    ping.Signal();
    partner.join();
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
