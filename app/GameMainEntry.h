#pragma once
// The program entry and its helpers.
#include <cstddef>

#include "sdk/win32/win32_base.h"

// The shader program folders' effect files copied out of the archives at
// start-up, in order.
inline constexpr size_t kEffectFileCount = 10;
extern const char* const kEffectFiles[kEffectFileCount];

// Copies one file out of the mounted sources to the same relative path on
// disk; a file no source holds, or one that cannot be written, is fatal.
void ExtractEffectFile(const char* pcPath);
// Stops the engine's libraries after the game system is gone.
void ShutDownEngine();

// One line of the program's log on the standard error stream.
void GameLog(const char* pcFormat, ...) __attribute__((format(printf, 1, 2)));

// The whole program: start-up, the main loop, shut-down. Always 0.
int WinMain(win32::HINSTANCE hInstance, win32::HINSTANCE hPrevious, char* pcCommandLine, int iShow);
