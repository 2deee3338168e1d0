#pragma once
// Shared helpers of the level tests: the bridge library started, a real
// level manager over the stand-in, and level pieces built in memory (boxes,
// spheres, capsules and triangle meshes) put into facade slots.
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXShapeDesc.h"
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "sdk/physx/NxTest.h"
#include "tests/physics/bridge/BridgeTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leveltest
{

// One shape of a level actor.
struct Piece
{
    enum Kind
    {
        BOX,
        SPHERE,
        CAPSULE,
        MESH,
    } eKind = BOX;
    NxVec3 kAt;                  // the actor's position
    NxVec3 kSize;                // box half extents; x = radius (and y = height) otherwise
    std::vector<NxVec3> kPoints; // mesh vertices (actor space)
    std::vector<NxU32> kTriangles;
    NxMat33 kRotation;
};

inline NiPointer<NiPhysXShapeDesc> MakeShape(const Piece& kPiece)
{
    NiPointer<NiPhysXShapeDesc> spShape = new NiPhysXShapeDesc;
    switch (kPiece.eKind)
    {
    case Piece::BOX:
    {
        NxBoxShapeDesc kDesc;
        kDesc.dimensions = kPiece.kSize;
        spShape->FromBoxDesc(kDesc);
        break;
    }
    case Piece::SPHERE:
    {
        NxSphereShapeDesc kDesc;
        kDesc.radius = kPiece.kSize.x;
        spShape->FromSphereDesc(kDesc);
        break;
    }
    case Piece::CAPSULE:
    {
        NxCapsuleShapeDesc kDesc;
        kDesc.radius = kPiece.kSize.x;
        kDesc.height = kPiece.kSize.y;
        spShape->FromCapsuleDesc(kDesc);
        break;
    }
    case Piece::MESH:
    {
        NxTriangleMeshDesc kDesc;
        kDesc.numVertices = NxU32(kPiece.kPoints.size());
        kDesc.numTriangles = NxU32(kPiece.kTriangles.size() / 3);
        kDesc.points = kPiece.kPoints.data();
        kDesc.triangles = kPiece.kTriangles.data();
        bridgetest::CookSink kSink;
        EXPECT_TRUE(NxCookTriangleMesh(kDesc, kSink));
        static int s_iMesh = 0;
        NiPointer<NiPhysXMeshDesc> spMesh = new NiPhysXMeshDesc;
        spMesh->SetName(("levelmesh" + std::to_string(s_iMesh++)).c_str());
        spMesh->SetFlags(0);
        spMesh->SetData(kSink.bytes.data(), uint32_t(kSink.bytes.size()));
        spShape->SetType(NX_SHAPE_MESH);
        spShape->SetMeshDesc(spMesh);
        break;
    }
    }
    return spShape;
}

// An actor description of one named static shape.
inline NiPointer<NiPhysXActorDesc> MakeActor(const char* pcName, const Piece& kPiece)
{
    NiPointer<NiPhysXActorDesc> spActor = new NiPhysXActorDesc;
    spActor->SetName(pcName);
    NxMat34 kPose;
    kPose.M = kPiece.kRotation;
    kPose.t = kPiece.kAt;
    spActor->SetPose(0, kPose);
    spActor->AddShape(MakeShape(kPiece));
    return spActor;
}

inline Piece Box(NxVec3 kAt, NxVec3 kHalf)
{
    Piece k;
    k.kAt = kAt;
    k.kSize = kHalf;
    return k;
}

// A flat square of two triangles at a height, 2 x half wide.
inline Piece FloorMesh(float fY, float fHalf)
{
    Piece k;
    k.eKind = Piece::MESH;
    k.kPoints = {
        {-fHalf, fY, -fHalf}, {fHalf, fY, -fHalf}, {-fHalf, fY, fHalf}, {fHalf, fY, fHalf}};
    k.kTriangles = {0, 2, 1, 1, 2, 3};
    return k;
}

// The bridge library with its SDK manager; a real level initialised under
// a root node.
class LevelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physx::test::ClearFailures();
        NiSceneGraphStartup();
        NiPhysXLibraryStartup();
        root = new NiNode(4);
        level = CPhysXLevelManager::Create();
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(level->Initialize(root));
        facade = CPhysX::GetInstance();
        ASSERT_NE(facade, nullptr);
        scene = facade->GetPhysXScene();
    }
    void TearDown() override
    {
        CPhysXLevelManager::Destroy();
        root = nullptr;
        NiPhysXLibraryShutdown();
        EXPECT_EQ(physx::test::LiveObjects(), 0);
    }

    // Level collision: the actors in a new simulated slot, in shape group 1
    // and actor group 2, with their surface words.
    int32_t AddLevel(const std::vector<NiPointer<NiPhysXActorDesc>>& kActors)
    {
        const int32_t iSlot = AddSlot(kActors, CPhysXSlot::KIND_SIMULATED);
        facade->SetSlotShapeGroup(iSlot, 1);
        facade->SetSlotActorGroup(iSlot, 2);
        facade->AssignSurfaceAttributes(iSlot);
        return iSlot;
    }
    int32_t AddSlot(const std::vector<NiPointer<NiPhysXActorDesc>>& kActors, uint32_t uiKind)
    {
        NiPointer<NiPhysXPropDesc> spDesc = new NiPhysXPropDesc;
        for (const auto& spActor : kActors)
            spDesc->AddActor(spActor);
        NiPointer<NiPhysXProp> spProp = new NiPhysXProp;
        spProp->SetSnapshot(spDesc);
        const int32_t iSlot = facade->FindFreeSlot();
        facade->GetSlot(iSlot)->m_spProp = spProp;
        facade->SetSlotKind(iSlot, uiKind);
        return iSlot;
    }
    // Runs whole frames of the level at 30 a second.
    void Frames(int iCount)
    {
        for (int i = 0; i < iCount; ++i)
        {
            clock += 1.0 / 30.0;
            level->Update(clock, 0xff);
        }
    }

    NiNodePtr root;
    CPhysXLevelManager* level = nullptr;
    CPhysX* facade = nullptr;
    NxScene* scene = nullptr;
    double clock = 0.0;
};

} // namespace leveltest
