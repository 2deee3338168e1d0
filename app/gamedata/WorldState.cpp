/*
 * Keeps the story progress, the day-start counter and the doors of areas 1, 3 and 6 in step with
 * the world clock and the current map. Free functions step the scenario progress along
 * kProgressPoints and answer phase and door questions from progress, the clock and the world flag
 * bytes. A WorldState instance holds per-map caches. Update restarts the event phase on band
 * changes and handles the day start at 6:00. OnMapEnter resets door tracking and writes the door
 * word that SetDoorShut and MoveDoorLeaves read. RecordDoorState fills one of two door slots, and
 * HasDoorStateChanged compares the current slot with the doors' present rules.
 */
#include "app/gamedata/WorldState.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldClock.h"
#include "app/gamedata/WorldHooks.h"

namespace
{
// World flag bytes that the scripts set, by their record offset (they lie
// in the record's state bytes from 240).
uint8_t WorldFlag(const GameStateRecord& kRecord, uint32_t uiOffset)
{
    return kRecord.GetStateByte(uiOffset - gsr::kStateBytes);
}

void SetWorldFlag(GameStateRecord& kRecord, uint32_t uiOffset, uint8_t ucValue)
{
    kRecord.SetStateByte(uiOffset - gsr::kStateBytes, ucValue);
}

// The day of the next day start, divided by 100 and modulo 100.
constexpr uint32_t kNextDayHundreds = 486;
constexpr uint32_t kNextDayUnits = 487;

// Progress is 0 without a record. Then IsStoryKindAllowed answers true, and the final, midpoint
// and opening tests answer false.
int16_t Progress()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    return pkRecord ? pkRecord->GetScenarioProgress() : 0;
}

void RestartEventPhase()
{
    // These wrappers give an absent subsystem's answer when its hook is null: no restart, no
    // queued event, no current map (-1) and no area (-1).
    if (auto pfn = GetWorldHooks().pfnRestartEventPhase)
        pfn();
}

bool IsEventQueued(int32_t iEventId)
{
    auto pfn = GetWorldHooks().pfnIsEventQueued;
    return pfn && pfn(iEventId);
}

int32_t MapArea(int32_t iMapId)
{
    auto pfn = GetWorldHooks().pfnGetMapArea;
    return pfn ? pfn(iMapId) : -1;
}

int32_t CurrentMap()
{
    auto pfn = GetWorldHooks().pfnGetCurrentMapId;
    return pfn ? pfn() : -1;
}

bool IsNightHourOf(uint8_t ucHour)
{
    // Uses the same night rule as IsNightHour, but for a given hour instead of the record clock.
    return ucHour < 6 || ucHour > 17;
}

// Events whose queueing keeps the area-1 doors open at night. The probe asks about the same set.
constexpr int32_t kArea1DoorEvents[] = {1367, 1368, 1356};

// Only stored here and handed back by GetWorldModeWord.
uint32_t s_uiWorldModeWord = 0;
std::unique_ptr<WorldState> s_pkWorldState;
} // namespace

// ---------------------------------------------------------------- progress

int16_t NextProgressPoint(int16_t sProgress)
{
    constexpr size_t kCount = sizeof(kProgressPoints) / sizeof(kProgressPoints[0]);
    // Stops one short of the end so that i + 1 stays inside the table. A value found before the
    // last entry gives the next entry. Otherwise 420 gives 500, and any other value, the last
    // point included, comes back unchanged.
    for (size_t i = 0; i + 1 < kCount; ++i)
        if (kProgressPoints[i] == sProgress)
            return kProgressPoints[i + 1];
    return sProgress == 420 ? 500 : sProgress;
}

void AdvanceProgressPoint()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    pkRecord->SetScenarioProgress(
        static_cast<uint16_t>(NextProgressPoint(pkRecord->GetScenarioProgress())));
    // The event phase restarts so the events of the new point are taken into account.
    RestartEventPhase();
}

void RequestProgressAdvance()
{
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->SetProgressAdvanceRequest(1);
}

void ApplyProgressRequest()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    if (pkRecord->GetProgressAdvanceRequest())
        AdvanceProgressPoint();
    // The request is cleared whether or not it led to an advance.
    pkRecord->SetProgressAdvanceRequest(0);
}

