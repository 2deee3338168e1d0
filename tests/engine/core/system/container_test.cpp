/*
 * Exercises the engine's container templates: fixed-capacity and growable arrays, pointer lists
 * that draw nodes from a shared block allocator, hash maps with integer and string keys, and a
 * block-based object pool. The smart-pointer variants are checked through the reference counts of
 * Counted objects. The test keeps its own NiPointer to each of them, so a count of 2 means the
 * container holds exactly one reference. The allocator and pool tests read global counters, so
 * they flush the thread cache before counting.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiTArray.h"
#include "engine/core/system/NiTGrowArray.h"
#include "engine/core/system/NiTList.h"
#include "engine/core/system/NiTMap.h"
#include "engine/core/system/NiTObjectPool.h"

namespace
{

// Smallest reference-counted payload; the tests only read its count through GetRefCount.
struct Counted : NiRefObject
{
    int m_id = 0;
};
using CountedPtr = NiPointer<Counted>;

TEST(EngineArray, SizeAndCountFollowStores)
{
    // Capacity 16 with growth 4, yet SetAt never grows: index 16 is refused. Size is the highest
    // stored index plus one, so a single store at 10 gives size 11 and effective size 1.
    NiTPrimitiveArray<int*> array(16, 4);
    int value = 0;
    EXPECT_TRUE(array.SetAt(10, &value));
    EXPECT_EQ(array.GetSize(), 11u);
    EXPECT_EQ(array.GetEffectiveSize(), 1u);
    // Clearing the slot lowers only the non-null count; size stays at 11.
    array.SetAt(10, nullptr);
    EXPECT_EQ(array.GetSize(), 11u);
    EXPECT_EQ(array.GetEffectiveSize(), 0u);
    // Stores at or beyond the capacity are refused.
    EXPECT_FALSE(array.SetAt(16, &value));
    EXPECT_EQ(array.GetAllocatedSize(), 16u);
}

TEST(EngineArray, AddFirstEmptyFillsHolesBeforeAppending)
{
    int a = 1, b = 2, c = 3, d = 4;
    // Capacity 2 with growth 3: the third add grows 2 to 5.
    NiTPrimitiveArray<int*> array(2, 3);
    // A null element is refused with -1 rather than stored.
    EXPECT_EQ(array.AddFirstEmpty(nullptr), -1);
    EXPECT_EQ(array.AddFirstEmpty(&a), 0);
    EXPECT_EQ(array.AddFirstEmpty(&b), 1);
    EXPECT_EQ(array.AddFirstEmpty(&c), 2); // grows by 3
    EXPECT_EQ(array.GetAllocatedSize(), 5u);
    // RemoveAt leaves a hole at 1, so AddFirstEmpty fills index 1 instead of appending at 3.
    array.RemoveAt(1);
    EXPECT_EQ(array.AddFirstEmpty(&d), 1);
    EXPECT_EQ(array.GetAt(1), &d);
    // Add appends even null and never reuses holes.
    array.RemoveAt(0);
    // Size is 3 and index 0 is empty, yet Add still writes at index 3.
    EXPECT_EQ(array.Add(nullptr), 3);
    EXPECT_EQ(array.GetSize(), 4u);
}

TEST(EngineArray, SmartArraysHoldReferencesAndShrinkingReleasesTheCutSlots)
{
    std::vector<CountedPtr> objects;
    for (int i = 0; i < 6; ++i)
        objects.push_back(new Counted);
    {
        NiTObjectArray<CountedPtr> array(8, 1);
        for (int i = 0; i < 6; ++i)
            array.SetAt(i, objects[i]);
        for (auto& o : objects)
            EXPECT_EQ(o->GetRefCount(), 2u);
        array.SetAt(0, objects[0]); // the same object: unchanged
        EXPECT_EQ(objects[0]->GetRefCount(), 2u);
        // Shrinking to 4 releases the references in slots 4 and 5, which drops their counts back
        // to 1.
        array.SetSize(4);
        EXPECT_EQ(array.GetSize(), 4u);
        EXPECT_EQ(array.GetEffectiveSize(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(objects[i]->GetRefCount(), 2u);
        EXPECT_EQ(objects[4]->GetRefCount(), 1u);
        EXPECT_EQ(objects[5]->GetRefCount(), 1u);
        // The slots are cleared, but 4 slots stay allocated after the shrink.
        array.RemoveAll();
        EXPECT_EQ(array.GetAllocatedSize(), 4u);
        EXPECT_EQ(objects[0]->GetRefCount(), 1u);
        array.SetAt(2, objects[2]);
    }
    // Destroying the array released the reference stored at slot 2 after RemoveAll.
    EXPECT_EQ(objects[2]->GetRefCount(), 1u);
}

TEST(EngineArray, SixteenBitLimit)
{
    // With growth 1, adds 0 through 65534 succeed. The next add fails because the size cannot pass
    // 0xFFFF.
    NiTPrimitiveArray<uint32_t> array(0xFFFF, 1);
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        ASSERT_EQ(array.Add(i + 1), static_cast<int32_t>(i));
    EXPECT_EQ(array.Add(7), -1);
    EXPECT_EQ(array.GetSize(), 0xFFFFu);
}

TEST(EngineArray, AddingAnElementOfAFullArrayToItself)
{
    // The element passed in lives in the storage that growing replaces
    // (the address sanitizer catches a read of the freed slot).
    CountedPtr object = new Counted;
    // Capacity 1 with growth 1, so the second Add must reallocate while its argument still refers
    // to slot 0. Clearing `object` leaves the array as the only owner.
    NiTObjectArray<CountedPtr> array(1, 1);
    array.Add(object);
    object = nullptr;
    ASSERT_EQ(array.Add(array[0]), 1);
    EXPECT_EQ(array[1], array[0]);
    EXPECT_EQ(array[0]->GetRefCount(), 2u);
    NiTGrowObjectArray<CountedPtr> grow;
    grow.Add(new Counted);
    ASSERT_EQ(grow.Add(grow.GetAt(0)), 1);
    EXPECT_EQ(grow.GetAt(1), grow.GetAt(0));
    EXPECT_EQ(grow.GetAt(0)->GetRefCount(), 2u);
}

TEST(EngineGrowArray, CapacityDoublesFromOne)
{
    NiTGrowObjectArray<CountedPtr> array;
    std::vector<uint32_t> capacities;
    CountedPtr object = new Counted;
    // Five adds of one object: the capacity doubles only when full, and the count ends at 6, one
    // per slot plus `object`.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(array.Add(object), i);
        capacities.push_back(array.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(object->GetRefCount(), 6u);
    // A requested capacity below the count of 5 is raised to 5.
    array.SetCapacity(2); // never below the count
    EXPECT_EQ(array.GetCapacity(), 5u);
    // Frees the slots and releases all five references.
    array.FreeStorage();
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(EngineList, InsertRemoveAndIterate)
{
    NiTPointerList<int> list;
    list.AddTail(2);
    list.AddTail(3);
    list.AddHead(1);
    NiTListIterator pos = list.FindPos(3);
    // FindPos finds the node holding 3, so 25 lands between 2 and 3.
    list.InsertBefore(pos, 25);
    std::vector<int> seen;
    // GetNext returns the element and advances p, which becomes null past the tail.
    for (NiTListIterator p = list.GetHeadPos(); p;)
        seen.push_back(list.GetNext(p));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 25, 3}));
    // RemovePos moves the position to the following node.
    NiTListIterator at = list.FindPos(2);
    // After removal `at` refers to the node that followed, holding 25.
    EXPECT_EQ(list.RemovePos(at), 2);
    EXPECT_EQ(list.Get(at), 25);
    EXPECT_EQ(list.RemoveTail(), 3);
    EXPECT_EQ(list.GetTail(), 25);
    EXPECT_EQ(list.RemoveTail(), 25);
    EXPECT_EQ(list.RemoveTail(), 1);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPos(), nullptr);
    EXPECT_EQ(list.GetTailPos(), nullptr);
}

TEST(EngineList, SmartListsReleaseOnRemoval)
{
    CountedPtr a = new Counted;
    {
        NiTObjectList<CountedPtr> list;
        list.AddTail(a);
        // The same object twice: two list references plus `a`.
        list.AddHead(a);
        EXPECT_EQ(a->GetRefCount(), 3u);
        list.RemoveHead();
        EXPECT_EQ(a->GetRefCount(), 2u);
    }
    // The list's destructor released its remaining reference.
    EXPECT_EQ(a->GetRefCount(), 1u);
}

TEST(EngineList, NodeBlocksHold2047Nodes)
{
    // Use up the free nodes, then the next node makes one new block.
    NiTPointerList<int> list;
    // Returns this thread's cached nodes, so the free count covers every node not in use. Earlier
    // tests set its starting value.
    NiTPointerAllocator::FlushThreadCache();
    uint32_t free = NiTPointerAllocator::GetFreeNodeCount();
    for (uint32_t i = 0; i < free; ++i)
        list.AddTail(int(i));
    EXPECT_EQ(NiTPointerAllocator::GetFreeNodeCount(), 0u);
    const uint32_t blocks = NiTPointerAllocator::GetBlockCount();
    // With no free nodes left, this node takes a new block of 2047 nodes. One is used, leaving
    // 2046.
    list.AddTail(-1);
    EXPECT_EQ(NiTPointerAllocator::GetBlockCount(), blocks + 1);
    EXPECT_EQ(NiTPointerAllocator::GetFreeNodeCount(), 2046u);
    list.RemoveAll();
    NiTPointerAllocator::FlushThreadCache();
    // Every node the list used goes back: the old free ones plus the whole new block.
    EXPECT_EQ(NiTPointerAllocator::GetFreeNodeCount(), free + 2047u);
}

TEST(EngineMap, SetGetRemoveAndIterate)
{
    // Seven buckets for twenty keys, so buckets hold chains.
    NiTPointerMap<uint32_t, int> map(7);
    for (uint32_t k = 0; k < 20; ++k)
        map.SetAt(k, int(k * 10));
    // Replacing a value keeps the count at 20.
    map.SetAt(3, 333); // replaces
    EXPECT_EQ(map.GetCount(), 20u);
    int v = 0;
    EXPECT_TRUE(map.GetAt(3, v));
    EXPECT_EQ(v, 333);
    EXPECT_TRUE(map.RemoveAt(4));
    EXPECT_FALSE(map.RemoveAt(4));
    EXPECT_FALSE(map.GetAt(4, v));
    std::set<uint32_t> keys;
    // Bucket order is not key order, so the keys are collected into a set.
    for (NiTMapIterator pos = map.GetFirstPos(); pos;)
    {
        uint32_t key;
        int value;
        map.GetNext(pos, key, value);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 19u);
    EXPECT_EQ(keys.count(4), 0u);
    map.RemoveAll();
    EXPECT_EQ(map.GetFirstPos(), nullptr);
}

TEST(EngineMap, StringKeysAreCaseSensitiveAndCollisionsChainNewestFirst)
{
    EXPECT_EQ(NiStringHashFunctor::KeyToHashIndex("NiNode", 59),
              NiStringHashFunctor::HashKey("NiNode") % 59);
    // With one bucket every key shares a chain. The first position yields "beta", the later
    // insert.
    NiTStringMap<int> map(1); // one bucket: every key collides
    map.SetAt("Alpha", 1);
    map.SetAt("beta", 2);
    int v = 0;
    EXPECT_FALSE(map.GetAt("alpha", v));
    EXPECT_TRUE(map.GetAt("Alpha", v));
    NiTMapIterator pos = map.GetFirstPos();
    const char* key;
    map.GetNext(pos, key, v);
    EXPECT_STREQ(key, "beta");
    // The map copied its keys: a caller's buffer may change.
    char buffer[] = "temp";
    map.SetAt(buffer, 3);
    buffer[0] = 'x';
    EXPECT_TRUE(map.GetAt("temp", v));
    EXPECT_TRUE(map.RemoveAt("temp"));
    // This map stores the caller's pointer, so the key returned is the same address.
    NiTStringPointerMap<int> plain(5);
    const char* stored = "stored";
    plain.SetAt(stored, 1);
    pos = plain.GetFirstPos();
    plain.GetNext(pos, key, v);
    EXPECT_EQ(key, stored);
}

TEST(EngineMap, SmartValuesAreReleased)
{
    CountedPtr a = new Counted;
    CountedPtr b = new Counted;
    {
        NiTPointerMap<int, CountedPtr> map;
        map.SetAt(1, a);
        EXPECT_EQ(a->GetRefCount(), 2u);
        // Replacing the value releases the map's reference to a.
        map.SetAt(1, b);
        EXPECT_EQ(a->GetRefCount(), 1u);
        // The map's destructor releases this second reference to a.
        map.SetAt(2, a);
    }
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 1u);
}

} // namespace

namespace
{

// Counts live instances through its constructor and destructor. This shows the pool constructs a
// whole block when it allocates it.
struct Pooled
{
    static inline int live = 0;
    Pooled() { ++live; }
    ~Pooled() { --live; }
    int value = 0;
};

TEST(EngineObjectPool, BlocksOfEightThenDoubling)
{
    // Blocks hold 8, then 16, then 32 objects, each block double the last.
    NiTObjectPool<Pooled> pool;
    std::vector<Pooled*> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(pool.GetFreeObject());
    EXPECT_EQ(pool.GetBlockCount(), 1u); // the fourth from the first block of 8
    for (int i = 4; i < 8; ++i)
        taken.push_back(pool.GetFreeObject());
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    taken.push_back(pool.GetFreeObject()); // the ninth makes a block of 16
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetFreeCount(), 15u);
    // 8 plus 16 objects were constructed, though only 9 are handed out.
    EXPECT_EQ(Pooled::live, 24);
    for (int i = 9; i < 25; ++i)
        taken.push_back(pool.GetFreeObject());
    EXPECT_EQ(pool.GetBlockCount(), 3u); // the twenty-fifth adds 32
    EXPECT_EQ(pool.GetFreeCount(), 31u);
    std::set<Pooled*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
    // A returned object is handed out again before any new block.
    pool.ReleaseObject(taken[3]);
    const uint32_t blocks = pool.GetBlockCount();
    for (uint32_t i = 0; i < 32; ++i)
        pool.GetFreeObject();
    EXPECT_EQ(pool.GetBlockCount(), blocks);
    // Destroys all 56 pooled objects and resets the next block size to 8.
    pool.ReleasePoolBlocks();
    EXPECT_EQ(Pooled::live, 0);
    EXPECT_EQ(pool.GetNextBlockSize(), 8u);
}

} // namespace
