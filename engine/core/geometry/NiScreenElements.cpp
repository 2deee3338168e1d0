/*
 * Implements screen elements: triangle-shape data holding a growing set of flat polygons, each one
 * a run of consecutive vertices and of triangle-list indices. Insert appends a polygon's vertices
 * and indices after those in use, records it in the polygon table and returns a handle. The handle
 * indexer maps handles to table entries, with 0xFFFF marking a free handle. Vertex, normal, colour
 * and texture arrays share one capacity and grow together in steps, with texture sets laid out at
 * capacity strides. The accessors look a handle up with Find, edit its run and mark that data
 * changed, and loading checks the tables against the loaded arrays before re-making every array at
 * its capacity.
 */
#include "engine/core/geometry/NiScreenElements.h"

#include <algorithm>
#include <cstring>

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/system/NiAllocator.h"

NiImplementRTTI(NiScreenElementsData, NiTriShapeData);
NiImplementRTTI(NiScreenElements, NiTriShape);
NiImplementCreateObject(NiScreenElementsData);
NiImplementCreateObject(NiScreenElements);
NiImplementCreateClone(NiScreenElements);

namespace
{
// Clamps to 1..65535; for example, 0 becomes 1 and 70000 becomes 65535.
uint16_t AtLeastOne(int iValue)
{
    return static_cast<uint16_t>(std::clamp(iValue, 1, 0xFFFF));
}
// Turns a triangle count into an index count: it clamps to 1..21845 and then triples, so 0 gives
// 3, 100 gives 300 and 30000 gives 65535.
uint16_t TripleAtLeastOne(int iValue)
{
    return static_cast<uint16_t>(3 * std::clamp(iValue, 1, 0xFFFF / 3));
}
// The growth that covers `excess` in steps of `step`: the excess divided by
// the step rounded half up, plus one step.
uint32_t GrowthFor(uint32_t uiExcess, uint32_t uiStep)
{
    // A loaded or freshly created object may carry a step of 0.
    uiStep = std::max(uiStep, 1u);
    // Worked: excess 7 with step 4 gives (7+2)/4 = 2, plus 1 is 3, times 4 is 12. Excess 1 with
    // step 10 gives 0 + 1 steps, which is 10.
    return ((uiExcess + uiStep / 2) / uiStep + 1) * uiStep;
}
} // namespace

NiScreenElementsData::NiScreenElementsData(bool bWantNormals, bool bWantColors,
                                           uint16_t usNumTextureSets, int iMaxPQuantity,
                                           int iPGrowBy, int iMaxVQuantity, int iVGrowBy,
                                           int iMaxTQuantity, int iTGrowBy)
{
    m_usMaxPQuantity = AtLeastOne(iMaxPQuantity);
    m_usPGrowBy = AtLeastOne(iPGrowBy);
    m_usMaxVQuantity = AtLeastOne(iMaxVQuantity);
    m_usVGrowBy = AtLeastOne(iVGrowBy);
    m_usMaxIQuantity = TripleAtLeastOne(iMaxTQuantity);
    m_usIGrowBy = TripleAtLeastOne(iTGrowBy);

    m_akPolygon = NiAllocArray<NiScreenElementPolygon>(m_usMaxPQuantity);
    std::fill_n(m_akPolygon, m_usMaxPQuantity, NiScreenElementPolygon{});
    m_ausPIndexer = NiAllocArray<uint16_t>(m_usMaxPQuantity);
    // Every handle starts free.
    std::fill_n(m_ausPIndexer, m_usMaxPQuantity, uint16_t(0xFFFF));

    m_pkVertex = new NiPoint3[m_usMaxVQuantity];
    if (bWantNormals)
    {
        m_pkNormal = new NiPoint3[m_usMaxVQuantity];
        // New normals face (0,0,-1) and new colours start as transparent black; growth and loading
        // use the same defaults.
        std::fill_n(m_pkNormal, m_usMaxVQuantity, NiPoint3(0.0f, 0.0f, -1.0f));
    }
    if (bWantColors)
    {
        m_pkColor = new NiColorA[m_usMaxVQuantity];
        std::fill_n(m_pkColor, m_usMaxVQuantity, NiColorA(0.0f, 0.0f, 0.0f, 0.0f));
    }
    // Only the masked bits count as texture sets; that count is stored in the data flags, and all
    // sets share one block.
    const uint16_t usSets = usNumTextureSets & TEXTURE_SET_MASK;
    if (usSets)
    {
        // The block holds sets × vertex capacity entries; set k starts at k × capacity.
        m_pkTexture = new NiPoint2[size_t(usSets) * m_usMaxVQuantity];
        m_usDataFlags = static_cast<uint16_t>((m_usDataFlags & ~TEXTURE_SET_MASK) | usSets);
    }
    m_pusTriList = NiAllocArray<uint16_t>(m_usMaxIQuantity);
    SetConsistency(MUTABLE);
}

