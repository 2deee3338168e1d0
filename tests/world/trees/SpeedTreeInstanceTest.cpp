/*
 * Tests per-instance tree state on top of a base tree built by treetest::Build. They cover reading
 * a forest line, placing an instance, choosing levels of detail and copying instances. They also
 * cover cloning the base tree's geometry for each instance, either bare or through
 * CSpeedTreeEffectResources backed by a fake shader library. The tests call Place, then
 * CreateGeometry, then CreateNodes, and seed crt::srand before Place when they predict its random
 * draw. PinnedTree fixes the tree's bounds, so centre heights and baked shadow positions can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/property/NiStencilProperty.h"
#include "engine/shader/D3DXSpeedTreeEffectShader.h"
#include "sdk/crt/crt_rand.h"
#include "tests/support/FakeShaderFactory.h"
#include "tests/world/trees/TreeTestUtil.h"
#include "world/trees/SpeedTreeEffectResources.h"
#include "world/trees/SpeedTreeInstance.h"

namespace
{

// Two branch levels by default. The bounds box runs from 0 to 10 vertically, and placing halves
// that 10 for the centre height.
speedtree::TreeDescription PinnedTree(std::vector<speedtree::TreeBranchLod> kLods = {{6, 2, 2, 1},
                                                                                     {4, 1, 1, 1}})
{
    speedtree::TreeDescription d = vytest::SmallTree(std::move(kLods));
    d.m_bHasBounds = true;
    const float kBox[6] = {-1, 0, -1, 1, 10, 1};
    std::memcpy(d.m_afBounds, kBox, sizeof kBox);
    return d;
}

SpeedTreeStfInstance Line(std::initializer_list<float> kNumbers)
{
    SpeedTreeStfInstance k;
    // SetFromLine reads the seven numbers from the temporary vector's storage, which lives until
    // the end of this statement.
    k.SetFromLine(std::vector<float>(kNumbers).data());
    return k;
}

TEST(SpeedTreeInstance, AForestLineTurnsZUpIntoYUp)
{
    // Y and Z swap, and the new Z is negated: (1, 2, 3) becomes (1, 3, -2). The fifth number is
    // the Y rotation and the seventh the scale.
    SpeedTreeStfInstance k = Line({1, 2, 3, 0, 0.5f, 0, 2});
    EXPECT_EQ(k.m_fX, 1.0f);
    EXPECT_EQ(k.m_fY, 3.0f);
    EXPECT_EQ(k.m_fZ, -2.0f);
    EXPECT_EQ(k.m_fRotationY, 0.5f);
    EXPECT_EQ(k.m_fRotationX, 0.0f);
    EXPECT_EQ(k.m_fScale, 2.0f);
}

TEST(SpeedTreeInstance, PlacingSetsCentreRotationMatricesAndWindOffset)
{
    auto t = treetest::Build(PinnedTree(), treetest::Wind());
    SpeedTreeInstance i;
    EXPECT_EQ(i.GetLod(), 1.0f);
    EXPECT_EQ(i.GetBranchAlphaValue(), 0.32941177f);
    // Seeding twice makes Place draw the same first random number that iFirst captured, so the
    // wind offset can be predicted.
    crt::srand(99);
    int iFirst = crt::rand();
    crt::srand(99);
    i.Place(t.m_pkWrapper.get(), Line({4, 0, 3, 0, 0.5f, 0, 2}));
    EXPECT_EQ(i.GetTree(), t.m_pkWrapper.get());
    // The centre height is y plus scale times half the tree height: 3 + 2 * 10 * 0.5 = 8.
    EXPECT_EQ(i.GetCentreHeight(), 3.0f + 2.0f * 10.0f * 0.5f);
    EXPECT_EQ(i.GetWindMatrixOffset(), SpeedTreeInstance::WindMatrixOffset(iFirst));
    // Row 0 of the rotation-scale matrix is column 0 of Ry times 2.
    const float* m = i.GetRotationScaleMatrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f * std::cos(0.5f));
    EXPECT_FLOAT_EQ(m[2], 2.0f * std::sin(0.5f));
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_FLOAT_EQ(i.GetRotationMatrix()[2], std::sin(0.5f));

    // The offset grows with the random value, from 0 at 0 to 10 at 32767.
    EXPECT_EQ(SpeedTreeInstance::WindMatrixOffset(0), 0.0f);
    EXPECT_EQ(SpeedTreeInstance::WindMatrixOffset(16383), 4.0f);
    EXPECT_EQ(SpeedTreeInstance::WindMatrixOffset(32766), 9.0f);
    EXPECT_EQ(SpeedTreeInstance::WindMatrixOffset(32767), 10.0f);

    // Angles come into [0, 2 pi).
    i.SetRotation(-1.5707964f, 7.0f, 0.0f);
    // -pi/2 is raised by 2 pi to 3 pi/2, and 7 is lowered by 2 pi.
    EXPECT_FLOAT_EQ(i.GetRotationX(), 4.712389f);
    EXPECT_FLOAT_EQ(i.GetRotationY(), 7.0f - 6.2831855f);
    EXPECT_EQ(i.GetRotationZ(), 0.0f);

    // Without a tree the centre height stays.
    SpeedTreeInstance kLoose;
    kLoose.SetPosition(1, 2, 3);
    // SetPosition alone leaves the centre height at 0; only Place with a tree sets it.
    EXPECT_EQ(kLoose.GetCentreHeight(), 0.0f);
}

TEST(SpeedTreeInstance, LevelsComeFromTheKitAndZeroShowsOnlyTheBillboard)
{
    auto t = treetest::Build(PinnedTree(), treetest::Wind());
    SpeedTreeInstance i;
    i.Place(t.m_pkWrapper.get(), Line({0, 0, 0, 0, 0, 0, 1}));
    i.CreateGeometry(nullptr);
    // The same 0.125 goes to the base tree's GetLodValues, so the instance's branch level and
    // alpha can be checked against the tree's own answer.
    i.SetLod(0.125f);
    SpeedTreeLodValues v;
    t->GetLodValues(v, 0.125f);
    EXPECT_EQ(i.GetBranchLod(), v.m_iBranchLod);
    EXPECT_EQ(i.GetBranchAlphaValue(), v.m_fBranchAlpha);
    // At this LOD, leaf level 0 maps to level index 1 and leaf level 1 is hidden (-1), while the
    // billboard also shows.
    EXPECT_EQ(i.GetLeafLod(0), 1);
    EXPECT_EQ(i.GetLeafLod(1), -1);
    EXPECT_TRUE(i.IsBillboardVisible());
    EXPECT_EQ(i.GetLeafCardGeometry(1), nullptr);
    ASSERT_NE(i.GetLeafCardGeometry(0), nullptr);
    // GetLeafCardGeometry(0) returns the array entry at the level index from GetLeafLod(0), which
    // is 1.
    EXPECT_EQ(i.GetLeafCardGeometry(0), i.GetLeafCardGeometryArray()[1]);

    // The alpha references follow the alpha values' whole parts.
    i.SetBranchAlphaRef();
    i.SetLeafCardAlphaRef(0);
    EXPECT_EQ(i.GetBranchAlphaArray()[1]->GetTestRef(), uint8_t(v.m_fBranchAlpha));
    EXPECT_EQ(i.GetLeafCardAlphaArray()[1]->GetTestRef(), uint8_t(v.m_afLeafAlphas[0]));
    // Entry 0, not the current branch level, keeps reference 84.
    EXPECT_EQ(i.GetBranchAlphaArray()[0]->GetTestRef(), 84);

    // Level 0: the billboard alone; the levels of the last answer stay.
    i.SetLod(0.0f);
    EXPECT_EQ(i.GetLod(), 0.0f);
    EXPECT_TRUE(i.IsBillboardVisible());
    // At LOD 0 the billboard is fully faded in, and the branch level from the 0.125 call is kept.
    EXPECT_EQ(i.GetBillboardFadeValue(), 1.0f);
    EXPECT_EQ(i.GetBranchLod(), v.m_iBranchLod);

    // At 1.0 the billboard goes away and the second leaf level shows at index 1.
    i.SetLod(1.0f);
    EXPECT_FALSE(i.IsBillboardVisible());
    EXPECT_EQ(i.GetLeafLod(1), 1);
}

TEST(SpeedTreeInstance, CopiesShareReferencesButNotStates)
{
    auto t = treetest::Build(PinnedTree(), treetest::Wind());
    SpeedTreeInstance a;
    a.Place(t.m_pkWrapper.get(), Line({1, 2, 3, 0, 0, 0, 1}));
    a.CreateGeometry(nullptr);
    a.CreateNodes();
    // A copy keeps the position, nodes and geometry pointers but resets the render states and fade
    // effect to null and the fade value to 1.
    SpeedTreeInstance b(a);
    EXPECT_EQ(b.GetX(), 1.0f);
    EXPECT_EQ(b.GetBranchNode(), a.GetBranchNode());
    EXPECT_EQ(b.GetBranchGeometryArray()[0], a.GetBranchGeometryArray()[0]);
    EXPECT_EQ(b.GetMainState(), nullptr);
    EXPECT_EQ(b.GetFadeEffect(), nullptr);
    EXPECT_EQ(b.GetFadeValue(), 1.0f);
    std::vector<SpeedTreeInstance> kArray(3, SpeedTreeInstance());
    kArray[1] = a;
    // Assigning into a vector element shares the nodes the same way.
    EXPECT_EQ(kArray[1].GetShadowStripNode(), a.GetShadowStripNode());
}

// A technique that takes whatever the resources give it.
class Technique : public D3DXSpeedTreeEffectShader
{
public:
    // Discards the declaration; these tests only need the material names.
    void SetShaderDeclaration(NiShaderDeclaration*) override {}
    bool SetUsesNiRenderState(bool) override { return true; }
};

TEST(SpeedTreeInstanceGeometry, ClonesShareDataAndOwnTheirAlpha)
{
    treetest::TreeRenderer kRenderer;
    vytest::FakeShaderFactory kFactory;
    auto* pkLibrary = new vytest::FakeShaderLibrary("SpeedTree");
    kFactory.InsertLibrary(pkLibrary);
    // Only Branches and LeafShadow are registered, so geometry of other kinds, such as leaf
    // meshes, gets no active material.
    for (const char* pcName : {"Branches", "LeafShadow"})
    {
        NiShader* pkShader = new Technique;
        pkShader->SetName(pcName);
        pkLibrary->AddShader(pcName, 0xFFFFFFFFu, pkShader);
    }
    treetest::StartEngine();
    CSpeedTreeEffectResources kResources(&kRenderer);
    kResources.Init();

    // The middle branch level has two strips and so no geometry.
    auto t =
        treetest::Build(PinnedTree({{6, 2, 2, 1}, {4, 2, 1, 2}, {3, 1, 0, 1}}), treetest::Wind());
    SpeedTreeInstance i;
    i.Place(t.m_pkWrapper.get(), Line({0, 0, 0, 0, 0, 0, 1}));
    i.CreateGeometry(&kResources);
    // Right after CreateGeometry, the main and shadow states both equal the culled state.
    EXPECT_EQ(i.GetMainState(), i.GetCulledState());
    EXPECT_EQ(i.GetShadowState(), i.GetCulledState());
    EXPECT_EQ(i.GetFadeEffect()->GetFrameCount(), 30);
    const auto& kBranches = i.GetBranchGeometryArray();
    ASSERT_EQ(kBranches.size(), 3u);
    ASSERT_NE(kBranches[0], nullptr);
    EXPECT_EQ(kBranches[1], nullptr);
    ASSERT_NE(kBranches[2], nullptr);
    // Clones share the base tree's model data but get their own alpha property, and that property
    // is the one attached to the clone.
    EXPECT_EQ(kBranches[2]->GetModelData(), t->GetBranchData()[2]);
    EXPECT_NE(i.GetBranchAlphaArray()[2], t->GetBranchAlpha()[2]);
    EXPECT_EQ(kBranches[2]->GetProperty(NiProperty::ALPHA), i.GetBranchAlphaArray()[2]);
    // Branch clones point back at the instance as owner, while the billboard clone has none.
    EXPECT_EQ(kBranches[2]->GetOwner(), &i);
    EXPECT_EQ(kBranches[2]->GetKind(), SPEEDTREE_BRANCH);
    ASSERT_NE(kBranches[2]->GetActiveMaterial(), nullptr);
    EXPECT_TRUE(kBranches[2]->GetActiveMaterial()->GetName() == "Branches");
    EXPECT_EQ(i.GetLeafMeshGeometryArray()[0]->GetKind(), SPEEDTREE_LEAF_MESH);
    EXPECT_EQ(i.GetLeafMeshGeometryArray()[0]->GetActiveMaterial(), nullptr);
    ASSERT_NE(i.GetBillboardGeometry(), nullptr);
    EXPECT_EQ(i.GetBillboardGeometry()->GetOwner(), nullptr);
    EXPECT_EQ(i.GetBillboardGeometry()->GetKind(), SPEEDTREE_BILLBOARD);
    EXPECT_TRUE(i.GetShadowCardGeometry()->GetActiveMaterial()->GetName() == "LeafShadow");

    // Every clone but the billboard went to the renderer for preparation.
    std::vector<NiGeometry*> kPrepared = kRenderer.Prepared();
    size_t uiClones = 2 + i.GetFrondGeometryArray().size() + 2 + 1 + 2;
    EXPECT_EQ(kPrepared.size(), uiClones);
    // The billboard clone is the one clone never sent to the renderer.
    EXPECT_EQ(std::count(kPrepared.begin(), kPrepared.end(), i.GetBillboardGeometry().data()), 0);

    // CreateNodes groups the clones: the branch node holds only the two non-null branch clones,
    // the frond node carries a two-sided stencil property, and the leaf node has three children.
    i.CreateNodes();
    EXPECT_EQ(i.GetBranchNode()->GetChildCount(), 2u);
    auto* pkStencil =
        static_cast<NiStencilProperty*>(i.GetFrondNode()->GetProperty(NiProperty::STENCIL));
    ASSERT_NE(pkStencil, nullptr);
    EXPECT_EQ(pkStencil->GetDrawMode(), NiStencilProperty::DRAW_BOTH);
    EXPECT_EQ(pkStencil->GetFlags(), 0x4180 | 0x0C00);
    EXPECT_EQ(i.GetLeafNode()->GetChildCount(), 3u);
    EXPECT_NE(i.GetLeafMeshGeometryArray()[0]->GetProperty(NiProperty::STENCIL), nullptr);
    EXPECT_NE(i.GetShadowCardGeometry()->GetProperty(NiProperty::STENCIL), nullptr);
    // The shadow strip node's first child is the instance's own shadow strip clone.
    EXPECT_EQ(i.GetShadowStripNode()->GetAt(0), i.GetShadowStripGeometry());
}

// Returns stream uiStream of the geometry's additional data as floats; the byte size is read and
// dropped.
const float* Stream(NiGeometry* pkGeometry, uint32_t uiStream)
{
    uint32_t uiSize;
    return reinterpret_cast<const float*>(
        pkGeometry->GetModelData()->GetAdditionalGeometryData()->GetDataBlock(uiStream, uiSize));
}

TEST(SpeedTreeInstanceGeometry, ShadowCastersAreBakedForTheInstance)
{
    treetest::StartEngine();
    auto t = treetest::Build(PinnedTree(), treetest::Wind(4, 6));
    SpeedTreeInstance i;
    i.Place(t.m_pkWrapper.get(), Line({10, 3, 0, 0, 0.5f, 0, 2}));
    // Set after Place, so it replaces the random offset. It shows up added to the card's first two
    // stream floats below.
    i.SetWindMatrixOffset(3.0f);
    i.CreateGeometry(nullptr);

    // The strip: the rotation-scale block (scale once) and the position.
    NiTriStripsData* pkSource = t->GetBranchShadowStripData();
    NiGeometryData* pkStrip = i.GetShadowStripGeometry()->GetModelData();
    ASSERT_NE(pkStrip, pkSource);
    const float* m = i.GetRotationScaleMatrix();
    NiPoint3 v = pkSource->GetVertices()[7];
    // Each vertex is rotated and scaled by the matrix's upper 3x3 rows, then moved by the instance
    // position (10, 0, -3), the forest line's (10, 3, 0) turned Y-up.
    NiPoint3 kExpected(m[0] * v.x + m[1] * v.y + m[2] * v.z + 10.0f,
                       m[4] * v.x + m[5] * v.y + m[6] * v.z + 0.0f,
                       m[8] * v.x + m[9] * v.y + m[10] * v.z - 3.0f);
    EXPECT_EQ(pkStrip->GetVertices()[7], kExpected);
    // The recomputed bound must still contain the instance position.
    EXPECT_LE((pkStrip->GetBound().GetCenter() - NiPoint3(10, 0, -3)).Length(),
              pkStrip->GetBound().GetRadius());

    // The card: turned, not moved; its variant from where it stands.
    NiTriShapeData* pkCardSource = t->GetLeafShadowCardData();
    NiGeometryData* pkCard = i.GetShadowCardGeometry()->GetModelData();
    NiPoint3 c = pkCardSource->GetVertices()[0];
    EXPECT_EQ(pkCard->GetVertices()[0],
              NiPoint3(m[0] * c.x + m[1] * c.y + m[2] * c.z, m[4] * c.x + m[5] * c.y + m[6] * c.z,
                       m[8] * c.x + m[9] * c.y + m[10] * c.z));
    const float* pfSource0 = Stream(i.GetShadowCardGeometry(), 0);
    uint32_t uiSize;
    const float* pfBase = reinterpret_cast<const float*>(
        pkCardSource->GetAdditionalGeometryData()->GetDataBlock(0, uiSize));
    // Reproduces the expected variant as rand() % 6 for six leaf angles, seeded with 7, the whole
    // part of 10 + 0 + -3.
    crt::srand(7);
    float fVariant = float(crt::rand() % 6);
    // Floats 4 to 7 belong to corner 1: the base values plus the wind offset 3, then the variant,
    // then 2.
    EXPECT_EQ(std::vector<float>(pfSource0 + 4, pfSource0 + 8),
              (std::vector<float>{pfBase[0] + 3.0f, pfBase[1] + 3.0f, fVariant, 2.0f}));
    // Stream 3 carries the instance position for each corner; corner 3's copy is floats 9 to 11.
    const float* pfPosition = Stream(i.GetShadowCardGeometry(), 3);
    EXPECT_EQ(std::vector<float>(pfPosition + 9, pfPosition + 12),
              (std::vector<float>{10.0f, 0.0f, -3.0f}));
    // Streams 1 and 2 stay as the base tree made them.
    const float* pfBase2 = reinterpret_cast<const float*>(
        pkCardSource->GetAdditionalGeometryData()->GetDataBlock(2, uiSize));
    const float* pfCopy2 = Stream(i.GetShadowCardGeometry(), 2);
    EXPECT_EQ(std::vector<float>(pfCopy2, pfCopy2 + 12), std::vector<float>(pfBase2, pfBase2 + 12));

    // Positions whose sums cut to the same whole number share the variant.
    SpeedTreeInstance j;
    // After the Y-up swap j stands at (2, 0.9, 4.5). The sum 7.4 cuts to 7, like i's 10 + 0 - 3,
    // so both get the variant seeded from 7.
    j.Place(t.m_pkWrapper.get(), Line({2, -4.5f, 0.9f, 0, 0, 0, 1}));
    j.CreateGeometry(nullptr);
    EXPECT_EQ(Stream(j.GetShadowCardGeometry(), 0)[2], fVariant);
}

TEST(SpeedTreeInstanceGeometry, WithoutLeafAnglesTheVariantIsZero)
{
    treetest::StartEngine();
    // Wind(4, 0) has no leaf angles, so the variant comes out 0.
    auto t = treetest::Build(PinnedTree(), treetest::Wind(4, 0));
    SpeedTreeInstance i;
    i.Place(t.m_pkWrapper.get(), Line({10, 3, 0, 0, 0.5f, 0, 2}));
    i.CreateGeometry(nullptr);
    EXPECT_EQ(Stream(i.GetShadowCardGeometry(), 0)[2], 0.0f);
}

} // namespace
