#pragma once

// The renderer link the shader-side objects keep: the renderer, one
// counted reference on its device and its render-state object. Linking
// another renderer (or null) releases the device held before.

#include "engine/render/NiDX9Renderer.h"

inline void NiD3DLinkRenderer(NiDX9Renderer* pkRenderer, NiDX9Renderer*& pkLinkedRenderer,
                              d3d9::IDirect3DDevice9*& pkLinkedDevice,
                              NiD3DRenderStateCache*& pkLinkedState)
{
    d3d9::IDirect3DDevice9* pkOld = pkLinkedDevice;
    pkLinkedRenderer = pkRenderer;
    pkLinkedDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    pkLinkedState = pkRenderer ? pkRenderer->GetRenderState() : nullptr;
    if (pkLinkedDevice)
        pkLinkedDevice->AddRef();
    if (pkOld)
        pkOld->Release();
}
