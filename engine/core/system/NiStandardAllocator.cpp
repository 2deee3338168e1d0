/*
 * Implements the default allocator: fixed-size blocks for totals of 1 to 256 bytes come from
 * per-class pools of malloc'd chunks, each chunk threading a free list through its own free
 * blocks, and larger or over-aligned requests go to the C heap. With the thread cache on, Allocate
 * and Deallocate first try a per-thread list of freed blocks for each 16-byte class up to 1024
 * bytes; on a miss they fall to AllocateSlow and DeallocateSlow, which use the cache again, then
 * the pools or the heap. Initialize must run before any block is pooled. Shutdown returns only the
 * calling thread's cache and then releases every pool chunk.
 */
#include "engine/core/system/NiStandardAllocator.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sdk/crt/poison.h"

// In a sanitizer build every byte the allocator keeps for itself is poisoned:
// free blocks in the pools and the thread caches, chunks not yet handed out,
// and the size prefix in front of a block.  A block handed out is opened for
// exactly the bytes asked for, so reads past them are reported as well.

namespace
{
// The prefix holding a block's total size is the allocator's own: it is
// written and read with the poisoning lifted for just those bytes.
inline void WritePrefix(uint8_t* block, size_t total)
{
    crt::poke(block, total);
    // Poisoned again after writing, so an underrun of the payload into the prefix is reported.
    crt::poison(block, NI_MEM_PREFIX_SIZE);
}
inline size_t ReadPrefix(const uint8_t* block)
{
    return crt::peek<size_t>(block);
}
} // namespace

// ---------------------------------------------------------------------------
// Size-class pools

NiSizeClassPool::~NiSizeClassPool()
{
    // Frees every chunk, including blocks still handed out.
    ReleaseAll();
}

void NiSizeClassPool::Init(uint32_t blockSize, uint32_t chunkBudget)
{
    m_uiBlockSize = blockSize;
    // For example, 16-byte blocks with a 25600-byte budget give 1600, capped to 255; 256-byte
    // blocks give 100.
    uint32_t perChunk = chunkBudget / blockSize;
    // Free indices and counts are uint8_t: with 255 blocks the last block's link, 255, still fits,
    // and a full count still equals m_ucBlocksPerChunk.
    if (perChunk > 255)
        perChunk = 255;
    // A block larger than the budget would give 0 blocks per chunk.
    if (perChunk == 0)
        perChunk = 8;
    m_ucBlocksPerChunk = static_cast<uint8_t>(perChunk);
}

void NiSizeClassPool::ReleaseAll()
{
    NiCriticalSectionLock lock(m_kLock);
    for (uint32_t i = 0; i < m_uiChunkCount; ++i)
        FreeChunkData(m_pChunks[i].m_pData);
    std::free(m_pChunks);
    m_pChunks = nullptr;
    m_uiChunkCount = m_uiChunkCapacity = 0;
    // -1 marks "no chunk" for the current, last-freeing and spare indices.
    m_iCurrent = m_iLastFreeing = m_iSpare = -1;
}

