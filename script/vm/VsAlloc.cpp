#include "script/vm/VsAlloc.h"

#include <cstdlib>
#include <new>

#include "sdk/crt/poison.h"

// In a sanitizer build a block's size-class prefix is poisoned for everyone
// but the pool, a block opens exactly the bytes asked for, and a block
// waiting in the ring is poisoned whole.

namespace vs_pool
{

Pool g_kPool;

namespace
{

// A block of `payload` bytes (the pool's size for a small block) of which
// the caller asked for `size`.
void* HeapBlock(size_t payload, size_t size, uint32_t cls)
{
    char* raw = static_cast<char*>(std::malloc(payload + kPrefix));
    if (!raw)
        throw std::bad_alloc();
    ++g_kPool.stats.heapAllocs;
    *reinterpret_cast<uint32_t*>(raw) = cls;
    crt::poison(raw, kPrefix);
    crt::poison(raw + kPrefix + size, payload - size);
    return raw + kPrefix;
}

void HeapFree(char* raw, size_t payload)
{
    ++g_kPool.stats.heapFrees;
    crt::unpoison(raw, payload + kPrefix);
    std::free(raw);
}

} // namespace

// What VsObjAlloc does not take from the ring.
void* AllocSlow(size_t size)
{
    ++g_kPool.stats.allocs;
    g_kPool.pooling = true;
    if (size > kVsSmallBlock)
        return HeapBlock(size, size, kLargeClass);
    if (g_kPool.count)
    {
        void* p = g_kPool.ring[g_kPool.head];
        g_kPool.head = (g_kPool.head + 1) % kVsPoolRing;
        --g_kPool.count;
        crt::unpoison(p, size);
        return p;
    }
    return HeapBlock(kVsSmallBlock, size, kSmallClass);
}

// What VsObjFree does not put back in the ring.
void FreeSlow(void* p)
{
    if (!p)
        return;
    char* raw = static_cast<char*>(p) - kPrefix;
    const uint32_t cls = crt::peek<uint32_t>(raw);
    if (cls == kSmallClass && g_kPool.pooling && g_kPool.count < kVsPoolRing)
    {
        Keep(p);
        return;
    }
    // A large block's size is not kept; the heap knows it, and only the
    // prefix needs opening before the block goes back.
    HeapFree(raw, cls == kSmallClass ? kVsSmallBlock : 0);
}

} // namespace vs_pool

using vs_pool::g_kPool;

void VsObjPoolFlush()
{
    while (g_kPool.count)
    {
        vs_pool::HeapFree(static_cast<char*>(g_kPool.ring[g_kPool.head]) - vs_pool::kPrefix,
                          kVsSmallBlock);
        g_kPool.head = (g_kPool.head + 1) % kVsPoolRing;
        --g_kPool.count;
    }
    g_kPool.pooling = false;
}

VsObjPoolStats VsObjPoolGetStats()
{
    VsObjPoolStats s = g_kPool.stats;
    s.ringCount = g_kPool.count;
    s.pooling = g_kPool.pooling;
    return s;
}
