/*
 * Implements the constant entry's lifetime and its grow-only data block on the engine heap.
 */
#include "engine/core/shader/NiGlobalConstantEntry.h"

#include <cstring>

#include "engine/core/system/NiAllocator.h"

NiGlobalConstantEntry::NiGlobalConstantEntry(const NiFixedString& kName, uint32_t uiType)
    : m_kName(kName), m_uiType(uiType)
{
}

NiGlobalConstantEntry::~NiGlobalConstantEntry()
{
    NiFree(m_pvData);
}

void NiGlobalConstantEntry::SetData(uint32_t uiSize, const void* pvSource)
{
    if (m_uiDataSize < uiSize)
    {
        NiFree(m_pvData);
        m_pvData = nullptr;
        m_uiDataSize = uiSize;
    }
    // A block is allocated only on first use or after growth freed the old one. Example: setting
    // 16 bytes and then 8 keeps the 16-byte block. A size of 0 with nothing allocated leaves the
    // data null.
    if (!m_pvData && m_uiDataSize)
        m_pvData = NiAlloc(m_uiDataSize);
    if (pvSource && uiSize)
        std::memcpy(m_pvData, pvSource, uiSize);
}
