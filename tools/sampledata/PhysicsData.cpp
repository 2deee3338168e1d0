// The level's physics data: the object list the level asks for at start-up
// and a sample level collision file (ground, walls, a step, and a water and
// an indoor volume) for the map loads.
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiNode.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXShapeDesc.h"
#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{
NiPointer<NiPhysXActorDesc> CollisionBox(const char* pcName, NxVec3 kAt, NxVec3 kHalf)
{
    NiPointer<NiPhysXActorDesc> spActor = new NiPhysXActorDesc;
    spActor->SetName(pcName);
    NxMat34 kPose;
    kPose.t = kAt;
    spActor->SetPose(0, kPose);
    NiPointer<NiPhysXShapeDesc> spShape = new NiPhysXShapeDesc;
    NxBoxShapeDesc kBox;
    kBox.dimensions = kHalf;
    spShape->FromBoxDesc(kBox);
    spActor->AddShape(spShape);
    return spActor;
}
} // namespace

void WritePhysicsData(Output& kOut)
{
    // The object list: an entry count of 1 holds no object records.
    kOut.WriteData("PhysX/DyObjList.l", Bytes{1, 0, 0, 0});

    NiPointer<NiPhysXPropDesc> spDesc = new NiPhysXPropDesc;
    spDesc->AddActor(CollisionBox("Ground_Tuchi_", NxVec3(0, -1, 0), NxVec3(400, 1, 400)));
    spDesc->AddActor(CollisionBox("Wall_Ishi_", NxVec3(0, 10, 400), NxVec3(400, 10, 1)));
    spDesc->AddActor(CollisionBox("Porch_Ki_", NxVec3(60, 0.75f, 0), NxVec3(20, 0.75f, 20)));
    spDesc->AddActor(CollisionBox("Fence_ExcCam_", NxVec3(-60, 3, 0), NxVec3(1, 3, 30)));
    spDesc->AddActor(CollisionBox("Pond_sawater_1_", NxVec3(0, -2, -80), NxVec3(20, 3, 20)));
    spDesc->AddActor(CollisionBox("House_saindoor_2_", NxVec3(60, 10, 0), NxVec3(20, 10, 20)));
    NiPointer<NiPhysXProp> spProp = new NiPhysXProp;
    spProp->SetSnapshot(spDesc);
    NiStream kStream;
    kStream.InsertObject(NiNodePtr(new NiNode));
    kStream.InsertObject(spProp);
    const Bytes kScene = SaveScene(kStream);
    if (kScene.empty())
        kOut.Fail("the sample level collision could not be saved");
    else
        kOut.WriteData("PhysX/Collision/Sample.nif", kScene);
}

} // namespace sampledata
