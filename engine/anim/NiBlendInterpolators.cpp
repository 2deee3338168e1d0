/*
 * The six value kinds of blend interpolator. Each Update passes through the sample of the single
 * source when exactly one slot is occupied; with two or more, it normalises the weights and
 * combines every slot whose normalised weight is above zero. Bool takes a weighted vote, float,
 * point and colour a weighted mean, quaternion a renormalised running blend, and transform
 * per-channel sums through NiTransformBlend. A source that fails to sample gives up its weight,
 * except in the quaternion kind, which skips it. Streaming, equality, cloning and viewer strings
 * add the kind's last blended value after the base's part; the transform kind keeps no value.
 */
#include "engine/anim/NiBlendInterpolators.h"

// Gives a kind its RTTI, creation, cloning and both constructors, plus LinkObject and
// RegisterStreamables that only forward to the base, so no kind links anything of its own.
#define VY_BLEND_KIND_BASICS(classname)                                                            \
    NiImplementRTTI(classname, NiBlendInterpolator);                                               \
    NiImplementCreateObject(classname) NiImplementCreateClone(classname) classname::classname() =  \
        default;                                                                                   \
    classname::classname(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)     \
        : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)                   \
    {                                                                                              \
    }                                                                                              \
    void classname::LinkObject(NiStream& kStream)                                                  \
    {                                                                                              \
        NiBlendInterpolator::LinkObject(kStream);                                                  \
    }                                                                                              \
    bool classname::RegisterStreamables(NiStream& kStream)                                         \
    {                                                                                              \
        return NiBlendInterpolator::RegisterStreamables(kStream);                                  \
    }

// The macro is undefined right after these six uses, so it cannot leak into later code.
VY_BLEND_KIND_BASICS(NiBlendBoolInterpolator)
VY_BLEND_KIND_BASICS(NiBlendFloatInterpolator)
VY_BLEND_KIND_BASICS(NiBlendPoint3Interpolator)
VY_BLEND_KIND_BASICS(NiBlendColorInterpolator)
VY_BLEND_KIND_BASICS(NiBlendQuaternionInterpolator)
VY_BLEND_KIND_BASICS(NiBlendTransformInterpolator)
#undef VY_BLEND_KIND_BASICS

// ---------------------------------------------------------------------------
// Bool

bool NiBlendBoolInterpolator::Update(float fTime, NiObjectNET* pkTarget, bool& bValue)
{
    bool bResult = false;
    // With one source the blend is bypassed and its sample passes through unweighted. With no
    // source, neither bValue nor m_bBoolValue is written and false is returned.
    if (m_ucInterpCount == 1)
    {
        float t = SingleSampleTime(fTime);
        // A manager-controlled single item whose time is still INVALID_TIME leaves both outputs
        // untouched and returns false.
        if (t != INVALID_TIME)
        {
            bool bSample = false;
            if (m_pkSingleInterp && m_pkSingleInterp->Update(t, pkTarget, bSample))
            {
                m_bBoolValue = bSample ? 1 : 0;
                bValue = bSample;
                bResult = true;
            }
            else
            {
                // A failed sample stores INVALID_BOOL in the cache, so it still holds an answer
                // after the failure.
                bValue = false;
                m_bBoolValue = INVALID_BOOL;
            }
        }
    }
    else if (m_ucInterpCount > 1)
    {
        // Must run before the loop reads m_fNormalizedWeight, since weight edits only mark the
        // weights dirty.
        NormalizeWeights();
        // fTotal loses the weight of each source that fails, so the vote is taken only over the
        // sources that answered. Example: with weights 0.5, 0.3 and 0.2, if the 0.2 source fails
        // and only the 0.5 source says true, the vote is 0.5/0.8 = 0.625, which gives true.
        float fTotal = 1.0f, fSum = 0.0f;
        bool bAny = false;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            // The negated comparison also skips a NaN weight. Skipped slots do not touch fTotal.
            if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
                continue;
            float t = SlotSampleTime(k, fTime);
            bool bSample = false;
            if (t == INVALID_TIME || !k.m_spInterpolator->Update(t, pkTarget, bSample))
            {
                fTotal -= k.m_fNormalizedWeight;
                continue;
            }
            if (bSample)
                fSum += k.m_fNormalizedWeight;
            bAny = true;
        }
        if (bAny)
        {
            // A tie goes to true: sources holding exactly half the answering weight are enough.
            bValue = fSum / fTotal >= 0.5f;
            m_bBoolValue = bValue ? 1 : 0;
            bResult = true;
        }
        else
        {
            bValue = false;
            m_bBoolValue = INVALID_BOOL;
        }
    }
    // Written on every path, including no sources and failed samples.
    m_fLastTime = fTime;
    return bResult;
}