void* NiSizeClassPool::Allocate()
{
    NiCriticalSectionLock lock(m_kLock);
    // An exhausted current chunk is forgotten so that another one is searched for.
    if (m_iCurrent >= 0 && m_pChunks[m_iCurrent].m_ucFreeCount == 0)
        m_iCurrent = -1;
    // A wholly free spare chunk is used before the current one, which then stops being the spare.
    if (m_iSpare >= 0)
    {
        m_iCurrent = m_iSpare;
        m_iSpare = -1;
    }
    if (m_iCurrent < 0)
    {
        // Linear scan for any chunk with a free block.
        for (uint32_t i = 0; i < m_uiChunkCount; ++i)
        {
            if (m_pChunks[i].m_ucFreeCount)
            {
                m_iCurrent = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (m_iCurrent < 0)
    {
        if (m_uiChunkCount == m_uiChunkCapacity)
        {
            // The chunk table grows by one entry at a time; a failed realloc leaves the pool
            // unchanged.
            const uint32_t newCapacity = m_uiChunkCapacity + 1;
            void* table = std::realloc(m_pChunks, newCapacity * sizeof(NiPoolChunk));
            if (!table)
                return nullptr;
            m_pChunks = static_cast<NiPoolChunk*>(table);
            m_uiChunkCapacity = newCapacity;
        }
        uint8_t* data =
            static_cast<uint8_t*>(std::malloc(size_t(m_ucBlocksPerChunk) * m_uiBlockSize));
        if (!data)
            return nullptr;
        // Builds the chunk's free list: each free block's first byte holds the index of the next
        // free block, so block i links to i + 1; the last link is never followed because the free
        // count reaches 0 first.
        for (uint32_t i = 0; i < m_ucBlocksPerChunk; ++i)
            data[size_t(i) * m_uiBlockSize] = static_cast<uint8_t>(i + 1);
        crt::poison(data, size_t(m_ucBlocksPerChunk) * m_uiBlockSize);
        // First free block is 0 and every block is free.
        m_pChunks[m_uiChunkCount] = NiPoolChunk{data, 0, m_ucBlocksPerChunk};
        m_iCurrent = static_cast<int32_t>(m_uiChunkCount);
        ++m_uiChunkCount;
        m_iLastFreeing = 0;
    }
    NiPoolChunk& chunk = m_pChunks[m_iCurrent];
    // Pops the head of the free list; peek reads the link through the poisoning.
    uint8_t* block = chunk.m_pData + size_t(chunk.m_ucFirstFree) * m_uiBlockSize;
    chunk.m_ucFirstFree = crt::peek<uint8_t>(block);
    --chunk.m_ucFreeCount;
    // Still poisoned: the allocator opens the bytes its caller asked for.
    return block;
}

void NiSizeClassPool::FreeChunkData(uint8_t* data) const
{
    // Opened before the chunk goes back to the heap, which reuses these bytes.
    crt::unpoison(data, size_t(m_ucBlocksPerChunk) * m_uiBlockSize);
    std::free(data);
}

int32_t NiSizeClassPool::FindChunk(const uint8_t* address) const
{
    const size_t span = size_t(m_ucBlocksPerChunk) * m_uiBlockSize;
    auto holds = [&](int32_t i)
    {
        const uint8_t* data = m_pChunks[i].m_pData;
        return address >= data && address < data + span;
    };
    // Search outward from where the last free found its chunk: frees tend to
    // come in runs from the same chunk.
    int32_t down = m_iLastFreeing < 0 ? 0 : m_iLastFreeing;
    int32_t up = down + 1;
    const int32_t count = static_cast<int32_t>(m_uiChunkCount);
    while (down >= 0 || up < count)
    {
        if (down >= 0)
        {
            if (holds(down))
                return down;
            --down;
        }
        if (up < count)
        {
            if (holds(up))
                return up;
            ++up;
        }
    }
    return -1;
}

void NiSizeClassPool::Deallocate(void* memory)
{
    uint8_t* block = static_cast<uint8_t*>(memory);
    NiCriticalSectionLock lock(m_kLock);
    const int32_t index = FindChunk(block);
    if (index < 0)
        return; // Not one of ours; dropping it is safer than corrupting a chunk.
    m_iLastFreeing = index;
    NiPoolChunk& chunk = m_pChunks[index];
    // The whole block is poisoned, then its first byte is written as the link to the previous free
    // head, making this block the new head.
    crt::poison(block, m_uiBlockSize);
    crt::poke(block, chunk.m_ucFirstFree);
    // The block's index within its chunk, e.g. offset 96 in a 32-byte pool gives 3.
    chunk.m_ucFirstFree = static_cast<uint8_t>((block - chunk.m_pData) / m_uiBlockSize);
    ++chunk.m_ucFreeCount;
    if (chunk.m_ucFreeCount != m_ucBlocksPerChunk)
        return;

    // The chunk is entirely free: keep at most one such chunk per pool.
    if (m_iSpare >= 0 && m_iSpare != m_iLastFreeing)
    {
        // Two wholly free chunks now exist, so one is released from the table's last slot. With
        // four chunks, spare 1 and chunk 2 just freed, chunks 1 and 3 swap places, the old spare's
        // data at index 3 is freed, the count drops to 3, and chunk 2 becomes the spare. If the
        // freed chunk is itself last, it is released and the old spare stays.
        const int32_t last = static_cast<int32_t>(m_uiChunkCount) - 1;
        if (m_iLastFreeing == last)
        {
            FreeChunkData(m_pChunks[last].m_pData);
            m_iLastFreeing = m_iSpare;
        }
        else
        {
            if (m_iSpare != last)
                std::swap(m_pChunks[m_iSpare], m_pChunks[last]);
            FreeChunkData(m_pChunks[last].m_pData);
        }
        --m_uiChunkCount;
        // Indices may have moved, so the current chunk is reset to the one just freed or kept.
        m_iCurrent = m_iLastFreeing;
    }
    // The chunk that just became wholly free is remembered as the spare.
    m_iSpare = m_iLastFreeing;
}

uint32_t NiSizeClassPool::GetChunkCount()
{
    NiCriticalSectionLock lock(m_kLock);
    return m_uiChunkCount;
}

uint32_t NiSizeClassPool::GetFreeChunkCount()
{
    NiCriticalSectionLock lock(m_kLock);
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_uiChunkCount; ++i)
        n += m_pChunks[i].m_ucFreeCount == m_ucBlocksPerChunk;
    return n;
}

uint32_t NiSizeClassPool::GetUsedBlockCount()
{
    NiCriticalSectionLock lock(m_kLock);
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_uiChunkCount; ++i)
        n += m_ucBlocksPerChunk - m_pChunks[i].m_ucFreeCount;
    return n;
}

bool NiSizeClassPool::OwnsAddress(const void* address)
{
    NiCriticalSectionLock lock(m_kLock);
    return FindChunk(static_cast<const uint8_t*>(address)) >= 0;
}

// ---------------------------------------------------------------------------
// Per-thread block cache

namespace
{
struct ThreadBlockCache
{
    NiStandardAllocator* m_pOwner = nullptr;
    // One singly linked list and one count per 16-byte class, 64 classes up to 1024 bytes; the
    // first 16 classes hold pool blocks, the rest heap blocks. m_pOwner is the single allocator
    // whose blocks this cache may hold.
    void* m_apHeads[NiStandardAllocator::CACHE_CLASS_COUNT] = {};
    uint32_t m_auiCounts[NiStandardAllocator::CACHE_CLASS_COUNT] = {};
};

// Null until the thread's first CachePut creates the cache.
thread_local ThreadBlockCache* t_pBlockCache __attribute__((tls_model("initial-exec"))) = nullptr;
// Set once the thread's cache is gone (frees made by later exit-time
// destructors go straight to the pools and the heap).
thread_local bool t_bBlockCacheGone __attribute__((tls_model("initial-exec"))) = false;

constexpr size_t ClassBytes(uint32_t index)
{
    // Index 0 is 16 bytes, index 3 is 64 bytes, index 63 is 1024 bytes.
    return size_t(index + 1) * NiStandardAllocator::SIZE_CLASS_GRANULARITY;
}

// Links a freed block in at the head of a cache list. The block is poisoned
// except for its link word: a leak checker skips pointers kept in poisoned
// memory, and would report every block behind a poisoned link as lost.
inline void PushCachedBlock(void*& head, void* block, size_t bytes)
{
    crt::poison(block, bytes);
    crt::unpoison(block, sizeof(void*));
    std::memcpy(block, &head, sizeof(void*));
    head = block;
}

void ReturnCachedBlocks(ThreadBlockCache& cache, NiSizeClassPool* pools)
{
    for (uint32_t i = 0; i < NiStandardAllocator::CACHE_CLASS_COUNT; ++i)
    {
        void* block = cache.m_apHeads[i];
        while (block)
        {
            // The link is read before the block is released, since releasing it overwrites or
            // frees those bytes.
            void* next = crt::peek<void*>(block);
            if (i < NiStandardAllocator::POOL_COUNT)
                pools[i].Deallocate(block);
            else
            {
                // A heap block is opened whole before the heap takes it back.
                crt::unpoison(block, ClassBytes(i));
                std::free(block);
            }
            block = next;
        }
        cache.m_apHeads[i] = nullptr;
        cache.m_auiCounts[i] = 0;
    }
}

// Returns the thread's blocks when the thread ends.
struct ThreadBlockCacheOwner
{
    ThreadBlockCache m_kCache;
    ~ThreadBlockCacheOwner()
    {
        // Cleared first so that no later call on this thread reaches the cache being destroyed,
        // and CachePut does not create a new one.
        t_pBlockCache = nullptr;
        t_bBlockCacheGone = true;
        if (m_kCache.m_pOwner)
            m_kCache.m_pOwner->FlushThreadCacheOf(&m_kCache);
    }
};

ThreadBlockCache* MakeThreadCache()
{
    // Built on a thread's first call; its destructor runs when the thread ends and returns the
    // blocks.
    thread_local ThreadBlockCacheOwner t_owner;
    t_pBlockCache = &t_owner.m_kCache;
    return t_pBlockCache;
}

// Heap blocks in the cached range are made in whole size classes, so that
// any block of a class can serve any request of that class.
inline size_t HeapRequestSize(size_t size)
{
    if (size > NiStandardAllocator::MAX_CACHED_HEAP_SIZE)
        return size;
    // Rounds up to the class size, e.g. 300 becomes 304; sizes above 1024 are left as they are.
    return (size + NiStandardAllocator::SIZE_CLASS_GRANULARITY - 1) &
           ~size_t(NiStandardAllocator::SIZE_CLASS_GRANULARITY - 1);
}
} // namespace

void NiStandardAllocator::FlushThreadCacheOf(void* cache)
{
    auto* blocks = static_cast<ThreadBlockCache*>(cache);
    // Blocks are handed back only when this allocator owns the cache.
    if (blocks->m_pOwner == this)
        ReturnCachedBlocks(*blocks, m_pPools);
    blocks->m_pOwner = nullptr;
}

void NiStandardAllocator::FlushThreadCache()
{
    // Only the calling thread's cache is reachable here; other threads return theirs when they
    // end.
    if (ThreadBlockCache* cache = t_pBlockCache)
        FlushThreadCacheOf(cache);
}

[[gnu::always_inline]] inline void* NiStandardAllocator::CacheTake(uint32_t index)
{
    ThreadBlockCache* cache = t_pBlockCache;
    // A thread with no cache, or one claimed by another allocator, gets nothing from it.
    if (!cache || cache->m_pOwner != this)
        return nullptr;
    void* block = cache->m_apHeads[index];
    if (block)
    {
        // The taken block is still poisoned; the caller opens the bytes it needs.
        cache->m_apHeads[index] = crt::peek<void*>(block);
        --cache->m_auiCounts[index];
    }
    return block;
}

[[gnu::always_inline]] inline bool NiStandardAllocator::CachePut(void* block, uint32_t index)
{
    ThreadBlockCache* cache = t_pBlockCache;
    if (!cache)
    {
        if (t_bBlockCacheGone)
            return false;
        cache = MakeThreadCache();
    }
    // The first allocator to store a block claims the thread's cache.
    if (!cache->m_pOwner)
        cache->m_pOwner = this;
    // Pool classes keep up to 64 blocks, heap classes up to 16.
    const uint32_t limit = index < POOL_COUNT ? THREAD_CACHE_BLOCKS : THREAD_CACHE_HEAP_BLOCKS;
    if (cache->m_pOwner != this || cache->m_auiCounts[index] >= limit)
        return false;
    PushCachedBlock(cache->m_apHeads[index], block, ClassBytes(index));
    ++cache->m_auiCounts[index];
    return true;
}

// ---------------------------------------------------------------------------
// Allocator

NiStandardAllocator::~NiStandardAllocator()
{
    Shutdown();
}

void NiStandardAllocator::Initialize()
{
    if (m_pPools)
        return;
    // On failure the pools stay absent and every block comes from the heap.
    NiSizeClassPool* pools = new (std::nothrow) NiSizeClassPool[POOL_COUNT];
    if (!pools)
        return;
    for (uint32_t i = 0; i < POOL_COUNT; ++i)
        pools[i].Init((i + 1) * SIZE_CLASS_GRANULARITY, CHUNK_BUDGET);
    // Published only after every pool is set up: pools serve totals of 16, 32, ... 256 bytes.
    m_pPools = pools;
}

void NiStandardAllocator::Shutdown()
{
    // Returns only the calling thread's cache; deleting the pools then frees their chunks, blocks
    // still in use included.
    FlushThreadCache();
    delete[] m_pPools;
    m_pPools = nullptr;
}

NiSizeClassPool* NiStandardAllocator::GetPoolForSize(size_t size)
{
    // Size 0 is refused because GetPoolIndex(0) would wrap below 0.
    if (!m_pPools || size == 0 || size > MAX_POOLED_SIZE)
        return nullptr;
    return &m_pPools[GetPoolIndex(size)];
}

[[gnu::always_inline]] inline bool NiStandardAllocator::IsPrefixed(size_t alignment, bool sizeKnown,
                                                                   NiMemEventType eventType)
{
    // Only default-aligned, non-aligned requests whose size is not given back on free carry the
    // size prefix.
    return alignment <= NI_MEM_DEFAULT_ALIGNMENT && !sizeKnown && !IsAlignedEvent(eventType);
}

[[gnu::always_inline]] inline void* NiStandardAllocator::HeapAllocate(size_t size, size_t alignment)
{
    size = HeapRequestSize(size);
    if (alignment <= NI_MEM_DEFAULT_ALIGNMENT)
        return std::malloc(size);
    // posix_memalign needs a power of two; other alignments fail.
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0)
        return nullptr;
    return block;
}

