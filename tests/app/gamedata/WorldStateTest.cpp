/*
 * Tests the world-state layer over the game state record: progress points and requests, phase and
 * evening queries, day starts, the night band, map entry and arrival, the early environment
 * change, door words and leaves, and rebuild decisions. The fixture creates the record and then
 * the world state, and points every world hook at a FakeWorld. The fake counts phase restarts and
 * probes, answers queue and map questions, and logs leaf moves and effect calls for the tests to
 * compare. The hook lambdas capture nothing, so they reach the fake through one file-level pointer
 * that each SetUp resets.
 */
#include "app/gamedata/WorldState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldClock.h"
#include "app/gamedata/WorldHooks.h"

namespace
{
// What the fake subsystems above the record saw and answer.
struct FakeWorld
{
    // Counts calls to pfnRestartEventPhase; tests zero it just before the call whose restarts they
    // check.
    int restarts = 0;
    bool phaseHasEvents = false;
    std::set<int32_t> queued;
    std::set<int16_t> probeQueuesAt; // progress at which the phase would queue a door event
    // Each progress value passed to the probe hook, in call order, so a test can show a value was
    // probed only once.
    std::vector<int16_t> probedProgress;
    // Starts at -1 and is returned by pfnGetCurrentMapId until a test sets a map.
    int32_t currentMap = -1;
    // One leaf move: point and offset copied from the move hook, yaw filled in afterwards by the
    // turn hook.
    struct Move
    {
        float point[3];
        float offset[3];
        float yaw;
    };
    std::vector<Move> moves;
    // Text of each effect, fade and sound hook call in order; std::to_string prints floats with
    // six decimals, so a fade of 2 seconds reads "2.000000".
    std::vector<std::string> calls;
};
// The captureless hook lambdas reach the current test's fake only through this pointer.
FakeWorld* g_pkFake = nullptr;

// Any other map from 0 to 29 falls in area 2 (map 8 gives 2); a map outside 0..29 gives -1.
int32_t FakeArea(int32_t map)
{
    // Maps 7, 20 and 21 lie in area 3, 10 in area 6, 5 and 22 in area 1, 0-4 in area 0.
    switch (map)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return 0;
    case 5:
    case 22: return 1;
    case 7:
    case 20:
    case 21: return 3;
    case 10: return 6;
    default: return map >= 0 && map < 30 ? 2 : -1;
    }
}

// Points the global at this fake, then wipes the hook table so no hook from an earlier test
// survives before each one is set.
void InstallFakeWorld(FakeWorld& fake)
{
    g_pkFake = &fake;
    WorldHooks& h = GetWorldHooks();
    h = WorldHooks{};
    h.pfnRestartEventPhase = [] { ++g_pkFake->restarts; };
    h.pfnPhaseHasEvents = [] { return g_pkFake->phaseHasEvents; };
    h.pfnIsEventQueued = [](int32_t id) { return g_pkFake->queued.count(id) > 0; };
    // The probe ignores the id list and answers only by progress, logging each value it is asked
    // about.
    h.pfnWouldPhaseQueueEvent = [](int16_t p, const int32_t*, size_t)
    {
        g_pkFake->probedProgress.push_back(p);
        return g_pkFake->probeQueuesAt.count(p) > 0;
    };
    h.pfnGetCurrentMapId = [] { return g_pkFake->currentMap; };
    h.pfnGetMapArea = FakeArea;
    // A name matches only when it is "Map" followed by the map number, so "Map7" matches map 7 and
    // "Other" matches nothing.
    h.pfnIsMapModelName = [](int32_t map, const char* name)
    { return std::string(name) == "Map" + std::to_string(map); };
    h.pfnMoveNearestLevelObject = [](const float* p, const float* o) {
        g_pkFake->moves.push_back({{p[0], p[1], p[2]}, {o[0], o[1], o[2]}, 0.0f});
    };
    // Writes the yaw into the most recent move, so each turn pairs with the move just before it.
    h.pfnTurnNearestLevelObject = [](const float*, float yaw) { g_pkFake->moves.back().yaw = yaw; };
    h.pfnStartMapFade = [](int32_t d, float s)
    { g_pkFake->calls.push_back("fade " + std::to_string(d) + " " + std::to_string(s)); };
    h.pfnSetMapEffectMode = [](int32_t m)
    { g_pkFake->calls.push_back("mode " + std::to_string(m)); };
    h.pfnSetMapEffectParam = [](int32_t i, float v)
    { g_pkFake->calls.push_back("param " + std::to_string(i) + " " + std::to_string(v)); };
    h.pfnChangeEffectsToCurrentMap = [] { g_pkFake->calls.push_back("change map"); };
    h.pfnFadeSound = [](int32_t k, int32_t id, float v, uint32_t ms)
    {
        g_pkFake->calls.push_back("sound " + std::to_string(k) + " " + std::to_string(id) + " " +
                                  std::to_string(v) + " " + std::to_string(ms));
    };
}

