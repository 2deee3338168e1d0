#pragma once
// The characters' animations: up to three controller sequences (layers 0
// to 2) per motion number, loaded from motion packs (".mpk", many motions)
// and single motion files (".kf") one at a time in the background, kept in
// two sets (action and event) and handed out as clones.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/NiControllerSequence.h"

class CharacterStreamLoad;
class NiStream;

class CSequenceManager
{
public:
    static constexpr const char* kSeqPackPathName = "Character/Action/SeqPackPath";

    // Request kinds.
    enum : uint32_t
    {
        KIND_ACTION = 0x1,
        KIND_EVENT = 0x2,
        KIND_RESIDENT = 0x80,
    };

    struct SequenceRecord
    {
        int32_t iUsers = 0; // -1 for a resident motion
        NiControllerSequencePtr spSequence;
    };
    struct SequenceRequest
    {
        int32_t iMotion = -1; // -1 for a pack
        uint32_t uiKind = 0;
        std::string kPath;
    };

    CSequenceManager();
    ~CSequenceManager();

    // Clears, then reads the folder file at once; false only without a
    // loader.
    bool Init();
    bool ParseSeqPackPath(const uint8_t* pucData, size_t uiSize);

    void RequestPack(const char* pcPackName, uint32_t uiKind);
    void RequestMotion(int32_t iMotion, uint32_t uiKind);
    void Enqueue(int32_t iMotion, uint32_t uiKind, const std::string& kPath);
    // Starts the next queued load when idle.
    void Update();

    // A clone of a layer's sequence (a user more unless resident), or null.
    NiControllerSequencePtr GetSequence(int32_t iMotion, int32_t iLayer);
    NiControllerSequencePtr GetEventSequence(int32_t iMotion, int32_t iLayer);
    bool IsMotionLoaded(int32_t iMotion) const;
    // A motion that will not come: its single file has no name or failed
    // to load, or the pack that was to bring it has ended without it.
    bool IsMotionMissing(int32_t iMotion) const;
    bool HasPackEnded(const std::string& kPackName) const;
    void ReleaseMotion(int32_t iMotion);
    void ReleaseAll();
    void Clear();

    bool IsBusy() const { return m_bBusy; }
    size_t GetQueueCount() const { return m_kQueue.size(); }
    int32_t GetUserCount(int32_t iMotion, int32_t iLayer) const;
    const std::string& GetFolder(uint32_t uiIndex) const { return m_akFolders[uiIndex % 3]; }

    // The parsers of a loaded file (the request says which set).
    void ParsePackFile(NiStream& kStream, const SequenceRequest& kRequest);
    void ParseMotionFile(NiStream& kStream, const SequenceRequest& kRequest);

private:
    using LayerMap = std::map<int32_t, SequenceRecord>;
    LayerMap* SetOf(uint32_t uiKind);
    void OnLoadEnded(CharacterStreamLoad& kLoad);

    std::vector<SequenceRequest> m_kQueue;
    SequenceRequest m_kCurrent;
    std::unique_ptr<CharacterStreamLoad> m_spLoad;
    // Loads that ended inside their own completion, freed on the next step.
    std::vector<std::unique_ptr<CharacterStreamLoad>> m_kRetired;
    LayerMap m_akActionSet[3];
    LayerMap m_akEventSet[3];
    bool m_bBusy = false;
    std::string m_akFolders[3];
    std::set<int32_t> m_kMissingMotions;
    std::set<std::string> m_kEndedPacks;
};
