#pragma once

// The Direct3D 9 renderer. So far a shell over a device made elsewhere: it
// holds the device and its capabilities, becomes the engine-wide renderer,
// and keeps the list of Direct3D shaders that hold renderer resources, which
// it purges when the device's objects must go. Device creation, frames and
// drawing fill in around it.

#include <cstdint>
#include <vector>

#include "engine/core/scene/NiRenderer.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderState;
class NiD3DShaderInterface;

class NiDX9Renderer : public NiRenderer
{
    NiDeclareRTTI;

public:
    // Over a device made by the caller: holds one reference to it, reads its
    // capabilities and becomes the engine-wide renderer.
    explicit NiDX9Renderer(d3d9::IDirect3DDevice9* pkDevice);
    ~NiDX9Renderer() override;

    NiDX9Renderer(const NiDX9Renderer&) = delete;
    NiDX9Renderer& operator=(const NiDX9Renderer&) = delete;

    d3d9::IDirect3DDevice9* GetD3DDevice() const { return m_pkD3DDevice; }
    const d3d9::D3DCAPS9& GetDeviceCaps() const { return m_kD3DCaps9; }
    // The render-state cache the shaders apply their states through (none
    // until the renderer makes one).
    NiD3DRenderState* GetRenderState() const { return m_pkRenderState; }
    void SetRenderState(NiD3DRenderState* pkRenderState) { m_pkRenderState = pkRenderState; }
    uint32_t GetResetCounter() const { return m_uiResetCounter; }
    bool IsDeviceLost() const { return m_bDeviceLost; }

    // The Direct3D shaders that hold renderer resources, newest first. The
    // list holds no references: a shader leaves it when it is released or
    // purged, and on its destruction.
    void RegisterD3DShader(NiD3DShaderInterface* pkShader);
    // Unlinks the shader from the renderer and takes it off the list.
    void ReleaseD3DShader(NiD3DShaderInterface* pkShader);
    // The same, under the name the resource code uses.
    void UnregisterD3DShader(NiD3DShaderInterface* pkShader) { ReleaseD3DShader(pkShader); }
    // Every listed shader drops its renderer data, is unlinked and leaves
    // the list.
    void PurgeAllD3DShaders();
    const std::vector<NiD3DShaderInterface*>& GetRegisteredD3DShaders() const
    {
        return m_kD3DShaders;
    }

    // The engine-wide renderer when it is a Direct3D 9 renderer.
    static NiDX9Renderer* GetRenderer();

    // The shell draws nothing and keeps nothing per object yet.
    void PurgeMaterial(NiProperty*) override {}
    void PurgeEffect(NiDynamicEffect*) override {}
    void PurgeGeometryData(NiGeometryData*) override {}
    void PurgeSkinPartitionRendererData(NiSkinPartition*) override {}
    void PurgeSkinInstance(NiSkinInstance*) override {}
    uint32_t GetFlags() const override { return m_uiRendFlags; }
    void Do_BatchRenderShape(NiTriShape*) override {}
    void Do_BatchRenderStrips(NiTriStrips*) override {}
    void Do_RenderPoints(NiParticles*) override {}
    void Do_RenderLines(NiLines*) override {}

protected:
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    d3d9::D3DCAPS9 m_kD3DCaps9;
    uint32_t m_uiRendFlags = 0;
    NiD3DRenderState* m_pkRenderState = nullptr;
    uint32_t m_uiResetCounter = 0;
    bool m_bDeviceLost = false;
    std::vector<NiD3DShaderInterface*> m_kD3DShaders;
};
