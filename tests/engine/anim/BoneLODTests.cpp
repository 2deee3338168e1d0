/*
 * Tests NiBoneLODController. For each level of detail it holds a list of bone nodes and a list of
 * shape and skin-instance pairs. SetLOD turns selective update on for the bone lists from the
 * chosen level upward, shows that level's skin-list shapes with their skins, and culls the other
 * listed shapes. The LodScene fixture builds a root with three bones and two triangle shapes, one
 * bone list per level, and skin lists for levels 0 and 1. The tests cover level changes, a stored
 * level applied again after loading and cloning, links that forget bones or shapes that go away,
 * and records whose counts or links must be refused.
 */
#include "engine/anim/NiBoneLODController.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

using namespace animtest;

namespace
{
// A root with three bones and two skinned shapes; bone list i holds bone i,
// skin list i shows shape i with its own skin instance.
struct LodScene
{
    NiPointer<NiNode> spRoot = new NiNode;
    NiPointer<NiNode> aspBones[3] = {new NiNode, new NiNode, new NiNode};
    NiPointer<NiTriShape> aspShapes[2];
    NiPointer<NiSkinInstance> aspSkins[2] = {new NiSkinInstance, new NiSkinInstance};
    NiPointer<NiBoneLODController> spLod = new NiBoneLODController;

    LodScene()
    {
        spRoot->SetName("root");
        const char* apcNames[3] = {"b0", "b1", "b2"};
        for (int i = 0; i < 3; i++)
        {
            aspBones[i]->SetName(apcNames[i]);
            spRoot->AttachChild(aspBones[i]);
        }
        for (int i = 0; i < 2; i++)
        {
            NiPoint3* pkPoints = new NiPoint3[3];
            unsigned short* pusIndices = NiAllocArray<unsigned short>(3);
            for (unsigned short j = 0; j < 3; j++)
            {
                pkPoints[j] = NiPoint3(float(j), float(j == 1), 0.0f);
                pusIndices[j] = j;
            }
            // One triangle per shape, built from the vertex and index arrays above.
            aspShapes[i] =
                new NiTriShape(3, pkPoints, nullptr, nullptr, nullptr, 0, 0, 1, pusIndices);
            aspShapes[i]->SetName(i ? "s1" : "s0");
            spRoot->AttachChild(aspShapes[i]);
        }
        spLod->SetTarget(spRoot);
        spLod->SetNumberOfBoneLODs(3);
        for (uint32_t i = 0; i < 3; i++)
            spLod->SetBoneList(i, {aspBones[i]});
        for (uint32_t i = 0; i < 2; i++)
            spLod->SetSkinList(i, {{aspShapes[i], aspSkins[i]}});
        // The shape list names every shape the controller may cull.
        spLod->SetShapes({aspShapes[0], aspShapes[1]});
    }
};

std::vector<bool> BoneFlags(NiNode* pkRoot)
{
    std::vector<bool> k;
    for (const char* pc : {"b0", "b1", "b2"})
        k.push_back(pkRoot->GetObjectByName(pc)->GetSelectiveUpdate());
    return k;
}
} // namespace