// ---------------------------------------------------------------------------
// Float, point and colour: weighted sums divided by the weight that
// contributed.

bool NiBlendFloatInterpolator::Update(float fTime, NiObjectNET* pkTarget, float& fValue)
{
    bool bResult = false;
    // With no source, fValue and the cache are left as they were and false is returned.
    if (m_ucInterpCount == 1)
    {
        float t = SingleSampleTime(fTime);
        if (t != INVALID_TIME)
        {
            float fSample = 0.0f;
            // A null single interpolator counts as a failed sample.
            bResult = m_pkSingleInterp && m_pkSingleInterp->Update(t, pkTarget, fSample);
            // On failure the caller still receives INVALID_FLOAT through fValue, not its previous
            // value.
            m_fFloatValue = bResult ? fSample : INVALID_FLOAT;
            fValue = m_fFloatValue;
        }
    }
    else if (m_ucInterpCount > 1)
    {
        NormalizeWeights();
        float fTotal = 1.0f;
        bool bAny = false;
        // The cached value doubles as the accumulator, so it holds partial sums until the division
        // below.
        m_fFloatValue = 0.0f;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
                continue;
            float t = SlotSampleTime(k, fTime);
            float fSample = 0.0f;
            if (t == INVALID_TIME || !k.m_spInterpolator->Update(t, pkTarget, fSample))
            {
                fTotal -= k.m_fNormalizedWeight;
                continue;
            }
            m_fFloatValue += k.m_fNormalizedWeight * fSample;
            bAny = true;
        }
        if (bAny)
        {
            // Dividing by the weight that answered keeps the mean unbiased. Example: weights 0.6
            // and 0.4 with samples 10 and 20 give 6 + 8 = 14. If the 0.4 source fails, the result
            // is 6/0.6 = 10, the surviving sample.
            m_fFloatValue /= fTotal;
            bResult = true;
        }
        else
        {
            m_fFloatValue = INVALID_FLOAT;
        }
        fValue = m_fFloatValue;
    }
    m_fLastTime = fTime;
    return bResult;
}

namespace
{
// The single path and the blend loop of the point and colour kinds.
template <class V>
bool BlendVector(NiBlendInterpolator& kBlend, uint8_t ucCount, NiInterpolator* pkSingle,
                 float fSingleTime, float fTime, NiObjectNET* pkTarget, V& kField, bool& bValid,
                 V& kOut, const V& kInvalid, const V& kZero,
                 const NiBlendInterpolator::InterpItem* pkItems, uint8_t ucSize, bool bManager)
{
    // Works only on what it is handed: kField and bValid are the class's cached value and flag,
    // kOut is the caller's output, and bManager picks per-slot times. The single path never writes
    // bValid.
    if (ucCount == 1)
    {
        // An unset single time returns false with kField and kOut untouched.
        if (fSingleTime == NiInterpolator::INVALID_TIME)
            return false;
        V kSample = kZero;
        if (pkSingle && pkSingle->Update(fSingleTime, pkTarget, kSample))
        {
            kField = kSample;
            kOut = kSample;
            return true;
        }
        kField = kInvalid;
        kOut = kInvalid;
        return false;
    }
    // With no source nothing is written.
    if (ucCount == 0)
        return false;
    kBlend.NormalizeWeights();
    float fTotal = 1.0f;
    // bValid serves as the "some source answered" flag of the loop.
    bValid = false;
    kField = kZero;
    for (uint8_t i = 0; i < ucSize; i++)
    {
        const NiBlendInterpolator::InterpItem& k = pkItems[i];
        if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
            continue;
        float t = bManager ? k.m_fUpdateTime : fTime;
        V kSample = kZero;
        if (t == NiInterpolator::INVALID_TIME || !k.m_spInterpolator->Update(t, pkTarget, kSample))
        {
            fTotal -= k.m_fNormalizedWeight;
            continue;
        }
        // Needs only + and scaling by a float from V, so both NiPoint3 and NiColorA fit.
        kField = kField + kSample * k.m_fNormalizedWeight;
        bValid = true;
    }
    if (!bValid)
    {
        kField = kInvalid;
        kOut = kInvalid;
        return false;
    }
    // Same division by the answering weight as the float kind, done as one scale by the
    // reciprocal.
    kField = kField * (1.0f / fTotal);
    kOut = kField;
    return true;
}
} // namespace

