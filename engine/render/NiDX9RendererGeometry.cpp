// The renderer's geometry packing: the packed records of geometry data and
// skin partitions, and their purges.

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9Renderer.h"

void NiDX9Renderer::PurgeGeometryData(NiGeometryData* pkData)
{
    if (!pkData || !pkData->GetRendererData())
        return;
    NiDX9ReleaseGeometryRecord(pkData);
}

void NiDX9Renderer::PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition)
{
    if (!pkPartition)
        return;
    NiDX9ReleasePartitionRecords(pkPartition);
}
