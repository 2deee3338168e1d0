/*
 * Checks how CSpeedTreeEffectResources connects the SpeedTree shader library to the renderer. The
 * fixture starts the engine and registers a fake library named SpeedTree with one shader per
 * technique name. Fronds is registered as a plain NiShader and LeafShadow is never added. Each
 * test builds resources over the fake renderer and calls Init before it reads techniques,
 * declarations, billboard materials or constant slots. FakeTechnique records what Init hands each
 * technique, so the tests can compare it with what the resources hold.
 */
#include <gtest/gtest.h>

#include "engine/shader/D3DXSpeedTreeEffectShader.h"
#include "tests/support/FakeShaderFactory.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/SpeedTreeEffectResources.h"

namespace
{

using Resources = CSpeedTreeEffectResources;

// A technique of the tree effect library that keeps what it is given.
class FakeTechnique : public D3DXSpeedTreeEffectShader
{
public:
    NiShaderDeclaration* GetShaderDeclaration() const override { return m_spDeclaration; }
    void SetShaderDeclaration(NiShaderDeclaration* pk) override { m_spDeclaration = pk; }
    bool SetUsesNiRenderState(bool b) override
    {
        m_bUsesRenderState = b;
        return true;
    }
    // Holds whatever SetShaderDeclaration received, so tests can compare it with the resources'
    // own declarations. It stays null when Init passes none, as with a null renderer.
    NiShaderDeclarationPtr m_spDeclaration;
    // Starts false, so a true value after Init shows that Init called SetUsesNiRenderState(true)
    // on this technique.
    bool m_bUsesRenderState = false;
};

class TreeEffect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        treetest::StartEngine();
        m_pkLibrary = new vytest::FakeShaderLibrary("SpeedTree");
        m_kFactory.InsertLibrary(m_pkLibrary);
        // Walks every technique index in order; kTechniqueNames gives the name each shader is
        // registered and later looked up by.
        for (uint32_t t = 0; t < Resources::TECHNIQUE_COUNT; t++)
        {
            const char* pcName = Resources::kTechniqueNames[t];
            NiShader* pkShader = nullptr;
            // "Fronds" comes from another kind of library; "LeafShadow" is
            // missing.
            if (t == Resources::FRONDS)
                pkShader = new NiShader;
            else if (t != Resources::LEAF_SHADOW)
                pkShader = new FakeTechnique;
            // Only LeafShadow leaves pkShader null, so nothing is registered under its name and
            // GetTechnique for it must come back null.
            if (!pkShader)
                continue;
            pkShader->SetName(pcName);
            // Every technique is registered with the same implementation value, so lookups depend
            // only on the name.
            m_pkLibrary->AddShader(pcName, 0xFFFFFFFFu, pkShader);
        }
    }

    // Unchecked static cast, so it is only meaningful for techniques the fixture built as
    // FakeTechnique. A null result from GetTechnique stays null.
    FakeTechnique* Technique(const Resources& r, uint32_t t)
    {
        return static_cast<FakeTechnique*>(r.GetTechnique(t));
    }

    vytest::FakeShaderFactory m_kFactory;
    vytest::FakeShaderLibrary* m_pkLibrary = nullptr;
    treetest::TreeRenderer m_kRenderer;
};

// Init must succeed even when one technique has the wrong class and one is missing. Both come back
// null, while the rest get their declaration and the render-state flag.
TEST_F(TreeEffect, TechniquesTakeTheirDeclarationsAndOnlyEffectShadersAreKept)
{
    Resources r(&m_kRenderer);
    EXPECT_FALSE(r.IsInitialized());
    ASSERT_TRUE(r.Init());
    EXPECT_TRUE(r.IsInitialized());
    // Fronds is registered, but as a plain NiShader, so the resources drop it instead of handing
    // it out as a technique.
    EXPECT_EQ(r.GetTechnique(Resources::FRONDS), nullptr);
    EXPECT_EQ(r.GetTechnique(Resources::LEAF_SHADOW), nullptr);
    FakeTechnique* pkBranches = Technique(r, Resources::BRANCHES);
    ASSERT_NE(pkBranches, nullptr);
    EXPECT_EQ(pkBranches->m_spDeclaration, r.GetDeclaration(Resources::DECL_BRANCH));
    EXPECT_TRUE(pkBranches->m_bUsesRenderState);
    // Both billboard techniques are given the same declaration object.
    EXPECT_EQ(Technique(r, Resources::BILLBOARDS1)->m_spDeclaration,
              Technique(r, Resources::BILLBOARDS2)->m_spDeclaration);
    EXPECT_EQ(Technique(r, Resources::BRANCH_SHADOW)->m_spDeclaration,
              r.GetDeclaration(Resources::DECL_BRANCH_SHADOW));
    // Material index 1 belongs to the second billboard technique, named Billboards2.
    ASSERT_NE(r.GetBillboardMaterial(1), nullptr);
    EXPECT_EQ(r.GetBillboardMaterial(1)->GetName(), "Billboards2");
}

