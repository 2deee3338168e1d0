#pragma once
// The effect and light managers as the sword calls them. The world subsystem
// supplies the instances; without them a sword shows no effect and keeps no
// area lighting.
#include <cstdint>

class CLightBase;
class NiAmbientLight;
class NiAVObject;
class NiDirectionalLight;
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

class CLightManager
{
public:
    virtual ~CLightManager() = default;

    static CLightManager* GetInstance() { return s_pkInstance; }

    // Attach and detach a node tree to and from the lights of a light area.
    virtual void AttachToAreaLights(NiAVObject* pkNode, uint32_t uiAreaId) = 0;
    virtual void DetachFromAreaLights(NiAVObject* pkNode, uint32_t uiAreaId) = 0;

    // The lights the world clock colours; null (and no lights) until the
    // manager holds them: the sun light, the wrappers of the map's lights,
    // the ambient light of a lighting area, the effect ambient light and the
    // main directional light.
    virtual CLightBase* GetSunLight() const { return nullptr; }
    virtual uint32_t GetOtherLightCount() const { return 0; }
    virtual CLightBase* GetOtherLight(uint32_t uiIndex) const { return nullptr; }
    virtual NiAmbientLight* GetAreaLight(int16_t sAreaId) const { return nullptr; }
    virtual NiAmbientLight* GetEffectAmbientLight() const { return nullptr; }
    virtual NiDirectionalLight* GetMainDirectionalLight() const { return nullptr; }

protected:
    static void SetInstance(CLightManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CLightManager* s_pkInstance = nullptr;
};
