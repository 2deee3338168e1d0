/*
 * Implements indexed triangle lists and their dynamic variant. The list holds three vertex indices
 * per triangle and is released with NiFree. Optional shared-normal groups name extra vertices that
 * receive a vertex's face normals. The groups' index arrays are carved from a chain of pooled
 * blocks that are freed only as a whole. Loading validates lengths and indices before storing the
 * data, and the normal pass spreads face normals through the groups before unitizing. The dynamic
 * variant limits strip export and normal work to its active counts, which it clamps when
 * constructed or loaded.
 */
#include "engine/core/geometry/NiTriShapeData.h"

#include "engine/core/system/NiAllocator.h"

#include <algorithm>

NiImplementRTTI(NiTriShapeData, NiTriBasedGeomData);
NiImplementRTTI(NiTriShapeDynamicData, NiTriShapeData);
NiImplementCreateObject(NiTriShapeData);
NiImplementCreateObject(NiTriShapeDynamicData);

NiTriShapeData::NiTriShapeData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                               NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                               uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList)
    : NiTriBasedGeomData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, ucTextureSets,
                         usNBTMethod, usTriangles),
      m_uiTriListLength(3u * usTriangles), m_pusTriList(pusTriList)
{
}

// The list must come from NiAlloc, since NiFree releases it here.
NiTriShapeData::~NiTriShapeData()
{
    NiFree(m_pusTriList);
    FreeSharedNormals();
}

// Walks the chain from its head, freeing each block's storage and then the block. Group index
// pointers into the pool become invalid, so the groups array is released and the count zeroed in
// the same call.
void NiTriShapeData::FreeSharedNormals()
{
    while (m_pkSharedNormalIndexPool)
    {
        NiSharedNormalIndexBlock* pkNext = m_pkSharedNormalIndexPool->m_pkNext;
        NiFree(m_pkSharedNormalIndexPool->m_pusBlock);
        delete m_pkSharedNormalIndexPool;
        m_pkSharedNormalIndexPool = pkNext;
    }
    delete[] m_pkSharedNormalGroups;
    m_pkSharedNormalGroups = nullptr;
    m_usSharedNormalGroupCount = 0;
}

uint16_t* NiTriShapeData::TakeSharedNormalIndices(uint16_t usCount)
{
    NiSharedNormalIndexBlock* pkBlock = m_pkSharedNormalIndexPool;
    // First fit: any block in the chain with enough room serves the request, not only the head.
    while (pkBlock && pkBlock->m_uiRemaining < usCount)
        pkBlock = pkBlock->m_pkNext;
    if (!pkBlock)
    {
        // A new block takes twice the head's capacity, or the request size if that is larger: a
        // head capacity of 4 and a request of 3 gives 8. With no pool yet, the capacity equals the
        // request, and at least one entry is allocated even for zero.
        uint32_t uiCapacity =
            m_pkSharedNormalIndexPool
                ? std::max<uint32_t>(2 * m_pkSharedNormalIndexPool->m_uiCapacity, usCount)
                : usCount;
        pkBlock = new NiSharedNormalIndexBlock;
        pkBlock->m_pusBlock = NiAllocArray<uint16_t>(uiCapacity ? uiCapacity : 1);
        pkBlock->m_pusNext = pkBlock->m_pusBlock;
        pkBlock->m_uiCapacity = uiCapacity;
        pkBlock->m_uiRemaining = uiCapacity;
        pkBlock->m_pkNext = m_pkSharedNormalIndexPool;
        m_pkSharedNormalIndexPool = pkBlock;
    }
    // Entries are handed out in order and never returned. Blocks do not move, so earlier pointers
    // stay valid until FreeSharedNormals.
    uint16_t* pusIndices = pkBlock->m_pusNext;
    pkBlock->m_pusNext += usCount;
    pkBlock->m_uiRemaining -= usCount;
    return pusIndices;
}

void NiTriShapeData::Replace(uint16_t usTriangles, uint16_t* pusTriList)
{
    // Passing the current list back in keeps it instead of freeing it.
    if (pusTriList != m_pusTriList)
        NiFree(m_pusTriList);
    // SetTriangleCount is virtual: here it also resets the active count, while the dynamic data
    // changes only the total.
    SetTriangleCount(usTriangles);
    m_pusTriList = pusTriList;
    m_uiTriListLength = 3u * m_usTriangles;
}

