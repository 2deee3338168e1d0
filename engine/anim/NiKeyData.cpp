/*
 * Manages the raw key arrays behind the key-data objects. A channel frees, adopts, loads, saves,
 * compares, extends and slices its array, and each call passes the key content so the AnimationKey
 * helpers know the key layout. Free and Set leave an empty channel in the same state, so emptiness
 * can be judged by the count alone. The float data adds its own ownership rule for keys of type 0.
 */
#include "engine/anim/NiKeyData.h"

void NiKeyChannel::Free(KeyContent eContent)
{
    if (m_pkKeys)
    {
        // When no delete function exists for this content and type, the array is not freed here,
        // but the fields are still reset.
        if (auto pfnDelete = AnimationKey::GetDeleteFunction(eContent, m_eType))
            pfnDelete(m_pkKeys);
    }
    m_pkKeys = nullptr;
    m_uiNumKeys = 0;
    m_eType = AnimationKey::BASEKEY;
    m_ucKeySize = 0;
}

void NiKeyChannel::Set(KeyContent eContent, AnimationKey* pkKeys, unsigned int uiCount,
                       KeyType eType)
{
    // Set never frees the array it is given. A null array with a count, or an array with a count
    // of 0, both leave the channel empty.
    if (!pkKeys || uiCount == 0)
    {
        m_pkKeys = nullptr;
        m_uiNumKeys = 0;
        m_eType = AnimationKey::BASEKEY;
        m_ucKeySize = 0;
        return;
    }
    m_pkKeys = pkKeys;
    m_uiNumKeys = uiCount;
    m_eType = eType;
    // The key size is derived from content and type rather than passed in, so callers cannot give
    // a stride that disagrees with the type.
    m_ucKeySize = AnimationKey::GetKeySize(eContent, eType);
}

void NiKeyChannel::Replace(KeyContent eContent, AnimationKey* pkKeys, unsigned int uiCount,
                           KeyType eType)
{
    // Handing back the array already held must not free it, or Set would store a freed pointer.
    // For example, Replace with m_pkKeys and a new count only updates the count and type.
    if (pkKeys != m_pkKeys)
        Free(eContent);
    Set(eContent, pkKeys, uiCount, eType);
}

bool NiKeyChannel::Load(NiStream& kStream, KeyContent eContent, bool bFillDerived, bool bTypeStored,
                        KeyType eDefaultType)
{
    // The old keys are freed first, so a load that fails partway leaves the channel empty rather
    // than holding stale keys.
    Free(eContent);
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // A count of 0 has no type or keys after it; the result then only reflects whether reading the
    // count failed.
    if (uiCount == 0)
        return !kStream.GetLoadFailed();
    uint32_t uiType = eDefaultType;
    if (bTypeStored)
        NiStreamLoadBinary(kStream, uiType);
    if (kStream.GetLoadFailed())
        return false;
    AnimationKey* pkKeys = nullptr;
    unsigned int uiLoaded = 0;
    unsigned char ucSize = 0;
    // The count that LoadKeyBlock reports as loaded, not the count read from the file, becomes the
    // channel's count.
    if (!AnimationKey::LoadKeyBlock(kStream, eContent, KeyType(uiType), uiCount, pkKeys, uiLoaded,
                                    ucSize, bFillDerived))
        return false;
    Set(eContent, pkKeys, uiLoaded, KeyType(uiType));
    return true;
}

void NiKeyChannel::Save(NiStream& kStream, KeyContent eContent) const
{
    AnimationKey::SaveKeyBlock(kStream, eContent, m_eType, m_pkKeys, m_uiNumKeys);
}

bool NiKeyChannel::IsEqual(const NiKeyChannel& kOther, KeyContent eContent) const
{
    return m_uiNumKeys == kOther.m_uiNumKeys && m_eType == kOther.m_eType &&
           m_ucKeySize == kOther.m_ucKeySize &&
           AnimationKey::KeyArraysEqual(eContent, m_eType, m_pkKeys, kOther.m_pkKeys, m_uiNumKeys,
                                        m_ucKeySize);
}

void NiKeyChannel::GuaranteeKeys(KeyContent eContent, float fStart, float fEnd)
{
    if (IsEmpty())
        return;
    // The count goes through a local so the helper can change it, and is written back once keys
    // have been inserted.
    unsigned int uiCount = m_uiNumKeys;
    AnimationKey::InsertKeysAtTimes(eContent, m_eType, m_pkKeys, uiCount, fStart, fEnd);
    m_uiNumKeys = uiCount;
}

void NiKeyChannel::CopyRangeInto(KeyContent eContent, NiKeyChannel& kDest, float fStart,
                                 float fEnd) const
{
    AnimationKey* pkKeys = nullptr;
    unsigned int uiCount = 0;
    // The helper fills pkKeys and uiCount. Replace then frees the destination's previous keys
    // unless they are the same array, and the destination takes this channel's type.
    AnimationKey::CopyKeysInRange(eContent, m_eType, m_pkKeys, m_uiNumKeys, fStart, fEnd, pkKeys,
                                  uiCount);
    kDest.Replace(eContent, pkKeys, uiCount, m_eType);
}

NiImplementRTTI(NiBoolData, NiObject);
NiImplementRTTI(NiFloatData, NiObject);
NiImplementRTTI(NiPosData, NiObject);
NiImplementRTTI(NiRotData, NiObject);
NiImplementRTTI(NiColorData, NiObject);
NiImplementCreateObject(NiBoolData) NiImplementCreateObject(NiFloatData)
    NiImplementCreateObject(NiPosData) NiImplementCreateObject(NiRotData)
        NiImplementCreateObject(NiColorData)

            void NiFloatData::ReplaceAnim(AnimationKey* pkKeys, unsigned int uiNumKeys,
                                          KeyType eType)
{
    // A type of 0 keeps no keys. An array that differs from the one held is deleted here, and the
    // array already held is freed by Replace, because the null pointer passed on differs from it.
    if (eType == AnimationKey::BASEKEY && pkKeys != m_kChannel.m_pkKeys)
    {
        // The keys handed over are this object's now, even when unused.
        if (auto pfnDelete = AnimationKey::GetDeleteFunction(AnimationKey::FLOATKEY, eType))
            pfnDelete(pkKeys);
        pkKeys = nullptr;
    }
    m_kChannel.Replace(AnimationKey::FLOATKEY, pkKeys, uiNumKeys, eType);
}

void NiFloatData::SetAnim(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
{
    // Type 0 empties the data here too, but nothing is deleted: neither the given array nor the
    // one held before.
    if (eType == AnimationKey::BASEKEY)
        pkKeys = nullptr;
    m_kChannel.Set(AnimationKey::FLOATKEY, pkKeys, uiNumKeys, eType);
}
