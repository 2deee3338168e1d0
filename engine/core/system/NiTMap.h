/*
 * Stores key/value pairs in a fixed array of bucket heads, each bucket being a singly linked chain
 * of three-word nodes from NiTPointerAllocator that hold the next link, the key and the value in
 * place. A key's bucket is its hash functor's index modulo the table size, and the equality
 * functor decides a match within that chain. SetAt, GetAt, RemoveAt and FindNode all hash first
 * and then walk one chain, so their cost grows with chain length once the count exceeds the table
 * size. Keys pass through the virtual StoreKey and ReleaseKey hooks, which is how NiTStringMap
 * owns copies of its keys.
 */
#pragma once
// Chained hash maps whose nodes come from the shared node pool.  Maps are
// sized by their creator and never rehash; a new key goes to the front of
// its bucket's chain.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiTPointerAllocator.h"

using NiTMapIterator = void*;

// Integer and pointer keys: the key read as an unsigned 32-bit number.
template <class TKEY>
struct NiTMapHashFunctor
{
    // Keys of four bytes or more are copied byte by byte into a zeroed 64-bit word (at most eight
    // bytes) and truncated to 32 bits; smaller keys are converted directly. For example, key 40 in
    // a table of 37 lands in bucket 3.
    static uint32_t KeyToHashIndex(const TKEY& key, uint32_t tableSize)
    {
        uint32_t value;
        if constexpr (sizeof(TKEY) >= sizeof(uint32_t))
        {
            uint64_t wide = 0;
            std::memcpy(&wide, &key, sizeof(TKEY) < sizeof(wide) ? sizeof(TKEY) : sizeof(wide));
            value = static_cast<uint32_t>(wide);
        }
        else
        {
            value = static_cast<uint32_t>(key);
        }
        return value % tableSize;
    }
};
template <class TKEY>
struct NiTMapEqualsFunctor
{
    static bool IsKeysEqual(const TKEY& a, const TKEY& b) { return a == b; }
};

// Text keys: h = h * 33 + c over the bytes read as signed, wrapping.
struct NiStringHashFunctor
{
    // Null text hashes to 0. For example, "ab" gives 97, then 97 * 33 + 98 = 3299, which goes to
    // bucket 6 of 37; a byte at or above 0x80 is sign-extended and so subtracts.
    static uint32_t HashKey(const char* key)
    {
        uint32_t h = 0;
        if (key)
            for (const char* p = key; *p; ++p)
                h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
        return h;
    }
    static uint32_t KeyToHashIndex(const char* key, uint32_t tableSize)
    {
        return HashKey(key) % tableSize;
    }
};
struct NiStringEqualsFunctor
{
    static bool IsKeysEqual(const char* a, const char* b)
    {
        // Two nulls are equal, a null never equals text, and otherwise the bytes are compared up
        // to the terminator.
        if (!a || !b)
            return a == b;
        return std::strcmp(a, b) == 0;
    }
};

template <class TKEY, class TVAL, class THASH, class TEQUALS>
class NiTMapBase : public NiMemObject
{
    static_assert(sizeof(TKEY) <= sizeof(void*) && alignof(TKEY) <= alignof(void*));
    static_assert(sizeof(TVAL) <= sizeof(void*) && alignof(TVAL) <= alignof(void*));

public:
    static constexpr uint32_t DEFAULT_HASH_SIZE = 37;

    explicit NiTMapBase(uint32_t hashSize = DEFAULT_HASH_SIZE)
    {
        // A size of zero becomes 1, so the modulo in the hash never divides by zero. If the bucket
        // array cannot be allocated the size drops to 0, after which every lookup, insertion and
        // removal returns at once without touching the table.
        m_uiHashSize = hashSize ? hashSize : 1;
        m_ppHashTable = static_cast<MapNode**>(NiAlloc(sizeof(MapNode*) * m_uiHashSize));
        if (m_ppHashTable)
            std::memset(m_ppHashTable, 0, sizeof(MapNode*) * m_uiHashSize);
        else
            m_uiHashSize = 0;
    }
    NiTMapBase(const NiTMapBase&) = delete;
    NiTMapBase& operator=(const NiTMapBase&) = delete;
    virtual ~NiTMapBase()
    {
        RemoveAll();
        NiFree(m_ppHashTable);
    }

