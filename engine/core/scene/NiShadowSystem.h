#pragma once

// The engine-wide shadow system as the scene graph sees it: it may not exist,
// and lights hand their generators to it when they are cloned or destroyed.

#include <cstdint>

class NiShadowGenerator;

class NiShadowSystem
{
public:
    virtual ~NiShadowSystem() = default;

    virtual bool AddShadowGenerator(NiShadowGenerator* pkGenerator) = 0;
    virtual bool RemoveShadowGenerator(NiShadowGenerator* pkGenerator) = 0;

    // The renderer's device: vertex, geometry and pixel shader versions.
    virtual void SetShadowSupport(uint32_t uiVSMajor, uint32_t uiVSMinor, uint32_t uiGSMajor,
                                  uint32_t uiGSMinor, uint32_t uiPSMajor, uint32_t uiPSMinor)
    {
    }
    // After a device reset the maps of every active generator are drawn
    // again.
    virtual void MarkActiveShadowMapsDirty() {}

    // Null before the system is initialised and after it is shut down.
    static NiShadowSystem* GetShadowSystem() { return ms_pkShadowSystem; }

protected:
    static inline NiShadowSystem* ms_pkShadowSystem = nullptr;
};
