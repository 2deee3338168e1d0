// The motion and sequence players over a small model set: motions kept by
// slot, slot moves and swaps with their user counts, and a cross-fade from
// one motion to another sampled frame by frame.
#include <gtest/gtest.h>

#include <memory>

#include "character/CharacterModelSet.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionDatabase.h"
#include "character/motion/MotionPlayer.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/scene/NiNode.h"

namespace
{
// Names the node and hangs it under pkParent when one is given.
NiNodePtr PlayerNode(const char* pcName, NiNode* pkParent)
{
    NiNodePtr sp = new NiNode;
    sp->SetName(pcName);
    if (pkParent)
        pkParent->AttachChild(sp);
    return sp;
}

// A clip holding "waist" at x for its length.
NiControllerSequencePtr Hold(const char* pcName, float x, float fEnd = 2.0f)
{
    // The clip drives only the node named "waist", with a fixed translation, so every sample from
    // 0 to fEnd gives x.
    NiControllerSequencePtr sp = new NiControllerSequence(NiFixedString(pcName), 2, 2);
    sp->AddInterpolator(
        new NiTransformInterpolator(NiQuatTransform(NiPoint3(x, 0, 0), NiQuaternion::IDENTITY, 1)),
        NiControllerSequence::IdTag("waist", nullptr, "NiTransformController", nullptr, nullptr));
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(fEnd);
    return sp;
}

struct PlayerRig
{
    PlayerRig()
    {
        // The tree is body, then main, then waist, and the clips drive waist.
        NiNodePtr spBody = PlayerNode("body", nullptr);
        NiNodePtr spMain = PlayerNode("main", spBody);
        spWaist = PlayerNode("waist", spMain);
        spSet = new CCharacterModelSet(nullptr, std::make_unique<CNameModel>("body", spBody),
                                       nullptr, nullptr, nullptr);
        // Init returns false if the player cannot take this model set.
        EXPECT_TRUE(kPlayer.Init(spSet));
    }
    // Every motion built here uses layer 0 with the name "m"; only the id and the held x differ.
    MotionSetRecord Motion(int32_t iMotion, float x)
    {
        MotionSetRecord k;
        k.iMotion = iMotion;
        k.aspLayers[0] = Hold("m", x);
        return k;
    }

    // Declared before kPlayer, so it exists when kPlayer is given its address.
    CActionManager kActions;
    CMotionPlayer kPlayer{&kActions};
    // Kept so tests can read the pose the player writes.
    NiNodePtr spWaist;
    CCharacterModelSetPtr spSet;
};
} // namespace

TEST(MotionPlayer, SlotsKeepTheirMotions)
{
    PlayerRig k;
    ASSERT_TRUE(k.kPlayer.AddMotion(k.Motion(5, 1.0f), 3));
    EXPECT_FALSE(k.kPlayer.AddMotion(k.Motion(5, 2.0f), 3)) << "the first set stays";
    ASSERT_TRUE(k.kPlayer.AddMotion(k.Motion(7, 1.0f), 4));
    // A held motion is looked up as slot times 6000 plus its id: motion 5 in slot 3 is 18005.
    EXPECT_TRUE(k.kPlayer.HasMotion(3 * 6000 + 5));

    // After the swap, each motion answers under its new slot's id.
    k.kPlayer.SwapSlots(3, 4);
    EXPECT_TRUE(k.kPlayer.HasMotion(4 * 6000 + 5));
    EXPECT_TRUE(k.kPlayer.HasMotion(3 * 6000 + 7));
    EXPECT_FALSE(k.kPlayer.HasMotion(20 * 6000 + 5)) << "the scratch slot ends empty";
    EXPECT_EQ(k.kPlayer.GetMotionCount(), 2u);

    // Clearing a slot drops its motions from the count.
    k.kPlayer.ClearSlot(4);
    EXPECT_FALSE(k.kPlayer.HasMotion(4 * 6000 + 5));
    EXPECT_EQ(k.kPlayer.GetMotionCount(), 1u);

    k.kPlayer.Play(99, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(k.kPlayer.GetCurrentId(), -1) << "a motion not held does not start";
}

TEST(MotionPlayer, CrossFadeMovesFromOnePoseToTheOther)
{
    PlayerRig k;
    // Both motions go in slot 0, so their ids stay 1 and 2.
    ASSERT_TRUE(k.kPlayer.AddMotion(k.Motion(1, 0.0f), 0));
    ASSERT_TRUE(k.kPlayer.AddMotion(k.Motion(2, 10.0f), 0));
    k.kPlayer.Play(1, 0.0f, 0.0f, 1.0f);
    // Gives the first motion a few frames to settle its pose before the blend.
    for (int i = 0; i < 5; ++i)
        k.kPlayer.Update();
    EXPECT_NEAR(k.spWaist->GetTranslate().x, 0.0f, 1e-5f);

    const float fBlend = 0.5f;
    // The third argument is the blend length, and the new motion takes over as current at once.
    k.kPlayer.Play(2, 0.0f, fBlend, 1.0f);
    EXPECT_EQ(k.kPlayer.GetCurrentId(), 2);
    float fLast = k.spWaist->GetTranslate().x;
    bool bBetween = false;
    for (int i = 0; i < 30; ++i)
    {
        k.kPlayer.Update();
        const float x = k.spWaist->GetTranslate().x;
        // The tolerance allows rounding while x climbs toward 10.
        EXPECT_GE(x, fLast - 1e-4f) << "frame " << i;
        // Strictly inside the range, so a jump straight from 0 to 10 would fail here.
        bBetween = bBetween || (x > 0.5f && x < 9.5f);
        fLast = x;
    }
    EXPECT_TRUE(bBetween) << "the pose passed through the mix";
    EXPECT_NEAR(k.spWaist->GetTranslate().x, 10.0f, 1e-4f) << "after the blend: the new pose";
}
