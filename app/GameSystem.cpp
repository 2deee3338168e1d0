/*
 * Implements the single game system and its frame loop. CreateGameSystem makes one
 * CGameSystemWin32 and records it as both the Win32 and the current system. The constructor makes
 * the frame limiter, input, screen metrics, game-state record, loader and scene root. Init then
 * brings up the renderer, input, language, sound, fonts, text, scene, world state and scripts, and
 * starts task 0. The destructor tears these down in its own order. Run handles one window message
 * per pass and runs a frame only when no message waits. Each frame runs update, draw, sound and
 * platform work, then switches task when the update returns false.
 */
#include "app/GameSystem.h"

#include <cstring>

#include "Src/InputSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySnd.h"
#include "Src/VeylithLite/vySteam.h"
#include "app/GameSceneRoot.h"
#include "app/MouseCursor.h"
#include "app/ShaderFolders.h"
#include "app/gamedata/FrameLimiter.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "app/gamedata/SceneGraphUtils.h"
#include "app/gamedata/WorldState.h"
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiSystem.h"
#include "engine/core/system/NiTList.h"
#include "physics/level/PhysXLevelManager.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "platform/SoundManager.h"
#include "script/ScriptManager.h"
#include "sdk/crt/crt_rand.h"
#include "sdk/win32/win32_files.h"
#include "ui/framework/UIButtonMasks.h"
#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextMeasure.h"
#include "ui/framework/text/TextRenderer.h"

using namespace win32;

namespace
{
// Both pointers are set together by CreateGameSystem and cleared together by DestroyGameSystem.
CGameSystemWin32* g_pkGameSystem = nullptr;
CGameSystem* g_pkCurrentSystem = nullptr;

// The engine's shared list-node pool is filled once at start-up, so that
// engine lists take no nodes from the heap during play.
constexpr uint32_t kListNodePrefill = 61440;

// The engine input system's parameters: the axis range and the value the
// input layer keeps.
constexpr int32_t kAxisLow = -100;
constexpr int32_t kAxisHigh = 100;
constexpr uint32_t kInputValue = 80;

// The "Language" setting's loader language folders (indices of the loader's
// table) and UI languages.
struct LanguageChoice
{
    int32_t iUILanguage;
    uint32_t uiLoaderLanguage;
};
LanguageChoice ChooseLanguage(int32_t iSetting)
{
    // Setting 1 gives UI language 2 and loader language 5, setting 2 gives 3 and 4, and any other
    // value gives 1 and 2. That includes -1, which Init passes when there are no system settings.
    if (iSetting == 1)
        return {2, 5}; // "FR/"
    if (iSetting == 2)
        return {3, 4}; // "GE/"
    return {1, 2};     // "US/"
}

void WaitForFonts(CTextRenderer* pkText)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    while (!pkText->IsLoadingSettled())
    {
        // The event count is read before this round's pump and update, and that count is what the
        // wait below is given.
        const uint64_t ullSeen = pkLoader ? pkLoader->Access().Events() : 0;
        if (pkLoader)
            pkLoader->Pump();
        pkText->UpdateLoading();
        if (pkText->IsLoadingSettled())
            break;
        // Without a loader nothing would ever arrive.
        if (!pkLoader)
            break;
        pkLoader->Access().WaitForEvent(ullSeen);
    }
}
} // namespace

// ------------------------------------------------------------ lifetime

CGameSystemWin32* CreateGameSystem()
{
    // A second call leaves the one game system current.
    if (g_pkGameSystem)
        return nullptr;
    // The new system becomes current at once, so GetCurrentGameSystem works while its
    // constructor's services and Init run.
    g_pkGameSystem = new CGameSystemWin32;
    g_pkCurrentSystem = g_pkGameSystem;
    return g_pkGameSystem;
}

void DestroyGameSystem()
{
    CGameSystemWin32* pkSystem = g_pkGameSystem;
    // Deleting a null pointer does nothing, so a call with no system only clears the two globals.
    delete pkSystem;
    g_pkGameSystem = nullptr;
    g_pkCurrentSystem = nullptr;
}

CGameSystem* GetCurrentGameSystem()
{
    return g_pkCurrentSystem;
}

CGameSystemWin32* GetGameSystemWin32()
{
    return g_pkGameSystem;
}

CGameSystem::CGameSystem()
{
    m_pkFrameLimiter = FrameLimiter::Create();
    m_pkInput = new InputSystem;
    InputSystem::SetInstance(m_pkInput);
    CreateScreenMetrics();
    CreateGameStateRecord();
    CFileManager::Create();
    CGameSceneRoot::Create();
}

