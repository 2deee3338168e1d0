#pragma once

// The Direct3D side of a shader: the link to the Direct3D 9 renderer (its
// device, held with one reference while linked, and its render-state cache)
// and the device-loss operations the renderer calls on every shader it
// lists. The multi-pass Direct3D shader derives from it and fills the
// operations in; here they are the defaults.
//
// It lives with the renderer, which lists these shaders and calls them; the
// shader library above builds on it and never the reverse. What the shader
// library must hear of a shader going away it hears through the release
// hook it registers.

#include "engine/core/geometry/NiShader.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;
class NiDX9Renderer;
class NiShaderDeclaration;

class NiD3DShaderInterface : public NiShader
{
    NiDeclareRTTI;

public:
    NiD3DShaderInterface() = default;
    // Leaves the shader cache (through the release hook) and the renderer's
    // list, so neither keeps a pointer to a shader that is gone.
    ~NiD3DShaderInterface() override;

    // Called with every Direct3D shader as it goes, before it leaves the
    // renderer's list. The shader factory sets it while it exists (null: no
    // hook); set on the main thread.
    using ReleaseHook = void (*)(NiD3DShaderInterface* pkShader);
    static void SetReleaseHook(ReleaseHook pfnHook) { ms_pfnReleaseHook = pfnHook; }
    static ReleaseHook GetReleaseHook() { return ms_pfnReleaseHook; }

    // Links the engine-wide Direct3D 9 renderer (or keeps the one linked
    // already), then the base form; false without one.
    bool Initialize() override;

    virtual NiShaderDeclaration* GetShaderDeclaration() const { return nullptr; }
    virtual void SetShaderDeclaration(NiShaderDeclaration*) {}
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}
    virtual void DestroyRendererData() {}
    virtual void RecreateRendererData() {}
    virtual bool GetVertexShaderPresentAllPasses() const { return false; }
    virtual bool GetVertexShaderPresentAnyPass() const { return false; }
    virtual bool GetPixelShaderPresentAllPasses() const { return false; }
    virtual bool GetPixelShaderPresentAnyPass() const { return false; }
    // The skinning queries of the renderer's hardware-skinning decision:
    // whether the shader skins in hardware, and whether it has a vertex
    // program that skins.
    virtual bool GetHardwareSkinning() const { return false; }
    virtual bool GetVertexProgramSkinning() const { return false; }
    // Set on the shader a library hands out when the preferred
    // implementation (-1) is asked for.
    virtual bool IsDefaultImplementation() const { return m_bIsDefaultImplementation; }
    virtual void SetDefaultImplementation(bool bDefault) { m_bIsDefaultImplementation = bDefault; }

    // Stores the renderer; takes a reference on its device (dropping the one
    // held before) and caches its render-state object. Null unlinks: the
    // render-state object is forgotten and the device released.
    void SetD3DRenderer(NiDX9Renderer* pkRenderer);
    NiDX9Renderer* GetD3DRenderer() const { return m_pkD3DRenderer; }
    d3d9::IDirect3DDevice9* GetD3DDevice() const { return m_pkD3DDevice; }
    NiD3DRenderStateCache* GetD3DRenderState() const { return m_pkD3DRenderState; }

protected:
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    NiDX9Renderer* m_pkD3DRenderer = nullptr;
    NiD3DRenderStateCache* m_pkD3DRenderState = nullptr;
    bool m_bIsDefaultImplementation = false;

private:
    static inline ReleaseHook ms_pfnReleaseHook = nullptr;
};

using NiD3DShaderInterfacePtr = NiPointer<NiD3DShaderInterface>;
