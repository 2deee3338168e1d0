#pragma once

// Makes and fills the renderer's 16-bit index buffers: a geometry's own
// indices, and the two temporary buffers of the index patterns the renderer
// draws points and lines with (two triangles per point quad; a pair per
// connected point of a line strip). One per renderer; it gives up its
// buffers before a device reset. No lock: rendering thread only.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9IndexBufferManager : public NiRefObject
{
public:
    explicit NiDX9IndexBufferManager(d3d9::IDirect3DDevice9* pkDevice);
    // The device's indices are unbound; the temporary buffers and the
    // device are released.
    ~NiDX9IndexBufferManager() override;

    NiDX9IndexBufferManager(const NiDX9IndexBufferManager&) = delete;
    NiDX9IndexBufferManager& operator=(const NiDX9IndexBufferManager&) = delete;

    // A 16- or 32-bit index buffer of uiLength bytes; its description when
    // asked. Null (reported) when the device refuses.
    d3d9::IDirect3DIndexBuffer9* CreateIndexBuffer(uint32_t uiLength, uint32_t uiUsage,
                                                   d3d9::D3DFORMAT eFormat, d3d9::D3DPOOL ePool,
                                                   d3d9::D3DINDEXBUFFER_DESC* pkDesc = nullptr);
    // uiIndexCount indices into a buffer of room for uiCapacity: the
    // existing buffer when it fits (16-bit, same usage and pool, big
    // enough), else a new one whose size goes to ruiSize. The buffer used,
    // or null (a failed new buffer or lock; a new buffer is released again).
    d3d9::IDirect3DIndexBuffer9* PackBuffer(const uint16_t* pusIndices, uint32_t uiIndexCount,
                                            uint32_t uiCapacity,
                                            d3d9::IDirect3DIndexBuffer9* pkExisting,
                                            uint32_t& ruiSize, d3d9::D3DPOOL ePool,
                                            uint32_t uiUsage);
    // Six indices per point (two triangles of the point's quad); the buffer
    // is kept and refilled only when asked or when it had to be made.
    d3d9::IDirect3DIndexBuffer9* ResizeTempPointConnectivity(uint32_t uiPointCount, bool bRefill,
                                                             uint32_t uiUsage, d3d9::D3DPOOL ePool);
    // A pair (i, i + 1) per point whose flag is set, and (last, 0) when the
    // last point's flag is set.
    d3d9::IDirect3DIndexBuffer9* ResizeTempLineConnectivity(uint32_t uiPointCount,
                                                            const uint8_t* pucConnections,
                                                            uint32_t uiUsage, d3d9::D3DPOOL ePool);
    uint32_t GetLineIndexCount() const { return m_uiLineIndexCount; }

    // Before a device reset: the temporary buffers go.
    virtual void ReleaseDeviceBuffers();

protected:
    // The buffer fits: 16-bit, index buffer, the usage and pool, the size.
    static bool Fits(d3d9::IDirect3DIndexBuffer9* pkIB, uint32_t uiSize, uint32_t uiUsage,
                     d3d9::D3DPOOL ePool);

    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    d3d9::IDirect3DIndexBuffer9* m_pkTempPointIB = nullptr;
    uint32_t m_uiTempPointSize = 0;
    d3d9::IDirect3DIndexBuffer9* m_pkTempLineIB = nullptr;
    uint32_t m_uiLineIndexCount = 0;
};
