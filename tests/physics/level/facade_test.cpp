// The facade: its maths, gravity, slots and their kinds, the step protocol
// and the surface attributes of level geometry.
#include "engine/core/object/NiStream.h"
#include "physics/level/PhysXMath.h"
#include "tests/physics/level/LevelTestUtil.h"

#include <cmath>

using namespace leveltest;

TEST(PhysXMath, AnglesPairsAndAxes)
{
    // Whole hundredths of a degree: 3.5 rad is 20053, wrapped to -15947.
    EXPECT_NEAR(NormalizeAngle(3.5f), -15947 * 0.01f * 0.0174533f, 1e-6);
    // Negative angles mirror positive ones: -3.5 rad wraps to +15947 hundredths of a degree.
    EXPECT_NEAR(NormalizeAngle(-3.5f), 15947 * 0.01f * 0.0174533f, 1e-6);
    // Both +18000 and -18000 survive the wrap, so the two ends of the range are kept apart and not
    // folded into one.
    EXPECT_NEAR(NormalizeAngle(3.14159265f), 18000 * 0.01f * 0.0174533f, 1e-6) << "+180 stays";
    EXPECT_NEAR(NormalizeAngle(-3.14159265f), -18000 * 0.01f * 0.0174533f, 1e-6);
    // NaN comes out as 0.
    EXPECT_EQ(NormalizeAngle(std::nanf("")), 0.0f) << "not a number: no undefined conversion";
    // With both arguments zero the result is defined as 0.
    EXPECT_EQ(SafeAtan2(0.0f, 0.0f), 0.0f);
    float fA = 0.0f, fB = 0.0f;
    // A zero pair stays zero at any angle.
    RotatePair(fA, fB, 1.0f);
    EXPECT_EQ(fA, 0.0f);
    EXPECT_EQ(fB, 0.0f);
    fA = 0.0f;
    fB = 2.0f;
    // (0, 2) turned by pi/2 becomes (2, 0). This fixes the sense of the turn: fB's part enters fA
    // with a plus sign.
    RotatePair(fA, fB, 3.14159265f / 2);
    EXPECT_NEAR(fA, 2.0f, 1e-5);
    EXPECT_NEAR(fB, 0.0f, 1e-5);

    // Reflecting twice about any plane is the identity; a factor 0 removes
    // the axis part.
    const NxVec3 kAxis(0.3f, 0.8f, -0.5f);
    NxVec3 kV(1.0f, -2.0f, 3.0f);
    // The axis is not unit length (its length is about 0.99), so these checks also show
    // ScaleAlongAxis works on the axis direction only.
    ScaleAlongAxis(kV, kAxis, -1.0f);
    ScaleAlongAxis(kV, kAxis, -1.0f);
    EXPECT_NEAR(kV.x, 1.0f, 1e-5);
    EXPECT_NEAR(kV.y, -2.0f, 1e-5);
    EXPECT_NEAR(kV.z, 3.0f, 1e-5);
    // This unit copy exists only to check the results.
    NxVec3 kUnit = kAxis;
    kUnit.normalize();
    // A factor of 0 leaves kV with no component along the axis, whatever the axis length.
    ScaleAlongAxis(kV, kAxis, 0.0f);
    EXPECT_NEAR(kV.dot(kUnit), 0.0f, 1e-5);
    // Here (1, -2, 3)·(0.3, 0.8, -0.5) = -2.8, and dividing by the axis length √0.98 gives about
    // -2.83. So the height is measured along the normalised axis.
    EXPECT_NEAR(HeightAlongAxis(NxVec3(1, -2, 3), kAxis), NxVec3(1, -2, 3).dot(kUnit), 1e-5);
    // The distance of (0, 0) from the line through (1, 1) and (3, 1).
    EXPECT_NEAR(PointLineDistance2D(NxVec3(1, 1, 0), NxVec3(3, 1, 0), NxVec3()), 1.0f, 1e-5);

    // The substring match ignores case. An empty needle gives false, as does a null haystack.
    EXPECT_TRUE(ContainsIgnoreCase("Rock_ishi_01", "_Ishi_"));
    EXPECT_FALSE(ContainsIgnoreCase("Rock", ""));
    EXPECT_FALSE(ContainsIgnoreCase(nullptr, "_Ishi_"));
    const char* pcSame = "x";
    // Passing the same pointer twice gives true, a null argument gives false, and letters compare
    // without case.
    EXPECT_TRUE(EqualsIgnoreCase(pcSame, pcSame));
    EXPECT_FALSE(EqualsIgnoreCase(nullptr, "x"));
    EXPECT_TRUE(EqualsIgnoreCase("ABC", "abc"));
}

