/*
 * Queues physics file requests and hands them to CFileManager one at a time. The front request is
 * the one in flight, marked by state 1 and m_bBusy. The loader calls SupplyBuffer once the size is
 * known: data files get a fresh buffer, while scene files read into the shared NiStream. It then
 * calls Parse, which passes the bytes or the stream to ParseLoaded, writes the result, drops the
 * request and notifies the callback. Cancelling the in-flight request only sets m_bCancelCurrent,
 * and the next SupplyBuffer or Parse drops it. Update restarts the queue when it is idle.
 */
#include "physics/level/PhysXLoadManager.h"

#include "engine/core/object/NiStream.h"
#include "physics/level/PhysX.h"
#include "physics/level/PhysXModelManager.h"
#include "physics/level/PhysXObjectManager.h"

namespace
{
// Scene file types go through the NiStream path; the other types arrive as raw bytes.
bool IsSceneFileType(int32_t iType)
{
    return iType == PHYSX_LOAD_HELD_SLOT || iType == PHYSX_LOAD_SHOWN_SLOT ||
           iType == PHYSX_LOAD_SIMULATED_SLOT || iType == PHYSX_LOAD_MODEL ||
           iType == PHYSX_LOAD_ATTACHED_MODEL;
}
} // namespace

CPhysXLoadManager::CPhysXLoadManager()
    : m_pkStream(new NiStream),
      m_kCallback(this, &CPhysXLoadManager::SupplyBuffer, &CPhysXLoadManager::Parse)
{
}

CPhysXLoadManager::~CPhysXLoadManager()
{
    // The loader must not call back into a manager that is going: withdraw
    // every record first (it waits only while the worker reads into our
    // buffer), then drop the queue.
    m_kCallback.Withdraw();
    for (Request* pkRequest : m_kQueue)
        delete pkRequest;
    m_kQueue.clear();
    delete[] m_pucBuffer;
    m_pucBuffer = nullptr;
    delete m_pkStream;
    m_pkStream = nullptr;
    if (GetInstance() == this)
        SetInstance(nullptr);
}

// Returns the existing instance if there is one. Otherwise it builds one through the registered
// factory when present, or with plain new.
CPhysXLoadManager* CPhysXLoadManager::CreateDefault()
{
    if (!GetInstance())
    {
        if (GetFactory())
            Create();
        else
            SetInstance(new CPhysXLoadManager);
    }
    return GetInstance();
}

// Always returns true. Loading starts at once only when this is the sole queued request and
// nothing is in flight; otherwise Update picks it up later. A null name is stored as an empty
// name.
bool CPhysXLoadManager::RequestFile(const char* pcName, int32_t iType, int32_t* piResult,
                                    CPhysXLoadCallback* pkCallback, int32_t iLoadId, int32_t iTag)
{
    auto* pkRequest = new Request;
    pkRequest->m_kName = pcName ? pcName : "";
    pkRequest->m_iType = iType;
    pkRequest->m_piResult = piResult;
    pkRequest->m_pkCallback = pkCallback;
    pkRequest->m_iLoadId = iLoadId;
    pkRequest->m_iTag = iTag;
    m_kQueue.push_back(pkRequest);
    if (m_kQueue.size() == 1 && !m_bBusy)
        StartNext();
    return true;
}

void CPhysXLoadManager::Update()
{
    if (!m_bBusy)
        StartNext();
}

// When the queue is empty or the loader is not set up, it returns with m_bBusy still false, so the
// next Update retries. After a refusal it reports the failure and drops the request, and the
// following request waits for Update.
void CPhysXLoadManager::StartNext()
{
    if (m_kQueue.empty())
        return;
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (!pkLoader || !pkLoader->IsSetUp())
        return;
    Request* pkFront = m_kQueue.front();
    m_bBusy = true;
    pkFront->m_iState = 1;
    const int iQueued =
        IsSceneFileType(pkFront->m_iType)
            ? pkLoader->RequestLoadWithParam(pkFront->m_kName, &m_kCallback, m_pkStream, 0)
            : pkLoader->RequestLoad(pkFront->m_kName, &m_kCallback, 0);
    if (!iQueued)
    {
        // The loader refused the name outright: report it as missing.
        if (pkFront->m_pkCallback)
            pkFront->m_pkCallback->OnLoadFailed(pkFront->m_iLoadId);
        DropFront();
    }
}

void CPhysXLoadManager::DropFront()
{
    if (!m_kQueue.empty())
    {
        delete m_kQueue.front();
        m_kQueue.erase(m_kQueue.begin());
    }
    m_bBusy = false;
}

// A pending cancel drops the front request and returns false. A size of zero is reported to the
// requester as a failed load. For a nonzero size, scene types return true without a buffer, and
// data types get a new buffer of exactly that size, replacing any previous one.
bool CPhysXLoadManager::SupplyBuffer(CFileRequest& kRecord)
{
    if (m_bCancelCurrent)
    {
        m_bCancelCurrent = false;
        DropFront();
        return false;
    }
    if (m_kQueue.empty())
        return false;
    Request* pkFront = m_kQueue.front();
    if (kRecord.size != 0)
    {
        if (IsSceneFileType(pkFront->m_iType))
            return true;
        delete[] m_pucBuffer;
        m_pucBuffer = new uint8_t[kRecord.size];
        m_uiBufferSize = kRecord.size;
        kRecord.buffer = m_pucBuffer;
        return true;
    }
    if (pkFront->m_pkCallback)
        pkFront->m_pkCallback->OnLoadFailed(pkFront->m_iLoadId);
    DropFront();
    return false;
}

