/*
 * Runs game scripts through one host object and six command groups. Init builds the groups, lets
 * each register its commands under its own index, and starts the start script. The Start* methods
 * pick a script name and kind and pass through LoadScript, which runs every group's start hook and
 * sets the mode to running. Each frame one Update* driver steps the host; once the host reports
 * idle, EndScript runs the groups' end hooks and unloads the code, and a queued next-script name
 * is then loaded as a follow-up. The mode field also carries the shop keeper's states, which
 * CallShopScript and UpdateShopLook advance, and the battle queries return false when no battle
 * controller exists.
 */
#include "script/ScriptManager.h"

#include <cctype>
#include <cstring>
#include <string>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldState.h"
#include "npc/ai/BattleAIManager.h"
#include "npc/battle/BattleController.h"
#include "script/ScriptHost.h"
#include "script/commands/EventSceneUtility.h"
#include "script/commands/ScriptBattle.h"
#include "script/commands/ScriptCamera.h"
#include "script/commands/ScriptCharacter.h"
#include "script/commands/ScriptParameter.h"
#include "script/commands/ScriptScene.h"
#include "script/commands/ScriptSound.h"

namespace
{
// Indexed like the groups built in CreateGroups, so the name registered with the host at position
// i belongs to the group stored at position i.
constexpr const char* kGroupNames[CScriptManager::kGroupCount] = {"Character", "Camera", "Sound",
                                                                  "Parameter", "Scene",  "Battle"};

// Indexed by shop state: CallShopScript calls the entry at iState, so state 14 calls "ShopLookAt"
// and state 7 calls "ShopEnd". Entries 5 and 6 are never called, because CallShopScript handles
// those states before it reaches this table.
constexpr const char* kShopFunctions[CScriptManager::kShopStates] = {
    "ShopTop",     "ShopBuy",     "ShopSell",       "ShopBuyAfter",   "ShopSellAfter",
    "ShopWeapon",  "ShopDogeza",  "ShopEnd",        "ShopOriginal",   "ShopTemper1",
    "ShopTemper2", "ShopTemper3", "ShopLook1",      "ShopLook2",      "ShopLookAt",
    "ShopMake",    "ShopMakeEnd", "ShopLookThink1", "ShopLookThink2", "ShopLookThink3"};

// The Parameter group's switch that lets a queued scenario advance the
// progress, and the one whose second byte stores the field map at an
// event's end.
constexpr int32_t kSwitchAdvanceProgress = 1062;
constexpr int32_t kSwitchStoreFieldMap = 1020;

// Copies at most 63 characters and always writes the terminator, so a longer name is cut and a
// null name gives an empty string.
void CopyName(char* pcTarget, const char* pcName)
{
    std::strncpy(pcTarget, pcName ? pcName : "", CScriptManager::kNameCapacity - 1);
    pcTarget[CScriptManager::kNameCapacity - 1] = '\0';
}

CScriptManager* MakeScriptManager()
{
    return new CScriptManager;
}
} // namespace

void RegisterScriptManager()
{
    CScriptManager::SetFactory(&MakeScriptManager);
}

// Only the host is made here; the groups are created later by Init or an explicit CreateGroups.
CScriptManager::CScriptManager() : m_pkHost(std::make_unique<CScriptSystem>()) {}

// Groups are deleted before the host is released, so a group destructor runs while the host still
// exists; the battle group's destructor, for example, destroys the battle controller.
CScriptManager::~CScriptManager()
{
    for (uint32_t i = 0; i < m_uiGroupCount; ++i)
    {
        delete m_apkGroups[i];
        m_apkGroups[i] = nullptr;
    }
    m_uiGroupCount = 0;
    m_pkHost.reset();
    m_iLastTriggerKind = 7;
    m_iLastTriggerId = 0;
}

