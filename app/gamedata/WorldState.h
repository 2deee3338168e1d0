#pragma once
// The scenario progress (record offset 176, 0-999, moving between 23 fixed
// points), the day cycle that starts a new day at 6:00, and the doors of
// three areas: the door word in the record says which stand shut, and the
// world-state object remembers what the shown map model was built with.
// Everything that travels with a save lives in the record; the world-state
// object is rebuilt when a game starts or loads.
#include <array>
#include <cstdint>

// Progress.
inline constexpr int16_t kProgressPoints[] = {0,   100, 110, 120, 130, 200, 210, 220,
                                              300, 310, 320, 330, 400, 410, 500, 510,
                                              520, 530, 600, 610, 620, 630, 999};
inline constexpr int16_t kFinalProgress = 999;

// The point after a progress: the next point for the first 22, 500 for 420,
// the progress itself otherwise.
int16_t NextProgressPoint(int16_t sProgress);
void AdvanceProgressPoint();
void RequestProgressAdvance();
void ApplyProgressRequest();
void AddProgressStep(bool bOnlyWhenRequested);
// A point stays; below 0 becomes 110, above 999 becomes 999, anything else
// the first point above it.
int16_t SnapToProgressPoint(int16_t sProgress);
void SnapProgressToPoint();

bool IsProgressFinal();
bool IsProgressPastMidpoint();
bool IsProgressOpening();
bool IsStoryKindAllowed(int32_t iKind);
int32_t GetPhaseKind();
int32_t GetEveningState();
bool IsEnvironmentChangeVisible();
bool CheckLateProgressEvent(int32_t iKind, int32_t iValue);

// Doors.
inline constexpr uint16_t kDoorWordArea3 = 0x0001;
inline constexpr uint16_t kDoorWordArea6 = 0x0002;
inline constexpr uint16_t kDoorWordArea1 = 0x0004;
inline constexpr uint16_t kDoorsAllShut = 0x3F00;
inline constexpr uint16_t kDoorMarkHinson = 0x0100;
inline constexpr int32_t kDoorCount = 6;

struct DoorLeaf
{
    float afPosition[3];
    float fShutYaw;
    float fOpenYaw;
    float afMove[3]; // applied when the door opens; its negation when it shuts
};
// Leaf sets in the order area 3, area 6, area 1; six doors of two leaves.
using DoorLeafSet = std::array<std::array<DoorLeaf, 2>, kDoorCount>;
const std::array<DoorLeafSet, 3>& GetDoorLeafTable();

class WorldState;

// Returns true when the name is one of the event objects (left alone);
// otherwise sets the door word from the name for the map's area.
bool ClassifyDoorObject(int32_t iMapId, const char* pcObjectName);
void SetDoorShut(int32_t iDoor, bool bShut);
void MoveDoorLeaves(int32_t iDoor, bool bOpen, uint16_t usDoorWord);
bool AreArea3DoorsForcedOpen(int32_t iMapId);
bool AreArea1DoorsOpen(WorldState* pkState, int32_t iMapId, int32_t iBand);
// The door test of an area: whether its doors stand shut on that map.
bool AreAreaDoorsShut(int32_t iArea, int32_t iMapId);

// The 32-bit world mode word of the action part.
void SetWorldModeWord(uint32_t uiWord);
uint32_t GetWorldModeWord();

class WorldState
{
public:
    enum : uint8_t
    {
        DOOR_NONE = 0,
        DOOR_OPEN = 1,
        DOOR_SHUT = 2,
        DOOR_REBUILD = 3,
    };
    enum : uint8_t
    {
        BAND_STATE_ORDINARY = 0,
        BAND_STATE_EVENING_410 = 1,
        BAND_STATE_NIGHT = 2,
    };

    WorldState() { Clear(); }

    void Reset();
    void StartDayCount();
    void Update();
    bool CheckMapArrival();
    void OnMapEnter(int32_t iMapId);
    void UpdateEarlyEnvironment();
    void ClearLastMap() { m_cLastDoorMap = -1; }
    void RequestRebuild();
    void ToggleSlot() { m_ucSlot = static_cast<uint8_t>(1 - m_ucSlot); }
    bool NeedsRebuild() const { return m_aucDoorState[m_ucSlot] == DOOR_REBUILD; }
    bool ConfirmRebuild();
    bool HasDoorStateChanged(int32_t iMapId);
    void RecordDoorState(int32_t iMapId, const char* pcModelName, bool bOtherSlot);
    void SetDoorWordForArea(int32_t iArea);
    void ForceDoorsShut(bool bShut, int32_t iArea);

    // The probe of the area-1 doors: whether the next progress point queues
    // one of their events, remembered per progress.
    bool ProbeArea1Events(int16_t sProgress);

    int32_t GetNextDayStart() const { return m_iNextDayStart; }
    int32_t GetLastHourCount() const { return m_iLastHours; }
    uint8_t GetBandState() const { return m_ucBandState; }
    uint8_t GetEarlyFrameCount() const { return m_ucEarlyFrames; }
    uint8_t GetDoorState(int32_t iSlot) const { return m_aucDoorState[iSlot & 1]; }
    uint8_t GetSlot() const { return m_ucSlot; }
    int32_t GetLastDoorMap() const { return m_cLastDoorMap; }

private:
    void Clear();

    int32_t m_iNextDayStart;
    int32_t m_iLastHours;
    int32_t m_iNightStart;
    uint8_t m_ucEarlyFrames;
    uint8_t m_ucBandState;
    uint8_t m_aucDoorState[2];
    uint8_t m_ucSlot;
    uint8_t m_ucRebuildPending;
    uint8_t m_ucProbeResult;
    uint8_t m_ucRefresh;
    int8_t m_cLastDoorMap;
    int8_t m_cLastArrivalMap;
    uint16_t m_usProbedProgress;
    uint8_t m_ucArea3ForcedOpen;
};

// The one world state, made by the game task; null before and after.
WorldState* GetWorldState();
void CreateWorldState();
void DestroyWorldState();
