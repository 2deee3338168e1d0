/*
 * Accumulates root motion from one or more transform sources instead of passing their absolute
 * poses through. With one source, the output is m_kAccumValue composed with that source's current
 * pose, and each time the source's time runs backwards one whole cycle of movement is added. With
 * several sources, SampleItem turns each slot's step since its last sample into a delta in the
 * accumulated frame, and BlendValues blends those deltas and adds them to m_kAccumValue.
 * m_pkAccumItems runs parallel to the base class's m_pkItems and must stay the same size.
 * AddInterpItem and RemoveInterpItem fold the single source's pose in or out, and m_bRebase makes
 * the next sample re-anchor.
 */
#include "engine/anim/NiBlendAccumTransformInterpolator.h"

NiImplementRTTI(NiBlendAccumTransformInterpolator, NiBlendInterpolator);
NiImplementCreateObject(NiBlendAccumTransformInterpolator)
    NiImplementCreateClone(NiBlendAccumTransformInterpolator)

        NiBlendAccumTransformInterpolator::NiBlendAccumTransformInterpolator() = default;

NiBlendAccumTransformInterpolator::NiBlendAccumTransformInterpolator(bool bManagerControlled,
                                                                     float fWeightThreshold,
                                                                     uint8_t ucArraySize)
    : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
    // m_ucArraySize is read after the base constructor has clamped it, so the accumulation array
    // always matches the slot array.
    if (m_ucArraySize > 0)
        m_pkAccumItems = new AccumItem[m_ucArraySize];
}

NiBlendAccumTransformInterpolator::~NiBlendAccumTransformInterpolator()
{
    delete[] m_pkAccumItems;
}

// Returns the rotation from the sample's rotation to the accumulated one, kV times the inverse of
// kR; a missing rotation on either side counts as identity. For example, an accumulated yaw of 90
// degrees and a sample yaw of 30 degrees give a 60 degree frame.
NiMatrix3 NiBlendAccumTransformInterpolator::RefFrame(const NiQuatTransform& kSample) const
{
    NiQuaternion kV =
        m_kAccumValue.IsRotateValid() ? m_kAccumValue.m_kRotate : NiQuaternion::IDENTITY;
    NiQuaternion kR = kSample.IsRotateValid() ? kSample.m_kRotate : NiQuaternion::IDENTITY;
    NiMatrix3 kFrame;
    (kV * kR.UnitInverse()).ToRotation(kFrame);
    return kFrame;
}

uint8_t NiBlendAccumTransformInterpolator::AddInterpItem(NiInterpolator* pkInterpolator,
                                                         float fWeight, int8_t cPriority,
                                                         float fEaseSpinner)
{
    // The former single index is captured first, because the base call resets m_ucSingleIdx to
    // INVALID_INDEX once a second item arrives.
    const uint8_t ucFormer = m_ucSingleIdx;
    uint8_t ucIndex =
        NiBlendInterpolator::AddInterpItem(pkInterpolator, fWeight, cPriority, fEaseSpinner);
    if (ucIndex == INVALID_INDEX)
        return ucIndex;
    m_pkAccumItems[ucIndex].ClearValues();
    // A lone item sets the rebase flag, so the next Update composes m_kAccumValue with the inverse
    // of this source's first pose and the output does not jump.
    if (m_ucInterpCount == 1)
    {
        m_bRebase = true;
        return ucIndex;
    }
    // On the change from one source to two, the former single source switches from absolute poses
    // to deltas.
    if (m_ucInterpCount == 2 && ucFormer < m_ucArraySize)
    {
        AccumItem& kFormer = m_pkAccumItems[ucFormer];
        // A former source that was never sampled has no pose to fold in; clearing it makes
        // SampleItem take a fresh sample and reference frame.
        if (QuatTransformIsInvalid(kFormer.m_kLastValue))
        {
            kFormer.ClearValues();
            return ucIndex;
        }
        // The multi-source output is the accumulated value alone, so the
        // single source's pose is folded into it.
        if (!QuatTransformIsInvalid(m_kAccumValue))
            m_kAccumValue = m_kAccumValue.HierApply(kFormer.m_kLastValue);
        // The former source's reference frame is taken from its last pose against the updated
        // accumulation, so its later deltas start in the right frame.
        kFormer.m_kRefFrame = RefFrame(kFormer.m_kLastValue);
    }
    return ucIndex;
}