NiScreenElementsData::~NiScreenElementsData()
{
    NiFree(m_akPolygon);
    NiFree(m_ausPIndexer);
}

bool NiScreenElementsData::IsValid(int iPolygon) const
{
    // Negative, out-of-range and free handles are all invalid.
    return iPolygon >= 0 && iPolygon < m_usMaxPQuantity && m_ausPIndexer[iPolygon] != 0xFFFF;
}

NiScreenElementPolygon* NiScreenElementsData::Find(int iPolygon) const
{
    return IsValid(iPolygon) ? &m_akPolygon[m_ausPIndexer[iPolygon]] : nullptr;
}

NiPoint2* NiScreenElementsData::TextureSet(uint16_t usSet) const
{
    // Set k begins at k times the vertex capacity, so every set keeps its
    // coordinates in place while polygons are added.
    return m_pkTexture && usSet < GetTextureSets() ? m_pkTexture + size_t(usSet) * m_usMaxVQuantity
                                                   : nullptr;
}

// Worked: capacity 8, need 11, step 4 gives excess 3, growth (3+2)/4 = 1 plus 1 step, which is 4,
// so the new capacity is 12. A result above 65535 is refused with the arrays untouched.
bool NiScreenElementsData::GrowVertices(uint32_t uiNeeded)
{
    if (uiNeeded <= m_usMaxVQuantity)
        return true;
    const uint32_t uiNew = m_usMaxVQuantity + GrowthFor(uiNeeded - m_usMaxVQuantity, m_usVGrowBy);
    if (uiNew > 0xFFFF)
        return false;
    const uint16_t usOld = m_usMaxVQuantity;
    // Regrows only arrays that exist: it copies the old entries and fills the new tail with the
    // given default.
    auto regrow = [&](auto*& pkArray, auto kFill)
    {
        if (!pkArray)
            return;
        using T = std::remove_reference_t<decltype(*pkArray)>;
        T* pkNew = new T[uiNew];
        std::copy_n(pkArray, usOld, pkNew);
        std::fill(pkNew + usOld, pkNew + uiNew, kFill);
        delete[] pkArray;
        pkArray = pkNew;
    };
    regrow(m_pkVertex, NiPoint3(0.0f, 0.0f, 0.0f));
    regrow(m_pkNormal, NiPoint3(0.0f, 0.0f, -1.0f));
    regrow(m_pkColor, NiColorA(0.0f, 0.0f, 0.0f, 0.0f));
    // Each texture set moves from stride old to stride new; set s starts at s × uiNew afterwards.
    if (m_pkTexture)
    {
        const uint16_t usSets = GetTextureSets();
        NiPoint2* pkNew = new NiPoint2[size_t(usSets) * uiNew];
        for (uint16_t s = 0; s < usSets; ++s)
            std::copy_n(m_pkTexture + size_t(s) * usOld, usOld, pkNew + size_t(s) * uiNew);
        delete[] m_pkTexture;
        m_pkTexture = pkNew;
    }
    // The capacity changes only after every array has been replaced.
    m_usMaxVQuantity = static_cast<uint16_t>(uiNew);
    return true;
}