void NiTriShapeData::GetTriangleIndices(uint16_t usTriangle, uint16_t& i0, uint16_t& i1,
                                        uint16_t& i2) const
{
    // A missing list has no triangles.
    if (!m_pusTriList || 3u * usTriangle + 2 >= m_uiTriListLength)
        return;
    // A list of length 6 holds triangles 0 and 1, and triangle 1 reads entries 3 to 5. Triangle 2
    // would need entry 8, so the check above leaves the outputs unchanged.
    const uint16_t* pus = m_pusTriList + 3u * usTriangle;
    i0 = pus[0];
    i1 = pus[1];
    i2 = pus[2];
}

void NiTriShapeData::GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                                  const uint16_t*& pusTriList, uint32_t& uiIndexCount) const
{
    // A list reads as one three-index strip per triangle.
    usStrips = m_usTriangles;
    pusStripLengths = nullptr;
    pusTriList = m_pusTriList;
    // For 5 triangles this reports 5 strips and 15 indices.
    uiIndexCount = 3u * usStrips;
}

void NiTriShapeData::CalculateListNormals(uint32_t uiTriangles, uint16_t usUnitize)
{
    // If no normal array is present after CreateNormals, there is nothing to accumulate into.
    CreateNormals(true);
    if (!m_pkNormal)
        return;
    if (m_pusTriList && m_pkVertex)
    {
        // The count is clamped to the triangles the list holds, so a larger active count cannot
        // read past it.
        uiTriangles = std::min(uiTriangles, m_uiTriListLength / 3);
        // Groups are used only when there is exactly one per vertex, so indexing them by a vertex
        // index below m_usVertices stays in range.
        const bool bShared = m_pkSharedNormalGroups && m_usSharedNormalGroupCount == m_usVertices;
        for (uint32_t t = 0; t < uiTriangles; t++)
        {
            const uint16_t* pus = m_pusTriList + 3 * t;
            NiPoint3 n = FaceNormal(pus[0], pus[1], pus[2]);
            for (int c = 0; c < 3; c++)
            {
                // Each corner gets the face normal. With groups, every vertex in that corner's
                // group gets it too, so split copies of a vertex end up with the same sum.
                m_pkNormal[pus[c]] += n;
                if (!bShared)
                    continue;
                const NiSharedNormalGroup& kGroup = m_pkSharedNormalGroups[pus[c]];
                for (uint16_t g = 0; g < kGroup.m_usCount; g++)
                    m_pkNormal[kGroup.m_pusIndices[g]] += n;
            }
        }
    }
    // Only the first usUnitize normals are made unit length; for the dynamic data that is its
    // active vertex count.
    NiPoint3::UnitizeVectors(m_pkNormal, usUnitize, sizeof(NiPoint3));
    MarkAsChanged(NORMAL_MASK);
}

void NiTriShapeData::CalculateNormals()
{
    CalculateListNormals(m_usActiveTriangles, m_usActiveVertices);
}

bool NiTriShapeData::IsEqual(NiObject* pkObject)
{
    if (!NiTriBasedGeomData::IsEqual(pkObject))
        return false;
    NiTriShapeData* pkOther = static_cast<NiTriShapeData*>(pkObject);
    if (m_uiTriListLength != pkOther->m_uiTriListLength)
        return false;
    if ((m_pusTriList == nullptr) != (pkOther->m_pusTriList == nullptr))
        return false;
    // Both lists hold m_uiTriListLength entries here, so std::equal reads the same range from
    // each. Shared-normal groups are not part of the comparison.
    return !m_pusTriList ||
           std::equal(m_pusTriList, m_pusTriList + m_uiTriListLength, pkOther->m_pusTriList);
}

void NiTriShapeData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTriBasedGeomData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUInt("m_uiTriListLength", m_uiTriListLength));
    pkStrings->Add(MakeViewerStringPointer("m_pusTriList", m_pusTriList));
}

