#pragma once

// The render-state object: every Direct3D 9 device state the engine sets
// goes through it, so that a write of an unchanged value makes no device
// call; it turns a geometry's property state into device states and keeps
// the camera and fog values the fog states and shader constants need. One
// per renderer, made at device initialisation, put back in its known state
// after every reset.
//
// So far it keeps what the renderer hands it (camera range, maximum fog
// value, left-right swap); the state caches fill in around it.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "sdk/d3d9/d3d9.h"

class NiProperty;

class NiD3DRenderStateCache : public NiRefObject
{
public:
    // Over the device and its capabilities; whether the device has a depth
    // buffer.
    static NiD3DRenderStateCache* Create(d3d9::IDirect3DDevice9* pkDevice,
                                         const d3d9::D3DCAPS9& kCaps, bool bZBuffer);

    // Puts the device in the known state (after creation and every reset).
    virtual void Initialize() {}
    // Forgets what it keeps for a material property.
    virtual void PurgeMaterial(NiProperty*) {}

    // The camera's near and far values (the range is far - near).
    void SetCameraNearAndFar(float fNear, float fFar)
    {
        m_fCameraNear = fNear;
        m_fCameraFar = fFar;
        m_fCameraDepthRange = fFar - fNear;
    }
    float GetCameraNear() const { return m_fCameraNear; }
    float GetCameraFar() const { return m_fCameraFar; }
    float GetCameraDepthRange() const { return m_fCameraDepthRange; }

    // A maximum not above 0 becomes 0.00001; the fog factor is 1 / max - 1.
    void SetMaxFogValue(float fMax)
    {
        m_fMaxFogValue = fMax > 0.0f ? fMax : 0.00001f;
        m_fMaxFogFactor = 1.0f / m_fMaxFogValue - 1.0f;
    }
    float GetMaxFogValue() const { return m_fMaxFogValue; }
    float GetMaxFogFactor() const { return m_fMaxFogFactor; }

    // Mirrors the projection left to right and swaps the cull mode.
    void SetLeftRightSwap(bool bSwap) { m_uiLeftRightSwap = bSwap ? 1 : 0; }
    bool GetLeftRightSwap() const { return m_uiLeftRightSwap != 0; }

    bool HasZBuffer() const { return m_bZBuffer; }

    // The shader-constant registers the programs write and the renderer
    // commits before each draw.
    NiD3DShaderConstantShadow* GetShaderConstantShadow() const { return m_spShaderConstantShadow; }

protected:
    NiD3DRenderStateCache(d3d9::IDirect3DDevice9* pkDevice, bool bZBuffer)
        : m_pkD3DDevice(pkDevice), m_bZBuffer(bZBuffer)
    {
    }

    // The device the states go to; the renderer keeps it alive longer.
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    bool m_bZBuffer;
    float m_fCameraNear = 0.0f;
    float m_fCameraFar = 0.0f;
    float m_fCameraDepthRange = 0.0f;
    float m_fMaxFogFactor = 0.0f;
    float m_fMaxFogValue = 1.0f;
    uint32_t m_uiLeftRightSwap = 0;
    NiD3DShaderConstantShadowPtr m_spShaderConstantShadow;
};
