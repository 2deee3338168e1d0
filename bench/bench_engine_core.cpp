// Engine core hot paths against their usual yardsticks: the pooled
// allocator against glibc malloc, fixed-string interning against a locked
// hash set, node-pool lists and maps against std::list/std::unordered_map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTList.h"
#include "engine/core/system/NiTMap.h"

namespace
{

void EnsureEngine()
{
    // The function-local static runs its initialiser exactly once, even when several benchmark
    // threads call EnsureEngine at the same time, so the engine is started only once per process.
    static bool started = []
    {
        NiRegisterMainLibrary();
        NiEngineStartup(nullptr);
        return true;
    }();
    (void)started;
}

// Each timed pass allocates kBatch blocks and then frees all of them, so every pass counts as 64
// items.
constexpr int kBatch = 64;

void BM_NiAllocFree(benchmark::State& state)
{
    EnsureEngine();
    const size_t size = static_cast<size_t>(state.range(0));
    // All 64 blocks are held live together, so the allocator sees a burst of allocations and then
    // a burst of frees, not a single block reused over and over.
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = NiAlloc(size);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            NiFree(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// A range of 8 to 256 with multiplier 2 runs sizes 8, 16, 32, 64, 128 and 256, each with 1 thread
// and with 4.
BENCHMARK(BM_NiAllocFree)->RangeMultiplier(2)->Range(8, 256)->Threads(1)->Threads(4);

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree)->RangeMultiplier(2)->Range(8, 256)->Threads(1)->Threads(4);

// Mixed traffic of 8-512-byte blocks, as scene loading and scripts make it:
// a batch allocated in one order and freed in another, and a standing set of
// blocks of which one is replaced per step.  Each thread replays its own
// fixed sequence, so both allocators see the same requests.
struct MixedTraffic
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> order;
};

MixedTraffic MakeTraffic(uint32_t seed, size_t count)
{
    // Sizes are uniform over 8 to 512 inclusive; order is a permutation of 0 to count-1 shuffled
    // by the same engine, so one seed always gives the same traffic.
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> size(8, 512);
    MixedTraffic traffic;
    for (size_t i = 0; i < count; ++i)
    {
        traffic.sizes.push_back(size(random));
        traffic.order.push_back(static_cast<uint32_t>(i));
    }
    std::shuffle(traffic.order.begin(), traffic.order.end(), random);
    return traffic;
}

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void BM_ShuffledBatch(benchmark::State& state)
{
    EnsureEngine();
    const size_t kMixedBatch = size_t(state.range(0));
    // The seed is offset by the thread index, so threads differ from one another while each
    // allocator gets identical requests for a given thread.
    const MixedTraffic traffic = MakeTraffic(1234u + uint32_t(state.thread_index()), kMixedBatch);
    std::vector<void*> blocks(kMixedBatch);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kMixedBatch; ++i)
            blocks[i] = Alloc(traffic.sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        // The blocks are freed in the shuffled order rather than the order they were allocated.
        for (uint32_t i : traffic.order)
            Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kMixedBatch));
}

constexpr size_t kChurnSet = 2048;
constexpr size_t kChurnSteps = 4096;

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void BM_Churn(benchmark::State& state)
{
    EnsureEngine();
    // The order values run up to 4095 and are reduced mod 2048 below, so two steps can hit the
    // same slot: both 952 and 3000 map to slot 952.
    const MixedTraffic traffic = MakeTraffic(99u + uint32_t(state.thread_index()), kChurnSteps);
    std::vector<void*> live(kChurnSet);
    for (size_t i = 0; i < kChurnSet; ++i)
        live[i] = Alloc(traffic.sizes[i % kChurnSteps]);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kChurnSteps; ++i)
        {
            void*& slot = live[traffic.order[i] % kChurnSet];
            Free(slot);
            slot = Alloc(traffic.sizes[i]);
        }
        benchmark::DoNotOptimize(live.data());
    }
    // The standing set is released after the timed loop, so this cleanup is not measured.
    for (void* block : live)
        Free(block);
    state.SetItemsProcessed(state.iterations() * int64_t(kChurnSteps));
}

// These wrappers give the templates a function defined in this file to take as an argument,
// instead of the library's own malloc and free.
void* RuntimeAlloc(size_t size)
{
    return std::malloc(size);
}
void RuntimeFree(void* block)
{
    std::free(block);
}