bool NiTriShapeData::LoadBinary(NiStream& kStream)
{
    if (!NiTriBasedGeomData::LoadBinary(kStream))
        return false;
    // The record holds the base data, the list length, a has-list flag and the indices. The
    // shared-normal groups follow, each as a count and then its indices.
    NiStreamLoadBinary(kStream, m_uiTriListLength);
    bool bHasList = false;
    NiStreamLoadBinary(kStream, bHasList);
    // When the flag is false or the length is zero, the list stays null while the stored length is
    // kept.
    if (bHasList && m_uiTriListLength)
    {
        // With 4 triangles the length must be 12; any other length fails the load before any
        // allocation.
        if (m_uiTriListLength != 3u * m_usTriangles)
        {
            kStream.SetLoadFailed("NiTriShapeData: the list length is not three per triangle");
            return false;
        }
        // CanReadCount is asked about the count, at two bytes per index, before allocating; a
        // false answer ends the load.
        if (!kStream.CanReadCount(m_uiTriListLength, 2))
            return false;
        m_pusTriList = NiAllocArray<uint16_t>(m_uiTriListLength);
        NiStreamLoadBinary(kStream, m_pusTriList, m_uiTriListLength);
        // Indices are validated before the normal pass or any other reader can use them to index
        // vertex arrays.
        if (!CheckIndices(kStream, m_pusTriList, m_uiTriListLength, "triangle"))
            return false;
    }

    uint16_t usGroups = 0;
    NiStreamLoadBinary(kStream, usGroups);
    if (usGroups && !kStream.GetLoadFailed())
    {
        if (!kStream.CanReadCount(usGroups, 2))
            return false;
        m_pkSharedNormalGroups = new NiSharedNormalGroup[usGroups];
        m_usSharedNormalGroupCount = usGroups;
        // The first block has room for one index per group.
        NiSharedNormalIndexBlock* pkFirst = new NiSharedNormalIndexBlock;
        // The first block holds one index per group. For 4 groups with counts 2, 2 and 3, the
        // first two groups fill it. The third group then takes a new head block of 8 from
        // TakeSharedNormalIndices.
        pkFirst->m_pusBlock = NiAllocArray<uint16_t>(usGroups);
        pkFirst->m_pusNext = pkFirst->m_pusBlock;
        pkFirst->m_uiCapacity = usGroups;
        pkFirst->m_uiRemaining = usGroups;
        m_pkSharedNormalIndexPool = pkFirst;
        for (uint16_t g = 0; g < usGroups; g++)
        {
            uint16_t usCount = 0;
            NiStreamLoadBinary(kStream, usCount);
            if (!usCount)
                continue;
            if (!kStream.CanReadCount(usCount, 2))
                return false;
            NiSharedNormalGroup& kGroup = m_pkSharedNormalGroups[g];
            kGroup.m_pusIndices = TakeSharedNormalIndices(usCount);
            kGroup.m_usCount = usCount;
            NiStreamLoadBinary(kStream, kGroup.m_pusIndices, usCount);
            // An early return leaves the partly loaded groups in place for the destructor to
            // release.
            if (!CheckIndices(kStream, kGroup.m_pusIndices, usCount, "shared-normal"))
                return false;
        }
    }
    return !kStream.GetLoadFailed();
}

void NiTriShapeData::LinkObject(NiStream& kStream)
{
    NiTriBasedGeomData::LinkObject(kStream);
}

bool NiTriShapeData::RegisterStreamables(NiStream& kStream)
{
    return NiTriBasedGeomData::RegisterStreamables(kStream);
}

void NiTriShapeData::SaveBinary(NiStream& kStream)
{
    NiTriBasedGeomData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiTriListLength);
    // The flag follows the pointer, but the indices are written only when the length is nonzero
    // too. This matches the condition under which LoadBinary reads them.
    NiStreamSaveBinary(kStream, m_pusTriList != nullptr);
    if (m_pusTriList && m_uiTriListLength)
        NiStreamSaveBinary(kStream, m_pusTriList, m_uiTriListLength);
    NiStreamSaveBinary(kStream, m_usSharedNormalGroupCount);
    for (uint16_t g = 0; g < m_usSharedNormalGroupCount; g++)
    {
        const NiSharedNormalGroup& kGroup = m_pkSharedNormalGroups[g];
        NiStreamSaveBinary(kStream, kGroup.m_usCount);
        if (kGroup.m_usCount)
            NiStreamSaveBinary(kStream, kGroup.m_pusIndices, kGroup.m_usCount);
    }
}

