/*
 * Implements parts of several key-based interpolators: viewer strings for the float, point,
 * quaternion and color interpolators, the quaternion interpolator's active time range, and the
 * whole boolean interpolator with its timeline variant. A boolean is held in the byte
 * m_bBoolValue, which is 0, 1 or INVALID_BOOL. That byte serves both as the constant value when
 * there are no keys and as the cached last result. The timeline variant also keeps the previously
 * sampled value, so that a true/false change skipped over between two updates is still seen.
 */
#include "engine/anim/NiValueInterpolators.h"

NiImplementRTTI(NiFloatInterpolator, NiKeyBasedInterpolator);
NiImplementRTTI(NiPoint3Interpolator, NiKeyBasedInterpolator);
NiImplementRTTI(NiQuaternionInterpolator, NiKeyBasedInterpolator);
NiImplementRTTI(NiColorInterpolator, NiKeyBasedInterpolator);
NiImplementRTTI(NiBoolInterpolator, NiKeyBasedInterpolator);
NiImplementRTTI(NiBoolTimelineInterpolator, NiBoolInterpolator);
NiImplementCreateObject(NiFloatInterpolator) NiImplementCreateObject(NiPoint3Interpolator)
    NiImplementCreateObject(NiQuaternionInterpolator) NiImplementCreateObject(NiColorInterpolator)
        NiImplementCreateObject(NiBoolInterpolator)
            NiImplementCreateObject(NiBoolTimelineInterpolator)
                NiImplementCreateClone(NiBoolInterpolator)
                    NiImplementCreateClone(NiBoolTimelineInterpolator)

    // ---------------------------------------------------------------------------
    // Viewer strings

    void NiFloatInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringFloat("m_fFloatValue", m_kValue));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_spFloatData", m_spData));
}

void NiPoint3Interpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, m_kValue.GetViewerString("m_kPoint3Value"));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_spPoint3Data", m_spData));
}

void NiQuaternionInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, m_kValue.GetViewerString("m_kQuaternionValue"));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_spQuaternionData", m_spData));
}

void NiColorInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, m_kValue.GetViewerString("m_kColorValue"));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_spColorData", m_spData));
}

void NiQuaternionInterpolator::GetActiveTimeRange(float& fBegin, float& fEnd) const
{
    fBegin = 0.0f;
    fEnd = 0.0f;
    // No data, no keys or a null key array gives the range 0 to 0.
    if (!m_spData || m_spData->GetNumKeys() == 0 || !m_spData->GetKeys())
        return;
    AnimationKey* pkKeys = m_spData->GetKeys();
    // Non-Euler keys use the times of the first and last key.
    if (m_spData->GetType() != AnimationKey::EULERKEY)
    {
        fBegin = pkKeys->m_fTime;
        fEnd = pkKeys->GetKeyAt(m_spData->GetNumKeys() - 1, m_spData->GetKeySize())->m_fTime;
        return;
    }
    // An Euler key whose axes have no keys covers no time: 0 and 0.
    EulerRotKey* pkEuler = static_cast<EulerRotKey*>(pkKeys);
    // The bounds start inverted; only axes with keys narrow them.
    float fLo = FLT_MAX, fHi = -FLT_MAX;
    for (int a = 0; a < 3; a++)
    {
        unsigned int n = pkEuler->m_uiNumKeys[a];
        AnimationKey* pkAxis = pkEuler->m_apkKeys[a];
        if (n == 0 || !pkAxis)
            continue;
        fLo = std::min(fLo, pkAxis->m_fTime);
        fHi = std::max(fHi, pkAxis->GetKeyAt(n - 1, pkEuler->m_ucSizes[a])->m_fTime);
    }
    if (fLo != FLT_MAX)
    {
        fBegin = fLo;
        fEnd = fHi;
    }
}

// ---------------------------------------------------------------------------
// Booleans

bool NiBoolInterpolator::Update(float fTime, NiObjectNET*, bool& bValue)
{
    if (fTime == m_fLastTime)
    {
        // For a repeated time, bValue is true only for 1, and an invalid cached value returns
        // false.
        bValue = m_bBoolValue == 1;
        return m_bBoolValue != INVALID_BOOL;
    }
    if (m_spBoolData && m_spBoolData->GetNumKeys() > 0)
    {
        // The key result is stored as 0 or 1, so after a keyed update the value is always valid;
        // without keys the stored constant is kept.
        m_bBoolValue =
            BoolKey::GenInterp(fTime, m_spBoolData->GetKeys(), m_spBoolData->GetType(),
                               m_spBoolData->GetNumKeys(), m_uiLastIdx, m_spBoolData->GetKeySize())
                ? 1
                : 0;
    }
    if (m_bBoolValue == INVALID_BOOL)
    {
        bValue = false;
        return false;
    }
    bValue = m_bBoolValue != 0;
    // m_fLastTime advances only on success, so an invalid value is never served from the cache.
    m_fLastTime = fTime;
    return true;
}