    uint32_t GetCount() const { return m_uiCount; }
    bool IsEmpty() const { return m_uiCount == 0; }
    uint32_t GetHashSize() const { return m_uiHashSize; }

    // Replaces the value of an existing key, else adds a node at the front
    // of the key's chain.  False only when no node could be had.
    bool SetAt(const TKEY& key, const TVAL& value)
    {
        if (!m_uiHashSize)
            return false;
        const uint32_t bucket = THASH::KeyToHashIndex(key, m_uiHashSize);
        for (MapNode* n = m_ppHashTable[bucket]; n; n = n->m_pNext)
        {
            // A match keeps its stored key and only overwrites the value, so StoreKey runs once
            // per distinct key.
            if (TEQUALS::IsKeysEqual(*n->Key(), key))
            {
                *n->Value() = value;
                return true;
            }
        }
        MapNode* node = static_cast<MapNode*>(NiTPointerAllocator::Allocate());
        if (!node)
            return false;
        SetNode(node, key, value);
        node->m_pNext = m_ppHashTable[bucket];
        m_ppHashTable[bucket] = node;
        ++m_uiCount;
        return true;
    }
    bool SetValue(const TKEY& key, const TVAL& value) { return SetAt(key, value); }

    bool GetAt(const TKEY& key, TVAL& value) const
    {
        if (const MapNode* n = FindNode(key))
        {
            value = *const_cast<MapNode*>(n)->Value();
            return true;
        }
        return false;
    }
    bool Contains(const TKEY& key) const { return FindNode(key) != nullptr; }

    bool RemoveAt(const TKEY& key)
    {
        if (!m_uiHashSize)
            return false;
        const uint32_t bucket = THASH::KeyToHashIndex(key, m_uiHashSize);
        // Walking a pointer to the link that holds the current node lets a match be unlinked by
        // one store, whether it is the bucket head or further down the chain.
        MapNode** link = &m_ppHashTable[bucket];
        while (*link)
        {
            MapNode* n = *link;
            if (TEQUALS::IsKeysEqual(*n->Key(), key))
            {
                *link = n->m_pNext;
                DeleteNode(n);
                --m_uiCount;
                return true;
            }
            link = &n->m_pNext;
        }
        return false;
    }

    void RemoveAll()
    {
        for (uint32_t i = 0; i < m_uiHashSize; ++i)
        {
            MapNode* n = m_ppHashTable[i];
            while (n)
            {
                MapNode* next = n->m_pNext;
                DeleteNode(n);
                n = next;
            }
            m_ppHashTable[i] = nullptr;
        }
        m_uiCount = 0;
    }

    // Iteration: the first node of the first non-empty bucket; GetNext gives
    // the node's key and value and moves along the chain, then to the next
    // non-empty bucket.
    NiTMapIterator GetFirstPos() const
    {
        for (uint32_t i = 0; i < m_uiHashSize; ++i)
            if (m_ppHashTable[i])
                return m_ppHashTable[i];
        return nullptr;
    }
    void GetNext(NiTMapIterator& pos, TKEY& key, TVAL& value) const
    {
        MapNode* node = static_cast<MapNode*>(pos);
        key = *node->Key();
        value = *node->Value();
        if (node->m_pNext)
        {
            pos = node->m_pNext;
            return;
        }
        // At a chain's end the node's bucket is found again by rehashing its key, and the scan
        // resumes at the following bucket, so iteration visits buckets in index order.
        for (uint32_t i = THASH::KeyToHashIndex(*node->Key(), m_uiHashSize) + 1; i < m_uiHashSize;
             ++i)
        {
            if (m_ppHashTable[i])
            {
                pos = m_ppHashTable[i];
                return;
            }
        }
        pos = nullptr;
    }

protected:
    struct MapNode
    {
        MapNode* m_pNext;
        alignas(void*) unsigned char m_key[sizeof(void*)];
        alignas(void*) unsigned char m_value[sizeof(void*)];
        TKEY* Key() { return std::launder(reinterpret_cast<TKEY*>(m_key)); }
        TVAL* Value() { return std::launder(reinterpret_cast<TVAL*>(m_value)); }
    };
    static_assert(sizeof(MapNode) == sizeof(NiTPointerNode));

