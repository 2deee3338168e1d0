/*
 * Tests texture creation against a fake renderer, the size rules of rendered, dynamic and cube-map
 * textures, saving an external source texture, and sharing one loaded texture through a palette.
 * The fixture starts and shuts down the property library around each test. It also restores the
 * two NiSourceTexture static flags that tests change. A FakeRenderer built inside a test is the
 * renderer that creation consults. Its m_bRefuseTextures and m_uiFlags fields decide whether
 * renderer data is made and whether sizes that are not powers of two pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiDefaultTexturePalette.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/image/ImageFiles.h"
#include "tests/engine/core/image/ImageFixtures.h"
#include "tests/engine/core/object/StreamFixtures.h"
#include "tests/support/FakeRenderer.h"

using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
class Textures : public ::testing::Test
{
protected:
    void SetUp() override { NiPropertyStartup(); }
    void TearDown() override
    {
        NiPropertyShutdown();
        // Preloading and the destroy-app-data flag are process-wide, so they are set back to true
        // here even when a test stops midway.
        NiSourceTexture::SetUsePreloading(true);
        NiSourceTexture::SetDestroyAppDataFlag(true);
    }
};

NiPixelData* SmallImage()
{
    // 4 x 4 pixels in RGBA32. Each call makes a new NiPixelData, which is handed to the Create
    // call.
    return new NiPixelData(4, 4, NiPixelFormat::RGBA32);
}

// A texture file naming an external image, and a texturing property whose
// base map links to it.
std::vector<uint8_t> SceneNaming(const std::string& kImage)
{
    // Object 0 is the NiTexturingProperty and object 1 the NiSourceTexture, whose body carries the
    // image path as a string-table entry. top = {0} makes the property the only root.
    NifBuilder kFile;
    Bytes prop = kFile.Body();
    kFile.Name(prop, "");
    prop.U32(0).U32(0xFFFFFFFF);
    prop.U16(0x0004).U32(1).U8(1).U32(1).U16(0x3100).U8(0).U32(0);
    kFile.Add("NiTexturingProperty", prop);
    Bytes tex = kFile.Body();
    kFile.Name(tex, "");
    tex.U32(0).U32(0xFFFFFFFF);
    tex.U8(1).U32(kFile.String(kImage)).U32(0xFFFFFFFF);
    tex.U32(6).U32(2).U32(3).U8(1).U8(0).U8(0);
    kFile.Add("NiSourceTexture", tex);
    kFile.top = {0};
    return kFile.Build();
}
} // namespace

TEST_F(Textures, CreationAskTheRendererWhenPreloading)
{
    {
        // Without a renderer creation succeeds and nothing is made.
        NiSourceTexturePtr sp = NiSourceTexture::Create("a.tga");
        ASSERT_TRUE(sp);
        EXPECT_EQ(sp->GetRendererData(), nullptr);
    }
    // From here creation consults this renderer. With preloading on, a refusal makes both the file
    // Create and the pixel-data Create return null.
    vytest::FakeRenderer kRenderer;
    kRenderer.m_bRefuseTextures = true;
    EXPECT_EQ(NiSourceTexture::Create("b.tga"), nullptr);
    EXPECT_EQ(NiSourceTexture::Create(SmallImage(), NiTexture::FormatPrefs()), nullptr);
    // With preloading off, no renderer data is requested at creation, so the same refusing
    // renderer no longer makes it fail.
    NiSourceTexture::SetUsePreloading(false);
    EXPECT_NE(NiSourceTexturePtr(NiSourceTexture::Create("c.tga")), nullptr);
    NiSourceTexture::SetUsePreloading(true);
    kRenderer.m_bRefuseTextures = false;

    // A static texture drops its pixels once the renderer has them.
    NiSourceTexturePtr spStatic = NiSourceTexture::Create(SmallImage(), NiTexture::FormatPrefs());
    ASSERT_TRUE(spStatic);
    EXPECT_NE(spStatic->GetRendererData(), nullptr);
    // The destroy-app-data flag is true here, so once renderer data exists the static texture's
    // source pixels are gone.
    EXPECT_EQ(spStatic->GetSourcePixelData(), nullptr);
    NiSourceTexture::SetUsePreloading(false);
    NiSourceTexturePtr spDynamic = NiSourceTexture::Create(SmallImage(), NiTexture::FormatPrefs());
    // Not static, so after CreateRendererData the pixel data stays and the width is still 4.
    spDynamic->SetStatic(false);
    EXPECT_TRUE(spDynamic->CreateRendererData());
    EXPECT_NE(spDynamic->GetSourcePixelData(), nullptr);
    EXPECT_EQ(spDynamic->GetWidth(), 4u);
}

TEST_F(Textures, RenderedAndDynamicSizes)
{
    EXPECT_EQ(NiRenderedTexture::Create(64, 64, nullptr), nullptr);
    vytest::FakeRenderer kRenderer;
    // With no m_uiFlags set, a width of 100 is not a power of two and is refused, as is a zero
    // width; 128 x 64 passes.
    EXPECT_EQ(NiRenderedTexture::Create(100, 64, &kRenderer), nullptr);
    EXPECT_EQ(NiRenderedTexture::Create(0, 64, &kRenderer), nullptr);
    NiRenderedTexturePtr spPow2 = NiRenderedTexture::Create(128, 64, &kRenderer);
    ASSERT_TRUE(spPow2);
    EXPECT_EQ(spPow2->GetWidth(), 128u);
    EXPECT_EQ(spPow2->GetHeight(), 64u);
    for (uint32_t uiFlag : {0x4u, 0x8u})
    {
        // Either flag lets a width of 100 through for both rendered and dynamic textures. The loop
        // leaves m_uiFlags at 0x8 for the cube-map checks below.
        kRenderer.m_uiFlags = uiFlag;
        NiRenderedTexturePtr sp = NiRenderedTexture::Create(100, 64, &kRenderer);
        EXPECT_TRUE(sp) << uiFlag;
        NiDynamicTexturePtr spDyn = NiDynamicTexture::Create(100, 64);
        EXPECT_TRUE(spDyn) << uiFlag;
    }
    // A cube map must be a power of two whatever the renderer supports.
    EXPECT_EQ(NiRenderedCubeMap::Create(100, &kRenderer), nullptr);
    NiRenderedCubeMapPtr spCube = NiRenderedCubeMap::Create(64, &kRenderer);
    ASSERT_TRUE(spCube);
    EXPECT_EQ(spCube->GetWidth(), 64u);
    // Six faces, indices 0 to 5; index 6 is past the end and gives null.
    EXPECT_NE(spCube->GetFaceBuffer(5), nullptr);
    EXPECT_EQ(spCube->GetFaceBuffer(6), nullptr);

    kRenderer.m_bRefuseTextures = true;
    EXPECT_EQ(NiRenderedTexture::Create(64, 64, &kRenderer), nullptr);
    EXPECT_EQ(NiDynamicTexture::Create(64, 64), nullptr);
    int32_t iPitch = 5;
    NiDynamicTexturePtr spDyn;
    kRenderer.m_bRefuseTextures = false;
    spDyn = NiDynamicTexture::Create(64, 32);
    ASSERT_TRUE(spDyn);
    // iPitch starts at 5, so the check shows that Lock wrote 0 into it when it returned no
    // pointer.
    EXPECT_EQ(spDyn->Lock(iPitch), nullptr);
    EXPECT_EQ(iPitch, 0);
}

TEST_F(Textures, SavesExternalAndShareThroughOnePalette)
{
    imagetest::TempFolder kFolder;
    imagetest::Tga kTga;
    kTga.width = 2;
    kTga.height = 2;
    // 2 x 2 pixels at 3 bytes each is 12 bytes, all 0x80.
    kTga.pixels.assign(12, 0x80);
    const std::string kImage = kFolder.path + "/stone.tga";
    ASSERT_TRUE(imagetest::WriteBytes(kImage, kTga.Build()));

    // An external texture saves external = 1 and loads back equal.
    NiSourceTexturePtr spOut = NiSourceTexture::Create("stone.tga");
    {
        NiStream kOut;
        kOut.InsertObject(spOut);
        NiStream kIn;
        ASSERT_TRUE(niftest::LoadFromBytes(kIn, niftest::SaveToBytes(kOut)));
        // IsEqual compares the reloaded object 0 with the texture that was saved.
        EXPECT_TRUE(spOut->IsEqual(kIn.GetObjectAt(0)));
    }

    NiDefaultTexturePalettePtr spPalette = new NiDefaultTexturePalette;
    const std::vector<uint8_t> kBytes = SceneNaming(kImage);
    NiTexturingPropertyPtr aspLoaded[2];
    for (NiTexturingPropertyPtr& sp : aspLoaded)
    {
        NiStream kStream;
        // Both streams use the same palette. The first load enters the texture by name and the
        // second finds it, so both base maps point at one object.
        kStream.SetTexturePalette(spPalette);
        ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
        sp = NiDynamicCast(NiTexturingProperty, kStream.GetObjectAt(0));
        ASSERT_TRUE(sp);
    }
    NiTexture* pkFirst = aspLoaded[0]->GetBaseMap()->GetTexture();
    ASSERT_NE(pkFirst, nullptr);
    EXPECT_EQ(aspLoaded[1]->GetBaseMap()->GetTexture(), pkFirst);
    EXPECT_EQ(pkFirst->GetRefCount(), 3u); // two maps and the palette

    // The image reads through the converter.
    NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
    auto* pkSource = NiDynamicCast(NiSourceTexture, pkFirst);
    ASSERT_NE(pkSource, nullptr);
    pkSource->LoadPixelDataFromFile();
    ASSERT_NE(pkSource->GetSourcePixelData(), nullptr);
    EXPECT_EQ(pkSource->GetWidth(), 2u);
    NiPixelConverter::SetPixelConverter(nullptr);
}
