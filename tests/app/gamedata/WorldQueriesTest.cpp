/*
 * Tests the world queries, which see characters only through WorldHooks. Each FakeCharacter's
 * address is passed in as a CCharacterParameter pointer, and the hooks cast it back to read its
 * fields. Globals stand in for the tracker and battle engagement, the scripted battle, the script
 * restriction and the player pointer, so a test can change them between calls or remove the
 * player. The tests cover side matching, damage limits, link and free state, the music code and
 * the order of free-action refusals.
 */
#include "app/gamedata/WorldQueries.h"

#include <gtest/gtest.h>

#include <map>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldHooks.h"

namespace
{
// Characters of the test: the hooks read them by their record's address.
struct FakeCharacter
{
    int32_t id = 1;
    int32_t side = 1;
    int32_t group = -1;
    bool playerSide = false; // current partner or active companion
    uint32_t stateFlags = 0;
    int32_t damageStop = 0;
    const FakeCharacter* linked = nullptr;
    uint32_t stateWord = 0;
    uint32_t activity = 0;
    uint32_t status = 0;
};

// P and C undo each other, so every hook reads back exactly the FakeCharacter it was given.
const CCharacterParameter* P(const FakeCharacter& c)
{
    return reinterpret_cast<const CCharacterParameter*>(&c);
}

const FakeCharacter& C(const CCharacterParameter* p)
{
    return *reinterpret_cast<const FakeCharacter*>(p);
}

// The hook lambdas capture nothing, so they read the test's state through these globals.
FakeCharacter* g_pkPlayer = nullptr;
int32_t g_iTracker = -1;
int32_t g_iBattle = -1;
bool g_bScriptedBattle = false;
bool g_bRestriction = false;

class WorldQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGameStateRecord();
        record = GetGameStateRecord();
        // Player id 0 differs from the default id 1 of the other fake characters.
        player.id = 0;
        g_pkPlayer = &player;
        g_iTracker = -1;
        g_iBattle = -1;
        g_bScriptedBattle = g_bRestriction = false;
        WorldHooks& h = GetWorldHooks();
        h = WorldHooks{};
        h.pfnGetSideAndGroup = [](const CCharacterParameter* p, int32_t* s, int32_t* g)
        {
            *s = C(p).side;
            *g = C(p).group;
            return true;
        };
        h.pfnGetCharacterId = [](const CCharacterParameter* p) { return C(p).id; };
        h.pfnGetPlayerParameter = []() -> const CCharacterParameter*
        { return g_pkPlayer ? P(*g_pkPlayer) : nullptr; };
        h.pfnIsPlayerSideMember = [](const CCharacterParameter* p) { return C(p).playerSide; };
        h.pfnGetStateFlags = [](const CCharacterParameter* p) { return C(p).stateFlags; };
        h.pfnGetDamageStop = [](const CCharacterParameter* p) { return C(p).damageStop; };
        h.pfnGetLinkedPartner = [](const CCharacterParameter* p) -> const CCharacterParameter*
        { return C(p).linked ? P(*C(p).linked) : nullptr; };
        h.pfnGetStateWord = [](const CCharacterParameter* p) { return C(p).stateWord; };
        h.pfnGetActivityWord = [](const CCharacterParameter* p) { return C(p).activity; };
        h.pfnGetStatusWord = [](const CCharacterParameter* p) { return C(p).status; };
        h.pfnTrackerEngaged = [] { return g_iTracker; };
        h.pfnBattleEngagement = [] { return g_iBattle; };
        h.pfnIsScriptedBattleRunning = [] { return g_bScriptedBattle; };
        h.pfnIsScriptRestrictionActive = [] { return g_bRestriction; };
    }
    void TearDown() override
    {
        GetWorldHooks() = WorldHooks{};
        DestroyGameStateRecord();
    }

    GameStateRecord* record = nullptr;
    FakeCharacter player;
};
} // namespace

TEST_F(WorldQueriesTest, SidesGroupsAndThePlayersParty)
{
    player.side = 0;
    FakeCharacter a, b;
    a.group = b.group = 3;
    a.side = 1;
    b.side = 2;
    // Equal groups match whatever the sides. Equal sides match only when neither character has a
    // group, and side 5 matches nothing.
    EXPECT_TRUE(AreCharactersOnSameSide(P(a), P(b))) << "groups 3 and 3, whatever the sides";
    a.group = b.group = -1;
    a.side = b.side = 5;
    EXPECT_FALSE(AreCharactersOnSameSide(P(a), P(b))) << "side 5 never matches";
    a.side = b.side = 2;
    EXPECT_TRUE(AreCharactersOnSameSide(P(a), P(b)));
    a.group = 4;
    b.group = 2;
    EXPECT_FALSE(AreCharactersOnSameSide(P(a), P(b)));

    // A partner stands with the player and takes the player's side.
    FakeCharacter partner;
    partner.playerSide = true;
    partner.side = 7;
    // A player-side member is matched as if it stood on the player's side 0, not on its own side
    // 7.
    EXPECT_TRUE(AreCharactersOnSameSide(P(partner), P(player)));
    FakeCharacter ally;
    ally.side = 0;
    EXPECT_TRUE(AreCharactersOnSameSide(P(partner), P(ally)));
    ally.side = 7;
    EXPECT_FALSE(AreCharactersOnSameSide(P(partner), P(ally)));

    GetWorldHooks().pfnGetSideAndGroup = nullptr;
    EXPECT_FALSE(AreCharactersOnSameSide(P(a), P(a))) << "no characters: false";
}

