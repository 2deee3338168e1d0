// Scene-file round trips of every scene-graph class, and bodies that lie.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiBSPNode.h"
#include "engine/core/scene/NiBillboardNode.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiLODNode.h"
#include "engine/core/scene/NiPortal.h"
#include "engine/core/scene/NiSortAdjustNode.h"
#include "engine/core/scene/NiSwitchNode.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{
// Inserts each object as a top-level object, saves into a buffer the stream allocates, copies it
// into a string and releases the buffer with NiFree. A failed save is only recorded through
// EXPECT_TRUE, so the caller still gets bytes back.
std::string SaveToBytes(std::initializer_list<NiObject*> kTops)
{
    NiStream kStream;
    for (NiObject* pkTop : kTops)
        kStream.InsertObject(pkTop);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    EXPECT_TRUE(kStream.Save(pcBuffer, uiSize));
    std::string kBytes(pcBuffer, uiSize);
    NiFree(pcBuffer);
    return kBytes;
}

// The smart pointers keep the loaded objects alive after the stream that made them is destroyed.
struct Loaded
{
    bool bOk = false;
    std::vector<NiObjectPtr> kTops;
};

Loaded LoadFromBytes(const std::string& kBytes)
{
    NiStream kStream;
    Loaded k;
    // Top objects are collected even when Load fails, so callers check bOk first.
    k.bOk = kStream.Load(kBytes.data(), kBytes.size());
    for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
        k.kTops.push_back(kStream.GetObjectAt(i));
    return k;
}

