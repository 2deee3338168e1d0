#pragma once
// The effect manager as the sword calls it. The world subsystem supplies the
// instance; without it a sword shows no effect. The light manager is the
// world's own (world/lights/LightManager.h).
#include <cstdint>

#include "world/lights/LightManager.h"

class NiAVObject;
class NiPoint3;

class CEffectManager
{
public:
    virtual ~CEffectManager() = default;

    static CEffectManager* GetInstance() { return s_pkInstance; }

    // Starts the blade-wear effect at a world position.
    virtual void StartBladeEffect(const NiPoint3& kPosition, int iFlag) = 0;

protected:
    static void SetInstance(CEffectManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CEffectManager* s_pkInstance = nullptr;
};

inline CEffectManager* GetEffectManager()
{
    return CEffectManager::GetInstance();
}
