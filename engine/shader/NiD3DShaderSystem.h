#pragma once

// Attaches the shader system to a Direct3D 9 renderer and detaches it. The
// renderer's initialisation calls Startup and its shut-down calls Shutdown.

#include <cstdint>

class NiD3DRenderStateCache;
class NiDX9Renderer;

class NiD3DShaderSystem
{
public:
    // The shader system takes the renderer's render-state object, and the
    // Direct3D 9 factory (when it exists) links the renderer. Always 0.
    static uint32_t Startup(NiDX9Renderer* pkRenderer);
    // In order: the active factory forgets its shaders, the Direct3D 9
    // factory unlinks the renderer, the active factory drops its libraries;
    // then the render-state object is forgotten. Always 0.
    static uint32_t Shutdown();

    static NiD3DRenderStateCache* GetRenderState() { return ms_pkRenderState; }

private:
    static inline NiD3DRenderStateCache* ms_pkRenderState = nullptr;
};
