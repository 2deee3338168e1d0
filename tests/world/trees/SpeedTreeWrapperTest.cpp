/*
 * Builds small generated tree models through CSpeedTreeWrapper and checks what the wrapper derives
 * from them. This covers the bounding radius, light-scaled materials, texture names and grass
 * detection from the model name. It also covers which branch levels become strip geometry, how
 * wind and shading are packed into extra vertex streams, and the shadow strip. Further tests check
 * scene nodes for each part the model has, the texture cache and the release of runtime memory.
 * Load only loads and computes the tree; Build also runs every setup step and the nodes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/SpeedTreeLoaders.h"
#include "world/trees/TreeLog.h"

namespace
{

using treetest::Build;
using treetest::Load;
using treetest::Wind;

// Gives the small tree an explicit bounding box, so the radius comes from these six numbers rather
// than from the geometry.
speedtree::TreeDescription Pinned(const float (&afBox)[6])
{
    speedtree::TreeDescription t = vytest::SmallTree();
    t.m_bHasBounds = true;
    std::memcpy(t.m_afBounds, afBox, sizeof afBox);
    return t;
}

TEST(SpeedTreeWrapper, RadiusIsTheApproximateRootOfTheFarthestCorner)
{
    // Every corner of this box lies at squared distance 9 from its centre.
    auto t = Load(Pinned({-1, -2, 0, 1, 2, 4}));
    // Comparing bit patterns pins the exact approximation of the root of 9, so any change in how
    // the radius is computed shows up here.
    EXPECT_EQ(std::bit_cast<uint32_t>(t->GetBoundingRadius()), 0x40480000u);
}

TEST(SpeedTreeWrapper, LoadTakesLightMaterialsAndBareTextureNames)
{
    speedtree::TreeDescription d = vytest::SmallTree();
    // Scalar 0 multiplies scalars 1, 2 and 3 into entry 6 of the branch, frond and leaf records
    // (2×3, 2×5, 2×7). Entries 3 and 5 of the branch record come out halved.
    const float kScalars[8] = {2, 3, 5, 7, 0.5f, 1, 1, 0.5f};
    std::memcpy(d.m_afLightScalars, kScalars, sizeof kScalars);
    const float kBranch[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.8f};
    std::memcpy(d.m_aafMaterials[0], kBranch, sizeof kBranch);
    auto t = Load(d);
    const float* pfRecord = t->GetBranchMaterial().m_afValues;
    EXPECT_EQ(pfRecord[0], 0.1f);
    EXPECT_EQ(pfRecord[3], 0.4f * 0.5f);
    EXPECT_EQ(pfRecord[5], 0.8f * 0.5f);
    EXPECT_EQ(pfRecord[6], 2.0f * 3.0f);
    EXPECT_EQ(t->GetFrondMaterial().m_afValues[6], 2.0f * 5.0f);
    EXPECT_EQ(t->GetLeafMaterial().m_afValues[6], 2.0f * 7.0f);
    EXPECT_EQ(t->GetTextureName(0), "bark.dds");
    // Slot 1 is empty in the small tree and comes back as an empty name.
    EXPECT_EQ(t->GetTextureName(1), "");
    EXPECT_EQ(t->GetTextureName(2), "bark_n.dds");
    EXPECT_TRUE(t->GetVertexWindData());

    CSpeedTreeWrapper kBad;
    const uint8_t kJunk[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Nine arbitrary bytes fail to load, yet the wrapper still keeps the pointer it was given and
    // has no texture names.
    EXPECT_FALSE(kBad.Load(kJunk, sizeof kJunk));
    EXPECT_EQ(kBad.GetImage(), kJunk);
    EXPECT_EQ(kBad.GetTextureName(0), "");
}

TEST(SpeedTreeWrapper, GrassIsNamedWithKusaInLowerCase)
{
    const struct
    {
        const char* pcName;
        bool bGrass;
    } kCases[] = {{"field_kusa02.spt", true},
                  {"kusa", true},
                  {"Kusa01.spt", false},
                  {"KUSA.spt", false},
                  {"oak.spt", false}};
    CSpeedWind kWind = Wind();
    for (const auto& c : kCases)
    {
        auto t = Build(vytest::SmallTree(), kWind, c.pcName);
        EXPECT_EQ(t->GetGrassMarker(), c.bGrass ? 1u : 0u) << c.pcName;
        EXPECT_EQ(t->HasBranchShadow(), !c.bGrass) << c.pcName;
        EXPECT_EQ(t->HasLeafShadow(), !c.bGrass) << c.pcName;
        EXPECT_EQ(t->GetBranchShadowStripData() != nullptr, !c.bGrass) << c.pcName;
        EXPECT_EQ(t->GetDrawLeafShadow(), !c.bGrass) << c.pcName;
    }
}

TEST(SpeedTreeWrapper, ShadowCastersFollowBranchesAndFirstLeaves)
{
    CSpeedWind kWind = Wind();
    // No branch level with one strip: no branches, no shadow of either kind.
    auto tBare = Build(vytest::SmallTree({{6, 2, 2, 2}, {4, 1, 1, 0}}), kWind);
    EXPECT_FALSE(tBare->HasBranches());
    EXPECT_TRUE(tBare->GetBranchGeometry().empty());
    EXPECT_EQ(tBare->GetBranchLodCount(), 2u);
    EXPECT_EQ(tBare->GetGrassMarker(), 0u);
    EXPECT_EQ(tBare->GetBranchShadowStripData(), nullptr);
    EXPECT_EQ(tBare->GetLeafShadowCardData(), nullptr);
    EXPECT_FALSE(tBare->HasLeafShadow());
    EXPECT_EQ(tBare->GetBranchNode(), nullptr);

    // Branches but no leaf in the first leaf level: the strip, no card.
    speedtree::TreeDescription d = vytest::SmallTree();
    // Emptying leaf level 0 keeps the branch shadow strip but removes the leaf shadow card.
    d.m_kLeafLods[0].m_uiLeaves = 0;
    auto tStrip = Build(d, kWind);
    EXPECT_NE(tStrip->GetBranchShadowStripData(), nullptr);
    EXPECT_EQ(tStrip->GetLeafShadowCardData(), nullptr);
    EXPECT_FALSE(tStrip->HasLeafShadow());
}

TEST(SpeedTreeWrapper, EachBranchLevelWithOneStripBecomesOneStripGeometry)
{
    CSpeedWind kWind = Wind(4);
    // Levels 0 and 2 have one strip each and level 1 has two, so only slot 1 of the geometry and
    // alpha arrays stays null.
    auto t = Load(vytest::SmallTree({{6, 2, 2, 1}, {4, 2, 1, 2}, {3, 1, 0, 1}}));
    SpeedTreeGeometry g;
    t->GetGeometry(g, CSpeedTreeRT::GEOMETRY_BRANCHES);
    // Copies the runtime's own branch geometry so that it can be compared with what SetupBranches
    // produced from it.
    const SpeedTreeStripGeometry r = g.m_kBranches;
    t->SetupBranches(kWind);
    ASSERT_EQ(t->GetBranchGeometry().size(), 3u);
    EXPECT_NE(t->GetBranchGeometry()[0], nullptr);
    EXPECT_EQ(t->GetBranchGeometry()[1], nullptr);
    EXPECT_EQ(t->GetBranchAlpha()[1], nullptr);
    ASSERT_NE(t->GetBranchGeometry()[2], nullptr);
    EXPECT_TRUE(t->GetDrawBranches());
    EXPECT_EQ(t->GetBranchLodValue(), r.m_fLodValue);

    NiTriStripsData* pkData = t->GetBranchData()[2];
    EXPECT_EQ(pkData->GetVertexCount(), r.m_iVertexCount);
    EXPECT_EQ(pkData->GetStripCount(), 1);
    // A strip of n indices draws n - 2 triangles.
    EXPECT_EQ(pkData->GetTriangleCount(), r.m_ppiStripLengths[2][0] - 2);
    EXPECT_EQ(pkData->GetConsistency(), NiGeometryData::STATIC);
    EXPECT_EQ(pkData->GetTextureSets(), 1);
    EXPECT_EQ(pkData->GetStripLists()[5], r.m_pppuiStrips[2][0][5]);
    EXPECT_EQ(t->GetBranchGeometry()[2]->GetProperty(NiProperty::ALPHA), t->GetBranchAlpha()[2]);

    // Stream 2 of vertex v: both packed influences and the shading value.
    NiAdditionalGeometryData* pkExtra = pkData->GetAdditionalGeometryData();
    ASSERT_NE(pkExtra, nullptr);
    EXPECT_EQ(pkExtra->GetDataStreamCount(), 3u);
    uint32_t uiSize;
    const float* pf = reinterpret_cast<const float*>(pkExtra->GetDataBlock(2, uiSize));
    // Twelve bytes per vertex, that is three floats. Both packed influences use the same matrix
    // count of 4 that the wind was built with.
    ASSERT_EQ(uiSize, 12u * r.m_iVertexCount);
    const int v = r.m_iVertexCount - 1;
    EXPECT_EQ(pf[3 * v],
              PackWindInfluence(4, r.m_apucWindMatrices[0][v], r.m_apfWindWeights[0][v]));
    EXPECT_EQ(pf[3 * v + 1],
              PackWindInfluence(4, r.m_apucWindMatrices[1][v], r.m_apfWindWeights[1][v]));
    EXPECT_EQ(pf[3 * v + 2], r.m_pfShading[v]);

    // Level 0 alone widens the branch extent: every vertex of the pool.
    float afLow[3] = {1e30f, 1e30f, 1e30f};
    for (int i = 0; i < r.m_iVertexCount; i++)
        for (int a = 0; a < 3; a++)
            afLow[a] = std::min(afLow[a], r.m_pfPositions[3 * i + a]);
    for (int a = 0; a < 3; a++)
        EXPECT_EQ(t->GetBranchExtent().m_afMin[a], afLow[a]);

    // The shadow strip: strip 0 of the last level over the whole pool.
    t->SetupBranchShadowStrip(kWind);
    NiTriStripsData* pkShadow = t->GetBranchShadowStripData();
    ASSERT_NE(pkShadow, nullptr);
    EXPECT_EQ(pkShadow->GetVertexCount(), r.m_iVertexCount);
    // The shadow strip carries positions only: no normals and no texture coordinate sets.
    EXPECT_EQ(pkShadow->GetNormals(), nullptr);
    EXPECT_EQ(pkShadow->GetTextureSets(), 0);
    EXPECT_EQ(pkShadow->GetTriangleCount(), r.m_ppiStripLengths[2][0] - 2);
    EXPECT_EQ(pkShadow->GetStripLists()[3], r.m_pppuiStrips[2][0][3]);
}

TEST(SpeedTreeWrapper, FrondsLeaveTheBranchExtentAndValueAlone)
{
    auto t = Load(vytest::SmallTree());
    t->SetupFronds(Wind());
    ASSERT_EQ(t->GetFrondGeometry().size(), 1u);
    ASSERT_NE(t->GetFrondGeometry()[0], nullptr);
    EXPECT_TRUE(t->HasFronds());
    EXPECT_EQ(t->GetFrondData()[0]->GetAdditionalGeometryData()->GetDataStreamCount(), 2u);
    // Minimum above maximum means the branch extent is still empty, because fronds do not widen
    // it.
    EXPECT_GT(t->GetBranchExtent().m_afMin[0], t->GetBranchExtent().m_afMax[0]);
    EXPECT_EQ(t->GetBranchLodValue(), 0.0f);
}

TEST(SpeedTreeWrapper, LevelsPastSixteenBitIndicesAreRenumberedOrRefused)
{
    // Level 0 alone has more than 65535 vertices (257 x 257 a tube), so
    // the pool is past 16 bits: level 1 keeps its own vertices renumbered,
    // level 0 (one strip of over 65535 indices) is refused with a log.
    speedtree::TreeDescription d = vytest::SmallTree({{256, 256, 0, 1}, {4, 1, 0, 1}});
    auto t = Load(d);
    size_t uiLogs = GetTreeLogCount();
    t->SetupBranches(Wind());
    EXPECT_EQ(t->GetBranchGeometry()[0], nullptr);
    EXPECT_GT(GetTreeLogCount(), uiLogs);
    EXPECT_NE(GetLastTreeLog().find("cannot be drawn"), std::string::npos);
    ASSERT_NE(t->GetBranchGeometry()[1], nullptr);
    NiTriStripsData* pkData = t->GetBranchData()[1];
    EXPECT_EQ(pkData->GetVertexCount(), 5 * 2);
    SpeedTreeGeometry g;
    t->GetGeometry(g, CSpeedTreeRT::GEOMETRY_BRANCHES);
    // The first index names the first vertex of level 1, at the same place.
    uint32_t uiFirst = g.m_kBranches.m_pppuiStrips[1][0][0];
    const float* p = g.m_kBranches.m_pfPositions + 3 * uiFirst;
    // After renumbering, strip index 0 points at the renumbered vertex, which must sit at the
    // runtime's position for the original index.
    EXPECT_EQ(pkData->GetVertices()[pkData->GetStripLists()[0]], NiPoint3(p[0], p[1], p[2]));
}

TEST(SpeedTreeWrapper, NodesFollowTheKindsTheModelHas)
{
    CSpeedWind kWind = Wind();
    auto t = Build(vytest::SmallTree(), kWind);
    ASSERT_NE(t->GetBranchNode(), nullptr);
    auto* pkTexturing =
        static_cast<NiTexturingProperty*>(t->GetBranchNode()->GetProperty(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    ASSERT_NE(pkTexturing->GetBaseMap(), nullptr);
    // Tree textures wrap and filter by nearest mip with linear blending between levels.
    EXPECT_EQ(pkTexturing->GetBaseMap()->GetFilterMode(),
              NiTexturingProperty::FILTER_NEAREST_MIPLERP);
    EXPECT_EQ(pkTexturing->GetBaseMap()->GetClampMode(), NiTexturingProperty::WRAP_S_WRAP_T);
    EXPECT_NE(pkTexturing->GetNormalMap(), nullptr);
    EXPECT_EQ(pkTexturing->GetDarkMap(), nullptr);
    EXPECT_NE(t->GetFrondNode(), nullptr);
    EXPECT_NE(t->GetLeafNode(), nullptr);

    // A model reloaded without drawable branches drops the node it had.
    std::vector<uint8_t> kOther = speedtree::WriteTreeFile(vytest::SmallTree({{6, 2, 2, 2}}));
    ASSERT_TRUE(t->Load(kOther.data(), uint32_t(kOther.size())));
    ASSERT_TRUE(t->ComputeTree());
    t->SetupBranches(kWind);
    // Rebuilding the nodes after a reload with no single-strip branch level removes the branch
    // node that the first build made.
    t->SetupNodes("", "");
    EXPECT_EQ(t->GetBranchNode(), nullptr);

    speedtree::TreeDescription d = vytest::SmallTree();
    d.m_kFrondLods.clear();
    d.m_kLeafLods.clear();
    auto tTrunk = Build(d, kWind);
    EXPECT_NE(tTrunk->GetBranchNode(), nullptr);
    EXPECT_EQ(tTrunk->GetFrondNode(), nullptr);
    EXPECT_EQ(tTrunk->GetLeafNode(), nullptr);
}

TEST(SpeedTreeWrapper, TexturesComeFromTheCacheWhileItHoldsAny)
{
    treetest::StartEngine();
    NiPointer<NiTexture> spBark = NiSourceTexture::Create("Textures/bark.dds");
    SpeedTreeTextureCache kCache;
    // The cache is keyed by the bare file name, while the property is asked for the path with its
    // folder.
    kCache.SetAt("bark.dds", spBark);
    CSpeedTreeWrapper::SetTextureCache(&kCache);
    NiPointer<NiTexturingProperty> spTexturing =
        CSpeedTreeWrapper::MakeTexturingProperty("Textures/bark.dds", "", "shadow.dds", true);
    // The cache is a static setting of the wrapper class, so it is cleared before the test ends to
    // keep it out of other tests.
    CSpeedTreeWrapper::SetTextureCache(nullptr);
    EXPECT_EQ(spTexturing->GetBaseMap()->GetTexture(), spBark);
    EXPECT_EQ(spTexturing->GetBaseMap()->GetClampMode(), NiTexturingProperty::CLAMP_S_CLAMP_T);
    EXPECT_EQ(spTexturing->GetNormalMap(), nullptr);
    ASSERT_NE(spTexturing->GetDarkMap(), nullptr);
    EXPECT_EQ(spTexturing->GetDarkMap()->GetTexture(), nullptr);
}

TEST(SpeedTreeWrapper, AWrapperThatNeverBuiltReleasesWhatItHas)
{
    int64_t iBefore = CSpeedTreeRT::GetMemoryInUse();
    {
        auto t = Load(vytest::SmallTree());
        EXPECT_NE(t->GetLoader(), nullptr);
    }
    // Loading and computing without building anything must still return every byte of runtime
    // memory when the wrapper is destroyed.
    EXPECT_EQ(CSpeedTreeRT::GetMemoryInUse(), iBefore);
}

} // namespace
