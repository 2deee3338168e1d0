/*
 * Keeps an owned array of time-stamped text keys as extra data. SetKeys and LoadBinary both
 * replace the array as a whole: they release the old keys through FreeKeys and build a new array,
 * and the destructor frees it last. On disk the layout is a key count followed by each key's time
 * and fixed string; SaveBinary writes in that order and LoadBinary reads it back the same way.
 * RegisterStreamables hands every key text to the stream before saving, and cloning goes through
 * SetKeys so that each clone owns its own copy of the keys.
 */
#include "engine/anim/NiTextKeyExtraData.h"

#include "engine/core/system/NiAllocator.h"

#include <string>

NiImplementRTTI(NiTextKeyExtraData, NiExtraData);
NiImplementCreateObject(NiTextKeyExtraData) NiImplementCreateClone(NiTextKeyExtraData)

    NiTextKeyExtraData::~NiTextKeyExtraData()
{
    FreeKeys();
}

void NiTextKeyExtraData::FreeKeys()
{
    delete[] m_pkKeys;
    m_pkKeys = nullptr;
    m_uiNumKeys = 0;
}

void NiTextKeyExtraData::SetKeys(const NiTextKey* pkKeys, uint32_t uiNumKeys)
{
    // Setting the array to itself returns early, because FreeKeys would otherwise delete the
    // source before the copy loop reads it.
    if (pkKeys == m_pkKeys)
        return;
    FreeKeys();
    // A null array or a count of 0 leaves the object empty with a count of 0.
    if (!pkKeys || uiNumKeys == 0)
        return;
    // The keys are copied one by one, so the caller keeps ownership of the array it passed in.
    m_pkKeys = new NiTextKey[uiNumKeys];
    for (uint32_t i = 0; i < uiNumKeys; i++)
        m_pkKeys[i] = pkKeys[i];
    m_uiNumKeys = uiNumKeys;
}

void NiTextKeyExtraData::CopyMembers(NiTextKeyExtraData* pkDest, NiCloningProcess& kCloning)
{
    NiExtraData::CopyMembers(pkDest, kCloning);
    // SetKeys copies, so the clone frees whatever keys it held and gets its own array rather than
    // sharing this one.
    pkDest->SetKeys(m_pkKeys, m_uiNumKeys);
}

bool NiTextKeyExtraData::LoadBinary(NiStream& kStream)
{
    if (!NiExtraData::LoadBinary(kStream))
        return false;
    uint32_t uiNumKeys = 0;
    NiStreamLoadBinary(kStream, uiNumKeys);
    // Each key takes at least a time and a text length or index.
    if (!kStream.CanReadCount(uiNumKeys, 8))
        return false;
    // The old keys are released only after the count passes the size check, so a stream rejected
    // there leaves the previous keys in place.
    FreeKeys();
    if (uiNumKeys == 0)
        return !kStream.GetLoadFailed();
    m_pkKeys = new NiTextKey[uiNumKeys];
    // The count is set together with the allocation, so even a load that fails partway leaves a
    // count that matches the array FreeKeys will delete.
    m_uiNumKeys = uiNumKeys;
    for (uint32_t i = 0; i < uiNumKeys; i++)
    {
        float fTime = 0.0f;
        NiStreamLoadBinary(kStream, fTime);
        NiFixedString kText;
        kStream.LoadFixedString(kText);
        m_pkKeys[i] = NiTextKey(fTime, kText);
    }
    // The reads inside the loop are not checked one by one; the stream's failure flag is read once
    // after all keys.
    return !kStream.GetLoadFailed();
}

void NiTextKeyExtraData::LinkObject(NiStream& kStream)
{
    NiExtraData::LinkObject(kStream);
}

bool NiTextKeyExtraData::RegisterStreamables(NiStream& kStream)
{
    if (!NiExtraData::RegisterStreamables(kStream))
        return false;
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
        kStream.RegisterFixedString(m_pkKeys[i].GetText());
    return true;
}

void NiTextKeyExtraData::SaveBinary(NiStream& kStream)
{
    NiExtraData::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiNumKeys);
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        NiStreamSaveBinary(kStream, m_pkKeys[i].GetTime());
        kStream.SaveFixedString(m_pkKeys[i].GetText());
    }
}

bool NiTextKeyExtraData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiTextKeyExtraData*>(pkObject);
    if (m_uiNumKeys != pkOther->m_uiNumKeys)
        return false;
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        // Times are compared with exact float equality and texts with the fixed string's
        // inequality operator, position by position, so the same keys in a different order compare
        // unequal.
        if (m_pkKeys[i].GetTime() != pkOther->m_pkKeys[i].GetTime() ||
            m_pkKeys[i].GetText() != pkOther->m_pkKeys[i].GetText())
            return false;
    }
    return true;
}

void NiTextKeyExtraData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiExtraData::GetViewerStrings(pkStrings);
    NiAddViewerString(pkStrings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumKeys", m_uiNumKeys));
    for (uint32_t i = 0; i < m_uiNumKeys; i++)
    {
        char* pcTime = MakeViewerStringFloat("Time", m_pkKeys[i].GetTime());
        char* pcText = MakeViewerStringText("Text", m_pkKeys[i].GetText());
        // A null formatter result counts as empty text. The time and text strings are joined with
        // " : " and both temporaries are released with NiFree before the joined line is added.
        std::string kJoined = std::string(pcTime ? pcTime : "") + " : " + (pcText ? pcText : "");
        NiFree(pcTime);
        NiFree(pcText);
        NiAddViewerString(pkStrings, MakeViewerStringText("TextKey", kJoined.c_str()));
    }
}
