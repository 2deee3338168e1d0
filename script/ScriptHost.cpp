/*
 * Implements the script host declared in ScriptHost.h. Start builds a master root once, from the
 * registered natives and the start script's definitions, and each run then works on a deep clone
 * of it. LoadScript goes through CompileScript, which tries the compiled file through
 * ReadCompiledFile and falls back to reading the source through ReadSource and compiling it. Both
 * reads are synchronous loader calls whose buffer and parse callbacks reach their destination
 * through a member pointer; the callback clears that pointer to signal a complete read. Update
 * steps the threads and turns a pending cancel request into the OnCancelEvent handler.
 * CScriptSystem adds ownership of the event scene and the loading-screen countdown.
 */
#include "script/ScriptHost.h"

#include <cstdio>
#include <cstring>

#include "app/gamedata/ScreenFade.h"
#include "platform/CFileManager.h"
#include "script/ScriptBinder.h"
#include "script/commands/EventSceneUtility.h"
#include "script/vm/VsAlloc.h"
#include "script/vm/VsCompiler.h"
#include "script/vm/VsPreprocessor.h"
#include "ui/framework/UIBase.h"
#include "ui/framework/UIManager.h"

namespace
{
// The script folder: the prefix of every script name.
char g_acScriptFolder[CScriptSystemBase::kFolderCapacity + 1] = {};

// The default debug output, used until SetDebugOutput installs another.
void WriteToStandardError(const char* pcText)
{
    std::fputs(pcText, stderr);
}
CScriptSystemBase::DebugOutput g_pfnDebugOutput = &WriteToStandardError;

// The loading screen stays up for this many decrementing updates after its request is cleared.
constexpr int kLoadingScreenId = 1;
constexpr int8_t kLoadingScreenFrames = 30;

// Null when there is no UI manager; every caller checks before use.
CUIBase* LoadingScreen()
{
    CUIManager* pkUI = CUIManager::GetInstance();
    return pkUI ? pkUI->GetScreen(kLoadingScreenId) : nullptr;
}
} // namespace

CScriptSystemBase* CScriptSystemBase::s_pkLoadingHost = nullptr;

// The folder buffer is process-wide, so constructing any host clears a folder set earlier. The
// first host becomes the loading host, and CScriptSystem's constructor then overrides that choice.
CScriptSystemBase::CScriptSystemBase() : m_pkMachine(std::make_unique<VsMachine>())
{
    m_pkMachine->SetOutput(&DiscardOutput);
    std::memset(g_acScriptFolder, 0, sizeof(g_acScriptFolder));
    if (!s_pkLoadingHost)
        s_pkLoadingHost = this;
}

// Each reference the host holds is dropped before the machine itself is destroyed. The loading
// host is cleared only when it is this host.
CScriptSystemBase::~CScriptSystemBase()
{
    m_pkIncludeTarget = nullptr;
    m_pkLoadedCode.reset();
    VsObjPoolFlush();
    m_spMasterRoot.Release();
    m_pkMachine.reset();
    if (s_pkLoadingHost == this)
        s_pkLoadingHost = nullptr;
}

void CScriptSystemBase::SetDebugOutput(DebugOutput pfnOutput)
{
    g_pfnDebugOutput = pfnOutput ? pfnOutput : &WriteToStandardError;
}

void CScriptSystemBase::WriteDebugOutput(const char* pcText)
{
    g_pfnDebugOutput(pcText);
}

// The buffer has kFolderCapacity + 1 bytes and is zeroed before the copy, so even a 255-character
// folder keeps its terminator, and a shorter folder leaves no tail of the old one.
void CScriptSystemBase::SetScriptFolder(const char* pcFolder)
{
    if (!pcFolder)
        return;
    const size_t uiLength = std::strlen(pcFolder);
    if (uiLength > kFolderCapacity)
        return;
    std::memset(g_acScriptFolder, 0, sizeof(g_acScriptFolder));
    std::memcpy(g_acScriptFolder, pcFolder, uiLength);
}