CGameSystem::~CGameSystem()
{
    // The task reference is dropped first, while the services after it still exist.
    m_spTask = nullptr;
    ReleaseAlphaTagNames();
    CFileManager::Destroy();
    CScriptManager::Destroy();
    CGameSceneRoot::Destroy();
    DestroyWorldState();
    CGameText::Destroy();
    InputSystem::SetInstance(nullptr);
    delete m_pkInput;
    m_pkInput = nullptr;
    DestroyTextRenderer();
    DestroyShaderFolders();
    if (m_spRenderer)
        m_spRenderer->SetSorter(nullptr);
    m_spRenderer = nullptr;
    // The limiter is destroyed only if the global instance is still the one this system created.
    if (FrameLimiter::GetInstance() == m_pkFrameLimiter)
        FrameLimiter::Destroy();
    m_pkFrameLimiter = nullptr;
    DestroyScreenMetrics();
    DestroyGameStateRecord();
    CSoundManager::Destroy();
    // The image-file converter that Init installed is replaced by a plain pixel converter.
    NiPixelConverter::SetPixelConverter(new NiPixelConverter);
    if (CAchievement* pkAchievements = CAchievement::GetInstance())
    {
        // The instance is cleared before the delete, so GetInstance never returns the object being
        // deleted.
        CAchievement::SetInstance(nullptr);
        delete pkAchievements;
    }
}

bool CGameSystem::Init()
{
    {
        // The list is local to this block, so all the nodes go back to the pool before any service
        // starts.
        NiTPointerList<void*> kPrefill;
        for (uint32_t i = 0; i < kListNodePrefill; ++i)
            kPrefill.AddHead(nullptr);
        kPrefill.RemoveAll();
    }

    const vyPlatformSystem& kPlatform = vyGetPlatform();
    const vyConfigVid* pkVideo = kPlatform.video ? &kPlatform.video->settings : nullptr;
    // Without video settings the renderer is 1280 by 720, full screen.
    CreateRenderer(pkVideo ? uint32_t(pkVideo->width) : 1280u,
                   pkVideo ? uint32_t(pkVideo->height) : 720u,
                   pkVideo ? pkVideo->fullScreen : true);
    CreateInput();

    if (CFileManager* pkLoader = CFileManager::GetInstance())
    {
        const int32_t iSetting = kPlatform.systemSettings ? kPlatform.systemSettings->language : -1;
        const LanguageChoice kChoice = ChooseLanguage(iSetting);
        SetUILanguage(kChoice.iUILanguage);
        pkLoader->SetLanguage(kChoice.uiLoaderLanguage);
    }

    if (CSoundManager* pkSound = CSoundManager::Create())
        pkSound->InitDriver();
    NiCloningProcess::SetDefaultCopyType(NiCloningProcess::COPY_EXACT);
    NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
    SetUpShaderFolders();
    // Only the low 16 bits of the performance counter seed the generator.
    crt::srand(GetPerformanceCounterLow() & 0xFFFF);
    if (m_pkFrameLimiter)
        m_pkFrameLimiter->Reset();
    m_dLastPlaySecond = 0.0;

    if (CTextRenderer* pkText = CreateTextRenderer())
    {
        pkText->LoadFonts("$/Font/FontDatabase", "$/Font/FontTexture.nif");
        // Init blocks here until the font loading settles (or there is no loader), before any game
        // text loads.
        WaitForFonts(pkText);
    }
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->LoadNickNames();
    if (CGameText* pkText = CGameText::Create())
        pkText->Load();
    if (CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance())
        pkScene->Init();
    CreateWorldState();
    if (WorldState* pkWorld = GetWorldState())
        pkWorld->Reset();
    if (CScriptManager* pkScripts = CScriptManager::Create())
        pkScripts->Init();
    CreateAlphaTagNames();
    if (!CAchievement::GetInstance())
        CAchievement::SetInstance(new CAchievement);

    // Task 0 is the first task, and Init's result is whatever its Init returns.
    m_spTask = CreateTaskById(0);
    return StartTask();
}

bool CGameSystem::StartTask()
{
    // StartTask returns false when there is no task.
    return m_spTask ? m_spTask->Init() : false;
}

bool CGameSystem::RunFrame()
{
    // A frame that is not due yet does nothing and still reports success.
    if (m_pkFrameLimiter && !m_pkFrameLimiter->IsFrameDue())
        return true;
    const bool bRunning = Update();
    // The draw, the sound service and the platform frame run even when the update asked for a task
    // switch.
    Draw();
    SndService();
    if (vyVideoCard* pkVideo = vyGetPlatform().video)
        pkVideo->PlatformFrame();
    if (!bRunning)
        SwitchTask();
    return true;
}