bool NiScreenElementsData::GrowIndices(uint32_t uiNeeded)
{
    if (uiNeeded <= m_usMaxIQuantity)
        return true;
    const uint32_t uiNew = m_usMaxIQuantity + GrowthFor(uiNeeded - m_usMaxIQuantity, m_usIGrowBy);
    if (uiNew > 0xFFFF)
        return false;
    uint16_t* pusNew = NiAllocArray<uint16_t>(uiNew);
    // Only the indices in use are copied.
    std::copy_n(m_pusTriList, m_uiTriListLength, pusNew);
    NiFree(m_pusTriList);
    m_pusTriList = pusNew;
    m_usMaxIQuantity = static_cast<uint16_t>(uiNew);
    return true;
}

// Returns the new polygon's handle, or -1 when the polygon is refused.
int NiScreenElementsData::Insert(uint16_t usNumVertices, uint16_t usNumTriangles,
                                 const uint16_t* pusTriList)
{
    if (usNumVertices < 3 || (usNumTriangles > 0 && !pusTriList))
        return -1;
    // With no triangles given, the polygon is a fan of n−2 triangles; 4 vertices give 2.
    const uint16_t usTriangles = usNumTriangles ? usNumTriangles : uint16_t(usNumVertices - 2);
    const uint32_t uiVertices = uint32_t(m_usVertices) + usNumVertices;
    const uint32_t uiIndices = 3u * (uint32_t(m_usTriangles) + usTriangles);
    // Everything is checked before anything changes: a refused insert
    // leaves the object as it was.
    if (uiVertices > 0xFFFF || uiIndices > 0xFFFF || m_usPQuantity == 0xFFFF)
        return -1;
    const uint16_t usPGrowBy = std::max<uint16_t>(m_usPGrowBy, 1);
    // When the polygon table is full it must be able to grow one step within 16 bits.
    if (m_usPQuantity + 1u > m_usMaxPQuantity && uint32_t(m_usMaxPQuantity) + usPGrowBy > 0xFFFF)
        return -1;
    if (!GrowVertices(uiVertices) || !GrowIndices(uiIndices))
        return -1;

    // The new polygon takes the next table slot, so table entries stay in insertion order.
    const uint16_t usTable = m_usPQuantity++;
    // The table and the handle indexer grow together, with the new handles set free.
    if (m_usPQuantity > m_usMaxPQuantity)
    {
        const uint16_t usOld = m_usMaxPQuantity;
        const uint16_t usNew = static_cast<uint16_t>(usOld + usPGrowBy);
        auto* akPolygon = NiAllocArray<NiScreenElementPolygon>(usNew);
        std::copy_n(m_akPolygon, usOld, akPolygon);
        std::fill(akPolygon + usOld, akPolygon + usNew, NiScreenElementPolygon{});
        NiFree(m_akPolygon);
        m_akPolygon = akPolygon;
        auto* ausIndexer = NiAllocArray<uint16_t>(usNew);
        std::copy_n(m_ausPIndexer, usOld, ausIndexer);
        std::fill(ausIndexer + usOld, ausIndexer + usNew, uint16_t(0xFFFF));
        NiFree(m_ausPIndexer);
        m_ausPIndexer = ausIndexer;
        m_usMaxPQuantity = usNew;
    }
    NiScreenElementPolygon& kPolygon = m_akPolygon[usTable];
    kPolygon.m_usNumVertices = usNumVertices;
    kPolygon.m_usFirstVertex = m_usVertices;
    kPolygon.m_usNumTriangles = usTriangles;
    // Indices start after those in use, at 3 × the triangles already stored.
    kPolygon.m_usFirstIndex = static_cast<uint16_t>(3 * m_usTriangles);

    // Takes the lowest free handle below the new polygon count and maps it to the new table entry;
    // for example, with handles 0 and 2 in use and 1 freed, the new polygon gets handle 1.
    int iHandle = usTable;
    for (int h = 0; h < m_usPQuantity; ++h)
        if (m_ausPIndexer[h] == 0xFFFF)
        {
            iHandle = h;
            m_ausPIndexer[h] = usTable;
            break;
        }

    const uint16_t usFirst = m_usVertices;
    uint16_t* pusOut = m_pusTriList + kPolygon.m_usFirstIndex;
    // The caller's indices are local to the polygon and are shifted by its first vertex; for
    // example, first vertex 8 turns (0,1,2) into (8,9,10).
    if (usNumTriangles)
        for (uint32_t i = 0; i < 3u * usNumTriangles; ++i)
            pusOut[i] = static_cast<uint16_t>(pusTriList[i] + usFirst);
    else
        for (uint16_t k = 0; k < usTriangles; ++k)
        {
            pusOut[3 * k] = usFirst;
            pusOut[3 * k + 1] = static_cast<uint16_t>(usFirst + k + 1);
            pusOut[3 * k + 2] = static_cast<uint16_t>(usFirst + k + 2);
        }
    // The counts are raised only after the new vertices' indices are written.
    SetVertexCount(static_cast<uint16_t>(uiVertices));
    SetTriangleCount(static_cast<uint16_t>(m_usTriangles + usTriangles));
    m_uiTriListLength = 3u * m_usTriangles;
    MarkAsChanged(VERTEX_MASK);
    return iHandle;
}

