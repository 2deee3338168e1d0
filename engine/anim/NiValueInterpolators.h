/*
 * Turns key data, or a constant, into a float, point, quaternion or colour value per update, and
 * declares the bool interpolators alongside. The overloads in NiValueInterp are picked by the
 * value type V, so NiTValueInterpolator can invalidate, read, stream and sample any of the four
 * values with one body. Each concrete class passes itself as Self, so clones and sequence copies
 * come out as that class. Update samples the shared key data through Search, which keeps
 * m_uiLastIdx as a search start between calls. SetData and the sequence copy reset that index
 * whenever the key array changes.
 */
#pragma once

// Key-based value interpolators: one key-data object (or a constant value)
// turned into a bool, float, point, quaternion or colour at a time.

#include "engine/anim/NiInterpolator.h"
#include "engine/anim/NiKeyData.h"

// Per-value pieces of the shared implementation below, chosen by overload.
namespace NiValueInterp
{
// Each MakeInvalid overload stores NiInterpolator's invalid constant for its type; Invalid() uses
// it as the starting value of an interpolator that has no constant yet.
inline void MakeInvalid(float& f)
{
    f = NiInterpolator::INVALID_FLOAT;
}
inline void MakeInvalid(NiPoint3& k)
{
    k = NiInterpolator::INVALID_POINT3;
}
inline void MakeInvalid(NiQuaternion& k)
{
    k = NiInterpolator::INVALID_QUATERNION;
}
inline void MakeInvalid(NiColorA& k)
{
    k = NiInterpolator::INVALID_COLORA;
}
// Precondition for each KeyValue overload: pk must point at a key of the matching concrete type
// (float, position, rotation or colour), since the cast is unchecked.
inline void KeyValue(const AnimationKey* pk, float& f)
{
    f = static_cast<const FloatKey*>(pk)->m_fValue;
}
inline void KeyValue(const AnimationKey* pk, NiPoint3& k)
{
    k = static_cast<const PosKey*>(pk)->m_kPos;
}
inline void KeyValue(const AnimationKey* pk, NiQuaternion& k)
{
    k = static_cast<const RotKey*>(pk)->m_quat;
}
inline void KeyValue(const AnimationKey* pk, NiColorA& k)
{
    k = static_cast<const ColorKey*>(pk)->m_kColor;
}
// Load and Save use the same representation per type, so LoadBinary reads back exactly what
// SaveBinary wrote.
inline void Load(NiStream& kStream, float& f)
{
    NiStreamLoadBinary(kStream, f);
}
inline void Load(NiStream& kStream, NiPoint3& k)
{
    k.LoadBinary(kStream);
}
inline void Load(NiStream& kStream, NiQuaternion& k)
{
    k.LoadBinary(kStream);
}
inline void Load(NiStream& kStream, NiColorA& k)
{
    k.LoadBinary(kStream);
}
inline void Save(NiStream& kStream, float& f)
{
    NiStreamSaveBinary(kStream, f);
}
inline void Save(NiStream& kStream, NiPoint3& k)
{
    k.SaveBinary(kStream);
}
inline void Save(NiStream& kStream, NiQuaternion& k)
{
    k.SaveBinary(kStream);
}
inline void Save(NiStream& kStream, NiColorA& k)
{
    k.SaveBinary(kStream);
}
// Forwards to the key class's GenInterp with key array, key type, count n and stride s; i is
// passed by reference as the search start, which Search ties to m_uiLastIdx.
inline void Sample(float t, AnimationKey* pk, KeyType e, unsigned int n, unsigned int& i,
                   unsigned char s, float& f)
{
    f = FloatKey::GenInterp(t, pk, e, n, i, s);
}
inline void Sample(float t, AnimationKey* pk, KeyType e, unsigned int n, unsigned int& i,
                   unsigned char s, NiPoint3& k)
{
    k = PosKey::GenInterp(t, pk, e, n, i, s);
}
inline void Sample(float t, AnimationKey* pk, KeyType e, unsigned int n, unsigned int& i,
                   unsigned char s, NiQuaternion& k)
{
    k = RotKey::GenInterp(t, pk, e, n, i, s);
}
inline void Sample(float t, AnimationKey* pk, KeyType e, unsigned int n, unsigned int& i,
                   unsigned char s, NiColorA& k)
{
    k = ColorKey::GenInterp(t, pk, e, n, i, s);
}
} // namespace NiValueInterp

// The shared implementation: value V from data D of content C. The value is
// the constant when there is no data with keys, and the cache of the last
// sample otherwise.
template <class Self, class V, class D, KeyContent C>
class NiTValueInterpolator : public NiKeyBasedInterpolator
{
public:
    using NiInterpolator::Update;
    using ValueType = V;
    using DataType = D;