// SingleSampleTime is evaluated even when several sources are present; BlendVector reads it only
// on the single path.
bool NiBlendPoint3Interpolator::Update(float fTime, NiObjectNET* pkTarget, NiPoint3& kValue)
{
    bool bResult =
        BlendVector(*this, m_ucInterpCount, m_pkSingleInterp, SingleSampleTime(fTime), fTime,
                    pkTarget, m_kValue.m_kValue, m_kValue.m_bValid, kValue, INVALID_POINT3,
                    NiPoint3(0, 0, 0), m_pkItems, m_ucArraySize, GetManagerControlled());
    m_fLastTime = fTime;
    return bResult;
}

// The colour kind runs the same helper with a zero colour and INVALID_COLORA as its start and
// failure values.
bool NiBlendColorInterpolator::Update(float fTime, NiObjectNET* pkTarget, NiColorA& kValue)
{
    bool bResult =
        BlendVector(*this, m_ucInterpCount, m_pkSingleInterp, SingleSampleTime(fTime), fTime,
                    pkTarget, m_kValue.m_kValue, m_kValue.m_bValid, kValue, INVALID_COLORA,
                    NiColorA(0, 0, 0, 0), m_pkItems, m_ucArraySize, GetManagerControlled());
    m_fLastTime = fTime;
    return bResult;
}

// ---------------------------------------------------------------------------
// Quaternion: normalised at every step, each sample brought into the
// hemisphere of the running value.

bool NiBlendQuaternionInterpolator::Update(float fTime, NiObjectNET* pkTarget, NiQuaternion& kValue)
{
    bool bResult = false;
    // Unlike the float kind, an invalid single time also writes INVALID_QUATERNION to both the
    // cache and kValue.
    if (m_ucInterpCount == 1)
    {
        float t = SingleSampleTime(fTime);
        NiQuaternion kSample;
        if (t != INVALID_TIME && m_pkSingleInterp && m_pkSingleInterp->Update(t, pkTarget, kSample))
        {
            m_kValue.m_kValue = kSample;
            bResult = true;
        }
        else
        {
            m_kValue.m_kValue = INVALID_QUATERNION;
        }
        kValue = m_kValue.m_kValue;
    }
    else if (m_ucInterpCount > 1)
    {
        NormalizeWeights();
        // kAcc starts at zero and fSum counts the weight folded in so far. fSum at zero marks the
        // first sample, which is taken unflipped.
        NiQuaternion kAcc(0, 0, 0, 0);
        float fSum = 0.0f;
        bool bAny = false;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
                continue;
            float t = SlotSampleTime(k, fTime);
            NiQuaternion q;
            // A failing source is only skipped, with no total to correct, because the running
            // value is renormalised at every step.
            if (t == INVALID_TIME || !k.m_spInterpolator->Update(t, pkTarget, q))
                continue;
            // q and -q give the same rotation. Flipping a sample into the hemisphere of the
            // running value keeps opposite signs from cancelling in the sum.
            if (fSum > 0.0f && NiQuaternion::Dot(kAcc, q) < 0.0f)
                q = -q;
            // kAcc is a unit value standing for fSum of weight. Example: a first sample of weight
            // 0.5 makes kAcc that sample, normalised. A second of weight 0.5 gives q1*0.5 +
            // q2*0.5, which normalises to the halfway direction.
            kAcc = kAcc * fSum + q * k.m_fNormalizedWeight;
            kAcc.Normalize();
            fSum += k.m_fNormalizedWeight;
            bAny = true;
        }
        m_kValue.m_kValue = bAny ? kAcc : INVALID_QUATERNION;
        kValue = m_kValue.m_kValue;
        bResult = bAny;
    }
    m_fLastTime = fTime;
    return bResult;
}

