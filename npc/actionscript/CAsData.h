#pragma once
// The action-script data: the five definition tables, read in a fixed chain
// through the file loader, and the pack of compiled scripts with its cache of
// scripts in use, handed out by name with reference counts.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "npc/actionscript/AsTables.h"
#include "platform/CFileManager.h"

// Asks the loader for a data name with an owner; the owner's word is handed
// back in the record. Tests replace it to deliver, decline or lose files.
using AsRequestFunction = int (*)(const char* pcName, CCallBackObjectBase* pkOwner,
                                  uintptr_t uiWord);
extern AsRequestFunction AsRequestLoad;

// The definition chain: LabelDefinition, NpcDefinition, NpcLocation,
// DefinitionVozez, DefinitionVozezString.
class CAsPsDataManager : public CCallBackObjectBase
{
public:
    static constexpr int32_t DONE = 6;
    static constexpr uint32_t FILES = 5;
    static constexpr uint32_t LOCATION_RECORD_SIZE = 84;

    CAsPsDataManager();
    ~CAsPsDataManager() override;

    // Starts the chain; does nothing unless it has not started.
    void BeginLoad();
    int32_t GetStage() const { return m_iStage; }
    uint32_t GetTotalBytes() const { return m_uiTotalBytes; }
    // A file that was declined, missing or unreadable stops the chain; its
    // name stays here so that the game can say which.
    bool HasFailed() const { return !m_kFailedFile.empty(); }
    const std::string& GetFailedFile() const { return m_kFailedFile; }

    bool RequestBuffer(CFileRequest& kRecord) override;
    void Parse(CFileRequest& kRecord) override;

    const CAsLabelTable* GetLabels() const { return m_spLabels.get(); }
    const CAsDefinitionTable* GetNpcDefinitions() const { return m_spNpcDefinitions.get(); }
    const CAsDefinitionTable* GetNpcLocations() const { return m_spNpcLocations.get(); }
    const CAsVozezTable* GetVozezTexts() const { return m_spVozez.get(); }

    static const char* FileName(int32_t iStage);

private:
    // Reads the file of the current stage, requests the next one and
    // advances.
    void Step(const uint8_t* pucData, uint32_t uiSize);
    void Fail(const char* pcFile, const char* pcWhy);

    int32_t m_iStage = 0;
    uint32_t m_uiTotalBytes = 0;
    std::unique_ptr<uint8_t[]> m_aspBuffers[FILES];
    uint32_t m_auiSizes[FILES] = {};
    std::unique_ptr<CAsLabelTable> m_spLabels;
    std::unique_ptr<CAsDefinitionTable> m_spNpcDefinitions;
    std::unique_ptr<CAsDefinitionTable> m_spNpcLocations;
    std::unique_ptr<CAsVozezTable> m_spVozez;
    std::string m_kFailedFile;
};

struct ScriptCacheEntry
{
    const uint8_t* m_pucData = nullptr;
    uint32_t m_uiSize = 0;
    int32_t m_iReferences = 0; // -1: never released
};

// The script pack and the cache of scripts in use.
class CAsAsDataManager : public CCallBackObjectBase
{
public:
    static constexpr const char* PACK_NAME = "$/Transition/AsPackFile";

    CAsAsDataManager() = default;
    ~CAsAsDataManager() override;

    // The pump: requests the pack while there is none, builds its directory
    // once it arrived, then serves the queued requests.
    void Pump();
    void QueueRequest(const std::string& kName) { m_kRequests.push_back(kName); }
    void FlushRequests();
    bool IsIdle() const { return m_kRequests.empty() && m_kInFlight.empty(); }
    uint32_t GetPackState() const { return m_uiPackState; }
    void SetPackState(uint32_t uiState) { m_uiPackState = uiState; }
    bool HasFailed() const { return m_bFailed; }

    const uint8_t* Retain(const std::string& kName);
    void Release(const std::string& kName);
    const ScriptCacheEntry* FindCached(const std::string& kName) const;
    size_t GetDirectorySize() const { return m_kDirectory.size(); }
    const std::map<std::string, CAsScript>& GetDirectory() const { return m_kDirectory; }

    bool RequestBuffer(CFileRequest& kRecord) override;
    void Parse(CFileRequest& kRecord) override;

    // The part of a name after its last '/'.
    static std::string Stem(const std::string& kName);

private:
    void BuildDirectory();
    void ServeRequests();

    std::deque<std::string> m_kRequests;
    std::deque<std::string> m_kInFlight;
    std::map<std::string, ScriptCacheEntry> m_kCache;
    uint32_t m_uiPackState = 0;
    std::unique_ptr<uint8_t[]> m_spPack;
    uint32_t m_uiPackSize = 0;
    bool m_bRequested = false;
    bool m_bFailed = false;
    // Name -> checked script inside the pack.
    std::map<std::string, CAsScript> m_kDirectory;
};

class CAsData
{
public:
    CAsData();
    ~CAsData();

    static CAsData* GetInstance() { return ms_pkInstance; }

    void BeginLoad() { m_kDefinitions.BeginLoad(); }
    bool IsReady();
    // Failed when a definition file or the pack could not be had: the game
    // reports it instead of waiting for data that never comes.
    bool HasFailed() const { return m_kDefinitions.HasFailed() || m_kScripts.HasFailed(); }
    const std::string& GetFailedFile() const { return m_kDefinitions.GetFailedFile(); }
    void PumpScripts() { m_kScripts.Pump(); }
    bool IsPackReady() const { return m_kScripts.GetPackState() >= 2; }
    // Queues "$/Transition/<script name>" of the NPC definition; a
    // definition without a script name queues nothing (logged).
    void RequestScript(uint32_t uiDefinitionId);
    void FlushScriptRequests() { m_kScripts.FlushRequests(); }
    bool IsScriptCacheIdle() const { return m_kScripts.IsIdle(); }
    const uint8_t* RetainScript(const char* pcName);
    void ReleaseScript(const char* pcName);

    const CAsLabelTable* GetLabelTable() const { return m_kDefinitions.GetLabels(); }
    const CAsDefinitionTable* GetNpcDefinitionTable() const
    {
        return m_kDefinitions.GetNpcDefinitions();
    }
    const CAsDefinitionTable* GetNpcLocationTable() const
    {
        return m_kDefinitions.GetNpcLocations();
    }
    const CAsVozezTable* GetVozezTable() const { return m_kDefinitions.GetVozezTexts(); }
    CAsNpcDefinitions GetNpcDefinitions() const
    {
        return CAsNpcDefinitions(m_kDefinitions.GetNpcDefinitions());
    }

    CAsPsDataManager& GetDefinitionLoader() { return m_kDefinitions; }
    CAsAsDataManager& GetScriptLoader() { return m_kScripts; }

private:
    static CAsData* ms_pkInstance;
    CAsPsDataManager m_kDefinitions;
    CAsAsDataManager m_kScripts;
};

// Label lookups through the one CAsData; 0 and the zero vector without it.
uint16_t GetAsLabelValue(uint32_t uiLabelId);
NiPoint3 GetAsLabelPosition(uint32_t uiLabelId);
// The entrance of a map seen from the previous map (both compared by their
// low 8 bits with label values); a forced index other than -1 picks the
// entrance. Leaves kOut as it is for a map in no group.
void GetMapEntrancePosition(uint32_t uiMap, uint32_t uiPreviousMap, int32_t iForced,
                            NiPoint3& kOut);
