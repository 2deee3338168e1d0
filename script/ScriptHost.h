#pragma once
// The script host: one script machine bound to the game. It loads a script
// by name (the compiled form "<name>.sx" first, else the UTF-16 source
// "<name>.sol" compiled on the spot), starts it as a thread, steps every
// thread once per frame within the step budget, and runs a script's cancel
// handler when the script ends itself. CScriptSystem adds what the game's
// commands need: the namespaces of the command groups, the argument cursor
// of the native being called, the event-scene utility, the kind of the
// running script and the loading-screen request.
//
// Main thread only. Reads are synchronous through the data loader, so the
// include target and the script folder are process-wide: one load or
// compile at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/VsCode.h"
#include "script/vm/VsMachine.h"

struct CFileRequest;
class CEventSceneUtility;

enum ScriptHostState : int32_t
{
    SCRIPT_HOST_NOT_STARTED = 0,
    SCRIPT_HOST_IDLE = 1,
    SCRIPT_HOST_RUNNING = 2,
};

// What the running script is (set by the script manager, read by the
// command groups).
enum ScriptKind : int32_t
{
    SCRIPT_KIND_NONE = 0,
    SCRIPT_KIND_SHOP = 1,
    SCRIPT_KIND_SCENARIO = 2,
    SCRIPT_KIND_OTHER = 3,
    SCRIPT_KIND_FOLLOW_UP = 4,
};

class CScriptSystemBase
{
public:
    // Every thread runs at most this many steps in one frame.
    static constexpr int32_t kStepBudget = 9999;
    // The script folder holds at most this many characters.
    static constexpr size_t kFolderCapacity = 255;
    // A script file larger than this is refused rather than read.
    static constexpr uint32_t kMaxScriptBytes = 16u << 20;
    // Scheduler passes the start script may take to run to its end; a start
    // script still running then (one that waits for the game) is stopped.
    static constexpr uint32_t kStartScriptPassLimit = 1u << 22;

    CScriptSystemBase();
    // Publishes what a derived host adds to the root; nothing here.
    virtual void RegisterNatives() {}
    virtual ~CScriptSystemBase();
    CScriptSystemBase(const CScriptSystemBase&) = delete;
    CScriptSystemBase& operator=(const CScriptSystemBase&) = delete;

    // Builds the master root once (natives, groups, the start script's
    // definitions), then makes a working copy of it and goes idle.
    void Start(bool bRunStartScript);
    // One frame of script execution; returns 0.
    int Update();
    // Loads or compiles the script folder + name and starts it as the only
    // thread; false (the state unchanged) when it cannot be loaded.
    bool LoadScript(const char* pcName);
    // Fills code from "<fullName>.sx", or compiles "<fullName>.sol".
    bool CompileScript(const char* pcFullName, VsCode& kCode);
    // True when "<fullName>.sx" was found, was not empty and was read.
    bool ReadCompiledFile(const char* pcFullName, std::vector<uint8_t>& kOut);
    // Copies the folder (at most kFolderCapacity characters; a longer one is
    // refused and the folder left as it was).
    void SetScriptFolder(const char* pcFolder);
    static const char* GetScriptFolder();
    void RequestCancel() { m_bCancelRequest = true; }
    bool IsCancelRequested() const { return m_bCancelRequest; }
    void UnloadCode();
    // Starts the loaded code again as the only thread.
    void RestartCode();
    // The end of a run: a fresh working root unless threads remain.
    bool EndRun();
    void RemoveCancelHandler();
    bool StartCancelHandler();

    int32_t GetState() const { return m_iState; }
    VsMachine& GetMachine() { return *m_pkMachine; }
    VsHolder& GetRoot() { return m_pkMachine->GetRoot(); }
    const VsHolder& GetMasterRoot() const { return m_spMasterRoot; }
    const VsCode* GetLoadedCode() const { return m_pkLoadedCode.get(); }
    // Why the last load or compile failed (the loader's report, the
    // compiled file's refusal or the compiler's message); empty after a
    // success.
    const std::string& GetLastError() const { return m_kLastError; }

    // The host's include hook (also the reader of a script's main source).
    static bool ScriptIncludeLoader(const std::string& kName, std::u16string& kOut);

