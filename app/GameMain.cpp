/*
 * Runs the game's main task: it owns one game part per slot, built from factories registered
 * beforehand, and updates and draws whichever part m_iState names. It moves between parts when the
 * running part sets request bits. A loading phase begun by FullReset takes over Update and Draw,
 * showing the loading screen until the managers report their data loaded, then entering the title
 * part. QuitToTitle tears play down and calls FullReset, so a quit passes through that loading
 * phase before the title is entered again. SetGamePartFactory has to run before CGameMain is
 * constructed, since only the constructor reads the factory table.
 */
#include "app/GameMain.h"

#include "Src/VeylithLite/vySystem.h"
#include "app/GameMainEntry.h"
#include "app/GameSceneRoot.h"
#include "app/gamedata/CharacterTaskHooks.h"
#include "app/gamedata/FrameLimiter.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/SaveFile.h"
#include "app/gamedata/ScreenFade.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "items/ItemDataManager.h"
#include "items/PartnerData.h"
#include "items/accessories/AccessoryManagers.h"
#include "items/items/ItemEntitySpawner.h"
#include "items/items/ItemListManager.h"
#include "items/items/ItemManagers.h"
#include "items/weapons/WeaponManagers.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsManager.h"
#include "npc/ai/BattleAIManager.h"
#include "npc/ai/CAIManager.h"
#include "npc/battle/BattleController.h"
#include "npc/path/PathManager.h"
#include "physics/level/PhysXLevelManager.h"
#include "platform/CBgmPlayer.h"
#include "platform/CFileManager.h"
#include "platform/SoundManager.h"
#include "script/ScriptManager.h"
#include "ui/framework/UIManager.h"
#include "ui/framework/widgets/UIChipUVMT.h"
#include "ui/hud/BalloonManager.h"
#include "world/EffectManager.h"
#include "world/MapManager.h"
#include "world/ShadowManager.h"

namespace
{
// One factory per part slot; an empty slot means the constructor creates no part there.
GamePartFactory g_apfnPartFactories[GAME_PART_COUNT] = {};

// The UI texture banks the main task holds from its start-up to its end,
// and those a return to the title lets go.
constexpr int32_t kTitleReleasedBanks[] = {0, 22, 3, 4, 5, 17};

// Chip-table records added at start-up: 284 by 32 pixels each.
struct ChipRecord
{
    // Rectangles are texture fractions, each 0.27734375 wide and 0.03125 tall (0.27734375 x 1024 =
    // 284, 0.03125 x 1024 = 32), in a left column at 0.0 and a right one at 0.28125.
    uint32_t uiId;
    float fLeft, fTop, fRight, fBottom;
};
// Thirteen records, ids 839 to 851, added by Init.
constexpr ChipRecord kStartupChips[] = {
    {839, 0.0f, 0.21875f, 0.27734375f, 0.25f},       {840, 0.0f, 0.1875f, 0.27734375f, 0.21875f},
    {841, 0.28125f, 0.1875f, 0.55859375f, 0.21875f}, {842, 0.0f, 0.03125f, 0.27734375f, 0.0625f},
    {843, 0.28125f, 0.03125f, 0.55859375f, 0.0625f}, {844, 0.0f, 0.0625f, 0.27734375f, 0.09375f},
    {845, 0.28125f, 0.0625f, 0.55859375f, 0.09375f}, {846, 0.0f, 0.09375f, 0.27734375f, 0.125f},
    {847, 0.28125f, 0.09375f, 0.55859375f, 0.125f},  {848, 0.0f, 0.125f, 0.27734375f, 0.15625f},
    {849, 0.28125f, 0.125f, 0.55859375f, 0.15625f},  {850, 0.0f, 0.15625f, 0.27734375f, 0.1875f},
    {851, 0.28125f, 0.15625f, 0.55859375f, 0.1875f},
};

// Calls fn on the singleton only when it exists. A missing manager makes the step a no-op rather
// than an error, which the teardown steps below rely on.
template <class T, class F>
void With(F fn)
{
    if (T* pkManager = T::GetInstance())
        fn(*pkManager);
}

void ReleaseTitleBanks()
{
    With<CUIManager>(
        [](CUIManager& kUI)
        {
            for (int32_t iBank : kTitleReleasedBanks)
                kUI.ReleaseTextureBank(iBank);
        });
}

// Set to black at start-up and again at the end of each FullReset.
void SetDefaultBackgroundColor()
{
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->SetBackgroundColor(NiColor(0.0f, 0.0f, 0.0f));
}

// Null when there is no UI manager or it has no such screen.
CUIBase* GetScreen(int32_t iScreenId)
{
    CUIManager* pkUI = CUIManager::GetInstance();
    return pkUI ? pkUI->GetScreen(iScreenId) : nullptr;
}

// Blocks until the file loader is idle, but only when the loader exists and is set up. FullReset
// calls it before releasing shadows and scene data, so no load is in flight during that teardown.
void WaitForLoader()
{
    if (CFileManager* pkLoader = CFileManager::GetInstance(); pkLoader && pkLoader->IsSetUp())
        pkLoader->WaitUntilIdle();
}
} // namespace