void NiScreenElementsData::RemoveAll()
{
    // Empty data is left untouched, without marking it changed.
    if (m_usPQuantity == 0)
        return;
    // Clears the table entries and counts; the arrays and their capacities stay allocated.
    std::fill_n(m_akPolygon, m_usPQuantity, NiScreenElementPolygon{});
    m_usPQuantity = 0;
    SetVertexCount(0);
    SetTriangleCount(0);
    m_uiTriListLength = 0;
    MarkAsChanged(DIRTY_MASK);
}

int NiScreenElementsData::GetNumVertices(int iPolygon) const
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    return pkPolygon ? pkPolygon->m_usNumVertices : 0;
}

bool NiScreenElementsData::SetVertex(int iPolygon, int iVertex, const NiPoint2& kValue)
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || iVertex < 0 || iVertex >= pkPolygon->m_usNumVertices)
        return false;
    // Screen points are stored with z = 0.
    m_pkVertex[pkPolygon->m_usFirstVertex + iVertex] = NiPoint3(kValue.x, kValue.y, 0.0f);
    MarkAsChanged(VERTEX_MASK);
    return true;
}

bool NiScreenElementsData::GetVertex(int iPolygon, int iVertex, NiPoint2& kValue) const
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || iVertex < 0 || iVertex >= pkPolygon->m_usNumVertices)
        return false;
    const NiPoint3& kPoint = m_pkVertex[pkPolygon->m_usFirstVertex + iVertex];
    kValue = NiPoint2(kPoint.x, kPoint.y);
    return true;
}

bool NiScreenElementsData::SetVertices(int iPolygon, const NiPoint2* pkValues)
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || !pkValues)
        return false;
    for (uint16_t i = 0; i < pkPolygon->m_usNumVertices; ++i)
        m_pkVertex[pkPolygon->m_usFirstVertex + i] = NiPoint3(pkValues[i].x, pkValues[i].y, 0.0f);
    MarkAsChanged(VERTEX_MASK);
    return true;
}

bool NiScreenElementsData::GetVertices(int iPolygon, NiPoint2* pkValues) const
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || !pkValues)
        return false;
    for (uint16_t i = 0; i < pkPolygon->m_usNumVertices; ++i)
    {
        const NiPoint3& kPoint = m_pkVertex[pkPolygon->m_usFirstVertex + i];
        pkValues[i] = NiPoint2(kPoint.x, kPoint.y);
    }
    return true;
}

bool NiScreenElementsData::SetRectangle(int iPolygon, float fLeft, float fTop, float fWidth,
                                        float fHeight)
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || pkPolygon->m_usNumVertices != 4)
        return false;
    NiPoint3* pkV = m_pkVertex + pkPolygon->m_usFirstVertex;
    pkV[0] = NiPoint3(fLeft, fTop, 0.0f);
    // Corners go top-left, bottom-left, bottom-right, top-right, matching the fan (0,1,2), (0,2,3)
    // that a 4-vertex insert without triangles makes.
    pkV[1] = NiPoint3(fLeft, fTop + fHeight, 0.0f);
    pkV[2] = NiPoint3(fLeft + fWidth, fTop + fHeight, 0.0f);
    pkV[3] = NiPoint3(fLeft + fWidth, fTop, 0.0f);
    MarkAsChanged(VERTEX_MASK);
    return true;
}

