#include "engine/core/geometry/NiShaderDeclaration.h"

NiImplementRTTI(NiShaderDeclaration, NiObject);

NiShaderDeclaration::~NiShaderDeclaration()
{
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
        delete[] m_pkStreamEntries[i].m_pkEntries;
    delete[] m_pkStreamEntries;
}

void NiShaderDeclaration::CreateStreams(uint32_t uiEntries, uint32_t uiStreams)
{
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
        delete[] m_pkStreamEntries[i].m_pkEntries;
    delete[] m_pkStreamEntries;
    m_pkStreamEntries = uiStreams ? new StreamRecord[uiStreams] : nullptr;
    for (uint32_t i = 0; i < uiStreams; i++)
        m_pkStreamEntries[i].m_pkEntries =
            uiEntries ? new NiShaderRegisterEntry[uiEntries] : nullptr;
    m_uiMaxStreamEntryCount = uiEntries;
    m_uiStreamCount = uiStreams;
    MarkAsModified();
}

bool NiShaderDeclaration::SetEntry(uint32_t uiEntry, uint32_t uiShaderParameter,
                                   uint32_t uiDataType, uint32_t uiStream)
{
    static const char* const s_apcSemantics[PARAMETER_COUNT] = {
        "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "COLOR",
        "TEXCOORD", "TEXCOORD",    "TEXCOORD",     "TEXCOORD", "TEXCOORD",
        "TEXCOORD", "TEXCOORD",    "TEXCOORD",     "TANGENT",  "BINORMAL"};
    if (uiShaderParameter >= PARAMETER_COUNT)
        return false;
    uint32_t uiIndex = 0;
    if (uiShaderParameter >= 5 && uiShaderParameter <= 12)
        uiIndex = uiShaderParameter - 5;
    return SetEntry(uiStream, uiEntry, uiShaderParameter, uiDataType,
                    NiFixedString(s_apcSemantics[uiShaderParameter]), uiIndex, 0);
}

bool NiShaderDeclaration::SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiShaderParameter,
                                   uint32_t uiDataType, const NiFixedString& kSemantic,
                                   uint32_t uiSemanticIndex, uint32_t uiExtraData)
{
    if (uiEntry >= m_uiMaxStreamEntryCount || uiStream >= m_uiStreamCount)
        return false;
    // Blend weights are always three floats.
    if (uiShaderParameter == 1)
        uiDataType = NiShaderRegisterEntry::TYPE_FLOAT3;
    StreamRecord& kStream = m_pkStreamEntries[uiStream];
    NiShaderRegisterEntry& kEntry = kStream.m_pkEntries[uiEntry];
    if (kEntry.m_uiShaderParameter == uiShaderParameter && kEntry.m_uiDataType == uiDataType &&
        kEntry.m_kSemantic == kSemantic && kEntry.m_uiSemanticIndex == uiSemanticIndex &&
        kEntry.m_uiExtraData == uiExtraData)
        return true;
    kEntry.m_uiShaderParameter = uiShaderParameter;
    kEntry.m_uiDataType = uiDataType;
    kEntry.m_kSemantic = kSemantic;
    kEntry.m_uiSemanticIndex = uiSemanticIndex;
    kEntry.m_uiExtraData = uiExtraData;
    if (kStream.m_uiEntryCount < uiEntry + 1)
        kStream.m_uiEntryCount = uiEntry + 1;
    MarkAsModified();
    return true;
}

bool NiShaderDeclaration::RemoveEntry(uint32_t uiEntry, uint32_t uiStream)
{
    if (uiEntry >= m_uiMaxStreamEntryCount || uiStream >= m_uiStreamCount)
        return false;
    NiShaderRegisterEntry& kEntry = m_pkStreamEntries[uiStream].m_pkEntries[uiEntry];
    kEntry.m_uiShaderParameter = NiShaderRegisterEntry::UNUSED_PARAMETER;
    kEntry.m_uiDataType = NiShaderRegisterEntry::TYPE_UNUSED;
    MarkAsModified();
    return true;
}
