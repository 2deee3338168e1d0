/*
 * Keeps one active map and at most one map in the incoming slot. The active map's scene hangs
 * under a root node attached to the scene root. The map's per-frame update runs either on a looped
 * worker thread or on the caller's thread. RequestMap creates the incoming instance and hands both
 * slots to the loader; once IsMapLoaded reports done, SwapInLoadedMap exchanges the slots,
 * activates the new map and moves its scene under the root. Background, sky, fade and model
 * queries forward to the current instance; without one they do nothing or return null, black or
 * -1. Free functions translate map ids through fixed tables and register the factory and the world
 * hooks.
 */
#include "world/MapManager.h"

#include "app/gamedata/SceneGraphUtils.h"
#include "app/gamedata/WorldHooks.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "world/map/MapHooks.h"
#include "world/map/MapInstance.h"
#include "world/map/MapLoadManager.h"

namespace
{
// The two per-id tables below hold one entry per map id from 0 to 29, with -1 where an id has no
// entry.
constexpr int32_t kMapIdCount = 30;
constexpr int8_t kMapAreaOfMap[kMapIdCount] = {-1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, -1, -1, -1, -1,
                                               -1, -1, 0,  3,  2, 3, 1, 6, 5, 4, 0, -1, -1, 7,  7};
// Indexed by the area value that kMapAreaOfMap yields, so it holds one field map id for each of
// the 8 areas.
constexpr int8_t kMapFieldOfArea[8] = {4, 5, 6, 7, 8, 9, 10, 28};
constexpr int8_t kMapNightOfMap[kMapIdCount] = {-1, -1, -1, -1, 25, 21, 19, 20, 24, 23,
                                                22, -1, -1, -1, -1, -1, -1, 25, 20, 19,
                                                20, 21, 22, 23, 24, 25, -1, -1, 29, 29};

// Null when no scene-root hook is installed; Init then makes the root but leaves it unattached.
NiNode* MapSceneRoot()
{
    const MapSceneHooks& kHooks = GetMapSceneHooks();
    return kHooks.pfnGetSceneRootNode ? kHooks.pfnGetSceneRootNode() : nullptr;
}

} // namespace

MapSceneHooks& GetMapSceneHooks()
{
    // One hook set for the whole process, built on first use; the callers shown here check each
    // function pointer before calling it.
    static MapSceneHooks s_kHooks;
    return s_kHooks;
}

int32_t GetMapArea(int32_t iMapId)
{
    // The unsigned cast folds negative ids into the one bound check: -1 becomes 4294967295, fails
    // the test against 30 and yields -1, just as 30 does.
    return uint32_t(iMapId) < uint32_t(kMapIdCount) ? kMapAreaOfMap[iMapId] : -1;
}

int32_t GetFieldMapId(int32_t iMapId)
{
    const int32_t iArea = GetMapArea(iMapId);
    // An id with no area comes back unchanged, e.g. 31 gives area -1 and so 31.
    return iArea >= 0 ? kMapFieldOfArea[iArea] : iMapId;
}

int32_t GetNightMapId(int32_t iMapId)
{
    return uint32_t(iMapId) < uint32_t(kMapIdCount) ? kMapNightOfMap[iMapId] : -1;
}

bool CMapUpdateProc::LoopedProcedure(NiThread*)
{
    // m_pkManager is set in Init; a loop that runs before then does nothing.
    if (m_pkManager)
        m_pkManager->RunPass();
    return true;
}

CMapManager::CMapManager()
{
    m_pkLoader = new CMapLoadManager;
}

CMapManager::~CMapManager()
{
    // No pass may run once the maps begin to go.
    delete m_pkThread;
    m_pkThread = nullptr;
    // The manager's root leaves its scene parent before any map instance is deleted.
    if (m_spRoot)
        if (NiNode* pkScene = m_spRoot->GetParent())
            pkScene->DetachChild(m_spRoot);
    m_spRoot = nullptr;
    // Request handed the loader both instances, so its work is cancelled before they are deleted,
    // and the loader itself is deleted last.
    m_pkLoader->CancelAll();
    delete m_pkCurrent;
    m_pkCurrent = nullptr;
    delete m_pkIncoming;
    m_pkIncoming = nullptr;
    delete m_pkLoader;
    m_pkLoader = nullptr;
}

