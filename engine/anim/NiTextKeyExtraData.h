#pragma once

// Time-stamped text markers of an animation clip: the clip's start and end,
// sound cues, and the "morph:" markers through which one sequence follows
// another's time. Keys keep the order in which they were loaded or set.

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/system/NiFixedString.h"

#include <cstdint>

class NiTextKey
{
public:
    NiTextKey() = default;
    NiTextKey(float fTime, const NiFixedString& kText) : m_fTime(fTime), m_kText(kText) {}

    float GetTime() const { return m_fTime; }
    void SetTime(float fTime) { m_fTime = fTime; }
    const NiFixedString& GetText() const { return m_kText; }
    void SetText(const NiFixedString& kText) { m_kText = kText; }

private:
    float m_fTime = 0.0f;
    NiFixedString m_kText;
};

class NiTextKeyExtraData : public NiExtraData
{
    NiDeclareRTTI;
    NiDeclareStream;
    NiDeclareClone(NiTextKeyExtraData);

public:
    NiTextKeyExtraData() = default;
    ~NiTextKeyExtraData() override;

    // Copies the keys.
    void SetKeys(const NiTextKey* pkKeys, uint32_t uiNumKeys);
    NiTextKey* GetKeys(uint32_t& uiNumKeys) const
    {
        uiNumKeys = m_uiNumKeys;
        return m_pkKeys;
    }
    uint32_t GetNumKeys() const { return m_uiNumKeys; }
    const NiTextKey* GetKeyAt(uint32_t uiIndex) const
    {
        return uiIndex < m_uiNumKeys ? &m_pkKeys[uiIndex] : nullptr;
    }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void FreeKeys();

    uint32_t m_uiNumKeys = 0;
    NiTextKey* m_pkKeys = nullptr;
};
NiSmartPointer(NiTextKeyExtraData);
