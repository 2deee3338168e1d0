// The character object: its build steps and release, the kinds' slots, the
// weapons and accessories, the motion events and equipment presets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/gamedata/FrameRate.h"
#include "app/gamedata/GameStateRecord.h"
#include "character/object/CharacterKinds.h"
#include "tests/character/CharacterRig.h"

using namespace chartest;

namespace
{

// Four fake weapons for slot tests; the fourth is there to overfill a three-slot character.
struct WeaponSet
{
    FakeWeapon akWeapons[4];
    CWeapon* Get(int i) { return akWeapons[i].Get(); }
};

// Everything a character reaches while it builds, with a flat level.
struct CharacterBaseTest : ::testing::Test
{
    // Body 20 and head 10 are the ids Built passes to Init; the head's voice 33 wins over the
    // body's 12, hair bits 0x5 give switches 0 and 2, and the scale -1.5 shows up as 1.5.
    CharacterBaseTest()
    {
        ModelBodyRecord kBody;
        kBody.usLightGroup = 7;
        kBody.usVoice = 12;
        kBody.fScale = -1.5f;
        kBody.ucFlags = ModelBodyRecord::FLAG_CAPSULE;
        kBody.ucFootwear = 1;
        kBody.ucStrippedLook = 0x3;
        kModels.kBodies[20] = kBody;
        ModelHeadRecord kHead;
        kHead.usVoice = 33;
        kHead.usSetupId = 4;
        kHead.ucHairSwitches = 0x5;
        kModels.kHeads[10] = kHead;
    }
    // Releases the character in the body of the destructor, before any member fake it reaches is
    // destroyed.
    ~CharacterBaseTest() override { spCharacter.reset(); }

    // A character of a kind built to the ready state (head 10, body 20).
    CCharacterBase& Built(int32_t iKind, int32_t iId = 1)
    {
        spCharacter.reset(CreateCharacterOfKind(iKind));
        EXPECT_TRUE(spCharacter->Init(iId, 10, 20, 30, 5, -1));
        EXPECT_TRUE(spCharacter->Step(1.0f / 30.0f)); // model
        EXPECT_TRUE(spCharacter->Step(1.0f / 30.0f)); // action
        EXPECT_EQ(spCharacter->GetBuildState(), CCharacterBase::BUILD_READY);
        return *spCharacter;
    }
    fakes::FakeCharacterAction& Action() { return *kRegistry.pkAction; }
    CCharacterParameter& Record() { return *spCharacter->GetParameter(); }