bool CGameSystem::Update()
{
    if (m_pkCursor)
        m_pkCursor->Update();
    // Only the cursor updates while the window is inactive or the store overlay is up. Input,
    // loading, sound and the second tick all wait.
    if (!IsGameActive() || IsStoreOverlayActive())
        return true;
    if (m_pkInput)
        m_pkInput->Update();
    if (CTextRenderer* pkText = GetTextRenderer())
        pkText->UpdateLoading();
    // A task that wants to end makes the update return false before the loader, physics loads and
    // sound are pumped.
    if (m_spTask && m_spTask->WantsToEnd())
        return false;
    if (CFileManager* pkLoader = CFileManager::GetInstance(); pkLoader && pkLoader->IsSetUp())
        pkLoader->Pump();
    if (CPhysXLoadManager* pkPhysicsLoads = CPhysXLoadManager::GetInstance())
        pkPhysicsLoads->Pump();
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->Update();

    // The tick keeps its phase: a stall is counted second by second on the
    // following updates.
    if (GameStateRecord* pkRecord = GetGameStateRecord())
    {
        const double dNow = GetPerformanceClockSeconds();
        // m_dLastPlaySecond moves by exactly one second per tick. With a last second of 1.0 and a
        // clock of 3.5, two updates tick (the last second goes to 2.0, then 3.0), and the third,
        // at 0.5 past, does not.
        if (dNow - m_dLastPlaySecond >= 1.0)
        {
            pkRecord->SetSecondTick(1);
            m_dLastPlaySecond += 1.0;
        }
        else
        {
            pkRecord->SetSecondTick(0);
        }
    }
    return m_spTask ? m_spTask->Update() : true;
}

bool CGameSystem::Draw()
{
    if (m_spTask)
        m_spTask->Draw();
    return true;
}

bool CGameSystem::SwitchTask()
{
    // A task that wants to end, or a next id of -1, leaves the current task in place; StartTask
    // then initialises whichever task is current.
    if (m_spTask && !m_spTask->WantsToEnd())
    {
        const int32_t iNext = m_spTask->GetNextTaskId();
        if (iNext != -1)
            m_spTask = CreateTaskById(iNext);
    }
    StartTask();
    return true;
}

// ------------------------------------------------------------ Win32

CGameSystemWin32::CGameSystemWin32() : m_spWindow(new CGameWindow) {}

CGameSystemWin32::~CGameSystemWin32()
{
    // The window goes first (its end posts the quit message), then the
    // cursor; the base tears the services down.
    m_spWindow.reset();
    // The base destructor runs after this body, so the services are torn down with the window and
    // cursor already gone.
    delete m_pkCursor;
    m_pkCursor = nullptr;
}

bool CGameSystemWin32::Init()
{
    GameWindowDesc kDesc;
    kDesc.kClassName = kGameWindowClass;
    kDesc.kCaption = kGameTitle;
    kDesc.iX = 0;
    kDesc.iY = 0;
    // When the window fails, none of the cursor, loader or base set-up runs.
    if (!m_spWindow->Create(kDesc))
        return false;

    m_pkCursor = CMouseCursor::Create(m_spWindow->GetHandle());
    if (m_pkCursor)
        m_pkCursor->Init();
    if (CFileManager* pkLoader = CFileManager::GetInstance())
        pkLoader->Setup(1, "", 3, 0);
    // The engine file hooks are registered before the base Init, which creates the renderer and
    // loads the fonts and text.
    RegisterEngineFileHooks();
    return CGameSystem::Init();
}

bool CGameSystemWin32::Run()
{
    for (;;)
    {
        MSG kMessage;
        // One message is handled per pass, so the queue is emptied before the next frame runs.
        if (PeekMessageW(&kMessage, nullptr, 0, 0, PM_REMOVE))
        {
            if (kMessage.message == WM_QUIT)
                break;
            TranslateMessage(&kMessage);
            DispatchMessageW(&kMessage);
        }
        else if (!RunFrame())
        {
            break;
        }
    }
    // RunFrame always returns true, so in practice only WM_QUIT ends the loop.
    return true;
}

bool CGameSystemWin32::IsGameActive()
{
    return m_spWindow->IsActive();
}

bool CGameSystemWin32::CreateInput()
{
    // The parameters live only for the Init call and are deleted whether or not it succeeds.
    auto* pkParams = new NiDI8InputSystem::DI8CreateParams;
    pkParams->renderer = m_spRenderer;
    pkParams->axisLow = kAxisLow;
    pkParams->axisHigh = kAxisHigh;
    pkParams->instance = GetModuleHandleA(nullptr);
    pkParams->window = m_spWindow->GetHandle();
    pkParams->gamePadFlags = 0;
    // With no input object, creation counts as failed and the button masks are not set.
    const bool bCreated = m_pkInput && m_pkInput->Init(pkParams, kInputValue);
    delete pkParams;
    if (!bCreated)
        return false;
    SetUIButtonMasks(0x200, 0x2000800);
    SetButtonSwap(true);
    return true;
}

bool CGameSystemWin32::FileExists(const char* pcPath)
{
    if (!pcPath || !*pcPath)
        return false;
    // Only a trailing separator is dropped: the name itself stays whole.
    std::string kPath = pcPath;
    // A lone separator is kept, so "\\" stays "\\"; "Data\\" becomes "Data".
    while (kPath.size() > 1 && (kPath.back() == '\\' || kPath.back() == '/'))
        kPath.pop_back();
    WIN32_FIND_DATAA kFound;
    HANDLE hSearch = FindFirstFileA(kPath.c_str(), &kFound);
    if (hSearch == INVALID_HANDLE_VALUE)
        return false;
    FindClose(hSearch);
    // A match that is a file, not a folder, returns false.
    return (kFound.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
