/*
 * Checks the free query helpers the action scripts use: character lookups, distances, facing,
 * action ranges, weapon, link and hit states, rays and line of sight, drops and pockets, map
 * leaving, NPC alerting, marked-NPC share, the info plate and drop spawning. Each helper reads the
 * world through the fakes built in a test. Creating a fake level, item list, item operations, UI
 * or spawner makes the helpers see it. Before it exists they answer with neutral values or do
 * nothing, and several tests check that case first. The fixture owns the fake character and
 * action-script managers and brackets each test with creating and destroying the game state
 * record, which the pocket and marked-NPC tests read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/gamedata/GameStateRecord.h"
#include "npc/actionscript/AsQueries.h"
#include "npc/actionscript/CAsInterpreter.h"
#include "tests/support/GameFakes.h"
#include "tests/support/NpcFakes.h"

using namespace fakes;

namespace
{
class AsQueriesTest : public ::testing::Test
{
protected:
    // Each test gets its own game state record, created here and destroyed in TearDown.
    void SetUp() override { CreateGameStateRecord(); }
    void TearDown() override { DestroyGameStateRecord(); }

    // Character id with a position and (optionally) actions.
    FakeCharacter& At(int32_t iId, const NiPoint3& kPosition)
    {
        // The character is registered in the fake manager, so GetCharacterParameter(iId) finds its
        // parameter.
        FakeCharacter& k = m_kCharacters.AddCharacter(iId);
        k.m_kParameter.SetPosition(kPosition);
        return k;
    }
    // This looks up by id through the helper under test, so it returns null for ids never added or
    // erased.
    CCharacterParameter* Parameter(int32_t iId) { return GetCharacterParameter(iId); }

    FakeCharacterManager m_kCharacters;
    FakeAsManager m_kManager;
};

// Sets the actions of a character and returns its parameter.
CCharacterParameter* WithActions(FakeCharacter& k, int32_t iCurrent, int32_t iRequested)
{
    // WithActions sets both the current and the requested action, since the action tests read one
    // or the other.
    k.m_kAction.iActionId = iCurrent;
    k.m_kAction.iRequestedActionId = iRequested;
    return &k.m_kParameter;
}
} // namespace

TEST_F(AsQueriesTest, MissingCharactersGiveNeutralValues)
{
    // Null or unknown input gives 0, false, or -1 for the opponent.
    EXPECT_EQ(GetCharacterParameter(5), nullptr);
    EXPECT_EQ(GetCharacterAction(5), nullptr);
    EXPECT_EQ(CharacterDistance(nullptr, nullptr), 0.0f);
    EXPECT_EQ(FacingCosine(nullptr, nullptr), 0.0f);
    EXPECT_FALSE(IsActionInRange53(nullptr, true));
    EXPECT_FALSE(IsActionState2or3(nullptr));
    EXPECT_EQ(IsWeaponReady(nullptr, 0), 0);
    EXPECT_FALSE(IsCharacterLinked(nullptr, 0));
    EXPECT_EQ(GetHitStateFlags(nullptr), 0u);
    EXPECT_FALSE(IsHitStateB(nullptr));
    EXPECT_FALSE(IsHitPointsAtMost(nullptr, 100));
    EXPECT_EQ(GetOpponentCharacter(nullptr), -1);
    EXPECT_FALSE(IsLineOfSightBlocked(nullptr, nullptr, false));
    EXPECT_FALSE(IsNpcAlerted(nullptr, nullptr));

    // A character without an action object answers no action test.
    FakeCharacter& k = At(3, NiPoint3(0, 0, 0));
    // Even with drawn 1 and kind 10, which is ready in the weapon table, a character lacking an
    // action object gives false and 0.
    k.m_bHasAction = false;
    k.m_kParameter.SetDrawn(1);
    k.m_kParameter.SetWeaponKind(10);
    EXPECT_FALSE(IsActionInRange51(&k.m_kParameter, false));
    EXPECT_EQ(IsWeaponReady(&k.m_kParameter, 2), 0);
}

TEST_F(AsQueriesTest, PackedMapIdsAndDistances)
{
    struct Case
    {
        uint16_t usPair;
        uint32_t uiMap;
        bool bMatch;
    };
    // Each byte of the pair is one map id: 0x0A05 matches 10 and 5 but not 11 or the whole word. A
    // low byte of 0 lets 0x1400 match 0.
    for (const Case& c :
         {Case{0x0000, 0, true}, Case{0x0A05, 5, true}, Case{0x0A05, 10, true},
          Case{0x0A05, 11, false}, Case{0x0A05, 0x0A05, false}, Case{0x1400, 0, true}})
        EXPECT_EQ(MatchesPackedMapId(c.usPair, c.uiMap), c.bMatch) << c.usPair << " " << c.uiMap;

    // With true all three axes count: 3, 4, 12 gives 13.
    EXPECT_FLOAT_EQ(Distance3(NiPoint3(0, 0, 0), NiPoint3(3, 4, 12), true), 13.0f);
    // With false the height is dropped: the offset 3, 4 in x and z gives 5, whatever the y values.
    EXPECT_FLOAT_EQ(Distance3(NiPoint3(0, 50, 0), NiPoint3(3, -70, 4), false), 5.0f);
    // CharacterDistance uses all three axes: 3 up and 4 along gives 5.
    EXPECT_FLOAT_EQ(CharacterDistance(&At(1, NiPoint3(0, 0, 0)).m_kParameter,
                                      &At(2, NiPoint3(0, 3, 4)).m_kParameter),
                    5.0f);

    // A faces +z (the identity's third column); height does not count.
    CCharacterParameter* pkA = Parameter(1);
    struct Facing
    {
        NiPoint3 kAt;
        float fCosine;
    };
    // The cosine is between A's facing and the horizontal direction to B. (5, 0, 5) gives 0.7071,
    // and a point straight above gives 0 because no horizontal offset is left.
    for (const Facing& f :
         {Facing{NiPoint3(0, 50, 10), 1.0f}, Facing{NiPoint3(10, 0, 0), 0.0f},
          Facing{NiPoint3(0, 0, -3), -1.0f}, Facing{NiPoint3(5, 0, 5), 0.70710677f},
          Facing{NiPoint3(0, 9, 0), 0.0f}})
    {
        Parameter(2)->SetPosition(f.kAt);
        EXPECT_NEAR(FacingCosine(pkA, Parameter(2)), f.fCosine, 1e-6f);
    }
}

TEST_F(AsQueriesTest, ActionRanges)
{
    struct Case
    {
        int32_t iAction;
        bool b51, b40, b53;
    };
    // Range51 is true at 51 and 52, and Range40 at 40 and 41. Range53 is true at 53 and 116 but
    // not 117, at 242 but not 241, and at 291 and 293 but not 290 or 294.
    const Case kCases[] = {
        {39, false, false, false},  {40, false, true, false},  {41, false, true, false},
        {50, false, false, false},  {51, true, false, false},  {52, true, false, false},
        {53, false, false, true},   {116, false, false, true}, {117, false, false, false},
        {241, false, false, false}, {242, false, false, true}, {290, false, false, false},
        {291, false, false, true},  {293, false, false, true}, {294, false, false, false}};
    FakeCharacter& k = At(4, NiPoint3());
    for (const Case& c : kCases)
    {
        // The action asked about is the one tested; the other one is 0.
        for (bool bRequested : {false, true})
        {
            // The flag picks which action is read: true reads the requested one, false the current
            // one.
            CCharacterParameter* p =
                bRequested ? WithActions(k, 0, c.iAction) : WithActions(k, c.iAction, 0);
            EXPECT_EQ(IsActionInRange51(p, bRequested), c.b51) << c.iAction;
            EXPECT_EQ(IsActionInRange40(p, bRequested), c.b40) << c.iAction;
            EXPECT_EQ(IsActionInRange53(p, bRequested), c.b53) << c.iAction;
            // Reading the other action sees 0, which is in no range.
            EXPECT_FALSE(IsActionInRange53(p, !bRequested)) << c.iAction;
        }
    }
    // Only the requested action counts here, and only values 2 and 3 pass.
    for (int32_t iAction : {1, 2, 3, 4})
        EXPECT_EQ(IsActionState2or3(WithActions(k, 0, iAction)), iAction == 2 || iAction == 3);
    EXPECT_FALSE(IsActionState2or3(WithActions(k, 3, 0))); // the current action does not count
}

TEST_F(AsQueriesTest, WeaponModesLinksAndHitStates)
{
    FakeCharacter& k = At(6, NiPoint3());
    CCharacterParameter& p = k.m_kParameter;
    struct Weapon
    {
        uint8_t ucDrawn;
        int32_t iKind;
        int32_t iRequested;
        int32_t iMode;
        uint8_t ucReady;
    };
    // A ready weapon returns the drawn byte itself, and a not-ready one returns 0. Mode 1 pairs
    // with kind 1, and mode 2 with kind 10 unless the requested action is 3. In these cases modes
    // 0 and 5 return the drawn byte, so drawn 7 gives 7.
    for (const Weapon& w : {Weapon{0, 1, 0, 0, 0}, Weapon{0, 1, 0, 1, 0}, Weapon{1, 1, 0, 1, 1},
                            Weapon{1, 10, 0, 1, 0}, Weapon{1, 10, 0, 2, 1}, Weapon{1, 10, 3, 2, 0},
                            Weapon{1, 1, 0, 2, 0}, Weapon{7, 1, 0, 0, 7}, Weapon{7, 10, 3, 5, 7}})
    {
        p.SetDrawn(w.ucDrawn);
        p.SetWeaponKind(w.iKind);
        k.m_kAction.iRequestedActionId = w.iRequested;
        EXPECT_EQ(IsWeaponReady(&p, w.iMode), w.ucReady)
            << int(w.ucDrawn) << " " << w.iKind << " " << w.iRequested << " " << w.iMode;
    }

    // Links: a linked character, or link flags without the give-up bit.
    CCharacterParameter& kOther = At(7, NiPoint3()).m_kParameter;
    p.SetDrawn(1);
    // With no link word and no linked record, the character is not linked.
    EXPECT_FALSE(IsCharacterLinked(&p, 0));
    p.SetLinkWord(1);
    EXPECT_TRUE(IsCharacterLinked(&p, 0));
    // Setting the give-up bit 0x2000 cancels the link from the word.
    p.SetLinkWord(0x2001);
    EXPECT_FALSE(IsCharacterLinked(&p, 0));
    p.SetLinkedRecord(&kOther);
    EXPECT_TRUE(IsCharacterLinked(&p, 0));
    // Argument 1 also needs the linked character to have drawn. Argument 2 gives false even after
    // it has.
    EXPECT_FALSE(IsCharacterLinked(&p, 1)); // the other has not drawn
    kOther.SetDrawn(1);
    EXPECT_TRUE(IsCharacterLinked(&p, 1));
    EXPECT_FALSE(IsCharacterLinked(&p, 2));

    struct Hit
    {
        uint32_t uiFlags;
        uint32_t uiState;
        bool bStateB;
    };
    // The flags map to a state: 0x400000 gives 1, 0x40000000 gives 0x100 and 0x80800000 gives
    // 0x200, so 0xC0700000 gives 0x301. State B comes from 0x100000 or 0x200000 alone and is false
    // once 0x400000 is also set.
    for (const Hit& h :
         {Hit{0, 0, false}, Hit{0x400000, 1, false}, Hit{0x100000, 0, true}, Hit{0x200000, 0, true},
          Hit{0x500000, 1, false}, Hit{0x40000000, 0x100, false}, Hit{0x80800000, 0x200, false},
          Hit{0xC0700000, 0x301, false}})
    {
        p.SetStateFlags(h.uiFlags);
        EXPECT_EQ(GetHitStateFlags(&p), h.uiState) << std::hex << h.uiFlags;
        EXPECT_EQ(IsHitStateB(&p), h.bStateB) << std::hex << h.uiFlags;
    }

    // The bound is inclusive: 10 HP is at most 10 but not at most 9.
    p.SetHP(10);
    EXPECT_TRUE(IsHitPointsAtMost(&p, 10));
    EXPECT_FALSE(IsHitPointsAtMost(&p, 9));
    EXPECT_EQ(GetOpponentCharacter(&p), -1);
    CCharacterParameter kOpponent(CharacterDescriptor{42});
    // The opponent is reported by the descriptor id of the linked parameter, so 42 comes back.
    p.SetOpponentLink(&kOpponent);
    EXPECT_EQ(GetOpponentCharacter(&p), 42);

    // A record whose character is gone answers no link.
    CCharacterParameter kLeft(CharacterDescriptor{6});
    kLeft.SetLinkWord(1);
    kLeft.SetDrawn(1);
    // The parameter still carries link word 1 and drawn 1. Once character 6 is erased from the
    // manager, the link is denied.
    m_kCharacters.m_kCharacters.erase(6);
    EXPECT_FALSE(IsCharacterLinked(&kLeft, 0));
}

TEST_F(AsQueriesTest, RaysAgainstBoxesAndWithoutALevel)
{
    const NiPoint3 kFrom(0, 1, 0), kTo(0, 1, 20);
    // No level exists yet, so no ray is blocked.
    EXPECT_FALSE(IsRayBlocked(kFrom, kTo)); // no level: nothing blocks

    FakePhysicsLevel kLevel;
    // A level with no boxes blocks nothing either.
    EXPECT_FALSE(IsRayBlocked(kFrom, kTo));
    kLevel.AddBox(NiPoint3(5, 0, 9), NiPoint3(6, 3, 11));   // beside the ray
    kLevel.AddBox(NiPoint3(-1, 0, 25), NiPoint3(1, 3, 26)); // beyond the target
    EXPECT_FALSE(IsRayBlocked(kFrom, kTo));
    // A ray of zero length has no direction and is never blocked.
    EXPECT_FALSE(IsRayBlocked(kFrom, kFrom));              // no direction
    kLevel.AddBox(NiPoint3(-1, 0, 9), NiPoint3(1, 3, 11)); // between
    EXPECT_TRUE(IsRayBlocked(kFrom, kTo));
    // The box between the ends blocks the ray both ways.
    EXPECT_TRUE(IsRayBlocked(kTo, kFrom));

    // Characters 20 apart behind a wall 5 high: their positions raised by 10
    // see over it, their eyes at height 2 do not.
    kLevel.m_kBoxes.clear();
    kLevel.AddBox(NiPoint3(-10, 0, 9), NiPoint3(10, 5, 11));
    FakeCharacter& kA = At(1, NiPoint3(0, 0, 0));
    FakeCharacter& kB = At(2, NiPoint3(0, 0, 20));
    // Without eyes, each position is raised by 10 to y = 10, which clears the wall top at 5.
    EXPECT_FALSE(IsLineOfSightBlocked(&kA, &kB, false));
    // Asking for eyes before any eye node is set gives not blocked.
    EXPECT_FALSE(IsLineOfSightBlocked(&kA, &kB, true)); // no eye nodes yet
    kA.SetEye(NiPoint3(0, 2, 0));
    kB.SetEye(NiPoint3(0, 2, 20));
    // Eyes at height 2 sit below the wall, so the line is blocked.
    EXPECT_TRUE(IsLineOfSightBlocked(&kA, &kB, true));
    kLevel.m_kBoxes.back().kMax.y = 12;
    // Raising the wall to 12 also blocks the line between the positions raised to 10.
    EXPECT_TRUE(IsLineOfSightBlocked(&kA, &kB, false));
}

TEST_F(AsQueriesTest, DropsAndPockets)
{
    // Without the item list only the fixed drops map.
    EXPECT_EQ(MapDropId(1001), -40);
    EXPECT_EQ(MapDropId(348), 348);
    EXPECT_EQ(MapDropId(500), -1);
    FakeItemList kList;
    kList.m_kIds[{4, 500}] = 77;
    // The lookups use kind 4, so an id stored under kind 2 is not found.
    kList.m_kIds[{2, 501}] = 78; // another kind
    struct Case
    {
        int32_t iItem;
        int32_t iDrop;
    };
    for (const Case& c : {Case{1001, -40}, Case{1002, -87}, Case{1003, -97}, Case{348, 348},
                          Case{500, 77}, Case{501, -1}, Case{1004, -1}})
        EXPECT_EQ(MapDropId(c.iItem), c.iDrop) << c.iItem;

    // Without item operations the give is refused with -2. Once they exist it returns 1 and
    // records item 12, count 3.
    EXPECT_EQ(GiveItemToPlayer(12, 3), -2); // no item code: refused
    FakeItemOperations kItems;
    EXPECT_EQ(GiveItemToPlayer(12, 3), 1);
    ASSERT_EQ(kItems.m_kAdded.size(), 1u);
    EXPECT_EQ(kItems.m_kAdded[0], std::make_pair(12, 3));

    // The carried pocket first, then the type-14 pocket; the box never.
    GameStateRecord& kRecord = *GetGameStateRecord();
    kRecord.SetPocketEntry(gsr::kBoxPocket, 0, 30, 1);
    kRecord.SetPocketEntry(gsr::kType14Pocket, 3, 30, 1);
    kRecord.SetPocketEntry(gsr::kCarriedPocket, 49, 31, 1);
    kRecord.SetPocketEntry(gsr::kType14Pocket, 0, 31, 1);
    kRecord.SetPocketEntry(gsr::kBoxPocket, 5, 32, 1);
    // The carried pocket is searched first, then the type-14 pocket, and never the box. Item 30 is
    // found in type-14 slot 3. Item 32 is only in the box and 33 is nowhere, so neither is
    // consumed.
    RemovePocketItem(30, 2);
    RemovePocketItem(31, 1);
    RemovePocketItem(32, 1);
    RemovePocketItem(33, 1);
    using Consumed = std::array<int32_t, 4>;
    ASSERT_EQ(kItems.m_kConsumed.size(), 2u);
    // Each record is {4, slot, count, pocket}, where the last element is 1 for the type-14 pocket
    // and 0 for the carried one.
    EXPECT_EQ(kItems.m_kConsumed[0], (Consumed{4, 3, 2, 1}));
    EXPECT_EQ(kItems.m_kConsumed[1], (Consumed{4, 49, 1, 0}));
    // The pocket table lies where the save files keep it.
    EXPECT_EQ(crt::ReadLe16(kRecord.Data() + 43832 + 49 * 4), 31);
    EXPECT_EQ(crt::ReadLe16(kRecord.Data() + 44032 + 3 * 4), 30);
}

TEST_F(AsQueriesTest, LeavingTheMapAsksTheManager)
{
    // The answer comes from the manager: only 9 is allowed to leave, and the leave request is
    // passed on as (9, 1).
    m_kManager.m_kMayLeave.insert(9);
    EXPECT_TRUE(CanNpcLeaveMap(9));
    EXPECT_FALSE(CanNpcLeaveMap(8));
    MakeNpcLeaveMap(9, 1);
    ASSERT_EQ(m_kManager.m_kLeaving.size(), 1u);
    EXPECT_EQ(m_kManager.m_kLeaving[0], std::make_pair(9, 1));
}

TEST_F(AsQueriesTest, AlertingAnNpc)
{
    FakePhysicsLevel kLevel;
    FakeCharacter& kPlayer = At(0, NiPoint3(0, 0, 0));
    FakeCharacter& kA = At(1, NiPoint3(0, 0, 0));
    FakeCharacter& kB = At(2, NiPoint3(0, 0, 30));
    FakeCharacter& kTarget = At(3, NiPoint3(0, 0, 50));
    kPlayer.SetEye(NiPoint3(0, 2, 0));
    kB.SetEye(NiPoint3(0, 2, 30));
    CCharacterParameter* pkA = &kA.m_kParameter;
    CCharacterParameter* pkB = &kB.m_kParameter;
    // With nothing set up, A does not alert.
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));

    // A fights a third character that is down, or whose action flags it.
    pkA->SetLinkTarget(&kTarget.m_kParameter);
    kTarget.m_kParameter.SetStateFlags(0x100000);
    // A downed link target alerts only when A's own flags carry 0x40000000.
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB)); // bit 30 of A's flags clear
    pkA->SetStateFlags(0x40000000);
    EXPECT_TRUE(IsNpcAlerted(pkA, pkB));
    pkA->SetLinkTarget(pkB); // the link points at B itself
    // A link target that is B itself does not count.
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));
    pkA->SetLinkTarget(&kTarget.m_kParameter);
    kTarget.m_kParameter.SetStateFlags(0);
    kTarget.m_kAction.ucActionRecordFlags = 0x4;
    // Action record flag 0x4 on the target also alerts. Clearing it ends the alert.
    EXPECT_TRUE(IsNpcAlerted(pkA, pkB));
    kTarget.m_kAction.ucActionRecordFlags = 0;
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));

    // A's status word with a requested action 166.
    kA.m_uiStatusWord = 1;
    kA.m_kAction.iRequestedActionId = 166;
    // Status word 1 alerts only together with requested action 166, not 165.
    EXPECT_TRUE(IsNpcAlerted(pkA, pkB));
    kA.m_kAction.iRequestedActionId = 165;
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));

    // An event point within B's sensor 6, with the sight line from B to the
    // player clear; either list.
    m_kManager.m_kSensorRanges[{2, 6}] = 10.0f;
    // Event points are measured from B at z = 30 against B's sensor 6 of range 10: 15 away is out
    // of range and 8 away is in.
    m_kManager.EventPoints(1).push_back(NiPoint3(0, 0, 45)); // 15 away
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));
    m_kManager.EventPoints(1).push_back(NiPoint3(0, 0, 38)); // 8 away
    EXPECT_TRUE(IsNpcAlerted(pkA, pkB));
    kLevel.AddBox(NiPoint3(-5, 0, 14), NiPoint3(5, 5, 16));
    // The box at z = 14..16 cuts the line from B's eye to the player's eye, both at height 2.
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));
    kA.m_bHasAction = false; // A without an action object: never
    kLevel.m_kBoxes.clear();
    // Even with the line clear again, A lacking an action object is never alerted.
    EXPECT_FALSE(IsNpcAlerted(pkA, pkB));
}

TEST_F(AsQueriesTest, ShareOfMarkedNpcs)
{
    // With no definitions loaded, the share is 0.
    EXPECT_EQ(GetNpcValuePercent(), 0.0f); // no definitions
    m_kManager.SetLabel(79, 2);
    m_kManager.SetLabel(80, 1);
    m_kManager.SetLabel(81, 2);
    // Group 1: ids 10-13 (save indexes 10-13); group 2: ids 20-24; id 30 in
    // neither.
    astest::DefinitionTableBuilder b;
    for (uint16_t usId : {10, 11, 12, 13, 20, 21, 22, 23, 24, 30})
    {
        astest::Bytes& r = b.Record(usId);
        astest::DefinitionTableBuilder::Put16(r, 2, usId);
        // Byte 30 of each definition holds its group: id / 10 gives 1 for 10-13 and 2 for 20-24,
        // and id 30 is set to 3.
        r[30] = usId == 30 ? 3 : usId / 10;
    }
    m_kManager.SetDefinitions(b.Build());
    GameStateRecord& kRecord = *GetGameStateRecord();
    // Marking sets byte 2 of the NPC's save record to 1.
    auto Mark = [&](int32_t iIndex) { kRecord.NpcRecord(iIndex)[2] = 1; };
    Mark(10);
    Mark(30);
    // The first flag counts only marked NPCs, and the second picks group 1 over group 2. Id 10 is
    // the one marked in group 1, and id 30 lies in neither group.
    EXPECT_EQ(m_kManager.CountNpcs(false, true), 4);
    EXPECT_EQ(m_kManager.CountNpcs(true, true), 1);
    EXPECT_EQ(m_kManager.CountNpcs(false, false), 5);
    EXPECT_EQ(m_kManager.CountNpcs(true, false), 0);
    // A0 = 0 below L79 = 2: (0 + 1) / 9.
    EXPECT_FLOAT_EQ(GetNpcValuePercent(), 100.0f / 9.0f);
    Mark(20);
    Mark(21); // A0 reaches L79: the whole of group 2 counts
    // The base of 9 is the four NPCs of group 1 plus the five of group 2. With group 2 whole, it
    // is (1 + 5) / 9 of 100.
    EXPECT_FLOAT_EQ(GetNpcValuePercent(), 600.0f / 9.0f);
}

TEST_F(AsQueriesTest, InfoPlateAndDrops)
{
    // Without a UI manager the call does nothing.
    ShowAsInfoPlate(u"none", 1, 2); // no UI: nothing
    FakeUIManager kUI;
    ShowAsInfoPlate(u"hello", 3, -1);
    ASSERT_EQ(kUI.m_kPlate.m_kMessages.size(), 1u);
    EXPECT_EQ(kUI.m_kPlate.m_kMessages[0], u"hello");
    EXPECT_EQ(kUI.m_kPlate.m_iLastKind, 3);
    EXPECT_EQ(kUI.m_kPlate.m_iLastTimeLimit, -1);
    // Showing the plate leaves it in state 2 and opens it once.
    EXPECT_EQ(kUI.m_kPlate.GetState(), 2);
    EXPECT_EQ(kUI.m_kPlate.m_iOpened, 1);

    const NiPoint3 kAt(1, 2, 3), kVelocity(0, 1, 0);
    SpawnAsDrop(500, kAt, 9, kVelocity); // no spawner: nothing
    FakeItemSpawner kSpawner;
    FakeItemList kList;
    FakeItemOperations kItems;
    // 40 is the only blade part the fake can generate.
    kItems.m_kParts = {40};
    m_kManager.SetLabel(1171, 600);
    m_kManager.SetLabel(1182, 601);
    kList.m_kIds[{4, 500}] = 77;
    kList.m_kIds[{4, 600}] = 88;
    kList.m_kIds[{4, 601}] = 89;
    // 500 is found in the list as 77 with layout -1 and priority 2500. The label values 600 and
    // 601 come out with layout -2 and priority 0xFFFF.
    SpawnAsDrop(500, kAt, 9, kVelocity);
    SpawnAsDrop(600, kAt, 9, kVelocity);
    SpawnAsDrop(601, kAt, 9, kVelocity);
    // 1001 maps to blade part 40, which spawns with layout 0.
    SpawnAsDrop(1001, kAt, 9, kVelocity); // part 40
    SpawnAsDrop(1002, kAt, 9, kVelocity); // part 87 cannot be generated
    SpawnAsDrop(999, kAt, 9, kVelocity);  // not in the list
    ASSERT_EQ(kSpawner.m_kSpawns.size(), 4u);
    struct Expect
    {
        int32_t iId;
        bool bPart;
        int32_t iLayout;
        uint16_t usPriority;
    };
    // Only four of the six calls spawn. Part 87 cannot be generated and 999 is not in the list, so
    // both are dropped.
    const Expect kExpected[] = {{77, false, -1, 2500},
                                {88, false, -2, 0xFFFF},
                                {89, false, -2, 0xFFFF},
                                {40, true, 0, 2500}};
    for (size_t i = 0; i < 4; i++)
    {
        const FakeItemSpawner::Spawn& s = kSpawner.m_kSpawns[i];
        EXPECT_EQ(s.iListId, kExpected[i].iId) << i;
        EXPECT_EQ(s.bBladePart, kExpected[i].bPart) << i;
        EXPECT_EQ(s.iLayoutLink, kExpected[i].iLayout) << i;
        EXPECT_EQ(s.usPriority, kExpected[i].usPriority) << i;
        // The word given as 9, the position and the velocity pass through unchanged for every
        // spawn.
        EXPECT_EQ(s.usWordA, 9) << i;
        EXPECT_EQ(s.kPosition, kAt) << i;
        EXPECT_EQ(s.kVelocity, kVelocity) << i;
    }
}
