#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "sdk/crt/poison.h"

#if CRT_POISONING
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

NiStandardAllocator& Standard()
{
    return static_cast<NiStandardAllocator&>(NiGetAllocator());
}

// The prefix is poisoned in the sanitizer build: read it the allocator's way.
size_t PrefixOf(void* block)
{
    return crt::peek<size_t>(static_cast<uint8_t*>(block) - NI_MEM_PREFIX_SIZE);
}

struct Sized : NiMemObject
{
    char bytes[40];
};
struct Empty : NiMemObject
{
};

TEST(EngineMemory, BlocksAreSixteenByteAligned)
{
    std::vector<void*> blocks;
    for (size_t size : {1u, 3u, 7u, 15u, 17u, 100u, 239u, 240u, 241u, 1000u})
    {
        void* b = NiAlloc(size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << size;
        blocks.push_back(b);
    }
    for (void* b : blocks)
        NiFree(b);
}

TEST(EngineMemory, PoolSizeClassesAndChunkCounts)
{
    // Sixteen size classes of 16 bytes; 25600 / size capped at 255 blocks.
    struct Case
    {
        size_t size;
        uint32_t blockSize;
        uint32_t perChunk;
    };
    for (Case c : std::vector<Case>{{1, 16, 255},
                                    {16, 16, 255},
                                    {17, 32, 255},
                                    {96, 96, 255},
                                    {100, 112, 228},
                                    {112, 112, 228},
                                    {128, 128, 200},
                                    {160, 160, 160},
                                    {256, 256, 100}})
    {
        NiSizeClassPool* pool = Standard().GetPoolForSize(c.size);
        ASSERT_NE(pool, nullptr) << c.size;
        EXPECT_EQ(pool->GetBlockSize(), c.blockSize) << c.size;
        EXPECT_EQ(pool->GetBlocksPerChunk(), c.perChunk) << c.size;
    }
    EXPECT_EQ(Standard().GetPoolForSize(257), nullptr);
}

TEST(EngineMemory, PrefixedRequestsRestatedForTheSixteenBytePrefix)
{
    // NiAlloc(240) is 256 with its prefix: the largest pooled request.
    void* inPool = NiAlloc(240);
    EXPECT_EQ(PrefixOf(inPool), 256u);
    EXPECT_TRUE(Standard().GetPoolForSize(256)->OwnsAddress(static_cast<uint8_t*>(inPool) - 16));
    // NiAlloc(241) is 257: from the heap, still prefixed.
    void* onHeap = NiAlloc(241);
    EXPECT_EQ(PrefixOf(onHeap), 257u);
    EXPECT_FALSE(Standard().GetPoolForSize(256)->OwnsAddress(static_cast<uint8_t*>(onHeap) - 16));
    NiFree(inPool);
    NiFree(onHeap);
}

TEST(EngineMemory, OperatorNewOfSizeZeroTakesTheSmallestClass)
{
    NiSizeClassPool* pool = Standard().GetPoolForSize(1);
    Standard().FlushThreadCache();
    const uint32_t before = pool->GetUsedBlockCount();
    Empty* e = new Empty;
    EXPECT_EQ(pool->GetUsedBlockCount(), before + 1);
    delete e;
    Standard().FlushThreadCache();
    EXPECT_EQ(pool->GetUsedBlockCount(), before);
}

TEST(EngineMemory, ObjectsCarryNoPrefix)
{
    // 40 bytes without prefix: the 48-byte class, not the 64-byte one.
    NiSizeClassPool* p48 = Standard().GetPoolForSize(48);
    Standard().FlushThreadCache();
    const uint32_t before = p48->GetUsedBlockCount();
    Sized* s = new Sized;
    EXPECT_EQ(p48->GetUsedBlockCount(), before + 1);
    delete s;
    // Arrays do carry one.
    Sized* arr = new Sized[2];
    delete[] arr;
    Standard().FlushThreadCache();
    EXPECT_EQ(p48->GetUsedBlockCount(), before);
}

TEST(EngineMemory, ReallocKeepsShrinksAndMoves)
{
    char* b = static_cast<char*>(NiAlloc(100));
    std::memset(b, 'a', 100);
    // Not larger than the current block: same address.
    EXPECT_EQ(NiRealloc(b, 90), b);
    EXPECT_EQ(NiRealloc(b, 100), b);
    // Growing past the pools moves it to the heap with the payload.
    char* big = static_cast<char*>(NiRealloc(b, 1000));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(PrefixOf(big), 1016u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(big[i], 'a');
    std::memset(big, 'b', 1000);
    // Heap to heap uses the heap's reallocation.
    char* bigger = static_cast<char*>(NiRealloc(big, 5000));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(bigger[i], 'b');
    // Shrinking keeps the block.
    char* small = static_cast<char*>(NiRealloc(bigger, 10));
    EXPECT_EQ(small, bigger);
    EXPECT_EQ(PrefixOf(small), 5016u);
    // Size 0 frees; a null block allocates.
    EXPECT_EQ(NiRealloc(small, 0), nullptr);
    void* fresh = NiRealloc(nullptr, 8);
    EXPECT_EQ(PrefixOf(fresh), 24u);
    NiFree(fresh);
    NiFree(nullptr);
}

TEST(EngineMemory, ReallocOfExactSizeBlocksCopiesTheSmallerPayload)
{
    // Blocks whose size the caller gives back have no prefix; shrinking one
    // moves it and copies only what the new block holds (an over-long copy
    // would be caught by the address sanitizer).
    NiAllocator& alloc = NiGetAllocator();
    size_t size = 200, align = NI_MEM_DEFAULT_ALIGNMENT;
    auto* b = static_cast<char*>(
        alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr));
    std::memset(b, 'q', 200);
    size_t smaller = 20;
    auto* s = static_cast<char*>(
        alloc.Reallocate(b, smaller, align, NI_MEM_REALLOC, true, 200, nullptr, -1, nullptr));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(s[i], 'q');
    alloc.Deallocate(s, NI_MEM_OPER_DELETE, smaller);
}

TEST(EngineMemory, AlignedAllocationsNeverUseThePools)
{
    NiSizeClassPool* pool = Standard().GetPoolForSize(32);
    Standard().FlushThreadCache();
    const uint32_t before = pool->GetUsedBlockCount();
    for (size_t alignment : {4u, 16u, 64u, 4096u})
    {
        void* b = NiAlignedAlloc(24, alignment);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignment, 0u);
        EXPECT_EQ(pool->GetUsedBlockCount(), before);
        NiAlignedFree(b);
    }
    NiAlignedFree(nullptr);
}

