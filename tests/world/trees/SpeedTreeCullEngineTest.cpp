/*
 * Tests CSpeedTreeCullEngine over small forests. The Forest fixture places instances at ground
 * positions over trees with one fixed box, and Init lays a grid of cells over the forest bounds.
 * SetCamera or SetFrustumFromCamera sets the planes, and Cull then sorts cells and instances by
 * view and by distance. The tests follow the order Plant, Init, camera, Cull, then read the
 * instances each base tree hands out, the cell data or the billboard meshes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/scene/NiCullingProcess.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/SpeedTreeCullEngine.h"
#include "world/trees/SpeedTreeInstance.h"

namespace
{

using Engine = CSpeedTreeCullEngine;

// The six floats are min x, y, z followed by max x, y, z; for example, index 4 is the maximum y.
speedtree::TreeDescription Boxed(const float (&afBox)[6])
{
    speedtree::TreeDescription d = vytest::SmallTree();
    d.m_bHasBounds = true;
    std::memcpy(d.m_afBounds, afBox, sizeof afBox);
    return d;
}

// Rows of a world-to-clip matrix whose six planes hold every point with
// |x|, |y| and |z| up to 200.
const float kWide[16] = {0.005f, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0, 1};

// A forest of instances at given ground positions over trees with the
// box (-1, 0, -1)-(1, 10, 1).
class Forest : public ::testing::Test
{
protected:
    // Tree 1 is built from "field_kusa.spt" and any other tree from "oak.spt". Instance i uses
    // tree i % count, so with two trees the even instances are tree 0 and the odd ones tree 1.
    void Plant(std::initializer_list<std::pair<float, float>> kAt, int iTrees = 1)
    {
        CSpeedWind kWind = treetest::Wind();
        for (int t = 0; t < iTrees; t++)
            m_kTrees.push_back(treetest::Build(Boxed({-1, 0, -1, 1, 10, 1}), kWind,
                                               t == 1 ? "field_kusa.spt" : "oak.spt", t));
        // The vector is sized once before placing, because the engine keeps pointers into it:
        // HandOut returns &m_kInstances[2].
        m_kInstances.assign(kAt.size(), SpeedTreeInstance());
        size_t i = 0;
        for (auto [x, z] : kAt)
        {
            SpeedTreeStfInstance kLine;
            kLine.m_fX = x;
            kLine.m_fZ = z;
            SpeedTreeInstance& k = m_kInstances[i];
            k.Place(m_kTrees[i % m_kTrees.size()].m_pkWrapper.get(), kLine);
            i++;
        }
        // Geometry is created only after every instance has been placed.
        for (SpeedTreeInstance& k : m_kInstances)
            k.CreateGeometry(nullptr);
    }
    bool Init(Engine& e, bool bShadow = false)
    {
        // The grid is 10 by 10, so there are 100 cells.
        return e.Init(m_kInstances.data(), int32_t(m_kInstances.size()), int32_t(m_kTrees.size()),
                      10, 10, bShadow);
    }
    void Look(Engine& e, NiPoint3 kEye = NiPoint3(50, 20, -50))
    {
        // The default eye and kWide keep the whole forest inside the planes.
        e.SetCamera(kEye, NiPoint3(0, 1, 0), NiPoint3(1, 0, 0), NiPoint3(0, 0, -1), kWide);
    }
    std::vector<SpeedTreeInstance*> HandOut(Engine& e, int32_t iTree)
    {
        std::vector<SpeedTreeInstance*> k;
        // BeginTree gives the first instance of the tree and NextInstance the rest; both return
        // null at the end.
        for (SpeedTreeInstance* p = e.BeginTree(iTree); p; p = e.NextInstance())
            k.push_back(p);
        return k;
    }

    std::vector<treetest::Tree> m_kTrees;
    std::vector<SpeedTreeInstance> m_kInstances;
};

TEST_F(Forest, CellsOfAPositionAndBadGrids)
{
    // Bounds x and z from 0 to 100.
    Plant({{1, 1}, {99, 99}});
    Engine e;
    ASSERT_TRUE(Init(e));
    const float* b = e.GetForestBounds();
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[3], 100.0f);
    const struct
    {
        float x;
        int32_t iColumn;
    } kCases[] = {{100.0f, 9}, {-5.0f, 0}, {99.99f, 9}, {50.0f, 5}, {0.0f, 0}, {std::nanf(""), 0}};
    for (auto c : kCases)
        EXPECT_EQ(e.GetCell(c.x, 50.0f), 5 * 10 + c.iColumn) << c.x;
    // A z of 1e30 clamps to the last row, 9.
    EXPECT_EQ(e.GetCell(50.0f, 1e30f), 9 * 10 + 5);

    Engine f;
    // Refused are a grid of one row or one column, no instances, no trees and a null array. A
    // refused Init leaves no cells and rows at -1.
    EXPECT_FALSE(f.Init(m_kInstances.data(), 2, 1, 1, 10, false));
    EXPECT_FALSE(f.Init(m_kInstances.data(), 2, 1, 10, 1, false));
    EXPECT_FALSE(f.Init(m_kInstances.data(), 0, 1, 10, 10, false));
    EXPECT_FALSE(f.Init(m_kInstances.data(), 2, 0, 10, 10, false));
    EXPECT_FALSE(f.Init(nullptr, 2, 1, 10, 10, false));
    EXPECT_EQ(f.GetCells(), nullptr);
    EXPECT_EQ(f.GetRows(), -1);
}

TEST_F(Forest, CellSpheresAndTheKitMemoryOfTheGrid)
{
    Plant({{1, 1}, {99, 99}, {2, 2}});
    // The grid is counted in the kit's memory counter, and destroying the engine brings the
    // counter back to its starting value.
    int64_t iBefore = CSpeedTreeRT::GetMemoryInUse();
    {
        Engine e;
        ASSERT_TRUE(Init(e));
        EXPECT_GE(CSpeedTreeRT::GetMemoryInUse() - iBefore, int64_t(100 * sizeof(Engine::SCell)));
        // Cell 55 is row 5, column 5, with no instances and first index -1.
        const Engine::SCell& kEmpty = e.GetCells()[55];
        EXPECT_TRUE(kEmpty.m_kInstances.empty());
        EXPECT_EQ(kEmpty.m_afCentre[1], 49.5f);
        EXPECT_EQ(kEmpty.m_kFirstIndex, std::vector<int32_t>{-1});
        const Engine::SCell& kFull = e.GetCells()[0];
        // Cell 0 holds the instances at (1, 1) and (2, 2).
        EXPECT_EQ(kFull.m_kInstances.size(), 2u);
        EXPECT_EQ(kFull.m_kFirstIndex, std::vector<int32_t>{0});
        // The cell's grid square, grown in y by the trees: 0 to 10.
        EXPECT_EQ(kFull.m_afBox[3], 10.0f);
        EXPECT_EQ(kFull.m_afBox[1], 0.0f);
        EXPECT_EQ(kFull.m_afBox[4], 10.0f);
        EXPECT_EQ(kFull.m_afCentre[1], 5.0f);
        EXPECT_EQ(e.GetLargestPopulation(), 2);
    }
    EXPECT_EQ(CSpeedTreeRT::GetMemoryInUse(), iBefore);
}

TEST_F(Forest, FootprintsAreMadeSymmetricAboutTheTrunk)
{
    const struct
    {
        float afBox[6];
        float fMin, fMax;
    } kCases[] = {{{2, 0, -1, 5, 10, 1}, 5.0f, 5.0f},
                  {{-2, 0, -1, 5, 10, 1}, -5.0f, 5.0f},
                  {{-5, 0, -1, -2, 10, 1}, -5.0f, -5.0f}};
    for (const auto& c : kCases)
    {
        treetest::Tree t = treetest::Build(Boxed(c.afBox), treetest::Wind());
        std::vector<SpeedTreeInstance> kOne(1);
        kOne[0].Place(t.m_pkWrapper.get(), SpeedTreeStfInstance());
        Engine e;
        ASSERT_TRUE(e.Init(kOne.data(), 1, 1, 2, 2, false));
        EXPECT_EQ(e.GetMargins()[0], c.fMin) << c.afBox[0];
        EXPECT_EQ(e.GetMargins()[2], c.fMax) << c.afBox[0];
    }
}

TEST_F(Forest, ADegenerateForestStillMapsEveryPosition)
{
    // All three instances sit at the origin with a zero box, so the bounds have no width.
    treetest::Tree t = treetest::Build(Boxed({0, 0, 0, 0, 0, 0}), treetest::Wind());
    std::vector<SpeedTreeInstance> kSame(3);
    for (SpeedTreeInstance& k : kSame)
        k.Place(t.m_pkWrapper.get(), SpeedTreeStfInstance());
    Engine e;
    ASSERT_TRUE(e.Init(kSame.data(), 3, 1, 10, 10, false));
    for (int32_t i = 0; i < e.GetCellCount(); i++)
    {
        ASSERT_TRUE(std::isfinite(e.GetCells()[i].m_fRadius)) << i;
        ASSERT_TRUE(std::isfinite(e.GetCells()[i].m_afCentre[0])) << i;
    }
    // Even 1e38 must map to a cell from 0 to 99.
    for (float x : {-1.0f, 0.0f, 1.0f, 1e38f})
    {
        int32_t iCell = e.GetCell(x, x);
        EXPECT_GE(iCell, 0);
        EXPECT_LT(iCell, 100);
    }
}

TEST_F(Forest, PlanesFromTheMatrixAreTheNormalisedRowSums)
{
    Plant({{1, 1}, {99, 99}});
    Engine e;
    ASSERT_TRUE(Init(e));
    // Looking along +z from the origin: w = z; a 90-degree view.
    const float kRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, -1, 0, 0, 1, 0};
    e.SetCamera(NiPoint3(0, 0, 0), NiPoint3(0, 1, 0), NiPoint3(1, 0, 0), NiPoint3(0, 0, -1), kRows);
    const float h = 0.70710678f;
    // With rows r0 to r3, near is r3 + r2 = (0, 0, 1.5, -1), which normalises to (0, 0, 1, -2/3).
    // Far is r3 - r2 = (0, 0, 0.5, 1), which normalises to (0, 0, 1, 2). The sides are r3 ∓ r0 and
    // r3 ± r1, scaled by 1/√2.
    const float kExpected[6][4] = {{0, 0, 1, -2.0f / 3.0f},
                                   {0, 0, 1, 2},
                                   {-h, 0, h, 0},
                                   {h, 0, h, 0},
                                   {0, h, h, 0},
                                   {0, -h, h, 0}};
    const SpeedTreePlanes& kPlanes = e.GetPlanes();
    for (int p = 0; p < 6; p++)
    {
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(kPlanes[p][k], kExpected[p][k],
                        2e-3f * std::max(1.0f, std::fabs(kExpected[p][k])))
                << p << " " << k;
    }
    EXPECT_EQ(std::memcmp(e.GetPlaneCopy(), e.GetPlanes(), sizeof(SpeedTreePlanes)), 0);
    // The eye and four far corners bound the footprint, widened by the
    // margins (-1 and +1).
    EXPECT_EQ(e.GetFrustumPoints()[0], NiPoint3(0, 0, 0));
    // Index 5 is expected at 1000 plus the +1 margin.
    EXPECT_FLOAT_EQ(e.GetFootprint()[5], 1000.0f + 1.0f);
}

TEST_F(Forest, TheShadowEngineTakesTheCameraPlanesNegated)
{
    Plant({{1, 1}, {99, 99}});
    Engine e;
    ASSERT_TRUE(Init(e, true));
    NiCamera kCamera;
    kCamera.SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 500.0f, false));
    kCamera.SetTranslate(NiPoint3(50, 30, -20));
    kCamera.Update(0.0f);
    e.SetFrustumFromCamera(kCamera);
    NiCullingPlanes kPlanes;
    kPlanes.SetFromCamera(kCamera);
    // Engine plane p matches culling plane kOrder[p], with planes 2 and 3 and planes 4 and 5
    // swapped. Each plane's constant is negated.
    const uint32_t kOrder[6] = {0, 1, 3, 2, 5, 4};
    for (int p = 0; p < 6; p++)
    {
        const NiPlane& k = kPlanes.GetPlane(kOrder[p]);
        EXPECT_EQ(e.GetPlanes()[p][0], k.m_kNormal.x);
        EXPECT_EQ(e.GetPlanes()[p][3], -k.m_fConstant);
    }
    // The first frustum point is expected at y 0, not at the camera's 30.
    EXPECT_EQ(e.GetFrustumPoints()[0].y, 0.0f);
}

TEST_F(Forest, InstancesAreHandedOutByBaseTreeSkippingLevelZeroAndCulled)
{
    Plant({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {99, 99}, {98, 98}}, 2);
    Engine e;
    ASSERT_TRUE(Init(e));
    Look(e);
    e.Cull(false, true);
    // Tree 0: instances 0, 2, 4; tree 1: 1, 3, 5. All visible and near.
    EXPECT_EQ(HandOut(e, 0).size(), 3u);
    // Level 0 and culled instances are skipped, while a level of 0.0001 still counts, so only
    // instance 2 is left for tree 0.
    m_kInstances[0].SetLod(0.0f);
    m_kInstances[2].SetLod(0.0001f);
    m_kInstances[4].SetMainState(m_kInstances[4].GetCulledState());
    std::vector<SpeedTreeInstance*> kOak = HandOut(e, 0);
    ASSERT_EQ(kOak.size(), 1u);
    EXPECT_EQ(kOak[0], &m_kInstances[2]);
    for (SpeedTreeInstance* p : HandOut(e, 1))
        EXPECT_EQ(p->GetTree()->GetTreeIndex(), 1);
    // There is no tree 2, so nothing is handed out.
    EXPECT_EQ(HandOut(e, 2).size(), 0u);

    // Cells beyond the level-of-detail end are never handed out.
    e.SetLodDistances(10.0f, 100.0f, 0.01f);
    e.Cull(false, true);
    std::vector<SpeedTreeInstance*> kNear = HandOut(e, 1);
    EXPECT_EQ(kNear.size(), 2u);
    for (SpeedTreeInstance* p : kNear)
        EXPECT_LT(p->GetX(), 50.0f);
}

TEST_F(Forest, TheShadowEngineHandsOutOnlyShadowCasters)
{
    // Tree 1 is grass: no branch shadow strip.
    Plant({{1, 1}, {2, 2}, {99, 99}}, 2);
    Engine e;
    ASSERT_TRUE(Init(e, true));
    Look(e);
    e.Cull(true, true);
    // Tree 0 has instances 0 and 2, both shadow casters.
    EXPECT_EQ(HandOut(e, 0).size(), 2u);
    EXPECT_EQ(HandOut(e, 1).size(), 0u);
    // The grass instance is still marked visible in shadow, yet it is not handed out.
    EXPECT_EQ(m_kInstances[1].GetShadowState()->GetKind(), SpeedTreeState::VISIBLE);
}

TEST_F(Forest, FarQuadsAreBuiltOnceAndMeshesComeBackWhenACellLeaves)
{
    Plant({{1, 1}, {99, 99}, {98, 99}});
    Engine e;
    ASSERT_TRUE(Init(e));
    NiNodePtr spRoot = new NiNode;
    e.SetBillboardRoot(spRoot);
    // Seen from the origin, cell 99 lies beyond 60, so it has no instance in range and gets a
    // billboard mesh.
    e.SetLodDistances(10.0f, 60.0f, 0.02f);
    Look(e, NiPoint3(0, 0, 0));
    e.Cull(false, false);
    Engine::SCell& kFar = e.GetCells()[99];
    ASSERT_EQ(kFar.m_iInRange, 0);
    ASSERT_NE(kFar.m_pkBillboardMesh, nullptr);
    EXPECT_EQ(kFar.m_iBillboardCount, 2);
    EXPECT_EQ(spRoot->GetChildCount(), 2u);
    SpeedTreeTriShape* pkMesh = kFar.m_pkBillboardMesh;
    auto* pkData = static_cast<NiTriShapeData*>(pkMesh->GetModelData());
    // There are two quads of two triangles each, and vertex 4 starts the second quad.
    EXPECT_EQ(pkData->GetActiveTriangleCount(), 4);
    NiPoint3 kFirst = pkData->GetVertices()[0], kSecond = pkData->GetVertices()[4];
    EXPECT_EQ(kFirst.x + kSecond.x, 99.0f + 98.0f);
    EXPECT_EQ(kSecond.z, 99.0f);
    uint32_t uiSize;
    float* pfTurn =
        reinterpret_cast<float*>(pkData->GetAdditionalGeometryData()->GetDataBlock(2, uiSize));
    // Block 2 reads 1 and -0 for an unturned tree.
    EXPECT_EQ(pfTurn[0], 1.0f);
    EXPECT_EQ(pfTurn[1], -0.0f);

    // Turning a far tree changes nothing until its cell is built again.
    m_kInstances[1].SetRotation(0, 1.0f, 0);
    e.Cull(false, false);
    EXPECT_EQ(pfTurn[1], -0.0f);
    int32_t iCount = 0, iMeshes = 0;
    for (SpeedTreeTriShape* p = e.GetFirstBillboardShape(iCount); p;
         p = e.GetNextBillboardShape(iCount))
        iMeshes++;
    EXPECT_EQ(iMeshes, 2);

    // The cell leaves the view: its mesh goes to the free list; back in
    // view it takes a mesh again and builds its quads anew.
    const float kLeft[16] = {0.005f, 0, 0, 0.75f, 0, 0.005f, 0, 0, 0, 0, 0.005f, 0, 0, 0, 0, 1};
    e.SetCamera(NiPoint3(0, 0, 0), NiPoint3(0, 1, 0), NiPoint3(1, 0, 0), NiPoint3(0, 0, -1), kLeft);
    e.Cull(false, false);
    EXPECT_EQ(kFar.m_pkBillboardMesh, nullptr);
    EXPECT_EQ(e.GetFreeMeshCount(), 1u);
    Look(e, NiPoint3(0, 0, 0));
    e.Cull(false, false);
    ASSERT_NE(kFar.m_pkBillboardMesh, nullptr);
    EXPECT_EQ(e.GetFreeMeshCount(), 0u);
    pkData = static_cast<NiTriShapeData*>(kFar.m_pkBillboardMesh->GetModelData());
    pfTurn = reinterpret_cast<float*>(pkData->GetAdditionalGeometryData()->GetDataBlock(2, uiSize));
    // Rebuilt, one quad now carries the turned value -1.
    EXPECT_EQ(std::min(pfTurn[1], pfTurn[17]), -1.0f);
    EXPECT_EQ(spRoot->GetChildCount(), 2u);
}

TEST_F(Forest, NearBillboardsResetFadingTreesAndRefreshStepsOnlyFaders)
{
    Plant({{1, 1}, {2, 1}, {99, 99}});
    Engine e;
    ASSERT_TRUE(Init(e));
    Look(e, NiPoint3(0, 0, 0));
    e.Cull(false, true);
    SpeedTreeInstance& a = m_kInstances[0];
    SpeedTreeInstance& b = m_kInstances[1];

    // A fading tree steps on when the view stands still; a visible one is
    // not looked at.
    a.SetMainState(a.GetFadeEffect());
    ASSERT_EQ(b.GetMainState(), b.GetVisibleState());
    // Only the fading instance a is stepped; b's state is left alone.
    e.RefreshFading({&a, &b});
    EXPECT_NE(a.GetFadeEffect()->GetFadeValue(), 1.0f);
    EXPECT_EQ(a.GetMainState(), a.GetFadeEffect());
    EXPECT_EQ(b.GetMainState(), b.GetVisibleState());

    // A fading tree far enough for its billboard is reset by the near fill.
    e.SetLodDistances(0.0f, 1000.0f, 1.0f);
    e.Cull(false, false);
    ASSERT_TRUE(a.IsBillboardVisible());
    a.SetMainState(a.GetFadeEffect());
    a.GetFadeEffect()->SetFade(0.7f, 0.9f);
    e.Cull(false, false);
    // The billboard fill resets the fade to 1 and puts the instance back in its visible state.
    EXPECT_EQ(a.GetFadeEffect()->GetFadeValue(), 1.0f);
    EXPECT_EQ(a.GetMainState(), a.GetVisibleState());
    const Engine::SCell& kCell = e.GetCells()[0];
    EXPECT_EQ(kCell.m_iBillboardCount, 2);
    // Every instance of cell 0 is drawn as a billboard, so none is handed out.
    EXPECT_EQ(HandOut(e, 0).size(), 0u);
}

} // namespace
