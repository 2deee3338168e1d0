/*
 * Drives a placed tree instance through its visibility states. It is culled until its first
 * update, fades while it hides the player, and is visible once faded back or forced. Each test
 * calls UpdateVisibility repeatedly with a fixed camera, frustum planes and player marker, then
 * reads the main state's kind and the fade effect's time and value. HidesPlayer is also checked on
 * its own against the trunk's screen hull, and a grass-named model is checked never to fade.
 */
#include <gtest/gtest.h>

#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/SpeedTreeInstance.h"

namespace
{

using namespace SpeedTreeState;

// A bare trunk (radius 0.5 at its foot, height 10, no leaves) standing at
// (0, 0, 5) before a camera that maps x to the screen linearly (screen x =
// 0.5 + x / 2) and takes depth from z.
class TreeFade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops the branches, fronds and leaves of the small tree so that only the trunk level is
        // left for the hull.
        speedtree::TreeDescription d = vytest::SmallTree({{4, 1, 0, 1}});
        d.m_kBranches.m_usCount = 0;
        d.m_kFrondLods.clear();
        d.m_kLeafLods.clear();
        m_kTree = treetest::Build(d, treetest::Wind(), m_pcName);
        SpeedTreeStfInstance kLine;
        kLine.m_fZ = 5.0f;
        m_kInstance.Place(m_kTree.m_pkWrapper.get(), kLine);
        m_kInstance.CreateGeometry(nullptr);
        // The identity matrix.
        const float kRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_kCamera.SetRows(kRows);
        for (auto& afPlane : m_aafPlanes)
            afPlane[3] = 1.0f;
        // The marker stands at depth 10, behind the tree at depth 5 and on its axis, so the first
        // update already sees the player hidden.
        m_kMarker = {0.0f, 0.0f, 10.0f, 1.8f, 0.3f};
    }

    void Step(bool bForce = false)
    {
        m_kInstance.UpdateVisibility(&m_kCamera, m_aafPlanes, &m_kMarker, bForce, false);
    }
    int32_t Kind() const { return m_kInstance.GetMainState()->GetKind(); }
    CSpeedTreeFadeEffect& Fade() { return *m_kInstance.GetFadeEffect(); }

    const char* m_pcName = "oak.spt";
    treetest::Tree m_kTree;
    SpeedTreeInstance m_kInstance;
    treetest::MatrixCamera m_kCamera;
    SpeedTreePlanes m_aafPlanes = {};
    SpeedTreePlayerMarker m_kMarker;
};

TEST_F(TreeFade, FadingOutAndBackInTakesThirtyStepsEachWay)
{
    EXPECT_EQ(Kind(), CULLED);
    Step();
    ASSERT_EQ(Kind(), FADING);
    EXPECT_EQ(Fade().GetFadeValue(), 1.0f);
    // The value follows the time, not the value before.
    Step();
    // The second step gives 2.9166667 rather than a step down from 1.0, because the value is taken
    // from the elapsed fade time and not from the previous value.
    EXPECT_FLOAT_EQ(Fade().GetFadeValue(), 2.9166667f);
    for (int i = 1; i < 30; i++)
        Step();
    // Thirty steps bring the fade time just past 1.0 (1.0000004 with float rounding); the extra
    // step that follows shows that the time stops there.
    EXPECT_EQ(Fade().GetFadeTime(), 1.0000004f);
    EXPECT_EQ(Fade().GetFadeValue(), 0.4999991f);
    EXPECT_EQ(m_kInstance.GetFadeValue(), 0.4999991f);
    Step();
    EXPECT_EQ(Fade().GetFadeTime(), 1.0000004f);

    // The player steps out from behind the tree.
    m_kMarker.m_fX = 5.0f;
    // With the player five units to the side the tree fades back over thirty steps while staying
    // FADING, and only the 31st step turns it VISIBLE and resets the time to 0.
    for (int i = 0; i < 30; i++)
    {
        Step();
        ASSERT_EQ(Kind(), FADING) << i;
    }
    EXPECT_EQ(Fade().GetFadeValue(), 3.0f);
    Step();
    EXPECT_EQ(Kind(), VISIBLE);
    EXPECT_EQ(Fade().GetFadeTime(), 0.0f);
    EXPECT_EQ(Fade().GetFadeValue(), 3.0f);
    // The instance reports 1.0 once visible, although the fade effect still holds 3.0.
    EXPECT_EQ(m_kInstance.GetFadeValue(), 1.0f);
}

