// A character's frames over a flat level: walking by root motion, jumping
// on the jump curve, falling and landing, and the motion keys' window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/gamedata/FrameRate.h"
#include "character/object/CharacterKinds.h"
#include "character/object/CharacterUtil.h"
#include "tests/character/CharacterRig.h"

using namespace chartest;

namespace
{

// An action whose root motion moves the character by a fixed step along its
// facing, as a walking motion's root track would.
class WalkingAction : public fakes::FakeCharacterAction
{
public:
    void UpdateRootMotion() override
    {
        pkParameter->SetPhysicsPosition(pkParameter->GetPosition());
        pkParameter->SetPosition(pkParameter->GetPosition() + kWalk);
    }
    NiPoint3 kWalk;
};

struct WalkingRegistry : BuildRegistry
{
    CCharacterAction* CreateAction(int32_t, CCharacterBase*) override
    {
        pkWalking = new WalkingAction;
        return pkWalking;
    }
    WalkingAction* pkWalking = nullptr;
};

struct CharacterFrameTest : ::testing::Test
{
    CharacterFrameTest()
    {
        SetFrameRate(30);
        kModels.kBodies[20] = ModelBodyRecord();
    }
    // Built and put on the ground at the origin.
    CCharacterBase& Ready()
    {
        spCharacter.reset(new CCharacterBase);
        EXPECT_TRUE(spCharacter->Init(1, 10, 20, 30, 5, -1));
        spCharacter->Step(0.0f);
        spCharacter->Step(0.0f);
        kRegistry.pkWalking->pkParameter = spCharacter->GetParameter();
        spCharacter->SetPosition(NiPoint3());
        kLevel.Step();
        return *spCharacter;
    }
    // One frame as the registry and the level run it.
    void Frame()
    {
        spCharacter->Step(1.0f / 30.0f);
        spCharacter->UpdatePosition();
        kLevel.Step();
        spCharacter->UpdateAfterPhysics();
    }

    FakeCharacterItems kItems;
    FakeModelRecords kModels;
    FakeAddOns kAddOns;
    WalkingRegistry kRegistry;
    FakeLevel kLevel;
    std::unique_ptr<CCharacterBase> spCharacter;
};

TEST_F(CharacterFrameTest, WalkJumpAndLandOverSixtyFrames)
{
    CCharacterBase& k = Ready();
    CCharacterParameter& kRecord = *k.GetParameter();
    WalkingAction& kAction = *kRegistry.pkWalking;
    FakeCapsule& kCapsule = *kLevel.Capsule(k.GetPhysicsEntityId());
    ASSERT_TRUE(k.IsPlacedFromModel());

    // Frames 0-19: walking 0.5 a frame along x.
    kAction.kWalk = NiPoint3(0.5f, 0.0f, 0.0f);
    for (int i = 0; i < 20; i++)
        Frame();
    EXPECT_NEAR(kCapsule.kFoot.x, 10.0f, 1e-4f);
    EXPECT_EQ(kCapsule.kFoot.y, 0.0f);
    // The record leads the capsule by half the last move.
    EXPECT_NEAR(kRecord.GetPosition().x, 10.25f, 1e-4f);
    EXPECT_EQ(kRegistry.pkModelSet->GetRootNode()->GetTranslate(), kRecord.GetPosition());
    EXPECT_EQ(kRecord.GetGroundFlags() & 1u, 1u);

    // Two jumps at 30 units a second: the height follows h = v t - 98 t^2
    // (less the press onto the ground of the first airborne frame) until
    // the ground stops it; the first landing after the hidden spawn is
    // silent, the second asks for the landing action.
    kAction.kWalk = NiPoint3();
    for (int iJump = 0; iJump < 2; iJump++)
    {
        k.OnMotionEvent(9);
        kRecord.SetJumpCurve(0.0f, 0.0f, 30.0f);
        bool bLanded = false;
        for (int iFrame = 1; iFrame <= 15; iFrame++)
        {
            Frame();
            const float t = iFrame / 30.0f;
            const float fExpected = std::max(0.0f, 30.0f * t - 98.0f * t * t - 0.08f);
            if (!bLanded)
                EXPECT_NEAR(kRecord.GetPosition().y, fExpected, 1e-3f) << iJump << " " << iFrame;
            if (!bLanded && kCapsule.kFoot.y == 0.0f)
            {
                bLanded = true;
                EXPECT_EQ(iFrame, 10);
                EXPECT_FALSE(kRecord.HasStateFlags(0x51));
                EXPECT_EQ(kRecord.GetAirTime(), 0.0f);
            }
            // Off the ground for 0.1875 s before the fall counts.
            EXPECT_EQ(kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING),
                      !bLanded && iFrame >= 7)
                << iJump << " " << iFrame;
        }
        EXPECT_TRUE(bLanded);
        EXPECT_EQ(kAction.Asked("Land"), iJump == 1);
        EXPECT_EQ(kAction.Asked("RequestFall"), iJump == 1);
        EXPECT_FALSE(k.IsPlacedFromModel());
    }
    EXPECT_NEAR(kCapsule.kFoot.x, 10.0f, 1e-4f);
}

