#pragma once
// Every light of the field world. The manager owns four lights of its own
// (the sun, which follows the time of day; a main directional light; a
// flash ambient light; an effect ambient light), one ambient light per
// lighting area (from the light data) and wrappers around the lights that
// the current map's scene carries. It decides which nodes each light
// reaches: characters, props, effects and the map call its attach, detach,
// exclude and include operations; each frame it moves the sun and switches
// the map's point lights around the camera.
//
// Attach puts a node in a light's lit list, exclude in its shut-out list,
// include takes it out of the shut-out list, detach out of the lit list.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiNode.h"
#include "world/lights/GameLight.h"

class CLightManager
{
public:
    CLightManager();
    virtual ~CLightManager();
    CLightManager(const CLightManager&) = delete;
    CLightManager& operator=(const CLightManager&) = delete;

    // The one manager of the game task (null until created).
    static CLightManager* GetInstance() { return s_pkInstance; }
    static CLightManager* Create();
    static void Destroy();

    // The sun's motion and the other lights' steps; the point lights'
    // switches when there are any.
    void Update();
    // Off: every point light goes off and stays off until culling is on
    // again and the camera has moved far enough.
    void SetPointLightCulling(bool bOn);
    bool GetPointLightCulling() const { return m_bPointLightCulling; }

    // ---- The map's lights ----
    // Wraps an ambient, point, directional or spot light; false (nothing
    // added) for any other kind, shadowed ones included.
    bool AddLight(NiPointer<NiLight> spLight);
    void AddLightsInTree(NiNode* pkNode);
    void RemoveLight(NiPointer<NiLight> spLight);
    // Removes the tree's lights, then every other non-point wrapper;
    // point-light culling goes back on.
    void RemoveLightsInTree(NiNode* pkNode);
    void DeleteAllLights();
    // Gives every qualifying node of the tree up to four dynamic effects
    // from the nearest point lights.
    void AssignPointLights(NiNode* pkRoot);
    // One ambient light per lighting area of the light data.
    void RebuildAreaLights();
    void UpdatePointLightSwitches();

    // ---- Node lighting ----
    void AttachToAllLights(NiNode* pkNode);
    void DetachFromAllLights(NiNode* pkNode);
    void ExcludeFromLights(NiNode* pkNode);
    void IncludeInLights(NiNode* pkNode);
    void ExcludeFromAllLights(NiNode* pkNode);
    void IncludeInAllLights(NiNode* pkNode);
    void UseMapAmbientLights(NiNode* pkNode);
    void ReleaseMapAmbientLights(NiNode* pkNode);
    void AttachToAreaLight(NiNode* pkNode, int16_t sId);
    void DetachFromAreaLight(NiNode* pkNode, int16_t sId);
    void AttachToMainLight(NiNode* pkNode);
    void DetachFromMainLight(NiNode* pkNode);
    void ExcludeFromMainLight(NiNode* pkNode);
    void AttachToFlashLight(NiNode* pkNode);
    void DetachFromFlashLight(NiNode* pkNode);
    bool IsFlashLit(NiNode* pkNode) const;
    void ExcludeFromFlashLight(NiNode* pkNode);
    void IncludeInFlashLight(NiNode* pkNode);
    void AttachToEffectAmbient(NiNode* pkNode);
    void DetachFromEffectAmbient(NiNode* pkNode);

    // ---- Reads (the world clock recolours these; a test may stand in) ----
    virtual CLightBase* GetSunLight() const { return m_pkSunLight; }
    virtual NiDirectionalLight* GetMainDirectionalLight() const { return m_spMainLight; }
    NiAmbientLight* GetFlashAmbientLight() const { return m_spFlashLight; }
    virtual NiAmbientLight* GetEffectAmbientLight() const { return m_spEffectAmbient; }
    // The area light of an identifier, or null.
    virtual NiAmbientLight* GetAreaLight(int16_t sId) const;
    virtual uint32_t GetOtherLightCount() const { return uint32_t(m_kOtherLights.size()); }
    virtual CLightBase* GetOtherLight(uint32_t uiIndex) const
    {
        return uiIndex < m_kOtherLights.size() ? m_kOtherLights[uiIndex] : nullptr;
    }
    const std::map<int16_t, NiPointer<NiAmbientLight>>& GetAreaLights() const
    {
        return m_kAreaLights;
    }
    // The map's ambient, directional and spot wrappers, and its point
    // lights (in the order the last assignment left them).
    const std::vector<CLightBase*>& GetOtherLights() const { return m_kOtherLights; }
    const std::vector<CLightPoint*>& GetPointLights() const { return m_kPointLights; }
    const NiPoint3& GetLastCullingPosition() const { return m_kLastCullingPosition; }

protected:
    static void SetInstance(CLightManager* pkManager) { s_pkInstance = pkManager; }

private:
    void AssignPointLightsToNode(NiAVObject* pkObject);

    std::vector<CLightBase*> m_kOtherLights;
    std::vector<CLightPoint*> m_kPointLights;
    CLightDirection* m_pkSunLight = nullptr;
    std::map<int16_t, NiPointer<NiAmbientLight>> m_kAreaLights;
    NiPointer<NiDirectionalLight> m_spMainLight;
    NiPointer<NiAmbientLight> m_spFlashLight;
    NiPointer<NiAmbientLight> m_spEffectAmbient;
    NiPoint3 m_kLastCullingPosition = NiPoint3(0.0f, 0.0f, 0.0f);
    bool m_bPointLightCulling = true;

    static inline CLightManager* s_pkInstance = nullptr;
};

// ---- Node and character lighting through the manager (nothing without it) ----
void RefreshNodeLighting(NiNode* pkNode);
void ReleaseNodeLighting(NiNode* pkNode);
void ApplyAreaLighting(NiNode* pkNode, int16_t sId);
void ReleaseAreaLighting(NiNode* pkNode, int16_t sId);
void ApplyEffectNodeLighting(NiNode* pkNode, bool bWithEffectAmbient);
