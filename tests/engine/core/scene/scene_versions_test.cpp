// Scene-graph bodies of older files, built byte by byte from the file
// layout.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiSortAdjustNode.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
// The NiObject, NiObjectNET and NiAVObject parts of a body.
Bytes SceneObjectBody(NifBuilder& kFile, uint16_t usFlags, float fX = 0.0f)
{
    Bytes b = kFile.Body();
    if (kFile.version < V(10, 1, 0, 114))
        b.U32(0); // group index
    kFile.Name(b, "");
    b.U32(0);          // extra data
    b.U32(0xFFFFFFFF); // controller
    b.U16(usFlags);
    b.F32(fX).F32(0).F32(0);
    for (int i = 0; i < 9; i++)
        b.F32(i % 4 == 0 ? 1.0f : 0.0f);
    b.F32(1.0f);
    b.U32(0);          // properties
    b.U32(0xFFFFFFFF); // collision object
    return b;
}

void LightBody(Bytes& b, bool bSwitch, bool bHasSwitch)
{
    if (bHasSwitch)
        b.U8(bSwitch ? 1 : 0);
    b.U32(0); // unaffected nodes
    b.F32(0.5f);
    for (int i = 0; i < 9; i++)
        b.F32(0.25f);
}

// A camera's body up to its links: frustum, viewport and LOD adjust.
Bytes CameraBody(NifBuilder& kFile, uint16_t usReserved, float fLODAdjust)
{
    Bytes b = SceneObjectBody(kFile, 0x0010);
    b.U16(usReserved);
    for (float f : {-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 100.0f})
        b.F32(f);
    b.U8(0);
    for (float f : {0.0f, 1.0f, 1.0f, 0.0f})
        b.F32(f);
    b.F32(fLODAdjust);
    return b;
}

template <class T>
NiPointer<T> LoadFirst(const NifBuilder& kFile, bool bExpectOk = true)
{
    std::vector<uint8_t> kBytes = kFile.Build();
    NiStream kStream;
    bool bOk = kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
    EXPECT_EQ(bOk, bExpectOk);
    if (!bOk || kStream.GetObjectCount() == 0)
        return nullptr;
    NiObject* pkTop = kStream.GetObjectAt(0);
    return NiDynamicCast(T, pkTop);
}
} // namespace

class SceneVersions : public ::testing::Test
{
protected:
    void SetUp() override { RegisterSceneTestLoaders(); }
};

TEST_F(SceneVersions, SpotLightBeforeInnerAngles)
{
    NifBuilder kFile;
    kFile.version = V(20, 1, 0, 3);
    Bytes b = SceneObjectBody(kFile, 0x000E);
    LightBody(b, true, true);
    b.F32(0.0f).F32(1.0f).F32(0.0f); // attenuation
    b.F32(60.0f).F32(2.0f);          // outer angle, exponent
    kFile.top.push_back(kFile.Add("NiSpotLight", b));

    NiPointer<NiSpotLight> spSpot = LoadFirst<NiSpotLight>(kFile);
    ASSERT_NE(spSpot, nullptr);
    EXPECT_EQ(spSpot->GetInnerSpotAngle(), 0.0f);
    EXPECT_EQ(spSpot->GetCosInnerSpotAngle(), 1.0f);
    EXPECT_NEAR(spSpot->GetCosOuterSpotAngle(), 0.5f, 1e-6f);
    EXPECT_EQ(spSpot->GetSpotExponent(), 2.0f);
    EXPECT_EQ(spSpot->GetRevisionID(), 3u);
    EXPECT_EQ(spSpot->GetDimmer(), 0.5f);
}

TEST_F(SceneVersions, OldFilesKeepTheSwitchOnAndLoseTheSortingBit)
{
    NifBuilder kFile;
    kFile.version = V(10, 1, 0, 101);
    Bytes b = SceneObjectBody(kFile, 0x004E);
    LightBody(b, false, false);
    kFile.top.push_back(kFile.Add("NiAmbientLight", b));

    NiPointer<NiAmbientLight> spAmbient = LoadFirst<NiAmbientLight>(kFile);
    ASSERT_NE(spAmbient, nullptr);
    EXPECT_TRUE(spAmbient->GetSwitch());
    EXPECT_EQ(spAmbient->GetFlags(), 0x000E);
}

