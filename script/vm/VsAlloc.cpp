#include "script/vm/VsAlloc.h"

#include <cstdlib>
#include <new>

namespace
{

constexpr size_t kPrefix = 16;
constexpr uint32_t kSmallClass = 1;
constexpr uint32_t kLargeClass = 2;

struct Pool
{
    void* ring[kVsPoolRing];
    size_t head = 0; // oldest block
    size_t count = 0;
    bool pooling = false;
    VsObjPoolStats stats;
};

Pool g_pool;

void* HeapBlock(size_t payload, uint32_t cls)
{
    void* raw = std::malloc(payload + kPrefix);
    if (!raw)
        throw std::bad_alloc();
    ++g_pool.stats.heapAllocs;
    *static_cast<uint32_t*>(raw) = cls;
    return static_cast<char*>(raw) + kPrefix;
}

void HeapFree(void* raw)
{
    ++g_pool.stats.heapFrees;
    std::free(raw);
}

} // namespace

void* VsObjAlloc(size_t size)
{
    ++g_pool.stats.allocs;
    g_pool.pooling = true;
    if (size > kVsSmallBlock)
        return HeapBlock(size, kLargeClass);
    if (g_pool.count)
    {
        void* p = g_pool.ring[g_pool.head];
        g_pool.head = (g_pool.head + 1) % kVsPoolRing;
        --g_pool.count;
        return p;
    }
    return HeapBlock(kVsSmallBlock, kSmallClass);
}

void VsObjFree(void* p)
{
    if (!p)
        return;
    char* raw = static_cast<char*>(p) - kPrefix;
    uint32_t cls = *reinterpret_cast<uint32_t*>(raw);
    if (cls == kSmallClass && g_pool.pooling && g_pool.count < kVsPoolRing)
    {
        g_pool.ring[(g_pool.head + g_pool.count) % kVsPoolRing] = p;
        ++g_pool.count;
        return;
    }
    HeapFree(raw);
}

void VsObjPoolFlush()
{
    while (g_pool.count)
    {
        HeapFree(static_cast<char*>(g_pool.ring[g_pool.head]) - kPrefix);
        g_pool.head = (g_pool.head + 1) % kVsPoolRing;
        --g_pool.count;
    }
    g_pool.pooling = false;
}

VsObjPoolStats VsObjPoolGetStats()
{
    VsObjPoolStats s = g_pool.stats;
    s.ringCount = g_pool.count;
    s.pooling = g_pool.pooling;
    return s;
}
