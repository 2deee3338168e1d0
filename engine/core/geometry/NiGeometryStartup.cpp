/*
 * Keeps one table that maps scene-file class names to the factories of the geometry objects, their
 * data, additional geometry data and the skinning classes. Start-up brings up the material classes
 * and then registers every table entry with NiStream. Shutdown unregisters the same entries and
 * then shuts the materials down, which is the reverse order.
 */
#include "engine/core/geometry/NiGeometryStartup.h"

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{
struct Loader
{
    const char* pcName;
    NiStreamCreateFunction pfnCreate;
};

// Start-up and shutdown both walk this single table, so an entry added here is both registered and
// unregistered.
const Loader s_akGeometryLoaders[] = {
    {"NiTriShape", &NiTriShape::CreateObject},
    {"NiTriStrips", &NiTriStrips::CreateObject},
    {"NiLines", &NiLines::CreateObject},
    {"NiParticles", &NiParticles::CreateObject},
    {"NiScreenElements", &NiScreenElements::CreateObject},
    {"NiTriShapeData", &NiTriShapeData::CreateObject},
    {"NiTriShapeDynamicData", &NiTriShapeDynamicData::CreateObject},
    {"NiTriStripsData", &NiTriStripsData::CreateObject},
    {"NiLinesData", &NiLinesData::CreateObject},
    {"NiParticlesData", &NiParticlesData::CreateObject},
    {"NiScreenElementsData", &NiScreenElementsData::CreateObject},
    {"NiAdditionalGeometryData", &NiAdditionalGeometryData::CreateObject},
    {"NiSkinData", &NiSkinData::CreateObject},
    {"NiSkinInstance", &NiSkinInstance::CreateObject},
    {"NiSkinPartition", &NiSkinPartition::CreateObject},
};
} // namespace

void NiGeometryStartup()
{
    NiMaterialClassStartup();
    for (const Loader& k : s_akGeometryLoaders)
        NiStream::RegisterLoader(k.pcName, k.pfnCreate);
}

void NiGeometryShutdown()
{
    for (const Loader& k : s_akGeometryLoaders)
        NiStream::UnregisterLoader(k.pcName);
    NiMaterialClassShutdown();
}

void NiRegisterGeometryClasses()
{
    // The flag is set only when NiAddMainLibraryClassStartup reports success, so repeated calls
    // add the pair once and a failed add is retried on the next call.
    static bool s_bAdded = false;
    if (!s_bAdded)
        s_bAdded = NiAddMainLibraryClassStartup(&NiGeometryStartup, &NiGeometryShutdown);
}
