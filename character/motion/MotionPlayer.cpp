/*
 * Keeps a character's motions and plays them through one CSequencePlayer per animated subtree: one
 * for the body root and up to four for the hand models, as two sets of two. CSequencePlayer wraps
 * a controller manager plus an empty blend sequence that carries the outgoing pose while the next
 * sequence eases in. CMotionPlayer stores each added motion's three layer sequences under slot x
 * 6000 + motion number, and hands them to the body and set-A hand players. Play reads the motion's
 * record from the database to rescale the main node and pick a playback frequency. Update then
 * advances every player from one shared clock, m_fTime.
 */
#include "character/motion/MotionPlayer.h"

#include <cstring>

#include "app/gamedata/FrameRate.h"
#include "character/CharacterModelSet.h"
#include "character/MotionRecord.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionDatabase.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/scene/NiNode.h"

namespace
{
// The lowest finite float. GetCurrentFrame compares the sequence's last time with it to tell
// whether the sequence has been updated yet.
constexpr float kMotionUnsetTime = -3.4028235e38f;
// Frames per second used to turn sequence seconds into frame numbers.
constexpr float kMotionFrameRate = 30.0f;

// True only when the tag exists, has an object name and that name equals pcName exactly, case
// included.
bool TrackNamed(const NiControllerSequence::IdTag* pkTag, const char* pcName)
{
    if (!pkTag)
        return false;
    const char* pcTrack = pkTag->m_kAVObjectName;
    return pcTrack && std::strcmp(pcTrack, pcName) == 0;
}
} // namespace

// ------------------------------------------------------------ sequence player

CSequencePlayer::~CSequencePlayer()
{
    // Takes every sequence off the manager and detaches the manager from the node it drives.
    Clear();
}

void CSequencePlayer::Clear()
{
    if (m_spManager)
    {
        m_spManager->RemoveAllSequences();
        // The manager is removed from its target's controller list, so the subtree no longer
        // updates through it after Clear.
        if (NiObjectNET* pkTarget = m_spManager->GetTarget())
            pkTarget->RemoveController(m_spManager);
    }
    m_spCurrent = m_spPrevious = m_spBlend = nullptr;
    m_spManager = nullptr;
    // m_pkMulti is a raw pointer owned by the target node, so it is only forgotten here, not
    // released.
    m_pkMulti = nullptr;
}

bool CSequencePlayer::Init(NiAVObject* pkRoot)
{
    // Re-initialising drops the previous manager and its sequences first.
    Clear();
    if (!pkRoot)
        return false;
    // One manager per subtree; every sequence this player plays must be added to it first.
    m_spManager = new NiControllerManager(pkRoot, true);
    // The blend sequence starts empty with room for 12 tracks. It only gets content when a pose
    // merge copies the outgoing pose into it.
    m_spBlend = new NiControllerSequence(NiFixedString(""), 12, 12);
    // The blend sequence is registered under the empty name.
    m_spManager->AddSequence(m_spBlend, NiFixedString(""));
    return true;
}

bool CSequencePlayer::AddSequence(NiControllerSequence* pkSequence)
{
    if (!m_spManager || !pkSequence)
        return false;
    // A sequence the manager refuses is not tracked.
    if (!m_spManager->AddSequence(pkSequence, pkSequence->GetName()))
        return false;
    // On the first successful add, the multi-target transform controller of the target node is
    // looked up and cached. Update ticks it after the sequences.
    if (!m_pkMulti)
        if (NiAVObject* pkTarget = NiDynamicCast(NiAVObject, m_spManager->GetTarget()))
            m_pkMulti = static_cast<NiMultiTargetTransformController*>(
                pkTarget->GetControllerOfType(&NiMultiTargetTransformController::ms_RTTI));
    return true;
}

void CSequencePlayer::RemoveSequence(NiControllerSequence* pkSequence)
{
    if (!m_spManager || !pkSequence)
        return;
    // The references are cleared before removal so that Update never touches a sequence the
    // manager no longer holds.
    if (m_spCurrent == pkSequence)
        m_spCurrent = nullptr;
    if (m_spPrevious == pkSequence)
        m_spPrevious = nullptr;
    pkSequence->Deactivate(0.0f, false);
    m_spManager->RemoveSequence(pkSequence);
}

