// Camera projection and the culling process.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <set>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

// The default camera looks down +x with up +y and right +z, so a point straight ahead projects to
// the viewport centre (0.5, 0.5). A camera's own world bound has radius 0.
TEST(Camera, DefaultCameraMapsPointAheadToViewportCentre)
{
    NiCameraPtr spCamera = new NiCamera;
    float fX = 0, fY = 0;
    EXPECT_TRUE(spCamera->WorldPtToScreenPt(NiPoint3(2, 0, 0), fX, fY));
    EXPECT_FLOAT_EQ(fX, 0.5f);
    EXPECT_FLOAT_EQ(fY, 0.5f);
    EXPECT_EQ(spCamera->GetWorldBound().GetRadius(), 0.0f);

    // Behind the eye.
    EXPECT_FALSE(spCamera->WorldPtToScreenPt(NiPoint3(-1, 0, 0), fX, fY));
    // A point behind the eye returns false and writes FLT_MAX to both outputs.
    EXPECT_EQ(fX, FLT_MAX);
    EXPECT_EQ(fY, FLT_MAX);

    // Ahead, but outside the sides (slope 0.5 at distance 1, right is +z).
    EXPECT_FALSE(spCamera->WorldPtToScreenPt(NiPoint3(1, 0, 3), fX, fY));
    EXPECT_GT(fX, 1.0f);
    EXPECT_FALSE(spCamera->WorldPtToScreenPt(NiPoint3(1, -3, 0), fX, fY));
    EXPECT_LT(fY, 0.0f);
}

TEST(Camera, ViewportCornersMatchThePixelRectangle)
{
    // A viewport of (0.25, 0.75, 0.75, 0.25) on a 640x480 target covers the
    // pixels from (160, 120), 320 wide and 240 high.
    NiCameraPtr spCamera = new NiCamera;
    // The rect is given as left, right, top, bottom in viewport fractions.
    spCamera->SetViewPort(NiRect(0.25f, 0.75f, 0.75f, 0.25f));
    spCamera->Update(0.0f);

    float fX = 0, fY = 0;
    // Top-left corner of the frustum at distance 1: left -0.5, top 0.5.
    spCamera->WorldPtToScreenPt(NiPoint3(1, 0.5f, -0.5f), fX, fY);
    EXPECT_FLOAT_EQ(fX * 640.0f, 160.0f);
    // Screen y runs upward from the bottom, while pixel rows run down from the top, hence 1 - fY.
    // The corner maps to fX 0.25 and fY 0.75, which gives 0.25 * 640 = 160 and (1 - 0.75) * 480 =
    // 120.
    EXPECT_FLOAT_EQ((1.0f - fY) * 480.0f, 120.0f);
    float fX2 = 0, fY2 = 0;
    spCamera->WorldPtToScreenPt(NiPoint3(1, -0.5f, 0.5f), fX2, fY2);
    // The opposite corner maps to (0.75, 0.25). The span of 0.5 in each axis gives 320 by 240
    // pixels.
    EXPECT_FLOAT_EQ((fX2 - fX) * 640.0f, 320.0f);
    EXPECT_FLOAT_EQ((fY - fY2) * 480.0f, 240.0f);
}

TEST(Camera, DepthRunsFromNearToFar)
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, 1, 10));
    spCamera->Update(0.0f);
    float fX, fY, fZ;
    // WorldPtToScreenPt3 also returns depth. A point on the near plane, at distance 1, gives 0.
    spCamera->WorldPtToScreenPt3(NiPoint3(1, 0, 0), fX, fY, fZ);
    EXPECT_NEAR(fZ, 0.0f, 1e-6f);
    spCamera->WorldPtToScreenPt3(NiPoint3(10, 0, 0), fX, fY, fZ);
    EXPECT_NEAR(fZ, 1.0f, 1e-6f);
}

