// The generated sample forest loads the way the map's forest loads it: the
// texture and tree scene files into engine streams and the forest text
// through the forest's own loaders on the data loader's thread, then every
// tree named by the text grows from its model and builds its geometry.
#ifdef VY_SAMPLEDATA_DIR
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "tests/platform/LoaderFixture.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/forest/Forest.h"
#include "world/trees/SpeedTreeLoaders.h"

namespace
{

// Relative to the sample-data mount made in SetUp, so each request path below is this folder plus
// a file name.
const char* const kSampleForest = "Map/Forest/Grove/";

// Keeps the forest text as the loader hands it over.
class TextForest : public CForest
{
public:
    bool ParseForestText(const char* pcText, uint32_t uiSize) override
    {
        // Uses the same parser as the test, so the tree and line counts checked below come
        // straight from the loader's text.
        m_bRead = treetest::ParseStf(pcText, uiSize, m_kTrees, m_kLines);
        return m_bRead;
    }
    bool Build() override { return false; }
    void SetLoadState(int32_t iState) override { m_iLoadState = iState; }

    std::vector<treetest::StfTree> m_kTrees;
    std::vector<SpeedTreeStfInstance> m_kLines;
    bool m_bRead = false;
    int32_t m_iLoadState = 1;
};

// Keeps what follows the last forward slash or backslash: "Textures\\bark.dds" gives "bark.dds",
// and a name without either separator comes back whole.
std::string FilePart(const std::string& kName)
{
    size_t uiSlash = kName.find_last_of("/\\");
    return uiSlash == std::string::npos ? kName : kName.substr(uiSlash + 1);
}

class SampleForest : public LoaderFixture
{
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        // Drops every other mount so that relative names resolve only inside the sample-data
        // folder.
        fs().RemoveAllMounts();
        fs().Mount(VY_SAMPLEDATA_DIR);
        // The engine classes must be started before the streams can create scene objects;
        // NiPropertyStartup does the same for texturing properties.
        treetest::StartEngine();
        NiPropertyStartup();
    }
};

