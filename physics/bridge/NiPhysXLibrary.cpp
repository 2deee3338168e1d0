// The bridge library's start-up and shut-down: the scene-file classes and
// the process-wide SDK manager.
#include "engine/core/object/NiStream.h"
#include "physics/bridge/NiPhysXActorDesc.h"
#include "physics/bridge/NiPhysXJointDesc.h"
#include "physics/bridge/NiPhysXMaterialDesc.h"
#include "physics/bridge/NiPhysXMeshDesc.h"
#include "physics/bridge/NiPhysXProp.h"
#include "physics/bridge/NiPhysXSDKDesc.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXScene.h"
#include "physics/bridge/NiPhysXSceneDesc.h"
#include "physics/bridge/NiPhysXShapeDesc.h"

namespace
{
bool s_bStarted = false;

NiObject* CreateNothing()
{
    return nullptr;
}

struct Loader
{
    const char* name;
    NiStreamCreateFunction create;
};

// In registration order.  The abstract classes are registered with a create
// function that makes nothing; the sources, destinations and cloth classes
// are registered by their own start-up when they are built.
const Loader s_akLoaders[] = {
    {"NiPhysXAccumRigidBodyDest", &CreateNothing},
    {"NiPhysXActorDesc", &NiPhysXActorDesc::CreateObject},
    {"NiPhysXBodyDesc", &NiPhysXBodyDesc::CreateObject},
    {"NiPhysXDest", &CreateNothing},
    {"NiPhysXD6JointDesc", &NiPhysXD6JointDesc::CreateObject},
    {"NiPhysXJointDesc", &NiPhysXJointDesc::CreateObject},
    {"NiPhysXMaterialDesc", &NiPhysXMaterialDesc::CreateObject},
    {"NiPhysXMeshDesc", &NiPhysXMeshDesc::CreateObject},
    {"NiPhysXProp", &NiPhysXProp::CreateObject},
    {"NiPhysXPropDesc", &NiPhysXPropDesc::CreateObject},
    {"NiPhysXRigidBodyDest", &CreateNothing},
    {"NiPhysXRigidBodySrc", &CreateNothing},
    {"NiPhysXScene", &NiPhysXScene::CreateObject},
    {"NiPhysXSceneDesc", &NiPhysXSceneDesc::CreateObject},
    {"NiPhysXSDKDesc", &NiPhysXSDKDesc::CreateObject},
    {"NiPhysXShapeDesc", &NiPhysXShapeDesc::CreateObject},
    {"NiPhysXSrc", &CreateNothing},
};
} // namespace

void NiPhysXLibraryStartup()
{
    if (s_bStarted)
        return;
    s_bStarted = true;
    for (const Loader& loader : s_akLoaders)
        NiStream::RegisterLoader(loader.name, loader.create);
    NiPhysXSDKManager::ms_pkManager = new NiPhysXSDKManager;
}

void NiPhysXLibraryShutdown()
{
    if (!s_bStarted)
        return;
    s_bStarted = false;
    for (const Loader& loader : s_akLoaders)
        NiStream::UnregisterLoader(loader.name);
    delete NiPhysXSDKManager::ms_pkManager;
    NiPhysXSDKManager::ms_pkManager = nullptr;
}
