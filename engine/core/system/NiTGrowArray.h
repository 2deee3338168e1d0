#pragma once
// Growable arrays with 32-bit sizes: elements are dense in [0, count).
// NiTGrowArray holds plain values; NiTGrowObjectArray holds NiPointer
// elements.  Appending to a full array doubles its capacity (1 from 0).
#include <cstdint>
#include <new>
#include <utility>

#include "engine/core/system/NiMemObject.h"

template <class T>
class NiTGrowArrayBase : public NiMemObject
{
public:
    NiTGrowArrayBase() = default;
    explicit NiTGrowArrayBase(uint32_t capacity) { Reserve(capacity); }
    NiTGrowArrayBase(const NiTGrowArrayBase&) = delete;
    NiTGrowArrayBase& operator=(const NiTGrowArrayBase&) = delete;
    ~NiTGrowArrayBase() { FreeStorage(); }

    uint32_t GetSize() const { return m_uiCount; }
    uint32_t GetCapacity() const { return m_uiCapacity; }
    T* GetBase() { return m_pBase; }
    const T* GetBase() const { return m_pBase; }
    T& GetAt(uint32_t i) { return m_pBase[i]; }
    const T& GetAt(uint32_t i) const { return m_pBase[i]; }
    T& operator[](uint32_t i) { return m_pBase[i]; }
    const T& operator[](uint32_t i) const { return m_pBase[i]; }

    // Capacity becomes max(n, count); false when storage could not be made.
    bool Reserve(uint32_t n)
    {
        if (n < m_uiCount)
            n = m_uiCount;
        if (n == m_uiCapacity)
            return true;
        T* fresh = nullptr;
        if (n)
        {
            fresh = static_cast<T*>(NiAlloc(sizeof(T) * size_t(n)));
            if (!fresh)
                return false;
        }
        for (uint32_t i = 0; i < m_uiCount; ++i)
        {
            new (&fresh[i]) T(std::move(m_pBase[i]));
            m_pBase[i].~T();
        }
        NiFree(m_pBase);
        m_pBase = fresh;
        m_uiCapacity = n;
        return true;
    }
    bool SetCapacity(uint32_t n) { return Reserve(n); }

    // Appends; returns the index, or -1 when the array could not grow.
    int64_t Add(const T& value)
    {
        if (m_uiCount == m_uiCapacity)
        {
            if (m_uiCapacity > 0x7FFFFFFFu)
                return -1;
            // The value may be one of this array's own elements, which
            // growing moves: hold a copy across the move.
            T keep(value);
            if (!Reserve(m_uiCapacity ? m_uiCapacity * 2 : 1))
                return -1;
            new (&m_pBase[m_uiCount]) T(std::move(keep));
            return m_uiCount++;
        }
        new (&m_pBase[m_uiCount]) T(value);
        return m_uiCount++;
    }

    // Removes the element, moving the last one into its place.
    void RemoveAtAndFill(uint32_t i)
    {
        if (i >= m_uiCount)
            return;
        --m_uiCount;
        if (i != m_uiCount)
            m_pBase[i] = std::move(m_pBase[m_uiCount]);
        m_pBase[m_uiCount].~T();
    }
    void RemoveAll()
    {
        for (uint32_t i = m_uiCount; i-- > 0;)
            m_pBase[i].~T();
        m_uiCount = 0;
    }
    // Releases every element and frees the storage.
    void FreeStorage()
    {
        RemoveAll();
        NiFree(m_pBase);
        m_pBase = nullptr;
        m_uiCapacity = 0;
    }

protected:
    T* m_pBase = nullptr;
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiCount = 0;
};

template <class T>
class NiTGrowArray : public NiTGrowArrayBase<T>
{
public:
    using NiTGrowArrayBase<T>::NiTGrowArrayBase;
};

template <class T>
class NiTGrowObjectArray : public NiTGrowArrayBase<T>
{
public:
    using NiTGrowArrayBase<T>::NiTGrowArrayBase;
};