TEST_F(TreeEffect, DeclarationsFeedTheExtraStreamsAsTextureCoordinates)
{
    Resources r(&m_kRenderer);
    r.Init();
    struct Expect
    {
        uint32_t uiEntry;
        uint32_t uiParameter;
        uint32_t uiType;
        const char* pcSemantic;
        uint32_t uiIndex;
    };
    // Each row names an entry of stream 0 and the parameter, data type, semantic and semantic
    // index it must have; entries 4 and 5 are not checked. The last two rows are the extra
    // streams, declared as TEXCOORD with semantic indices 1 and 4.
    const Expect kMesh[] = {{0, 0, 2, "POSITION", 0},
                            {1, 3, 2, "NORMAL", 0},
                            {2, 5, 1, "TEXCOORD", 0},
                            {3, 0x80000000u, 3, "TEXCOORD", 1},
                            {6, 0x80000003u, 2, "TEXCOORD", 4}};
    const NiShaderDeclaration::StreamRecord* pkStream =
        r.GetDeclaration(Resources::DECL_LEAF_MESH)->GetStream(0);
    ASSERT_NE(pkStream, nullptr);
    EXPECT_EQ(pkStream->m_uiEntryCount, 7u);
    for (const Expect& e : kMesh)
    {
        const NiShaderRegisterEntry& k = pkStream->m_pkEntries[e.uiEntry];
        EXPECT_EQ(k.m_uiShaderParameter, e.uiParameter) << e.uiEntry;
        EXPECT_EQ(k.m_uiDataType, e.uiType) << e.uiEntry;
        EXPECT_TRUE(k.m_kSemantic == e.pcSemantic) << e.uiEntry;
        EXPECT_EQ(k.m_uiSemanticIndex, e.uiIndex) << e.uiEntry;
    }
    // The branch-shadow declaration has a single entry in its stream.
    EXPECT_EQ(r.GetDeclaration(Resources::DECL_BRANCH_SHADOW)->GetStream(0)->m_uiEntryCount, 1u);

    // Without a renderer there are no declarations to give.
    Resources kBare(nullptr);
    // Init still runs with a null renderer. Declarations stay null, yet GetTechnique still finds
    // the FakeTechnique, which is given a null declaration.
    kBare.Init();
    EXPECT_EQ(kBare.GetDeclaration(Resources::DECL_BRANCH), nullptr);
    EXPECT_EQ(Technique(kBare, Resources::BRANCHES)->m_spDeclaration, nullptr);
}

TEST_F(TreeEffect, ConstantSlotsPointAtTheSharedConstants)
{
    const float afDiffuse[4] = {1, 2, 3, 4};
    // Registered before Init, so the lookup Init makes for g_vLightDiffuse finds 16 bytes of four
    // floats.
    ASSERT_TRUE(NiShaderFactory::RegisterGlobalShaderConstant("g_vLightDiffuse", 3, 16, afDiffuse));
    Resources r(&m_kRenderer);
    r.Init();
    const SpeedTreeConstantSlot& a = r.GetSlot(Resources::LIGHT_DIFFUSE);
    const SpeedTreeConstantSlot& b = r.GetSlot(Resources::LIGHT_DIFFUSE2);
    ASSERT_NE(a.m_pkEntry, nullptr);
    EXPECT_EQ(a.m_uiSize, 16u);
    // LIGHT_DIFFUSE and LIGHT_DIFFUSE2 both resolve to the same global constant, so their data
    // pointers are equal.
    EXPECT_EQ(a.m_pvData, b.m_pvData);
    // Element 2 of {1, 2, 3, 4} is 3, showing that the slot reads the registered values
    // themselves.
    EXPECT_EQ(static_cast<float*>(a.m_pvData)[2], 3.0f);
    // g_vTreePos was never registered. Its slot keeps its name but has a null entry, zero size and
    // null data.
    const SpeedTreeConstantSlot& kMissing = r.GetSlot(Resources::TREE_POS);
    EXPECT_TRUE(kMissing.m_kName == "g_vTreePos");
    EXPECT_EQ(kMissing.m_pkEntry, nullptr);
    EXPECT_EQ(kMissing.m_uiSize, 0u);
    EXPECT_EQ(kMissing.m_pvData, nullptr);
    // Released at the end so the global constant does not carry over into later tests.
    EXPECT_TRUE(NiShaderFactory::ReleaseGlobalShaderConstant("g_vLightDiffuse"));
}

} // namespace
