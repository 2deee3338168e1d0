#pragma once

// Makes and fills the renderer's 16-bit index buffers. One per renderer; it
// gives up its buffers before a device reset. The index patterns fill in
// around it.

#include "engine/core/object/NiRefObject.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9IndexBufferManager : public NiRefObject
{
public:
    explicit NiDX9IndexBufferManager(d3d9::IDirect3DDevice9* pkDevice) : m_pkD3DDevice(pkDevice) {}

    // Before a device reset: every device buffer it holds goes.
    virtual void ReleaseDeviceBuffers() {}

protected:
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
};
