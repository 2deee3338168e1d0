/*
 * Keeps an animation sequence: two index-parallel arrays, one of interpolator items and one of ID
 * tags, that grow in fixed steps and reuse emptied slots. Activate hands each item that has a
 * blend interpolator to that blend interpolator at a priority. Each Update then runs the easing
 * and transition state machine, works out a local time (from the sequence's own offset, or from a
 * partner's morph keys when time-synced), scales and loops it by frequency, and pushes weight,
 * ease spinner and time to every blend item. Deactivate removes the items again. Loading runs
 * LoadBinary, then LinkObject, then PostLinkObject, which resolves palette strings and converts
 * the oldest layout; cloning runs CopyMembers and then ProcessClone, which remaps pointers through
 * the clone map.
 */
#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiAnimCompare.h"

#include "engine/anim/NiControllerManager.h"
#include "engine/core/scene/NiAVObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

NiImplementRTTI(NiControllerSequence, NiObject);
NiImplementCreateObject(NiControllerSequence) NiImplementCreateClone(NiControllerSequence)

    namespace
{
    // File versions where the stream layout changes; LoadBinary and LinkObject compare the file's
    // version with these to choose which fields exist.
    constexpr uint32_t V_INTERPOLATORS = NiStream::GetVersion(10, 1, 0, 104);
    constexpr uint32_t V_NO_ENTRY_EXTRAS = NiStream::GetVersion(10, 1, 0, 111);
    constexpr uint32_t V_PALETTE = NiStream::GetVersion(10, 1, 0, 113);
    constexpr uint32_t V_NO_PALETTE = NiStream::GetVersion(20, 1, 0, 1);
    constexpr uint32_t V_NO_BYTE = NiStream::GetVersion(10, 1, 0, 107);
    constexpr uint32_t V_NO_WORDS = NiStream::GetVersion(10, 3, 0, 1);
    constexpr uint32_t V_EXTRA_WORD = NiStream::GetVersion(20, 3, 0, 8);

    // Only keys whose text starts with "morph:" count; a null or empty text is never a morph key.
    bool IsMorphKey(const NiTextKey& kKey)
    {
        const char* pc = kKey.GetText();
        return pc && pc[0] && std::strncmp(pc, "morph:", 6) == 0;
    }

    // A null text is read as an empty string, so two unset names compare equal and neither pointer
    // is dereferenced when null.
    bool SameText(const NiFixedString& a, const NiFixedString& b)
    {
        const char* pa = a;
        const char* pb = b;
        return std::strcmp(pa ? pa : "", pb ? pb : "") == 0;
    }

    // Every morph key of the first set has its text in the second, and there is
    // at least one.
    bool MorphKeysFoundIn(const NiTextKeyExtraData& kFrom, const NiTextKeyExtraData& kIn)
    {
        // Starts false, so a first set with no morph keys gives false even though nothing in it is
        // missing.
        bool bAny = false;
        for (uint32_t i = 0; i < kFrom.GetNumKeys(); i++)
        {
            const NiTextKey& kKey = *kFrom.GetKeyAt(i);
            if (!IsMorphKey(kKey))
                continue;
            bAny = true;
            bool bFound = false;
            // Linear search for the same text among all keys of the second set, morph or not.
            for (uint32_t j = 0; j < kIn.GetNumKeys() && !bFound; j++)
                bFound = SameText(kIn.GetKeyAt(j)->GetText(), kKey.GetText());
            if (!bFound)
                return false;
        }
        return bAny;
    }
} // namespace

// The requested size is clamped to MAX_ARRAY_SIZE. With size 0 no arrays exist until
// AddInterpolator grows them, which fails at once if the grow-by step is also 0.
NiControllerSequence::NiControllerSequence(const NiFixedString& kName, uint32_t uiArraySize,
                                           uint32_t uiArrayGrowBy)
    : m_kName(kName), m_uiArrayGrowBy(uiArrayGrowBy)
{
    AllocateArrays(std::min(uiArraySize, MAX_ARRAY_SIZE));
}

NiControllerSequence::NiControllerSequence() = default;

NiControllerSequence::~NiControllerSequence()
{
    FreeArrays();
}

// Existing contents are discarded first; both arrays always share the one length m_uiArraySize, so
// index i of one belongs to index i of the other.
void NiControllerSequence::AllocateArrays(uint32_t uiSize)
{
    FreeArrays();
    if (uiSize == 0)
        return;
    m_pkInterpArray = new InterpArrayItem[uiSize];
    m_pkIdTagArray = new IdTag[uiSize];
    m_uiArraySize = uiSize;
}

void NiControllerSequence::FreeArrays()
{
    delete[] m_pkInterpArray;
    delete[] m_pkIdTagArray;
    m_pkInterpArray = nullptr;
    m_pkIdTagArray = nullptr;
    m_uiArraySize = 0;
}

