/*
 * Tests the memory layer and its containers. vyFatalError's message is formatted and capped;
 * vyMalloc, vyRealloc, vyCalloc and vyAllocate go through a replaceable system allocator, with
 * size rounding, a cache-drop hook and one retry on failure, and out-of-memory texts; ARRAY,
 * STRUCT_ARRAY and vyArrayGrowCapacity are checked last. MemoryTest installs RecordingAllocator
 * and a counting hook before each test and removes both afterwards, so the recorded sizes show
 * exactly what the layer asked for. Tests that install their own allocator or hook set them back
 * to nullptr before finishing.
 */
#include "Src/VeylithLite/vySystem.h"

#include <gtest/gtest.h>

#include "tests/Src/VeylithLite/FatalText.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A system allocator that records what it was asked and fails on demand.
struct RecordingAllocator
{
    // Every requested size, reallocations included, in call order; tests compare it with the
    // rounded sizes they expect.
    static inline std::vector<size_t> sizes;
    // How many coming Allocate or Reallocate calls return nullptr; Release never fails.
    static inline int failuresLeft = 0;
    static void* Allocate(size_t size)
    {
        sizes.push_back(size);
        if (failuresLeft > 0)
        {
            --failuresLeft;
            return nullptr;
        }
        return std::malloc(size);
    }
    static void* Reallocate(void* block, size_t size)
    {
        sizes.push_back(size);
        if (failuresLeft > 0)
        {
            --failuresLeft;
            return nullptr;
        }
        return std::realloc(block, size);
    }
    static void Release(void* block) { std::free(block); }
};

const vySystemAllocator kRecording = {
    &RecordingAllocator::Allocate, &RecordingAllocator::Reallocate, &RecordingAllocator::Release};

// Counts calls of the cache-drop hook; cleared in SetUp.
int g_cacheDrops = 0;
void CountCacheDrop()
{
    ++g_cacheDrops;
}

class MemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordingAllocator::sizes.clear();
        RecordingAllocator::failuresLeft = 0;
        g_cacheDrops = 0;
        vySetSystemAllocator(&kRecording);
        vySetCacheDropHook(&CountCacheDrop);
    }
    void TearDown() override
    {
        vySetSystemAllocator(nullptr);
        vySetCacheDropHook(nullptr);
    }
};

} // namespace

TEST(FatalError, FormatsAndThrows)
{
    try
    {
        vyFatalError("Unable to save %s", "Dof.fx");
        FAIL() << "vyFatalError returned";
    }
    catch (const vyFatalException& e)
    {
        EXPECT_STREQ(e.what(), "Unable to save Dof.fx");
        EXPECT_FALSE(e.IsQuiet());
    }
    // An empty message makes the exception quiet; a non-empty one, as above, is not.
    EXPECT_TRUE(vyFatalException("").IsQuiet());
}

TEST(FatalError, LongMessageIsCutTo255Characters)
{
    // A 1000-character argument pushes the formatted text past the cap, which keeps the first 255
    // characters, prefix included.
    std::string longPath(1000, 'x');
    try
    {
        vyFatalError("vyFileSystem::Open - File %s not found", longPath.c_str());
    }
    catch (const vyFatalException& e)
    {
        std::string text = e.what();
        EXPECT_EQ(text.size(), 255u);
        EXPECT_EQ(text.rfind("vyFileSystem::Open - File xxx", 0), 0u);
    }
}

TEST_F(MemoryTest, ReallocRoundsUpToMultipleOf32)
{
    // 33 rounds up to 64, the next multiple of 32. Zero becomes 32, and 64 stays 64.
    void* block = vyRealloc(nullptr, 33);
    ASSERT_EQ(RecordingAllocator::sizes.size(), 1u);
    EXPECT_EQ(RecordingAllocator::sizes[0], 64u);
    block = vyRealloc(block, 0);
    EXPECT_EQ(RecordingAllocator::sizes.back(), 32u);
    block = vyRealloc(block, 64);
    EXPECT_EQ(RecordingAllocator::sizes.back(), 64u);
    vyFree(block);
}

