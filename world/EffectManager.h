#pragma once
// The effect manager as the rest of the game calls it. The world subsystem
// registers its factory; without it a sword shows no effect and the loading
// phase does not wait for effects. The light manager is the world's own
// (world/lights/LightManager.h).
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "world/lights/LightManager.h"

class NiAVObject;
class NiPoint3;

class CEffectManager : public CManagerPort<CEffectManager>
{
public:
    virtual ~CEffectManager() = default;

    // Start-up: creates the owned objects and starts the worker, then starts
    // the data loads.
    virtual void Init() {}
    virtual void LoadData() {}
    // Finishes the load once the data are there (called every frame of the
    // loading phase); IsReady is true once the effect pools exist.
    virtual void CompleteLoading() {}
    virtual bool IsReady() { return true; }
    // Back to no map and no effects (leaving play for the title).
    virtual void Reset() {}
    // Stops the worker and releases everything, before the manager goes.
    virtual void Shutdown() {}
    // Shows or hides every NIF effect and trail at once.
    virtual void SetLightEffectsVisible(bool bVisible) {}

    // Starts the blade-wear effect at a world position.
    virtual void StartBladeEffect(const NiPoint3& kPosition, int iFlag) {}
};

// The effect manager, made on first use; null while the world subsystem
// has registered none.
inline CEffectManager* GetEffectManager()
{
    return CEffectManager::Create();
}