TEST_F(TreeFade, ForceResetsAFadingTreeAtOnce)
{
    Step();
    Step();
    ASSERT_EQ(Kind(), FADING);
    // A forced update ends the fade at once, with value 1 and time 0.
    Step(true);
    EXPECT_EQ(Kind(), VISIBLE);
    EXPECT_EQ(Fade().GetFadeValue(), 1.0f);
    EXPECT_EQ(Fade().GetFadeTime(), 0.0f);

    Step();
    ASSERT_EQ(Kind(), FADING);
    m_aafPlanes[0][0] = 1.0f;
    // A normal of +x with distance -100 puts the tree at x 0 a hundred units outside plane 0, so
    // even a forced update of a fading tree culls it.
    m_aafPlanes[0][3] = -100.0f;
    Step(true);
    EXPECT_EQ(Kind(), CULLED);
}

TEST_F(TreeFade, WhatHidesThePlayer)
{
    struct Case
    {
        const char* pcName;
        float fFootX, fFootZ;
        bool bHidden;
    };
    // The trunk's hull spans screen x 0.25 to 0.75 (world x -0.5 to 0.5).
    const Case kCases[] = {
        {"behind the trunk", 0.0f, 10.0f, true},
        {"in front of the trunk", 0.0f, 2.0f, false},
        {"beside it", 2.0f, 10.0f, false},
        {"exactly on the border", -0.5f, 10.0f, false},
        {"just inside the border", -0.49f, 10.0f, true},
    };
    for (const Case& c : kCases)
    {
        SpeedTreePlayerMarker kMarker{c.fFootX, 0.0f, c.fFootZ, 1.8f, 0.3f};
        EXPECT_EQ(CSpeedTreeBaseState::HidesPlayer(m_kInstance, m_kCamera, kMarker), c.bHidden)
            << c.pcName;
    }

    // Every hull point behind the camera: the span stays empty.
    const float kBehind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0};
    m_kCamera.SetRows(kBehind);
    EXPECT_FALSE(CSpeedTreeBaseState::HidesPlayer(m_kInstance, m_kCamera, m_kMarker));
}

TEST_F(TreeFade, OutsideThePlanesACullOrVisibleTreeIsCulled)
{
    m_aafPlanes[2][0] = -1.0f;
    // A normal of -x with distance -20 leaves the tree at x 0 outside plane 2, so it stays CULLED.
    m_aafPlanes[2][3] = -20.0f;
    Step();
    EXPECT_EQ(Kind(), CULLED);
    m_aafPlanes[2][3] = 1.0f;
    m_kMarker.m_fX = 5.0f;
    Step();
    // Once back inside with the player beside it, the tree goes straight from CULLED to VISIBLE
    // without fading.
    EXPECT_EQ(Kind(), VISIBLE);
    // The shadow pass moves only between culled and visible, by the sphere.
    m_kInstance.UpdateVisibility(nullptr, m_aafPlanes, nullptr, false, true);
    EXPECT_EQ(m_kInstance.GetShadowState()->GetKind(), VISIBLE);
}

class GrassFade : public TreeFade
{
protected:
    // Set in the constructor so that the inherited SetUp builds the tree under this name.
    GrassFade() { m_pcName = "field_kusa.spt"; }
};

TEST_F(GrassFade, GrassNeverFades)
{
    for (int i = 0; i < 5; i++)
    {
        Step();
        EXPECT_EQ(Kind(), VISIBLE);
    }
}

} // namespace
