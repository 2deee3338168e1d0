#include "world/map/MapLoadManager.h"

#include <algorithm>
#include <cstdio>

#include "app/gamedata/SceneGraphUtils.h"
#include "engine/core/scene/NiNode.h"
#include "world/map/MapDataManager.h"
#include "world/map/MapInstance.h"

namespace
{
// The record word that selects each kind, in the order kinds are planned.
struct MapLoadKindWord
{
    uint16_t usKind;
    int iWord;
};
constexpr MapLoadKindWord kMapLoadKinds[] = {
    {MAP_LOAD_MAIN, MapRecord::WORD_MAIN_MODEL},
    {MAP_LOAD_BACKGROUND, MapRecord::WORD_BACKGROUND_MODEL},
    {MAP_LOAD_SKY, MapRecord::WORD_SKY_MODEL},
    {MAP_LOAD_DISTANT_VIEW, MapRecord::WORD_DISTANT_MODEL},
    {MAP_LOAD_FOREST, MapRecord::WORD_TREE_LIST},
    {MAP_LOAD_SHADOW, MapRecord::WORD_SHADOW_MODEL},
    {MAP_LOAD_SOUND_EMITTER, MapRecord::WORD_SOUND_EMITTER_MODEL},
};

// The target shares the current map's object of a kind.
void ShareMapObject(uint16_t usKind, const CMapInstance& kCurrent, CMapInstance& kTarget)
{
    switch (usKind)
    {
    case MAP_LOAD_MAIN: kTarget.SetMainModel(kCurrent.GetMainModel()); break;
    case MAP_LOAD_BACKGROUND: kTarget.SetBackground(kCurrent.GetBackground()); break;
    case MAP_LOAD_SKY: kTarget.SetSky(kCurrent.GetSky()); break;
    case MAP_LOAD_DISTANT_VIEW: kTarget.SetDistantView(kCurrent.GetDistantView()); break;
    case MAP_LOAD_SHADOW: kTarget.SetShadowModel(kCurrent.GetShadowModel()); break;
    case MAP_LOAD_SOUND_EMITTER:
        kTarget.SetSoundEmitterModel(kCurrent.GetSoundEmitterModel());
        break;
    default: break;
    }
}
} // namespace

CMapLoadManager::CMapLoadManager()
    : m_kCallback(this, &CMapLoadManager::IsStreamLoaded, &CMapLoadManager::OnModelLoaded)
{
}

CMapLoadManager::~CMapLoadManager()
{
    CancelAll();
    // Nothing of ours may be called back once the records are gone.
    m_kCallback.Withdraw();
}

void CMapLoadManager::Request(CMapInstance* pkCurrent, CMapInstance* pkTarget, int32_t iMapId)
{
    if (m_iState == STATE_LOADING)
        CancelAll();
    const CMapDataManager* pkTables = CMapDataManager::GetInstance();
    if (!pkTables || !pkTarget)
        return;
    m_pkTarget = pkTarget;
    pkTarget->SetMapId(iMapId);
    const MapRecord* pkNew = pkTables->GetMapRecord(iMapId);
    if (!pkNew)
        return;
    const MapRecord* pkOld = pkCurrent ? pkTables->GetMapRecord(pkCurrent->GetMapId()) : nullptr;
    m_iState = STATE_LOADING;
    m_usLoadedKinds = 0;

    for (const MapLoadKindWord& kKind : kMapLoadKinds)
    {
        const int16_t sWord = pkNew->asWord[kKind.iWord];
        const bool bSame = pkOld && pkOld->asWord[kKind.iWord] == sWord;
        if (kKind.usKind == MAP_LOAD_FOREST)
        {
            // An equal tree list is handed over at the swap instead.
            if (!bSame && sWord >= 0)
                pkTarget->CreateForest(pkTables->GetTreeListFileName(iMapId).c_str(),
                                       pkNew->asWord[MapRecord::WORD_WIND]);
            m_usLoadedKinds |= MAP_LOAD_FOREST;
            continue;
        }
        if (bSame)
        {
            ShareMapObject(kKind.usKind, *pkCurrent, *pkTarget);
            m_usLoadedKinds |= kKind.usKind;
        }
        else if (sWord < 0 && kKind.usKind != MAP_LOAD_MAIN)
            m_usLoadedKinds |= kKind.usKind;
        else
            RequestModel(iMapId, sWord, kKind.usKind);
    }
    // Nothing to wait for (every kind shared or absent, or no load could be
    // queued): the plan is over already, so that the map stays loaded after
    // the swap forgets the kinds.
    if (m_kPending.empty())
        m_iState = m_usLoadedKinds == MAP_LOAD_ALL ? STATE_LOADED : STATE_FAILED;
}