// Fails when growing is turned off or the cap is reached. Example: size 10, grow-by 12 gives 22;
// near the cap the step is cut so the size ends exactly at MAX_ARRAY_SIZE.
bool NiControllerSequence::GrowArrays()
{
    if (m_uiArrayGrowBy == 0 || m_uiArraySize >= MAX_ARRAY_SIZE)
        return false;
    const uint32_t uiNewSize =
        m_uiArraySize + std::min(m_uiArrayGrowBy, MAX_ARRAY_SIZE - m_uiArraySize);
    auto* pkItems = new InterpArrayItem[uiNewSize];
    auto* pkTags = new IdTag[uiNewSize];
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        pkItems[i] = m_pkInterpArray[i];
        pkTags[i] = m_pkIdTagArray[i];
    }
    // The old arrays are freed only after every element has been copied into the new ones.
    delete[] m_pkInterpArray;
    delete[] m_pkIdTagArray;
    m_pkInterpArray = pkItems;
    m_pkIdTagArray = pkTags;
    m_uiArraySize = uiNewSize;
    return true;
}

// ---------------------------------------------------------------------------
// Building

uint32_t NiControllerSequence::AddInterpolator(NiInterpolator* pkInterpolator, const IdTag& kIdTag)
{
    // The first slot without an interpolator is reused, so indices handed out earlier stay valid;
    // the arrays grow only when every slot is full, and INVALID_INDEX comes back when they cannot
    // grow.
    uint32_t uiIndex = 0;
    while (uiIndex < m_uiArraySize && m_pkInterpArray[uiIndex].m_spInterpolator)
        uiIndex++;
    if (uiIndex == m_uiArraySize && !GrowArrays())
        return INVALID_INDEX;
    m_pkInterpArray[uiIndex].m_spInterpolator = pkInterpolator;
    m_pkIdTagArray[uiIndex] = kIdTag;
    return uiIndex;
}

// Returns the removed interpolator so the caller can keep it alive; the emptied slot becomes free
// for the next AddInterpolator. An index past the end gives null.
NiInterpolatorPtr NiControllerSequence::RemoveInterpolator(uint32_t uiIndex)
{
    if (uiIndex >= m_uiArraySize)
        return nullptr;
    NiInterpolatorPtr sp = m_pkInterpArray[uiIndex].m_spInterpolator;
    m_pkInterpArray[uiIndex].ClearValues();
    m_pkIdTagArray[uiIndex].ClearValues();
    return sp;
}

// ---------------------------------------------------------------------------
// Playback

bool NiControllerSequence::CanSyncTo(NiControllerSequence* pkTimeSyncSeq) const
{
    // Chains are checked at every activation, so they end; the bound only
    // guards against a chain that was edited behind the sequences' backs.
    uint32_t uiSteps = 0;
    // Walks the partner chain starting at the given sequence; reaching this sequence means syncing
    // would form a cycle. At most MAX_ARRAY_SIZE + 1 links are visited.
    for (const NiControllerSequence* pk = pkTimeSyncSeq; pk && uiSteps <= MAX_ARRAY_SIZE;
         pk = pk->m_pkPartnerSequence, uiSteps++)
    {
        if (pk == this)
            return false;
    }
    return true;
}

bool NiControllerSequence::Activate(int iPriority, bool bStartOver, float fWeight,
                                    float fEaseInTime, NiControllerSequence* pkTimeSyncSeq,
                                    bool bTransition)
{
    // Only an inactive sequence can be activated; calling again while active changes nothing and
    // returns false.
    if (m_eState != INACTIVE)
        return false;
    // A partner left from an earlier activation is dropped first, so a failed sync check leaves
    // the sequence without one.
    m_pkPartnerSequence = nullptr;
    if (pkTimeSyncSeq)
    {
        // Following oneself, or a partner that (through its own partners)
        // follows this sequence, would never settle.
        if (pkTimeSyncSeq == this || !CanSyncTo(pkTimeSyncSeq->m_pkPartnerSequence))
            return false;
        // Both sequences must share the same morph key texts in both directions, because
        // FindCorrespondingMorphFrame maps times by matching key text.
        if (!VerifyMatchingMorphKeys(pkTimeSyncSeq))
            return false;
        // The partner is stored only after every check has passed.
        m_pkPartnerSequence = pkTimeSyncSeq;
    }
    // The priority is narrowed to int8_t, so values outside -128..127 do not keep their value.
    AttachInterpolators(static_cast<int8_t>(iPriority));
    m_fSeqWeight = fWeight;
    // A zero or negative ease time plays at full strength from the next Update.
    if (fEaseInTime <= 0.0f)
    {
        m_eState = ANIMATING;
    }
    else
    {
        // -FLT_MAX marks the start as unset: the next Update puts its own time here and turns
        // m_fEndTime from a duration into an end time. Example: ease 0.5 and a first update at 10
        // give start 10, end 10.5.
        m_fStartTime = -FLT_MAX;
        m_fEndTime = fEaseInTime;
        m_eState = bTransition ? TRANSDEST : EASINGIN;
    }
    // -FLT_MAX offset makes the next Update set the offset to minus that time, so local time
    // starts at 0. Without start over, the offset saved by Deactivate continues the old clock.
    if (bStartOver)
        m_fOffset = -FLT_MAX;
    // Clearing the last time makes ComputeScaledTime start from frequency times time instead of
    // carrying on from the previous run.
    m_fLastTime = -FLT_MAX;
    // Listeners run after the new state is set, so they see EASINGIN, TRANSDEST or ANIMATING.
    NotifyActivationCallbacks();
    return true;
}

