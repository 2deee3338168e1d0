#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/property/NiPersistentSrcTextureRendererData.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceCubeMap.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/object/StreamFixtures.h"

using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
class TextureFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NiPropertyStartup();
        NiSourceTexture::SetUsePreloading(false);
    }
    void TearDown() override
    {
        NiSourceTexture::SetUsePreloading(true);
        NiPropertyShutdown();
    }
};

void NetPart(NifBuilder& kFile, Bytes& b)
{
    if (kFile.version < V(10, 1, 0, 114))
        b.U32(0); // group index
    kFile.Name(b, "");
    b.U32(0).U32(0xFFFFFFFF);
}

// 32-bit RGBA as files before 20.3.0.4 store it.
void RgbaFormat(Bytes& b)
{
    b.U32(1).U8(32).U32(0).U32(0).U8(0).U32(0);
    const uint32_t auiTypes[4] = {0, 1, 2, 3};
    // Writes one record per channel type, 0 to 3.
    for (uint32_t uiType : auiTypes)
        b.U32(uiType).U32(0).U8(8).U8(0);
}

// A source texture whose file carries persistent data of uiFaces faces of
// one 2 x 2 level, with uiPixelBytes pixel bytes present.
NifBuilder PersistentFile(uint32_t uiVersion, uint32_t uiFaces, uint32_t uiPixelBytes)
{
    NifBuilder kFile;
    kFile.version = uiVersion;
    Bytes tex = kFile.Body();
    NetPart(kFile, tex);
    tex.U8(0).U32(0xFFFFFFFF).U32(1);
    tex.U32(6).U32(2).U32(3).U8(1).U8(0).U8(1);
    kFile.Add("NiSourceTexture", tex);
    Bytes data = kFile.Body();
    RgbaFormat(data);
    data.U32(0xFFFFFFFF).U32(1).U32(4);
    data.U32(2).U32(2).U32(0).U32(16);
    if (uiVersion >= V(20, 2, 0, 6))
        data.U32(20);
    data.U32(uiFaces).U32(3);
    // Pixel bytes count up from 0, so byte 15 of the data reads as 15.
    for (uint32_t i = 0; i < uiPixelBytes; ++i)
        data.U8(uint8_t(i));
    kFile.Add("NiPersistentSrcTextureRendererData", data);
    // Block 0, the texture, is the file's top object.
    kFile.top = {0};
    return kFile;
}

NiPixelData* Face(uint32_t uiSize, uint8_t ucFill)
{
    auto* pkFace = new NiPixelData(uiSize, uiSize, NiPixelFormat::RGBA32);
    // Filling each face with its own byte lets the tests tell faces apart after assembly.
    std::memset(pkFace->GetPixels(), ucFill, pkFace->GetSizeInBytes());
    return pkFace;
}
} // namespace

TEST_F(TextureFiles, PersistentDataOfOlderAndNewerFiles)
{
    for (uint32_t uiVersion : {V(20, 2, 0, 5), V(20, 2, 0, 7)})
    {
        SCOPED_TRACE(uiVersion);
        const std::vector<uint8_t> kBytes = PersistentFile(uiVersion, 1, 16).Build();
        NiStream kStream;
        ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
        auto* pkTexture = NiDynamicCast(NiSourceTexture, kStream.GetObjectAt(0));
        ASSERT_NE(pkTexture, nullptr);
        NiPersistentSrcTextureRendererData* pkData = pkTexture->GetPersistentSourceRendererData();
        ASSERT_NE(pkData, nullptr);
        // The pixels exist only in the persistent data, so no source pixel data is attached.
        EXPECT_EQ(pkTexture->GetSourcePixelData(), nullptr);
        EXPECT_EQ(pkTexture->GetWidth(), 2u);
        EXPECT_EQ(pkData->GetFaceSize(), 16u);
        EXPECT_EQ(pkData->GetAuxFaceSize(), uiVersion < V(20, 2, 0, 6) ? 16u : 20u);
        // Expects 3, the platform value that PersistentFile writes.
        EXPECT_EQ(pkData->GetTargetPlatform(), 3u);
        EXPECT_EQ(pkData->Pixels()[15], 15);

        // Saved with the newer layout, it loads back equal.
        NiStream kOut;
        kOut.InsertObject(pkTexture);
        NiStream kIn;
        ASSERT_TRUE(niftest::LoadFromBytes(kIn, niftest::SaveToBytes(kOut)));
        EXPECT_TRUE(pkTexture->IsEqual(kIn.GetObjectAt(0)));

        // The array starts empty and grows by 8, and NiFreeViewerStrings releases the strings
        // after the search.
        NiViewerStringsArray kStrings(0, 8);
        pkData->GetViewerStrings(&kStrings);
        bool bPlatform = false;
        for (unsigned int i = 0; i < kStrings.GetSize(); ++i)
            bPlatform |=
                kStrings.GetAt(i) && std::string(kStrings.GetAt(i)) == "TargetPlatform = NI_DX9";
        NiFreeViewerStrings(&kStrings);
        EXPECT_TRUE(bPlatform);
    }
    // Faces beyond the bytes present fail before anything is allocated.
    const std::vector<uint8_t> kShort = PersistentFile(V(20, 2, 0, 7), 5, 16).Build();
    NiStream kStream;
    EXPECT_FALSE(kStream.Load(reinterpret_cast<const char*>(kShort.data()), kShort.size()));
}