// ---------------------------------------------------------------------------
// Transform: three channels, each from its own contributors.

bool NiBlendTransformInterpolator::Update(float fTime, NiObjectNET* pkTarget,
                                          NiQuatTransform& kValue)
{
    bool bResult = false;
    // The transform kind has no cached value: only kValue is written, made invalid when the single
    // source fails.
    if (m_ucInterpCount == 1)
    {
        float t = SingleSampleTime(fTime);
        NiQuatTransform kSample;
        if (t != INVALID_TIME && m_pkSingleInterp && m_pkSingleInterp->Update(t, pkTarget, kSample))
        {
            kValue = kSample;
            bResult = true;
        }
        else
        {
            kValue.MakeInvalid();
        }
    }
    else if (m_ucInterpCount > 1)
    {
        NormalizeWeights();
        // Add folds a valid sample into its channels. Drop takes a failed source's weight out of
        // the translation and scale totals.
        NiTransformBlend kBlend;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            InterpItem& k = m_pkItems[i];
            if (!k.m_spInterpolator || !(k.m_fNormalizedWeight > 0.0f))
                continue;
            float t = SlotSampleTime(k, fTime);
            NiQuatTransform kSample;
            if (t == INVALID_TIME || !k.m_spInterpolator->Update(t, pkTarget, kSample))
                kBlend.Drop(k.m_fNormalizedWeight);
            else
                kBlend.Add(k.m_fNormalizedWeight, kSample);
        }
        kValue = kBlend.Result();
        // Success is judged from the blended result itself: false when QuatTransformIsInvalid
        // reports the result invalid.
        bResult = !QuatTransformIsInvalid(kValue);
    }
    m_fLastTime = fTime;
    return bResult;
}

// ---------------------------------------------------------------------------
// Records, clones, equality and viewer strings

bool NiBlendBoolInterpolator::LoadBinary(NiStream& kStream)
{
    // The base record comes first. If it fails, the value is not read.
    if (!NiBlendInterpolator::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_bBoolValue);
    // Any stored byte above INVALID_BOOL is collapsed to INVALID_BOOL, so the cache never holds
    // more than that.
    if (m_bBoolValue > INVALID_BOOL)
        m_bBoolValue = INVALID_BOOL;
    // The read itself reports no failure, so success is taken from the stream's flag afterwards.
    return !kStream.GetLoadFailed();
}
void NiBlendBoolInterpolator::SaveBinary(NiStream& kStream)
{
    NiBlendInterpolator::SaveBinary(kStream);
    // Must write in the same order that LoadBinary reads.
    NiStreamSaveBinary(kStream, m_bBoolValue);
}
bool NiBlendBoolInterpolator::IsEqual(NiObject* pkObject)
{
    // The cast is reached only after the base comparison has returned true.
    return NiBlendInterpolator::IsEqual(pkObject) &&
           m_bBoolValue == static_cast<NiBlendBoolInterpolator*>(pkObject)->m_bBoolValue;
}
void NiBlendBoolInterpolator::CopyMembers(NiBlendBoolInterpolator* pkDest,
                                          NiCloningProcess& kCloning)
{
    NiBlendInterpolator::CopyMembers(pkDest, kCloning);
    // The clone carries the last blended value, not a fresh invalid one.
    pkDest->m_bBoolValue = m_bBoolValue;
}
void NiBlendBoolInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBlendInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    // Shown as an unsigned number, so INVALID_BOOL appears as its raw value.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_bBoolValue", m_bBoolValue));
}