// Ids outside 0 to GAME_PART_COUNT - 1 are ignored; a null factory clears the slot.
void SetGamePartFactory(GamePartId eId, GamePartFactory pfnFactory)
{
    if (eId >= 0 && eId < GAME_PART_COUNT)
        g_apfnPartFactories[eId] = pfnFactory;
}

GamePartFactory GetGamePartFactory(GamePartId eId)
{
    return eId >= 0 && eId < GAME_PART_COUNT ? g_apfnPartFactories[eId] : nullptr;
}

// Only task id 0 makes a main task; any other id gives null, and the other two arguments are not
// used.
CGameTaskBase* CreateTaskById(int32_t iTaskId, int32_t, int32_t)
{
    return iTaskId == 0 ? new CGameMain : nullptr;
}

// Each registered factory is called once here; a factory registered later does not affect this
// instance.
CGameMain::CGameMain(const GameTaskGroups* pkGroups) : CGameTaskBase(TASK_ALL, pkGroups)
{
    for (int32_t i = 0; i < GAME_PART_COUNT; ++i)
        if (GamePartFactory pfnFactory = g_apfnPartFactories[i])
            m_apkParts[i] = pfnFactory();
}

CGameMain::~CGameMain()
{
    // Releases banks 6, 2 and 1, three of the banks Init loads.
    With<CUIManager>(
        [](CUIManager& kUI)
        {
            for (int32_t iBank : {6, 2, 1})
                kUI.ReleaseTextureBank(iBank);
        });
    // Only these five slots are deleted, and each is set to null after its delete.
    for (int32_t iPart :
         {GAME_PART_MISSION, GAME_PART_EVENT, GAME_PART_ACTION, GAME_PART_TITLE, GAME_PART_RESULT})
    {
        delete m_apkParts[iPart];
        m_apkParts[iPart] = nullptr;
    }
}

CGamePartBase* CGameMain::GetPart(int32_t iPart) const
{
    return iPart >= 0 && iPart < GAME_PART_COUNT ? m_apkParts[iPart] : nullptr;
}

bool CGameMain::Init()
{
    // The background is set before the base Init runs.
    SetDefaultBackgroundColor();
    CGameTaskBase::Init();

    // Camera prototypes are registered through the character-task hook before the parts are reset.
    CallCharacterTaskHook(GetCharacterTaskHooks().pfnRegisterGameCameraPrototypes);

    // The result part is not reset here; FullReset resets it.
    for (int32_t iPart : {GAME_PART_TITLE, GAME_PART_ACTION, GAME_PART_EVENT, GAME_PART_MISSION})
        if (CGamePartBase* pkPart = m_apkParts[iPart])
            pkPart->Reset();

    With<CUIManager>(
        [](CUIManager& kUI)
        {
            for (int32_t iBank : {1, 2, 6, 24})
                kUI.LoadTextureBank(iBank, false);
            // Bank 25 is the only one loaded with true.
            kUI.LoadTextureBank(25, true);
            kUI.LoadTextureBank(26, false);
        });

    if (CUIChipUVMT* pkChips = CUIChipUVMT::GetInstance())
        for (const ChipRecord& kChip : kStartupChips)
            pkChips->AddRecord(kChip.uiId, kChip.fLeft, kChip.fTop, kChip.fRight, kChip.fBottom,
                               284, 32);

    // Starts loading the action-script data that IsEveryManagerLoaded later waits for through
    // IsPackReady and HasFailed.
    if (CAsData* pkData = CAsData::GetInstance())
        pkData->BeginLoad();
    return true;
}

