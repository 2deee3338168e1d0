// The game scene root: the cull worker's pass finds what the camera sees,
// the screen tint's weights by mode and over a fade, and the raised alpha
// tests.
#include <gtest/gtest.h>

#include "app/GameSceneRoot.h"
#include "app/WorldEnvironment.h"
#include "app/gamedata/FrameRate.h"
#include "character/CharacterManager.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiEngineStartup.h"
#include "world/PostProcess.h"

namespace
{
// A geometry leaf whose world bound is a sphere of radius 1 around its own origin, carried by its
// world transform, so whether the cull pass keeps it depends only on the translation the test
// gives it.
class SceneRootLeaf : public NiGeometry
{
public:
    void UpdateWorldBound() override
    {
        m_kWorldBound.Update(NiBound(NiPoint3(0, 0, 0), 1.0f), m_kWorld);
    }
};

// Registers itself as the camera manager's instance on construction and clears it on destruction,
// so the root sees a current camera only while a CurrentCamera object is alive; the camera
// reported is whatever m_spCamera holds at the time of the pass.
class CurrentCamera : public CCameraManager
{
public:
    CurrentCamera() { SetInstance(this); }
    ~CurrentCamera() override { SetInstance(nullptr); }
    void ApplySettings() override {}
    NiCamera* GetCurrentNiCamera() const override { return m_spCamera; }
    NiCameraPtr m_spCamera;
};

// A post chain that has a depth of field, so that the tint runs.
class DepthOfFieldOnly : public PostProcessManager
{
public:
    bool HasDepthOfField() const override { return true; }
};

class GameSceneRootTest : public ::testing::Test
{
protected:
    // Engine startup runs once for the whole suite, before any fixture builds a root.
    static void SetUpTestSuite()
    {
        NiRegisterMainLibrary();
        NiEngineStartup(nullptr);
    }
    void SetUp() override
    {
        // The fade test's count of about 30 frames for a fade of 1.0 rests on this rate, each
        // UpdateScreenTint moving the weights by 1/30.
        SetFrameRate(30);
        // Installed before the root is created and initialised, and reset in TearDown only after
        // the root is deleted, so every root in these tests is built while DepthOfFieldOnly is the
        // factory's product.
        PostProcessManager::SetFactory([]() -> PostProcessManager*
                                       { return new DepthOfFieldOnly; });
        m_pkRoot = new CGameSceneRoot;
        m_pkRoot->Init();
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so a test that deletes the root itself and nulls
        // m_pkRoot is still torn down without a second delete.
        delete m_pkRoot;
        PostProcessManager::SetFactory(nullptr);
    }
    CGameSceneRoot* m_pkRoot = nullptr;
};

TEST_F(GameSceneRootTest, TheWorkersPassHoldsWhatTheCameraSees)
{
    NiNode* pkWorld = m_pkRoot->GetWorldNode();
    // Ten leaves (i = 2, 5, ..., 29) sit at x -400 and twenty at x 50; with the camera at x -150
    // and a depth range of 1 to 400, the 50s lie 200 units ahead and the -400s 250 units behind,
    // which gives the 20 expected below.
    for (int i = 0; i < 30; ++i)
    {
        auto* pkLeaf = new SceneRootLeaf;
        // Two in three in front of the camera, the rest behind it.
        pkLeaf->SetTranslate(i % 3 == 2 ? -400.0f : 50.0f, float(i % 5), float(i % 7));
        pkWorld->AttachChild(pkLeaf);
    }
    // The update computes every leaf's world bound from its translation; culling before it would
    // test bounds that do not yet reflect the translations.
    pkWorld->Update(0.0f);
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 400.0f));
    spCamera->SetTranslate(-150.0f, 0.0f, 0.0f);
    spCamera->Update(0.0f);

    // No camera: the pass finds nothing.
    m_pkRoot->StartCull();
    // The visible array is read only after WaitForCull, when the worker's pass has finished; with
    // no cull camera set and no camera-manager instance yet, the pass yields 0.
    m_pkRoot->WaitForCull();
    EXPECT_EQ(m_pkRoot->GetVisibleArray().GetCount(), 0u);

    // The camera manager's current camera, unless one is set here.
    CurrentCamera kCameras;
    kCameras.m_spCamera = spCamera;
    m_pkRoot->StartCull();
    m_pkRoot->WaitForCull();
    EXPECT_EQ(m_pkRoot->GetVisibleArray().GetCount(), 20u);
    NiCameraPtr spAway = new NiCamera;
    spAway->SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 400.0f));
    spAway->SetTranslate(1000.0f, 0.0f, 0.0f);
    spAway->Update(0.0f);
    // A camera set on the root takes precedence over the manager's: at x 1000 both groups lie
    // behind it, 950 and 1400 units, so nothing is kept.
    m_pkRoot->SetCullCamera(spAway);
    m_pkRoot->StartCull();
    m_pkRoot->WaitForCull();
    EXPECT_EQ(m_pkRoot->GetVisibleArray().GetCount(), 0u);

    m_pkRoot->SetCullCamera(spCamera);
    // Dropping the manager's camera shows the root's own cull camera is enough for the next three
    // passes.
    kCameras.m_spCamera = nullptr;
    for (int iFrame = 0; iFrame < 3; ++iFrame)
    {
        m_pkRoot->StartCull();
        m_pkRoot->WaitForCull();
        // Each pass starts from an empty array.
        EXPECT_EQ(m_pkRoot->GetVisibleArray().GetCount(), 20u) << iFrame;
    }
    // Leaves the root with no cull camera before the test's camera pointers and kCameras go out of
    // scope.
    m_pkRoot->SetCullCamera(nullptr);
}