void AddProgressStep(bool bOnlyWhenRequested)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    if (bOnlyWhenRequested)
    {
        if (!pkRecord->GetProgressAdvanceRequest())
            return;
        pkRecord->SetProgressAdvanceRequest(0);
    }
    // Adds ten, then snaps up to the first point at or above the result. Unlike
    // AdvanceProgressPoint, it does not restart the event phase. With bOnlyWhenRequested it first
    // consumes the pending request, and does nothing when there is none.
    pkRecord->SetScenarioProgress(static_cast<uint16_t>(pkRecord->GetScenarioProgress() + 10));
    SnapProgressToPoint();
}

int16_t SnapToProgressPoint(int16_t sProgress)
{
    // Negative values go to 110, values past kFinalProgress go to kFinalProgress, and anything
    // else goes to the first table entry not below it, or to the final value when there is none.
    if (sProgress < 0)
        return 110;
    if (sProgress > kFinalProgress)
        return kFinalProgress;
    for (int16_t sPoint : kProgressPoints)
        if (sPoint >= sProgress)
            return sPoint;
    return kFinalProgress;
}

void SnapProgressToPoint()
{
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->SetScenarioProgress(
            static_cast<uint16_t>(SnapToProgressPoint(pkRecord->GetScenarioProgress())));
}

bool IsProgressFinal()
{
    return Progress() == kFinalProgress;
}

bool IsProgressPastMidpoint()
{
    return Progress() >= 500;
}

bool IsProgressOpening()
{
    const int16_t p = Progress();
    return p == 100 || p >= 610;
}

bool IsStoryKindAllowed(int32_t iKind)
{
    // From progress 610, only kinds 3 and -1 stay allowed.
    return Progress() < 610 || iKind == 3 || iKind == -1;
}

int32_t GetPhaseKind()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return 0;
    const int16_t p = pkRecord->GetScenarioProgress();
    // Progress 1 is kind 0, but every other value below 101, zero and negatives included, is kind
    // 1. Progress 110 is kind 1 only while flag 293 is set and flag 344 is not. Progress 620 is
    // kind 2.
    if (p == 1)
        return 0;
    if (p < 101)
        return 1;
    if (p == 110)
        return WorldFlag(*pkRecord, 293) && !WorldFlag(*pkRecord, 344) ? 1 : 0;
    return p == 620 ? 2 : 0;
}

int32_t GetEveningState()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return 0;
    const uint8_t h = pkRecord->GetClockHour();
    // Matches the band states used in Update: 2 in hours 16-17 at progress 410, 1 at night,
    // otherwise 0.
    if (pkRecord->GetScenarioProgress() == 410 && (h == 16 || h == 17))
        return 2;
    return IsNightHourOf(h) ? 1 : 0;
}

bool IsEnvironmentChangeVisible()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    return pkRecord && pkRecord->GetEnvironmentChange() == 1 && !IsNightHour();
}

bool CheckLateProgressEvent(int32_t iKind, int32_t iValue)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return false;
    const int16_t p = pkRecord->GetScenarioProgress();
    // A gate: progress 600 or more, 530 or more with a pending advance request, or exactly 420.
    // Outside it, every kind answers false.
    if (!(p >= 600 || (p >= 530 && pkRecord->GetProgressAdvanceRequest()) || p == 420))
        return false;
    if (iKind == 3 && p >= 610)
        return true;
    if (iKind == 0 && p == 620)
        return true;
    // Otherwise only kind 0 with value 4 passes, and only while battle byte 57240 is zero and flag
    // 296 or 297 is set.
    return iKind == 0 && pkRecord->GetBattleStateByte(57240) == 0 &&
           (WorldFlag(*pkRecord, 296) || WorldFlag(*pkRecord, 297)) && iValue == 4;
}

void SetWorldModeWord(uint32_t uiWord)
{
    s_uiWorldModeWord = uiWord;
}

uint32_t GetWorldModeWord()
{
    return s_uiWorldModeWord;
}

// ---------------------------------------------------------------- doors

