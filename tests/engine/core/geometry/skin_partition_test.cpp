// Skin partitioning: the worked cases, then invariants on random skinned
// grids.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "engine/core/geometry/NiSkinPartition.h"
#include "tests/engine/core/geometry/GeometryTestUtil.h"
#include "tests/engine/core/geometry/SkinnedMeshFixture.h"

using namespace geomtest;

namespace
{
// Geometry startup runs before each test, including the ones that deep-copy partitions through a
// stream.
class SkinPartitions : public ::testing::Test
{
protected:
    void SetUp() override { NiGeometryStartup(); }
};

// Skin data from per-bone weight lists.
NiSkinDataPtr Skin(const std::vector<std::vector<NiSkinData::BoneVertData>>& kBones)
{
    NiSkinData::BoneData* pk = new NiSkinData::BoneData[kBones.size()];
    for (size_t b = 0; b < kBones.size(); b++)
    {
        pk[b].m_usVerts = (uint16_t)kBones[b].size();
        // One spare entry is allocated beyond the copied weights; m_usVerts counts only the copied
        // ones.
        pk[b].m_pkBoneVertData = new NiSkinData::BoneVertData[kBones[b].size() + 1];
        std::copy(kBones[b].begin(), kBones[b].end(), pk[b].m_pkBoneVertData);
    }
    // The bone count comes from the outer list, and the transform is the identity.
    return new NiSkinData((uint32_t)kBones.size(), pk, NiTransform());
}

NiTriShapeDataPtr Mesh(std::initializer_list<NiPoint3> kVerts,
                       std::initializer_list<uint16_t> kList)
{
    // The triangle count is the list size divided by 3, so the lists must come in whole triples.
    return new NiTriShapeData((uint16_t)kVerts.size(), Points(kVerts), nullptr, nullptr, nullptr, 0,
                              0, (uint16_t)(kList.size() / 3), Indices(kList));
}
} // namespace

TEST_F(SkinPartitions, EmitterCallPadsBonesWithBoneZero)
{
    NiTriShapeDataPtr spMesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    NiSkinDataPtr spSkin = Skin({{{0, 1.0f}}, {{1, 1.0f}}, {{2, 1.0f}}});
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    // The arguments give bones per partition, bones per vertex and whether to build the palette
    // form; false leaves the palette null, as checked below.
    ASSERT_TRUE(spParts->MakePartitions(spMesh, spSkin, 4, 4, false));
    ASSERT_EQ(spParts->GetPartitionCount(), 1u);
    const NiSkinPartition::Partition& k = spParts->GetPartitions()[0];
    // Only bones 0 to 2 are used, but the partition is padded to 4 bones, and the spare slot 3
    // holds bone 0.
    EXPECT_EQ(k.m_usBones, 4);
    EXPECT_EQ(k.m_pusBones[3], 0);
    EXPECT_EQ(k.m_usBonesPerVertex, 4);
    EXPECT_EQ(k.m_pucBonePalette, nullptr);
    EXPECT_EQ(k.m_usStrips, 0);
    // Vertex 1 weighs bone 1 fully, in partition bone order.
    EXPECT_EQ(k.m_pfWeights[1 * 4 + 1], 1.0f);
    EXPECT_EQ(k.m_pfWeights[1 * 4 + 0], 0.0f);
}

