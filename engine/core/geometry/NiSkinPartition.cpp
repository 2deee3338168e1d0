/*
 * Holds a skinned mesh's partitions and streams them. Each Partition owns its arrays and frees
 * them with NiFree, and the NiSkinPartition owns a new[] array of partitions, which SetPartitions
 * replaces. Loading reads a partition's counts, then its bones, then the optional vertex map and
 * weights (a presence flag, then the data), the strip lengths when there are strips, and the
 * optional index list and palette. It then checks each index and palette entry against the counts.
 * Saving writes the same order, equality compares counts before bytes, and the destructor tells
 * the renderer about this object before the array is deleted.
 */
#include "engine/core/geometry/NiSkinPartition.h"

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"

#include <cstring>

NiImplementRTTI(NiSkinPartition, NiObject);
NiImplementCreateObject(NiSkinPartition);

namespace
{
// Two arrays match when both are null, or when both are present and equal byte for byte over
// uiCount elements. If only one of them is null they never match, and two present arrays always
// match when the count is zero.
template <class T>
bool SameBytes(const T* pkA, const T* pkB, size_t uiCount)
{
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    return !pkA || uiCount == 0 || std::memcmp(pkA, pkB, sizeof(T) * uiCount) == 0;
}

// An absent array leaves pkArray untouched and still succeeds. For a present one the stream is
// asked whether uiCount elements fit before anything is allocated. At least one element is
// allocated, so a zero count read back gives a non-null array, matching the true flag that
// SaveOptionalArray writes with no elements.
template <class T>
bool LoadOptionalArray(NiStream& kStream, T*& pkArray, size_t uiCount)
{
    bool bPresent = false;
    NiStreamLoadBinary(kStream, bPresent);
    if (!bPresent)
        return true;
    if (!kStream.CanReadCount(uiCount, sizeof(T)))
        return false;
    pkArray = NiAllocArray<T>(uiCount ? uiCount : 1);
    NiStreamLoadBinary(kStream, pkArray, uiCount);
    return !kStream.GetLoadFailed();
}

// The flag follows the pointer alone, and elements are written only when the count is nonzero.
template <class T>
void SaveOptionalArray(NiStream& kStream, const T* pkArray, size_t uiCount)
{
    NiStreamSaveBinary(kStream, pkArray != nullptr);
    if (pkArray && uiCount)
        NiStreamSaveBinary(kStream, pkArray, uiCount);
}
} // namespace

NiSkinPartition::Partition::~Partition()
{
    NiFree(m_pusBones);
    NiFree(m_pfWeights);
    NiFree(m_pusVertexMap);
    NiFree(m_pucBonePalette);
    NiFree(m_pusTriList);
    NiFree(m_pusStripLengths);
}

// Without strips each triangle takes three indices, so 10 triangles give 30. With strips the strip
// lengths are summed (lengths 5 and 7 give 12) and m_usTriangles is ignored. If the lengths are
// missing the count is 0.
uint32_t NiSkinPartition::Partition::GetIndexCount() const
{
    if (!m_usStrips)
        return 3u * m_usTriangles;
    uint32_t uiSum = 0;
    if (m_pusStripLengths)
        for (uint16_t s = 0; s < m_usStrips; s++)
            uiSum += m_pusStripLengths[s];
    return uiSum;
}

// The counts are compared first, so both sides use the same element counts in the byte
// comparisons. Weights and palette are both sized as vertices × bones per vertex.
bool NiSkinPartition::Partition::IsEqual(const Partition& k) const
{
    if (m_usVertices != k.m_usVertices || m_usTriangles != k.m_usTriangles ||
        m_usBones != k.m_usBones || m_usStrips != k.m_usStrips ||
        m_usBonesPerVertex != k.m_usBonesPerVertex)
        return false;
    size_t uiWeights = (size_t)m_usVertices * m_usBonesPerVertex;
    if (!SameBytes(m_pusBones, k.m_pusBones, m_usBones) ||
        !SameBytes(m_pusVertexMap, k.m_pusVertexMap, m_usVertices) ||
        !SameBytes(m_pfWeights, k.m_pfWeights, uiWeights))
        return false;
    // Strip lengths are compared before the index list because GetIndexCount reads them to size
    // that comparison.
    if (m_usStrips && !SameBytes(m_pusStripLengths, k.m_pusStripLengths, m_usStrips))
        return false;
    if (!SameBytes(m_pusTriList, k.m_pusTriList, GetIndexCount()))
        return false;
    return SameBytes(m_pucBonePalette, k.m_pucBonePalette, uiWeights);
}

NiSkinPartition::~NiSkinPartition()
{
    // The renderer is told about this object before the partitions it may have drawn from are
    // deleted.
    NiRenderer::PurgeSkinPartitionStatic(this);
    delete[] m_pkPartitions;
}

NiObject* NiSkinPartition::CreateClone(NiCloningProcess&)
{
    // No copy is made: every clone points to this same object.
    return this;
}

void NiSkinPartition::SetPartitions(Partition* pkPartitions, uint32_t uiCount)
{
    // Any earlier array is deleted first, so passing the current array back in would hand over
    // freed memory. A null array gives a count of 0 whatever uiCount says.
    delete[] m_pkPartitions;
    m_pkPartitions = pkPartitions;
    m_uiPartitions = pkPartitions ? uiCount : 0;
}

