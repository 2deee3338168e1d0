// Image files in memory made into textures, and surfaces written to PNG and
// JPEG files read back with the system's decoders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3dx/d3dx9tex.h"
#include "tests/support/D3D9Check.h"

#include <png.h>
// The JPEG library defines TRUE and FALSE as macros, which would shadow the
// Win32 constants of the same names further on.
#include <jpeglib.h>
#undef TRUE
#undef FALSE

using namespace d3d9;

namespace
{

// Writes the low 16 bits of x little-endian at byte offset at.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

// Little-endian 32-bit write as two 16-bit halves, low half first.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}

// A 24-bit bottom-up bitmap whose pixel (x, y) is (r, g, b) = (x * 16, y * 16, 7).
std::vector<uint8_t> Bitmap24(uint32_t width, uint32_t height)
{
    // Rows are padded to a multiple of 4 bytes: width 4 gives 12 bytes, and width 5 gives 15
    // rounded up to 16.
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    // 54 bytes of headers, the 14-byte file header and the 40-byte info header, come before the
    // pixel rows.
    std::vector<uint8_t> v(54 + size_t(stride) * height);
    v[0] = 'B';
    v[1] = 'M';
    // File size at 2, pixel offset at 10 and info header size at 14, then width, height, one plane
    // and 24 bits per pixel; compression stays 0 from the zero-filled vector.
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, width);
    Put32(v, 22, height);
    Put16(v, 26, 1);
    Put16(v, 28, 24);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // Image row y is stored at file row height - 1 - y, and each pixel is written B, G, R.
            uint8_t* p = &v[54 + size_t(height - 1 - y) * stride + x * 3];
            p[0] = 7;
            p[1] = uint8_t(y * 16);
            p[2] = uint8_t(x * 16);
        }
    return v;
}

// A run-length Targa of 32-bit pixels, top-down: one run of `width * height`
// copies of the colour (B, G, R, A).
std::vector<uint8_t> TargaRun(uint32_t width, uint32_t height, const uint8_t (&bgra)[4])
{
    // The 18-byte header stays zero except for type 10 (run-length true colour), width and height
    // at 12 and 14, 32 bits per pixel and the descriptor.
    std::vector<uint8_t> v(18);
    v[2] = 10;
    Put16(v, 12, width);
    Put16(v, 14, height);
    v[16] = 32;
    v[17] = 0x28; // top-down, 8 alpha bits
    // A run holds at most 128 pixels and is written as a header byte 0x80 | (run - 1) followed by
    // one BGRA colour. 16 x 16 = 256 pixels give two runs, 18 + 2 * 5 = 28 bytes.
    for (uint32_t left = width * height; left;)
    {
        const uint32_t run = std::min(left, 128u);
        v.push_back(uint8_t(0x80 | (run - 1)));
        v.insert(v.end(), bgra, bgra + 4);
        left -= run;
    }
    return v;
}

// A DDS file of DXT1 blocks (each block's bytes its index) with `levels`
// levels; a cube when `cube`.
std::vector<uint8_t> DdsDxt1(uint32_t edge, uint32_t levels, bool cube)
{
    // 128-byte header: the "DDS " magic, the 124-byte header size, the edge as height and width,
    // the level count at 28, a 32-byte pixel format with the DXT1 code at 84, and the face bits at
    // 112 for a cube.
    std::vector<uint8_t> v(128);
    std::memcpy(v.data(), "DDS ", 4);
    Put32(v, 4, 124);
    Put32(v, 8, 0x1007 | 0x20000);
    Put32(v, 12, edge);
    Put32(v, 16, edge);
    Put32(v, 28, levels);
    Put32(v, 76, 32);
    Put32(v, 80, 0x4);
    Put32(v, 84, D3DFMT_DXT1);
    Put32(v, 112, cube ? 0xFE00 : 0);
    // Fill bytes count up and wrap at 256, so the bytes of each level show where they came from.
    uint8_t next = 0;
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (uint32_t level = 0; level < levels; ++level)
        {
            // DXT1 uses 8 bytes per 4x4 block and at least one block per side. Edge 8 gives 2 x 2
            // blocks (32 bytes) at level 0 and one block (8 bytes) at level 1.
            const uint32_t blocks = std::max(1u, (edge >> level) / 4);
            for (uint32_t i = 0; i < blocks * blocks * 8; ++i)
                v.push_back(next++);
        }
    return v;
}

class D3DXTextureTest : public ::testing::Test
{
protected:
    // Each test gets a fresh device, and a failed creation stops the test here.
    void SetUp() override
    {
        device = vytest::CreateTestDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // Release returning 0 means the test left no references to the device.
        if (device)
            EXPECT_EQ(device->Release(), 0u);
        test::ResetAdapters();
    }
    // Bytes of a locked level, row after row without padding.
    static std::vector<uint8_t> Level(IDirect3DTexture9* texture, UINT level, UINT rowBytes,
                                      UINT rows)
    {
        // Copies rowBytes from each of the first rows rows and skips the pitch padding; a failed
        // lock gives an empty vector.
        std::vector<uint8_t> out;
        D3DLOCKED_RECT locked{};
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return out;
        for (UINT r = 0; r < rows; ++r)
        {
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + r * locked.Pitch;
            out.insert(out.end(), row, row + rowBytes);
        }
        texture->UnlockRect(level);
        return out;
    }