TEST(Camera, OrthographicCentringMatchesTheCuller)
{
    // An off-centre orthographic volume from 0 to 2 to the right: its edges
    // map to the viewport edges and an object between them is not culled.
    NiCameraPtr spCamera = new NiCamera;
    // The frustum is orthographic, with left 0, right 2, top 3 and bottom 1. Screen x follows the
    // right offset from 0 to 2, and screen y follows the up offset from 1 to 3.
    spCamera->SetViewFrustum(NiFrustum(0, 2, 3, 1, 1, 10, true));
    spCamera->Update(0.0f);

    float fX, fY;
    spCamera->WorldPtToScreenPt(NiPoint3(5, 1, 0), fX, fY);
    EXPECT_NEAR(fX, 0.0f, 1e-6f);
    EXPECT_NEAR(fY, 0.0f, 1e-6f);
    spCamera->WorldPtToScreenPt(NiPoint3(5, 3, 2), fX, fY);
    EXPECT_NEAR(fX, 1.0f, 1e-6f);
    EXPECT_NEAR(fY, 1.0f, 1e-6f);
    EXPECT_TRUE(spCamera->WorldPtToScreenPt(NiPoint3(5, 2, 1), fX, fY));

    NiNodePtr spScene = new NiNode;
    TestGeometry* pkInside = new TestGeometry(5, 2, 1, 0.1f);
    // This sphere sits at right -1 and up -2, outside the volume, so the culler must list only the
    // first leaf.
    TestGeometry* pkMirrored = new TestGeometry(5, -2, -1, 0.1f);
    spScene->AttachChild(pkInside);
    spScene->AttachChild(pkMirrored);
    spScene->Update(0.0f);
    NiVisibleArray kVisible;
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(spCamera, spScene, nullptr);
    ASSERT_EQ(kVisible.GetCount(), 1u);
    EXPECT_EQ(&kVisible.GetAt(0), pkInside);
}

TEST(Camera, SetViewFrustumRaisesTheNearPlane)
{
    struct Case
    {
        float fNear, fFar, fExpected;
    };
    // A tiny near distance is raised, to 0.5 with far 5000 and to 0.1 with far 100. Near 2 is
    // kept, and far is never changed.
    for (const Case& k :
         {Case{0.01f, 5000.0f, 0.5f}, Case{0.01f, 100.0f, 0.1f}, Case{2.0f, 100.0f, 2.0f}})
    {
        NiCameraPtr spCamera = new NiCamera;
        spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, k.fNear, k.fFar));
        EXPECT_FLOAT_EQ(spCamera->GetViewFrustum().m_fNear, k.fExpected)
            << k.fNear << " " << k.fFar;
        EXPECT_EQ(spCamera->GetViewFrustum().m_fFar, k.fFar);
    }
}

TEST(Camera, LookAtWorldPoint)
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetTranslate(0, 0, 10);
    spCamera->Update(0.0f);
    // An eye at (0,0,10) aimed at the origin with up +y must look along -z.
    ASSERT_TRUE(spCamera->LookAtWorldPoint(NiPoint3(0, 0, 0), NiPoint3(0, 1, 0)));
    EXPECT_TRUE(NearlyEqual(spCamera->GetWorldDirection(), NiPoint3(0, 0, -1)));
    EXPECT_TRUE(NearlyEqual(spCamera->GetWorldUpVector(), NiPoint3(0, 1, 0)));
    float fX, fY;
    EXPECT_TRUE(spCamera->WorldPtToScreenPt(NiPoint3(0, 0, 0), fX, fY));
    EXPECT_FLOAT_EQ(fX, 0.5f);

    // Under a rotated parent the local rotation compensates.
    NiNodePtr spParent = new NiNode;
    // The parent turns 0.7 rad about y, which also moves the camera's world position. The test
    // expects a world direction from that moved eye toward the origin, not the earlier -z.
    spParent->SetRotate(
        []
        {
            NiMatrix3 m;
            m.MakeYRotation(0.7f);
            return m;
        }());
    spParent->AttachChild(spCamera);
    spParent->Update(0.0f);
    ASSERT_TRUE(spCamera->LookAtWorldPoint(NiPoint3(0, 0, 0), NiPoint3(0, 1, 0)));
    EXPECT_TRUE(NearlyEqual(spCamera->GetWorldDirection(),
                            (NiPoint3(0, 0, 0) - spCamera->GetWorldTranslate()) /
                                spCamera->GetWorldTranslate().Length()));

    // Degenerate requests leave the rotation alone.
    NiMatrix3 kBefore = spCamera->GetRotate();
    NiPoint3 kEye = spCamera->GetWorldTranslate();
    NiPoint3 kAhead = kEye + spCamera->GetWorldDirection();
    // The up vector is parallel to the view direction, so no basis can be built and the call
    // returns false.
    EXPECT_FALSE(spCamera->LookAtWorldPoint(kAhead, spCamera->GetWorldDirection()));
    // The target equals the eye, so there is no direction to look along and the call returns
    // false.
    EXPECT_FALSE(spCamera->LookAtWorldPoint(kEye, NiPoint3(0, 1, 0)));
    EXPECT_EQ(spCamera->GetRotate(), kBefore);
}

