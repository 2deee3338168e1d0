/*
 * Produces a NiQuatTransform for a given time. Each channel of the shared NiTransformData that has
 * keys is interpolated, and every other part comes from the stored pose value. Three last-index
 * fields cache where each channel's key search ended; they are reset whenever the data is replaced
 * or a sequence copy is made. Channel maps channel numbers 0 to 2 onto the data's channels and
 * backs all the generic channel queries. Collapse turns channels whose keys never change into pose
 * values and drops the data once all three channels are empty. Clones share the data pointer.
 */
#include "engine/anim/NiTransformInterpolator.h"

#include <algorithm>

NiImplementRTTI(NiTransformInterpolator, NiKeyBasedInterpolator);
NiImplementCreateObject(NiTransformInterpolator) NiImplementCreateClone(NiTransformInterpolator)

    void NiTransformInterpolator::SetTransformData(NiTransformData* pkData)
{
    // The cached indices refer to the old data's key arrays, so they restart at 0 for the new
    // data.
    m_spData = pkData;
    m_uiLastTransIdx = 0;
    m_uiLastRotIdx = 0;
    m_uiLastScaleIdx = 0;
}

namespace
{
AnimationKey* ChannelAnim(const NiKeyChannel* pk, unsigned int& uiNumKeys, KeyType& eType,
                          unsigned char& ucSize)
{
    // With no channel, this reports 0 keys, BASEKEY, a key size of 0 and a null array.
    uiNumKeys = pk ? pk->m_uiNumKeys : 0;
    eType = pk ? pk->m_eType : AnimationKey::BASEKEY;
    ucSize = pk ? pk->m_ucKeySize : 0;
    return pk ? pk->m_pkKeys : nullptr;
}
} // namespace

AnimationKey* NiTransformInterpolator::GetPosData(unsigned int& uiNumKeys, KeyType& eType,
                                                  unsigned char& ucSize) const
{
    return ChannelAnim(Channel(POSITION), uiNumKeys, eType, ucSize);
}

AnimationKey* NiTransformInterpolator::GetRotData(unsigned int& uiNumKeys, KeyType& eType,
                                                  unsigned char& ucSize) const
{
    return ChannelAnim(Channel(ROTATION), uiNumKeys, eType, ucSize);
}

AnimationKey* NiTransformInterpolator::GetScaleData(unsigned int& uiNumKeys, KeyType& eType,
                                                    unsigned char& ucSize) const
{
    return ChannelAnim(Channel(SCALE), uiNumKeys, eType, ucSize);
}

const NiKeyChannel* NiTransformInterpolator::Channel(unsigned short usChannel) const
{
    if (!m_spData)
        return nullptr;
    // Any number other than 0, 1 or 2 gives null, and the callers treat null as a channel with no
    // keys.
    switch (usChannel)
    {
    case POSITION: return &m_spData->GetPosChannel();
    case ROTATION: return &m_spData->GetRotChannel();
    case SCALE: return &m_spData->GetScaleChannel();
    default: return nullptr;
    }
}