bool CMapManager::Init()
{
    // True only when this call made the root and attached it. A repeat call returns false, and so
    // does one without a scene root; a root made that way stays unattached on later calls too.
    bool bMade = false;
    if (!m_spRoot)
    {
        m_spRoot = new NiNode(5);
        if (NiNode* pkScene = MapSceneRoot())
        {
            pkScene->AttachChild(m_spRoot, true);
            bMade = true;
        }
    }
    m_kUpdateProc.m_pkManager = this;
    if (!m_pkThread)
    {
        // The thread runs m_kUpdateProc, which calls RunPass once per DoLoop; Resume starts it
        // only after its name and affinity are set.
        m_pkThread = NiLoopedThread::Create(&m_kUpdateProc, 0xFFFFFFFFu);
        if (m_pkThread)
        {
            m_pkThread->SetName("MapUpdateProc");
            NiProcessorAffinity kAffinity;
            kAffinity.m_uiIdealProcessor = 2;
            // Prefers processor 2 while allowing any processor the process may use.
            kAffinity.m_uiProcessorMask = 0xFFFFFFFFu & NiThread::GetProcessAffinityMask();
            m_pkThread->SetThreadAffinity(kAffinity);
            m_pkThread->Resume();
        }
    }
    return bMade;
}

bool CMapManager::RequestMap(int32_t iMapId)
{
    const CMapDataManager* pkTables = CMapDataManager::GetInstance();
    if (!pkTables)
        return false;
    // The same map already active counts as success, and nothing is loaded.
    if (m_pkCurrent && m_pkCurrent->GetMapId() == iMapId)
        return true;
    const MapRecord* pkRecord = pkTables->GetMapRecord(iMapId);
    // An id the tables do not hold cannot be planned.
    if (!pkRecord)
        return false;
    if (m_pkIncoming)
    {
        // A repeat of the map already loading is a no-op. Any other map drops the load in
        // progress: the loader and its pending list are cleared before the instance it was filling
        // is deleted.
        if (m_pkIncoming->GetMapId() == iMapId)
            return true;
        m_pkLoader->CancelAll();
        m_pkLoader->ClearPending();
        delete m_pkIncoming;
        m_pkIncoming = nullptr;
    }
    m_pkIncoming = new CMapInstance(pkRecord);
    // The loader receives the current map as well as the new one; m_iRequestedMapId is what
    // SwapInLoadedMap compares against.
    m_pkLoader->Request(m_pkCurrent, m_pkIncoming, iMapId);
    m_iRequestedMapId = iMapId;
    return true;
}

bool CMapManager::IsMapLoaded() const
{
    // SwapInLoadedMap does not consult this flag itself.
    return m_pkLoader->IsDone();
}

bool CMapManager::SwapInLoadedMap()
{
    if (!m_pkIncoming)
        return false;
    // If the requested map is already current, nothing moves.
    if (m_pkCurrent && m_pkCurrent->GetMapId() == m_iRequestedMapId)
        return true;
    // The slots are exchanged rather than the old map deleted: the previous current map ends up in
    // m_pkIncoming.
    CMapInstance* pkPrevious = m_pkCurrent;
    m_pkCurrent = m_pkIncoming;
    m_pkIncoming = pkPrevious;
    m_pkCurrent->Activate();
    m_pkLoader->ClearPending();
    // The new map takes the forest from the previous one, after its own Activate.
    if (pkPrevious)
        m_pkCurrent->TakeForest(pkPrevious);
    if (m_spRoot)
    {
        // The old map's root is detached and the new one attached under the manager root; without
        // a root, only the slots change.
        if (pkPrevious)
            m_spRoot->DetachChild(pkPrevious->GetRoot());
        m_spRoot->AttachChild(m_pkCurrent->GetRoot(), true);
    }
    // With a previous map this becomes that map's id, otherwise -1.
    m_iRequestedMapId = m_pkIncoming ? m_pkIncoming->GetMapId() : -1;
    return true;
}

void CMapManager::ReleaseCurrentMap()
{
    if (!m_pkCurrent)
        return;
    // Detached before deletion, so the root no longer holds the map's scene.
    if (m_spRoot)
        m_spRoot->DetachChild(m_pkCurrent->GetRoot());
    delete m_pkCurrent;
    m_pkCurrent = nullptr;
}

void CMapManager::ReleaseAllMaps()
{
    ReleaseCurrentMap();
    // Pending loader work is cancelled before the incoming instance it may be filling is deleted;
    // the requested id resets to -1.
    m_pkLoader->CancelAll();
    m_pkLoader->ClearPending();
    delete m_pkIncoming;
    m_pkIncoming = nullptr;
    m_iRequestedMapId = -1;
}

int32_t CMapManager::GetCurrentMapId() const
{
    return m_pkCurrent ? m_pkCurrent->GetMapId() : -1;
}

int32_t CMapManager::GetLoadingMapId() const
{
    return m_pkIncoming ? m_pkIncoming->GetMapId() : -1;
}

