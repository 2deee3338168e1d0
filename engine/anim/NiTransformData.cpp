/*
 * Holds the rotation, position and scale key channels and passes each channel its own key content
 * on every call: ROTKEY, POSKEY and FLOATKEY. Freeing, range guarantees, saving, loading and
 * comparison all work through the channels in the order rotation, position, scale. The stream
 * holds the three channels back to back, so LoadBinary and SaveBinary must keep that order.
 * GetSequenceData builds a sub-range copy on top of a deep copy of the whole object.
 */
#include "engine/anim/NiTransformData.h"

NiImplementRTTI(NiTransformData, NiObject);
NiImplementCreateObject(NiTransformData)

    NiTransformData::~NiTransformData()
{
    // Each channel is freed with the same key content it is loaded and saved with.
    m_kRot.Free(AnimationKey::ROTKEY);
    m_kPos.Free(AnimationKey::POSKEY);
    m_kScale.Free(AnimationKey::FLOATKEY);
}

void NiTransformData::GuaranteeKeysAtStartAndEnd(float fStart, float fEnd)
{
    m_kRot.GuaranteeKeys(AnimationKey::ROTKEY, fStart, fEnd);
    m_kPos.GuaranteeKeys(AnimationKey::POSKEY, fStart, fEnd);
    m_kScale.GuaranteeKeys(AnimationKey::FLOATKEY, fStart, fEnd);
}

NiPointer<NiTransformData> NiTransformData::GetSequenceData(float fStart, float fEnd)
{
    NiObjectPtr spCopy = CreateDeepCopy();
    NiTransformDataPtr spData = NiDynamicCast(NiTransformData, spCopy);
    // If the deep copy does not come back as a NiTransformData, an empty one is used instead, so
    // the result is never null.
    if (!spData)
        spData = new NiTransformData;
    // An empty source channel is skipped, so the copy keeps whatever the deep copy gave it for
    // that channel.
    if (!m_kRot.IsEmpty())
        m_kRot.CopyRangeInto(AnimationKey::ROTKEY, spData->m_kRot, fStart, fEnd);
    if (!m_kPos.IsEmpty())
        m_kPos.CopyRangeInto(AnimationKey::POSKEY, spData->m_kPos, fStart, fEnd);
    if (!m_kScale.IsEmpty())
        m_kScale.CopyRangeInto(AnimationKey::FLOATKEY, spData->m_kScale, fStart, fEnd);
    return spData;
}

bool NiTransformData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    // The && stops at the first channel that fails to load, and the channels after it are left
    // unread.
    return m_kRot.Load(kStream, AnimationKey::ROTKEY) &&
           m_kPos.Load(kStream, AnimationKey::POSKEY) &&
           m_kScale.Load(kStream, AnimationKey::FLOATKEY);
}

void NiTransformData::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiTransformData::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiTransformData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    m_kRot.Save(kStream, AnimationKey::ROTKEY);
    m_kPos.Save(kStream, AnimationKey::POSKEY);
    m_kScale.Save(kStream, AnimationKey::FLOATKEY);
}

bool NiTransformData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiTransformData* pkOther = static_cast<NiTransformData*>(pkObject);
    // Channels are compared in stream order, and the first unequal channel ends the comparison.
    return m_kRot.IsEqual(pkOther->m_kRot, AnimationKey::ROTKEY) &&
           m_kPos.IsEqual(pkOther->m_kPos, AnimationKey::POSKEY) &&
           m_kScale.IsEqual(pkOther->m_kScale, AnimationKey::FLOATKEY);
}

void NiTransformData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    // Only the key counts are listed; the key values themselves are not shown.
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumRotKeys", m_kRot.m_uiNumKeys));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumPosKeys", m_kPos.m_uiNumKeys));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumScaleKeys", m_kScale.m_uiNumKeys));
}
