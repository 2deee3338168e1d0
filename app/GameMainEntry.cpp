// The program entry: the process comes up in one fixed order (crash
// handler, file sources, the shader program folders with the effect files
// copied out of the archives, the store client, the platform library, the
// engine, the game system), runs the main loop until the window is closed,
// and shuts down in a fixed order. It is the one place a fatal error ends
// up: the error is shown and the ordinary shut-down runs.
#include "app/GameMainEntry.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyController.h"
#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySteam.h"
#include "app/GameServices.h"
#include "app/GameSystem.h"
#include "app/GameWindow.h"
#include "app/gamedata/FrameRate.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/core/system/NiEngineStartup.h"
#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_shell.h"

namespace
{
constexpr const char* kMountList[] = {
    ".", "", "BW.bra", "Character.bra", "Common.bra", "Sound.bra", "EU.bra", "JP.bra", "US.bra"};
constexpr const char* kShaderFolders[] = {
    "Common",
    "Common\\Shaders",
    "Common\\Shaders\\Win32",
    "Common\\Shaders\\Win32\\Program",
    "Common\\Shaders\\Win32\\Program\\Scene",
    "Common\\Shaders\\Win32\\Program\\SpeedTree",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal",
};
} // namespace

const char* const kEffectFiles[kEffectFileCount] = {
    "Common\\Shaders\\Win32\\Program\\Scene\\Dof.fx",
    "Common\\Shaders\\Win32\\Program\\Scene\\HDRScene.fx",
    "Common\\Shaders\\Win32\\Program\\Scene\\Luminance.fx",
    "Common\\Shaders\\Win32\\Program\\Scene\\PathThru.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\SpeedTree.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal\\Billboard.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal\\Branch.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal\\Frond.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal\\Leaf.fx",
    "Common\\Shaders\\Win32\\Program\\SpeedTree\\Internal\\Utility.fx",
};

void GameLog(const char* pcFormat, ...)
{
    char acText[512];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    std::vsnprintf(acText, sizeof(acText), pcFormat, kArgs);
    va_end(kArgs);
    std::fprintf(stderr, "veylith: %s\n", acText);
    std::fflush(stderr);
}

void ExtractEffectFile(const char* pcPath)
{
    // A stale copy on disk would be found before the archives' one.
    win32::DeleteFileA(pcPath);
    vyFileSystem& kFiles = *vyGetPlatform().fileSystem;
    const uint32_t uiSize = kFiles.GetSize(pcPath);
    std::vector<uint8_t> kBytes(uiSize);
    if (uiSize > 0)
        kFiles.LoadFile(pcPath, kBytes.data());

    FILE* pkFile = win32::fopen(pcPath, "wb");
    if (!pkFile)
        vyFatalError("Unable to save %s", pcPath);
    // An empty file is a whole file too: only a short write fails.
    const size_t uiWritten = uiSize > 0 ? std::fwrite(kBytes.data(), uiSize, 1, pkFile) : 1;
    std::fclose(pkFile);
    if (uiWritten != 1)
        vyFatalError("Unable to save %s", pcPath);
}

// The threads the process still runs (the calling one included), or -1
// where the system does not tell.
int CountProcessThreads()
{
    std::error_code kError;
    std::filesystem::directory_iterator kTasks("/proc/self/task", kError);
    if (kError)
        return -1;
    int iCount = 0;
    for (const auto& kEntry : kTasks)
    {
        (void)kEntry;
        ++iCount;
    }
    return iCount;
}

// The engine's libraries stop in the reverse order of their start-ups, the
// main library last: its pools and shared strings go with it, so nothing
// the engine holds outlives the process's own shut-down.
void ShutDownEngine()
{
    for (uint32_t i = NiGetRegisteredLibraryCount(); i-- > 0;)
        if (NiLibraryFunction pfnShutdown = NiGetLibraryShutdown(i))
            pfnShutdown();
    NiMainLibraryShutdown();
}

int WinMain(win32::HINSTANCE, win32::HINSTANCE, char*, int)
{
    GameLog("start: crash handler");
    InstallCrashHandler();
    try
    {
        GameLog("start: file sources");
        vyFileSystem& kFiles = *vyGetPlatform().fileSystem;
        kFiles.RemoveAllMounts();
        for (const char* pcSource : kMountList)
            kFiles.Mount(pcSource);

        GameLog("start: shader folders and effect files");
        for (const char* pcFolder : kShaderFolders)
            win32::CreateDirectoryA(pcFolder, nullptr);
        for (const char* pcEffect : kEffectFiles)
            ExtractEffectFile(pcEffect);

        GameLog("start: store client");
        InitStore();
        GameLog("start: platform library");
        PlatformStartup();
        GameLog("start: engine");
        RegisterEngineLibraries();
        NiEngineStartup(nullptr);
        RegisterGameServices();

        GameLog("start: game system");
        CreateGameSystem();
        CGameSystemWin32* pkSystem = GetGameSystemWin32();
        if (pkSystem && pkSystem->Init())
        {
            GameLog("start: controllers");
            InitControllers();
            LoadControllerMappings();
            vyCursor.position = vyMouse::GetCursorPosition();
            vyCursor.previousPosition = vyCursor.position;

            const vyVideoCard* pkVideo = vyGetPlatform().video;
            SetFrameRate(FrameRateFromSetting(pkVideo ? pkVideo->settings.lockWindowFrameRate
                                                      : float(kDefaultFrameRate)));
            GameLog("start: main loop at %d frames per second", GetFrameRate());
            pkSystem->Run();
            GameLog("main loop ended");
        }
        else
        {
            GameLog("game system refused to start");
        }
    }
    catch (const vyFatalException& kError)
    {
        if (!kError.IsQuiet())
        {
            GameLog("fatal: %s", kError.Text());
            NiDebugOutput("Application has exited on an exception: %s\n", kError.Text());
            win32::MessageBoxA(nullptr, kError.Text(), kGameTitle, win32::MB_OK);
        }
        else
        {
            GameLog("ended quietly");
        }
    }

    GameLog("shut-down");
    vyAudioEngine::Get().channels.Reset();
    SaveSettings();
    DestroyGameSystem();
    UnregisterGameServices();
    ShutdownControllers();
    PlatformShutdown();
    ShutDownEngine();
    // A worker that was waited for has finished its work but may still be
    // leaving (its thread-local clean-up, the system's own exit): give such
    // threads a moment before counting what is left behind.
    int iThreads = CountProcessThreads();
    for (int iWait = 0; iThreads > 1 && iWait < 200; ++iWait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        iThreads = CountProcessThreads();
    }
    GameLog("shut-down done, %d thread(s) left", iThreads);
    return 0;
}
