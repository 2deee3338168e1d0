/*
 * Points the engine's shader factory at the game's shader folders and keeps the game's forest
 * beside the registration. SetUpShaderFolders builds the Scene and SpeedTree folder paths under
 * the data path's shader program folder, installs CreateGameShaderLibrary as the class-creation
 * callback, asks the factory to load from both folders, and then makes the forest and sets up its
 * effect techniques. DestroyShaderFolders deletes the holder and, with it, the forest.
 */
#include "app/ShaderFolders.h"

#include <cstdio>

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/shader/D3DXSpeedTreeEffectShaderLibrary.h"
#include "platform/CFileManager.h"
#include "world/forest/Forest.h"

namespace
{
// The object the shader factory's callbacks belong to: the forest, and a
// second engine block nothing fills here.
struct ShaderLibraryCallbacks
{
    // The holder owns the forest, so deleting the holder deletes the forest too.
    ~ShaderLibraryCallbacks() { delete pkForest; }
    CForest* pkForest = nullptr;
};
ShaderLibraryCallbacks* g_pkCallbacks = nullptr;

void SecondaryCallback() {}
} // namespace

bool CreateGameShaderLibrary(uint32_t, NiRenderer* pkRenderer, uint32_t uiDirectoryCount,
                             const char** ppcDirectories, uint32_t, NiShaderLibrary** ppkLibrary)
{
    if (!ppkLibrary)
        return false;
    *ppkLibrary =
        D3DXSpeedTreeEffectShaderLibrary::Create(pkRenderer, uiDirectoryCount, ppcDirectories);
    return *ppkLibrary != nullptr;
}

bool SetUpShaderFolders()
{
    // The holder survives repeated setup calls, so the forest is made only once.
    if (!g_pkCallbacks)
        g_pkCallbacks = new ShaderLibraryCallbacks;
    NiShaderFactory::SetSecondaryCallback(&SecondaryCallback);
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return false;

    char acProgram[CFileManager::kPathCapacity] = {};
    if (!pkLoader->BuildDataPath("Shaders/Win32/Program", acProgram))
        return false;
    // The 16 extra characters leave room for the "/Scene" or "/SpeedTree" suffix; snprintf
    // truncates anything longer.
    char acScene[CFileManager::kPathCapacity + 16];
    char acTrees[CFileManager::kPathCapacity + 16];
    std::snprintf(acScene, sizeof(acScene), "%s/Scene", acProgram);
    std::snprintf(acTrees, sizeof(acTrees), "%s/SpeedTree", acProgram);
    const char* apcFolders[2] = {acScene, acTrees};
    // The callback is installed before loading so the factory can use it for these folders.
    NiShaderFactory::SetClassCreateCallback(&CreateGameShaderLibrary);
    NiShaderFactory::LoadAndRegisterShaderLibrary(0, 2, apcFolders, 0);

    // The forest is made after the library is registered; its effect techniques are set up again
    // on every call.
    if (!g_pkCallbacks->pkForest)
        g_pkCallbacks->pkForest = CForest::Create(NiRenderer::GetRenderer());
    if (g_pkCallbacks->pkForest)
        g_pkCallbacks->pkForest->SetUpEffectTechniques(0);
    return true;
}

void DestroyShaderFolders()
{
    delete g_pkCallbacks;
    g_pkCallbacks = nullptr;
}

CForest* GetGameForest()
{
    return g_pkCallbacks ? g_pkCallbacks->pkForest : nullptr;
}