TEST_F(SampleForest, LoadsThroughTheForestLoadersAndEveryTreeGrows)
{
    CFileManager& kLoader = ThreadedLoader();
    const std::string kFolder = kSampleForest;
    CNiTextureLoader kTextureLoader;
    CSPTLoader kModelLoader;
    CSTFLoader kTextLoader;
    NiStream kModels;
    TextForest kForest;
    // The pointer is converted to CForest* before it becomes an integer, so a loader that converts
    // the integer back to CForest* lands on the same base object.
    const auto uiForest = reinterpret_cast<uintptr_t>(static_cast<CForest*>(&kForest));
    // The texture file goes into the texture loader's own stream, which the map bank check below
    // reads.
    ASSERT_GT(kLoader.RequestLoadWithParam((kFolder + "texL.nif").c_str(),
                                           kTextureLoader.GetCallback(),
                                           &kTextureLoader.GetStream(), uiForest),
              0);
    // The tree scene file goes into a stream owned by the test, so the models can be looked up by
    // name below.
    ASSERT_GT(kLoader.RequestLoadWithParam((kFolder + "kiL.nif").c_str(),
                                           kModelLoader.GetCallback(), &kModels, uiForest),
              0);
    // The forest text goes through RequestLoad rather than RequestLoadWithParam because CSTFLoader
    // keeps the text itself.
    ASSERT_GT(
        kLoader.RequestLoad((kFolder + "forest.stf").c_str(), kTextLoader.GetCallback(), uiForest),
        0);
    // Every load runs on the loader's thread, so nothing below may be read until all three
    // requests have finished.
    kLoader.WaitAll();

    // The text reads whole: a broadleaf grove with grass between.
    ASSERT_TRUE(kForest.m_bRead);
    EXPECT_EQ(kForest.m_iLoadState, 2);
    ASSERT_EQ(kForest.m_kTrees.size(), 2u);
    EXPECT_EQ(kForest.m_kTrees[0].m_kName, "broadleaf");
    EXPECT_EQ(kForest.m_kTrees[1].m_kName, "kusa");
    // Each tree header is followed by its own count of instance lines, so the lines total the sum
    // of the two counts.
    EXPECT_EQ(kForest.m_kLines.size(),
              size_t(kForest.m_kTrees[0].m_iCount) + size_t(kForest.m_kTrees[1].m_iCount));

    std::set<std::string> kTextures;
    NiStream& kTextureStream = kTextureLoader.GetStream();
    for (uint32_t i = 0; i < kTextureStream.GetObjectCount(); i++)
    {
        // The texture file is expected to hold only source textures; any other object fails here.
        auto* pkTexture = NiDynamicCast(NiSourceTexture, kTextureStream.GetObjectAt(i));
        ASSERT_NE(pkTexture, nullptr);
        kTextures.insert(pkTexture->GetFilename().c_str());
    }
    EXPECT_TRUE(kTextures.count("tree_shadow.dds"));

    // Every tree of the text has its model, grows at the text's size and
    // builds its geometry; every texture its map bank names is in the
    // texture file.
    ASSERT_EQ(kModels.GetObjectCount(), 2u);
    // Four wind matrices and eight leaf angles.
    CSpeedWind kWind = treetest::Wind(4, 8);
    for (const treetest::StfTree& kTree : kForest.m_kTrees)
    {
        SCOPED_TRACE(kTree.m_kName);
        NiBinaryExtraData* pkModel = nullptr;
        for (uint32_t i = 0; i < kModels.GetObjectCount(); i++)
        {
            auto* p = NiDynamicCast(NiBinaryExtraData, kModels.GetObjectAt(i));
            // Models are matched by their extra-data name, which must equal the tree name from the
            // text; the last match wins.
            if (p && p->GetName() == kTree.m_kName.c_str())
                pkModel = p;
        }
        ASSERT_NE(pkModel, nullptr);
        CSpeedTreeWrapper kWrapper;
        kWrapper.SetModelName(kTree.m_kName);
        // The raw model bytes from the extra data are fed to the wrapper, as the forest would do
        // after the stream has loaded.
        ASSERT_TRUE(kWrapper.Load(pkModel->GetValue(), pkModel->GetSize()))
            << CSpeedTreeRT::GetCurrentError();
        kWrapper.SetTreeSize(kTree.m_fSize, kTree.m_fVariance);
        ASSERT_TRUE(kWrapper.ComputeTree()) << CSpeedTreeRT::GetCurrentError();
        kWrapper.SetupBranches(kWind);
        kWrapper.SetupFronds(kWind);
        kWrapper.SetupLeafCards(kWind);
        kWrapper.SetupLeafMeshes(kWind);
        kWrapper.SetupShadowGeometry(kWind);
        // The number of billboard images that were set up; only trees, not grass, must have at
        // least one.
        const uint32_t uiImages = kWrapper.SetupBillboards(0);
        EXPECT_TRUE(kWrapper.HasLeafCards());
        EXPECT_GT(kWrapper.GetBoundingRadius(), 0.0f);
        // Grass casts no shadow and has no branches, so those checks go the other way for it.
        if (kWrapper.IsGrassModel())
        {
            EXPECT_FALSE(kWrapper.HasBranches());
            EXPECT_FALSE(kWrapper.HasBranchShadow());
            EXPECT_FALSE(kWrapper.HasLeafShadow());
        }
        else
        {
            EXPECT_TRUE(kWrapper.HasBranches());
            EXPECT_TRUE(kWrapper.HasFronds());
            EXPECT_TRUE(kWrapper.HasLeafMeshes());
            EXPECT_TRUE(kWrapper.HasBranchShadow());
            EXPECT_TRUE(kWrapper.HasLeafShadow());
            EXPECT_GT(uiImages, 0u);
        }
        for (const std::vector<std::string>& kMaps : kWrapper.GetMapBank())
            for (const std::string& kMap : kMaps)
                EXPECT_TRUE(kMap.empty() || kTextures.count(FilePart(kMap))) << kMap;
    }
}

} // namespace
#endif