NiInterpolatorPtr NiBlendAccumTransformInterpolator::RemoveInterpItem(uint8_t ucIndex)
{
    // Removing the last remaining source folds its pose into m_kAccumValue, so the accumulated
    // transform keeps the full position once only deltas remain.
    if (m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx && ucIndex < m_ucArraySize &&
        !QuatTransformIsInvalid(m_kAccumValue) &&
        !QuatTransformIsInvalid(m_pkAccumItems[ucIndex].m_kLastValue))
        m_kAccumValue = m_kAccumValue.HierApply(m_pkAccumItems[ucIndex].m_kLastValue);
    NiInterpolatorPtr spRemoved = NiBlendInterpolator::RemoveInterpItem(ucIndex);
    // When the count drops to one, the survivor's multi-source state is cleared and a rebase is
    // requested, so the single path starts from a fresh sample.
    if (m_ucInterpCount == 1 && spRemoved && m_ucSingleIdx < m_ucArraySize)
    {
        m_bRebase = true;
        m_pkAccumItems[m_ucSingleIdx].ClearValues();
    }
    return spRemoved;
}

bool NiBlendAccumTransformInterpolator::GrowItemArray()
{
    const uint8_t ucOld = m_ucArraySize;
    // The base array grows first. If it cannot grow, the accumulation array is left untouched and
    // both stay the same size.
    if (!NiBlendInterpolator::GrowItemArray())
        return false;
    AccumItem* pkNew = new AccumItem[m_ucArraySize];
    for (uint8_t i = 0; i < ucOld && m_pkAccumItems; i++)
        pkNew[i] = m_pkAccumItems[i];
    delete[] m_pkAccumItems;
    m_pkAccumItems = pkNew;
    return true;
}

bool NiBlendAccumTransformInterpolator::GetAccumulatedTransform(NiQuatTransform& kValue) const
{
    if (QuatTransformIsInvalid(m_kAccumValue))
        return false;
    if (m_ucInterpCount == 1 && m_ucSingleIdx < m_ucArraySize)
        kValue = m_kAccumValue.HierApply(m_pkAccumItems[m_ucSingleIdx].m_kLastValue);
    else
        kValue = m_kAccumValue;
    return true;
}

NiQuatTransform NiBlendAccumTransformInterpolator::Sample(NiInterpolator* pkSource, float fTime,
                                                          NiObjectNET* pkTarget)
{
    NiQuatTransform k;
    // A source that fails to update yields an invalid transform, which callers test with
    // QuatTransformIsInvalid; a null source returns k as default-constructed.
    if (pkSource && !pkSource->Update(fTime, pkTarget, k))
        k.MakeInvalid();
    return k;
}

void NiBlendAccumTransformInterpolator::SampleSingle(float fTime, NiObjectNET* pkTarget)
{
    AccumItem& k = m_pkAccumItems[m_ucSingleIdx];
    // An unchanged time adds nothing and keeps the cached last pose.
    if (fTime == k.m_fLastTime)
        return;
    // Time going backwards means the source wrapped or restarted, so the movement of one full
    // cycle is added to the accumulation.
    if (k.m_fLastTime > fTime)
    {
        // The source wrapped around or restarted: add one cycle's movement.
        if (QuatTransformIsInvalid(k.m_kDeltaValue))
        {
            // The cycle delta, end pose composed with the inverse of the start pose, is computed
            // once and cached in m_kDeltaValue; only ClearValues drops it.
            float fStart = 0.0f, fEnd = 0.0f;
            m_pkSingleInterp->GetActiveTimeRange(fStart, fEnd);
            NiQuatTransform kStart = Sample(m_pkSingleInterp, fStart, pkTarget);
            NiQuatTransform kEnd = Sample(m_pkSingleInterp, fEnd, pkTarget);
            NiQuatTransform kStartInv;
            kStart.HierInvert(kStartInv);
            k.m_kDeltaValue = kEnd.HierApply(kStartInv);
        }
        if (!QuatTransformIsInvalid(m_kAccumValue))
            m_kAccumValue = m_kAccumValue.HierApply(k.m_kDeltaValue);
    }
    k.m_kLastValue = Sample(m_pkSingleInterp, fTime, pkTarget);
    k.m_fLastTime = fTime;
}