bool CGameMain::Update()
{
    // While any loading phase is set, no part updates and no requests are handled.
    if (m_ucLoadingPhase != LOADING_NONE)
    {
        UpdateLoading();
        return true;
    }
    if (m_iState < 0 || m_iState >= GAME_PART_COUNT)
        return true;

    CGamePartBase* pkPart = m_apkParts[m_iState];
    // Play time is counted before the part updates, for the event and mission parts and for the
    // action part unless the no-play-time screen exists. The title and result parts never count
    // it.
    const bool bCountsPlayTime = m_iState == GAME_PART_EVENT || m_iState == GAME_PART_MISSION ||
                                 (m_iState == GAME_PART_ACTION && !GetScreen(kNoPlayTimeScreenId));
    if (bCountsPlayTime)
        CountPlayTime();
    const bool bResult = pkPart ? pkPart->Update() : true;
    if (!pkPart)
        return bResult;

    // Only the first request bit in the table's order is acted on this frame.
    uint32_t& uiRequests = pkPart->m_uiRequests;
    // Title, event and mission clear only the bit they act on, so other pending bits act on later
    // frames. Action clears the low five bits on any transition, dropping its other pending
    // requests. Example: action requests 0x6 go to the result part and leave 0.
    switch (m_iState)
    {
    case GAME_PART_TITLE:
        if (uiRequests & 1)
        {
            uiRequests &= ~1u;
            // This is the only transition that enters its part with argument 1.
            Switch(0, GAME_PART_ACTION, 1);
        }
        else if (uiRequests & 2)
        {
            uiRequests &= ~2u;
            Switch(0, GAME_PART_EVENT, 0);
        }
        break;
    case GAME_PART_ACTION:
        if (uiRequests & 2)
        {
            uiRequests &= ~0x1Fu;
            // Leaving action for result uses leave argument 1; the other action transitions use 0.
            Switch(1, GAME_PART_RESULT, 0);
        }
        else if (uiRequests & 1)
        {
            uiRequests &= ~0x1Fu;
            Switch(0, GAME_PART_EVENT, 0);
        }
        else if (uiRequests & 4)
        {
            uiRequests &= ~0x1Fu;
            Switch(0, GAME_PART_MISSION, 0);
        }
        else if (uiRequests & 8)
        {
            uiRequests &= ~0x1Fu;
            // The action part is left directly instead of through Switch. Setting m_iState
            // afterwards only names the title without entering it.
            pkPart->Leave(1);
            ReleaseTitleBanks();
            // The loading phase that the full reset begins enters the title
            // when it ends: entering it here as well would enter it twice.
            FullReset();
            m_iState = GAME_PART_TITLE;
        }
        break;
    case GAME_PART_EVENT:
        if (uiRequests & 1)
        {
            uiRequests &= ~1u;
            Switch(0, GAME_PART_ACTION, 0);
        }
        else if (uiRequests & 2)
        {
            uiRequests &= ~2u;
            Switch(0, GAME_PART_RESULT, 0);
        }
        else if (uiRequests & 4)
        {
            uiRequests &= ~4u;
            Switch(0, GAME_PART_TITLE, 0);
        }
        break;
    case GAME_PART_RESULT:
        if (uiRequests & 1)
        {
            uiRequests &= ~1u;
            // The result part is left and FullReset starts the loading phase. m_iState stays on
            // the result part until UpdateLoading's EnterTitle moves it to the title.
            pkPart->Leave(0);
            FullReset();
        }
        break;
    case GAME_PART_MISSION:
        if (uiRequests & 1)
        {
            uiRequests &= ~1u;
            Switch(0, GAME_PART_ACTION, 0);
        }
        else if (uiRequests & 2)
        {
            uiRequests &= ~2u;
            Switch(0, GAME_PART_RESULT, 0);
        }
        break;
    default: break;
    }
    return bResult;
}

void CGameMain::Switch(int32_t iLeaveArgument, int32_t iNextState, int32_t iEnterArgument)
{
    // m_iState must be in range, since it indexes m_apkParts unchecked; Update calls this only
    // after its range test. A null part is skipped on either side, but the state still changes.
    if (CGamePartBase* pkPart = m_apkParts[m_iState])
        pkPart->Leave(iLeaveArgument);
    m_iState = iNextState;
    if (CGamePartBase* pkPart = m_apkParts[m_iState])
        pkPart->Enter(iEnterArgument);
}