bool NiScreenElementsData::GetRectangle(int iPolygon, float& fLeft, float& fTop, float& fWidth,
                                        float& fHeight) const
{
    const NiScreenElementPolygon* pkPolygon = Find(iPolygon);
    if (!pkPolygon || pkPolygon->m_usNumVertices != 4)
        return false;
    const NiPoint3* pkV = m_pkVertex + pkPolygon->m_usFirstVertex;
    fLeft = pkV[0].x;
    fTop = pkV[0].y;
    // Width and height come from the opposite corner, vertex 2.
    fWidth = pkV[2].x - fLeft;
    fHeight = pkV[2].y - fTop;
    return true;
}

bool NiScreenElementsData::SetColor(int iPolygon, int iVertex, const NiColorA& kValue)
{
    // Colour calls return false when the data was made without colours.
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || iVertex < 0 || iVertex >= pkPolygon->m_usNumVertices)
        return false;
    m_pkColor[pkPolygon->m_usFirstVertex + iVertex] = kValue;
    MarkAsChanged(COLOR_MASK);
    return true;
}

bool NiScreenElementsData::GetColor(int iPolygon, int iVertex, NiColorA& kValue) const
{
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || iVertex < 0 || iVertex >= pkPolygon->m_usNumVertices)
        return false;
    kValue = m_pkColor[pkPolygon->m_usFirstVertex + iVertex];
    return true;
}

bool NiScreenElementsData::SetColorArray(int iPolygon, const NiColorA* pkValues)
{
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || !pkValues || pkPolygon->m_usNumVertices == 0)
        return false;
    std::copy_n(pkValues, pkPolygon->m_usNumVertices, m_pkColor + pkPolygon->m_usFirstVertex);
    MarkAsChanged(COLOR_MASK);
    return true;
}

bool NiScreenElementsData::SetColors(int iPolygon, const NiColorA& kValue)
{
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || pkPolygon->m_usNumVertices == 0)
        return false;
    std::fill_n(m_pkColor + pkPolygon->m_usFirstVertex, pkPolygon->m_usNumVertices, kValue);
    MarkAsChanged(COLOR_MASK);
    return true;
}

bool NiScreenElementsData::SetRectangleColors(int iPolygon, const NiColorA& kTopLeft,
                                              const NiColorA& kBottomLeft,
                                              const NiColorA& kBottomRight,
                                              const NiColorA& kTopRight)
{
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || pkPolygon->m_usNumVertices != 4)
        return false;
    NiColorA* pkC = m_pkColor + pkPolygon->m_usFirstVertex;
    pkC[0] = kTopLeft;
    pkC[1] = kBottomLeft;
    pkC[2] = kBottomRight;
    pkC[3] = kTopRight;
    MarkAsChanged(COLOR_MASK);
    return true;
}

NiColorA* NiScreenElementsData::GetColors(int iPolygon) const
{
    const NiScreenElementPolygon* pkPolygon = m_pkColor ? Find(iPolygon) : nullptr;
    if (!pkPolygon || pkPolygon->m_usNumVertices == 0)
        return nullptr;
    return m_pkColor + pkPolygon->m_usFirstVertex;
}

bool NiScreenElementsData::SetTexture(int iPolygon, int iVertex, uint16_t usSet,
                                      const NiPoint2& kValue)
{
    // Null for a set number at or above the set count, which makes the call return false.
    NiPoint2* pkSet = TextureSet(usSet);
    const NiScreenElementPolygon* pkPolygon = m_pkTexture ? Find(iPolygon) : nullptr;
    if (!pkPolygon || !pkSet || iVertex < 0 || iVertex >= pkPolygon->m_usNumVertices)
        return false;
    pkSet[pkPolygon->m_usFirstVertex + iVertex] = kValue;
    MarkAsChanged(TEXTURE_MASK);
    return true;
}