TEST_F(SceneVersions, SortAdjustNodeOfAnOldFileDropsItsExtraLink)
{
    NifBuilder kFile;
    kFile.version = V(20, 0, 0, 3);
    Bytes kLeaf = SceneObjectBody(kFile, 0x0010);
    Bytes b = SceneObjectBody(kFile, 0x0050);
    b.U32(0); // children
    b.U32(0); // effects
    b.U32(1); // sorting mode
    b.U32(1); // the old extra link, to the second object
    kFile.top.push_back(kFile.Add("NiSortAdjustNode", b));
    kFile.Add("NiNode",
              [&]
              {
                  Bytes n = kLeaf;
                  n.U32(0).U32(0);
                  return n;
              }());

    NiPointer<NiSortAdjustNode> spSort = LoadFirst<NiSortAdjustNode>(kFile);
    ASSERT_NE(spSort, nullptr);
    EXPECT_EQ(spSort->GetSortingMode(), NiSortAdjustNode::SORTING_OFF);
    EXPECT_EQ(spSort->GetFlags(), 0x0110); // bit 6 cleared, bit 8 set
}

TEST_F(SceneVersions, CameraSavesNoSceneLinkAndEmptyLists)
{
    NifBuilder kFile;
    Bytes b = CameraBody(kFile, 7, 1.25f);
    b.U32(1);        // scene link
    b.U32(1).U32(1); // first list
    b.U32(2).U32(1).U32(0xFFFFFFFF);
    kFile.top.push_back(kFile.Add("NiCamera", b));
    Bytes kNode = SceneObjectBody(kFile, 0x0010);
    kNode.U32(0).U32(0);
    kFile.Add("NiNode", kNode);

    NiCameraPtr spCamera = LoadFirst<NiCamera>(kFile);
    ASSERT_NE(spCamera, nullptr);
    EXPECT_EQ(spCamera->GetLODAdjust(), 1.25f);
    EXPECT_EQ(spCamera->GetViewFrustum().m_fFar, 100.0f);

    NiStream kWriter;
    kWriter.InsertObject(spCamera);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
    std::string kSaved(pcBuffer, uiSize);
    NiFree(pcBuffer);
    Bytes kTail;
    kTail.F32(1.25f).U32(0xFFFFFFFF).U32(0).U32(0);
    std::string kNeedle(kTail.data.begin(), kTail.data.end());
    EXPECT_NE(kSaved.find(kNeedle), std::string::npos);
}

// The camera's scene link and lists may name objects of any class (here a
// light, which is no scene root); the camera holds none of them, and the
// links read after its own still reach the right objects.
TEST_F(SceneVersions, CameraLinksOfAWrongClassAreDropped)
{
    NifBuilder kFile;
    Bytes b = CameraBody(kFile, 0, 1.0f);
    b.U32(2);               // scene link: the light
    b.U32(1).U32(2);        // first list
    b.U32(2).U32(2).U32(1); // second list
    kFile.top.push_back(kFile.Add("NiCamera", b));
    Bytes kNode = SceneObjectBody(kFile, 0x0010);
    kNode.U32(1).U32(0); // one child: the camera
    kNode.U32(0);        // no effects
    kFile.top.push_back(kFile.Add("NiNode", kNode));
    Bytes kLight = SceneObjectBody(kFile, 0x000E);
    LightBody(kLight, true, true);
    kFile.top.push_back(kFile.Add("NiAmbientLight", kLight));

    std::vector<uint8_t> kBytes = kFile.Build();
    NiStream kStream;
    ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
    ASSERT_EQ(kStream.GetObjectCount(), 3u);
    NiCamera* pkCamera = NiDynamicCast(NiCamera, kStream.GetObjectAt(0));
    NiNode* pkNode = NiDynamicCast(NiNode, kStream.GetObjectAt(1));
    NiObject* pkLight = kStream.GetObjectAt(2);
    ASSERT_TRUE(pkCamera && pkNode && pkLight);
    EXPECT_EQ(pkNode->GetAt(0), pkCamera);
    EXPECT_EQ(pkLight->GetRefCount(), 1u); // the stream's top list only
}

TEST_F(SceneVersions, ChildCountBeyondTheFileFailsTheLoad)
{
    NifBuilder kFile;
    Bytes b = SceneObjectBody(kFile, 0x0010);
    b.U32(0x00010001); // 65537 children, but no links follow
    kFile.top.push_back(kFile.Add("NiNode", b));
    NiNodePtr spNode = LoadFirst<NiNode>(kFile, false);
    EXPECT_EQ(spNode, nullptr);
}
