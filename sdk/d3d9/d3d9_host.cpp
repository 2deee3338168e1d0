// Host memory of the device's resources.
#include <algorithm>

#include "sdk/d3d9/d3d9_backend.h"

namespace d3d9::detail
{

// Block formats store 4x4 texel blocks of 8 bytes (DXT1) or 16 bytes, so one pitch covers four
// texel rows. A DXT1 image 10 wide and 6 high gets pitch 3 * 8 = 24 and 2 rows. Other formats
// round each row up to whole bytes, so 5 texels of 24 bits give pitch 15. Slices follow one
// another and start zeroed.
void Image::Allocate(D3DFORMAT f, UINT w, UINT h, UINT d)
{
    format = f;
    width = w;
    height = h;
    depth = d;
    const UINT bits = FormatBitsPerPixel(f);
    if (IsBlockFormat(f))
    {
        pitch = ((w + 3) / 4) * (f == D3DFMT_DXT1 ? 8 : 16);
        rows = (h + 3) / 4;
    }
    else
    {
        pitch = UINT((uint64_t(w) * bits + 7) / 8);
        rows = h;
    }
    slicePitch = pitch * rows;
    bytes.assign(size_t(slicePitch) * d, 0);
}

// A null rectangle stands for the whole image at offset 0. For block formats the corner must lie
// on a block edge; with DXT5, left 8 and top 4 give pitch + 2 * 16.
bool Image::Offset(const RECT* rect, size_t* offset) const
{
    if (!rect)
    {
        *offset = 0;
        return true;
    }
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        UINT(rect->right) > width || UINT(rect->bottom) > height)
        return false;
    if (IsBlockFormat(format))
    {
        if (rect->left % 4 || rect->top % 4)
            return false;
        *offset = size_t(rect->top / 4) * pitch +
                  size_t(rect->left / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
        return true;
    }
    *offset = size_t(rect->top) * pitch + size_t(rect->left) * (FormatBitsPerPixel(format) / 8);
    return true;
}

HRESULT BufferBytes::Lock(UINT offset, UINT size, void** data, DWORD flags, DWORD usage)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    const uint64_t length = bytes.size();
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap past the check.
    if (offset > length || uint64_t(offset) + size > length)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    // The runtime hands out fresh memory on a discard: nothing of the old
    // contents may be relied on.
    if ((flags & D3DLOCK_DISCARD) && locks == 0)
        std::fill(bytes.begin(), bytes.end(), uint8_t(0xCD));
    // Nested locks are counted so that only the first discard refills the bytes.
    ++locks;
    *data = bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferBytes::Unlock()
{
    if (locks == 0)
        return D3DERR_INVALIDCALL;
    --locks;
    // Each Unlock that succeeds raises the version by one, after the caller may have written.
    ++version;
    return D3D_OK;
}

} // namespace d3d9::detail