[[gnu::always_inline]] inline void NiStandardAllocator::HeapFree(void* block)
{
    std::free(block);
}

void* NiStandardAllocator::Allocate(size_t& size, size_t& alignment, NiMemEventType eventType,
                                    bool sizeKnown, const char* file, int line,
                                    const char* function)
{
    // The common case first, kept small: a block of the class from this
    // thread's cache.
    if (m_bThreadCache && alignment <= NI_MEM_DEFAULT_ALIGNMENT && !IsAlignedEvent(eventType) &&
        size <= MAX_CACHED_HEAP_SIZE)
    {
        // For example, 40 bytes with no size given back need 56 in total, class index 3, a 64-byte
        // block; the caller gets the block plus 16.
        const size_t total = sizeKnown ? size : size + NI_MEM_PREFIX_SIZE;
        ThreadBlockCache* cache = t_pBlockCache;
        if (total <= MAX_CACHED_HEAP_SIZE && cache && cache->m_pOwner == this)
        {
            const uint32_t index = GetPoolIndex(total);
            if (auto* block = static_cast<uint8_t*>(cache->m_apHeads[index]))
            {
                cache->m_apHeads[index] = crt::peek<void*>(block);
                --cache->m_auiCounts[index];
                // A pool block is opened for exactly the total; a heap block for its whole class.
                crt::unpoison(block, index < POOL_COUNT ? total : ClassBytes(index));
                // The size reported back is the total, prefix included.
                size = total;
                if (sizeKnown)
                    return block;
                WritePrefix(block, total);
                return block + NI_MEM_PREFIX_SIZE;
            }
        }
    }
    return AllocateSlow(size, alignment, eventType, sizeKnown, file, line, function);
}