// A scene with one object of every class.
NiNodePtr BuildScene(NiDefaultAVObjectPalettePtr& spPalette)
{
    NiNodePtr spRoot = new NiNode;
    spRoot->SetName("root");
    spRoot->SetTranslate(1, 2, 3);
    spRoot->SetScale(2.0f);
    // Property types ALPHA to ALPHA+2 with tags 0, 1 and 2; after loading they read back in
    // reverse order.
    for (int i = 0; i < 3; i++)
        spRoot->AttachProperty(new TestProperty(NiProperty::ALPHA + i, i));

    TestGeometry* pkFirst = new TestGeometry(1, 0, 0, 1);
    pkFirst->SetName("first");
    spRoot->AttachChild(pkFirst);
    spRoot->AttachChild(new TestGeometry(2, 0, 0, 1));
    spRoot->AttachChild(new TestGeometry(3, 0, 0, 1));
    spRoot->DetachChildAt(1); // an empty slot between two children

    NiCamera* pkCamera = new NiCamera;
    pkCamera->SetViewFrustum(NiFrustum(-0.4f, 0.4f, 0.3f, -0.3f, 1.0f, 500.0f));
    pkCamera->SetViewPort(NiRect(0.25f, 0.75f, 0.75f, 0.25f));
    pkCamera->SetLODAdjust(1.5f);
    spRoot->AttachChild(pkCamera);

    NiNode* pkLit = new NiNode;
    // Slot 0 holds the first geometry, slot 1 is empty, slot 2 holds the third geometry and slot 3
    // the camera, so the lit node lands in slot 4.
    spRoot->AttachChild(pkLit);
    NiNode* pkDark = new NiNode;
    pkLit->AttachChild(pkDark);
    NiAmbientLight* pkAmbient = new NiAmbientLight;
    pkAmbient->SetAmbientColor(NiColor(0.1f, 0.2f, 0.3f));
    NiDirectionalLight* pkSun = new NiDirectionalLight;
    pkSun->SetSwitch(false);
    NiPointLight* pkLamp = new NiPointLight;
    pkLamp->SetQuadraticAttenuation(0.5f);
    NiSpotLight* pkSpot = new NiSpotLight;
    // A 60-degree outer angle has cosine 0.5, which the loaded light must report.
    pkSpot->SetSpotAngle(60.0f);
    pkSpot->SetInnerSpotAngle(30.0f);
    pkSpot->SetSpotExponent(2.0f);
    for (NiLight* pkLight :
         {(NiLight*)pkAmbient, (NiLight*)pkSun, (NiLight*)pkLamp, (NiLight*)pkSpot})
    {
        // Each light is both a child of the lit node and one of its effects, so its affected-node
        // list starts with that node.
        pkLit->AttachChild(pkLight);
        pkLit->AttachEffect(pkLight);
    }
    // The point light excludes the dark node, which is the lit node's child 0.
    pkLamp->AttachUnaffectedNode(pkDark);

    NiSwitchNode* pkSwitch = new NiSwitchNode;
    pkSwitch->AttachChild(new TestGeometry(0, 1, 0, 1));
    pkSwitch->AttachChild(new TestGeometry(0, 2, 0, 1));
    pkSwitch->SetIndex(1);
    // A non-default setting, so the round trip has something to preserve.
    pkSwitch->UpdateOnlyActiveChild(false);
    spRoot->AttachChild(pkSwitch);

    NiLODNode* pkRangeLOD = new NiLODNode;
    NiRangeLODData* pkRanges = new NiRangeLODData;
    pkRanges->SetCenter(NiPoint3(0, 0, 1));
    pkRanges->SetNumRanges(2);
    pkRanges->SetRange(0, 0, 10);
    pkRanges->SetRange(1, 10, 100);
    pkRangeLOD->SetLODData(pkRanges);
    pkRangeLOD->AttachChild(new TestGeometry(0, 0, 5, 1));
    pkRangeLOD->AttachChild(new TestGeometry(0, 0, 6, 1));
    spRoot->AttachChild(pkRangeLOD);

    NiLODNode* pkScreenLOD = new NiLODNode;
    NiScreenLODData* pkScreen = new NiScreenLODData;
    pkScreen->SetBound(NiBound(NiPoint3(1, 1, 1), 3.0f));
    pkScreen->SetNumProportions(3);
    for (unsigned int i = 0; i < 3; i++)
        pkScreen->SetProportion(i, 0.5f / (float)(i + 1));
    pkScreenLOD->SetLODData(pkScreen);
    spRoot->AttachChild(pkScreenLOD);

    NiBillboardNode* pkBoard = new NiBillboardNode;
    pkBoard->SetMode(NiBillboardNode::RIGID_FACE_CENTER);
    spRoot->AttachChild(pkBoard);
    NiSortAdjustNode* pkSort = new NiSortAdjustNode;
    pkSort->SetSortingMode(NiSortAdjustNode::SORTING_OFF);
    spRoot->AttachChild(pkSort);
    NiBSPNode* pkBSP = new NiBSPNode;
    pkBSP->SetModelPlane(NiPlane(NiPoint3(0, 1, 0), 2.5f));
    pkBSP->SetAt(0, new TestGeometry(0, 5, 0, 1));
    pkBSP->SetAt(1, new TestGeometry(0, -5, 0, 1));
    spRoot->AttachChild(pkBSP);

    NiRoomGroup* pkGroup = new NiRoomGroup;
    NiRoom* pkRoomA = new NiRoom;
    NiRoom* pkRoomB = new NiRoom;
    pkRoomA->AddWall(NiPlane(NiPoint3(1, 0, 0), -10.0f));
    pkRoomA->AddWall(NiPlane(NiPoint3(-1, 0, 0), 0.0f));
    pkRoomB->AddWall(NiPlane(NiPoint3(1, 0, 0), 0.0f));
    const NiPoint3 akQuad[4] = {{0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1}};
    NiPortal* pkPortal = new NiPortal(akQuad, 4, pkRoomB);
    pkRoomA->AttachOutPortal(pkPortal);
    pkRoomB->AttachInPortal(pkPortal);
    pkRoomA->AddFixture(new TestGeometry(-5, 0, 0, 1));
    pkGroup->AttachChild(pkRoomA);
    pkGroup->AttachChild(pkRoomB);
    pkGroup->AddRoom(pkRoomA);
    pkGroup->AddRoom(pkRoomB);
    pkGroup->SetShell(new TestGeometry(0, 0, 0, 20));
    spRoot->AttachChild(pkGroup);

    // Update runs before the palette is built, so world data exists for saving and for the
    // comparisons.
    spRoot->Update(0.0f);
    spPalette = new NiDefaultAVObjectPalette(spRoot);
    // Caches one entry, which the loaded palette must also hold.
    spPalette->GetAVObject("first");
    return spRoot;
}
} // namespace

class SceneStream : public ::testing::Test
{
protected:
    void SetUp() override { RegisterSceneTestLoaders(); }
};

