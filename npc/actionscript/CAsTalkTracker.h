#pragma once
// The part of the talk tracker that the interpreter consults: the character
// that was last talked to, whether an NPC may be interrupted now, and the
// removal and cancelling of an NPC's talk. Abstract: the tracker with its
// talk list, candidate search and states fills it in; until then the
// action-script manager holds no tracker and says so (HasTalkTracker).

#include <cstdint>

class CAsTalkTracker
{
public:
    virtual ~CAsTalkTracker() = default;
    // Set when a talk starts; the NPC's interpreter clears it on its next
    // step and skips that step's interrupt test.
    int32_t GetLastTalked() const { return m_iLastTalked; }
    void SetLastTalked(int32_t iCharacterId) { m_iLastTalked = iCharacterId; }
    // False while the NPC is the current talk candidate and the talk is
    // under way (states 2 to 4).
    virtual bool CanTalk(int32_t iCharacterId) const = 0;
    virtual void RemoveTalk(int32_t iCharacterId) = 0;
    virtual void CancelTalk(int32_t iCharacterId, bool bOnlyIfTalking) = 0;

private:
    int32_t m_iLastTalked = 0;
};
