// The headless device and its objects.
//
// Counting follows the runtime: AddRef/Release move an object's external
// count; the device's bindings (textures, streams, indices, declaration,
// shaders, targets) hold an internal reference that keeps a bound object
// alive without showing in that count.  A standalone object (made by a
// CreateXxx call) holds its device while it has external references and goes
// when both of its counts are 0.  A texture level or an implicit surface
// belongs to its texture or device: handing it out holds the owner, and the
// owner deletes it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "sdk/d3d9/d3d9_backend.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "sdk/d3d9/d3d9_internal.h"
#include "sdk/win32/win32_window.h"

namespace d3d9
{
namespace
{

using detail::BufferBytes;
using detail::GpuResource;
using detail::Image;
using detail::SurfaceRef;

// VY_QUIT_AFTER_FRAMES=N: the Nth frame presented in the process (by any
// device) posts the quit message to the presenting thread, so a program
// runs a fixed number of frames without a user to close its window.
void CountPresentedFrame()
{
    // Read once per process, on the first present: a missing, unparsable, zero or negative
    // VY_QUIT_AFTER_FRAMES gives 0, which turns the frame limit off.
    static const long s_limit = []
    {
        const char* text = std::getenv("VY_QUIT_AFTER_FRAMES");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 ? value : 0L;
    }();
    // Shared by every device in the process. fetch_add returns the count before this frame, so
    // adding 1 gives this frame's number. With N = 3, only the third present posts the quit
    // message, and later presents never match again.
    static std::atomic<long> s_presented{0};
    if (s_limit > 0 && s_presented.fetch_add(1) + 1 == s_limit)
        win32::PostQuitMessage(0);
}

class Device;

// The two counts of a device object and what they hold.
class Tracked
{
public:
    // A standalone object adds one to the process-wide live object count here, and takes it off
    // again when it is deleted. Texture levels and the device's implicit surfaces are never
    // counted on their own.
    Tracked(Device* device, Tracked* container, bool standalone, D3DPOOL pool, DWORD usage);
    virtual ~Tracked() = default;

    // The object's external count goes up. Going from 0 to 1 takes a reference on the owner: the
    // device for a standalone or implicit object, the texture for a level.
    ULONG ExtAdd();
    // The external count goes down. At 0 a standalone object with no bindings deletes itself; any
    // other object drops the owner reference taken on the way up. Releasing past 0 aborts the
    // process.
    ULONG ExtRelease();
    // Binding counts go through these two. Each step is passed on to the container too, so a bound
    // texture level keeps its whole texture alive.
    void IntAdd();
    void IntRelease();
    // Backs GetDevice on every object: adds a device reference for the caller.
    HRESULT GiveDevice(IDirect3DDevice9** device);

    // The device that made the object; Own compares it so that objects of another device are
    // refused.
    Device* device;
    // The texture a level belongs to (null for standalone objects and for
    // the device's implicit surfaces).
    Tracked* container;
    // True only for objects made by a CreateXxx call; only these delete themselves when both
    // counts reach 0.
    bool standalone;
    D3DPOOL pool;
    DWORD usage;
    ULONG ext = 0;
    // Internal references, one for each device binding that holds the object (and, through IntAdd,
    // one for each binding of any of its levels).
    ULONG intr = 0;

protected:
    // The interface of the object itself (for the owner's AddRef).
    virtual win32::IUnknown* Self() = 0;

private:
    // HoldOwner and DropOwner always act in pairs, on the 0 to 1 and 1 to 0 steps of ext, so each
    // object holds at most one owner reference.
    void HoldOwner();
    void DropOwner();
    void Die();
};

// Gives each COM class the same counting, GetDevice and GetType, all sent to Tracked. It ends in
// public: so the class goes on declaring public members after the macro.
#define STANDIN_COUNTED(TYPE)                                                                      \
    ULONG AddRef() override                                                                        \
    {                                                                                              \
        return ExtAdd();                                                                           \
    }                                                                                              \
    ULONG Release() override                                                                       \
    {                                                                                              \
        return ExtRelease();                                                                       \
    }                                                                                              \
    HRESULT GetDevice(IDirect3DDevice9** out) override                                             \
    {                                                                                              \
        return GiveDevice(out);                                                                    \
    }                                                                                              \
    D3DRESOURCETYPE GetType() override                                                             \
    {                                                                                              \
        return TYPE;                                                                               \
    }                                                                                              \
                                                                                                   \
protected:                                                                                         \
    win32::IUnknown* Self() override                                                               \
    {                                                                                              \
        return this;                                                                               \
    }                                                                                              \
                                                                                                   \
public:

// A 2D image: standalone (render target, depth stencil, offscreen plain), a texture level or cube
// face, or the device's implicit back buffer or depth buffer.
class Surface final : public IDirect3DSurface9, public Tracked
{
public:
    Surface(Device* device, Tracked* container, bool standalone, const D3DSURFACE_DESC& desc,
            bool lockable)
        : Tracked(device, container, standalone, desc.Pool, desc.Usage), desc_(desc),
          lockable_(lockable)
    {
        // Host bytes are sized for one slice; Image::Allocate works out the pitch and rows from
        // the format.
        image.Allocate(desc.Format, desc.Width, desc.Height, 1);
        own_.type = D3DRTYPE_SURFACE;
        own_.format = desc.Format;
        own_.usage = desc.Usage;
        own_.pool = desc.Pool;
        own_.width = desc.Width;
        own_.height = desc.Height;
        own_.samples = desc.MultiSampleType;
        // own_ describes the surface as a single-image resource for the back end. A texture's Link
        // later points gpu at the texture's resource instead, and own_ then goes unused.
        own_.images = {&image};
        gpu = {&own_, 0};
    }
    STANDIN_COUNTED(D3DRTYPE_SURFACE)

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = desc_;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        HRESULT injected;
        // When detail::Injected reports a result for this name, that result is returned before any
        // check. Other methods use the same pattern under their own names.
        if (detail::Injected("LockRect", &injected))
            return injected;
        size_t offset = 0;
        // Refused for a null out pointer, a surface made not lockable, a nested lock, or a
        // rectangle that Image::Offset rejects; nothing changes on failure.
        if (!locked || !lockable_ || image.locked || !image.Offset(rect, &offset))
            return D3DERR_INVALIDCALL;
        // Done before the pointer is handed out, so the program reads what the GPU last drew and
        // not stale host bytes.
        BringBack();
        image.locked = true;
        // Remembered for UnlockRect: a read-only lock leaves version alone, so the back end has
        // nothing new to upload.
        readOnly_ = (flags & D3DLOCK_READONLY) != 0;
        locked->Pitch = int(image.pitch);
        locked->pBits = image.bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT UnlockRect() override
    {
        if (!image.locked)
            return D3DERR_INVALIDCALL;
        image.locked = false;
        // The version bump tells the back end that its copy is older than the host bytes.
        if (!readOnly_)
            ++image.version;
        return D3D_OK;
    }

    const D3DSURFACE_DESC& Desc() const { return desc_; }
    // The host bytes as the GPU last drew them (defined after the device).
    void BringBack();

    // The host bytes of the surface; gpuRes.images or own_.images points at this member, so a
    // surface must not outlive the resource that lists it.
    Image image;
    // The resource the surface is part of (itself, or its texture) and where.
    SurfaceRef gpu;

private:
    D3DSURFACE_DESC desc_;
    bool lockable_;
    bool readOnly_ = false;
    GpuResource own_;
};

// One level of a volume texture. Unlike Surface it takes no injected failures and reads nothing
// back before a lock.
class Volume final : public IDirect3DVolume9, public Tracked
{
public:
    Volume(Device* device, Tracked* container, const D3DVOLUME_DESC& desc)
        : Tracked(device, container, false, desc.Pool, desc.Usage), desc_(desc)
    {
        image.Allocate(desc.Format, desc.Width, desc.Height, desc.Depth);
    }
    STANDIN_COUNTED(D3DRTYPE_VOLUME)

    HRESULT GetDesc(D3DVOLUME_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = desc_;
        return D3D_OK;
    }
    HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override
    {
        // The same lockability rule as texture levels: anything outside the default pool, or
        // dynamic. Nested locks are refused.
        if (!locked || image.locked || !Lockable(pool, usage))
            return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (box)
        {
            // Each box edge must be non-empty and inside the image: Left 2, Right 2 is refused,
            // and so is Back greater than the depth.
            if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
                box->Right > image.width || box->Bottom > image.height || box->Back > image.depth)
                return D3DERR_INVALIDCALL;
            RECT rect{LONG(box->Left), LONG(box->Top), LONG(box->Right), LONG(box->Bottom)};
            if (!image.Offset(&rect, &offset))
                return D3DERR_INVALIDCALL;
            // Image::Offset gives the row and column offset within a slice; the front slice adds
            // whole slices, e.g. Front 3 with slicePitch 4096 adds 12288 bytes.
            offset += size_t(box->Front) * image.slicePitch;
        }
        image.locked = true;
        locked->RowPitch = int(image.pitch);
        locked->SlicePitch = int(image.slicePitch);
        locked->pBits = image.bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT UnlockBox() override
    {
        if (!image.locked)
            return D3DERR_INVALIDCALL;
        image.locked = false;
        // Every unlock bumps the version, read-only or not, since LockBox keeps no read-only flag.
        ++image.version;
        return D3D_OK;
    }

    // Default-pool volumes are lockable only when dynamic; every other pool is lockable.
    static bool Lockable(D3DPOOL pool, DWORD usage)
    {
        return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
    }

