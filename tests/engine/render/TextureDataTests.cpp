/*
 * Exercises the DX9 renderer's texture paths through a fixture that starts the image system and
 * installs a converting pixel converter before each test, then undoes both afterwards. Tests
 * create source textures, cube maps, rendered and dynamic textures and check the device data the
 * renderer builds: sizes, chosen formats, uploaded bytes read back by locking levels, replacement
 * by the 32x32 error image, and survival across a device loss and restore. Other tests cover
 * back-buffer captures, buffer copies, screenshots written to disk and read back with libpng,
 * files loaded straight into the device, and the persistent texture block loader. Small helpers
 * build counting-pattern images, preference sets, temporary folders and minimal Targa and DDS
 * files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceCubeMap.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9PersistentSrcTextureRendererData.h"
#include "engine/render/NiDX9TextureData.h"
#include "engine/render/NiDX9TextureManager.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

// Every test here first calls Make() from the base fixture and then works through m_spRenderer.
// Static settings changed by a test are put back in TearDown, because they outlive the fixture.
class TextureDataTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the image system and converter are installed on top
        // of it and removed again before it is torn down.
        RendererTest::SetUp();
        NiImageStartup();
        // The converter that reads and converts images (the default one
        // converts nothing).
        NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
        // Keeps each texture's source pixels after its device data exists, so tests can compare
        // uploaded bytes with GetSourcePixelData. The size test switches it back on to see the
        // pixels dropped.
        NiSourceTexture::SetDestroyAppDataFlag(false);
    }
    void TearDown() override
    {
        // Skip levels and the destroy flag are static, so they are reset here: otherwise a test
        // that set them would change every later test.
        NiDX9SourceTextureData::SetSkipLevels(0);
        NiSourceTexture::SetDestroyAppDataFlag(true);
        // The renderer is released before NiImageShutdown and the base teardown, which undoes
        // SetUp in reverse order.
        m_spRenderer = nullptr;
        NiImageShutdown();
        RendererTest::TearDown();
    }
    // An RGBA32 image whose pixels count up from the seed.
    static NiPixelData* Image(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels = 1,
                              const NiPixelFormat& kFormat = NiPixelFormat::RGBA32)
    {
        // The last argument is the face count, kept at 1; every level of the mipmap chain is
        // allocated in one block.
        auto* pkData = new NiPixelData(uiWidth, uiHeight, kFormat, uiLevels, 1);
        // Fills every byte of all levels with (i * 7 + 3) truncated to 8 bits, so bytes 0, 1 and 2
        // hold 3, 10 and 17. Rows and levels therefore differ, and a misplaced copy shows in the
        // byte comparisons.
        for (uint32_t i = 0; i < pkData->GetTotalSizeInBytes(); i++)
            pkData->GetPixels()[i] = uint8_t(i * 7 + 3);
        return pkData;
    }
    // Takes raw enum values, so case tables can list preferences as numbers; the arguments fill
    // layout, alpha and mipmap in that order.
    static NiTexture::FormatPrefs Prefs(uint32_t uiLayout, uint32_t uiAlpha, uint32_t uiMipmap)
    {
        NiTexture::FormatPrefs k;
        k.m_ePixelLayout = uiLayout;
        k.m_eAlphaFmt = uiAlpha;
        k.m_eMipMapped = uiMipmap;
        return k;
    }
    // The bytes of one level of a device texture, row by row (no padding).
    static std::vector<uint8_t> LevelBytes(IDirect3DBaseTexture9* pkBase, uint32_t uiLevel,
                                           uint32_t uiRowBytes, uint32_t uiRows)
    {
        // The cast is unchecked, so callers must pass a 2D texture; the cube map test locks its
        // face directly instead.
        auto* pkTexture = static_cast<IDirect3DTexture9*>(pkBase);
        D3DLOCKED_RECT kLocked{};
        std::vector<uint8_t> kBytes;
        // A failed lock returns an empty vector, which makes any comparison with expected bytes
        // fail instead of reading through a null pointer.
        if (pkTexture->LockRect(uiLevel, &kLocked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return kBytes;
        for (uint32_t r = 0; r < uiRows; r++)
        {
            // Device rows are Pitch bytes apart, which can be more than uiRowBytes, so only the
            // first uiRowBytes of each row are kept. For example, 64 four-byte pixels give 256
            // bytes per row whatever the pitch.
            const uint8_t* pucRow = static_cast<const uint8_t*>(kLocked.pBits) + r * kLocked.Pitch;
            kBytes.insert(kBytes.end(), pucRow, pucRow + uiRowBytes);
        }
        pkTexture->UnlockRect(uiLevel);
        return kBytes;
    }
};

TEST_F(TextureDataTest, SkippedLevelsShrinkTheDeviceTextureAndUploadTheLowerLevels)
{
    ASSERT_NE(Make(), nullptr);
    // Two skipped levels halve each side twice, so 256 becomes 64. The 9-level chain (256, 128 …
    // 1) then leaves 7 levels on the device.
    NiDX9SourceTextureData::SetSkipLevels(2);
    // Mipmaps wanted: the converter builds the 9 levels of 256x256.
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(Image(256, 256), Prefs(2, 3, 1));
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTexture));
    auto* pkData = static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData());
    ASSERT_NE(pkData->GetD3DTexture(), nullptr);
    EXPECT_EQ(pkData->GetWidth(), 64u);
    EXPECT_EQ(pkData->GetHeight(), 64u);
    EXPECT_EQ(pkData->GetD3DTexture()->GetLevelCount(), 7u);
    EXPECT_EQ(pkData->GetSkippedLevels(), 2u);

    // The device's top level holds the converted image's level 2.
    NiPixelDataPtr spConverted = NiPixelConverter::GetPixelConverter()->ConvertPixelData(
        *spTexture->GetSourcePixelData(), pkData->GetPixelFormat(), nullptr, true);
    ASSERT_EQ(spConverted->GetNumMipmapLevels(), 9u);
    // Level 2 is 64x64, so it is 64 rows of 64 * stride bytes starting at GetPixels(2).
    const uint32_t uiRow = 64 * spConverted->GetPixelStride();
    const std::vector<uint8_t> kExpected(spConverted->GetPixels(2),
                                         spConverted->GetPixels(2) + uiRow * 64);
    EXPECT_EQ(LevelBytes(pkData->GetD3DTexture(), 0, uiRow, 64), kExpected);

    // A one-level image skips nothing.
    NiSourceTexturePtr spFlat = NiSourceTexture::Create(Image(32, 32), Prefs(2, 3, 0));
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spFlat));
    EXPECT_EQ(static_cast<NiDX9SourceTextureData*>(spFlat->GetRendererData())->GetWidth(), 32u);
}

TEST_F(TextureDataTest, FormatChoiceFollowsTheSourceAndThePreferences)
{
    ASSERT_NE(Make(), nullptr);
    // Each table entry's extra data is its slot index in the table (the defaults test sees entry
    // 21 report 21). Found formats are compared through that value.
    const NiPixelFormat* const* apkTable =
        m_spRenderer->GetTextureFormatTable(NiDX9Renderer::TEXTURES);
    const struct
    {
        const char* pcName;
        const NiPixelFormat* pkSource;
        NiTexture::FormatPrefs kPrefs;
        uint32_t uiSlot; // 22: none
    } akCases[] = {
        {"RGB, default layout", &NiPixelFormat::RGB24, Prefs(6, 3, 2), 2},
        {"RGB, 16-bit", &NiPixelFormat::RGB24, Prefs(1, 3, 2), 1},
        {"RGBA, default", &NiPixelFormat::RGBA32, Prefs(6, 3, 2), 5},
        {"RGBA, 16-bit binary alpha", &NiPixelFormat::RGBA32, Prefs(1, 1, 2), 3},
        {"RGBA, 16-bit smooth alpha", &NiPixelFormat::RGBA32, Prefs(1, 2, 2), 4},
        // Compression the converter cannot make falls back to 32 bits.
        {"RGBA, compressed", &NiPixelFormat::RGBA32, Prefs(3, 3, 2), 5},
        {"DXT1 kept", &NiPixelFormat::DXT1, Prefs(6, 3, 2), 8},
        {"bump", &NiPixelFormat::BUMP16, Prefs(6, 3, 2), 11},
    };
    // Each case asks for the closest texture format to a source format under some preferences. The
    // compressed case expects the same slot as the plain 32-bit case.
    for (const auto& k : akCases)
    {
        const NiPixelFormat* pkFound =
            NiDX9TextureData::FindClosestPixelFormat(*k.pkSource, k.kPrefs, apkTable);
        // The case name goes into the failure message, so a failing row can be identified.
        EXPECT_EQ(pkFound ? pkFound->GetExtraData() : 22u, k.uiSlot) << k.pcName;
    }
    // Render targets: no conversion test, the first slot the device has.
    const NiPixelFormat* const* apkTargets =
        m_spRenderer->GetTextureFormatTable(NiDX9Renderer::RENDER_TARGET_TEXTURES);
    const struct
    {
        NiTexture::FormatPrefs kPrefs;
        uint32_t uiSlot;
    } akTargets[] = {{Prefs(6, 3, 2), 2},
                     {Prefs(2, 1, 2), 5},
                     {Prefs(1, 0, 2), 1},
                     {Prefs(0, 0, 2), 1},
                     {Prefs(15, 0, 2), 22}};
    for (const auto& k : akTargets)
    {
        const NiPixelFormat* pkFound =
            NiDX9TextureData::FindClosestRenderTargetFormat(k.kPrefs, apkTargets);
        // Layout and alpha are printed on failure, since these cases carry no name.
        EXPECT_EQ(pkFound ? pkFound->GetExtraData() : 22u, k.uiSlot)
            << k.kPrefs.m_ePixelLayout << "/" << k.kPrefs.m_eAlphaFmt;
    }
}

TEST_F(TextureDataTest, CompressedLevelsAreCopiedAsBlockRows)
{
    ASSERT_NE(Make(), nullptr);
    // A 4x4 DXT1 image is a single 4x4 block of 8 bytes, so the top level is one block row of 8
    // bytes.
    NiSourceTexturePtr spTexture =
        NiSourceTexture::Create(Image(4, 4, 1, NiPixelFormat::DXT1), Prefs(6, 3, 0));
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTexture));
    auto* pkData = static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData());
    // The source must stay DXT1 on the device rather than being converted; otherwise the raw
    // comparison below would not hold.
    ASSERT_EQ(pkData->GetPixelFormat().GetRendererHint(), uint32_t(D3DFMT_DXT1));
    const NiPixelData* pkSource = spTexture->GetSourcePixelData();
    // Reads 1 row of 8 bytes, which is the whole block, and expects the source bytes unchanged.
    EXPECT_EQ(LevelBytes(pkData->GetD3DTexture(), 0, 8, 1),
              std::vector<uint8_t>(pkSource->GetPixels(), pkSource->GetPixels() + 8));
}

TEST_F(TextureDataTest, UnusableImagesGiveWayToTheErrorImage)
{
    D3DCAPS9 kCaps = test::StandardCaps();
    // Caps are changed before Make: power-of-two sizes are required without the conditional
    // non-power-of-two allowance, and widths stop at 512. As a result, 100x60 and 1024x16 are both
    // refused.
    kCaps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    kCaps.TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    kCaps.MaxTextureWidth = 512;
    test::AdapterConfig kAdapter = test::StandardAdapter();
    kAdapter.caps = kCaps;
    test::SetAdapters({kAdapter});
    ASSERT_NE(Make(), nullptr);
    const struct
    {
        const char* pcName;
        uint32_t uiWidth, uiHeight;
    } akCases[] = {{"not a power of two", 100, 60}, {"wider than the device", 1024, 16}};
    for (const auto& k : akCases)
    {
        NiSourceTexturePtr spTexture =
            NiSourceTexture::Create(Image(k.uiWidth, k.uiHeight), Prefs(6, 3, 2));
        // Creation still reports success; the refusal shows only as replacement data holding the
        // error image.
        ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTexture)) << k.pcName;
        auto* pkData = static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData());
        EXPECT_TRUE(pkData->IsReplacementData()) << k.pcName;
        EXPECT_EQ(pkData->GetWidth(), 32u) << k.pcName; // the 32x32 checkerboard
        EXPECT_NE(pkData->GetD3DTexture(), nullptr) << k.pcName;
    }
}

// Once the texture drops its pixels, its size comes from the device data.
TEST_F(TextureDataTest, ASourceTextureKnowsItsSizeAfterDroppingItsPixels)
{
    ASSERT_NE(Make(), nullptr);
    // Overrides the fixture's false, so the pixels are dropped once device data exists.
    NiSourceTexture::SetDestroyAppDataFlag(true);
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(Image(64, 32), Prefs(6, 3, 0));
    ASSERT_TRUE(spTexture->CreateRendererData());
    EXPECT_EQ(spTexture->GetSourcePixelData(), nullptr);
    // The pixel data is gone, so 64 and 32 must come from the device data.
    EXPECT_EQ(spTexture->GetWidth(), 64u);
    EXPECT_EQ(spTexture->GetHeight(), 32u);
}

TEST_F(TextureDataTest, ChangedPixelsAreUploadedAgainForDrawing)
{
    ASSERT_NE(Make(), nullptr);
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(Image(8, 8), Prefs(2, 3, 0));
    // Marked non-static; the test then expects a MarkAsChanged on its pixels to be uploaded on the
    // next prepare.
    spTexture->SetStatic(false);
    NiDX9TextureManager* pkManager = m_spRenderer->GetTextureManager();
    // The out flags start opposite to the expected results, so the first call must set each one:
    // changed true, and mipmapped and non-power-of-two false for a single-level 8x8.
    bool bChanged = false, bMipmapped = true, bNonPow2 = true;
    IDirect3DBaseTexture9* pkD3D =
        pkManager->PrepareTextureForRendering(spTexture, bChanged, bMipmapped, bNonPow2);
    ASSERT_NE(pkD3D, nullptr);
    EXPECT_TRUE(bChanged);
    EXPECT_FALSE(bMipmapped);
    EXPECT_FALSE(bNonPow2);

    NiPixelData* pkPixels = spTexture->GetSourcePixelData();
    pkPixels->GetPixels()[0] = 0xAB; // red of the first pixel
    pkPixels->MarkAsChanged();
    // The same device texture must come back, so the changed pixel is written into it rather than
    // into a new texture.
    EXPECT_EQ(pkManager->PrepareTextureForRendering(spTexture, bChanged, bMipmapped, bNonPow2),
              pkD3D);
    // Four bytes are the first pixel of the first row.
    const std::vector<uint8_t> kRow = LevelBytes(pkD3D, 0, 4, 1);
    ASSERT_EQ(kRow.size(), 4u);
    EXPECT_EQ(kRow[2], 0xAB); // BGRA on the device
    EXPECT_EQ(pkManager->GetTextureFormatSlot(spTexture), 5u);
    // A null texture is expected to give null rather than a device texture.
    EXPECT_EQ(pkManager->PrepareTextureForRendering(nullptr, bChanged, bMipmapped, bNonPow2),
              nullptr);
}

TEST_F(TextureDataTest, RenderedTexturesLiveInTheRenderersListUntilTheyGo)
{
    ASSERT_NE(Make(), nullptr);
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(64, 32, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    auto* pkData = dynamic_cast<NiDX9TextureData*>(spTarget->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetTextureType(), NiDX9TextureData::TEXTURETYPE_RENDERED);
    // The texture's buffer gets DX9 2D buffer data of its own as well.
    EXPECT_NE(dynamic_cast<NiDX92DBufferData*>(spTarget->GetBuffer()->GetRendererData()), nullptr);

    // A reset drops and remakes its device data.
    test::LoseDevice(Device());
    test::MakeResettable(Device());
    EXPECT_TRUE(m_spRenderer->LostDeviceRestore());
    // The data is fetched again because a restore may replace the object. Only its existence and
    // its device texture are checked.
    auto* pkAfter = dynamic_cast<NiDX9TextureData*>(spTarget->GetRendererData());
    ASSERT_NE(pkAfter, nullptr);
    EXPECT_NE(pkAfter->GetD3DTexture(), nullptr);

    // Gone: the renderer no longer lists it (a later reset does not touch it).
    spTarget = nullptr;
    test::LoseDevice(Device());
    test::MakeResettable(Device());
    EXPECT_TRUE(m_spRenderer->LostDeviceRestore());
}

TEST_F(TextureDataTest, CapturesCopyTheBackBufferAndRefuseBadRectangles)
{
    ASSERT_NE(Make(16, 8), nullptr);
    // With an opaque red clear, the first captured pixel has all red bits set and no green bits.
    // Masks from the capture's own pixel format keep the check independent of that format.
    m_spRenderer->SetBackgroundColor(NiColorA(1.0f, 0.0f, 0.0f, 1.0f));
    m_spRenderer->BeginFrame();
    m_spRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL);
    m_spRenderer->FinishUsingRenderTargetGroup();
    m_spRenderer->EndFrame();

    NiPixelDataPtr spWhole = m_spRenderer->CaptureToPixelData();
    ASSERT_NE(spWhole, nullptr);
    EXPECT_EQ(spWhole->GetWidth(), 16u);
    EXPECT_EQ(spWhole->GetHeight(), 8u);
    const NiPixelFormat& kFormat = spWhole->GetPixelFormat();
    uint32_t uiPixel = 0;
    std::memcpy(&uiPixel, spWhole->GetPixels(), 4);
    EXPECT_EQ(uiPixel & kFormat.GetMask(NiPixelFormat::COMP_RED),
              kFormat.GetMask(NiPixelFormat::COMP_RED));
    EXPECT_EQ(uiPixel & kFormat.GetMask(NiPixelFormat::COMP_GREEN), 0u);

    // Fields are left, right, top, bottom. Right is clipped from 40 to 16, so the width is 16 - 10
    // = 6 and the height is 6 - 2 = 4.
    NiDX9Renderer::PixelRect kCut{10, 40, 2, 6}; // right edge past the buffer is cut
    NiPixelDataPtr spCut = m_spRenderer->CaptureToPixelData(&kCut);
    ASSERT_NE(spCut, nullptr);
    EXPECT_EQ(spCut->GetWidth(), 6u);
    EXPECT_EQ(spCut->GetHeight(), 4u);

    // Each rectangle is expected to give null: left past right, zero height, left at the buffer's
    // 16-pixel edge so nothing is left after clipping, and a negative left.
    for (NiDX9Renderer::PixelRect kBad :
         {NiDX9Renderer::PixelRect{8, 4, 0, 4}, NiDX9Renderer::PixelRect{0, 4, 4, 4},
          NiDX9Renderer::PixelRect{16, 20, 0, 4}, NiDX9Renderer::PixelRect{-1, 4, 0, 4}})
        EXPECT_EQ(m_spRenderer->CaptureToPixelData(&kBad), nullptr)
            << kBad.m_iLeft << "," << kBad.m_iRight << "," << kBad.m_iTop << "," << kBad.m_iBottom;
}

TEST_F(TextureDataTest, CopiesBetweenBuffersCheckFormatsAndAreas)
{
    ASSERT_NE(Make(16, 8), nullptr);
    NiRenderedTexturePtr spA = NiRenderedTexture::Create(16, 8, m_spRenderer);
    NiRenderedTexturePtr spB = NiRenderedTexture::Create(16, 8, m_spRenderer);
    ASSERT_TRUE(spA && spB);
    // An 8x4 area: left 0, right 8, top 0, bottom 4.
    NiDX9Renderer::BufferRect kArea{0, 8, 0, 4};
    // The last two arguments place the area. 8 + 8 fills the 16-wide buffer exactly and 4 + 4
    // fills its 8 rows, while 9 + 8 would pass the edge, so the next call fails.
    EXPECT_TRUE(m_spRenderer->FastCopy(spA->GetBuffer(), spB->GetBuffer(), &kArea, 8, 4));
    EXPECT_FALSE(m_spRenderer->FastCopy(spA->GetBuffer(), spB->GetBuffer(), &kArea, 9, 4));
    // A buffer built directly has no renderer data, so copying into it fails and logs the message
    // checked next.
    Ni2DBufferPtr spBare = new Ni2DBuffer(16, 8);
    EXPECT_FALSE(m_spRenderer->FastCopy(spA->GetBuffer(), spBare, nullptr, 0, 0));
    EXPECT_TRUE(m_kLog.Contains("No RendererData found"));
    // Whole buffers (the stand-in copies without scaling).
    EXPECT_TRUE(m_spRenderer->Copy(spA->GetBuffer(), spB->GetBuffer(), nullptr, nullptr, 2));
    // A right edge of 17 is past the 16-wide source, so the copy is refused.
    NiDX9Renderer::BufferRect kPast{0, 17, 0, 4};
    EXPECT_FALSE(m_spRenderer->Copy(spA->GetBuffer(), spB->GetBuffer(), &kPast, nullptr, 1));
}

// A folder of its own under the temporary folder, gone with the object.
class TextureTestFolder
{
public:
    TextureTestFolder()
        : m_kPath(std::filesystem::temp_directory_path() /
                  ("vy_textures_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_kPath);
    }
    // remove_all also deletes subfolders made by the code under test, such as the screenshot
    // folder.
    ~TextureTestFolder() { std::filesystem::remove_all(m_kPath); }
    std::string Write(const char* pcName, const std::vector<uint8_t>& kBytes) const
    {
        const std::filesystem::path kFile = m_kPath / pcName;
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before its path is returned.
        std::ofstream(kFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(kBytes.data()), std::streamsize(kBytes.size()));
        return kFile.string();
    }
    std::filesystem::path m_kPath;
};

// An uncompressed 4x4 32-bit Targa image, top row first, pixel i's bytes
// (B, G, R, A) = (i, 2i, 3i, 255).
std::vector<uint8_t> TextureTestTarga()
{
    // Eighteen zeroed header bytes, with the fields set below; pixel data follows at offset 18.
    std::vector<uint8_t> k(18, 0);
    k[2] = 2;
    k[12] = 4;
    k[14] = 4;
    k[16] = 32;
    k[17] = 0x28;
    // Sixteen pixels of 4 bytes give 64 bytes, 82 in all. With i below 16, 3i stays under 48, so
    // no byte wraps.
    for (uint8_t i = 0; i < 16; i++)
        k.insert(k.end(), {i, uint8_t(2 * i), uint8_t(3 * i), 255});
    return k;
}

// An 8x8 DXT1 DDS file of one level, block bytes counting up.
std::vector<uint8_t> TextureTestDds()
{
    // 128 bytes: the 4-byte "DDS " magic plus a 124-byte header, whose size is written at offset
    // 4.
    std::vector<uint8_t> k(128, 0);
    // Writes a 32-bit value in host byte order at a byte offset.
    auto Put = [&k](size_t at, uint32_t v) { std::memcpy(&k[at], &v, 4); };
    std::memcpy(k.data(), "DDS ", 4);
    Put(4, 124);
    Put(8, 0x1007);
    Put(12, 8);
    Put(16, 8);
    Put(76, 32);
    Put(80, 0x4);
    Put(84, D3DFMT_DXT1);
    // An 8x8 DXT1 level is 2x2 blocks of 8 bytes, 32 bytes in all.
    for (uint8_t i = 0; i < 32; i++)
        k.push_back(i);
    return k;
}

TEST_F(TextureDataTest, SourceCubeMapsUploadSixFacesAndUnusableOnesGiveWayToTheErrorImage)
{
    ASSERT_NE(Make(), nullptr);
    // Six faces of one 16x16 level, filled with (i * 5 + 1) truncated to 8 bits.
    NiPixelDataPtr spImage = new NiPixelData(16, 16, NiPixelFormat::RGBA32, 1, 6);
    for (uint32_t i = 0; i < spImage->GetTotalSizeInBytes(); i++)
        spImage->GetPixels()[i] = uint8_t(i * 5 + 1);
    NiSourceCubeMapPtr spCube = NiSourceCubeMap::Create(spImage, Prefs(2, 3, 0));
    ASSERT_NE(spCube, nullptr);
    ASSERT_TRUE(m_spRenderer->CreateSourceCubeMapRendererData(spCube));
    auto* pkData = dynamic_cast<NiDX9SourceCubeMapData*>(spCube->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    EXPECT_FALSE(pkData->IsReplacementData());
    ASSERT_EQ(pkData->GetD3DTexture()->GetType(), D3DRTYPE_CUBETEXTURE);
    auto* pkD3DCube = static_cast<IDirect3DCubeTexture9*>(pkData->GetD3DTexture());
    D3DLOCKED_RECT kLocked{};
    // Positive Z is face 4 in D3D's order (+X, -X, +Y, -Y, +Z, -Z), which is why source face 4 is
    // compared below.
    ASSERT_EQ(
        pkD3DCube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &kLocked, nullptr, D3DLOCK_READONLY),
        D3D_OK);
    const uint8_t* pucFace = spImage->GetPixels(0, 4);
    const uint8_t* pucDevice = static_cast<const uint8_t*>(kLocked.pBits);
    // The device pixel is the source pixel with bytes 0 and 2 swapped, the BGRA order of the
    // device format.
    EXPECT_EQ(std::vector<uint8_t>(pucDevice, pucDevice + 4),
              (std::vector<uint8_t>{pucFace[2], pucFace[1], pucFace[0], pucFace[3]}));
    // Unlocked before the second create call, so that call sees the face free.
    pkD3DCube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0);
    // Made once: asking again keeps the data (and leaves the lock free).
    EXPECT_TRUE(m_spRenderer->CreateSourceCubeMapRendererData(spCube));
    EXPECT_EQ(spCube->GetRendererData(), pkData);

    const struct
    {
        const char* pcName;
        uint32_t uiWidth, uiHeight, uiFaces;
    } akCases[] = {{"not square", 128, 64, 6}, {"one face", 16, 16, 1}};
    for (const auto& k : akCases)
    {
        NiSourceCubeMapPtr spBad = NiSourceCubeMap::Create(
            new NiPixelData(k.uiWidth, k.uiHeight, NiPixelFormat::RGBA32, 1, k.uiFaces),
            Prefs(2, 3, 0));
        ASSERT_TRUE(m_spRenderer->CreateSourceCubeMapRendererData(spBad)) << k.pcName;
        auto* pkBad = dynamic_cast<NiDX9SourceCubeMapData*>(spBad->GetRendererData());
        ASSERT_NE(pkBad, nullptr) << k.pcName;
        EXPECT_TRUE(pkBad->IsReplacementData()) << k.pcName;
        EXPECT_EQ(pkBad->GetD3DTexture()->GetType(), D3DRTYPE_CUBETEXTURE) << k.pcName;
        EXPECT_EQ(pkBad->GetWidth(), 32u) << k.pcName; // the error image on every face
    }
}

TEST_F(TextureDataTest, RenderedCubeMapsBackTheirSixFaceBuffersAcrossAReset)
{
    ASSERT_NE(Make(), nullptr);
    NiRenderedCubeMapPtr spCube = NiRenderedCubeMap::Create(32, m_spRenderer);
    ASSERT_NE(spCube, nullptr);
    // Checks that every face buffer carries DX9 2D buffer data. It is run again after the reset,
    // because the restore may rebuild them.
    auto FacesBacked = [&spCube]
    {
        for (uint32_t f = 0; f < NiRenderedCubeMap::FACE_COUNT; f++)
            if (!dynamic_cast<NiDX92DBufferData*>(spCube->GetFaceBuffer(f)->GetRendererData()))
                return false;
        return true;
    };
    auto* pkData = dynamic_cast<NiDX9RenderedCubeMapData*>(spCube->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    EXPECT_EQ(pkData->GetD3DTexture()->GetType(), D3DRTYPE_CUBETEXTURE);
    EXPECT_TRUE(FacesBacked());

    test::LoseDevice(Device());
    test::MakeResettable(Device());
    ASSERT_TRUE(m_spRenderer->LostDeviceRestore());
    EXPECT_NE(dynamic_cast<NiDX9RenderedCubeMapData*>(spCube->GetRendererData()), nullptr);
    EXPECT_TRUE(FacesBacked());

    // A purge is expected to clear both the cube's data and each face buffer's; face 3 is the one
    // sampled.
    EXPECT_TRUE(m_spRenderer->PurgeTextureRendererData(spCube));
    EXPECT_EQ(spCube->GetRendererData(), nullptr);
    EXPECT_EQ(spCube->GetFaceBuffer(3)->GetRendererData(), nullptr);
}

TEST_F(TextureDataTest, DynamicTexturesAreWrittenInPlaceOrThroughASystemMemoryCopy)
{
    // Each pass sets its own adapter and makes a new renderer. With D3DCAPS2_DYNAMICTEXTURES the
    // device texture is written in place; without it a system-memory texture exists and is copied
    // with UpdateTexture, which is counted below.
    for (const bool bDirect : {true, false})
    {
        SCOPED_TRACE(bDirect ? "lockable dynamic textures" : "system-memory copy");
        test::AdapterConfig kAdapter = test::StandardAdapter();
        if (!bDirect)
            kAdapter.caps.Caps2 &= ~D3DCAPS2_DYNAMICTEXTURES;
        test::SetAdapters({kAdapter});
        ASSERT_NE(Make(), nullptr);
        NiDynamicTexturePtr spTexture = NiDynamicTexture::Create(8, 4, Prefs(2, 3, 0));
        ASSERT_NE(spTexture, nullptr);
        auto* pkData = dynamic_cast<NiDX9DynamicTextureData*>(spTexture->GetRendererData());
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetSysMemTexture() != nullptr, !bDirect);

        int32_t iPitch = 0;
        auto* pucPixels = static_cast<uint8_t*>(spTexture->Lock(iPitch));
        ASSERT_NE(pucPixels, nullptr);
        // Eight 4-byte pixels need at least 32 bytes per row.
        ASSERT_GE(iPitch, 32);
        int32_t iAgain = 0;
        EXPECT_EQ(spTexture->Lock(iAgain), nullptr); // locked already
        // Byte 5 of the second row, sought again at the same row and offset on the device level.
        pucPixels[iPitch + 5] = 0x77;
        EXPECT_TRUE(spTexture->UnLock());
        EXPECT_FALSE(spTexture->UnLock()); // not locked

        IDirect3DSurface9* pkLevel = nullptr;
        ASSERT_EQ(
            static_cast<IDirect3DTexture9*>(pkData->GetD3DTexture())->GetSurfaceLevel(0, &pkLevel),
            D3D_OK);
        UINT uiPitch = 0;
        // The device pitch can differ from the lock pitch, so the offset uses the pitch
        // SurfaceBytes reports.
        EXPECT_EQ(test::SurfaceBytes(pkLevel, &uiPitch)[uiPitch + 5], 0x77);
        pkLevel->Release();
        EXPECT_EQ(test::Calls(Device(), test::Call::UpdateTexture), bDirect ? 0u : 1u);

        // Texture, renderer and D3D are all released, so the next pass starts from new adapters
        // and a new renderer.
        spTexture = nullptr;
        m_spRenderer = nullptr;
        NiDX9Renderer::ReleaseD3D9();
    }
}

TEST_F(TextureDataTest, TexturesAskingForItAreLoadedStraightFromTheirFiles)
{
    ASSERT_NE(Make(), nullptr);
    TextureTestFolder kFolder;
    // Each case writes a file and expects either a direct device load with the given D3D format
    // and width, or a read through the converter. The upper-case .DDS extension is still expected
    // to load directly.
    const struct
    {
        const char* pcFile;
        std::vector<uint8_t> kBytes;
        uint32_t uiLayout;
        bool bDirect;         // loaded straight into the device
        uint32_t uiD3DFormat; // of the device texture
        uint32_t uiWidth;
    } akCases[] = {
        {"capitals.DDS", TextureTestDds(), 6, true, D3DFMT_DXT1, 8},
        {"plain.tga", TextureTestTarga(), 6, true, D3DFMT_A8R8G8B8, 4},
        // A bump-map wish needs a bump format: read by the converter instead.
        {"bump.tga", TextureTestTarga(), 4, false, 0, 4},
    };
    for (const auto& k : akCases)
    {
        SCOPED_TRACE(k.pcFile);
        const std::string kPath = kFolder.Write(k.pcFile, k.kBytes);
        NiSourceTexturePtr spTexture =
            NiSourceTexture::Create(kPath.c_str(), Prefs(k.uiLayout, 3, 2), true);
        ASSERT_NE(spTexture, nullptr);
        ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTexture));
        auto* pkData = static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData());
        // Loaded straight, the texture never held pixel data of its own.
        EXPECT_EQ(spTexture->GetSourcePixelData() == nullptr, k.bDirect);
        // Format and width are checked only for direct loads; the converter case checks only that
        // pixel data was kept.
        if (k.bDirect)
        {
            EXPECT_FALSE(pkData->IsReplacementData());
            EXPECT_EQ(pkData->GetPixelFormat().GetRendererHint(), k.uiD3DFormat);
            EXPECT_EQ(pkData->GetWidth(), k.uiWidth);
            EXPECT_EQ(spTexture->GetWidth(), k.uiWidth);
        }
    }
    // Only bitmaps, Targa and DDS files are loaded straight; the
    // converter reads no PNG file either, so the error image stands in.
    NiSourceTexturePtr spOther = NiSourceTexture::Create(
        kFolder.Write("other.png", TextureTestTarga()).c_str(), Prefs(6, 3, 2), true);
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spOther));
    EXPECT_TRUE(
        static_cast<NiDX9SourceTextureData*>(spOther->GetRendererData())->IsReplacementData());

    // The Targa file's pixels are on the device, top row first.
    NiSourceTexturePtr spTarga = NiSourceTexture::Create(
        kFolder.Write("again.tga", TextureTestTarga()).c_str(), Prefs(6, 3, 0), true);
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTarga));
    auto* pkData = static_cast<NiDX9SourceTextureData*>(spTarga->GetRendererData());
    // Two rows of 4 pixels, 16 bytes each.
    const std::vector<uint8_t> kRow = LevelBytes(pkData->GetD3DTexture(), 0, 16, 2);
    ASSERT_EQ(kRow.size(), 32u);
    // Pixel 5 is row 1, column 1, so offset 16 + 4 + 2 is its byte 2. That byte holds 3 * 5 = 15
    // from the file's (i, 2i, 3i, 255) bytes, and row order matches because the file is top row
    // first.
    EXPECT_EQ(kRow[16 + 4 * 1 + 2], 3 * 5); // pixel 5: red 15
}

// RGB rows of a PNG file.
std::vector<uint8_t> TextureTestReadPng(const std::string& kPath, uint32_t& uiWidth)
{
    // Uses libpng's simplified API: begin reads the header, the format is then set to 8-bit RGB so
    // finish_read converts whatever the file holds, and PNG_IMAGE_SIZE gives width * height * 3
    // for that format.
    std::vector<uint8_t> kRgb;
    png_image kImage{};
    kImage.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&kImage, kPath.c_str()))
        return kRgb;
    kImage.format = PNG_FORMAT_RGB;
    kRgb.resize(PNG_IMAGE_SIZE(kImage));
    // A row stride of 0 asks for packed rows, which matches the buffer size. A failed read leaves
    // the vector empty.
    if (!png_image_finish_read(&kImage, nullptr, kRgb.data(), 0, nullptr))
        kRgb.clear();
    // uiWidth is not changed when the header cannot be read.
    uiWidth = kImage.width;
    return kRgb;
}

TEST_F(TextureDataTest, ScreenShotsWriteTheDrawnBackBuffer)
{
    ASSERT_NE(Make(16, 8), nullptr);
    // The screenshot needs real pixels, so the test is skipped when the device does not draw.
    if (!test::Draws(Device()))
        GTEST_SKIP() << "the device keeps state only";
    // Cleared blue, then a red quad drawn over the left half.
    m_spRenderer->SetBackgroundColor(NiColorA(0.0f, 0.0f, 1.0f, 1.0f));
    m_spRenderer->BeginFrame();
    m_spRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL);
    struct Vertex
    {
        float x, y, z, rhw;
        uint32_t colour;
    };
    // Pre-transformed XYZRHW vertices are given in pixels, so the quad covers columns 0 to 8 and
    // rows 0 to 8 of the 16x8 buffer, the left half. The colour is opaque red in ARGB.
    const Vertex akQuad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000},
                              {8, 0, 0.5f, 1, 0xFFFF0000},
                              {0, 8, 0.5f, 1, 0xFFFF0000},
                              {8, 8, 0.5f, 1, 0xFFFF0000}};
    IDirect3DDevice9* pkDevice = Device();
    // Fixed-function state so the diffuse colour reaches the buffer unchanged: no shaders,
    // texture, depth test, culling or blending.
    pkDevice->SetVertexShader(nullptr);
    pkDevice->SetPixelShader(nullptr);
    pkDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    pkDevice->SetTexture(0, nullptr);
    pkDevice->SetRenderState(D3DRS_ZENABLE, 0);
    pkDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pkDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    pkDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pkDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(pkDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, akQuad, sizeof(Vertex)), D3D_OK);
    m_spRenderer->FinishUsingRenderTargetGroup();
    m_spRenderer->EndFrame();

    TextureTestFolder kFolder;
    // The folder does not exist yet: it is made.
    const std::string kPath = (kFolder.m_kPath / "shots" / "one.png").string();
    ASSERT_TRUE(m_spRenderer->SaveScreenShot(kPath.c_str(), NiDX9Renderer::SCREENSHOT_PNG));
    uint32_t uiWidth = 0;
    const std::vector<uint8_t> kRgb = TextureTestReadPng(kPath, uiWidth);
    ASSERT_EQ(kRgb.size(), 16u * 8u * 3u);
    // Pixel (2, 4) is inside the quad and (12, 4) outside it. Each is 3 bytes at (row * 16 +
    // column) * 3.
    EXPECT_EQ(
        std::vector<uint8_t>(kRgb.begin() + (4 * 16 + 2) * 3, kRgb.begin() + (4 * 16 + 2) * 3 + 3),
        (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(kRgb.begin() + (4 * 16 + 12) * 3,
                                   kRgb.begin() + (4 * 16 + 12) * 3 + 3),
              (std::vector<uint8_t>{0, 0, 255}));
    // The capture reads the same pixels.
    NiPixelDataPtr spCapture = m_spRenderer->CaptureToPixelData();
    ASSERT_NE(spCapture, nullptr);
    // The capture has 4-byte pixels; byte 2 is red and byte 0 is blue.
    const uint8_t* pucRed = spCapture->GetPixels() + (4 * 16 + 2) * 4;
    EXPECT_EQ(pucRed[2], 255);
    EXPECT_EQ(pucRed[0], 0);

    EXPECT_TRUE(m_spRenderer->SaveScreenShot((kFolder.m_kPath / "shot.jpg").string().c_str(),
                                             NiDX9Renderer::SCREENSHOT_JPEG));
    EXPECT_TRUE(std::filesystem::exists(kFolder.m_kPath / "shot.jpg"));
    // Format values 0 and 3 must fail and leave no file; 3 is also logged as unsupported.
    for (uint32_t uiBad : {0u, 3u})
    {
        const std::string kBad =
            (kFolder.m_kPath / ("bad" + std::to_string(uiBad) + ".png")).string();
        EXPECT_FALSE(m_spRenderer->SaveScreenShot(kBad.c_str(), uiBad));
        EXPECT_FALSE(std::filesystem::exists(kBad));
    }
    EXPECT_TRUE(m_kLog.Contains("Unsupported image format 3"));
    // Vulkan ends with the last drawing device (the driver keeps memory
    // until then).
    spCapture = nullptr;
    m_spRenderer = nullptr;
    NiDX9Renderer::ReleaseD3D9();
    test::ShutDownVulkan();
}

TEST_F(TextureDataTest, PersistentTextureBlocksReadWhileARendererLivesAreItsOwn)
{
    ASSERT_NE(Make(), nullptr);
    // While a renderer lives, the loader registered under this stream name makes the DX9 subclass.
    NiStreamCreateFunction pfnCreate = NiStream::GetLoader("NiPersistentSrcTextureRendererData");
    ASSERT_NE(pfnCreate, nullptr);
    NiObjectPtr spBlock = pfnCreate();
    EXPECT_TRUE(NiIsKindOf(NiDX9PersistentSrcTextureRendererData, spBlock));
    // Equal only to blocks of the same class.
    NiObjectPtr spBase = new NiPersistentSrcTextureRendererData;
    EXPECT_FALSE(spBlock->IsEqual(spBase));
    EXPECT_TRUE(spBlock->IsEqual(NiObjectPtr(pfnCreate())));
    // Once the renderer is gone, the same name must still give a loader, but its blocks are no
    // longer of the DX9 class.
    m_spRenderer = nullptr;
    pfnCreate = NiStream::GetLoader("NiPersistentSrcTextureRendererData");
    ASSERT_NE(pfnCreate, nullptr);
    spBlock = pfnCreate();
    EXPECT_FALSE(NiIsKindOf(NiDX9PersistentSrcTextureRendererData, spBlock));
}

} // namespace
