/*
 * Tests the texture effect: the world projection matrix, translation and clipping plane it derives
 * from its parent node's transform, and the mapping between texture type names and values. It also
 * checks equality, a stream round trip and cloning. Property startup and shutdown bracket each
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/core/object/StreamFixtures.h"

namespace
{
class TextureEffect : public ::testing::Test
{
protected:
    void SetUp() override { NiPropertyStartup(); }
    void TearDown() override { NiPropertyShutdown(); }
};

// Compares a matrix with nine values given in row order: i / 3 picks the row and i % 3 the column,
// and the streamed index names any failing entry.
void ExpectMatrix(const NiMatrix3& kM, const float (&af)[9])
{
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(kM.GetEntry(i / 3, i % 3), af[i]) << i;
}
} // namespace

TEST_F(TextureEffect, WorldProjectionFollowsTheNode)
{
    NiNodePtr spNode = new NiNode;
    NiTextureEffectPtr spEffect = new NiTextureEffect;
    spNode->AttachChild(spEffect);
    spNode->SetTranslate(1, 2, 3);
    spNode->SetScale(2.0f);
    spNode->Update(0.0f);
    // Node scale 2 with translation (1, 2, 3) gives the inverse: scale 0.5 and translation -(1, 2,
    // 3) / 2, which is (-0.5, -1, -1.5).
    ExpectMatrix(spEffect->GetWorldProjectionMatrix(), {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f});
    EXPECT_EQ(spEffect->GetWorldProjectionTranslation(), NiPoint3(-0.5f, -1.0f, -1.5f));
    // The plane: normal turned with the node, constant scaled and moved.
    EXPECT_EQ(spEffect->GetWorldClippingPlane().GetNormal(), NiPoint3(1, 0, 0));
    // The expected 1 equals the normal (1, 0, 0) dotted with the translation (1, 2, 3).
    EXPECT_FLOAT_EQ(spEffect->GetWorldClippingPlane().GetConstant(), 1.0f);

    // The revision is taken first so the test can check that changing coordinate generation and
    // updating raise it.
    const unsigned int uiRevision = spEffect->GetRevisionID();
    spEffect->SetTextureCoordGen(NiTextureEffect::SPHERE_MAP);
    NiMatrix3 kTurn;
    kTurn.MakeZRotation(0.7f);
    spNode->SetRotate(kTurn);
    spNode->Update(0.0f);
    // With sphere mapping, the translation is (0.5, 0.5, 0) regardless of the node's translate and
    // scale.
    EXPECT_EQ(spEffect->GetWorldProjectionTranslation(), NiPoint3(0.5f, 0.5f, 0.0f));
    EXPECT_GT(spEffect->GetRevisionID(), uiRevision);
    const NiMatrix3& kW = spEffect->GetWorldProjectionMatrix();
    // For a Z rotation, entry (0, 2) is 0 and entry (1, 1) is cos 0.7, about 0.765, so the
    // expected values are 0 and about -0.382.
    EXPECT_FLOAT_EQ(kW.GetEntry(0, 0), 0.5f * kTurn.GetEntry(0, 2));
    EXPECT_FLOAT_EQ(kW.GetEntry(1, 1), -0.5f * kTurn.GetEntry(1, 1));
    EXPECT_EQ(kW.GetEntry(2, 2), 0.0f);
}

TEST_F(TextureEffect, NamesEqualityAndFiles)
{
    uint32_t uiType = 0;
    EXPECT_TRUE(NiTextureEffect::GetTextureTypeFromName("FogMap", uiType));
    EXPECT_EQ(uiType, 3u);
    EXPECT_TRUE(NiTextureEffect::GetTextureTypeFromName("environmentmap", uiType));
    EXPECT_EQ(uiType, 2u);
    // The name lookup ignores case, as environmentmap shows, but needs the whole name, so Fog
    // alone fails.
    EXPECT_FALSE(NiTextureEffect::GetTextureTypeFromName("Fog", uiType));
    EXPECT_STREQ(NiTextureEffect::GetTextureTypeName(1).c_str(), "ProjectedShadow");

    NiTextureEffectPtr spA = new NiTextureEffect;
    NiTextureEffectPtr spB = new NiTextureEffect;
    NiSourceTexturePtr spTexture = NiSourceTexture::Create("light.tga");
    spA->SetEffectTexture(spTexture);
    EXPECT_TRUE(spA->IsEqual(spB)); // the texture is not compared
    spB->SetTextureClamp(NiTexturingProperty::CLAMP_S_CLAMP_T);
    // Clamp modes are compared, so effects with different clamps are unequal.
    EXPECT_FALSE(spA->IsEqual(spB));

    spA->SetTextureType(NiTextureEffect::ENVIRONMENT_MAP);
    spA->SetClippingPlaneEnable(true);
    spA->SetModelClippingPlane(NiPlane(NiPoint3(0, 1, 0), 4.0f));
    spA->SetModelProjectionTranslation(NiPoint3(1, 2, 3));
    // Without a texture the stream holds only the effect, which the object count of 1 below
    // checks.
    spA->SetEffectTexture(nullptr);
    NiStream kOut;
    kOut.InsertObject(spA);
    NiStream kIn;
    ASSERT_TRUE(niftest::LoadFromBytes(kIn, niftest::SaveToBytes(kOut)));
    ASSERT_EQ(kIn.GetObjectCount(), 1u);
    auto* pkLoaded = NiDynamicCast(NiTextureEffect, kIn.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_TRUE(spA->IsEqual(pkLoaded));
    EXPECT_EQ(pkLoaded->GetEffectTexture(), nullptr);
    spA->SetEffectTexture(spTexture);

    NiObjectPtr spClone = spA->Clone();
    auto* pkClone = NiDynamicCast(NiTextureEffect, spClone);
    ASSERT_NE(pkClone, nullptr);
    EXPECT_TRUE(spA->IsEqual(pkClone));
    // The clone refers to the same texture object as its source.
    EXPECT_EQ(pkClone->GetEffectTexture(), spTexture.data());
}