TEST_F(MemoryTest, ZeroSizeAllocatesOneByte)
{
    // A request of zero reaches the system allocator as one byte, so a non-null block comes back;
    // freeing nullptr is accepted.
    void* block = vyMalloc(0);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(RecordingAllocator::sizes.back(), 1u);
    vyFree(block);
    vyFree(nullptr);
}

TEST_F(MemoryTest, FailureDropsCacheAndRetriesOnce)
{
    // One failure: the first request of 100 fails, the cache is dropped once, and the retry of the
    // same size succeeds.
    RecordingAllocator::failuresLeft = 1;
    void* block = vyMalloc(100);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(g_cacheDrops, 1);
    EXPECT_EQ(RecordingAllocator::sizes, (std::vector<size_t>{100, 100}));
    vyFree(block);

    RecordingAllocator::failuresLeft = 2;
    // Two failures beat the single retry. vyAllocate returns nullptr, while vyMalloc and vyRealloc
    // raise fatal errors, the latter naming the rounded size 64 for 33.
    EXPECT_EQ(vyAllocate(10), nullptr);
    RecordingAllocator::failuresLeft = 2;
    EXPECT_EQ(FatalText([] { vyMalloc(10); }), "Malloc(10), Out of memory");
    RecordingAllocator::failuresLeft = 2;
    EXPECT_EQ(FatalText([] { vyRealloc(nullptr, 33); }), "Realloc 64, Out of memory");
}

TEST_F(MemoryTest, CallocZeroesAndChecksOverflow)
{
    auto* block = static_cast<unsigned char*>(vyCalloc(7, 9));
    ASSERT_NE(block, nullptr);
    // 7 times 9 gives 63 bytes, requested without rounding, and every byte reads zero.
    EXPECT_EQ(RecordingAllocator::sizes.back(), 63u);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(block[i], 0);
    vyFree(block);

    // The product wraps in size_t: refused before any allocation.
    RecordingAllocator::sizes.clear();
    // SIZE_MAX/2+1 times 2 wraps to zero in size_t, so the call is refused before the allocator
    // sees any size.
    EXPECT_EQ(FatalText([] { vyCalloc(SIZE_MAX / 2 + 1, 2); }),
              "Calloc(" + std::to_string(SIZE_MAX / 2 + 1) + ",2), Out of memory");
    EXPECT_TRUE(RecordingAllocator::sizes.empty());

    // Calloc drops the cache once more after vyAllocate's own attempt.
    RecordingAllocator::failuresLeft = 3;
    block = static_cast<unsigned char*>(vyCalloc(2, 2));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(g_cacheDrops, 3);
    vyFree(block);
    RecordingAllocator::failuresLeft = 4;
    EXPECT_EQ(FatalText([] { vyCalloc(3, 5); }), "Calloc(3,5), Out of memory");
}

// The rescue of a failed request holds the memory lock (the cache drop runs
// under it); other threads meanwhile take, resize and give back blocks
// without waiting for it.  With the lock on those paths this test would never
// finish.
TEST(Memory, OtherThreadsAllocateWhileACacheDropRuns)
{
    // Static because the allocator and hook are plain function pointers, whose lambdas cannot
    // capture locals.
    static std::atomic<int> done{0};
    static int failuresLeft;
    static const vySystemAllocator failingOnce = {
        [](size_t size) -> void* { return failuresLeft-- > 0 ? nullptr : std::malloc(size); },
        [](void* block, size_t size) -> void* { return std::realloc(block, size); },
        [](void* block) { std::free(block); }};
    done = 0;
    failuresLeft = 1;
    vySetSystemAllocator(&failingOnce);
    // The hook runs while the failed vyMalloc(16) is being rescued. It joins a thread that uses
    // every entry point, so it returns only after that thread finishes.
    vySetCacheDropHook(
        []
        {
            std::thread other(
                []
                {
                    void* block = vyMalloc(24);
                    block = vyRealloc(block, 100);
                    vyFree(block);
                    vyFree(vyCalloc(2, 8));
                    done = 1;
                });
            other.join();
        });
    // Only this first request fails; the other thread's calls and this call's retry all succeed.
    void* block = vyMalloc(16);
    vySetCacheDropHook(nullptr);
    vySetSystemAllocator(nullptr);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(done.load(), 1);
    vyFree(block);
}

