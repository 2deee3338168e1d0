#include "script/vm/VsAlloc.h"

#include <cstdlib>
#include <new>

#include "sdk/crt/poison.h"

// In a sanitizer build a block's size-class prefix is poisoned for everyone
// but the pool, a block opens exactly the bytes asked for, and a block
// waiting in the ring is poisoned whole.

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

// A block of `payload` bytes (the pool's size for a small block) of which
// the caller asked for `size`.
void* HeapBlock(size_t payload, size_t size, uint32_t cls)
{
    char* raw = static_cast<char*>(std::malloc(payload + kPrefix));
    if (!raw)
        throw std::bad_alloc();
    ++g_pool.stats.heapAllocs;
    *reinterpret_cast<uint32_t*>(raw) = cls;
    crt::poison(raw, kPrefix);
    crt::poison(raw + kPrefix + size, payload - size);
    return raw + kPrefix;
}

void HeapFree(char* raw, size_t payload)
{
    ++g_pool.stats.heapFrees;
    crt::unpoison(raw, payload + kPrefix);
    std::free(raw);
}

} // namespace

void* VsObjAlloc(size_t size)
{
    ++g_pool.stats.allocs;
    g_pool.pooling = true;
    if (size > kVsSmallBlock)
        return HeapBlock(size, size, kLargeClass);
    if (g_pool.count)
    {
        void* p = g_pool.ring[g_pool.head];
        g_pool.head = (g_pool.head + 1) % kVsPoolRing;
        --g_pool.count;
        crt::unpoison(p, size);
        return p;
    }
    return HeapBlock(kVsSmallBlock, size, kSmallClass);
}

void VsObjFree(void* p)
{
    if (!p)
        return;
    char* raw = static_cast<char*>(p) - kPrefix;
    const uint32_t cls = crt::peek<uint32_t>(raw);
    if (cls == kSmallClass && g_pool.pooling && g_pool.count < kVsPoolRing)
    {
        crt::poison(p, kVsSmallBlock);
        g_pool.ring[(g_pool.head + g_pool.count) % kVsPoolRing] = p;
        ++g_pool.count;
        return;
    }
    // A large block's size is not kept; the heap knows it, and only the
    // prefix needs opening before the block goes back.
    HeapFree(raw, cls == kSmallClass ? kVsSmallBlock : 0);
}

void VsObjPoolFlush()
{
    while (g_pool.count)
    {
        HeapFree(static_cast<char*>(g_pool.ring[g_pool.head]) - kPrefix, kVsSmallBlock);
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
