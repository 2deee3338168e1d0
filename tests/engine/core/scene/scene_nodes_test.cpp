// Switch and level-of-detail nodes, billboards, sort-adjust and BSP nodes,
// object palettes.

#include <gtest/gtest.h>

#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiBSPNode.h"
#include "engine/core/scene/NiBillboardNode.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiLODNode.h"
#include "engine/core/scene/NiSortAdjustNode.h"
#include "engine/core/scene/NiSwitchNode.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{
// Holds the visible geometry in the order the culler appended it, so tests can check both the
// count and the order.
struct CullResult
{
    std::vector<NiGeometry*> kObjects;
};

// Runs one culling pass from the camera over the scene into a local visible array, then copies out
// the address of each entry. These are the scene's own geometry objects, as the comparisons with
// the test's pointers show, so they stay valid after the array is gone, as long as the scene
// lives.
CullResult Cull(NiCamera* pkCamera, NiAVObject* pkScene)
{
    NiVisibleArray kVisible;
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(pkCamera, pkScene, nullptr);
    CullResult k;
    for (uint32_t i = 0; i < kVisible.GetCount(); i++)
        k.kObjects.push_back(&kVisible.GetAt(i));
    return k;
}

// Frustum from -1 to 1 in both directions, with near 1 and far 1000. Update computes the world
// transform the culler reads, so a camera moved later needs another Update before culling.
NiCameraPtr WideCamera()
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, 1, 1000));
    spCamera->Update(0.0f);
    return spCamera;
}
} // namespace

TEST(SwitchNode, OnlyActiveChildIsUpdatedAndStaleChildCatchesUpOnce)
{
    NiSwitchNodePtr spSwitch = new NiSwitchNode;
    TestGeometry* pkA = new TestGeometry(10, 0, 0, 1);
    TestGeometry* pkB = new TestGeometry(20, 0, 0, 1);
    TestController* pkCtlrA = new TestController;
    TestController* pkCtlrB = new TestController;
    pkA->PrependController(pkCtlrA);
    pkB->PrependController(pkCtlrB);
    spSwitch->AttachChild(pkA);
    spSwitch->AttachChild(pkB);
    spSwitch->SetIndex(0);

    // Only child 0 runs its controller, and the switch's world bound equals that child's bound
    // alone.
    spSwitch->Update(1.0f);
    EXPECT_EQ(pkCtlrA->m_iUpdates, 1);
    EXPECT_EQ(pkCtlrB->m_iUpdates, 0);
    EXPECT_EQ(spSwitch->GetWorldBound(), pkA->GetWorldBound());

    NiCameraPtr spCamera = WideCamera();
    // B was inactive during the update at time 1.0. Culling it as the active child brings it up to
    // that last update time.
    spSwitch->SetIndex(1);
    CullResult k = Cull(spCamera, spSwitch);
    EXPECT_EQ(pkCtlrB->m_iUpdates, 1);
    EXPECT_EQ(pkCtlrB->m_fLastTime, 1.0f);
    ASSERT_EQ(k.kObjects.size(), 1u);
    EXPECT_EQ(k.kObjects[0], pkB);

    Cull(spCamera, spSwitch);
    EXPECT_EQ(pkCtlrB->m_iUpdates, 1) << "brought up to date once";

    // Detaching the active child clears the index.
    spSwitch->DetachChild(pkB);
    EXPECT_EQ(spSwitch->GetIndex(), -1);
    EXPECT_TRUE(Cull(spCamera, spSwitch).kObjects.empty());
}