bool NiScreenElementsData::SetTextures(int iPolygon, uint16_t usSet, const NiPoint2* pkValues)
{
    NiPoint2* pkSet = TextureSet(usSet);
    const NiScreenElementPolygon* pkPolygon = m_pkTexture ? Find(iPolygon) : nullptr;
    if (!pkPolygon || !pkValues || pkPolygon->m_usNumVertices == 0 || !pkSet)
        return false;
    std::copy_n(pkValues, pkPolygon->m_usNumVertices, pkSet + pkPolygon->m_usFirstVertex);
    MarkAsChanged(TEXTURE_MASK);
    return true;
}

bool NiScreenElementsData::GetTextures(int iPolygon, uint16_t usSet, NiPoint2* pkValues) const
{
    const NiPoint2* pkSet = TextureSet(usSet);
    const NiScreenElementPolygon* pkPolygon = m_pkTexture ? Find(iPolygon) : nullptr;
    if (!pkPolygon || !pkValues || pkPolygon->m_usNumVertices == 0 || !pkSet)
        return false;
    std::copy_n(pkSet + pkPolygon->m_usFirstVertex, pkPolygon->m_usNumVertices, pkValues);
    return true;
}

bool NiScreenElementsData::SetTextureRectangle(int iPolygon, uint16_t usSet, float fLeft,
                                               float fTop, float fRight, float fBottom)
{
    NiPoint2* pkSet = TextureSet(usSet);
    const NiScreenElementPolygon* pkPolygon = m_pkTexture ? Find(iPolygon) : nullptr;
    if (!pkPolygon || pkPolygon->m_usNumVertices != 4 || !pkSet)
        return false;
    NiPoint2* pkT = pkSet + pkPolygon->m_usFirstVertex;
    // Same corner order as SetRectangle, so texture corners line up with the vertex corners.
    pkT[0] = NiPoint2(fLeft, fTop);
    pkT[1] = NiPoint2(fLeft, fBottom);
    pkT[2] = NiPoint2(fRight, fBottom);
    pkT[3] = NiPoint2(fRight, fTop);
    MarkAsChanged(TEXTURE_MASK);
    return true;
}

void NiScreenElementsData::UpdateBound()
{
    // The bound covers the vertices in use; with none, the previous bound stays.
    if (m_usVertices > 0)
        ComputeBound(m_usVertices);
}

NiScreenElements::NiScreenElements(NiScreenElementsData* pkData) : NiTriShape(pkData) {}

void NiScreenElements::Draw(NiRenderer* pkRenderer)
{
    // Without a renderer nothing is drawn.
    if (pkRenderer)
        RenderImmediate(pkRenderer);
}

void NiScreenElements::CopyMembers(NiScreenElements* pkDest, NiCloningProcess& kCloning)
{
    NiTriShape::CopyMembers(pkDest, kCloning);
}

void NiScreenElements::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTriShape::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

// ---------------------------------------------------------------------------
// Scene files