const std::array<DoorLeafSet, 3>& GetDoorLeafTable()
{
    // Area 6's doors 4 and 5 have the same leaves, as the map data gives them.
    static const std::array<DoorLeafSet, 3> s_kTable = {{
        {{
            {{{{-68.6132f, 0.154907f, -148.69f}, 1.5708f, 0.0f, {-10.5f, 0.0f, 9.68f}},
              {{-68.7534f, 0.154907f, -170.893f}, -1.5708f, 0.0f, {-10.5f, 0.0f, -9.68f}}}},
            {{{{72.0217f, 52.5f, -336.278f}, -3.14159f, 0.837758f, {-12.0f, 0.0f, -7.2f}},
              {{87.3696f, 52.5f, -336.049f}, 0.0f, 2.19911f, {10.5f, 0.0f, -7.0f}}}},
            {{{{310.725f, 92.5f, -606.423f}, -3.14159f, 1.5708f, {-8.0f, 0.0f, -7.2f}},
              {{329.177f, 92.5f, -606.422f}, 0.0f, 1.5708f, {8.0f, 0.0f, -7.2f}}}},
            {{{{-116.674f, 54.4352f, -477.362f}, -3.14159f, 1.5708f, {-6.0f, 0.0f, 6.3f}},
              {{-116.716f, 54.4352f, -492.425f}, 0.0f, 1.5708f, {-6.0f, 0.0f, -6.4f}}}},
            {{{{394.705f, 32.826f, -818.482f}, -3.14159f, 1.5708f, {-6.3f, 0.0f, -6.5f}},
              {{417.417f, 32.5f, -836.146f}, 0.0f, 1.5708f, {6.4f, 0.0f, -6.5f}}}},
            {{{{40.0768f, 158.74f, -572.029f}, -3.14159f, -1.5708f, {6.0f, 0.0f, -7.0f}},
              {{40.0768f, 158.74f, -557.242f}, 0.0f, -1.5708f, {6.0f, 0.0f, 7.0f}}}},
        }},
        {{
            {{{{111.755f, -43.767f, 249.275f}, 1.5708f, 0.0f, {-14.0f, 0.0f, 13.8f}},
              {{98.8466f, -48.3637f, 216.821f}, -1.5708f, 0.0f, {-14.0f, 0.0f, -13.6f}}}},
            {{{{-337.255f, 85.2142f, 93.7395f}, 0.0f, -1.5708f, {-8.5f, 0.0f, -8.5f}},
              {{-317.079f, 84.9704f, 94.1039f}, 0.0f, -1.5708f, {8.5f, 0.0f, -8.5f}}}},
            {{{{77.476f, 89.827f, -85.538f}, -1.5708f, -3.14159f, {-8.0f, 0.0f, 8.5f}},
              {{80.599f, 89.98f, -115.401f}, 1.5708f, 3.14159f, {-8.0f, 0.0f, -8.8f}}}},
            {{{{-60.5479f, 103.5f, -92.5f}, -1.5708f, 0.2463f, {6.5f, 0.0f, 8.0f}},
              {{-60.6605f, 103.5f, -107.596f}, 1.5708f, -0.252f, {6.5f, 0.0f, -8.0f}}}},
            {{{{-414.57f, 84.4173f, -251.165f}, 1.5708f, 0.0f, {9.0f, 0.0f, -8.7f}},
              {{-414.756f, 84.4173f, -231.002f}, -1.5708f, 0.0f, {9.0f, 0.0f, 8.7f}}}},
            {{{{-414.57f, 84.4173f, -251.165f}, 1.5708f, 0.0f, {9.0f, 0.0f, -8.7f}},
              {{-414.756f, 84.4173f, -231.002f}, -1.5708f, 0.0f, {9.0f, 0.0f, 8.7f}}}},
        }},
        {{
            {{{{-367.926f, 131.236f, 480.171f}, 2.08793f, 0.517129f, {11.125f, 0.0f, -1.625f}},
              {{-375.479f, 131.236f, 493.363f}, -1.0465f, 0.524293f, {4.0f, 0.0f, 10.0f}}}},
        }},
    }};
    // Built once, on the first call. It is indexed by set (1 for an area-6 door word, 2 for area
    // 1, otherwise 0), then by door, then by the two leaves. Doors that are not listed are
    // zero-filled.
    return s_kTable;
}

