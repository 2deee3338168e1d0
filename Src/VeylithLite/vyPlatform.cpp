/*
 * Sets up and tears down the Windows side of the program, and handles crashes and minimising.
 * PlatformStartup runs in a fixed order: a single-instance check through a named mutex, COM,
 * settings and the file-system mount, a sound-device probe, then video, the audio engine and the
 * movie holder. PlatformShutdown releases those in reverse and nulls each pointer. All of these
 * reach the same never-freed vyPlatformSystem through vyGetPlatform. The pause functions share
 * g_applicationActive and g_pauseTime, so the time spent minimised can be removed from the timer.
 */
#include "Src/VeylithLite/vyPlatform.h"

#include <cstdio>
#include <cstring>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/dbghelp/dbghelp.h"
#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_sync.h"
#include "sdk/win32/win32_time.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xaudio2/xaudio2.h"

using namespace win32;

namespace
{

// Where the sound-engine failure is reported from.
constexpr const char* kPlatformSourceFile = "vyPlatform.cpp";
constexpr int kSoundProbeLine = 149;

// Pause state of a minimised window.
bool g_applicationActive = true;
// Performance-counter value taken when the window was minimised; 0 means no pause is being timed.
int64_t g_pauseTime = 0;

// Set only when CoInitialize succeeded, so PlatformShutdown calls CoUninitialize only to balance a
// successful start.
bool g_comStarted = false;

// Leaves by throwing rather than returning, so whatever the caller would do next is skipped.
[[noreturn]] void QuietExit()
{
    throw vyFatalException("");
}

// Creates a sound engine and a mastering voice to learn whether sound can
// be played; the user may go on without sound.
void ProbeSoundDevice()
{
    xaudio2::IXAudio2* engine = nullptr;
    HRESULT result = xaudio2::CreateEngineThroughCom(&engine);
    if (SUCCEEDED(result))
    {
        result = engine->Initialize(0, xaudio2::XAUDIO2_DEFAULT_PROCESSOR);
        if (FAILED(result))
            engine->Release();
    }
    // A failure either to create or to initialise the engine is reported with its HRESULT in hex;
    // a failed Initialize releases the engine first.
    if (FAILED(result))
        vyFatalError("%s (%d) : XA2FAIL 0x%x", kPlatformSourceFile, kSoundProbeLine,
                     unsigned(result));

    xaudio2::IXAudio2MasteringVoice* voice = nullptr;
    // A mastering voice only proves that a device exists; the voice and engine are released at
    // once and nothing is kept.
    if (SUCCEEDED(engine->CreateMasteringVoice(&voice)))
    {
        voice->DestroyVoice();
        engine->Release();
        return;
    }
    engine->Release();
    char question[256];
    std::snprintf(question, sizeof(question),
                  "Unable to find sound playback device. Do you wish to continue playing %s "
                  "without sound.",
                  kProductShortName);
    // Answering No ends the program quietly; Yes returns and startup goes on without sound.
    if (MessageBoxA(nullptr, question, kProductTitle, MB_YESNO) == IDNO)
        QuietExit();
}

} // namespace

vyListenerRecord vyListener;

vyPlatformSystem& vyGetPlatform()
{
    // A function-local static is built once, on first call, and is never deleted. The reference
    // therefore stays valid even after PlatformShutdown.
    static vyPlatformSystem* system = []
    {
        auto* made = new vyPlatformSystem;
        made->fileSystem = new vyFileSystem(true);
        return made;
    }();
    return *system;
}

int GetUserLanguage()
{
    struct Family
    {
        int code;
        LCID locales[12];
    };
    // Rows that list fewer than twelve locales are zero-filled, so the loop below skips 0;
    // otherwise a zero locale would match the first family. For example, locale 2057 is found in
    // the first row and returns 1, while an unlisted locale returns 0.
    static const Family kFamilies[] = {
        {1, {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 9225, 10249, 11273, 13321}},
        {2, {12, 1036}},
        {3, {7, 1031}},
        {4, {16, 1040, 2064}},
        {5, {10, 1034, 3082}},
        {6, {19, 1043, 2067}},
        {7, {22, 1046, 2070}},
        {8, {1041}},
        {9, {1029}},
        {10, {6, 1030}},
        {11, {11, 1035}},
        {12, {20, 1044, 2068}},
        {13, {21, 1045}},
        {14, {31, 1055}},
        {15, {29, 1053, 2077}},
        {16, {25, 1049}},
    };
    LCID locale = GetUserDefaultLCID();
    for (const Family& family : kFamilies)
        for (LCID id : family.locales)
            if (id != 0 && id == locale)
                return family.code;
    return 0;
}

void PlatformStartup()
{
    vyPlatformSystem& system = vyGetPlatform();

    HANDLE instance = CreateMutexA(nullptr, FALSE, kProductTitle);
    // GetLastError must be read straight after CreateMutexA. ERROR_ALREADY_EXISTS means another
    // instance created the mutex, so this handle is closed and the program exits.
    if (GetLastError() == ERROR_ALREADY_EXISTS)
    {
        if (instance)
            CloseHandle(instance);
        QuietExit();
    }
    system.instanceMutex = instance;

    g_comStarted = SUCCEEDED(CoInitialize(nullptr));
    system.module = GetModuleHandleA(nullptr);

    // Settings are created only if none were set beforehand, and they must exist before the cache
    // size is read from them.
    if (!system.systemSettings)
        system.systemSettings = new vyConfigSys;
    system.fileSystem->SetCacheSizeSetting(system.systemSettings->cacheSize);

    system.fileSystem->Mount(".");

    // The probe runs before video and audio are created, so a user who declines leaves before any
    // of them exist.
    ProbeSoundDevice();

    system.video = new vyVideoCard;
    StartAudioEngine();
    CreateMovieHolder();
}