bool NiControllerSequence::Deactivate(float fEaseOutTime, bool bTransition)
{
    // Deactivating an inactive sequence does nothing and returns false; any active state,
    // including easing out, can be deactivated.
    if (m_eState == INACTIVE)
        return false;
    // Example for the carry below: frequency 2, weighted last time 12 and last local time 5 add 1
    // to the offset; it only moves when the weighted time has drifted from frequency times local
    // time.
    if (fEaseOutTime <= 0.0f)
    {
        // The offset carries the clock over, so that a later activation
        // without start over continues where this one stopped. Without a
        // frequency there is no clock to carry.
        if (m_fLastTime != -FLT_MAX && m_fFrequency != 0.0f)
            m_fOffset = m_fOffset + m_fWeightedLastTime / m_fFrequency - m_fLastTime;
        m_eState = INACTIVE;
        m_pkPartnerSequence = nullptr;
        // The blend items go away last, using the indices stored when they were attached.
        DetachInterpolators();
    }
    else
    {
        // Same unset-start scheme as in Activate; Update calls Deactivate(0) once the end time is
        // reached.
        m_fStartTime = -FLT_MAX;
        m_fEndTime = fEaseOutTime;
        m_eState = bTransition ? TRANSSOURCE : EASINGOUT;
    }
    NotifyActivationCallbacks();
    return true;
}

// Called on every state change, so a timed ease-out reports twice: once entering EASINGOUT or
// TRANSSOURCE, and again on reaching INACTIVE. Null entries are skipped.
void NiControllerSequence::NotifyActivationCallbacks()
{
    for (ActivationCallback* pk : m_kActivationCallbacks)
        if (pk)
            pk->ActivationChanged(this, m_eState);
}

// Only items that have both an interpolator and a blend interpolator are added; the index each
// blend interpolator returns is kept in m_ucBlendIdx for the later weight, time and removal calls.
void NiControllerSequence::AttachInterpolators(int8_t cPriority)
{
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        InterpArrayItem& k = m_pkInterpArray[i];
        if (k.m_spInterpolator && k.m_pkBlendInterp)
            k.m_ucBlendIdx =
                k.m_pkBlendInterp->AddInterpItem(k.m_spInterpolator, 0.0f, cPriority, 1.0f);
    }
}

// Removes each item from its blend interpolator using the index recorded by AttachInterpolators.
void NiControllerSequence::DetachInterpolators()
{
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        InterpArrayItem& k = m_pkInterpArray[i];
        if (k.m_pkBlendInterp)
            k.m_pkBlendInterp->RemoveInterpItem(k.m_ucBlendIdx);
    }
}

// Update passes the sequence weight already multiplied by the transition weight; the same three
// values go to every item.
void NiControllerSequence::SetInterpolatorsWeightAndTime(float fWeight, float fEaseSpinner,
                                                         float fTime)
{
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        InterpArrayItem& k = m_pkInterpArray[i];
        NiBlendInterpolator* pkBlend = k.m_pkBlendInterp;
        if (!pkBlend)
            continue;
        // SetItemWeight and SetItemEaseSpinner leave the single item alone.
        pkBlend->SetItemWeight(k.m_ucBlendIdx, fWeight);
        pkBlend->SetItemEaseSpinner(k.m_ucBlendIdx, fEaseSpinner);
        pkBlend->SetItemTime(k.m_ucBlendIdx, fTime);
    }
}

