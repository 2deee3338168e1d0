#pragma once
// The action-script manager singleton. Here so far: the pass-throughs to its
// talk tracker that the interpreter calls, and its pair table; the NPC
// records, the loader and the tracker itself join it with the manager's own
// work.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math/NiPoint3.h"
#include "npc/actionscript/CAsPairTable.h"
#include "npc/actionscript/CAsTalkTracker.h"

class CAsManager
{
public:
    CAsManager();
    virtual ~CAsManager();
    static CAsManager* GetInstance() { return ms_pkInstance; }

    // What the game task and the main task ask of the manager: its start-up,
    // the reset of a full reset, the end of play when the game goes back to
    // the title, and the reset of the NPCs' location state. Nothing until
    // the manager holds NPC records.
    virtual void Init() {}
    virtual void Reset() {}
    virtual void EndPlay() {}
    virtual void ResetLocationState() {}

    // The save index of an NPC definition (its 16-byte record in the
    // game-state record); -1 for a negative id.
    virtual int32_t GetNpcSaveIndex(int32_t iDefinitionId);

    // Whether the NPC may be sent away, and sending it to its map entry
    // point; false and nothing until the manager holds NPC records.
    virtual bool CanLeaveMap(int32_t iCharacterId) { return false; }
    virtual void LeaveMap(int32_t iCharacterId, int32_t iRun) {}
    // The range of a sensor kind (1 to 9) of the NPC of a character; -1 when
    // the character is no scripted NPC.
    virtual float GetNpcSensorRange(int32_t iCharacterId, uint32_t uiKind) { return -1.0f; }
    // The run flag of a character's action script (1 runs it, 0 stops it;
    // nothing without an NPC record), its reset to the start, and the
    // characters the manager knows, for the script commands that stop and
    // restart action scripts around a scripted scene.
    virtual void SetNpcScriptRunning(int32_t iCharacterId, int32_t iRun) {}
    virtual bool IsNpcScriptRunning(int32_t iCharacterId) const { return false; }
    virtual void ResetNpc(int32_t iCharacterId, bool bRestart) {}
    virtual void GetNpcCharacterIds(std::vector<int32_t>& kOut) const { kOut.clear(); }

    // The two per-frame lists of event points (0 and 1).
    const std::vector<NiPoint3>& GetEventPoints(uint32_t uiList) const
    {
        return m_akEventPoints[uiList & 1];
    }

    // NpcDefinition records whose group byte equals the value of label 80
    // (bFirstGroup) or 81; with bMarkedOnly only those whose save record's
    // byte 2 is set.
    int32_t CountNpcs(bool bMarkedOnly, bool bFirstGroup) const;

    CAsPairTable& GetPairTable() { return *m_spPairs; }
    // Whether the two characters were recorded as NPCs in sight of each other.
    bool IsVisiblePair(int32_t iA, int32_t iB) const { return m_spPairs->IsVisiblePair(iA, iB); }

    // The talk tracker, none until one is set: without it no NPC is in a
    // talk, so CanTalk answers true, the removal and the cancelling do
    // nothing and no character was last talked to (0).
    bool HasTalkTracker() const { return m_spTalk != nullptr; }
    CAsTalkTracker* GetTalkTracker() { return m_spTalk.get(); }
    void SetTalkTracker(std::unique_ptr<CAsTalkTracker> spTalk) { m_spTalk = std::move(spTalk); }

    bool CanTalk(int32_t iCharacterId) const
    {
        return !m_spTalk || m_spTalk->CanTalk(iCharacterId);
    }
    void RemoveTalk(int32_t iCharacterId)
    {
        if (m_spTalk)
            m_spTalk->RemoveTalk(iCharacterId);
    }
    void CancelTalk(int32_t iCharacterId, bool bOnlyIfTalking)
    {
        if (m_spTalk)
            m_spTalk->CancelTalk(iCharacterId, bOnlyIfTalking);
    }
    int32_t GetLastTalked() const { return m_spTalk ? m_spTalk->GetLastTalked() : 0; }
    void SetLastTalked(int32_t iCharacterId)
    {
        if (m_spTalk)
            m_spTalk->SetLastTalked(iCharacterId);
    }

protected:
    static void SetInstance(CAsManager* pkManager) { ms_pkInstance = pkManager; }

    std::vector<NiPoint3> m_akEventPoints[2];

private:
    static CAsManager* ms_pkInstance;
    std::unique_ptr<CAsTalkTracker> m_spTalk;
    std::unique_ptr<CAsPairTable> m_spPairs;
};
