// The generated sample map loads the way the game loads it: the map tables
// and the light data through the loader, then the map's models on the
// loader's thread, swapped in whole.
#ifdef VY_SAMPLEDATA_DIR
#include <gtest/gtest.h>

#include "tests/world/map/MapFixture.h"
#include "world/lights/LightDataManager.h"
#include "world/map/MapInstance.h"
#include "world/map/MapLoadManager.h"

namespace
{

class SampleMap : public LoaderFixture
{
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        fs().RemoveAllMounts();
        fs().Mount(VY_SAMPLEDATA_DIR);
        // The read cache outlives the mounts: a file of the same name read
        // from another test's folder would come back.
        fs().DropUnusedCache();
        treetest::StartEngine();
        NiPropertyStartup();
        CreateGameStateRecord();
    }
    void TearDown() override
    {
        CMapManager::Destroy();
        CMapDataManager::Destroy();
        CLightDataManager::Destroy();
        DestroyGameStateRecord();
        LoaderFixture::TearDown();
    }
};

TEST_F(SampleMap, TablesLightsAndEveryModelOfTheMapLoad)
{
    ThreadedLoader();
    ASSERT_TRUE(CMapDataManager::Create()->Load());
    ASSERT_TRUE(CLightDataManager::Create()->Load());
    EXPECT_NE(CLightDataManager::GetInstance()->GetMapRecord(4), nullptr);
    EXPECT_EQ(CMapDataManager::GetInstance()->GetLocationMapId(1, 12), 4);
    EXPECT_EQ(CMapDataManager::GetInstance()->GetLocationMapId(1, 22), 25);

    CMapManager kMap;
    ASSERT_TRUE(kMap.RequestMap(4));
    ASSERT_TRUE(maptest::PumpUntilLoaded(kMap));
    EXPECT_EQ(kMap.GetLoadManager()->GetState(), CMapLoadManager::STATE_LOADED);
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    CMapInstance* pkMap = kMap.GetCurrent();
    EXPECT_NE(pkMap->GetMainModel(), nullptr);
    EXPECT_NE(pkMap->GetRippleMaterial(), nullptr);
    EXPECT_NE(kMap.GetShadowModel(), nullptr);
    EXPECT_NE(kMap.GetSoundEmitterModel(), nullptr);
    EXPECT_EQ(pkMap->GetBackgroundNode()->GetChildCount(), 3u);
    EXPECT_EQ(kMap.GetSkyColor(), NiColor(0.45f, 0.6f, 0.85f));

    // Its night variant uses the same models: nothing more is read.
    ASSERT_TRUE(kMap.RequestMap(25));
    EXPECT_TRUE(kMap.IsMapLoaded());
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_EQ(kMap.GetCurrent()->GetMainModel(), pkMap->GetMainModel());
}

} // namespace
#endif
