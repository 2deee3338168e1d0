// The character record: its layout, defaults, end of frame, the values of
// the weapons in hand and the ground point below the character.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "tests/character/CharacterFakes.h"
#include "tests/character/CharacterWorld.h"
#include "tests/support/FakeCharacterAction.h"

using chartest::FakeCharacterItems;
using chartest::FakeWeapon;

namespace
{

// Field, width and offset in the 32-bit record the scripts and missions
// address, and offset and width in this build.
struct Field
{
    const char* pcName;
    uint32_t uiLegacyOffset;
    uint32_t uiLegacyWidth;
    size_t uiOffset;
    size_t uiWidth;
};

// One row per record field, in declaration order. Pointer-sized fields are 4 wide in the 32-bit
// record and 8 here, and the weapon slots grow from 36 to 72, so the offsets in this build drift;
// for example the link word ends at 380 and the linked record starts at 384, the next multiple of
// 8.
constexpr Field kLayout[] = {
    {"virtual table", 0, 4, 0, 8},
    {"id", 4, 4, 8, 4},
    {"model-set id", 8, 4, 12, 4},
    {"reserved word", 12, 4, 16, 4},
    {"action-set id", 16, 4, 20, 4},
    {"part ids", 20, 12, 24, 12},
    {"rotation", 32, 36, 36, 36},
    {"point A", 68, 12, 72, 12},
    {"position", 80, 12, 84, 12},
    {"physics position", 92, 12, 96, 12},
    {"last move", 104, 12, 108, 12},
    {"previous move", 116, 12, 120, 12},
    {"root rotation", 128, 16, 132, 16},
    {"state flags", 144, 4, 148, 4},
    {"point B", 148, 12, 152, 12},
    {"move scale", 160, 4, 164, 4},
    {"capsule report", 164, 12, 168, 12},
    {"extra displacement", 176, 12, 180, 12},
    {"throw origin", 188, 12, 192, 12},
    {"action id copy", 200, 4, 204, 4},
    {"weapon kind", 204, 4, 208, 4},
    {"ground flags", 208, 4, 212, 4},
    {"ground point", 212, 12, 216, 12},
    {"node flags", 224, 1, 228, 1},
    {"jump curve", 228, 12, 232, 12},
    {"weapon slots", 240, 36, 248, 72},
    {"hit points", 276, 4, 320, 4},
    {"maximum hit points", 280, 4, 324, 4},
    {"reserved word 2", 284, 4, 328, 4},
    {"buff time left", 288, 4, 332, 4},
    {"buff bits", 292, 4, 336, 4},
    {"current slot", 296, 4, 340, 4},
    {"second slot", 300, 4, 344, 4},
    {"drawn", 304, 1, 348, 1},
    {"re-seat request", 305, 1, 349, 1},
    {"blunt edge", 306, 1, 350, 1},
    {"two weapons", 307, 1, 351, 1},
    {"four bytes", 308, 4, 352, 4},
    {"name category", 312, 4, 356, 4},
    {"name id", 316, 4, 360, 4},
    {"voice word", 320, 4, 364, 4},
    {"name text", 324, 4, 368, 8},
    {"link word", 328, 4, 376, 4},
    {"linked record", 332, 4, 384, 8},
    {"pair flags", 336, 4, 392, 4},
    {"link target", 340, 4, 400, 8},
    {"drop flags", 344, 4, 408, 4},
    {"battle flags", 348, 4, 412, 4},
    {"hit callback", 352, 4, 416, 8},
    {"opponent link", 356, 4, 424, 8},
    {"reward list id", 360, 4, 432, 4},
    {"class", 364, 1, 436, 1},
    {"save index", 368, 4, 440, 4},
    {"two words", 372, 8, 444, 8},
    {"float", 380, 4, 452, 4},
    {"last victim", 384, 4, 456, 8},
    {"killed by", 388, 4, 464, 8},
    {"reaction word", 392, 4, 472, 4},
    {"reward given", 396, 1, 476, 1},
    {"damage floor", 400, 4, 480, 4},
    {"damage multiplier", 404, 4, 484, 4},
    {"defence divisor", 408, 4, 488, 4},
    {"group id", 412, 4, 492, 4},
    {"event id", 416, 4, 496, 4},
    {"hit look", 420, 4, 500, 4},
};

TEST(CharacterParameter, LayoutKeepsTheOrderAndWidthsOthersAddress)
{
    size_t uiCount = 0;
    // GetLayout returns the record's own field table; its length must match kLayout before the
    // rows are compared one by one.
    const CCharacterParameter::FieldInfo* pkFields = CCharacterParameter::GetLayout(uiCount);
    ASSERT_EQ(uiCount, std::size(kLayout));
    // Laying the 32-bit widths out in order (words aligned to 4) gives the
    // offsets other code names: 144 state flags, 304 drawn, 328 link word,
    // 332 linked record, 400 damage floor; 424 bytes in all.
    uint32_t uiLegacy = 0;
    for (size_t i = 0; i < uiCount; i++)
    {
        const Field& kWant = kLayout[i];
        const CCharacterParameter::FieldInfo& kHave = pkFields[i];
        // Only fields at least 4 wide are aligned: node flags end at 225, so the jump curve is
        // pushed to 228, while drawn, re-seat request, blunt edge and two weapons pack into 304 to
        // 307, and four bytes starts at 308 with no gap. The reported width drives the running
        // offset, so one wrong width shows up in every later row.
        if (kHave.uiLegacyWidth >= 4)
            uiLegacy = (uiLegacy + 3) & ~3u;
        EXPECT_STREQ(kHave.pcName, kWant.pcName);
        EXPECT_EQ(uiLegacy, kWant.uiLegacyOffset) << kWant.pcName;
        EXPECT_EQ(kHave.uiLegacyWidth, kWant.uiLegacyWidth) << kWant.pcName;
        EXPECT_EQ(kHave.uiOffset, kWant.uiOffset) << kWant.pcName;
        EXPECT_EQ(kHave.uiWidth, kWant.uiWidth) << kWant.pcName;
        uiLegacy += kHave.uiLegacyWidth;
    }
    EXPECT_EQ(uiLegacy, 424u);
    // 504 is the hit look's offset, 500, plus its 4 bytes, with no trailing padding.
    EXPECT_EQ(sizeof(CCharacterParameter), 504u);
}

TEST(CharacterParameter, ConstructionKeepsTheDescriptorAndResetsTheRest)
{
    // The descriptor values land in order: id 7, model-set id 12, parts 1 to 3 as 3, 4 and 5, and
    // action-set id 6; part 4 reads -1. Everything else starts at its default: 1000 hit points, -1
    // for the unset ids, the no-slot marker, factors of 1 and identity rotations.
    CCharacterParameter p(CharacterDescriptor{7, 12, 3, 4, 5, 6});
    EXPECT_EQ(p.GetId(), 7);
    EXPECT_EQ(p.GetModelSetId(), 12);
    EXPECT_EQ(p.GetPartId(1), 3);
    EXPECT_EQ(p.GetPartId(2), 4);
    EXPECT_EQ(p.GetPartId(3), 5);
    EXPECT_EQ(p.GetPartId(4), -1);
    EXPECT_EQ(p.GetActionSetId(), 6);
    EXPECT_EQ(p.GetReservedWord(), -1);
    EXPECT_EQ(p.GetHitPoints(), 1000);
    EXPECT_EQ(p.GetMaxHitPoints(), 1000);
    EXPECT_EQ(p.GetWeaponKind(), -1);
    EXPECT_EQ(p.GetSecondSlot(), CCharacterParameter::kNoSlot);
    EXPECT_EQ(p.GetVoiceWord(), -1);
    EXPECT_EQ(p.GetGroupId(), -1);
    EXPECT_EQ(p.GetEventId(), -1);
    EXPECT_FLOAT_EQ(p.GetDamageMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(p.GetDefenceDivisor(), 1.0f);
    EXPECT_FLOAT_EQ(p.GetMoveScale(), 1.0f);
    EXPECT_FLOAT_EQ(p.GetRootRotation()[0], 1.0f);
    EXPECT_FLOAT_EQ(p.GetRotation().GetEntry(2, 2), 1.0f);

    // Reset returns hit points, state flags, buff bits and the drawn flag to their defaults but
    // keeps the values taken from the descriptor.
    p.SetHP(5);
    p.AddStateFlags(0x10);
    p.SetBuffBits(1);
    p.SetDrawn(1);
    p.Reset();
    EXPECT_EQ(p.GetHitPoints(), 1000);
    EXPECT_EQ(p.GetStateFlags(), 0u);
    EXPECT_EQ(p.GetBuffBits(), 0u);
    EXPECT_EQ(p.GetDrawn(), 0);
    EXPECT_EQ(p.GetModelSetId(), 12); // the descriptor stays
    EXPECT_EQ(p.GetReservedWord(), -1);
}

TEST(CharacterParameter, HitPointsHaveOnlyAnUpperBound)
{
    CCharacterParameter p(CharacterDescriptor{});
    p.SetMaxHitPoints(300);
    // SetHP clamps only from above: 500 becomes the maximum 300, while 12 and -40 are kept as
    // given.
    for (const auto& [iIn, iOut] : {std::pair{500, 300}, {300, 300}, {12, 12}, {-40, -40}})
    {
        p.SetHP(iIn);
        EXPECT_EQ(p.GetHitPoints(), iOut) << iIn;
    }
}

TEST(CharacterParameter, EndOfFrameCopiesTheActionAndClearsTheFrameState)
{
    fakes::FakeCharacterAction kAction;
    kAction.iActionId = 42;
    CCharacterParameter p(CharacterDescriptor{3});
    p.SetStateFlags(0x401);
    p.SetLinkWord(0x104101);
    // EndFrame copies the action's id and clears the per-frame bits: state flags 0x401 keep only
    // 0x1, and the link word 0x104101 loses 0x100100 to leave 0x4001.
    p.EndFrame(&kAction);
    EXPECT_EQ(p.GetActionIdCopy(), 42);
    EXPECT_EQ(p.GetStateFlags(), 0x1u);
    EXPECT_EQ(p.GetLinkWord(), 0x4001u);
    p.EndFrame(nullptr);
    EXPECT_EQ(p.GetActionIdCopy(), 42); // no action: the copy stays

    // RefreshFromOwnAction asks the registry for the record's own action.
    chartest::CharacterRegistry kRegistry;
    kRegistry.kActions[3] = &kAction;
    kAction.iActionId = 9;
    p.RefreshFromOwnAction();
    EXPECT_EQ(p.GetActionIdCopy(), 9);
}

TEST(CharacterParameter, KnockDownsOfThePlayerAreCountedOnce)
{
    // The statistic counters live in the global game-state record, which must exist before the
    // flags change and is destroyed at the end.
    CreateGameStateRecord();
    GameStateRecord& kRecord = *GetGameStateRecord();
    CCharacterParameter kPlayer(CharacterDescriptor{0});
    CCharacterParameter kOther(CharacterDescriptor{5});
    // Only the record with id 0 counts: 0x2 on the player raises counter 13 once, 0x4 while
    // already down adds nothing, and 0x2 on record 5 is ignored.
    kPlayer.AddStateFlags(0x10); // not a down state
    kPlayer.AddStateFlags(0x2);
    kPlayer.AddStateFlags(0x4); // already down: not counted again
    kOther.AddStateFlags(0x2);
    EXPECT_EQ(kRecord.GetStatisticCounter(13), 1u);
    // Clearing 0xE brings the player back up so that 0x8 would count again; with the counter
    // already at 999999 it does not rise.
    kPlayer.ClearStateFlags(0xE);
    kRecord.SetStatisticCounter(13, 999999);
    kPlayer.AddStateFlags(0x8);
    EXPECT_EQ(kRecord.GetStatisticCounter(13), 999999u); // capped
    DestroyGameStateRecord();
}

TEST(CharacterParameter, AttackDefenceAndLevelOfTheWeaponsInHand)
{
    FakeCharacterItems kItems;
    FakeWeapon kA, kB;
    kA.sAttack = 30;
    kA.sDefence = 21;
    kA.sLevel = 1;
    kB.sAttack = 45;
    kB.sDefence = 11;
    kB.sLevel = 2;
    struct Case
    {
        int32_t iKind;
        bool bSecond;
        uint32_t uiBuffs;
        float fDivisor;
        int32_t iAttack, iDefence, iLevel;
    };
    // Weapon A (attack 30, defence 21, level 1) sits in slot 0 and B (45, 11, level 2) in slot 2.
    // Kinds 8 and 9 with the second slot take the larger attack and defence of the two; kind 8
    // without it gives zeros. Buff 0x1 scales attack by 1.5 and 0x10 by 0.5, 0x2 and 0x20 do the
    // same for defence, and the divisor divides defence, each truncated: 21 x 0.5 = 10.5 gives 10.
    const Case kCases[] = {
        {1, false, 0, 1.0f, 30, 21, 1},
        {8, true, 0, 1.0f, 45, 21, 1}, // larger of both; level (1 + 2) / 2 = 1
        {9, true, 0, 1.0f, 45, 21, 1},
        {8, false, 0, 1.0f, 0, 0, 0}, // the second weapon is missing
        {1, false, 0x1, 1.0f, 45, 21, 1},
        {1, false, 0x11, 1.0f, 45, 21, 1}, // the x1.5 wins over x0.5
        {1, false, 0x10, 1.0f, 15, 21, 1},
        {1, false, 0x2, 1.0f, 30, 31, 1}, // 21 x 1.5 truncated
        {1, false, 0x20, 1.0f, 30, 10, 1},
        {1, false, 0, 2.0f, 30, 10, 1}, // 21 / 2 truncated
    };
    for (const Case& c : kCases)
    {
        CCharacterParameter p(CharacterDescriptor{});
        p.SetWeaponInSlot(0, kA.Get());
        p.SetWeaponInSlot(2, kB.Get());
        p.SetSecondSlot(c.bSecond ? 2 : CCharacterParameter::kNoSlot);
        p.SetWeaponKind(c.iKind);
        p.SetBuffBits(c.uiBuffs);
        p.SetDefenceDivisor(c.fDivisor);
        const std::string kWhat = std::to_string(c.iKind) + "/" + std::to_string(c.uiBuffs);
        EXPECT_EQ(p.GetAttack(), c.iAttack) << kWhat;
        EXPECT_EQ(p.GetDefence(), c.iDefence) << kWhat;
        EXPECT_EQ(p.GetWeaponLevel(), c.iLevel) << kWhat;
    }

    CCharacterParameter p(CharacterDescriptor{});
    EXPECT_EQ(p.GetAttack(), 0); // no weapon
    p.SetWeaponInSlot(0, kA.Get());
    p.SetWeaponKind(1);
    // The factors fit 1 + 0.2 per level with the level held between 0 and 3: level 1 gives 1.2,
    // both 3 and 7 give 1.6, and -2 gives 1.0.
    for (const auto& [sLevel, fFactor] :
         {std::pair<int16_t, float>{0, 1.0f}, {1, 1.2f}, {3, 1.6f}, {7, 1.6f}, {-2, 1.0f}})
    {
        kA.sLevel = sLevel;
        EXPECT_FLOAT_EQ(p.GetWeaponLevelFactor(), fFactor) << sLevel;
    }
    // Slot 3 holds no weapon, so there is nothing to take attack from.
    p.SetCurrentSlot(3);
    EXPECT_EQ(p.GetCurrentWeapon(), nullptr);
    EXPECT_EQ(p.GetAttack(), 0);
}

TEST(CharacterParameter, SkillTreeByWeaponKind)
{
    FakeCharacterItems kItems;
    CCharacterParameter p(CharacterDescriptor{});
    // Tree(id) hands out the fake item store's tree for an id, so the expected pointers can be
    // compared directly.
    CWeaponSkillTree* pkOwn = FakeCharacterItems::Tree(55);
    p.SetWeaponSlot(1, nullptr, pkOwn, 0);
    p.SetCurrentSlot(1);
    // Kinds 8, 9 and 10 use the fixed trees 1000, 1100 and 1200 whatever slot is current; any
    // other kind uses the tree stored with the current slot.
    for (const auto& [iKind, pkTree] : {std::pair{8, FakeCharacterItems::Tree(1000)},
                                        {9, FakeCharacterItems::Tree(1100)},
                                        {10, FakeCharacterItems::Tree(1200)},
                                        {1, pkOwn}})
    {
        p.SetWeaponKind(iKind);
        EXPECT_EQ(p.GetSkillTree(), pkTree) << iKind;
    }
    // An empty current slot gives no tree for a kind without a fixed tree.
    p.SetCurrentSlot(3);
    EXPECT_EQ(p.GetSkillTree(), nullptr);
    // Slot 5 is out of range, so the write is dropped and the read gives 0.
    p.SetWeaponSlotLoaded(5, 1); // ignored
    EXPECT_EQ(p.GetWeaponSlotLoaded(5), 0u);
}

TEST(CharacterParameter, GroundPointIsCastOncePerFrame)
{
    CCharacterParameter p(CharacterDescriptor{});
    p.SetPosition(NiPoint3(4, 30, 6));
    NiPoint3 kPoint;
    // A character that is not falling reports its own position without casting.
    ASSERT_TRUE(p.GetGroundPoint(kPoint)); // standing: the position
    EXPECT_EQ(kPoint, NiPoint3(4, 30, 6));

    // EndFrame starts a new frame so the next query may cast again; STATE_FALLING survives it, as
    // the later frames show by casting.
    p.EndFrame(nullptr);
    p.AddStateFlags(CCharacterParameter::STATE_FALLING);
    ASSERT_TRUE(p.GetGroundPoint(kPoint)); // no level: straight below at 0
    EXPECT_EQ(kPoint, NiPoint3(4, 0, 6));

    // Once the fake level exists, the cast hits its ground at height 10, and each cast is counted
    // in uiRays.
    chartest::FakeLevel kLevel;
    kLevel.fGround = 10.0f;
    p.EndFrame(nullptr);
    ASSERT_TRUE(p.GetGroundPoint(kPoint));
    EXPECT_EQ(kPoint, NiPoint3(4, 10, 6));
    EXPECT_EQ(kLevel.uiRays, 1u);

    // Nothing within 500 below: false, and no second cast this frame.
    p.EndFrame(nullptr);
    // From height 30, ground at -600 lies 630 below, past the 500 limit; the failed result is kept
    // for the frame, so the second call casts nothing.
    kLevel.fGround = -600.0f;
    EXPECT_FALSE(p.GetGroundPoint(kPoint));
    EXPECT_FALSE(p.GetGroundPoint(kPoint));
    EXPECT_EQ(kLevel.uiRays, 2u);
    // A new frame allows a fresh cast, which finds ground at 0.
    p.EndFrame(nullptr);
    kLevel.fGround = 0.0f;
    EXPECT_TRUE(p.GetGroundPoint(kPoint));
    EXPECT_EQ(kLevel.uiRays, 3u);
}

TEST(CharacterParameter, TargetDataAndDamageLimit)
{
    CCharacterParameter a(CharacterDescriptor{1}), b(CharacterDescriptor{2});
    // SetTargetData sets the link word to 1 and stores the other record; ClearTargetData resets
    // both.
    a.SetTargetData(&b);
    EXPECT_EQ(a.GetLinkWord(), 1u);
    EXPECT_EQ(a.GetLinkedRecord(), &b);
    a.ClearTargetData();
    EXPECT_EQ(a.GetLinkWord(), 0u);
    EXPECT_EQ(a.GetLinkedRecord(), nullptr);

    // A record has a damage limit when battle flag 0x2 is set or its damage floor is nonzero.
    EXPECT_FALSE(HasDamageLimit(a));
    a.SetBattleFlags(0x2);
    EXPECT_TRUE(HasDamageLimit(a));
    a.SetBattleFlags(0);
    a.SetDamageFloor(1);
    EXPECT_TRUE(HasDamageLimit(a));
}

} // namespace
