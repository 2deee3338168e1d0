#pragma once
// A queue in front of the game's file loader that loads one physics file at
// a time and turns it into facade slots, level-object data or registered
// models, writes the result where the requester asked and tells the
// requester's callback.  The game system pumps it once a frame.
#include <cstdint>
#include <vector>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/system/NiString.h"
#include "platform/CFileManager.h"

class NiStream;

// Told when a request that names it completes or fails.
class CPhysXLoadCallback
{
public:
    virtual ~CPhysXLoadCallback() = default;
    virtual void OnLoaded(int32_t iLoadId, int32_t iResult) = 0;
    virtual void OnLoadFailed(int32_t iLoadId) = 0;
};

// What a loaded file becomes.
enum : int32_t
{
    PHYSX_LOAD_HELD_SLOT = 0,      // scene file: a template slot
    PHYSX_LOAD_SHOWN_SLOT = 1,     // scene file: a simulated, shown slot
    PHYSX_LOAD_SIMULATED_SLOT = 2, // scene file: a simulated slot without a node
    PHYSX_LOAD_OBJECT_LIST = 3,    // data: the object list
    PHYSX_LOAD_CURRENT_SET = 4,    // data: the current map area's static set
    PHYSX_LOAD_OTHER_SET = 5,      // data: the next map area's static set
    PHYSX_LOAD_MODEL = 6,          // scene file: a detached model
    PHYSX_LOAD_ATTACHED_MODEL = 7, // scene file: a model under the level node
};

class CPhysXLoadManager : public CManagerPort<CPhysXLoadManager>
{
public:
    struct Request
    {
        int32_t m_iState = 0; // 0 queued, 1 with the file loader
        NiString m_kName;
        int32_t m_iType = 0;
        int32_t* m_piResult = nullptr;
        CPhysXLoadCallback* m_pkCallback = nullptr;
        int32_t m_iLoadId = 0;
        int32_t m_iTag = 0;
    };

    CPhysXLoadManager();
    virtual ~CPhysXLoadManager();

    // The one load manager, made by the level manager.
    static CPhysXLoadManager* CreateDefault();

    bool RequestFile(const char* pcName, int32_t iType, int32_t* piResult,
                     CPhysXLoadCallback* pkCallback, int32_t iLoadId, int32_t iTag);
    void Update();
    // The game system's per-frame pump.
    virtual void Pump() { Update(); }
    int32_t CancelRequests(const char* pcName, const int32_t* piResult, int32_t iTag);
    int32_t GetQueueLength() const { return static_cast<int32_t>(m_kQueue.size()); }

    bool SupplyBuffer(CFileRequest& kRecord);
    void Parse(CFileRequest& kRecord);

    // Parses a loaded data file or scene file of a type (what Parse does
    // with the front request); the fuzz target and the tests reach the
    // parsers through it.
    static int32_t ParseLoaded(int32_t iType, NiStream* pkStream, const uint8_t* pucData,
                               uint32_t uiSize);

private:
    void StartNext();
    void DropFront();

    std::vector<Request*> m_kQueue;
    uint8_t* m_pucBuffer = nullptr;
    uint32_t m_uiBufferSize = 0;
    NiStream* m_pkStream = nullptr;
    CCallBackObject<CPhysXLoadManager> m_kCallback;
    bool m_bBusy = false;
    bool m_bCancelCurrent = false;
};
