// The map manager over the data loader's thread: maps requested, loaded,
// swapped in and out with the objects two maps share, a request that
// replaces one still loading, models that never come, the map pass on the
// map worker, and the area tables.
#include <gtest/gtest.h>

#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/scene/NiNode.h"
#include "tests/world/map/MapFixture.h"
#include "world/map/MapInstance.h"
#include "world/map/MapLoadManager.h"

namespace
{

using namespace maptest;

TEST(MapAreas, AreaFieldAndNightTables)
{
    struct Case
    {
        int32_t iMap, iArea, iField, iNight;
    };
    for (const Case& k : {Case{3, -1, 3, -1}, Case{4, 0, 4, 25}, Case{6, 2, 6, 19},
                          Case{12, -1, 12, -1}, Case{18, 3, 7, 20}, Case{21, 1, 5, 21},
                          Case{29, 7, 28, 29}, Case{30, -1, 30, -1}, Case{-5, -1, -5, -1}})
    {
        EXPECT_EQ(GetMapArea(k.iMap), k.iArea) << k.iMap;
        EXPECT_EQ(GetFieldMapId(k.iMap), k.iField) << k.iMap;
        EXPECT_EQ(GetNightMapId(k.iMap), k.iNight) << k.iMap;
    }
}

TEST_F(MapWorld, TwoMapsLoadSwapAndGoBackSharingWhatTheyHaveInCommon)
{
    ThreadedLoader();
    CMapManager kMap;
    kMap.Init(); // no game scene: the root stays unattached
    ASSERT_NE(kMap.GetRoot(), nullptr);

    ASSERT_TRUE(kMap.RequestMap(kMapA));
    EXPECT_EQ(kMap.GetLoadingMapId(), kMapA);
    EXPECT_EQ(kMap.GetCurrentMapId(), -1);
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    CMapInstance* pkA = kMap.GetCurrent();
    EXPECT_EQ(kMap.GetCurrentMapId(), kMapA);
    EXPECT_EQ(kMap.GetLoadingMapId(), -1);
    EXPECT_STREQ(NameOf(pkA->GetMainModel()), "a_main");
    // The map's root hangs under the manager's, the main model under it.
    EXPECT_EQ(pkA->GetRoot()->GetParent(), kMap.GetRoot());
    EXPECT_EQ(pkA->GetMainModel()->GetParent(), pkA->GetRoot());
    // Activation: the blended ripple layer is alpha-tested, its material
    // kept for the fade; the three background models under the
    // background node, which draws without depth test or write.
    ASSERT_NE(pkA->GetRippleMaterial(), nullptr);
    auto* pkAlpha = static_cast<NiAlphaProperty*>(
        pkA->GetMainModel()->GetObjectByName("zimen_rainripple")->GetProperty(NiProperty::ALPHA));
    EXPECT_FALSE(pkAlpha->GetAlphaBlending());
    EXPECT_TRUE(pkAlpha->GetAlphaTesting());
    EXPECT_EQ(pkA->GetBackgroundNode()->GetChildCount(), 3u);
    EXPECT_EQ(kMap.GetSkyColor(), NiColor(0.25f, 0.5f, 0.75f));
    EXPECT_NE(pkA->GetSky()->GetAmbientLight(), nullptr);
    EXPECT_TRUE(pkA->GetBackground()->GetModel()->GetObjectByName("sky_color")->GetAppCulled());

    // B shares A's background and sky objects: nothing of them is loaded.
    ASSERT_TRUE(kMap.RequestMap(kMapB));
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 1u); // B's main model only
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    CMapInstance* pkB = kMap.GetIncoming();
    EXPECT_EQ(pkB->GetBackground(), pkA->GetBackground());
    EXPECT_EQ(pkB->GetSky(), pkA->GetSky());
    EXPECT_EQ(pkB->GetDistantView()->GetModel(), nullptr); // B has none
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_EQ(kMap.GetCurrent(), pkB);
    EXPECT_EQ(kMap.GetLoadingMapId(), kMapA); // A is kept
    EXPECT_EQ(pkA->GetRoot()->GetParent(), nullptr);
    EXPECT_EQ(kMap.GetMapRootNode(), pkB->GetRoot());
    EXPECT_EQ(pkB->GetBackgroundNode()->GetChildCount(), 2u);

    // Going back to A loads nothing: it is still held, whole.
    NiAVObject* pkMainA = pkA->GetMainModel();
    ASSERT_TRUE(kMap.RequestMap(kMapA));
    EXPECT_EQ(kMap.GetIncoming(), pkA);
    EXPECT_TRUE(kMap.IsMapLoaded());
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_EQ(kMap.GetCurrent(), pkA);
    EXPECT_EQ(pkA->GetMainModel(), pkMainA);
    EXPECT_EQ(kMap.GetLoadingMapId(), kMapB);
    // The current map's id again changes nothing.
    EXPECT_TRUE(kMap.RequestMap(kMapA));
    EXPECT_EQ(kMap.GetIncoming(), pkB);