bool ClassifyDoorObject(int32_t iMapId, const char* pcObjectName)
{
    if (!pcObjectName)
        return false;
    // Matches substrings anywhere in the name. An event door answers true at once and leaves the
    // door word alone.
    for (const char* pcEvent : {"door_eventA_01", "Obj_Eve_yamashiromadoA_01", "Obj_Eve_gozenA_01",
                                "Obj_Eve_yamashiro_sakuA_"})
        if (std::strstr(pcObjectName, pcEvent))
            return true;
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return false;
    // Other names answer false but set the door word from the map's area. Areas 3 and 6 start all
    // shut when the name contains "close". Area 1 gets the extra mark when the second name
    // matches. Other areas keep the word as it is.
    const bool bClose = std::strstr(pcObjectName, "close") != nullptr;
    switch (MapArea(iMapId))
    {
    case 3: pkRecord->SetDoorState(bClose ? kDoorsAllShut | kDoorWordArea3 : kDoorWordArea3); break;
    case 6: pkRecord->SetDoorState(bClose ? kDoorsAllShut | kDoorWordArea6 : kDoorWordArea6); break;
    case 1:
        pkRecord->SetDoorState(std::strstr(pcObjectName, "Q4_hinson_n")
                                   ? kDoorWordArea1 | kDoorMarkHinson
                                   : kDoorWordArea1);
        break;
    default: break;
    }
    return false;
}

void SetDoorShut(int32_t iDoor, bool bShut)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord || iDoor < 0 || iDoor >= kDoorCount)
        return;
    const uint16_t usWord = pkRecord->GetDoorState();
    // A word with its low three bits clear, such as the 0 written for other areas, toggles
    // nothing.
    if ((usWord & 7) == 0)
        return;
    // Door n uses bit 8 + n, and a set bit means shut; for example, door 2 is 0x400. A door
    // already in the requested state is left alone, so its leaves are never moved twice.
    const uint16_t usBit = static_cast<uint16_t>(0x100u << iDoor);
    if (((usWord & usBit) != 0) == bShut)
        return;
    const uint16_t usNew = static_cast<uint16_t>(usWord ^ usBit);
    pkRecord->SetDoorState(usNew);
    // The new word is passed so that the leaf set is chosen from it.
    MoveDoorLeaves(iDoor, !bShut, usNew);
}

void MoveDoorLeaves(int32_t iDoor, bool bOpen, uint16_t usDoorWord)
{
    if (iDoor < 0 || iDoor >= kDoorCount)
        return;
    // The area-1 mark wins over area 6, and any other word uses set 0.
    const size_t uiSet = (usDoorWord & kDoorWordArea1) ? 2 : (usDoorWord & kDoorWordArea6) ? 1 : 0;
    const WorldHooks& kHooks = GetWorldHooks();
    for (const DoorLeaf& kLeaf : GetDoorLeafTable()[uiSet][iDoor])
    {
        // The area-1 set defines door 0 only: an empty row names no leaf,
        // and moving the object nearest the origin would move a stranger.
        const DoorLeaf kEmpty{};
        if (std::memcmp(&kLeaf, &kEmpty, sizeof(DoorLeaf)) == 0)
            continue;
        float afMove[3];
        // Shutting moves by the negated offset, so opening and then shutting returns each leaf to
        // its starting place.
        for (int i = 0; i < 3; ++i)
            afMove[i] = bOpen ? kLeaf.afMove[i] : -kLeaf.afMove[i];
        // The move comes first and the turn second; the turn finds its object by the same point
        // after the move.
        if (kHooks.pfnMoveNearestLevelObject)
            kHooks.pfnMoveNearestLevelObject(kLeaf.afPosition, afMove);
        if (kHooks.pfnTurnNearestLevelObject)
            kHooks.pfnTurnNearestLevelObject(kLeaf.afPosition,
                                             bOpen ? kLeaf.fOpenYaw : kLeaf.fShutYaw);
    }
}