void CMapLoadManager::RequestModel(int32_t iMapId, int32_t iModelIndex, uint16_t usKind)
{
    const CMapDataManager* pkTables = CMapDataManager::GetInstance();
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkTables)
        return;
    const std::string kName = pkTables->GetModelListFileName(iMapId, iModelIndex);
    CLoadData* pkData = new CLoadData(usKind);
    m_kPending.push_back(pkData);
    if (kName.empty() || !pkLoader ||
        !pkLoader->RequestLoadWithParam(kName.c_str(), &m_kCallback, &pkData->m_kStream,
                                        reinterpret_cast<uintptr_t>(pkData)))
    {
        // Nothing will ever come for it: the kind is missing, not pending.
        std::fprintf(stderr, "MapLoadManager: map %d model %d (kind %u) cannot be requested\n",
                     iMapId, iModelIndex, unsigned(usKind));
        m_kPending.remove(pkData);
        delete pkData;
    }
}

bool CMapLoadManager::IsStreamLoaded(CFileRequest& kRequest)
{
    CLoadData* pkData = reinterpret_cast<CLoadData*>(kRequest.userWord);
    if (std::find(m_kPending.begin(), m_kPending.end(), pkData) == m_kPending.end())
        return false;
    if (pkData->m_kStream.GetObjectCount() > 0 && kRequest.size > 0)
        return true;
    // A missing or empty file: its kind will not arrive, so the map must
    // not wait for it.
    std::fprintf(stderr, "MapLoadManager: %s gave no model (kind %u)\n", kRequest.dataPath,
                 unsigned(pkData->m_usKind));
    Finish(pkData);
    return false;
}

void CMapLoadManager::OnModelLoaded(CFileRequest& kRequest)
{
    CLoadData* pkData = reinterpret_cast<CLoadData*>(kRequest.userWord);
    if (std::find(m_kPending.begin(), m_kPending.end(), pkData) == m_kPending.end())
        return;
    NiObject* pkObject = pkData->m_kStream.GetObjectAt(0);
    NiAVObject* pkModel = NiDynamicCast(NiAVObject, pkObject);
    if (m_pkTarget && pkModel)
    {
        switch (pkData->m_usKind)
        {
        case MAP_LOAD_MAIN:
            if (NiDynamicCast(NiNode, pkModel))
            {
                ConvertLODNodesRecursive(pkModel);
                SetTextureFilterModeRecursive(pkModel, 2);
            }
            m_pkTarget->SetMainModel(pkModel);
            break;
        case MAP_LOAD_BACKGROUND: m_pkTarget->GetBackground()->SetModel(pkModel); break;
        case MAP_LOAD_SKY: m_pkTarget->GetSky()->SetModel(pkModel); break;
        case MAP_LOAD_DISTANT_VIEW: m_pkTarget->GetDistantView()->SetModel(pkModel); break;
        case MAP_LOAD_SHADOW: m_pkTarget->SetShadowModel(pkModel); break;
        case MAP_LOAD_SOUND_EMITTER: m_pkTarget->SetSoundEmitterModel(pkModel); break;
        default: break;
        }
        m_usLoadedKinds |= pkData->m_usKind;
    }
    else
        std::fprintf(stderr, "MapLoadManager: %s holds no scene object (kind %u)\n",
                     kRequest.dataPath, unsigned(pkData->m_usKind));
    Finish(pkData);
}

void CMapLoadManager::Finish(CLoadData* pkData)
{
    m_kPending.remove(pkData);
    delete pkData;
    if (!m_kPending.empty() || m_iState != STATE_LOADING)
        return;
    if (m_usLoadedKinds == MAP_LOAD_ALL)
    {
        m_iState = STATE_LOADED;
        m_usLoadedKinds = 0;
    }
    else
        m_iState = STATE_FAILED;
}

bool CMapLoadManager::IsDone() const
{
    if (m_pkTarget && !m_pkTarget->IsForestLoaded())
        return false;
    // A plan that ended with a kind missing is over too: the map shows
    // without it rather than never.
    return m_usLoadedKinds == MAP_LOAD_ALL || m_iState == STATE_LOADED || m_iState == STATE_FAILED;
}

void CMapLoadManager::WaitForReleasedRecords()
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader)
        return;
    CFileAccess& kAccess = pkLoader->Access();
    if (!kAccess.thread)
        return; // nothing reads behind our back without the worker
    auto bHolds = [&]
    {
        NiCriticalSectionLock kGuard(kAccess.GetLock());
        for (const CFileRequest& kRecord : kAccess.records)
            if (kRecord.callback == &m_kCallback && kRecord.state != FILE_REQUEST_FREE &&
                !kRecord.inCallback)
                return true;
        return false;
    };
    while (bHolds())
    {
        const uint64_t uiSeen = kAccess.Events();
        pkLoader->Pump();
        kAccess.WaitForEvent(uiSeen);
    }
}

void CMapLoadManager::CancelAll()
{
    if (CFileManager* pkLoader = CFileManager::GetInstance())
    {
        pkLoader->CancelRequestsOf(&m_kCallback);
        pkLoader->WaitForCallback(&m_kCallback);
        WaitForReleasedRecords();
    }
    m_iState = STATE_IDLE;
    for (CLoadData* pkData : m_kPending)
        delete pkData;
    m_kPending.clear();
}

void CMapLoadManager::ClearPending()
{
    // Records still pending stay listed: the loader still holds them, and
    // they are destroyed when they arrive (for no map) or are cancelled.
    m_pkTarget = nullptr;
    m_usLoadedKinds = 0;
}