void* NiStandardAllocator::AllocateSlow(size_t& size, size_t& alignment, NiMemEventType eventType,
                                        bool sizeKnown, const char*, int, const char*)
{
    const bool prefixed = IsPrefixed(alignment, sizeKnown, eventType);
    if (prefixed)
    {
        // Adding the prefix must not wrap around.
        if (size > SIZE_MAX - NI_MEM_PREFIX_SIZE)
            return nullptr;
        size += NI_MEM_PREFIX_SIZE;
    }
    uint8_t* block = nullptr;
    const bool plain = !IsAlignedEvent(eventType) && alignment <= NI_MEM_DEFAULT_ALIGNMENT;
    // Totals up to 256 come from the thread's cache, then the class's pool.
    if (plain && m_pPools && size <= MAX_POOLED_SIZE)
    {
        const uint32_t index = GetPoolIndex(size);
        block = static_cast<uint8_t*>(m_bThreadCache ? CacheTake(index) : nullptr);
        if (!block)
            block = static_cast<uint8_t*>(m_pPools[index].Allocate());
        if (block)
            crt::unpoison(block, size);
    }
    else
    {
        // A heap block the thread kept back is opened whole: the heap's own
        // resizing reads all of it.
        if (plain && m_bThreadCache && size <= MAX_CACHED_HEAP_SIZE && size > MAX_POOLED_SIZE)
        {
            // Heap-class totals from 257 to 1024 try the thread's cache before the heap.
            const uint32_t index = GetPoolIndex(size);
            block = static_cast<uint8_t*>(CacheTake(index));
            if (block)
                crt::unpoison(block, ClassBytes(index));
        }
        if (!block)
            block = static_cast<uint8_t*>(HeapAllocate(size, alignment));
    }
    if (!block)
        return nullptr;
    if (prefixed)
    {
        WritePrefix(block, size);
        return block + NI_MEM_PREFIX_SIZE;
    }
    return block;
}

