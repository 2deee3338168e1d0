/*
 * Checks how UpdateEnvironment blends light, clip-plane and fog values for the time of day. Fakes
 * register themselves as the light, map and camera managers, while a real CLightDataManager holds
 * band tables with easily traced numbers. The test sets the clock and the alternate environment on
 * the game-state record, calls UpdateEnvironment, and reads back the lights, clip planes and the
 * fog property registered as the environment fog. The expected values show the clock choosing two
 * bands and a blend between them, the alternate environment choosing set 0 or 1, and the current
 * map id choosing the map record and clip fog table.
 */
#include "app/WorldEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "world/EffectManager.h"
#include "world/MapManager.h"
#include "world/lights/GameLight.h"
#include "world/lights/LightDataManager.h"

namespace
{
class FakeLights : public CLightManager
{
public:
    // Every light is made here and the instance is set last, so the manager is complete when
    // registered.
    FakeLights()
        : sun(CLightBase::TYPE_DIRECTIONAL, new NiDirectionalLight),
          ambientWrapper(CLightBase::TYPE_AMBIENT, new NiAmbientLight),
          pointWrapper(CLightBase::TYPE_POINT, new NiPointLight)
    {
        for (auto& a : areas)
            a = new NiAmbientLight;
        effectAmbient = new NiAmbientLight;
        mainDirectional = new NiDirectionalLight;
        SetInstance(this);
    }
    ~FakeLights() override { SetInstance(nullptr); }
    CLightBase* GetSunLight() const override { return const_cast<CLightBase*>(&sun); }
    // Two other lights, one ambient and one point, let the test show that only ambient-typed
    // wrappers get the ambient colour.
    uint32_t GetOtherLightCount() const override { return 2; }
    CLightBase* GetOtherLight(uint32_t i) const override
    {
        return const_cast<CLightBase*>(i == 0 ? &ambientWrapper : &pointWrapper);
    }
    NiAmbientLight* GetAreaLight(int16_t id) const override
    {
        // Only area ids 0 and 1 exist; any other id gives null.
        return id >= 0 && id < 2 ? areas[id].data() : nullptr;
    }
    NiAmbientLight* GetEffectAmbientLight() const override { return effectAmbient; }
    NiDirectionalLight* GetMainDirectionalLight() const override { return mainDirectional; }

    CLightBase sun;
    CLightBase ambientWrapper;
    CLightBase pointWrapper;
    NiPointer<NiAmbientLight> areas[2];
    NiPointer<NiAmbientLight> effectAmbient;
    NiPointer<NiDirectionalLight> mainDirectional;
};

// One object serves as both map managers; its destructor clears both instances.
class FakeMap : public CMapManager, public CMapDataManager
{
public:
    FakeMap()
    {
        CMapManager::SetInstance(this);
        CMapDataManager::SetInstance(this);
        // Band b gets {100(b+1), 10(b+1), 0.1(b+1)}: band 0 is {100, 10, 0.1}, band 1 {200, 20,
        // 0.2}, band 3 {400, 40, 0.4}.
        for (int b = 0; b < 4; ++b)
            table[b] = {100.0f * (b + 1), 10.0f * (b + 1), 0.1f * (b + 1)};
    }
    ~FakeMap() override
    {
        CMapManager::SetInstance(nullptr);
        CMapDataManager::SetInstance(nullptr);
    }
    int32_t GetCurrentMapId() const override { return mapId; }
    NiColor GetFogColor() const override { return NiColor(0.5f, 0.25f, 0.125f); }
    const MapClipFog* GetClipFogTable(int32_t id) const override
    {
        // Only map 3, the one with a light record, has a clip fog table.
        return id == 3 ? table : nullptr;
    }

    // 3 matches the map record added in SetUp; a test sets -1 for no current map.
    int32_t mapId = 3;
    MapClipFog table[4];
};

class FakeCameras : public CCameraManager
{
public:
    FakeCameras() { SetInstance(this); }
    ~FakeCameras() override { SetInstance(nullptr); }
    void ApplySettings() override {}
    // Keeps the planes so the test can read what the blend sent.
    void SetClipPlanes(float fNear, float fFar) override
    {
        nearPlane = fNear;
        farPlane = fFar;
    }
    float nearPlane = 0, farPlane = 0;
};

// Band b of set s has colour (s, b, 1) and value 10 s + b.
LightDataBandSets Sets()
{
    LightDataBandSets k;
    for (int s = 0; s < 2; ++s)
        for (int b = 0; b < 4; ++b)
        {
            k.akColour[s][b] = NiColor(float(s), float(b), 1.0f);
            k.afValue[s][b] = float(10 * s + b);
        }
    return k;
}

class WorldEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record is made first; UpdateEnvironment reads its clock and alternate environment.
        CreateGameStateRecord();
        record = GetGameStateRecord();
        CLightDataManager::SetInstance(&data);
        LightDataMapRecord map;
        for (int b = 0; b < 4; ++b)
        {
            // Map 3's bands: sun diffuse (b, 0, 0), ambient (0, b, 0) and dimmer 0.25 b, so a half
            // blend of bands 0 and 1 gives 0.5 and 0.125.
            map.akSunDiffuse[b] = NiColor(float(b), 0, 0);
            map.akAmbient[b] = NiColor(0, float(b), 0);
            map.afDimmer[b] = 0.25f * float(b);
        }
        data.AddMapRecord(3, map);
        // Area records for ids 0 and 1, matching FakeLights' area lights.
        for (int16_t id : {0, 1})
            data.AddAreaRecord({id, Sets()});
        LightDataSpecularRecord spec;
        spec.sId = 0;
        for (int s = 0; s < 2; ++s)
            for (int b = 0; b < 4; ++b)
                spec.akColour[s][b] = NiColor(0, 0, float(10 * s + b));
        data.AddSpecularRecord(spec);
        data.SetEffectAmbientBlock(Sets());
        data.SetMainLightBlock(Sets());
        fog = new NiFogProperty;
        SetEnvironmentFog(fog);
    }
    void TearDown() override
    {
        // The fog is unregistered before the fixture's pointer releases it.
        SetEnvironmentFog(nullptr);
        CLightDataManager::SetInstance(nullptr);
        DestroyGameStateRecord();
    }

    GameStateRecord* record = nullptr;
    CLightDataManager data;
    // The fakes are members built after data and destroyed in reverse order, each clearing its own
    // instance.
    FakeLights lights;
    FakeMap map;
    FakeCameras cameras;
    NiPointer<NiFogProperty> fog;
};
} // namespace