TEST_F(WorldQueriesTest, DamageLimitLinksAndFreeState)
{
    FakeCharacter c, other;
    EXPECT_FALSE(HasDamageLimit(P(c)));
    // Bit 1 of the state flags, or a nonzero damage stop, each gives a damage limit.
    c.stateFlags = 0x2;
    EXPECT_TRUE(HasDamageLimit(P(c)));
    c.stateFlags = 0;
    c.damageStop = 1;
    EXPECT_TRUE(HasDamageLimit(P(c)));

    EXPECT_FALSE(HasLinkOrFreeState(P(c)));
    // Bit 13 alone is not enough; it also needs a linked partner. Bit 0 on its own is enough.
    c.stateWord = 1u << 13;
    EXPECT_FALSE(HasLinkOrFreeState(P(c)));
    c.stateWord = 1;
    EXPECT_TRUE(HasLinkOrFreeState(P(c)));
    c.stateWord = 1u << 13;
    c.linked = &other;
    EXPECT_TRUE(HasLinkOrFreeState(P(c)));

    // The pair is active only through the partner's activity word: 4 passes, while the character's
    // own 1 with the partner at 0 fails.
    c.activity = 1;
    EXPECT_FALSE(IsLinkPairActive(P(c)));
    other.activity = 4;
    EXPECT_TRUE(IsLinkPairActive(P(c)));
}

TEST_F(WorldQueriesTest, BattleMusic)
{
    struct Case
    {
        int32_t tracker, battle;
        int progress;
        uint8_t rain, area;
        uint32_t status;
        int32_t code;
    };
    // Expected codes: no engagement gives -1; a tracker, or battle 1 at progress 200, gives 11. At
    // 500 with the alternate environment, battle 1 gives 13 and battle 2 gives 12. Player status
    // bit 20 gives -1, while bits 21 and 22 together give 11.
    const Case cases[] = {
        {-1, -1, 200, 0, 1, 0, -1},
        {1, -1, 200, 0, 1, 0, 11},
        {0, 1, 200, 0, 1, 0, 11},
        {0, 1, 500, 1, 1, 0, 13},
        {0, 2, 500, 1, 1, 0, 12},
        {0, 0, 620, 0, 0, 0, 13}, // phase kind 2 in area 0
        {0, 0, 620, 0, 2, 0, -1},
        {1, 1, 200, 0, 1, 1u << 20, -1},
        {1, 1, 200, 0, 1, (1u << 21) | (1u << 22), 11},
    };
    for (const Case& c : cases)
    {
        g_iTracker = c.tracker;
        g_iBattle = c.battle;
        record->SetScenarioProgress(static_cast<uint16_t>(c.progress));
        record->SetAlternateEnvironment(c.rain);
        record->SetCurrentArea(c.area);
        player.status = c.status;
        EXPECT_EQ(GetWorldMusicCode(), c.code) << c.tracker << " " << c.battle << " " << c.progress;
    }
}

TEST_F(WorldQueriesTest, FreeActionRefusalsInOrder)
{
    record->SetScenarioProgress(200);
    const char16_t* message = nullptr;
    // Each refusing condition is set and then cleared before the next, so every check tests one
    // cause alone.
    EXPECT_TRUE(CheckFreeAction(&message)) << "no tracker";
    g_iTracker = 1;
    EXPECT_FALSE(CheckFreeAction(&message));
    // A refusal reports a message when a destination is given.
    EXPECT_NE(message, nullptr);
    EXPECT_FALSE(CheckFreeAction(nullptr)) << "a refusal without a destination";
    g_iTracker = 0;
    EXPECT_TRUE(CheckFreeAction(nullptr));
    record->SetScenarioProgress(620);
    EXPECT_FALSE(CheckFreeAction(nullptr)) << "phase kind 2";
    record->SetScenarioProgress(200);
    g_bRestriction = true;
    EXPECT_FALSE(CheckFreeAction(nullptr));
    g_bRestriction = false;
    // A nonzero field 2 in NPC record 1 refuses a free action on its own.
    record->NpcRecord(1)[2] = 1;
    EXPECT_FALSE(CheckFreeAction(nullptr));
    record->NpcRecord(1)[2] = 0;
    g_bScriptedBattle = true;
    EXPECT_FALSE(CheckFreeAction(nullptr));
    g_bScriptedBattle = false;
    g_pkPlayer = nullptr;
    EXPECT_FALSE(CheckFreeAction(nullptr)) << "no player";
}