// With bUpdateInterpolators false only the offset, the start and end times and the state advance;
// no time is computed and no blend item is touched.
void NiControllerSequence::Update(float fTime, bool bUpdateInterpolators)
{
    if (m_eState == INACTIVE)
        return;
    // First update after a start over: local time becomes 0 at this moment.
    if (m_fOffset == -FLT_MAX)
        m_fOffset = -fTime;
    // First update after an ease began: the stored duration becomes an absolute end time.
    if (m_fStartTime == -FLT_MAX)
    {
        m_fStartTime = fTime;
        m_fEndTime = m_fEndTime + fTime;
    }

    // Both factors stay 1 in ANIMATING; easing changes only the spinner and transitions change
    // only the weight.
    float fEaseSpinner = 1.0f;
    float fTransWeight = 1.0f;
    switch (m_eState)
    {
    // Example: start 10, end 10.5, time 10.25 gives a spinner of 0.5; at 10.5 or later the state
    // becomes ANIMATING with spinner 1.
    case EASINGIN:
        if (fTime >= m_fEndTime)
            m_eState = ANIMATING;
        else
            fEaseSpinner = (fTime - m_fStartTime) / (m_fEndTime - m_fStartTime);
        break;
    case EASINGOUT:
        if (fTime >= m_fEndTime)
        {
            // Deactivate(0) detaches the items, so the update stops before setting them.
            Deactivate(0.0f, false);
            return;
        }
        // Runs from 1 down toward 0 over the ease-out; with start 10 and end 10.5, time 10.25
        // gives 0.5.
        fEaseSpinner = (m_fEndTime - fTime) / (m_fEndTime - m_fStartTime);
        break;
    case TRANSDEST:
        if (fTime >= m_fEndTime)
            m_eState = ANIMATING;
        else
            fTransWeight = (fTime - m_fStartTime) / (m_fEndTime - m_fStartTime);
        break;
    case TRANSSOURCE:
        if (fTime >= m_fEndTime)
        {
            Deactivate(0.0f, true);
            return;
        }
        // Fades the weight out during a transition; the sequence is removed once the end is
        // reached.
        fTransWeight = (m_fEndTime - fTime) / (m_fEndTime - m_fStartTime);
        break;
    default: break;
    }

    if (!bUpdateInterpolators)
        return;

    float fLocal;
    if (NiControllerSequence* pkPartner = m_pkPartnerSequence)
    {
        // If the partner has not stored this frame's time yet, a state-only update makes sure its
        // offset is set before it is read below.
        const float fPartnerTime = fTime + pkPartner->m_fOffset;
        if (pkPartner->m_fLastTime != fPartnerTime)
            pkPartner->Update(fTime, false);
        // The partner's morph-frame time is divided by this sequence's frequency, because
        // ComputeScaledTime multiplies by it again; on a first update, frame 3 at frequency 2
        // gives local 1.5 and scaled 3.
        if (m_fFrequency != 0.0f)
            fLocal =
                FindCorrespondingMorphFrame(pkPartner, fTime + pkPartner->m_fOffset) / m_fFrequency;
        else
            fLocal = m_fLastTime != -FLT_MAX ? m_fLastTime : 0.0f; // no clock: hold
    }
    else
    {
        // Without a partner, local time is just the update time shifted by the offset.
        fLocal = fTime + m_fOffset;
    }
    // Stores the last time, which Deactivate and later updates read.
    const float fSequenceTime = ComputeScaledTime(fLocal, true);
    SetInterpolatorsWeightAndTime(m_fSeqWeight * fTransWeight, fEaseSpinner, fSequenceTime);
}

// Scaling continues from the last stored point, so a frequency change does not jump: weighted 4,
// last 2, frequency 2, time 3 give 6. Looping then wraps into the key range, and every result is
// clamped to it.
float NiControllerSequence::ComputeScaledTime(float fTime, bool bStoreLastTime)
{
    const float fScaled = m_fLastTime == -FLT_MAX
                              ? m_fFrequency * fTime
                              : m_fWeightedLastTime + m_fFrequency * (fTime - m_fLastTime);
    float fResult = fScaled;
    if (m_eCycleType == LOOP)
    {
        const float fSpan = m_fEndKeyTime - m_fBeginKeyTime;
        // A zero-length loop holds on its begin time.
        if (fSpan == 0.0f)
        {
            fResult = m_fBeginKeyTime;
        }
        else if (fScaled != m_fEndKeyTime)
        {
            // Example with keys 0..4: scaled 6 wraps to 2, and -1 gives fmod -1, raised by one
            // span to 3. A value exactly at the end key stays there instead of wrapping to the
            // begin.
            fResult = m_fBeginKeyTime + std::fmod(fScaled - m_fBeginKeyTime, fSpan);
            if (fResult < m_fBeginKeyTime)
                fResult += fSpan;
        }
    }
    if (fResult > m_fEndKeyTime)
        fResult = m_fEndKeyTime;
    else if (fResult < m_fBeginKeyTime)
        fResult = m_fBeginKeyTime;
    if (bStoreLastTime)
    {
        // The unwrapped value is kept, so the next call continues smoothly across loop wraps.
        m_fWeightedLastTime = fScaled;
        m_fLastTime = fTime;
        m_fLastScaledTime = fResult;
    }
    return fResult;
}

