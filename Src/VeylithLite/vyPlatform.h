#pragma once
// The platform system object and its services: start-up (single instance,
// COM, settings, the working-folder mount, the sound-device probe, the
// display object), the settings save at shut-down, the crash handler, the
// user's language, and the pause handling of a minimised window.
#include <cstdint>

#include "Src/VeylithLite/vyConfig.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyThread.h"
#include "Src/VeylithLite/vyVideoCard.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/xaudio2/xaudio2.h"

// The product names the platform shows and keys its kernel objects by.
inline constexpr const char* kProductTitle = "Morvane 3";
inline constexpr const char* kProductShortName = "Morvane3";

// The game window as the platform knows it.
struct vyWindowRecord
{
    win32::HWND window = nullptr;
    win32::HINSTANCE module = nullptr;
};

struct vyPlatformSystem
{
    vyConfigSys* systemSettings = nullptr;
    vyWindowRecord* window = nullptr;
    win32::HANDLE instanceMutex = nullptr;
    vyTimer timer;
    float elapsedTime = 0.0f;
    float frameDelta = 0.0f;
    d3d9::IDirect3D9* direct3D = nullptr;
    vyVideoCard* video = nullptr;
    win32::HMODULE module = nullptr;
    // Built with the system object; the memory functions may drop its unused
    // cache entries.
    vyFileSystem* fileSystem = nullptr;
};

// The 3D audio listener: facing +z with +y up, at rest at the origin, with
// its sound cone.
struct vyListenerRecord
{
    xaudio2::X3DAUDIO_CONE cone{2.617994f, 5.759587f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    xaudio2::X3DAUDIO_LISTENER listener{{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, &cone};

    vyListenerRecord() = default;
    vyListenerRecord(const vyListenerRecord&) = delete;
    vyListenerRecord& operator=(const vyListenerRecord&) = delete;
};
extern vyListenerRecord vyListener;

// The one platform system object, built on first use.
vyPlatformSystem& vyGetPlatform();

// Start-up on the main thread before the engine starts.  Ends the program
// quietly (an empty fatal text) when another copy runs or the user declines
// to play without sound; a sound engine that cannot be created or started is
// fatal "%s (%d) : XA2FAIL 0x%x".
void PlatformStartup();
// Writes the "System" settings, the "Graphics" settings (when the display
// object exists) and the controller mapping.
void SaveSettings();
// Deletes what start-up created (display object, settings), closes the
// instance mutex and ends COM for the thread: the state before start-up.
void PlatformShutdown();

// The unhandled-exception filter: writes "<program path less its
// extension>_YYYYMMDD_hhmmss.dmp" (UTC) through the debug help library and
// tells the user.
win32::LONG CrashHandler(win32::EXCEPTION_POINTERS* info);
// Makes the debug help library loadable and installs CrashHandler.
void InstallCrashHandler();

// The user's default locale as a family code: 2 French, 3 German, ... 0
// for any locale not in the table.
int GetUserLanguage();

// Application pause state (main thread only).
bool vyIsApplicationActive();
// Runs the message loop while the window is minimised, leaving the paused
// time out of every timer; returns when no message waits and the
// application is active, or on a quit message while active.
void PumpMessagesWhilePaused();
// Marks the application active again after a minimise (and makes held
// inputs wait for their release); does nothing while active.
void ResumeAfterMinimise();

// Steps of other platform parts that the start-up, the frame step and the
// pause handling run; each does nothing until its part exists.
void StartAudioEngine();
void UpdateAudioVoices();
void CreateMovieHolder();
void UpdateControllers();
void UpdateMouse();
void SuppressHeldMappedInputs();
void IgnoreHeldMouseButtons();
void UpdateStore();
void SaveControllerMapping();
