// The level's loads: the level collision of a map (double-buffered: the
// next map's is loaded while the current one is in use, then the two are
// exchanged), the object list, the object data of a map area and the
// partner-mission model; each has a load state the game polls.
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "physics/level/PhysXObjectManager.h"

bool CPhysXLevelManager::LoadLevelCollision(const char* pcName)
{
    CPhysXLoadManager* pkLoads = CPhysXLoadManager::GetInstance();
    if (!pkLoads)
        return false;
    // A load still running is cancelled first; if nothing was cancelled, the call gives up and the
    // state stays loading.
    if (m_aiLoadStates[LOADID_COLLISION] == LOAD_LOADING &&
        pkLoads->CancelRequests(nullptr, &m_iPendingCollision, 0) == 0)
        return false;
    m_aiLoadStates[LOADID_COLLISION] = LOAD_LOADING;
    // The pending index may hold the collision swapped out by SwapLevelCollision, and that
    // collision is released here before its index is reused.
    if (m_iPendingCollision >= 0 && m_pkFacade)
    {
        // The old collision leaves: its volumes and surface words go with it.
        m_pkFacade->WaitForStep();
        Lock();
        if (CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance())
            pkSpaces->Unregister(m_iPendingCollision);
        m_pkFacade->ClearSurfaceAttributes(m_iPendingCollision);
        m_pkFacade->ReleaseSlot(m_iPendingCollision);
        Unlock();
    }
    m_iPendingCollision = -1;
    return pkLoads->RequestFile(pcName, PHYSX_LOAD_SIMULATED_SLOT, &m_iPendingCollision, this,
                                LOADID_COLLISION, 0);
}

void CPhysXLevelManager::OnLoaded(int32_t iLoadId, int32_t iResult)
{
    switch (iLoadId)
    {
    case LOADID_COLLISION:
        // A collision that did not load reads as failed, never as done.
        if (iResult < 0 || !m_pkFacade)
        {
            m_aiLoadStates[LOADID_COLLISION] = LOAD_FAILED;
            break;
        }
        Lock();
        // A new collision is kept inert, with collision and ray casts off, until
        // SwapLevelCollision makes it active.
        m_pkFacade->SetSlotShapeGroup(m_iPendingCollision, 1);
        m_pkFacade->SetSlotActorGroup(m_iPendingCollision, 2);
        m_pkFacade->SetSlotActorFlag(m_iPendingCollision, NX_AF_DISABLE_COLLISION, true);
        m_pkFacade->SetSlotShapeFlag(m_iPendingCollision, NX_SF_DISABLE_RAYCASTING, true);
        Unlock();
        m_aiLoadStates[LOADID_COLLISION] = LOAD_DONE;
        break;
    case LOADID_OBJECT_LIST:
        m_aiLoadStates[LOADID_OBJECT_LIST] = iResult != 0 ? LOAD_DONE : LOAD_FAILED;
        break;
    // Object data only reaches incomplete here; GetLoadState promotes it once the object manager
    // reports the other static set loaded.
    case LOADID_OBJECT_DATA: m_aiLoadStates[LOADID_OBJECT_DATA] = LOAD_INCOMPLETE; break;
    case LOADID_PARTNER_MODEL:
        // For the partner model iResult is the slot index, and -1 means failure; the stored
        // placement is copied one entry at a time into the slot's rotation, then its translation.
        if (iResult != -1 && m_pkFacade)
        {
            m_pkFacade->SetSlotActorGroup(iResult, 6);
            NxMat33 kRotation;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    kRotation.m[r][c] = m_kPartnerPlacement.m_Rotate.GetEntry(r, c);
            m_pkFacade->RotateSlot(iResult, kRotation);
            const NiPoint3& kMove = m_kPartnerPlacement.m_Translate;
            m_pkFacade->MoveSlot(iResult, kMove.x, kMove.y, kMove.z);
            m_aiLoadStates[LOADID_PARTNER_MODEL] = LOAD_DONE;
        }
        else
        {
            m_aiLoadStates[LOADID_PARTNER_MODEL] = LOAD_FAILED;
        }
        break;
    default: break;
    }
}

void CPhysXLevelManager::OnLoadFailed(int32_t iLoadId)
{
    // Load ids out of range are ignored.
    if (iLoadId >= 0 && iLoadId < LOADID_COUNT)
        m_aiLoadStates[iLoadId] = LOAD_FAILED;
}

bool CPhysXLevelManager::SwapLevelCollision()
{
    // There is nothing to swap until a pending collision exists.
    if (m_iPendingCollision < 0 || !m_pkFacade)
        return false;
    m_pkFacade->WaitForStep();
    Lock();
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    if (m_iActiveCollision >= 0)
    {
        m_pkFacade->SetSlotActorFlag(m_iActiveCollision, NX_AF_DISABLE_COLLISION, true);
        m_pkFacade->SetSlotShapeFlag(m_iActiveCollision, NX_SF_DISABLE_RAYCASTING, true);
        // Its volumes must not answer for the map now in use.
        if (pkSpaces)
            pkSpaces->Unregister(m_iActiveCollision);
    }
    m_pkFacade->SetSlotActorFlag(m_iPendingCollision, NX_AF_DISABLE_COLLISION, false);
    m_pkFacade->SetSlotShapeFlag(m_iPendingCollision, NX_SF_DISABLE_RAYCASTING, false);
    m_pkFacade->ClearSurfaceAttributes(m_iActiveCollision);
    const int32_t iOld = m_iActiveCollision;
    // The indices are exchanged, so the old active collision becomes pending and is released by
    // the next LoadLevelCollision.
    m_iActiveCollision = m_iPendingCollision;
    m_iPendingCollision = iOld;
    m_pkFacade->AssignSurfaceAttributes(m_iActiveCollision);
    m_pkFacade->TuneSurfaceMaterials();
    if (pkSpaces)
    {
        // The volumes are unregistered before registering so the active collision is never listed
        // twice.
        pkSpaces->Unregister(m_iActiveCollision);
        pkSpaces->Register(m_iActiveCollision);
    }
    Unlock();
    return true;
}