bool AreArea3DoorsForcedOpen(int32_t iMapId)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord || MapArea(iMapId) != 3)
        return false;
    const uint8_t uc291 = WorldFlag(*pkRecord, 291);
    // Only for maps in area 3. The doors are forced open by flag 284 at 1, by flag 291 at 1 or 2,
    // or by flag 467 together with progress 300 and flag 259.
    return WorldFlag(*pkRecord, 284) == 1 || uc291 == 1 || uc291 == 2 ||
           (WorldFlag(*pkRecord, 467) && pkRecord->GetScenarioProgress() >= 300 &&
            WorldFlag(*pkRecord, 259));
}

bool AreAreaDoorsShut(int32_t iArea, int32_t iMapId)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return false;
    // Area 3 is shut unless flag 259 or 305 is set, progress has reached 610, or the doors are
    // forced open. Area 6 is shut unless flag 260 is set. Other areas are never shut.
    if (iArea == 3)
        return !WorldFlag(*pkRecord, 259) && !WorldFlag(*pkRecord, 305) &&
               pkRecord->GetScenarioProgress() < 610 && !AreArea3DoorsForcedOpen(iMapId);
    if (iArea == 6)
        return !WorldFlag(*pkRecord, 260);
    return false;
}

bool AreArea1DoorsOpen(WorldState* pkState, int32_t iMapId, int32_t iBand)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord || MapArea(iMapId) != 1)
        return false;
    // In every band but night, the area-1 doors are open. At night they stay shut before progress
    // 500.
    if (iBand != BAND_NIGHT)
        return true;
    const int16_t p = pkRecord->GetScenarioProgress();
    if (p < 500)
        return false;
    for (int32_t iEvent : kArea1DoorEvents)
        if (IsEventQueued(iEvent))
            return true;
    // Without a queued event, a pending advance request allows the next point's phase to be
    // probed. The answer is cached in the state, and without a state it is false.
    if (!pkRecord->GetProgressAdvanceRequest())
        return false;
    return pkState ? pkState->ProbeArea1Events(p) : false;
}

// ---------------------------------------------------------------- world state

void WorldState::Clear()
{
    // With -1, the first Update meets any hour count and runs the day start.
    m_iNextDayStart = -1;
    m_iLastHours = 0;
    m_iNightStart = 0;
    m_ucEarlyFrames = 0;
    m_ucBandState = BAND_STATE_ORDINARY;
    m_aucDoorState[0] = m_aucDoorState[1] = DOOR_NONE;
    m_ucSlot = 0;
    m_ucRebuildPending = 0;
    m_ucProbeResult = 0;
    m_ucRefresh = 0;
    m_cLastDoorMap = -1;
    m_cLastArrivalMap = -1;
    m_usProbedProgress = 0;
    m_ucArea3ForcedOpen = 0;
}

void WorldState::Reset()
{
    Clear();
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    // Rebuilds 6:00 of the stored day as hours counted from day 0. Example: flags 0 and 12 give (0
    // x 100 + 12) x 24 + 6 = 294.
    m_iNextDayStart =
        (WorldFlag(*pkRecord, kNextDayHundreds) * 100 + WorldFlag(*pkRecord, kNextDayUnits)) * 24 +
        6;
}

void WorldState::StartDayCount()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    // The counter restarts, and the next day start becomes 6:00 of the following day. Example: day
    // 3 gives 3 x 24 + 30 = 102 = 4 x 24 + 6. The flags keep the current day.
    pkRecord->SetDayStartCounter(0);
    const int32_t iDay = pkRecord->GetDayNumber();
    m_iNextDayStart = iDay * 24 + 30;
    SetWorldFlag(*pkRecord, kNextDayHundreds, static_cast<uint8_t>(iDay / 100));
    SetWorldFlag(*pkRecord, kNextDayUnits, static_cast<uint8_t>(iDay % 100));
}

