#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/core/geometry/NiTriShape.h"
#include "tests/support/LightDataBuilder.h"
#include "world/lights/LightDataManager.h"
#include "world/lights/LightHooks.h"
#include "world/lights/LightManager.h"

namespace
{

class ShadowDirectionalLight : public NiDirectionalLight
{
public:
    ShadowDirectionalLight() { m_ucEffectType = SHADOWDIR_LIGHT; }
};

NiPointer<NiPointLight> PointLight(const NiPoint3& kAt, float fLinear)
{
    NiPointer<NiPointLight> sp = new NiPointLight;
    sp->SetConstantAttenuation(0.0f);
    sp->SetLinearAttenuation(fLinear); // range 10 / linear
    sp->SetTranslate(kAt);
    sp->Update(0.0f);
    return sp;
}

bool LitBy(NiLight* pkLight, NiNode* pkNode)
{
    const auto& k = pkLight->GetAffectedNodeList();
    return std::find(k.begin(), k.end(), pkNode) != k.end();
}

TEST(LightManager, WrapsTheMapsLightsByKindAndRemovesThem)
{
    CLightManager kLights;
    EXPECT_EQ(kLights.GetFlashAmbientLight()->GetAmbientColor(), NiColor(1, 1, 0));
    EXPECT_EQ(kLights.GetSunLight()->GetAmbientColor(), NiColor(0, 0, 0));

    // A map tree: lights at two depths, a hole in the first node's slots
    // past its last child is not visited.
    NiNodePtr spRoot = new NiNode, spInner = new NiNode;
    NiPointer<NiLight> spAmbient = new NiAmbientLight, spDirectional = new NiDirectionalLight,
                       spSpot = new NiSpotLight, spShadow = new ShadowDirectionalLight;
    NiPointer<NiLight> spPoint(PointLight(NiPoint3(0, 0, 0), 1.0f).data());
    spRoot->AttachChild(spAmbient);
    spRoot->AttachChild(spInner);
    spInner->AttachChild(spPoint);
    spInner->AttachChild(spDirectional);
    spInner->AttachChild(spSpot);
    spInner->AttachChild(spShadow);
    kLights.AddLightsInTree(spRoot);
    kLights.AddLightsInTree(nullptr);

    ASSERT_EQ(kLights.GetOtherLights().size(), 3u);
    EXPECT_EQ(kLights.GetOtherLights()[0]->GetType(), CLightBase::TYPE_AMBIENT);
    EXPECT_EQ(kLights.GetOtherLights()[1]->GetType(), CLightBase::TYPE_DIRECTIONAL);
    EXPECT_EQ(kLights.GetOtherLights()[2]->GetType(), CLightBase::TYPE_SPOT);
    ASSERT_EQ(kLights.GetPointLights().size(), 1u);
    EXPECT_FALSE(kLights.AddLight(spShadow));
    EXPECT_FALSE(kLights.AddLight(nullptr));

    // Removing one light keeps the others' order; a light nobody wraps
    // changes nothing.
    kLights.RemoveLight(spDirectional);
    kLights.RemoveLight(spShadow);
    ASSERT_EQ(kLights.GetOtherLights().size(), 2u);
    EXPECT_EQ(kLights.GetOtherLights()[1]->GetLight(), spSpot);

    kLights.SetPointLightCulling(false);
    kLights.AddLight(spDirectional);
    spInner->DetachChild(spDirectional);
    kLights.RemoveLightsInTree(spRoot);
    EXPECT_TRUE(kLights.GetOtherLights().empty());
    EXPECT_TRUE(kLights.GetPointLights().empty());
    EXPECT_TRUE(kLights.GetPointLightCulling());
}

TEST(LightManager, AreaLightsComeFromTheLightDataBelowItsCount)
{
    vytest::LightDataBuilder kBuilder;
    for (int16_t id : {0, 1, 5})
    {
        vytest::LightDataBuilder::Area a;
        a.id = id;
        a.bands[0][0] = {0.25f * float(id), 0.5f, 0.75f, 2.0f + float(id)};
        a.bands[1][0] = {9, 9, 9, 9};
        kBuilder.areas.push_back(a);
    }
    const auto kFile = kBuilder.Build();
    CLightDataManager* pkData = CLightDataManager::Create();
    ASSERT_TRUE(pkData->Parse(kFile.data(), kFile.size()));

    CLightManager kLights;
    kLights.RebuildAreaLights();
    EXPECT_EQ(kLights.GetAreaLights().size(), 2u);
    ASSERT_NE(kLights.GetAreaLight(1), nullptr);
    EXPECT_EQ(kLights.GetAreaLight(1)->GetAmbientColor(), NiColor(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(kLights.GetAreaLight(1)->GetDimmer(), 3.0f);
    EXPECT_EQ(kLights.GetAreaLight(5), nullptr);

    // Area lighting of a node, then its release.
    NiNodePtr spNode = new NiNode;
    kLights.AttachToAreaLight(spNode, 1);
    kLights.AttachToAreaLight(spNode, 5);
    EXPECT_TRUE(LitBy(kLights.GetAreaLight(1), spNode));
    kLights.DetachFromAreaLight(spNode, 1);
    EXPECT_FALSE(LitBy(kLights.GetAreaLight(1), spNode));

    pkData->Clear();
    kLights.RebuildAreaLights();
    EXPECT_TRUE(kLights.GetAreaLights().empty());
    CLightDataManager::Destroy();
}

// A node with one geometry child, its world bound set by hand.
NiNodePtr LitNode(const NiPoint3& kCenter, float fRadius, bool bGeometry = true)
{
    NiNodePtr sp = new NiNode;
    if (bGeometry)
        sp->AttachChild(new NiTriShape);
    sp->SetWorldBound(NiBound(kCenter, fRadius));
    return sp;
}

TEST(LightManager, PointLightAssignmentMatchesAReference)
{
    std::mt19937 kRandom(46);
    std::uniform_real_distribution<float> kPlace(-200.0f, 200.0f), kUnit(0.0f, 1.0f);
    CLightManager kLights;
    std::vector<NiPointer<NiPointLight>> kPoints;
    for (int i = 0; i < 64; i++)
    {
        kPoints.push_back(
            PointLight(NiPoint3(kPlace(kRandom), kPlace(kRandom) * 0.1f, kPlace(kRandom)),
                       0.1f + kUnit(kRandom) * 0.4f));
        kLights.AddLight(NiPointer<NiLight>(kPoints.back().data()));
    }

    // A root holding groups of nodes; some nodes already carry effects,
    // some have no bound, some hold no geometry.
    NiNodePtr spRoot = new NiNode;
    spRoot->SetWorldBound(NiBound(NiPoint3(0, 0, 0), 0.0f));
    std::vector<NiNodePtr> kNodes;
    std::vector<NiPointer<NiAmbientLight>> kOldEffects;
    for (int g = 0; g < 20; g++)
    {
        NiNodePtr spGroup = LitNode(NiPoint3(0, 0, 0), 0.0f, false);
        spRoot->AttachChild(spGroup);
        for (int i = 0; i < 100; i++)
        {
            const int iKind = int(kRandom() % 10);
            NiNodePtr spNode =
                LitNode(NiPoint3(kPlace(kRandom), 0, kPlace(kRandom)),
                        iKind == 0 ? 0.0f : 1.0f + kUnit(kRandom) * 20.0f, iKind != 1);
            for (int e = 0; e < (iKind == 2 ? 4 : iKind == 3 ? 2 : 0); e++)
            {
                kOldEffects.push_back(new NiAmbientLight);
                kOldEffects.back()->AttachAffectedNode(spNode);
            }
            spGroup->AttachChild(spNode);
            kNodes.push_back(spNode);
        }
    }
    kLights.AssignPointLights(spRoot);

    // The reference: per node, the lights whose sphere reaches into its
    // bound, nearest (lowest score) first, as many as it has free slots.
    for (NiNode* pkNode : kNodes)
    {
        std::multimap<float, NiLight*> kByScore;
        const NiBound& kBound = pkNode->GetWorldBound();
        // The effects it held before (the point lights are the new ones).
        const auto& kEffects = pkNode->GetEffectList();
        const size_t uiOld =
            size_t(std::count_if(kEffects.begin(), kEffects.end(),
                                 [](NiDynamicEffect* p) { return !NiIsKindOf(NiPointLight, p); }));
        int iFree = 4 - int(uiOld);
        bool bQualifies = pkNode->GetChildCount() > 0 && kBound.GetRadius() > 0.0f;
        for (const auto& sp : kPoints)
        {
            const float fRange = CLightPoint::ComputeRange(0, sp->GetLinearAttenuation(), 0);
            const float fScore = (sp->GetWorldTranslate() - kBound.GetCenter()).Length() -
                                 (kBound.GetRadius() + fRange);
            if (fScore < 0.0f)
                kByScore.emplace(fScore, sp);
        }
        std::set<NiLight*> kExpected;
        if (bQualifies)
            for (auto it = kByScore.begin(); it != kByScore.end() && iFree > 0; ++it, iFree--)
                kExpected.insert(it->second);
        std::set<NiLight*> kGot;
        for (const auto& sp : kPoints)
            if (LitBy(sp, pkNode))
                kGot.insert(sp);
        EXPECT_EQ(kGot, kExpected);
    }
}

TEST(LightManager, PointLightAssignmentEdges)
{
    CLightManager kLights;
    // Range 10 at 15 from a node of radius 5: the spheres only touch.
    auto spTouching = PointLight(NiPoint3(15, 0, 0), 1.0f);
    auto spInside = PointLight(NiPoint3(2, 0, 0), 1.0f);
    kLights.AddLight(NiPointer<NiLight>(spTouching.data()));
    kLights.AddLight(NiPointer<NiLight>(spInside.data()));
    NiNodePtr spNode = LitNode(NiPoint3(0, 0, 0), 5.0f);
    // No bound of its own, but its child is still visited.
    NiNodePtr spParent = LitNode(NiPoint3(0, 0, 0), 0.0f);
    spParent->AttachChild(spNode);
    kLights.AssignPointLights(spParent);
    EXPECT_FALSE(LitBy(spTouching, spNode));
    EXPECT_TRUE(LitBy(spInside, spNode));
    EXPECT_FALSE(LitBy(spInside, spParent));

    // A new assignment starts from nothing.
    spNode->SetWorldBound(NiBound(NiPoint3(500, 0, 0), 1.0f));
    kLights.AssignPointLights(spParent);
    EXPECT_FALSE(LitBy(spInside, spNode));
}

struct CameraAt
{
    static inline NiPoint3 s_kEye;
    static inline float s_fFov = 20.0f;
    CameraAt()
    {
        GetLightHooks().pfnGetCurrentCamera = [](NiPoint3& kEye, NiMatrix3& kTurn, float& fFov)
        {
            kEye = s_kEye;
            kTurn = NiMatrix3::IDENTITY;
            fFov = s_fFov;
            return true;
        };
    }
    ~CameraAt() { GetLightHooks() = LightHooks(); }
};

TEST(LightManager, PointLightsSwitchAroundTheCamera)
{
    CameraAt kCamera;
    CLightManager kLights;
    // The camera looks along +x with a view 35 wide on each side at 200.
    // Behind it: one light just inside the near distance, one exactly at
    // it; ahead: one inside the sampled view, one beside the view.
    auto spNear = PointLight(NiPoint3(-99.9f, 0, 0), 1.0f);
    auto spEdge = PointLight(NiPoint3(-100.0f, 0, 0), 1.0f);
    auto spAhead = PointLight(NiPoint3(150, 0, 10), 1.0f);
    auto spBeside = PointLight(NiPoint3(150, 0, 400), 1.0f);
    for (auto* p : {spNear.data(), spEdge.data(), spAhead.data(), spBeside.data()})
        kLights.AddLight(NiPointer<NiLight>(p));
    kLights.AssignPointLights(nullptr);

    CameraAt::s_kEye = NiPoint3(0, 40, 0);
    kLights.Update();
    EXPECT_TRUE(spNear->GetSwitch());
    EXPECT_FALSE(spEdge->GetSwitch());
    EXPECT_TRUE(spAhead->GetSwitch());
    EXPECT_FALSE(spBeside->GetSwitch());
    EXPECT_EQ(kLights.GetLastCullingPosition(), CameraAt::s_kEye);

    // Moved less than 30: the switches stay as they are.
    spEdge->SetSwitch(true);
    CameraAt::s_kEye = NiPoint3(29.9f, 40, 0);
    kLights.Update();
    EXPECT_TRUE(spEdge->GetSwitch());
    // Exactly 30: switched anew.
    CameraAt::s_kEye = NiPoint3(30.0f, 40, 0);
    kLights.Update();
    EXPECT_FALSE(spEdge->GetSwitch());

    // A field of view of 0 samples nothing (and ends): only the near test.
    CameraAt::s_fFov = 0.0f;
    CameraAt::s_kEye = NiPoint3(-30.0f, 40, 0);
    kLights.Update();
    EXPECT_FALSE(spAhead->GetSwitch());
    EXPECT_TRUE(spNear->GetSwitch());
    CameraAt::s_fFov = 20.0f;

    // Culling off turns every light off; on again changes nothing until
    // the camera has moved 30 from the last place.
    kLights.SetPointLightCulling(false);
    for (auto* p : {spNear.data(), spEdge.data(), spAhead.data(), spBeside.data()})
        EXPECT_FALSE(p->GetSwitch());
    kLights.Update();
    kLights.SetPointLightCulling(true);
    kLights.Update();
    EXPECT_FALSE(spAhead->GetSwitch());
    CameraAt::s_kEye = NiPoint3(0.0f, 40, 0);
    kLights.Update();
    EXPECT_TRUE(spAhead->GetSwitch());
}

TEST(LightManager, NodeLightingAndTheFreeFunctions)
{
    NiNodePtr spNode = new NiNode;
    ApplyAreaLighting(spNode, 0); // no manager: nothing happens

    CLightManager* pkLights = CLightManager::Create();
    pkLights->AddLight(new NiAmbientLight);
    pkLights->AddLight(new NiDirectionalLight);
    NiLight* pkMapAmbient = pkLights->GetOtherLights()[0]->GetLight();
    NiLight* pkMapSun = pkLights->GetOtherLights()[1]->GetLight();

    pkLights->AttachToAllLights(spNode);
    EXPECT_TRUE(LitBy(pkLights->GetSunLight()->GetLight(), spNode));
    EXPECT_TRUE(LitBy(pkMapSun, spNode));
    pkLights->DetachFromAllLights(spNode);
    EXPECT_FALSE(LitBy(pkLights->GetSunLight()->GetLight(), spNode));
    EXPECT_FALSE(LitBy(pkMapSun, spNode));

    // Effect nodes: lit by the effect ambient and the map's ambient lights,
    // shut out of the ambient wrappers' other role, the flash and the main
    // light.
    ApplyEffectNodeLighting(spNode, true);
    EXPECT_TRUE(LitBy(pkLights->GetEffectAmbientLight(), spNode));
    EXPECT_TRUE(LitBy(pkMapAmbient, spNode));
    EXPECT_TRUE(pkMapAmbient->IsUnaffectedNode(spNode));
    EXPECT_TRUE(pkLights->GetFlashAmbientLight()->IsUnaffectedNode(spNode));
    EXPECT_TRUE(pkLights->GetMainDirectionalLight()->IsUnaffectedNode(spNode));

    ReleaseNodeLighting(spNode);
    EXPECT_FALSE(LitBy(pkMapAmbient, spNode));
    EXPECT_FALSE(pkLights->GetFlashAmbientLight()->IsUnaffectedNode(spNode));

    pkLights->AttachToFlashLight(spNode);
    EXPECT_TRUE(pkLights->IsFlashLit(spNode));
    pkLights->DetachFromFlashLight(spNode);
    EXPECT_FALSE(pkLights->IsFlashLit(spNode));
    CLightManager::Destroy();
    EXPECT_EQ(CLightManager::GetInstance(), nullptr);
}

} // namespace