class WorldStateTest : public ::testing::Test
{
protected:
    // The record must exist before the world state that reads it; hooks are installed last, over a
    // fresh table.
    void SetUp() override
    {
        CreateGameStateRecord();
        CreateWorldState();
        record = GetGameStateRecord();
        state = GetWorldState();
        InstallFakeWorld(fake);
    }
    // Hooks are cleared first so nothing left in the table points at this fixture's fake;
    // destruction runs in reverse order of creation.
    void TearDown() override
    {
        GetWorldHooks() = WorldHooks{};
        DestroyWorldState();
        DestroyGameStateRecord();
    }
    void SetProgress(int p) { record->SetScenarioProgress(static_cast<uint16_t>(p)); }
    int Progress() const { return record->GetScenarioProgress(); }
    // Takes an absolute offset and subtracts gsr::kStateBytes, so tests name flags by offsets such
    // as 293 or 487.
    void Flag(uint32_t offset, uint8_t v) { record->SetStateByte(offset - gsr::kStateBytes, v); }
    uint8_t Flag(uint32_t offset) const { return record->GetStateByte(offset - gsr::kStateBytes); }

    FakeWorld fake;
    GameStateRecord* record = nullptr;
    WorldState* state = nullptr;
};
} // namespace

TEST_F(WorldStateTest, ProgressPointsAdvanceAndSnap)
{
    // Pairs of progress before and after one advance: 0 goes to 100, 410 and 420 to 500, 530 to
    // 600, 630 and 999 to 999, and 425 stays.
    const int advance[][2] = {{999, 999}, {630, 999}, {420, 500}, {425, 425},
                              {0, 100},   {410, 500}, {530, 600}};
    for (const auto& c : advance)
    {
        SetProgress(c[0]);
        fake.restarts = 0;
        AdvanceProgressPoint();
        EXPECT_EQ(Progress(), c[1]) << c[0];
        EXPECT_EQ(fake.restarts, 1) << "the event phase restarts";
    }
    // Snapping: 115 goes up to 120, -5 to 110, anything past the last point (631, 1200) to 999,
    // while 0 and 500 stay.
    const int snap[][2] = {{115, 120}, {-5, 110}, {1200, 999}, {0, 0}, {631, 999}, {500, 500}};
    for (const auto& c : snap)
        EXPECT_EQ(SnapToProgressPoint(static_cast<int16_t>(c[0])), c[1]) << c[0];

    SetProgress(620);
    AddProgressStep(true); // no request: nothing
    EXPECT_EQ(Progress(), 620);
    // With a request pending, the step from 620 lands on 630 and consumes the request.
    RequestProgressAdvance();
    AddProgressStep(true); // 630 is a point
    EXPECT_EQ(Progress(), 630);
    EXPECT_EQ(record->GetProgressAdvanceRequest(), 0);
    AddProgressStep(false); // 640 snaps to 999
    EXPECT_EQ(Progress(), 999);

    // ApplyProgressRequest moves 200 to 210 once; the second call finds no request and leaves 210.
    SetProgress(200);
    RequestProgressAdvance();
    ApplyProgressRequest();
    EXPECT_EQ(Progress(), 210);
    ApplyProgressRequest();
    EXPECT_EQ(Progress(), 210);
}

