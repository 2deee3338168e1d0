/*
 * Registers scene-file loaders with NiStream by class name, in two groups. The scene-graph group
 * is added once as a main-library class start-up, and its shut-down removes the same names. The
 * portal group is a library of its own: a flag makes repeated start-ups or shut-downs do nothing.
 * Registering the scene-graph classes also registers the geometry classes.
 */
#include "engine/core/scene/NiSceneGraphStartup.h"

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiBSPNode.h"
#include "engine/core/scene/NiBillboardNode.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiLODNode.h"
#include "engine/core/scene/NiPortal.h"
#include "engine/core/scene/NiSortAdjustNode.h"
#include "engine/core/scene/NiSwitchNode.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{
// A class name as it appears in scene files, paired with the function that creates an empty object
// of that class for loading.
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
    {"NiAlphaAccumulator", &NiAlphaAccumulator::CreateObject},
    // Older files name an accumulator kind that now loads as the alpha one.
    {"NiClusterAccumulator", &NiAlphaAccumulator::CreateObject},
    // Older files name a node kind that now loads as a plain node.
    {"NiCollisionSwitch", &NiNode::CreateObject},
};

const Loader s_akPortalLoaders[] = {
    {"NiPortal", &NiPortal::CreateObject},
    {"NiRoom", &NiRoom::CreateObject},
    {"NiRoomGroup", &NiRoomGroup::CreateObject},
    {"NiWall", &NiOldWall::CreateObject},
};

// Set only after all four portal names are registered and cleared after they are removed, so each
// pair of calls acts once.
bool s_bPortalRegistered = false;
} // namespace

void NiSceneGraphStartup()
{
    for (const Loader& k : s_akSceneLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
}

void NiSceneGraphShutdown()
{
    // Removes every name the start-up added, including the two older aliases.
    for (const Loader& k : s_akSceneLoaders)
        NiStream::UnregisterLoader(k.pcName);
}

void NiRegisterSceneGraphClasses()
{
    static bool s_bAdded = false;
    // When the add returns false, s_bAdded stays false and a later call tries again; the geometry
    // classes are registered on every call.
    if (!s_bAdded)
        s_bAdded = NiAddMainLibraryClassStartup(&NiSceneGraphStartup, &NiSceneGraphShutdown);
    NiRegisterGeometryClasses();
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
    // Static, so the same counter is handed to every registration object this function makes.
    static uint32_t s_uiCounter = 0;
    NiLibraryRegistration kRegistration(s_uiCounter, &NiPortalLibraryStartup,
                                        &NiPortalLibraryShutdown);
}
