/*
 * Connects the game's subsystems to the layers below them at start-up and disconnects some of them
 * at shutdown. RegisterGameServices runs in a fixed order: manager factories, game-state record
 * hooks, the character subsystem, the world map's hooks, the sound hooks and the
 * controller-language hook, then the script manager. The sound hooks and the map hooks answer each
 * call by looking up the current singleton (camera, map, record, clock, scene root, text) at that
 * moment, so they return null, false or 0 while that singleton is absent. UnregisterGameServices
 * takes back only the sound hooks, the language hook and the script factory.
 */
#include "app/GameServices.h"

#include "Src/VeylithLite/vyControllerMapping.h"
#include "app/GameSceneRoot.h"
#include "app/GameStateRecordHooks.h"
#include "app/WorldEnvironment.h"
#include "app/gamedata/FrameRate.h"
#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/GameText.h"
#include "app/gamedata/WorldClock.h"
#include "character/CharacterManager.h"
#include "character/motion/MotionDatabase.h"
#include "engine/anim/NiAnimationLibrary.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/shader/NiD3D9Library.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "platform/SoundGameHooks.h"
#include "script/ScriptManager.h"
#include "world/MapManager.h"
#include "world/engine/RangeFadeNode.h"
#include "world/map/MapHooks.h"

namespace
{
// What the sound code asks of the game.
class GameSoundHooks : public CSoundGameHooks
{
public:
    // Each hook first checks that its manager exists, so the sound code can call it before the
    // camera, map or clock is made.
    bool HasCameraManager() override { return CCameraManager::GetInstance() != nullptr; }
    NiAVObject* GetCurrentCamera() override
    {
        CCameraManager* pkCameras = CCameraManager::GetInstance();
        return pkCameras ? pkCameras->GetCurrentNiCamera() : nullptr;
    }
    bool HasWorldMap() override { return CMapManager::GetInstance() != nullptr; }
    NiAVObject* GetMapScene() override
    {
        CMapManager* pkMap = CMapManager::GetInstance();
        return pkMap ? pkMap->GetMapRootNode() : nullptr;
    }
    uint8_t GetRecordByte(uint32_t uiOffset) override
    {
        const GameStateRecord* pkRecord = GetGameStateRecord();
        // An offset at or beyond gsr::kRecordSize, or a missing record, reads as 0 rather than
        // indexing past the record.
        return pkRecord && uiOffset < gsr::kRecordSize ? pkRecord->Data()[uiOffset] : 0;
    }
    bool HasWorldClock() override { return GetWorldClock() != nullptr; }
    int GetClockBand() override
    {
        WorldClock* pkClock = GetWorldClock();
        return pkClock ? pkClock->GetBand() : 0;
    }
    float GetFrameStep() override { return ::GetFrameStep(); }
};

// A file-level object whose address SetSoundGameHooks receives, so it outlives every registration
// made below.
GameSoundHooks g_kSoundHooks;

int GameTextLanguage()
{
    CGameText* pkText = CGameText::GetInstance();
    // Column 0 is used while no game text exists.
    return pkText ? pkText->GetLanguageColumn() : 0;
}
} // namespace

void RegisterEngineLibraries()
{
    // The registration calls run in the listed order, which is the order their start-ups run in.
    NiRegisterMainLibrary();
    NiRegisterSceneGraphClasses();
    NiRegisterGeometryClasses();
    NiRegisterPortalLibrary();
    NiRegisterAnimationLibrary();
    NiRegisterD3D9Library();
    // The physics bridge: its scene-file classes and the process-wide SDK
    // manager the level's physics is made through.
    static uint32_t s_uiPhysXLibrary = 0;
    NiLibraryRegistration kPhysX(s_uiPhysXLibrary, &NiPhysXLibraryStartup, &NiPhysXLibraryShutdown);
}

void RegisterGameManagerFactories()
{
    RegisterMotionDatabaseFactory();
    RegisterMapManager();
}

namespace
{
// The map hangs under the scene's world node and colours the root's fog.
NiNode* MapSceneWorldNode()
{
    CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance();
    return pkScene ? pkScene->GetWorldNode() : nullptr;
}
NiFogProperty* MapSceneFog()
{
    CGameSceneRoot* pkScene = CGameSceneRoot::GetInstance();
    // The fog is the root node's FOG property, cast to NiFogProperty; it is null without a scene
    // instance or a root node.
    return pkScene && pkScene->GetRootNode()
               ? static_cast<NiFogProperty*>(pkScene->GetRootNode()->GetProperty(NiProperty::FOG))
               : nullptr;
}

void RegisterWorldMap()
{
    RegisterWorldNodeClasses();
    RegisterMapWorldHooks();
    MapSceneHooks& kHooks = GetMapSceneHooks();
    // The map calls these pointers whenever it needs the world node or fog, so the scene root need
    // not exist yet when they are set here.
    kHooks.pfnGetSceneRootNode = MapSceneWorldNode;
    kHooks.pfnGetSceneFog = MapSceneFog;
    kHooks.pfnRefreshTimeOfDay = UpdateEnvironment;
}
} // namespace

void RegisterGameServices()
{
    // Factories come first, before the record hooks and subsystems that are registered after them.
    RegisterGameManagerFactories();
    RegisterGameStateRecordHooks();
    RegisterCharacterSubsystem();
    RegisterWorldMap();
    SetSoundGameHooks(&g_kSoundHooks);
    vySetGameTextLanguageHook(&GameTextLanguage);
    RegisterScriptManager();
}

void UnregisterGameServices()
{
    // Each hook is set back to null; the factories, record hooks and map hooks registered above
    // stay in place.
    SetSoundGameHooks(nullptr);
    vySetGameTextLanguageHook(nullptr);
    CScriptManager::SetFactory(nullptr);
}