    // Returns the constant, or the last sampled value while data is set.
    const V& GetValue() const { return m_kValue; }
    // Drops the data and stores the value.
    void SetValue(const V& kValue)
    {
        // With no data, Update skips Search and returns this value, so the interpolator becomes
        // constant.
        m_spData = nullptr;
        m_kValue = kValue;
    }
    D* GetData() const { return m_spData; }
    void SetData(D* pkData)
    {
        // The value already stored stays in m_kValue until the first Update that samples the new
        // keys.
        m_spData = pkData;
        // The old index refers to the previous key array, so searching restarts at the first key.
        m_uiLastIdx = 0;
    }
    unsigned int GetLastIndex() const { return m_uiLastIdx; }

    // A repeated time returns the cache without resampling. Otherwise the value is sampled when
    // data has keys, or the stored constant is used. An invalid result returns false, leaves
    // kValue alone and keeps m_fLastTime, so the next call tries again. Example: a constant of 2.0
    // with no data gives kValue = 2.0 and true for any time; one built from data with zero keys
    // keeps Invalid() and returns false.
    bool Update(float fTime, NiObjectNET*, V& kValue) override
    {
        if (fTime == m_fLastTime)
        {
            kValue = m_kValue;
            return IsValid(m_kValue);
        }
        if (m_spData && m_spData->GetNumKeys() > 0)
            m_kValue = Search(fTime);
        if (!IsValid(m_kValue))
            return false;
        kValue = m_kValue;
        m_fLastTime = fTime;
        return true;
    }

    unsigned short GetChannelCount() const override { return 1; }
    unsigned int GetChannelKeyCount(unsigned short) const override
    {
        return m_spData ? m_spData->GetNumKeys() : 0;
    }
    KeyType GetChannelKeyType(unsigned short) const override
    {
        // BASEKEY stands for "no keys" when the interpolator is constant.
        return m_spData ? m_spData->GetType() : AnimationKey::BASEKEY;
    }
    KeyContent GetChannelKeyContent(unsigned short) const override { return C; }
    AnimationKey* GetChannelKeys(unsigned short) const override
    {
        return m_spData ? m_spData->GetKeys() : nullptr;
    }
    unsigned char GetChannelKeySize(unsigned short) const override
    {
        return m_spData ? m_spData->GetKeySize() : 0;
    }
    // Data with one key is not reported constant until Collapse turns it into a value.
    bool IsChannelConstant(unsigned short) const override { return !m_spData && IsValid(m_kValue); }

    // Replaces data with a constant where the keys cannot vary. No data: nothing changes. Zero
    // keys: the value becomes invalid. Euler rotation data and curve types other than linear or
    // step are kept. Example: linear float keys 1, 1, 1 become the constant 1; keys 1, 1, 2 stay
    // as data.
    void Collapse() override
    {
        if (!m_spData)
            return;
        unsigned int uiCount = m_spData->GetNumKeys();
        AnimationKey* pkKeys = m_spData->GetKeys();
        if (uiCount == 0 || !pkKeys)
        {
            m_kValue = Invalid();
            m_spData = nullptr;
            return;
        }
        KeyType eType = m_spData->GetType();
        if (C == AnimationKey::ROTKEY && eType == AnimationKey::EULERKEY)
            return;
        unsigned char ucSize = m_spData->GetKeySize();
        // Keys are read through GetKeyAt with the stride from GetKeySize, so the same loop works
        // for every key type.
        V kFirst = KeyValue(pkKeys);
        if (uiCount > 1)
        {
            if (eType != AnimationKey::LINKEY && eType != AnimationKey::STEPKEY)
                return;
            for (unsigned int i = 1; i < uiCount; i++)
                if (!(KeyValue(pkKeys->GetKeyAt(i, ucSize)) == kFirst))
                    return;
        }
        m_kValue = kFirst;
        m_spData = nullptr;
    }
    void GuaranteeTimeRange(float fStart, float fEnd) override
    {
        // A constant has no keys to extend.
        if (m_spData)
            m_spData->GuaranteeKeysAtStartAndEnd(fStart, fEnd);
    }
    NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd) override
    {
        // If the base copy is not a Self, it is returned without data.
        NiInterpolator* pkBase = NiInterpolator::GetSequenceInterpolator(fStart, fEnd);
        Self* pkClone = NiDynamicCast(Self, pkBase);
        if (!pkClone)
            return pkBase;
        if (m_spData)
            pkClone->m_spData = m_spData->GetSequenceData(fStart, fEnd);
        pkClone->m_uiLastIdx = 0;
        return pkClone;
    }

    // The order (base fields, value, data link) must match SaveBinary. A link that is not a D
    // leaves the data null.
    bool LoadBinary(NiStream& kStream) override
    {
        if (!NiKeyBasedInterpolator::LoadBinary(kStream))
            return false;
        LoadValue(kStream, m_kValue);
        m_spData = NiDynamicCast(D, kStream.ReadObjectLink());
        return !kStream.GetLoadFailed();
    }
    // The data pointer is already assigned in LoadBinary.
    void LinkObject(NiStream& kStream) override { NiKeyBasedInterpolator::LinkObject(kStream); }
    bool RegisterStreamables(NiStream& kStream) override
    {
        if (!NiKeyBasedInterpolator::RegisterStreamables(kStream))
            return false;
        // Registers the data as well, so it is written with the interpolator.
        if (m_spData)
            m_spData->RegisterStreamables(kStream);
        return true;
    }
    void SaveBinary(NiStream& kStream) override
    {
        NiKeyBasedInterpolator::SaveBinary(kStream);
        SaveValue(kStream, m_kValue);
        kStream.SaveLinkID(m_spData);
    }
    bool IsEqual(NiObject* pkObject) override
    {
        if (!NiKeyBasedInterpolator::IsEqual(pkObject))
            return false;
        // Precondition: pkObject must be a Self, since the cast is unchecked. m_uiLastIdx is not
        // compared. Two interpolators without data are equal when their values match; data on only
        // one side makes them unequal.
        Self* pkOther = static_cast<Self*>(pkObject);
        if (!(m_kValue == pkOther->m_kValue))
            return false;
        if (!m_spData || !pkOther->m_spData)
            return !m_spData && !pkOther->m_spData;
        return m_spData->IsEqual(pkOther->m_spData);
    }
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        // Built as Self so the clone keeps the concrete class; CopyMembers shares the data rather
        // than duplicating it.
        Self* pkClone = new Self;
        CopyMembers(pkClone, kCloning);
        return pkClone;
    }