TEST_F(WorldStateTest, ProgressQueries)
{
    // Phase kind at 110 is 0, becomes 1 when flag 293 is set, and returns to 0 once flag 344 is
    // also set.
    SetProgress(110);
    EXPECT_EQ(GetPhaseKind(), 0);
    Flag(293, 1);
    EXPECT_EQ(GetPhaseKind(), 1);
    Flag(344, 1);
    EXPECT_EQ(GetPhaseKind(), 0);
    SetProgress(1);
    EXPECT_EQ(GetPhaseKind(), 0);
    SetProgress(100);
    EXPECT_EQ(GetPhaseKind(), 1);
    SetProgress(620);
    EXPECT_EQ(GetPhaseKind(), 2);
    EXPECT_TRUE(IsProgressOpening());
    // At 620 story kind 0 is refused while kinds 3 and -1 are allowed.
    EXPECT_FALSE(IsStoryKindAllowed(0));
    EXPECT_TRUE(IsStoryKindAllowed(3));
    EXPECT_TRUE(IsStoryKindAllowed(-1));

    // At 410 hour 17 gives evening state 2; at 400 hour 17 gives 0 and hour 18 gives 1.
    SetProgress(410);
    record->SetClockHour(17);
    EXPECT_EQ(GetEveningState(), 2);
    SetProgress(400);
    EXPECT_EQ(GetEveningState(), 0);
    record->SetClockHour(18);
    EXPECT_EQ(GetEveningState(), 1);

    // An environment change set at hour 18 is reported hidden, and becomes visible at hour 12.
    record->SetEnvironmentChange(1);
    EXPECT_FALSE(IsEnvironmentChangeVisible()) << "not at night";
    record->SetClockHour(12);
    EXPECT_TRUE(IsEnvironmentChangeVisible());

    SetProgress(520);
    EXPECT_FALSE(CheckLateProgressEvent(3, 0));
    RequestProgressAdvance();
    SetProgress(530);
    Flag(296, 1);
    EXPECT_TRUE(CheckLateProgressEvent(0, 4));
    EXPECT_FALSE(CheckLateProgressEvent(0, 3));
    SetProgress(610);
    EXPECT_TRUE(CheckLateProgressEvent(3, 0));
}

TEST_F(WorldStateTest, DayStartsAtSixAndAdvancesTheStory)
{
    // The next day start is counted in hours as day * 24 + 6, so 6:00 of day 2 is 54.
    record->SetDayNumber(1);
    record->SetClock({5, 0, 0});
    state->StartDayCount(); // the next day start is 6:00 of day 2
    EXPECT_EQ(state->GetNextDayStart(), 2 * 24 + 6);
    SetProgress(200);
    state->Update();
    EXPECT_EQ(record->GetDayStartCounter(), 0);

    // The first day start with nothing queued: the counter goes 0 -> 1.
    record->SetDayNumber(2);
    record->SetClock({6, 0, 0});
    state->Update();
    EXPECT_EQ(record->GetDayStartCounter(), 1);
    EXPECT_EQ(Progress(), 200);
    // The first day start writes 3 to flag 487 and moves the next start to 78 (day 3, 6:00).
    EXPECT_EQ(Flag(487), 3);
    EXPECT_EQ(state->GetNextDayStart(), 3 * 24 + 6);

    // The next day, below 500, the progress advances one point.
    record->SetDayNumber(3);
    state->Update();
    EXPECT_EQ(Progress(), 210);
    EXPECT_EQ(record->GetDayStartCounter(), 1);

    // At 500 or more the counter becomes 2 and the phase restarts.
    SetProgress(500);
    record->SetDayNumber(4);
    fake.restarts = 0;
    state->Update();
    EXPECT_EQ(record->GetDayStartCounter(), 2);
    EXPECT_EQ(fake.restarts, 1);
    EXPECT_EQ(Progress(), 500);

    // A phase with events to play resets the counter.
    fake.phaseHasEvents = true;
    record->SetDayNumber(5);
    state->Update();
    EXPECT_EQ(record->GetDayStartCounter(), 0);

    // A reset takes the next day start from the record.
    state->Reset();
    EXPECT_EQ(state->GetNextDayStart(), 6 * 24 + 6);
}

TEST_F(WorldStateTest, BandStateAndTheLongNight)
{
    // Progress 410 at 16:00 is the evening band and restarts the event phase once; 19:00 is night
    // and restarts it a second time.
    record->SetDayNumber(1);
    state->StartDayCount();
    SetProgress(410);
    record->SetClock({16, 0, 0});
    state->Update();
    EXPECT_EQ(state->GetBandState(), WorldState::BAND_STATE_EVENING_410);
    EXPECT_EQ(fake.restarts, 1);
    record->SetClock({19, 0, 0});
    state->Update();
    EXPECT_EQ(state->GetBandState(), WorldState::BAND_STATE_NIGHT);
    state->Update(); // same hour: nothing new
    EXPECT_EQ(fake.restarts, 2);

    // Byte 299 = 1: the night that begins now lasts 13 hours.
    Flag(299, 1);
    state->Update(); // stores 19:00 of day 1
    record->SetClock({23, 0, 0});
    state->Update();
    EXPECT_EQ(Flag(299), 1);
    record->SetDayNumber(2);
    record->SetClock({5, 0, 0}); // 10 h
    state->Update();
    EXPECT_EQ(Flag(299), 1);
    record->SetClock({8, 0, 0}); // day again
    state->Update();
    // Flag 299 moves from 1 to 3 only once daylight returns; at 5:00, ten hours into the night, it
    // still reads 1.
    EXPECT_EQ(Flag(299), 3);
}