// With 3.0 as the second argument, 60 frames a second gives -29.4. Other rates scale by 60 / rate:
// for example 45 gives -29.4 × 60 / 45 = -39.2, and 20 gives -88.2.
TEST(PhysXFacade, GravityKeepsItsStrengthAtEveryFrameRate)
{
    // A second of fall is the same at any rate: g scales with 60 / rate.
    struct Case
    {
        int iRate;
        float fG;
    } akCases[] = {{30, -58.8f}, {60, -29.4f}, {45, -39.2f}, {75, -23.52f}, {20, -88.2f}};
    for (const Case& k : akCases)
        EXPECT_NEAR(CPhysX::GravityFor(k.iRate, 3.0f), k.fG, 1e-4) << k.iRate;
}

class FacadeTest : public LevelTest
{
};

// The checks run in a fixed order: Init fails with no library started, then with a null root, then
// when scene creation fails.
TEST(PhysXFacade, InitRefusesWhatCannotWork)
{
    {
        // Each facade lives in its own block, so it is destroyed before the next case begins.
        CPhysX kFacade;
        NiNodePtr spRoot = new NiNode;
        EXPECT_FALSE(kFacade.Init(spRoot, 3, 0.01f, -3, 0.05f, 1.0f / 60, nullptr))
            << "no SDK manager before the library start-up";
    }
    NiPhysXLibraryStartup();
    {
        CPhysX kFacade;
        EXPECT_FALSE(kFacade.Init(nullptr, 3, 0.01f, -3, 0.05f, 1.0f / 60, nullptr));
    }
    {
        // The stand-in refuses the scene: Init fails instead of setting
        // gravity on nothing.
        NiNodePtr spRoot = new NiNode;
        CPhysX kFacade;
        // Makes only the next createScene call fail.
        physx::test::FailNext("createScene");
        EXPECT_FALSE(kFacade.Init(spRoot, 3, 0.01f, -3, 0.05f, 1.0f / 60, nullptr));
        EXPECT_EQ(kFacade.GetPhysXScene(), nullptr);
    }
    // Pending failures are cleared before shutdown, so none carries over into later tests.
    physx::test::ClearFailures();
    NiPhysXLibraryShutdown();
    // Nothing is left alive after shutdown, so the refused Init calls kept no SDK objects.
    EXPECT_EQ(physx::test::LiveObjects(), 0);
}

TEST_F(FacadeTest, TheLevelsFacadeIsSetUp)
{
    // Gravity for 30 frames a second, materials 1 to 53 kept, the
    // character material frictionless.
    NxVec3 kG;
    // -58.8 is the value GravityFor gives for 30 frames a second with 3.0.
    scene->getGravity(kG);
    EXPECT_NEAR(kG.y, -58.8f, 1e-4);
    EXPECT_EQ(facade->GetMaterialFloor(), 53u);
    EXPECT_EQ(scene->getMaterialFromIndex(20)->getDynamicFriction(), 0.0f);
}

