#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinPartition.h"

bool NiSkinPartition::MakePartitions(const NiGeometryData*, const NiSkinData*, uint8_t, uint8_t,
                                     bool)
{
    return false;
}