void NiBlendAccumTransformInterpolator::SampleItem(uint8_t ucIndex, float fTime,
                                                   NiObjectNET* pkTarget)
{
    AccumItem& k = m_pkAccumItems[ucIndex];
    NiInterpolator* pkSource = m_pkItems[ucIndex].m_spInterpolator;
    // A missing source or a repeated time gives an identity delta, so that slot adds no movement
    // this frame.
    if (!pkSource || fTime == k.m_fLastTime)
    {
        k.m_kDeltaValue = NiQuatTransform::Identity();
        k.m_fLastTime = fTime;
        return;
    }
    // m_bRebase is cleared by the first slot sampled after it is set, so only that slot, or a slot
    // with no valid last pose, re-anchors its last pose and reference frame.
    if (m_bRebase || QuatTransformIsInvalid(k.m_kLastValue))
    {
        m_bRebase = false;
        k.m_kLastValue = Sample(pkSource, fTime, pkTarget);
        k.m_kRefFrame = RefFrame(k.m_kLastValue);
    }
    NiQuatTransform kSample;
    NiQuatTransform kLastInv;
    k.m_kLastValue.Invert(kLastInv);
    // On forward time, the delta is the step from the last pose to the new sample, with its
    // translation rotated into the accumulated frame.
    if (!(k.m_fLastTime > fTime))
    {
        kSample = Sample(pkSource, fTime, pkTarget);
        k.m_kDeltaValue = kLastInv + kSample;
        if (k.m_kDeltaValue.IsTranslateValid())
            k.m_kDeltaValue.m_kTranslate = k.m_kRefFrame * k.m_kDeltaValue.m_kTranslate;
    }
    else
    {
        // On wrap-around, the step is split at the cycle end. For example, with a range of 0 to 2,
        // a last time of 1.8 and a new time of 0.3, kToEnd covers 1.8 to 2 and kFromStart covers 0
        // to 0.3.
        float fStart = 0.0f, fEnd = 0.0f;
        pkSource->GetActiveTimeRange(fStart, fEnd);
        NiQuatTransform kEnd = Sample(pkSource, fEnd, pkTarget);
        NiQuatTransform kStart = Sample(pkSource, fStart, pkTarget);
        kSample = Sample(pkSource, fTime, pkTarget);
        // The rest of the cycle up to its end, then the new cycle up to now.
        NiQuatTransform kToEnd = kLastInv + kEnd;
        if (kToEnd.IsTranslateValid())
            kToEnd.m_kTranslate = k.m_kRefFrame * kToEnd.m_kTranslate;
        // The second half uses a reference frame rebuilt from the start pose, since the new cycle
        // begins there.
        k.m_kRefFrame = RefFrame(kStart);
        NiQuatTransform kStartInv;
        kStart.Invert(kStartInv);
        NiQuatTransform kFromStart = kStartInv + kSample;
        if (kFromStart.IsTranslateValid())
            kFromStart.m_kTranslate = k.m_kRefFrame * kFromStart.m_kTranslate;
        k.m_kDeltaValue = kToEnd + kFromStart;
    }
    k.m_fLastTime = fTime;
    k.m_kLastValue = kSample;
}

bool NiBlendAccumTransformInterpolator::BlendValues(NiQuatTransform& kValue)
{
    // The first output is the blended pose itself.
    const bool bPoses = QuatTransformIsInvalid(m_kAccumValue);
    if (bPoses)
        m_kAccumValue = NiQuatTransform::Identity();
    NiTransformBlend kBlend;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const InterpItem& k = m_pkItems[i];
        // Only slots with a positive normalised weight take part; if none qualify, the method
        // returns false and the accumulation is unchanged.
        if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
            continue;
        const AccumItem& a = m_pkAccumItems[i];
        kBlend.Add(k.m_fNormalizedWeight, bPoses ? a.m_kLastValue : a.m_kDeltaValue);
    }
    if (!kBlend.Any())
        return false;
    m_kAccumValue = m_kAccumValue + kBlend.Result();
    if (QuatTransformIsInvalid(m_kAccumValue))
        return false;
    kValue = m_kAccumValue;
    return true;
}