void CSequencePlayer::PlaySequence(NiControllerSequence* pkSequence, float fStartOffset,
                                   float fBlend)
{
    if (!m_spManager || !pkSequence)
        return;
    // The manager's frequency is copied onto each sequence played, so SetFrequency must come
    // before PlaySequence, as CMotionPlayer::Play does.
    const float fFrequency = m_spManager->GetFrequency();
    // A sequence still easing out from the transition before last is cut off at once, unless it is
    // the one being started again.
    if (m_spPrevious && m_spPrevious != pkSequence)
        m_spPrevious->Deactivate(0.0f, false);
    // The sequence playing so far becomes the outgoing one.
    m_spPrevious = m_spCurrent;
    // Any earlier blend is stopped before it is reused for this transition.
    if (m_spBlend)
        m_spBlend->Deactivate(0.0f, false);
    if (m_spPrevious)
    {
        if (fBlend > 0.0f && !s_pfnPoseMerge && m_spPrevious != pkSequence)
        {
            // Without a pose merge the outgoing motion itself eases out.
            m_spPrevious->Deactivate(fBlend, false);
        }
        else
            m_spPrevious->Deactivate(0.0f, false);
    }
    // With a pose merge, the blend sequence takes the outgoing pose, starts at full weight and
    // eases out over fBlend, while the new sequence eases in over the same time.
    if (fBlend > 0.0f && s_pfnPoseMerge && m_spPrevious && m_spBlend)
    {
        s_pfnPoseMerge(m_spBlend, m_spPrevious);
        m_spBlend->SetFrequency(fFrequency);
        m_spBlend->Activate(0, true, 1.0f, 0.0f, nullptr, false);
        m_spBlend->Deactivate(fBlend, false);
    }
    // Deactivating first makes replaying the current sequence restart it instead of being ignored.
    pkSequence->Deactivate(0.0f, false);
    pkSequence->SetFrequency(fFrequency);
    pkSequence->Activate(0, true, 1.0f, fBlend, nullptr, false);
    // The offset is set after Activate. CMotionPlayer passes a value derived from its own clock.
    pkSequence->SetOffset(fStartOffset);
    m_spCurrent = pkSequence;
}

void CSequencePlayer::Stop()
{
    // Deactivates every sequence the manager holds, the blend included, not just the two tracked
    // ones.
    if (m_spManager)
        for (uint32_t i = 0; i < m_spManager->GetSequenceCount(); ++i)
            if (NiControllerSequence* pkSequence = m_spManager->GetSequenceAt(i))
                pkSequence->Deactivate(0.0f, false);
    m_spCurrent = m_spPrevious = nullptr;
}

void CSequencePlayer::SetFrequency(float fFrequency)
{
    if (m_spManager)
        m_spManager->SetFrequency(fFrequency);
}

void CSequencePlayer::Update(float fTime, bool)
{
    if (m_spCurrent)
        m_spCurrent->Update(fTime, true);
    // An outgoing or blend sequence keeps updating only until its ease-out has made it inactive.
    if (m_spPrevious && m_spPrevious->GetState() != NiControllerSequence::INACTIVE)
        m_spPrevious->Update(fTime, true);
    if (m_spBlend && m_spBlend->GetState() != NiControllerSequence::INACTIVE)
        m_spBlend->Update(fTime, true);
    // The blend transforms of the animated nodes follow the sequences.
    if (m_pkMulti)
        m_pkMulti->Update(fTime);
}

// ------------------------------------------------------------ motion player

CMotionPlayer::CMotionPlayer(CActionManager* pkActions) : m_pkActions(pkActions) {}

CMotionPlayer::~CMotionPlayer()
{
    // Each stored motion leaves the players, and its motion number (id % 6000) is released to the
    // action manager once per id.
    for (auto& [iId, kSet] : m_kMotions)
    {
        RemoveFromPlayers(kSet);
        if (m_pkActions)
            m_pkActions->ReleaseMotion(iId % kMotionsPerSlot);
    }
    m_kMotions.clear();
}

