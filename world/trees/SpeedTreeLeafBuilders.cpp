// Leaf cards and leaf meshes (one triangle list a leaf level of detail), the
// billboard quad with its 360-degree image table, and the leaf shadow card.
// The tree shader turns the cards to the camera and sways cards and meshes
// from the extra streams; the vertices keep the leaf's pivot (cards) or the
// mesh's own space (meshes).
#include <algorithm>
#include <cstring>

#include "engine/core/system/NiAllocator.h"
#include "world/trees/SpeedTreeBuild.h"
#include "world/trees/SpeedTreeWrapper.h"
#include "world/trees/TreeLog.h"

namespace
{
// Degrees to radians (about pi/180); it converts the card type's two angles before they go into
// stream 2.
constexpr float kDegreesToRadians = 0.0174532f;
} // namespace

// Copies the triangle list into an engine-allocated 16-bit array with at least one element, so an
// empty list still gets a buffer. That array and the caller's arrays go straight to a new
// NiTriShapeData. The triangle count is the list size divided by 3, and one texture set is
// declared only when texture coordinates are given.
NiTriShapeData* MakeShapeData(const std::vector<uint16_t>& kTriangles, uint16_t usVertices,
                              NiPoint3* pkPositions, NiPoint3* pkNormals, NiPoint2* pkTexCoords)
{
    uint16_t* pusList = NiAllocArray<uint16_t>(kTriangles.size() ? kTriangles.size() : 1);
    std::copy(kTriangles.begin(), kTriangles.end(), pusList);
    return new NiTriShapeData(usVertices, pkPositions, pkNormals, nullptr, pkTexCoords,
                              pkTexCoords ? 1 : 0, 0, uint16_t(kTriangles.size() / 3), pusList);
}

void CSpeedTreeWrapper::SetupLeafCards(const CSpeedWind& kWind)
{
    SetupLeaves(kWind, false);
}

void CSpeedTreeWrapper::SetupLeafMeshes(const CSpeedWind& kWind)
{
    SetupLeaves(kWind, true);
}