float NiControllerSequence::FindCorrespondingMorphFrame(NiControllerSequence* pkOther,
                                                        float fOtherTime)
{
    // Each fallback returns the begin key time, or 0 while that time is still FLT_MAX.
    if (!pkOther || !pkOther->m_spTextKeys || !m_spTextKeys)
        return m_fBeginKeyTime == FLT_MAX ? 0.0f : m_fBeginKeyTime;
    // The partner's scaled time is computed without storing, so its own last time is left alone.
    const float p = pkOther->ComputeScaledTime(fOtherTime, false);
    const NiTextKeyExtraData& kOtherKeys = *pkOther->m_spTextKeys;
    const NiTextKey* pkFirst = nullptr;
    const NiTextKey* pkLast = nullptr;
    const NiTextKey* pkPrev = nullptr;
    const NiTextKey* pkNext = nullptr;
    // Among the partner's morph keys, taken in array order: the first, the last, the last one
    // before p and the first one at or after p.
    for (uint32_t i = 0; i < kOtherKeys.GetNumKeys(); i++)
    {
        const NiTextKey* pk = kOtherKeys.GetKeyAt(i);
        if (!IsMorphKey(*pk))
            continue;
        if (!pkFirst)
            pkFirst = pk;
        pkLast = pk;
        if (pk->GetTime() < p)
            pkPrev = pk;
        else if (!pkNext)
            pkNext = pk;
    }
    if (!pkFirst)
        return m_fBeginKeyTime == FLT_MAX ? 0.0f : m_fBeginKeyTime;

    const float fOtherSpan = pkOther->m_fEndKeyTime - pkOther->m_fBeginKeyTime;
    bool bNextWrapped = false;
    float a, b;
    // No key at or after p: the next key wraps to the first one, one span later. No key before p:
    // the previous key is the last one, one span earlier. Example: span 0..10, keys at 2 and 8, p
    // 9 give a 8, b 12, f 0.25.
    if (!pkNext)
    {
        pkNext = pkFirst;
        b = pkNext->GetTime() + fOtherSpan;
        bNextWrapped = true;
    }
    else
    {
        b = pkNext->GetTime();
    }
    if (!pkPrev)
    {
        pkPrev = pkLast;
        a = pkPrev->GetTime() - fOtherSpan;
    }
    else
    {
        a = pkPrev->GetTime();
    }
    // Keys at one time give no span to divide.
    const float f = b != a ? (p - a) / (b - a) : 0.0f;

    const NiTextKey* pkA = nullptr;
    const NiTextKey* pkB = nullptr;
    // The first key in this sequence with the same text as each bracketing key; the loop stops
    // once both are found.
    for (uint32_t i = 0; i < m_spTextKeys->GetNumKeys() && !(pkA && pkB); i++)
    {
        const NiTextKey* pk = m_spTextKeys->GetKeyAt(i);
        if (!pkA && SameText(pk->GetText(), pkPrev->GetText()))
            pkA = pk;
        if (!pkB && SameText(pk->GetText(), pkNext->GetText()))
            pkB = pk;
    }
    if (!pkA || !pkB)
        return m_fBeginKeyTime == FLT_MAX ? 0.0f : m_fBeginKeyTime;

    const float fSpan = m_fEndKeyTime - m_fBeginKeyTime;
    float fA = pkA->GetTime();
    float fB = pkB->GetTime();
    // With a single morph key both ends are the same key, so the pair is widened by one span in
    // the direction the partner's pair wrapped.
    if (pkA == pkB)
    {
        if (bNextWrapped)
            fB += fSpan;
        else
            fA -= fSpan;
    }
    else if (fB < fA)
    {
        fB += fSpan;
    }
    float r = fA + (fB - fA) * f;
    // A single shift by one span brings the result back into the key range.
    if (r < m_fBeginKeyTime)
        r += fSpan;
    else if (r > m_fEndKeyTime)
        r -= fSpan;
    return r;
}

bool NiControllerSequence::VerifyMatchingMorphKeys(NiControllerSequence* pkOther) const
{
    // Sequences without text keys never match.
    if (!pkOther || !m_spTextKeys || !pkOther->m_spTextKeys)
        return false;
    return MorphKeysFoundIn(*pkOther->m_spTextKeys, *m_spTextKeys) &&
           MorphKeysFoundIn(*m_spTextKeys, *pkOther->m_spTextKeys);
}

// ---------------------------------------------------------------------------
// Files

NiControllerSequencePtr NiControllerSequence::GetSequenceFromStream(NiStream& kStream,
                                                                    unsigned int uiIndex)
{
    // Out-of-range indices and objects that are not sequences both give null.
    if (uiIndex >= kStream.GetObjectCount())
        return nullptr;
    return NiDynamicCast(NiControllerSequence, kStream.GetObjectAt(uiIndex));
}

