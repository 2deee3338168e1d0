#include "script/vm/VsAlloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "sdk/crt/poison.h"

// In a sanitizer build a block's prefix is poisoned for everyone but the
// pool, a block opens exactly the bytes asked for, and a block waiting in
// the ring or in the store is poisoned whole.

namespace vs_pool
{

Pool g_kPool;

namespace
{

// A small block's prefix: its size class, then the chunk it belongs to.
constexpr size_t kOwnerAt = 8;
constexpr size_t kBlockBytes = kPrefix + kVsSmallBlock;
constexpr size_t kChunkBlocks = kVsPoolChunkBlocks;
constexpr size_t kChunkBytes = kChunkBlocks * kBlockBytes;

// A chunk's blocks follow its header.
struct Chunk
{
    Chunk* prev; // in the list of chunks with blocks to give
    Chunk* next;
    char* free;   // a block to give; each links the next in its payload
    uint64_t out; // blocks handed out and not given back (the ring's count)
};
static_assert(sizeof(Chunk) % 16 == 0 && kBlockBytes % 16 == 0);

char* Blocks(Chunk* c)
{
    return reinterpret_cast<char*>(c + 1);
}

struct Store
{
    Chunk* open = nullptr; // chunks with a block to give, the newest first
    size_t chunks = 0;
    size_t emptyChunks = 0; // chunks with nothing out, kept for reuse
};
Store g_kStore;

void Link(Chunk* c)
{
    c->prev = nullptr;
    c->next = g_kStore.open;
    if (c->next)
        c->next->prev = c;
    g_kStore.open = c;
}

void Unlink(Chunk* c)
{
    (c->prev ? c->prev->next : g_kStore.open) = c->next;
    if (c->next)
        c->next->prev = c->prev;
}

void ReleaseChunk(Chunk* c)
{
    Unlink(c);
    --g_kStore.chunks;
    crt::unpoison(Blocks(c), kChunkBytes);
    std::free(c);
}

// A new chunk, first in the list. Every block's prefix and link are
// written once, before the chunk is poisoned; the blocks are given in
// address order.
Chunk* NewChunk()
{
    auto* c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + kChunkBytes));
    if (!c)
        throw std::bad_alloc();
    c->out = 0;
    c->free = Blocks(c) + kPrefix;
    for (size_t i = 0; i < kChunkBlocks; ++i)
    {
        char* b = Blocks(c) + i * kBlockBytes;
        char* next = i + 1 < kChunkBlocks ? b + kBlockBytes + kPrefix : nullptr;
        std::memcpy(b, &kSmallClass, sizeof(kSmallClass));
        std::memcpy(b + kOwnerAt, &c, sizeof(c));
        std::memcpy(b + kPrefix, &next, sizeof(next));
    }
    crt::poison(Blocks(c), kChunkBytes);
    Link(c);
    ++g_kStore.chunks;
    ++g_kStore.emptyChunks;
    return c;
}

void ReleaseEmptyChunks()
{
    for (Chunk* c = g_kStore.open; c;)
    {
        Chunk* next = c->next;
        if (!c->out)
            ReleaseChunk(c);
        c = next;
    }
    g_kStore.emptyChunks = 0;
}

// A small block from the store, opened for `size` bytes.
void* StoreTake(size_t size)
{
    Chunk* c = g_kStore.open ? g_kStore.open : NewChunk();
    char* p = c->free;
    c->free = crt::peek<char*>(p);
    if (c->out++ == 0)
        --g_kStore.emptyChunks;
    if (!c->free)
        Unlink(c);
    crt::unpoison(p, size);
    return p;
}

// Takes back a small block (opened or not); a chunk left with nothing out
// goes back to the C heap only when kVsPoolKeptChunks are kept already.
void StoreGive(void* block)
{
    char* p = static_cast<char*>(block);
    Chunk* c = crt::peek<Chunk*>(p - kPrefix + kOwnerAt);
    crt::poison(p, kVsSmallBlock);
    if (!c->free)
        Link(c);
    crt::poke<char*>(p, c->free);
    c->free = p;
    if (--c->out)
        return;
    if (g_kStore.emptyChunks < kVsPoolKeptChunks)
        ++g_kStore.emptyChunks;
    else
        ReleaseChunk(c);
}

// A large block of which the caller asked for `size` bytes.
void* HeapBlock(size_t size)
{
    char* raw = static_cast<char*>(std::malloc(size + kPrefix));
    if (!raw)
        throw std::bad_alloc();
    *reinterpret_cast<uint32_t*>(raw) = kLargeClass;
    crt::poison(raw, kPrefix);
    return raw + kPrefix;
}

// A small block past the ring goes to the store, a large one to the C heap.
void GiveBack(void* p, uint32_t cls)
{
    ++g_kPool.stats.heapFrees;
    if (cls == kSmallClass)
    {
        StoreGive(p);
        return;
    }
    // A large block's size is not kept; the heap knows it, and only the
    // prefix needs opening before the block goes back.
    char* raw = static_cast<char*>(p) - kPrefix;
    crt::unpoison(raw, kPrefix);
    std::free(raw);
}

} // namespace

// What VsObjAlloc does not take from the ring.
void* AllocSlow(size_t size)
{
    ++g_kPool.stats.allocs;
    g_kPool.pooling = true;
    if (size <= kVsSmallBlock && g_kPool.count)
    {
        void* p = g_kPool.ring[g_kPool.head];
        g_kPool.head = (g_kPool.head + 1) % kVsPoolRing;
        --g_kPool.count;
        crt::unpoison(p, size);
        return p;
    }
    ++g_kPool.stats.heapAllocs;
    return size > kVsSmallBlock ? HeapBlock(size) : StoreTake(size);
}

void FreeSmallSlow(void* p)
{
    GiveBack(p, kSmallClass);
}

// What VsObjFree does not put back in the ring.
void FreeSlow(void* p)
{
    if (!p)
        return;
    const uint32_t cls = crt::peek<uint32_t>(static_cast<char*>(p) - kPrefix);
    if (cls == kSmallClass && g_kPool.pooling && g_kPool.count < kVsPoolRing)
    {
        Keep(p);
        return;
    }
    GiveBack(p, cls);
}

} // namespace vs_pool

using vs_pool::g_kPool;

void VsObjPoolFlush()
{
    while (g_kPool.count)
    {
        vs_pool::GiveBack(g_kPool.ring[g_kPool.head], vs_pool::kSmallClass);
        g_kPool.head = (g_kPool.head + 1) % kVsPoolRing;
        --g_kPool.count;
    }
    g_kPool.pooling = false;
    vs_pool::ReleaseEmptyChunks();
}

VsObjPoolStats VsObjPoolGetStats()
{
    VsObjPoolStats s = g_kPool.stats;
    s.ringCount = g_kPool.count;
    s.chunks = vs_pool::g_kStore.chunks;
    s.pooling = g_kPool.pooling;
    return s;
}
