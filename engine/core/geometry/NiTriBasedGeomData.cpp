/*
 * Implements the layer shared by triangle-list and triangle-strip data. It keeps a total triangle
 * count and an active triangle count. The constructor, SetTriangleCount and LoadBinary always set
 * both counts together. The base triangle-access methods do nothing, so subclasses supply the
 * connectivity. The face-normal and index-check helpers are shared by those subclasses. Streaming
 * writes the base record first and then this layer's one triangle count, and IsEqual and the
 * viewer strings extend the base results the same way.
 */
#include "engine/core/geometry/NiTriBasedGeomData.h"

#include "engine/core/math/VectorUtil.h"

#include <cstdio>

NiImplementRTTI(NiTriBasedGeomData, NiGeometryData);

NiTriBasedGeomData::NiTriBasedGeomData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                                       NiColorA* pkColor, NiPoint2* pkTexture,
                                       uint8_t ucTextureSets, uint16_t usNBTMethod,
                                       uint16_t usTriangles)
    : NiGeometryData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, ucTextureSets,
                     usNBTMethod),
      m_usTriangles(usTriangles), m_usActiveTriangles(usTriangles)
{
}

// The base has no connectivity, so this method and the two triangle-access methods below leave
// their arguments untouched.
void NiTriBasedGeomData::SetActiveTriangleCount(uint16_t) {}

void NiTriBasedGeomData::GetTriangleIndices(uint16_t, uint16_t&, uint16_t&, uint16_t&) const {}

void NiTriBasedGeomData::GetStripData(uint16_t&, const uint16_t*&, const uint16_t*&,
                                      uint32_t&) const
{
}

void NiTriBasedGeomData::SetTriangleCount(uint16_t usTriangles)
{
    // Both counts are reset together, so any earlier reduced active count is lost.
    m_usTriangles = usTriangles;
    m_usActiveTriangles = usTriangles;
}

NiPoint3 NiTriBasedGeomData::FaceNormal(uint16_t i0, uint16_t i1, uint16_t i2) const
{
    const NiPoint3& v0 = m_pkVertex[i0];
    const NiPoint3& v1 = m_pkVertex[i1];
    const NiPoint3& v2 = m_pkVertex[i2];
    // The cross product of (v1 - v0) and (v2 - v1) equals that of (v1 - v0) and (v2 - v0), so the
    // normal follows the winding order i0, i1, i2.
    NiPoint3 e1(v1.x - v0.x, v1.y - v0.y, v1.z - v0.z);
    NiPoint3 e2(v2.x - v1.x, v2.y - v1.y, v2.z - v1.z);
    NiPoint3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    NormalizeVectorFast(n);
    return n;
}

bool NiTriBasedGeomData::CheckIndices(NiStream& kStream, const uint16_t* pusIndices,
                                      uint32_t uiCount, const char* pcWhat) const
{
    // Each index must be below m_usVertices; with 4 vertices, index 4 fails. The first bad index
    // sets the stream's failure message, cut to 128 bytes, and stops the scan.
    for (uint32_t i = 0; i < uiCount; i++)
    {
        if (pusIndices[i] >= m_usVertices)
        {
            char acMessage[128];
            std::snprintf(acMessage, sizeof(acMessage), "%s: %s index %u is not below %u",
                          GetClassName(), pcWhat, (unsigned)pusIndices[i], (unsigned)m_usVertices);
            kStream.SetLoadFailed(acMessage);
            return false;
        }
    }
    return true;
}

bool NiTriBasedGeomData::IsEqual(NiObject* pkObject)
{
    if (!NiGeometryData::IsEqual(pkObject))
        return false;
    NiTriBasedGeomData* pkOther = static_cast<NiTriBasedGeomData*>(pkObject);
    return m_usTriangles == pkOther->m_usTriangles &&
           m_usActiveTriangles == pkOther->m_usActiveTriangles;
}

void NiTriBasedGeomData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiGeometryData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUShort("m_usTriangles", m_usTriangles));
    pkStrings->Add(MakeViewerStringUShort("m_usActiveTriangles", m_usActiveTriangles));
}

bool NiTriBasedGeomData::LoadBinary(NiStream& kStream)
{
    if (!NiGeometryData::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usTriangles);
    // The active count is not in the stream, so after loading every triangle is active.
    m_usActiveTriangles = m_usTriangles;
    return !kStream.GetLoadFailed();
}

void NiTriBasedGeomData::LinkObject(NiStream& kStream)
{
    NiGeometryData::LinkObject(kStream);
}

bool NiTriBasedGeomData::RegisterStreamables(NiStream& kStream)
{
    return NiGeometryData::RegisterStreamables(kStream);
}

void NiTriBasedGeomData::SaveBinary(NiStream& kStream)
{
    NiGeometryData::SaveBinary(kStream);
    // The layout mirrors LoadBinary: the base record, then one 16-bit triangle count.
    NiStreamSaveBinary(kStream, m_usTriangles);
}