// Builds one tri shape per leaf level of detail, taking only leaves whose card type has a mesh
// (meshes) or has none (cards), so each leaf lands in exactly one of the two passes. Both passes
// set m_uiLeafLodCount and add to m_kLeafExtent and m_kLeafBound.
void CSpeedTreeWrapper::SetupLeaves(const CSpeedWind& kWind, bool bMeshes)
{
    SpeedTreeGeometry g;
    GetGeometry(g, CSpeedTreeRT::GEOMETRY_LEAVES);
    const SpeedTreeLeafGeometry& kLeaves = g.m_kLeaves;
    // A negative count is stored as 0, and the function then returns before any vector is touched.
    m_uiLeafLodCount = kLeaves.m_iLodCount > 0 ? uint32_t(kLeaves.m_iLodCount) : 0;
    if (kLeaves.m_iLodCount <= 0)
        return;
    auto& kGeometry = bMeshes ? m_kLeafMeshGeometry : m_kLeafCardGeometry;
    auto& kData = bMeshes ? m_kLeafMeshData : m_kLeafCardData;
    auto& kAlpha = bMeshes ? m_kLeafMeshAlpha : m_kLeafCardAlpha;
    bool& bDraw = bMeshes ? m_bDrawLeafMeshes : m_bDrawLeafCards;
    const char* pcWhat = bMeshes ? "leaf meshes" : "leaf cards";
    // One null slot per level of detail keeps indices aligned with levels; a level that yields no
    // geometry keeps its null.
    kGeometry.assign(m_uiLeafLodCount, nullptr);
    kData.assign(m_uiLeafLodCount, nullptr);
    kAlpha.assign(m_uiLeafLodCount, nullptr);
    // Only the card pass records the first level's two values, which SetupLeafShadowCard later
    // writes into its stream 1.
    if (!bMeshes)
    {
        m_afLeafValues[0] = kLeaves.m_pLods[0].m_afValues[0];
        m_afLeafValues[1] = kLeaves.m_pLods[0].m_afValues[1];
    }
    uint32_t uiMatrices = kWind.GetNumWindMatrices();
    uint32_t uiAngles = kWind.GetNumLeafAngleMatrices();

    for (uint32_t l = 0; l < m_uiLeafLodCount; l++)
    {
        const SpeedTreeLeafLod& kLod = kLeaves.m_pLods[l];
        NiPointer<NiAlphaProperty> spAlpha;
        std::vector<NiPoint3> kBoundPoints, kPositions, kNormals;
        std::vector<NiPoint2> kTexCoords;
        std::vector<uint32_t> kTriangles;
        SpeedTreeStreams kStreams =
            bMeshes ? SpeedTreeStreams{4, 3, 3, 3} : SpeedTreeStreams{4, 4, 3};
        for (int32_t j = 0; j < kLod.m_iLeafCount; j++)
        {
            uint8_t ucType = kLod.m_pucCardTypes[j];
            // A leaf whose card type index is out of range is skipped without a log.
            if (ucType >= kLeaves.m_iCardTypeCount)
                continue;
            const SpeedTreeLeafCardType& kType = kLeaves.m_pCardTypes[ucType];
            if ((kType.m_pMesh != nullptr) != bMeshes)
                continue;
            // One alpha property per level, created only once a leaf of this pass's kind is found.
            if (!spAlpha)
                spAlpha = MakeTreeAlphaProperty();
            const float* p = kLod.m_pfPositions + 3 * j;
            float fWind1 = PackWindInfluence(uiMatrices, kLod.m_apucWindMatrices[0][j],
                                             kLod.m_apfWindWeights[0][j]);
            float fWind2 = PackWindInfluence(uiMatrices, kLod.m_apucWindMatrices[1][j],
                                             kLod.m_apfWindWeights[1][j]);
            // Without leaf-angle matrices every leaf takes angle 0.
            float fAngle = uiAngles ? float(uint32_t(j) % uiAngles) : 0.0f;
            // For example, with 4 leaf-angle matrices, leaf 6 gets angle 2.
            float fValue = kLod.m_pfLeafValues[j];
            if (!bMeshes)
            {
                // The extent grows only from level 0: from the leaf pivot for cards, and from the
                // raw mesh vertex, not offset by the pivot, for meshes.
                if (l == 0)
                    m_kLeafExtent.Grow(p[0], p[1], p[2]);
                float w = kType.m_fWidth, h = kType.m_fHeight;
                // Corner offsets are used only for the bound points, in x and y; for example, w=2
                // and h=1 at pivot (10,0,5) give bound corners from (8,-1,5) to (12,1,5), while
                // all four positions stay at the pivot.
                const float kCorner[4][2] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
                uint32_t uiBase = uint32_t(kPositions.size());
                for (int k = 0; k < 4; k++)
                {
                    kPositions.emplace_back(p[0], p[1], p[2]);
                    const float* n = kLod.m_pfCornerNormals + 12 * j + 3 * k;
                    kNormals.emplace_back(n[0], n[1], n[2]);
                    kTexCoords.emplace_back(kType.m_afTexCoords[2 * k],
                                            kType.m_afTexCoords[2 * k + 1]);
                    kBoundPoints.emplace_back(p[0] + kCorner[k][0], p[1] + kCorner[k][1], p[2]);
                    kStreams.Add(0, {fWind1, fWind2, fAngle, fValue});
                    // The pivot is shifted so that a centred pivot of 0.5 becomes 0; a pivot of 1
                    // becomes 0.5.
                    kStreams.Add(1, {w, h, kType.m_fPivotX - 0.5f, kType.m_fPivotY - 0.5f});
                    // The third value is the corner index 0 to 3, which tells the shader which
                    // corner this vertex is.
                    kStreams.Add(2, {kType.m_fAngle1 * kDegreesToRadians,
                                     kType.m_fAngle2 * kDegreesToRadians, float(k)});
                }
                // Two triangles per card, (0,1,2) and (0,2,3), offset by the number of vertices
                // already in this level.
                kTriangles.insert(kTriangles.end(),
                                  {uiBase, uiBase + 1, uiBase + 2, uiBase, uiBase + 2, uiBase + 3});
                continue;
            }
            const SpeedTreeLeafMesh& kMesh = *kType.m_pMesh;
            // The leaf's three frame rows; streams 1 and 2 take their x and z components in the
            // order C, A, B.
            const float* pfA = kLod.m_apfFrame[0] + 3 * j;
            const float* pfB = kLod.m_apfFrame[1] + 3 * j;
            const float* pfC = kLod.m_apfFrame[2] + 3 * j;
            uint32_t uiBase = uint32_t(kPositions.size());
            for (int32_t v = 0; v < kMesh.m_iVertexCount; v++)
            {
                const float* m = kMesh.m_pfPositions + 3 * v;
                if (l == 0)
                    m_kLeafExtent.Grow(m[0], m[1], m[2]);
                kPositions.emplace_back(m[0], m[1], m[2]);
                const float* n = kMesh.m_pfNormals + 3 * v;
                kNormals.emplace_back(n[0], n[1], n[2]);
                kTexCoords.emplace_back(kMesh.m_pfTexCoords[2 * v], kMesh.m_pfTexCoords[2 * v + 1]);
                // Bound points place the mesh at the leaf position, while the vertex itself stays
                // in mesh space and stream 3 carries the leaf position.
                kBoundPoints.emplace_back(p[0] + m[0], p[1] + m[1], p[2] + m[2]);
                kStreams.Add(0, {fWind1, fWind2, fAngle, fValue});
                kStreams.Add(1, {pfC[0], pfA[0], pfB[0]});
                kStreams.Add(2, {pfC[2], pfA[2], pfB[2]});
                kStreams.Add(3, {p[0], p[1], p[2]});
            }
            // Mesh indices are rebased by uiBase, the count of vertices this level held before
            // this leaf.
            for (int32_t i = 0; i < kMesh.m_iIndexCount; i++)
                kTriangles.push_back(uiBase + kMesh.m_puiIndices[i]);
        }
        if (kPositions.empty())
            continue;
        // One level of detail is one 16-bit list: a level beyond it is
        // refused rather than drawn with wrapped indices.
        if (kPositions.size() > 0xFFFF || kTriangles.size() / 3 > 0xFFFF)
        {
            TreeLog("%s: level of detail %u has %zu vertices, more than 16-bit indices reach",
                    pcWhat, l, kPositions.size());
            continue;
        }
        NiBound kBound;
        // The bound of this level's corner or offset points is merged into one tree-wide leaf
        // bound across levels and both passes.
        kBound.ComputeFromData(int(kBoundPoints.size()), kBoundPoints.data());
        m_kLeafBound.Merge(kBound);

        uint16_t n = uint16_t(kPositions.size());
        NiPoint3* pkPositions = new NiPoint3[n];
        NiPoint3* pkNormals = new NiPoint3[n];
        NiPoint2* pkTexCoords = new NiPoint2[n];
        std::copy(kPositions.begin(), kPositions.end(), pkPositions);
        std::copy(kNormals.begin(), kNormals.end(), pkNormals);
        std::copy(kTexCoords.begin(), kTexCoords.end(), pkTexCoords);
        // Narrows the 32-bit indices; they fit, since the vertex count was checked to be at most
        // 0xFFFF.
        std::vector<uint16_t> kList(kTriangles.begin(), kTriangles.end());
        NiTriShapeDataPtr spData = MakeShapeData(kList, n, pkPositions, pkNormals, pkTexCoords);
        // Packs the per-vertex extra streams for exactly n vertices.
        spData->SetAdditionalGeometryData(kStreams.Build(n));
        SpeedTreeTriShapePtr spGeometry = new SpeedTreeTriShape(spData);
        spGeometry->AttachProperty(spAlpha);
        // Set once any level yields geometry.
        bDraw = true;
        spData->SetConsistency(NiGeometryData::STATIC);
        kGeometry[l] = spGeometry;
        kData[l] = spData;
        kAlpha[l] = spAlpha;
    }
    // With no level drawn, the vectors are emptied rather than left full of nulls; the has-flag
    // stays as it was.
    if (!bDraw)
    {
        kGeometry.clear();
        kData.clear();
        kAlpha.clear();
        return;
    }
    (bMeshes ? m_bHasLeafMeshes : m_bHasLeafCards) = true;
}

