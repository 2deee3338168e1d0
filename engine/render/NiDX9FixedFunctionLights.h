#pragma once

// Turns the engine lights that reach a geometry into the device's fixed-
// function lights: each engine light gets a device light index and a
// converted record (made again only when the light changes), at most eight
// lights are enabled per draw, ambient lights are summed into the ambient
// state, and the lighting and material-source states follow the geometry's
// texturing and vertex-colour properties. A new frame disables the lights
// the last one enabled; around a device reset every light is given up.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;
class NiDynamicEffectState;
class NiLight;
class NiTexturingProperty;
class NiVertexColorProperty;

class NiDX9FixedFunctionLights : public NiMemObject
{
public:
    static constexpr uint32_t MAX_ACTIVE_LIGHTS = 8;
    static constexpr uint32_t LIGHT_INDICES = 4096;

    // One per engine light that has been used (hung on the light).
    struct LightEntry
    {
        d3d9::D3DLIGHT9 m_kLight;
        uint32_t m_uiRevisionID = 0;
        uint32_t m_uiIndex = 0;
        bool m_bToBeDisabled = false;
        bool m_bEnabled = false;
        NiLight* m_pkLight = nullptr;
    };

    // Holds one reference on the device.
    NiDX9FixedFunctionLights(NiD3DRenderStateCache* pkRenderState,
                             d3d9::IDirect3DDevice9* pkDevice);
    virtual ~NiDX9FixedFunctionLights();
    NiDX9FixedFunctionLights(const NiDX9FixedFunctionLights&) = delete;
    NiDX9FixedFunctionLights& operator=(const NiDX9FixedFunctionLights&) = delete;

    // The lighting states and lights for one draw.
    void SetState(const NiDynamicEffectState* pkEffects, const NiTexturingProperty* pkTexturing,
                  const NiVertexColorProperty* pkVertexColor);

    // A frame begins: the lights enabled during the last one go off.
    virtual void BeginFrame();
    // A device reset: ambient and lighting 0, material sources from the
    // material.
    virtual void Reset();
    // A light goes away: its entry is disabled, its index freed.
    void ReleaseLight(NiLight* pkLight);
    // Every entry given up (device reset).
    virtual void ReleaseAll();

    // Converts a light into a device light record.
    static void ConvertLight(const NiLight& kLight, d3d9::D3DLIGHT9& kD3D);
    // dimmer x colour summed over the ambient lights, packed (each channel
    // rounded and capped at 255, alpha 255).
    static uint32_t PackAmbient(float fR, float fG, float fB);

    uint32_t GetActiveCount() const { return uint32_t(m_kActive.size()); }
    const LightEntry* GetEntry(const NiLight* pkLight) const;

protected:
    void AssignLights(const NiDynamicEffectState* pkEffects);
    // A free device light index, or -1.
    int32_t TakeIndex();
    void FreeIndex(uint32_t uiIndex);
    void SetRenderState(d3d9::D3DRENDERSTATETYPE eState, uint32_t uiValue);
    void DropEntry(LightEntry* pkEntry);

    std::unordered_map<const NiLight*, LightEntry*> m_kEntries;
    std::vector<LightEntry*> m_kActive;
    NiD3DRenderStateCache* m_pkRenderState;
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    const NiDynamicEffectState* m_pkLastEffects = nullptr;
    bool m_bLastEffectsSet = false;
    bool m_bLastLighting = false;
    bool m_bLighting = false;
    uint32_t m_uiApplyMode = 0;
    uint32_t m_uiSourceMode = 0;
    uint32_t m_uiCursor = 0;
    uint32_t m_auiUsed[LIGHT_INDICES / 32] = {};
};