TEST(LODNode, RangeSelectionByDepth)
{
    NiLODNodePtr spLOD = new NiLODNode;
    TestGeometry* pkNear = new TestGeometry(0, 0, 0, 1);
    TestGeometry* pkFar = new TestGeometry(0, 0, 0, 1);
    spLOD->AttachChild(pkNear);
    spLOD->AttachChild(pkFar);
    NiRangeLODData* pkData = new NiRangeLODData;
    pkData->SetNumRanges(2);
    // Range 0 is [0, 10) and range 1 is [10, 50). With the node at x 5 the first child is picked;
    // at x 30 the second.
    pkData->SetRange(0, 0.0f, 10.0f);
    pkData->SetRange(1, 10.0f, 50.0f);
    spLOD->SetLODData(pkData);
    spLOD->SetTranslate(5, 0, 0);
    spLOD->Update(0.0f);

    NiCameraPtr spCamera = WideCamera();
    EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{pkNear});
    spLOD->SetTranslate(30, 0, 0);
    spLOD->Update(0.0f);
    EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{pkFar});

    // Outside every range: index -1, nothing culled in.
    spLOD->SetTranslate(100, 0, 0);
    spLOD->Update(0.0f);
    EXPECT_TRUE(Cull(spCamera, spLOD).kObjects.empty());
    EXPECT_EQ(spLOD->GetIndex(), -1);

    // The global override picks by ascending near distance.
    NiLODData::SetGlobalLOD(0);
    EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{pkNear});
    NiLODData::SetGlobalLOD(-1);

    // Scaling the node scales the ranges; the camera's adjust scales depth.
    spLOD->SetTranslate(30, 0, 0);
    // Scale 4 turns the ranges into [0, 40) and [40, 200), so depth 30 picks the near child.
    spLOD->SetScale(4.0f);
    spLOD->Update(0.0f);
    EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{pkNear});
    // With adjust 2 the depth becomes 30 x 2 = 60, which falls in [40, 200) and picks the far
    // child.
    spCamera->SetLODAdjust(2.0f);
    EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{pkFar});
}

TEST(LODNode, RangeIndexOrderAndScreenSelection)
{
    NiRangeLODDataPtr spRanges = new NiRangeLODData;
    spRanges->SetNumRanges(3);
    // Ranges are set out of order: range 1 starts at 0, range 2 at 10 and range 0 at 20. So levels
    // 0, 1 and 2 map to indices 1, 2 and 0.
    spRanges->SetRange(0, 20, 30);
    spRanges->SetRange(1, 0, 10);
    spRanges->SetRange(2, 10, 20);
    EXPECT_EQ(spRanges->GetLODIndex(0), 1);
    EXPECT_EQ(spRanges->GetLODIndex(1), 2);
    EXPECT_EQ(spRanges->GetLODIndex(2), 0);
    // A level past the last is treated as the last level, index 0. Empty data has no index and
    // gives -1.
    EXPECT_EQ(spRanges->GetLODIndex(9), 0);
    EXPECT_EQ(NiRangeLODDataPtr(new NiRangeLODData)->GetLODIndex(0), -1);

    NiLODNodePtr spLOD = new NiLODNode;
    TestGeometry* pkHigh = new TestGeometry(0, 0, 0, 1);
    TestGeometry* pkLow = new TestGeometry(0, 0, 0, 1);
    spLOD->AttachChild(pkHigh);
    spLOD->AttachChild(pkLow);
    NiScreenLODData* pkScreen = new NiScreenLODData;
    // Unit sphere at the node; proportions 0.5 and 0.1 are the thresholds for levels 0 and 1.
    pkScreen->SetBound(NiBound(NiPoint3(0, 0, 0), 1.0f));
    pkScreen->SetNumProportions(2);
    pkScreen->SetProportion(0, 0.5f);
    pkScreen->SetProportion(1, 0.1f);
    spLOD->SetLODData(pkScreen);

    NiCameraPtr spCamera = WideCamera(); // 2 / (r - l) = 1
    struct Case
    {
        float fDist;
        NiGeometry* pkExpected;
    };
    // Inside the sphere: 0; size 1/2: 0; size 1/5: 1; size 1/20: past every
    // proportion, steps down to the last child.
    for (const Case& c :
         {Case{0.5f, pkHigh}, Case{2.0f, pkHigh}, Case{5.0f, pkLow}, Case{20.0f, pkLow}})
    {
        // At distance d the unit sphere measures about 1/d on screen. Distance 2 gives 0.5, still
        // level 0; 5 gives 0.2, level 1; 20 gives 0.05, below 0.1 and so level 2.
        spLOD->SetTranslate(c.fDist, 0, 0);
        spLOD->Update(0.0f);
        EXPECT_EQ(Cull(spCamera, spLOD).kObjects, std::vector<NiGeometry*>{c.pkExpected})
            << c.fDist;
    }
    // After the last case the level is 2, one more than the last child's index, while the node's
    // index stops at 1.
    EXPECT_EQ(pkScreen->GetLODLevel(spCamera, spLOD), 2);
    EXPECT_EQ(spLOD->GetIndex(), 1);

    // Data of different classes never compare equal.
    NiLODNodePtr spOther = new NiLODNode;
    spOther->AttachChild(new TestGeometry(0, 0, 0, 1));
    spOther->AttachChild(new TestGeometry(0, 0, 0, 1));
    spOther->SetLODData(spRanges);
    // Same child count and same index, so only the class of the LOD data differs.
    spOther->SetIndex(spLOD->GetIndex());
    EXPECT_FALSE(spLOD->IsEqual(spOther));
    spOther->SetLODData(pkScreen->Duplicate());
    EXPECT_FALSE(spLOD->IsEqual(spOther)) << "world bound not duplicated";
}