    // Where the load-failure line goes (the debugger output; standard error
    // here). Null restores the default.
    using DebugOutput = void (*)(const char* pcText);
    static void SetDebugOutput(DebugOutput pfnOutput);
    static void WriteDebugOutput(const char* pcText);
    // The output function the host gives the machine and the compiler: it
    // discards what it is given.
    static void DiscardOutput(const char*) {}

protected:
    // The host whose loads the callbacks serve (set by CScriptSystem).
    static CScriptSystemBase* s_pkLoadingHost;

private:
    bool BufferCompiled(CFileRequest& kRecord);
    void ParseCompiled(CFileRequest& kRecord);
    bool BufferInclude(CFileRequest& kRecord);
    void ParseInclude(CFileRequest& kRecord);
    bool ReadSource(const std::string& kDataName, std::u16string& kOut);
    void RegisterHostNatives(const VsHolder& spRoot);
    void RunStartScript();
    void FreshWorkingRoot();

    std::unique_ptr<VsMachine> m_pkMachine;
    VsHolder m_spMasterRoot;
    int32_t m_iState = SCRIPT_HOST_NOT_STARTED;
    std::unique_ptr<VsCode> m_pkLoadedCode;
    std::vector<uint8_t>* m_pkLoadTarget = nullptr;
    std::u16string* m_pkIncludeTarget = nullptr;
    bool m_bCancelRequest = false;
    std::string m_kLastError;
};

class CScriptSystem : public CScriptSystemBase
{
public:
    static constexpr uint32_t kNamespaceSlots = 15;

    CScriptSystem();
    ~CScriptSystem() override;

    // The one host (null when none exists).
    static CScriptSystem* GetInstance() { return s_pkInstance; }

    // Publishes every group namespace that holds something as a root member
    // named after its group.
    void RegisterNatives() override;

    // --- Registration of commands -------------------------------------
    void AddGroupName(const char* pcName);
    uint32_t GetGroupCount() const { return uint32_t(m_kGroupNames.size()); }
    // Selects a group below the number of group names; otherwise nothing.
    void SetCurrentGroup(uint32_t uiIndex);
    uint32_t GetCurrentGroup() const { return m_uiCurrentGroup; }
    using NativeFunction = bool (*)(CScriptSystem& kHost, VsFrame& kFrame);
    void RegisterFunction(const char* pcName, NativeFunction pfnFunction, uint32_t uiMinArgs);
    // Registers a binder value (a value holding a ScriptUtils::BaseBinder).
    void RegisterBinder(const char* pcName, const VsHolder& spBinder, uint32_t uiMinArgs);
    // The namespace of a group before publication (null when nothing was
    // registered for it, or after publication).
    const VsHolder& GetNamespace(uint32_t uiIndex) const;

    // --- The argument cursor of the native being called ---------------------
    void BeginArgs(VsFrame& kFrame);
    // Each reads the next argument and moves on; a missing argument or one of
    // another kind gives the default (integers and floats never convert).
    int32_t NextIntArg(int32_t iDefault);
    float NextFloatArg(float fDefault);
    std::u16string NextWStringArg(const std::u16string& kDefault = {});
    std::string NextStringArg(const std::string& kDefault = {});
    // The next argument without moving on (null at the end).
    VsObj* PeekArg() const;
    uint32_t ArgsLeft() const;

    // --- Game state ---------------------------------------------------------
    void SetScriptKind(int32_t iKind) { m_iScriptKind = iKind; }
    int32_t GetScriptKind() const { return m_iScriptKind; }
    CEventSceneUtility* GetEventScene() const { return m_pkEventScene.get(); }
    void CreateEventScene();
    void DestroyEventScene();

    // The loading screen (UI screen 1).
    void SetLoadingScreen(uint8_t ucRequest);
    void UpdateLoadingScreen();
    int IsLoadingScreenShown() const;
    static bool IsFadeClearForLoading();
    uint8_t GetLoadingRequest() const { return m_ucLoadingRequest; }
    int8_t GetLoadingCountdown() const { return m_cLoadingCountdown; }

private:
    static inline CScriptSystem* s_pkInstance = nullptr;

    std::unique_ptr<CEventSceneUtility> m_pkEventScene;
    uint32_t m_uiCurrentGroup = 0;
    VsHolder m_aspNamespaces[kNamespaceSlots];
    std::vector<const char*> m_kGroupNames;
    VsList* m_pkArgs = nullptr;
    VsList::iterator m_kArgIt;
    int32_t m_iScriptKind = SCRIPT_KIND_NONE;
    uint8_t m_ucLoadingRequest = 0;
    int8_t m_cLoadingCountdown = 0;
};
