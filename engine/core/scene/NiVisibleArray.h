#pragma once

// Flat array, on the engine heap, of the geometry a culling pass found
// visible; it does not own the geometry and is reused between frames.

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/system/NiAllocator.h"

class NiGeometry;

class NiVisibleArray
{
public:
    explicit NiVisibleArray(uint32_t uiMaxSize = 1024, uint32_t uiGrowBy = 1024)
        : m_uiGrowBy(uiGrowBy > 0 ? uiGrowBy : 1)
    {
        SetAllocatedSize(uiMaxSize);
    }
    ~NiVisibleArray() { NiFree(m_ppkArray); }
    NiVisibleArray(const NiVisibleArray&) = delete;
    NiVisibleArray& operator=(const NiVisibleArray&) = delete;

    uint32_t GetCount() const { return m_uiCurrentSize; }
    uint32_t GetAllocatedSize() const { return m_uiAllocatedSize; }
    uint32_t GetGrowBy() const { return m_uiGrowBy; }
    // A grow step of 0 is refused: the array must be able to grow.
    void SetGrowBy(uint32_t uiGrowBy)
    {
        if (uiGrowBy > 0)
            m_uiGrowBy = uiGrowBy;
    }

    NiGeometry& GetAt(uint32_t uiIndex) const { return *m_ppkArray[uiIndex]; }
    NiGeometry* GetPointerAt(uint32_t uiIndex) const
    {
        return uiIndex < m_uiCurrentSize ? m_ppkArray[uiIndex] : nullptr;
    }

    void Add(NiGeometry& kGeometry)
    {
        if (m_uiCurrentSize == m_uiAllocatedSize)
            SetAllocatedSize(m_uiAllocatedSize + m_uiGrowBy);
        m_ppkArray[m_uiCurrentSize++] = &kGeometry;
    }
    void RemoveAll() { m_uiCurrentSize = 0; }

    // A new capacity cuts the count down when smaller and keeps the leading
    // entries.
    void SetAllocatedSize(uint32_t uiSize)
    {
        if (uiSize == m_uiAllocatedSize)
            return;
        NiGeometry** ppkNew = nullptr;
        if (uiSize > 0)
        {
            ppkNew = static_cast<NiGeometry**>(NiAlloc(sizeof(NiGeometry*) * uiSize));
            if (!ppkNew)
                throw std::bad_alloc();
        }
        if (m_uiCurrentSize > uiSize)
            m_uiCurrentSize = uiSize;
        if (m_uiCurrentSize > 0)
            std::memcpy(ppkNew, m_ppkArray, sizeof(NiGeometry*) * m_uiCurrentSize);
        NiFree(m_ppkArray);
        m_ppkArray = ppkNew;
        m_uiAllocatedSize = uiSize;
    }

private:
    NiGeometry** m_ppkArray = nullptr;
    uint32_t m_uiCurrentSize = 0;
    uint32_t m_uiAllocatedSize = 0;
    uint32_t m_uiGrowBy;
};