bool CMotionPlayer::Init(CCharacterModelSet* pkModelSet)
{
    // Fails without a model set, a root node or an action manager; the model set is remembered
    // only after these checks.
    NiAVObject* pkRoot = pkModelSet ? pkModelSet->GetRootNode() : nullptr;
    if (!pkRoot || !m_pkActions)
        return false;
    m_pkModelSet = pkModelSet;
    m_spBody = std::make_unique<CSequencePlayer>(CSequencePlayer::KIND_BODY);
    if (!m_spBody->Init(pkRoot))
    {
        m_spBody.reset();
        return false;
    }
    // Hand players are indexed [set][i]. Index 0 asks the model set for GetHandModel(s, true),
    // index 1 for false. A missing model or failed Init leaves that slot empty.
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t i = 0; i < 2; ++i)
        {
            NiAVObject* pkPart = pkModelSet->GetHandModel(s, i == 0);
            if (!pkPart)
                continue;
            m_aspParts[s][i] = std::make_unique<CSequencePlayer>(CSequencePlayer::KIND_PART);
            if (!m_aspParts[s][i]->Init(pkPart))
                m_aspParts[s][i].reset();
        }
    // The main node's starting y is the height that each motion's reference height is compared
    // with in Play.
    if (NiAVObject* pkMain = pkModelSet->GetNode(CCharacterModelSet::NODE_MAIN))
        m_fReferenceHeight = pkMain->GetTranslate().y;
    m_fRootScale = 1.0f;
    return true;
}

CSequencePlayer* CMotionPlayer::GetPartPlayer(uint32_t uiSet, uint32_t uiIndex) const
{
    return uiSet < 2 && uiIndex < 2 ? m_aspParts[uiSet][uiIndex].get() : nullptr;
}

CSequencePlayer* CMotionPlayer::SelectedPart(uint32_t uiIndex) const
{
    // Any selection other than 1 picks set A.
    const uint32_t uiSet = m_pkModelSet && m_pkModelSet->GetHandPair() == 1 ? 1 : 0;
    return GetPartPlayer(uiSet, uiIndex);
}

bool CMotionPlayer::AddMotion(const MotionSetRecord& kRecord, uint32_t uiSlot)
{
    // Ids group motions by slot: slot 3, motion 42 gives 3 x 6000 + 42 = 18042.
    const int32_t iId = static_cast<int32_t>(uiSlot) * kMotionsPerSlot + kRecord.iMotion;
    // A motion already present in that slot is not replaced; false tells the caller nothing was
    // added.
    if (m_kMotions.count(iId))
        return false;
    MotionSet& kSet = m_kMotions[iId];
    for (int32_t l = 0; l < 3; ++l)
        kSet.aspLayers[l] = kRecord.aspLayers[l];
    // Layer 0 animates the body, layers 1 and 2 the hands of set A.
    if (m_spBody && kSet.aspLayers[0])
        m_spBody->AddSequence(kSet.aspLayers[0]);
    // Only set A's players get the layers. Index 1 takes layer 1 and index 0 takes layer 2; Play
    // uses the same pairing.
    if (CSequencePlayer* pkLeft = GetPartPlayer(0, 1); pkLeft && kSet.aspLayers[1])
        pkLeft->AddSequence(kSet.aspLayers[1]);
    if (CSequencePlayer* pkRight = GetPartPlayer(0, 0); pkRight && kSet.aspLayers[2])
        pkRight->AddSequence(kSet.aspLayers[2]);
    return true;
}