    kMap.ReleaseAllMaps();
    EXPECT_EQ(kMap.GetCurrentMapId(), -1);
    EXPECT_EQ(kMap.GetLoadingMapId(), -1);
    EXPECT_EQ(kMap.GetRoot()->GetChildCount(), 0u);
}

TEST_F(MapWorld, RequestsThatCannotBePlanned)
{
    ThreadedLoader();
    CMapManager kMap;
    EXPECT_FALSE(kMap.RequestMap(99)); // not in the tables
    EXPECT_EQ(kMap.GetIncoming(), nullptr);
    EXPECT_FALSE(kMap.SwapInLoadedMap()); // nothing incoming
    CMapDataManager::Destroy();
    EXPECT_FALSE(kMap.RequestMap(kMapA)); // no tables at all
}

TEST_F(MapWorld, ANewRequestReplacesTheMapStillLoading)
{
    ThreadedLoader();
    CMapManager kMap;
    ASSERT_TRUE(kMap.RequestMap(kMapA));
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 4u);
    EXPECT_TRUE(kMap.RequestMap(kMapA)); // already incoming: its loads go on
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 4u);
    ASSERT_TRUE(kMap.RequestMap(kMapB));
    // A's loads are gone; B (planned against no current map) loads all three.
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 3u);
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    EXPECT_EQ(kMap.GetLoadManager()->GetState(), CMapLoadManager::STATE_LOADED);
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_STREQ(NameOf(kMap.GetCurrent()->GetMainModel()), "b_main");
}

TEST_F(MapWorld, AMissingModelEndsTheLoadInsteadOfWaitingForever)
{
    ThreadedLoader();
    CMapManager kMap;
    ASSERT_TRUE(kMap.RequestMap(kMapC));
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    EXPECT_EQ(kMap.GetLoadManager()->GetState(), CMapLoadManager::STATE_FAILED);
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 0u);
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_EQ(kMap.GetCurrent()->GetMainModel(), nullptr);
    EXPECT_EQ(kMap.GetSkyColor(), NiColor(0, 0, 0)); // no background: black
}

TEST_F(MapWorld, AMapOfTheSameModelsIsCompleteAtOnce)
{
    ThreadedLoader();
    CMapManager kMap;
    ASSERT_TRUE(kMap.RequestMap(kMapA));
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    ASSERT_TRUE(kMap.RequestMap(kMapD));
    EXPECT_EQ(kMap.GetLoadManager()->GetPendingCount(), 0u);
    EXPECT_TRUE(kMap.IsMapLoaded());
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    EXPECT_EQ(kMap.GetCurrent()->GetMainModel(), kMap.GetIncoming()->GetMainModel());
    // Back to A after the swap forgot the kinds: still complete.
    ASSERT_TRUE(kMap.RequestMap(kMapA));
    EXPECT_TRUE(kMap.IsMapLoaded());
}

TEST_F(MapWorld, TheMapPassRunsOnTheWorkerAndTheRippleFadeEndsOnItsTarget)
{
    ThreadedLoader();
    CMapManager kMap;
    kMap.Init();
    ASSERT_NE(kMap.GetWorker(), nullptr);
    ASSERT_TRUE(kMap.RequestMap(kMapA));
    ASSERT_TRUE(PumpUntilLoaded(kMap));
    ASSERT_TRUE(kMap.SwapInLoadedMap());
    CMapInstance* pkA = kMap.GetCurrent();

    GetGameStateRecord()->SetFrameTime(0.5f);
    EXPECT_FALSE(kMap.StartMapFade(1, 2.0f)); // fading out over 2 s
    NiMaterialProperty* pkRipple = pkA->GetRippleMaterial();
    EXPECT_EQ(pkRipple->GetAlpha(), 1.0f);
    int iPasses = 0;
    while (pkA->GetFadeDirection() != -1 && iPasses < 20)
    {
        kMap.StartUpdatePass();
        kMap.WaitUpdatePass();
        ++iPasses;
    }
    // Elapsed 0, 0.5, ... 2.0, then the pass past the end clamps: 6 passes.
    EXPECT_EQ(iPasses, 6);
    EXPECT_EQ(pkRipple->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(pkA->GetMapTime(), 3.0f);
    EXPECT_FALSE(kMap.StartMapFade(2, 1.0f)); // not a direction
    EXPECT_EQ(pkA->GetFadeDirection(), -1);
}

} // namespace