bool NiControllerSequence::LoadSequencesFromFile(const char* pcFileName,
                                                 std::vector<NiControllerSequencePtr>& kSequences)
{
    // The output is cleared first, so a failed load leaves it empty; a file with no sequences
    // still returns true.
    kSequences.clear();
    NiStream kStream;
    if (!pcFileName || !kStream.Load(pcFileName))
        return false;
    for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
    {
        if (NiControllerSequencePtr sp = GetSequenceFromStream(kStream, i))
            kSequences.push_back(sp);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cloning

void NiControllerSequence::CopyMembers(NiControllerSequence* pkDest, NiCloningProcess& kCloning)
{
    NiObject::CopyMembers(pkDest, kCloning);
    pkDest->m_kName = m_kName;
    // The destination gets fresh arrays of the same size, including empty slots.
    pkDest->AllocateArrays(m_uiArraySize);
    pkDest->m_uiArrayGrowBy = m_uiArrayGrowBy;
    pkDest->m_fSeqWeight = m_fSeqWeight;
    pkDest->m_spTextKeys = m_spTextKeys;
    pkDest->m_eCycleType = m_eCycleType;
    pkDest->m_fFrequency = m_fFrequency;
    pkDest->m_fBeginKeyTime = m_fBeginKeyTime;
    pkDest->m_fEndKeyTime = m_fEndKeyTime;
    pkDest->m_kAccumRootName = m_kAccumRootName;
    pkDest->m_uiExtraWord = m_uiExtraWord;
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        const InterpArrayItem& kSrc = m_pkInterpArray[i];
        InterpArrayItem& kDest = pkDest->m_pkInterpArray[i];
        if (kSrc.m_spInterpolator)
            kDest.m_spInterpolator =
                NiDynamicCast(NiInterpolator, kSrc.m_spInterpolator->GetOrCreateClone(kCloning));
        // An owned sequence keeps its blend indices and gets its controllers remapped in
        // ProcessClone; an unowned one clones its controllers here.
        if (m_pkOwner)
            kDest.m_ucBlendIdx = kSrc.m_ucBlendIdx;
        else if (kSrc.m_spInterpCtlr)
            kDest.m_spInterpCtlr =
                NiDynamicCast(NiInterpController, kSrc.m_spInterpCtlr->GetOrCreateClone(kCloning));
        pkDest->m_pkIdTagArray[i] = m_pkIdTagArray[i];
    }
}

namespace
{
// Gives the clone recorded for the object, or the object itself when it was not cloned, so links
// to objects outside the cloned set keep pointing at the originals. Null stays null.
NiObject* CloneOf(NiObject* pkObject, NiCloningProcess& kCloning)
{
    NiObject* pkClone = nullptr;
    if (pkObject && kCloning.m_pkCloneMap->GetAt(pkObject, pkClone) && pkClone)
        return pkClone;
    return pkObject;
}
} // namespace

void NiControllerSequence::ProcessClone(NiCloningProcess& kCloning)
{
    NiObject::ProcessClone(kCloning);
    NiObject* pkObject = nullptr;
    // Nothing is done when this sequence has no separate clone.
    if (!kCloning.m_pkCloneMap->GetAt(this, pkObject) || !pkObject || pkObject == this)
        return;
    auto* pkDest = static_cast<NiControllerSequence*>(pkObject);
    // Owner, partner and accumulation root point to their clones when those exist.
    pkDest->m_pkOwner = NiDynamicCast(NiControllerManager, CloneOf(m_pkOwner, kCloning));
    pkDest->m_pkPartnerSequence =
        NiDynamicCast(NiControllerSequence, CloneOf(m_pkPartnerSequence, kCloning));
    pkDest->m_pkAccumRoot = NiDynamicCast(NiAVObject, CloneOf(m_pkAccumRoot, kCloning));
    for (uint32_t i = 0; i < m_uiArraySize && i < pkDest->m_uiArraySize; i++)
    {
        InterpArrayItem& kSrc = m_pkInterpArray[i];
        InterpArrayItem& kDest = pkDest->m_pkInterpArray[i];
        if (m_pkOwner)
        {
            kDest.m_spInterpCtlr =
                NiDynamicCast(NiInterpController, CloneOf(kSrc.m_spInterpCtlr, kCloning));
            kDest.m_pkBlendInterp =
                NiDynamicCast(NiBlendInterpolator, CloneOf(kSrc.m_pkBlendInterp, kCloning));
            // An active sequence points its item at the interpolator's entry in the clone map;
            // otherwise only the interpolator's own clone processing runs.
            if (m_eState != INACTIVE)
                kDest.m_spInterpolator =
                    NiDynamicCast(NiInterpolator, CloneOf(kSrc.m_spInterpolator, kCloning));
            else if (kSrc.m_spInterpolator)
                kSrc.m_spInterpolator->ProcessClone(kCloning);
        }
        else
        {
            if (kSrc.m_spInterpolator)
                kSrc.m_spInterpolator->ProcessClone(kCloning);
            if (kSrc.m_spInterpCtlr)
                kSrc.m_spInterpCtlr->ProcessClone(kCloning);
        }
    }
}

// ---------------------------------------------------------------------------
// Streaming

bool NiControllerSequence::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    const uint32_t v = kStream.GetFileVersion();
    // The name comes first in every layout.
    kStream.LoadFixedString(m_kName);
    m_kPaletteTags.clear();

    // The oldest layout: accumulation root name, text-key link and entries of object name plus
    // controller link. The grow step is fixed at 12, and ConvertOldFile runs after linking.
    if (v < V_INTERPOLATORS)
    {
        kStream.LoadFixedString(m_kAccumRootName);
        // ReadLinkID queues links that LinkObject takes back in the same order: text keys first,
        // then the controllers of the entries.
        kStream.ReadLinkID(); // text keys
        uint32_t uiCount = 0;
        NiStreamLoadBinary(kStream, uiCount);
        // An entry is at least a name length and a link.
        if (!kStream.CanReadCount(uiCount, 8) || uiCount > MAX_ARRAY_SIZE)
        {
            kStream.SetLoadFailed("sequence entry count beyond the file");
            return false;
        }
        m_uiArrayGrowBy = 12;
        AllocateArrays(uiCount);
        for (uint32_t i = 0; i < uiCount; i++)
        {
            kStream.LoadFixedString(m_pkIdTagArray[i].m_kAVObjectName);
            kStream.ReadLinkID(); // controller
        }
        m_bConvertOnLink = true;
        return !kStream.GetLoadFailed();
    }

    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // The grow step is taken from the file as written.
    NiStreamLoadBinary(kStream, m_uiArrayGrowBy);
    // An entry is at least two links and five strings.
    if (!kStream.CanReadCount(uiCount, 28) || uiCount > MAX_ARRAY_SIZE)
    {
        kStream.SetLoadFailed("sequence entry count beyond the file");
        return false;
    }
    AllocateArrays(uiCount);
    // Between these two versions each entry holds a string-palette link and five offsets instead
    // of strings; CompleteLoading turns them into names.
    const bool bPalette = v >= V_PALETTE && v < V_NO_PALETTE;
    if (bPalette)
        m_kPaletteTags.resize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        InterpArrayItem& kItem = m_pkInterpArray[i];
        kItem.m_spInterpolator = NiDynamicCast(NiInterpolator, kStream.ReadObjectLink());
        kItem.m_spInterpCtlr = NiDynamicCast(NiInterpController, kStream.ReadObjectLink());
        // Older files carry two more fields per entry, read and discarded.
        if (v < V_NO_ENTRY_EXTRAS)
        {
            uint32_t uiIgnored = 0;
            uint16_t usIgnored = 0;
            NiStreamLoadBinary(kStream, uiIgnored);
            NiStreamLoadBinary(kStream, usIgnored);
        }
        IdTag& kTag = m_pkIdTagArray[i];
        if (bPalette)
        {
            PaletteTag& kPal = m_kPaletteTags[i];
            kPal.m_spPalette = NiDynamicCast(NiStringPalette, kStream.ReadObjectLink());
            // Five offsets, in the order CompleteLoading expects: object name, property type,
            // controller type, controller ID, interpolator ID.
            NiStreamLoadBinary(kStream, kPal.m_auiOffsets, 5);
        }
        else
        {
            kStream.LoadFixedString(kTag.m_kAVObjectName);
            kStream.LoadFixedString(kTag.m_kPropertyType);
            kStream.LoadFixedString(kTag.m_kCtlrType);
            kStream.LoadFixedString(kTag.m_kCtlrID);
            kStream.LoadFixedString(kTag.m_kInterpolatorID);
        }
    }
    NiStreamLoadBinary(kStream, m_fSeqWeight);
    // Queued as the first link; LinkObject reads it before the owner link.
    kStream.ReadLinkID(); // text keys
    uint32_t uiCycle = 0;
    NiStreamLoadBinary(kStream, uiCycle);
    m_eCycleType = static_cast<CycleType>(uiCycle);
    uint32_t uiIgnored = 0;
    // Files before V_NO_WORDS put a discarded word on each side of the frequency.
    if (v < V_NO_WORDS)
        NiStreamLoadBinary(kStream, uiIgnored);
    NiStreamLoadBinary(kStream, m_fFrequency);
    if (v < V_NO_WORDS)
        NiStreamLoadBinary(kStream, uiIgnored);
    NiStreamLoadBinary(kStream, m_fBeginKeyTime);
    NiStreamLoadBinary(kStream, m_fEndKeyTime);
    if (v < V_NO_BYTE)
    {
        uint8_t ucIgnored = 0;
        NiStreamLoadBinary(kStream, ucIgnored);
    }
    // The owner link is queued after the text keys; LinkObject reads it in that order.
    kStream.ReadLinkID(); // owner manager
    kStream.LoadFixedString(m_kAccumRootName);
    if (v >= V_EXTRA_WORD)
        NiStreamLoadBinary(kStream, m_uiExtraWord);
    // A shared string palette follows in palette-era files; CompleteLoading uses it in preference
    // to the per-entry palettes.
    if (bPalette)
        m_spStringPalette = NiDynamicCast(NiStringPalette, kStream.ReadObjectLink());
    else
        m_spStringPalette = nullptr;
    return !kStream.GetLoadFailed();
}