TEST_F(CharacterFrameTest, FallingDriftsAlongTheFacingUnlessTheMotionForbidsIt)
{
    CCharacterBase& k = Ready();
    CCharacterParameter& kRecord = *k.GetParameter();
    WalkingAction& kAction = *kRegistry.pkWalking;
    kAction.kFacing = NiPoint3(0.0f, 0.0f, 1.0f);
    kLevel.fGround = -1000.0f; // nothing below
    MotionRecord kMotion;
    kAction.pkMotion = &kMotion;
    for (int i = 0; i < 10; i++)
        Frame();
    ASSERT_TRUE(kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING));
    FakeCapsule& kCapsule = *kLevel.Capsule(k.GetPhysicsEntityId());
    const float fBefore = kCapsule.kFoot.z;
    Frame();
    EXPECT_NEAR(kCapsule.kFoot.z - fBefore, 0.55f, 1e-4f);
    kMotion.uiFlags = MotionRecord::FLAG_NO_AIR_DRIFT;
    const float fStill = kCapsule.kFoot.z;
    Frame();
    EXPECT_NEAR(kCapsule.kFoot.z, fStill, 1e-4f);
}

// Motion keys fire while the frame f lies in [k - h, k + h); a key at frame
// 0 counts as frame 1.
TEST_F(CharacterFrameTest, MotionKeysFireInTheirWindow)
{
    CCharacterBase& k = Ready();
    CCharacterParameter& kRecord = *k.GetParameter();
    WalkingAction& kAction = *kRegistry.pkWalking;
    MotionRecord kMotion;
    kMotion.kEventKeys = {{20, 10}, {29, 0}}; // flag 0x10000000 at 10, 0x40000 at 0
    kAction.pkMotion = &kMotion;
    kAction.fHalfFrequency = 0.5f;
    struct Case
    {
        float fFrame;
        bool bKeyAt10, bKeyAt0;
    };
    for (const Case& c :
         {Case{9.4f, false, false}, Case{9.5f, true, false}, Case{10.49f, true, false},
          Case{10.5f, false, false}, Case{0.0f, false, false}, Case{0.5f, false, true},
          Case{1.49f, false, true}})
    {
        kRecord.SetStateFlags(0);
        kAction.fMotionFrame = c.fFrame;
        k.UpdatePosition();
        EXPECT_EQ(kRecord.HasStateFlags(0x10000000), c.bKeyAt10) << c.fFrame;
        EXPECT_EQ(kRecord.HasStateFlags(0x40000), c.bKeyAt0) << c.fFrame;
    }
    // A paused motion fires nothing.
    kRecord.SetStateFlags(0);
    kAction.bPaused = true;
    kAction.fMotionFrame = 10.0f;
    k.UpdatePosition();
    EXPECT_FALSE(kRecord.HasStateFlags(0x10000000));
}