void NiStandardAllocator::Deallocate(void* memory, NiMemEventType eventType, size_t sizeInBytes)
{
    if (!memory)
        return;
    // The common case first, kept small: the block joins this thread's
    // cache.
    if (m_bThreadCache && !IsAlignedEvent(eventType) && eventType != NI_MEM_ALIGNEDFREE)
    {
        uint8_t* block = static_cast<uint8_t*>(memory);
        size_t size = sizeInBytes;
        if (size == NI_MEM_SIZE_UNKNOWN)
        {
            block -= NI_MEM_PREFIX_SIZE;
            size = ReadPrefix(block);
        }
        ThreadBlockCache* cache = t_pBlockCache;
        // Unsigned wrap rejects size 0 and anything above 1024 with one comparison: 0 - 1 is
        // SIZE_MAX, while 1024 - 1 passes.
        if (size - 1 < MAX_CACHED_HEAP_SIZE && cache && cache->m_pOwner == this)
        {
            const uint32_t index = GetPoolIndex(size);
            const bool pooled = index < POOL_COUNT;
            if (cache->m_auiCounts[index] <
                    (pooled ? THREAD_CACHE_BLOCKS : THREAD_CACHE_HEAP_BLOCKS) &&
                (!pooled || m_pPools))
            {
                PushCachedBlock(cache->m_apHeads[index], block, ClassBytes(index));
                ++cache->m_auiCounts[index];
                return;
            }
        }
    }
    DeallocateSlow(memory, eventType, sizeInBytes);
}