TEST_F(WorldStateTest, MapEntryAndArrival)
{
    // Entering map 3 at progress 0 jumps to 110 and sets slot 1; at progress 1 nothing changes.
    SetProgress(0);
    state->OnMapEnter(3);
    EXPECT_EQ(Progress(), 110);
    EXPECT_EQ(state->GetSlot(), 1);
    SetProgress(1);
    state->OnMapEnter(3);
    EXPECT_EQ(Progress(), 1);

    // Entering map 2 at 620 issues, in this order, the map change, effect parameter 12 at 1 and a
    // fade with 0 and 1.
    SetProgress(620);
    fake.calls.clear();
    state->OnMapEnter(2);
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"change map", "param 12 1.000000", "fade 0 1.000000"}));

    // Arrival answers true once per map; map 10 (area 6) answers false until flag 354 is set,
    // which it then moves to 2.
    fake.currentMap = 2;
    EXPECT_TRUE(state->CheckMapArrival()) << "area 0 at 620";
    EXPECT_FALSE(state->CheckMapArrival()) << "the same map again";
    fake.currentMap = 10;
    EXPECT_FALSE(state->CheckMapArrival());
    Flag(354, 1);
    EXPECT_TRUE(state->CheckMapArrival());
    EXPECT_EQ(Flag(354), 2);
}

TEST_F(WorldStateTest, EarlyEnvironmentChange)
{
    // Eighty updates stop counting at frame 70; the record's environment change ends at 1 and the
    // alternate environment at 3.
    SetProgress(110);
    record->SetAlternateEnvironment(1);
    for (int i = 0; i < 80; ++i)
        state->UpdateEarlyEnvironment();
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"mode 1", "param 12 1.000000", "fade 1 2.000000",
                                        "sound 0 41 0.000000 2000", "mode 1"}));
    EXPECT_EQ(record->GetEnvironmentChange(), 1);
    EXPECT_EQ(record->GetAlternateEnvironment(), 3);
    EXPECT_EQ(state->GetEarlyFrameCount(), 70);
}

TEST_F(WorldStateTest, DoorWordsAndLeaves)
{
    // Area 3 is shut while no world flag opens it.
    state->SetDoorWordForArea(3);
    EXPECT_EQ(record->GetDoorState(), 0x3F01);
    Flag(305, 1);
    state->SetDoorWordForArea(3);
    EXPECT_EQ(record->GetDoorState(), 0x0001);
    state->ForceDoorsShut(true, 6);
    EXPECT_EQ(record->GetDoorState(), 0x3F02);
    state->SetDoorWordForArea(4);
    EXPECT_EQ(record->GetDoorState(), 0);

    // Event door names return true and leave the word at 0; map 5 (area 1) sets leaf set 4 with
    // door 0 shut, giving 0x0104.
    EXPECT_TRUE(ClassifyDoorObject(7, "xx_door_eventA_01_yy"));
    EXPECT_EQ(record->GetDoorState(), 0) << "event objects are left alone";
    ClassifyDoorObject(7, "gate_close");
    EXPECT_EQ(record->GetDoorState(), 0x3F01);
    ClassifyDoorObject(5, "Q4_hinson_n_01");
    EXPECT_EQ(record->GetDoorState(), 0x0104);

    // Opening a shut door of area 3 moves both leaves by their offsets;
    // shutting it again moves them back; a second shut moves nothing.
    record->SetDoorState(0x3F01);
    SetDoorShut(1, false);
    EXPECT_EQ(record->GetDoorState(), 0x3D01);
    ASSERT_EQ(fake.moves.size(), 2u);
    // Opening door 1 clears bit 1 of the high byte (0x3F01 to 0x3D01) and moves two leaves, the
    // first at x 72.0217 by -12 with yaw 0.837758; shutting reverses the offset to +12 with yaw
    // -3.14159.
    EXPECT_FLOAT_EQ(fake.moves[0].point[0], 72.0217f);
    EXPECT_FLOAT_EQ(fake.moves[0].offset[0], -12.0f);
    EXPECT_FLOAT_EQ(fake.moves[0].yaw, 0.837758f);
    SetDoorShut(1, true);
    ASSERT_EQ(fake.moves.size(), 4u);
    EXPECT_FLOAT_EQ(fake.moves[2].offset[0], 12.0f);
    EXPECT_FLOAT_EQ(fake.moves[2].yaw, -3.14159f);
    // Door 1 is already shut and door 6 has no bit set in 0x3F, so neither call moves a leaf.
    SetDoorShut(1, true);
    SetDoorShut(6, false);
    EXPECT_EQ(fake.moves.size(), 4u);

    // Without a set in use nothing moves; area 1 has leaves for door 0 only.
    record->SetDoorState(0x3F00);
    SetDoorShut(0, false);
    EXPECT_EQ(fake.moves.size(), 4u);
    record->SetDoorState(0x3F04);
    SetDoorShut(2, false);
    EXPECT_EQ(fake.moves.size(), 4u);
    SetDoorShut(0, false);
    EXPECT_EQ(fake.moves.size(), 6u);

    // Area 6's doors 4 and 5 carry the same leaves.
    const auto& table = GetDoorLeafTable();
    EXPECT_EQ(table[1][4][0].afPosition[0], table[1][5][0].afPosition[0]);
}