TEST(CharacterUtil, TablesRandomRangeAndTurning)
{
    EXPECT_EQ(GetWeaponSlotNodeIndex(0), 12);
    EXPECT_EQ(GetWeaponSlotNodeIndex(2), 14);
    EXPECT_EQ(GetWeaponSlotNodeIndex(3), -1);
    EXPECT_EQ(GetMotionLayerNode(10), 11);
    EXPECT_EQ(GetMotionLayerNode(11), -1);
    EXPECT_EQ(GetMotionLayerNodeOrZero(-1), 0);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(RandomRange(5, 5), 5);

    // Facing +z, told to face -z: a full step each call until the snap.
    NiMatrix3 kRotation;
    kRotation.MakeIdentity();
    const float fStep = 0.5f;
    int iCalls = 0;
    while (!TurnTowards(kRotation, NiPoint3(0, 0, -1), fStep) && iCalls < 20)
    {
        iCalls++;
        const float fAngle = std::atan2(kRotation.GetEntry(0, 2), kRotation.GetEntry(2, 2));
        EXPECT_NEAR(std::fabs(fAngle), std::fmod(iCalls * fStep, 2 * 3.14159265f), 1e-4f);
    }
    EXPECT_EQ(iCalls, 6); // 3.0 turned; the rest lies within 0.625 steps
    EXPECT_NEAR(kRotation.GetEntry(2, 2), -1.0f, 1e-6f);

    EXPECT_FLOAT_EQ(SafeAsin(2.0f), 1.57079637f);
    EXPECT_FLOAT_EQ(SafeAsin(-1.0f), -1.57079637f);
}

TEST(CharacterUtil, BaseNodesLoseTheirTranslation)
{
    NiNodePtr spRoot = new NiNode;
    NiNodePtr spBase = new NiNode;
    spBase->SetName("r_weapon_Base");
    NiNodePtr spJoint = new NiNode;
    spJoint->SetName("j_tuba");
    spRoot->AttachChild(spBase);
    spBase->AttachChild(spJoint);
    spBase->SetTranslate(1, 2, 3);
    spJoint->SetTranslate(4, 5, 6);
    ResetBaseNodeTranslations(spRoot);
    EXPECT_EQ(spBase->GetTranslate(), NiPoint3(0, 0, 0));
    EXPECT_EQ(spJoint->GetTranslate(), NiPoint3(4, 5, 6));
}

TEST(CharacterUtil, ActionTests)
{
    fakes::FakeCharacterAction kAction;
    struct Case
    {
        int32_t iAction;
        bool (*pfnTest)(const CCharacterAction*);
        bool bExpected;
    };
    for (const Case& c :
         {Case{139, CCharacterAction::IsIdle, true}, Case{1, CCharacterAction::IsIdle, false},
          Case{140, CCharacterAction::IsWalking, true},
          Case{141, CCharacterAction::IsRunning, true},
          Case{33, CCharacterAction::IsInAction30To33, true},
          Case{26, CCharacterAction::IsGuarding, false},
          Case{-2, CCharacterAction::IsInSequence, true},
          Case{149, CCharacterAction::IsHandAction, true},
          Case{165, CCharacterAction::IsInAction164Or165, true}})
    {
        kAction.iActionId = c.iAction;
        EXPECT_EQ(c.pfnTest(&kAction), c.bExpected) << c.iAction;
    }
    EXPECT_TRUE(CCharacterAction::IsIdle(nullptr));
    EXPECT_FALSE(CCharacterAction::IsWalking(nullptr));
    EXPECT_FALSE(CCharacterAction::IsInSequence(nullptr));
}

} // namespace