TEST_F(SceneStream, EveryClassSurvivesSaveAndLoad)
{
    NiDefaultAVObjectPalettePtr spPalette;
    NiNodePtr spRoot = BuildScene(spPalette);

    std::string kFirst = SaveToBytes({spRoot, spPalette});
    Loaded kLoaded = LoadFromBytes(kFirst);
    ASSERT_TRUE(kLoaded.bOk);
    ASSERT_EQ(kLoaded.kTops.size(), 2u);
    NiNode* pkRoot = NiDynamicCast(NiNode, kLoaded.kTops[0].data());
    ASSERT_NE(pkRoot, nullptr);
    // Equality is checked both ways, so neither side may hold state the other lacks.
    EXPECT_TRUE(spRoot->IsEqual(pkRoot));
    EXPECT_TRUE(pkRoot->IsEqual(spRoot));
    EXPECT_TRUE(spPalette->IsEqual(kLoaded.kTops[1]));

    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(SaveToBytes({kLoaded.kTops[0], kLoaded.kTops[1]}), kFirst);

    // Details equality does not cover.
    EXPECT_EQ(pkRoot->GetAt(1), nullptr);
    EXPECT_EQ(pkRoot->GetArrayCount(), spRoot->GetArrayCount());
    for (unsigned int i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<TestProperty*>(pkRoot->GetPropertyAt(i))->m_iTag, 2 - (int)i);
    NiAVObject* pkLitObject = pkRoot->GetAt(4);
    NiNode* pkLit = NiDynamicCast(NiNode, pkLitObject);
    ASSERT_NE(pkLit, nullptr);
    EXPECT_EQ(pkLit->GetEffectList().size(), 4u);
    NiPointLight* pkLamp = nullptr;
    NiSpotLight* pkSpot = nullptr;
    // Every light's affected list begins with the lit node. The loop also picks out the point and
    // spot lights by exact class.
    for (NiDynamicEffect* pkEffect : pkLit->GetEffectList())
    {
        EXPECT_EQ(pkEffect->GetAffectedNodeList().front(), pkLit);
        if (NiIsExactKindOf(NiPointLight, pkEffect))
            pkLamp = static_cast<NiPointLight*>(pkEffect);
        if (NiIsExactKindOf(NiSpotLight, pkEffect))
            pkSpot = static_cast<NiSpotLight*>(pkEffect);
    }
    ASSERT_TRUE(pkLamp && pkSpot);
    EXPECT_TRUE(pkLamp->IsUnaffectedNode(NiDynamicCast(NiNode, pkLit->GetAt(0))));
    EXPECT_NEAR(pkSpot->GetCosOuterSpotAngle(), 0.5f, 1e-6f);
    EXPECT_EQ(pkSpot->GetInnerSpotAngle(), 30.0f);

    NiDefaultAVObjectPalette* pkPalette =
        NiDynamicCast(NiDefaultAVObjectPalette, kLoaded.kTops[1].data());
    ASSERT_NE(pkPalette, nullptr);
    // The palette's scene link resolves to the loaded root, and its cached name resolves to the
    // loaded child in slot 0.
    EXPECT_EQ(pkPalette->GetScene(), pkRoot);
    EXPECT_EQ(pkPalette->GetCount(), 1u);
    EXPECT_EQ(pkPalette->GetAVObject("first"), pkRoot->GetAt(0));
}

TEST_F(SceneStream, DeepCopyOfARoomGroupCullsLikeTheOriginal)
{
    NiDefaultAVObjectPalettePtr spPalette;
    NiNodePtr spRoot = BuildScene(spPalette);
    NiObjectPtr spCopy = spRoot->CreateDeepCopy();
    ASSERT_NE(spCopy, nullptr);
    // The copy holds the whole scene, room group included, and must equal the original.
    EXPECT_TRUE(spRoot->IsEqual(spCopy));
}

TEST_F(SceneStream, SortingModeOutOfRangeLoadsAsZero)
{
    NiSortAdjustNodePtr spSort = new NiSortAdjustNode;
    // 5 is no defined mode. Loading maps it to 0, the value of SORTING_INHERIT.
    spSort->SetSortingMode((NiSortAdjustNode::SortingMode)5);
    Loaded k = LoadFromBytes(SaveToBytes({spSort}));
    ASSERT_TRUE(k.bOk);
    NiSortAdjustNode* pkLoaded = NiDynamicCast(NiSortAdjustNode, k.kTops[0].data());
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_EQ(pkLoaded->GetSortingMode(), NiSortAdjustNode::SORTING_INHERIT);
}