void CMotionPlayer::Play(int32_t iId, float fStart, float fBlend, float fFrequencyFactor)
{
    NiAVObject* pkMain =
        m_pkModelSet ? m_pkModelSet->GetNode(CCharacterModelSet::NODE_MAIN) : nullptr;
    if (!m_pkModelSet || !m_pkModelSet->GetRootNode() || !pkMain)
        return;
    // Frequency and speed fall back to 1 when there is no database, no record or the flags do not
    // allow scaling.
    float fFrequency = 1.0f;
    m_fSpeed = 1.0f;
    if (const CMotionDatabase* pkDatabase = CMotionDatabase::GetInstance())
    {
        // The record is looked up by motion number only, so the same motion in any slot shares one
        // record.
        m_pkRecord = pkDatabase->GetMotionRecord(iId % kMotionsPerSlot);
        if (m_pkRecord)
        {
            const float fHeight = m_pkRecord->GetReferenceHeight();
            // Root scale is the model's height over the motion's. A main y of 90 and a record
            // height of 100 give 0.9, and the main y becomes 90 / 0.9 = 100. A record height of 0
            // keeps scale 1.
            m_fRootScale = fHeight != 0.0f ? m_fReferenceHeight / fHeight : 1.0f;
            if (m_fRootScale != 1.0f && m_fRootScale != 0.0f)
            {
                NiPoint3 kTranslate = pkMain->GetTranslate();
                kTranslate.y /= m_fRootScale;
                pkMain->SetTranslate(kTranslate);
            }
            // Frequency scaling applies only when bit 0x1 is set, bit 0x100 is clear and the
            // factor is positive. A factor of 2 gives frequency 2 and speed 0.5.
            if ((m_pkRecord->uiFlags & 0x1) && !(m_pkRecord->uiFlags & 0x100) &&
                fFrequencyFactor > 0.0f)
            {
                fFrequency = fFrequencyFactor;
                m_fSpeed = 1.0f / fFrequencyFactor;
            }
        }
    }
    // The main node's x and z are recorded after any height change, before the id is checked.
    m_afStartAnchor[0] = pkMain->GetTranslate().x;
    m_afStartAnchor[1] = pkMain->GetTranslate().z;
    const auto kFound = m_kMotions.find(iId);
    // An id that was never added still updates the record, scale and speed above, but starts
    // nothing.
    if (kFound == m_kMotions.end())
        return;
    // Start and blend are scaled by speed and the offset is measured from the player's clock.
    // Speed 0.5, start 4 and clock 10 give offset 2 - 10 = -8; a blend of 0.2 becomes 0.1.
    const float fOffset = m_fSpeed * fStart - m_fTime;
    const float fScaledBlend = m_fSpeed * fBlend;
    MotionSet& kSet = kFound->second;
    if (m_spBody && kSet.aspLayers[0])
    {
        m_spBody->SetFrequency(fFrequency);
        m_spBody->PlaySequence(kSet.aspLayers[0], fOffset, fScaledBlend);
    }
    // Maps part index to layer, matching AddMotion: part 0 plays layer 2, part 1 plays layer 1.
    const int32_t aiLayerOfPart[2] = {2, 1};
    for (uint32_t i = 0; i < 2; ++i)
    {
        CSequencePlayer* pkPart = SelectedPart(i);
        NiControllerSequence* pkSequence = kSet.aspLayers[aiLayerOfPart[i]];
        // Set B holds no layers of its own.
        if (!pkPart || !pkSequence || SelectedPart(i) != GetPartPlayer(0, i))
            continue;
        pkPart->SetFrequency(fFrequency);
        pkPart->PlaySequence(pkSequence, fOffset, fScaledBlend);
    }
    // The current id and unpause are set only after the motion was found.
    m_iCurrent = iId;
    m_bPaused = false;
}

void CMotionPlayer::Update()
{
    if (!m_pkModelSet || !m_pkModelSet->GetRootNode())
        return;
    // Every player is sampled at the same clock value before the clock moves on.
    const float t = m_fTime;
    if (m_ucDetail & DETAIL_PARTS)
        for (uint32_t i = 0; i < 2; ++i)
            if (CSequencePlayer* pkPart = SelectedPart(i))
                pkPart->Update(t, true);
    // The second model's controllers are updated directly rather than through a sequence player.
    if (m_ucDetail & DETAIL_SECOND_MODEL)
        if (NiAVObject* pkSecond = m_pkModelSet->GetSubRootNode())
            pkSecond->UpdateControllers(t);
    if (m_spBody)
        m_spBody->Update(t, (m_ucDetail & DETAIL_FULL_BODY) != 0);
    // Flags cleared with ClearDetailFlag last for one update only; every update restores all
    // three.
    m_ucDetail = DETAIL_ALL;
    // While paused, the clock stands still, so sequences keep being sampled at the same time.
    if (!m_bPaused)
        m_fTime += GetFrameStep();
}