NiNode* CMapManager::GetMapRootNode()
{
    return m_pkCurrent ? m_pkCurrent->GetRoot() : nullptr;
}

NiAVObject* CMapManager::GetShadowModel() const
{
    return m_pkCurrent ? m_pkCurrent->GetShadowModel() : nullptr;
}

NiAVObject* CMapManager::GetSoundEmitterModel() const
{
    return m_pkCurrent ? m_pkCurrent->GetSoundEmitterModel() : nullptr;
}

void CMapManager::RunPass()
{
    if (m_pkCurrent)
        m_pkCurrent->Update();
}

void CMapManager::StartUpdatePass()
{
    // With a worker thread, DoLoop starts one pass and returns, and WaitUpdatePass blocks until
    // that pass ends. Without a thread, the pass runs here at once and the wait does nothing.
    if (m_pkThread)
        m_pkThread->DoLoop();
    else
        RunPass();
}

void CMapManager::WaitUpdatePass()
{
    if (m_pkThread)
        m_pkThread->WaitForLoopCompletion();
}

void CMapManager::UpdateMap()
{
    // Runs a pass on the calling thread, whether or not a worker thread exists.
    RunPass();
}

void CMapManager::DrawBackground()
{
    if (m_pkCurrent)
        m_pkCurrent->DrawBackground();
}

NiColor CMapManager::GetSkyColor() const
{
    // Black when there is no current map or the map has no background.
    if (!m_pkCurrent || !m_pkCurrent->GetBackground())
        return NiColor(0, 0, 0);
    return m_pkCurrent->GetBackground()->GetSkyColor();
}

void CMapManager::ApplySkyColor()
{
    if (!m_pkCurrent)
        return;
    // Sets the renderer's clear colour to the current sky colour; nothing happens without a map or
    // a renderer.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->SetBackgroundColor(GetSkyColor());
}

void CMapManager::SetBackgroundFrozen(uint8_t ucFrozen)
{
    if (m_pkCurrent)
        m_pkCurrent->SetBackgroundFrozen(ucFrozen);
}

void CMapManager::SyncBackgroundToClock()
{
    if (m_pkCurrent && m_pkCurrent->GetBackground())
        m_pkCurrent->GetBackground()->SyncToClock();
}

bool CMapManager::IsBackgroundTransitionRunning() const
{
    return m_pkCurrent && m_pkCurrent->GetBackground() &&
           m_pkCurrent->GetBackground()->IsTransitionRunning();
}

void CMapManager::BeginBackgroundTransition(const MapTransitionParams& kParams)
{
    if (m_pkCurrent && m_pkCurrent->GetBackground())
        m_pkCurrent->GetBackground()->BeginTransition(kParams);
}

void CMapManager::EndBackgroundTransition()
{
    if (m_pkCurrent && m_pkCurrent->GetBackground())
        m_pkCurrent->GetBackground()->EndTransition();
}

bool CMapManager::StartMapFade(int32_t iDirection, float fSeconds)
{
    return m_pkCurrent ? m_pkCurrent->StartFade(iDirection, fSeconds) : false;
}

void CMapManager::SetRangeFadeEnabled(bool bEnabled)
{
    if (m_pkCurrent && m_pkCurrent->GetMainModel())
        SetRangeFadeRecursive(m_pkCurrent->GetMainModel(), bEnabled);
}

// ------------------------------------------------------------ registration

void RegisterMapManager()
{
    // Registers a factory that builds a fresh manager whenever CMapManager needs one.
    CMapManager::SetFactory([]() -> CMapManager* { return new CMapManager; });
}

namespace
{
int32_t MapHookArea(int32_t iMapId)
{
    return GetMapArea(iMapId);
}

bool MapHookIsModelName(int32_t iMapId, const char* pcModelName)
{
    const CMapDataManager* pkTables = CMapDataManager::GetInstance();
    // False for a null name, for missing tables, or for a map whose model file name is empty, so
    // an empty name never matches.
    if (!pkTables || !pcModelName)
        return false;
    const std::string kName = pkTables->GetModelFileName(iMapId);
    return !kName.empty() && kName == pcModelName;
}

void MapHookStartFade(int32_t iDirection, float fSeconds)
{
    if (CMapManager* pkMap = CMapManager::GetInstance())
        pkMap->StartMapFade(iDirection, fSeconds);
}
} // namespace

void RegisterMapWorldHooks()
{
    // Installs the three map hooks in the shared world hook set: area lookup, model name test and
    // fade start.
    WorldHooks& kHooks = GetWorldHooks();
    kHooks.pfnGetMapArea = MapHookArea;
    kHooks.pfnIsMapModelName = MapHookIsModelName;
    kHooks.pfnStartMapFade = MapHookStartFade;
}