bool NiTransformInterpolator::Update(float fTime, NiObjectNET*, NiQuatTransform& kValue)
{
    // A repeated time returns the cached transform without interpolating again. Validity is still
    // checked, because the pose can be edited through GetPoseValue between calls.
    if (fTime == m_fLastTime)
    {
        kValue = m_kTransformValue;
        return !QuatTransformIsInvalid(m_kTransformValue);
    }
    // A channel without keys leaves its part of m_kTransformValue untouched, so the pose value
    // shows through. Each GenInterp starts from, and updates, that channel's cached index.
    if (m_spData)
    {
        const NiKeyChannel& kPos = m_spData->GetPosChannel();
        if (!kPos.IsEmpty())
            m_kTransformValue.m_kTranslate =
                PosKey::GenInterp(fTime, kPos.m_pkKeys, kPos.m_eType, kPos.m_uiNumKeys,
                                  m_uiLastTransIdx, kPos.m_ucKeySize);
        const NiKeyChannel& kRot = m_spData->GetRotChannel();
        if (!kRot.IsEmpty())
            m_kTransformValue.m_kRotate =
                RotKey::GenInterp(fTime, kRot.m_pkKeys, kRot.m_eType, kRot.m_uiNumKeys,
                                  m_uiLastRotIdx, kRot.m_ucKeySize);
        const NiKeyChannel& kScale = m_spData->GetScaleChannel();
        if (!kScale.IsEmpty())
            m_kTransformValue.m_fScale =
                FloatKey::GenInterp(fTime, kScale.m_pkKeys, kScale.m_eType, kScale.m_uiNumKeys,
                                    m_uiLastScaleIdx, kScale.m_ucKeySize);
    }
    kValue = m_kTransformValue;
    // m_fLastTime advances only on success, so an invalid result is computed again on the next
    // call at the same time instead of coming from the cache.
    if (QuatTransformIsInvalid(m_kTransformValue))
        return false;
    m_fLastTime = fTime;
    return true;
}

namespace
{
// True when the channel's keys all hold its first key's value (or it has
// one key), so that it can be replaced by that value.
template <class GetValue>
bool ChannelIsConstant(const NiKeyChannel& k, bool bEulerNever, GetValue fnValue)
{
    if (k.IsEmpty() || !k.m_pkKeys)
        return false;
    // The rotation channel passes true, so a channel of Euler keys is never collapsed.
    if (bEulerNever && k.m_eType == AnimationKey::EULERKEY)
        return false;
    // A single key counts as constant whatever its key type.
    if (k.m_uiNumKeys == 1)
        return true;
    // Only linear and step keys are compared value by value; any other key type refuses even when
    // all values match.
    if (k.m_eType != AnimationKey::LINKEY && k.m_eType != AnimationKey::STEPKEY)
        return false;
    auto kFirst = fnValue(k.m_pkKeys);
    for (unsigned int i = 1; i < k.m_uiNumKeys; i++)
        if (!(fnValue(k.m_pkKeys->GetKeyAt(i, k.m_ucKeySize)) == kFirst))
            return false;
    return true;
}
} // namespace

void NiTransformInterpolator::Collapse()
{
    if (!m_spData)
        return;
    // Any part that neither collapses nor has a valid pose value keeps NiQuatTransform's default.
    NiQuatTransform kNew;
    const NiKeyChannel& kPos = m_spData->GetPosChannel();
    if (ChannelIsConstant(kPos, false,
                          [](AnimationKey* pk) { return static_cast<PosKey*>(pk)->m_kPos; }))
    {
        // The constant value is read before ReplacePosKeys frees the keys it lives in.
        kNew.m_kTranslate = static_cast<PosKey*>(kPos.m_pkKeys)->m_kPos;
        m_spData->ReplacePosKeys(nullptr, 0, AnimationKey::BASEKEY);
    }
    else if (m_kTransformValue.IsTranslateValid())
    {
        // A channel that keeps its keys carries over the current pose part, if that part is valid,
        // as its fallback.
        kNew.m_kTranslate = m_kTransformValue.m_kTranslate;
    }
    const NiKeyChannel& kRot = m_spData->GetRotChannel();
    if (ChannelIsConstant(kRot, true,
                          [](AnimationKey* pk) { return static_cast<RotKey*>(pk)->m_quat; }))
    {
        kNew.m_kRotate = static_cast<RotKey*>(kRot.m_pkKeys)->m_quat;
        m_spData->ReplaceRotKeys(nullptr, 0, AnimationKey::BASEKEY);
    }
    else if (m_kTransformValue.IsRotateValid())
    {
        kNew.m_kRotate = m_kTransformValue.m_kRotate;
    }
    const NiKeyChannel& kScale = m_spData->GetScaleChannel();
    if (ChannelIsConstant(kScale, false,
                          [](AnimationKey* pk) { return static_cast<FloatKey*>(pk)->m_fValue; }))
    {
        kNew.m_fScale = static_cast<FloatKey*>(kScale.m_pkKeys)->m_fValue;
        m_spData->ReplaceScaleKeys(nullptr, 0, AnimationKey::BASEKEY);
    }
    else if (m_kTransformValue.IsScaleValid())
    {
        kNew.m_fScale = m_kTransformValue.m_fScale;
    }
    // kPos, kRot and kScale refer into m_spData and are read before it is reset, which may destroy
    // the data. The data is dropped only when all three channels are empty.
    if (kPos.IsEmpty() && kRot.IsEmpty() && kScale.IsEmpty())
        m_spData = nullptr;
    m_kTransformValue = kNew;
}

void NiTransformInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    // The bounds start inverted, so the first key sets both; fLo still at FLT_MAX means no channel
    // had keys.
    float fLo = FLT_MAX, fHi = -FLT_MAX;
    auto Take = [&](const AnimationKey* pkKeys, unsigned int n, unsigned char ucSize)
    {
        if (n == 0 || !pkKeys)
            return;
        fLo = std::min(fLo, pkKeys->m_fTime);
        // Only each array's first and last keys are read, taken as its earliest and latest times.
        fHi = std::max(fHi, pkKeys->GetKeyAt(n - 1, ucSize)->m_fTime);
    };
    if (m_spData)
    {
        const NiKeyChannel& kPos = m_spData->GetPosChannel();
        Take(kPos.m_pkKeys, kPos.m_uiNumKeys, kPos.m_ucKeySize);
        const NiKeyChannel& kRot = m_spData->GetRotChannel();
        // Euler rotation keys hold three per-axis arrays, and the range spans all of them. For
        // example, an X axis over 0..1 and a Z axis over 0.5..2 give 0..2.
        if (kRot.m_eType == AnimationKey::EULERKEY && kRot.m_pkKeys && kRot.m_uiNumKeys)
        {
            const EulerRotKey* pkEuler = static_cast<const EulerRotKey*>(kRot.m_pkKeys);
            for (int a = 0; a < 3; a++)
                Take(pkEuler->m_apkKeys[a], pkEuler->m_uiNumKeys[a], pkEuler->m_ucSizes[a]);
        }
        else
        {
            Take(kRot.m_pkKeys, kRot.m_uiNumKeys, kRot.m_ucKeySize);
        }
        const NiKeyChannel& kScale = m_spData->GetScaleChannel();
        Take(kScale.m_pkKeys, kScale.m_uiNumKeys, kScale.m_ucKeySize);
    }
    if (fLo == FLT_MAX)
    {
        // Data with no keys at all reports the range 0 to 0.
        fBegin = 0.0f;
        fEnd = 0.0f;
        return;
    }
    fBegin = fLo;
    fEnd = fHi;
}

void NiTransformInterpolator::GuaranteeTimeRange(float fStart, float fEnd)
{
    if (m_spData)
        m_spData->GuaranteeKeysAtStartAndEnd(fStart, fEnd);
}

NiInterpolator* NiTransformInterpolator::GetSequenceInterpolator(float fStart, float fEnd)
{
    NiInterpolator* pkBase = NiInterpolator::GetSequenceInterpolator(fStart, fEnd);
    NiTransformInterpolator* pkClone = NiDynamicCast(NiTransformInterpolator, pkBase);
    // The base creates the clone; a clone that is not of this class is returned unchanged.
    if (!pkClone)
        return pkBase;
    if (m_spData)
        pkClone->SetTransformData(m_spData->GetSequenceData(fStart, fEnd));
    // The indices are reset here as well, which also covers clones that got no new data.
    pkClone->m_uiLastTransIdx = pkClone->m_uiLastRotIdx = pkClone->m_uiLastScaleIdx = 0;
    return pkClone;
}