TEST(EngineMemory, AtMostOneEmptyChunkIsKeptPerPool)
{
    // A private allocator, so that the chunk counts are exact.
    NiStandardAllocator alloc;
    alloc.Initialize();
    NiSizeClassPool* pool = alloc.GetPoolForSize(256);
    ASSERT_EQ(pool->GetBlocksPerChunk(), 100u);
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i)
    {
        size_t size = 256, align = NI_MEM_DEFAULT_ALIGNMENT;
        blocks.push_back(alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr));
    }
    EXPECT_EQ(pool->GetChunkCount(), 3u);
    // Empty the first chunk: it becomes the spare.
    for (int i = 0; i < 100; ++i)
        alloc.Deallocate(blocks[i], NI_MEM_OPER_DELETE, 256);
    EXPECT_EQ(pool->GetChunkCount(), 3u);
    EXPECT_EQ(pool->GetFreeChunkCount(), 1u);
    // Empty the second while the first is spare: one of them is released.
    for (int i = 100; i < 200; ++i)
        alloc.Deallocate(blocks[i], NI_MEM_OPER_DELETE, 256);
    EXPECT_EQ(pool->GetChunkCount(), 2u);
    EXPECT_EQ(pool->GetFreeChunkCount(), 1u);
    // And the last one (the table's last entry).
    for (int i = 200; i < 300; ++i)
        alloc.Deallocate(blocks[i], NI_MEM_OPER_DELETE, 256);
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    EXPECT_EQ(pool->GetFreeChunkCount(), 1u);
    // The spare serves the next request.
    size_t size = 256, align = NI_MEM_DEFAULT_ALIGNMENT;
    void* again = alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr);
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    alloc.Deallocate(again, NI_MEM_OPER_DELETE, 256);
}

