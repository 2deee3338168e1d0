#pragma once
// What the world clock and the world state ask of the subsystems above the
// record: the script system's event phase, the map and effect managers, the
// level objects of the physics world, the sound manager and two screens and
// item layouts. Each subsystem fills in its own hooks when the program
// starts; a null hook answers as its subsystem does when it does not exist
// (nothing happens, a test reads false, a map has no area).
#include <cstddef>
#include <cstdint>

class CCharacterParameter;

struct WorldHooks
{
    // UI: the day display refreshes (made when missing, put into its active state).
    void (*pfnRefreshDayDisplay)() = nullptr;
    // Items: the item layouts' daily entries are placed again.
    void (*pfnMarkDailyItemLayouts)() = nullptr;

    // Script system: restart the event phase; whether the phase just begun
    // has events to play; whether an event is queued now.
    void (*pfnRestartEventPhase)() = nullptr;
    bool (*pfnPhaseHasEvents)() = nullptr;
    bool (*pfnIsEventQueued)(int32_t iEventId) = nullptr;
    // Whether the event phase at a given progress would queue one of the
    // events, asked without changing the running phase or the progress.
    bool (*pfnWouldPhaseQueueEvent)(int16_t sProgress, const int32_t* piEventIds,
                                    size_t uiCount) = nullptr;

    // Map: the current map (-1 none), the area of a map (0-7, -1 none) and
    // whether a model name is the map's model file name.
    int32_t (*pfnGetCurrentMapId)() = nullptr;
    int32_t (*pfnGetMapArea)(int32_t iMapId) = nullptr;
    bool (*pfnIsMapModelName)(int32_t iMapId, const char* pcModelName) = nullptr;
    // Map and effects: the map fade (direction 0 in, 1 out), the map effect
    // mode and parameters, and the effect manager's change to the current
    // map with its root node.
    void (*pfnStartMapFade)(int32_t iDirection, float fSeconds) = nullptr;
    void (*pfnSetMapEffectMode)(int32_t iMode) = nullptr;
    void (*pfnSetMapEffectParam)(int32_t iParam, float fValue) = nullptr;
    void (*pfnChangeEffectsToCurrentMap)() = nullptr;

    // Physics: the level object nearest to a point is moved by an offset;
    // the one then nearest to the same point is turned to a yaw about the
    // vertical axis.
    void (*pfnMoveNearestLevelObject)(const float* pfPoint, const float* pfOffset) = nullptr;
    void (*pfnTurnNearestLevelObject)(const float* pfPoint, float fYaw) = nullptr;

    // Sound: the playing source of a kind that plays a sound number fades
    // to a volume over some milliseconds (nothing when none plays it).
    void (*pfnFadeSound)(int32_t iKind, int32_t iSoundId, float fVolume, uint32_t uiMs) = nullptr;

    // Characters, by their parameter record: side and group numbers (false
    // when unknown), identifier (the player is 0), the player's record (null
    // without a character manager), whether a character is the current
    // partner or an active companion (null without a partner manager), its
    // state flags, damage-stop value, linked partner, state word, activity
    // word and status word.
    bool (*pfnGetSideAndGroup)(const CCharacterParameter* pk, int32_t* piSide,
                               int32_t* piGroup) = nullptr;
    int32_t (*pfnGetCharacterId)(const CCharacterParameter* pk) = nullptr;
    const CCharacterParameter* (*pfnGetPlayerParameter)() = nullptr;
    bool (*pfnIsPlayerSideMember)(const CCharacterParameter* pk) = nullptr;
    uint32_t (*pfnGetStateFlags)(const CCharacterParameter* pk) = nullptr;
    int32_t (*pfnGetDamageStop)(const CCharacterParameter* pk) = nullptr;
    const CCharacterParameter* (*pfnGetLinkedPartner)(const CCharacterParameter* pk) = nullptr;
    uint32_t (*pfnGetStateWord)(const CCharacterParameter* pk) = nullptr;
    uint32_t (*pfnGetActivityWord)(const CCharacterParameter* pk) = nullptr;
    uint32_t (*pfnGetStatusWord)(const CCharacterParameter* pk) = nullptr;
    // The target tracker: whether characters are engaged (null or -1: no tracker).
    int32_t (*pfnTrackerEngaged)() = nullptr;
    // The script system's battle controller: -1 no script system, 0 no
    // engagement, 1 engaged, 2 engaged with its second condition.
    int32_t (*pfnBattleEngagement)() = nullptr;
    bool (*pfnIsScriptedBattleRunning)() = nullptr;
    bool (*pfnIsScriptRestrictionActive)() = nullptr;
};

// The one set of hooks; subsystems fill in theirs.
WorldHooks& GetWorldHooks();
