#pragma once

// The lights and texture effects that reach one geometry object. Lists hold
// plain pointers sorted by effect index; the state keeps no effect alive.

#include <list>
#include <vector>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiDynamicEffect;
class NiTextureEffect;

class NiDynamicEffectState : public NiRefObject
{
public:
    NiDynamicEffectState() = default;
    NiDynamicEffectState(const NiDynamicEffectState& kState);
    NiDynamicEffectState& operator=(const NiDynamicEffectState&) = delete;

    void AddEffect(NiDynamicEffect* pkEffect);
    void RemoveEffect(NiDynamicEffect* pkEffect);

    bool GetMultiTexture() const { return m_bMultiTexture; }
    const std::list<NiDynamicEffect*>& GetLightList() const { return m_kLightList; }
    const std::list<NiTextureEffect*>& GetProjLightList() const { return m_kProjLightList; }
    const std::list<NiTextureEffect*>& GetProjShadowList() const { return m_kProjShadowList; }
    NiTextureEffect* GetEnvironmentMap() const { return m_pkEnvironMap; }
    NiTextureEffect* GetFogMap() const { return m_pkFogMap; }

    // Every effect held: lights, projected lights, projected shadows, then
    // the environment and fog maps.
    void GetAllEffects(std::vector<NiDynamicEffect*>& kEffects) const;

private:
    void UpdateMultiTexture();

    bool m_bMultiTexture = false;
    std::list<NiDynamicEffect*> m_kLightList;
    std::list<NiTextureEffect*> m_kProjLightList;
    std::list<NiTextureEffect*> m_kProjShadowList;
    NiTextureEffect* m_pkEnvironMap = nullptr;
    NiTextureEffect* m_pkFogMap = nullptr;
};

using NiDynamicEffectStatePtr = NiPointer<NiDynamicEffectState>;
