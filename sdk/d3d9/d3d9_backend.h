#pragma once
// Private to the Direct3D 9 stand-in: what the device hands its drawing back
// end.  The device keeps every state and the host bytes of every resource as
// before; a back end (when one runs) mirrors them on a GPU and draws.  Host
// bytes stay the truth for what the program wrote; what the GPU drew is
// brought back into them before the program or a test reads them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::detail
{

// Something a back end keeps for a resource; deleting it gives the GPU
// object back (the back end defers that until the GPU is done with it).
class GpuObject
{
public:
    virtual ~GpuObject() = default;
};

// Host memory of a surface or volume, with its lock.
struct Image
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0, depth = 1;
    UINT pitch = 0;      // bytes per row (of blocks for block formats)
    UINT rows = 0;       // rows (of blocks)
    UINT slicePitch = 0; // bytes per slice
    std::vector<uint8_t> bytes;
    bool locked = false;
    // Counts the changes the host made to the bytes (an unlock, a copy);
    // the back end uploads when its copy is older.
    uint64_t version = 1;
    // The GPU drew into the image after the host bytes were last brought back.
    bool gpuNewer = false;

    void Allocate(D3DFORMAT f, UINT w, UINT h, UINT d);
    // Checks a rectangle (null: all) and gives the byte offset of its corner.
    bool Offset(const RECT* rect, size_t* offset) const;
};

// Bytes of a vertex or index buffer with nested locks.
struct BufferBytes
{
    std::vector<uint8_t> bytes;
    UINT locks = 0;
    uint64_t version = 1;
    std::unique_ptr<GpuObject> gpu;

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, DWORD usage);
    HRESULT Unlock();
};

// A texture or a standalone surface as the GPU sees it: one image per level
// of each face (face-major), and the back end's object for the whole.
struct GpuResource
{
    D3DRESOURCETYPE type = D3DRTYPE_SURFACE;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    UINT width = 0, height = 0, depth = 1;
    UINT levels = 1, faces = 1;
    D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
    std::vector<Image*> images;
    std::unique_ptr<GpuObject> gpu;
};

// One level of one face of a resource (a surface of a texture, or a surface).
struct SurfaceRef
{
    GpuResource* resource = nullptr;
    UINT sub = 0; // face * levels + level

    explicit operator bool() const { return resource != nullptr; }
    Image& image() const { return *resource->images[sub]; }
};

// A shader's byte code and the back end's translation of it.
struct ShaderCode
{
    std::vector<DWORD> tokens;
    std::unique_ptr<GpuObject> gpu;
};

// Everything one draw reads.
struct DrawInput
{
    const test::DeviceState* state = nullptr;
    const GpuResource* textures[kSamplerSlots] = {};
    // The declaration's elements (end element included) when one is set;
    // else the vertex format state.fvf says.
    const std::vector<D3DVERTEXELEMENT9>* declaration = nullptr;
    ShaderCode* vertexShader = nullptr;
    ShaderCode* pixelShader = nullptr;
    BufferBytes* streams[16] = {};
    BufferBytes* indices = nullptr;
    D3DFORMAT indexFormat = D3DFMT_INDEX16;
    SurfaceRef targets[4];
    SurfaceRef depth;

    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitives = 0;
    UINT vertexCount = 0; // vertices (or indices) the primitives use
    UINT startVertex = 0; // first vertex (non-indexed) or first index (indexed)
    int baseVertex = 0;
    UINT minIndex = 0, numVertices = 0;
    bool indexed = false;
    // Drawing from user memory: vertices (and indices) here, stride apart.
    const void* userVertices = nullptr;
    UINT userStride = 0;
    const void* userIndices = nullptr;
};

struct ClearInput
{
    SurfaceRef targets[4];
    SurfaceRef depth;
    std::vector<D3DRECT> rects; // already cut to the viewport (and scissor)
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 0;
    DWORD stencil = 0;
};

// A drawing back end behind one device.
class Backend
{
public:
    virtual ~Backend() = default;

    virtual void Clear(const ClearInput& input) = 0;
    virtual void Draw(const DrawInput& input) = 0;
    // Copies a rectangle of one surface into a rectangle of another, scaling
    // with the filter (D3DTEXF_POINT or D3DTEXF_LINEAR).
    virtual void Copy(SurfaceRef from, const RECT& fromRect, SurfaceRef to, const RECT& toRect,
                      D3DTEXTUREFILTERTYPE filter) = 0;
    // Brings what the GPU drew into the host bytes of the image.
    virtual void ReadBack(SurfaceRef surface) = 0;
    // Shows (and, when asked, writes) the frame in the back buffer.
    virtual void Present(SurfaceRef backBuffer) = 0;
    // The presentation parameters changed (Reset).
    virtual void Resize(const D3DPRESENT_PARAMETERS& parameters) = 0;
};

// The back end for a new device: null when the state-only mode runs (asked
// for, or no Vulkan device).  The first call logs which mode runs.
std::unique_ptr<Backend> MakeBackend(const D3DPRESENT_PARAMETERS& parameters, HWND window);

} // namespace d3d9::detail