void NiScreenElementsData::AdoptLoadedArrays()
{
    // The file's arrays hold the counts in use; the stored capacities may be
    // larger. Every array is made anew at the larger of the two, so growth
    // finds each array it copies and a saved object reloads unchanged.
    const uint16_t usCapacity = std::max<uint16_t>({m_usMaxVQuantity, m_usVertices, 1});
    // Makes each array anew at the capacity, fills it with the default, and copies the loaded
    // entries set by set.
    auto adopt = [&](auto*& pkArray, uint8_t ucOrigin, uint32_t uiSets, auto kFill)
    {
        using T = std::remove_reference_t<decltype(*pkArray)>;
        const size_t uiTotal = size_t(usCapacity) * uiSets;
        T* pkNew = new T[uiTotal];
        std::fill(pkNew, pkNew + uiTotal, kFill);
        // Set k moves from k times the count to k times the capacity.
        if (pkArray)
            for (uint32_t s = 0; s < uiSets; ++s)
                std::copy_n(pkArray + size_t(s) * m_usVertices, m_usVertices,
                            pkNew + size_t(s) * usCapacity);
        FreeArray(pkArray, ucOrigin, m_ucArrayOrigin);
        pkArray = pkNew;
    };
    // Vertices are always re-made, even when the file had none.
    adopt(m_pkVertex, FROM_GROUP_VERTEX, 1, NiPoint3(0.0f, 0.0f, 0.0f));
    if (m_pkNormal)
        adopt(m_pkNormal, FROM_GROUP_NORMAL, 1, NiPoint3(0.0f, 0.0f, -1.0f));
    if (m_pkColor)
        adopt(m_pkColor, FROM_GROUP_COLOR, 1, NiColorA(0.0f, 0.0f, 0.0f, 0.0f));
    if (GetTextureSets())
        adopt(m_pkTexture, FROM_GROUP_TEXTURE, GetTextureSets(), NiPoint2(0.0f, 0.0f));
    // Worked: a stored capacity of 16 with 10 loaded vertices gives 16-entry arrays, with entries
    // 10 to 15 holding the defaults.
    m_usMaxVQuantity = usCapacity;

    // The index list gets at least 3 entries: the largest of the stored capacity, the length in
    // use and 3.
    const uint32_t uiIndices = std::max<uint32_t>({m_usMaxIQuantity, m_uiTriListLength, 3});
    uint16_t* pusList = NiAllocArray<uint16_t>(uiIndices);
    std::fill_n(pusList, uiIndices, uint16_t(0));
    if (m_pusTriList)
        std::copy_n(m_pusTriList, m_uiTriListLength, pusList);
    NiFree(m_pusTriList);
    m_pusTriList = pusList;
    m_usMaxIQuantity = static_cast<uint16_t>(uiIndices);
}

bool NiScreenElementsData::LoadBinary(NiStream& kStream)
{
    if (!NiTriShapeData::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usMaxPQuantity);
    // Before allocating, checks that the stream holds at least 10 bytes for each table entry.
    if (!kStream.CanReadCount(m_usMaxPQuantity, 10))
        return false;
    m_akPolygon = NiAllocArray<NiScreenElementPolygon>(m_usMaxPQuantity);
    m_ausPIndexer = NiAllocArray<uint16_t>(m_usMaxPQuantity);
    for (uint16_t i = 0; i < m_usMaxPQuantity; ++i)
        kStream.ReadRaw(&m_akPolygon[i], sizeof(NiScreenElementPolygon), 2);
    // A zero-size table has no indexer values to read.
    if (m_usMaxPQuantity)
        NiStreamLoadBinary(kStream, m_ausPIndexer, m_usMaxPQuantity);
    NiStreamLoadBinary(kStream, m_usPGrowBy);
    NiStreamLoadBinary(kStream, m_usPQuantity);
    NiStreamLoadBinary(kStream, m_usMaxVQuantity);
    NiStreamLoadBinary(kStream, m_usVGrowBy);
    NiStreamLoadBinary(kStream, m_usMaxIQuantity);
    NiStreamLoadBinary(kStream, m_usIGrowBy);
    // The counts are read before the checks below use them.
    if (kStream.GetLoadFailed())
        return false;

    // The tables must describe the arrays the file holds: every table entry
    // (a handle may name one past the polygons in use) lies inside the
    // vertices and the triangle list, and every handle names an entry.
    if (m_uiTriListLength > 0xFFFF)
    {
        kStream.SetLoadFailed("NiScreenElementsData: more indices than 16 bits count");
        return false;
    }
    if (m_usPQuantity > m_usMaxPQuantity)
    {
        kStream.SetLoadFailed("NiScreenElementsData: more polygons than the table holds");
        return false;
    }
    // Every table entry up to the capacity is checked, not only those in use; for example, an
    // entry with first vertex 60 and 8 vertices fails against 64 loaded vertices.
    for (uint16_t i = 0; i < m_usMaxPQuantity; ++i)
    {
        const NiScreenElementPolygon& k = m_akPolygon[i];
        if (uint32_t(k.m_usFirstVertex) + k.m_usNumVertices > m_usVertices ||
            uint32_t(k.m_usFirstIndex) + 3u * k.m_usNumTriangles > m_uiTriListLength ||
            (k.m_usNumTriangles && !m_pusTriList))
        {
            kStream.SetLoadFailed("NiScreenElementsData: a polygon lies outside the arrays");
            return false;
        }
    }
    for (uint16_t h = 0; h < m_usMaxPQuantity; ++h)
    {
        // Free handles (0xFFFF) pass; any other value must name a table entry.
        if (m_ausPIndexer[h] != 0xFFFF && m_ausPIndexer[h] >= m_usMaxPQuantity)
        {
            kStream.SetLoadFailed("NiScreenElementsData: a handle names no table entry");
            return false;
        }
    }
    // The arrays are re-made at capacity only after every check has passed.
    AdoptLoadedArrays();
    return true;
}