void NiControllerSequence::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
    // Links come back in the order LoadBinary queued them, so this call must stay ahead of the
    // controller or owner reads.
    m_spTextKeys = kStream.GetObjectFromLinkIDAs<NiTextKeyExtraData>();
    if (kStream.GetFileVersion() < V_INTERPOLATORS)
    {
        // One controller per entry, in entry order.
        for (uint32_t i = 0; i < m_uiArraySize; i++)
            m_pkInterpArray[i].m_spInterpCtlr = kStream.GetObjectFromLinkIDAs<NiInterpController>();
        return;
    }
    // The manager adds the sequence when it links; a sequence whose owner
    // link names a manager that does not list it is dropped again in the
    // post-link step.
    m_pkOwner = kStream.GetObjectFromLinkIDAs<NiControllerManager>();
}

void NiControllerSequence::PostLinkObject(NiStream& kStream)
{
    NiObject::PostLinkObject(kStream);
    // An owner that does not hold this sequence is dropped.
    if (m_pkOwner && !m_pkOwner->HoldsSequence(this))
        m_pkOwner = nullptr;
    CompleteLoading();
}

void NiControllerSequence::CompleteLoading()
{
    if (!m_kPaletteTags.empty())
    {
        for (uint32_t i = 0; i < m_uiArraySize && i < m_kPaletteTags.size(); i++)
        {
            const PaletteTag& kPal = m_kPaletteTags[i];
            // A shared string palette wins over the per-entry one.
            NiStringPalette* pkPalette =
                m_spStringPalette ? m_spStringPalette.data() : kPal.m_spPalette.data();
            NiFixedString* apkTexts[5] = {
                &m_pkIdTagArray[i].m_kAVObjectName, &m_pkIdTagArray[i].m_kPropertyType,
                &m_pkIdTagArray[i].m_kCtlrType, &m_pkIdTagArray[i].m_kCtlrID,
                &m_pkIdTagArray[i].m_kInterpolatorID};
            for (int j = 0; j < 5; j++)
            {
                const uint32_t uiOffset = kPal.m_auiOffsets[j];
                // An invalid offset, or no palette at all, gives an empty name.
                if (uiOffset == NiStringPalette::INVALID_OFFSET || !pkPalette)
                    *apkTexts[j] = NiFixedString();
                else
                {
                    // An empty string from the palette is stored as a null name, so it matches
                    // names that were never set.
                    const char* pcText = pkPalette->GetString(uiOffset);
                    *apkTexts[j] = NiFixedString(*pcText ? pcText : nullptr);
                }
            }
        }
        // The palette tags are needed only once; shrink_to_fit releases their memory.
        m_kPaletteTags.clear();
        m_kPaletteTags.shrink_to_fit();
    }
    m_spStringPalette = nullptr;
    if (m_bConvertOnLink)
    {
        // The flag is cleared before converting, so the conversion runs once.
        m_bConvertOnLink = false;
        ConvertOldFile();
    }
}