const char* CScriptSystemBase::GetScriptFolder()
{
    return g_acScriptFolder;
}

// --------------------------------------------------------------- start

void CScriptSystemBase::Start(bool bRunStartScript)
{
    // The master root is built only on the first Start: natives are registered, the start script
    // runs, and the resulting root is kept. Each later Start skips this and only makes a fresh
    // working copy.
    if (!m_spMasterRoot)
    {
        const VsHolder spRoot = m_pkMachine->GetRoot();
        RegisterHostNatives(spRoot);
        RegisterNatives();
        if (bRunStartScript)
            RunStartScript();
        m_spMasterRoot = m_pkMachine->GetRoot();
    }
    VsObjPoolFlush();
    FreshWorkingRoot();
    m_iState = SCRIPT_HOST_IDLE;
    m_pkMachine->SetOutput(&DiscardOutput);
}

void CScriptSystemBase::RunStartScript()
{
    VsCode kCode;
    // The start script's name is the folder followed by "Start".
    const std::string kFullName = std::string(g_acScriptFolder) + "Start";
    if (!CompileScript(kFullName.c_str(), kCode))
        return;
    m_pkMachine->ClearThreads();
    m_pkMachine->StartCode(VsHolder(new VsCodeValue(kCode)));
    // Passes of one step per thread until no thread is left; a start script
    // that waits for something only the game's frames would bring is
    // stopped rather than holding up the start forever.
    for (uint32_t uiPass = 0; !m_pkMachine->Step(1); ++uiPass)
    {
        // kStartScriptPassLimit is 1 << 22, which is 4194304 passes.
        if (uiPass >= kStartScriptPassLimit)
        {
            m_pkMachine->ReportError("Start: the start script did not end");
            m_pkMachine->ClearThreads();
            break;
        }
    }
}

// Replaces the machine's root with a deep clone, so a run's changes never reach the master. Before
// the first Start there is no master root and the root is left alone.
void CScriptSystemBase::FreshWorkingRoot()
{
    if (m_spMasterRoot)
        m_pkMachine->GetRoot() = m_spMasterRoot->DeepClone();
}

// --------------------------------------------------------------- loading

bool CScriptSystemBase::LoadScript(const char* pcName)
{
    if (!pcName)
        return false;
    const std::string kFullName = std::string(g_acScriptFolder) + pcName;
    // The previous code is dropped even if this load fails. A failure resets the pointer to null,
    // which makes RestartCode do nothing afterwards.
    m_pkLoadedCode = std::make_unique<VsCode>();
    char acTrace[320];
    std::snprintf(acTrace, sizeof(acTrace), "Load Script : %s\n", kFullName.c_str());
    DiscardOutput(acTrace);
    if (CompileScript(kFullName.c_str(), *m_pkLoadedCode))
    {
        m_pkMachine->ClearThreads();
        // The code is kept in m_pkLoadedCode so that RestartCode can start it again.
        m_pkMachine->StartCode(VsHolder(new VsCodeValue(*m_pkLoadedCode)));
        m_iState = SCRIPT_HOST_RUNNING;
        return true;
    }
    // The failure line names the script as given, not the full name with the folder.
    std::snprintf(acTrace, sizeof(acTrace), "<<< Script Load Failure !! (%s) >>>\n", pcName);
    WriteDebugOutput(acTrace);
    m_pkLoadedCode.reset();
    return false;
}