// The order of construction must match kGroupNames and the SCRIPT_GROUP_* indices that the typed
// getters cast by. Once kGroupCount groups are stored, a further call deletes each newly made
// group instead of adding it, and registers no more names.
void CScriptManager::CreateGroups()
{
    CScriptCommandBase* apkMade[kGroupCount] = {new CScriptCharacter, new CScriptCamera,
                                                new CScriptSound,     new CScriptParameter,
                                                new CScriptScene,     new CScriptBattle};
    for (uint32_t i = 0; i < kGroupCount; ++i)
    {
        if (m_uiGroupCount < kGroupCount)
        {
            m_pkHost->AddGroupName(kGroupNames[i]);
            m_apkGroups[m_uiGroupCount++] = apkMade[i];
        }
        else
        {
            delete apkMade[i];
        }
    }
}

void CScriptManager::Init()
{
    // Groups are created only on the first Init; a later Init reuses them and runs their Register
    // again.
    if (m_uiGroupCount == 0)
        CreateGroups();
    for (uint32_t i = 0; i < m_uiGroupCount; ++i)
    {
        // Selects the group that the following Register call's functions are filed under, taken
        // from the group's own index rather than its array position.
        m_pkHost->SetCurrentGroup(uint32_t(m_apkGroups[i]->GetIndex()));
        m_apkGroups[i]->Register(*m_pkHost);
    }
    m_pkHost->SetScriptFolder("Script/");
    m_pkHost->Start(true);
}

// Puts the mode, names, flags, trigger data and counters back to their starting values, then
// resets each group, the host's event scene if one exists, and the battle controller if one
// exists. The groups and the host themselves are kept.
void CScriptManager::Reset()
{
    m_fFrameTime = 0.0f;
    m_fLastTriggerTime = 0.0f;
    m_iScenarioNumber = 0;
    m_bEventStarted = false;
    m_bTriggeredByKind6 = false;
    m_bPartnerHold = false;
    m_ucGeneralFlag = 0;
    m_ucBattleEventFlag = 0;
    m_iPhaseMode = 1;
    m_iStoredFieldMap = -2;
    m_iLastCheckMap = -1;
    m_iMode = SCRIPT_MODE_NONE;
    m_acNextScript[0] = '\0';
    m_acSecondName[0] = '\0';
    m_iLastTriggerKind = 7;
    m_iLastTriggerId = 0;
    for (uint32_t i = 0; i < m_uiGroupCount; ++i)
        m_apkGroups[i]->Reset();
    if (CEventSceneUtility* pkScene = m_pkHost->GetEventScene())
        pkScene->Reset();
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->Reset();
}

void CScriptManager::EnterEventPart()
{
    // Any existing scene is destroyed first, so entering twice leaves exactly one fresh scene.
    m_pkHost->DestroyEventScene();
    m_pkHost->CreateEventScene();
    m_iLastTriggerKind = 7;
    m_iLastTriggerId = 0;
}

void CScriptManager::LeaveEventPart()
{
    m_pkHost->DestroyEventScene();
    m_iLastTriggerKind = 7;
    m_iLastTriggerId = 0;
    // Clearing the mode makes IsBusy report false once the event part is left.
    m_iMode = SCRIPT_MODE_NONE;
}

// ------------------------------------------------------------------ starting

void CScriptManager::RunGroupsStart()
{
    for (uint32_t i = 0; i < m_uiGroupCount; ++i)
        m_apkGroups[i]->OnScriptStart();
}

void CScriptManager::RunGroupsEnd()
{
    for (uint32_t i = 0; i < m_uiGroupCount; ++i)
        m_apkGroups[i]->OnScriptEnd();
}