// The three slot types wait for the step, then create the slot in the first free slot under the
// facade lock. On failure the stream's objects are removed so the stream can be reused. Data types
// parse pucData and uiSize, and model types register the stream's model. Unknown types return 0.
int32_t CPhysXLoadManager::ParseLoaded(int32_t iType, NiStream* pkStream, const uint8_t* pucData,
                                       uint32_t uiSize)
{
    switch (iType)
    {
    case PHYSX_LOAD_HELD_SLOT:
    case PHYSX_LOAD_SHOWN_SLOT:
    case PHYSX_LOAD_SIMULATED_SLOT:
    {
        CPhysX* pkFacade = CPhysX::GetInstance();
        if (!pkFacade)
        {
            if (pkStream)
                pkStream->RemoveAllObjects();
            return -1;
        }
        // kKinds is indexed by iType directly, which holds because the three slot cases are 0, 1
        // and 2.
        static constexpr uint32_t kKinds[] = {CPhysXSlot::KIND_HELD, CPhysXSlot::KIND_SHOWN,
                                              CPhysXSlot::KIND_SIMULATED};
        pkFacade->WaitForStep();
        pkFacade->Lock();
        const int32_t iSlot =
            pkFacade->CreateSlotFromStream(pkStream, pkFacade->FindFreeSlot(), kKinds[iType]);
        pkFacade->Unlock();
        if (iSlot < 0 && pkStream)
            pkStream->RemoveAllObjects();
        return iSlot;
    }
    case PHYSX_LOAD_OBJECT_LIST:
        if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
            return pkObjects->LoadObjectList(pucData, uiSize);
        return 0;
    case PHYSX_LOAD_CURRENT_SET:
        if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
            pkObjects->LoadCurrentStaticSet(pucData, uiSize);
        return 0;
    case PHYSX_LOAD_OTHER_SET:
        if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
            pkObjects->LoadOtherStaticSet(pucData, uiSize);
        return 0;
    case PHYSX_LOAD_MODEL:
    case PHYSX_LOAD_ATTACHED_MODEL:
        if (CPhysXModelManager* pkModels = CPhysXModelManager::GetInstance())
            return pkModels->AddModelFromStream(pkStream, iType == PHYSX_LOAD_ATTACHED_MODEL);
        if (pkStream)
            pkStream->RemoveAllObjects();
        return -1;
    default: return 0;
    }
}

// On a cancel or an empty queue, it clears the stream and buffer and drops the front request.
// Otherwise readCount is clamped to the buffer size: readCount 120 with a 100-byte buffer parses
// 100 bytes. Scene types have no buffer, so they get size 0.
void CPhysXLoadManager::Parse(CFileRequest& kRecord)
{
    if (m_bCancelCurrent || m_kQueue.empty())
    {
        m_bCancelCurrent = false;
        m_pkStream->RemoveAllObjects();
        delete[] m_pucBuffer;
        m_pucBuffer = nullptr;
        if (!m_kQueue.empty())
            DropFront();
        m_bBusy = false;
        return;
    }
    Request* pkFront = m_kQueue.front();
    const uint32_t uiSize = kRecord.readCount < m_uiBufferSize ? kRecord.readCount : m_uiBufferSize;
    const int32_t iResult =
        ParseLoaded(pkFront->m_iType, m_pkStream, m_pucBuffer, m_pucBuffer ? uiSize : 0);
    if (pkFront->m_piResult)
        *pkFront->m_piResult = iResult;
    delete[] m_pucBuffer;
    m_pucBuffer = nullptr;
    m_uiBufferSize = 0;
    // The callback may ask for more: take the request off first.
    Request kDone = *pkFront;
    DropFront();
    if (kDone.m_pkCallback)
        kDone.m_pkCallback->OnLoaded(kDone.m_iLoadId, iResult);
}

// Matches requests on iTag. When a name or result pointer is given, a request must also match the
// name (ignoring case) or the same result pointer. The in-flight request is counted but stays
// queued with m_bCancelCurrent set; other matches are deleted. Returns the number matched.
int32_t CPhysXLoadManager::CancelRequests(const char* pcName, const int32_t* piResult, int32_t iTag)
{
    int32_t iCancelled = 0;
    for (size_t i = 0; i < m_kQueue.size();)
    {
        Request* pkRequest = m_kQueue[i];
        bool bMatch = pkRequest->m_iTag == iTag;
        if (bMatch && (pcName || piResult))
            bMatch = (pcName && pkRequest->m_kName.EqualsNoCase(pcName)) ||
                     (piResult && pkRequest->m_piResult == piResult);
        if (!bMatch)
        {
            ++i;
            continue;
        }
        ++iCancelled;
        if (pkRequest->m_iState == 1)
        {
            m_bCancelCurrent = true;
            ++i;
            continue;
        }
        delete pkRequest;
        m_kQueue.erase(m_kQueue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return iCancelled;
}