bool NiSkinPartition::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiSkinPartition* pkOther = static_cast<NiSkinPartition*>(pkObject);
    // Partitions are compared pairwise in order, so the same partitions in a different order do
    // not compare equal.
    if (m_uiPartitions != pkOther->m_uiPartitions)
        return false;
    for (uint32_t p = 0; p < m_uiPartitions; p++)
        if (!m_pkPartitions[p].IsEqual(pkOther->m_pkPartitions[p]))
            return false;
    return true;
}

// This reads fields in exactly the order SaveBinary writes them. The bone array has no presence
// flag, so m_usBones entries always follow the counts.
bool NiSkinPartition::LoadPartition(NiStream& kStream, Partition& k)
{
    NiStreamLoadBinary(kStream, k.m_usVertices);
    NiStreamLoadBinary(kStream, k.m_usTriangles);
    NiStreamLoadBinary(kStream, k.m_usBones);
    NiStreamLoadBinary(kStream, k.m_usStrips);
    NiStreamLoadBinary(kStream, k.m_usBonesPerVertex);
    // The stream must hold m_usBones two-byte entries before the allocation, which is sized at one
    // or more entries.
    if (!kStream.CanReadCount(k.m_usBones, 2))
        return false;
    k.m_pusBones = NiAllocArray<uint16_t>(k.m_usBones ? k.m_usBones : 1);
    NiStreamLoadBinary(kStream, k.m_pusBones, k.m_usBones);
    size_t uiWeights = (size_t)k.m_usVertices * k.m_usBonesPerVertex;
    if (!LoadOptionalArray(kStream, k.m_pusVertexMap, k.m_usVertices) ||
        !LoadOptionalArray(kStream, k.m_pfWeights, uiWeights))
        return false;
    // With strips, the index count comes from the strip lengths just read; otherwise it is three
    // per triangle.
    uint32_t uiIndices = 3u * k.m_usTriangles;
    if (k.m_usStrips)
    {
        if (!kStream.CanReadCount(k.m_usStrips, 2))
            return false;
        k.m_pusStripLengths = NiAllocArray<uint16_t>(k.m_usStrips);
        NiStreamLoadBinary(kStream, k.m_pusStripLengths, k.m_usStrips);
        uiIndices = k.GetIndexCount();
    }
    if (!LoadOptionalArray(kStream, k.m_pusTriList, uiIndices) ||
        !LoadOptionalArray(kStream, k.m_pucBonePalette, uiWeights))
        return false;
    // The drawing walks indices into the partition's vertices and palette
    // entries into its bones.
    if (k.m_pusTriList)
    {
        for (uint32_t i = 0; i < uiIndices; i++)
        {
            if (k.m_pusTriList[i] >= k.m_usVertices)
            {
                kStream.SetLoadFailed("NiSkinPartition: an index is not below the vertex count");
                return false;
            }
        }
    }
    if (k.m_pucBonePalette)
    {
        for (size_t i = 0; i < uiWeights; i++)
        {
            if (k.m_pucBonePalette[i] >= k.m_usBones)
            {
                kStream.SetLoadFailed(
                    "NiSkinPartition: a palette entry is not below the bone count");
                return false;
            }
        }
    }
    return !kStream.GetLoadFailed();
}

bool NiSkinPartition::LoadBinary(NiStream& kStream)
{
    // The base object's data comes first in the stream, before the partition count.
    if (!NiObject::LoadBinary(kStream))
        return false;
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // Each partition takes at least its counts and presence bytes.
    if (!kStream.CanReadCount(uiCount, 14))
        return false;
    // Any earlier partitions are freed here. If a later partition fails to load, the array stays
    // installed with uiCount entries, and those not yet read keep their default empty values.
    SetPartitions(uiCount ? new Partition[uiCount] : nullptr, uiCount);
    for (uint32_t p = 0; p < uiCount; p++)
        if (!LoadPartition(kStream, m_pkPartitions[p]))
            return false;
    return !kStream.GetLoadFailed();
}

void NiSkinPartition::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiSkinPartition::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiSkinPartition::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    // The count is followed by each partition in order. Bones and strip lengths are written bare
    // when their counts are nonzero, as LoadPartition expects.
    NiStreamSaveBinary(kStream, m_uiPartitions);
    for (uint32_t p = 0; p < m_uiPartitions; p++)
    {
        const Partition& k = m_pkPartitions[p];
        NiStreamSaveBinary(kStream, k.m_usVertices);
        NiStreamSaveBinary(kStream, k.m_usTriangles);
        NiStreamSaveBinary(kStream, k.m_usBones);
        NiStreamSaveBinary(kStream, k.m_usStrips);
        NiStreamSaveBinary(kStream, k.m_usBonesPerVertex);
        if (k.m_usBones)
            NiStreamSaveBinary(kStream, k.m_pusBones, k.m_usBones);
        size_t uiWeights = (size_t)k.m_usVertices * k.m_usBonesPerVertex;
        SaveOptionalArray(kStream, k.m_pusVertexMap, k.m_usVertices);
        SaveOptionalArray(kStream, k.m_pfWeights, uiWeights);
        if (k.m_usStrips)
            NiStreamSaveBinary(kStream, k.m_pusStripLengths, k.m_usStrips);
        SaveOptionalArray(kStream, k.m_pusTriList, k.GetIndexCount());
        SaveOptionalArray(kStream, k.m_pucBonePalette, uiWeights);
    }
}
