// Character capsules walking over a level made here, their sizes, slot
// states and deferred requests, the fall-out rescue and the pushes between
// characters.
#include "engine/core/scene/NiNode.h"
#include "tests/physics/level/LevelTestUtil.h"

#include <cmath>
#include <string>

using namespace leveltest;

namespace
{
class CharacterTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // Ground with its top at y = 0, a wall whose face is at x = 30, a
        // step 1.5 high from z = 20 on, and a platform 6 high whose edge is
        // at x = -20.
        AddLevel({
            MakeActor("ground", Box(NxVec3(0, -1, 0), NxVec3(200, 1, 200))),
            MakeActor("wall", Box(NxVec3(31, 5, 0), NxVec3(1, 5, 10))),
            MakeActor("step", Box(NxVec3(0, 0.75f, 40), NxVec3(10, 0.75f, 20))),
            MakeActor("platform", Box(NxVec3(-40, 3, -60), NxVec3(20, 3, 10))),
        });
    }
    CPhysXCharacterEntity* Spawn(float fX, float fY, float fZ, int32_t* piSlot = nullptr)
    {
        const int32_t iSlot =
            level->AddCharacter(fX, fY, fZ, nullptr, 17.0f, 2.7f, false, false, false);
        if (piSlot)
            *piSlot = iSlot;
        return level->GetCharacterEntity(iSlot);
    }
    // One frame as the action part runs it, the character asking for a move
    // (with its own fall speed while airborne).
    void Frame(CPhysXCharacterEntity& kEntity, NxVec3 kMove, float* pfFall = nullptr)
    {
        clock += 1.0 / 30.0;
        level->Update(clock, 1);
        level->Update(clock, 2);
        if (pfFall)
        {
            *pfFall = (kEntity.GetGroundFlags() & CPhysXCharacterEntity::GROUND_ON)
                          ? 0.0f
                          : *pfFall - 58.8f / 900.0f * 30.0f;
            kMove.y += *pfFall / 30.0f;
        }
        kEntity.AddMove(kMove.x, kMove.y, kMove.z);
        level->Update(clock, 4);
        level->Update(clock, 8);
    }
    static NiPoint3 Foot(const CPhysXCharacterEntity& kEntity)
    {
        NiPoint3 k;
        kEntity.GetFootPosition(k);
        return k;
    }
};
} // namespace

TEST_F(CharacterTest, CapsulesAreSizedAndMadeAsAsked)
{
    // H < 2R: the capsule stands just taller than its diameter.
    const int32_t iSlot = level->AddCharacter(0, 0, 0, nullptr, 3.0f, 2.0f, true, false, false);
    ASSERT_EQ(iSlot, 0);
    const CPhysXLevelManager::CharacterSlot* pkSlot = level->GetCharacterSlot(iSlot);
    EXPECT_FLOAT_EQ(pkSlot->m_fCapsuleRadius, 1.75f);
    EXPECT_NEAR(pkSlot->m_fCapsuleHeight, 3.5035f - 3.5f, 1e-5);
    EXPECT_EQ(level->GetPlayerSlot(), iSlot);
    EXPECT_EQ(level->GetCharacterSlotState(iSlot), CPhysXLevelManager::SLOT_UNTRACKED)
        << "no model: no bone tracking";
    CPhysXCharacterEntity* pkEntity = level->GetCharacterEntity(iSlot);
    ASSERT_NE(pkEntity, nullptr);
    EXPECT_EQ(pkEntity->GetBody()->getShapes()[0]->getGroupsMask().bits0, 6u);
    EXPECT_STREQ(pkEntity->GetBody()->getName(), "CharEnt-Actor");

    // A model without the fitted nodes keeps the given size and says so
    // once; its slot has no bone tracking without "main".
    static std::vector<std::string> s_kLog;
    CPhysXLevelManager::SetLogHook([](const char* pcLine) { s_kLog.push_back(pcLine); });
    NiNodePtr spModel = new NiNode;
    const int32_t iFitted = level->AddCharacter(10, 0, 0, spModel, 17.0f, 2.7f, false, true, false);
    const int32_t iAgain = level->AddCharacter(20, 0, 0, spModel, 17.0f, 2.7f, false, true, true);
    CPhysXLevelManager::SetLogHook(nullptr);
    ASSERT_GE(iFitted, 0);
    EXPECT_FLOAT_EQ(level->GetCharacterSlot(iFitted)->m_fCapsuleRadius, 2.7f);
    EXPECT_FLOAT_EQ(level->GetCharacterSlot(iFitted)->m_fCapsuleHeight, 17.0f - 5.4f);
    EXPECT_EQ(s_kLog.size(), 1u);
    EXPECT_GE(iAgain, 0);

    // All 64 taken: -1; a failing controller: -1 and nothing kept.
    for (int i = 0; i < 64; ++i)
        level->AddCharacter(float(i) * 8, 0, 100, nullptr, 17.0f, 2.7f, false, false, false);
    EXPECT_EQ(level->AddCharacter(0, 0, 0, nullptr, 17, 2.7f, false, false, false), -1);
    level->RemoveCharacter(5);
    physx::test::FailNext("createController");
    EXPECT_EQ(level->AddCharacter(0, 0, 0, nullptr, 17, 2.7f, false, false, false), -1);
    EXPECT_EQ(level->GetCharacterEntity(5), nullptr);
    physx::test::ClearFailures();
}

