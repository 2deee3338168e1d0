#pragma once
// The engine-wide table of interned texts behind NiFixedString.
//
// An entry is one NiAlloc block: a 32-bit reference count (the handles plus
// one for the table), the 16-bit text length, the 16-bit bucket number, then
// the text and its terminator.  A handle is the text's address.
#include <atomic>
#include <cstdint>

#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiTArray.h"

class NiGlobalStringTable : public NiMemObject
{
public:
    using GlobalStringHandle = const char*;

    static constexpr uint32_t NUM_BUCKETS = 513;
    static constexpr uint32_t BUCKET_INITIAL_SLOTS = 40;
    static constexpr uint32_t BUCKET_GROWTH = 10;
    static constexpr uint32_t HEADER_SIZE = 8;
    // Longest text an entry can hold (its length is a 16-bit field).
    static constexpr uint32_t MAX_LENGTH = 0xFFFF;

    static void Create();
    static void Destroy();
    // The table, made on first use when the main library has not started.
    static NiGlobalStringTable& Get();

    // Interns a text: the existing entry gains a reference, or a new entry is
    // made with count 2.  Null for a null text, or when the text is too long
    // or its bucket is full.
    static GlobalStringHandle AddString(const char* text);
    // Removes the entry when its count is exactly 1 (only the table holds it).
    static void ReleaseString(GlobalStringHandle handle, uint32_t bucket);

    static uint32_t HashText(const char* text);
    static uint32_t GetBucket(GlobalStringHandle handle) { return Header(handle)->bucket; }
    static uint32_t GetLength(GlobalStringHandle handle)
    {
        return handle ? Header(handle)->length : 0;
    }
    static uint32_t GetRefCount(GlobalStringHandle handle)
    {
        return handle ? RefCount(handle).load() : 0;
    }
    static void IncRefCount(GlobalStringHandle handle)
    {
        if (handle)
            RefCount(handle).fetch_add(1, std::memory_order_relaxed);
    }
    // Drops one handle reference and releases the entry when only the table
    // still holds it.
    static void DecRefCount(GlobalStringHandle handle);

    // Inspection for tests: slots used in a bucket and the total of entries.
    uint32_t GetBucketSize(uint32_t bucket);
    uint32_t GetBucketCapacity(uint32_t bucket);
    uint32_t GetBucketSlot(uint32_t bucket, const char* handle);
    uint32_t GetTotalEntryCount();

private:
    struct EntryHeader
    {
        uint32_t refCount;
        uint16_t length;
        uint16_t bucket;
    };
    static EntryHeader* Header(GlobalStringHandle handle)
    {
        return reinterpret_cast<EntryHeader*>(const_cast<char*>(handle) - HEADER_SIZE);
    }
    static std::atomic_ref<uint32_t> RefCount(GlobalStringHandle handle)
    {
        return std::atomic_ref<uint32_t>(Header(handle)->refCount);
    }

    NiGlobalStringTable();
    ~NiGlobalStringTable();

    GlobalStringHandle FindString(const char* text, uint32_t length, uint32_t bucket);
    bool InsertString(GlobalStringHandle handle, uint32_t bucket);

    NiTPrimitiveArray<const char*>* m_apBuckets[NUM_BUCKETS];
    NiCriticalSection m_kLock;
};
