#pragma once

// The keys of a transform animation: rotation, position and scale channels,
// each with its own key type. Shared, never copied, by the objects that use
// it when they are cloned.

#include "engine/anim/NiKeyData.h"

class NiTransformData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiTransformData() = default;
    ~NiTransformData() override;

    unsigned int GetNumRotKeys() const { return m_kRot.m_uiNumKeys; }
    unsigned int GetNumPosKeys() const { return m_kPos.m_uiNumKeys; }
    unsigned int GetNumScaleKeys() const { return m_kScale.m_uiNumKeys; }
    AnimationKey* GetRotAnim(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const
    {
        return Get(m_kRot, uiNumKeys, eType, ucSize);
    }
    AnimationKey* GetPosAnim(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const
    {
        return Get(m_kPos, uiNumKeys, eType, ucSize);
    }
    AnimationKey* GetScaleAnim(unsigned int& uiNumKeys, KeyType& eType, unsigned char& ucSize) const
    {
        return Get(m_kScale, uiNumKeys, eType, ucSize);
    }
    const NiKeyChannel& GetRotChannel() const { return m_kRot; }
    const NiKeyChannel& GetPosChannel() const { return m_kPos; }
    const NiKeyChannel& GetScaleChannel() const { return m_kScale; }

    // Free the channel's keys and take these over (a null array or a count
    // of 0 empties the channel).
    void ReplaceRotKeys(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kRot.Replace(AnimationKey::ROTKEY, pkKeys, uiNumKeys, eType);
    }
    void ReplacePosKeys(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kPos.Replace(AnimationKey::POSKEY, pkKeys, uiNumKeys, eType);
    }
    void ReplaceScaleKeys(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kScale.Replace(AnimationKey::FLOATKEY, pkKeys, uiNumKeys, eType);
    }
    // As the replace operations, but the keys held before are left to the
    // owner they were handed to.
    void SetPosData(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kPos.Set(AnimationKey::POSKEY, pkKeys, uiNumKeys, eType);
    }
    void SetScaleData(AnimationKey* pkKeys, unsigned int uiNumKeys, KeyType eType)
    {
        m_kScale.Set(AnimationKey::FLOATKEY, pkKeys, uiNumKeys, eType);
    }

    void GuaranteeKeysAtStartAndEnd(float fStart, float fEnd);
    // A copy holding only the keys of [start, end], re-timed to start at 0.
    NiPointer<NiTransformData> GetSequenceData(float fStart, float fEnd);

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    static AnimationKey* Get(const NiKeyChannel& k, unsigned int& uiNumKeys, KeyType& eType,
                             unsigned char& ucSize)
    {
        uiNumKeys = k.m_uiNumKeys;
        eType = k.m_eType;
        ucSize = k.m_ucKeySize;
        return k.m_pkKeys;
    }

    NiKeyChannel m_kRot;
    NiKeyChannel m_kPos;
    NiKeyChannel m_kScale;
};
NiSmartPointer(NiTransformData);
