// The pools poison what they keep, so that the sanitizer build reports a
// block used after it went back to its pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/geometry/NiAllocationGroup.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "engine/core/system/NiTObjectPool.h"
#include "engine/core/system/NiTPointerAllocator.h"
#include "tests/support/PoisonCheck.h"

namespace
{

// Allocate takes the size and alignment by reference, as the RefusingAllocator override in the
// start-up tests shows, so both are passed as named variables rather than literals.
uint8_t* Take(NiStandardAllocator& alloc, size_t size)
{
    size_t align = NI_MEM_DEFAULT_ALIGNMENT;
    return static_cast<uint8_t*>(
        alloc.Allocate(size, align, NI_MEM_MALLOC, false, nullptr, -1, nullptr));
}

// No size is passed (NI_MEM_SIZE_UNKNOWN), so Deallocate has to find the block's size without help
// from the caller.
void Give(NiStandardAllocator& alloc, void* block)
{
    alloc.Deallocate(block, NI_MEM_FREE, NI_MEM_SIZE_UNKNOWN);
}

// The loop runs once without and once with the thread cache. In one mode a freed block goes
// straight to its pool, and in the other it goes to the cache first; in both modes its bytes must
// be poisoned at once.
TEST(PoolPoisoning, FreedSizeClassBlockIsReported)
{
    VY_SKIP_WITHOUT_POISONING();
    for (bool threadCache : {false, true})
    {
        SCOPED_TRACE(threadCache ? "thread cache" : "pool");
        NiStandardAllocator alloc(threadCache);
        alloc.Initialize();
        uint8_t* block = Take(alloc, 40);
        // Writing all 40 bytes succeeds only if the whole request was open, so any report that
        // follows comes from the free and not from a block that was never opened.
        std::memset(block, 1, 40);
        Give(alloc, block);
        EXPECT_TRUE(crt::is_poisoned(block, 1));
        // One read from the middle and one write at the start: a freed block must report both
        // kinds of access, not just the first byte.
        VY_EXPECT_POISON_REPORT(vytest::ReadByte(block + 20));
        VY_EXPECT_POISON_REPORT(vytest::WriteByte(block));
        // Back from the cache to the pool: still poisoned.
        alloc.FlushThreadCache();
        VY_EXPECT_POISON_REPORT(vytest::ReadByte(block + 8));
    }
}

// Each size is checked on a fresh block and again on the block handed out after the free, in both
// allocator modes. The sizes sit just below, at and just above 16 and 240.
TEST(PoolPoisoning, BlocksOpenExactlyTheRequestedBytes)
{
    VY_SKIP_WITHOUT_POISONING();
    for (bool threadCache : {false, true})
    {
        NiStandardAllocator alloc(threadCache);
        alloc.Initialize();
        for (size_t size : {1u, 7u, 15u, 16u, 17u, 40u, 100u, 239u, 240u})
        {
            SCOPED_TRACE(size);
            uint8_t* block = Take(alloc, size);
            ASSERT_NE(block, nullptr);
            EXPECT_FALSE(crt::is_poisoned(block, size));
            std::memset(block, 0xAB, size);
            // The byte just past the request must stay poisoned after the fill, so the open region
            // is exactly the requested size and is not rounded up to the block size.
            EXPECT_TRUE(crt::is_poisoned(block + size, 1));
            // The size prefix is the allocator's own.
            EXPECT_TRUE(crt::is_poisoned(block - NI_MEM_PREFIX_SIZE, 1));
            Give(alloc, block);
            // Handed out again (from the cache or the pool), it opens anew.
            uint8_t* again = Take(alloc, size);
            // A block reused after a free must open exactly size bytes again. The poison applied
            // by the free must not linger on the part handed back, nor be lifted past it.
            EXPECT_FALSE(crt::is_poisoned(again, size));
            EXPECT_TRUE(crt::is_poisoned(again + size, 1));
            Give(alloc, again);
        }
    }
}

TEST(PoolPoisoning, BytePastTheRequestAndThePrefixAreReported)
{
    VY_SKIP_WITHOUT_POISONING();
    NiStandardAllocator alloc;
    alloc.Initialize();
    // In a 21-byte request, offset 20 is the last usable byte and offset 21 is the first byte past
    // it. block - 1 is the last byte of the allocator's prefix.
    uint8_t* block = Take(alloc, 21);
    vytest::WriteByte(block + 20);
    VY_EXPECT_POISON_REPORT(vytest::WriteByte(block + 21));
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(block - 1));
    // The next block of the chunk has not been handed out yet.
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(block + 48));
    Give(alloc, block);
}