TEST(Camera, BoundScreenSize)
{
    NiCameraPtr spCamera = new NiCamera;
    float fW, fH;
    spCamera->GetBoundScreenSize(NiBound(NiPoint3(4, 0, 0), 1.0f), fW, fH);
    EXPECT_FLOAT_EQ(fW, 0.5f); // 2 * (1/4) / (0.5 - -0.5)
    EXPECT_FLOAT_EQ(fH, 0.5f);
    // The centre lies in the eye's plane at depth 0, where no projected size exists, so the width
    // reads FLT_MAX.
    spCamera->GetBoundScreenSize(NiBound(NiPoint3(0, 3, 0), 1.0f), fW, fH);
    EXPECT_EQ(fW, FLT_MAX);
}

//--------------------------------------------------------------------------

namespace
{
// Independent check: the sphere against the view volume in camera space.
// Returns 1 visible, 0 culled, -1 too close to a plane to call.
int BruteForceVisible(const NiCamera& kCamera, const NiBound& kBound)
{
    const NiFrustum& f = kCamera.GetViewFrustum();
    // These project the centre onto the camera's world axes: d is depth, u is up and r is right.
    NiPoint3 kRel = kBound.GetCenter() - kCamera.GetWorldTranslate();
    double d = kRel * kCamera.GetWorldDirection();
    double u = kRel * kCamera.GetWorldUpVector();
    double r = kRel * kCamera.GetWorldRightVector();
    double rad = kBound.GetRadius();
    // These are signed distances from the centre to the six planes, positive inside. A side plane
    // passes through the eye, so its distance is (r - left*d) normalised by sqrt(1 + left^2). For
    // example, left -1 with d = 2 and r = 0 gives 2/sqrt2, about 1.41.
    double dist[6] = {d - f.m_fNear,
                      f.m_fFar - d,
                      (r - f.m_fLeft * d) / std::sqrt(1.0 + f.m_fLeft * f.m_fLeft),
                      (f.m_fRight * d - r) / std::sqrt(1.0 + f.m_fRight * f.m_fRight),
                      (f.m_fTop * d - u) / std::sqrt(1.0 + f.m_fTop * f.m_fTop),
                      (u - f.m_fBottom * d) / std::sqrt(1.0 + f.m_fBottom * f.m_fBottom)};
    for (double fD : dist)
    {
        // A sphere within 1e-3 of tangency to any plane is left uncalled, so float rounding cannot
        // decide the comparison.
        if (std::fabs(fD + rad) < 1e-3)
            return -1;
    }
    for (double fD : dist)
    {
        // The sphere lies wholly outside one plane. Touching exactly from outside also counts as
        // culled.
        if (fD <= -rad)
            return 0;
    }
    return 1;
}
} // namespace

