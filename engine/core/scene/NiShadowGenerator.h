#pragma once

// What the scene graph needs of a light's shadow generator: its flag word,
// its back link to the light, activation and the dirty marking of its maps.
// The shadow system derives the full generator from this class.

#include <cstdint>

#include "engine/core/object/NiObject.h"

class NiDynamicEffect;

class NiShadowGenerator : public NiObject
{
public:
    enum : uint16_t
    {
        DIRTY_SHADOWMAP = 0x0001,
        DIRTY_RENDERVIEWS = 0x0002,
        STATIC = 0x0004,
        ACTIVE = 0x0008
    };

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    void SetRenderViewsDirty() { m_usFlags |= DIRTY_RENDERVIEWS; }
    bool GetStatic() const { return (m_usFlags & STATIC) != 0; }
    bool GetActive() const { return (m_usFlags & ACTIVE) != 0; }

    NiDynamicEffect* GetAssignedDynamicEffect() const { return m_pkDynEffect; }
    void SetAssignedDynamicEffect(NiDynamicEffect* pkEffect) { m_pkDynEffect = pkEffect; }

    virtual bool SetActive(bool bActive, bool bUpdateReceivers, bool bKeepMaps) = 0;
    virtual void MarkShadowMapsDirty() = 0;

protected:
    uint16_t m_usFlags = DIRTY_RENDERVIEWS;
    NiDynamicEffect* m_pkDynEffect = nullptr;
};

using NiShadowGeneratorPtr = NiPointer<NiShadowGenerator>;