bool NiBlendAccumTransformInterpolator::Update(float fTime, NiObjectNET* pkTarget,
                                               NiQuatTransform& kValue)
{
    bool bResult = false;
    // The single path needs a valid single index and pointer; with zero sources, neither branch
    // runs and the method returns false.
    if (m_ucInterpCount == 1 && m_ucSingleIdx < m_ucArraySize && m_pkSingleInterp)
    {
        float t = SingleSampleTime(fTime);
        if (t != INVALID_TIME)
        {
            SampleSingle(t, pkTarget);
            const NiQuatTransform& kLast = m_pkAccumItems[m_ucSingleIdx].m_kLastValue;
            // A rebase composes the accumulation with the inverse of the current pose, so the
            // output accum∘pose is unchanged at this instant. With no accumulation yet, it becomes
            // that inverse, so the first output is identity.
            if (m_bRebase || QuatTransformIsInvalid(m_kAccumValue))
            {
                NiQuatTransform kInv;
                kLast.HierInvert(kInv);
                m_kAccumValue =
                    QuatTransformIsInvalid(m_kAccumValue) ? kInv : m_kAccumValue.HierApply(kInv);
                m_bRebase = false;
            }
            if (!QuatTransformIsInvalid(m_kAccumValue))
            {
                kValue = m_kAccumValue.HierApply(kLast);
                bResult = true;
            }
        }
    }
    else if (m_ucInterpCount > 1)
    {
        // Weights are normalised before sampling, so slots whose weight has fallen to zero are
        // skipped and not sampled.
        NormalizeWeights();
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            const InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator || k.m_fNormalizedWeight == 0.0f)
                continue;
            float t = SlotSampleTime(k, fTime);
            if (t != INVALID_TIME)
                SampleItem(i, t, pkTarget);
        }
        bResult = BlendValues(kValue);
    }
    // The last update time is recorded even when no value is produced.
    m_fLastTime = fTime;
    return bResult;
}

void NiBlendAccumTransformInterpolator::CopyMembers(NiBlendAccumTransformInterpolator* pkDest,
                                                    NiCloningProcess& kCloning)
{
    NiBlendInterpolator::CopyMembers(pkDest, kCloning);
    // The clone gets its own accumulation array sized to match the slot array that the base copy
    // just reallocated.
    delete[] pkDest->m_pkAccumItems;
    pkDest->m_pkAccumItems = m_ucArraySize ? new AccumItem[m_ucArraySize] : nullptr;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        pkDest->m_pkAccumItems[i] = m_pkAccumItems[i];
    pkDest->m_kAccumValue = m_kAccumValue;
}

bool NiBlendAccumTransformInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiBlendInterpolator::LoadBinary(kStream))
        return false;
    // Files older than this version use a larger per-slot size in the readability check; the
    // stored layout read below is the same.
    const bool bOld = kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 110);
    if (m_ucArraySize && !kStream.CanReadCount(m_ucArraySize, bOld ? 106 : 100))
        return false;
    // The array is rebuilt only after the base load has fixed m_ucArraySize, so it matches the
    // loaded slot array.
    delete[] m_pkAccumItems;
    m_pkAccumItems = m_ucArraySize ? new AccumItem[m_ucArraySize] : nullptr;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        AccumItem& k = m_pkAccumItems[i];
        // Each slot stores its last pose, its delta and its reference frame, in the same order
        // SaveBinary writes them.
        k.m_kLastValue.LoadBinary(kStream);
        k.m_kDeltaValue.LoadBinary(kStream);
        k.m_kRefFrame.LoadBinary(kStream);
    }
    m_kAccumValue.LoadBinary(kStream);
    return !kStream.GetLoadFailed();
}

void NiBlendAccumTransformInterpolator::LinkObject(NiStream& kStream)
{
    NiBlendInterpolator::LinkObject(kStream);
}

bool NiBlendAccumTransformInterpolator::RegisterStreamables(NiStream& kStream)
{
    return NiBlendInterpolator::RegisterStreamables(kStream);
}

void NiBlendAccumTransformInterpolator::SaveBinary(NiStream& kStream)
{
    NiBlendInterpolator::SaveBinary(kStream);
    // The per-slot fields and the accumulated value follow the base record in the order LoadBinary
    // expects.
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        AccumItem& k = m_pkAccumItems[i];
        k.m_kLastValue.SaveBinary(kStream);
        k.m_kDeltaValue.SaveBinary(kStream);
        k.m_kRefFrame.SaveBinary(kStream);
    }
    m_kAccumValue.SaveBinary(kStream);
}

bool NiBlendAccumTransformInterpolator::IsEqual(NiObject* pkObject)
{
    // Beyond the base comparison, only the accumulated value is compared; the per-slot
    // accumulation state is not.
    return NiBlendInterpolator::IsEqual(pkObject) &&
           m_kAccumValue ==
               static_cast<NiBlendAccumTransformInterpolator*>(pkObject)->m_kAccumValue;
}

void NiBlendAccumTransformInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBlendInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    m_kAccumValue.GetViewerStrings(pkStrings);
}
