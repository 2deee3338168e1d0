#pragma once
// The action-script manager singleton. Here so far: its talk tracker and
// the pass-throughs the interpreter calls; the NPC records, loader and pair
// table join it with the manager's own work.

#include <cstdint>
#include <memory>

#include "npc/actionscript/CAsTalkTracker.h"

class CAsManager
{
public:
    CAsManager();
    virtual ~CAsManager();
    static CAsManager* GetInstance() { return ms_pkInstance; }

    // The save index of an NPC definition (its 16-byte record in the
    // game-state record); -1 for a negative id.
    virtual int32_t GetNpcSaveIndex(int32_t iDefinitionId);

    CAsTalkTracker& GetTalkTracker() { return *m_spTalk; }
    // Tests put a tracker of their own in.
    void SetTalkTracker(std::unique_ptr<CAsTalkTracker> spTalk) { m_spTalk = std::move(spTalk); }

    bool CanTalk(int32_t iCharacterId) const { return m_spTalk->CanTalk(iCharacterId); }
    void RemoveTalk(int32_t iCharacterId) { m_spTalk->RemoveTalk(iCharacterId); }
    void CancelTalk(int32_t iCharacterId, bool bOnlyIfTalking)
    {
        m_spTalk->CancelTalk(iCharacterId, bOnlyIfTalking);
    }
    int32_t GetLastTalked() const { return m_spTalk->GetLastTalked(); }
    void SetLastTalked(int32_t iCharacterId) { m_spTalk->SetLastTalked(iCharacterId); }

protected:
    static void SetInstance(CAsManager* pkManager) { ms_pkInstance = pkManager; }

private:
    static CAsManager* ms_pkInstance;
    std::unique_ptr<CAsTalkTracker> m_spTalk;
};