void NiStandardAllocator::DeallocateSlow(void* memory, NiMemEventType eventType, size_t sizeInBytes)
{
    uint8_t* block = static_cast<uint8_t*>(memory);
    // Blocks of these events carry no size prefix.
    const bool aligned = eventType == NI_MEM_ALIGNEDREALLOC || eventType == NI_MEM_ALIGNEDFREE;
    if (!aligned && sizeInBytes == NI_MEM_SIZE_UNKNOWN)
    {
        block -= NI_MEM_PREFIX_SIZE;
        sizeInBytes = ReadPrefix(block);
    }
    // The block joins the thread's cache if there is room, else its pool.
    if (m_pPools && sizeInBytes != 0 && sizeInBytes <= MAX_POOLED_SIZE)
    {
        const uint32_t index = GetPoolIndex(sizeInBytes);
        if (!m_bThreadCache || !CachePut(block, index))
            m_pPools[index].Deallocate(block);
        return;
    }
    // Heap-class blocks go to the thread's cache when it has room; otherwise, like all larger
    // blocks, to the heap.
    if (m_bThreadCache && !aligned && sizeInBytes > MAX_POOLED_SIZE &&
        sizeInBytes <= MAX_CACHED_HEAP_SIZE && CachePut(block, GetPoolIndex(sizeInBytes)))
        return;
    HeapFree(block);
}