// ---------------------------------------------------------------------------
// NiTriShapeDynamicData

NiTriShapeDynamicData::NiTriShapeDynamicData(uint16_t usVertices, NiPoint3* pkVertex,
                                             NiPoint3* pkNormal, NiColorA* pkColor,
                                             NiPoint2* pkTexture, uint8_t ucTextureSets,
                                             uint16_t usNBTMethod, uint16_t usTriangles,
                                             uint16_t* pusTriList, uint16_t usActiveVertices,
                                             uint16_t usActiveTriangles)
    : NiTriShapeData(usVertices, nullptr, pkNormal, pkColor, pkTexture, ucTextureSets, usNBTMethod,
                     usTriangles, pusTriList)
{
    // The vertex pointer is set after the base is built, and the bound is computed from the active
    // vertices only.
    m_pkVertex = pkVertex;
    // Active counts are clamped to the allocated ones: asking for 50 active of 40 vertices gives
    // 40.
    m_usActiveVertices = std::min(usActiveVertices, usVertices);
    m_usActiveTriangles = std::min(usActiveTriangles, usTriangles);
    if (m_usActiveVertices && m_pkVertex)
        ComputeBound(m_usActiveVertices);
}

void NiTriShapeDynamicData::SetActiveVertexCount(uint16_t usActive)
{
    m_usActiveVertices = usActive;
}

void NiTriShapeDynamicData::SetVertexCount(uint16_t usVertices)
{
    m_usVertices = usVertices;
}

void NiTriShapeDynamicData::SetActiveTriangleCount(uint16_t usActive)
{
    m_usActiveTriangles = usActive;
}

void NiTriShapeDynamicData::SetTriangleCount(uint16_t usTriangles)
{
    // Unlike the base, this leaves the active count and the list length unchanged.
    m_usTriangles = usTriangles;
}

void NiTriShapeDynamicData::CalculateNormals()
{
    NiTriShapeData::CalculateNormals();
}

void NiTriShapeDynamicData::GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                                         const uint16_t*& pusTriList, uint32_t& uiIndexCount) const
{
    NiTriShapeData::GetStripData(usStrips, pusStripLengths, pusTriList, uiIndexCount);
    // Only active triangles are exported: with 10 triangles and 4 active, this reports 4 strips
    // and 12 indices over the same list.
    usStrips = m_usActiveTriangles;
    uiIndexCount = 3u * usStrips;
}

bool NiTriShapeDynamicData::IsEqual(NiObject* pkObject)
{
    // The base already compares both active counts.
    return NiTriShapeData::IsEqual(pkObject);
}

void NiTriShapeDynamicData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTriShapeData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

bool NiTriShapeDynamicData::LoadBinary(NiStream& kStream)
{
    if (!NiTriShapeData::LoadBinary(kStream))
        return false;
    uint16_t usActiveVertices = 0, usActiveTriangles = 0;
    // The active counts follow the base record, in the order SaveBinary writes them.
    NiStreamLoadBinary(kStream, usActiveVertices);
    NiStreamLoadBinary(kStream, usActiveTriangles);
    // Drawing reads the arrays up to the active counts.
    m_usActiveVertices = std::min(usActiveVertices, m_usVertices);
    m_usActiveTriangles = std::min(usActiveTriangles, m_usTriangles);
    return !kStream.GetLoadFailed();
}

void NiTriShapeDynamicData::LinkObject(NiStream& kStream)
{
    NiTriShapeData::LinkObject(kStream);
}

bool NiTriShapeDynamicData::RegisterStreamables(NiStream& kStream)
{
    return NiTriShapeData::RegisterStreamables(kStream);
}

void NiTriShapeDynamicData::SaveBinary(NiStream& kStream)
{
    NiTriShapeData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usActiveVertices);
    NiStreamSaveBinary(kStream, m_usActiveTriangles);
}
