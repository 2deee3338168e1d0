#pragma once
// Intrusive reference-counted base.  A new object has count 0 until the
// first NiPointer takes it; the release that brings the count to 0 deletes
// it through DeleteThis.
#include <atomic>
#include <cstdint>

#include "engine/core/system/NiMemObject.h"

class NiRefObject : public NiMemObject
{
public:
    NiRefObject() { ms_uiObjects.fetch_add(1, std::memory_order_relaxed); }
    NiRefObject(const NiRefObject&) : NiRefObject() {}
    NiRefObject& operator=(const NiRefObject&) { return *this; }
    virtual ~NiRefObject() { ms_uiObjects.fetch_sub(1, std::memory_order_relaxed); }

    void IncRefCount() { m_uiRefCount.fetch_add(1, std::memory_order_relaxed); }
    void DecRefCount()
    {
        if (m_uiRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            DeleteThis();
    }
    uint32_t GetRefCount() const { return m_uiRefCount.load(std::memory_order_relaxed); }

    // Number of live reference-counted objects in the process.
    static uint32_t GetTotalObjectCount() { return ms_uiObjects.load(std::memory_order_relaxed); }

protected:
    virtual void DeleteThis() { delete this; }

private:
    std::atomic<uint32_t> m_uiRefCount{0};
    static std::atomic<uint32_t> ms_uiObjects;
};