// Builds one quad whose corners the shader places from the streams, plus the 360-degree image
// table, and returns the image count.
uint32_t CSpeedTreeWrapper::SetupBillboards(uint32_t uiFirstImage)
{
    SpeedTreeGeometry g;
    GetGeometry(g, CSpeedTreeRT::GEOMETRY_BILLBOARDS);
    const SpeedTreeBillboardGeometry& b = g.m_kBillboard;
    m_fBillboardValue = b.m_fBottom;
    // A negative image count is stored as 0, which gives an empty table.
    m_uiImageCount = b.m_iImageCount > 0 ? uint32_t(b.m_iImageCount) : 0;

    const float* L = m_kLightScalars.m_afScalars;
    SpeedTreeStreams kStreams{4, 4, 4};
    for (int k = 0; k < 4; k++)
    {
        // Every corner carries the same size, first image index and image count.
        kStreams.Add(0, {b.m_fWidth, b.m_fHeight, float(uiFirstImage), float(m_uiImageCount)});
        // Light scalar products and, last, the corner index k.
        kStreams.Add(1, {L[6] * L[0], L[5] * L[0], L[7], float(k)});
        kStreams.Add(2, {0.0f, 0.0f, 1.0f, m_fBillboardValue});
    }
    // The shader places the corners; the positions stay at the origin.
    NiTriShapeDataPtr spData =
        MakeShapeData({0, 1, 2, 0, 2, 3}, 4, new NiPoint3[4], nullptr, nullptr);
    spData->SetConsistency(NiGeometryData::VOLATILE);
    spData->SetAdditionalGeometryData(kStreams.Build(4));
    m_spBillboardData = spData;
    m_spBillboardGeometry = new SpeedTreeTriShape(spData);
    m_spBillboardAlpha = MakeTreeAlphaProperty();
    m_spBillboardGeometry->AttachProperty(m_spBillboardAlpha);
    m_bHasBillboards = true;
    m_bDrawBillboards = true;

    // The table lives in the kit's memory behind a 16-byte prefix holding
    // its float count.
    Free360Table();
    auto* pucBlock =
        static_cast<unsigned char*>(CSpeedTreeRT::Allocate(16 + 16 * size_t(m_uiImageCount), 16));
    uint32_t uiFloats = 4 * m_uiImageCount;
    std::memcpy(pucBlock, &uiFloats, sizeof uiFloats);
    m_pf360Table = reinterpret_cast<float*>(pucBlock + 16);
    for (uint32_t i = 0; i < m_uiImageCount; i++)
    {
        // Source images are 8 floats apart. An entry keeps floats 0 and 1 plus their differences
        // from floats 4 and 5; for example, (0.5, 1, ·, ·, 0.25, 0.75) becomes (0.5, 1, 0.25,
        // 0.25).
        const float* pfImage = b.m_pfImages + 8 * i;
        float* pfEntry = m_pf360Table + 4 * i;
        pfEntry[0] = pfImage[0];
        pfEntry[1] = pfImage[1];
        pfEntry[2] = pfImage[0] - pfImage[4];
        pfEntry[3] = pfImage[1] - pfImage[5];
    }
    return m_uiImageCount;
}