TEST(EngineMemory, PoolBlocksAreDistinctAndReusable)
{
    NiStandardAllocator alloc(true);
    alloc.Initialize();
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 600; ++i)
    {
        size_t size = 24, align = NI_MEM_DEFAULT_ALIGNMENT;
        auto* b = static_cast<uint8_t*>(
            alloc.Allocate(size, align, NI_MEM_MALLOC, false, nullptr, -1, nullptr));
        std::memset(b, i & 0xFF, 24);
        blocks.push_back(b);
    }
    for (int i = 0; i < 600; ++i)
        for (int k = 0; k < 24; ++k)
            ASSERT_EQ(blocks[i][k], i & 0xFF);
    for (int i = 0; i < 600; i += 2)
        alloc.Deallocate(blocks[i], NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
    for (int i = 1; i < 600; i += 2)
        alloc.Deallocate(blocks[i], NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
    // Freed blocks wait in this thread's cache, then go back to the pool.
    EXPECT_EQ(alloc.GetPoolForSize(40)->GetUsedBlockCount(),
              NiStandardAllocator::THREAD_CACHE_BLOCKS);
    alloc.FlushThreadCache();
    EXPECT_EQ(alloc.GetPoolForSize(40)->GetUsedBlockCount(), 0u);
}

TEST(EngineMemory, ThreadCachesGoBackToThePoolWhenTheThreadEnds)
{
    NiStandardAllocator alloc(true);
    alloc.Initialize();
    std::thread worker(
        [&alloc]
        {
            std::vector<void*> blocks;
            for (int i = 0; i < 10; ++i)
            {
                size_t size = 64, align = NI_MEM_DEFAULT_ALIGNMENT;
                blocks.push_back(
                    alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr));
            }
            for (void* b : blocks)
                alloc.Deallocate(b, NI_MEM_OPER_DELETE, 64);
        });
    worker.join();
    EXPECT_EQ(alloc.GetPoolForSize(64)->GetUsedBlockCount(), 0u);
}

// Heap blocks up to the cached size are made in whole classes and kept back
// by the freeing thread: the next request of the class, prefixed or not,
// gets the same block, which resizes like any heap block.
TEST(EngineMemory, ThreadKeepsFreedHeapBlocksOfItsClasses)
{
    NiStandardAllocator alloc(true);
    alloc.Initialize();
    auto take = [&](size_t size, NiMemEventType event, bool sizeKnown)
    {
        size_t align = NI_MEM_DEFAULT_ALIGNMENT;
        return static_cast<uint8_t*>(
            alloc.Allocate(size, align, event, sizeKnown, nullptr, -1, nullptr));
    };
    // 300 + 16 and 290 + 16 bytes are both in the 320-byte class.
    uint8_t* first = take(300, NI_MEM_MALLOC, false);
    std::memset(first, 'a', 300);
    alloc.Deallocate(first, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
    uint8_t* second = take(290, NI_MEM_MALLOC, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(PrefixOf(second), 306u);
    std::memset(second, 'b', 290);
    size_t size = 900, align = NI_MEM_DEFAULT_ALIGNMENT;
    auto* grown = static_cast<uint8_t*>(alloc.Reallocate(
        second, size, align, NI_MEM_REALLOC, false, NI_MEM_SIZE_UNKNOWN, nullptr, -1, nullptr));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 290; ++i)
        ASSERT_EQ(grown[i], 'b');
    alloc.Deallocate(grown, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);

    // An object of 400 bytes carries no prefix; one of 390 shares its class.
    uint8_t* object = take(400, NI_MEM_OPER_NEW, true);
    alloc.Deallocate(object, NI_MEM_OPER_DELETE, 400);
    EXPECT_EQ(take(390, NI_MEM_OPER_NEW, true), object);
    alloc.Deallocate(object, NI_MEM_OPER_DELETE, 390);

    // Aligned blocks and blocks past the cached size go straight back.
    uint8_t* big = take(NiStandardAllocator::MAX_CACHED_HEAP_SIZE + 1, NI_MEM_OPER_NEW, true);
    alloc.Deallocate(big, NI_MEM_OPER_DELETE, NiStandardAllocator::MAX_CACHED_HEAP_SIZE + 1);
    size = 300;
    align = 64;
    void* aligned = alloc.Allocate(size, align, NI_MEM_ALIGNEDMALLOC, false, nullptr, -1, nullptr);
    alloc.Deallocate(aligned, NI_MEM_ALIGNEDFREE, NI_MEM_SIZE_UNKNOWN);
    alloc.FlushThreadCache();
}

// Frees its block when the thread's thread-locals are destroyed, after the
// thread's block cache (made later, so destroyed first) is gone.
struct LateFree
{
    NiStandardAllocator* alloc = nullptr;
    void* block = nullptr;
    ~LateFree()
    {
        if (alloc)
            alloc->Deallocate(block, NI_MEM_OPER_DELETE, 32);
    }
};

// Freed heap blocks wait in the thread's cache linked through their first
// word; a leak check made meanwhile must still find every one of them.
TEST(EngineMemory, CachedHeapBlocksAreNotReportedAsLeaks)
{
    if (!crt::kPoisoning)
        GTEST_SKIP() << "needs the sanitizer build";
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(NiAlloc(300));
    for (void*& block : blocks)
    {
        NiFree(block);
        block = nullptr; // only the cache may point at them now
    }
#if CRT_POISONING
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    Standard().FlushThreadCache();
}

TEST(EngineMemory, FreesAfterTheThreadCacheIsGoneReachThePool)
{
    NiStandardAllocator alloc(true);
    alloc.Initialize();
    std::thread worker(
        [&alloc]
        {
            thread_local LateFree late;
            size_t size = 32, align = NI_MEM_DEFAULT_ALIGNMENT;
            late.block = alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr);
            late.alloc = &alloc;
            void* other = alloc.Allocate(size, align, NI_MEM_OPER_NEW, true, nullptr, -1, nullptr);
            alloc.Deallocate(other, NI_MEM_OPER_DELETE, 32); // makes the cache
        });
    worker.join();
    EXPECT_EQ(alloc.GetPoolForSize(32)->GetUsedBlockCount(), 0u);
}

