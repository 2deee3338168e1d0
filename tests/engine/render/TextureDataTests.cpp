#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9TextureData.h"
#include "engine/render/NiDX9TextureManager.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

class TextureDataTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        NiImageStartup();
        // The converter that reads and converts images (the default one
        // converts nothing).
        NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
        NiSourceTexture::SetDestroyAppDataFlag(false);
    }
    void TearDown() override
    {
        NiDX9SourceTextureData::SetSkipLevels(0);
        NiSourceTexture::SetDestroyAppDataFlag(true);
        m_spRenderer = nullptr;
        NiImageShutdown();
        RendererTest::TearDown();
    }
    // An RGBA32 image whose pixels count up from the seed.
    static NiPixelData* Image(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels = 1,
                              const NiPixelFormat& kFormat = NiPixelFormat::RGBA32)
    {
        auto* pkData = new NiPixelData(uiWidth, uiHeight, kFormat, uiLevels, 1);
        for (uint32_t i = 0; i < pkData->GetTotalSizeInBytes(); i++)
            pkData->GetPixels()[i] = uint8_t(i * 7 + 3);
        return pkData;
    }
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
        auto* pkTexture = static_cast<IDirect3DTexture9*>(pkBase);
        D3DLOCKED_RECT kLocked{};
        std::vector<uint8_t> kBytes;
        if (pkTexture->LockRect(uiLevel, &kLocked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return kBytes;
        for (uint32_t r = 0; r < uiRows; r++)
        {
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
    for (const auto& k : akCases)
    {
        const NiPixelFormat* pkFound =
            NiDX9TextureData::FindClosestPixelFormat(*k.pkSource, k.kPrefs, apkTable);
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
        EXPECT_EQ(pkFound ? pkFound->GetExtraData() : 22u, k.uiSlot)
            << k.kPrefs.m_ePixelLayout << "/" << k.kPrefs.m_eAlphaFmt;
    }
}

TEST_F(TextureDataTest, CompressedLevelsAreCopiedAsBlockRows)
{
    ASSERT_NE(Make(), nullptr);
    NiSourceTexturePtr spTexture =
        NiSourceTexture::Create(Image(4, 4, 1, NiPixelFormat::DXT1), Prefs(6, 3, 0));
    ASSERT_TRUE(m_spRenderer->CreateSourceTextureRendererData(spTexture));
    auto* pkData = static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData());
    ASSERT_EQ(pkData->GetPixelFormat().GetRendererHint(), uint32_t(D3DFMT_DXT1));
    const NiPixelData* pkSource = spTexture->GetSourcePixelData();
    EXPECT_EQ(LevelBytes(pkData->GetD3DTexture(), 0, 8, 1),
              std::vector<uint8_t>(pkSource->GetPixels(), pkSource->GetPixels() + 8));
}

TEST_F(TextureDataTest, UnusableImagesGiveWayToTheErrorImage)
{
    D3DCAPS9 kCaps = test::StandardCaps();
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
    NiSourceTexture::SetDestroyAppDataFlag(true);
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(Image(64, 32), Prefs(6, 3, 0));
    ASSERT_TRUE(spTexture->CreateRendererData());
    EXPECT_EQ(spTexture->GetSourcePixelData(), nullptr);
    EXPECT_EQ(spTexture->GetWidth(), 64u);
    EXPECT_EQ(spTexture->GetHeight(), 32u);
}

TEST_F(TextureDataTest, ChangedPixelsAreUploadedAgainForDrawing)
{
    ASSERT_NE(Make(), nullptr);
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(Image(8, 8), Prefs(2, 3, 0));
    spTexture->SetStatic(false);
    NiDX9TextureManager* pkManager = m_spRenderer->GetTextureManager();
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
    EXPECT_EQ(pkManager->PrepareTextureForRendering(spTexture, bChanged, bMipmapped, bNonPow2),
              pkD3D);
    const std::vector<uint8_t> kRow = LevelBytes(pkD3D, 0, 4, 1);
    ASSERT_EQ(kRow.size(), 4u);
    EXPECT_EQ(kRow[2], 0xAB); // BGRA on the device
    EXPECT_EQ(pkManager->GetTextureFormatSlot(spTexture), 5u);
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
    EXPECT_NE(dynamic_cast<NiDX92DBufferData*>(spTarget->GetBuffer()->GetRendererData()), nullptr);

    // A reset drops and remakes its device data.
    test::LoseDevice(Device());
    test::MakeResettable(Device());
    EXPECT_TRUE(m_spRenderer->LostDeviceRestore());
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

    NiDX9Renderer::PixelRect kCut{10, 40, 2, 6}; // right edge past the buffer is cut
    NiPixelDataPtr spCut = m_spRenderer->CaptureToPixelData(&kCut);
    ASSERT_NE(spCut, nullptr);
    EXPECT_EQ(spCut->GetWidth(), 6u);
    EXPECT_EQ(spCut->GetHeight(), 4u);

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
    NiDX9Renderer::BufferRect kArea{0, 8, 0, 4};
    EXPECT_TRUE(m_spRenderer->FastCopy(spA->GetBuffer(), spB->GetBuffer(), &kArea, 8, 4));
    EXPECT_FALSE(m_spRenderer->FastCopy(spA->GetBuffer(), spB->GetBuffer(), &kArea, 9, 4));
    Ni2DBufferPtr spBare = new Ni2DBuffer(16, 8);
    EXPECT_FALSE(m_spRenderer->FastCopy(spA->GetBuffer(), spBare, nullptr, 0, 0));
    EXPECT_TRUE(m_kLog.Contains("No RendererData found"));
    // Whole buffers (the stand-in copies without scaling).
    EXPECT_TRUE(m_spRenderer->Copy(spA->GetBuffer(), spB->GetBuffer(), nullptr, nullptr, 2));
    NiDX9Renderer::BufferRect kPast{0, 17, 0, 4};
    EXPECT_FALSE(m_spRenderer->Copy(spA->GetBuffer(), spB->GetBuffer(), &kPast, nullptr, 1));
}

} // namespace