TEST_F(SkinPartitions, WeakestBonesLeaveATriangleAndItsCopies)
{
    // Three corners with two bones each (six in all); vertex 3 sits where
    // vertex 0 is, with the same bones, and loses them too; vertex 4 sits
    // there with other bones and keeps them.
    NiTriShapeDataPtr spMesh =
        Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2, 3, 4, 1});
    NiSkinDataPtr spSkin = Skin({{{0, 0.9f}, {3, 0.9f}, {4, 0.2f}},
                                 {{0, 0.1f}, {3, 0.1f}},
                                 {{1, 0.8f}},
                                 {{1, 0.2f}, {4, 0.8f}},
                                 {{2, 0.7f}},
                                 {{2, 0.3f}}});
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    ASSERT_TRUE(spParts->MakePartitions(spMesh, spSkin, 4, 4, false));
    // The two weakest of triangle 0 are bone 1 (0.1) and bone 3 (0.2).
    auto BonesOf = [&](uint16_t usVertex)
    {
        std::set<uint16_t> kBones;
        for (uint32_t p = 0; p < spParts->GetPartitionCount(); p++)
        {
            const NiSkinPartition::Partition& k = spParts->GetPartitions()[p];
            for (uint16_t v = 0; v < k.m_usVertices; v++)
            {
                if (k.m_pusVertexMap[v] != usVertex)
                    continue;
                for (uint16_t b = 0; b < k.m_usBones; b++)
                    if (k.m_pfWeights[v * k.m_usBonesPerVertex + b] > 0.0f)
                        kBones.insert(k.m_pusBones[b]);
            }
        }
        return kBones;
    };
    // Vertex 0 loses bone 1 (0.1); vertex 3 shares vertex 0's position and bones and loses bone 1
    // too; vertex 4 keeps bones 0 (0.2) and 3 (0.8); and vertex 1 loses bone 3 (0.2), which leaves
    // bone 2.
    EXPECT_EQ(BonesOf(0), (std::set<uint16_t>{0}));
    EXPECT_EQ(BonesOf(3), (std::set<uint16_t>{0}));
    EXPECT_EQ(BonesOf(4), (std::set<uint16_t>{0, 3}));
    EXPECT_EQ(BonesOf(1), (std::set<uint16_t>{2}));

    // A corner that hangs on a removed bone alone makes it fail: with two
    // bones per partition and three corners on one bone each, the first of
    // the equally weak bones goes and takes corner 0's only bone.
    NiTriShapeDataPtr spTri = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    NiSkinPartitionPtr spFail = new NiSkinPartition;
    EXPECT_FALSE(
        spFail->MakePartitions(spTri, Skin({{{0, 1.0f}}, {{1, 1.0f}}, {{2, 1.0f}}}), 2, 2, false));
    // A failed call leaves no partitions behind.
    EXPECT_EQ(spFail->GetPartitionCount(), 0u);
}

// Partitions whose count and bones follow from the merge order, worked by
// hand. One bone per corner, so a triangle's set is its corners' bones.
TEST_F(SkinPartitions, SetsMergeByMostSharedBonesFirstPairFirst)
{
    struct Expected
    {
        // These are the partition's bones, its map from local to source vertices, and its
        // triangles in local indices, each compared in exact order.
        std::vector<uint16_t> kBones, kVertexMap, kTriangles;
    };
    struct Case
    {
        const char* pcWhat;
        uint16_t usVertices;
        std::vector<uint16_t> kList;
        std::vector<std::vector<NiSkinData::BoneVertData>> kBones;
        uint8_t ucPerPartition;
        std::vector<Expected> kExpected;
    };
    const Case kCases[] = {
        // {0,1,2} {2,3} {3,4} {4,5} {5,6}, four bones a partition:
        // {0,1,2}+{2,3} -> {0,1,2,3}, {5,6} moving into the freed place;
        // {5,6}+{4,5} -> {4,5,6}; then +{3,4} -> {3,4,5,6}; the two left make
        // seven bones. Never merging would leave five partitions.
        {"a chain",
         10,
         {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 7},
         {{{0, 1.0f}},
          {{1, 1.0f}},
          {{2, 1.0f}},
          {{3, 1.0f}, {4, 1.0f}},
          {{5, 1.0f}, {6, 1.0f}},
          {{7, 1.0f}, {8, 1.0f}},
          {{9, 1.0f}}},
         4,
         {{{0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 3, 4}},
          {{3, 4, 5, 6}, {4, 5, 6, 7, 8, 9}, {0, 1, 2, 2, 3, 4, 4, 5, 3}}}},
        // {0,1} {1,2} {2,3}, three bones a partition: both pairs that fit
        // share one bone, and the first, {0,1}+{1,2}, wins; {2,3} stays
        // (padded with bone 0). The last pair would give {0,1} and {1,2,3}.
        {"a tie",
         6,
         {0, 1, 2, 2, 3, 1, 3, 4, 5},
         {{{0, 1.0f}}, {{1, 1.0f}, {2, 1.0f}}, {{3, 1.0f}, {4, 1.0f}}, {{5, 1.0f}}},
         3,
         {{{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 2, 3, 1}}, {{2, 3, 0}, {3, 4, 5}, {0, 1, 2}}}},
    };
    for (const Case& c : kCases)
    {
        NiPoint3* pkPoints = new NiPoint3[c.usVertices];
        for (uint16_t v = 0; v < c.usVertices; v++)
            pkPoints[v] = NiPoint3(float(v), 0, 0);
        uint16_t* pusList = NiAllocArray<uint16_t>(c.kList.size());
        std::copy(c.kList.begin(), c.kList.end(), pusList);
        NiTriShapeDataPtr spMesh =
            new NiTriShapeData(c.usVertices, pkPoints, nullptr, nullptr, nullptr, 0, 0,
                               (uint16_t)(c.kList.size() / 3), pusList);
        NiSkinPartitionPtr spParts = new NiSkinPartition;
        // The palette is off, so the bone count per partition is also the weight count per vertex.
        ASSERT_TRUE(spParts->MakePartitions(spMesh, Skin(c.kBones), c.ucPerPartition,
                                            c.ucPerPartition, false))
            << c.pcWhat;
        ASSERT_EQ(spParts->GetPartitionCount(), c.kExpected.size()) << c.pcWhat;
        for (uint32_t p = 0; p < c.kExpected.size(); p++)
        {
            const NiSkinPartition::Partition& k = spParts->GetPartitions()[p];
            const Expected& e = c.kExpected[p];
            EXPECT_EQ(std::vector<uint16_t>(k.m_pusBones, k.m_pusBones + k.m_usBones), e.kBones)
                << c.pcWhat << " " << p;
            EXPECT_EQ(std::vector<uint16_t>(k.m_pusVertexMap, k.m_pusVertexMap + k.m_usVertices),
                      e.kVertexMap)
                << c.pcWhat << " " << p;
            EXPECT_EQ(std::vector<uint16_t>(k.m_pusTriList, k.m_pusTriList + 3 * k.m_usTriangles),
                      e.kTriangles)
                << c.pcWhat << " " << p;
        }
    }
}