TEST_F(WorldStateTest, Area1DoorsByNightProbeWithoutChangingTheStory)
{
    // Map 5 by day is open; at night it opens only if event 1368 is queued or a pending request's
    // next point (510) would queue a door event.
    EXPECT_TRUE(AreArea1DoorsOpen(state, 5, BAND_DAY));
    EXPECT_FALSE(AreArea1DoorsOpen(state, 7, BAND_DAY)) << "not area 1";
    SetProgress(400);
    EXPECT_FALSE(AreArea1DoorsOpen(state, 5, BAND_NIGHT));
    SetProgress(500);
    EXPECT_FALSE(AreArea1DoorsOpen(state, 5, BAND_NIGHT)) << "no request";
    fake.queued = {1368};
    EXPECT_TRUE(AreArea1DoorsOpen(state, 5, BAND_NIGHT));
    fake.queued.clear();

    RequestProgressAdvance();
    fake.probeQueuesAt = {510};
    fake.restarts = 0;
    EXPECT_TRUE(AreArea1DoorsOpen(state, 5, BAND_NIGHT));
    EXPECT_TRUE(AreArea1DoorsOpen(state, 5, BAND_NIGHT));
    // Both queries probe 510 only once, and neither changes progress nor restarts the phase.
    EXPECT_EQ(fake.probedProgress, (std::vector<int16_t>{510})) << "probed once per progress";
    EXPECT_EQ(Progress(), 500);
    EXPECT_EQ(fake.restarts, 0) << "a query restarts no event phase";
}

TEST_F(WorldStateTest, DoorStateChangesDecideRebuilds)
{
    // Slot 0 records map 7 shut; once flag 305 opens area 3 the change is reported, and a second
    // ask for the same map is not.
    state->RecordDoorState(7, "Map7", false);
    EXPECT_EQ(state->GetDoorState(0), WorldState::DOOR_SHUT);
    EXPECT_EQ(state->GetLastDoorMap(), 7);
    state->ClearLastMap();
    EXPECT_FALSE(state->HasDoorStateChanged(7));
    Flag(305, 1); // the area-3 doors open
    EXPECT_TRUE(state->HasDoorStateChanged(7));
    EXPECT_FALSE(state->HasDoorStateChanged(7)) << "the same map is not asked twice";

    // A name that is not the map's model name records a rebuild in slot 1; after the slot toggles,
    // a rebuild is needed.
    state->RecordDoorState(10, "Other", true);
    EXPECT_EQ(state->GetDoorState(1), WorldState::DOOR_REBUILD);
    state->ToggleSlot();
    EXPECT_TRUE(state->NeedsRebuild());
    EXPECT_TRUE(state->HasDoorStateChanged(10));

    // ConfirmRebuild answers true only once per RequestRebuild.
    state->RequestRebuild();
    EXPECT_TRUE(state->ConfirmRebuild());
    EXPECT_FALSE(state->ConfirmRebuild());

    // A refresh flag reports one change on an unchanged map.
    state->RecordDoorState(10, "Map10", false);
    state->ClearLastMap();
    // Flag 260 makes an unchanged map report one change, and only one.
    Flag(260, 1);
    state->RecordDoorState(10, "Map10", false);
    state->ClearLastMap();
    state->RequestRebuild();
    state->ConfirmRebuild();
    state->RecordDoorState(10, "Map10", false);
    state->ClearLastMap();
    EXPECT_TRUE(state->HasDoorStateChanged(10));
    state->ClearLastMap();
    EXPECT_FALSE(state->HasDoorStateChanged(10));
}