void NiScreenElementsData::LinkObject(NiStream& kStream)
{
    NiTriShapeData::LinkObject(kStream);
}

bool NiScreenElementsData::RegisterStreamables(NiStream& kStream)
{
    return NiTriShapeData::RegisterStreamables(kStream);
}

void NiScreenElementsData::SaveBinary(NiStream& kStream)
{
    NiTriShapeData::SaveBinary(kStream);
    // Writes in the same order LoadBinary reads.
    NiStreamSaveBinary(kStream, m_usMaxPQuantity);
    for (uint16_t i = 0; i < m_usMaxPQuantity; ++i)
        kStream.WriteRaw(&m_akPolygon[i], sizeof(NiScreenElementPolygon), 2);
    if (m_usMaxPQuantity)
        NiStreamSaveBinary(kStream, m_ausPIndexer, m_usMaxPQuantity);
    NiStreamSaveBinary(kStream, m_usPGrowBy);
    NiStreamSaveBinary(kStream, m_usPQuantity);
    NiStreamSaveBinary(kStream, m_usMaxVQuantity);
    NiStreamSaveBinary(kStream, m_usVGrowBy);
    NiStreamSaveBinary(kStream, m_usMaxIQuantity);
    NiStreamSaveBinary(kStream, m_usIGrowBy);
}

bool NiScreenElementsData::IsEqual(NiObject* pkObject)
{
    if (!NiTriShapeData::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiScreenElementsData*>(pkObject);
    if (m_usMaxPQuantity != pkOther->m_usMaxPQuantity || m_usPGrowBy != pkOther->m_usPGrowBy ||
        m_usPQuantity != pkOther->m_usPQuantity || m_usMaxVQuantity != pkOther->m_usMaxVQuantity ||
        m_usVGrowBy != pkOther->m_usVGrowBy || m_usMaxIQuantity != pkOther->m_usMaxIQuantity ||
        m_usIGrowBy != pkOther->m_usIGrowBy)
        return false;
    // With equal counts and no table, there is nothing more to compare.
    if (!m_usMaxPQuantity)
        return true;
    // Table entries are compared byte for byte, then the handle indexers entry by entry.
    return std::memcmp(m_akPolygon, pkOther->m_akPolygon,
                       sizeof(NiScreenElementPolygon) * m_usMaxPQuantity) == 0 &&
           std::equal(m_ausPIndexer, m_ausPIndexer + m_usMaxPQuantity, pkOther->m_ausPIndexer);
}

void NiScreenElementsData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiTriShapeData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringPointer("m_akPolygon", m_akPolygon));
    pkStrings->Add(MakeViewerStringPointer("m_ausPIndexer", m_ausPIndexer));
    pkStrings->Add(MakeViewerStringUShort("m_usMaxPQuantity", m_usMaxPQuantity));
    pkStrings->Add(MakeViewerStringUShort("m_usPGrowBy", m_usPGrowBy));
    pkStrings->Add(MakeViewerStringUShort("m_usPQuantity", m_usPQuantity));
    pkStrings->Add(MakeViewerStringUShort("m_usMaxVQuantity", m_usMaxVQuantity));
    pkStrings->Add(MakeViewerStringUShort("m_usVGrowBy", m_usVGrowBy));
    pkStrings->Add(MakeViewerStringUShort("m_usMaxIQuantity", m_usMaxIQuantity));
    pkStrings->Add(MakeViewerStringUShort("m_usIGrowBy", m_usIGrowBy));
}
