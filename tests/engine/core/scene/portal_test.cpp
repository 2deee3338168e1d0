// Rooms joined by portals, culled from the room that holds the camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiPortal.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{
std::vector<NiGeometry*> CullScene(NiCamera* pkCamera, NiAVObject* pkScene)
{
    NiVisibleArray kVisible;
    NiCullingProcess kCuller(&kVisible);
    kCuller.Process(pkCamera, pkScene, nullptr);
    std::vector<NiGeometry*> k;
    for (uint32_t i = 0; i < kVisible.GetCount(); i++)
        k.push_back(&kVisible.GetAt(i));
    return k;
}

// Two rooms side by side, x in [-10, 0] and [0, 10], joined by a square
// portal at x = 0 in each direction.
struct TwoRooms
{
    NiRoomGroupPtr spGroup = new NiRoomGroup;
    NiRoom* pkA = new NiRoom;
    NiRoom* pkB = new NiRoom;
    NiPortal* pkAtoB;
    NiPortal* pkBtoA;
    TestGeometry* pkInA = new TestGeometry(-3, 0, 0, 0.5f);
    TestGeometry* pkInB = new TestGeometry(5, 0, 0, 0.5f);
    TestGeometry* pkShared = new TestGeometry(-1, 0, 0, 0.5f);

    TwoRooms()
    {
        // Facing the camera side: A->B faces -x, B->A faces +x.
        const NiPoint3 akToB[4] = {{0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1}};
        const NiPoint3 akToA[4] = {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}};
        pkAtoB = new NiPortal(akToB, 4, pkB);
        pkBtoA = new NiPortal(akToA, 4, pkA);

        pkA->AddWall(NiPlane(NiPoint3(1, 0, 0), -10.0f));
        pkA->AddWall(NiPlane(NiPoint3(-1, 0, 0), 0.0f));
        pkB->AddWall(NiPlane(NiPoint3(1, 0, 0), 0.0f));
        pkB->AddWall(NiPlane(NiPoint3(-1, 0, 0), -10.0f));

        pkA->AttachOutPortal(pkAtoB);
        pkA->AttachInPortal(pkBtoA);
        pkB->AttachOutPortal(pkBtoA);
        pkB->AttachInPortal(pkAtoB);
        pkA->AddFixture(pkInA);
        pkB->AddFixture(pkInB);
        pkB->AddFixture(pkShared);
        pkA->AddFixture(pkShared);

        spGroup->AttachChild(pkA);
        spGroup->AttachChild(pkB);
        spGroup->AddRoom(pkA);
        spGroup->AddRoom(pkB);
        spGroup->Update(0.0f);
    }

    std::vector<NiGeometry*> Cull(NiCamera* pkCamera) { return CullScene(pkCamera, spGroup); }
};

NiCameraPtr CameraAt(const NiPoint3& kPos,
                     const NiFrustum& kFrustum = NiFrustum(-1, 1, 1, -1, 0.1f, 1000))
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(kFrustum);
    spCamera->SetTranslate(kPos);
    spCamera->Update(0.0f);
    return spCamera;
}

bool Contains(const std::vector<NiGeometry*>& k, NiGeometry* p)
{
    return std::find(k.begin(), k.end(), p) != k.end();
}
} // namespace

TEST(Portals, TwoRoomsBothWaysVisitEachRoomOnce)
{
    TwoRooms k;
    NiCameraPtr spCamera = CameraAt(NiPoint3(-5, 0, 0));
    std::vector<NiGeometry*> kSeen = k.Cull(spCamera);

    EXPECT_EQ(k.spGroup->GetLastRoom(), k.pkA);
    EXPECT_TRUE(Contains(kSeen, k.pkInA));
    EXPECT_TRUE(Contains(kSeen, k.pkInB));
    // Reached from both rooms, listed once.
    EXPECT_EQ(std::count(kSeen.begin(), kSeen.end(), k.pkShared), 1);
    EXPECT_EQ(kSeen.size(), 3u);

    // Traversal state is restored.
    EXPECT_TRUE(k.pkAtoB->GetActive());
    EXPECT_TRUE(k.pkBtoA->GetActive());
    EXPECT_FALSE(k.pkAtoB->IsTraversing());
    EXPECT_FALSE(k.pkA->IsVisiting());

    // From the other room, looking back.
    NiCameraPtr spBack = CameraAt(NiPoint3(5, 0, 0));
    NiMatrix3 kTurn;
    kTurn.MakeYRotation(3.1415927f);
    spBack->SetRotate(kTurn);
    spBack->Update(0.0f);
    kSeen = k.Cull(spBack);
    EXPECT_EQ(k.spGroup->GetLastRoom(), k.pkB);
    EXPECT_TRUE(Contains(kSeen, k.pkInA));
    EXPECT_EQ(std::count(kSeen.begin(), kSeen.end(), k.pkShared), 1);
}

