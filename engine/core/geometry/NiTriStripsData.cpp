/*
 * Implements triangle-strip data: a strip-length array plus all strips' indices end to end,
 * totalling the triangle count plus two per strip. Index arrays come from the allocation group or
 * from NiAlloc, and two bits of m_ucArrayOrigin record which, so FreeIndices releases only NiAlloc
 * arrays. Loading checks each length, the total length and every index before accepting the data.
 * Triangle lookup, normal calculation and comparison then walk the strips by those lengths.
 */
#include "engine/core/geometry/NiTriStripsData.h"

#include "engine/core/system/NiAllocator.h"

#include <algorithm>

NiImplementRTTI(NiTriStripsData, NiTriBasedGeomData);
NiImplementCreateObject(NiTriStripsData);

NiTriStripsData::NiTriStripsData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                                 NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                                 uint16_t usNBTMethod, uint16_t usTriangles, uint16_t usStrips,
                                 uint16_t* pusStripLengths, uint16_t* pusStripLists)
    : NiTriBasedGeomData(usVertices, pkVertex, pkNormal, pkColor, pkTexture, ucTextureSets,
                         usNBTMethod, usTriangles),
      m_usStrips(usStrips), m_pusStripLengths(pusStripLengths), m_pusStripLists(pusStripLists)
{
}

NiTriStripsData::~NiTriStripsData()
{
    FreeIndices(m_pusStripLengths, FROM_GROUP_LENGTHS);
    FreeIndices(m_pusStripLists, FROM_GROUP_LISTS);
}

uint16_t* NiTriStripsData::AllocateIndices(size_t uiCount, uint8_t ucOriginBit)
{
    // The bit is cleared first, so a fallback to NiAlloc leaves the array marked as heap memory.
    m_ucArrayOrigin = (uint8_t)(m_ucArrayOrigin & ~ucOriginBit);
    if (NiAllocationGroup* pkGroup = GetGroup())
    {
        if (void* pv = pkGroup->Allocate(sizeof(uint16_t) * uiCount))
        {
            m_ucArrayOrigin |= ucOriginBit;
            return static_cast<uint16_t*>(pv);
        }
    }
    // At least one entry is allocated, even for a zero count.
    return NiAllocArray<uint16_t>(uiCount ? uiCount : 1);
}

void NiTriStripsData::FreeIndices(uint16_t*& pusArray, uint8_t ucOriginBit)
{
    // Group memory is not freed here; only the pointer and its bit are cleared.
    if (pusArray && !(m_ucArrayOrigin & ucOriginBit))
        NiFree(pusArray);
    pusArray = nullptr;
    m_ucArrayOrigin = (uint8_t)(m_ucArrayOrigin & ~ucOriginBit);
}

void NiTriStripsData::Replace(uint16_t usStrips, uint16_t* pusStripLengths, uint16_t* pusStripLists)
{
    // An array passed back unchanged keeps its memory and its origin bit; a replaced array is
    // released first.
    if (pusStripLengths != m_pusStripLengths)
        FreeIndices(m_pusStripLengths, FROM_GROUP_LENGTHS);
    if (pusStripLists != m_pusStripLists)
        FreeIndices(m_pusStripLists, FROM_GROUP_LISTS);
    m_usStrips = usStrips;
    m_pusStripLengths = pusStripLengths;
    m_pusStripLists = pusStripLists;
}

void NiTriStripsData::GetTriangleIndices(uint16_t usTriangle, uint16_t& i0, uint16_t& i1,
                                         uint16_t& i2) const
{
    if (!m_pusStripLengths || !m_pusStripLists)
        return;
    uint32_t t = usTriangle;
    const uint16_t* p = m_pusStripLists;
    // Each strip's triangle count (length minus two) is subtracted in turn. With lengths 4 and 3,
    // triangle 2 is triangle 0 of the second strip. Odd triangles swap their first two indices, so
    // triangle 1 of the first strip is (p[2], p[1], p[3]). Past the last strip, the outputs stay
    // unchanged.
    for (uint16_t s = 0; s < m_usStrips; s++)
    {
        uint32_t uiLength = m_pusStripLengths[s];
        uint32_t uiTriangles = uiLength >= 2 ? uiLength - 2 : 0;
        if (t < uiTriangles)
        {
            if (t % 2 == 0)
            {
                i0 = p[t];
                i1 = p[t + 1];
            }
            else
            {
                i0 = p[t + 1];
                i1 = p[t];
            }
            i2 = p[t + 2];
            return;
        }
        t -= uiTriangles;
        p += uiLength;
    }
}

void NiTriStripsData::GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                                   const uint16_t*& pusTriList, uint32_t& uiIndexCount) const
{
    usStrips = m_usStrips;
    pusStripLengths = m_pusStripLengths;
    pusTriList = m_pusStripLists;
    // The index count comes from the triangle and strip counts, not from summing the length array.
    uiIndexCount = GetStripLengthSum();
}

uint32_t NiTriStripsData::GetBlockAllocationSize() const
{
    // Two bytes per strip length and per index: 3 strips and 10 triangles add 2 × (3 + 16) = 38
    // bytes.
    return NiTriBasedGeomData::GetBlockAllocationSize() + 2u * (m_usStrips + GetStripLengthSum());
}