namespace
{
// Counts live instances, so tests can tell elements an array deleted from ones it only detached.
struct Counted
{
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    static inline int alive = 0;
};
} // namespace

TEST(Array, GrowsRemovesAndDeletes)
{
    {
        ARRAY<Counted> array;
        // A default-constructed array is named NO NAME, the name used in its out-of-memory
        // message.
        EXPECT_STREQ(array.Name(), "NO NAME");
        std::vector<int32_t> capacities;
        for (int i = 0; i < 5; ++i)
        {
            array.Add(new Counted(i));
            capacities.push_back(array.Capacity());
        }
        // Capacity doubles from 1 when full: 1, 2, 4, then 8 for the fifth element.
        EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
        EXPECT_EQ(Counted::alive, 5);

        array.Remove(1, 2); // deletes elements 1 and 2
        EXPECT_EQ(Counted::alive, 3);
        ASSERT_EQ(array.Count(), 3);
        EXPECT_EQ(array[0]->value, 0);
        EXPECT_EQ(array[1]->value, 3);
        EXPECT_EQ(array[2]->value, 4);

        Counted* kept = array.Detach(0); // taken out, not deleted
        EXPECT_EQ(Counted::alive, 3);
        array.Add(kept);
        EXPECT_EQ(array[2]->value, 0);
        array.Insert(0, new Counted(9));
        EXPECT_EQ(array[0]->value, 9);

        array.Remove(3, 100); // a range past the end stops at the end
        EXPECT_EQ(array.Count(), 3);
        // Single-index removes at -1 and at Count are out of range and leave the array as it is.
        array.Remove(-1);
        array.Remove(3);
        EXPECT_EQ(array.Count(), 3);
    }
    // Leaving the scope deletes the remaining elements, bringing the live count back to zero.
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(MemoryTest, ArrayOutOfMemoryNamesTheList)
{
    // Two failures beat the retry on the first growth. The message names the array given to the
    // constructor, while STRUCT_ARRAY's message carries no name.
    RecordingAllocator::failuresLeft = 2;
    EXPECT_EQ(FatalText(
                  []
                  {
                      ARRAY<int> array("vyFileSystem::Path");
                      array.Add(nullptr);
                  }),
              "ARRAY::Allocate(vyFileSystem::Path) - out of memory");
    RecordingAllocator::failuresLeft = 2;
    EXPECT_EQ(FatalText(
                  []
                  {
                      STRUCT_ARRAY<int> array;
                      array.Add(1);
                  }),
              "STRUCT_ARRAY::Allocate - out of memory");
}

TEST(StructArray, CopiesRecordsByValue)
{
    struct Mode
    {
        uint32_t width, height;
    };
    STRUCT_ARRAY<Mode> modes;
    for (uint32_t i = 0; i < 10; ++i)
        modes.Add(Mode{i, i * 2});
    // Ten records grow the capacity through 1, 2, 4 and 8 to 16; Remove(0, 9) then leaves the last
    // record, copied by value, at the front.
    EXPECT_EQ(modes.Count(), 10);
    EXPECT_EQ(modes.Capacity(), 16);
    modes.Remove(0, 9);
    ASSERT_EQ(modes.Count(), 1);
    EXPECT_EQ(modes[0].width, 9u);
    EXPECT_EQ(modes[0].height, 18u);
    modes.RemoveAll();
    EXPECT_EQ(modes.Count(), 0);
}

TEST(ArrayGrowth, RefusesCapacitiesPastInt32)
{
    int32_t capacity = 0;
    // From empty, growth gives 1, and otherwise the capacity doubles, 3 to 6. Doubling INT32_MAX
    // would pass int32, so false is returned.
    EXPECT_TRUE(vyArrayGrowCapacity(0, 0, &capacity));
    EXPECT_EQ(capacity, 1);
    EXPECT_TRUE(vyArrayGrowCapacity(3, 3, &capacity));
    EXPECT_EQ(capacity, 6);
    EXPECT_FALSE(vyArrayGrowCapacity(INT32_MAX, INT32_MAX, &capacity));
}