TEST(Portals, PortalFacingAwayOrOffScreenHidesTheAdjoiner)
{
    TwoRooms k;
    // Looking away from the portal: it faces the camera but is behind it.
    NiCameraPtr spAway = CameraAt(NiPoint3(-5, 0, 0));
    NiMatrix3 kTurn;
    kTurn.MakeYRotation(3.1415927f);
    spAway->SetRotate(kTurn);
    spAway->Update(0.0f);
    EXPECT_FALSE(Contains(k.Cull(spAway), k.pkInB));

    // The portal's sphere touches the frustum but its polygon lies wholly
    // to the left of it.
    NiCameraPtr spOffside = CameraAt(NiPoint3(-5, 0, 0), NiFrustum(0.25f, 0.5f, 1, -1, 0.1f, 1000));
    EXPECT_FALSE(Contains(k.Cull(spOffside), k.pkInB));

    // Wound the other way, the portal faces away from the camera.
    const NiPoint3 akAway[4] = {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}};
    k.pkAtoB->SetVertices(akAway, 4);
    k.spGroup->Update(0.0f);
    EXPECT_FALSE(Contains(k.Cull(CameraAt(NiPoint3(-5, 0, 0))), k.pkInB));

    // The portal of B into A, looked at from room A, is never used, even
    // when A->B is switched off.
    k.pkAtoB->SetActive(false);
    NiCameraPtr spCamera = CameraAt(NiPoint3(-5, 0, 0));
    std::vector<NiGeometry*> kSeen = k.Cull(spCamera);
    EXPECT_FALSE(Contains(kSeen, k.pkInB));
    EXPECT_TRUE(Contains(kSeen, k.pkInA));
}

TEST(Portals, PolygonCrossingTheCameraPlaneStillNarrows)
{
    TwoRooms k;
    NiCameraPtr spCamera = CameraAt(NiPoint3(-0.5f, 0, 0));
    NiMatrix3 kTurn;
    kTurn.MakeYRotation(0.7853982f); // view direction (1, 0, 1) / sqrt 2
    spCamera->SetRotate(kTurn);
    spCamera->Update(0.0f);
    ASSERT_GT(spCamera->GetWorldDirection().z, 0.5f);

    TestGeometry* pkAhead = new TestGeometry(4, 0, 4, 0.5f);
    k.pkB->AddFixture(pkAhead);
    k.spGroup->Update(0.0f);
    EXPECT_TRUE(Contains(k.Cull(spCamera), pkAhead));
}

TEST(Portals, CameraOutsideEveryRoom)
{
    TwoRooms k;
    NiCameraPtr spInA = CameraAt(NiPoint3(-5, 0, 0));
    k.Cull(spInA);

    // No shell: the last room is still drawn.
    NiCameraPtr spOutside = CameraAt(NiPoint3(-20, 0, 0));
    std::vector<NiGeometry*> kSeen = k.Cull(spOutside);
    EXPECT_TRUE(Contains(kSeen, k.pkInA));
    EXPECT_EQ(k.spGroup->GetLastRoom(), k.pkA);

    // With a shell, the shell instead, and the last room is forgotten.
    TestGeometry* pkShell = new TestGeometry(0, 0, 0, 1);
    k.spGroup->SetShell(pkShell);
    pkShell->Update(0.0f);
    kSeen = k.Cull(spOutside);
    EXPECT_EQ(kSeen, std::vector<NiGeometry*>{pkShell});
    EXPECT_EQ(k.spGroup->GetLastRoom(), nullptr);
}

