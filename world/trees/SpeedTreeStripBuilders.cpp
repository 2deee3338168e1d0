// Branch and frond strips, one strip geometry a level of detail, and the
// branch shadow strip the forest's shadow pass draws.
#include <unordered_map>

#include "engine/core/system/NiAllocator.h"
#include "world/trees/SpeedTreeBuild.h"
#include "world/trees/SpeedTreeWrapper.h"
#include "world/trees/TreeLog.h"

// Fills kVertices with the pool indices the strip draws and kIndices with the strip rewritten over
// them, or returns false with both left empty. A strip of fewer than 3 indices has no triangle,
// and more than 65535 cannot be counted in 16 bits. One index past the pool rejects the whole
// strip, so no later read goes beyond the vertex arrays.
bool SelectStripVertices(int32_t iPoolSize, const uint32_t* puiStrip, int32_t iLength,
                         std::vector<uint32_t>& kVertices, std::vector<uint16_t>& kIndices,
                         const char* pcWhat)
{
    kVertices.clear();
    kIndices.clear();
    if (iLength < 3 || iLength > 0xFFFF || iPoolSize <= 0)
    {
        TreeLog("%s: a strip of %d indices cannot be drawn", pcWhat, iLength);
        return false;
    }
    for (int32_t i = 0; i < iLength; i++)
    {
        if (puiStrip[i] >= uint32_t(iPoolSize))
        {
            TreeLog("%s: a strip index beyond the vertices", pcWhat);
            return false;
        }
    }
    // Every index is below the pool size here, so each fits in 16 bits as it stands. The vertex
    // list is then the identity 0 … pool−1, and the strip is copied unchanged.
    if (iPoolSize <= 0xFFFF)
    {
        kVertices.resize(size_t(iPoolSize));
        for (int32_t v = 0; v < iPoolSize; v++)
            kVertices[size_t(v)] = uint32_t(v);
        kIndices.assign(puiStrip, puiStrip + iLength);
        return true;
    }
    // A pool beyond 16-bit indices: the strip keeps only its own vertices,
    // renumbered, instead of indices cut to 16 bits. A strip of at most
    // 65535 indices names at most that many vertices.
    std::unordered_map<uint32_t, uint16_t> kNumbers;
    // Vertices are numbered in order of first use. For example, the strip {70000, 70001, 70000,
    // 70002} gives vertices {70000, 70001, 70002} and indices {0, 1, 0, 2}.
    for (int32_t i = 0; i < iLength; i++)
    {
        auto [it, bNew] = kNumbers.try_emplace(puiStrip[i], uint16_t(kVertices.size()));
        if (bNew)
            kVertices.push_back(puiStrip[i]);
        kIndices.push_back(it->second);
    }
    return true;
}

// Wraps the indices as one strip over usVertices vertices. The triangle count is the length minus
// 2, so 5 indices give 3 triangles. Callers pass only lists from SelectStripVertices, whose length
// is at least 3. One texture set is declared only when texture coordinates are given.
NiTriStripsData* MakeStripData(const std::vector<uint16_t>& kIndices, uint16_t usVertices,
                               NiPoint3* pkPositions, NiPoint3* pkNormals, NiPoint2* pkTexCoords)
{
    uint16_t usLength = uint16_t(kIndices.size());
    uint16_t* pusLengths = NiAllocArray<uint16_t>(1);
    pusLengths[0] = usLength;
    uint16_t* pusList = NiAllocArray<uint16_t>(usLength);
    std::copy(kIndices.begin(), kIndices.end(), pusList);
    return new NiTriStripsData(usVertices, pkPositions, pkNormals, nullptr, pkTexCoords,
                               pkTexCoords ? 1 : 0, 0, uint16_t(usLength - 2), 1, pusLengths,
                               pusList);
}

void CSpeedTreeWrapper::SetupBranches(const CSpeedWind& kWind)
{
    SetupStrips(kWind, true);
}