void WorldState::Update()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    const uint8_t ucHour = pkRecord->GetClockHour();
    const int32_t iDay = pkRecord->GetDayNumber();
    // Counting hours from day 0 lets hour changes and day starts be compared across midnight.
    const int32_t iHours = ucHour + iDay * 24;
    const bool bNight = IsNightHourOf(ucHour);

    if (iHours != m_iLastHours)
    {
        uint8_t ucState = BAND_STATE_ORDINARY;
        if (pkRecord->GetScenarioProgress() == 410 && (ucHour == 16 || ucHour == 17))
            ucState = BAND_STATE_EVENING_410;
        else if (bNight)
            ucState = BAND_STATE_NIGHT;
        // The event phase restarts only when the band state changes, not every hour.
        if (ucState != m_ucBandState)
        {
            m_ucBandState = ucState;
            RestartEventPhase();
        }
        m_iLastHours = iHours;
    }

    if (iHours >= m_iNextDayStart)
    {
        // The next start is 6:00 of day d, which is tomorrow after 5:00 and today before it.
        // Example: day 4 at 7:00 gives d = 5 and 126, while day 4 at 3:00 gives 102.
        const int32_t d = iDay + (ucHour > 5 ? 1 : 0);
        m_iNextDayStart = d * 24 + 6;
        SetWorldFlag(*pkRecord, kNextDayHundreds, static_cast<uint8_t>(d / 100));
        SetWorldFlag(*pkRecord, kNextDayUnits, static_cast<uint8_t>(d % 100));
        auto pfnHasEvents = GetWorldHooks().pfnPhaseHasEvents;
        // If the new phase has events, the day start resets the counter. The first day start
        // without events sets the counter to 1. A later one sets it to 2 and restarts the phase
        // from progress 500, and before 500 it advances the story point instead.
        if (pfnHasEvents && pfnHasEvents())
        {
            pkRecord->SetDayStartCounter(0);
        }
        else if (pkRecord->GetDayStartCounter() == 0)
        {
            pkRecord->SetDayStartCounter(1);
        }
        else if (pkRecord->GetScenarioProgress() >= 500)
        {
            pkRecord->SetDayStartCounter(2);
            RestartEventPhase();
        }
        else
        {
            AdvanceProgressPoint();
        }
    }

    // While flag 299 is 1, the first night hour is stored. The flag then becomes 3 on a later
    // call, once the hour is no longer night or 13 hours have passed.
    if (WorldFlag(*pkRecord, 299) == 1)
    {
        if (m_iNightStart == 0)
        {
            if (bNight)
                m_iNightStart = iHours;
            return;
        }
        if (bNight && iHours - m_iNightStart < 13)
            return;
        SetWorldFlag(*pkRecord, 299, 3);
    }
}

bool WorldState::CheckMapArrival()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return false;
    const int32_t iMap = CurrentMap();
    // On the same map, only maps 10 and 22 can report again, and only once, by moving flag 354
    // from 1 to 2.
    if (iMap == m_cLastArrivalMap)
    {
        if ((iMap == 10 || iMap == 22) && WorldFlag(*pkRecord, 354) == 1)
        {
            SetWorldFlag(*pkRecord, 354, 2);
            return true;
        }
        return false;
    }
    m_cLastArrivalMap = static_cast<int8_t>(iMap);
    const int16_t p = pkRecord->GetScenarioProgress();
    // A newly entered map reports an arrival when it is in area 0, before progress 500 or from
    // 620.
    return MapArea(iMap) == 0 && (p < 500 || p >= 620);
}

void WorldState::OnMapEnter(int32_t iMapId)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    const int16_t p = pkRecord->GetScenarioProgress();
    // Any progress below 101 other than 1 jumps to 100 and then on to the next point.
    if (p != 1 && p < 101)
    {
        pkRecord->SetScenarioProgress(100);
        AdvanceProgressPoint();
    }
    const int32_t iArea = MapArea(iMapId);
    if (pkRecord->GetScenarioProgress() == 620 && iArea == 0)
    {
        const WorldHooks& kHooks = GetWorldHooks();
        if (kHooks.pfnChangeEffectsToCurrentMap)
            kHooks.pfnChangeEffectsToCurrentMap();
        if (kHooks.pfnSetMapEffectParam)
            kHooks.pfnSetMapEffectParam(12, 1.0f);
        if (kHooks.pfnStartMapFade)
            kHooks.pfnStartMapFade(0, 1.0f);
    }
    ToggleSlot();
    // Per-map door tracking and the probe cache start over, so the first door check and the first
    // probe on this map are computed afresh.
    m_cLastDoorMap = -1;
    m_ucEarlyFrames = 0;
    m_ucRebuildPending = 0;
    m_usProbedProgress = 0;
    m_ucProbeResult = 0;
    SetDoorWordForArea(iArea);
}