// Wall-clock time is used because several threads run at once, so the figure reflects how well the
// allocator scales across them.
BENCHMARK_TEMPLATE(BM_ShuffledBatch, NiAlloc, NiFree)
    ->Arg(256)
    ->Arg(4096)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ShuffledBatch, RuntimeAlloc, RuntimeFree)
    ->Arg(256)
    ->Arg(4096)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, NiAlloc, NiFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, RuntimeAlloc, RuntimeFree)->Threads(1)->Threads(8)->UseRealTime();

// Deriving from NiMemObject makes new and delete on Object<N> go through that class's operators,
// with N bytes of payload.
template <size_t N>
struct Object : NiMemObject
{
    char bytes[N];
};

template <size_t N>
void BM_NiMemObjectNewDelete(benchmark::State& state)
{
    EnsureEngine();
    Object<N>* objects[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            objects[i] = new Object<N>;
        benchmark::DoNotOptimize(objects);
        for (int i = 0; i < kBatch; ++i)
            delete objects[i];
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK_TEMPLATE(BM_NiMemObjectNewDelete, 48)->Threads(1)->Threads(4);

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < 512; ++i)
        names.push_back("Bip01 Spine" + std::to_string(i));
    return names;
}

void BM_FixedStringIntern(benchmark::State& state)
{
    EnsureEngine();
    static const std::vector<std::string> names = Names();
    // Keep one handle of each so that interning finds existing entries.
    static std::vector<NiFixedString> keep = []
    {
        std::vector<NiFixedString> handles;
        for (const std::string& name : names)
            handles.emplace_back(name.c_str());
        return handles;
    }();
    size_t i = 0;
    for (auto _ : state)
    {
        // The mask wraps the index after 511, so the 512 names are visited in turn.
        NiFixedString s(names[i++ & 511].c_str());
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedStringIntern)->Threads(1)->Threads(4);

void BM_LockedSetIntern(benchmark::State& state)
{
    static const std::vector<std::string> names = Names();
    static std::mutex mutex;
    // The set starts out holding every name, so insert only ever finds an existing entry and the
    // set never grows.
    static std::unordered_set<std::string> set(names.begin(), names.end());
    size_t i = 0;
    for (auto _ : state)
    {
        // A lock is taken on every look-up, so its cost is part of what this yardstick measures.
        std::lock_guard<std::mutex> lock(mutex);
        auto it = set.insert(names[i++ & 511]).first;
        benchmark::DoNotOptimize(it->c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockedSetIntern)->Threads(1)->Threads(4);

void BM_NiListPushPop(benchmark::State& state)
{
    EnsureEngine();
    NiTPointerList<void*> list;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            list.AddTail(&list);
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(list.RemoveHead());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NiListPushPop);

void BM_StdListPushPop(benchmark::State& state)
{
    std::list<void*> list;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            list.push_back(&list);
        for (int i = 0; i < kBatch; ++i)
        {
            benchmark::DoNotOptimize(list.front());
            list.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdListPushPop);

void BM_NiMapInsertFindRemove(benchmark::State& state)
{
    EnsureEngine();
    // Keys are multiples of 7919, from 0 up to 63 * 7919 = 498897; the constructor argument is
    // 257.
    NiTPointerMap<uint32_t, uint32_t> map(257);
    for (auto _ : state)
    {
        for (uint32_t k = 0; k < kBatch; ++k)
            map.SetAt(k * 7919u, k);
        uint32_t v = 0;
        for (uint32_t k = 0; k < kBatch; ++k)
            benchmark::DoNotOptimize(map.GetAt(k * 7919u, v));
        // Removing every key leaves the map empty, so each pass starts from the same state.
        for (uint32_t k = 0; k < kBatch; ++k)
            map.RemoveAt(k * 7919u);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NiMapInsertFindRemove);

void BM_StdUnorderedMapInsertFindRemove(benchmark::State& state)
{
    std::unordered_map<uint32_t, uint32_t> map;
    // Reserving 257 matches the argument given to the engine map.
    map.reserve(257);
    for (auto _ : state)
    {
        for (uint32_t k = 0; k < kBatch; ++k)
            map[k * 7919u] = k;
        for (uint32_t k = 0; k < kBatch; ++k)
            benchmark::DoNotOptimize(map.find(k * 7919u));
        for (uint32_t k = 0; k < kBatch; ++k)
            map.erase(k * 7919u);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdUnorderedMapInsertFindRemove);

} // namespace

BENCHMARK_MAIN();