bool CScriptSystemBase::CompileScript(const char* pcFullName, VsCode& kCode)
{
    m_kLastError.clear();
    if (!pcFullName)
        return false;
    std::vector<uint8_t> kBytes;
    // A valid compiled file wins. A refused one only records why, and the source is tried next.
    if (ReadCompiledFile(pcFullName, kBytes))
    {
        std::string kWhy;
        if (kCode.LoadCompiled(kBytes.data(), kBytes.size(), &kWhy))
            return true;
        // A compiled file the checks refuse is no script: the source, when
        // there is one, stands in for it.
        m_kLastError = std::string(pcFullName) + ".sx: " + kWhy;
    }

    // The hook is set before compiling so that includes in the source are read through
    // ScriptIncludeLoader.
    ScriptIncludeHook = &ScriptIncludeLoader;
    std::u16string kSource;
    std::string kDataName;
    if (!VsIncludeDataName(pcFullName, g_acScriptFolder, kDataName) ||
        !ReadSource(kDataName, kSource))
    {
        // Nothing to compile: the load fails with the loader's report rather
        // than compiling an empty text.
        if (m_kLastError.empty())
            m_kLastError = "cannot read " + kDataName;
        else
            m_kLastError += "; cannot read " + kDataName;
        return false;
    }
    DiscardOutput("Compile Script...");
    VsCompiler kCompiler;
    // The lambda captures nothing, so it reaches kMessages only through this pointer. The pointer
    // is cleared after the compile so that later output never writes to a string that is gone.
    static thread_local std::string* s_pkCompileMessages = nullptr;
    std::string kMessages;
    s_pkCompileMessages = &kMessages;
    kCompiler.SetOutput(
        [](const char* pcText)
        {
            if (s_pkCompileMessages)
                s_pkCompileMessages->append(pcText);
        });
    const bool bCompiled = kCompiler.Compile(kSource, kCode, pcFullName);
    s_pkCompileMessages = nullptr;
    if (!bCompiled)
    {
        m_kLastError = kDataName + ":" + kMessages;
        return false;
    }
    // Also clears a compiled-file refusal when the source compiled in its place.
    m_kLastError.clear();
    DiscardOutput("done\n");
    return true;
}

bool CScriptSystemBase::ReadCompiledFile(const char* pcFullName, std::vector<uint8_t>& kOut)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pcFullName || !pkLoader)
        return false;
    const std::string kDataName = std::string(pcFullName) + ".sx";
    // The compiled form is optional: a script shipped as source only must not
    // raise the loader's not-found report for its missing compiled file.
    if (!pkLoader->DataExists(kDataName.c_str()))
        return false;
    // m_pkLoadTarget acts as the completion flag. ParseCompiled nulls it, so it is still set when
    // BufferCompiled refused the file or nothing was parsed, and the read then counts as failed.
    m_pkLoadTarget = &kOut;
    CCallBackObject<CScriptSystemBase> kCallback(this, &CScriptSystemBase::BufferCompiled,
                                                 &CScriptSystemBase::ParseCompiled);
    pkLoader->LoadNow(kDataName.c_str(), &kCallback, 0);
    const bool bRead = m_pkLoadTarget == nullptr;
    m_pkLoadTarget = nullptr;
    return bRead;
}

bool CScriptSystemBase::BufferCompiled(CFileRequest& kRecord)
{
    // Empty files and files over kMaxScriptBytes (16u << 20, which is 16777216 bytes) are refused
    // before any buffer is sized.
    if (!m_pkLoadTarget || kRecord.size == 0 || kRecord.size > kMaxScriptBytes)
        return false;
    // The loader writes straight into the vector's storage.
    m_pkLoadTarget->resize(kRecord.size);
    kRecord.buffer = m_pkLoadTarget->data();
    return true;
}

void CScriptSystemBase::ParseCompiled(CFileRequest& kRecord)
{
    if (!m_pkLoadTarget)
        return;
    // A short read keeps only the bytes that arrived.
    if (kRecord.readCount < m_pkLoadTarget->size())
        m_pkLoadTarget->resize(kRecord.readCount);
    m_pkLoadTarget = nullptr;
}

bool CScriptSystemBase::ScriptIncludeLoader(const std::string& kName, std::u16string& kOut)
{
    std::string kDataName;
    if (!VsIncludeDataName(kName, g_acScriptFolder, kDataName))
        return false;
    // A static hook has no host of its own, so it reads through the loading host.
    CScriptSystemBase* pkHost = s_pkLoadingHost;
    return pkHost && pkHost->ReadSource(kDataName, kOut);
}

