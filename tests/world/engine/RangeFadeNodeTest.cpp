// The range-fade node's fade by the camera's distance, its plain range test
// with fading off, its stream and clone under its own class, and the
// texture palette's purge.
#include <gtest/gtest.h>

#include "app/gamedata/SceneGraphUtils.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "tests/support/MapModelBuilders.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/engine/CustomNiTexturePalette.h"
#include "world/engine/RangeFadeNode.h"

namespace
{

class RangeFade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        treetest::StartEngine();
        NiPropertyStartup();
        RegisterWorldNodeClasses();
        m_spNode = new RangeFadeNode;
        m_pkShape = vytest::MapTriangle("leaf", NiColor(1, 1, 1));
        m_spNode->AttachChild(m_pkShape);
        m_spCamera->SetViewFrustumUnchecked(
            NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 1000.0f, false));
        m_spCamera->Update(0.0f);
    }
    // The node this far along the camera's view; one cull; the count of
    // geometry that passed.
    uint32_t CullAt(float fDistance)
    {
        m_spNode->SetTranslate(fDistance, 0.0f, 0.0f);
        m_spNode->Update(0.0f);
        m_kVisible.RemoveAll();
        m_kCuller.Process(m_spCamera, m_spNode, &m_kVisible);
        return m_kVisible.GetCount();
    }
    float MaterialAlpha() const
    {
        return static_cast<NiMaterialProperty*>(m_pkShape->GetProperty(NiProperty::MATERIAL))
            ->GetAlpha();
    }

    NiPointer<RangeFadeNode> m_spNode;
    NiTriShape* m_pkShape = nullptr;
    NiPointer<NiCamera> m_spCamera = new NiCamera; // at the origin, along +x
    NiVisibleArray m_kVisible;
    NiCullingProcess m_kCuller{&m_kVisible};
};

TEST_F(RangeFade, FadesOutOverSixteenCullsPastItsRangeAndBackIn)
{
    EXPECT_EQ(CullAt(150.0f), 1u); // starts the fade, still drawn
    EXPECT_EQ(m_spNode->GetState(), RangeFadeNode::STATE_FADING_OUT);
    EXPECT_EQ(m_spNode->GetAlpha(), 1.0f);
    for (int i = 1; i <= 16; ++i)
    {
        const uint32_t uiDrawn = CullAt(150.0f);
        EXPECT_FLOAT_EQ(m_spNode->GetAlpha(), 1.0f - 0.0625f * float(i)) << i;
        EXPECT_FLOAT_EQ(MaterialAlpha(), m_spNode->GetAlpha()) << i;
        EXPECT_EQ(uiDrawn, i < 16 ? 1u : 0u) << i;
    }
    EXPECT_EQ(m_spNode->GetState(), RangeFadeNode::STATE_IDLE);
    EXPECT_EQ(CullAt(150.0f), 0u);

    // Back within range: one cull starts, sixteen bring it to 1.
    EXPECT_EQ(CullAt(50.0f), 0u);
    EXPECT_EQ(m_spNode->GetState(), RangeFadeNode::STATE_FADING_IN);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(CullAt(50.0f), 1u);
    EXPECT_EQ(m_spNode->GetAlpha(), 1.0f);
    EXPECT_EQ(m_spNode->GetState(), RangeFadeNode::STATE_IDLE);
}

TEST_F(RangeFade, WithFadingOffTheRangeIsAPlainCut)
{
    CullAt(150.0f);
    CullAt(150.0f);
    m_spNode->SetFadeEnabled(false); // resets the fade to fully shown
    EXPECT_EQ(m_spNode->GetAlpha(), 1.0f);
    EXPECT_EQ(MaterialAlpha(), 1.0f);
    EXPECT_EQ(CullAt(99.9f), 1u);
    EXPECT_EQ(CullAt(100.0f), 0u);
    // The map manager switches every range-fade node of a tree.
    SetRangeFadeRecursive(m_spNode, true);
    EXPECT_TRUE(m_spNode->GetFadeEnabled());
}

TEST_F(RangeFade, StreamsAndClonesUnderItsOwnClass)
{
    m_spNode->SetRangeSquared(400.0f);
    NiStream kOut;
    kOut.InsertObject(m_spNode);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kOut.Save(pcBuffer, uiSize));
    NiStream kIn;
    ASSERT_TRUE(kIn.Load(pcBuffer, uiSize));
    NiFree(pcBuffer);
    auto* pkLoaded = NiDynamicCast(RangeFadeNode, kIn.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_EQ(pkLoaded->GetChildCount(), 1u);

    NiPointer<NiObject> spClone = m_spNode->Clone();
    auto* pkClone = NiDynamicCast(RangeFadeNode, spClone.data());
    ASSERT_NE(pkClone, nullptr);
    EXPECT_EQ(pkClone->GetRangeSquared(), 400.0f);
}

// A texture of no file: the palette only holds references to it.
class PaletteTexture : public NiTexture
{
    NiDeclareRTTI;
};
constinit const NiRTTI PaletteTexture::ms_RTTI("PaletteTexture", &NiTexture::ms_RTTI);

TEST(TexturePalette, PurgeDropsOnlyTexturesNobodyElseHolds)
{
    treetest::StartEngine();
    NiPropertyStartup();
    NiPointer<CustomNiTexturePalette> spPalette = new CustomNiTexturePalette;
    NiTexturePtr spKept = new PaletteTexture;
    spPalette->SetTexture("kept", spKept);
    spPalette->SetTexture("unused", new PaletteTexture);
    spPalette->SetTexture("other", new PaletteTexture);
    EXPECT_EQ(spPalette->GetEntryCount(), 3u);
    EXPECT_EQ(spPalette->PurgeUnusedTextures(), 2u);
    EXPECT_EQ(spPalette->GetEntryCount(), 1u);
    EXPECT_EQ(spPalette->GetTextureAt(0), spKept);
    EXPECT_EQ(spPalette->GetTextureAt(1), nullptr);
    EXPECT_EQ(spPalette->GetTexture("kept", nullptr), spKept);
}

} // namespace
