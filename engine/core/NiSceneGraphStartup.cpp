/*
 * Maps streamed class names to create functions so NiStream can build scene-graph and portal
 * objects while loading. Two tables hold the name and function pairs. Startup functions register
 * each entry with NiStream, and shutdown functions unregister the same names. The scene set is
 * added once to the main library startup list. The portal set goes through NiLibraryRegistration,
 * and a flag makes its startup and shutdown run only once each.
 */
#include "engine/core/NiSceneGraphStartup.h"

#include "engine/core/NiAVObjectPalette.h"
#include "engine/core/NiBSPNode.h"
#include "engine/core/NiBillboardNode.h"
#include "engine/core/NiCamera.h"
#include "engine/core/NiEngineStartup.h"
#include "engine/core/NiLODNode.h"
#include "engine/core/NiLight.h"
#include "engine/core/NiPortal.h"
#include "engine/core/NiSortAdjustNode.h"
#include "engine/core/NiStream.h"
#include "engine/core/NiSwitchNode.h"

namespace
{
// One streamed class name with the function that creates an empty object of that class.
struct Loader
{
    const char* pcName;
    NiStreamCreateFunction pfnCreate;
};

const Loader s_akSceneLoaders[] = {
    {"NiNode", &NiNode::CreateObject},
    {"NiCamera", &NiCamera::CreateObject},
    {"NiAmbientLight", &NiAmbientLight::CreateObject},
    {"NiDirectionalLight", &NiDirectionalLight::CreateObject},
    {"NiPointLight", &NiPointLight::CreateObject},
    {"NiSpotLight", &NiSpotLight::CreateObject},
    {"NiSwitchNode", &NiSwitchNode::CreateObject},
    {"NiLODNode", &NiLODNode::CreateObject},
    {"NiRangeLODData", &NiRangeLODData::CreateObject},
    {"NiScreenLODData", &NiScreenLODData::CreateObject},
    {"NiBillboardNode", &NiBillboardNode::CreateObject},
    {"NiSortAdjustNode", &NiSortAdjustNode::CreateObject},
    {"NiBSPNode", &NiBSPNode::CreateObject},
    {"NiDefaultAVObjectPalette", &NiDefaultAVObjectPalette::CreateObject},
};

const Loader s_akPortalLoaders[] = {
    {"NiPortal", &NiPortal::CreateObject},
    {"NiRoom", &NiRoom::CreateObject},
    {"NiRoomGroup", &NiRoomGroup::CreateObject},
    {"NiWall", &NiOldWall::CreateObject},
};

// Stops repeated portal startup or shutdown from registering or unregistering the names twice.
bool s_bPortalRegistered = false;
}

void NiSceneGraphStartup()
{
    for (const Loader& k : s_akSceneLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
}

void NiSceneGraphShutdown()
{
    for (const Loader& k : s_akSceneLoaders)
        NiStream::UnregisterLoader(k.pcName);
}

void NiRegisterSceneGraphClasses()
{
    // s_bAdded takes the call's result, so a failed add is retried on the next call.
    static bool s_bAdded = false;
    if (!s_bAdded)
        s_bAdded = NiAddMainLibraryClassStartup(&NiSceneGraphStartup, &NiSceneGraphShutdown);
}

void NiPortalLibraryStartup()
{
    if (s_bPortalRegistered)
        return;
    for (const Loader& k : s_akPortalLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
    s_bPortalRegistered = true;
}

void NiPortalLibraryShutdown()
{
    if (!s_bPortalRegistered)
        return;
    for (const Loader& k : s_akPortalLoaders)
        NiStream::UnregisterLoader(k.pcName);
    s_bPortalRegistered = false;
}

void NiRegisterPortalLibrary()
{
    // Static, so every call hands the same counter to NiLibraryRegistration.
    static uint32_t s_uiCounter = 0;
    NiLibraryRegistration kRegistration(s_uiCounter, &NiPortalLibraryStartup,
                                        &NiPortalLibraryShutdown);
}