// Every object and string SaveBinary writes must be registered here first.
bool NiControllerSequence::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        InterpArrayItem& k = m_pkInterpArray[i];
        if (k.m_spInterpolator)
            k.m_spInterpolator->RegisterStreamables(kStream);
        if (k.m_spInterpCtlr)
            k.m_spInterpCtlr->RegisterStreamables(kStream);
        const IdTag& kTag = m_pkIdTagArray[i];
        kStream.RegisterFixedString(kTag.m_kAVObjectName);
        kStream.RegisterFixedString(kTag.m_kPropertyType);
        kStream.RegisterFixedString(kTag.m_kCtlrType);
        kStream.RegisterFixedString(kTag.m_kCtlrID);
        kStream.RegisterFixedString(kTag.m_kInterpolatorID);
    }
    if (m_spTextKeys)
        m_spTextKeys->RegisterStreamables(kStream);
    kStream.RegisterFixedString(m_kName);
    kStream.RegisterFixedString(m_kAccumRootName);
    return true;
}

// Always writes the newest layout: five strings per entry, no palettes, and the extra word, in the
// order LoadBinary's string branch reads them. Empty slots are written too.
void NiControllerSequence::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    kStream.SaveFixedString(m_kName);
    NiStreamSaveBinary(kStream, m_uiArraySize);
    NiStreamSaveBinary(kStream, m_uiArrayGrowBy);
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        kStream.SaveLinkID(m_pkInterpArray[i].m_spInterpolator);
        kStream.SaveLinkID(m_pkInterpArray[i].m_spInterpCtlr);
        const IdTag& kTag = m_pkIdTagArray[i];
        kStream.SaveFixedString(kTag.m_kAVObjectName);
        kStream.SaveFixedString(kTag.m_kPropertyType);
        kStream.SaveFixedString(kTag.m_kCtlrType);
        kStream.SaveFixedString(kTag.m_kCtlrID);
        kStream.SaveFixedString(kTag.m_kInterpolatorID);
    }
    NiStreamSaveBinary(kStream, m_fSeqWeight);
    kStream.SaveLinkID(m_spTextKeys);
    NiStreamSaveBinary(kStream, static_cast<uint32_t>(m_eCycleType));
    NiStreamSaveBinary(kStream, m_fFrequency);
    NiStreamSaveBinary(kStream, m_fBeginKeyTime);
    NiStreamSaveBinary(kStream, m_fEndKeyTime);
    kStream.SaveLinkID(m_pkOwner);
    kStream.SaveFixedString(m_kAccumRootName);
    NiStreamSaveBinary(kStream, m_uiExtraWord);
}

// Owners are compared only by presence, since an equal copy has its own manager.
bool NiControllerSequence::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiControllerSequence*>(pkObject);
    if (m_kName != pkOther->m_kName || m_uiArraySize != pkOther->m_uiArraySize ||
        m_uiArrayGrowBy != pkOther->m_uiArrayGrowBy)
        return false;
    for (uint32_t i = 0; i < m_uiArraySize; i++)
    {
        if (!NiObjectsEqual(m_pkInterpArray[i].m_spInterpolator,
                            pkOther->m_pkInterpArray[i].m_spInterpolator) ||
            !NiObjectsEqual(m_pkInterpArray[i].m_spInterpCtlr,
                            pkOther->m_pkInterpArray[i].m_spInterpCtlr) ||
            !(m_pkIdTagArray[i] == pkOther->m_pkIdTagArray[i]))
            return false;
    }
    return m_fSeqWeight == pkOther->m_fSeqWeight &&
           NiObjectsEqual(m_spTextKeys, pkOther->m_spTextKeys) &&
           m_eCycleType == pkOther->m_eCycleType && m_fFrequency == pkOther->m_fFrequency &&
           m_fBeginKeyTime == pkOther->m_fBeginKeyTime && m_fEndKeyTime == pkOther->m_fEndKeyTime &&
           (m_pkOwner == nullptr) == (pkOther->m_pkOwner == nullptr) &&
           m_kAccumRootName == pkOther->m_kAccumRootName && m_uiExtraWord == pkOther->m_uiExtraWord;
}