bool CScriptSystemBase::ReadSource(const std::string& kDataName, std::u16string& kOut)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return false;
    // The include target is one for the process: an include read while
    // another is being filled (which a synchronous load cannot start) would
    // lose the outer one.
    std::u16string* pkOuter = m_pkIncludeTarget;
    m_pkIncludeTarget = &kOut;
    CCallBackObject<CScriptSystemBase> kCallback(this, &CScriptSystemBase::BufferInclude,
                                                 &CScriptSystemBase::ParseInclude);
    pkLoader->LoadNow(kDataName.c_str(), &kCallback, 0);
    const bool bRead = m_pkIncludeTarget == nullptr;
    m_pkIncludeTarget = pkOuter;
    return bRead;
}

bool CScriptSystemBase::BufferInclude(CFileRequest& kRecord)
{
    if (!m_pkIncludeTarget || kRecord.size == 0 || kRecord.size > kMaxScriptBytes)
        return false;
    // (size + 1) / 2 code units and a terminating zero; the bytes land
    // unchanged (little-endian UTF-16), so an odd last byte fills the low
    // half of the last unit.
    const size_t uiUnits = (size_t(kRecord.size) + 1) / 2;
    m_pkIncludeTarget->assign(uiUnits + 1, u'\0');
    kRecord.buffer = m_pkIncludeTarget->data();
    return true;
}

void CScriptSystemBase::ParseInclude(CFileRequest& kRecord)
{
    if (!m_pkIncludeTarget)
        return;
    // The terminating zero is not part of the text; a short read keeps
    // only the units that arrived.
    const size_t uiUnits = (size_t(kRecord.readCount) + 1) / 2;
    if (uiUnits < m_pkIncludeTarget->size())
        m_pkIncludeTarget->resize(uiUnits);
    m_pkIncludeTarget = nullptr;
}

// --------------------------------------------------------------- running

int CScriptSystemBase::Update()
{
    if (m_iState != SCRIPT_HOST_RUNNING)
        return 0;
    // A true result from Step means no thread is left, matching how RunStartScript's loop reads
    // it. A cancel request is acted on only in a frame that leaves threads running, and otherwise
    // stays set.
    if (m_pkMachine->Step(kStepBudget))
    {
        m_iState = SCRIPT_HOST_IDLE;
        return 0;
    }
    if (m_bCancelRequest)
    {
        m_bCancelRequest = false;
        StartCancelHandler();
    }
    return 0;
}

bool CScriptSystemBase::StartCancelHandler()
{
    // Every thread is ended even when no handler is found.
    m_pkMachine->ClearThreads();
    VsHolder& spRoot = m_pkMachine->GetRoot();
    VsHolder* pspHandler = spRoot ? spRoot->FindAttr("OnCancelEvent") : nullptr;
    // A missing member, a null value or an error object all count as no handler.
    if (!pspHandler || !*pspHandler || VsIs<VsErrorObj>(*pspHandler))
        return false;
    const VsHolder spHandler = *pspHandler;
    // The handler runs once a run.
    spRoot->RemoveAttr("OnCancelEvent");
    m_pkMachine->StartThread(spRoot, spHandler, VsMachine::MakeList(), VsMachine::MakePlainInt(0));
    return true;
}

void CScriptSystemBase::RemoveCancelHandler()
{
    if (VsHolder& spRoot = m_pkMachine->GetRoot())
        spRoot->RemoveAttr("OnCancelEvent");
}

bool CScriptSystemBase::EndRun()
{
    RemoveCancelHandler();
    // A zero-step call is used to learn whether threads remain. When they do, the working root is
    // kept as it is. The result is true either way.
    if (!m_pkMachine->Step(0))
        return true;
    VsObjPoolFlush();
    FreshWorkingRoot();
    return true;
}

void CScriptSystemBase::UnloadCode()
{
    m_pkLoadedCode.reset();
}

