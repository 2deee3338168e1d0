#include "engine/core/geometry/NiAllocationGroup.h"

#include "engine/core/system/NiAllocator.h"
#include "sdk/crt/poison.h"

// In a sanitizer build the bytes not yet carved are poisoned, and each array
// is opened for exactly its size, so reading past an array into the next
// one's padding or into the unused tail is reported.

NiAllocationGroup::NiAllocationGroup(uint32_t uiSize) : m_uiSize(uiSize)
{
    if (uiSize)
    {
        m_pucBlock = static_cast<unsigned char*>(NiAlloc(uiSize));
        if (m_pucBlock)
            crt::poison(m_pucBlock, uiSize);
    }
}

NiAllocationGroup::~NiAllocationGroup()
{
    if (m_pucBlock)
    {
        crt::unpoison(m_pucBlock, m_uiSize);
        NiFree(m_pucBlock);
    }
}

void* NiAllocationGroup::Allocate(size_t uiBytes)
{
    if (!m_pucBlock)
        return nullptr;
    // The arrays carved here hold floats and 16-bit indices; keeping each
    // start 4-byte aligned wastes at most 3 bytes, so the sizes the writer
    // sums still fit in practice.
    const size_t uiAlign = 4;
    size_t uiStart = (m_uiUsed + (uiAlign - 1)) & ~(uiAlign - 1);
    if (uiStart > m_uiSize || uiBytes > m_uiSize - uiStart)
        return nullptr;
    m_uiUsed = uiStart + uiBytes;
    m_uiUserCount++;
    crt::unpoison(m_pucBlock + uiStart, uiBytes);
    return m_pucBlock + uiStart;
}