TEST_F(GameSceneRootTest, TheEnvironmentBlendSetsTheRootsFogWhileTheRootLives)
{
    // The root node carries a fog property, and the root registers that same object as the
    // environment fog; deleting the root is expected to unregister it, and nulling m_pkRoot keeps
    // TearDown from deleting it again.
    auto* pkFog =
        static_cast<NiFogProperty*>(m_pkRoot->GetRootNode()->GetProperty(NiProperty::FOG));
    ASSERT_NE(pkFog, nullptr);
    EXPECT_EQ(GetEnvironmentFog(), pkFog);
    delete m_pkRoot;
    m_pkRoot = nullptr;
    EXPECT_EQ(GetEnvironmentFog(), nullptr);
}

TEST_F(GameSceneRootTest, TintWeightsByModeAtOnce)
{
    struct Case
    {
        int32_t iFrom, iMode;
        float fTint, fOffset;
    } const kCases[] = {
        {0, 3, 1.0f, 1.0f}, // scale weight -1, mono 0, offset 1
        {0, 1, 1.0f, 0.0f},
        {0, 2, 1.0f, 0.0f},
        {2, 0, 0.0f, 0.0f}, // scale weight 1, the others 0
    };
    for (const Case& kCase : kCases)
    {
        // The first call puts the root in a known mode, the last case starting from tinted mode 2,
        // so each second call is a change; a fade time of 0 applies the new weights at once, which
        // is why no fade is pending.
        m_pkRoot->SetScreenTint(kCase.iFrom, 0.0f);
        m_pkRoot->SetScreenTint(kCase.iMode, 0.0f);
        EXPECT_FALSE(m_pkRoot->IsTintFading());
        EXPECT_EQ(m_pkRoot->GetTintWeight(), kCase.fTint) << kCase.iMode;
        EXPECT_EQ(m_pkRoot->GetOffsetWeight(), kCase.fOffset) << kCase.iMode;
    }
    m_pkRoot->SetScreenTint(2, 0.0f);
    EXPECT_EQ(m_pkRoot->GetTintColor(), NiColor(0.9f, 0.7f, 0.5f));
}

TEST_F(GameSceneRootTest, AFadeFromModeThreeToNoneTakesThirtyFramesForBothWeights)
{
    // Mode 3 at once puts both weights at 1; a fade of 1.0 to mode 0 then lowers the tint and
    // offset weights together.
    m_pkRoot->SetScreenTint(3, 0.0f);
    m_pkRoot->SetScreenTint(0, 1.0f);
    int iFrames = 0;
    // The cap of 100 ends the loop even if the fade never finishes, so a failure shows in the
    // counts below instead of a hang.
    while (m_pkRoot->IsTintFading() && iFrames < 100)
    {
        m_pkRoot->UpdateScreenTint();
        ++iFrames;
    }
    // Float steps of 1/30 land on zero at the thirtieth frame or one later.
    EXPECT_GE(iFrames, 30);
    EXPECT_LE(iFrames, 31);
    EXPECT_EQ(m_pkRoot->GetTintWeight(), 0.0f);
    EXPECT_EQ(m_pkRoot->GetOffsetWeight(), 0.0f);
}

TEST(GameSceneRootAlpha, WeakAlphaTestsAreRaisedToSixteen)
{
    struct Case
    {
        bool bBlend, bTest;
        NiAlphaProperty::TestFunction eTest;
        uint8_t ucRef;
        bool bTestAfter;
        uint8_t ucRefAfter;
    } const kCases[] = {
        {true, false, NiAlphaProperty::TEST_ALWAYS, 0, true, 16},
        {false, true, NiAlphaProperty::TEST_GREATER, 8, true, 16},
        {false, true, NiAlphaProperty::TEST_GREATER, 20, true, 20},
        {false, false, NiAlphaProperty::TEST_LESS, 0, false, 0},
    };
    // Blending alone gets testing turned on with reference 16, a GREATER test at 8 is raised to
    // 16, one at 20 is kept, and a property with neither blending nor testing is left alone
    // whatever its test mode.
    for (const Case& kCase : kCases)
    {
        // spParent holds the tree for one case and is released at the end of each iteration.
        NiNodePtr spParent = new NiNode;
        NiNode* pkChild = new NiNode;
        spParent->AttachChild(pkChild);
        auto* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetAlphaBlending(kCase.bBlend);
        pkAlpha->SetAlphaTesting(kCase.bTest);
        pkAlpha->SetTestMode(kCase.eTest);
        pkAlpha->SetTestRef(kCase.ucRef);
        pkChild->AttachProperty(pkAlpha);
        // The property sits on the child, so the call has to walk down from the parent to reach
        // it.
        EnableAlphaTestRecursive(spParent);
        EXPECT_EQ(pkAlpha->GetAlphaTesting(), kCase.bTestAfter) << int(kCase.ucRef);
        EXPECT_EQ(pkAlpha->GetTestRef(), kCase.ucRefAfter) << int(kCase.ucRef);
    }
}

} // namespace
