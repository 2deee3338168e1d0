/*
 * Checks the light wrappers against hand-worked numbers: how far a point light reaches for its
 * attenuation, where the sun stands and how it is turned at a clock time, whether the day or night
 * keys are used, and which nodes a point light affects as it is switched on and off. Tests that
 * need the clock, the light data or the scene create the game state record, the light data
 * singleton or the light hooks themselves. They reset these before they end, so later tests start
 * from defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/gamedata/GameStateRecord.h"
#include "tests/support/LightDataBuilder.h"
#include "world/lights/GameLight.h"
#include "world/lights/LightDataManager.h"
#include "world/lights/LightHooks.h"

namespace
{

TEST(GameLight, PointLightRangeFromItsAttenuation)
{
    struct Case
    {
        float c, l, q, fRange;
    };
    // The expected ranges are the distance d at which c + l·d + q·d² reaches 10. For example,
    // 0.5·20 = 10 and 1 + 0.25·6² = 10. With no distance term the answer is 100, and a constant of
    // 10 gives 0 as well.
    for (const Case& k : {Case{1, 0, 0, 100.0f}, Case{0, 0.5f, 0, 20.0f}, Case{1, 0, 0.25f, 6.0f},
                          Case{0, 0, 0, 100.0f},
                          // The attenuation never reaches 10: no light.
                          Case{20, 0, 1, 0.0f}, Case{10, 0, 1, 0.0f}})
        EXPECT_FLOAT_EQ(CLightPoint::ComputeRange(k.c, k.l, k.q), k.fRange)
            << k.c << " " << k.l << " " << k.q;

    NiPointer<NiPointLight> spLight = new NiPointLight;
    spLight->SetLinearAttenuation(0.5f);
    // Built from a light whose linear term is 0.5, the wrapper reports the same 20 as the 0, 0.5,
    // 0 case above, and a fresh wrapper's score is 0.
    CLightPoint kPoint(CLightBase::TYPE_POINT, NiPointer<NiLight>(spLight.data()));
    EXPECT_FLOAT_EQ(kPoint.GetRange(), 20.0f);
    EXPECT_EQ(kPoint.GetScore(), 0.0f);
}

// Keys whose positions are 0, 10, 20 on x (and angles 0, 1, 2 about z) for
// day, 100, 110, 120 for night.
void SunKeys(NiPoint3 akPositions[3], NiPoint3 akAngles[3], float fBase)
{
    for (int i = 0; i < 3; i++)
    {
        // fBase shifts the whole set, so a base of 100 gives keys at 100, 110, 120.
        akPositions[i] = NiPoint3(fBase + 10.0f * float(i), 0, 0);
        // Angles grow 0.5 per key while x grows 10, so with base 0 the z angle is x / 20, which
        // the check below relies on.
        akAngles[i] = NiPoint3(0, 0, float(i) * 0.5f);
    }
}

TEST(GameLight, SunFollowsItsKeyFramesThroughTheDay)
{
    NiPoint3 akPositions[3], akAngles[3];
    SunKeys(akPositions, akAngles, 0.0f);
    struct Case
    {
        uint32_t h, m, ms;
        float x;
    };
    // The expected x shows two half-days starting at 6:00 and 18:00, six hours per key step. So
    // 9:00 is halfway from key 0 to key 1 (5), 15:00 is halfway from key 1 to key 2 (15), 18:00
    // starts over at key 0 and midnight lands on key 1.
    for (const Case& k :
         {Case{12, 0, 0, 10.0f}, Case{6, 0, 0, 0.0f}, Case{9, 0, 0, 5.0f}, Case{15, 0, 0, 15.0f},
          Case{18, 0, 0, 0.0f}, Case{0, 0, 0, 10.0f}, Case{3, 0, 0, 15.0f}})
    {
        NiPoint3 kAt;
        NiMatrix3 kTurn;
        CLightDirection::GetSunTransform(akPositions, akAngles, k.h, k.m, k.ms, kAt, kTurn);
        EXPECT_FLOAT_EQ(kAt.x, k.x) << k.h;
        NiMatrix3 kExpected;
        // The turn is interpolated with the same weight as the position, so its z angle is x / 20.
        kExpected.MakeZRotation(k.x / 20.0f);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(kTurn.GetEntry(r, c), kExpected.GetEntry(r, c), 1e-5f);
    }
    // Just before noon the sun is a hair short of key 1 on the first pair.
    NiPoint3 kAt;
    NiMatrix3 kTurn;
    CLightDirection::GetSunTransform(akPositions, akAngles, 11, 59, 59999, kAt, kTurn);
    EXPECT_LT(kAt.x, 10.0f);
    EXPECT_GT(kAt.x, 9.9999f);
}

TEST(GameLight, DirectionalLightTakesTheNightKeysAtNight)
{
    vytest::LightDataBuilder kBuilder;
    // Only x is set: day keys at 0, 10, 20 and night keys at 100, 110, 120.
    for (int set = 0; set < 2; set++)
        for (int key = 0; key < 3; key++)
            kBuilder.sunKeys[set][key][0] = float(set * 100 + key * 10);
    const auto kFile = kBuilder.Build();
    CLightDataManager* pkData = CLightDataManager::Create();
    ASSERT_TRUE(pkData->Parse(kFile.data(), kFile.size()));
    // Update reads the clock from the game state record, so the record must exist first.
    CreateGameStateRecord();
    GameStateRecord* pkRecord = GetGameStateRecord();

    NiPointer<NiDirectionalLight> spLight = new NiDirectionalLight;
    spLight->SetAmbientColor(NiColor(1, 1, 1));
    CLightDirection kSun(CLightBase::TYPE_DIRECTIONAL, spLight);
    // Wrapping the directional light blacks out its ambient colour.
    EXPECT_EQ(spLight->GetAmbientColor(), NiColor(0, 0, 0));
    // 21:00 and 3:00 use the night keys, halfway into their steps (105 and 115), while noon lands
    // on day key 1.
    for (auto [uiHour, fX] : {std::pair{21u, 105.0f}, std::pair{12u, 10.0f}, std::pair{3u, 115.0f}})
    {
        pkRecord->SetClockHour(uint8_t(uiHour));
        pkRecord->SetClockMinute(0);
        pkRecord->SetClockMilliseconds(0);
        kSun.Update();
        EXPECT_FLOAT_EQ(spLight->GetWorldTranslate().x, fX) << uiHour;
    }
    DestroyGameStateRecord();
    CLightDataManager::Destroy();
}

// A level node and two characters the point light may reach.
struct ReachWorld
{
    static inline NiNode* s_pkLevel = nullptr;
    static inline std::vector<LightCharacter> s_kCharacters;

    // The hook lambdas capture nothing, so they read the statics the test fills in.
    ReachWorld()
    {
        GetLightHooks().pfnGetLevelSceneNode = [] { return s_pkLevel; };
        GetLightHooks().pfnCollectCharacters = [](std::vector<LightCharacter>& k)
        { k = s_kCharacters; };
    }
    ~ReachWorld()
    {
        // Restoring default hooks keeps later tests from reaching this world.
        GetLightHooks() = LightHooks();
        s_pkLevel = nullptr;
        s_kCharacters.clear();
    }
};

NiNodePtr NodeAt(float x)
{
    NiNodePtr sp = new NiNode;
    sp->SetTranslate(NiPoint3(x, 0, 0));
    // Updating fills in the world position that the distance checks read.
    sp->Update(0.0f);
    return sp;
}

bool Lit(NiLight* pkLight, NiNode* pkNode)
{
    const auto& k = pkLight->GetAffectedNodeList();
    return std::find(k.begin(), k.end(), pkNode) != k.end();
}

TEST(GameLight, PointLightSwitchMovesTheLevelNodeAndReachesCharactersInRange)
{
    ReachWorld kWorld;
    NiNodePtr spLevel = new NiNode;
    ReachWorld::s_pkLevel = spLevel;
    // Range 20: a character at 19.9 is reached, one at exactly 20 is not, a
    // far-detail one never.
    NiNodePtr spNear = NodeAt(19.9f), spEdge = NodeAt(20.0f), spFar = NodeAt(1.0f);
    // The bool marks a far-detail character, and the null entry must not stop the others being
    // judged.
    ReachWorld::s_kCharacters = {{spNear, false}, {spEdge, false}, {spFar, true}, {nullptr, false}};

    NiPointer<NiPointLight> spLight = new NiPointLight;
    spLight->SetLinearAttenuation(0.5f);
    spLight->Update(0.0f);
    // Starting switched off makes SetActive(true) a real change, which is when the level node gets
    // attached.
    spLight->SetSwitch(false);
    CLightPoint kPoint(CLightBase::TYPE_POINT, NiPointer<NiLight>(spLight.data()));

    kPoint.SetActive(true);
    EXPECT_TRUE(spLight->GetSwitch());
    EXPECT_TRUE(Lit(spLight, spLevel));
    EXPECT_TRUE(Lit(spLight, spNear));
    EXPECT_FALSE(Lit(spLight, spEdge));
    EXPECT_FALSE(Lit(spLight, spFar));

    // Already on: the level node is left alone (even when taken away by
    // hand), but the characters are judged again.
    spLight->DetachAffectedNode(spLevel);
    // Moving the near character to 30 puts it past range 20 for the second call.
    spNear->SetTranslate(NiPoint3(30, 0, 0));
    spNear->Update(0.0f);
    kPoint.SetActive(true);
    EXPECT_FALSE(Lit(spLight, spLevel));
    EXPECT_FALSE(Lit(spLight, spNear));

    spLight->AttachAffectedNode(spLevel);
    // Turning off clears the switch and detaches the level node that was attached again by hand.
    kPoint.SetActive(false);
    EXPECT_FALSE(spLight->GetSwitch());
    EXPECT_FALSE(Lit(spLight, spLevel));
}

} // namespace
