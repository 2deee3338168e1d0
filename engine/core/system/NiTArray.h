#pragma once
// Index arrays with 16-bit sizes.  NiTPrimitiveArray holds plain values or
// raw pointers; NiTObjectArray holds NiPointer elements and keeps a
// reference on each non-null one.  "size" is one past the highest index ever
// set; "effective size" counts the non-null slots.  Slots between size and
// capacity are null.  Stores at or beyond the capacity, or growth past 65535
// slots, are refused.
#include <cstdint>
#include <new>
#include <utility>

#include "engine/core/system/NiMemObject.h"

template <class T>
class NiTArray : public NiMemObject
{
public:
    static constexpr uint32_t MAX_SLOTS = 0xFFFF;

    explicit NiTArray(uint32_t maxSize = 0, uint32_t growBy = 1)
        : m_usMaxSize(Clamp16(maxSize)), m_usGrowBy(Clamp16(growBy ? growBy : 1))
    {
        m_pBase = MakeStorage(m_usMaxSize);
        if (!m_pBase)
            m_usMaxSize = 0;
    }
    NiTArray(const NiTArray&) = delete;
    NiTArray& operator=(const NiTArray&) = delete;
    virtual ~NiTArray() { FreeStorage(m_pBase, m_usMaxSize); }

    uint16_t GetSize() const { return m_usSize; }
    uint16_t GetEffectiveSize() const { return m_usESize; }
    uint16_t GetAllocatedSize() const { return m_usMaxSize; }
    uint16_t GetGrowBy() const { return m_usGrowBy; }
    void SetGrowBy(uint32_t growBy) { m_usGrowBy = Clamp16(growBy ? growBy : 1); }
    T* GetBase() { return m_pBase; }
    const T* GetBase() const { return m_pBase; }

    // Slot read; out-of-range indices read as null.
    T GetAt(uint32_t index) const { return index < m_usMaxSize ? m_pBase[index] : T(); }
    T& operator[](uint32_t index) { return m_pBase[index]; }
    const T& operator[](uint32_t index) const { return m_pBase[index]; }

    // Stores a value at an index below the capacity; false when refused.
    bool SetAt(uint32_t index, const T& value)
    {
        if (index >= m_usMaxSize)
            return false;
        if (index >= m_usSize)
            m_usSize = static_cast<uint16_t>(index + 1);
        T& slot = m_pBase[index];
        const bool wasNull = IsNull(slot);
        const bool isNull = IsNull(value);
        if (wasNull && !isNull)
            ++m_usESize;
        else if (!wasNull && isNull)
            --m_usESize;
        slot = value;
        return true;
    }
    bool SetAtIndex(uint32_t index, const T& value) { return SetAt(index, value); }
    bool SetSmartAtIndex(uint32_t index, const T& value) { return SetAt(index, value); }

    // Appends at index = size, growing by the growth step when full.  Null
    // elements are stored too and no hole is reused.  Returns the index, or
    // -1 when the array cannot grow.
    int32_t Add(const T& value)
    {
        if (m_usSize == m_usMaxSize)
        {
            // The value may be one of this array's own slots, which growing
            // frees: hold a copy across the move.
            const T keep(value);
            if (!Grow(m_usMaxSize + uint32_t(m_usGrowBy)))
                return -1;
            const uint32_t index = m_usSize;
            SetAt(index, keep);
            return static_cast<int32_t>(index);
        }
        const uint32_t index = m_usSize;
        SetAt(index, value);
        return static_cast<int32_t>(index);
    }

    // Stores a non-null value in the first null slot below size, else at
    // size (growing when full).  Null is refused; returns the index or -1.
    int32_t AddFirstEmpty(const T& value)
    {
        if (IsNull(value))
            return -1;
        for (uint32_t i = 0; i < m_usSize; ++i)
        {
            if (IsNull(m_pBase[i]))
            {
                SetAt(i, value);
                return static_cast<int32_t>(i);
            }
        }
        return Add(value);
    }

