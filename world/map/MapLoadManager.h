#pragma once
// Fills an incoming map with its models: every model the current map uses
// too is shared, the others are read as scene files through the loader, the
// forest is made at once, and the seven model kinds are counted as they
// arrive. One map is planned at a time.
#include <cstdint>
#include <list>

#include "engine/core/object/NiStream.h"
#include "platform/CFileManager.h"

class CMapInstance;

// Load kinds (bit values).
enum MapLoadKind : uint16_t
{
    MAP_LOAD_MAIN = 1,
    MAP_LOAD_BACKGROUND = 2,
    MAP_LOAD_SKY = 4,
    MAP_LOAD_DISTANT_VIEW = 8,
    MAP_LOAD_FOREST = 16,
    MAP_LOAD_SHADOW = 32,
    MAP_LOAD_SOUND_EMITTER = 64,
    MAP_LOAD_ALL = 127,
};

// One pending model load: its kind and the stream the loader reads into.
class CLoadData
{
public:
    explicit CLoadData(uint16_t usKind) : m_usKind(usKind) {}
    virtual ~CLoadData() = default;

    int32_t m_iWord = -1;
    uint16_t m_usKind;
    NiStream m_kStream;
};

class CMapLoadManager
{
public:
    enum State : int32_t
    {
        STATE_FAILED = -1, // every load came back, a kind is missing
        STATE_IDLE = 0,
        STATE_LOADED = 1,
        STATE_LOADING = 2,
    };

    CMapLoadManager();
    ~CMapLoadManager();
    CMapLoadManager(const CMapLoadManager&) = delete;
    CMapLoadManager& operator=(const CMapLoadManager&) = delete;

    // Plans the loads of the target map against the current one (may be
    // null). A map still loading is cancelled first.
    void Request(CMapInstance* pkCurrent, CMapInstance* pkTarget, int32_t iMapId);
    void RequestModel(int32_t iMapId, int32_t iModelIndex, uint16_t usKind);
    bool IsDone() const;
    // Drops the loads still queued and the pending records; a model the
    // loader had read already can still arrive during the wait.
    void CancelAll();
    // At the swap: forgets the target; the state stays.
    void ClearPending();

    int32_t GetState() const { return m_iState; }
    uint16_t GetLoadedKinds() const { return m_usLoadedKinds; }
    size_t GetPendingCount() const { return m_kPending.size(); }
    CCallBackObjectBase* GetCallback() { return &m_kCallback; }

private:
    bool IsStreamLoaded(CFileRequest& kRequest);
    void OnModelLoaded(CFileRequest& kRequest);
    void Finish(CLoadData* pkData);
    // Waits until the loader holds no record of ours any more: a cancelled
    // request the worker is reading still writes into its record's stream.
    void WaitForReleasedRecords();

    int32_t m_iState = STATE_IDLE;
    uint16_t m_usLoadedKinds = 0;
    CMapInstance* m_pkTarget = nullptr;
    CCallBackObject<CMapLoadManager> m_kCallback;
    std::list<CLoadData*> m_kPending;
};