TEST_F(TextureFiles, CubeFacesMustMatchFaceZero)
{
    // The pointer array keeps each face alive while the raw array is passed to AssembleFaces. Face
    // f is filled with f + 1.
    NiPixelDataPtr aspFaces[6];
    NiPixelData* apkFaces[6];
    for (uint32_t f = 0; f < 6; ++f)
        apkFaces[f] = aspFaces[f] = Face(4, uint8_t(f + 1));
    NiPixelDataPtr spCube = NiSourceCubeMap::AssembleFaces(apkFaces);
    ASSERT_TRUE(spCube);
    EXPECT_EQ(spCube->GetNumFaces(), 6u);
    // A 4 x 4 RGBA32 face holds 64 bytes, so index 63 is face 2's last byte, filled with 3. Face 5
    // starts with its fill of 6.
    EXPECT_EQ(spCube->GetPixels(0, 5)[0], 6);
    EXPECT_EQ(spCube->GetPixels(0, 2)[63], 3);

    NiPixelDataPtr spOdd = Face(8, 9);
    // An 8 x 8 face differs from face zero's 4 x 4, so assembly returns null. spOdd keeps that
    // face alive.
    apkFaces[3] = spOdd;
    EXPECT_EQ(NiSourceCubeMap::AssembleFaces(apkFaces), nullptr);
    apkFaces[3] = nullptr;
    // A missing face also makes assembly return null.
    EXPECT_EQ(NiSourceCubeMap::AssembleFaces(apkFaces), nullptr);
}

TEST_F(TextureFiles, OlderCubeMapLayout)
{
    // Six face names and six links, none of them present.
    NifBuilder kFile;
    kFile.version = V(10, 1, 0, 106);
    // The header line names the same version that the builder writes.
    kFile.headerLine = "Scene File Format, Version 10.1.0.106\n";
    Bytes b = kFile.Body();
    NetPart(kFile, b);
    b.U8(0);
    for (int f = 0; f < 6; ++f)
        b.Str("face" + std::to_string(f) + ".tga");
    // All six links are absent, so no face pixels are available.
    for (int f = 0; f < 6; ++f)
        b.U32(0xFFFFFFFF);
    b.U32(6).U32(2).U32(3).U8(1);
    kFile.Add("NiSourceCubeMap", b);
    kFile.top = {0};
    const std::vector<uint8_t> kBytes = kFile.Build();
    NiStream kStream;
    ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
    auto* pkCube = NiDynamicCast(NiSourceCubeMap, kStream.GetObjectAt(0));
    ASSERT_NE(pkCube, nullptr);
    // Loading succeeds with no face data present and leaves the cube without pixel data.
    EXPECT_EQ(pkCube->GetSourcePixelData(), nullptr);
    EXPECT_EQ(pkCube->GetFormatPreferences().m_eAlphaFmt, 3u);
}

// Adds the persistent-data file to the scene fuzz target's seeds when
// VY_PROPERTY_SEEDS names a folder.
TEST_F(TextureFiles, PersistentSeedOnRequest)
{
    const char* pcFolder = std::getenv("VY_PROPERTY_SEEDS");
    // Without the variable, the test returns at once and passes.
    if (!pcFolder)
        return;
    const std::vector<uint8_t> kBytes = PersistentFile(V(20, 2, 0, 7), 1, 16).Build();
    FILE* pkFile = std::fopen((std::string(pcFolder) + "/persistent_texture.nif").c_str(), "wb");
    ASSERT_NE(pkFile, nullptr);
    std::fwrite(kBytes.data(), 1, kBytes.size(), pkFile);
    std::fclose(pkFile);
}