void CGameMain::CountPlayTime()
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    // A missing record or a zero second tick leaves both counters unchanged.
    if (!pkRecord || pkRecord->GetSecondTick() == 0)
        return;
    const int64_t llTick = pkRecord->GetSecondTick();
    auto Add = [llTick](int32_t iCounter)
    {
        // Summed in 64 bits and capped at kMaxPlaySeconds, so a counter at kMaxPlaySeconds - 2
        // with a tick of 5 stops at kMaxPlaySeconds instead of overflowing.
        const int64_t llSum = int64_t(iCounter) + llTick;
        return int32_t(llSum > kMaxPlaySeconds ? kMaxPlaySeconds : llSum);
    };
    pkRecord->SetChapterPlayTime(Add(pkRecord->GetChapterPlayTime()));
    pkRecord->SetTotalPlayTime(Add(pkRecord->GetTotalPlayTime()));
}

bool CGameMain::IsEveryManagerLoaded()
{
    // Tested in this order; the first that is not ready ends the test, so
    // the later steps run only once the earlier managers are done.
    // The level is ready when its object data is loaded or none was asked.
    if (CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance(); pkLevel)
        if (const int32_t iState = pkLevel->GetLoadState();
            iState != CPhysXLevelManager::LOAD_DONE && iState != CPhysXLevelManager::LOAD_NONE)
            return false;
    // A manager that does not exist counts as loaded, so only existing managers are waited for.
    if (CItemModelManager* pkModels = CItemModelManager::GetInstance();
        pkModels && !pkModels->IsLoaded())
        return false;
    if (CItemDataManager* pkItems = CItemDataManager::GetInstance();
        pkItems && !pkItems->IsLoaded())
        return false;
    if (CItemListManager* pkList = CItemListManager::GetInstance(); pkList && !pkList->IsLoaded())
        return false;
    if (CItemLayoutManager* pkLayout = CItemLayoutManager::GetInstance();
        pkLayout && pkLayout->GetLoadState() != CItemLayoutManager::LOAD_DONE)
        return false;
    if (CBattleAIManager* pkBattle = CBattleAIManager::GetInstance();
        pkBattle && !pkBattle->IsLoaded())
        return false;
    if (CAccessoryDataManager* pkAccessories = CAccessoryDataManager::GetInstance();
        pkAccessories && !pkAccessories->IsLoaded())
        return false;
    // The character-task hook is called on every poll that gets this far and must itself report
    // ready.
    if (auto pfnReady = GetCharacterTaskHooks().pfnUpdateAndCheckReady; pfnReady && !pfnReady())
        return false;
    if (CAsData* pkData = CAsData::GetInstance())
    {
        // A pack that can never arrive ends the start here; the loader has
        // reported the missing file already.
        if (pkData->HasFailed())
            throw vyFatalException("");
        if (!pkData->IsPackReady())
            return false;
    }
    if (CEffectManager* pkEffects = CEffectManager::GetInstance())
    {
        // CompleteLoading runs on each poll that reaches it, before IsReady is asked.
        pkEffects->CompleteLoading();
        if (!pkEffects->IsReady())
            return false;
    }
    return true;
}

void CGameMain::UpdateLoading()
{
    CUIManager* pkUI = CUIManager::GetInstance();
    // While the UI's texture banks are still settling, nothing happens, not even the phase change.
    if (pkUI && !pkUI->AreTextureBanksSettled())
        return;
    CUIBase* pkLoading = nullptr;
    if (pkUI)
    {
        // The loading screen is created and opened only while the phase is still LOADING_BEGIN;
        // later frames just update it.
        if (m_ucLoadingPhase == LOADING_BEGIN)
        {
            if ((pkLoading = pkUI->GetOrCreateScreen(kLoadingScreenId)))
            {
                pkLoading->SetState(CUIBase::STATE_ACTIVE);
                pkLoading->Open();
            }
        }
        pkLoading = pkUI->GetScreen(kLoadingScreenId);
        if (pkLoading)
            pkLoading->Update();
    }
    // From here on the phase is LOADING_WAIT, so a frame that still finds a manager busy does not
    // reopen the screen. Without a UI manager the wait still runs; only the screen is skipped.
    m_ucLoadingPhase = LOADING_WAIT;

    if (!IsEveryManagerLoaded())
        return;
    // The phase is cleared before EnterTitle, so from the next frame Update and Draw take the part
    // path again.
    m_ucLoadingPhase = LOADING_NONE;
    if (pkLoading)
        pkLoading->SetState(CUIBase::STATE_OFF);
    // A manager that never reports its data would hold the game on the
    // loading screen for good: the log says when the wait is over.
    GameLog("main task: every manager loaded, entering the title");
    EnterTitle();
}