TEST_F(CharacterTest, ACapsuleWalksStopsAtAWallClimbsAStepAndFallsOffALedge)
{
    CPhysXCharacterEntity* pkEntity = Spawn(0, 0.0f, 0);
    ASSERT_NE(pkEntity, nullptr);
    const float fR = pkEntity->GetRadius();
    float fFall = 0.0f;
    // Settle on the ground.
    for (int i = 0; i < 10; ++i)
        Frame(*pkEntity, NxVec3(), &fFall);
    EXPECT_TRUE(pkEntity->GetGroundFlags() & CPhysXCharacterEntity::GROUND_ON);
    const float fGroundY = Foot(*pkEntity).y;
    EXPECT_NEAR(fGroundY, 0.0f, 0.3f);

    // Walking toward the wall at 0.5 a frame: the controller moves the whole
    // step while free, and never through the wall.
    auto ControllerX = [&] { return float(pkEntity->GetController()->getPosition().x); };
    float fX = ControllerX();
    for (int i = 0; i < 120; ++i)
    {
        Frame(*pkEntity, NxVec3(0.5f, 0, 0), &fFall);
        const float fNow = ControllerX();
        if (fX + 0.5f + fR + 0.5f < 30.0f)
            ASSERT_NEAR(fNow, fX + 0.5f, 1e-3) << "frame " << i;
        ASSERT_LE(fNow, 30.0f - (fR - 0.125f) + 1e-3) << "frame " << i;
        fX = fNow;
    }
    EXPECT_NEAR(fX, 30.0f - fR, 0.4f) << "stopped against the wall";
    EXPECT_NEAR(Foot(*pkEntity).y, fGroundY, 0.3f);

    // Up the step at z = 20: the feet end on its top, 1.5 up.
    pkEntity->Teleport(0, 0, 10, true);
    for (int i = 0; i < 60; ++i)
        Frame(*pkEntity, NxVec3(0, 0, 0.5f), &fFall);
    EXPECT_GT(pkEntity->GetPosition().z, 30.0f);
    for (int i = 0; i < 8; ++i)
        Frame(*pkEntity, NxVec3(), &fFall);
    EXPECT_NEAR(Foot(*pkEntity).y, 1.5f, 0.35f);
    EXPECT_TRUE(pkEntity->GetGroundFlags() & CPhysXCharacterEntity::GROUND_ON);

    // Off the platform's edge at x = -20: down to the ground, 6 lower.
    pkEntity->Teleport(-30, 6, -60, true);
    for (int i = 0; i < 10; ++i)
        Frame(*pkEntity, NxVec3(), &fFall);
    EXPECT_NEAR(Foot(*pkEntity).y, 6.0f, 0.35f);
    bool bAirborne = false;
    for (int i = 0; i < 60; ++i)
    {
        Frame(*pkEntity, NxVec3(0.5f, 0, 0), &fFall);
        bAirborne |= !(pkEntity->GetGroundFlags() & CPhysXCharacterEntity::GROUND_ON);
    }
    EXPECT_TRUE(bAirborne);
    EXPECT_NEAR(Foot(*pkEntity).y, 0.0f, 0.35f);
    EXPECT_GT(pkEntity->GetPosition().x, -20.0f);
}