unsigned int NiTransformInterpolator::GetChannelKeyCount(unsigned short usChannel) const
{
    const NiKeyChannel* pk = Channel(usChannel);
    return pk ? pk->m_uiNumKeys : 0;
}

KeyType NiTransformInterpolator::GetChannelKeyType(unsigned short usChannel) const
{
    const NiKeyChannel* pk = Channel(usChannel);
    return pk ? pk->m_eType : AnimationKey::BASEKEY;
}

KeyContent NiTransformInterpolator::GetChannelKeyContent(unsigned short usChannel) const
{
    switch (usChannel)
    {
    case POSITION: return AnimationKey::POSKEY;
    case ROTATION: return AnimationKey::ROTKEY;
    case SCALE: return AnimationKey::FLOATKEY;
    default: return AnimationKey::NUMKEYCONTENTS;
    }
}

AnimationKey* NiTransformInterpolator::GetChannelKeys(unsigned short usChannel) const
{
    const NiKeyChannel* pk = Channel(usChannel);
    return pk ? pk->m_pkKeys : nullptr;
}

unsigned char NiTransformInterpolator::GetChannelKeySize(unsigned short usChannel) const
{
    const NiKeyChannel* pk = Channel(usChannel);
    return pk ? pk->m_ucKeySize : 0;
}

bool NiTransformInterpolator::IsChannelConstant(unsigned short usChannel) const
{
    // Numbers above 2 are not channels of this interpolator.
    if (usChannel > SCALE)
        return false;
    // A channel with keys is never reported constant, even when all its values match; Collapse has
    // to turn such keys into pose values first.
    if (GetChannelKeyCount(usChannel) > 0)
        return false;
    switch (usChannel)
    {
    case POSITION: return m_kTransformValue.IsTranslateValid();
    case ROTATION: return m_kTransformValue.IsRotateValid();
    default: return m_kTransformValue.IsScaleValid();
    }
}

void NiTransformInterpolator::CopyMembers(NiTransformInterpolator* pkDest,
                                          NiCloningProcess& kCloning)
{
    NiKeyBasedInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_kTransformValue = m_kTransformValue;
    // The data is shared, not copied, so key edits made through one clone's data show in every
    // clone.
    pkDest->m_spData = m_spData;
    pkDest->m_uiLastTransIdx = m_uiLastTransIdx;
    pkDest->m_uiLastRotIdx = m_uiLastRotIdx;
    pkDest->m_uiLastScaleIdx = m_uiLastScaleIdx;
}

bool NiTransformInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::LoadBinary(kStream))
        return false;
    m_kTransformValue.LoadBinary(kStream);
    // A link to an object of another type leaves the interpolator without data.
    m_spData = NiDynamicCast(NiTransformData, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiTransformInterpolator::LinkObject(NiStream& kStream)
{
    NiKeyBasedInterpolator::LinkObject(kStream);
}

bool NiTransformInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::RegisterStreamables(kStream))
        return false;
    // The shared data is registered together with the interpolator.
    if (m_spData)
        m_spData->RegisterStreamables(kStream);
    return true;
}

void NiTransformInterpolator::SaveBinary(NiStream& kStream)
{
    NiKeyBasedInterpolator::SaveBinary(kStream);
    m_kTransformValue.SaveBinary(kStream);
    kStream.SaveLinkID(m_spData);
}

bool NiTransformInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiKeyBasedInterpolator::IsEqual(pkObject))
        return false;
    NiTransformInterpolator* pkOther = static_cast<NiTransformInterpolator*>(pkObject);
    if (m_kTransformValue != pkOther->m_kTransformValue)
        return false;
    if (!m_spData || !pkOther->m_spData)
        return !m_spData && !pkOther->m_spData;
    return m_spData->IsEqual(pkOther->m_spData);
}

void NiTransformInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    m_kTransformValue.GetViewerStrings(pkStrings);
    if (m_spData)
        m_spData->GetViewerStrings(pkStrings);
}
