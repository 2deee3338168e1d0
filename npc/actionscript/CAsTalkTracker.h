#pragma once
// The part of the talk tracker that the interpreter consults: the character
// that was last talked to, whether an NPC may be interrupted now, and the
// removal and cancelling of an NPC's talk.

#include <cstdint>

class CAsTalkTracker
{
public:
    virtual ~CAsTalkTracker() = default;
    int32_t GetLastTalked() const { return m_iLastTalked; }
    void SetLastTalked(int32_t iCharacterId) { m_iLastTalked = iCharacterId; }
    // False while the NPC is the current talk candidate and the talk is
    // under way (states 2 to 4).
    virtual bool CanTalk(int32_t iCharacterId) const { return true; }
    virtual void RemoveTalk(int32_t iCharacterId) {}
    virtual void CancelTalk(int32_t iCharacterId, bool bOnlyIfTalking) {}

private:
    int32_t m_iLastTalked = 0;
};
