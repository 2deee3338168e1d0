/*
 * Implements the shared vertex store that geometry objects draw: positions, normals, colors and
 * one or more texture coordinate sets, with a bound, packed data flags and an ID. Arrays are freed
 * with the allocation group and origin byte they were made with. Replace and the destructor free
 * only arrays the object will stop pointing to. Cloning returns the object itself, so cloned
 * geometry shares it. LoadBinary and SaveBinary use the same order, with a presence flag before
 * each array except texture coordinates, whose size follows the set count in the data flags. The
 * additional-data link is read during loading and resolved in LinkObject.
 */
#include "engine/core/geometry/NiGeometryData.h"

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiGeometryRendererData.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiCriticalSection.h"

#include <cmath>
#include <cstring>
#include <utility>

NiImplementRTTI(NiGeometryData, NiObject);

namespace
{
NiCriticalSection& IDLock()
{
    // A function-local static exists before first use, even for data created during static
    // initialization.
    static NiCriticalSection s_kLock;
    return s_kLock;
}
// IDs start at 1, and the 16-bit counter wraps after 65535.
uint16_t g_usNextID = 1;

template <class T>
bool ArraysEqual(const T* pkA, const T* pkB, size_t uiCount)
{
    // Compares elements with the type's != operator. A count of 0 gives true.
    for (size_t i = 0; i < uiCount; i++)
        if (pkA[i] != pkB[i])
            return false;
    return true;
}

int CompareFloats(const float* pfA, const float* pfB, int iCount)
{
    // The first differing component decides the order. NaN compares false both ways, so it never
    // decides.
    for (int i = 0; i < iCount; i++)
    {
        if (pfA[i] < pfB[i])
            return -1;
        if (pfA[i] > pfB[i])
            return 1;
    }
    return 0;
}

// Reads a presence byte; any non-zero byte means present.
bool ReadPresent(NiStream& kStream)
{
    bool bPresent = false;
    NiStreamLoadBinary(kStream, bPresent);
    return bPresent;
}
} // namespace

uint16_t NiGeometryData::NextID()
{
    // The lock keeps concurrent constructors from getting the same ID.
    NiCriticalSectionLock kLock(IDLock());
    return g_usNextID++;
}

NiGeometryData::NiGeometryData() : m_usID(NextID()) {}

NiGeometryData::NiGeometryData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                               NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                               uint16_t usNBTMethod)
    : m_usVertices(usVertices), m_usID(NextID()), m_pkVertex(pkVertex), m_pkNormal(pkNormal),
      m_pkColor(pkColor), m_pkTexture(pkTexture), m_usActiveVertices(usVertices),
      m_usDataFlags(
          (uint16_t)((ucTextureSets & TEXTURE_SET_MASK) | (usNBTMethod & NBT_METHOD_MASK)))
{
    // The passed arrays are owned from here and freed by the destructor. The bound is computed
    // only when there are vertices and positions.
    if (usVertices && pkVertex)
        ComputeBound(usVertices);
}

NiGeometryData::~NiGeometryData()
{
    // Renderer data is purged and additional data released before the arrays are freed.
    NiRenderer::PurgeGeometryDataStatic(this);
    m_spAdditionalGeomData = nullptr;
    FreeArray(m_pkVertex, FROM_GROUP_VERTEX, m_ucArrayOrigin);
    FreeArray(m_pkNormal, FROM_GROUP_NORMAL, m_ucArrayOrigin);
    FreeArray(m_pkColor, FROM_GROUP_COLOR, m_ucArrayOrigin);
    FreeArray(m_pkTexture, FROM_GROUP_TEXTURE, m_ucArrayOrigin);
}

void NiGeometryData::ComputeBound(uint16_t usCount)
{
    m_kBound.ComputeFromData(usCount, m_pkVertex);
}

NiObject* NiGeometryData::CreateClone(NiCloningProcess&)
{
    // No copy is made, so every clone shares these arrays and changes through one are seen by all.
    return this;
}

void NiGeometryData::SetActiveVertexCount(uint16_t) {}

void NiGeometryData::SetVertexCount(uint16_t usVertices)
{
    // Also resets the active count to the full count. The arrays are not resized.
    m_usVertices = usVertices;
    m_usActiveVertices = usVertices;
}

NiPoint2* NiGeometryData::GetTextureSet(uint16_t uiSet) const
{
    if (!m_pkTexture || uiSet >= GetTextureSets())
        return nullptr;
    // Sets are stored back to back, each m_usVertices long. For example, with 100 vertices, set 2
    // starts at element 200.
    return m_pkTexture + (size_t)uiSet * m_usVertices;
}

