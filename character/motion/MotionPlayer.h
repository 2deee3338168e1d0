#pragma once
// A character's motions as it plays them: every motion the action slots or
// an event added, keyed by motion id (slot x 6000 + motion number), each as
// up to three sequences (one per model layer), played one at a time with a
// cross-fade through one sequence player per animated subtree.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiControllerSequence.h"
#include "engine/core/math/NiQuatTransform.h"

class CActionManager;
class CCharacterModelSet;
class NiAVObject;
class NiMultiTargetTransformController;
struct MotionRecord;
struct MotionSetRecord;

// One controller manager over one subtree, with the sequence that carries
// the outgoing pose through a transition.
class CSequencePlayer
{
public:
    enum : int32_t
    {
        KIND_BODY = 0,
        KIND_PART = 1,
    };
    // Merges a sequence's current pose into the blend sequence; while none
    // is registered the outgoing sequence eases out over the blend instead.
    using PoseMerge = void (*)(NiControllerSequence* pkBlend, NiControllerSequence* pkFrom);
    static void SetPoseMerge(PoseMerge pfnMerge) { s_pfnPoseMerge = pfnMerge; }

    explicit CSequencePlayer(int32_t iKind) : m_iKind(iKind) {}
    ~CSequencePlayer();

    bool Init(NiAVObject* pkRoot);
    bool AddSequence(NiControllerSequence* pkSequence);
    void RemoveSequence(NiControllerSequence* pkSequence);
    void PlaySequence(NiControllerSequence* pkSequence, float fStartOffset, float fBlend);
    void Stop();
    void SetFrequency(float fFrequency);
    void Update(float fTime, bool bFull);

    int32_t GetKind() const { return m_iKind; }
    NiControllerManager* GetManager() const { return m_spManager; }
    NiControllerSequence* GetCurrent() const { return m_spCurrent; }
    NiControllerSequence* GetPrevious() const { return m_spPrevious; }
    NiControllerSequence* GetBlend() const { return m_spBlend; }

private:
    void Clear();

    int32_t m_iKind;
    NiControllerManagerPtr m_spManager;
    NiMultiTargetTransformController* m_pkMulti = nullptr;
    NiControllerSequencePtr m_spCurrent, m_spBlend, m_spPrevious;
    static inline PoseMerge s_pfnPoseMerge = nullptr;
};

class CMotionPlayer
{
public:
    // Detail flags.
    enum : uint8_t
    {
        DETAIL_FULL_BODY = 0x1,
        DETAIL_PARTS = 0x2,
        DETAIL_SECOND_MODEL = 0x4,
        DETAIL_ALL = 0x7,
    };
    static constexpr int32_t kMotionsPerSlot = 6000;
    static constexpr uint32_t kScratchSlot = 20;

    explicit CMotionPlayer(CActionManager* pkActions);
    ~CMotionPlayer();

    bool Init(CCharacterModelSet* pkModelSet);
    bool AddMotion(const MotionSetRecord& kRecord, uint32_t uiSlot);
    bool HasMotion(int32_t iId) const { return m_kMotions.count(iId) != 0; }
    void Play(int32_t iId, float fStart, float fBlend, float fFrequencyFactor);
    void Update();
    void Stop();
    void ClearSlot(uint32_t uiSlot);
    void MoveSlot(uint32_t uiFrom, uint32_t uiTo);
    void SwapSlots(uint32_t uiA, uint32_t uiB);
    void Pause() { m_bPaused = true; }
    void Unpause() { m_bPaused = false; }
    bool IsPaused() const { return m_bPaused; }
    void ClearDetailFlag(uint8_t ucFlag) { m_ucDetail &= static_cast<uint8_t>(~ucFlag); }
    uint8_t GetDetailFlags() const { return m_ucDetail; }

    float GetTime() const { return m_fTime; }
    int32_t GetCurrentId() const { return m_iCurrent; }
    float GetSpeed() const { return m_fSpeed; }
    float GetRootScale() const { return m_fRootScale; }
    const MotionRecord* GetCurrentRecord() const { return m_pkRecord; }
    // The current sequence's end time times the speed.
    float GetScaledLength() const;
    float GetFrequency() const;
    // The current sequence's scaled time x 30; 0 before its first update.
    float GetCurrentFrame() const;
    float GetBlendProgress() const;
    size_t GetMotionCount() const { return m_kMotions.size(); }
    CSequencePlayer* GetBodyPlayer() const { return m_spBody.get(); }
    CSequencePlayer* GetPartPlayer(uint32_t uiSet, uint32_t uiIndex) const;

    // Track look-ups on the body player's current sequence.
    int32_t FindFirstMainTrack() const;
    int32_t FindLastCtrTrack() const;
    bool GetTrackTransform(int32_t iIndex, NiQuatTransform& kOut) const;
    // Every track of the previous sequence named "main" or "ctr" leaves the
    // blend sequence; the weapon tracks of the current one likewise.
    void DropOutgoingRootTracks();
    void RebindWeaponTracks();

private:
    struct MotionSet
    {
        NiControllerSequencePtr aspLayers[3];
    };
    // The part-set players of the set in play (set A unless the model set's
    // selection is 1).
    CSequencePlayer* SelectedPart(uint32_t uiIndex) const;
    void RemoveFromPlayers(MotionSet& kSet);
    void DropTracksNamed(NiControllerSequence* pkFrom, const char* const* ppcNames, size_t uiNames);

    float m_fTime = 0.0f;
    int32_t m_iCurrent = -1;
    float m_fSpeed = 1.0f;
    uint8_t m_ucDetail = DETAIL_ALL;
    bool m_bPaused = false;
    float m_fReferenceHeight = 0.0f;
    float m_fRootScale = 1.0f;
    float m_afStartAnchor[2] = {0.0f, 0.0f};
    const MotionRecord* m_pkRecord = nullptr;
    std::unique_ptr<CSequencePlayer> m_spBody;
    std::unique_ptr<CSequencePlayer> m_aspParts[2][2];
    CCharacterModelSet* m_pkModelSet = nullptr;
    CActionManager* m_pkActions;
    std::map<int32_t, MotionSet> m_kMotions;
};