bool CScriptManager::LoadScript(const char* pcName, int32_t iFolderChoice)
{
    // The group start hooks and the clearing of both queued names happen before the load, and the
    // mode becomes running even when the host's load then fails.
    RunGroupsStart();
    m_acNextScript[0] = '\0';
    m_acSecondName[0] = '\0';
    m_bTriggeredByKind6 = false;
    m_iMode = SCRIPT_MODE_RUNNING;
    const std::string kName = pcName ? pcName : "";
    // The three digits after "scenario/p" (at the start of every scenario
    // name) give the scenario number; anything else there keeps it.
    const size_t uiAt = kName.find("scenario/p");
    // Needs ten prefix characters plus three digits. For "scenario/p050/start", uiAt is 0, 13 fits
    // within the size, and digits "050" give 50; "scenario/px12" leaves the number unchanged.
    if (uiAt != std::string::npos && uiAt + 13 <= kName.size())
    {
        const char* pcDigits = kName.c_str() + uiAt + 10;
        if (std::isdigit(uint8_t(pcDigits[0])) && std::isdigit(uint8_t(pcDigits[1])) &&
            std::isdigit(uint8_t(pcDigits[2])))
            m_iScenarioNumber =
                (pcDigits[0] - '0') * 100 + (pcDigits[1] - '0') * 10 + (pcDigits[2] - '0');
    }
    // The folder persists in the host, so every load through here sets it again rather than
    // relying on an earlier call.
    m_pkHost->SetScriptFolder(iFolderChoice == 1 ? "Script/" : "$/Script/");
    return m_pkHost->LoadScript(kName.c_str());
}

bool CScriptManager::StartNextScript()
{
    std::string kFullName;
    // Names containing "other/" load as given. Any other name gets the "scenario/" prefix, so
    // LoadScript reads its number: "p120/ev01" becomes "scenario/p120/ev01" and sets scenario 120.
    if (std::strstr(m_acNextScript, "other/"))
    {
        kFullName = m_acNextScript;
        m_pkHost->SetScriptKind(SCRIPT_KIND_OTHER);
    }
    else
    {
        kFullName = std::string("scenario/") + m_acNextScript;
        m_pkHost->SetScriptKind(SCRIPT_KIND_SCENARIO);
        // Progress advances only for scenario names and only while the Parameter switch is
        // non-zero. This returns true whatever LoadScript reports.
        if (CScriptParameter* pkParameter = GetParameterGroup();
            pkParameter && pkParameter->GetSwitch(kSwitchAdvanceProgress) != 0)
            AddProgressStep(true);
    }
    m_bEventStarted = true;
    m_pkHost->SetLoadingScreen(255);
    LoadScript(kFullName.c_str(), 0);
    return true;
}

void CScriptManager::StartShopScript()
{
    // The money at entry is recorded and the outcome cleared before the shop script loads. Without
    // a record the shop number stays 8, so nothing is loaded.
    GameStateRecord* pkRecord = GetGameStateRecord();
    int32_t iShop = 8;
    if (pkRecord)
    {
        pkRecord->SetShopEntryMoney(pkRecord->GetMoney());
        pkRecord->SetShopOutcome(0);
        iShop = pkRecord->GetShopNumber();
    }
    m_pkHost->SetScriptKind(SCRIPT_KIND_SHOP);
    char acName[kNameCapacity];
    // Shop number -1 picks "shop/ShopKajiya", any other negative picks "shop/ShopKajiya2", 0–7
    // pick a two-digit name (3 gives "shop/Shop03"), and 8 or more returns with the shop kind
    // already set and no script loaded.
    if (iShop == -1)
        std::strcpy(acName, "shop/ShopKajiya");
    else if (iShop < 0)
        std::strcpy(acName, "shop/ShopKajiya2");
    else if (iShop < 8)
        std::snprintf(acName, sizeof(acName), "shop/Shop%02d", iShop);
    else
        return;
    LoadScript(acName, 0);
}

bool CScriptManager::StartPartnerScript()
{
    m_pkHost->SetScriptKind(SCRIPT_KIND_FOLLOW_UP);
    return LoadScript("partner/StartPartner", 0);
}