void CSpeedTreeWrapper::SetupFronds(const CSpeedWind& kWind)
{
    SetupStrips(kWind, false);
}

// The flag picks which member set to fill, so branches and fronds share one builder. The per-LOD
// arrays are cleared first and then sized to the LOD count. A LOD that does not have exactly one
// strip, or whose strip fails selection, keeps null entries, so callers must test each entry.
void CSpeedTreeWrapper::SetupStrips(const CSpeedWind& kWind, bool bBranches)
{
    SpeedTreeGeometry g;
    GetGeometry(g, bBranches ? CSpeedTreeRT::GEOMETRY_BRANCHES : CSpeedTreeRT::GEOMETRY_FRONDS);
    const SpeedTreeStripGeometry& r = bBranches ? g.m_kBranches : g.m_kFronds;
    const char* pcWhat = bBranches ? "branches" : "fronds";
    auto& kGeometry = bBranches ? m_kBranchGeometry : m_kFrondGeometry;
    auto& kData = bBranches ? m_kBranchData : m_kFrondData;
    auto& kAlpha = bBranches ? m_kBranchAlpha : m_kFrondAlpha;
    bool& bHas = bBranches ? m_bHasBranches : m_bHasFronds;
    bool& bDraw = bBranches ? m_bDrawBranches : m_bDrawFronds;
    // A negative LOD count from the kit counts as 0.
    uint32_t uiLods = r.m_iLodCount > 0 ? uint32_t(r.m_iLodCount) : 0;
    (bBranches ? m_uiBranchLodCount : m_uiFrondLodCount) = uiLods;
    kGeometry.clear();
    kData.clear();
    kAlpha.clear();
    if (r.m_iVertexCount <= 0)
        return;
    bHas = false;
    // The kind counts as present only when some LOD has exactly one strip; otherwise nothing is
    // built.
    for (uint32_t l = 0; l < uiLods; l++)
        bHas |= r.m_piStripCounts[l] == 1;
    if (!bHas)
        return;

    uint32_t uiMatrices = kWind.GetNumWindMatrices();
    kGeometry.resize(uiLods);
    kData.resize(uiLods);
    kAlpha.resize(uiLods);
    if (bBranches)
        m_fBranchLodValue = r.m_fLodValue;

    std::vector<uint32_t> kVertices;
    std::vector<uint16_t> kIndices;
    for (uint32_t l = 0; l < uiLods; l++)
    {
        if (r.m_piStripCounts[l] != 1)
            continue;
        if (!SelectStripVertices(r.m_iVertexCount, r.m_pppuiStrips[l][0], r.m_ppiStripLengths[l][0],
                                 kVertices, kIndices, pcWhat))
            continue;
        // Each LOD gets its own alpha property, kept beside its geometry and data at the same
        // index.
        NiPointer<NiAlphaProperty> spAlpha = MakeTreeAlphaProperty();
        uint16_t n = uint16_t(kVertices.size());
        NiPoint3* pkPositions = new NiPoint3[n];
        NiPoint3* pkNormals = new NiPoint3[n];
        NiPoint2* pkTexCoords = new NiPoint2[n];
        SpeedTreeStreams kStreams = bBranches ? SpeedTreeStreams{4, 3, 3} : SpeedTreeStreams{4, 1};
        for (uint16_t i = 0; i < n; i++)
        {
            uint32_t v = kVertices[i];
            const float* p = r.m_pfPositions + 3 * v;
            pkPositions[i] = NiPoint3(p[0], p[1], p[2]);
            const float* pn = r.m_pfNormals + 3 * v;
            pkNormals[i] = NiPoint3(pn[0], pn[1], pn[2]);
            pkTexCoords[i] = NiPoint2(r.m_apfTexCoords[0][2 * v], r.m_apfTexCoords[0][2 * v + 1]);
            // The branch extent grows only from LOD 0, which is normally the fullest level, so
            // lower levels do not change the box.
            if (bBranches && l == 0)
                m_kBranchExtent.Grow(p[0], p[1], p[2]);
            // Each vertex carries two wind matrix and weight pairs, each packed into one float for
            // the shader.
            float fWind1 =
                PackWindInfluence(uiMatrices, r.m_apucWindMatrices[0][v], r.m_apfWindWeights[0][v]);
            float fWind2 =
                PackWindInfluence(uiMatrices, r.m_apucWindMatrices[1][v], r.m_apfWindWeights[1][v]);
            const float* pfLayer7 = r.m_apfTexCoords[7] + 2 * v;
            // Branches use three extra streams of widths 4, 3 and 3. These hold texture layers 2
            // and 7, the tangent (zeros when the kit has none), and the two wind values with the
            // shading value. Fronds use two streams of widths 4 and 1: the wind values with layer
            // 7, then the shading value.
            if (bBranches)
            {
                const float* pfLayer2 = r.m_apfTexCoords[2] + 2 * v;
                kStreams.Add(0, {pfLayer2[0], pfLayer2[1], pfLayer7[0], pfLayer7[1]});
                const float* t = r.m_pfTangents ? r.m_pfTangents + 3 * v : nullptr;
                kStreams.Add(1, {t ? t[0] : 0.0f, t ? t[1] : 0.0f, t ? t[2] : 0.0f});
                kStreams.Add(2, {fWind1, fWind2, r.m_pfShading[v]});
            }
            else
            {
                kStreams.Add(0, {fWind1, fWind2, pfLayer7[0], pfLayer7[1]});
                kStreams.Add(1, {r.m_pfShading[v]});
            }
        }
        NiTriStripsDataPtr spData = MakeStripData(kIndices, n, pkPositions, pkNormals, pkTexCoords);
        spData->SetAdditionalGeometryData(kStreams.Build(n));
        SpeedTreeTriStripsPtr spGeometry = new SpeedTreeTriStrips(spData);
        spGeometry->AttachProperty(spAlpha);
        // The kind is drawn once any LOD has built; the forest can switch this off later.
        bDraw = true;
        spData->SetConsistency(NiGeometryData::STATIC);
        kGeometry[l] = spGeometry;
        kData[l] = spData;
        kAlpha[l] = spAlpha;
    }
}

