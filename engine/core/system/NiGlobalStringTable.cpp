/*
 * Holds the single interned-text table. A mutex serializes making and destroying it, and the
 * table's critical section guards the bucket arrays during lookup, insertion and removal.
 * AddString hashes a text to a bucket, then either adds a reference to a matching entry or
 * allocates a block holding a header and the text. DecRefCount lowers the count without the lock;
 * when only the table's reference is left, ReleaseString checks the count again under the lock and
 * frees the block.
 */
#include "engine/core/system/NiGlobalStringTable.h"

#include <cstring>
#include <mutex>

#include "engine/core/system/NiTMap.h"

namespace
{
// Get reads this with acquire loads, so it sees a fully built table.
std::atomic<NiGlobalStringTable*> g_table{nullptr};
std::mutex g_tableCreation;
} // namespace

NiGlobalStringTable::NiGlobalStringTable()
{
    for (auto& bucket : m_apBuckets)
        bucket = new NiTPrimitiveArray<const char*>(BUCKET_INITIAL_SLOTS, BUCKET_GROWTH);
}

NiGlobalStringTable::~NiGlobalStringTable()
{
    for (auto& bucket : m_apBuckets)
    {
        for (uint32_t i = 0; i < bucket->GetSize(); ++i)
        {
            // Each entry still in a bucket is freed whatever its count; Header steps back from the
            // handle to the block's start.
            if (const char* handle = bucket->GetAt(i))
                NiFree(Header(handle));
        }
        delete bucket;
    }
}

void NiGlobalStringTable::Create()
{
    std::lock_guard<std::mutex> guard(g_tableCreation);
    // Checked again under the mutex: several threads can find the table missing in Get, and only
    // the first of them makes it.
    if (!g_table.load())
        g_table.store(new NiGlobalStringTable());
}

void NiGlobalStringTable::Destroy()
{
    std::lock_guard<std::mutex> guard(g_tableCreation);
    delete g_table.exchange(nullptr);
}

NiGlobalStringTable& NiGlobalStringTable::Get()
{
    NiGlobalStringTable* table = g_table.load(std::memory_order_acquire);
    if (!table)
    {
        Create();
        table = g_table.load(std::memory_order_acquire);
    }
    return *table;
}

uint32_t NiGlobalStringTable::HashText(const char* text)
{
    // A bucket index in [0, NUM_BUCKETS), taken from the text's content so equal texts land in one
    // bucket.
    return NiStringHashFunctor::KeyToHashIndex(text, NUM_BUCKETS);
}

NiGlobalStringTable::GlobalStringHandle NiGlobalStringTable::FindString(const char* text,
                                                                        uint32_t length,
                                                                        uint32_t bucket)
{
    NiTPrimitiveArray<const char*>& slots = *m_apBuckets[bucket];
    for (uint32_t i = 0; i < slots.GetSize(); ++i)
    {
        const char* handle = slots.GetAt(i);
        if (!handle)
            continue;
        // Address equality catches a handle passed back in; otherwise the lengths must match
        // before memcmp compares exactly that many bytes.
        if (handle == text ||
            (Header(handle)->length == length && std::memcmp(handle, text, length) == 0))
            return handle;
    }
    return nullptr;
}

bool NiGlobalStringTable::InsertString(GlobalStringHandle handle, uint32_t bucket)
{
    return m_apBuckets[bucket]->AddFirstEmpty(handle) >= 0;
}

NiGlobalStringTable::GlobalStringHandle NiGlobalStringTable::AddString(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length > MAX_LENGTH)
        return nullptr;
    const uint32_t bucket = HashText(text);
    NiGlobalStringTable& table = Get();
    NiCriticalSectionLock lock(table.m_kLock);
    // Lookup and added reference happen under the lock. If a holder's DecRefCount just took the
    // count from 2 to 1 and its ReleaseString waits here, the count goes back to 2 and that
    // release's exchange from 1 fails, so the entry stays.
    if (GlobalStringHandle found = table.FindString(text, static_cast<uint32_t>(length), bucket))
    {
        IncRefCount(found);
        return found;
    }
    auto* header = static_cast<EntryHeader*>(NiAlloc(HEADER_SIZE + length + 1));
    if (!header)
        return nullptr;
    // One reference for the returned handle and one for the table.
    header->refCount = 2;
    // Both narrowings fit: length is at most MAX_LENGTH and the bucket is below 513.
    header->length = static_cast<uint16_t>(length);
    header->bucket = static_cast<uint16_t>(bucket);
    // The handle sits HEADER_SIZE bytes into the block, where Header steps back from; the copy
    // includes the terminator.
    char* handle = reinterpret_cast<char*>(header) + HEADER_SIZE;
    std::memcpy(handle, text, length + 1);
    if (!table.InsertString(handle, bucket))
    {
        NiFree(header);
        return nullptr;
    }
    return handle;
}

void NiGlobalStringTable::ReleaseString(GlobalStringHandle handle, uint32_t bucket)
{
    if (!handle || bucket >= NUM_BUCKETS)
        return;
    NiGlobalStringTable& table = Get();
    NiCriticalSectionLock lock(table.m_kLock);
    NiTPrimitiveArray<const char*>& slots = *table.m_apBuckets[bucket];
    for (uint32_t i = 0; i < slots.GetSize(); ++i)
    {
        if (slots.GetAt(i) != handle)
            continue;
        // Another thread may have taken a new reference since the count
        // dropped to 1; then the entry stays.
        uint32_t expected = 1;
        if (RefCount(handle).compare_exchange_strong(expected, 0))
        {
            slots.RemoveAt(i);
            NiFree(Header(handle));
        }
        return;
    }
}

void NiGlobalStringTable::DecRefCount(GlobalStringHandle handle)
{
    if (!handle)
        return;
    // Read the bucket first: once the count drops another thread may free
    // the entry.
    const uint32_t bucket = Header(handle)->bucket;
    // fetch_sub returns the old count. A count of 3 becomes 2 and the entry stays; 2 becomes 1,
    // the last handle is gone and the entry is released.
    if (RefCount(handle).fetch_sub(1, std::memory_order_acq_rel) == 2)
        ReleaseString(handle, bucket);
}

uint32_t NiGlobalStringTable::GetBucketSize(uint32_t bucket)
{
    NiCriticalSectionLock lock(m_kLock);
    return bucket < NUM_BUCKETS ? m_apBuckets[bucket]->GetSize() : 0;
}

uint32_t NiGlobalStringTable::GetBucketCapacity(uint32_t bucket)
{
    NiCriticalSectionLock lock(m_kLock);
    return bucket < NUM_BUCKETS ? m_apBuckets[bucket]->GetAllocatedSize() : 0;
}

uint32_t NiGlobalStringTable::GetBucketSlot(uint32_t bucket, const char* handle)
{
    NiCriticalSectionLock lock(m_kLock);
    if (bucket >= NUM_BUCKETS)
        return ~0u;
    const int32_t i = m_apBuckets[bucket]->Find(handle);
    return i < 0 ? ~0u : static_cast<uint32_t>(i);
}

uint32_t NiGlobalStringTable::GetTotalEntryCount()
{
    NiCriticalSectionLock lock(m_kLock);
    uint32_t n = 0;
    for (auto* bucket : m_apBuckets)
        n += bucket->GetEffectiveSize();
    return n;
}