TEST_F(WorldEnvironmentTest, BlendsEveryTargetBetweenBandsForTheMapAndWeather)
{
    record->SetClock({7, 30, 0}); // morning, half way to day
    record->SetAlternateEnvironment(1);
    UpdateEnvironment();

    // 7:30 lies halfway from band 0 to band 1: the sun diffuse is (0.5, 0, 0), and area 1 in set 1
    // blends (1, 0, 1) and (1, 1, 1) to (1, 0.5, 1) with dimmer 10.5.
    EXPECT_EQ(lights.sun.GetDiffuseColor(), NiColor(0.5f, 0, 0));
    EXPECT_EQ(lights.ambientWrapper.GetAmbientColor(), NiColor(0, 0.5f, 0));
    EXPECT_EQ(lights.pointWrapper.GetAmbientColor(), NiColor(1, 1, 1)) << "only ambient wrappers";
    EXPECT_EQ(lights.areas[1]->GetAmbientColor(), NiColor(1, 0.5f, 1)) << "weather set 1";
    EXPECT_FLOAT_EQ(lights.areas[1]->GetDimmer(), 10.5f);
    EXPECT_EQ(lights.effectAmbient->GetAmbientColor(), NiColor(1, 0.5f, 1));
    EXPECT_EQ(lights.sun.GetLight()->GetSpecularColor(), NiColor(0, 0, 10.5f));
    EXPECT_FLOAT_EQ(lights.sun.GetDimmer(), 0.125f);
    EXPECT_FLOAT_EQ(lights.ambientWrapper.GetDimmer(), 0.125f);
    EXPECT_FLOAT_EQ(lights.pointWrapper.GetDimmer(), 1.0f);
    // The far plane and fog depth are band midpoints, 150 between 100 and 200 and 15 between 10
    // and 20, while the near plane is expected at 0.1.
    EXPECT_FLOAT_EQ(cameras.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(cameras.farPlane, 150.0f);
    EXPECT_FLOAT_EQ(fog->GetDepth(), 15.0f);
    EXPECT_EQ(fog->GetFogColor(), NiColor(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(lights.mainDirectional->GetDiffuseColor(), NiColor(1, 0.5f, 1));
    EXPECT_FLOAT_EQ(lights.mainDirectional->GetDimmer(), 10.5f);

    // Night blends towards nothing: its own values exactly, weather set 0.
    record->SetClock({22, 0, 0});
    record->SetAlternateEnvironment(0);
    UpdateEnvironment();
    EXPECT_EQ(lights.areas[0]->GetAmbientColor(), NiColor(0, 3, 1));
    EXPECT_FLOAT_EQ(lights.areas[0]->GetDimmer(), 3.0f);
    EXPECT_FLOAT_EQ(cameras.farPlane, 400.0f);
}

TEST_F(WorldEnvironmentTest, UnchangedValuesAreNotWrittenAgain)
{
    record->SetClock({12, 0, 0});
    UpdateEnvironment();
    // Revision IDs are taken after one update; a second update at the same clock should leave each
    // ID as it was.
    const unsigned sun = lights.sun.GetLight()->GetRevisionID();
    const unsigned area = lights.areas[0]->GetRevisionID();
    const unsigned global = lights.effectAmbient->GetRevisionID();
    UpdateEnvironment();
    EXPECT_EQ(lights.sun.GetLight()->GetRevisionID(), sun);
    EXPECT_EQ(lights.areas[0]->GetRevisionID(), area);
    EXPECT_EQ(lights.effectAmbient->GetRevisionID(), global);

    record->SetClock({15, 30, 0}); // day blending towards evening
    UpdateEnvironment();
    // At 15:30 the blend moves, so the sun and area lights are written and their IDs rise.
    EXPECT_GT(lights.sun.GetLight()->GetRevisionID(), sun);
    EXPECT_GT(lights.areas[0]->GetRevisionID(), area);
}

TEST_F(WorldEnvironmentTest, NothingChangesWithoutACurrentMap)
{
    map.mapId = -1;
    record->SetClock({7, 30, 0});
    UpdateEnvironment();
    // With map id -1 the sun keeps its default white and the far plane keeps the fake's starting
    // 0, since nothing was set.
    EXPECT_EQ(lights.sun.GetDiffuseColor(), NiColor(1, 1, 1));
    EXPECT_EQ(cameras.farPlane, 0.0f);
}
