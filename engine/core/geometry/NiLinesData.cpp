/*
 * Implements line-set data: a connection-flag byte per vertex alongside the base arrays, default
 * flags when none are given, and streaming of one flag byte per vertex after the base data. The
 * flags are allocated with NiAllocArray and released with NiFree.
 */
#include "engine/core/geometry/NiLinesData.h"

#include "engine/core/system/NiAllocator.h"

#include <cstring>

NiImplementRTTI(NiLinesData, NiGeometryData);
NiImplementCreateObject(NiLinesData);

NiLinesData::NiLinesData(uint16_t usVertices, NiPoint3* pkVertex, NiColorA* pkColor,
                         NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod,
                         uint8_t* pucFlags)
    : NiGeometryData(usVertices, pkVertex, nullptr, pkColor, pkTexture, ucTextureSets, usNBTMethod),
      m_pucFlags(pucFlags)
{
    if (!m_pucFlags)
    {
        // At least one byte is allocated, so the pointer is non-null even with zero vertices; 5
        // vertices get the flags 1, 0, 1, 0, 1.
        m_pucFlags = NiAllocArray<uint8_t>(usVertices ? usVertices : 1);
        for (uint16_t i = 0; i < usVertices; i++)
            m_pucFlags[i] = (i % 2 == 0) ? 1 : 0;
    }
}

NiLinesData::~NiLinesData()
{
    NiFree(m_pucFlags);
}

bool NiLinesData::IsEqual(NiObject* pkObject)
{
    if (!NiGeometryData::IsEqual(pkObject))
        return false;
    NiLinesData* pkOther = static_cast<NiLinesData*>(pkObject);
    // Objects are unequal when only one side has flags; when both do and there are vertices, the
    // first m_usVertices bytes are compared.
    if ((m_pucFlags == nullptr) != (pkOther->m_pucFlags == nullptr))
        return false;
    return !m_pucFlags || m_usVertices == 0 ||
           std::memcmp(m_pucFlags, pkOther->m_pucFlags, m_usVertices) == 0;
}

void NiLinesData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiGeometryData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringPointer("m_pkFlags", m_pucFlags));
}

bool NiLinesData::LoadBinary(NiStream& kStream)
{
    if (!NiGeometryData::LoadBinary(kStream))
        return false;
    // The load stops before allocating when CanReadCount refuses m_usVertices one-byte items.
    if (!kStream.CanReadCount(m_usVertices, 1))
        return false;
    m_pucFlags = NiAllocArray<uint8_t>(m_usVertices ? m_usVertices : 1);
    NiStreamLoadBinary(kStream, m_pucFlags, m_usVertices);
    return !kStream.GetLoadFailed();
}

void NiLinesData::LinkObject(NiStream& kStream)
{
    NiGeometryData::LinkObject(kStream);
}

bool NiLinesData::RegisterStreamables(NiStream& kStream)
{
    return NiGeometryData::RegisterStreamables(kStream);
}

void NiLinesData::SaveBinary(NiStream& kStream)
{
    NiGeometryData::SaveBinary(kStream);
    // Exactly one byte is written per vertex, zero when there is no flag array, which matches the
    // count LoadBinary reads.
    for (uint16_t i = 0; i < m_usVertices; i++)
        NiStreamSaveBinary(kStream, m_pucFlags ? m_pucFlags[i] : (uint8_t)0);
}