    Image image;

private:
    D3DVOLUME_DESC desc_;
};

// The number of levels down to 1x1 for the largest edge. For 256x128x1 the largest edge 256 halves
// 8 times, giving 9 levels; for 1x1x1 the loop never runs and gives 1.
UINT FullChain(UINT width, UINT height, UINT depth)
{
    UINT largest = std::max(width, std::max(height, depth));
    UINT levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Edge size at a level, never below 1: LevelSize(5, 2) is 5 >> 2 = 1, and LevelSize(5, 3) is 0
// clamped to 1.
UINT LevelSize(UINT size, UINT level)
{
    return std::max(1u, size >> level);
}

D3DSURFACE_DESC LevelDesc(D3DFORMAT format, D3DRESOURCETYPE type, DWORD usage, D3DPOOL pool,
                          UINT width, UINT height)
{
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Type = type;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

// Same rule as Volume::Lockable, used for texture and cube levels.
bool LevelLockable(D3DPOOL pool, DWORD usage)
{
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// A texture of any kind, as the drawing back end sees it.
struct TextureGpu
{
    // The resource the back end draws from; its images point into the level surfaces, which the
    // texture owns and outlives.
    GpuResource gpuRes;

    void Describe(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT width,
                  UINT height, UINT depth, UINT levels, UINT faces)
    {
        gpuRes.type = type;
        gpuRes.format = format;
        gpuRes.usage = usage;
        gpuRes.pool = pool;
        gpuRes.width = width;
        gpuRes.height = height;
        gpuRes.depth = depth;
        gpuRes.levels = levels;
        gpuRes.faces = faces;
    }
    // Links a level surface to its place in the texture.
    void Link(Surface& level)
    {
        // The image index is the count already linked, so linking in creation order gives the
        // face-major numbering SurfaceRef::sub expects (face * levels + level).
        level.gpu = {&gpuRes, UINT(gpuRes.images.size())};
        gpuRes.images.push_back(&level.image);
    }
};

// Owns its level surfaces. A level handed out holds the texture through HoldOwner, and the texture
// deletes the levels with itself.
class Texture final : public IDirect3DTexture9, public Tracked, public TextureGpu
{
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool)
        : Tracked(device, nullptr, true, pool, usage)
    {
        // levels has already been settled by CheckTexture (0 turned into the full chain), so it is
        // the real count here.
        Describe(D3DRTYPE_TEXTURE, format, usage, pool, width, height, 1, levels, 1);
        for (UINT i = 0; i < levels; ++i)
        {
            levels_.push_back(
                std::make_unique<Surface>(device, this, false,
                                          LevelDesc(format, D3DRTYPE_SURFACE, usage, pool,
                                                    LevelSize(width, i), LevelSize(height, i)),
                                          LevelLockable(pool, usage)));
            // Linking after the push_back keeps the level surface's gpu reference and the
            // resource's image list in the same order.
            Link(*levels_.back());
        }
    }
    STANDIN_COUNTED(D3DRTYPE_TEXTURE)

    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        // An out-of-range level gives D3DERR_INVALIDCALL; a null desc is refused by the surface.
        return level < levels_.size() ? levels_[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        HRESULT injected;
        if (detail::Injected("GetSurfaceLevel", &injected))
            return injected;
        if (!surface || level >= levels_.size())
            return D3DERR_INVALIDCALL;
        // AddRef on the level raises its external count; the first one holds the texture, so the
        // texture cannot go while the level is out.
        levels_[level]->AddRef();
        *surface = levels_[level].get();
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        return level < levels_.size() ? levels_[level]->LockRect(locked, rect, flags)
                                      : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT level) override
    {
        return level < levels_.size() ? levels_[level]->UnlockRect() : D3DERR_INVALIDCALL;
    }

private:
    std::vector<std::unique_ptr<Surface>> levels_;
};

// Six faces of levels_ levels each, stored face-major in one vector so the index matches the
// resource's image order.
class CubeTexture final : public IDirect3DCubeTexture9, public Tracked, public TextureGpu
{
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : Tracked(device, nullptr, true, pool, usage), levels_(levels)
    {
        // A cube is square: width and height both take the edge, and faces is 6 so the back end
        // sees six image sets.
        Describe(D3DRTYPE_CUBETEXTURE, format, usage, pool, edge, edge, 1, levels, 6);
        // Faces outer, levels inner: face 2 level 1 of a 3-level cube sits at 2 * 3 + 1 = 7, as
        // Find computes.
        for (UINT face = 0; face < 6; ++face)
            for (UINT i = 0; i < levels; ++i)
            {
                faces_.push_back(
                    std::make_unique<Surface>(device, this, false,
                                              LevelDesc(format, D3DRTYPE_SURFACE, usage, pool,
                                                        LevelSize(edge, i), LevelSize(edge, i)),
                                              LevelLockable(pool, usage)));
                Link(*faces_.back());
            }
    }
    STANDIN_COUNTED(D3DRTYPE_CUBETEXTURE)

    DWORD GetLevelCount() override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        // faces_[level] is face 0's level, which has the same size and format as that level on
        // every other face.
        return level < levels_ ? faces_[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** surface) override
    {
        HRESULT injected;
        if (detail::Injected("GetCubeMapSurface", &injected))
            return injected;
        Surface* s = Find(face, level);
        if (!s || !surface)
            return D3DERR_INVALIDCALL;
        s->AddRef();
        *surface = s;
        return D3D_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override
    {
        Surface* s = Find(face, level);
        return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override
    {
        Surface* s = Find(face, level);
        return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
    }

private:
    Surface* Find(D3DCUBEMAP_FACES face, UINT level)
    {
        // Bounds both the face and the level; anything outside (e.g. face 6) gives null, which
        // each caller turns into D3DERR_INVALIDCALL.
        return face < 6 && level < levels_ ? faces_[face * levels_ + level].get() : nullptr;
    }

    UINT levels_;
    std::vector<std::unique_ptr<Surface>> faces_;
};

// Owns Volume levels; they are added to the resource's image list directly, since a volume has no
// SurfaceRef to link.
class VolumeTexture final : public IDirect3DVolumeTexture9, public Tracked, public TextureGpu
{
public:
    VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                  D3DFORMAT format, D3DPOOL pool)
        : Tracked(device, nullptr, true, pool, usage)
    {
        Describe(D3DRTYPE_VOLUMETEXTURE, format, usage, pool, width, height, depth, levels, 1);
        for (UINT i = 0; i < levels; ++i)
        {
            D3DVOLUME_DESC desc;
            desc.Format = format;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = LevelSize(width, i);
            desc.Height = LevelSize(height, i);
            desc.Depth = LevelSize(depth, i);
            levels_.push_back(std::make_unique<Volume>(device, this, desc));
            // The image is pushed right after its volume, so image i is level i.
            gpuRes.images.push_back(&levels_.back()->image);
        }
    }
    STANDIN_COUNTED(D3DRTYPE_VOLUMETEXTURE)

    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override
    {
        return level < levels_.size() ? levels_[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override
    {
        if (!volume || level >= levels_.size())
            return D3DERR_INVALIDCALL;
        levels_[level]->AddRef();
        *volume = levels_[level].get();
        return D3D_OK;
    }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override
    {
        return level < levels_.size() ? levels_[level]->LockBox(locked, box, flags)
                                      : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockBox(UINT level) override
    {
        return level < levels_.size() ? levels_[level]->UnlockBox() : D3DERR_INVALIDCALL;
    }

private:
    std::vector<std::unique_ptr<Volume>> levels_;
};

// A vertex buffer keeps its description for GetDesc and its bytes in a BufferBytes, which the back
// end also reads through DrawInput::streams.
class VertexBuffer final : public IDirect3DVertexBuffer9, public Tracked
{
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : Tracked(device, nullptr, true, pool, usage)
    {
        desc.Usage = usage;
        desc.Pool = pool;
        desc.Size = length;
        desc.FVF = fvf;
        // The bytes start zeroed and never change size; draws check ranges against this length.
        data.bytes.assign(length, 0);
    }
    STANDIN_COUNTED(D3DRTYPE_VERTEXBUFFER)

    HRESULT Lock(UINT offset, UINT size, void** out, DWORD flags) override
    {
        HRESULT injected;
        if (detail::Injected("VertexBufferLock", &injected))
            return injected;
        // The buffer's own usage goes to BufferBytes::Lock with the flags.
        return data.Lock(offset, size, out, flags, usage);
    }
    HRESULT Unlock() override { return data.Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }

    D3DVERTEXBUFFER_DESC desc;
    BufferBytes data;
};

// An index buffer keeps its format in desc; DrawIndexedPrimitive reads it to choose 2- or 4-byte
// indices.
class IndexBuffer final : public IDirect3DIndexBuffer9, public Tracked
{
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : Tracked(device, nullptr, true, pool, usage)
    {
        desc.Format = format;
        desc.Usage = usage;
        desc.Pool = pool;
        desc.Size = length;
        // Zeroed at creation; CreateIndexBuffer has made sure it holds at least one index.
        data.bytes.assign(length, 0);
    }
    STANDIN_COUNTED(D3DRTYPE_INDEXBUFFER)

    HRESULT Lock(UINT offset, UINT size, void** out, DWORD flags) override
    {
        HRESULT injected;
        if (detail::Injected("IndexBufferLock", &injected))
            return injected;
        return data.Lock(offset, size, out, flags, usage);
    }
    HRESULT Unlock() override { return data.Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }

    D3DINDEXBUFFER_DESC desc;
    BufferBytes data;
};

// Declarations and shaders are not resources to the runtime; they share the
// counting all the same.
inline constexpr D3DRESOURCETYPE kNotAResource = 0;

// Holds a validated element list; DrawOf passes it to the back end by pointer, so it must stay
// alive while bound, which Bind's internal reference ensures.
class Declaration final : public IDirect3DVertexDeclaration9, public Tracked
{
public:
    Declaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
        : Tracked(device, nullptr, true, D3DPOOL_MANAGED, 0), elements(std::move(elements))
    {
    }
    STANDIN_COUNTED(kNotAResource)

    HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override
    {
        // The call follows a two-step pattern: a null out with a count gives the element count
        // (end element included), and a second call copies. The copy does not check the caller's
        // array size.
        if (!count)
            return D3DERR_INVALIDCALL;
        if (out)
            std::copy(elements.begin(), elements.end(), out);
        *count = UINT(elements.size());
        return D3D_OK;
    }

    // Including the end element.
    std::vector<D3DVERTEXELEMENT9> elements;
};

// One template for both shader kinds; Own<VertexShader> and Own<PixelShader> are distinct types,
// so a pixel shader set as the vertex shader is refused.
template <class Interface>
class Shader final : public Interface, public Tracked
{
public:
    Shader(Device* device, std::vector<DWORD> tokens)
        : Tracked(device, nullptr, true, D3DPOOL_MANAGED, 0)
    {
        code.tokens = std::move(tokens);
    }
    STANDIN_COUNTED(kNotAResource)

    HRESULT GetFunction(void* data, UINT* size) override
    {
        // Null data asks only for the size in bytes; with data, a size smaller than the code is
        // refused, and size is always set to the code's byte length on success.
        if (!size)
            return D3DERR_INVALIDCALL;
        const UINT bytes = UINT(code.tokens.size() * sizeof(DWORD));
        if (data)
        {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::memcpy(data, code.tokens.data(), bytes);
        }
        *size = bytes;
        return D3D_OK;
    }

    detail::ShaderCode code;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

#undef STANDIN_COUNTED

// The device's loss state: Lost refuses Present, Reset and default-pool creation; NotReset still
// refuses Present but lets Reset through, as does No.
enum class Lost
{
    No,
    Lost,
    NotReset
};

// Vertices (or indices) that a primitive count uses: 4 triangle-strip primitives need 4 + 2 = 6, 4
// triangle-list ones need 12. An unknown type sets valid to false and gives 0.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT primitives, bool* valid)
{
    *valid = true;
    switch (type)
    {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: *valid = false; return 0;
    }
}

// Sets the diagonal of a D3DMATRIX to 1.
D3DMATRIX Identity()
{
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The bit pattern of a float, as render states store it: FloatBits(1.0f) is 0x3F800000.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Which slot a sampler number binds (-1: none).
int SamplerSlot(DWORD sampler)
{
    // Samplers 0 to 15 map to slots 0 to 15; D3DDMAPSAMPLER and the vertex texture samplers after
    // it map, in order, to the slots from 16 up. Any other number has no slot.
    if (sampler < 16)
        return int(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(16 + sampler - D3DDMAPSAMPLER);
    return -1;
}

// The device keeps every state in state_, validates each call as the runtime would, and, when a
// back end runs, hands it clears, draws, copies and presents. Its one reference count starts at 1
// for the creator.
class Device final : public IDirect3DDevice9
{
public:
    Device(const detail::DeviceSetup& setup, const D3DPRESENT_PARAMETERS& parameters)
        : present_(parameters), setup_(setup)
    {
        // The device counts as one live object; the Direct3D object that made it is kept alive
        // until the device goes.
        ++detail::g_liveComObjects;
        setup_.direct3D->AddRef();
        // The creation flags decide later rules: software or mixed raises the vertex shader
        // version and float constant limit, mixed allows switching vertex processing, and pure
        // makes the state getters fail.
        software_ = (setup.behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        mixed_ = (setup.behavior & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
        pure_ = (setup.behavior & D3DCREATE_PUREDEVICE) != 0;
        // The back end comes before the implicit surfaces so that it exists as soon as resources
        // do; the device window is preferred, else the focus window.
        backend = detail::MakeBackend(present_, present_.hDeviceWindow ? present_.hDeviceWindow
                                                                       : setup_.focusWindow);
        // SetDefaults binds the implicit back buffer and depth buffer, so the surfaces must exist
        // first.
        MakeImplicitSurfaces();
        SetDefaults();
    }

    // Unbinding first drops the internal references the bindings hold, which may delete standalone
    // objects while the device is still whole.
    ~Device()
    {
        UnbindAll();
        backBuffer_.reset();
        depth_.reset();
        setup_.direct3D->Release();
        --detail::g_liveComObjects;
    }

    // Atomic so that AddRef and Release from different threads keep the count right.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // Releasing past 0 aborts rather than wrapping the unsigned count.
        if (refs_ == 0)
        {
            std::fprintf(stderr, "d3d9 stand-in: device released more often than referenced\n");
            std::abort();
        }
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // ------------------------------------------------------------ device

    HRESULT TestCooperativeLevel() override
    {
        Enter(test::Call::TestCooperativeLevel, "TestCooperativeLevel()");
        HRESULT injected;
        if (detail::Injected("TestCooperativeLevel", &injected))
            return injected;
        // NotReset maps to D3DERR_DEVICENOTRESET, which tells the program a Reset can now succeed.
        switch (lost_)
        {
        case Lost::Lost: return D3DERR_DEVICELOST;
        case Lost::NotReset: return D3DERR_DEVICENOTRESET;
        default: return D3D_OK;
        }
    }

    // A fixed 512 MiB (512 shifted left by 20).
    UINT GetAvailableTextureMem() override { return 512u << 20; }
    HRESULT EvictManagedResources() override { return D3D_OK; }

    HRESULT GetDirect3D(IDirect3D9** out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        setup_.direct3D->AddRef();
        *out = setup_.direct3D;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT injected;
        if (detail::Injected("DeviceGetDeviceCaps", &injected))
            return injected;
        if (!caps)
            return D3DERR_INVALIDCALL;
        *caps = setup_.caps;
        return D3D_OK;
    }

    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override
    {
        if (!mode || swapChain != 0)
            return D3DERR_INVALIDCALL;
        // Windowed, the mode is the desktop's; full screen, it is built from the back buffer size,
        // refresh rate and format.
        if (present_.Windowed)
            *mode = setup_.desktop;
        else
            *mode = {present_.BackBufferWidth, present_.BackBufferHeight,
                     present_.FullScreen_RefreshRateInHz, present_.BackBufferFormat};
        return D3D_OK;
    }

    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = {setup_.adapter, setup_.type, setup_.focusWindow, setup_.behavior};
        return D3D_OK;
    }

    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        Enter(test::Call::Reset, "Reset()");
        HRESULT injected;
        if (detail::Injected("Reset", &injected))
            return injected;
        if (!parameters)
            return D3DERR_INVALIDCALL;
        // A device still lost cannot be reset; only a test's MakeResettable lets it through.
        if (lost_ == Lost::Lost)
            return D3DERR_DEVICELOST;
        // Everything that does not survive a reset must have been released
        // by the program (the device's own bindings go with the reset).  A
        // refused reset leaves the device waiting for a good one.
        bool held = (backBuffer_ && backBuffer_->ext > 0) || (depth_ && depth_->ext > 0);
        for (Tracked* object : live_)
            held = held || (object->pool == D3DPOOL_DEFAULT && object->ext > 0);
        // Any external reference on the implicit surfaces or on a default-pool object refuses the
        // reset, as do present parameters that CheckPresentParameters rejects.
        HRESULT checked =
            held ? D3DERR_INVALIDCALL : detail::CheckPresentParameters(setup_, parameters);
        if (checked != D3D_OK)
        {
            lost_ = Lost::NotReset;
            return checked;
        }
        // Order matters: bindings go first so the old implicit surfaces are unreferenced when
        // MakeImplicitSurfaces replaces them, and SetDefaults runs after present_ changes so the
        // viewport takes the new size.
        UnbindAll();
        present_ = *parameters;
        MakeImplicitSurfaces();
        if (backend)
            backend->Resize(present_);
        SetDefaults();
        lost_ = Lost::No;
        // Counted in the state for tests.
        ++state_.resets;
        return D3D_OK;
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override
    {
        Enter(test::Call::Present, "Present()");
        HRESULT injected;
        if (detail::Injected("Present", &injected))
            return injected;
        // Both Lost and NotReset refuse the frame, and a refused frame is not counted.
        if (lost_ != Lost::No)
            return D3DERR_DEVICELOST;
        ++state_.presents;
        // The implicit back buffer is shown, whatever render target 0 is bound to.
        if (backend)
            backend->Present(backBuffer_->gpu);
        // Only frames that got this far count toward VY_QUIT_AFTER_FRAMES.
        CountPresentedFrame();
        return D3D_OK;
    }

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                          IDirect3DSurface9** surface) override
    {
        Enter(test::Call::GetBackBuffer, "GetBackBuffer(%u, %u)", swapChain, index);
        HRESULT injected;
        if (detail::Injected("GetBackBuffer", &injected))
            return injected;
        // Only swap chain 0 exists, and index must be below BackBufferCount.
        if (!surface || swapChain != 0 || index >= present_.BackBufferCount || !backBuffer_)
            return D3DERR_INVALIDCALL;
        backBuffer_->AddRef();
        *surface = backBuffer_.get();
        return D3D_OK;
    }

    // ------------------------------------------------------------ creation

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** out, void* shared) override
    {
        Enter(test::Call::CreateTexture, "CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height,
              levels, usage, format, pool);
        // Covers the injected result, null out pointer, shared handle, pool range and lost device
        // for every CreateXxx call.
        HRESULT result = CheckCreate("CreateTexture", out, shared, pool);
        if (result != D3D_OK)
            return result;
        if (!CheckTexture(width, height, 1, &levels, usage, format, pool))
            return D3DERR_INVALIDCALL;
        *out = Register(new Texture(this, width, height, levels, usage, format, pool));
        return D3D_OK;
    }

    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out,
                                void* shared) override
    {
        Enter(test::Call::CreateVolumeTexture, "CreateVolumeTexture(%u, %u, %u, %u, 0x%x, %u, %u)",
              width, height, depth, levels, usage, format, pool);
        HRESULT result = CheckCreate("CreateVolumeTexture", out, shared, pool);
        if (result != D3D_OK)
            return result;
        // Volume textures need the volume map cap, cannot be render targets or depth stencils, and
        // their depth must be from 1 to MaxVolumeExtent.
        if (!(setup_.caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) ||
            (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || depth == 0 ||
            depth > setup_.caps.MaxVolumeExtent ||
            !CheckTexture(width, height, depth, &levels, usage, format, pool))
            return D3DERR_INVALIDCALL;
        *out = Register(new VolumeTexture(this, width, height, depth, levels, usage, format, pool));
        return D3D_OK;
    }

    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** out, void* shared) override
    {
        Enter(test::Call::CreateCubeTexture, "CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge,
              levels, usage, format, pool);
        HRESULT result = CheckCreate("CreateCubeTexture", out, shared, pool);
        if (result != D3D_OK)
            return result;
        if (!(setup_.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ||
            !CheckTexture(edge, edge, 1, &levels, usage, format, pool))
            return D3DERR_INVALIDCALL;
        *out = Register(new CubeTexture(this, edge, levels, usage, format, pool));
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** out, void* shared) override
    {
        Enter(test::Call::CreateVertexBuffer, "CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length,
              usage, fvf, pool);
        HRESULT result = CheckCreate("CreateVertexBuffer", out, shared, pool);
        if (result != D3D_OK)
            return result;
        // With FVF 0 any non-zero length is allowed; with an FVF the buffer must hold at least one
        // vertex of that format.
        if (!IsValidFVF(fvf) || length == 0 || (fvf != 0 && length < FVFVertexSize(fvf)) ||
            !CheckBufferUsage(usage, pool))
            return D3DERR_INVALIDCALL;
        *out = Register(new VertexBuffer(this, length, usage, fvf, pool));
        return D3D_OK;
    }

    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** out, void* shared) override
    {
        Enter(test::Call::CreateIndexBuffer, "CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage,
              format, pool);
        HRESULT result = CheckCreate("CreateIndexBuffer", out, shared, pool);
        if (result != D3D_OK)
            return result;
        // Only 16- and 32-bit index formats, and the buffer must hold at least one index: 2 or 4
        // bytes.
        if ((format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
            length < (format == D3DFMT_INDEX16 ? 2u : 4u) || !CheckBufferUsage(usage, pool))
            return D3DERR_INVALIDCALL;
        *out = Register(new IndexBuffer(this, length, usage, format, pool));
        return D3D_OK;
    }

    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                               IDirect3DSurface9** out, void* shared) override
    {
        Enter(test::Call::CreateRenderTarget, "CreateRenderTarget(%u, %u, %u)", width, height,
              format);
        HRESULT result = CheckCreate("CreateRenderTarget", out, shared, D3DPOOL_DEFAULT);
        if (result != D3D_OK)
            return result;
        // A render target needs a known, non-block colour format; a lockable one cannot be
        // multisampled.
        if (width == 0 || height == 0 || FormatBitsPerPixel(format) == 0 || IsDepthFormat(format) ||
            IsBlockFormat(format) || (lockable && samples != 0))
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc = LevelDesc(format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET,
                                         D3DPOOL_DEFAULT, width, height);
        desc.MultiSampleType = samples;
        desc.MultiSampleQuality = quality;
        *out = Register(new Surface(this, nullptr, true, desc, lockable != 0));
        return D3D_OK;
    }

    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL,
                                      IDirect3DSurface9** out, void* shared) override
    {
        Enter(test::Call::CreateDepthStencilSurface, "CreateDepthStencilSurface(%u, %u, %u)", width,
              height, format);
        HRESULT result = CheckCreate("CreateDepthStencilSurface", out, shared, D3DPOOL_DEFAULT);
        if (result != D3D_OK)
            return result;
        // The depth format must be one the device was set up to offer.
        if (width == 0 || height == 0 || !IsDepthFormat(format) || !DepthOffered(format))
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc = LevelDesc(format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                         D3DPOOL_DEFAULT, width, height);
        desc.MultiSampleType = samples;
        desc.MultiSampleQuality = quality;
        *out = Register(new Surface(this, nullptr, true, desc, DepthLockable(format)));
        return D3D_OK;
    }

    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** out, void* shared) override
    {
        Enter(test::Call::CreateOffscreenPlainSurface,
              "CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format, pool);
        HRESULT result = CheckCreate("CreateOffscreenPlainSurface", out, shared, pool);
        if (result != D3D_OK)
            return result;
        // Plain surfaces can be in any pool but managed, and are always lockable.
        if (width == 0 || height == 0 || FormatBitsPerPixel(format) == 0 || IsDepthFormat(format) ||
            pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        *out = Register(new Surface(this, nullptr, true,
                                    LevelDesc(format, D3DRTYPE_SURFACE, 0, pool, width, height),
                                    true));
        return D3D_OK;
    }

    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override
    {
        Enter(test::Call::StretchRect, "StretchRect()");
        HRESULT injected;
        if (detail::Injected("StretchRect", &injected))
            return injected;
        Surface* from = Own<Surface>(source);
        Surface* to = Own<Surface>(dest);
        // Both surfaces must be this device's and in the default pool, and the call is refused
        // between BeginScene and EndScene.
        if (!from || !to || from->pool != D3DPOOL_DEFAULT || to->pool != D3DPOOL_DEFAULT ||
            state_.inScene)
            return D3DERR_INVALIDCALL;
        // The host copy goes first and needs equal formats and equal rectangle sizes, so a call
        // that changes size is refused before the back end sees it.
        const HRESULT copied = Copy(from, sourceRect, to, destRect);
        // A null rectangle means the whole surface for the back end, as it does for the host copy.
        if (copied == D3D_OK && backend)
            backend->Copy(from->gpu, WholeOr(from, sourceRect), to->gpu, WholeOr(to, destRect),
                          filter);
        return copied;
    }

    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override
    {
        Enter(test::Call::GetRenderTargetData, "GetRenderTargetData()");
        HRESULT injected;
        if (detail::Injected("GetRenderTargetData", &injected))
            return injected;
        Surface* from = Own<Surface>(renderTarget);
        Surface* to = Own<Surface>(dest);
        // The destination must be system memory and the same size as the render target.
        if (!from || !to || to->pool != D3DPOOL_SYSTEMMEM || from->image.width != to->image.width ||
            from->image.height != to->image.height)
            return D3DERR_INVALIDCALL;
        // Brings the GPU's drawing into the source's host bytes, so the copy takes what was drawn.
        from->BringBack();
        const HRESULT copied = Copy(from, nullptr, to, nullptr);
        // The destination changed on the host, so its version goes up even if the copy failed.
        ++to->image.version;
        return copied;
    }

    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override
    {
        Enter(test::Call::UpdateTexture, "UpdateTexture()");
        HRESULT injected;
        if (detail::Injected("UpdateTexture", &injected))
            return injected;
        TextureGpu* from = UpdatableTexture(source);
        TextureGpu* to = UpdatableTexture(dest);
        // Only system memory to default pool, same type, format and top size; the source may have
        // more levels than the destination.
        if (!from || !to || from->gpuRes.pool != D3DPOOL_SYSTEMMEM ||
            to->gpuRes.pool != D3DPOOL_DEFAULT || from->gpuRes.type != to->gpuRes.type ||
            from->gpuRes.format != to->gpuRes.format || from->gpuRes.width != to->gpuRes.width ||
            from->gpuRes.height != to->gpuRes.height || from->gpuRes.levels < to->gpuRes.levels)
            return D3DERR_INVALIDCALL;
        for (UINT face = 0; face < to->gpuRes.faces; ++face)
            for (UINT level = 0; level < to->gpuRes.levels; ++level)
            {
                // Each side indexes with its own level count: with a 4-level source and 2-level
                // destination, face 1 level 0 is source image 4 and destination image 2.
                const Image& in = *from->gpuRes.images[face * from->gpuRes.levels + level];
                Image& out = *to->gpuRes.images[face * to->gpuRes.levels + level];
                if (in.locked || out.locked || in.bytes.size() != out.bytes.size())
                    return D3DERR_INVALIDCALL;
                out.bytes = in.bytes;
                // The host bytes are now newer than anything drawn, so a later read must not bring
                // back the GPU's copy over them.
                out.gpuNewer = false;
                ++out.version;
            }
        return D3D_OK;
    }

    // ------------------------------------------------------------ targets

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        Enter(test::Call::SetRenderTarget, "SetRenderTarget(%u, %p)", index, (void*)surface);
        HRESULT injected;
        if (detail::Injected("SetRenderTarget", &injected))
            return injected;
        // The index must be below the cap's render target count (at least 1) and below 4, and
        // target 0 can never be unset.
        if (index >= std::max<DWORD>(1, setup_.caps.NumSimultaneousRTs) || index >= 4 ||
            (index == 0 && !surface))
            return D3DERR_INVALIDCALL;
        Surface* s = nullptr;
        if (surface)
        {
            s = Own<Surface>(surface);
            if (!s || !(s->usage & D3DUSAGE_RENDERTARGET))
                return D3DERR_INVALIDCALL;
        }
        // Bind takes the surface's internal reference before the old target loses its own.
        Bind(state_.renderTargets[index], surface);
        if (index == 0)
        {
            // Setting target 0 resets the viewport and scissor to the whole target.
            state_.viewport = {0, 0, s->image.width, s->image.height, 0.0f, 1.0f};
            state_.scissor = {0, 0, LONG(s->image.width), LONG(s->image.height)};
        }
        return D3D_OK;
    }

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        HRESULT injected;
        if (detail::Injected("GetRenderTarget", &injected))
            return injected;
        if (!surface || index >= 4)
            return D3DERR_INVALIDCALL;
        // An unset slot gives D3DERR_NOTFOUND, leaving the out pointer untouched.
        if (!state_.renderTargets[index])
            return D3DERR_NOTFOUND;
        state_.renderTargets[index]->AddRef();
        *surface = state_.renderTargets[index];
        return D3D_OK;
    }

    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override
    {
        Enter(test::Call::SetDepthStencilSurface, "SetDepthStencilSurface(%p)", (void*)surface);
        HRESULT injected;
        if (detail::Injected("SetDepthStencilSurface", &injected))
            return injected;
        if (surface)
        {
            Surface* s = Own<Surface>(surface);
            if (!s || !(s->usage & D3DUSAGE_DEPTHSTENCIL))
                return D3DERR_INVALIDCALL;
        }
        Bind(state_.depthStencil, surface);
        return D3D_OK;
    }

    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override
    {
        HRESULT injected;
        if (detail::Injected("GetDepthStencilSurface", &injected))
            return injected;
        if (!surface)
            return D3DERR_INVALIDCALL;
        if (!state_.depthStencil)
            return D3DERR_NOTFOUND;
        state_.depthStencil->AddRef();
        *surface = state_.depthStencil;
        return D3D_OK;
    }

    // ------------------------------------------------------------ frame

    HRESULT BeginScene() override
    {
        Enter(test::Call::BeginScene, "BeginScene()");
        HRESULT injected;
        if (detail::Injected("BeginScene", &injected))
            return injected;
        // Scenes do not nest; EndScene likewise refuses without a scene.
        if (state_.inScene)
            return D3DERR_INVALIDCALL;
        state_.inScene = true;
        return D3D_OK;
    }

    HRESULT EndScene() override
    {
        Enter(test::Call::EndScene, "EndScene()");
        HRESULT injected;
        if (detail::Injected("EndScene", &injected))
            return injected;
        if (!state_.inScene)
            return D3DERR_INVALIDCALL;
        state_.inScene = false;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override
    {
        Enter(test::Call::Clear, "Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, color, double(z),
              stencil);
        HRESULT injected;
        if (detail::Injected("Clear", &injected))
            return injected;
        // Only the low three flag bits (target, z buffer, stencil) are allowed, at least one must
        // be set, and a count needs rects.
        if ((count != 0 && !rects) || (flags & ~DWORD(7)) || flags == 0)
            return D3DERR_INVALIDCALL;
        Surface* depth = static_cast<Surface*>(state_.depthStencil);
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth)
            return D3DERR_INVALIDCALL;
        // Clearing stencil needs a depth format with stencil bits.
        if ((flags & D3DCLEAR_STENCIL) && StencilBits(depth->image.format) == 0)
            return D3DERR_INVALIDCALL;
        if (z < 0.0f || z > 1.0f)
            return D3DERR_INVALIDCALL;
        const D3DVIEWPORT9& vp = state_.viewport;
        // The viewport in pixels; every clear area is cut to it.
        D3DRECT whole{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
        // With no rects, one pass clears the whole viewport.
        const DWORD areas = count ? count : 1;
        detail::ClearInput* gpuClear = nullptr;
        // With a back end, clearInput_ is reused from call to call and filled with the targets
        // bound now.
        if (backend)
        {
            gpuClear = &clearInput_;
            gpuClear->rects.clear();
            gpuClear->flags = flags;
            gpuClear->color = color;
            gpuClear->z = z;
            gpuClear->stencil = stencil;
            for (int i = 0; i < 4; ++i)
                gpuClear->targets[i] = SurfaceOf(state_.renderTargets[i]);
            gpuClear->depth = SurfaceOf(depth);
        }
        for (DWORD i = 0; i < areas; ++i)
        {
            // Each rect is intersected with the viewport; one that ends up empty is skipped on the
            // GPU path and clips to nothing on the host path.
            D3DRECT area = whole;
            if (count)
            {
                area.x1 = std::max(area.x1, rects[i].x1);
                area.y1 = std::max(area.y1, rects[i].y1);
                area.x2 = std::min(area.x2, rects[i].x2);
                area.y2 = std::min(area.y2, rects[i].y2);
            }
            if (gpuClear)
            {
                // The GPU clears; the host bytes come back when they are read.
                if (area.x1 < area.x2 && area.y1 < area.y2)
                    gpuClear->rects.push_back(area);
                continue;
            }
            // The host path fills every bound render target with the colour, then the depth
            // surface.
            if (flags & D3DCLEAR_TARGET)
                for (IDirect3DSurface9* target : state_.renderTargets)
                    if (target)
                        FillColor(static_cast<Surface*>(target)->image, area, color);
            if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
                FillDepth(depth->image, area, flags, z, stencil);
        }
        // A clear whose rects all fell outside the viewport reaches no back end call.
        if (gpuClear && !gpuClear->rects.empty())
            backend->Clear(*gpuClear);
        return D3D_OK;
    }

    // ------------------------------------------------------------ fixed-function state

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX* matrix) override
    {
        Enter(test::Call::SetTransform, "SetTransform(%u)", which);
        HRESULT injected;
        if (detail::Injected("SetTransform", &injected))
            return injected;
        // A null slot means an unknown transform type.
        D3DMATRIX* slot = TransformSlot(which);
        if (!slot || !matrix)
            return D3DERR_INVALIDCALL;
        *slot = *matrix;
        return D3D_OK;
    }

    HRESULT GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX* matrix) override
    {
        D3DMATRIX* slot = TransformSlot(which);
        // A pure device keeps no readable state, so this and the other state getters fail when
        // pure_ is set.
        if (pure_ || !slot || !matrix)
            return D3DERR_INVALIDCALL;
        *matrix = *slot;
        return D3D_OK;
    }

    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override
    {
        Enter(test::Call::SetViewport, "SetViewport()");
        HRESULT injected;
        if (detail::Injected("SetViewport", &injected))
            return injected;
        if (!viewport || !state_.renderTargets[0])
            return D3DERR_INVALIDCALL;
        const Image& target = static_cast<Surface*>(state_.renderTargets[0])->image;
        // The sums are taken in 64 bits so a huge X plus Width cannot wrap past the target's size.
        if (uint64_t(viewport->X) + viewport->Width > target.width ||
            uint64_t(viewport->Y) + viewport->Height > target.height ||
            viewport->MinZ > viewport->MaxZ || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f)
            return D3DERR_INVALIDCALL;
        state_.viewport = *viewport;
        return D3D_OK;
    }

    HRESULT GetViewport(D3DVIEWPORT9* viewport) override
    {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = state_.viewport;
        return D3D_OK;
    }

    HRESULT SetMaterial(const D3DMATERIAL9* material) override
    {
        Enter(test::Call::SetMaterial, "SetMaterial()");
        HRESULT injected;
        if (detail::Injected("SetMaterial", &injected))
            return injected;
        if (!material)
            return D3DERR_INVALIDCALL;
        state_.material = *material;
        return D3D_OK;
    }

    HRESULT GetMaterial(D3DMATERIAL9* material) override
    {
        if (pure_ || !material)
            return D3DERR_INVALIDCALL;
        *material = state_.material;
        return D3D_OK;
    }

    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        Enter(test::Call::SetLight, "SetLight(%u)", index);
        HRESULT injected;
        if (detail::Injected("SetLight", &injected))
            return injected;
        // Types outside point to directional, an index of 4096 or more, and a negative range are
        // refused.
        if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL ||
            index >= kMaxLights || light->Range < 0.0f)
            return D3DERR_INVALIDCALL;
        // Light vectors grow to the index, so setting light 10 first gives 11 entries, with 0 to 9
        // unset.
        GrowLights(index);
        state_.lights[index] = *light;
        lightSet_[index] = true;
        return D3D_OK;
    }

    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override
    {
        // Only lights that have been set (or enabled) can be read.
        if (pure_ || !light || index >= lightSet_.size() || !lightSet_[index])
            return D3DERR_INVALIDCALL;
        *light = state_.lights[index];
        return D3D_OK;
    }

    HRESULT LightEnable(DWORD index, BOOL enable) override
    {
        Enter(test::Call::LightEnable, "LightEnable(%u, %d)", index, enable);
        HRESULT injected;
        if (detail::Injected("LightEnable", &injected))
            return injected;
        if (index >= kMaxLights)
            return D3DERR_INVALIDCALL;
        GrowLights(index);
        if (!lightSet_[index])
        {
            // Enabling a light never set gives the runtime's default light.
            D3DLIGHT9 light;
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = {1, 1, 1, 0};
            light.Direction = {0, 0, 1};
            state_.lights[index] = light;
            lightSet_[index] = true;
        }
        state_.lightEnabled[index] = enable ? 1 : 0;
        return D3D_OK;
    }

    HRESULT GetLightEnable(DWORD index, BOOL* enable) override
    {
        if (pure_ || !enable || index >= lightSet_.size() || !lightSet_[index])
            return D3DERR_INVALIDCALL;
        *enable = state_.lightEnabled[index];
        return D3D_OK;
    }

    HRESULT SetClipPlane(DWORD index, const float* plane) override
    {
        Enter(test::Call::SetClipPlane, "SetClipPlane(%u)", index);
        HRESULT injected;
        if (detail::Injected("SetClipPlane", &injected))
            return injected;
        // At most 6 planes, and no more than the cap allows.
        if (!plane || index >= 6 || index >= setup_.caps.MaxUserClipPlanes)
            return D3DERR_INVALIDCALL;
        std::copy(plane, plane + 4, state_.clipPlanes[index]);
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE which, DWORD value) override
    {
        Enter(test::Call::SetRenderState, "SetRenderState(%u, %u)", which, value);
        HRESULT injected;
        if (detail::Injected("SetRenderState", &injected))
            return injected;
        // Unknown render states are refused; the value is stored as given.
        if (!IsRenderState(which))
            return D3DERR_INVALIDCALL;
        state_.renderStates[which] = value;
        return D3D_OK;
    }

    HRESULT GetRenderState(D3DRENDERSTATETYPE which, DWORD* value) override
    {
        if (pure_ || !value || !IsRenderState(which))
            return D3DERR_INVALIDCALL;
        *value = state_.renderStates[which];
        return D3D_OK;
    }

    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override
    {
        Enter(test::Call::SetTexture, "SetTexture(%u, %p)", sampler, (void*)texture);
        HRESULT injected;
        if (detail::Injected("SetTexture", &injected))
            return injected;
        // A sampler with no slot is refused.
        const int slot = SamplerSlot(sampler);
        if (slot < 0)
            return D3DERR_INVALIDCALL;
        // Setting the texture already bound does nothing, even before the ownership check.
        if (texture == state_.textures[slot])
            return D3D_OK;
        // Any Tracked object of this device passes here; DrawOf then expects a texture type in the
        // slot.
        if (texture && !Own<Tracked>(texture))
            return D3DERR_INVALIDCALL;
        Bind(state_.textures[slot], texture);
        return D3D_OK;
    }

    HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) override
    {
        const int slot = SamplerSlot(sampler);
        if (slot < 0 || !texture)
            return D3DERR_INVALIDCALL;
        *texture = state_.textures[slot];
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        Enter(test::Call::SetTextureStageState, "SetTextureStageState(%u, %u, %u)", stage, type,
              value);
        HRESULT injected;
        if (detail::Injected("SetTextureStageState", &injected))
            return injected;
        if (stage >= kMaxTextureStages || !IsStageState(type))
            return D3DERR_INVALIDCALL;
        state_.stageStates[stage][type] = value;
        return D3D_OK;
    }

    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        if (pure_ || !value || stage >= kMaxTextureStages || !IsStageState(type))
            return D3DERR_INVALIDCALL;
        *value = state_.stageStates[stage][type];
        return D3D_OK;
    }

    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        Enter(test::Call::SetSamplerState, "SetSamplerState(%u, %u, %u)", sampler, type, value);
        HRESULT injected;
        if (detail::Injected("SetSamplerState", &injected))
            return injected;
        const int slot = SamplerSlot(sampler);
        // Sampler state type 0 does not exist and is refused, as is anything at or past
        // kSamplerStateCount.
        if (slot < 0 || type == 0 || type >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        state_.samplerStates[slot][type] = value;
        return D3D_OK;
    }

    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        const int slot = SamplerSlot(sampler);
        if (pure_ || !value || slot < 0 || type == 0 || type >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        *value = state_.samplerStates[slot][type];
        return D3D_OK;
    }

    HRESULT SetScissorRect(const RECT* rect) override
    {
        Enter(test::Call::SetScissorRect, "SetScissorRect()");
        HRESULT injected;
        if (detail::Injected("SetScissorRect", &injected))
            return injected;
        // An empty rectangle is allowed; an inverted one is refused.
        if (!rect || rect->left > rect->right || rect->top > rect->bottom)
            return D3DERR_INVALIDCALL;
        state_.scissor = *rect;
        return D3D_OK;
    }

    HRESULT GetScissorRect(RECT* rect) override
    {
        if (!rect)
            return D3DERR_INVALIDCALL;
        *rect = state_.scissor;
        return D3D_OK;
    }

    HRESULT SetSoftwareVertexProcessing(BOOL software) override
    {
        Enter(test::Call::SetSoftwareVertexProcessing, "SetSoftwareVertexProcessing(%d)", software);
        HRESULT injected;
        if (detail::Injected("SetSoftwareVertexProcessing", &injected))
            return injected;
        // Without mixed vertex processing, the only mode allowed is the one the device was created
        // with.
        if (!mixed_ && (software != 0) != software_)
            return D3DERR_INVALIDCALL;
        state_.softwareVertexProcessing = software ? 1 : 0;
        return D3D_OK;
    }

    BOOL GetSoftwareVertexProcessing() override { return state_.softwareVertexProcessing; }

    HRESULT SetNPatchMode(float segments) override
    {
        Enter(test::Call::SetNPatchMode, "SetNPatchMode(%g)", double(segments));
        HRESULT injected;
        if (detail::Injected("SetNPatchMode", &injected))
            return injected;
        if (segments < 0.0f)
            return D3DERR_INVALIDCALL;
        state_.nPatchSegments = segments;
        return D3D_OK;
    }

    float GetNPatchMode() override { return state_.nPatchSegments; }

    // ------------------------------------------------------------ drawing

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT primitives) override
    {
        Enter(test::Call::DrawPrimitive, "DrawPrimitive(%u, %u, %u)", type, start, primitives);
        HRESULT injected;
        if (detail::Injected("DrawPrimitive", &injected))
            return injected;
        bool valid = false;
        // Checks run in this order: the type is known, a scene is open, there is vertex input, the
        // count is within MaxPrimitiveCount, stream 0 is bound with a stride, then the vertices
        // fit.
        const UINT vertices = VerticesOf(type, primitives, &valid);
        if (!valid || !CanDraw(primitives))
            return D3DERR_INVALIDCALL;
        // From the start vertex: start 10 with 2 triangles needs 16 vertices of stream 0.
        if (!StreamHolds(uint64_t(start) + vertices))
            return D3DERR_INVALIDCALL;
        // Recorded in the state before the back end draws, so tests see the draw in both modes.
        Drew(test::Call::DrawPrimitive, type, primitives, start, 0, 0);
        if (backend)
        {
            // DrawOf refills the one reused DrawInput with what the state binds now.
            detail::DrawInput& in = DrawOf(type, primitives, vertices);
            in.startVertex = start;
            backend->Draw(in);
        }
        return D3D_OK;
    }

    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex,
                                 UINT numVertices, UINT startIndex, UINT primitives) override
    {
        Enter(test::Call::DrawIndexedPrimitive, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)",
              type, baseVertex, minIndex, numVertices, startIndex, primitives);
        HRESULT injected;
        if (detail::Injected("DrawIndexedPrimitive", &injected))
            return injected;
        bool valid = false;
        // For an indexed draw this is the number of indices read.
        const UINT count = VerticesOf(type, primitives, &valid);
        if (!valid || !CanDraw(primitives) || !state_.indices)
            return D3DERR_INVALIDCALL;
        auto* indices = static_cast<IndexBuffer*>(state_.indices);
        // Index size in bytes, from the bound buffer's format.
        const UINT size = indices->desc.Format == D3DFMT_INDEX16 ? 2 : 4;
        // The read must stay inside the index buffer: startIndex 6 plus 6 indices of 2 bytes needs
        // 24 bytes.
        if ((uint64_t(startIndex) + count) * size > indices->data.bytes.size())
            return D3DERR_INVALIDCALL;
        // The first vertex used is baseVertex plus minIndex; a negative sum or a range past stream
        // 0's end is refused.
        const int64_t first = int64_t(baseVertex) + minIndex;
        if (first < 0 || !StreamHolds(uint64_t(first) + numVertices))
            return D3DERR_INVALIDCALL;
        // Every index must fall inside the range the call declares.
        const uint8_t* bytes = indices->data.bytes.data() + size_t(startIndex) * size;
        for (UINT i = 0; i < count; ++i)
        {
            uint32_t index;
            if (size == 2)
            {
                uint16_t v;
                std::memcpy(&v, bytes + i * 2, 2);
                index = v;
            }
            else
                std::memcpy(&index, bytes + size_t(i) * 4, 4);
            // Each index must satisfy minIndex <= index < minIndex + numVertices; with minIndex 10
            // and numVertices 4, 9 and 14 are refused. The subtraction form avoids overflow.
            if (index < minIndex || index - minIndex >= numVertices)
                return D3DERR_INVALIDCALL;
        }
        Drew(test::Call::DrawIndexedPrimitive, type, primitives, minIndex, startIndex, baseVertex);
        if (backend)
        {
            detail::DrawInput& in = DrawOf(type, primitives, count);
            in.indexed = true;
            in.indices = &indices->data;
            in.indexFormat = indices->desc.Format;
            // For an indexed draw startVertex carries the first index, as DrawInput says.
            in.startVertex = startIndex;
            in.baseVertex = baseVertex;
            in.minIndex = minIndex;
            in.numVertices = numVertices;
            backend->Draw(in);
        }
        return D3D_OK;
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices,
                            UINT stride) override
    {
        Enter(test::Call::DrawPrimitiveUP, "DrawPrimitiveUP(%u, %u, %u)", type, primitives, stride);
        HRESULT injected;
        if (detail::Injected("DrawPrimitiveUP", &injected))
            return injected;
        bool valid = false;
        const UINT count = VerticesOf(type, primitives, &valid);
        // A user-memory draw needs no bound stream, but needs data, a stride and the same scene
        // and input checks.
        if (!valid || !vertices || stride == 0 || !CanDrawWithoutStream(primitives))
            return D3DERR_INVALIDCALL;
        // The back end draws before streams are unbound, while the DrawInput still reflects the
        // state of the call.
        if (backend)
        {
            detail::DrawInput& in = DrawOf(type, primitives, count);
            in.userVertices = vertices;
            in.userStride = stride;
            backend->Draw(in);
        }
        // After a user-memory draw, stream 0 and the index buffer are unbound and stream 0's
        // offset and stride zeroed, so the next ordinary draw must set them again.
        UnbindUserStreams();
        Drew(test::Call::DrawPrimitiveUP, type, primitives, 0, 0, 0);
        return D3D_OK;
    }

    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitives, const void* indices, D3DFORMAT format,
                                   const void* vertices, UINT stride) override
    {
        Enter(test::Call::DrawIndexedPrimitiveUP, "DrawIndexedPrimitiveUP(%u, %u, %u, %u)", type,
              minIndex, numVertices, primitives);
        HRESULT injected;
        if (detail::Injected("DrawIndexedPrimitiveUP", &injected))
            return injected;
        bool valid = false;
        const UINT count = VerticesOf(type, primitives, &valid);
        if (!valid || !indices || !vertices || stride == 0 ||
            (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
            !CanDrawWithoutStream(primitives))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i)
        {
            // Indices are read straight from the caller's memory, with the same range rule as
            // DrawIndexedPrimitive.
            const uint32_t index = format == D3DFMT_INDEX16
                                       ? static_cast<const uint16_t*>(indices)[i]
                                       : static_cast<const uint32_t*>(indices)[i];
            if (index < minIndex || index - minIndex >= numVertices)
                return D3DERR_INVALIDCALL;
        }
        if (backend)
        {
            detail::DrawInput& in = DrawOf(type, primitives, count);
            in.indexed = true;
            in.userVertices = vertices;
            in.userStride = stride;
            in.userIndices = indices;
            in.indexFormat = format;
            in.minIndex = minIndex;
            in.numVertices = numVertices;
            backend->Draw(in);
        }
        UnbindUserStreams();
        Drew(test::Call::DrawIndexedPrimitiveUP, type, primitives, minIndex, 0, 0);
        return D3D_OK;
    }

    // ------------------------------------------------------------ vertex input

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** out) override
    {
        Enter(test::Call::CreateVertexDeclaration, "CreateVertexDeclaration()");
        HRESULT injected;
        if (detail::Injected("CreateVertexDeclaration", &injected))
            return injected;
        if (!elements || !out)
            return D3DERR_INVALIDCALL;
        std::vector<D3DVERTEXELEMENT9> list;
        // A rejected declaration creates nothing.
        if (!ReadDeclaration(elements, &list))
            return D3DERR_INVALIDCALL;
        *out = Register(new Declaration(this, std::move(list)));
        return D3D_OK;
    }

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override
    {
        Enter(test::Call::SetVertexDeclaration, "SetVertexDeclaration(%p)", (void*)declaration);
        HRESULT injected;
        if (detail::Injected("SetVertexDeclaration", &injected))
            return injected;
        if (declaration && !Own<Declaration>(declaration))
            return D3DERR_INVALIDCALL;
        // Setting a null declaration keeps the FVF as it is.
        Bind(state_.declaration, declaration);
        // A declaration replaces the vertex format.
        if (declaration)
            state_.fvf = 0;
        return D3D_OK;
    }

    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override
    {
        if (!declaration)
            return D3DERR_INVALIDCALL;
        *declaration = state_.declaration;
        if (*declaration)
            (*declaration)->AddRef();
        return D3D_OK;
    }

    HRESULT SetFVF(DWORD fvf) override
    {
        Enter(test::Call::SetFVF, "SetFVF(0x%x)", fvf);
        HRESULT injected;
        if (detail::Injected("SetFVF", &injected))
            return injected;
        if (!IsValidFVF(fvf))
            return D3DERR_INVALIDCALL;
        // SetFVF(0) leaves any declaration bound.
        state_.fvf = fvf;
        // A vertex format replaces the declaration.
        if (fvf != 0)
            Bind(state_.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
        return D3D_OK;
    }

    HRESULT GetFVF(DWORD* fvf) override
    {
        if (!fvf)
            return D3DERR_INVALIDCALL;
        *fvf = state_.fvf;
        return D3D_OK;
    }

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override
    {
        Enter(test::Call::SetStreamSource, "SetStreamSource(%u, %p, %u, %u)", stream, (void*)buffer,
              offset, stride);
        HRESULT injected;
        if (detail::Injected("SetStreamSource", &injected))
            return injected;
        // At most 16 streams and the cap's count; a non-zero offset needs the stream offset cap
        // and must be a multiple of 4 bytes, e.g. 12 is accepted and 10 refused.
        if (stream >= 16 || stream >= setup_.caps.MaxStreams ||
            stride > setup_.caps.MaxStreamStride ||
            (offset != 0 && !(setup_.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) || (offset % 4))
            return D3DERR_INVALIDCALL;
        if (buffer && !Own<VertexBuffer>(buffer))
            return D3DERR_INVALIDCALL;
        Bind(state_.streams[stream].buffer, buffer);
        state_.streams[stream].offset = offset;
        state_.streams[stream].stride = stride;
        return D3D_OK;
    }

    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override
    {
        if (stream >= 16 || !buffer || !offset || !stride)
            return D3DERR_INVALIDCALL;
        *buffer = state_.streams[stream].buffer;
        if (*buffer)
            (*buffer)->AddRef();
        *offset = state_.streams[stream].offset;
        *stride = state_.streams[stream].stride;
        return D3D_OK;
    }

    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override
    {
        Enter(test::Call::SetIndices, "SetIndices(%p)", (void*)indices);
        HRESULT injected;
        if (detail::Injected("SetIndices", &injected))
            return injected;
        if (indices && !Own<IndexBuffer>(indices))
            return D3DERR_INVALIDCALL;
        Bind(state_.indices, indices);
        return D3D_OK;
    }

    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override
    {
        if (!indices)
            return D3DERR_INVALIDCALL;
        *indices = state_.indices;
        if (*indices)
            (*indices)->AddRef();
        return D3D_OK;
    }

    // ------------------------------------------------------------ shaders

    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) override
    {
        Enter(test::Call::CreateVertexShader, "CreateVertexShader()");
        HRESULT injected;
        if (detail::Injected("CreateVertexShader", &injected))
            return injected;
        std::vector<DWORD> tokens;
        // Software or mixed vertex processing accepts up to vertex shader 3.0, whatever the
        // hardware caps say.
        const DWORD highest =
            (software_ || mixed_) ? D3DVS_VERSION(3, 0) : setup_.caps.VertexShaderVersion;
        // 0xFFFE0000 is the vertex shader kind of the version token; ReadShader also copies the
        // tokens up to the end token.
        if (!out || !ReadShader(function, 0xFFFE0000u, highest, &tokens))
            return D3DERR_INVALIDCALL;
        *out = Register(new VertexShader(this, std::move(tokens)));
        return D3D_OK;
    }

    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        Enter(test::Call::SetVertexShader, "SetVertexShader(%p)", (void*)shader);
        HRESULT injected;
        if (detail::Injected("SetVertexShader", &injected))
            return injected;
        if (shader && !Own<VertexShader>(shader))
            return D3DERR_INVALIDCALL;
        Bind(state_.vertexShader, shader);
        return D3D_OK;
    }

    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override
    {
        if (!shader)
            return D3DERR_INVALIDCALL;
        *shader = state_.vertexShader;
        if (*shader)
            (*shader)->AddRef();
        return D3D_OK;
    }

    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) override
    {
        Enter(test::Call::CreatePixelShader, "CreatePixelShader()");
        HRESULT injected;
        if (detail::Injected("CreatePixelShader", &injected))
            return injected;
        std::vector<DWORD> tokens;
        // Pixel shaders are limited to the caps' version with the pixel shader kind 0xFFFF0000.
        if (!out || !ReadShader(function, 0xFFFF0000u, setup_.caps.PixelShaderVersion, &tokens))
            return D3DERR_INVALIDCALL;
        *out = Register(new PixelShader(this, std::move(tokens)));
        return D3D_OK;
    }

    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        Enter(test::Call::SetPixelShader, "SetPixelShader(%p)", (void*)shader);
        HRESULT injected;
        if (detail::Injected("SetPixelShader", &injected))
            return injected;
        if (shader && !Own<PixelShader>(shader))
            return D3DERR_INVALIDCALL;
        Bind(state_.pixelShader, shader);
        return D3D_OK;
    }

    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override
    {
        if (!shader)
            return D3DERR_INVALIDCALL;
        *shader = state_.pixelShader;
        if (*shader)
            (*shader)->AddRef();
        return D3D_OK;
    }

