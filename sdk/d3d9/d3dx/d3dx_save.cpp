// Surfaces written to image files: the surface's colours (read through a
// read-only lock, so what the GPU drew is brought back first) as 8-bit RGB
// rows, then a PNG or baseline JPEG file.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "sdk/d3d9/d3dx/d3dx9tex.h"
#include "sdk/d3d9/vulkan/vk_png.h"

// The JPEG library defines TRUE and FALSE as macros, which would shadow the
// Win32 constants of the same names further on.
#include <jpeglib.h>
#undef TRUE
#undef FALSE

namespace d3d9
{
namespace
{

// Copies a rectangle of a surface out through a read-only lock and converts each pixel to three
// 8-bit channels. The source must be one of the 8-bit-per-channel or packed 16-bit RGB formats,
// and alpha is dropped. The rows are then written as a PNG through vk::WritePng or as a JPEG
// through libjpeg. SurfacePixelBytes rejects other formats before any lock is taken. SurfaceRgb,
// using SurfaceChannel for the packed fields, converts one pixel. libjpeg errors come back to
// WriteJpeg through JpegFail, which long-jumps to the setjmp point instead of letting the library
// end the process.
uint32_t SurfaceChannel(uint32_t pixel, int shift, int bits)
{
    const uint32_t max = (1u << bits) - 1;
    // Scales an n-bit field to 0..255 with rounding. A 5-bit value of 16 gives (16*255+15)/31 =
    // 132, and 31 gives 255.
    return (((pixel >> shift) & max) * 255 + max / 2) / max;
}

// The RGB bytes of one surface pixel; false for a format not written.
bool SurfaceRgb(D3DFORMAT format, const uint8_t* p, uint8_t* rgb)
{
    uint32_t r = 0, g = 0, b = 0;
    // The little-endian 16-bit value is read for every format but used only by the packed cases.
    const uint32_t v16 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    // In memory the R-first formats hold blue in the lowest byte, while the B-first ones hold red
    // there.
    case D3DFMT_R8G8B8: r = p[2], g = p[1], b = p[0]; break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: r = p[0], g = p[1], b = p[2]; break;
    case D3DFMT_R5G6B5:
        r = SurfaceChannel(v16, 11, 5), g = SurfaceChannel(v16, 5, 6),
        b = SurfaceChannel(v16, 0, 5);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        r = SurfaceChannel(v16, 10, 5), g = SurfaceChannel(v16, 5, 5),
        b = SurfaceChannel(v16, 0, 5);
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        r = SurfaceChannel(v16, 8, 4), g = SurfaceChannel(v16, 4, 4), b = SurfaceChannel(v16, 0, 4);
        break;
    default: return false;
    }
    rgb[0] = uint8_t(r);
    rgb[1] = uint8_t(g);
    rgb[2] = uint8_t(b);
    return true;
}

UINT SurfacePixelBytes(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return 2;
    default: return 0;
    }
}

// libjpeg is handed &manager as its error manager, and JpegFail casts that pointer back to
// JpegErrors, so manager has to stay the first member.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void JpegFail(j_common_ptr info)
{
    // Replaces libjpeg's default error_exit, which would exit the process, with a jump back into
    // WriteJpeg.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1);
}

bool WriteJpeg(const char* path, UINT width, UINT height, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &JpegFail;
    // Declared volatile so the value stored before a longjmp is read correctly after setjmp
    // returns the second time.
    volatile bool ok = false;
    // setjmp returns 0 on the first pass. After a library error it returns 1, the block is
    // skipped, and ok stays false.
    if (!setjmp(errors.back))
    {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        // Quality 90 with baseline-only tables forced.
        jpeg_set_quality(&info, 90, 1);
        jpeg_start_compress(&info, 1);
        while (info.next_scanline < info.image_height)
        {
            // Rows are packed RGB with no padding, so row y starts at y*width*3. The cast only
            // drops const for libjpeg's row type.
            JSAMPROW row =
                const_cast<JSAMPROW>(rgb.data() + size_t(info.next_scanline) * width * 3);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        ok = true;
    }
    // Runs on both the normal and the error path so the compressor's memory is freed. The fclose
    // result is then combined with ok.
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0 && ok;
}

} // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                               const RECT* rect)
{
    // Only PNG or JPEG output to a non-empty path is accepted, and a palette must not be passed.
    if (!path || !*path || !surface || palette || (format != D3DXIFF_PNG && format != D3DXIFF_JPG))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (surface->GetDesc(&desc) != D3D_OK)
        return D3DERR_INVALIDCALL;
    const UINT pixelBytes = SurfacePixelBytes(desc.Format);
    // Without rect the whole surface is saved. A given rect must lie inside the surface and have
    // positive width and height.
    RECT area{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (rect)
        area = *rect;
    if (!pixelBytes || area.left < 0 || area.top < 0 || area.right <= area.left ||
        area.bottom <= area.top || UINT(area.right) > desc.Width || UINT(area.bottom) > desc.Height)
        return D3DERR_INVALIDCALL;
    const UINT width = UINT(area.right - area.left);
    const UINT height = UINT(area.bottom - area.top);
    D3DLOCKED_RECT locked{};
    // Only the chosen rectangle is locked, so pBits is its top-left pixel and rows step by Pitch,
    // which can be more than width*pixelBytes.
    const HRESULT result = surface->LockRect(&locked, &area, D3DLOCK_READONLY);
    if (result != D3D_OK)
        return result;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (UINT y = 0; y < height; ++y)
    {
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        for (UINT x = 0; x < width; ++x)
            SurfaceRgb(desc.Format, row + size_t(x) * pixelBytes,
                       &rgb[(size_t(y) * width + x) * 3]);
    }
    // The lock is released before encoding, so the surface is held only while pixels are copied.
    surface->UnlockRect();
    const bool written = format == D3DXIFF_PNG ? vk::WritePng(path, width, height, rgb.data())
                                               : WriteJpeg(path, width, height, rgb);
    return written ? D3D_OK : win32::E_FAIL;
}

} // namespace d3d9
