#pragma once
// The map manager: the one owner of the field map shown now (the current
// instance) and of the map being prepared (the incoming instance). The
// incoming map's models arrive through the loader while the current map
// stays on screen; the game flow swaps it in once everything is there. Per
// frame one pass over the current map runs on the map worker while the main
// thread steps the physics, and the draw code asks for the background, the
// trees and the weather staging.
//
// The game task makes the manager through its port (RegisterMapManager
// registers the factory); test doubles derive from it.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiThread.h"
#include "world/map/MapDataManager.h"

class CMapInstance;
class CMapLoadManager;
class CMapManager;
class NiAVObject;
class NiNode;
struct MapTransitionParams;

// Map id (0-29) to its area (0-7), -1 for ids without one or out of range.
int32_t GetMapArea(int32_t iMapId);
// The base field map of the map's area; any other id comes back unchanged.
int32_t GetFieldMapId(int32_t iMapId);
// The night variant of a map, -1 without one.
int32_t GetNightMapId(int32_t iMapId);

// The map pass on the worker.
class CMapUpdateProc : public NiLoopedThreadProcedure
{
public:
    bool LoopedProcedure(NiThread* pkThread) override;
    CMapManager* m_pkManager = nullptr;
};

class CMapManager : public CManagerPort<CMapManager>
{
public:
    CMapManager();
    virtual ~CMapManager();
    CMapManager(const CMapManager&) = delete;
    CMapManager& operator=(const CMapManager&) = delete;

    // Makes the map root under the game scene and starts the map worker;
    // true only when the root was made and attached by this call.
    virtual bool Init();
    // Drops every map (a full reset before the title).
    virtual void Reset() { ReleaseAllMaps(); }

    // Map changes.
    // Plans the loads of a map; false without the map tables or for an id
    // they do not hold. The current or already incoming id changes nothing.
    bool RequestMap(int32_t iMapId);
    bool IsMapLoaded() const;
    // The incoming map becomes current (the previous one stays incoming).
    bool SwapInLoadedMap();
    void ReleaseCurrentMap();
    void ReleaseAllMaps();

    // Queries.
    virtual int32_t GetCurrentMapId() const;
    int32_t GetLoadingMapId() const;
    virtual NiNode* GetMapRootNode();
    NiAVObject* GetShadowModel() const;
    NiAVObject* GetSoundEmitterModel() const;
    // The colour the map's background gives the scene's fog: its sky colour.
    virtual NiColor GetFogColor() const { return GetSkyColor(); }
    NiNode* GetRoot() const { return m_spRoot; }
    CMapInstance* GetCurrent() const { return m_pkCurrent; }
    CMapInstance* GetIncoming() const { return m_pkIncoming; }
    CMapLoadManager* GetLoadManager() const { return m_pkLoader; }
    NiLoopedThread* GetWorker() const { return m_pkThread; }

    // Per frame: the pass on the worker between the two calls, or at once.
    void StartUpdatePass();
    void WaitUpdatePass();
    void UpdateMap();

    // Drawing and the background's time of day.
    void DrawBackground();
    // Forwards an event switch to the current map instance (nothing
    // without one).
    virtual void SetEventSwitch(int32_t iValue) {}
    NiColor GetSkyColor() const;
    void ApplySkyColor();
    void SetBackgroundFrozen(uint8_t ucFrozen);
    void SyncBackgroundToClock();
    bool IsBackgroundTransitionRunning() const;
    void BeginBackgroundTransition(const MapTransitionParams& kParams);
    void EndBackgroundTransition();
    bool StartMapFade(int32_t iDirection, float fSeconds);
    void SetRangeFadeEnabled(bool bEnabled);

    // The weather staging: none is loaded by this manager yet, so it is
    // always done and loaded.
    bool IsWeatherTheaterDone() const { return true; }
    bool IsWeatherTheaterLoaded() const { return true; }

private:
    void RunPass();

    NiPointer<NiNode> m_spRoot;
    CMapInstance* m_pkCurrent = nullptr;
    CMapInstance* m_pkIncoming = nullptr;
    CMapLoadManager* m_pkLoader = nullptr;
    int32_t m_iRequestedMapId = -1;
    CMapUpdateProc m_kUpdateProc;
    NiLoopedThread* m_pkThread = nullptr;

    friend class CMapUpdateProc;
};

// Registers the factory the game task makes the map manager with.
void RegisterMapManager();
// Fills the world hooks of the game-state services that the map answers
// (the area of a map, its model name, the map fade).
void RegisterMapWorldHooks();
