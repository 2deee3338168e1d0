// What scene objects tell the renderer and the shadow system, through fakes
// of both.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/scene/NiShadowGenerator.h"
#include "engine/core/scene/NiShadowSystem.h"
#include "tests/engine/core/scene/SceneTestUtil.h"
#include "tests/support/FakeRenderer.h"

namespace
{
using vytest::FakeRenderer;

// Shadow generator fake whose clone copies the flags, so an inactive generator stays inactive in
// its clone.
class FakeGenerator : public NiShadowGenerator
{
public:
    NiObject* CreateClone(NiCloningProcess& kCloning) override
    {
        FakeGenerator* pkClone = new FakeGenerator;
        pkClone->m_usFlags = m_usFlags;
        NiObject::CopyMembers(pkClone, kCloning);
        return pkClone;
    }
    bool SetActive(bool bActive, bool, bool) override
    {
        m_usFlags = bActive ? (uint16_t)(m_usFlags | ACTIVE) : (uint16_t)(m_usFlags & ~ACTIVE);
        return true;
    }
    void MarkShadowMapsDirty() override {}
};

// Registers itself as the global shadow system on construction and unregisters on destruction, so
// one instance must live for the whole test.
class FakeShadowSystem : public NiShadowSystem
{
public:
    FakeShadowSystem() { ms_pkShadowSystem = this; }
    ~FakeShadowSystem() override { ms_pkShadowSystem = nullptr; }
    // Holds each added generator by smart pointer, which keeps the cloned generators alive, and
    // links the generator back to its light as a real system would.
    bool AddShadowGenerator(NiShadowGenerator* pkGenerator) override
    {
        m_kAdded.push_back(pkGenerator);
        pkGenerator->GetAssignedDynamicEffect()->SetShadowGenerator(pkGenerator);
        return true;
    }
    bool RemoveShadowGenerator(NiShadowGenerator* pkGenerator) override
    {
        m_kRemoved.push_back(pkGenerator);
        return true;
    }
    std::vector<NiShadowGeneratorPtr> m_kAdded;
    // Removed generators are only recorded, by raw pointer.
    std::vector<NiShadowGenerator*> m_kRemoved;
};
} // namespace

// Without a renderer, destroying a light does nothing visible; with a renderer, purging a node
// reports its material and its effect, and destroying the light reports it again.
TEST(SceneHooks, RendererPurgesWithoutAndWithARenderer)
{
    // No renderer: destroying a light is silent.
    NiPointLightPtr spLight = new NiPointLight;
    spLight = nullptr;

    FakeRenderer kRenderer;
    NiNodePtr spNode = new NiNode;
    NiPropertyPtr spMaterial = new TestProperty(NiProperty::MATERIAL);
    spNode->AttachProperty(spMaterial);
    NiPointLight* pkLight = new NiPointLight;
    spNode->AttachChild(pkLight);
    spNode->AttachEffect(pkLight);
    spNode->PurgeRendererData(&kRenderer);
    EXPECT_EQ(kRenderer.m_kMaterials, std::vector<NiProperty*>{spMaterial.data()});
    EXPECT_EQ(kRenderer.m_kEffects, std::vector<NiDynamicEffect*>{pkLight});

    kRenderer.m_kEffects.clear();
    // The node is the light's only holder, so releasing it destroys the light, which purges itself
    // from the live renderer.
    spNode = nullptr;
    EXPECT_EQ(kRenderer.m_kEffects, std::vector<NiDynamicEffect*>{pkLight});
}

TEST(SceneHooks, ShadowGeneratorsFollowTheirLights)
{
    FakeShadowSystem kSystem;
    NiSpotLightPtr spSpot = new NiSpotLight;
    FakeGenerator* pkGenerator = new FakeGenerator;
    // spHold keeps the original generator alive after its light is destroyed, so its back link can
    // still be read.
    NiShadowGeneratorPtr spHold = pkGenerator;
    pkGenerator->SetAssignedDynamicEffect(spSpot);
    spSpot->SetShadowGenerator(pkGenerator);
    EXPECT_EQ(spSpot->GetEffectType(), NiDynamicEffect::SHADOWSPOT_LIGHT);

    spSpot->SetSwitch(true);
    EXPECT_TRUE(pkGenerator->GetActive());

    // A switched-off light's cloned generator starts inactive and is handed
    // to the shadow system, which attaches it.
    spSpot->SetSwitch(false, false);
    NiObject* pkCloneObject = spSpot->Clone();
    NiSpotLightPtr spClone = NiDynamicCast(NiSpotLight, pkCloneObject);
    ASSERT_NE(spClone, nullptr);
    ASSERT_EQ(kSystem.m_kAdded.size(), 1u);
    NiShadowGenerator* pkCloned = kSystem.m_kAdded[0];
    EXPECT_NE(pkCloned, pkGenerator);
    EXPECT_EQ(pkCloned->GetAssignedDynamicEffect(), spClone.data());
    EXPECT_FALSE(pkCloned->GetActive());
    EXPECT_EQ(spClone->GetShadowGenerator(), pkCloned);

    // Destroying a light clears the back link and removes the generator.
    spSpot = nullptr;
    EXPECT_EQ(pkGenerator->GetAssignedDynamicEffect(), nullptr);
    // The original light's destruction hands its generator to the system for removal; the clone's
    // destruction adds a second entry.
    EXPECT_EQ(kSystem.m_kRemoved, std::vector<NiShadowGenerator*>{pkGenerator});
    spClone = nullptr;
    EXPECT_EQ(kSystem.m_kRemoved.size(), 2u);
}
