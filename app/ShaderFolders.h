#pragma once
// The start-up step that points the engine's shader system at the game's
// shader program folders ("Common/Shaders/Win32/Program/Scene" and
// ".../SpeedTree", whose effect files the program entry copies out of the
// archives) and registers the tree effect library, with the game's forest
// object kept beside it.
#include <cstdint>

class CForest;
class NiRenderer;
class NiShaderLibrary;

// Makes the callback object when there is none and sets the folders up;
// false without the loader (its path rules make the folder names).
bool SetUpShaderFolders();
// Deletes the callback object with its forest.
void DestroyShaderFolders();
CForest* GetGameForest();

// The shader factory's class-creation callback: the tree effect library
// over the given folders.
bool CreateGameShaderLibrary(uint32_t uiFirst, NiRenderer* pkRenderer, uint32_t uiDirectoryCount,
                             const char** ppcDirectories, uint32_t uiLast,
                             NiShaderLibrary** ppkLibrary);