TEST(BillboardNode, FacingModes)
{
    NiCameraPtr spCamera = WideCamera();
    spCamera->SetTranslate(0, 10, 0);
    spCamera->Update(0.0f);

    // Rotate about up with the camera straight above: no turn.
    NiBillboardNodePtr spBoard = new NiBillboardNode;
    spBoard->AttachChild(new TestGeometry(0, 0, 0, 1));
    spBoard->Update(0.0f);
    // RotateToCamera rewrites the world rotation that Update set, so it must follow Update, and
    // the check reads the world rotation.
    spBoard->RotateToCamera(spCamera);
    EXPECT_EQ(spBoard->GetWorldRotate(), NiMatrix3::IDENTITY);

    // Face centre with the camera on top of the node: no turn.
    spBoard->SetMode(NiBillboardNode::ALWAYS_FACE_CENTER);
    // The node sits 0.01 above the camera, almost straight along the up axis.
    spBoard->SetTranslate(0, 10.01f, 0);
    spBoard->Update(0.0f);
    spBoard->RotateToCamera(spCamera);
    EXPECT_EQ(spBoard->GetWorldRotate(), NiMatrix3::IDENTITY);

    // Always face camera: the model's z axis points back at the camera and
    // its x axis stays horizontal.
    NiCameraPtr spSide = WideCamera();
    spSide->SetTranslate(-10, 0, 0);
    spSide->Update(0.0f);
    spBoard->SetMode(NiBillboardNode::ALWAYS_FACE_CAMERA);
    spBoard->SetTranslate(0, 0, 0);
    spBoard->Update(0.0f);
    spBoard->RotateToCamera(spSide);
    EXPECT_TRUE(NearlyEqual(spBoard->GetWorldRotate().GetCol(2), -spSide->GetWorldDirection()));
    EXPECT_NEAR(spBoard->GetWorldRotate().GetCol(0).y, 0.0f, 1e-6f);

    // Rotate about up with the camera to the side turns about y only.
    spBoard->SetMode(NiBillboardNode::ROTATE_ABOUT_UP);
    // Same node, camera at (-10, 0, 0): the up column stays on y and the z column points from the
    // origin toward the camera.
    spBoard->RotateToCamera(spSide);
    EXPECT_TRUE(NearlyEqual(spBoard->GetWorldRotate().GetCol(1), NiPoint3(0, 1, 0)));
    EXPECT_TRUE(NearlyEqual(spBoard->GetWorldRotate().GetCol(2), NiPoint3(-1, 0, 0)));
}

TEST(BillboardNode, BoundCoversAnyFacing)
{
    NiBillboardNodePtr spBoard = new NiBillboardNode;
    // A child centred at x 3 with radius 1, under a node at x 1, lies at (4, 0, 0) in the world. A
    // sphere about the node of radius 3 + 1 = 4 holds it at any facing.
    spBoard->AttachChild(new TestGeometry(3, 0, 0, 1));
    spBoard->SetTranslate(1, 0, 0);
    spBoard->Update(0.0f);
    EXPECT_TRUE(NearlyEqual(spBoard->GetWorldBound().GetCenter(), NiPoint3(1, 0, 0)));
    EXPECT_FLOAT_EQ(spBoard->GetWorldBound().GetRadius(), 4.0f);
    // The upward pass recomputes from the children, it does not keep growing.
    spBoard->UpdateWorldBound();
    EXPECT_FLOAT_EQ(spBoard->GetWorldBound().GetRadius(), 4.0f);
}

