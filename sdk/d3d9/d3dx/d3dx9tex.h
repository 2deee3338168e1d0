#pragma once
// D3DX stand-in, texture half: image files in memory made into textures
// (".bmp", ".tga" and ".dds"), and surfaces written to image files (PNG and
// JPEG).
//
// Bitmaps and Targa images become 32-bit textures (X8R8G8B8, or A8R8G8B8
// when the image has alpha) with their whole mipmap chain made by 2x2
// averaging; DDS images keep their own format and levels.  Files are
// untrusted: every size, count and offset is checked, and a file that does
// not hold what its header says is refused with D3DXERR_INVALIDDATA.
#include <cstdint>
#include <vector>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"

namespace d3d9
{

using D3DXIMAGE_FILEFORMAT = uint32_t;
inline constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
inline constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
inline constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_TGA = 2;
inline constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PNG = 3;
inline constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;

struct D3DXIMAGE_INFO
{
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
    UINT MipLevels = 0;
    // The format the file stores (D3DFMT_R8G8B8 for a 24-bit bitmap, ...).
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

struct PALETTEENTRY
{
    BYTE peRed, peGreen, peBlue, peFlags;
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
// A managed texture of the image (the file's own kind: plain for bitmaps,
// Targa images and plain DDS files, cube or volume for those DDS files).
// D3DERR_INVALIDCALL for a null argument, D3DXERR_INVALIDDATA for a file
// that cannot be read or is of another kind, the device's error when it
// refuses the texture.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                              IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data,
                                                UINT size, IDirect3DVolumeTexture9** texture);

// Writes the surface (or the rectangle of it) as a PNG (D3DXIFF_PNG) or
// JPEG (D3DXIFF_JPG) file, colours only.  Surfaces of the 16- and 32-bit
// RGB formats are written; other formats, other file formats and a palette
// are refused with D3DERR_INVALIDCALL, a file that cannot be written with
// E_FAIL.
HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                               const RECT* rect);

namespace d3dx
{
// A decoded image file: its description and, per face and level
// (face-major), the bytes of each level as rows of the format's pitch
// (blocks of four rows for DXT formats), slices one after another.
struct DecodedImage
{
    D3DXIMAGE_INFO info;
    // The format the texture is made in (what the file stores, or 32-bit
    // for bitmaps and Targa images).
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    UINT faces = 1;
    std::vector<std::vector<uint8_t>> levels;
};
// Reads a bitmap, Targa or DDS file; false for anything else or anything
// damaged. With infoOnly the pixels are not decoded.
bool DecodeImageFile(const uint8_t* data, size_t size, DecodedImage& image, bool infoOnly = false);
} // namespace d3dx

} // namespace d3d9
