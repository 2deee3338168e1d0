#pragma once
// The game script manager: the one object that decides which script runs
// when. It owns the script host and the six command groups, remembers the
// script to run next, derives the scenario number from script names, drives
// the host once per frame from the game parts, ends a finished script and
// chains the next one, and steps the shop keeper's scripted states.
//
// Made at start-up through the factory the script subsystem registers
// (RegisterScriptManager); while none is registered it is absent and no
// script runs. Main thread only.
#include <cstdint>
#include <memory>

#include "app/gamedata/ManagerPort.h"

class CScriptSystem;
class CScriptCommandBase;
class CScriptCharacter;
class CScriptCamera;
class CScriptSound;
class CScriptParameter;
class CScriptScene;
class CScriptBattle;

enum ScriptManagerMode : int32_t
{
    SCRIPT_MODE_NONE = 0,
    SCRIPT_MODE_RUNNING = 1,
    SCRIPT_MODE_SHOP_LOOK = 50,
    SCRIPT_MODE_SHOP_LOOK_DONE = 56,
    SCRIPT_MODE_SHOP_WEAPON = 97,
    SCRIPT_MODE_SHOP_DOGEZA = 98,
    SCRIPT_MODE_SHOP_END = 99,
};

class CScriptManager : public CManagerPort<CScriptManager>
{
public:
    static constexpr uint32_t kNameCapacity = 64;
    static constexpr uint32_t kGroupCount = 6;
    static constexpr int32_t kShopStates = 20;

    CScriptManager();
    virtual ~CScriptManager();

    // Creates the groups, registers their commands and runs the start
    // script from "Script/".
    virtual void Init();
    // True while a script runs that the game waits for.
    virtual bool IsBusy() const { return m_iMode != SCRIPT_MODE_NONE; }

    void CreateGroups();
    // A full reset (a game started or continued).
    void Reset();
    void EnterEventPart();
    void LeaveEventPart();

    // --- Starting scripts ---------------------------------------------------
    // Folder choice 1: "Script/", anything else "$/Script/".
    bool LoadScript(const char* pcName, int32_t iFolderChoice);
    bool StartNextScript();
    void StartShopScript();
    bool StartPartnerScript();
    // Copies the name (cut to 63 characters).
    void SetNextScript(const char* pcName);
    const char* GetNextScript() const { return m_acNextScript; }

    // --- Per-frame drivers (one of them a frame while a script is active) ----
    void UpdateInAction();
    void UpdateInEvent(float fFrameTime);
    void UpdateInShop();
    void UpdateAfterEvent();
    void EndScript();

    // --- The shop keeper's scripted states ---------------------------------
    void CallShopScript(int32_t iState);
    void UpdateShopLook();
    bool IsShopLookDone() const { return m_iMode == SCRIPT_MODE_SHOP_LOOK_DONE; }

    // --- Accessors -----------------------------------------------------------
    int32_t GetMode() const { return m_iMode; }
    void SetMode(int32_t iMode) { m_iMode = iMode; }
    bool IsIdle() const { return m_iMode == SCRIPT_MODE_NONE; }
    bool IsLoadingScript() const;
    float GetFrameTime() const { return m_fFrameTime; }
    int32_t GetScenarioNumber() const { return m_iScenarioNumber; }
    uint8_t GetGeneralFlag() const { return m_ucGeneralFlag; }
    void SetGeneralFlag(uint8_t uc) { m_ucGeneralFlag = uc; }
    bool IsEventStartedByKind6() const;
    void SetTriggeredByKind6(bool b) { m_bTriggeredByKind6 = b; }
    void SetPartnerHold(bool b) { m_bPartnerHold = b; }
    bool IsPartnerHold() const { return m_bPartnerHold; }
    void GetLastTrigger(int32_t& iKind, int32_t& iId) const
    {
        iKind = m_iLastTriggerKind;
        iId = m_iLastTriggerId;
    }
    float GetLastTriggerTime() const { return m_fLastTriggerTime; }
    int32_t GetPhaseMode() const { return m_iPhaseMode; }
    bool IsPhaseBusy() const { return m_bPhaseBusy; }
    bool IsEventStarted() const { return m_bEventStarted; }
    uint8_t GetBattleEventFlag() const { return m_ucBattleEventFlag; }

    // The event-start phase of the finished event (the event triggers' code
    // fills it) and the field map stored when an event ended.
    virtual void CallEventStartPhase() {}
    virtual void StoreFieldMap() {}
    // A rule's label noted for the ending bookkeeping (filled with it).
    virtual void MarkBattleEvent(const char* pcLabel) {}

    // --- Battle state over the scripted battle controller ----------------------
    static bool HasBattleResult();
    static bool IsBattleActive();
    static bool IsBossBattle();
    static bool IsBattleSettled();
    static bool UpdateBattle();
    static bool IsBattleClosing();
    void SettleBattle();
    static void ShowBattleInfoPlate();

    // --- What the groups and the host reach -----------------------------------
    CScriptSystem* GetHost() const { return m_pkHost.get(); }
    CScriptCommandBase* GetGroup(uint32_t uiIndex) const
    {
        return uiIndex < m_uiGroupCount ? m_apkGroups[uiIndex] : nullptr;
    }
    CScriptCharacter* GetCharacterGroup() const;
    CScriptCamera* GetCameraGroup() const;
    CScriptParameter* GetParameterGroup() const;

private:
    void RunGroupsStart();
    void RunGroupsEnd();
    void FinishAndChain(int32_t iFollowUpKind);

    std::unique_ptr<CScriptSystem> m_pkHost;
    CScriptCommandBase* m_apkGroups[kGroupCount] = {};
    uint32_t m_uiGroupCount = 0;
    int32_t m_iMode = SCRIPT_MODE_NONE;
    float m_fFrameTime = 0.0f;
    char m_acNextScript[kNameCapacity] = {};
    char m_acSecondName[kNameCapacity] = {};
    int32_t m_iLastTriggerKind = 7;
    int32_t m_iLastTriggerId = 0;
    float m_fLastTriggerTime = 0.0f;
    int32_t m_iScenarioNumber = 0;
    bool m_bTriggeredByKind6 = false;
    bool m_bPartnerHold = false;
    uint8_t m_ucGeneralFlag = 0;
    uint8_t m_ucBattleEventFlag = 0;
    int32_t m_iPhaseMode = 1;
    bool m_bPhaseBusy = false;
    int32_t m_iStoredFieldMap = -2;
    int32_t m_iLastCheckMap = -1;
    bool m_bEventStarted = false;
    bool m_bTalkAllowed = true;
};

// Registers the factory that makes the real manager.
void RegisterScriptManager();