TEST_F(SceneStream, ChildLinkToAnObjectOfAnotherClassBecomesEmpty)
{
    NiNodePtr spRoot = new NiNode;
    spRoot->AttachChild(new TestGeometry);
    NiRangeLODDataPtr spData = new NiRangeLODData;
    std::string kBytes = SaveToBytes({spRoot, spData});

    // Root: ... property count 0, collision -1, child count 1, child link 1,
    // effect count 0. Point the child link at the range data (object 2).
    const uint32_t auiPattern[5] = {0, 0xFFFFFFFF, 1, 1, 0};
    std::string kNeedle(reinterpret_cast<const char*>(auiPattern), sizeof(auiPattern));
    size_t uiAt = kBytes.find(kNeedle);
    ASSERT_NE(uiAt, std::string::npos);
    // The pattern must occur exactly once, so the patch lands on the root's child link and nowhere
    // else.
    ASSERT_EQ(kBytes.find(kNeedle, uiAt + 1), std::string::npos);
    const uint32_t uiLink = 2;
    // Offset 12 is the fourth word of the pattern, the child link.
    std::memcpy(&kBytes[uiAt + 12], &uiLink, 4);

    Loaded k = LoadFromBytes(kBytes);
    ASSERT_TRUE(k.bOk);
    NiNode* pkRoot = NiDynamicCast(NiNode, k.kTops[0].data());
    ASSERT_NE(pkRoot, nullptr);
    // The loader refuses a child that is not a scene object: the slot stays empty and the child
    // count is 0.
    EXPECT_EQ(pkRoot->GetAt(0), nullptr);
    EXPECT_EQ(pkRoot->GetChildCount(), 0u);
}

TEST_F(SceneStream, ChildCountsAreNotCutTo16Bits)
{
    // Slots 0 and 65536 filled: the size is 65537 and survives as such.
    NiNodePtr spRoot = new NiNode;
    // 65537 is 0x10001; a count cut to 16 bits would read back as 1.
    const unsigned int uiSlots = 65537;
    spRoot->SetAt(0, new TestGeometry);
    spRoot->SetAt(uiSlots - 1, new TestGeometry(4, 0, 0, 1));
    Loaded k = LoadFromBytes(SaveToBytes({spRoot}));
    ASSERT_TRUE(k.bOk);
    NiNode* pkRoot = NiDynamicCast(NiNode, k.kTops[0].data());
    ASSERT_NE(pkRoot, nullptr);
    EXPECT_EQ(pkRoot->GetArrayCount(), uiSlots);
    EXPECT_EQ(pkRoot->GetChildCount(), 2u);
    ASSERT_NE(pkRoot->GetAt(uiSlots - 1), nullptr);
    EXPECT_TRUE(pkRoot->GetAt(uiSlots - 1)->IsEqual(spRoot->GetAt(uiSlots - 1)));
}

TEST_F(SceneStream, TruncatedBodiesFailCleanly)
{
    NiDefaultAVObjectPalettePtr spPalette;
    NiNodePtr spRoot = BuildScene(spPalette);
    std::string kBytes = SaveToBytes({spRoot, spPalette});
    // Cuts from one byte short downward, stepping by 37 while above 64 and by 1 below. Stepping by
    // 37 only above 64 keeps the unsigned counter from wrapping past zero. Every cut must fail.
    for (size_t uiCut = kBytes.size() - 1; uiCut > 0; uiCut -= (uiCut > 64 ? 37 : 1))
    {
        Loaded k = LoadFromBytes(kBytes.substr(0, uiCut));
        EXPECT_FALSE(k.bOk) << uiCut;
    }
}

TEST_F(SceneStream, OverlappingRoomsKeepTheirOrderThroughAFile)
{
    // Both rooms hold the origin; the first in the group's list is found.
    NiRoomGroupPtr spGroup = new NiRoomGroup;
    NiRoom* pkFirst = new NiRoom;
    NiRoom* pkSecond = new NiRoom;
    // Both walls have normal +x, with constants -1 and -2, so the wall constant identifies the
    // first room after loading.
    pkFirst->AddWall(NiPlane(NiPoint3(1, 0, 0), -1.0f));
    pkSecond->AddWall(NiPlane(NiPoint3(1, 0, 0), -2.0f));
    spGroup->AttachChild(pkFirst);
    spGroup->AttachChild(pkSecond);
    spGroup->AddRoom(pkFirst);
    spGroup->AddRoom(pkSecond);
    // FindRoom needs the world data that Update computes, which is why the loaded group is updated
    // too.
    spGroup->Update(0.0f);
    ASSERT_EQ(spGroup->FindRoom(NiPoint3(0, 0, 0)), pkFirst);

    Loaded k = LoadFromBytes(SaveToBytes({spGroup}));
    ASSERT_TRUE(k.bOk);
    NiRoomGroup* pkLoaded = NiDynamicCast(NiRoomGroup, k.kTops[0].data());
    ASSERT_NE(pkLoaded, nullptr);
    pkLoaded->Update(0.0f);
    NiRoom* pkFound = pkLoaded->FindRoom(NiPoint3(0, 0, 0));
    ASSERT_NE(pkFound, nullptr);
    EXPECT_EQ(pkFound->GetWall(0).m_kModelPlane.GetConstant(), -1.0f);
    EXPECT_TRUE(spGroup->IsEqual(pkLoaded));
}