TEST_F(FacadeTest, SlotsFillShowCloneAndRelease)
{
    // From a scene file: the node first, then the prop.
    NiPointer<NiPhysXPropDesc> spDesc = new NiPhysXPropDesc;
    spDesc->AddActor(MakeActor("crate", Box(NxVec3(0, 5, 0), NxVec3(1, 1, 1))));
    NiPointer<NiPhysXProp> spProp = new NiPhysXProp;
    spProp->SetSnapshot(spDesc);
    NiNodePtr spNode = new NiNode;
    // The node and prop are saved to bytes and loaded back, so the slot is built from a loaded
    // stream the same way it would be from a file.
    NiStream kOut;
    kOut.InsertObject(spNode);
    kOut.InsertObject(spProp);
    char* pcBytes = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kOut.Save(pcBytes, uiSize));
    NiStream kIn;
    ASSERT_TRUE(kIn.Load(pcBytes, uiSize));
    // Save's buffer is freed with NiFree once Load has read it.
    NiFree(pcBytes);

    // Index 256 is out of range (GetSlot(256) is null below), and kind 0 is refused. Both refusals
    // leave kIn's objects in place, since the next call still builds a slot from them.
    EXPECT_EQ(facade->CreateSlotFromStream(&kIn, 256, 2), -1);
    EXPECT_EQ(facade->CreateSlotFromStream(&kIn, 0, 0), -1);
    const int32_t iShown = facade->CreateSlotFromStream(&kIn, facade->FindFreeSlot(), 2);
    ASSERT_GE(iShown, 0);
    EXPECT_EQ(kIn.GetObjectCount(), 0u) << "the stream is emptied";
    CPhysXSlot* pkShown = facade->GetSlot(iShown);
    // A kind-2 slot's node is attached under the level's scene node.
    EXPECT_EQ(pkShown->m_spNode->GetParent(), level->GetSceneNode()) << "kind 2 is shown";
    NxActor* pkActor = pkShown->m_spProp->GetSnapshot()->GetActorAt(0)->GetActor();
    ASSERT_NE(pkActor, nullptr);
    // The actor's userData maps back to its own slot.
    EXPECT_EQ(facade->SlotOfUserData(pkActor->userData), pkShown);

    // Clones: refused onto a slot in use or from a free one.
    const int32_t iFree = facade->FindFreeSlot();
    EXPECT_EQ(facade->CloneSlot(iShown, iShown, 3), -1);
    EXPECT_EQ(facade->CloneSlot(iFree, iFree + 1, 3), -1);
    // The argument order is destination first, then source, then kind. On success the destination
    // index is returned.
    const int32_t iClone = facade->CloneSlot(iFree, iShown, 3);
    ASSERT_EQ(iClone, iFree);
    EXPECT_EQ(facade->GetSlot(iClone)->m_spNode->GetParent(), nullptr) << "kind 3 is not shown";
    EXPECT_EQ(scene->getNbMaterials(), 54u) << "clones' materials are released";

    // Marked: still there until the next collection; a level object's
    // record is out of reach at once.
    int iRecord = 0;
    facade->SetSlotRole(iClone, CPhysXSlot::ROLE_OBJECT);
    facade->SetSlotSurfaceFlags(iClone, &iRecord);
    // Marking clears the surface pointer and the role at once, but the kind stays until the next
    // CollectStep frees the slot.
    facade->MarkSlotForRelease(iClone);
    EXPECT_EQ(facade->GetSlot(iClone)->m_uiKind, 3u);
    EXPECT_EQ(facade->GetSlot(iClone)->m_pvSurfaceFlags, nullptr);
    EXPECT_EQ(facade->GetSlot(iClone)->m_iRole, CPhysXSlot::ROLE_NONE);
    facade->CollectStep(1.0 / 30);
    EXPECT_EQ(facade->GetSlot(iClone)->m_uiKind, 0u);

    // All 256 in use: no free slot.
    for (int32_t i = 0; i < CPhysX::kSlotCount; ++i)
        if (facade->GetSlot(i)->m_uiKind == 0)
            facade->GetSlot(i)->m_uiKind = CPhysXSlot::KIND_HELD;
    EXPECT_EQ(facade->FindFreeSlot(), -1);
    // The table is restored by clearing every slot without a prop, which includes each one just
    // marked held.
    for (int32_t i = 0; i < CPhysX::kSlotCount; ++i)
        if (!facade->GetSlot(i)->m_spProp)
            facade->GetSlot(i)->m_uiKind = 0;
    // Valid indices run from 0 to 255, and anything outside gives null.
    EXPECT_EQ(facade->GetSlot(-1), nullptr);
    EXPECT_EQ(facade->GetSlot(256), nullptr);
}

TEST_F(FacadeTest, PosesArePushedOnlyForAwakeShownSlots)
{
    // Mass 1 with gravity left on, so the body falls from y = 10.
    NiPointer<NiPhysXActorDesc> spActor = MakeActor("fall", Box(NxVec3(0, 10, 0), NxVec3(1, 1, 1)));
    NiPointer<NiPhysXBodyDesc> spBody = new NiPhysXBodyDesc;
    NxBodyDesc kBody;
    kBody.mass = 1;
    spBody->FromBodyDesc(kBody, NxMat33());
    spActor->SetBodyDesc(spBody);
    const int32_t iSlot = AddSlot({spActor}, CPhysXSlot::KIND_SIMULATED);
    NxActor* pkActor = spActor->GetActor();
    ASSERT_NE(pkActor, nullptr);
    // Steps collected frame by frame: the body falls at -58.8.
    double dTime = 0.0;
    // Each frame collects the step started in the frame before, then starts the next one.
    for (int i = 0; i < 15; ++i)
    {
        dTime += 1.0 / 30;
        facade->CollectStep(dTime);
        facade->StartStep();
    }
    facade->WaitForStep();
    // 30 sub-steps of 1/60 s (the wait collects the last): semi-implicit
    // steps fall g h^2 n (n + 1) / 2.
    const float fH = 1.0f / 60.0f;
    // 58.8 × (1/60)² × 465 ≈ 7.595, so the body should be near y = 2.405.
    EXPECT_NEAR(pkActor->getGlobalPosition().y, 10.0f - 58.8f * fH * fH * 30 * 31 / 2, 2e-3);
    EXPECT_GE(facade->GetSlotSleepingFraction(iSlot), 0.0f);
    // The centre is prefilled with 9s, so the check proves GetSlotCentre wrote x.
    NxVec3 kCentre(9, 9, 9);
    facade->GetSlotCentre(iSlot, kCentre);
    EXPECT_EQ(kCentre.x, pkActor->getGlobalPosition().x);
    EXPECT_TRUE(facade->IsSingleActorSlot(iSlot));
    // "FALL" finds the actor named "fall", so actor names match without case. A null name finds
    // nothing.
    EXPECT_EQ(facade->FindSlotActor(iSlot, "FALL"), spActor.data());
    EXPECT_EQ(facade->FindSlotActor(iSlot, nullptr), nullptr);
}