void NiTriStripsData::CalculateNormals()
{
    // If no normal array exists after CreateNormals, nothing is accumulated.
    CreateNormals(true);
    if (!m_pkNormal)
        return;
    if (m_pusStripLengths && m_pusStripLists && m_pkVertex)
    {
        const uint16_t* s = m_pusStripLists;
        for (uint16_t k = 0; k < m_usStrips; k++)
        {
            uint32_t uiLength = m_pusStripLengths[k];
            // Index j ends triangle j - 2. Odd j swaps the last two indices, which keeps the same
            // winding as GetTriangleIndices' swap of the first two, since each order is a rotation
            // of the other.
            for (uint32_t j = 2; j < uiLength; j++)
            {
                uint16_t i0 = s[j - 2];
                uint16_t i1 = (j % 2 == 0) ? s[j - 1] : s[j];
                uint16_t i2 = (j % 2 == 0) ? s[j] : s[j - 1];
                // Strips join through triangles with a repeated index.
                if (i0 == i1 || i1 == i2 || i0 == i2)
                    continue;
                NiPoint3 n = FaceNormal(i0, i1, i2);
                m_pkNormal[i0] += n;
                m_pkNormal[i1] += n;
                m_pkNormal[i2] += n;
            }
            s += uiLength;
        }
    }
    // All m_usVertices normals are unitized, not an active count.
    NiPoint3::UnitizeVectors(m_pkNormal, m_usVertices, sizeof(NiPoint3));
    MarkAsChanged(NORMAL_MASK);
}

bool NiTriStripsData::IsEqual(NiObject* pkObject)
{
    if (!NiTriBasedGeomData::IsEqual(pkObject))
        return false;
    NiTriStripsData* pkOther = static_cast<NiTriStripsData*>(pkObject);
    if (m_usStrips != pkOther->m_usStrips)
        return false;
    if ((m_pusStripLengths == nullptr) != (pkOther->m_pusStripLengths == nullptr))
        return false;
    if (m_pusStripLengths &&
        !std::equal(m_pusStripLengths, m_pusStripLengths + m_usStrips, pkOther->m_pusStripLengths))
        return false;
    if ((m_pusStripLists == nullptr) != (pkOther->m_pusStripLists == nullptr))
        return false;
    // The list comparison covers GetStripLengthSum entries. That sum comes from the triangle and
    // strip counts, which both objects are already known to share.
    uint32_t uiCount = GetStripLengthSum();
    return !m_pusStripLists ||
           std::equal(m_pusStripLists, m_pusStripLists + uiCount, pkOther->m_pusStripLists);
}

void NiTriStripsData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTriBasedGeomData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUShort("m_usStrips", m_usStrips));
    pkStrings->Add(MakeViewerStringPointer("m_pusStripLengths", m_pusStripLengths));
    pkStrings->Add(MakeViewerStringPointer("m_pusStripLists", m_pusStripLists));
}

bool NiTriStripsData::LoadBinary(NiStream& kStream)
{
    if (!NiTriBasedGeomData::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usStrips);
    // A strip count of zero ends the record here, with no length or index data.
    if (!m_usStrips || kStream.GetLoadFailed())
        return !kStream.GetLoadFailed();
    if (!kStream.CanReadCount(m_usStrips, 2))
        return false;
    m_pusStripLengths = AllocateIndices(m_usStrips, FROM_GROUP_LENGTHS);
    NiStreamLoadBinary(kStream, m_pusStripLengths, m_usStrips);
    // Every strip holds at least one edge, and the lengths must add up (in
    // 32 bits) to the index count the triangle and strip counts give.
    uint32_t uiSum = 0;
    // With 2 strips and 6 triangles the lengths must total 10, for example 5 and 5; a length of 0
    // or 1 fails the load.
    for (uint16_t s = 0; s < m_usStrips; s++)
    {
        if (m_pusStripLengths[s] < 2)
        {
            kStream.SetLoadFailed("NiTriStripsData: a strip is shorter than two indices");
            return false;
        }
        uiSum += m_pusStripLengths[s];
    }
    if (uiSum != GetStripLengthSum())
    {
        kStream.SetLoadFailed("NiTriStripsData: the strip lengths do not match the index count");
        return false;
    }
    bool bHasPoints = false;
    NiStreamLoadBinary(kStream, bHasPoints);
    // Without the flag, the lengths are kept but the index array stays null.
    if (bHasPoints)
    {
        if (!kStream.CanReadCount(uiSum, 2))
            return false;
        m_pusStripLists = AllocateIndices(uiSum, FROM_GROUP_LISTS);
        NiStreamLoadBinary(kStream, m_pusStripLists, uiSum);
        // This runs before any triangle lookup or normal pass can use the indices.
        if (!CheckIndices(kStream, m_pusStripLists, uiSum, "strip"))
            return false;
    }
    return !kStream.GetLoadFailed();
}

void NiTriStripsData::LinkObject(NiStream& kStream)
{
    NiTriBasedGeomData::LinkObject(kStream);
}

bool NiTriStripsData::RegisterStreamables(NiStream& kStream)
{
    return NiTriBasedGeomData::RegisterStreamables(kStream);
}

void NiTriStripsData::SaveBinary(NiStream& kStream)
{
    NiTriBasedGeomData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usStrips);
    if (!m_usStrips)
        return;
    // With no length array, a zero is written per strip so the record still has m_usStrips
    // entries.
    if (m_pusStripLengths)
    {
        NiStreamSaveBinary(kStream, m_pusStripLengths, m_usStrips);
    }
    else
    {
        for (uint16_t s = 0; s < m_usStrips; s++)
            NiStreamSaveBinary(kStream, (uint16_t)0);
    }
    // The flag and the list follow the lengths, in the order LoadBinary reads them.
    NiStreamSaveBinary(kStream, m_pusStripLists != nullptr);
    if (m_pusStripLists)
        NiStreamSaveBinary(kStream, m_pusStripLists, GetStripLengthSum());
}