// Reads m_bHasBranches and m_bDrawBranches, so SetupBranches must run first, or no branch shadow
// is made. The shadow strip carries positions only, with no normals or texture coordinates.
void CSpeedTreeWrapper::SetupBranchShadowStrip(const CSpeedWind&)
{
    m_bHasBranchShadow = m_bHasBranches;
    m_bDrawBranchShadow = m_bDrawBranches;
    if (!m_bHasBranches)
        return;
    SpeedTreeGeometry g;
    GetGeometry(g, CSpeedTreeRT::GEOMETRY_BRANCHES);
    const SpeedTreeStripGeometry& r = g.m_kBranches;
    int32_t iLast = r.m_iLodCount - 1;
    std::vector<uint32_t> kVertices;
    std::vector<uint16_t> kIndices;
    // The lowest level of detail casts the shadow; without a strip there
    // it casts none.
    if (iLast < 0 || r.m_piStripCounts[iLast] < 1 ||
        !SelectStripVertices(r.m_iVertexCount, r.m_pppuiStrips[iLast][0],
                             r.m_ppiStripLengths[iLast][0], kVertices, kIndices, "branch shadow"))
    {
        m_bHasBranchShadow = false;
        m_bDrawBranchShadow = false;
        return;
    }
    uint16_t n = uint16_t(kVertices.size());
    NiPoint3* pkPositions = new NiPoint3[n];
    for (uint16_t i = 0; i < n; i++)
    {
        const float* p = r.m_pfPositions + 3 * kVertices[i];
        pkPositions[i] = NiPoint3(p[0], p[1], p[2]);
    }
    m_spBranchShadowStrip = MakeStripData(kIndices, n, pkPositions, nullptr, nullptr);
    m_spBranchShadowStrip->SetConsistency(NiGeometryData::STATIC);
}