unsigned int NiBoolInterpolator::GetChannelKeyCount(unsigned short) const
{
    return m_spBoolData ? m_spBoolData->GetNumKeys() : 0;
}

KeyType NiBoolInterpolator::GetChannelKeyType(unsigned short) const
{
    return m_spBoolData ? m_spBoolData->GetType() : AnimationKey::BASEKEY;
}

AnimationKey* NiBoolInterpolator::GetChannelKeys(unsigned short) const
{
    return m_spBoolData ? m_spBoolData->GetKeys() : nullptr;
}

unsigned char NiBoolInterpolator::GetChannelKeySize(unsigned short) const
{
    return m_spBoolData ? m_spBoolData->GetKeySize() : 0;
}

bool NiBoolInterpolator::IsChannelConstant(unsigned short) const
{
    // Constant only with no data at all and a valid value; data with zero keys still counts as not
    // constant.
    return !m_spBoolData && m_bBoolValue != INVALID_BOOL;
}

void NiBoolInterpolator::Collapse()
{
    if (!m_spBoolData)
        return;
    unsigned int uiCount = m_spBoolData->GetNumKeys();
    AnimationKey* pkKeys = m_spBoolData->GetKeys();
    // Data without keys is dropped and the value becomes invalid, discarding any constant held
    // before.
    if (uiCount == 0 || !pkKeys)
    {
        m_bBoolValue = INVALID_BOOL;
        m_spBoolData = nullptr;
        return;
    }
    KeyType eType = m_spBoolData->GetType();
    unsigned char ucSize = m_spBoolData->GetKeySize();
    uint8_t ucFirst = static_cast<BoolKey*>(pkKeys)->m_bBool;
    // With several keys, only linear or step types are compared, and one mismatch leaves both the
    // data and the value unchanged.
    if (uiCount > 1)
    {
        if (eType != AnimationKey::LINKEY && eType != AnimationKey::STEPKEY)
            return;
        for (unsigned int i = 1; i < uiCount; i++)
            if (static_cast<BoolKey*>(pkKeys->GetKeyAt(i, ucSize))->m_bBool != ucFirst)
                return;
    }
    // For example, three step keys that are all true give the value 1, and the data is dropped.
    m_bBoolValue = ucFirst ? 1 : 0;
    m_spBoolData = nullptr;
}

void NiBoolInterpolator::GuaranteeTimeRange(float fStart, float fEnd)
{
    if (m_spBoolData)
        m_spBoolData->GuaranteeKeysAtStartAndEnd(fStart, fEnd);
}

NiInterpolator* NiBoolInterpolator::GetSequenceInterpolator(float fStart, float fEnd)
{
    NiInterpolator* pkBase = NiInterpolator::GetSequenceInterpolator(fStart, fEnd);
    NiBoolInterpolator* pkClone = NiDynamicCast(NiBoolInterpolator, pkBase);
    if (!pkClone)
        return pkBase;
    if (m_spBoolData)
        pkClone->m_spBoolData = m_spBoolData->GetSequenceData(fStart, fEnd);
    pkClone->m_uiLastIdx = 0;
    return pkClone;
}

void NiBoolInterpolator::CopyMembers(NiBoolInterpolator* pkDest, NiCloningProcess& kCloning)
{
    NiKeyBasedInterpolator::CopyMembers(pkDest, kCloning);
    pkDest->m_bBoolValue = m_bBoolValue;
    // The bool data is shared with the clone, not copied.
    pkDest->m_spBoolData = m_spBoolData;
    pkDest->m_uiLastIdx = m_uiLastIdx;
}