TEST(Portals, RoomsContainPointsOnTheInnerSideOfEveryWall)
{
    TwoRooms k;
    EXPECT_TRUE(k.pkA->Contains(NiPoint3(-5, 0, 0)));
    EXPECT_TRUE(k.pkA->Contains(NiPoint3(0, 0, 0)));
    EXPECT_FALSE(k.pkA->Contains(NiPoint3(1, 0, 0)));
    EXPECT_EQ(k.spGroup->FindRoom(NiPoint3(0, 0, 0)), k.pkA);
    EXPECT_EQ(k.spGroup->FindRoom(NiPoint3(50, 0, 0)), nullptr);
    EXPECT_TRUE(NiRoomPtr(new NiRoom)->Contains(NiPoint3(1e6f, 0, 0)));

    // Moving the group moves the walls.
    k.spGroup->SetTranslate(100, 0, 0);
    k.spGroup->Update(0.0f);
    EXPECT_TRUE(k.pkA->Contains(NiPoint3(95, 0, 0)));
    EXPECT_TRUE(NearlyEqual(k.pkAtoB->GetWorldVertex(0), NiPoint3(100, -1, -1)));
}

TEST(Portals, AdjoinersThatLeadBackNeverLoop)
{
    // A portal into its own room, one into the room group that holds it,
    // and one into a plain node that holds the portal itself. Put the
    // group's portal first, so that the rest of the pass runs after it.
    TwoRooms k;
    const NiPoint3 akToB[4] = {{0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1}};
    NiPortal* pkSelf = new NiPortal(akToB, 4, k.pkA);
    NiPortal* pkGroup = new NiPortal(akToB, 4, k.spGroup);
    NiNode* pkLoopNode = new NiNode;
    NiPortal* pkIntoNode = new NiPortal(akToB, 4, pkLoopNode);
    pkLoopNode->AttachChild(pkIntoNode);
    NiRoom* pkC = new NiRoom;
    TestGeometry* pkInC = new TestGeometry(6, 0.5f, 0, 0.5f);
    pkC->AddFixture(pkInC);
    k.spGroup->AttachChild(pkC);
    NiPortal* pkToC = new NiPortal(akToB, 4, pkC);
    k.pkA->AttachOutPortal(pkGroup);
    k.pkA->AttachOutPortal(pkSelf);
    k.pkA->AttachOutPortal(pkToC);
    k.pkA->AddFixture(pkLoopNode);
    k.spGroup->Update(0.0f);

    std::vector<NiGeometry*> kSeen = k.Cull(CameraAt(NiPoint3(-5, 0, 0)));
    EXPECT_EQ(std::count(kSeen.begin(), kSeen.end(), k.pkInA), 1);
    EXPECT_EQ(std::count(kSeen.begin(), kSeen.end(), k.pkInB), 1);
    EXPECT_EQ(std::count(kSeen.begin(), kSeen.end(), pkInC), 1) << "pass cut short";
    EXPECT_FALSE(pkSelf->IsTraversing());
    EXPECT_FALSE(pkIntoNode->IsTraversing());
    EXPECT_FALSE(k.pkA->IsVisiting());
}

TEST(Portals, AdjoinerThatGoesIsNoLongerCulled)
{
    TwoRooms k;
    NiCameraPtr spCamera = CameraAt(NiPoint3(-5, 0, 0));
    EXPECT_TRUE(Contains(k.Cull(spCamera), k.pkInB));
    // Room A moves under a plain node; room B leaves the tree and the group,
    // so nothing keeps it any more.
    NiNodePtr spRoot = new NiNode;
    spRoot->AttachChild(k.pkA);
    NiRoomPtr spB = k.pkB;
    k.spGroup = nullptr;
    spB = nullptr;
    EXPECT_EQ(k.pkAtoB->GetAdjoiner(), nullptr);
    spRoot->Update(0.0f);
    EXPECT_TRUE(Contains(CullScene(spCamera, spRoot), k.pkInA));
}

// A file written by the scene fuzz target: its portal names an adjoiner that
// nothing but the file kept, freed once the stream lets go; culling must not
// reach it.
TEST(Portals, AdjoinerOnlyTheFileKeptIsNotCulledAfterItIsFreed)
{
    RegisterSceneTestLoaders();
    NiStream::RegisterLoader("FuzzGeometry", &BoundOnlyGeometry::CreateObject);
    std::ifstream kIn(std::string(VY_SCENE_FIXTURES) + "/portal-adjoiner-freed.nif",
                      std::ios::binary);
    std::vector<char> kFile((std::istreambuf_iterator<char>(kIn)), {});
    ASSERT_FALSE(kFile.empty());

    std::vector<NiAVObjectPtr> kRoots;
    std::vector<NiPortalPtr> kPortals;
    {
        NiStream kStream;
        ASSERT_TRUE(kStream.Load(kFile.data(), kFile.size()));
        for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
        {
            NiObject* pkObject = kStream.GetObjectAt(i);
            if (NiPortal* pkPortal = NiDynamicCast(NiPortal, pkObject))
                kPortals.push_back(pkPortal);
            NiAVObject* pkAV = NiDynamicCast(NiAVObject, pkObject);
            if (pkAV && !pkAV->GetParent())
                kRoots.push_back(pkAV);
        }
    }
    ASSERT_FALSE(kRoots.empty());
    EXPECT_TRUE(std::any_of(kPortals.begin(), kPortals.end(),
                            [](const NiPortalPtr& sp) { return !sp->GetAdjoiner(); }));
    NiCameraPtr spCamera = CameraAt(NiPoint3(0, 0, 0));
    for (const NiAVObjectPtr& spRoot : kRoots)
    {
        spRoot->Update(0.5f);
        CullScene(spCamera, spRoot);
        NiObjectPtr spClone = spRoot->Clone();
    }
}