// Blocks made on one thread are freed on another (into that thread's cache)
// and served again from there, while every thread takes, resizes and frees
// blocks of every cached class, pooled and heap, sized and prefixed, and now
// and then hands its cache back.  Each block keeps its bytes until it is
// freed, and every pooled block is back in its pool once the threads end.
TEST(EngineMemory, ThreadsHandBlocksToEachOtherThroughTheirCaches)
{
    NiStandardAllocator alloc(true);
    alloc.Initialize();
    struct Block
    {
        uint8_t* bytes;
        size_t size;
        bool prefixed;
        uint8_t tag;
    };
    struct Mailbox
    {
        std::mutex lock;
        std::vector<Block> blocks;
    };
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    Mailbox boxes[kThreads];
    std::atomic<int> damaged{0};

    auto intact = [](const Block& b)
    {
        for (size_t i = 0; i < b.size; ++i)
            if (b.bytes[i] != b.tag)
                return false;
        return true;
    };
    auto release = [&](const Block& b)
    {
        if (b.prefixed)
            alloc.Deallocate(b.bytes, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
        else
            alloc.Deallocate(b.bytes, NI_MEM_OPER_DELETE, b.size);
    };
    auto work = [&](int self)
    {
        std::vector<Block> received;
        for (int round = 0; round < kRounds; ++round)
        {
            Block b{};
            b.size = 1 + size_t(round * 37 + self * 101) % 1100;
            b.prefixed = (round + self) % 2 != 0;
            b.tag = uint8_t(self * 64 + round);
            size_t size = b.size;
            size_t align = NI_MEM_DEFAULT_ALIGNMENT;
            b.bytes = static_cast<uint8_t*>(
                alloc.Allocate(size, align, b.prefixed ? NI_MEM_MALLOC : NI_MEM_OPER_NEW,
                               !b.prefixed, nullptr, -1, nullptr));
            std::memset(b.bytes, b.tag, b.size);
            if (b.prefixed && round % 3 == 0)
            {
                // Grown or shrunk, the bytes kept up to the smaller size.
                const size_t want = 1 + size_t(round * 13) % 1100;
                size_t request = want;
                align = NI_MEM_DEFAULT_ALIGNMENT;
                b.bytes = static_cast<uint8_t*>(
                    alloc.Reallocate(b.bytes, request, align, NI_MEM_REALLOC, false,
                                     NI_MEM_SIZE_UNKNOWN, nullptr, -1, nullptr));
                damaged += intact(Block{b.bytes, std::min(b.size, want), true, b.tag}) ? 0 : 1;
                b.size = want;
                std::memset(b.bytes, b.tag, b.size);
            }
            {
                Mailbox& next = boxes[(self + 1 + round % (kThreads - 1)) % kThreads];
                std::lock_guard guard(next.lock);
                next.blocks.push_back(b);
            }
            {
                std::lock_guard guard(boxes[self].lock);
                received.swap(boxes[self].blocks);
            }
            for (const Block& r : received)
            {
                damaged += intact(r) ? 0 : 1;
                release(r);
            }
            received.clear();
            if (round % 700 == 699)
                alloc.FlushThreadCache();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
    for (Mailbox& box : boxes)
        for (const Block& b : box.blocks)
        {
            damaged += intact(b) ? 0 : 1;
            release(b);
        }
    alloc.FlushThreadCache();
    EXPECT_EQ(damaged.load(), 0);
    for (uint32_t size = 16; size <= NiStandardAllocator::MAX_POOLED_SIZE; size += 16)
        EXPECT_EQ(alloc.GetPoolForSize(size)->GetUsedBlockCount(), 0u) << size;
}

} // namespace