// Builds one quad for the leaf shadow, sized from m_kLeafBound and filled with m_afLeafValues,
// both of which the card pass of SetupLeaves writes, so that pass must run first. It sways with
// the wind data of the first leaf in level 0.
void CSpeedTreeWrapper::SetupLeafShadowCard(const CSpeedWind& kWind)
{
    SpeedTreeGeometry g;
    GetGeometry(g, CSpeedTreeRT::GEOMETRY_LEAVES);
    const SpeedTreeLeafGeometry& kLeaves = g.m_kLeaves;
    // With no level or no leaf, nothing is built and the shadow flags stay unchanged.
    if (kLeaves.m_iLodCount <= 0 || kLeaves.m_pLods[0].m_iLeafCount <= 0)
        return;
    const SpeedTreeLeafLod& kLod = kLeaves.m_pLods[0];
    uint8_t ucType = kLod.m_pucCardTypes[0];
    if (ucType >= kLeaves.m_iCardTypeCount)
        return;
    const SpeedTreeLeafCardType& kType = kLeaves.m_pCardTypes[ucType];
    uint32_t uiMatrices = kWind.GetNumWindMatrices();
    float fWind1 =
        PackWindInfluence(uiMatrices, kLod.m_apucWindMatrices[0][0], kLod.m_apfWindWeights[0][0]);
    float fWind2 =
        PackWindInfluence(uiMatrices, kLod.m_apucWindMatrices[1][0], kLod.m_apfWindWeights[1][0]);
    // The total number of leaf-angle matrices, not the per-leaf index that the cards use.
    float fAngles = float(kWind.GetNumLeafAngleMatrices());
    // For example, a leaf bound radius of 10 gives S = 12, so the ±0.5 offsets span ±6.
    float S = m_kLeafBound.GetRadius() * 1.2f;
    const NiPoint3 kOffsets[4] = {
        {0.0f, 0.5f, 0.5f}, {0.0f, -0.5f, 0.5f}, {0.0f, -0.5f, -0.5f}, {0.0f, 0.5f, -0.5f}};
    const NiPoint2 kTexCoords[4] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};

    SpeedTreeStreams kStreams{4, 4, 3, 3};
    NiPoint3* pkPositions = new NiPoint3[4];
    NiPoint2* pkTexCoords = new NiPoint2[4];
    for (int k = 0; k < 4; k++)
    {
        const NiPoint3& c = kOffsets[k];
        pkPositions[k] = m_kLeafBound.GetCenter();
        pkTexCoords[k] = kTexCoords[k];
        float x = c.x * S;
        // The offset's z feeds y and its y feeds z, each shifted by the card's pivot; with pivots
        // of 0.5, corner 0 gives (0, 6, 6) when S = 12.
        float y = (c.z + kType.m_fPivotX - 0.5f) * S;
        float z = (c.y + kType.m_fPivotY - 0.5f) * S;
        // -1 stands where cards put the leaf value.
        kStreams.Add(0, {fWind1, fWind2, fAngles, -1.0f});
        kStreams.Add(1, {m_afLeafValues[0], m_afLeafValues[1], 0.0f, 0.0f});
        kStreams.Add(2, {x, y, z});
        kStreams.Add(3, {x, y, z});
    }
    // All four positions sit at the leaf bound's centre and get no normals; the shader offsets
    // them by streams 2 and 3.
    m_spLeafShadowCard = MakeShapeData({0, 1, 2, 0, 2, 3}, 4, pkPositions, nullptr, pkTexCoords);
    m_spLeafShadowCard->SetAdditionalGeometryData(kStreams.Build(4));
    m_spLeafShadowCard->SetConsistency(NiGeometryData::STATIC);
    m_bHasLeafShadow = true;
    m_bDrawLeafShadow = true;
}