void CScriptManager::SetNextScript(const char* pcName)
{
    // Names come from scripts too: one longer than the buffer is cut rather
    // than written past it.
    CopyName(m_acNextScript, pcName);
}

bool CScriptManager::IsEventStartedByKind6() const
{
    // LoadScript clears both the flag and the name, so this turns false as soon as the queued
    // script starts loading.
    return m_bTriggeredByKind6 && m_acNextScript[0] != '\0';
}

bool CScriptManager::IsLoadingScript() const
{
    // True only in running mode while the host has a pending load request or shows its loading
    // screen.
    return (m_pkHost->GetLoadingRequest() != 0 || m_pkHost->IsLoadingScreenShown() != 0) &&
           m_iMode == SCRIPT_MODE_RUNNING;
}

// ------------------------------------------------------------------ per frame

void CScriptManager::FinishAndChain(int32_t iFollowUpKind)
{
    // EndScript sets the host's kind to none, so the follow-up kind is set only after it.
    EndScript();
    char acNext[kNameCapacity];
    // The name is copied out first because LoadScript clears m_acNextScript before it reads its
    // argument; passing the member would load an empty name.
    CopyName(acNext, m_acNextScript);
    m_pkHost->SetScriptKind(iFollowUpKind);
    // The queued name is loaded as stored, without the "scenario/" prefix that StartNextScript
    // adds, and always from "$/Script/".
    LoadScript(acNext, 0);
}

void CScriptManager::UpdateInAction()
{
    m_pkHost->Update();
    if (CScriptCharacter* pkCharacters = GetCharacterGroup())
        pkCharacters->UpdateStagingTurns();
    m_pkHost->UpdateLoadingScreen();
    // While the host still runs, the script stays loaded; ending and chaining happen only on the
    // first idle frame.
    if (m_pkHost->GetState() != SCRIPT_HOST_IDLE)
        return;
    if (m_acNextScript[0] != '\0')
    {
        FinishAndChain(SCRIPT_KIND_FOLLOW_UP);
        return;
    }
    EndScript();
    m_iMode = SCRIPT_MODE_NONE;
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->SetPartnerReason(0);
}

void CScriptManager::UpdateInEvent(float fFrameTime)
{
    // With no script active the host is not stepped and the frame time keeps its last value.
    if (m_iMode == SCRIPT_MODE_NONE)
        return;
    // Stored before the update so that EndScript copies this frame's time into the last trigger
    // time.
    m_fFrameTime = fFrameTime;
    m_pkHost->Update();
    if (CScriptCharacter* pkCharacters = GetCharacterGroup())
        pkCharacters->UpdateStaging();
    m_pkHost->UpdateLoadingScreen();
    if (m_pkHost->GetState() != SCRIPT_HOST_IDLE)
        return;
    if (m_acNextScript[0] != '\0')
    {
        FinishAndChain(SCRIPT_KIND_SCENARIO);
        return;
    }
    EndScript();
    CBattleController* pkBattle = GetBattleController();
    CScriptParameter* pkParameter = GetParameterGroup();
    // The field map is stored only outside a running battle and when the switch's second byte is
    // non-zero: 0x0100 gives 1 and stores it, 0x00FF gives 0 and does not.
    if (!(pkBattle && pkBattle->IsRunning()) && pkParameter &&
        ((pkParameter->GetSwitch(kSwitchStoreFieldMap) >> 8) & 0xFF) != 0)
        StoreFieldMap();
    ResetMapChangeWeather();
    CallEventStartPhase();
    // The mode is cleared only after the phase call, so IsBusy is still true while that call runs.
    m_iMode = SCRIPT_MODE_NONE;
}

