#pragma once

// Turns the engine lights that reach a geometry into the device's fixed-
// function lights. One per renderer: a new frame disables the lights the
// last one enabled; around a device reset every light is given up and the
// lighting states go back to their defaults. The light conversion fills in
// around it.

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;

class NiDX9FixedFunctionLights : public NiMemObject
{
public:
    NiDX9FixedFunctionLights(NiD3DRenderStateCache* pkRenderState, d3d9::IDirect3DDevice9* pkDevice)
        : m_pkRenderState(pkRenderState), m_pkD3DDevice(pkDevice)
    {
    }
    virtual ~NiDX9FixedFunctionLights() = default;

    // A frame begins: the lights enabled during the last one go off.
    virtual void BeginFrame() {}
    // A device reset: every light is given up; the lighting, ambient and
    // material-source states go back to 0.
    virtual void ReleaseAll() {}
    virtual void Reset() {}

protected:
    NiD3DRenderStateCache* m_pkRenderState;
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
};