bool NiBlendFloatInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiBlendInterpolator::LoadBinary(kStream))
        return false;
    // Unlike the bool kind, the loaded float is kept without any range check.
    NiStreamLoadBinary(kStream, m_fFloatValue);
    return !kStream.GetLoadFailed();
}
void NiBlendFloatInterpolator::SaveBinary(NiStream& kStream)
{
    NiBlendInterpolator::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fFloatValue);
}
bool NiBlendFloatInterpolator::IsEqual(NiObject* pkObject)
{
    return NiBlendInterpolator::IsEqual(pkObject) &&
           m_fFloatValue == static_cast<NiBlendFloatInterpolator*>(pkObject)->m_fFloatValue;
}
void NiBlendFloatInterpolator::CopyMembers(NiBlendFloatInterpolator* pkDest,
                                           NiCloningProcess& kCloning)
{
    NiBlendInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_fFloatValue = m_fFloatValue;
}
void NiBlendFloatInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBlendInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fFloatValue", m_fFloatValue));
}

// The point, colour and quaternion kinds: the base's record with the last
// value after it.
#define VY_BLEND_VALUE_RECORDS(classname, valuename)                                               \
    bool classname::LoadBinary(NiStream& kStream)                                                  \
    {                                                                                              \
        return NiBlendInterpolator::LoadBinary(kStream) && m_kValue.Load(kStream);                 \
    }                                                                                              \
    void classname::SaveBinary(NiStream& kStream)                                                  \
    {                                                                                              \
        NiBlendInterpolator::SaveBinary(kStream);                                                  \
        m_kValue.Save(kStream);                                                                    \
    }                                                                                              \
    bool classname::IsEqual(NiObject* pkObject)                                                    \
    {                                                                                              \
        return NiBlendInterpolator::IsEqual(pkObject) &&                                           \
               m_kValue == static_cast<classname*>(pkObject)->m_kValue;                            \
    }                                                                                              \
    void classname::CopyMembers(classname* pkDest, NiCloningProcess& kCloning)                     \
    {                                                                                              \
        NiBlendInterpolator::CopyMembers(pkDest, kCloning);                                        \
        pkDest->m_kValue = m_kValue;                                                               \
    }                                                                                              \
    void classname::GetViewerStrings(NiViewerStringsArray* pkStrings)                              \
    {                                                                                              \
        NiBlendInterpolator::GetViewerStrings(pkStrings);                                          \
        NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));                          \
        NiAddViewerString(pkStrings, m_kValue.m_kValue.GetViewerString(valuename));                \
    }

// In each generated LoadBinary the && skips reading the value when the base record fails, and a
// failed value read fails the load.
VY_BLEND_VALUE_RECORDS(NiBlendPoint3Interpolator, "m_kPoint3Value")
VY_BLEND_VALUE_RECORDS(NiBlendColorInterpolator, "m_kColorValue")
VY_BLEND_VALUE_RECORDS(NiBlendQuaternionInterpolator, "m_kQuaternionValue")
#undef VY_BLEND_VALUE_RECORDS

bool NiBlendTransformInterpolator::LoadBinary(NiStream& kStream)
{
    // Base record first; a failure ends the load before any version check.
    if (!NiBlendInterpolator::LoadBinary(kStream))
        return false;
    // Older records carry a value that is not kept.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 1, 0, 110))
    {
        // Older files store a transform after the base record. It is read into a local only to
        // move the stream past it, then thrown away.
        NiQuatTransform kDiscarded;
        kDiscarded.LoadBinary(kStream);
    }
    return !kStream.GetLoadFailed();
}
void NiBlendTransformInterpolator::SaveBinary(NiStream& kStream)
{
    // Writes only the base record, so saved files always take the newer layout, with no transform
    // after it.
    NiBlendInterpolator::SaveBinary(kStream);
}
bool NiBlendTransformInterpolator::IsEqual(NiObject* pkObject)
{
    // With no value of its own, two transform blends are equal whenever their base state is.
    return NiBlendInterpolator::IsEqual(pkObject);
}
void NiBlendTransformInterpolator::CopyMembers(NiBlendTransformInterpolator* pkDest,
                                               NiCloningProcess& kCloning)
{
    // Only the base state is copied; there is no blended value to carry.
    NiBlendInterpolator::CopyMembers(pkDest, kCloning);
}
void NiBlendTransformInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBlendInterpolator::GetViewerStrings(pkStrings);
    // Adds only the title line, since there is no value field to show.
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}