    FakeCharacterItems kItems;
    FakeModelRecords kModels;
    FakeAddOns kAddOns;
    BuildRegistry kRegistry;
    FakeLevel kLevel;
    RecordedServices kServices;
    WeaponSet kWeapons; // outlives the character that holds them
    std::unique_ptr<CCharacterBase> spCharacter;
};

// An event's slot is 21 + event, except 31 and 32, which are exchanged (53 and 52); event 38 and
// above give 0.
TEST(CharacterEvents, EventsLandOnTheirSlotsWithThirtyOneAndThirtyTwoExchanged)
{
    for (uint32_t e = 0; e < 38; e++)
    {
        const uint32_t uiExpected = e == 31 ? 53 : e == 32 ? 52 : 21 + e;
        EXPECT_EQ(CCharacterBase::GetMotionEventSlot(e), uiExpected) << e;
    }
    EXPECT_EQ(CCharacterBase::GetMotionEventSlot(38), 0u);

    struct Recorder : CCharacterBase
    {
        void RunEventSlot(uint32_t ui) override { kSlots.push_back(ui); }
        std::vector<uint32_t> kSlots;
    } kCharacter;
    // Only events with a slot run one: 0, 31, 32 and 37 reach 21, 53, 52 and 58, while 38 and 1000
    // run nothing.
    for (uint32_t e : {0u, 31u, 32u, 37u, 38u, 1000u})
        kCharacter.OnMotionEvent(e);
    EXPECT_EQ(kCharacter.kSlots, (std::vector<uint32_t>{21, 53, 52, 58}));
}

TEST_F(CharacterBaseTest, BuildStepsMakeRecordModelActionAndCapsule)
{
    spCharacter.reset(new CCharacterBase);
    CCharacterBase& k = *spCharacter;
    ASSERT_TRUE(k.Init(4, 10, 20, 30, 5, -1));
    EXPECT_EQ(k.GetBuildState(), CCharacterBase::BUILD_INITIALISED);
    EXPECT_EQ(Record().GetVoiceWord(), 33); // the head's voice before the body's
    EXPECT_EQ(Record().GetNodeFlags(), 0xA);
    EXPECT_TRUE(kAddOns.pkControllers->HasController(CCharacterBase::kDeadControllerId));

    // The model: from the part ids, under the registry's root, at the
    // hidden spawn, with the switches its records name.
    ASSERT_TRUE(k.Step(0.0f));
    // The model is asked for by the part ids passed to Init, since no model-set id was given.
    EXPECT_EQ(kRegistry.kAsked.front(), "parts 10 20 30");
    NiAVObjectPtr spRoot = kRegistry.pkModelSet->GetRootNode();
    NiAVObject* pkRoot = spRoot;
    EXPECT_EQ(pkRoot->GetParent(), kRegistry.spRoot);
    // The hidden spawn sits at y 50000 and z -500, with x a multiple of 500 between -49500 and 0.
    EXPECT_EQ(pkRoot->GetTranslate().y, 50000.0f);
    EXPECT_EQ(pkRoot->GetTranslate().z, -500.0f);
    EXPECT_EQ(std::fmod(pkRoot->GetTranslate().x, 500.0f), 0.0f);
    EXPECT_LE(pkRoot->GetTranslate().x, 0.0f);
    EXPECT_GE(pkRoot->GetTranslate().x, -49500.0f);
    EXPECT_EQ(pkRoot->GetScale(), 1.5f);
    EXPECT_EQ(kServices.kLightGroups, (std::vector<int32_t>{7}));
    EXPECT_NE(k.GetHeadJoint(), nullptr);
    EXPECT_NE(k.GetFacial(), nullptr);
    EXPECT_NE(k.GetHairSwitch(0), nullptr);
    EXPECT_EQ(k.GetHairSwitch(1), nullptr);
    EXPECT_NE(k.GetHairSwitch(2), nullptr);
    EXPECT_NE(k.GetFootwearSwitch(), nullptr);
    ASSERT_NE(k.GetSecondStrippedSwitch(), nullptr);
    EXPECT_FALSE(static_cast<FakeSwitch*>(k.GetSecondStrippedSwitch())->bOn);
    EXPECT_NE(k.GetHandObject(), nullptr);

    // The action is not made yet: the step answers true and waits.
    kRegistry.bActions = false;
    EXPECT_TRUE(k.Step(0.0f));
    EXPECT_EQ(k.GetBuildState(), CCharacterBase::BUILD_MODEL);
    kRegistry.bActions = true;
    kRegistry.bReady = false;
    EXPECT_FALSE(k.Step(0.0f)); // made, its data not yet ready
    kRegistry.bReady = true;
    EXPECT_TRUE(k.Step(0.0f));
    EXPECT_EQ(k.GetBuildState(), CCharacterBase::BUILD_READY);
    // The last request once the action is ready is "slot 18 skill 918".
    EXPECT_EQ(kRegistry.kAsked.back(), "slot 18 skill 918");
    EXPECT_NE(Record().GetHitCallback(), nullptr);
    ASSERT_EQ(kLevel.kAdded.size(), 1u);
    const FakeLevel::Added& kAdded = kLevel.kAdded[0];
    // The capsule is 17 high with radius 2.7, a simple fitted non-player capsule at the spawn
    // height.
    EXPECT_EQ(kAdded.fHeight, 17.0f);
    EXPECT_EQ(kAdded.fRadius, 2.7f);
    EXPECT_FALSE(kAdded.bPlayer);
    EXPECT_TRUE(kAdded.bFit);
    EXPECT_TRUE(kAdded.bSimple);
    EXPECT_EQ(kAdded.kPosition.y, 50000.0f);
    EXPECT_TRUE(k.IsPlacedFromModel());
    EXPECT_EQ(k.GetPhysicsEntityId(), 0);
    EXPECT_TRUE(k.IsReady());

    // Release frees every part and leaves the scene and the level.
    k.Release();
    EXPECT_EQ(k.GetBuildState(), CCharacterBase::BUILD_EMPTY);
    EXPECT_EQ(LiveAddOns(), 0);
    EXPECT_EQ(kLevel.kRemoved, (std::vector<int32_t>{0}));
    // Release removes level entity 0 and releases id 4, the id given to Init.
    EXPECT_EQ(kRegistry.kReleased, (std::vector<int32_t>{4}));
    EXPECT_EQ(pkRoot->GetParent(), nullptr);
    EXPECT_EQ(k.GetParameter(), nullptr);
}

TEST_F(CharacterBaseTest, FailedStepsKeepTheBuildState)
{
    spCharacter.reset(new CCharacterBase);
    // With no controllers Init fails, the state stays BUILD_EMPTY with no record, and Step
    // refuses.
    kAddOns.bControllers = false;
    EXPECT_FALSE(spCharacter->Init(1, 10, 20, 30, 5, -1));
    EXPECT_EQ(spCharacter->GetBuildState(), CCharacterBase::BUILD_EMPTY);
    EXPECT_EQ(spCharacter->GetParameter(), nullptr);
    EXPECT_FALSE(spCharacter->Step(0.0f));

    kAddOns.bControllers = true;
    // The last Init argument 77 is a model-set id, so the model step asks for it instead of the
    // parts.
    ASSERT_TRUE(spCharacter->Init(1, 10, 20, 30, 5, 77));
    kRegistry.bModels = false;
    EXPECT_FALSE(spCharacter->Step(0.0f));
    EXPECT_EQ(spCharacter->GetBuildState(), CCharacterBase::BUILD_INITIALISED);
    EXPECT_EQ(kRegistry.kAsked.front(), "model set 77"); // a model-set id wins over the parts
    kRegistry.bModels = true;
    EXPECT_TRUE(spCharacter->Step(0.0f));
}

// Each kind's own slots: the capsule, the display test, the reward and the
// display build.
TEST_F(CharacterBaseTest, KindsOverrideTheirSlots)
{
    struct Case
    {
        int32_t iKind;
        bool bPlayerCapsule, bPlacedFromModel, bDisplay, bCapsule;
        uint8_t ucRewardPending;
    };
    // Only the player gets a player capsule, leg reach and placement not taken from the model;
    // only the NPC starts with a reward pending; only the display kind is a display character.
    for (const Case& c : {Case{CCharacterBase::KIND_BASE, false, true, false, true, 0},
                          Case{CCharacterBase::KIND_PLAYER, true, false, false, true, 0},
                          Case{CCharacterBase::KIND_NPC, false, true, false, true, 1},
                          Case{CCharacterBase::KIND_DISPLAY, false, true, true, true, 0}})
    {
        kLevel.kAdded.clear();
        CCharacterBase& k = Built(c.iKind);
        EXPECT_EQ(k.GetKind(), c.iKind);
        EXPECT_EQ(k.IsDisplayCharacter(), c.bDisplay) << c.iKind;
        EXPECT_EQ(k.GetRewardPending(), c.ucRewardPending) << c.iKind;
        EXPECT_EQ(k.IsPlacedFromModel(), c.bPlacedFromModel) << c.iKind;
        EXPECT_EQ(k.GetLegReach() != nullptr, c.iKind == CCharacterBase::KIND_PLAYER);
        if (c.bCapsule)
        {
            ASSERT_EQ(kLevel.kAdded.size(), 1u) << c.iKind;
            EXPECT_EQ(kLevel.kAdded[0].bPlayer, c.bPlayerCapsule);
            EXPECT_EQ(kLevel.kAdded[0].bSimple, !c.bPlayerCapsule);
        }
        if (c.bDisplay)
        {
            // Drawn for a screen: no physics, no scene root, no footwear.
            EXPECT_TRUE(k.HasNoPhysics());
            EXPECT_FALSE(k.IsModelFlagSet());
            EXPECT_EQ(kRegistry.pkModelSet->iLOD, 0);
            EXPECT_EQ(kRegistry.pkModelSet->GetRootNode()->GetParent(), nullptr);
            EXPECT_EQ(k.GetFootwearSwitch(), nullptr);
            EXPECT_EQ(k.GetFacial(), nullptr);
            EXPECT_EQ(Record().GetPartId(3), -1);
        }
    }
}

TEST_F(CharacterBaseTest, WeaponSlotsSelectionAndTwoWeaponStyles)
{
    CCharacterBase& k = Built(CCharacterBase::KIND_PLAYER, 0);
    WeaponSet& w = kWeapons;
    // Slots 0 and 1 hold kind 6 and slot 2 kind 7; the fourth AddWeapon fails because there are
    // three slots.
    w.akWeapons[0].iKind = 6;
    w.akWeapons[1].iKind = 6;
    w.akWeapons[2].iKind = 7;
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(k.AddWeapon(w.Get(i)));
    EXPECT_FALSE(k.AddWeapon(w.Get(3))); // three slots
    EXPECT_EQ(w.akWeapons[0].iLightGroup, 7);

    ASSERT_TRUE(k.SelectWeaponSlot(2));
    NiAVObject* const* apkNodes = kRegistry.pkModelSet->apkNodes;
    // Kind 7 hangs on node 2 with low flag bits 2 and never pairs with another weapon.
    EXPECT_EQ(w.akWeapons[2].pkParent, apkNodes[2]); // type 7 hangs on the chest
    EXPECT_EQ(w.akWeapons[2].uiFlags & 0x3, 0x2u);
    EXPECT_EQ(Record().GetWeaponKind(), 7);
    EXPECT_FALSE(k.SwitchWeapon(0)); // kind 7 never pairs

    ASSERT_TRUE(k.SelectWeaponSlot(0));
    EXPECT_EQ(w.akWeapons[0].pkParent, apkNodes[0]);
    EXPECT_FALSE(k.SwitchWeapon(0)); // the current slot
    // Pairing the two kind-6 weapons sets weapon kind 9, second slot 1 and flag bits 0x70 on the
    // first.
    ASSERT_TRUE(k.SwitchWeapon(1));
    EXPECT_EQ(Record().GetWeaponKind(), 9); // both of kind 6
    EXPECT_EQ(Record().GetSecondSlot(), 1u);
    EXPECT_EQ(w.akWeapons[0].uiFlags & 0x70, 0x70u);

    // Drawing puts both in the hands; sheathing puts them back.
    ASSERT_TRUE(k.DrawWeapon());
    EXPECT_EQ(w.akWeapons[0].pkParent, apkNodes[23]);
    EXPECT_EQ(w.akWeapons[1].pkParent, apkNodes[24]);
    EXPECT_TRUE(w.akWeapons[1].uiFlags & 0x11);
    ASSERT_TRUE(k.SheatheWeapon());
    EXPECT_FALSE(k.SheatheWeapon()); // not in hand: nothing changes
    EXPECT_EQ(w.akWeapons[0].pkParent, apkNodes[0]);
    EXPECT_EQ(w.akWeapons[0].uiFlags & 0x1, 0u);

    // The player's current slot emptied turns the style into bare hands;
    // another slot does not.
    EXPECT_TRUE(k.ReleaseOffhandWeapon());
    EXPECT_EQ(k.RemoveWeapon(2), w.Get(2));
    EXPECT_EQ(Record().GetWeaponKind(), 9);
    EXPECT_EQ(k.RemoveWeapon(0), w.Get(0));
    EXPECT_EQ(Record().GetWeaponKind(), CCharacterParameter::KIND_BARE_HANDS);
    EXPECT_EQ(w.akWeapons[0].pkParent, nullptr);
    EXPECT_EQ(w.akWeapons[0].uiFlags & 0x20, 0x20u); // kind 6 keeps its pose bit
    EXPECT_EQ(k.RemoveWeapon(0), nullptr);
    EXPECT_EQ(k.RemoveWeapon(3), nullptr);
}

TEST_F(CharacterBaseTest, UnequippingAndBareHands)
{
    CCharacterBase& k = Built(CCharacterBase::KIND_BASE);
    WeaponSet& w = kWeapons;
    ASSERT_TRUE(k.AddWeapon(w.Get(0)));
    ASSERT_TRUE(k.SelectWeaponSlot(0));
    // Unequipping leaves no current slot and kind -1; a second unequip has nothing to do and
    // fails.
    EXPECT_TRUE(k.UnequipCurrentWeapon());
    EXPECT_EQ(Record().GetCurrentSlot(), CCharacterParameter::kNoSlot);
    EXPECT_EQ(Record().GetWeaponKind(), -1);
    EXPECT_FALSE(k.UnequipCurrentWeapon());

    ASSERT_TRUE(k.SelectWeaponSlot(0));
    // With bare hands, drawing sets only the drawn byte and the weapon stays on node 0.
    Record().SetWeaponKind(CCharacterParameter::KIND_BARE_HANDS);
    EXPECT_TRUE(k.DrawWeapon()); // only the drawn byte
    EXPECT_EQ(Record().GetDrawn(), 1);
    EXPECT_EQ(w.akWeapons[0].pkParent, kRegistry.pkModelSet->apkNodes[0]);
}

TEST_F(CharacterBaseTest, AccessoriesAreUniqueByIdAndAtMostThirtyThree)
{
    struct Accessories : FakeCharacterItems
    {
        int32_t GetAccessoryId(int16_t s) override { return s >= 100 ? 1000 : s; }
        void DestroyAccessory(int16_t s) override { kDestroyed.push_back(s); }
        bool DetachAccessory(int16_t) override { return true; }
        std::vector<int16_t> kDestroyed;
    } kAccessories;
    CCharacterBase& k = Built(CCharacterBase::KIND_BASE);
    // Thirty-three accessories fill the character; the thirty-fourth is refused with -3.
    for (int16_t s = 0; s < 33; s++)
        ASSERT_EQ(k.AddAccessory(s), 1);
    EXPECT_EQ(k.AddAccessory(50), -3);
    EXPECT_EQ(k.RemoveAccessory(5), 5);
    EXPECT_EQ(k.AddAccessory(100), 1);  // id 1000
    // Slot 101 maps to id 1000 like slot 100, so it is refused with -1 even with room free.
    EXPECT_EQ(k.AddAccessory(101), -1); // id 1000 again, though there is room
    EXPECT_EQ(k.RemoveAccessory(77), -1);
    EXPECT_EQ(k.GetAccessoryHandleAt(-3), 0);
    // -1 removes every accessory, destroying the 33 then held and leaving a count of 0.
    EXPECT_EQ(k.RemoveAccessory(-1), -1);
    EXPECT_EQ(k.GetAccessoryCount(), 0u);
    EXPECT_EQ(kAccessories.kDestroyed.size(), 33u);
}

// Motion events that change the record: (event, flags before, flags after).
TEST_F(CharacterBaseTest, MotionEventsSetTheRecordsFlags)
{
    CreateGameStateRecord();
    CCharacterBase& k = Built(CCharacterBase::KIND_PLAYER, 0);
    struct Case
    {
        uint32_t uiEvent, uiBefore, uiAfter;
    };
    // Each case sets the flags, fires the event and checks the flags after, for example event 13
    // turns 0x8 into 0x802.
    for (const Case& c :
         {Case{9, 0, 0x10}, Case{10, 0, 0x1}, Case{11, 0x800, 0x2}, Case{12, 0x2, 0x4},
          Case{13, 0x8, 0x802}, Case{14, 0, 0x804}, Case{15, 0x4, 0xA}, Case{20, 0, 0x10000000},
          Case{21, 0x10000001, 0x1}, Case{27, 0, 0x2000000}, Case{28, 0x2000000, 0},
          Case{29, 0, 0x40000}, Case{30, 0x40001, 0x1}})
    {
        Record().SetStateFlags(c.uiBefore);
        k.OnMotionEvent(c.uiEvent);
        EXPECT_EQ(Record().GetStateFlags(), c.uiAfter) << c.uiEvent;
    }
    // Down events count only from standing: 11 (from 0x800) and 14.
    EXPECT_EQ(GetGameStateRecord()->GetStatisticCounter(13), 2u);

    // Event 9 resets the air time to 0; events 6 and 7 set and clear the drawn byte, 8 hides the
    // weapon, and 3 asks the action to reattach.
    Record().SetJumpCurve(3.0f, 0.5f, 9.0f);
    k.OnMotionEvent(9);
    EXPECT_EQ(Record().GetAirTime(), 0.0f);
    k.OnMotionEvent(6);
    EXPECT_EQ(Record().GetDrawn(), 1);
    k.OnMotionEvent(7);
    EXPECT_EQ(Record().GetDrawn(), 0);
    k.OnMotionEvent(8);
    EXPECT_EQ(k.GetWeaponHidden(), 1);
    k.OnMotionEvent(3);
    EXPECT_EQ(Action().iReattach, 1);
    DestroyGameStateRecord();
}

TEST_F(CharacterBaseTest, HandAndCarriedItemEvents)
{
    CCharacterBase& k = Built(CCharacterBase::KIND_NPC);
    FakeHand& kHand = *kAddOns.pkHand;
    // As a non-player, event 16 queries through the hit callback with second value 1; once the
    // hand flag is set it releases instead.
    k.OnMotionEvent(16); // pick-up query through the hit callback, as a non-player
    ASSERT_EQ(kLevel.kQueries.size(), 1u);
    EXPECT_EQ(kLevel.kQueries[0].iSecond, 1);
    k.SetHandFlag(true);
    k.OnMotionEvent(16);
    Action().iActionId = 149;
    // Event 17 with action 149 throws; with the place flag set it places and clears the flag.
    k.OnMotionEvent(17);
    k.SetPlaceItemFlag(true);
    k.OnMotionEvent(17);
    EXPECT_EQ(k.GetPlaceItemFlag(), 0);
    EXPECT_EQ(kHand.kCalls, (std::vector<std::string>{"Release", "Throw:1", "Place"}));
    EXPECT_EQ(kLevel.kQueries.size(), 1u);

    // Event 22 pushes entity 0.
    k.OnMotionEvent(22);
    EXPECT_EQ(kLevel.kPushes, (std::vector<int32_t>{0}));

    ASSERT_TRUE(k.ApplyEquipmentPreset(3));
    FakeCarriedItems& kCarried = *kAddOns.pkCarried;
    // Under preset 3, event 24 sets point 11 to 11 and shows item 139; event 25 sets it to 1 and
    // hides 139.
    k.OnMotionEvent(24);
    EXPECT_EQ(kCarried.kPoints[11], 11u);
    EXPECT_TRUE(kCarried.kVisible[139]);
    k.OnMotionEvent(25);
    EXPECT_EQ(kCarried.kPoints[11], 1u);
    EXPECT_FALSE(kCarried.kVisible[139]);
}

TEST_F(CharacterBaseTest, EquipmentPresets)
{
    CCharacterBase& k = Built(CCharacterBase::KIND_NPC);
    // Preset 2 puts weapon 113 drawn in slot 0 with flags 0x21 and load mark 1; preset 1 leaves
    // weapon 111 without bit 0x20.
    ASSERT_TRUE(k.ApplyEquipmentPreset(2));
    FakeWeapon& kSword = kItems.kBuilt[113];
    EXPECT_EQ(Record().GetWeaponInSlot(0), kSword.Get());
    EXPECT_EQ(kSword.uiFlags & 0x21, 0x21u);        // drawn, with its pose flag
    EXPECT_EQ(Record().GetWeaponSlotLoaded(0), 1u); // not loaded through the model
    ASSERT_TRUE(k.ApplyEquipmentPreset(1));
    EXPECT_EQ(kItems.kBuilt[111].uiFlags & 0x20, 0u);

    ASSERT_TRUE(k.ApplyEquipmentPreset(3));
    // Applying preset 3 twice still leaves two carried points, with 139 at 12 and hidden; preset 7
    // sets 86 to 11.
    ASSERT_TRUE(k.ApplyEquipmentPreset(3));
    FakeCarriedItems& kCarried = *kAddOns.pkCarried;
    EXPECT_EQ(kCarried.kPoints.size(), 2u);
    EXPECT_EQ(kCarried.kPoints[139], 12u);
    EXPECT_FALSE(kCarried.kVisible[139]);
    ASSERT_TRUE(k.ApplyEquipmentPreset(7));
    EXPECT_EQ(kCarried.kPoints[86], 11u);
    // Past the table: refused.
    EXPECT_FALSE(k.ApplyEquipmentPreset(11));
    EXPECT_FALSE(k.ApplyEquipmentPreset(1000));
}

TEST_F(CharacterBaseTest, OutOfTheFightTheDeadControllerTakesOver)
{
    CCharacterBase& k = Built(CCharacterBase::KIND_BASE);
    FakeControllers& kControllers = *kAddOns.pkControllers;
    kControllers.AddController(1, new FakeController);
    kControllers.ActivateController(1);
    // Knocked out, controller 100 takes over and id 1 is saved; clearing the flag restores 1 and
    // the saved id becomes -1.
    Record().SetStateFlags(CCharacterParameter::STATE_KNOCKED_OUT);
    k.PostUpdate();
    EXPECT_EQ(kControllers.iCurrent, 100);
    EXPECT_EQ(k.GetSavedControllerId(), 1);
    Record().SetStateFlags(0);
    k.PostUpdate();
    EXPECT_EQ(kControllers.iCurrent, 1);
    EXPECT_EQ(k.GetSavedControllerId(), -1);

    // Death held after the dying action finished drops the links.
    Record().SetStateFlags(CCharacterParameter::STATE_DEAD);
    Record().SetTargetData(&Record());
    Action().bFinished = true;
    k.PostUpdate();
    EXPECT_EQ(Record().GetStateFlags(), CCharacterParameter::STATE_DEAD_HELD);
    EXPECT_EQ(Record().GetLinkedRecord(), nullptr);
    EXPECT_EQ(kControllers.iCurrent, 100);
}

TEST_F(CharacterBaseTest, ANonPlayerDropsItsWeaponsAndRewardOnlyWhenDead)
{
    struct Drops : FakeCharacterItems
    {
        bool GetRewardEntry(int32_t, int32_t, int32_t& iItem, int32_t& iCount) override
        {
            iItem = 40;
            iCount = 2;
            return true;
        }
        void SpawnWeapon(CWeapon&, const NiPoint3& kAt, const NiPoint3&, int32_t iLife) override
        {
            kWeapons.push_back({kAt, iLife});
        }
        void SpawnItem(int32_t, int32_t iCount, const NiPoint3& kAt, const NiPoint3&,
                       int32_t iLife) override
        {
            kItems.push_back({kAt, iLife * 10 + iCount});
        }
        struct Spawn
        {
            NiPoint3 kAt;
            int32_t iValue;
        };
        std::vector<Spawn> kWeapons, kItems;
    } kDrops;
    CCharacterBase& k = Built(CCharacterBase::KIND_NPC);
    WeaponSet& w = kWeapons;
    k.AddWeapon(w.Get(0));
    k.AddWeapon(w.Get(1));
    Record().SetPosition(NiPoint3(10, 0, 0));
    Record().SetDropFlags(0x10);

    // Dead while also knocked out drops nothing.
    Record().SetStateFlags(CCharacterParameter::STATE_DEAD |
                           CCharacterParameter::STATE_KNOCKED_OUT);
    k.PostUpdate();
    EXPECT_TRUE(kDrops.kWeapons.empty() && kDrops.kItems.empty());

    // Dead alone drops two weapons and one item, only once; the weapon value 2450 is its life, the
    // item value 25002 is life 2500 * 10 + count 2.
    Record().SetStateFlags(CCharacterParameter::STATE_DEAD);
    k.PostUpdate();
    k.PostUpdate(); // nothing twice
    ASSERT_EQ(kDrops.kWeapons.size(), 2u);
    EXPECT_EQ(kDrops.kWeapons[0].iValue, 2450);
    EXPECT_EQ(kDrops.kWeapons[0].kAt, NiPoint3(10, 8, 2)); // two ahead, eight up
    ASSERT_EQ(kDrops.kItems.size(), 1u);
    EXPECT_EQ(kDrops.kItems[0].kAt, NiPoint3(10, 8, -1)); // behind
    EXPECT_EQ(kDrops.kItems[0].iValue, 25002);
    EXPECT_EQ(k.GetRewardPending(), 0);
    // ResetReward sets the reward pending byte back to 1.
    k.ResetReward();
    EXPECT_EQ(k.GetRewardPending(), 1);
}

TEST_F(CharacterBaseTest, PlayerWeaponUseTimeStopsAtTheCap)
{
    CreateGameStateRecord();
    GetGameStateRecord()->SetSecondTick(1);
    CCharacterBase& k = Built(CCharacterBase::KIND_PLAYER, 0);
    WeaponSet& w = kWeapons;
    // Starting one below the cap, two updates end exactly at kMaxUseTime.
    w.akWeapons[0].uiUseTime = CCharacterPlayer::kMaxUseTime - 1;
    k.AddWeapon(w.Get(0));
    k.SelectWeaponSlot(0);
    k.UpdatePosition();
    k.UpdatePosition();
    EXPECT_EQ(w.akWeapons[0].uiUseTime, CCharacterPlayer::kMaxUseTime);
    DestroyGameStateRecord();
}

TEST_F(CharacterBaseTest, BuffsExpireUnlessPermanent)
{
    SetFrameRate(30);
    CCharacterBase& k = Built(CCharacterBase::KIND_BASE);
    // The permanent bit keeps a buff whose 0.01 left runs out in one 1/30 step.
    Record().SetBuffBits(CCharacterParameter::BUFF_ATTACK_UP | CCharacterParameter::BUFF_PERMANENT);
    Record().SetBuffTimeLeft(0.01f);
    k.Step(1.0f / 30.0f);
    EXPECT_NE(Record().GetBuffBits(), 0u);
    Record().SetBuffBits(CCharacterParameter::BUFF_ATTACK_UP);
    // 0.05 left survives one step of 1/30 (about 0.033) and runs out on the second, which clears
    // the bits and shows text 1747.
    Record().SetBuffTimeLeft(0.05f);
    k.Step(1.0f / 30.0f);
    EXPECT_NE(Record().GetBuffBits(), 0u);
    EXPECT_TRUE(kServices.kTexts.empty());
    k.Step(1.0f / 30.0f); // reaches 0 or below
    EXPECT_EQ(Record().GetBuffBits(), 0u);
    EXPECT_EQ(kServices.kTexts, (std::vector<int32_t>{1747}));
}

// A function-local static so the captureless log hook can append to it.
std::vector<std::string>& CharacterLogLines()
{
    static std::vector<std::string> s_kLines;
    return s_kLines;
}

// A model without the hand nodes: drawing leaves the sword where it hangs,
// and the missing node is reported once.
TEST_F(CharacterBaseTest, AMissingWeaponNodeSkipsTheAttachAndIsReportedOnce)
{
    CharacterLogLines().clear();
    // Saves the global log hook so the test can restore it at the end.
    const CharacterLogFunction pfnBefore = CharacterLogHook;
    CharacterLogHook = [](const char* pc) { CharacterLogLines().push_back(pc); };
    CCharacterBase& k = Built(CCharacterBase::KIND_BASE);
    // Node 23 cleared after the build: drawing keeps the weapon on node 0, and the test expects
    // one log line naming node 23 across both draws.
    kRegistry.pkModelSet->apkNodes[23] = nullptr;
    WeaponSet& w = kWeapons;
    ASSERT_TRUE(k.AddWeapon(w.Get(0)));
    ASSERT_TRUE(k.SelectWeaponSlot(0));
    NiAVObject* pkMain = kRegistry.pkModelSet->apkNodes[0];
    EXPECT_TRUE(k.DrawWeapon());
    EXPECT_TRUE(k.SheatheWeapon());
    EXPECT_TRUE(k.DrawWeapon());
    EXPECT_EQ(w.akWeapons[0].pkParent, pkMain);
    ASSERT_EQ(CharacterLogLines().size(), 1u);
    EXPECT_NE(CharacterLogLines()[0].find("node 23"), std::string::npos);
    CharacterLogHook = pfnBefore;
}

} // namespace