void CMotionPlayer::Stop()
{
    if (m_spBody)
        m_spBody->Stop();
    // Only the selected set's hand players are stopped.
    for (uint32_t i = 0; i < 2; ++i)
        if (CSequencePlayer* pkPart = SelectedPart(i))
            pkPart->Stop();
    // The clock is not reset, so later offsets are still measured from it.
    m_iCurrent = -1;
}

void CMotionPlayer::RemoveFromPlayers(MotionSet& kSet)
{
    if (m_spBody && kSet.aspLayers[0])
        m_spBody->RemoveSequence(kSet.aspLayers[0]);
    CSequencePlayer* pkLeft = GetPartPlayer(0, 1);
    CSequencePlayer* pkRight = GetPartPlayer(0, 0);
    // Layer 2 is removed from index 0 only inside the layer-1 branch.
    if (pkLeft && kSet.aspLayers[1])
    {
        pkLeft->RemoveSequence(kSet.aspLayers[1]);
        if (pkRight && kSet.aspLayers[2])
            pkRight->RemoveSequence(kSet.aspLayers[2]);
    }
}

void CMotionPlayer::ClearSlot(uint32_t uiSlot)
{
    // A slot covers ids slot x 6000 to slot x 6000 + 5999; slot 2 spans 12000 to 17999. The map is
    // ordered, so lower_bound finds the first and the loop stops past the last.
    const int32_t iFirst = static_cast<int32_t>(uiSlot) * kMotionsPerSlot;
    auto kIt = m_kMotions.lower_bound(iFirst);
    while (kIt != m_kMotions.end() && kIt->first < iFirst + kMotionsPerSlot)
    {
        RemoveFromPlayers(kIt->second);
        // Clearing the playing motion leaves no current id, but its sequences are not stopped
        // here.
        if (m_iCurrent == kIt->first)
            m_iCurrent = -1;
        if (m_pkActions)
            m_pkActions->ReleaseMotion(kIt->first % kMotionsPerSlot);
        kIt = m_kMotions.erase(kIt);
    }
}

void CMotionPlayer::MoveSlot(uint32_t uiFrom, uint32_t uiTo)
{
    if (uiFrom == uiTo)
        return;
    // The destination is emptied first, which releases its motions to the action manager.
    ClearSlot(uiTo);
    const int32_t iFirst = static_cast<int32_t>(uiFrom) * kMotionsPerSlot;
    // Moved entries wait in a separate map. Inserting them during the walk could put new ids ahead
    // of the iterator, for example when moving slot 1 to slot 2.
    std::map<int32_t, MotionSet> kMoved;
    auto kIt = m_kMotions.lower_bound(iFirst);
    while (kIt != m_kMotions.end() && kIt->first < iFirst + kMotionsPerSlot)
    {
        // The motion number is kept and only the slot part changes: from 1 to 3, id 6005 becomes
        // 18005.
        const int32_t iNew =
            static_cast<int32_t>(uiTo) * kMotionsPerSlot + kIt->first % kMotionsPerSlot;
        // A moved current motion keeps being current under its new id.
        if (m_iCurrent == kIt->first)
            m_iCurrent = iNew;
        kMoved.emplace(iNew, std::move(kIt->second));
        kIt = m_kMotions.erase(kIt);
    }
    for (auto& kEntry : kMoved)
        m_kMotions.insert(std::move(kEntry));
}

void CMotionPlayer::SwapSlots(uint32_t uiA, uint32_t uiB)
{
    // Slot 20 (ids 120000 to 125999) is the go-between. Anything already in it is cleared and
    // released by the first move.
    MoveSlot(uiA, kScratchSlot);
    MoveSlot(uiB, uiA);
    MoveSlot(kScratchSlot, uiB);
}

float CMotionPlayer::GetScaledLength() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    // Zero when the body has no current sequence.
    return pk ? pk->GetEndKeyTime() * m_fSpeed : 0.0f;
}