TEST(BoneLODController, SetLOD)
{
    LodScene k;
    EXPECT_TRUE(k.spLod->TargetIsRequiredType());
    // A new controller starts at -1, and asking for the level it is already at returns false.
    EXPECT_FALSE(k.spLod->SetLOD(-1)); // already -1
    EXPECT_TRUE(k.spLod->SetLOD(1));
    // Level 1 turns on the bones of lists 1 and 2 and turns off list 0's bone.
    EXPECT_EQ(BoneFlags(k.spRoot), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(k.aspShapes[0]->GetAppCulled());
    EXPECT_FALSE(k.aspShapes[1]->GetAppCulled());
    // The shown shape gets selective update and its skin instance from skin list 1.
    EXPECT_TRUE(k.aspShapes[1]->GetSelectiveUpdate());
    EXPECT_EQ(k.aspShapes[1]->GetSkinInstance(), k.aspSkins[1]);

    // The current level is refused and touches nothing.
    k.aspBones[0]->SetSelectiveUpdate(true);
    EXPECT_FALSE(k.spLod->SetLOD(1));
    EXPECT_TRUE(k.aspBones[0]->GetSelectiveUpdate());
    // Levels past the last list, or below -1, are refused.
    for (int iBad : {3, -2, 100})
        EXPECT_FALSE(k.spLod->SetLOD(iBad)) << iBad;
    EXPECT_EQ(k.spLod->GetLOD(), 1);

    // Level 2 has no skin list: no shape is shown.
    EXPECT_TRUE(k.spLod->SetLOD(2));
    EXPECT_EQ(BoneFlags(k.spRoot), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(k.aspShapes[0]->GetAppCulled());
    EXPECT_TRUE(k.aspShapes[1]->GetAppCulled());

    // -1 turns every bone off and culls every shape.
    EXPECT_TRUE(k.spLod->SetLOD(-1));
    EXPECT_EQ(BoneFlags(k.spRoot), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(k.aspShapes[0]->GetAppCulled() && k.aspShapes[1]->GetAppCulled());

    // Null entries are passed over.
    k.spLod->SetBoneList(0, {nullptr, k.aspBones[0]});
    k.spLod->SetSkinList(0, {{nullptr, nullptr}});
    k.spLod->SetShapes({nullptr, k.aspShapes[0]});
    EXPECT_TRUE(k.spLod->SetLOD(0));
    EXPECT_TRUE(k.aspBones[0]->GetSelectiveUpdate());

    NiPointer<NiBoneLODController> spEmpty = new NiBoneLODController;
    // No lists and no target, so there is nothing to apply.
    EXPECT_FALSE(spEmpty->SetLOD(0));
    EXPECT_FALSE(spEmpty->TargetIsRequiredType());
}

// A stored level comes up applied after loading and after cloning.
TEST(BoneLODController, StoredLevelAppliedAfterLoadAndClone)
{
    LodScene k;
    ASSERT_TRUE(k.spLod->SetLOD(2));
    // All bones are forced on after SetLOD, so the flags seen after loading come from the stored
    // level being applied again.
    for (int i = 0; i < 3; i++)
        k.aspBones[i]->SetSelectiveUpdate(true);

    NiStream kWriter;
    kWriter.InsertObject(k.spRoot);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
    NiStream kReader;
    const bool bLoaded = kReader.Load(pcBuffer, uiSize);
    // The buffer is freed before the assert, which would otherwise return early.
    NiFree(pcBuffer);
    ASSERT_TRUE(bLoaded) << kReader.GetLastErrorMessage();
    auto* pkRoot = NiDynamicCast(NiNode, kReader.GetObjectAt(0));
    ASSERT_TRUE(pkRoot);
    auto* pkLod = NiDynamicCast(NiBoneLODController, pkRoot->GetControllers());
    ASSERT_TRUE(pkLod);
    EXPECT_EQ(pkLod->GetLOD(), 2);
    EXPECT_EQ(pkLod->GetNumberOfBoneLODs(), 3u);
    EXPECT_EQ(BoneFlags(pkRoot), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(k.spLod->IsEqual(pkLod));

    NiCloningProcess kCloning;
    // An exact-copy clone; the bone and skin lists must point into the cloned tree.
    kCloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    NiPointer<NiNode> spClone = NiDynamicCast(NiNode, k.spRoot->Clone(kCloning));
    ASSERT_TRUE(spClone);
    auto* pkCloneLod = NiDynamicCast(NiBoneLODController, spClone->GetControllers());
    ASSERT_TRUE(pkCloneLod && pkCloneLod != k.spLod);
    EXPECT_EQ(pkCloneLod->GetBoneLists()[2][0], spClone->GetObjectByName("b2"));
    EXPECT_EQ(BoneFlags(spClone), (std::vector<bool>{false, false, true}));
    ASSERT_EQ(pkCloneLod->GetSkinLists().size(), 2u);
    // Skin instances are cloned along with the shapes, not shared.
    EXPECT_NE(pkCloneLod->GetSkinLists()[1][0].m_spSkinInstance, k.aspSkins[1]);
    EXPECT_TRUE(pkCloneLod->SetLOD(1));
    EXPECT_EQ(static_cast<NiTriShape*>(pkCloneLod->GetSkinLists()[1][0].m_pkSkinGeometry)
                  ->GetSkinInstance(),
              pkCloneLod->GetSkinLists()[1][0].m_spSkinInstance);
    EXPECT_TRUE(k.aspBones[1]->GetSelectiveUpdate()); // the source is untouched
}

// Bones and shapes are links, not references: one that goes is forgotten,
// and a controller that goes leaves no link behind.
TEST(BoneLODController, BonesAndShapesThatGoAreForgotten)
{
    LodScene k;
    // Shape 1 is linked twice: from the shape list and from skin list 1.
    EXPECT_EQ(NiObjectLink::GetCount(k.aspShapes[1]), 2u) << "a shape and a skinned shape";
    k.spRoot->DetachChild(k.aspBones[1]);
    k.aspBones[1] = nullptr;
    k.spRoot->DetachChild(k.aspShapes[1]);
    k.aspShapes[1] = nullptr;
    // Once the last references go, the controller's entries read null.
    EXPECT_EQ(k.spLod->GetBoneLists()[1][0], nullptr);
    EXPECT_EQ(k.spLod->GetSkinLists()[1][0].m_pkSkinGeometry, nullptr);
    EXPECT_EQ(k.spLod->GetShapes()[1], nullptr);
    // Level 1 still applies with null entries: bone 2 stays on and shape 0 is culled.
    EXPECT_TRUE(k.spLod->SetLOD(1));
    EXPECT_TRUE(k.aspBones[2]->GetSelectiveUpdate());
    EXPECT_TRUE(k.aspShapes[0]->GetAppCulled());
    EXPECT_TRUE(k.spLod->SetLOD(0));
    EXPECT_FALSE(k.aspShapes[0]->GetAppCulled());

    // Lists set again let go of the links they replace.
    k.spLod->SetBoneList(0, {});
    EXPECT_EQ(NiObjectLink::GetCount(k.aspBones[0]), 0u);
    // Removing and releasing the controller drops all of its remaining links.
    k.spRoot->RemoveController(k.spLod);
    k.spLod = nullptr;
    EXPECT_EQ(NiObjectLink::GetCount(k.aspBones[2]), 0u);
    EXPECT_EQ(NiObjectLink::GetCount(k.aspShapes[0]), 0u);
}

// List counts beyond the file fail the load; links of another class are
// left out.
TEST(BoneLODController, HostileRecords)
{
    // A time-controller body as ControllerRecord lays it out, followed by the controller's own
    // fields; the list count, the first list's count and its one link come from the arguments.
    auto Record = [](uint32_t uiLists, uint32_t uiFirstCount, uint32_t uiLink)
    {
        niftest::Bytes k;
        k.U32(0xFFFFFFFF).U16(0x48).F32(1).F32(0).F32(0).F32(0).U32(0xFFFFFFFF);
        k.I32(0).U32(1).U32(uiLists).U32(uiFirstCount).U32(uiLink).U32(0).U32(0);
        return OneObjectFile(niftest::V(20, 3, 0, 9), "NiBoneLODController", k);
    };
    NiStream kGood;
    // Link 0 is the controller itself, which is no node, so the list loads empty.
    ASSERT_TRUE(LoadBytes(kGood, Record(1, 1, 0))) << kGood.GetLastErrorMessage();
    auto* pk = NiDynamicCast(NiBoneLODController, kGood.GetObjectAt(0));
    ASSERT_TRUE(pk);
    ASSERT_EQ(pk->GetBoneLists().size(), 1u);
    EXPECT_TRUE(pk->GetBoneLists()[0].empty()); // itself is no node
    // Counts of 0x40000000 cannot fit in the file, and link 7 names no record; each of these loads
    // fails.
    for (auto kBytes : {Record(0x40000000, 1, 0), Record(1, 0x40000000, 0), Record(1, 1, 7)})
    {
        NiStream kStream;
        EXPECT_FALSE(LoadBytes(kStream, kBytes));
    }
}