    // Declared before device, so it is constructed before SetUp creates the device and destroyed
    // after TearDown releases it.
    vytest::D3D9LeakCheck leaks;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(D3DXTextureTest, BitmapsAndTargaImagesBecome32BitTexturesWithTheirMipmapChain)
{
    const std::vector<uint8_t> bmp = Bitmap24(4, 2);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(bmp.size()), &info), D3D_OK);
    // A 24-bit bitmap reports R8G8B8 as its file format, while the texture made from it is
    // X8R8G8B8.
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bmp.data(), UINT(bmp.size()), &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u); // 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // Top row first on the device: pixel (3, 1) is B 7, G 16, R 48.
    const std::vector<uint8_t> top = Level(texture, 0, 16, 2);
    // Two rows of 4 pixels x 4 bytes; pixel (3, 1) starts at 16 + 12 and reads B, G, R.
    ASSERT_EQ(top.size(), 32u);
    EXPECT_EQ(top[16 + 12], 7);
    EXPECT_EQ(top[16 + 13], 16);
    EXPECT_EQ(top[16 + 14], 48);
    // 2x1: the average of each 2x2 block (red of (1, 0) is (32 + 48) / 2).
    EXPECT_EQ(Level(texture, 1, 8, 1)[4 + 2], 40);
    texture->Release();

    const uint8_t colour[4] = {10, 20, 30, 40};
    // A uniform 16x16 Targa gives 5 levels down to 1x1, and with its alpha bits the texture is
    // A8R8G8B8. Every pixel is equal, so the 1x1 level still holds exactly B 10, G 20, R 30, A 40.
    const std::vector<uint8_t> tga = TargaRun(16, 16, colour);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, tga.data(), UINT(tga.size()), &texture),
              D3D_OK);
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    const std::vector<uint8_t> smallest = Level(texture, 4, 4, 1);
    EXPECT_EQ(smallest, std::vector<uint8_t>(colour, colour + 4));
    texture->Release();
}

TEST_F(D3DXTextureTest, DdsFilesKeepTheirFormatLevelsAndFaces)
{
    const std::vector<uint8_t> plain = DdsDxt1(8, 2, false);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, plain.data(), UINT(plain.size()), &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    // Level 0 of the 8x8 DXT1 file is its first 32 data bytes, copied unchanged.
    std::vector<uint8_t> blocks(plain.begin() + 128, plain.begin() + 128 + 32);
    EXPECT_EQ(Level(texture, 0, 16, 2), blocks); // two rows of two 8-byte blocks
    texture->Release();

    const std::vector<uint8_t> cube = DdsDxt1(4, 1, true);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(cube.data(), UINT(cube.size()), &info), D3D_OK);
    // The six face bits make the file a cube texture.
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    // A cube file is no plain texture.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, cube.data(), UINT(cube.size()), &texture),
              D3DXERR_INVALIDDATA);
    IDirect3DCubeTexture9* cubeTexture = nullptr;
    ASSERT_EQ(
        D3DXCreateCubeTextureFromFileInMemory(device, cube.data(), UINT(cube.size()), &cubeTexture),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    // Each face has one 8-byte level, so face 5 (negative Z) begins at data byte 40, and the fill
    // counter wrote 40 there.
    ASSERT_EQ(
        cubeTexture->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, D3DLOCK_READONLY),
        D3D_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[0], 5 * 8); // face 5's first byte
    cubeTexture->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
    cubeTexture->Release();
}

TEST_F(D3DXTextureTest, DamagedFilesAreRefused)
{
    const uint8_t colour[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> shortBitmap = Bitmap24(4, 4);
    // Each case breaks one file in one way: a missing last byte, a width far beyond the pixel
    // data, a run cut inside its colour, a missing last block byte, 9 levels where 8x8 allows 4, a
    // cube mask with one face bit cleared, and bytes of no known format.
    shortBitmap.resize(shortBitmap.size() - 1);
    cases.push_back({"bitmap one byte short", shortBitmap});
    std::vector<uint8_t> hugeBitmap = Bitmap24(4, 4);
    Put32(hugeBitmap, 18, 0x7FFFFFFF);
    cases.push_back({"bitmap width beyond its data", hugeBitmap});
    std::vector<uint8_t> shortRun = TargaRun(16, 16, colour);
    shortRun.resize(shortRun.size() - 3);
    cases.push_back({"Targa run cut", shortRun});
    std::vector<uint8_t> shortDds = DdsDxt1(8, 2, false);
    shortDds.pop_back();
    cases.push_back({"DDS level cut", shortDds});
    std::vector<uint8_t> tooManyLevels = DdsDxt1(8, 2, false);
    Put32(tooManyLevels, 28, 9);
    cases.push_back({"DDS with more levels than its size allows", tooManyLevels});
    std::vector<uint8_t> fiveFaces = DdsDxt1(4, 1, true);
    Put32(fiveFaces, 112, 0x7E00);
    cases.push_back({"DDS cube of five faces", fiveFaces});
    cases.push_back({"nothing of any kind", std::vector<uint8_t>(40, 0xEE)});
    // Every broken file is refused by both the info query and texture creation, and creation
    // leaves the output null.
    for (const Case& c : cases)
    {
        D3DXIMAGE_INFO info;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), UINT(c.bytes.size()), &info),
                  D3DXERR_INVALIDDATA)
            << c.name;
        IDirect3DTexture9* texture = nullptr;
        EXPECT_NE(D3DXCreateTextureFromFileInMemory(device, c.bytes.data(), UINT(c.bytes.size()),
                                                    &texture),
                  D3D_OK)
            << c.name;
        EXPECT_EQ(texture, nullptr) << c.name;
    }
}