void NiGeometryData::CreateVertices(bool bZero)
{
    // Allocates only when absent, so an existing array is kept and at most zeroed.
    if (!m_pkVertex)
        m_pkVertex = AllocateArray<NiPoint3>(m_usVertices, FROM_GROUP_VERTEX, m_ucArrayOrigin);
    if (bZero && m_pkVertex)
        std::fill(m_pkVertex, m_pkVertex + m_usVertices, NiPoint3(0.0f, 0.0f, 0.0f));
}

void NiGeometryData::CreateNormals(bool bZero)
{
    // Normals use GetNormalArrayLength, not the vertex count, for both allocation and zeroing.
    uint32_t uiCount = GetNormalArrayLength();
    if (!m_pkNormal)
        m_pkNormal = AllocateArray<NiPoint3>(uiCount, FROM_GROUP_NORMAL, m_ucArrayOrigin);
    if (bZero && m_pkNormal)
        std::fill(m_pkNormal, m_pkNormal + uiCount, NiPoint3(0.0f, 0.0f, 0.0f));
}

void NiGeometryData::Replace(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                             NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                             uint16_t usNBTMethod)
{
    // An array passed back unchanged is not freed. Each replaced one is freed before the new
    // pointers take over ownership.
    if (pkVertex != m_pkVertex)
        FreeArray(m_pkVertex, FROM_GROUP_VERTEX, m_ucArrayOrigin);
    if (pkNormal != m_pkNormal)
        FreeArray(m_pkNormal, FROM_GROUP_NORMAL, m_ucArrayOrigin);
    if (pkColor != m_pkColor)
        FreeArray(m_pkColor, FROM_GROUP_COLOR, m_ucArrayOrigin);
    if (pkTexture != m_pkTexture)
        FreeArray(m_pkTexture, FROM_GROUP_TEXTURE, m_ucArrayOrigin);

    SetVertexCount(usVertices);

    m_pkVertex = pkVertex;
    m_pkNormal = pkNormal;
    m_pkColor = pkColor;
    m_pkTexture = pkTexture;
    // The bound is recomputed from the active vertices. With none, or without positions, the old
    // bound stays.
    if (m_usActiveVertices && m_pkVertex)
        ComputeBound(m_usActiveVertices);
    // Bits inside the kept mask survive, while the set count and NBT method are replaced from the
    // arguments.
    m_usDataFlags = (uint16_t)((m_usDataFlags & 0x0FC0) | (ucTextureSets & TEXTURE_SET_MASK) |
                               (usNBTMethod & NBT_METHOD_MASK));
}

NiAdditionalGeometryData* NiGeometryData::GetAdditionalGeometryData() const
{
    return m_spAdditionalGeomData;
}

void NiGeometryData::SetAdditionalGeometryData(NiAdditionalGeometryData* pkData)
{
    m_spAdditionalGeomData = pkData;
}

bool NiGeometryData::ContainsVertexData(uint32_t uiSemantic) const
{
    // Renderer-side data is asked first, so a stream it holds counts even without a CPU array.
    if (m_pkRendererData && m_pkRendererData->ContainsVertexData(uiSemantic))
        return true;
    switch (uiSemantic)
    {
    case SEMANTIC_POSITION: return m_pkVertex != nullptr;
    case SEMANTIC_NORMAL: return m_pkNormal != nullptr;
    case SEMANTIC_COLOR: return m_pkColor != nullptr;
    case SEMANTIC_BINORMAL:
    // Binormals and tangents count as present only with normals and a non-zero NBT method.
    case SEMANTIC_TANGENT: return m_pkNormal != nullptr && GetNormalBinormalTangentMethod() != 0;
    default:
        if (uiSemantic >= SEMANTIC_TEXCOORD0 && uiSemantic <= SEMANTIC_TEXCOORD7)
            return m_pkTexture != nullptr && GetTextureSets() >= uiSemantic - 4;
        return false;
    }
}

uint32_t NiGeometryData::GetBlockAllocationSize() const
{
    // Adds 12 bytes per position or normal, 16 per color and 8 per texture coordinate per set. For
    // example, 100 vertices with positions and 2 sets add 1200 + 1600 = 2800.
    uint32_t uiSize = NiObject::GetBlockAllocationSize();
    if (m_pkVertex)
        uiSize += 12u * m_usVertices;
    if (m_pkNormal)
        uiSize += 12u * GetNormalArrayLength();
    if (m_pkColor)
        uiSize += 16u * m_usVertices;
    if (m_pkTexture)
        uiSize += 8u * GetTextureSets() * m_usVertices;
    return uiSize;
}