void WorldState::UpdateEarlyEnvironment()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    // Runs only before progress 111 and while the alternate environment is set; setting it to 3 at
    // frame 60 keeps it set.
    if (!pkRecord || pkRecord->GetScenarioProgress() >= 111 ||
        pkRecord->GetAlternateEnvironment() == 0)
        return;
    const WorldHooks& kHooks = GetWorldHooks();
    // Frame 0 sets the effect mode, fades the map out and fades a sound down. Frame 60 sets the
    // mode again and the environment to 3. The count stops at 70, so neither step repeats until
    // OnMapEnter clears the count.
    if (m_ucEarlyFrames == 0)
    {
        if (kHooks.pfnSetMapEffectMode)
            kHooks.pfnSetMapEffectMode(1);
        if (kHooks.pfnSetMapEffectParam)
            kHooks.pfnSetMapEffectParam(12, 1.0f);
        if (kHooks.pfnStartMapFade)
            kHooks.pfnStartMapFade(1, 2.0f);
        pkRecord->SetEnvironmentChange(1);
        if (kHooks.pfnFadeSound)
            kHooks.pfnFadeSound(0, 41, 0.0f, 2000);
    }
    else if (m_ucEarlyFrames == 60)
    {
        if (kHooks.pfnSetMapEffectMode)
            kHooks.pfnSetMapEffectMode(1);
        pkRecord->SetAlternateEnvironment(3);
    }
    if (m_ucEarlyFrames < 70)
        ++m_ucEarlyFrames;
}

void WorldState::RequestRebuild()
{
    // Both slots are marked, and the pending bit waits for ConfirmRebuild.
    m_aucDoorState[0] = m_aucDoorState[1] = DOOR_REBUILD;
    m_ucRebuildPending = 1;
}

bool WorldState::ConfirmRebuild()
{
    if (!m_ucRebuildPending)
        return false;
    // Only a pending request is confirmed. The refresh bit makes a later door check whose state
    // matches report once.
    m_aucDoorState[m_ucSlot] = DOOR_REBUILD;
    m_ucRebuildPending = 0;
    m_ucRefresh = 1;
    return true;
}

bool WorldState::ProbeArea1Events(int16_t sProgress)
{
    // Cached per progress value. After a clear, the cache holds progress 0 with a false answer.
    if (static_cast<uint16_t>(sProgress) == m_usProbedProgress)
        return m_ucProbeResult != 0;
    m_usProbedProgress = static_cast<uint16_t>(sProgress);
    auto pfnProbe = GetWorldHooks().pfnWouldPhaseQueueEvent;
    // The hook asks about the next point's phase without changing the running one.
    m_ucProbeResult = pfnProbe && pfnProbe(NextProgressPoint(sProgress), kArea1DoorEvents,
                                           std::size(kArea1DoorEvents));
    return m_ucProbeResult != 0;
}

bool WorldState::HasDoorStateChanged(int32_t iMapId)
{
    // A map that has already been reported answers false until the mark is cleared or another map
    // reports.
    if (iMapId == m_cLastDoorMap)
        return false;
    const uint8_t ucStored = m_aucDoorState[m_ucSlot];
    bool bChanged = false;
    if (ucStored == DOOR_REBUILD)
    {
        bChanged = true;
    }
    else if (ucStored == DOOR_NONE)
    {
        return false;
    }
    else
    {
        bool bShut;
        // Map 5 is shut whenever it is not in area 1. Map 21 takes map 5's night rule, and other
        // maps follow their area.
        if (iMapId == 5)
            bShut = MapArea(5) != 1;
        else if (iMapId == 21)
            bShut = !AreArea1DoorsOpen(this, 5, BAND_NIGHT);
        else
            bShut = AreAreaDoorsShut(MapArea(iMapId), iMapId);

        // Open now: a stored shut state reports. A stored open state reports once per refresh,
        // except on maps 7 and 20, which report when their forced-open state differs from the
        // recorded one.
        if (!bShut)
        {
            if (ucStored == DOOR_SHUT)
                bChanged = true;
            else if (iMapId != 7 && iMapId != 20)
            {
                bChanged = m_ucRefresh != 0;
                m_ucRefresh = 0;
            }
            else
                bChanged = AreArea3DoorsForcedOpen(iMapId) != (m_ucArea3ForcedOpen != 0);
        }
        else if (ucStored == DOOR_OPEN)
        {
            // Shut now: a stored open state reports, and a stored shut state reports once per
            // refresh.
            bChanged = true;
        }
        else
        {
            bChanged = m_ucRefresh != 0;
            m_ucRefresh = 0;
        }
    }
    if (bChanged)
        m_cLastDoorMap = static_cast<int8_t>(iMapId);
    return bChanged;
}

