#pragma once
// The default engine allocator: small blocks come from size-class pools,
// everything else from the C run time's heap.
//
// Blocks are 16-byte aligned.  A request whose caller does not give its size
// back on free carries a 16-byte prefix holding the total block size; the
// pools therefore work in 16-byte size classes (16, 32, ... 256 bytes), so
// that every pooled block stays aligned.
#include <cstddef>
#include <cstdint>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiCriticalSection.h"

struct NiPoolChunk
{
    uint8_t* m_pData;
    uint8_t m_ucFirstFree;
    uint8_t m_ucFreeCount;
};

class NiSizeClassPool
{
public:
    NiSizeClassPool() = default;
    ~NiSizeClassPool();
    NiSizeClassPool(const NiSizeClassPool&) = delete;
    NiSizeClassPool& operator=(const NiSizeClassPool&) = delete;

    void Init(uint32_t blockSize, uint32_t chunkBudget);
    void* Allocate();
    void Deallocate(void* block);
    // Releases every chunk (used blocks included).
    void ReleaseAll();

    uint32_t GetBlockSize() const { return m_uiBlockSize; }
    uint32_t GetBlocksPerChunk() const { return m_ucBlocksPerChunk; }
    // Inspection, for tests and statistics; take the pool's lock.
    uint32_t GetChunkCount();
    uint32_t GetFreeChunkCount();
    uint32_t GetUsedBlockCount();
    bool OwnsAddress(const void* address);
    NiCriticalSection& GetCriticalSection() { return m_kLock; }

private:
    int32_t FindChunk(const uint8_t* address) const;
    void FreeChunkData(uint8_t* data) const;

    uint32_t m_uiBlockSize = 0;
    uint8_t m_ucBlocksPerChunk = 0;
    NiPoolChunk* m_pChunks = nullptr;
    uint32_t m_uiChunkCount = 0;
    uint32_t m_uiChunkCapacity = 0;
    int32_t m_iCurrent = -1;
    int32_t m_iLastFreeing = -1;
    int32_t m_iSpare = -1;
    NiCriticalSection m_kLock;
};

class NiStandardAllocator : public NiAllocator
{
public:
    // Largest pooled block, number of size classes and the byte budget of a
    // chunk.
    static constexpr uint32_t MAX_POOLED_SIZE = 256;
    static constexpr uint32_t SIZE_CLASS_GRANULARITY = NI_MEM_DEFAULT_ALIGNMENT;
    static constexpr uint32_t POOL_COUNT = MAX_POOLED_SIZE / SIZE_CLASS_GRANULARITY;
    static constexpr uint32_t CHUNK_BUDGET = 25600;

    // Blocks a thread keeps back per size class before returning them to
    // the pool.
    static constexpr uint32_t THREAD_CACHE_BLOCKS = 64;
    // Heap blocks up to this total size are made in whole size classes as
    // well, and a thread keeps a few freed ones of each class back for its
    // next requests (they still come from, and go back to, the heap).
    static constexpr uint32_t MAX_CACHED_HEAP_SIZE = 1024;
    static constexpr uint32_t CACHE_CLASS_COUNT = MAX_CACHED_HEAP_SIZE / SIZE_CLASS_GRANULARITY;
    static constexpr uint32_t THREAD_CACHE_HEAP_BLOCKS = 16;

    // With the thread cache on, each thread keeps a few freed blocks of
    // every size class (pooled and heap) and serves its next requests from
    // them without taking the pool's lock or the heap's.  Such an allocator must outlive every thread
    // that used it (the engine's allocator lives until the process ends).
    explicit NiStandardAllocator(bool threadCache = false) : m_bThreadCache(threadCache) {}
    ~NiStandardAllocator() override;

    void* Allocate(size_t& size, size_t& alignment, NiMemEventType eventType,
                   bool provideAccurateSizeOnDeallocate, const char* file, int line,
                   const char* function) override;
    void Deallocate(void* memory, NiMemEventType eventType, size_t sizeInBytes) override;
    void* Reallocate(void* memory, size_t& size, size_t& alignment, NiMemEventType eventType,
                     bool provideAccurateSizeOnDeallocate, size_t currentSize, const char* file,
                     int line, const char* function) override;
    bool TrackAllocation(const void*, size_t, NiMemEventType, const char*, int,
                         const char*) override
    {
        return false;
    }
    bool TrackDeallocation(const void*, NiMemEventType) override { return false; }
    bool Mark(const void*, size_t, uint32_t) override { return true; }
    void Initialize() override;
    void Shutdown() override;
    bool CheckAddress(const void*) override { return true; }

    // Returns the calling thread's cached blocks to their pools (a thread's
    // cache is also returned when the thread ends).
    void FlushThreadCache();
    void FlushThreadCacheOf(void* cache);

    // Pool serving blocks of the given total size (prefix included), or null
    // when the size is not pooled or the pools do not exist.
    NiSizeClassPool* GetPoolForSize(size_t size);
    static uint32_t GetPoolIndex(size_t size)
    {
        return static_cast<uint32_t>((size + SIZE_CLASS_GRANULARITY - 1) / SIZE_CLASS_GRANULARITY) -
               1;
    }

private:
    static bool IsPrefixed(size_t alignment, bool sizeKnown, NiMemEventType eventType);
    static bool IsAlignedEvent(NiMemEventType eventType)
    {
        return eventType == NI_MEM_ALIGNEDMALLOC || eventType == NI_MEM_ALIGNEDREALLOC;
    }
    static void* HeapAllocate(size_t size, size_t alignment);
    static void HeapFree(void* block);

    // The calling thread's cache: a block of the class, or null; keeps a
    // freed block, false when the cache is full or not this allocator's.
    void* CacheTake(uint32_t index);
    bool CachePut(void* block, uint32_t index);
    // Allocate and Deallocate past this thread's cache.
    [[gnu::noinline]] void* AllocateSlow(size_t& size, size_t& alignment, NiMemEventType eventType,
                                         bool sizeKnown, const char* file, int line,
                                         const char* function);
    [[gnu::noinline]] void DeallocateSlow(void* memory, NiMemEventType eventType,
                                          size_t sizeInBytes);

    NiSizeClassPool* m_pPools = nullptr;
    bool m_bThreadCache;
};