void CScriptSystemBase::RestartCode()
{
    // With no loaded code, for instance after a failed load or UnloadCode, nothing starts and the
    // state is unchanged.
    if (!m_pkLoadedCode)
        return;
    m_pkMachine->ClearThreads();
    m_pkMachine->StartCode(VsHolder(new VsCodeValue(*m_pkLoadedCode)));
    m_iState = SCRIPT_HOST_RUNNING;
}

// --------------------------------------------------------------- CScriptSystem

CScriptSystem::CScriptSystem()
{
    // The newest CScriptSystem becomes both the instance and the loading host.
    s_pkInstance = this;
    s_pkLoadingHost = this;
}

CScriptSystem::~CScriptSystem()
{
    m_pkEventScene.reset();
    for (VsHolder& spSlot : m_aspNamespaces)
        spSlot.Release();
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
    m_kGroupNames.clear();
}

void CScriptSystem::CreateEventScene()
{
    if (!m_pkEventScene)
        m_pkEventScene = std::make_unique<CEventSceneUtility>();
}

void CScriptSystem::DestroyEventScene()
{
    m_pkEventScene.reset();
}

// --------------------------------------------------------------- loading screen

bool CScriptSystem::IsFadeClearForLoading()
{
    CScreenFade* pkFade = CScreenFade::GetInstance();
    // When no fade instance exists, the mode counts as 1, which is clear. Modes 2 and 4 count as
    // clear only once the fade has finished.
    const int32_t iMode = pkFade ? pkFade->GetMode() : 1;
    if (iMode == 1)
        return true;
    return (iMode == 2 || iMode == 4) && pkFade && pkFade->IsFinished();
}

void CScriptSystem::SetLoadingScreen(uint8_t ucRequest)
{
    // A request of 255 is stored as 1. A request of 0 is only recorded and opens nothing.
    m_ucLoadingRequest = ucRequest == 255 ? 1 : ucRequest;
    if (!m_ucLoadingRequest)
        return;
    CUIBase* pkScreen = LoadingScreen();
    // The screen opens only when the fade is not clear and the screen is not already active.
    if (pkScreen && !IsFadeClearForLoading() && pkScreen->GetState() != CUIBase::STATE_ACTIVE)
    {
        pkScreen->SetState(CUIBase::STATE_ACTIVE);
        pkScreen->Open();
    }
}

void CScriptSystem::UpdateLoadingScreen()
{
    CUIBase* pkScreen = LoadingScreen();
    if (!pkScreen)
        return;
    if (m_ucLoadingRequest)
    {
        if (pkScreen->GetState() != CUIBase::STATE_ACTIVE && !IsFadeClearForLoading())
        {
            pkScreen->SetState(CUIBase::STATE_ACTIVE);
            pkScreen->Open();
        }
        // While a request is set, the countdown is held at its full value.
        m_cLoadingCountdown = kLoadingScreenFrames;
        return;
    }
    if (pkScreen->GetState() == CUIBase::STATE_OFF)
        return;
    CScreenFade* pkFade = CScreenFade::GetInstance();
    const int32_t iMode = pkFade ? pkFade->GetMode() : 1;
    // Once the request is cleared, modes 0, 3 and 5 count down. For example, in mode 0 the screen
    // turns off on the 30th update. Any other mode zeroes the countdown and turns the screen off
    // in the same update.
    if (iMode == 0 || iMode == 3 || iMode == 5)
        --m_cLoadingCountdown;
    else
        m_cLoadingCountdown = 0;
    if (m_cLoadingCountdown <= 0)
    {
        pkScreen->SetState(CUIBase::STATE_OFF);
        m_cLoadingCountdown = 0;
    }
}

int CScriptSystem::IsLoadingScreenShown() const
{
    CUIBase* pkScreen = LoadingScreen();
    const bool bShown = pkScreen && pkScreen->GetState() == CUIBase::STATE_ACTIVE;
    // The result is the request value plus 1 if the screen is active; for example, request 1 with
    // the screen shown gives 2.
    return m_ucLoadingRequest + (bShown ? 1 : 0);
}