float CMotionPlayer::GetFrequency() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    // 1 when the body has no current sequence.
    return pk ? pk->GetFrequency() : 1.0f;
}

float CMotionPlayer::GetCurrentFrame() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    if (!pk || pk->GetLastTime() == kMotionUnsetTime)
        return 0.0f;
    // The sequence's own time in seconds times 30: 1.5 s reads as frame 45.
    return pk->GetLastSequenceTime() * kMotionFrameRate;
}

float CMotionPlayer::GetBlendProgress() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    // Anything but a sequence still easing in counts as fully blended.
    if (!pk || pk->GetState() != NiControllerSequence::EASINGIN)
        return 1.0f;
    const float fLength = pk->GetEndTime() - pk->GetStartTime();
    if (fLength <= 0.0f)
        return 1.0f;
    // Elapsed part of the start-to-end window, clamped to 0 to 1. Start 10, end 10.2 and last time
    // 10.05 give 0.25.
    const float fProgress = (pk->GetLastTime() - pk->GetStartTime()) / fLength;
    return fProgress < 0.0f ? 0.0f : (fProgress > 1.0f ? 1.0f : fProgress);
}

int32_t CMotionPlayer::FindFirstMainTrack() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    if (pk)
        for (uint32_t i = 0; i < pk->GetArraySize(); ++i)
            if (TrackNamed(pk->GetIdTag(i), "main"))
                return static_cast<int32_t>(i);
    // 1 when there is no current sequence or no track named "main".
    return 1;
}

int32_t CMotionPlayer::FindLastCtrTrack() const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    int32_t iFound = -1;
    // The whole array is scanned so that the last "ctr" track wins; -1 when none exists.
    if (pk)
        for (uint32_t i = 0; i < pk->GetArraySize(); ++i)
            if (TrackNamed(pk->GetIdTag(i), "ctr"))
                iFound = static_cast<int32_t>(i);
    return iFound;
}

bool CMotionPlayer::GetTrackTransform(int32_t iIndex, NiQuatTransform& kOut) const
{
    NiControllerSequence* pk = m_spBody ? m_spBody->GetCurrent() : nullptr;
    if (!pk || iIndex < 0)
        return false;
    NiTransformInterpolator* pkTrack =
        NiDynamicCast(NiTransformInterpolator, pk->GetInterpolator(static_cast<uint32_t>(iIndex)));
    if (!pkTrack)
        return false;
    kOut = pkTrack->GetPoseValue();
    return true;
}

void CMotionPlayer::DropTracksNamed(NiControllerSequence* pkFrom, const char* const* ppcNames,
                                    size_t uiNames)
{
    // Tracks are removed from the body's blend sequence, not from pkFrom.
    NiControllerSequence* pkBlend = m_spBody ? m_spBody->GetBlend() : nullptr;
    if (!pkFrom || !pkBlend)
        return;
    // Matching goes by index: when pkFrom's track i carries one of the names, the blend's
    // interpolator i is removed. Indices beyond the blend's array are ignored.
    for (uint32_t i = 0; i < pkFrom->GetArraySize(); ++i)
        for (size_t n = 0; n < uiNames; ++n)
            if (TrackNamed(pkFrom->GetIdTag(i), ppcNames[n]) && i < pkBlend->GetArraySize())
                pkBlend->RemoveInterpolator(i);
}

void CMotionPlayer::DropOutgoingRootTracks()
{
    static const char* const s_apcRoot[] = {"main", "ctr"};
    // Names come from the outgoing sequence, so the merged pose no longer holds the root tracks.
    DropTracksNamed(m_spBody ? m_spBody->GetPrevious() : nullptr, s_apcRoot, 2);
}

void CMotionPlayer::RebindWeaponTracks()
{
    static const char* const s_apcWeapons[] = {"r_weapon", "l_weapon", "r_weapon_Base",
                                               "l_weapon_Base"};
    // Names come from the current sequence, so the blend stops holding the weapon tracks the new
    // motion drives.
    DropTracksNamed(m_spBody ? m_spBody->GetCurrent() : nullptr, s_apcWeapons, 4);
}
