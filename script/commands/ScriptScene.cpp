/*
 * Keeps the Scene group's switches and collections in one function-local static ScriptSceneState,
 * built on first use, and exposes them through free functions that other code calls each frame or
 * from commands. The settle-frame count has a sentinel: once DisableSettleFrames writes -2,
 * SetSettleCount leaves the field alone. The balloon queries go through the balloon manager
 * singleton and do nothing without it.
 */
#include "script/commands/ScriptScene.h"

#include "script/ScriptHost.h"
#include "ui/hud/BalloonManager.h"
#include "world/MapManager.h"

ScriptSceneState& GetScriptSceneState()
{
    static ScriptSceneState s_kState;
    return s_kState;
}

bool CScriptScene::IsCharacterBalloonShowing(int32_t iCharacterId)
{
    CBalloonManager* pkBalloons = CBalloonManager::GetInstance();
    return pkBalloons && pkBalloons->IsShowing(iCharacterId);
}

void CScriptScene::CloseCharacterBalloon(int32_t iCharacterId)
{
    if (CBalloonManager* pkBalloons = CBalloonManager::GetInstance())
    {
        pkBalloons->Close(iCharacterId);
        pkBalloons->Update();
    }
}

uint8_t GetMapLightSwitch()
{
    return GetScriptSceneState().ucMapLightSwitch;
}

bool IsTalkSelectActive()
{
    return GetScriptSceneState().ucTalkSelectActive != 0;
}

bool IsWorldStopped()
{
    return GetScriptSceneState().ucWorldStopped != 0;
}

int32_t CountDownSettleFrames()
{
    int32_t& iCount = GetScriptSceneState().iSettleFrames;
    // A count of 3 returns 2, 1 and 0 on three calls and 0 after that; -1 and the disabled -2 come
    // back unchanged.
    if (iCount >= 1)
        --iCount;
    return iCount;
}

bool IsWeatherTheaterActive()
{
    return GetScriptSceneState().ucWeatherTheaterActive != 0;
}

uint8_t GetWeaponDirectionSwitch()
{
    return GetScriptSceneState().ucWeaponDirection;
}

void DisableSettleFrames()
{
    GetScriptSceneState().iSettleFrames = -2;
}

void SetSettleCount(int32_t iCount)
{
    int32_t& iSettle = GetScriptSceneState().iSettleFrames;
    if (iSettle != -2)
        iSettle = iCount;
}

bool SetForceFullChange(int32_t iValue)
{
    // Any nonzero value stores 1, so 5 and -1 both read back as 1; the return says whether the
    // switch was turned on.
    GetScriptSceneState().ucForceFullChange = iValue != 0 ? 1 : 0;
    return iValue != 0;
}

void RequestBattleRefresh()
{
    GetScriptSceneState().ucBattleRefreshPending = 1;
}

void AddEffectHandle(uintptr_t uiHandle)
{
    ScriptSceneState& kState = GetScriptSceneState();
    if (kState.uiEffectHandleCount < CScriptScene::kMaxEffectHandles)
        kState.auiEffectHandles[kState.uiEffectHandleCount++] = uiHandle;
}

void SetEventOffset(float fX, float fY, float fZ)
{
    float* pfOffset = GetScriptSceneState().afEventOffset;
    pfOffset[0] = fX;
    pfOffset[1] = fY;
    pfOffset[2] = fZ;
}

void ResetMapChangeWeather()
{
    // 255 is also the value a freshly built ScriptSceneState holds.
    GetScriptSceneState().ucMapChangeWeather = 255;
}

void AddDynamicObjectId(int32_t iId)
{
    if (iId < 0)
        return;
    // Zero marks an empty slot, so id 0 is never stored: it matches the first empty slot and
    // returns there.
    for (int32_t& iSlot : GetScriptSceneState().aiDynamicObjects)
    {
        if (iSlot == iId)
            return;
        if (iSlot == 0)
        {
            iSlot = iId;
            return;
        }
    }
}

void SetScenarioMapEventSwitch(int32_t iValue)
{
    CScriptSystem* pkHost = CScriptSystem::GetInstance();
    if (!pkHost || pkHost->GetScriptKind() != SCRIPT_KIND_SCENARIO)
        return;
    if (CMapManager* pkMap = CMapManager::GetInstance())
        pkMap->SetEventSwitch(iValue);
}