void WorldState::RecordDoorState(int32_t iMapId, const char* pcModelName, bool bOtherSlot)
{
    const uint8_t ucSlot = bOtherSlot ? 1 - m_ucSlot : m_ucSlot;
    // Maps 7 and 20 remember their forced-open state for HasDoorStateChanged to compare.
    if (iMapId == 7 || iMapId == 20)
        m_ucArea3ForcedOpen = AreArea3DoorsForcedOpen(iMapId) ? 1 : 0;
    if (m_cLastDoorMap == -1)
        m_cLastDoorMap = static_cast<int8_t>(iMapId);
    auto pfnIsModel = GetWorldHooks().pfnIsMapModelName;
    // A model that is not the map's own, or a missing hook or name, marks the slot for rebuild.
    if (!pfnIsModel || !pcModelName || !pfnIsModel(iMapId, pcModelName))
    {
        m_aucDoorState[ucSlot] = DOOR_REBUILD;
        return;
    }
    m_aucDoorState[ucSlot] = DOOR_NONE;
    const int32_t iArea = MapArea(iMapId);
    // Areas 3 and 6 store shut or open. Area 1 asks with map 5: for map 5 itself by the morning
    // rule (open whenever map 5 is in area 1), and otherwise by the night rule. Other areas store
    // none.
    if (iArea == 3 || iArea == 6)
        m_aucDoorState[ucSlot] = AreAreaDoorsShut(iArea, iMapId) ? DOOR_SHUT : DOOR_OPEN;
    else if (iArea == 1)
        m_aucDoorState[ucSlot] = AreArea1DoorsOpen(this, 5, iMapId == 5 ? BAND_MORNING : BAND_NIGHT)
                                     ? DOOR_OPEN
                                     : DOOR_SHUT;
}

void WorldState::SetDoorWordForArea(int32_t iArea)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    uint16_t usWord = 0;
    // Each area is judged by one map: area 3 by map 7, area 6 by map 10, and area 1 by map 5 in
    // the current band. Other areas write 0.
    if (iArea == 3)
        usWord = AreAreaDoorsShut(MapArea(7), 7) ? kDoorsAllShut | kDoorWordArea3 : kDoorWordArea3;
    else if (iArea == 6)
        usWord =
            AreAreaDoorsShut(MapArea(10), 10) ? kDoorsAllShut | kDoorWordArea6 : kDoorWordArea6;
    else if (iArea == 1)
        usWord = AreArea1DoorsOpen(this, 5, GetTimeBand(pkRecord->GetClock()))
                     ? kDoorWordArea1
                     : kDoorsAllShut | kDoorWordArea1;
    pkRecord->SetDoorState(usWord);
}

void WorldState::ForceDoorsShut(bool bShut, int32_t iArea)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    if (!bShut)
    {
        SetDoorWordForArea(iArea);
        return;
    }
    // Shutting affects only areas 3 and 6. Unshutting recomputes the word from the rules.
    if (iArea == 3)
        pkRecord->SetDoorState(kDoorsAllShut | kDoorWordArea3);
    else if (iArea == 6)
        pkRecord->SetDoorState(kDoorsAllShut | kDoorWordArea6);
}

WorldState* GetWorldState()
{
    return s_pkWorldState.get();
}

void CreateWorldState()
{
    if (!s_pkWorldState)
        s_pkWorldState = std::make_unique<WorldState>();
}

void DestroyWorldState()
{
    s_pkWorldState.reset();
}
