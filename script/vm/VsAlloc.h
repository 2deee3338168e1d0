#pragma once
// Pooled allocator for script values and the small records around them.
// Requests of at most 64 bytes are served as 64-byte blocks; freed 64-byte
// blocks wait in a ring of at most 80 for reuse while pooling is on.  Every
// allocation switches pooling on; VsObjPoolFlush empties the ring and
// switches it off.  Blocks carry a 16-byte prefix with their size class, so
// the payload keeps the platform's 16-byte alignment.  One thread only.
//
// Small blocks the ring does not serve come from the pool's block store,
// which carves them from chunks of the C heap and takes them back past the
// ring (a list of 10^5 elements costs no 10^5 heap calls). Chunks none of
// whose blocks is out are kept for reuse, up to kVsPoolKeptChunks (giving
// them back at once would let the C heap return their pages to the system,
// and a script that builds its list again would take every page fault
// anew); VsObjPoolFlush gives back every one.
#include <cstddef>
#include <cstdint>

#include "sdk/crt/poison.h"

inline constexpr size_t kVsSmallBlock = 64;
inline constexpr size_t kVsPoolRing = 80;
inline constexpr size_t kVsPoolChunkBlocks = 256; // 20 KB with the prefixes
inline constexpr size_t kVsPoolKeptChunks = 800;  // about 16 MB

void VsObjPoolFlush();

// Counters for tests and measurements.
struct VsObjPoolStats
{
    uint64_t allocs = 0;     // every VsObjAlloc call
    uint64_t heapAllocs = 0; // blocks the ring did not serve (store or C heap)
    uint64_t heapFrees = 0;  // blocks given back past the ring (store or C heap)
    size_t ringCount = 0;    // blocks waiting in the ring now
    size_t chunks = 0;       // the block store's chunks held from the C heap now
    bool pooling = false;
};
VsObjPoolStats VsObjPoolGetStats();

// Every value a script makes comes and goes through here: taking a block
// from the ring and putting one back are kept inline; the rest (the heap,
// the sanitizer's view of the prefix) is VsAlloc.cpp's.
namespace vs_pool
{
inline constexpr size_t kPrefix = 16;
inline constexpr uint32_t kSmallClass = 1;
inline constexpr uint32_t kLargeClass = 2;

struct Pool
{
    void* ring[kVsPoolRing];
    size_t head = 0; // oldest block
    size_t count = 0;
    bool pooling = false;
    VsObjPoolStats stats;
};
extern Pool g_kPool;

void* AllocSlow(size_t size);
void FreeSlow(void* p);
// A small block that does not go to the ring.
void FreeSmallSlow(void* p);

// Puts a small block back in the ring (there must be room and pooling on).
inline void Keep(void* p)
{
    Pool& pool = g_kPool;
    crt::poison(p, kVsSmallBlock);
    size_t at = pool.head + pool.count;
    if (at >= kVsPoolRing)
        at -= kVsPoolRing;
    pool.ring[at] = p;
    ++pool.count;
}
} // namespace vs_pool

// The oldest block waiting in the ring for a request of at most
// kVsSmallBlock bytes, counted as VsObjAlloc counts it; null, with nothing
// counted, when the ring is empty (VsObjAlloc then takes one from the heap).
inline void* VsObjTakeWaiting(size_t size)
{
    vs_pool::Pool& pool = vs_pool::g_kPool;
    if (!pool.count)
        return nullptr;
    ++pool.stats.allocs;
    void* p = pool.ring[pool.head];
    pool.head = pool.head + 1 == kVsPoolRing ? 0 : pool.head + 1;
    --pool.count;
    crt::unpoison(p, size);
    return p;
}

inline void* VsObjAlloc(size_t size)
{
    vs_pool::Pool& pool = vs_pool::g_kPool;
    // Blocks wait in the ring only while pooling is on.
    if (size <= kVsSmallBlock && pool.count)
        return VsObjTakeWaiting(size);
    return vs_pool::AllocSlow(size);
}

inline void VsObjFree(void* p)
{
    vs_pool::Pool& pool = vs_pool::g_kPool;
    if (p && pool.pooling && pool.count < kVsPoolRing &&
        crt::peek<uint32_t>(static_cast<char*>(p) - vs_pool::kPrefix) == vs_pool::kSmallClass)
    {
        vs_pool::Keep(p);
        return;
    }
    vs_pool::FreeSlow(p);
}

// The same for a block asked for with the given size: a size the pool
// serves from its small blocks needs no look at the prefix.
inline void VsObjFreeSized(void* p, size_t size)
{
    vs_pool::Pool& pool = vs_pool::g_kPool;
    if (size > kVsSmallBlock || !p)
    {
        VsObjFree(p);
        return;
    }
    if (pool.pooling && pool.count < kVsPoolRing)
        vs_pool::Keep(p);
    else
        vs_pool::FreeSmallSlow(p);
}

// Standard-library style allocator over the pool.
template <class T>
struct QrlAllocator
{
    using value_type = T;
    QrlAllocator() = default;
    template <class U>
    QrlAllocator(const QrlAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(VsObjAlloc(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { VsObjFreeSized(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const QrlAllocator<U>&) const
    {
        return true;
    }
};

// Gives a class pooled new/delete.
#define VS_POOLED_NEW                                                                              \
    static void* operator new(size_t n)                                                            \
    {                                                                                              \
        return VsObjAlloc(n);                                                                      \
    }                                                                                              \
    static void operator delete(void* p, size_t n)                                                 \
    {                                                                                              \
        VsObjFreeSized(p, n);                                                                      \
    }