void* NiStandardAllocator::Reallocate(void* memory, size_t& size, size_t& alignment,
                                      NiMemEventType eventType, bool sizeKnown, size_t currentSize,
                                      const char* file, int line, const char* function)
{
    uint8_t* block = static_cast<uint8_t*>(memory);
    // The prefix is read from in front of the block only for prefixed blocks whose size the caller
    // does not give.
    if (eventType != NI_MEM_ALIGNEDREALLOC && eventType != NI_MEM_ALIGNEDFREE &&
        currentSize == NI_MEM_SIZE_UNKNOWN && !sizeKnown)
    {
        block -= NI_MEM_PREFIX_SIZE;
        currentSize = ReadPrefix(block);
    }
    const bool prefixed = IsPrefixed(alignment, sizeKnown, eventType);
    const size_t extra = prefixed ? NI_MEM_PREFIX_SIZE : 0;
    if (size > SIZE_MAX - extra)
        return nullptr;
    size += extra;

    // A prefixed block that already holds the new total is kept, and its current size is reported.
    if (currentSize != NI_MEM_SIZE_UNKNOWN && size <= currentSize && prefixed)
    {
        size = currentSize;
        return block + extra;
    }

    // When either the old or the new size is pooled, the block moves through Allocate and
    // Deallocate, since a pool block cannot be resized in place.
    if (!IsAlignedEvent(eventType) && (currentSize <= MAX_POOLED_SIZE || size <= MAX_POOLED_SIZE))
    {
        // The prefix is taken off again because Allocate adds it itself.
        size_t request = size - extra;
        uint8_t* fresh = static_cast<uint8_t*>(
            Allocate(request, alignment, eventType, sizeKnown, file, line, function));
        if (!fresh)
            return nullptr;
        size = request;
        // Copy what both blocks can hold: a shrinking block must not be
        // over-read, a growing one keeps all of its old payload.
        size_t payload = request - extra;
        // For example, 40 payload bytes growing to 100 copy 40; 100 shrinking to 40 copy 40.
        if (currentSize != NI_MEM_SIZE_UNKNOWN)
            payload = std::min(payload, currentSize - extra);
        std::memcpy(fresh, block + extra, payload);
        // The raw block and its true total are passed, so Deallocate does not step back over the
        // prefix a second time.
        Deallocate(block, eventType, currentSize);
        return fresh;
    }

    uint8_t* moved = nullptr;
    if (alignment <= NI_MEM_DEFAULT_ALIGNMENT)
    {
        // Rounded to a whole class so that the block can later be kept in the thread's cache.
        moved = static_cast<uint8_t*>(std::realloc(block, HeapRequestSize(size)));
    }
    else
    {
        moved = static_cast<uint8_t*>(HeapAllocate(size, alignment));
        if (moved)
        {
            size_t old =
                currentSize != NI_MEM_SIZE_UNKNOWN ? currentSize : malloc_usable_size(block);
            std::memcpy(moved, block, std::min(old, size));
            HeapFree(block);
        }
    }
    if (!moved)
        return nullptr;
    if (prefixed)
    {
        // The prefix is rewritten because the block's total changed.
        WritePrefix(moved, size);
        return moved + NI_MEM_PREFIX_SIZE;
    }
    return moved;
}