bool CPhysXLevelManager::RequestObjectList()
{
    CPhysXLoadManager* pkLoads = CPhysXLoadManager::GetInstance();
    if (!pkLoads)
        return false;
    m_aiLoadStates[LOADID_OBJECT_LIST] = LOAD_LOADING;
    return pkLoads->RequestFile("PhysX/DyObjList", PHYSX_LOAD_OBJECT_LIST, nullptr, this,
                                LOADID_OBJECT_LIST, 0);
}

int32_t CPhysXLevelManager::RequestObjectData(const char* pcName)
{
    int32_t& iState = m_aiLoadStates[LOADID_OBJECT_DATA];
    // While a load is running or unfinished, its state is returned instead of starting another.
    if (iState == LOAD_LOADING || iState == LOAD_INCOMPLETE)
        return iState;
    CPhysXLoadManager* pkLoads = CPhysXLoadManager::GetInstance();
    if (!pkLoads)
        return 0;
    iState = LOAD_LOADING;
    // Returns 1 when the request is accepted, 0 when it is refused or there is no load manager.
    return pkLoads->RequestFile(pcName, PHYSX_LOAD_OTHER_SET, nullptr, this, LOADID_OBJECT_DATA, 2)
               ? 1
               : 0;
}

bool CPhysXLevelManager::RequestPartnerModel(const char* pcName, const NiTransform& kPlacement)
{
    // The previous partner slot is marked for release even when the new request is then refused.
    if (m_iPartnerSlot >= 0 && m_pkFacade)
        m_pkFacade->MarkSlotForRelease(m_iPartnerSlot);
    m_iPartnerSlot = -1;
    if (m_aiLoadStates[LOADID_PARTNER_MODEL] == LOAD_LOADING)
        return false;
    CPhysXLoadManager* pkLoads = CPhysXLoadManager::GetInstance();
    if (!pkLoads)
        return false;
    m_aiLoadStates[LOADID_PARTNER_MODEL] = LOAD_LOADING;
    m_kPartnerPlacement = kPlacement;
    return pkLoads->RequestFile(pcName, PHYSX_LOAD_SHOWN_SLOT, &m_iPartnerSlot, this,
                                LOADID_PARTNER_MODEL, 0);
}

int32_t CPhysXLevelManager::GetLoadState()
{
    int32_t& iState = m_aiLoadStates[LOADID_OBJECT_DATA];
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (iState == LOAD_INCOMPLETE && (!pkObjects || pkObjects->IsOtherStaticSetLoaded()))
        iState = LOAD_DONE;
    return iState;
}

int32_t CPhysXLevelManager::GetObjectListState()
{
    if (m_aiLoadStates[LOADID_OBJECT_LIST] == LOAD_FAILED)
        return LOAD_FAILED;
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    // The list counts as done only when its file is loaded and the object manager's templates are
    // too, or when there is no object manager.
    if (m_aiLoadStates[LOADID_OBJECT_LIST] == LOAD_DONE &&
        (!pkObjects || pkObjects->AreTemplatesLoaded()))
        return LOAD_DONE;
    return LOAD_LOADING;
}

bool CPhysXLevelManager::SwapObjectLoadStates()
{
    int32_t& iSwapped = m_aiLoadStates[LOADID_OBJECT_DATA_SWAPPED];
    int32_t& iData = m_aiLoadStates[LOADID_OBJECT_DATA];
    auto Busy = [](int32_t i) { return i == LOAD_LOADING || i == LOAD_INCOMPLETE; };
    // Swapping is refused while either side is busy; the object manager's sets and the two states
    // are exchanged together, so each state stays with its set.
    if (Busy(iSwapped) || Busy(iData))
        return false;
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
        pkObjects->SwapStaticSets();
    const int32_t iKeep = iSwapped;
    iSwapped = iData;
    iData = iKeep;
    return true;
}

void CPhysXLevelManager::CancelObjectData()
{
    int32_t& iState = m_aiLoadStates[LOADID_OBJECT_DATA];
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    // A running load is ended with false and an unfinished one with true; either way the state
    // returns to none.
    if (pkObjects && iState == LOAD_LOADING)
        pkObjects->EndOtherSetLoad(false);
    else if (pkObjects && iState == LOAD_INCOMPLETE)
        pkObjects->EndOtherSetLoad(true);
    iState = LOAD_NONE;
}

void CPhysXLevelManager::ReleasePartnerModel()
{
    if (m_iPartnerSlot >= 0 && m_pkFacade)
        m_pkFacade->MarkSlotForRelease(m_iPartnerSlot);
    m_iPartnerSlot = -1;
}