TEST(Culling, MatchesBruteForceOnRandomScenes)
{
    // A fixed seed makes every run build the same 20 scenes. Each scene has 8 groups of 25 leaves,
    // at group offsets up to 25 and leaf offsets up to 15.
    std::mt19937 kRng(1234);
    std::uniform_real_distribution<float> kPos(-50.0f, 50.0f);
    std::uniform_real_distribution<float> kRad(0.1f, 4.0f);
    std::uniform_real_distribution<float> kAngle(-3.0f, 3.0f);

    for (int iScene = 0; iScene < 20; iScene++)
    {
        NiNodePtr spRoot = new NiNode;
        std::vector<TestGeometry*> kLeaves;
        for (int g = 0; g < 8; g++)
        {
            NiNode* pkGroup = new NiNode;
            pkGroup->SetTranslate(kPos(kRng) * 0.5f, kPos(kRng) * 0.5f, kPos(kRng) * 0.5f);
            spRoot->AttachChild(pkGroup);
            for (int i = 0; i < 25; i++)
            {
                TestGeometry* pkLeaf = new TestGeometry(kPos(kRng) * 0.3f, kPos(kRng) * 0.3f,
                                                        kPos(kRng) * 0.3f, kRad(kRng));
                pkGroup->AttachChild(pkLeaf);
                kLeaves.push_back(pkLeaf);
            }
        }
        spRoot->Update(0.0f);

        NiCameraPtr spCamera = new NiCamera;
        spCamera->SetTranslate(kPos(kRng), kPos(kRng), kPos(kRng));
        NiMatrix3 kRot;
        kRot.FromEulerAnglesXYZ(kAngle(kRng), kAngle(kRng), kAngle(kRng));
        spCamera->SetRotate(kRot);
        // The frustum is asymmetric on both axes, so any centring error in the culler would
        // disagree with the brute force.
        spCamera->SetViewFrustum(NiFrustum(-0.6f, 0.4f, 0.5f, -0.3f, 1.0f, 80.0f));
        spCamera->Update(0.0f);

        // The small start size and step make the array grow during any pass that finds more than
        // four leaves.
        NiVisibleArray kVisible(4, 4);
        NiCullingProcess kCuller(&kVisible);
        kCuller.Process(spCamera, spRoot, nullptr);

        // The set drops repeats, so a size below the count means some geometry was appended twice.
        std::set<NiGeometry*> kFound;
        for (uint32_t i = 0; i < kVisible.GetCount(); i++)
            kFound.insert(&kVisible.GetAt(i));
        EXPECT_EQ(kFound.size(), kVisible.GetCount()) << "listed twice";
        int iVisible = 0;
        for (TestGeometry* pkLeaf : kLeaves)
        {
            int iExpected = BruteForceVisible(*spCamera, pkLeaf->GetWorldBound());
            // Leaves too close to a plane are skipped rather than compared.
            if (iExpected < 0)
                continue;
            iVisible += iExpected;
            EXPECT_EQ(kFound.count(pkLeaf), (size_t)iExpected) << "scene " << iScene;
        }
        // The culler's active-plane state reads 0x3F after each pass, so whatever it narrows
        // during traversal has been restored.
        EXPECT_EQ(kCuller.GetPlanes().GetActivePlaneState(), 0x3Fu);
        // Scene 0 must show something, or the comparison could pass with everything culled.
        if (iScene == 0)
        {
            EXPECT_GT(iVisible, 0);
        }
    }
}