void CScriptManager::UpdateInShop()
{
    m_pkHost->Update();
    if (CScriptCharacter* pkCharacters = GetCharacterGroup())
        pkCharacters->UpdateStagingTurns();
    m_pkHost->UpdateLoadingScreen();
    // Modes 50 to 55 are the keeper's look sequence, which UpdateShopLook steps every frame until
    // it reaches the done mode.
    if (m_iMode >= SCRIPT_MODE_SHOP_LOOK && m_iMode < SCRIPT_MODE_SHOP_LOOK_DONE)
        UpdateShopLook();
    // Only the weapon, dogeza and end modes (97 to 99) end the shop script on an idle host; in any
    // other mode an idle host leaves the script loaded.
    if (m_iMode >= SCRIPT_MODE_SHOP_WEAPON && m_pkHost->GetState() == SCRIPT_HOST_IDLE)
    {
        EndScript();
        m_iMode = SCRIPT_MODE_NONE;
    }
}

void CScriptManager::UpdateAfterEvent()
{
    m_pkHost->Update();
    if (m_pkHost->GetState() != SCRIPT_HOST_IDLE)
        return;
    EndScript();
    CallEventStartPhase();
    m_iMode = SCRIPT_MODE_NONE;
}

void CScriptManager::EndScript()
{
    RunGroupsEnd();
    m_pkHost->EndRun();
    if (CEventSceneUtility* pkScene = m_pkHost->GetEventScene())
        pkScene->Reset();
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->SetRuleDecided(false);
    m_pkHost->SetScriptKind(SCRIPT_KIND_NONE);
    m_pkHost->UnloadCode();
    // The last trigger time is the frame time of the most recent UpdateInEvent, not of this call.
    m_fLastTriggerTime = m_fFrameTime;
    // The partner hold is released only when no next script is queued, so a chained script keeps
    // it.
    if (m_acNextScript[0] == '\0' && m_bPartnerHold)
    {
        if (CTargetTracker* pkTracker = CTargetTracker::GetInstance())
            pkTracker->Update();
        m_bPartnerHold = false;
    }
}

// ------------------------------------------------------------------ shop keeper

void CScriptManager::CallShopScript(int32_t iState)
{
    // In the shop-end mode every further state is ignored, as is any negative state.
    if (m_iMode == SCRIPT_MODE_SHOP_END || iState < 0)
        return;
    GameStateRecord* pkRecord = GetGameStateRecord();
    // States 5 and 6 skip the function table: they keep the prompt result, set outcome -1 or -2,
    // restart the code, and switch to the weapon or dogeza mode.
    if (iState == 5 || iState == 6)
    {
        if (CEventSceneUtility* pkScene = m_pkHost->GetEventScene())
            pkScene->StorePromptResult();
        if (pkRecord)
            pkRecord->SetShopOutcome(iState == 5 ? -1 : -2);
        m_pkHost->RestartCode();
        m_iMode = iState == 5 ? SCRIPT_MODE_SHOP_WEAPON : SCRIPT_MODE_SHOP_DOGEZA;
        return;
    }
    if (iState >= kShopStates)
        return;
    const int32_t iKeeper = pkRecord ? pkRecord->GetShopKeeperId() : 0;
    // States 10 and 11 are dropped while the keeper's balloon shows; every other state closes the
    // balloon before its call.
    if ((iState == 10 || iState == 11) && CScriptScene::IsCharacterBalloonShowing(iKeeper))
        return;
    CScriptScene::CloseCharacterBalloon(iKeeper);
    VsMachine& kMachine = m_pkHost->GetMachine();
    // The function is called only when the machine has run depth left, but the mode changes below
    // happen either way.
    if (kMachine.RunDepthLeft())
        kMachine.CallPath(kShopFunctions[iState], VsMachine::MakeList(),
                          VsMachine::MakePlainInt(0));
    if (iState == 14)
        m_iMode = SCRIPT_MODE_SHOP_LOOK;
    else if (iState == 12 || iState == 13)
        m_iMode = SCRIPT_MODE_RUNNING;
    else if (iState == 7 && m_iMode != SCRIPT_MODE_SHOP_WEAPON &&
             m_iMode != SCRIPT_MODE_SHOP_DOGEZA)
        m_iMode = SCRIPT_MODE_SHOP_END;
}