// Makes the Set and Get pair for one constant bank: WIDTH values per register (4 for float and
// int, 1 for BOOL), so 3 float registers copy 48 bytes. LIMIT is the bank's register count,
// checked by Fits.
#define STANDIN_CONSTANTS(STAGE, KIND, TYPE, WIDTH, LIMIT, ARRAY)                                  \
    HRESULT Set##STAGE##ShaderConstant##KIND(UINT start, const TYPE* data, UINT count) override    \
    {                                                                                              \
        Enter(test::Call::Set##STAGE##ShaderConstant##KIND,                                        \
              "Set" #STAGE "ShaderConstant" #KIND "(%u, %u)", start, count);                       \
        HRESULT injected;                                                                          \
        if (detail::Injected("Set" #STAGE "ShaderConstant" #KIND, &injected))                      \
            return injected;                                                                       \
        if (!data || !Fits(start, count, LIMIT))                                                   \
            return D3DERR_INVALIDCALL;                                                             \
        std::memcpy(&state_.ARRAY[start], data, sizeof(TYPE) * WIDTH * count);                     \
        return D3D_OK;                                                                             \
    }                                                                                              \
    HRESULT Get##STAGE##ShaderConstant##KIND(UINT start, TYPE* data, UINT count) override          \
    {                                                                                              \
        if (pure_ || !data || !Fits(start, count, LIMIT))                                          \
            return D3DERR_INVALIDCALL;                                                             \
        std::memcpy(data, &state_.ARRAY[start], sizeof(TYPE) * WIDTH * count);                     \
        return D3D_OK;                                                                             \
    }

    // The vertex float limit follows VertexFloatRegisters at the time of the call, so it changes
    // when software vertex processing is switched.
    STANDIN_CONSTANTS(Vertex, F, float, 4, VertexFloatRegisters(), vertexConstF)
    STANDIN_CONSTANTS(Vertex, I, int, 4, 16, vertexConstI)
    STANDIN_CONSTANTS(Vertex, B, BOOL, 1, 16, vertexConstB)
    STANDIN_CONSTANTS(Pixel, F, float, 4, PixelFloatRegisters(), pixelConstF)
    STANDIN_CONSTANTS(Pixel, I, int, 4, 16, pixelConstI)
    STANDIN_CONSTANTS(Pixel, B, BOOL, 1, 16, pixelConstB)
#undef STANDIN_CONSTANTS

    // ------------------------------------------------------------ for the objects and tests

    void Unregister(Tracked* object)
    {
        // Called as a standalone object is deleted, so Reset no longer looks at it.
        live_.erase(object);
    }

    // Public so the test functions below can read and change it.
    test::DeviceState state_;
    // Declared first so that it goes last: the objects' GPU copies go back to it.
    std::unique_ptr<detail::Backend> backend;
    // Filled by Enter only while logOn_ is set; tests turn it on and read or clear it.
    std::vector<std::string> log_;
    bool logOn_ = false;
    Lost lost_ = Lost::No;
    D3DPRESENT_PARAMETERS present_;

private:
    // Highest light index plus one that SetLight and LightEnable accept.
    static constexpr DWORD kMaxLights = 4096;

    // A null surface gives an empty SurfaceRef, which tests false.
    static SurfaceRef SurfaceOf(IDirect3DSurface9* surface)
    {
        return surface ? static_cast<Surface*>(surface)->gpu : SurfaceRef{};
    }

    // A null rectangle stands for the whole surface.
    static RECT WholeOr(Surface* surface, const RECT* rect)
    {
        return rect ? *rect : RECT{0, 0, LONG(surface->image.width), LONG(surface->image.height)};
    }

    // The draw as the back end takes it, with what the state binds.
    detail::DrawInput& DrawOf(D3DPRIMITIVETYPE type, UINT primitives, UINT count)
    {
        // Reassigning a fresh DrawInput clears every field of the last draw before this one is
        // filled in.
        detail::DrawInput& in = drawInput_;
        in = detail::DrawInput{};
        in.state = &state_;
        in.type = type;
        in.primitives = primitives;
        in.vertexCount = count;
        // The slot holds the base texture interface, so a cross-cast through dynamic_cast reaches
        // the TextureGpu part of any texture type.
        for (UINT i = 0; i < kSamplerSlots; ++i)
            if (state_.textures[i])
                in.textures[i] = &dynamic_cast<TextureGpu*>(state_.textures[i])->gpuRes;
        if (state_.declaration)
            in.declaration = &static_cast<Declaration*>(state_.declaration)->elements;
        if (state_.vertexShader)
            in.vertexShader = &static_cast<VertexShader*>(state_.vertexShader)->code;
        if (state_.pixelShader)
            in.pixelShader = &static_cast<PixelShader*>(state_.pixelShader)->code;
        for (UINT i = 0; i < 16; ++i)
            if (state_.streams[i].buffer)
                in.streams[i] = &static_cast<VertexBuffer*>(state_.streams[i].buffer)->data;
        for (int i = 0; i < 4; ++i)
            in.targets[i] = SurfaceOf(state_.renderTargets[i]);
        in.depth = SurfaceOf(state_.depthStencil);
        return in;
    }

    // Reused by each draw and clear; the back end gets a reference that holds only during its
    // call.
    detail::DrawInput drawInput_;
    detail::ClearInput clearInput_;

    template <class T>
    T* Register(T* object)
    {
        // A new object starts with one external reference and takes the device reference that
        // HoldOwner would give a standalone object at 0 to 1.
        object->ext = 1;
        live_.insert(object);
        AddRef();
        return object;
    }

    // A plain or cube texture of this device (volumes are not updated).
    TextureGpu* UpdatableTexture(IDirect3DBaseTexture9* texture)
    {
        if (Texture* plain = Own<Texture>(texture))
            return plain;
        if (CubeTexture* cube = Own<CubeTexture>(texture))
            return cube;
        return nullptr;
    }

    // The stand-in object behind an interface, when it is one of this
    // device's; null for anything else.
    template <class T, class I>
    T* Own(I* object)
    {
        // Null for a null object, an object of a different class, or one of another device.
        T* own = dynamic_cast<T*>(object);
        return own && own->device == this ? own : nullptr;
    }

    // Replaces a binding: the new object gains an internal reference, the
    // old one loses it.
    template <class I>
    void Bind(I*& slot, I* object)
    {
        // Rebinding the same object changes no counts.
        if (slot == object)
            return;
        // The new object gains its reference before the old one loses its own: when both are
        // levels of one texture, the texture's count never reaches 0 in between.
        if (object)
            dynamic_cast<Tracked*>(object)->IntAdd();
        I* old = slot;
        slot = object;
        // The release may delete the old object, so the slot is already changed.
        if (old)
            dynamic_cast<Tracked*>(old)->IntRelease();
    }

    // Every binding goes to null; the casts give Bind the slot's type to deduce.
    void UnbindAll()
    {
        for (auto*& t : state_.textures)
            Bind(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
        for (auto& s : state_.streams)
            Bind(s.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
        Bind(state_.indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
        Bind(state_.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
        Bind(state_.vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
        Bind(state_.pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
        for (auto*& t : state_.renderTargets)
            Bind(t, static_cast<IDirect3DSurface9*>(nullptr));
        Bind(state_.depthStencil, static_cast<IDirect3DSurface9*>(nullptr));
    }

    // What DrawPrimitiveUP and DrawIndexedPrimitiveUP leave behind.
    void UnbindUserStreams()
    {
        Bind(state_.streams[0].buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
        state_.streams[0].offset = 0;
        state_.streams[0].stride = 0;
        Bind(state_.indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    }

    void Enter(test::Call call, const char* format, ...)
    {
        // Every logged call is counted even while the log is off.
        ++state_.calls[int(call)];
        if (!logOn_)
            return;
        // vsnprintf cuts a longer line to 255 characters.
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        log_.emplace_back(line);
    }

    template <class Out>
    HRESULT CheckCreate(const char* method, Out** out, void* shared, D3DPOOL pool)
    {
        HRESULT injected;
        if (detail::Injected(method, &injected))
            return injected;
        // Shared handles are refused, and pools past scratch are out of range.
        if (!out || shared || pool > D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        // Only default-pool creation fails while lost (or not reset); other pools still work.
        if (pool == D3DPOOL_DEFAULT && lost_ != Lost::No)
            return D3DERR_DEVICELOST;
        return D3D_OK;
    }

    bool CheckTexture(UINT width, UINT height, UINT depth, UINT* levels, DWORD usage,
                      D3DFORMAT format, D3DPOOL pool)
    {
        const D3DCAPS9& caps = setup_.caps;
        // Zero or unknown sizes and formats, and sizes over the caps' limits, are refused.
        if (width == 0 || height == 0 || FormatBitsPerPixel(format) == 0 ||
            width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
            return false;
        if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
            return false;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) && !IsDepthFormat(format))
            return false;
        if ((usage & D3DUSAGE_DYNAMIC) &&
            (pool == D3DPOOL_MANAGED || !(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES)))
            return false;
        // With the power-of-two cap and no conditional exception, a width like 96 is refused: 96 &
        // 95 is 64, not 0.
        if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
            !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
            ((width & (width - 1)) || (height & (height - 1))))
            return false;
        const UINT full = FullChain(width, height, depth);
        if (usage & D3DUSAGE_AUTOGENMIPMAP)
        {
            if (*levels > 1)
                return false;
            *levels = 1;
        }
        else if (*levels == 0)
            *levels = full;
        else if (*levels > full)
            return false;
        return true;
    }

    // Only the listed usage bits are allowed, and dynamic buffers cannot be managed.
    static bool CheckBufferUsage(DWORD usage, D3DPOOL pool)
    {
        const DWORD allowed = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                              D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES |
                              D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;
        if (usage & ~allowed)
            return false;
        return !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
    }

    // The depth formats the device was set up to offer.
    bool DepthOffered(D3DFORMAT format) const
    {
        return std::find(setup_.depthFormats.begin(), setup_.depthFormats.end(), format) !=
               setup_.depthFormats.end();
    }

    // Only these two depth formats can be locked.
    static bool DepthLockable(D3DFORMAT format)
    {
        return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    }

    // Stencil bits per depth format; 0 for formats without stencil, which Clear uses to refuse a
    // stencil clear.
    static UINT StencilBits(D3DFORMAT format)
    {
        switch (format)
        {
        case D3DFMT_D24S8:
        case D3DFMT_D24FS8: return 8;
        case D3DFMT_D24X4S4: return 4;
        case D3DFMT_D15S1: return 1;
        default: return 0;
        }
    }

    // Makes the implicit back buffer and, when asked, the depth buffer from present_. Neither is
    // standalone and neither has a container, so handing one out holds the device.
    void MakeImplicitSurfaces()
    {
        D3DSURFACE_DESC desc =
            LevelDesc(present_.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET,
                      D3DPOOL_DEFAULT, present_.BackBufferWidth, present_.BackBufferHeight);
        desc.MultiSampleType = present_.MultiSampleType;
        desc.MultiSampleQuality = present_.MultiSampleQuality;
        // Replacing the unique_ptr deletes the old back buffer; callers unbind it first.
        backBuffer_ = std::make_unique<Surface>(
            this, nullptr, false, desc, (present_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
        depth_.reset();
        // Without an automatic depth buffer, depth_ stays null and SetDefaults binds no depth
        // surface.
        if (present_.EnableAutoDepthStencil)
        {
            D3DSURFACE_DESC d =
                LevelDesc(present_.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                          D3DPOOL_DEFAULT, present_.BackBufferWidth, present_.BackBufferHeight);
            d.MultiSampleType = present_.MultiSampleType;
            d.MultiSampleQuality = present_.MultiSampleQuality;
            depth_ = std::make_unique<Surface>(this, nullptr, false, d,
                                               DepthLockable(present_.AutoDepthStencilFormat));
        }
    }

    // Every state as a new device (or a reset) has it.
    void SetDefaults()
    {
        test::DeviceState& s = state_;
        // Every render state starts at 0 and only those with another default are set after.
        std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
        DWORD* rs = s.renderStates;
        // Depth testing is on only when an automatic depth buffer exists.
        rs[D3DRS_ZENABLE] = present_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
        rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
        rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
        rs[D3DRS_ZWRITEENABLE] = 1;
        rs[D3DRS_LASTPIXEL] = 1;
        rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
        rs[D3DRS_CULLMODE] = D3DCULL_CCW;
        rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
        rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
        // Float render states are stored as the float's bit pattern, as SetRenderState receives
        // them.
        rs[D3DRS_FOGEND] = FloatBits(1.0f);
        rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
        rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
        rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
        rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
        rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
        rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
        rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
        rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        rs[D3DRS_CLIPPING] = 1;
        rs[D3DRS_LIGHTING] = 1;
        rs[D3DRS_COLORVERTEX] = 1;
        rs[D3DRS_LOCALVIEWER] = 1;
        rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
        rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
        rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
        rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
        rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
        rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
        rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
        rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
        rs[D3DRS_COLORWRITEENABLE] = 0xF;
        rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
        rs[D3DRS_POSITIONDEGREE] = 3;
        rs[D3DRS_NORMALDEGREE] = 1;
        rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
        rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
        rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
        rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
        rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
        rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
        rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
        rs[D3DRS_COLORWRITEENABLE1] = 0xF;
        rs[D3DRS_COLORWRITEENABLE2] = 0xF;
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
        rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
        rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
        rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
        rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

        for (UINT stage = 0; stage < kMaxTextureStages; ++stage)
        {
            DWORD* ts = s.stageStates[stage];
            std::fill(ts, ts + kTextureStageStateCount, 0u);
            // Stage 0 modulates the texture with the current colour and takes the texture's alpha;
            // every other stage starts disabled.
            ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            // Each stage reads the texture coordinates of its own number by default.
            ts[D3DTSS_TEXCOORDINDEX] = stage;
            ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
            ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
            ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        }
        for (auto& sampler : s.samplerStates)
        {
            std::fill(sampler, sampler + kSamplerStateCount, 0u);
            sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
            sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
            sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
            sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
            sampler[D3DSAMP_MAXANISOTROPY] = 1;
        }
        // View, projection, every texture matrix and every world matrix start from the same
        // diagonal matrix.
        s.view = s.projection = Identity();
        for (auto& m : s.texture)
            m = Identity();
        for (auto& m : s.world)
            m = Identity();
        s.material = D3DMATERIAL9{};
        s.lights.clear();
        s.lightEnabled.clear();
        lightSet_.clear();
        std::memset(s.clipPlanes, 0, sizeof(s.clipPlanes));
        // Vertex processing goes back to the creation mode.
        s.softwareVertexProcessing = software_ ? 1 : 0;
        s.nPatchSegments = 0;
        s.fvf = 0;
        std::memset(s.vertexConstF, 0, sizeof(s.vertexConstF));
        std::memset(s.vertexConstI, 0, sizeof(s.vertexConstI));
        std::memset(s.vertexConstB, 0, sizeof(s.vertexConstB));
        std::memset(s.pixelConstF, 0, sizeof(s.pixelConstF));
        std::memset(s.pixelConstI, 0, sizeof(s.pixelConstI));
        std::memset(s.pixelConstB, 0, sizeof(s.pixelConstB));
        // Stream buffers are not unbound here: a new device has none, and Reset has already
        // unbound them.
        for (auto& stream : s.streams)
            stream.offset = stream.stride = 0;
        s.inScene = false;
        // The back buffer becomes target 0 and the automatic depth buffer the depth stencil (null
        // when there is none).
        Bind(s.renderTargets[0], static_cast<IDirect3DSurface9*>(backBuffer_.get()));
        Bind(s.depthStencil, static_cast<IDirect3DSurface9*>(depth_.get()));
        // The viewport and scissor cover the whole back buffer, depth 0 to 1.
        s.viewport = {0, 0, present_.BackBufferWidth, present_.BackBufferHeight, 0.0f, 1.0f};
        s.scissor = {0, 0, LONG(present_.BackBufferWidth), LONG(present_.BackBufferHeight)};
    }

    // Keeps the three light vectors the same length, growing all of them to index + 1.
    void GrowLights(DWORD index)
    {
        if (index < lightSet_.size())
            return;
        state_.lights.resize(index + 1);
        state_.lightEnabled.resize(index + 1, 0);
        lightSet_.resize(index + 1, false);
    }

    // Gives the storage for a transform type, or null for one it does not know.
    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE which)
    {
        if (which == D3DTS_VIEW)
            return &state_.view;
        if (which == D3DTS_PROJECTION)
            return &state_.projection;
        if (which >= D3DTS_TEXTURE0 && which <= D3DTS_TEXTURE7)
            return &state_.texture[which - D3DTS_TEXTURE0];
        // World matrices take 256 slots from D3DTS_WORLD on.
        if (which >= D3DTS_WORLD && which < D3DTS_WORLD + 256)
            return &state_.world[which - D3DTS_WORLD];
        return nullptr;
    }

    // The texture stage state types accepted: values outside these ranges are refused.
    static bool IsStageState(D3DTEXTURESTAGESTATETYPE type)
    {
        return (type >= 1 && type <= 11) || (type >= 22 && type <= 24) ||
               (type >= 26 && type <= 28) || type == 32;
    }

    // Checks start + count <= limit without adding: start 250, count 10, limit 256 fails as 10 >
    // 6, and a huge count cannot wrap.
    static bool Fits(UINT start, UINT count, UINT limit)
    {
        return start <= limit && count <= limit - start;
    }

    // Hardware vertex processing takes the caps' count; either way the count is capped at 256.
    UINT VertexFloatRegisters() const
    {
        // Software vertex processing offers the full vertex shader 3.0 file.
        const bool software = state_.softwareVertexProcessing != 0;
        return std::min<UINT>(256, software ? 256 : setup_.caps.MaxVertexShaderConst);
    }

    // Float registers by pixel shader major version: 224 for 3, 32 for 2, 8 for 1, and 0 without
    // pixel shaders.
    UINT PixelFloatRegisters() const
    {
        const DWORD major = D3DSHADER_VERSION_MAJOR(setup_.caps.PixelShaderVersion);
        return major >= 3 ? 224 : major >= 2 ? 32 : major >= 1 ? 8 : 0;
    }

    // Checks the version token against the kind and highest version, then scans for the end token;
    // the code through the end token becomes the shader's tokens.
    bool ReadShader(const DWORD* function, DWORD kind, DWORD highest, std::vector<DWORD>* tokens)
    {
        if (!function)
            return false;
        const DWORD version = function[0];
        // The high half must match the kind on both tokens, and the major.minor half must be
        // non-zero and at most the highest: vs 2.0 (0x0200) passes when 3.0 (0x0300) is allowed.
        if ((version & 0xFFFF0000u) != kind || (highest & 0xFFFF0000u) != kind ||
            (version & 0xFFFF) == 0 || (version & 0xFFFF) > (highest & 0xFFFF))
            return false;
        // From version 2 on, instruction tokens carry their length, so the scan jumps over
        // parameters; for 1.x every token is looked at in turn.
        const bool lengths = D3DSHADER_VERSION_MAJOR(version) >= 2;
        // The runtime reads up to the end token; a stand-in limit keeps a
        // missing end token from running off into memory for ever.
        constexpr size_t kMaxTokens = 1u << 20;
        size_t at = 1;
        while (at < kMaxTokens)
        {
            const DWORD token = function[at];
            // The end token is kept in the copy.
            if (token == D3DSIO_END)
            {
                tokens->assign(function, function + at + 1);
                return true;
            }
            if ((token & 0xFFFF) == D3DSIO_COMMENT)
                at += 1 + ((token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
            else if (lengths)
                at += 1 + ((token & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT);
            else
                ++at;
        }
        return false;
    }

    // Reads elements up to the end marker into list. An empty declaration, a bad field, a
    // half-float type the caps lack, or a repeated usage and index pair is refused.
    bool ReadDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* list)
    {
        const UINT streams = std::min<UINT>(16, setup_.caps.MaxStreams);
        // At most MAXD3DDECLLENGTH elements and then the end marker; without one in reach the
        // declaration is refused.
        for (UINT i = 0; i <= MAXD3DDECLLENGTH; ++i)
        {
            const D3DVERTEXELEMENT9& e = elements[i];
            // Stream 0xFF marks the end element, which must have type UNUSED and follow at least
            // one element.
            if (e.Stream == 0xFF)
            {
                if (e.Type != D3DDECLTYPE_UNUSED || list->empty())
                    return false;
                list->push_back(e);
                return true;
            }
            // Streams past the device's count (at most 16), unknown enum values, and offsets not a
            // multiple of 4 are refused.
            if (e.Stream >= streams || e.Type >= D3DDECLTYPE_UNUSED ||
                e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || e.Usage > D3DDECLUSAGE_SAMPLE ||
                e.UsageIndex > MAXD3DDECLUSAGEINDEX || (e.Offset % 4) != 0)
                return false;
            if ((e.Type == D3DDECLTYPE_FLOAT16_2 &&
                 !(setup_.caps.DeclTypes & D3DDTCAPS_FLOAT16_2)) ||
                (e.Type == D3DDECLTYPE_FLOAT16_4 && !(setup_.caps.DeclTypes & D3DDTCAPS_FLOAT16_4)))
                return false;
            // Two elements with the same usage and usage index are refused, e.g. two TEXCOORD 0.
            for (const D3DVERTEXELEMENT9& earlier : *list)
                if (earlier.Usage == e.Usage && earlier.UsageIndex == e.UsageIndex)
                    return false;
            list->push_back(e);
        }
        return false;
    }

    // A vertex shader, a declaration or a non-zero FVF gives the draw its vertex input.
    bool HasVertexInput() const
    {
        return state_.vertexShader || state_.declaration || state_.fvf != 0;
    }

    // Shared by all draws: a scene must be open and the count within MaxPrimitiveCount.
    bool CanDrawWithoutStream(UINT primitives) const
    {
        return state_.inScene && HasVertexInput() && primitives <= setup_.caps.MaxPrimitiveCount;
    }

    // Stream draws also need a buffer and a non-zero stride on stream 0.
    bool CanDraw(UINT primitives) const
    {
        return CanDrawWithoutStream(primitives) && state_.streams[0].buffer &&
               state_.streams[0].stride != 0;
    }

    // Stream 0 holds `vertices` vertices from its offset on.
    bool StreamHolds(uint64_t vertices) const
    {
        // Only stream 0 is checked. Offset 0, stride 32 and 3 vertices need 96 bytes of the
        // buffer.
        const test::StreamBinding& stream = state_.streams[0];
        auto* buffer = static_cast<VertexBuffer*>(stream.buffer);
        return stream.offset + vertices * stream.stride <= buffer->data.bytes.size();
    }

    // Adds to the drawn count and keeps the last draw's arguments for tests.
    void Drew(test::Call call, D3DPRIMITIVETYPE type, UINT primitives, UINT startVertex,
              UINT startIndex, int baseVertex)
    {
        state_.primitivesDrawn += primitives;
        state_.lastDraw = {call, type, primitives, startVertex, startIndex, baseVertex};
    }

    // A host copy between equal-sized rectangles of two surfaces of the same format, row by row
    // with each surface's own pitch.
    static HRESULT Copy(Surface* from, const RECT* fromRect, Surface* to, const RECT* toRect)
    {
        // Different formats and block formats are refused; nothing is converted.
        if (from->image.format != to->image.format || IsBlockFormat(from->image.format))
            return D3DERR_INVALIDCALL;
        RECT a =
            fromRect ? *fromRect : RECT{0, 0, LONG(from->image.width), LONG(from->image.height)};
        RECT b = toRect ? *toRect : RECT{0, 0, LONG(to->image.width), LONG(to->image.height)};
        size_t fromOffset = 0, toOffset = 0;
        // Both rectangles must pass Image::Offset and have the same width and height.
        if (!from->image.Offset(&a, &fromOffset) || !to->image.Offset(&b, &toOffset) ||
            a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top)
            return D3DERR_INVALIDCALL;
        // A 16x8 region of a 32-bit format copies 8 rows of 64 bytes.
        const size_t rowBytes =
            size_t(a.right - a.left) * (FormatBitsPerPixel(from->image.format) / 8);
        for (LONG row = 0; row < a.bottom - a.top; ++row)
            std::memcpy(to->image.bytes.data() + toOffset + size_t(row) * to->image.pitch,
                        from->image.bytes.data() + fromOffset + size_t(row) * from->image.pitch,
                        rowBytes);
        return D3D_OK;
    }

    // The colour in the bytes of a format (little-endian).
    static uint64_t PackColor(D3DFORMAT format, D3DCOLOR c, UINT* bytes)
    {
        // D3DCOLOR holds ARGB as 8-bit channels, alpha in the top byte.
        const DWORD a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        *bytes = FormatBitsPerPixel(format) / 8;
        switch (format)
        {
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: return (a << 24) | (b << 16) | (g << 8) | r;
        // Channels keep their top bits: a colour with red 0x80, green 0x40, blue 0xC0 packs to
        // 0x8218.
        case D3DFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        case D3DFMT_A8: return a;
        case D3DFMT_L8: return r;
        // The red channel scaled to 0..1, stored as a 4-byte float.
        case D3DFMT_R32F:
        {
            *bytes = 4;
            return FloatBits(float(r) / 255.0f);
        }
        default: return c;
        }
    }

    // Fills the area of a colour image with one packed colour; block formats and formats PackColor
    // sizes at 0 bytes are left as they are.
    static void FillColor(Image& image, const D3DRECT& area, D3DCOLOR color)
    {
        if (IsBlockFormat(image.format))
            return;
        UINT bytes = 0;
        const uint64_t packed = PackColor(image.format, color, &bytes);
        if (bytes == 0)
            return;
        // The area is clipped to the image, so a rect wider than the target is cut at its edge.
        const LONG x1 = std::max<LONG>(area.x1, 0);
        const LONG x2 = std::min<LONG>(area.x2, LONG(image.width));
        const LONG y2 = std::min<LONG>(area.y2, LONG(image.height));
        if (x1 >= x2)
            return;
        // One row of the area is made once and copied to the others: a clear
        // of a full-size target every frame stays a handful of copies.
        std::vector<uint8_t> pattern(size_t(x2 - x1) * bytes);
        // Bytes past the eighth of a texel are written as 0.
        for (size_t at = 0; at < pattern.size(); at += bytes)
            for (UINT i = 0; i < bytes; ++i)
                pattern[at + i] = uint8_t(i < 8 ? (packed >> (8 * i)) : 0);
        for (LONG y = std::max<LONG>(area.y1, 0); y < y2; ++y)
            std::memcpy(image.bytes.data() + size_t(y) * image.pitch + size_t(x1) * bytes,
                        pattern.data(), pattern.size());
    }

    // Writes depth and stencil values into the area of a depth image, keeping any bits the flags
    // do not clear.
    static void FillDepth(Image& image, const D3DRECT& area, DWORD flags, float z, DWORD stencil)
    {
        const bool depth = (flags & D3DCLEAR_ZBUFFER) != 0;
        const bool sten = (flags & D3DCLEAR_STENCIL) != 0;
        // Every format's clear is "keep these bits, set those": worked out
        // once, then applied to each texel.
        uint32_t keep = ~0u, set = 0;
        // Adds one field to the rule: keepBits are the bits outside the field, setBits the new
        // field value.
        auto Clear = [&](bool on, uint32_t keepBits, uint32_t setBits)
        {
            if (!on)
                return;
            keep &= keepBits;
            // Bits of an earlier field outside this one stay set; for D24S8 with both flags, depth
            // then stencil gives keep 0 and set = depth bits | stencil.
            set = (set & keepBits) | setBits;
        };
        switch (image.format)
        {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            // 16-bit depth: z 1.0 gives 65535, z 0.5 gives 32768.
            Clear(depth, 0, uint32_t(std::lround(double(z) * 65535.0)));
            break;
        case D3DFMT_D15S1:
            // 15 bits of depth above a 1-bit stencil.
            Clear(depth, 1, uint32_t(std::lround(double(z) * 32767.0)) << 1);
            Clear(sten, ~1u, stencil & 1);
            break;
        case D3DFMT_D32: Clear(depth, 0, uint32_t(std::llround(double(z) * 4294967295.0))); break;
        case D3DFMT_D32F_LOCKABLE: Clear(depth, 0, FloatBits(z)); break;
        case D3DFMT_D24FS8:
            // The float depth with its low 8 bits dropped keeps the top 24 bits; stencil takes the
            // low byte.
            Clear(depth, 0xFF, FloatBits(z) & 0xFFFFFF00u);
            Clear(sten, ~0xFFu, stencil & 0xFF);
            break;
        default: // D24S8, D24X8, D24X4S4: depth in the high 24 bits
        {
            // z 0.5 gives 8388608 shifted left by 8, which is 0x80000000; a depth-only clear keeps
            // the low byte.
            Clear(depth, 0xFF, uint32_t(std::lround(double(z) * 16777215.0)) << 8);
            const uint32_t mask = image.format == D3DFMT_D24X4S4 ? 0xF : 0xFF;
            Clear(sten, ~mask, stencil & mask);
            break;
        }
        }
        const LONG x1 = std::max<LONG>(area.x1, 0);
        const LONG x2 = std::min<LONG>(area.x2, LONG(image.width));
        const LONG y2 = std::min<LONG>(area.y2, LONG(image.height));
        const UINT bytes = FormatBitsPerPixel(image.format) / 8;
        if (x1 >= x2)
            return;
        if (keep == 0)
        {
            // Nothing of the old texels stays: one row, copied.
            std::vector<uint8_t> pattern(size_t(x2 - x1) * bytes);
            for (size_t at = 0; at < pattern.size(); at += bytes)
                std::memcpy(&pattern[at], &set, bytes);
            for (LONG y = std::max<LONG>(area.y1, 0); y < y2; ++y)
                std::memcpy(image.bytes.data() + size_t(y) * image.pitch + size_t(x1) * bytes,
                            pattern.data(), pattern.size());
            return;
        }
        // Some old bits stay, so each texel is read, masked and written back.
        for (LONG y = std::max<LONG>(area.y1, 0); y < y2; ++y)
            for (LONG x = x1; x < x2; ++x)
            {
                uint8_t* at = image.bytes.data() + size_t(y) * image.pitch + size_t(x) * bytes;
                uint32_t v = 0;
                std::memcpy(&v, at, bytes);
                v = (v & keep) | set;
                std::memcpy(at, &v, bytes);
            }
    }

    // The adapter, caps, formats and windows the device was made with; fixed for its life.
    detail::DeviceSetup setup_;
    // Starts at 1: the creator holds the first reference.
    std::atomic<ULONG> refs_{1};
    bool software_ = false;
    bool mixed_ = false;
    bool pure_ = false;
    // The implicit surfaces are owned here, not by their counts; Reset and the destructor replace
    // or free them.
    std::unique_ptr<Surface> backBuffer_;
    std::unique_ptr<Surface> depth_;
    // Standalone objects of this device still alive; Reset looks through them for default-pool
    // references.
    std::unordered_set<Tracked*> live_;
    // Which light indices have been set, growing with state_.lights.
    std::vector<bool> lightSet_;
};

void Surface::BringBack()
{
    // Reads back only when the GPU drew after the last read-back and a back end runs; otherwise
    // the host bytes already hold the truth.
    if (image.gpuNewer && device->backend)
        device->backend->ReadBack(gpu);
}

// ---------------------------------------------------------------- counting

Tracked::Tracked(Device* device, Tracked* container, bool standalone, D3DPOOL pool, DWORD usage)
    : device(device), container(container), standalone(standalone), pool(pool), usage(usage)
{
    // Only standalone objects count as live COM objects.
    if (standalone)
        ++detail::g_liveComObjects;
}

ULONG Tracked::ExtAdd()
{
    if (++ext == 1)
        HoldOwner();
    return ext;
}

ULONG Tracked::ExtRelease()
{
    if (ext == 0)
    {
        std::fprintf(stderr, "d3d9 stand-in: object released more often than referenced\n");
        std::abort();
    }
    const ULONG left = --ext;
    if (left == 0)
    {
        if (standalone && intr == 0)
            Die();
        else
            DropOwner();
    }
    return left;
}

void Tracked::IntAdd()
{
    ++intr;
    if (container)
        container->IntAdd();
}

void Tracked::IntRelease()
{
    Tracked* holder = container;
    --intr;
    if (standalone && intr == 0 && ext == 0)
    {
        // Its device reference went with its last external one.
        device->Unregister(this);
        delete this;
        --detail::g_liveComObjects;
    }
    if (holder)
        holder->IntRelease();
}

HRESULT Tracked::GiveDevice(IDirect3DDevice9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

void Tracked::HoldOwner()
{
    if (standalone)
        device->AddRef();
    else if (container)
        container->Self()->AddRef();
    else
        device->AddRef();
}

void Tracked::DropOwner()
{
    if (standalone)
        device->Release();
    else if (container)
        container->Self()->Release();
    else
        device->Release();
}

// The device is saved before deletion because this object's fields go with it; the device
// reference is released last, so the device may be deleted only after the object is gone.
void Tracked::Die()
{
    Device* owner = device;
    owner->Unregister(this);
    delete this;
    --detail::g_liveComObjects;
    owner->Release();
}

// Assumes the interface is one of these devices.
Device& Of(IDirect3DDevice9* device)
{
    return *static_cast<Device*>(device);
}

} // namespace

namespace detail
{

// The live COM object count across the process, read by LiveComObjects.
std::atomic<int> g_liveComObjects{0};

// The caller gets the device's first reference.
IDirect3DDevice9* MakeDevice(const DeviceSetup& setup, const D3DPRESENT_PARAMETERS& parameters)
{
    return new Device(setup, parameters);
}

} // namespace detail

namespace test
{

// Names in the order of the Call enum, checked against Call::Count at compile time.
const char* CallName(Call call)
{
    static const char* const kNames[] = {"TestCooperativeLevel",
                                         "Reset",
                                         "Present",
                                         "GetBackBuffer",
                                         "CreateTexture",
                                         "CreateVolumeTexture",
                                         "CreateCubeTexture",
                                         "CreateVertexBuffer",
                                         "CreateIndexBuffer",
                                         "CreateRenderTarget",
                                         "CreateDepthStencilSurface",
                                         "CreateOffscreenPlainSurface",
                                         "StretchRect",
                                         "GetRenderTargetData",
                                         "UpdateTexture",
                                         "SetRenderTarget",
                                         "SetDepthStencilSurface",
                                         "BeginScene",
                                         "EndScene",
                                         "Clear",
                                         "SetTransform",
                                         "SetViewport",
                                         "SetMaterial",
                                         "SetLight",
                                         "LightEnable",
                                         "SetClipPlane",
                                         "SetRenderState",
                                         "SetTexture",
                                         "SetTextureStageState",
                                         "SetSamplerState",
                                         "SetScissorRect",
                                         "SetSoftwareVertexProcessing",
                                         "SetNPatchMode",
                                         "DrawPrimitive",
                                         "DrawIndexedPrimitive",
                                         "DrawPrimitiveUP",
                                         "DrawIndexedPrimitiveUP",
                                         "CreateVertexDeclaration",
                                         "SetVertexDeclaration",
                                         "SetFVF",
                                         "CreateVertexShader",
                                         "SetVertexShader",
                                         "SetVertexShaderConstantF",
                                         "SetVertexShaderConstantI",
                                         "SetVertexShaderConstantB",
                                         "SetStreamSource",
                                         "SetIndices",
                                         "CreatePixelShader",
                                         "SetPixelShader",
                                         "SetPixelShaderConstantF",
                                         "SetPixelShaderConstantI",
                                         "SetPixelShaderConstantB"};
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(Call::Count));
    const int i = int(call);
    // An out-of-range call gives an empty name.
    return i >= 0 && i < int(Call::Count) ? kNames[i] : "";
}

const DeviceState& State(IDirect3DDevice9* device)
{
    return Of(device).state_;
}

uint64_t Calls(IDirect3DDevice9* device, Call call)
{
    return Of(device).state_.calls[int(call)];
}

// Clears the call counts, primitives drawn and presents; resets and the last draw stay.
void ResetCounters(IDirect3DDevice9* device)
{
    DeviceState& s = Of(device).state_;
    std::fill(std::begin(s.calls), std::end(s.calls), 0);
    s.primitivesDrawn = 0;
    s.presents = 0;
}

void SetCallLog(IDirect3DDevice9* device, bool on)
{
    Of(device).logOn_ = on;
}

const std::vector<std::string>& CallLog(IDirect3DDevice9* device)
{
    return Of(device).log_;
}

void ClearCallLog(IDirect3DDevice9* device)
{
    Of(device).log_.clear();
}

void LoseDevice(IDirect3DDevice9* device)
{
    Of(device).lost_ = Lost::Lost;
}

// Moves only a lost device on to NotReset, so Reset can succeed; any other state is unchanged.
void MakeResettable(IDirect3DDevice9* device)
{
    if (Of(device).lost_ == Lost::Lost)
        Of(device).lost_ = Lost::NotReset;
}

D3DPRESENT_PARAMETERS PresentParameters(IDirect3DDevice9* device)
{
    return Of(device).present_;
}

// Brings back the GPU's drawing first, so tests read what was drawn.
const std::vector<uint8_t>& SurfaceBytes(IDirect3DSurface9* surface, UINT* pitch)
{
    auto* s = static_cast<Surface*>(surface);
    s->BringBack();
    if (pitch)
        *pitch = s->image.pitch;
    return s->image.bytes;
}

int LiveComObjects()
{
    return detail::g_liveComObjects.load();
}

ULONG RefCount(win32::IUnknown* object)
{
    if (auto* tracked = dynamic_cast<Tracked*>(object))
        return tracked->ext;
    const ULONG count = object->AddRef();
    object->Release();
    return count - 1;
}

} // namespace test
} // namespace d3d9

namespace d3d9::test
{
// True when a drawing back end runs, false in the state-only mode.
bool Draws(IDirect3DDevice9* device)
{
    return Of(device).backend != nullptr;
}
} // namespace d3d9::test