    // Removes the element at an index (the slot becomes null) and returns it.
    T RemoveAt(uint32_t index)
    {
        if (index >= m_usSize)
            return T();
        T old = std::move(m_pBase[index]);
        m_pBase[index] = T();
        if (!IsNull(old))
            --m_usESize;
        if (index + 1 == m_usSize)
            UpdateSize();
        return old;
    }
    // Removes the element and moves the last element into its place.
    T RemoveAtAndFill(uint32_t index)
    {
        if (index >= m_usSize)
            return T();
        T old = std::move(m_pBase[index]);
        m_pBase[index] = T();
        if (!IsNull(old))
            --m_usESize;
        const uint32_t last = m_usSize - 1u;
        if (index != last)
        {
            m_pBase[index] = std::move(m_pBase[last]);
            m_pBase[last] = T();
        }
        m_usSize = static_cast<uint16_t>(last);
        return old;
    }
    T RemoveEnd()
    {
        if (m_usSize == 0)
            return T();
        return RemoveAt(m_usSize - 1u);
    }
    // First slot holding the value, or -1.
    int32_t Find(const T& value) const
    {
        for (uint32_t i = 0; i < m_usSize; ++i)
            if (m_pBase[i] == value)
                return static_cast<int32_t>(i);
        return -1;
    }
    int32_t Remove(const T& value)
    {
        const int32_t index = Find(value);
        if (index >= 0)
            RemoveAt(static_cast<uint32_t>(index));
        return index;
    }

    // Releases every element; size and count become 0, capacity unchanged.
    void RemoveAll()
    {
        for (uint32_t i = 0; i < m_usSize; ++i)
            m_pBase[i] = T();
        m_usSize = 0;
        m_usESize = 0;
    }
    void ReleaseAll() { RemoveAll(); }

    // Sets the capacity to n: slots from n on are released, size clamps to
    // n, the rest moves to new storage.  False when the storage could not be
    // made (the array is then unchanged).
    bool SetSize(uint32_t n)
    {
        if (n > MAX_SLOTS)
            return false;
        if (n == m_usMaxSize)
            return true;
        T* fresh = MakeStorage(n);
        if (n && !fresh)
            return false;
        for (uint32_t i = n; i < m_usSize; ++i)
        {
            if (!IsNull(m_pBase[i]))
                --m_usESize;
            m_pBase[i] = T();
        }
        if (m_usSize > n)
            m_usSize = static_cast<uint16_t>(n);
        for (uint32_t i = 0; i < m_usSize; ++i)
            fresh[i] = m_pBase[i];
        FreeStorage(m_pBase, m_usMaxSize);
        m_pBase = fresh;
        m_usMaxSize = static_cast<uint16_t>(n);
        return true;
    }
    bool Resize(uint32_t n) { return SetSize(n); }

    // Drops trailing null slots from the size.
    void UpdateSize()
    {
        while (m_usSize > 0 && IsNull(m_pBase[m_usSize - 1u]))
            --m_usSize;
    }

protected:
    static bool IsNull(const T& value) { return value == T(); }
    static uint16_t Clamp16(uint32_t v)
    {
        return static_cast<uint16_t>(v > MAX_SLOTS ? MAX_SLOTS : v);
    }

    bool Grow(uint32_t newCapacity)
    {
        if (newCapacity > MAX_SLOTS)
            newCapacity = MAX_SLOTS;
        if (newCapacity <= m_usMaxSize)
            return false;
        return SetSize(newCapacity);
    }

    static T* MakeStorage(uint32_t n)
    {
        if (n == 0)
            return nullptr;
        T* storage = static_cast<T*>(NiAlloc(sizeof(T) * n));
        if (!storage)
            return nullptr;
        for (uint32_t i = 0; i < n; ++i)
            new (&storage[i]) T();
        return storage;
    }
    static void FreeStorage(T* storage, uint32_t n)
    {
        if (!storage)
            return;
        for (uint32_t i = n; i-- > 0;)
            storage[i].~T();
        NiFree(storage);
    }

    T* m_pBase = nullptr;
    uint16_t m_usMaxSize = 0;
    uint16_t m_usSize = 0;
    uint16_t m_usESize = 0;
    uint16_t m_usGrowBy = 1;
};

// Plain values and raw pointers.
template <class T>
class NiTPrimitiveArray : public NiTArray<T>
{
public:
    using NiTArray<T>::NiTArray;
};

// NiPointer elements (T is the smart-pointer type).
template <class T>
class NiTObjectArray : public NiTArray<T>
{
public:
    using NiTArray<T>::NiTArray;
};
