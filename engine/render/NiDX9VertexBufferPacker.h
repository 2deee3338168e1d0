#pragma once

// Fills the vertex buffers of the renderer's geometry. One per renderer; it
// keeps the frame counter that skinned geometry compares its packed frame
// with (advanced at the end of every frame) and gives up its buffers
// before a device reset. The packing itself fills in around it.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9VertexBufferPacker : public NiRefObject
{
public:
    explicit NiDX9VertexBufferPacker(d3d9::IDirect3DDevice9* pkDevice) : m_pkD3DDevice(pkDevice) {}

    uint32_t GetFrameID() const { return m_uiFrameID; }
    void IncrementFrameID() { m_uiFrameID++; }

    // Before a device reset: every device buffer it holds goes.
    virtual void ReleaseDeviceBuffers() {}

protected:
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    uint32_t m_uiFrameID = 0;
};
