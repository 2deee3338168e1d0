// Feeds arbitrary bytes to the level's physics data reader as a level
// collision file: the scene file is read, its prop put into a facade slot of
// a live level, its surface tags and space volumes taken, rays cast through
// it, and the slot released again. Any input must give a slot or -1, never
// a crash, a hang, a leak or an out-of-bounds access.
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "physics/level/PhysXLoadManager.h"

#include <cstddef>
#include <cstdint>

namespace
{
CPhysXLevelManager* StartLevel()
{
    NiSceneGraphStartup();
    NiPhysXLibraryStartup();
    static NiNodePtr s_spRoot = new NiNode;
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::Create();
    pkLevel->Initialize(s_spRoot);
    return pkLevel;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CPhysXLevelManager* s_pkLevel = StartLevel();
    CPhysX* pkFacade = CPhysX::GetInstance();
    NiStream kStream;
    kStream.Load(reinterpret_cast<const char*>(data), size);
    const int32_t iSlot =
        CPhysXLoadManager::ParseLoaded(PHYSX_LOAD_SIMULATED_SLOT, &kStream, nullptr, 0);
    if (iSlot < 0)
        return 0;
    pkFacade->AssignSurfaceAttributes(iSlot);
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    pkSpaces->Register(iSlot);
    NiPoint3 kHit, kNormal;
    s_pkLevel->RaycastClosest({0, 100, 0}, {0, -1, 0}, &kHit, &kNormal, 1000);
    s_pkLevel->RaycastGroundFlags({1, 100, 1}, {0, -1, 0}, &kHit, &kNormal, -1);
    s_pkLevel->HasSpaceAttribute(0, 0, 0, CPhysXSpaceAttrib::KIND_WATER);
    pkSpaces->Unregister(iSlot);
    pkFacade->ClearSurfaceAttributes(iSlot);
    pkFacade->ReleaseSlot(iSlot);
    return 0;
}
