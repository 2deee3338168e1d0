#pragma once
// The Scene group ("Scene", index 4) as the rest of the game reaches it: the
// switches the event game part reads each frame, the collections the time
// table and the world commands fill, and the balloon queries the shop
// keeper's states use. Its script commands are built on this class by the
// Scene group's own code; other code reaches the switches only through the
// functions below.
#include <cstdint>

#include "script/commands/ScriptCommandBase.h"

class CScriptScene : public CScriptCommandBase
{
public:
    static constexpr uint32_t kMaxEffectHandles = 16;
    static constexpr uint32_t kMaxDynamicObjects = 32;

    CScriptScene() : CScriptCommandBase(SCRIPT_GROUP_SCENE) {}

    // Whether a character's dialogue balloon still shows; closing it (and
    // updating the balloon manager).
    static bool IsCharacterBalloonShowing(int32_t iCharacterId);
    static void CloseCharacterBalloon(int32_t iCharacterId);
};

// The switches and collections that belong to the Scene group.
struct ScriptSceneState
{
    uint8_t ucMapLightSwitch = 0;
    uint8_t ucTalkSelectActive = 0;
    uint8_t ucWorldStopped = 0;
    uint8_t ucWeatherTheaterActive = 0;
    uint8_t ucWeaponDirection = 0;
    uint8_t ucForceFullChange = 0;
    uint8_t ucBattleRefreshPending = 0;
    uint8_t ucMapChangeWeather = 255;
    int32_t iSettleFrames = 0;
    uint32_t uiEffectHandleCount = 0;
    uintptr_t auiEffectHandles[CScriptScene::kMaxEffectHandles] = {};
    float afEventOffset[3] = {};
    int32_t aiDynamicObjects[CScriptScene::kMaxDynamicObjects] = {};
};
ScriptSceneState& GetScriptSceneState();

uint8_t GetMapLightSwitch();
bool IsTalkSelectActive();
bool IsWorldStopped();
// When the settle-frame count is 1 or more it drops by one; returns the
// count (unchanged when below 1).
int32_t CountDownSettleFrames();
bool IsWeatherTheaterActive();
uint8_t GetWeaponDirectionSwitch();
void DisableSettleFrames();
// The count of "SetScriptType": 1 in event mode, -1 otherwise, unless
// disabled (-2).
void SetSettleCount(int32_t iCount);
bool SetForceFullChange(int32_t iValue);
void RequestBattleRefresh();
// Kept while fewer than 16 are held; dropped otherwise.
void AddEffectHandle(uintptr_t uiHandle);
void SetEventOffset(float fX, float fY, float fZ);
void ResetMapChangeWeather();
// Ids below 0 are ignored; otherwise the id takes the first empty slot (0)
// unless an earlier slot holds it already; nothing when all 32 are taken.
void AddDynamicObjectId(int32_t iId);
// Only while a scenario script runs: the map's event switch.
void SetScenarioMapEventSwitch(int32_t iValue);