protected:
    // Starting invalid makes Update return false until a value or keys are supplied.
    NiTValueInterpolator() : m_kValue(Invalid()) {}
    explicit NiTValueInterpolator(const V& kValue) : m_kValue(kValue) {}
    explicit NiTValueInterpolator(D* pkData) : m_kValue(Invalid()), m_spData(pkData) {}

    void CopyMembers(NiTValueInterpolator* pkDest, NiCloningProcess& kCloning)
    {
        NiKeyBasedInterpolator::CopyMembers(pkDest, kCloning);
        pkDest->m_kValue = m_kValue;
        pkDest->m_spData = m_spData;
        pkDest->m_uiLastIdx = m_uiLastIdx;
    }

    static V Invalid()
    {
        V k;
        NiValueInterp::MakeInvalid(k);
        return k;
    }
    static V KeyValue(const AnimationKey* pkKey)
    {
        V k;
        NiValueInterp::KeyValue(pkKey, k);
        return k;
    }
    static void LoadValue(NiStream& kStream, V& kValue) { NiValueInterp::Load(kStream, kValue); }
    static void SaveValue(NiStream& kStream, V& kValue) { NiValueInterp::Save(kStream, kValue); }
    // Precondition: m_spData is non-null with keys, which Update checks before calling.
    V Search(float fTime)
    {
        V k;
        NiValueInterp::Sample(fTime, m_spData->GetKeys(), m_spData->GetType(),
                              m_spData->GetNumKeys(), m_uiLastIdx, m_spData->GetKeySize(), k);
        return k;
    }

    V m_kValue;
    // Null means the interpolator is constant.
    NiPointer<D> m_spData;
    // Search start carried across updates; it becomes 0 whenever the key array changes.
    unsigned int m_uiLastIdx = 0;
};

