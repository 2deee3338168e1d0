#pragma once

// The engine-wide shadow system as the scene graph sees it: it may not exist,
// and lights hand their generators to it when they are cloned or destroyed.

class NiShadowGenerator;

class NiShadowSystem
{
public:
    virtual ~NiShadowSystem() = default;

    virtual bool AddShadowGenerator(NiShadowGenerator* pkGenerator) = 0;
    virtual bool RemoveShadowGenerator(NiShadowGenerator* pkGenerator) = 0;

    // Null before the system is initialised and after it is shut down.
    static NiShadowSystem* GetShadowSystem() { return ms_pkShadowSystem; }

protected:
    static inline NiShadowSystem* ms_pkShadowSystem = nullptr;
};
