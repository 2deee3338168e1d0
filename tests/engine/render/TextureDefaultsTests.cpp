/*
 * Checks how the DX9 renderer fills its texture format tables, defaults and built-in images from
 * what the test adapter accepts. Adapters get lists of refused formats before Make. The tables,
 * default formats, white images, black-and-white texture and the 32x32 checkerboard built-in
 * images are then read, pixel by pixel, through PixelAt.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/render/NiDX9Renderer.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{
using TextureDefaultsTest = vytest::RendererTest;

// Reads pixel (x, y) of level 0 on a face, assuming packed rows of width * stride bytes. The
// stride's bytes are copied into the first bytes of a zeroed uint32_t, so 16-bit pixels compare
// against values such as 0xFFFF.
uint32_t PixelAt(const NiPixelData& kData, uint32_t uiFace, uint32_t x, uint32_t y)
{
    const uint32_t uiBytes = kData.GetPixelStride();
    uint32_t ui = 0;
    std::memcpy(&ui, kData.GetPixels(0, uiFace) + (y * kData.GetWidth() + x) * uiBytes, uiBytes);
    return ui;
}
} // namespace

TEST_F(TextureDefaultsTest, TablesFollowWhatTheDeviceTakes)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // Refusals are given separately for plain textures, cube maps and render targets; each table
    // is expected to lose its own.
    kAdapter.refusedFormats = {D3DFMT_R5G6B5, D3DFMT_DXT3};
    kAdapter.refusedCubeFormats = {D3DFMT_X1R5G5B5};
    kAdapter.refusedRenderTargets = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5};
    test::SetAdapters({kAdapter});
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_NE(pkRenderer, nullptr);

    using R = NiDX9Renderer;
    // Index 1 (R5G6B5) is refused, so the default is the next in the order
    // 1, 0, 2, 4, 3, 5.
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 1), nullptr);
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 9), nullptr);
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 6), nullptr);
    ASSERT_NE(pkRenderer->GetTextureFormat(R::TEXTURES, 8), nullptr);
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 8)->GetRendererHint(), D3DFMT_DXT1);
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 14)->GetRendererHint(), D3DFMT_L8);
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::TEXTURES, 21)->GetExtraData(), 21u);
    EXPECT_EQ(pkRenderer->GetDefaultTextureFormat(R::TEXTURES)->GetRendererHint(), D3DFMT_X1R5G5B5);
    EXPECT_EQ(pkRenderer->GetDefaultTextureFormatIndex(), 0u);
    // In the order 1, 0, 2, 4, 3, 5, the cube table loses 1 (refused everywhere) and 0 (X1R5G5B5),
    // so slot 2 is next. Render targets also lose 2 (X8R8G8B8), leaving slot 4, A4R4G4B4.
    EXPECT_EQ(pkRenderer->GetDefaultTextureFormat(R::CUBE_MAPS)->GetRendererHint(),
              D3DFMT_X8R8G8B8);
    EXPECT_EQ(pkRenderer->GetDefaultTextureFormat(R::RENDER_TARGET_TEXTURES)->GetRendererHint(),
              D3DFMT_A4R4G4B4);
    // Block formats never serve as render targets.
    EXPECT_EQ(pkRenderer->GetTextureFormat(R::RENDER_TARGET_TEXTURES, 10), nullptr);

    // A white image per table, and the black-and-white texture.
    NiPixelData* pkWhite = pkRenderer->GetDefaultTextureData(R::TEXTURES);
    ASSERT_NE(pkWhite, nullptr);
    EXPECT_EQ(pkWhite->GetWidth(), 4u);
    // White in the 16-bit default format is 0xFFFF.
    EXPECT_EQ(PixelAt(*pkWhite, 0, 3, 3), 0xFFFFu);
    NiSourceTexture* pkBlackWhite = pkRenderer->GetBlackWhiteTexture();
    ASSERT_NE(pkBlackWhite, nullptr);
    const NiPixelData* pkPixels = pkBlackWhite->GetSourcePixelData();
    ASSERT_NE(pkPixels, nullptr);
    // Neighbouring pixels of the black-and-white texture are black and white.
    EXPECT_EQ(PixelAt(*pkPixels, 0, 0, 0), 0x0000u);
    EXPECT_EQ(PixelAt(*pkPixels, 0, 1, 0), 0xFFFFu);
}

TEST_F(TextureDefaultsTest, NoPlainDefaultFailsTheRenderer)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // Every format in the default order is refused, so Make must fail and log.
    kAdapter.refusedTextureFormats = {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,   D3DFMT_X8R8G8B8,
                                      D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
    test::SetAdapters({kAdapter});
    EXPECT_EQ(Make(), nullptr);
    EXPECT_TRUE(m_kLog.Contains("Could not initialize texture defaults - FAILING"));
}

TEST_F(TextureDefaultsTest, BuiltInImagesAreCheckerboardsInTheDefaultFormat)
{
    NiDX9Renderer* pkRenderer = Make();
    ASSERT_NE(pkRenderer, nullptr);
    // The standard device's default texture format is R5G6B5.
    ASSERT_EQ(NiDX9Renderer::GetBuiltInImageFormat().GetRendererHint(), D3DFMT_R5G6B5);
    struct Case
    {
        uint32_t uiID;
        uint32_t uiFirst, uiSecond, uiFaces;
    };
    // R5G6B5 values: blue in the low 5 bits, green in the middle 6, red in the high 5.
    const uint32_t kBlue = 0x001F, kYellow = 0xFFE0, kGreen = 0x07E0, kRed = 0xF800, kCyan = 0x07FF,
                   kMagenta = 0xF81F;
    const Case akCases[] = {
        {0x80000000u, kMagenta, kMagenta, 1}, {0x80000001u, kBlue, kYellow, 1},
        {0x80000002u, kGreen, kRed, 6},       {0x80000003u, kCyan, kYellow, 1},
        {0x80000004u, kRed, kYellow, 1},      {0x80000005u, kMagenta, kMagenta, 1},
        {0x80000006u, kCyan, kCyan, 1},       {0x80000007u, kGreen, kYellow, 6},
        {0x80000008u, kGreen, kMagenta, 6},   {0x80000009u, kGreen, kCyan, 6},
    };
    for (const Case& k : akCases)
    {
        NiPixelData* pkImage = NiTexture::GetBuiltInImage(nullptr, k.uiID, false);
        ASSERT_NE(pkImage, nullptr) << std::hex << k.uiID;
        EXPECT_EQ(pkImage->GetWidth(), 32u);
        EXPECT_EQ(pkImage->GetNumFaces(), k.uiFaces);
        // The last face is read, so six-face images are checked on face 5.
        const uint32_t uiFace = k.uiFaces - 1;
        // (0,0) and (31,31) hold one colour, while (16,15) and (15,16) hold the other, a layout
        // that fits 16-pixel squares.
        EXPECT_EQ(PixelAt(*pkImage, uiFace, 0, 0), k.uiFirst);
        EXPECT_EQ(PixelAt(*pkImage, uiFace, 31, 31), k.uiFirst);
        EXPECT_EQ(PixelAt(*pkImage, uiFace, 16, 15), k.uiSecond);
        EXPECT_EQ(PixelAt(*pkImage, uiFace, 15, 16), k.uiSecond);
        // Kept until the format changes.
        EXPECT_EQ(NiTexture::GetBuiltInImage(nullptr, k.uiID, false), pkImage);
    }
    // An ID one past the last case and an ID without the high bit both give null.
    EXPECT_EQ(NiTexture::GetBuiltInImage(nullptr, 0x8000000Au, false), nullptr);
    EXPECT_EQ(NiTexture::GetBuiltInImage(nullptr, 0x00000001u, false), nullptr);

    NiDX9Renderer::SetBuiltInImageFormat(NiPixelFormat::RGBA32);
    NiPixelData* pkImage = NiDX9Renderer::MakeBuiltInImage(0x80000001u);
    // In RGBA32, opaque blue is bytes 0, 0, 255, 255, read into a zeroed uint32_t as 0xFFFF0000.
    EXPECT_EQ(PixelAt(*pkImage, 0, 0, 0), 0xFFFF0000u); // blue in the highest byte
}