// Instantiates the template for floats; passing itself as Self lets CreateClone and
// GetSequenceInterpolator build this class.
class NiFloatInterpolator
    : public NiTValueInterpolator<NiFloatInterpolator, float, NiFloatData, AnimationKey::FLOATKEY>
{
    NiDeclareRTTI;

public:
    NiFloatInterpolator() = default;
    explicit NiFloatInterpolator(float fValue) : NiTValueInterpolator(fValue) {}
    explicit NiFloatInterpolator(NiFloatData* pkData) : NiTValueInterpolator(pkData) {}
    static NiObject* CreateObject();
    bool IsFloatValueSupported() const override { return true; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiFloatInterpolator);

class NiPoint3Interpolator
    : public NiTValueInterpolator<NiPoint3Interpolator, NiPoint3, NiPosData, AnimationKey::POSKEY>
{
    NiDeclareRTTI;

public:
    NiPoint3Interpolator() = default;
    explicit NiPoint3Interpolator(const NiPoint3& kValue) : NiTValueInterpolator(kValue) {}
    explicit NiPoint3Interpolator(NiPosData* pkData) : NiTValueInterpolator(pkData) {}
    static NiObject* CreateObject();
    bool IsPoint3ValueSupported() const override { return true; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiPoint3Interpolator);

// Collapse leaves Euler rotation data untouched for this class.
class NiQuaternionInterpolator : public NiTValueInterpolator<NiQuaternionInterpolator, NiQuaternion,
                                                             NiRotData, AnimationKey::ROTKEY>
{
    NiDeclareRTTI;

public:
    NiQuaternionInterpolator() = default;
    explicit NiQuaternionInterpolator(const NiQuaternion& kValue) : NiTValueInterpolator(kValue) {}
    explicit NiQuaternionInterpolator(NiRotData* pkData) : NiTValueInterpolator(pkData) {}
    static NiObject* CreateObject();
    bool IsQuaternionValueSupported() const override { return true; }
    // Euler keys: the smallest first and largest last key time of the axes.
    void GetActiveTimeRange(float& fBegin, float& fEnd) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiQuaternionInterpolator);

class NiColorInterpolator : public NiTValueInterpolator<NiColorInterpolator, NiColorA, NiColorData,
                                                        AnimationKey::COLORKEY>
{
    NiDeclareRTTI;

public:
    NiColorInterpolator() = default;
    explicit NiColorInterpolator(const NiColorA& kValue) : NiTValueInterpolator(kValue) {}
    explicit NiColorInterpolator(NiColorData* pkData) : NiTValueInterpolator(pkData) {}
    static NiObject* CreateObject();
    bool IsColorAValueSupported() const override { return true; }
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};
NiSmartPointer(NiColorInterpolator);

// Booleans: the value is 0, 1 or 2 (no value) in a 32-bit word.
class NiBoolInterpolator : public NiKeyBasedInterpolator
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiBoolInterpolator);

public:
    using NiInterpolator::Update;

    NiBoolInterpolator() = default;
    // Stored as 1 or 0 in the 32-bit word.
    explicit NiBoolInterpolator(bool bValue) : m_bBoolValue(bValue ? 1 : 0) {}
    explicit NiBoolInterpolator(NiBoolData* pkData) : m_spBoolData(pkData) {}

    // Returns the raw word, which can still be INVALID_BOOL.
    uint32_t GetValue() const { return m_bBoolValue; }
    void SetValue(bool bValue)
    {
        m_spBoolData = nullptr;
        m_bBoolValue = bValue ? 1 : 0;
    }
    NiBoolData* GetData() const { return m_spBoolData; }
    void SetData(NiBoolData* pkData)
    {
        m_spBoolData = pkData;
        // The index refers to the old key array, so it restarts at the first key.
        m_uiLastIdx = 0;
    }

    bool Update(float fTime, NiObjectNET* pkTarget, bool& bValue) override;
    bool IsBoolValueSupported() const override { return true; }

    unsigned short GetChannelCount() const override { return 1; }
    unsigned int GetChannelKeyCount(unsigned short) const override;
    KeyType GetChannelKeyType(unsigned short) const override;
    KeyContent GetChannelKeyContent(unsigned short) const override { return AnimationKey::BOOLKEY; }
    AnimationKey* GetChannelKeys(unsigned short) const override;
    unsigned char GetChannelKeySize(unsigned short) const override;
    bool IsChannelConstant(unsigned short) const override;

    void Collapse() override;
    void GuaranteeTimeRange(float fStart, float fEnd) override;
    NiInterpolator* GetSequenceInterpolator(float fStart, float fEnd) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    // Starts as INVALID_BOOL until a value or data is given.
    uint32_t m_bBoolValue = INVALID_BOOL;
    NiBoolDataPtr m_spBoolData;
    unsigned int m_uiLastIdx = 0;
};
NiSmartPointer(NiBoolInterpolator);

// A bool interpolator that does not miss a key of the opposite value passed
// over between two updates: such a pulse is reported for one update.
class NiBoolTimelineInterpolator : public NiBoolInterpolator
{
    NiDeclareRTTI;
    NiDeclareClone(NiBoolTimelineInterpolator);

public:
    NiBoolTimelineInterpolator() = default;
    explicit NiBoolTimelineInterpolator(bool bValue) : NiBoolInterpolator(bValue) {}
    explicit NiBoolTimelineInterpolator(NiBoolData* pkData) : NiBoolInterpolator(pkData) {}
    static NiObject* CreateObject();

    bool Update(float fTime, NiObjectNET* pkTarget, bool& bValue) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    unsigned int m_uiPreviousIdx = 0;
    uint8_t m_bPreviousValue = 0;
};
NiSmartPointer(NiBoolTimelineInterpolator);