bool NiBoolInterpolator::LoadBinary(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::LoadBinary(kStream))
        return false;
    uint8_t ucValue = 0;
    NiStreamLoadBinary(kStream, ucValue);
    // Anything but true or false means "no value".
    m_bBoolValue = ucValue <= 1 ? ucValue : INVALID_BOOL;
    m_spBoolData = NiDynamicCast(NiBoolData, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiBoolInterpolator::LinkObject(NiStream& kStream)
{
    NiKeyBasedInterpolator::LinkObject(kStream);
}

bool NiBoolInterpolator::RegisterStreamables(NiStream& kStream)
{
    if (!NiKeyBasedInterpolator::RegisterStreamables(kStream))
        return false;
    if (m_spBoolData)
        m_spBoolData->RegisterStreamables(kStream);
    return true;
}

void NiBoolInterpolator::SaveBinary(NiStream& kStream)
{
    NiKeyBasedInterpolator::SaveBinary(kStream);
    // The value is written as one byte; on load any byte above 1 reads back as INVALID_BOOL.
    NiStreamSaveBinary(kStream, static_cast<uint8_t>(m_bBoolValue));
    kStream.SaveLinkID(m_spBoolData);
}

bool NiBoolInterpolator::IsEqual(NiObject* pkObject)
{
    if (!NiKeyBasedInterpolator::IsEqual(pkObject))
        return false;
    NiBoolInterpolator* pkOther = static_cast<NiBoolInterpolator*>(pkObject);
    if (m_bBoolValue != pkOther->m_bBoolValue)
        return false;
    if (!m_spBoolData || !pkOther->m_spBoolData)
        return !m_spBoolData && !pkOther->m_spBoolData;
    return m_spBoolData->IsEqual(pkOther->m_spBoolData);
}

void NiBoolInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiKeyBasedInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(NiBoolInterpolator::ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_bBoolValue", m_bBoolValue));
    NiAddViewerString(pkStrings, MakeViewerStringPointer("m_spBoolData", m_spBoolData));
}

bool NiBoolTimelineInterpolator::Update(float fTime, NiObjectNET* pkTarget, bool& bValue)
{
    // A repeated time or no keys falls back to the plain boolean behaviour.
    if (fTime == m_fLastTime || !m_spBoolData || m_spBoolData->GetNumKeys() == 0)
        return NiBoolInterpolator::Update(fTime, pkTarget, bValue);

    AnimationKey* pkKeys = m_spBoolData->GetKeys();
    const unsigned int uiCount = m_spBoolData->GetNumKeys();
    const unsigned char ucSize = m_spBoolData->GetKeySize();
    const unsigned int uiPrev = m_uiLastIdx;
    // GenInterp moves m_uiLastIdx, so uiPrev and uiNew bracket the keys passed since the last
    // update.
    const bool bFound =
        BoolKey::GenInterp(fTime, pkKeys, m_spBoolData->GetType(), uiCount, m_uiLastIdx, ucSize);
    const unsigned int uiNew = m_uiLastIdx;
    bool bOut = bFound;
    // A skipped change can only hide when the new sample equals the previous one. If a key of the
    // opposite value lies in between, the output flips for this update. For example, previous
    // index 2 is false, new index 5 is false and key 3 is true, so this update outputs true.
    if (uint8_t(bFound ? 1 : 0) == m_bPreviousValue)
    {
        auto Opposite = [&](unsigned int uiFrom, unsigned int uiTo)
        {
            // Scans the keys from uiFrom up to uiTo, exclusive, and never past the count.
            for (unsigned int i = uiFrom; i < uiTo && i < uiCount; i++)
                if ((static_cast<BoolKey*>(pkKeys->GetKeyAt(i, ucSize))->m_bBool != 0) != bFound)
                    return true;
            return false;
        };
        bool bPassed = false;
        // An index that went backwards is treated as a wrap: keys after the old index up to the
        // end are scanned, then keys from 0 up to the new one.
        if (uiNew < uiPrev)
            bPassed = Opposite(uiPrev + 1, uiCount) || Opposite(0, uiNew);
        else if (uiNew > uiPrev + 1)
            bPassed = Opposite(uiPrev + 1, uiNew);
        if (bPassed)
            bOut = !bFound;
    }
    m_bBoolValue = bOut ? 1 : 0;
    // The raw sample is stored rather than the flipped output, so a flip lasts for one update
    // only.
    m_bPreviousValue = bFound ? 1 : 0;
    m_uiPreviousIdx = uiNew;
    bValue = bOut;
    m_fLastTime = fTime;
    return true;
}

void NiBoolTimelineInterpolator::CopyMembers(NiBoolTimelineInterpolator* pkDest,
                                             NiCloningProcess& kCloning)
{
    NiBoolInterpolator::CopyMembers(pkDest, kCloning);
    // The timeline state is copied along with the base boolean state.
    pkDest->m_uiPreviousIdx = m_uiPreviousIdx;
    pkDest->m_bPreviousValue = m_bPreviousValue;
}

void NiBoolTimelineInterpolator::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiBoolInterpolator::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
}