    const MapNode* FindNode(const TKEY& key) const
    {
        if (!m_uiHashSize)
            return nullptr;
        for (MapNode* n = m_ppHashTable[THASH::KeyToHashIndex(key, m_uiHashSize)]; n;
             n = n->m_pNext)
            if (TEQUALS::IsKeysEqual(*n->Key(), key))
                return n;
        return nullptr;
    }

    // Key storage hooks: a map that copies its keys overrides these.
    virtual TKEY StoreKey(const TKEY& key) { return key; }
    virtual void ReleaseKey(TKEY&) {}

    void SetNode(MapNode* node, const TKEY& key, const TVAL& value)
    {
        // The key goes through StoreKey before placement construction, so the node may hold a copy
        // rather than the caller's key.
        new (node->m_key) TKEY(StoreKey(key));
        new (node->m_value) TVAL(value);
    }
    void ClearNodeValue(MapNode* node)
    {
        node->Value()->~TVAL();
        // ReleaseKey runs between the two destructors, giving a copying map the chance to free its
        // key storage before the slot is destroyed.
        ReleaseKey(*node->Key());
        node->Key()->~TKEY();
    }
    void DeleteNode(MapNode* node)
    {
        ClearNodeValue(node);
        std::memset(static_cast<void*>(node), 0, sizeof(MapNode));
        NiTPointerAllocator::Deallocate(node);
    }

    uint32_t m_uiHashSize = 0;
    MapNode** m_ppHashTable = nullptr;
    uint32_t m_uiCount = 0;
};

// Integer or pointer keys.
template <class TKEY, class TVAL, class THASH = NiTMapHashFunctor<TKEY>,
          class TEQUALS = NiTMapEqualsFunctor<TKEY>>
class NiTPointerMap : public NiTMapBase<TKEY, TVAL, THASH, TEQUALS>
{
public:
    using NiTMapBase<TKEY, TVAL, THASH, TEQUALS>::NiTMapBase;
};

template <class TKEY, class TVAL, class THASH = NiTMapHashFunctor<TKEY>,
          class TEQUALS = NiTMapEqualsFunctor<TKEY>>
class NiTMap : public NiTMapBase<TKEY, TVAL, THASH, TEQUALS>
{
public:
    using NiTMapBase<TKEY, TVAL, THASH, TEQUALS>::NiTMapBase;
};

// Text keys; the caller's text pointers are stored as they are.
template <class TVAL>
class NiTStringPointerMap
    : public NiTMapBase<const char*, TVAL, NiStringHashFunctor, NiStringEqualsFunctor>
{
public:
    using NiTMapBase<const char*, TVAL, NiStringHashFunctor, NiStringEqualsFunctor>::NiTMapBase;
};

// Text keys; with copying on, the map keeps its own copy of every key and
// frees it on removal.
template <class TVAL>
class NiTStringMap
    : public NiTMapBase<const char*, TVAL, NiStringHashFunctor, NiStringEqualsFunctor>
{
    using Base = NiTMapBase<const char*, TVAL, NiStringHashFunctor, NiStringEqualsFunctor>;

public:
    explicit NiTStringMap(uint32_t hashSize = Base::DEFAULT_HASH_SIZE, bool copy = true)
        : Base(hashSize), m_bCopy(copy)
    {
    }
    // The map is emptied here while this class's ReleaseKey still overrides the base, so copied
    // keys are freed; the base destructor then finds nothing left.
    ~NiTStringMap() override { Base::RemoveAll(); }

protected:
    // With copying off, or for a null key, the caller's pointer is stored as it is. A failed copy
    // allocation stores a null key in the node.
    const char* StoreKey(const char* const& key) override
    {
        if (!m_bCopy || !key)
            return key;
        const size_t n = std::strlen(key) + 1;
        char* copy = static_cast<char*>(NiAlloc(n));
        if (copy)
            std::memcpy(copy, key, n);
        return copy;
    }
    void ReleaseKey(const char*& key) override
    {
        // The key is nulled whether or not it was freed, before the base destroys the slot.
        if (m_bCopy)
            NiFree(const_cast<char*>(key));
        key = nullptr;
    }

private:
    bool m_bCopy;
};
