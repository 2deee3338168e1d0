/*
 * Checks how a loaded base tree turns its leaf levels into card and mesh geometry, its billboard
 * quad with the shared image table, and the leaf shadow card. Each test loads a fresh tree with
 * treetest::Load and runs the setup step under test with a wind from treetest::Wind. It then reads
 * vertices, index lists and additional float streams back through the Stream helper.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/TreeLog.h"

namespace
{

using treetest::Load;
using treetest::Wind;

// Returns a stream's block as floats and its length in floats, the byte count divided by 4.
const float* Stream(NiGeometryData* pkData, uint32_t uiStream, uint32_t& uiFloats)
{
    uint32_t uiBytes = 0;
    auto* pf = reinterpret_cast<const float*>(
        pkData->GetAdditionalGeometryData()->GetDataBlock(uiStream, uiBytes));
    uiFloats = uiBytes / 4;
    return pf;
}

TEST(SpeedTreeLeaves, CardsAndMeshesSplitTheLeavesByType)
{
    // Level 0 alternates card and mesh types, level 1 is all cards.
    auto t = Load(vytest::SmallTree());
    CSpeedWind kWind = Wind(4, 3);
    t->SetupLeafCards(kWind);
    t->SetupLeafMeshes(kWind);
    EXPECT_EQ(t->GetLeafLodCount(), 2u);
    ASSERT_EQ(t->GetLeafCardGeometry().size(), 2u);
    ASSERT_NE(t->GetLeafCardGeometry()[0], nullptr);
    ASSERT_NE(t->GetLeafCardGeometry()[1], nullptr);
    ASSERT_EQ(t->GetLeafMeshGeometry().size(), 2u);
    ASSERT_NE(t->GetLeafMeshGeometry()[0], nullptr);
    EXPECT_EQ(t->GetLeafMeshGeometry()[1], nullptr);
    EXPECT_TRUE(t->HasLeafCards());
    EXPECT_TRUE(t->HasLeafMeshes());
    EXPECT_EQ(t->GetLeafValues()[0], 0.25f);
    EXPECT_EQ(t->GetLeafValues()[1], 0.5f);

    // Three cards at level 0 (leaves 0, 2, 4), four corners each.
    NiTriShapeData* pkCards = t->GetLeafCardData()[0];
    EXPECT_EQ(pkCards->GetVertexCount(), 12);
    EXPECT_EQ(pkCards->GetTriangleCount(), 6);
    const uint16_t* pusList = pkCards->GetTriList();
    // The second card's indices use its own corners 4 to 7, split into two triangles that share 4
    // and 6.
    EXPECT_EQ(std::vector<uint16_t>(pusList + 6, pusList + 12),
              (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    uint32_t n;
    const float* pfAngles = Stream(pkCards, 0, n);
    ASSERT_EQ(n, 48u);
    // Leaves 0, 2 and 4 with 3 leaf angles: angle indices 0, 2 and 1.
    EXPECT_EQ(pfAngles[4 * 0 + 2], 0.0f);
    EXPECT_EQ(pfAngles[4 * 4 + 2], 2.0f);
    EXPECT_EQ(pfAngles[4 * 8 + 2], 1.0f);
    const float* pfSizes = Stream(pkCards, 1, n);
    EXPECT_EQ(pfSizes[0], 2.0f);
    EXPECT_EQ(pfSizes[1], 1.0f);
    EXPECT_EQ(pfSizes[2], 0.0f);
    const float* pfCorners = Stream(pkCards, 2, n);
    // The third float of stream 2 numbers the corners 0 to 3 within a card.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(pfCorners[3 * k + 2], float(k));

    // Meshes: the three-vertex mesh once for leaves 1, 3 and 5, indices
    // moved by the running base.
    NiTriShapeData* pkMeshes = t->GetLeafMeshData()[0];
    EXPECT_EQ(pkMeshes->GetVertexCount(), 9);
    // Index 6 begins the third mesh copy: three vertices per copy times two earlier copies.
    EXPECT_EQ(pkMeshes->GetTriList()[6], 6);
    EXPECT_EQ(pkMeshes->GetAdditionalGeometryData()->GetDataStreamCount(), 4u);
    // The mesh keeps its own space: vertex 1 of every copy is (1, 0, 0).
    EXPECT_EQ(pkMeshes->GetVertices()[4], NiPoint3(1, 0, 0));
}

TEST(SpeedTreeLeaves, EveryCardCornerLiesInTheLeafBound)
{
    auto t = Load(vytest::SmallTree());
    // Raw level 1 leaf positions, checked against the bound that SetupLeafCards computes.
    SpeedTreeGeometry g;
    t->GetGeometry(g, CSpeedTreeRT::GEOMETRY_LEAVES);
    const SpeedTreeLeafLod kLod = g.m_kLeaves.m_pLods[1];
    t->SetupLeafCards(Wind());
    const NiBound& kBound = t->GetLeafBound();
    for (int j = 0; j < kLod.m_iLeafCount; j++)
    {
        const float* p = kLod.m_pfPositions + 3 * j;
        // Two opposite corners per leaf, offset by 2 in x and 1 in y. The 1.0001 factor absorbs
        // float rounding.
        for (NiPoint3 c : {NiPoint3(p[0] - 2, p[1] - 1, p[2]), NiPoint3(p[0] + 2, p[1] + 1, p[2])})
            EXPECT_LE((c - kBound.GetCenter()).Length(), kBound.GetRadius() * 1.0001f);
    }
}

TEST(SpeedTreeLeaves, ALevelPastSixteenBitsIsRefusedNotWrapped)
{
    // 30,000 mesh leaves of three vertices at level 0; 3 at level 1.
    speedtree::TreeDescription d = vytest::SmallTree();
    d.m_kLeafLods = {{30000, {0, 0}, {1}}, {3, {0, 0}, {1}}};
    auto t = Load(d);
    // A rise in the tree log count shows that the oversized level was reported.
    size_t uiLogs = GetTreeLogCount();
    t->SetupLeafMeshes(Wind());
    EXPECT_GT(GetTreeLogCount(), uiLogs);
    // 30000 copies of three vertices make 90000, past 16-bit indices, so level 0 gets no mesh
    // geometry while level 1 still builds its 9 vertices.
    EXPECT_EQ(t->GetLeafMeshGeometry()[0], nullptr);
    ASSERT_NE(t->GetLeafMeshGeometry()[1], nullptr);
    EXPECT_EQ(t->GetLeafMeshData()[1]->GetVertexCount(), 9);
    // No card type in either level: no card geometry arrays at all.
    t->SetupLeafCards(Wind());
    EXPECT_TRUE(t->GetLeafCardGeometry().empty());
    EXPECT_FALSE(t->HasLeafCards());
}

TEST(SpeedTreeLeaves, WithoutLeafAnglesEveryLeafTakesAngleZero)
{
    auto t = Load(vytest::SmallTree());
    // Wind(4, 0) has no leaf angles, so every corner's angle slot is 0.
    t->SetupLeafCards(Wind(4, 0));
    uint32_t n;
    const float* pf = Stream(t->GetLeafCardData()[0], 0, n);
    for (uint32_t v = 0; v < n / 4; v++)
        ASSERT_EQ(pf[4 * v + 2], 0.0f);
}

TEST(SpeedTreeBillboards, QuadStreamsAndTheImageTable)
{
    speedtree::TreeDescription d = vytest::SmallTree();
    d.m_kBillboards = {8, 4};
    auto a = Load(d);
    auto b = Load(vytest::SmallTree());
    // SetupBillboards returns the tree's image count, so a running total gives the next tree its
    // first image: a takes images 0 to 7 and b starts at 8.
    uint32_t uiFirst = a->SetupBillboards(0);
    EXPECT_EQ(uiFirst, 8u);
    EXPECT_EQ(b->SetupBillboards(uiFirst), 4u);

    NiTriShapeData* pkData = b->GetBillboardData();
    EXPECT_EQ(pkData->GetVertexCount(), 4);
    EXPECT_EQ(pkData->GetNormals(), nullptr);
    EXPECT_EQ(pkData->GetTextureSets(), 0);
    EXPECT_EQ(pkData->GetConsistency(), NiGeometryData::VOLATILE);
    EXPECT_TRUE(b->HasBillboards());
    EXPECT_TRUE(b->GetDrawBillboards());
    uint32_t n;
    const float* pf0 = Stream(pkData, 0, n);
    // Stream 0 carries b's first image, 8, and its image count, 4.
    EXPECT_EQ(pf0[2], 8.0f);
    EXPECT_EQ(pf0[3], 4.0f);
    // Default light scalars: 1, 1, 0.5 and the corner number.
    const float* pf1 = Stream(pkData, 1, n);
    EXPECT_EQ(std::vector<float>(pf1 + 12, pf1 + 16), (std::vector<float>{1, 1, 0.5f, 3}));
    const float* pf2 = Stream(pkData, 2, n);
    EXPECT_EQ(pf2[2], 1.0f);
    EXPECT_EQ(pf2[3], b->GetBillboardValue());

    // Image 3 of four in two columns: first corner (1, 0.5), third (0.5, 1).
    const float* pfTable = b->Get360Table();
    // Each image takes four table floats, so image 3 starts at float 12.
    EXPECT_EQ(std::vector<float>(pfTable + 12, pfTable + 16),
              (std::vector<float>{1.0f, 0.5f, 0.5f, -0.5f}));
    uint32_t uiPrefix;
    // The four bytes just before the table read 16, four images times four floats.
    std::memcpy(&uiPrefix, reinterpret_cast<const unsigned char*>(pfTable) - 16, 4);
    EXPECT_EQ(uiPrefix, 16u);
}

TEST(SpeedTreeBillboards, TheLeafShadowCardStandsAtTheLeafBound)
{
    auto t = Load(vytest::SmallTree());
    CSpeedWind kWind = Wind(4, 6);
    t->SetupLeafCards(kWind);
    t->SetupLeafShadowCard(kWind);
    NiTriShapeData* pkCard = t->GetLeafShadowCardData();
    ASSERT_NE(pkCard, nullptr);
    EXPECT_TRUE(t->HasLeafShadow());
    EXPECT_EQ(pkCard->GetVertices()[2], t->GetLeafBound().GetCenter());
    EXPECT_EQ(pkCard->GetTextures()[0], NiPoint2(1, 0));
    uint32_t n;
    const float* pf0 = Stream(pkCard, 0, n);
    EXPECT_EQ(pf0[2], 6.0f);
    EXPECT_EQ(pf0[3], -1.0f);
    // Pivot (0.5, 0.5): corner 0 offsets (0, 0.5 S, 0.5 S), corner 2 the
    // negatives, S = 1.2 times the leaf bound radius.
    float S = t->GetLeafBound().GetRadius() * 1.2f;
    const float* pf2 = Stream(pkCard, 2, n);
    EXPECT_EQ(std::vector<float>(pf2, pf2 + 3), (std::vector<float>{0.0f, 0.5f * S, 0.5f * S}));
    EXPECT_EQ(std::vector<float>(pf2 + 6, pf2 + 9),
              (std::vector<float>{0.0f, -0.5f * S, -0.5f * S}));
    const float* pf3 = Stream(pkCard, 3, n);
    // Stream 3 repeats stream 2's values for all four corners.
    EXPECT_EQ(std::vector<float>(pf3, pf3 + 12), std::vector<float>(pf2, pf2 + 12));
}

} // namespace