TEST_F(SkinPartitions, PaletteFormKeepsTheStrongestRescaled)
{
    NiTriShapeDataPtr spMesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 0, 1});
    NiSkinDataPtr spSkin =
        Skin({{{0, 0.5f}, {1, 1.0f}, {2, 1.0f}}, {{0, 0.3f}}, {{0, 0.1f}}, {{0, 0.1f}}});
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    ASSERT_TRUE(spParts->MakePartitions(spMesh, spSkin, 4, 2, true));
    ASSERT_EQ(spParts->GetPartitionCount(), 1u);
    const NiSkinPartition::Partition& k = spParts->GetPartitions()[0];
    // Triangle (0,0,1) repeats a vertex and is not placed in any partition, so only triangle 0
    // remains.
    EXPECT_EQ(k.m_usTriangles, 1); // the degenerate one belongs nowhere
    EXPECT_EQ(k.m_usBonesPerVertex, 2);
    ASSERT_EQ(k.m_pusVertexMap[0], 0);
    // Vertex 0 keeps its two strongest weights, 0.5 and 0.3, which sum to 0.8. Rescaled, they
    // become 0.5/0.8 = 0.625 and 0.3/0.8 = 0.375.
    EXPECT_NEAR(k.m_pfWeights[0], 0.625f, 1e-6);
    EXPECT_NEAR(k.m_pfWeights[1], 0.375f, 1e-6);
    // The palette maps each vertex's weight slot to a slot in the partition's bone list, which
    // then names the skin bone.
    EXPECT_EQ(k.m_pusBones[k.m_pucBonePalette[0]], 0);
    EXPECT_EQ(k.m_pusBones[k.m_pucBonePalette[1]], 1);
}