void CGameMain::EnterTitle()
{
    // The state is set even when no title part exists; Enter is then skipped.
    m_iState = GAME_PART_TITLE;
    if (CGamePartBase* pkTitle = m_apkParts[GAME_PART_TITLE])
        pkTitle->Enter(0);
}

bool CGameMain::Draw()
{
    // While loading, or when the current slot has no part, only the fade and UI are drawn; an
    // out-of-range state draws nothing.
    if (m_ucLoadingPhase != LOADING_NONE)
        return DrawLoading();
    if (m_iState < 0 || m_iState >= GAME_PART_COUNT)
        return true;
    if (CGamePartBase* pkPart = m_apkParts[m_iState])
        return pkPart->Draw();
    // No part yet: the scene root and the fade alone.
    return DrawLoading();
}

bool CGameMain::DrawLoading()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return true;
    CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance();

    // A frame is begun only when none is open, so a frame already begun elsewhere is reused.
    if (pkRenderer->GetFrameState() == NiRenderer::FRAMESTATE_OUTSIDE_FRAME)
        pkRenderer->BeginFrame();
    if (pkScene)
        pkScene->BeginCaptureTarget();
    const uint32_t uiFrameState = pkRenderer->GetFrameState();
    const bool bInFrame = uiFrameState == NiRenderer::FRAMESTATE_INSIDE_FRAME ||
                          uiFrameState == NiRenderer::FRAMESTATE_INSIDE_OFFSCREEN_FRAME ||
                          uiFrameState == NiRenderer::FRAMESTATE_INTERNAL_FRAME;
    // Inside a frame, drawing moves to default render target group 0 when another group is active
    // or the frame is internal.
    if (bInFrame && (pkRenderer->IsRenderTargetGroupActive() ||
                     uiFrameState == NiRenderer::FRAMESTATE_INTERNAL_FRAME))
        pkRenderer->BeginUsingDefaultRenderTargetGroup(0);

    // The fade is drawn before the UI, so the UI lies over it.
    if (CScreenFade* pkFade = CScreenFade::GetInstance())
        pkFade->Draw(pkRenderer);
    if (CUIManager* pkUI = CUIManager::GetInstance())
        pkUI->Draw(pkRenderer);
    if (pkScene)
        pkScene->FinishScene();

    // Each closing step runs only from the state that calls for it, so it is skipped when an
    // earlier step did not bring the renderer there.
    if (pkRenderer->GetFrameState() == NiRenderer::FRAMESTATE_INSIDE_FRAME)
        pkRenderer->EndFrame();
    if (pkRenderer->GetFrameState() == NiRenderer::FRAMESTATE_WAITING_FOR_DISPLAY)
        pkRenderer->DisplayFrame();
    return true;
}

bool CGameMain::CanQuitToTitle()
{
    // Quitting needs an idle save, a loading screen that is absent or off, and a script manager
    // that is not busy; a missing script manager counts as idle.
    if (GetSaveOperation() != SAVE_OP_IDLE)
        return false;
    if (CUIBase* pkLoading = GetScreen(kLoadingScreenId);
        pkLoading && pkLoading->GetState() != CUIBase::STATE_OFF)
        return false;
    CScriptManager* pkScripts = CScriptManager::GetInstance();
    return !pkScripts || !pkScripts->IsBusy();
}

void CGameMain::RequestQuitToTitle()
{
    // Clearing the title's start parameters is what sets this apart from QuitToTitle.
    if (CGamePartBase* pkTitle = m_apkParts[GAME_PART_TITLE])
        pkTitle->ClearStartParameters();
    QuitToTitle();
}

void CGameMain::QuitToTitle()
{
    if (m_iState >= 0 && m_iState < GAME_PART_COUNT)
    {
        if (CGamePartBase* pkPart = m_apkParts[m_iState])
        {
            // The low eight request bits are cleared so the part's pending requests do not act
            // after the reset.
            pkPart->m_uiRequests &= ~0xFFu;
            // Only the action part is left with argument 1 and has its play state cleared.
            if (m_iState == GAME_PART_ACTION)
            {
                pkPart->Leave(1);
                pkPart->ClearPlayState();
            }
            else
            {
                pkPart->Leave(0);
            }
        }
    }
    With<CAsManager>([](CAsManager& k) { k.EndPlay(); });
    // Sounds are destroyed, music is reset and the mute bits are cleared, all only when a sound
    // manager exists.
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
    {
        pkSound->DestroyAll();
        if (CBgmPlayer* pkMusic = pkSound->Music())
            pkMusic->Reset();
        pkSound->muteBits = 0;
    }
    ReleaseTitleBanks();
    if (CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance())
    {
        pkScene->ResetDepthOfField();
        pkScene->SetScreenTint(0, 0.0f);
        pkScene->SetPostFlags(0);
    }
    With<CEffectManager>([](CEffectManager& k) { k.SetLightEffectsVisible(true); });
    With<CPhysXLevelManager>(
        [](CPhysXLevelManager& k)
        {
            if (NiNode* pkNode = k.GetSceneNode())
                pkNode->SetAppCulled(false);
            k.EndPlay();
        });
    // m_iState is not changed here: FullReset starts the loading phase, Update does not reach the
    // parts while loading, and UpdateLoading enters the title at its end.
    SetGameClockRunning(true);
    FullReset();
}

