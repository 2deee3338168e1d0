/*
 * Runs CSpeedTreeRT end to end. A tree description is written with WriteTreeFile, loaded with
 * LoadTree and grown with Compute. The cases then inspect the geometry records, bounding box,
 * level answers, error strings and allocator use. Grow wraps the load, wind and compute sequence.
 * Snapshot flattens a grown tree into one float vector so two trees can be compared. Some cases
 * change static settings (wind matrix count, vertex limit, far billboards, allocator) and set them
 * again before finishing, because later cases read the same shared state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "sdk/speedtree/speedtree.h"
#include "tests/support/TreeFixtures.h"

namespace
{

// Calls must come in this order: LoadTree, then SetVertexWindData, then Compute. bComposite goes
// to Compute's third argument; the strip case shows it decides whether bands join into one strip.
// A failed load or compute is recorded as a non-fatal failure, and the tree is still returned.
std::unique_ptr<CSpeedTreeRT> Grow(const speedtree::TreeDescription& t, int32_t iSeed = 7,
                                   bool bComposite = true)
{
    auto pTree = std::make_unique<CSpeedTreeRT>();
    std::vector<uint8_t> kFile = speedtree::WriteTreeFile(t);
    EXPECT_TRUE(pTree->LoadTree(kFile.data(), uint32_t(kFile.size())));
    pTree->SetVertexWindData(true);
    // On failure, the static error text is streamed into the failure message.
    EXPECT_TRUE(pTree->Compute(nullptr, iSeed, bComposite)) << CSpeedTreeRT::GetCurrentError();
    return pTree;
}

// The bytes of every array the records point at, so two trees compare.
std::vector<float> Snapshot(const CSpeedTreeRT& kTree)
{
    SpeedTreeGeometry g;
    kTree.GetGeometry(g);
    std::vector<float> k;
    // Branches and fronds share one layout: a single vertex pool of 3 floats per vertex, plus, per
    // level, a count of strips each with its own length.
    for (const SpeedTreeStripGeometry* s : {&g.m_kBranches, &g.m_kFronds})
    {
        k.insert(k.end(), s->m_pfPositions, s->m_pfPositions + 3 * s->m_iVertexCount);
        for (int l = 0; l < s->m_iLodCount; l++)
            for (int i = 0; i < s->m_piStripCounts[l]; i++)
                for (int j = 0; j < s->m_ppiStripLengths[l][i]; j++)
                    k.push_back(float(s->m_pppuiStrips[l][i][j]));
    }
    for (int l = 0; l < g.m_kLeaves.m_iLodCount; l++)
    {
        const SpeedTreeLeafLod& d = g.m_kLeaves.m_pLods[l];
        k.insert(k.end(), d.m_pfPositions, d.m_pfPositions + 3 * d.m_iLeafCount);
    }
    // The box is ordered min x, y, z then max x, y, z, as the bounds case compares positions
    // against afBox[a] and afBox[3 + a].
    float afBox[6];
    kTree.GetBoundingBox(afBox);
    k.insert(k.end(), afBox, afBox + 6);
    return k;
}

TEST(SpeedTreeKit, GrowingIsAFunctionOfFileAndSeed)
{
    // Two trees from seed 7 must match exactly, and seed 8 must change something.
    auto a = Grow(vytest::SmallTree(), 7);
    auto b = Grow(vytest::SmallTree(), 7);
    auto c = Grow(vytest::SmallTree(), 8);
    EXPECT_EQ(Snapshot(*a), Snapshot(*b));
    EXPECT_NE(Snapshot(*a), Snapshot(*c));
}

TEST(SpeedTreeKit, BranchLevelsShareOnePoolAndCutTheirStripsAsAsked)
{
    // Level 0: trunk + 2 branches, 6 sides, 2 segments, 1 strip. Level 1:
    // trunk + 1 branch, 4 sides, 1 segment, cut in 2. Level 2: no strips.
    auto pTree = Grow(vytest::SmallTree({{6, 2, 2, 1}, {4, 1, 1, 2}, {3, 1, 0, 0}}));
    SpeedTreeGeometry g;
    pTree->GetGeometry(g, CSpeedTreeRT::GEOMETRY_BRANCHES);
    const SpeedTreeStripGeometry& b = g.m_kBranches;
    ASSERT_EQ(b.m_iLodCount, 3);
    // Each limb has (sides + 1) by (segments + 1) vertices. Level 0 gives 3 limbs of 7 by 3 = 63,
    // level 1 gives 2 limbs of 5 by 2 = 20, and level 2 still adds its trunk of 4 by 2 = 8 though
    // it has no strips. The total is 91.
    EXPECT_EQ(b.m_iVertexCount, 3 * 7 * 3 + 2 * 5 * 2 + 4 * 2);
    EXPECT_EQ(b.m_piStripCounts[0], 1);
    EXPECT_EQ(b.m_piStripCounts[1], 2);
    EXPECT_EQ(b.m_piStripCounts[2], 0);
    // Six bands of 14 indices joined by two repeats each.
    EXPECT_EQ(b.m_ppiStripLengths[0][0], 6 * 14 + 5 * 2);
    // Every index of the two levels that have strips must name a vertex inside the one shared
    // pool.
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < b.m_piStripCounts[l]; i++)
            for (int j = 0; j < b.m_ppiStripLengths[l][i]; j++)
                ASSERT_LT(b.m_pppuiStrips[l][i][j], uint32_t(b.m_iVertexCount));
    EXPECT_NE(b.m_pfTangents, nullptr);
    EXPECT_FLOAT_EQ(b.m_fLodValue, 1.0f / 3.0f);

    // Without composite strips every band is a strip of its own.
    auto pLoose = Grow(vytest::SmallTree({{6, 2, 2, 1}}), 7, false);
    pLoose->GetGeometry(g, CSpeedTreeRT::GEOMETRY_BRANCHES);
    // A single level with 6 sides and composite strips off yields six strips, the same six bands
    // that level 0 above joins into one.
    EXPECT_EQ(g.m_kBranches.m_piStripCounts[0], 6);
}

TEST(SpeedTreeKit, WindDataRunsBelowTheMatrixCountAndIsZeroWhenOff)
{
    // The matrix count is static, so it applies to the tree grown next; it is set to 4 again at
    // the end.
    CSpeedTreeRT::SetNumWindMatrices(3);
    auto pTree = Grow(vytest::SmallTree());
    SpeedTreeGeometry g;
    pTree->GetGeometry(g);
    bool bSomeWeight = false;
    for (int v = 0; v < g.m_kBranches.m_iVertexCount; v++)
    {
        // Each vertex carries two wind matrix indices and weights, and both indices must lie below
        // the count of 3.
        EXPECT_LT(g.m_kBranches.m_apucWindMatrices[0][v], 3);
        EXPECT_LT(g.m_kBranches.m_apucWindMatrices[1][v], 3);
        bSomeWeight |= g.m_kBranches.m_apfWindWeights[0][v] > 0.0f;
    }
    EXPECT_TRUE(bSomeWeight);
    CSpeedTreeRT::SetNumWindMatrices(4);

    // kStill never calls SetVertexWindData, so every first weight must be zero.
    CSpeedTreeRT kStill;
    std::vector<uint8_t> kFile = vytest::SmallTreeFile();
    ASSERT_TRUE(kStill.LoadTree(kFile.data(), uint32_t(kFile.size())));
    ASSERT_TRUE(kStill.Compute(nullptr, 1, true));
    kStill.GetGeometry(g);
    for (int v = 0; v < g.m_kBranches.m_iVertexCount; v++)
        ASSERT_EQ(g.m_kBranches.m_apfWindWeights[0][v], 0.0f);
}

TEST(SpeedTreeKit, LeavesTakeTheirPatternAndMeshTypesPointAtTheirMesh)
{
    auto pTree = Grow(vytest::SmallTree());
    SpeedTreeGeometry g;
    pTree->GetGeometry(g, CSpeedTreeRT::GEOMETRY_LEAVES);
    const SpeedTreeLeafGeometry& l = g.m_kLeaves;
    // The small tree has two leaf levels; level 0 holds six leaves whose card types alternate 0,
    // 1, 0, 1 as j % 2.
    ASSERT_EQ(l.m_iLodCount, 2);
    ASSERT_EQ(l.m_pLods[0].m_iLeafCount, 6);
    for (int j = 0; j < 6; j++)
        EXPECT_EQ(l.m_pLods[0].m_pucCardTypes[j], j % 2);
    EXPECT_EQ(l.m_pLods[0].m_afValues[1], 0.5f);
    ASSERT_EQ(l.m_iCardTypeCount, 2);
    // Card type 0 has no mesh. Type 1 points at a mesh of 3 indices, the single triangle that the
    // file reader also checks.
    EXPECT_EQ(l.m_pCardTypes[0].m_pMesh, nullptr);
    ASSERT_NE(l.m_pCardTypes[1].m_pMesh, nullptr);
    EXPECT_EQ(l.m_pCardTypes[1].m_pMesh->m_iIndexCount, 3);
}

TEST(SpeedTreeKit, BoundsFollowTheGeometryOrThePinnedBoxScaledBySize)
{
    auto pTree = Grow(vytest::SmallTree());
    float afBox[6];
    pTree->GetBoundingBox(afBox);
    SpeedTreeGeometry g;
    pTree->GetGeometry(g);
    for (int v = 0; v < g.m_kBranches.m_iVertexCount; v++)
        for (int a = 0; a < 3; a++)
        {
            ASSERT_GE(g.m_kBranches.m_pfPositions[3 * v + a], afBox[a]);
            ASSERT_LE(g.m_kBranches.m_pfPositions[3 * v + a], afBox[3 + a]);
        }
    // The billboard height equals the box's y span, so height runs along y.
    EXPECT_FLOAT_EQ(afBox[4] - afBox[1], g.m_kBillboard.m_fHeight);

    speedtree::TreeDescription t = vytest::SmallTree();
    // With m_bHasBounds set, the pinned box is returned exactly instead of one taken from the
    // geometry.
    t.m_bHasBounds = true;
    const float kPinned[6] = {-1, -2, 0, 1, 2, 4};
    std::memcpy(t.m_afBounds, kPinned, sizeof kPinned);
    auto pPinned = Grow(t);
    pPinned->GetBoundingBox(afBox);
    for (int a = 0; a < 6; a++)
        EXPECT_EQ(afBox[a], kPinned[a]);

    // Size 20 for a trunk of 10 doubles everything.
    auto pBig = std::make_unique<CSpeedTreeRT>();
    std::vector<uint8_t> kFile = speedtree::WriteTreeFile(t);
    ASSERT_TRUE(pBig->LoadTree(kFile.data(), uint32_t(kFile.size())));
    pBig->SetTreeSize(20.0f, 0.0f);
    ASSERT_TRUE(pBig->Compute(nullptr, 1, true));
    pBig->GetBoundingBox(afBox);
    // Each pinned value is doubled; a min z of 0 stays 0.
    for (int a = 0; a < 6; a++)
        EXPECT_EQ(afBox[a], 2.0f * kPinned[a]);
}

TEST(SpeedTreeKit, BillboardImagesAreAtlasCells)
{
    auto pTree = Grow(vytest::SmallTree());
    SpeedTreeGeometry g;
    pTree->GetGeometry(g, CSpeedTreeRT::GEOMETRY_BILLBOARDS);
    ASSERT_EQ(g.m_kBillboard.m_iImageCount, 4);
    // Four images two a row: image 3 is the lower right cell, its first
    // corner at (1, 0.5), its third at (0.5, 1).
    const float* pfImage = g.m_kBillboard.m_pfImages + 3 * 8;
    EXPECT_EQ(pfImage[0], 1.0f);
    EXPECT_EQ(pfImage[1], 0.5f);
    EXPECT_EQ(pfImage[4], 0.5f);
    EXPECT_EQ(pfImage[5], 1.0f);
}

TEST(SpeedTreeKit, DeletingGeometryKeepsBoundsAndLevelAnswers)
{
    auto pTree = Grow(vytest::SmallTree());
    float afBefore[6], afAfter[6];
    pTree->GetBoundingBox(afBefore);
    // The four deletions empty the branch, frond and leaf records. The billboard images, the
    // bounding box and the level answers all still come back unchanged.
    pTree->DeleteBranchGeometry();
    pTree->DeleteFrondGeometry();
    pTree->DeleteLeafGeometry();
    pTree->DeleteTransientData();
    SpeedTreeGeometry g;
    pTree->GetGeometry(g);
    EXPECT_EQ(g.m_kBranches.m_iLodCount, 0);
    EXPECT_EQ(g.m_kBranches.m_iVertexCount, 0);
    EXPECT_EQ(g.m_kFronds.m_iLodCount, 0);
    EXPECT_EQ(g.m_kLeaves.m_iLodCount, 0);
    EXPECT_EQ(g.m_kBillboard.m_iImageCount, 4);
    pTree->GetBoundingBox(afAfter);
    EXPECT_EQ(std::memcmp(afBefore, afAfter, sizeof afBefore), 0);
    SpeedTreeLodValues v;
    // At full detail the branch level is 0 even with no branch geometry left.
    pTree->GetLodValues(v, 1.0f);
    EXPECT_EQ(v.m_iBranchLod, 0);
}

TEST(SpeedTreeKit, LevelAnswersFollowTheDocumentedCurve)
{
    // Billboard start 0.25; two branch levels, one frond level, two leaf
    // levels.
    auto pTree = Grow(vytest::SmallTree());
    // One row per lod input: the branch level and alpha, the two leaf slots with their alphas, and
    // the billboard fade. Alphas run between 84 and 255, and 169.5 is their midpoint.
    struct Case
    {
        float fLod;
        int32_t iBranch;
        float fBranchAlpha;
        int32_t aiLeaf[2];
        float afLeafAlpha[2];
        float fFade;
    };
    // Above the billboard start, lod maps to x = (lod - 0.25) / 0.75. For example, 0.8125 gives
    // 0.5625 / 0.75 = 0.75. At 0.125, halfway from the start down to 0, the fade is 0.5. Inputs
    // above 1 and NaN give the same answers as 1, and -1 marks an empty leaf slot.
    const Case kCases[] = {
        {1.0f, 0, 84.0f, {0, 1}, {84.0f, 255.0f}, 0.0f},
        // x = 0.75: t = 0.5, leaf slot 0 half dissolved, slot 1 half in.
        {0.8125f, 0, 84.0f, {0, 1}, {169.5f, 169.5f}, 0.0f},
        {0.5f, 1, 84.0f, {1, -1}, {84.0f, -1.0f}, 0.0f},
        {0.25f, 1, 84.0f, {1, -1}, {84.0f, -1.0f}, 0.0f},
        // Below the start: last levels dissolving, billboard in.
        {0.125f, 1, 169.5f, {1, -1}, {169.5f, -1.0f}, 0.5f},
        {2.0f, 0, 84.0f, {0, 1}, {84.0f, 255.0f}, 0.0f},
        {std::nanf(""), 0, 84.0f, {0, 1}, {84.0f, 255.0f}, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SpeedTreeLodValues v;
        pTree->GetLodValues(v, c.fLod);
        EXPECT_EQ(v.m_iBranchLod, c.iBranch) << c.fLod;
        EXPECT_FLOAT_EQ(v.m_fBranchAlpha, c.fBranchAlpha) << c.fLod;
        EXPECT_EQ(v.m_iFrondLod, 0) << c.fLod;
        EXPECT_EQ(v.m_aiLeafLods[0], c.aiLeaf[0]) << c.fLod;
        EXPECT_EQ(v.m_aiLeafLods[1], c.aiLeaf[1]) << c.fLod;
        EXPECT_FLOAT_EQ(v.m_afLeafAlphas[0], c.afLeafAlpha[0]) << c.fLod;
        EXPECT_FLOAT_EQ(v.m_afLeafAlphas[1], c.afLeafAlpha[1]) << c.fLod;
        EXPECT_FLOAT_EQ(v.m_fBillboardFade, c.fFade) << c.fLod;
    }

    // With far billboards off, the same input gives no fade and the branch alpha stays at 84. The
    // setting is turned back on afterward.
    CSpeedTreeRT::SetFarBillboards(false);
    SpeedTreeLodValues v;
    pTree->GetLodValues(v, 0.125f);
    EXPECT_EQ(v.m_fBillboardFade, 0.0f);
    EXPECT_EQ(v.m_fBranchAlpha, 84.0f);
    CSpeedTreeRT::SetFarBillboards(true);

    // A tree without fronds leaves the frond values as the caller set them.
    speedtree::TreeDescription t = vytest::SmallTree();
    t.m_kFrondLods.clear();
    auto pBare = Grow(t);
    SpeedTreeLodValues w;
    pBare->GetLodValues(w, 1.0f);
    // w is not filled for fronds, so -1 here is what it held before the call.
    EXPECT_EQ(w.m_iFrondLod, -1);
    EXPECT_EQ(w.m_fFrondAlpha, -1.0f);
}

TEST(SpeedTreeKit, FailuresAreReportedInTheKitsWords)
{
    CSpeedTreeRT kTree;
    // Compute before any LoadTree fails. Errors are read back through the static GetCurrentError
    // as "Method - failed [reason]".
    EXPECT_FALSE(kTree.Compute(nullptr, 1, true));
    EXPECT_EQ(CSpeedTreeRT::GetCurrentError(), "Compute - failed [no tree loaded]");
    const uint8_t kJunk[] = {1, 2, 3};
    EXPECT_FALSE(kTree.LoadTree(kJunk, sizeof kJunk));
    EXPECT_EQ(CSpeedTreeRT::GetCurrentError(), "LoadTree - failed [not a tree file]");

    speedtree::TreeDescription t = vytest::SmallTree();
    // A zero trunk height still loads, but Compute refuses it.
    t.m_kTrunk.m_fHeight = 0.0f;
    std::vector<uint8_t> kFile = speedtree::WriteTreeFile(t);
    ASSERT_TRUE(kTree.LoadTree(kFile.data(), uint32_t(kFile.size())));
    EXPECT_FALSE(kTree.Compute(nullptr, 1, true));
    EXPECT_EQ(CSpeedTreeRT::GetCurrentError(), "Compute - failed [trunk without height]");

    kFile = vytest::SmallTreeFile();
    ASSERT_TRUE(kTree.LoadTree(kFile.data(), uint32_t(kFile.size())));
    // A limit of 100 vertices is below what the small tree needs. Once the limit is raised back to
    // 4u << 20, the same loaded tree computes, so a failed Compute does not unload it.
    CSpeedTreeRT::SetVertexLimit(100);
    EXPECT_FALSE(kTree.Compute(nullptr, 1, true));
    EXPECT_EQ(CSpeedTreeRT::GetCurrentError(), "Compute - failed [more vertices than the limit]");
    CSpeedTreeRT::SetVertexLimit(4u << 20);
    EXPECT_TRUE(kTree.Compute(nullptr, 1, true));
}

// An allocator that counts what it hands out and can be told to refuse.
class CountingAllocator : public CSpeedTreeAllocator
{
public:
    // A refusing allocator returns null. Otherwise it uses aligned new and records each block's
    // alignment so Free can release it with the matching aligned delete.
    void* Alloc(size_t uiSize, size_t uiAlignment) override
    {
        if (m_bRefuse)
            return nullptr;
        void* p = ::operator new(uiSize, std::align_val_t(uiAlignment));
        m_kLive[p] = uiAlignment;
        return p;
    }
    void Free(void* p) override
    {
        auto it = m_kLive.find(p);
        // A pointer the allocator never handed out fails the case, and the early return frees
        // nothing.
        ASSERT_NE(it, m_kLive.end());
        ::operator delete(p, std::align_val_t(it->second));
        m_kLive.erase(it);
    }
    std::map<void*, size_t> m_kLive;
    bool m_bRefuse = false;
};

TEST(SpeedTreeKit, MemoryGoesThroughTheInstalledAllocatorAndIsCounted)
{
    CountingAllocator kAllocator;
    int64_t iBefore = CSpeedTreeRT::GetMemoryInUse();
    CSpeedTreeRT::SetAllocator(&kAllocator);
    // GetMemoryInUse must grow by more than the object's own size once the tree is loaded and
    // computed through the installed allocator.
    auto* pTree = new CSpeedTreeRT;
    std::vector<uint8_t> kFile = vytest::SmallTreeFile();
    ASSERT_TRUE(pTree->LoadTree(kFile.data(), uint32_t(kFile.size())));
    ASSERT_TRUE(pTree->Compute(nullptr, 1, true));
    EXPECT_GT(kAllocator.m_kLive.size(), 3u);
    EXPECT_GT(CSpeedTreeRT::GetMemoryInUse(), iBefore + int64_t(sizeof(CSpeedTreeRT)));

    // A block made before the allocator changes goes back where it came
    // from.
    CSpeedTreeRT::SetAllocator(nullptr);
    void* pBlock = CSpeedTreeRT::Allocate(100, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pBlock) % 64, 0u);
    delete pTree;
    EXPECT_TRUE(kAllocator.m_kLive.empty());
    // Releasing that last block brings the count back to its starting value.
    CSpeedTreeRT::Release(pBlock);
    EXPECT_EQ(CSpeedTreeRT::GetMemoryInUse(), iBefore);

    kAllocator.m_bRefuse = true;
    CSpeedTreeRT::SetAllocator(&kAllocator);
    try
    {
        // With a refusing allocator, Allocate throws std::bad_alloc whose text is "bad
        // allocation".
        CSpeedTreeRT::Allocate(16);
        ADD_FAILURE() << "no error raised";
    }
    catch (const std::bad_alloc& e)
    {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    CSpeedTreeRT::SetAllocator(nullptr);
    // The refused request leaves the memory count unchanged.
    EXPECT_EQ(CSpeedTreeRT::GetMemoryInUse(), iBefore);
}

} // namespace