TEST_F(FacadeTest, SurfaceTagsGiveWordsMaterialsAndFiltering)
{
    // Each row gives an actor name and then the expected surface word, material index, groups-mask
    // bits0 and collision group.
    struct Case
    {
        const char* pcName;
        uint32_t uiWord;
        NxMaterialIndex uiMaterial;
        uint32_t uiMask;
        NxCollisionGroup uiGroup;
    } akCases[] = {
        {"rock_Ishi_01", 0x40, 6, 0, 1},
        {"plain", 0x2, 1, 0, 1},
        {"wall_OnlyPlayer_", 0x8002, 15, 5, 1},
        {"stone_ishi_lower", 0x40, 6, 0, 1},
        {"grass_Kusa_NoLanding_", 0x1008, 12, 0, 1},
        {"npc_OnlyChara_", 0x10002, 16, 3, 1},
        {"ai_AI_", 0x20002, 17, 9, 6},
    };
    std::vector<NiPointer<NiPhysXActorDesc>> kActors;
    // The boxes are 10 apart along x, so they do not overlap.
    for (size_t i = 0; i < std::size(akCases); ++i)
        kActors.push_back(
            MakeActor(akCases[i].pcName, Box(NxVec3(10.0f * i, 0, 0), NxVec3(1, 1, 1))));
    const int32_t iSlot = AddLevel(kActors);
    EXPECT_EQ(facade->GetSlot(iSlot)->m_iRole, CPhysXSlot::ROLE_LEVEL);
    for (size_t i = 0; i < std::size(akCases); ++i)
    {
        NxActor* pkActor = kActors[i]->GetActor();
        NxShape* pkShape = pkActor->getShapes()[0];
        // "rock_Ishi_01" and "stone_ishi_lower" give the same row, so the tag is matched without
        // case. The "plain" row shows what an untagged name gets.
        EXPECT_EQ(facade->GetActorSurfaceFlags(pkActor), akCases[i].uiWord) << akCases[i].pcName;
        EXPECT_EQ(pkShape->getMaterial(), akCases[i].uiMaterial) << akCases[i].pcName;
        EXPECT_EQ(pkShape->getGroupsMask().bits0, akCases[i].uiMask) << akCases[i].pcName;
        EXPECT_EQ(pkShape->getGroup(), akCases[i].uiGroup) << akCases[i].pcName;
    }
    // Tuning runs after assignment. Material 6 is the one the Ishi rows were given.
    facade->TuneSurfaceMaterials();
    EXPECT_FLOAT_EQ(scene->getMaterialFromIndex(6)->getRestitution(), 0.8f);
    EXPECT_FLOAT_EQ(scene->getMaterialFromIndex(8)->getStaticFriction(), 0.7f);

    facade->ClearSurfaceAttributes(iSlot);
    EXPECT_EQ(facade->GetSlot(iSlot)->m_iRole, CPhysXSlot::ROLE_NONE);
    // 2 is the untagged word from the "plain" row, and clearing returns the first actor to it.
    EXPECT_EQ(facade->GetActorSurfaceFlags(kActors[0]->GetActor()), 2u);
    EXPECT_EQ(kActors[0]->GetActor()->getShapes()[0]->userData, nullptr);
    // Slot 300 is out of range, so assignment refuses it.
    EXPECT_FALSE(facade->AssignSurfaceAttributes(300));
}