int NiGeometryData::CompareVertices(uint16_t usA, uint16_t usB, uint32_t uiFields) const
{
    // Fields are checked in the order position, normal, color, then each texture set. The first
    // non-zero result is returned, and fields without an array are skipped.
    int iResult = 0;
    if ((uiFields & COMPARE_POSITION) && m_pkVertex)
    {
        iResult = CompareFloats(&m_pkVertex[usA].x, &m_pkVertex[usB].x, 3);
        if (iResult)
            return iResult;
    }
    if ((uiFields & COMPARE_NORMAL) && m_pkNormal)
    {
        iResult = CompareFloats(&m_pkNormal[usA].x, &m_pkNormal[usB].x, 3);
        if (iResult)
            return iResult;
    }
    if ((uiFields & COMPARE_COLOR) && m_pkColor)
    {
        iResult = CompareFloats(&m_pkColor[usA].r, &m_pkColor[usB].r, 4);
        if (iResult)
            return iResult;
    }
    if ((uiFields & COMPARE_TEXTURE) && m_pkTexture)
    {
        for (uint16_t uiSet = 0; uiSet < GetTextureSets(); uiSet++)
        {
            const NiPoint2* pkSet = m_pkTexture + (size_t)uiSet * m_usVertices;
            iResult = CompareFloats(&pkSet[usA].x, &pkSet[usB].x, 2);
            if (iResult)
                return iResult;
        }
    }
    return 0;
}

void NiGeometryData::GetVertexSortOrder(uint16_t*& pusSorted, uint16_t*& pusInverse,
                                        uint32_t uiFields) const
{
    uint32_t uiCount = m_usVertices;
    // At least one element is allocated, so a zero-vertex call still hands the caller two arrays.
    pusSorted = NiAllocArray<uint16_t>(uiCount ? uiCount : 1);
    pusInverse = NiAllocArray<uint16_t>(uiCount ? uiCount : 1);
    for (uint32_t i = 0; i < uiCount; i++)
        pusSorted[i] = (uint16_t)i;

    auto Less = [&](uint16_t a, uint16_t b) { return CompareVertices(a, b, uiFields) < 0; };
    auto Greater = [&](uint16_t a, uint16_t b) { return CompareVertices(a, b, uiFields) > 0; };
    // Quicksort with a median-of-three pivot; the lower part is sorted
    // recursively and the upper part in the loop.
    struct Sorter
    {
        uint16_t* pus;
        decltype(Less)& kLess;
        decltype(Greater)& kGreater;
        void Sort(int iLow, int iHigh)
        {
            while (iLow < iHigh)
            {
                // The pivot is the median of the first, middle and last entries, compared by
                // vertex contents, not by index value.
                int iMid = (iLow + iHigh) / 2;
                uint16_t a = pus[iLow], b = pus[iMid], c = pus[iHigh];
                uint16_t usPivot;
                if (kLess(a, b))
                    usPivot = kLess(b, c) ? b : (kLess(a, c) ? c : a);
                else
                    usPivot = kLess(a, c) ? a : (kLess(b, c) ? c : b);
                int i = iLow, j = iHigh;
                // i stops at entries not below the pivot and j at entries not above it. Swapping
                // then moves both inward until they cross.
                while (i <= j)
                {
                    while (kLess(pus[i], usPivot))
                        i++;
                    while (kGreater(pus[j], usPivot))
                        j--;
                    if (i <= j)
                    {
                        std::swap(pus[i], pus[j]);
                        i++;
                        j--;
                    }
                }
                // Only the lower part recurses, and the upper part continues in the loop.
                if (iLow < j)
                    Sort(iLow, j);
                iLow = i;
            }
        }
    } kSorter{pusSorted, Less, Greater};
    if (uiCount > 1)
        kSorter.Sort(0, (int)uiCount - 1);
    // The inverse maps each vertex to its sorted position. For example, sorted [2,0,1] gives
    // inverse[2]=0, inverse[0]=1 and inverse[1]=2.
    for (uint32_t i = 0; i < uiCount; i++)
        pusInverse[pusSorted[i]] = (uint16_t)i;
}

