#include <gtest/gtest.h>

#include "tests/platform/LoaderFixture.h"
#include "tests/support/LightDataBuilder.h"
#include "world/lights/LightDataManager.h"

namespace
{

using vytest::LightDataBuilder;

// Two areas (5 twice), three maps (7 twice, and 0x10007 reaches 7), one
// specular set, distinct numbers everywhere so a field read from the wrong
// place shows.
LightDataBuilder SampleLights()
{
    LightDataBuilder k;
    for (int16_t id : {5, 2, 5})
    {
        LightDataBuilder::Area a;
        a.id = id;
        for (int s = 0; s < 2; s++)
            for (int b = 0; b < 4; b++)
                a.bands[s][b] = {float(id), float(s), float(b), float(k.areas.size()) + 0.5f};
        k.areas.push_back(a);
    }
    for (int set = 0; set < 2; set++)
        for (int key = 0; key < 3; key++)
            for (int i = 0; i < 6; i++)
                k.sunKeys[set][key][i] = float(set * 100 + key * 10 + i);
    for (int16_t id : {7, 3, 7})
    {
        LightDataBuilder::Map m;
        m.id = id;
        for (int b = 0; b < 4; b++)
        {
            m.sun[b][0] = float(b);
            m.ambient[b][1] = float(k.maps.size());
            m.dimmers[b] = float(id) + 0.25f * float(b);
        }
        k.maps.push_back(m);
    }
    LightDataBuilder::Specular sp;
    sp.id = 0;
    for (int b = 0; b < 4; b++)
        for (int s = 0; s < 2; s++)
            sp.colors[b][s][0] = float(b * 2 + s);
    k.speculars.push_back(sp);
    k.effectAmbient[1][2] = {0.1f, 0.2f, 0.3f, 0.4f};
    k.mainLight[0][3] = {0.5f, 0.6f, 0.7f, 0.8f};
    return k;
}

TEST(LightData, ReadsEveryRecordWhereTheFileKeepsIt)
{
    const std::vector<uint8_t> kFile = SampleLights().Build();
    CLightDataManager kData;
    ASSERT_TRUE(kData.Parse(kFile.data(), kFile.size()));
    EXPECT_TRUE(kData.IsLoaded());

    // Areas: weather-set-major; a repeated identifier answers the first.
    ASSERT_EQ(kData.GetAreaCount(), 3);
    const LightDataAreaRecord* pkArea = kData.GetAreaRecord(5);
    ASSERT_NE(pkArea, nullptr);
    EXPECT_EQ(pkArea->kSets.afValue[1][3], 0.5f);
    EXPECT_EQ(pkArea->kSets.akColour[1][3], NiColor(5, 1, 3));
    EXPECT_EQ(kData.GetAreaRecord(2)->kSets.afValue[0][0], 1.5f);
    EXPECT_EQ(kData.GetAreaRecord(4), nullptr);

    // Sun keys: position and angles of one key are adjacent; band 3 is the
    // night set.
    EXPECT_EQ(kData.GetSunPositions(0)[2], NiPoint3(20, 21, 22));
    EXPECT_EQ(kData.GetSunAngles(2)[1], NiPoint3(13, 14, 15));
    EXPECT_EQ(kData.GetSunPositions(3)[0], NiPoint3(100, 101, 102));
    EXPECT_EQ(kData.GetSunAngles(3)[2], NiPoint3(123, 124, 125));

    // Maps: the first record of an identifier; the id's low 16 bits.
    ASSERT_NE(kData.GetMapDimmers(7), nullptr);
    EXPECT_EQ(kData.GetMapDimmers(7)[3], 7.75f);
    EXPECT_EQ(kData.GetMapAmbientColours(7)[2].g, 0.0f);
    EXPECT_EQ(kData.GetMapAmbientColours(3)[2].g, 1.0f);
    EXPECT_EQ(kData.GetMapRecord(0x10007), kData.GetMapRecord(7));
    EXPECT_EQ(kData.GetMapRecord(7)->akSunDiffuse[3].r, 3.0f);
    EXPECT_EQ(kData.GetMapDimmers(8), nullptr);

    // Specular: band-major with both sets per band.
    ASSERT_NE(kData.GetSpecularRecord(0), nullptr);
    EXPECT_EQ(kData.GetSpecularRecord(0)->akColour[1][2].r, 5.0f);
    EXPECT_EQ(kData.GetSpecularRecord(0)->akColour[0][3].r, 6.0f);

    EXPECT_EQ(kData.GetEffectAmbientBlock()->akColour[1][2], NiColor(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(kData.GetEffectAmbientBlock()->afValue[1][2], 0.4f);
    EXPECT_EQ(kData.GetMainLightBlock()->afValue[0][3], 0.8f);

    // Clearing empties everything and the data no longer counts as loaded.
    kData.Clear();
    EXPECT_FALSE(kData.IsLoaded());
    EXPECT_EQ(kData.GetAreaRecord(5), nullptr);
    EXPECT_EQ(kData.GetMapRecord(7), nullptr);
    EXPECT_EQ(kData.GetMainLightBlock(), nullptr);
}

TEST(LightData, EmptyCountsAndDamagedFiles)
{
    // All counts 0: 406 bytes, blocks and keys but no records; a negative
    // count also means none.
    std::vector<uint8_t> kEmpty = LightDataBuilder().Build();
    ASSERT_EQ(kEmpty.size(), 406u);
    CLightDataManager kData;
    EXPECT_TRUE(kData.Parse(kEmpty.data(), kEmpty.size()));
    EXPECT_EQ(kData.GetAreaCount(), 0);
    EXPECT_NE(kData.GetEffectAmbientBlock(), nullptr);
    kEmpty[0] = 0xFF;
    kEmpty[1] = 0xFF;
    EXPECT_TRUE(kData.Parse(kEmpty.data(), kEmpty.size()));
    EXPECT_EQ(kData.GetAreaCount(), 0);

    // Any file cut short, or a count past the end, is refused whole.
    const std::vector<uint8_t> kFile = SampleLights().Build();
    for (size_t uiCut : {size_t(0), size_t(1), size_t(2 + 130), size_t(2 + 3 * 130 + 143),
                         kFile.size() - 129, kFile.size() - 1})
    {
        EXPECT_FALSE(kData.Parse(kFile.data(), uiCut)) << uiCut;
        EXPECT_FALSE(kData.IsLoaded());
        EXPECT_EQ(kData.GetAreaCount(), 0);
        EXPECT_EQ(kData.GetEffectAmbientBlock(), nullptr);
    }
    std::vector<uint8_t> kTooMany = kFile;
    crt::WriteLe16(kTooMany.data(), 0x7FFF);
    EXPECT_FALSE(kData.Parse(kTooMany.data(), kTooMany.size()));
    // Bytes after the last block are ignored.
    std::vector<uint8_t> kLonger = kFile;
    kLonger.resize(kLonger.size() + 9, 0xAB);
    EXPECT_TRUE(kData.Parse(kLonger.data(), kLonger.size()));
}

class LightDataLoad : public LoaderFixture
{
};

TEST_F(LightDataLoad, LoadsThroughTheLoaderAndReportsAMissingOrEmptyFile)
{
    ThreadedLoader();
    CLightDataManager* pkData = CLightDataManager::Create();
    EXPECT_EQ(CLightDataManager::GetInstance(), pkData);
    EXPECT_FALSE(pkData->Load());

    Put("Common/Light/LightData.l", SampleLights().Build());
    EXPECT_TRUE(pkData->Load());
    EXPECT_NE(pkData->GetMapRecord(3), nullptr);

    // A later load of an empty file leaves nothing and says so.
    Put("Common/Light/LightData.l", {});
    EXPECT_FALSE(pkData->Load());
    EXPECT_EQ(pkData->GetMapRecord(3), nullptr);
    CLightDataManager::Destroy();
    EXPECT_EQ(CLightDataManager::GetInstance(), nullptr);
}

} // namespace
