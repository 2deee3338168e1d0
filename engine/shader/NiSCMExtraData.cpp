/*
 * Fills and reads per-list slot queues. The constructor sizes each list's array once. AddEntry
 * appends during setup, and GetNextEntry reads entries back in the same order. Both use m_auiCount
 * as the shared cursor, so ResetPositions must run after filling and before each new pass of
 * reads.
 */
#include "engine/shader/NiSCMExtraData.h"

NiImplementRTTI(NiSCMExtraData, NiExtraData);

NiSCMExtraData::NiSCMExtraData(const NiFixedString& kName, uint32_t uiVertexCapacity,
                               uint32_t uiGeometryCapacity, uint32_t uiPixelCapacity)
    : NiExtraData(kName)
{
    m_auiCapacity[LIST_VERTEX] = uiVertexCapacity;
    m_auiCapacity[LIST_GEOMETRY] = uiGeometryCapacity;
    m_auiCapacity[LIST_PIXEL] = uiPixelCapacity;
    // A list with capacity zero keeps a null array. It is never indexed, because a count of 0 is
    // already at a capacity of 0.
    for (uint32_t i = 0; i < LIST_COUNT; i++)
        if (m_auiCapacity[i])
            m_aspSlots[i] = std::make_unique<Slot[]>(m_auiCapacity[i]);
}

NiSCMExtraData::~NiSCMExtraData() = default;

bool NiSCMExtraData::AddEntry(List eList, uint32_t uiRegister, uint32_t uiPassIndex,
                              NiExtraData* pkData, bool bShaderWide)
{
    if (eList >= LIST_COUNT || m_auiCount[eList] >= m_auiCapacity[eList])
        return false;
    Slot& kSlot = m_aspSlots[eList][m_auiCount[eList]++];
    // Pass 2 with register 5 gives tag 0x00020005; the shader-wide form gives 0x00FF0005 for any
    // pass.
    kSlot.m_uiTag = MakeTag(bShaderWide ? SHADER_WIDE_GROUP : uiPassIndex, uiRegister);
    kSlot.m_spData = pkData;
    return true;
}

NiExtraData* NiSCMExtraData::GetNextEntry(List eList, uint32_t uiRegister, uint32_t uiGroup)
{
    if (eList >= LIST_COUNT || m_auiCount[eList] >= m_auiCapacity[eList])
        return nullptr;
    Slot& kSlot = m_aspSlots[eList][m_auiCount[eList]];
    // On a mismatch the position stays where it is, so an out-of-order request gets null without
    // skipping the entry.
    if (kSlot.m_uiTag != MakeTag(uiGroup, uiRegister))
        return nullptr;
    m_auiCount[eList]++;
    return kSlot.m_spData;
}

void NiSCMExtraData::ResetPositions()
{
    for (uint32_t& uiCount : m_auiCount)
        uiCount = 0;
}