TEST_F(SkinPartitions, BadWeightsAreSkippedAndZeroSumsKept)
{
    NiTriShapeDataPtr spMesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // Vertex 0's only weight is 0, and vertex 40 lies past the three vertices and is skipped.
    NiSkinDataPtr spSkin = Skin({{{0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {40, 1.0f}}});
    NiSkinPartitionPtr spParts = new NiSkinPartition;
    ASSERT_TRUE(spParts->MakePartitions(spMesh, spSkin, 4, 4, false));
    const NiSkinPartition::Partition& k = spParts->GetPartitions()[0];
    // A vertex whose weights sum to zero keeps a weight of 0 and does not become NaN from
    // rescaling.
    EXPECT_EQ(k.m_pfWeights[0], 0.0f);
    EXPECT_FALSE(std::isnan(k.m_pfWeights[0]));
    spSkin->FreeVertexWeights();
    NiSkinPartitionPtr spFreed = new NiSkinPartition;
    // Partitioning still succeeds after the skin data's weights are freed.
    EXPECT_TRUE(spFreed->MakePartitions(spMesh, spSkin, 4, 4, false));
}

TEST_F(SkinPartitions, RandomGridsKeepTheInvariants)
{
    struct Case
    {
        uint32_t uiCells, uiBones, uiInfluences;
        uint8_t ucPerPartition, ucPerVertex;
    };
    const Case akCases[] = {{6, 12, 3, 4, 4},
                            {10, 30, 4, 8, 3},
                            {12, 60, 4, 20, 4},
                            {8, 5, 2, 6, 2},
                            {9, 40, 4, 12, 4}};
    // The seed goes up by one per case, so each case gets its own grid and every run builds the
    // same grids.
    uint32_t uiSeed = 7;
    for (const Case& c : akCases)
    {
        SkinnedGrid kGrid = MakeSkinnedGrid(c.uiCells, c.uiBones, c.uiInfluences, uiSeed++);
        NiSkinPartitionPtr spParts = new NiSkinPartition;
        ASSERT_TRUE(spParts->MakePartitions(kGrid.spData, kGrid.spSkin, c.ucPerPartition,
                                            c.ucPerVertex, true));
        // For each source vertex, this holds the set of bones the skin data gives it, against
        // which the partitions' weighted bones are checked.
        std::vector<std::set<uint16_t>> kInfluences(kGrid.spData->GetVertexCount());
        for (uint32_t b = 0; b < kGrid.spSkin->GetBoneCount(); b++)
        {
            const NiSkinData::BoneData& kBone = kGrid.spSkin->GetBoneData()[b];
            for (uint16_t w = 0; w < kBone.m_usVerts; w++)
                kInfluences[kBone.m_pkBoneVertData[w].m_usVert].insert((uint16_t)b);
        }
        const uint16_t* pusList = kGrid.spData->GetTriList();
        // Multisets compare the triangles with repeats counted, so each source triangle must
        // appear exactly once across all partitions, with its corner order kept.
        std::multiset<std::array<uint16_t, 3>> kExpected, kFound;
        for (uint32_t t = 0; t < kGrid.spData->GetTriangleCount(); t++)
            kExpected.insert({pusList[3 * t], pusList[3 * t + 1], pusList[3 * t + 2]});
        for (uint32_t p = 0; p < spParts->GetPartitionCount(); p++)
        {
            const NiSkinPartition::Partition& k = spParts->GetPartitions()[p];
            EXPECT_LE(k.m_usBones, std::max(c.ucPerPartition, c.ucPerVertex));
            // When the two limits are equal, each vertex stores a weight for every partition bone;
            // otherwise it stores only the per-vertex limit.
            EXPECT_EQ(k.m_usBonesPerVertex,
                      c.ucPerPartition == c.ucPerVertex ? k.m_usBones : c.ucPerVertex);
            for (uint16_t v = 0; v < k.m_usVertices; v++)
            {
                float fSum = 0.0f;
                uint32_t uiUsed = 0;
                for (uint16_t w = 0; w < k.m_usBonesPerVertex; w++)
                {
                    float fWeight = k.m_pfWeights[v * k.m_usBonesPerVertex + w];
                    uint8_t ucSlot = k.m_pucBonePalette[v * k.m_usBonesPerVertex + w];
                    ASSERT_LT(ucSlot, k.m_usBones);
                    fSum += fWeight;
                    if (fWeight <= 0.0f)
                        continue;
                    uiUsed++;
                    // A weighted bone is one the skin data gives this vertex.
                    EXPECT_TRUE(kInfluences[k.m_pusVertexMap[v]].count(k.m_pusBones[ucSlot]));
                }
                // Each vertex's stored weights must sum to 1, and at most the per-vertex limit may
                // be positive.
                EXPECT_NEAR(fSum, 1.0f, 1e-4);
                EXPECT_LE(uiUsed, c.ucPerVertex);
            }
            for (uint16_t t = 0; t < k.m_usTriangles; t++)
            {
                std::array<uint16_t, 3> kTri;
                for (int i = 0; i < 3; i++)
                {
                    ASSERT_LT(k.m_pusTriList[3 * t + i], k.m_usVertices);
                    kTri[i] = k.m_pusVertexMap[k.m_pusTriList[3 * t + i]];
                }
                kFound.insert(kTri);
            }
        }
        EXPECT_EQ(kFound, kExpected);
        // The partitions survive a file.
        NiObjectPtr spCopy = spParts->CreateDeepCopy();
        ASSERT_TRUE(spCopy);
        // The partitions are compared after a round trip through a stream.
        EXPECT_TRUE(spCopy->IsEqual(spParts));
    }
}