// RGB rows of a PNG file.
std::vector<uint8_t> ReadPng(const std::string& path, UINT* width, UINT* height)
{
    // Uses libpng's simplified read API, and any failure gives an empty vector.
    std::vector<uint8_t> rgb;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return rgb;
    // Asks for 8-bit RGB whatever the file holds, so PNG_IMAGE_SIZE gives width x height x 3
    // bytes.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        rgb.clear();
    *width = image.width;
    *height = image.height;
    return rgb;
}

// Decodes a JPEG file with libjpeg into packed RGB rows and reports its size; a file that cannot
// be opened gives an empty vector.
std::vector<uint8_t> ReadJpeg(const std::string& path, UINT* width, UINT* height)
{
    std::vector<uint8_t> rgb;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return rgb;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, 1);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    rgb.resize(size_t(info.output_width) * info.output_height * 3);
    // Reads one scanline at a time into its place in the buffer until every row is done.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return rgb;
}

TEST_F(D3DXTextureTest, SurfacesAreSavedAsPngAndJpegFiles)
{
    // An R5G6B5 surface: the left half pure red, the right half pure blue.
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &surface,
                                                  nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 16; ++x)
        {
            // In R5G6B5, 0xF800 sets all five red bits and 0x001F sets all five blue bits.
            const uint16_t pixel = x < 8 ? 0xF800 : 0x001F;
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, &pixel, 2);
        }
    surface->UnlockRect();

    // A folder named after the process id keeps concurrent runs apart; it is removed at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("d3dx_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "shot.png").string();
    const std::string jpg = (folder / "shot.jpg").string();
    ASSERT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK);
    UINT width = 0, height = 0;
    std::vector<uint8_t> rgb = ReadPng(png, &width, &height);
    // Full red and full blue widen to 255 in the PNG, so the first pixel reads as red and the last
    // as blue.
    ASSERT_EQ(rgb.size(), 16u * 8u * 3u);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3),
              (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(rgb.end() - 3, rgb.end()), (std::vector<uint8_t>{0, 0, 255}));

    const RECT right{8, 0, 16, 8};
    // Saving only the rect from x 8 to 16 gives an 8x8 JPEG of the blue half.
    ASSERT_EQ(D3DXSaveSurfaceToFileA(jpg.c_str(), D3DXIFF_JPG, surface, nullptr, &right), D3D_OK);
    rgb = ReadJpeg(jpg, &width, &height);
    ASSERT_EQ(rgb.size(), 8u * 8u * 3u);
    // Blue, within the coder's loss.
    EXPECT_LT(rgb[0], 16);
    EXPECT_GT(rgb[2], 235);

    // The save refuses BMP as a target format, a rect one pixel past the 16-pixel width, and a
    // path in a folder that does not exist (E_FAIL).
    EXPECT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    const RECT outside{8, 0, 17, 8};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, surface, nullptr, &outside),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA((folder / "none" / "x.png").string().c_str(), D3DXIFF_PNG,
                                     surface, nullptr, nullptr),
              win32::E_FAIL);
    surface->Release();
    std::filesystem::remove_all(folder);
}

TEST_F(D3DXTextureTest, UpdateTextureCopiesASystemMemoryTextureIntoADefaultPoolOne)
{
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DTexture9* wrongSize = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &wrongSize, nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Byte 5 is the second byte of pixel 1 in the first row, and the update must carry it into the
    // default-pool texture.
    static_cast<uint8_t*>(locked.pBits)[5] = 0x5A;
    staging->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(staging, target), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(test::SurfaceBytes(level)[5], 0x5A);
    level->Release();
    // A texture of a different size is refused, and so is copying the other way, from the default
    // pool to system memory.
    EXPECT_EQ(device->UpdateTexture(staging, wrongSize), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->UpdateTexture(target, staging), D3DERR_INVALIDCALL); // wrong pools
    staging->Release();
    target->Release();
    wrongSize->Release();
}

} // namespace