TEST_F(CharacterTest, SlotStatesFollowTheirTable)
{
    // A model with the four bones gets bone tracking and an attack capsule.
    NiNodePtr spModel = new NiNode(6);
    const struct
    {
        const char* pcName;
        NiPoint3 kAt;
    } akBones[] = {{"main", {0, 9, 0}},    {"head", {0, 15, 0}}, {"l_ankle", {-1, 1, 0}},
                   {"r_ankle", {1, 1, 0}}, {"r_toe", {1, 0, 1}}, {"r_shoulder", {2, 13, 0}}};
    for (const auto& kBone : akBones)
    {
        NiNodePtr spBone = new NiNode;
        spBone->SetName(kBone.pcName);
        spBone->SetTranslate(kBone.kAt);
        spModel->AttachChild(spBone);
    }
    const int32_t iSlot = level->AddCharacter(0, 0, 0, spModel, 17, 2.7f, false, true, false);
    ASSERT_GE(iSlot, 0);
    const CPhysXLevelManager::CharacterSlot* pkSlot = level->GetCharacterSlot(iSlot);
    EXPECT_EQ(pkSlot->m_iState, CPhysXLevelManager::SLOT_NORMAL);
    ASSERT_NE(pkSlot->m_pkAttackActor, nullptr);
    EXPECT_NEAR(pkSlot->m_fStandingHead, 14.0f, 1e-4);
    // Fitted: H = 15 * 1.01 + 1.7, r0 = 2.4, R = 3.28.
    EXPECT_NEAR(pkSlot->m_fCapsuleRadius, 1.2f * 2.4f + 0.4f, 1e-4);
    EXPECT_NEAR(pkSlot->m_fCapsuleHeight, 15.0f * 1.01f + 1.7f - 2 * (1.2f * 2.4f + 0.4f), 1e-4);

    struct Step
    {
        bool bEnable, bResponse;
        int32_t iState;
    } akSteps[] = {
        {true, false, 1}, {false, true, 3},  {false, false, 2}, {false, true, 2},
        {true, true, 1},  {false, false, 2}, {true, false, 1},
    };
    for (const Step& k : akSteps)
    {
        level->SetCharacterPhysicsState(iSlot, k.bEnable, k.bResponse);
        EXPECT_EQ(level->GetCharacterSlotState(iSlot), k.iState);
    }
    // Without a ragdoll manager no ragdoll starts; ending one that never
    // started does nothing.
    level->StartRagdoll(iSlot, true, true, 0);
    EXPECT_EQ(level->GetCharacterSlotState(iSlot), CPhysXLevelManager::SLOT_NORMAL);
    level->EndRagdoll(iSlot);
    EXPECT_EQ(level->GetCharacterSlotState(iSlot), CPhysXLevelManager::SLOT_NORMAL);

    // Shrinking waits for the next phase 1, unless the queue is full.
    NxCapsuleShape* pkAttack = pkSlot->m_pkAttackActor->getShapes()[0]->isCapsule();
    const float fRadius = pkAttack->getRadius();
    level->SetAttackCapsuleShrunk(iSlot, true);
    EXPECT_FLOAT_EQ(pkAttack->getRadius(), fRadius);
    level->Update(1.0 / 30, 1);
    EXPECT_FLOAT_EQ(pkAttack->getRadius(), 0.6f * fRadius);
    level->SetAttackCapsuleShrunk(iSlot, true);
    level->Update(2.0 / 30, 1);
    EXPECT_FLOAT_EQ(pkAttack->getRadius(), 0.6f * fRadius) << "already shrunk: unchanged";
    for (int i = 0; i < CPhysXLevelManager::kQueueCapacity; ++i)
        level->PushAroundCharacter(iSlot);
    EXPECT_EQ(level->GetQueueCount(), CPhysXLevelManager::kQueueCapacity);
    level->SetAttackCapsuleShrunk(iSlot, false);
    EXPECT_FLOAT_EQ(pkAttack->getRadius(), fRadius) << "queue full: at once";

    // The attack capsule takes part only in the queries that look for it.
    NxVec3 kAt;
    level->Update(3.0 / 30, 8);
    ASSERT_TRUE(level->GetAttackCapsulePosition(iSlot, kAt));
    EXPECT_TRUE(pkSlot->m_pkAttackActor->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_TRUE(level->OverlapsAttackCapsules(kAt, 1.0f));
    EXPECT_FALSE(level->OverlapsAttackCapsules(kAt + NxVec3(50, 0, 0), 1.0f));

    // Crouching: 0.7 h0 shortens to 0.75 L, 0.85 h0 changes nothing, above
    // 0.9 h0 restores.
    NiAVObject* pkHead = spModel->GetObjectByName(NiFixedString("head"));
    auto HeadAt = [&](float fFraction)
    {
        pkHead->SetTranslate(0, 1 + fFraction * 14.0f, 0);
        spModel->Update(0.0f, false);
        level->UpdatePosture(iSlot);
    };
    HeadAt(0.7f);
    EXPECT_EQ(pkSlot->m_iPosture, 1);
    HeadAt(0.85f);
    EXPECT_EQ(pkSlot->m_iPosture, 1);
    HeadAt(0.95f);
    EXPECT_EQ(pkSlot->m_iPosture, 0);

    level->RemoveCharacter(iSlot);
    EXPECT_EQ(level->GetCharacterSlotState(iSlot), CPhysXLevelManager::SLOT_UNTRACKED);
    EXPECT_EQ(level->GetCharacterEntity(iSlot), nullptr);
}

TEST_F(CharacterTest, AFallenCharacterIsPutBackSafely)
{
    CPhysXCharacterEntity* pkEntity = Spawn(5, 0, 5);
    float fFall = 0.0f;
    for (int i = 0; i < 6; ++i)
        Frame(*pkEntity, NxVec3(), &fFall);
    // No map points: back where the feet last stood on ground.
    pkEntity->Teleport(5, -5000, 5, true);
    Frame(*pkEntity, NxVec3());
    Frame(*pkEntity, NxVec3());
    EXPECT_NEAR(Foot(*pkEntity).y, 0.0f, 0.4f);
    EXPECT_NEAR(Foot(*pkEntity).x, 5.0f, 0.4f);
    // With a map point: there.
    CPhysXLevelManager::SetSafePointHook(
        [](NiPoint3& kOut)
        {
            kOut = NiPoint3(-5, 1, -5);
            return true;
        });
    pkEntity->Teleport(5, -5000, 5, true);
    Frame(*pkEntity, NxVec3());
    Frame(*pkEntity, NxVec3());
    CPhysXLevelManager::SetSafePointHook(nullptr);
    EXPECT_NEAR(Foot(*pkEntity).x, -5.0f, 0.4f);
}

TEST_F(CharacterTest, StandingCharactersArePushedApart)
{
    int32_t iA = -1, iB = -1;
    CPhysXCharacterEntity* pkA = Spawn(0, 0, 0, &iA);
    CPhysXCharacterEntity* pkB = Spawn(4.4f, 0, 0, &iB);
    ASSERT_TRUE(pkA && pkB);
    // Overlapping by 1.0 (radii 2.7 + 2.7, 4.4 apart), still: 0.125 each,
    // shown by each one's next move.
    level->OnCharactersTouch(pkA->GetBody(), pkB->GetBody());
    pkA->Move();
    pkB->Move();
    level->Update(1.0 / 30, 2);
    EXPECT_NEAR(pkA->GetPosition().x, -0.125f, 0.01f);
    EXPECT_NEAR(pkB->GetPosition().x, 4.4f + 0.125f, 0.01f);
}
