// The renderer's bone matrices: both layouts against the transforms worked
// out here, once per frame and layout, the fixed-function world matrices of
// a small partition, and the purge of what a skin instance keeps.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9VertexBufferPacker.h"
#include "tests/engine/render/RendererFixture.h"

namespace
{

NiTransform SkinTestTransform(float fAngle, const NiPoint3& kTranslate, float fScale)
{
    NiTransform k;
    k.m_Rotate.MakeZRotation(fAngle);
    k.m_Translate = kTranslate;
    k.m_fScale = fScale;
    return k;
}

class SkinningTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        auto* pkBones = new NiSkinData::BoneData[2];
        pkBones[0].m_kSkinToBone = SkinTestTransform(0.3f, NiPoint3(1, 0, 0), 1.0f);
        pkBones[1].m_kSkinToBone = SkinTestTransform(-0.7f, NiPoint3(0, 2, 0), 1.0f);
        NiSkinDataPtr spData =
            new NiSkinData(2, pkBones, SkinTestTransform(0.1f, NiPoint3(0, 0, 3), 1.0f));
        m_spRoot = new NiNode;
        m_spRoot->SetWorldTransform(SkinTestTransform(0.2f, NiPoint3(4, 0, 0), 1.0f));
        for (int i = 0; i < 2; i++)
        {
            m_aspBones[i] = new NiNode;
            m_aspBones[i]->SetWorldTransform(
                SkinTestTransform(0.5f * (i + 1), NiPoint3(0, 1.0f * i, 2), 1.0f));
        }
        NiAVObject* apkBones[2] = {m_aspBones[0], m_aspBones[1]};
        m_spSkin = new NiSkinInstance(spData, m_spRoot, apkBones);
        m_kWorld = SkinTestTransform(0.4f, NiPoint3(5, 6, 7), 2.0f);
    }
    void TearDown() override
    {
        m_spSkin = nullptr;
        m_aspBones[0] = m_aspBones[1] = nullptr;
        m_spRoot = nullptr;
        RendererTest::TearDown();
    }

    // Bone i's transform: in world space, or composed with world and skin.
    NiTransform Expected(uint32_t i, bool bWorldSpace) const
    {
        NiTransform kM = m_aspBones[i]->GetWorldTransform() *
                         m_spSkin->GetSkinData()->GetBoneData()[i].m_kSkinToBone;
        return bWorldSpace ? kM : m_kWorld * m_spSkin->GetRootParentToSkinWorld() * kM;
    }
    const float* Block() const { return static_cast<const float*>(m_spSkin->m_pvBoneMatrices); }

    NiNodePtr m_spRoot;
    NiNodePtr m_aspBones[2];
    NiSkinInstancePtr m_spSkin;
    NiTransform m_kWorld;
};

TEST_F(SkinningTest, BothLayoutsHoldTheBoneTransformsInTheirRows)
{
    // Fixed-function form: four registers, untransposed, model space.
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 4, false);
    ASSERT_NE(Block(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block()) % 16, 0u);
    EXPECT_EQ(m_spSkin->m_uiBoneMatrixBytes, 2u * 4 * 16);
    for (uint32_t i = 0; i < 2; i++)
    {
        const NiTransform kM = Expected(i, false);
        d3d9::D3DMATRIX kWant;
        NiDX9Renderer::SetD3DMatrix(kWant, kM.m_Rotate, kM.m_Translate, kM.m_fScale);
        const float* pf = Block() + i * 16;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_NEAR(pf[r * 4 + c], kWant.m[r][c], 1e-4f) << i << " " << r << c;
    }
    EXPECT_EQ(m_spSkin->m_pfSkinToWorld, nullptr);

    // Program form: three registers (always transposed), world space, and
    // the skin-to-world matrix kept. Asked for in the same frame, it is
    // computed again because the layout differs.
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 3, true);
    for (uint32_t i = 0; i < 2; i++)
    {
        const NiTransform kM = Expected(i, true);
        const float* pf = Block() + i * 12;
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(pf[r * 4 + c], kM.m_Rotate.GetEntry(r, c) * kM.m_fScale, 1e-4f);
            EXPECT_NEAR(pf[r * 4 + 3], kM.m_Translate[r], 1e-4f);
        }
    }
    ASSERT_NE(m_spSkin->m_pfSkinToWorld, nullptr);
    const NiTransform kSkinToWorld = m_kWorld * m_spSkin->GetRootParentToSkinWorld();
    EXPECT_NEAR(m_spSkin->m_pfSkinToWorld[12], kSkinToWorld.m_Translate.x, 1e-4f);
    EXPECT_EQ(m_spSkin->m_pfSkinToWorld[15], 1.0f);
}

TEST_F(SkinningTest, MatricesAreMadeOncePerFrameAndPurgedWithTheInstance)
{
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 4, false);
    const std::vector<float> kFirst(Block(), Block() + 32);
    // A bone that scales asks for normalised normals.
    m_aspBones[1]->SetWorldScale(3.0f);
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 4, false);
    EXPECT_EQ(std::vector<float>(Block(), Block() + 32), kFirst); // same frame: kept
    EXPECT_FALSE(m_spRenderer->GetRenderState()->GetNonUnitScaleSkinning());
    m_spRenderer->GetVBManager()->IncrementFrameID();
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 4, false);
    EXPECT_NE(std::vector<float>(Block(), Block() + 32), kFirst);
    EXPECT_TRUE(m_spRenderer->GetRenderState()->GetNonUnitScaleSkinning());

    m_spRenderer->PurgeSkinInstance(m_spSkin);
    EXPECT_EQ(m_spSkin->m_pvBoneMatrices, nullptr);
    EXPECT_EQ(m_spSkin->m_uiBoneMatrixBytes, 0u);
    // Computed again after the purge, and freed by the instance itself when
    // no renderer is left to purge it (the leak check sees the rest).
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 3, true);
    EXPECT_NE(m_spSkin->m_pvBoneMatrices, nullptr);
    m_spRenderer = nullptr;
    m_spSkin = nullptr;
}

TEST_F(SkinningTest, SmallPartitionsSetTheDeviceWorldMatricesOfTheirBones)
{
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, false, 4, false);
    NiSkinPartition::Partition kPartition;
    kPartition.m_usBones = 2;
    kPartition.m_pusBones = static_cast<uint16_t*>(NiAlloc(2 * sizeof(uint16_t)));
    kPartition.m_pusBones[0] = 1; // drawn as world matrix 0
    kPartition.m_pusBones[1] = 0;
    m_spRenderer->SetSkinnedModelTransform(m_spSkin, &kPartition, m_kWorld);
    const d3d9::test::DeviceState& kState = d3d9::test::State(Device());
    EXPECT_EQ(std::memcmp(&kState.world[0], Block() + 16, 64), 0);
    EXPECT_EQ(std::memcmp(&kState.world[1], Block(), 64), 0);
    // The world scale of 2 needs normalised normals.
    EXPECT_EQ(kState.renderStates[d3d9::D3DRS_NORMALIZENORMALS], 1u);

    // Program layouts (three registers) leave the device's matrices alone.
    m_spRenderer->CalculateBoneMatrices(m_spSkin, m_kWorld, true, 3, true);
    const d3d9::D3DMATRIX kBefore = kState.world[0];
    m_spRenderer->SetSkinnedModelTransform(m_spSkin, &kPartition, m_kWorld);
    EXPECT_EQ(std::memcmp(&kState.world[0], &kBefore, 64), 0);
}

} // namespace