TEST(SortAdjustNode, MarksOnlyWhatItsSubtreeAppended)
{
    NiNodePtr spRoot = new NiNode;
    TestGeometry* pkBefore = new TestGeometry(10, 0, 0, 1);
    NiSortAdjustNode* pkAdjust = new NiSortAdjustNode;
    NiNode* pkNested = new NiNode;
    TestGeometry* pkDirect = new TestGeometry(10, 1, 0, 1);
    TestGeometry* pkDeep = new TestGeometry(10, -1, 0, 1);
    spRoot->AttachChild(pkBefore);
    spRoot->AttachChild(pkAdjust);
    pkAdjust->AttachChild(pkDirect);
    pkAdjust->AttachChild(pkNested);
    pkNested->AttachChild(pkDeep);
    // SORTING_OFF marks every geometry appended while its subtree is culled, nested nodes
    // included. Geometry appended before it, like pkBefore, keeps its flag clear.
    pkAdjust->SetSortingMode(NiSortAdjustNode::SORTING_OFF);
    spRoot->Update(0.0f);

    NiCameraPtr spCamera = WideCamera();
    EXPECT_EQ(Cull(spCamera, spRoot).kObjects.size(), 3u);
    EXPECT_FALSE(pkBefore->GetSortingDisabled());
    EXPECT_TRUE(pkDirect->GetSortingDisabled());
    EXPECT_TRUE(pkDeep->GetSortingDisabled());

    // The flag is rewritten on each cull, so with SORTING_INHERIT the next pass clears it.
    pkAdjust->SetSortingMode(NiSortAdjustNode::SORTING_INHERIT);
    Cull(spCamera, spRoot);
    EXPECT_FALSE(pkDeep->GetSortingDisabled());
}

TEST(BSPNode, CameraSideCulledFirst)
{
    NiBSPNodePtr spBSP = new NiBSPNode;
    // The children sit at z 1 and z -1, on either side of the plane z = 0.
    TestGeometry* pkPositive = new TestGeometry(20, 0, 1, 0.5f);
    TestGeometry* pkNegative = new TestGeometry(20, 0, -1, 0.5f);
    spBSP->SetAt(0, pkPositive);
    spBSP->SetAt(1, pkNegative);
    spBSP->SetModelPlane(NiPlane(NiPoint3(0, 0, 1), 0.0f));
    spBSP->Update(0.0f);

    NiCameraPtr spCamera = WideCamera();
    // The camera at z -0.5 is on the negative side, so the negative child is appended before the
    // positive one.
    spCamera->SetTranslate(0, 0, -0.5f);
    spCamera->Update(0.0f);
    EXPECT_EQ(Cull(spCamera, spBSP).kObjects, (std::vector<NiGeometry*>{pkNegative, pkPositive}));

    // On the plane: the view direction decides. Turned towards +z, the
    // positive child comes first.
    spCamera->SetTranslate(0, 0, 0);
    NiMatrix3 kTurn;
    // A turn of 0.3 about y tilts the view toward +z, as the assert checks. With the camera at z
    // 0, on the plane, that direction puts the positive side first.
    kTurn.MakeYRotation(0.3f);
    spCamera->SetRotate(kTurn);
    spCamera->Update(0.0f);
    ASSERT_GT(spCamera->GetWorldDirection().z, 0.0f);
    EXPECT_EQ(Cull(spCamera, spBSP).kObjects, (std::vector<NiGeometry*>{pkPositive, pkNegative}));

    // The world plane follows the node.
    spBSP->SetTranslate(0, 0, 2);
    spBSP->Update(0.0f);
    // For normal (0, 0, 1) and the node at z 2, the world constant is n·p = 2. It is only
    // refreshed by Update.
    EXPECT_FLOAT_EQ(spBSP->GetWorldPlane().GetConstant(), 2.0f);
}

TEST(ObjectPalette, LazyLookupCachesByExactName)
{
    NiNodePtr spRoot = new NiNode;
    TestGeometry* pkHand = new TestGeometry;
    pkHand->SetName("Hand");
    spRoot->AttachChild(pkHand);

    NiDefaultAVObjectPalettePtr spPalette = new NiDefaultAVObjectPalette(spRoot);
    // A miss searches the scene for the exact name and caches the hit, so the count becomes 1.
    EXPECT_EQ(spPalette->GetAVObject("Hand"), pkHand);
    EXPECT_EQ(spPalette->GetCount(), 1u);

    // The second answer comes from the map even when the tree changed.
    pkHand->SetName("Renamed");
    EXPECT_EQ(spPalette->GetAVObject("Hand"), pkHand);

    // Names match case-sensitively, and misses are not cached, so the count stays 1.
    EXPECT_EQ(spPalette->GetAVObject("hand"), nullptr);
    EXPECT_EQ(spPalette->GetAVObject("Nobody"), nullptr);
    EXPECT_EQ(spPalette->GetCount(), 1u);

    // Setting null removes the entry. The next lookup of Hand searches the tree again and finds
    // nothing, while Renamed is found there.
    spPalette->SetAVObject("Hand", nullptr);
    EXPECT_EQ(spPalette->GetCount(), 0u);
    EXPECT_EQ(spPalette->GetAVObject("Hand"), nullptr);
    EXPECT_EQ(spPalette->GetAVObject("Renamed"), pkHand);
}