TEST(Culling, EdgeCases)
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, 1, 100));
    spCamera->Update(0.0f);

    // Exactly on the near plane with radius 0: culled.
    NiAVObjectPtr spOnNear = new TestGeometry(NiBound(NiPoint3(0, 0, 0), 0.0f));
    spOnNear->SetTranslate(1, 0, 0);
    spOnNear->Update(0.0f);
    NiVisibleArray kNone;
    NiCullingProcess kNear(&kNone);
    kNear.Process(spCamera, spOnNear, nullptr);
    EXPECT_EQ(kNone.GetCount(), 0u);

    NiNodePtr spScene = new NiNode;
    NiNode* pkHidden = new NiNode;
    pkHidden->AttachChild(new TestGeometry(10, 0, 0, 1));
    // The app-culled node is skipped whole, although its child at depth 10 is in view.
    pkHidden->SetAppCulled(true);
    NiNode* pkInside = new NiNode;
    TestGeometry* pkDeep = new TestGeometry(20, 0, 0, 0.5f);
    pkInside->AttachChild(pkDeep);
    spScene->AttachChild(pkHidden);
    spScene->AttachChild(pkInside);
    spScene->Update(0.0f);

    // The array starts with room for one and grows by two.
    NiVisibleArray kVisible(1, 2);
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(spCamera, spScene, nullptr);
    ASSERT_EQ(kVisible.GetCount(), 1u);
    EXPECT_EQ(&kVisible.GetAt(0), pkDeep);

    // A second pass without emptying appends again; the array grows by its
    // step and keeps what it had.
    kCuller.Process(spCamera, spScene, nullptr);
    // The second pass appends pkDeep again, so the count is 2 and the capacity goes from 1 to 3.
    EXPECT_EQ(kVisible.GetCount(), 2u);
    EXPECT_EQ(kVisible.GetAllocatedSize(), 3u);
    EXPECT_EQ(&kVisible.GetAt(0), pkDeep);

    // Null camera or scene: nothing happens.
    kCuller.Process(nullptr, spScene, nullptr);
    kCuller.Process(spCamera, nullptr, nullptr);
    EXPECT_EQ(kVisible.GetCount(), 2u);

    // A given array replaces the member for one pass only.
    NiVisibleArray kOther;
    // The third argument receives this pass's results, while the member set stays kVisible.
    kCuller.Process(spCamera, spScene, &kOther);
    EXPECT_EQ(kOther.GetCount(), 1u);
    EXPECT_EQ(kCuller.GetVisibleSet(), &kVisible);
}

namespace
{
// This geometry records the culler's active-plane state at the moment it is found visible.
class PlaneSpy : public NiGeometry
{
public:
    PlaneSpy() { m_kWorldBound = NiBound(NiPoint3(20, 0, 0), 0.5f); }
    // The world bound follows the world translation with a fixed radius of 0.5.
    void UpdateWorldBound() override { m_kWorldBound = NiBound(m_kWorld.m_Translate, 0.5f); }
    void OnVisible(NiCullingProcess& kCuller) override
    {
        m_uiMaskSeen = kCuller.GetPlanes().GetActivePlaneState();
        NiGeometry::OnVisible(kCuller);
    }
    // The starting value differs from any mask expected here, so a 0 shows that OnVisible ran.
    uint32_t m_uiMaskSeen = 0xFFFF;
};
} // namespace

TEST(Culling, NodeWhollyInsidePassesAnEmptyMask)
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-1, 1, 1, -1, 1, 100));
    spCamera->Update(0.0f);
    NiNodePtr spScene = new NiNode;
    PlaneSpy* pkSpy = new PlaneSpy;
    // At depth 20 with radius 0.5, each side plane is about 20/sqrt2, roughly 14.1, away, and near
    // and far leave room too. The sphere is wholly inside, so no planes remain to test below it.
    pkSpy->SetTranslate(20, 0, 0);
    spScene->AttachChild(pkSpy);
    spScene->Update(0.0f);

    NiVisibleArray kVisible;
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(spCamera, spScene, nullptr);
    EXPECT_EQ(pkSpy->m_uiMaskSeen, 0u);
    // After the pass the state is back to 0x3F, though the leaf saw 0.
    EXPECT_EQ(kCuller.GetPlanes().GetActivePlaneState(), 0x3Fu);
}