void SaveSettings()
{
    vyPlatformSystem& system = vyGetPlatform();
    if (system.systemSettings)
        system.systemSettings->Save();
    if (system.video)
        system.video->settings.Save();
    SaveControllerMapping();
}

void PlatformShutdown()
{
    // Audio is shut down before video is deleted. Every pointer is nulled afterwards, so a second
    // call deletes nothing and closes no handle twice.
    vyPlatformSystem& system = vyGetPlatform();
    vyAudioEngine::Get().Shutdown();
    delete system.video;
    system.video = nullptr;
    delete system.systemSettings;
    system.systemSettings = nullptr;
    if (system.instanceMutex)
        CloseHandle(system.instanceMutex);
    system.instanceMutex = nullptr;
    if (g_comStarted)
        CoUninitialize();
    g_comStarted = false;
}

// ------------------------------------------------------------ crash handler

LONG CrashHandler(EXCEPTION_POINTERS* info)
{
    // Without dbghelp or its MiniDumpWriteDump export, the handler defers to the next handler;
    // once a dump has been attempted, it claims the exception.
    HMODULE library = LoadLibraryA("dbghelp");
    if (!library)
        return EXCEPTION_CONTINUE_SEARCH;
    auto writeDump = reinterpret_cast<dbghelp::MiniDumpWriteDumpFunction>(
        GetProcAddress(library, "MiniDumpWriteDump"));
    if (!writeDump)
    {
        FreeLibrary(library);
        return EXCEPTION_CONTINUE_SEARCH;
    }

    char program[260] = {};
    GetModuleFileNameA(nullptr, program, sizeof(program));
    size_t length = std::strlen(program);
    // Drops the last four characters, such as an ".exe" suffix, and leaves an empty name if the
    // path is shorter than that. The dump is named program_YYYYMMDD_HHMMSS.dmp in UTC, since
    // GetSystemTime returns UTC.
    program[length >= 4 ? length - 4 : 0] = '\0';
    SYSTEMTIME now;
    GetSystemTime(&now);
    char path[300];
    std::snprintf(path, sizeof(path), "%s_%4d%02d%02d_%02d%02d%02d.dmp", program, now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);

    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the file cannot be created, the exception is still claimed, but no message box is shown.
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
    {
        FreeLibrary(library);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    dbghelp::MINIDUMP_EXCEPTION_INFORMATION exception;
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = info;
    exception.ClientPointers = FALSE;
    BOOL written =
        writeDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                  dbghelp::MiniDumpScanMemory | dbghelp::MiniDumpWithIndirectlyReferencedMemory,
                  info ? &exception : nullptr, nullptr, nullptr);
    // The error is read before CloseHandle and FreeLibrary, which could overwrite it.
    DWORD error = written ? 0 : GetLastError();
    CloseHandle(file);
    FreeLibrary(library);

    char message[256];
    if (written)
        std::snprintf(message, sizeof(message),
                      "%s has stopped working. Crash dump has been generated", kProductTitle);
    else
        std::snprintf(message, sizeof(message),
                      "%s has stopped working. Crash dump failed, error 0x%08x", kProductTitle,
                      error);
    MessageBoxA(nullptr, message, kProductTitle, MB_OK);
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashHandler()
{
    dbghelp::MakeAvailable();
    SetUnhandledExceptionFilter(&CrashHandler);
}

// ------------------------------------------------------------ pause handling

bool vyIsApplicationActive()
{
    return g_applicationActive;
}

// Loops until the window is active and the message queue is empty. While minimised, it marks the
// program inactive and notes the pause start once. While inactive with no messages, it updates
// audio voices and blocks in WaitMessage. The minimise test runs only when both a window and video
// exist.
void PumpMessagesWhilePaused()
{
    vyPlatformSystem& system = vyGetPlatform();
    for (;;)
    {
        HWND window = system.window ? system.window->window : nullptr;
        if (window && system.video)
        {
            if (GetWindowLongA(window, GWL_STYLE) & WS_MINIMIZE)
            {
                if (g_applicationActive)
                {
                    g_applicationActive = false;
                    if (g_pauseTime == 0)
                    {
                        LARGE_INTEGER now;
                        QueryPerformanceCounter(&now);
                        g_pauseTime = now.QuadPart;
                    }
                }
            }
            else
            {
                ResumeAfterMinimise();
            }
        }
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT && g_applicationActive)
            {
                // The main loop ends on this message too: taken here, it would be
                // lost and the program would run on without its window.
                PostQuitMessage(int(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        else
        {
            // An active window with an empty queue returns to the caller; an inactive one waits
            // for the next message instead of spinning.
            if (g_applicationActive)
                return;
            UpdateAudioVoices();
            WaitMessage();
        }
    }
}

void ResumeAfterMinimise()
{
    if (g_applicationActive)
        return;
    g_applicationActive = true;
    if (g_pauseTime != 0)
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // Adds the whole minimised span to the timer's paused counts. For example, a pause taken
        // at 1000 and resumed at 5000 adds 4000 counts.
        vyTimer::AddPausedCounts(now.QuadPart - g_pauseTime);
        g_pauseTime = 0;
    }
    // Refreshes controller state, then ignores inputs already held when the window returns.
    UpdateControllers();
    SuppressHeldMappedInputs();
    IgnoreHeldMouseButtons();
}

// ------------------------------------------------------------ later parts

void StartAudioEngine()
{
    vyAudioEngine::Get().Start();
}

void UpdateAudioVoices()
{
    vyAudioEngine::Get().Update();
}

void CreateMovieHolder() {}