bool NiGeometryData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiGeometryData* pkOther = static_cast<NiGeometryData*>(pkObject);
    // Counts, array presence, flags, array contents, the bound and additional data are compared.
    // The ID and dirty flags are not.
    if (m_usVertices != pkOther->m_usVertices || m_usActiveVertices != pkOther->m_usActiveVertices)
        return false;
    if ((m_pkVertex == nullptr) != (pkOther->m_pkVertex == nullptr))
        return false;
    if (m_ucKeepFlags != pkOther->m_ucKeepFlags || m_ucCompressFlags != pkOther->m_ucCompressFlags)
        return false;
    if (m_pkVertex && !ArraysEqual(m_pkVertex, pkOther->m_pkVertex, m_usVertices))
        return false;
    if ((m_pkNormal == nullptr) != (pkOther->m_pkNormal == nullptr))
        return false;
    if (m_pkNormal)
    {
        if (GetNormalBinormalTangentMethod() != pkOther->GetNormalBinormalTangentMethod())
            return false;
        if (!ArraysEqual(m_pkNormal, pkOther->m_pkNormal, GetNormalArrayLength()))
            return false;
    }
    if (m_kBound != pkOther->m_kBound)
        return false;
    if ((m_pkColor == nullptr) != (pkOther->m_pkColor == nullptr))
        return false;
    if (m_pkColor && !ArraysEqual(m_pkColor, pkOther->m_pkColor, m_usVertices))
        return false;
    if ((m_pkTexture == nullptr) != (pkOther->m_pkTexture == nullptr))
        return false;
    if (m_pkTexture)
    {
        if (GetTextureSets() != pkOther->GetTextureSets())
            return false;
        // All texture sets are compared as one block of sets times vertices entries.
        if (!ArraysEqual(m_pkTexture, pkOther->m_pkTexture,
                         (size_t)GetTextureSets() * m_usVertices))
            return false;
    }
    NiAdditionalGeometryData* pkA = m_spAdditionalGeomData;
    NiAdditionalGeometryData* pkB = pkOther->m_spAdditionalGeomData;
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    return !pkA || pkA->IsEqual(pkB);
}

void NiGeometryData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUShort("m_usVertices", m_usVertices));
    pkStrings->Add(MakeViewerStringUShort("m_usActiveVertices", m_usActiveVertices));
    pkStrings->Add(MakeViewerStringPointer("m_pkVertex", m_pkVertex));
    pkStrings->Add(MakeViewerStringPointer("m_pkNormal", m_pkNormal));
    pkStrings->Add(MakeViewerStringInt("NormalBinormalTangent", GetNormalBinormalTangentMethod()));
    pkStrings->Add(m_kBound.GetViewerString("m_kBound"));
    pkStrings->Add(MakeViewerStringPointer("m_pkColor", m_pkColor));
    pkStrings->Add(MakeViewerStringUShort("Num Texture Sets", GetTextureSets()));
    pkStrings->Add(MakeViewerStringPointer("m_pkTexture", m_pkTexture));
    pkStrings->Add(MakeViewerStringUShort("m_usDirtyFlags", m_usDirtyFlags));
    pkStrings->Add(MakeViewerStringUInt("m_ucKeepFlags", m_ucKeepFlags));
    pkStrings->Add(MakeViewerStringUInt("m_ucCompressFlags", m_ucCompressFlags));
    // Without additional data, a zero entry keeps the list shape the same.
    if (m_spAdditionalGeomData)
        m_spAdditionalGeomData->GetViewerStrings(pkStrings);
    else
        pkStrings->Add(MakeViewerStringInt("m_spAdditionalGeomData", 0));
}