void CScriptManager::UpdateShopLook()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    const int32_t iKeeper = pkRecord ? pkRecord->GetShopKeeperId() : 0;
    const float fTime = CScriptCharacter::GetMotionTime(0, iKeeper);
    // Even modes wait for the keeper's motion to reach 1.0 and then call the next think state; odd
    // modes advance once the time falls below 1.0. Trace: 50 calls state 17 and becomes 51, then
    // 52, which calls 18 and becomes 53, then 54, which calls 19 and becomes 55, then 56, which is
    // done.
    if (fTime >= 1.0f)
    {
        const int32_t iState = m_iMode == 50 ? 17 : m_iMode == 52 ? 18 : m_iMode == 54 ? 19 : -1;
        if (iState >= 0)
        {
            const int32_t iMode = m_iMode;
            CallShopScript(iState);
            // Restores from the saved mode, overriding anything CallShopScript set.
            m_iMode = iMode + 1;
        }
    }
    else if (m_iMode == 51 || m_iMode == 53 || m_iMode == 55)
    {
        ++m_iMode;
    }
}

// ------------------------------------------------------------------ battle state

bool CScriptManager::HasBattleResult()
{
    CBattleController* pkBattle = GetBattleController();
    // Result flag 0 or flag 1 counts as a result.
    return pkBattle && (pkBattle->GetResultFlag(0) || pkBattle->GetResultFlag(1));
}

bool CScriptManager::IsBattleActive()
{
    CBattleController* pkBattle = GetBattleController();
    // Active when the battle is both running and settled, or as soon as either result flag is set.
    return pkBattle && ((pkBattle->IsRunning() && pkBattle->IsSettled()) || HasBattleResult());
}

bool CScriptManager::IsBossBattle()
{
    CBattleController* pkBattle = GetBattleController();
    return pkBattle && pkBattle->IsRunning() && pkBattle->IsBoss();
}

bool CScriptManager::IsBattleSettled()
{
    CBattleController* pkBattle = GetBattleController();
    return pkBattle && pkBattle->IsSettled();
}

bool CScriptManager::UpdateBattle()
{
    CBattleController* pkBattle = GetBattleController();
    // True only when Evaluate succeeds and the controller's end delay has run down to zero.
    return pkBattle && pkBattle->Evaluate() && pkBattle->GetEndDelay() == 0;
}

bool CScriptManager::IsBattleClosing()
{
    CBattleController* pkBattle = GetBattleController();
    return pkBattle && pkBattle->GetDecidedFrames() > 30;
}

void CScriptManager::SettleBattle()
{
    // Placements are restored even when no battle runs or no controller exists; only Settle needs
    // a running battle.
    if (CScriptCharacter* pkCharacters = GetCharacterGroup())
        pkCharacters->RestorePlacements();
    CBattleController* pkBattle = GetBattleController();
    if (pkBattle && pkBattle->IsRunning())
        pkBattle->Settle();
}

void CScriptManager::ShowBattleInfoPlate()
{
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->ShowInfoPlate();
}

// ------------------------------------------------------------------ groups

CScriptCharacter* CScriptManager::GetCharacterGroup() const
{
    // The cast relies on CreateGroups storing the character group at this index; before the groups
    // exist GetGroup returns null.
    return static_cast<CScriptCharacter*>(GetGroup(SCRIPT_GROUP_CHARACTER));
}

CScriptCamera* CScriptManager::GetCameraGroup() const
{
    return static_cast<CScriptCamera*>(GetGroup(SCRIPT_GROUP_CAMERA));
}

CScriptParameter* CScriptManager::GetParameterGroup() const
{
    return static_cast<CScriptParameter*>(GetGroup(SCRIPT_GROUP_PARAMETER));
}