void CGameMain::FullReset()
{
    // Balloons are cleared before the loader wait; the map shadow is released after it.
    With<CBalloonManager>([](CBalloonManager& k) { k.Clear(); });
    WaitForLoader();
    With<CShadowManager>([](CShadowManager& k) { k.ReleaseMapShadow(); });

    NiNode* pkSceneNode = GetGameSceneRootNode();
    // The light step runs in order: the scene root leaves the main light, the character root joins
    // the lights, the scene root leaves all lights, and the lights under the map root are removed.
    // A missing hook or map passes null.
    With<CLightManager>(
        [pkSceneNode](CLightManager& k)
        {
            auto pfnCharacterRoot = GetCharacterTaskHooks().pfnGetCharacterRootNode;
            CMapManager* pkMap = CMapManager::GetInstance();
            k.DetachFromMainLight(pkSceneNode);
            k.IncludeInLights(pfnCharacterRoot ? pfnCharacterRoot() : nullptr);
            k.DetachFromAllLights(pkSceneNode);
            k.RemoveLightsInTree(pkMap ? pkMap->GetMapRootNode() : nullptr);
        });
    With<CItemEntitySpawner>([](CItemEntitySpawner& k) { k.ClearAll(); });
    // The level is destroyed after its item entities are cleared and before the managers are
    // reset, then created again further on.
    CPhysXLevelManager::Destroy();

    With<CAIManager>([](CAIManager& k) { k.Reset(); });
    With<CMapManager>([](CMapManager& k) { k.Reset(); });
    With<CAsManager>([](CAsManager& k) { k.Reset(); });
    const CharacterTaskHooks& kCharacters = GetCharacterTaskHooks();
    CallCharacterTaskHook(kCharacters.pfnDeleteAllCharacters);
    CallCharacterTaskHook(kCharacters.pfnSetDefaultLodThresholds);
    With<CEffectManager>([](CEffectManager& k) { k.Reset(); });
    CallCharacterTaskHook(kCharacters.pfnResetCameraManager, 0);
    With<CPathManager>([](CPathManager& k) { k.Reset(); });
    With<CWeaponDataManager>([](CWeaponDataManager& k) { k.Reset(); });
    With<CWeaponManager>([](CWeaponManager& k) { k.Reset(); });
    With<CAccessoryManager>([](CAccessoryManager& k) { k.Reset(); });
    if (CBattleController* pkBattle = GetBattleController())
        pkBattle->Reset();
    if (CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance())
        pkScene->SetScreenTint(0, 0.0f);
    With<CItemModelManager>([](CItemModelManager& k) { k.Reset(); });

    // The new level loads its dynamic object list; IsEveryManagerLoaded then waits for its load
    // state to become done.
    if (CPhysXLevelManager* pkLevel = CPhysXLevelManager::Create())
    {
        pkLevel->Init(GetGameSceneWorldNode());
        pkLevel->LoadDynamicObjectList();
    }
    CallCharacterTaskHook(kCharacters.pfnCreateWholePhysXCallback);
    With<CAsManager>([](CAsManager& k) { k.ResetLocationState(); });
    With<CPartnerManager>([](CPartnerManager& k) { k.Reset(); });

    // The title part is not reset here; Init resets it.
    for (int32_t iPart : {GAME_PART_ACTION, GAME_PART_EVENT, GAME_PART_RESULT, GAME_PART_MISSION})
        if (CGamePartBase* pkPart = m_apkParts[iPart])
            pkPart->Reset();
    SetDefaultBackgroundColor();
    // Set last, so the next Update runs UpdateLoading, which opens the loading screen and enters
    // the title once everything is loaded.
    m_ucLoadingPhase = LOADING_BEGIN;
}