bool NiGeometryData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // Only files from OBJECT_GROUP_VERSION on store a group index.
    if (kStream.GetFileVersion() >= NiStream::OBJECT_GROUP_VERSION)
    {
        uint32_t uiGroup = 0;
        NiStreamLoadBinary(kStream, uiGroup);
        SetGroup(kStream.GetGroupFromIndex(uiGroup));
    }
    NiStreamLoadBinary(kStream, m_usVertices);
    // After loading, the active count equals the full count.
    m_usActiveVertices = m_usVertices;
    NiStreamLoadBinary(kStream, m_ucKeepFlags);
    NiStreamLoadBinary(kStream, m_ucCompressFlags);

    // A presence byte comes first. The array is read only when CanReadCount accepts the count at
    // 12 bytes each.
    if (ReadPresent(kStream) && kStream.CanReadCount(m_usVertices, 12))
    {
        m_pkVertex = AllocateArray<NiPoint3>(m_usVertices, FROM_GROUP_VERTEX, m_ucArrayOrigin);
        if (m_pkVertex)
            kStream.ReadRaw(m_pkVertex, 12u * m_usVertices, 4);
    }
    // The data flags are read before the texture block, whose size comes from the set count in
    // them.
    NiStreamLoadBinary(kStream, m_usDataFlags);
    if (ReadPresent(kStream) && kStream.CanReadCount(GetNormalArrayLength(), 12))
    {
        uint32_t uiCount = GetNormalArrayLength();
        m_pkNormal = AllocateArray<NiPoint3>(uiCount, FROM_GROUP_NORMAL, m_ucArrayOrigin);
        if (m_pkNormal)
            kStream.ReadRaw(m_pkNormal, 12u * uiCount, 4);
    }
    m_kBound.LoadBinary(kStream);
    if (ReadPresent(kStream) && kStream.CanReadCount(m_usVertices, 16))
    {
        m_pkColor = AllocateArray<NiColorA>(m_usVertices, FROM_GROUP_COLOR, m_ucArrayOrigin);
        if (m_pkColor)
            kStream.ReadRaw(m_pkColor, 16u * m_usVertices, 4);
    }
    // Textures have no presence byte, so the size is sets times vertices. For example, 2 sets of
    // 50 vertices read 100 entries, 800 bytes.
    uint32_t uiTexCount = (uint32_t)GetTextureSets() * m_usVertices;
    if (uiTexCount && kStream.CanReadCount(uiTexCount, 8))
    {
        m_pkTexture = AllocateArray<NiPoint2>(uiTexCount, FROM_GROUP_TEXTURE, m_ucArrayOrigin);
        kStream.ReadRaw(m_pkTexture, 8u * uiTexCount, 4);
    }
    uint16_t usConsistency = 0;
    NiStreamLoadBinary(kStream, usConsistency);
    // Only the consistency is stored; a loaded object has no change bits.
    m_usDirtyFlags = usConsistency & CONSISTENCY_MASK;
    // This link ID is resolved in LinkObject under the same version test.
    if (kStream.GetFileVersion() >= NiStream::GetVersion(10, 3, 0, 7))
        kStream.ReadLinkID();
    return !kStream.GetLoadFailed();
}

void NiGeometryData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    if (kStream.GetFileVersion() >= NiStream::GetVersion(10, 3, 0, 7))
        m_spAdditionalGeomData = kStream.GetObjectFromLinkIDAs<NiAdditionalGeometryData>();
}

bool NiGeometryData::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    // A failed registration of the additional data fails the whole registration.
    if (m_spAdditionalGeomData && !m_spAdditionalGeomData->RegisterStreamables(kStream))
        return false;
    return true;
}

void NiGeometryData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    // The group index is always written, matching the newest load layout.
    NiStreamSaveBinary(kStream, kStream.GetGroupIndex(m_spGroup));
    NiStreamSaveBinary(kStream, m_usVertices);
    NiStreamSaveBinary(kStream, m_ucKeepFlags);
    NiStreamSaveBinary(kStream, m_ucCompressFlags);
    NiStreamSaveBinary(kStream, m_pkVertex != nullptr);
    if (m_pkVertex)
        kStream.WriteRaw(m_pkVertex, 12u * m_usVertices, 4);
    // Without coordinates the file says there are no sets, so that the
    // texture block matches.
    if (!m_pkTexture)
        m_usDataFlags = (uint16_t)(m_usDataFlags & ~TEXTURE_SET_MASK);
    NiStreamSaveBinary(kStream, m_usDataFlags);
    NiStreamSaveBinary(kStream, m_pkNormal != nullptr);
    if (m_pkNormal)
        kStream.WriteRaw(m_pkNormal, 12u * GetNormalArrayLength(), 4);
    m_kBound.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_pkColor != nullptr);
    if (m_pkColor)
        kStream.WriteRaw(m_pkColor, 16u * m_usVertices, 4);
    // The texture block is written without a presence byte, matching LoadBinary.
    if (m_pkTexture)
        kStream.WriteRaw(m_pkTexture, 8u * GetTextureSets() * m_usVertices, 4);
    // Only the consistency bits are saved, never the change bits.
    NiStreamSaveBinary(kStream, (uint16_t)(m_usDirtyFlags & CONSISTENCY_MASK));
    // The additional-data link is always written, null included.
    kStream.SaveLinkID(m_spAdditionalGeomData);
}
