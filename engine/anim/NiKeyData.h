#pragma once

// Key-data objects: shareable, streamable holders of one key array (bool,
// float, position, rotation, colour). Cloning shares them; interpolators
// read their count, array, type and key size.

#include "engine/anim/NiAnimationKey.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

// One owned key array with its count, type and key size. A channel is empty
// when its count is 0: null array, type 0, size 0.
class NiKeyChannel
{
public:
    uint32_t m_uiNumKeys = 0;
    AnimationKey* m_pkKeys = nullptr;
    KeyType m_eType = AnimationKey::BASEKEY;
    uint8_t m_ucKeySize = 0;

    bool IsEmpty() const { return m_uiNumKeys == 0; }
    // Frees the array and empties the channel.
    void Free(KeyContent eContent);
    // Frees the current array (Replace) or leaves it to its new owner
    // (Set), then takes the given one over; a null array or a count of 0
    // empties the channel.
    void Replace(KeyContent eContent, AnimationKey* pkKeys, unsigned int uiCount, KeyType eType);
    void Set(KeyContent eContent, AnimationKey* pkKeys, unsigned int uiCount, KeyType eType);
    // Reads the channel's block: u32 count, and when it is not 0 (and the
    // type is stored) a u32 type and the keys. False when the load fails.
    bool Load(NiStream& kStream, KeyContent eContent, bool bFillDerived = true,
              bool bTypeStored = true, KeyType eDefaultType = AnimationKey::STEPKEY);
    void Save(NiStream& kStream, KeyContent eContent) const;
    bool IsEqual(const NiKeyChannel& kOther, KeyContent eContent) const;
    // Keys at both times (AnimationKey::InsertKeysAtTimes).
    void GuaranteeKeys(KeyContent eContent, float fStart, float fEnd);
    // This channel's keys in [start, end], re-timed to start at 0, replacing
    // the keys of the destination.
    void CopyRangeInto(KeyContent eContent, NiKeyChannel& kDest, float fStart, float fEnd) const;
};

// The shared implementation of the five key-data classes.
template <class D, KeyContent C>
class NiTKeyData : public NiObject
{
public:
    static constexpr KeyContent CONTENT = C;

    ~NiTKeyData() override { m_kChannel.Free(C); }

    unsigned int GetNumKeys() const { return m_kChannel.m_uiNumKeys; }
    AnimationKey* GetKeys() const { return m_kChannel.m_pkKeys; }
    KeyType GetType() const { return m_kChannel.m_eType; }
    unsigned char GetKeySize() const { return m_kChannel.m_ucKeySize; }
    AnimationKey* GetAnim(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const
    {
        uiNumKeys = m_kChannel.m_uiNumKeys;
        eType = m_kChannel.m_eType;
        ucSize = m_kChannel.m_ucKeySize;
        return m_kChannel.m_pkKeys;
    }
    void ReplaceAnim(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kChannel.Replace(C, pkKeys, uiNumKeys, eType);
    }
    void GuaranteeKeysAtStartAndEnd(float fStart, float fEnd)
    {
        m_kChannel.GuaranteeKeys(C, fStart, fEnd);
    }
    // A copy holding only the keys of [start, end], re-timed to start at 0.
    NiPointer<D> GetSequenceData(float fStart, float fEnd)
    {
        NiObjectPtr spCopy = CreateDeepCopy();
        NiPointer<D> spData = NiDynamicCast(D, spCopy);
        if (!spData)
            spData = new D;
        if (!m_kChannel.IsEmpty())
            m_kChannel.CopyRangeInto(C, spData->m_kChannel, fStart, fEnd);
        return spData;
    }

    bool LoadBinary(NiStream& kStream) override
    {
        if (!NiObject::LoadBinary(kStream))
            return false;
        return m_kChannel.Load(kStream, C, C != AnimationKey::COLORKEY, TypeStored(kStream));
    }
    void LinkObject(NiStream& kStream) override { NiObject::LinkObject(kStream); }
    bool RegisterStreamables(NiStream& kStream) override
    {
        return NiObject::RegisterStreamables(kStream);
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiObject::SaveBinary(kStream);
        m_kChannel.Save(kStream, C);
    }
    bool IsEqual(NiObject* pkObject) override
    {
        return NiObject::IsEqual(pkObject) &&
               m_kChannel.IsEqual(static_cast<NiTKeyData*>(pkObject)->m_kChannel, C);
    }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override
    {
        NiObject::GetViewerStrings(pkStrings);
        NiAddViewerString(pkStrings, MakeViewerTitle(GetRTTI()->GetName()));
        NiAddViewerString(pkStrings, MakeViewerStringUInt("m_uiNumKeys", m_kChannel.m_uiNumKeys));
    }

protected:
    // Boolean data older than 10.1.0.104 stores no type: its keys are steps.
    static bool TypeStored(NiStream& kStream)
    {
        return C != AnimationKey::BOOLKEY ||
               kStream.GetFileVersion() >= NiStream::GetVersion(10, 1, 0, 104);
    }

    NiKeyChannel m_kChannel;
};

class NiBoolData : public NiTKeyData<NiBoolData, AnimationKey::BOOLKEY>
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();
};
NiSmartPointer(NiBoolData);

class NiFloatData : public NiTKeyData<NiFloatData, AnimationKey::FLOATKEY>
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();
    // A type of 0 leaves the data empty too.
    void ReplaceAnim(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType);
    // As ReplaceAnim, but the array held before is not freed (it was handed
    // to another owner).
    void SetAnim(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType);
};
NiSmartPointer(NiFloatData);

class NiPosData : public NiTKeyData<NiPosData, AnimationKey::POSKEY>
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();
};
NiSmartPointer(NiPosData);

class NiRotData : public NiTKeyData<NiRotData, AnimationKey::ROTKEY>
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();
};
NiSmartPointer(NiRotData);

class NiColorData : public NiTKeyData<NiColorData, AnimationKey::COLORKEY>
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();
};
NiSmartPointer(NiColorData);