namespace
{
std::vector<char> ReadSceneFixture(const char* pcName)
{
    std::ifstream kIn(std::string(VY_SCENE_FIXTURES) + "/" + pcName, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(kIn)), {});
}

// Loads the bytes, runs what loaded and lets everything go: the number of
// live objects must come back to where it was.
void ExpectLoadFreesEverything(const char* pcData, size_t uiSize)
{
    const uint32_t uiBefore = NiRefObject::GetTotalObjectCount();
    {
        NiStream kStream;
        ASSERT_TRUE(kStream.Load(pcData, uiSize));
        NiCameraPtr spCamera = CameraAt(NiPoint3(0, 0, 0));
        for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
        {
            NiAVObject* pkAV = NiDynamicCast(NiAVObject, kStream.GetObjectAt(i));
            if (pkAV && !pkAV->GetParent())
            {
                pkAV->Update(0.5f);
                CullScene(spCamera, pkAV);
                NiObjectPtr spClone = pkAV->Clone();
            }
        }
    }
    EXPECT_EQ(NiRefObject::GetTotalObjectCount(), uiBefore);
}
} // namespace

// A file whose room lists name the room's own owner made a ring of
// references that outlived the scene; such entries are dropped when linked.
TEST(Portals, ListEntriesThatWouldOwnTheirHolderAreDropped)
{
    RegisterSceneTestLoaders();
    NiStream::RegisterLoader("FuzzGeometry", &BoundOnlyGeometry::CreateObject);
    std::vector<char> kFile = ReadSceneFixture("room-owner-ring.nif");
    ASSERT_FALSE(kFile.empty());
    ExpectLoadFreesEverything(kFile.data(), kFile.size());

    // Built rings, saved, then broken in memory before they are let go.
    struct Case
    {
        const char* pcName;
        void (*pfnRing)(NiRoomGroup*, NiRoom*, NiNode*);
        void (*pfnBreak)(NiRoomGroup*, NiRoom*, NiNode*);
    };
    const Case akCases[] = {
        {"shell is the group", [](NiRoomGroup* g, NiRoom*, NiNode*) { g->SetShell(g); },
         [](NiRoomGroup* g, NiRoom*, NiNode*) { g->SetShell(nullptr); }},
        {"shell holds the group",
         [](NiRoomGroup* g, NiRoom*, NiNode* n)
         {
             g->SetShell(n);
             n->AttachChild(g);
         },
         [](NiRoomGroup* g, NiRoom*, NiNode* n) { n->DetachChild(g); }},
        {"fixture holds the group",
         [](NiRoomGroup* g, NiRoom* r, NiNode* n)
         {
             r->AddFixture(n);
             n->AttachChild(g);
         },
         [](NiRoomGroup* g, NiRoom*, NiNode* n) { n->DetachChild(g); }},
    };
    for (const Case& kCase : akCases)
    {
        SCOPED_TRACE(kCase.pcName);
        NiRoomGroupPtr spGroup = new NiRoomGroup;
        NiRoomPtr spRoom = new NiRoom;
        NiNodePtr spNode = new NiNode;
        spGroup->AttachChild(spRoom);
        spGroup->AddRoom(spRoom);
        kCase.pfnRing(spGroup, spRoom, spNode);
        NiStream kWriter;
        kWriter.InsertObject(spGroup);
        char* pcBuffer = nullptr;
        size_t uiSize = 0;
        ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
        kCase.pfnBreak(spGroup, spRoom, spNode);
        ExpectLoadFreesEverything(pcBuffer, uiSize);
        NiFree(pcBuffer);
    }
}