TEST(PoolPoisoning, ReallocMovesBetweenPoolAndHeapKeepingThePrefixPoisoned)
{
    VY_SKIP_WITHOUT_POISONING();
    NiStandardAllocator alloc;
    alloc.Initialize();
    uint8_t* block = Take(alloc, 30);
    std::memset(block, 3, 30);
    size_t size = 1000, align = NI_MEM_DEFAULT_ALIGNMENT;
    auto* grown = static_cast<uint8_t*>(alloc.Reallocate(
        block, size, align, NI_MEM_REALLOC, false, NI_MEM_SIZE_UNKNOWN, nullptr, -1, nullptr));
    ASSERT_NE(grown, nullptr);
    // grown[29] is the last of the 30 bytes written before the move, so this shows the copy
    // covered the whole old request.
    EXPECT_EQ(grown[29], 3);
    EXPECT_FALSE(crt::is_poisoned(grown, 1000));
    EXPECT_TRUE(crt::is_poisoned(grown - NI_MEM_PREFIX_SIZE, 1));
    // The pooled block it left is back in its pool.
    EXPECT_TRUE(crt::is_poisoned(block, 1));
    // Growing again to 5000 bytes checks that a second move also carries the data and leaves the
    // new block's prefix poisoned.
    size = 5000;
    auto* moved = static_cast<uint8_t*>(alloc.Reallocate(
        grown, size, align, NI_MEM_REALLOC, false, NI_MEM_SIZE_UNKNOWN, nullptr, -1, nullptr));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[29], 3);
    EXPECT_TRUE(crt::is_poisoned(moved - NI_MEM_PREFIX_SIZE, 1));
    Give(alloc, moved);
}

TEST(PoolPoisoning, FreedListNodeIsReported)
{
    VY_SKIP_WITHOUT_POISONING();
    auto* node = static_cast<NiTPointerNode*>(NiTPointerAllocator::Allocate());
    // The write shows the node is open before it is freed, so the reports below are caused by the
    // Deallocate.
    node->m_pWord2 = node;
    NiTPointerAllocator::Deallocate(node); // into this thread's cache
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(&node->m_pWord2));
    VY_EXPECT_POISON_REPORT(vytest::WriteByte(&node->m_pWord0));
    NiTPointerAllocator::FlushThreadCache(); // into the pool
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(&node->m_pWord1));
    // Handed out again, the whole node is usable.
    auto* again = static_cast<NiTPointerNode*>(NiTPointerAllocator::Allocate());
    EXPECT_FALSE(crt::is_poisoned(again, sizeof(*again)));
    // The test expects a node handed out again to start with m_pWord0 null. It must not keep what
    // was written into a freed node.
    EXPECT_EQ(again->m_pWord0, nullptr);
    NiTPointerAllocator::Deallocate(again);
}

// A 4-byte value plus a 13-byte array gives 17 bytes of members, so the object ends in padding.
// The default value of 7 lets the test see that GetFreeObject constructed the object.
struct PoolPoisoned
{
    int32_t value = 7;
    char name[13] = {};
};

TEST(PoolPoisoning, ReleasedPoolObjectIsReported)
{
    VY_SKIP_WITHOUT_POISONING();
    NiTObjectPool<PoolPoisoned> pool;
    PoolPoisoned* object = pool.GetFreeObject();
    EXPECT_FALSE(crt::is_poisoned(object, sizeof(*object)));
    EXPECT_EQ(object->value, 7);
    // The rest of the block waits poisoned.
    EXPECT_TRUE(crt::is_poisoned(object + 1, sizeof(*object)) ||
                crt::is_poisoned(object - 1, sizeof(*object)));
    pool.ReleaseObject(object);
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(&object->value));
    PoolPoisoned* again = pool.GetFreeObject();
    // Writing the whole name array of a reused object would be reported if poison from the release
    // were left on it.
    std::memset(again->name, 'x', sizeof(again->name));
    pool.ReleaseObject(again);
}

// The group has 64 bytes and has carved out 16 and then 10 of them. Only those bytes may be open.
// second + 20 lies past both carvings, so reading it must be reported.
TEST(PoolPoisoning, AllocationGroupOpensOnlyWhatWasCarved)
{
    VY_SKIP_WITHOUT_POISONING();
    NiAllocationGroupPtr group = new NiAllocationGroup(64);
    auto* first = static_cast<uint8_t*>(group->Allocate(16));
    auto* second = static_cast<uint8_t*>(group->Allocate(10));
    ASSERT_NE(second, nullptr);
    std::memset(first, 1, 16);
    std::memset(second, 2, 10);
    EXPECT_TRUE(crt::is_poisoned(second + 10, 1));
    VY_EXPECT_POISON_REPORT(vytest::ReadByte(second + 20));
}

} // namespace
