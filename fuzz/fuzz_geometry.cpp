// Feeds arbitrary bytes to the scene-file reader with the geometry classes
// registered (geometry objects and data, skinning, additional data), then
// runs what loaded through normals, triangle walks, skinning, partitioning,
// stream access and a save and reload. Nothing may crash, hang or overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "fuzz/FuzzSceneFile.h"

namespace
{
// This runs once, through the static initializer in LLVMFuzzerTestOneInput, so the classes are
// registered before the first input is read.
bool Register()
{
    NiSceneGraphStartup();
    NiGeometryStartup();
    return true;
}

// Each object FuzzSceneFile hands over comes here, and nodes recurse into their children, so
// nested geometry is reached too.
void Exercise(NiObject* pkObject)
{
    if (NiAVObject* pkScene = NiDynamicCast(NiAVObject, pkObject))
    {
        pkScene->Update(0.25f);
        pkScene->UpdateProperties();
        pkScene->UpdateEffects();
    }
    if (NiTriBasedGeom* pkGeom = NiDynamicCast(NiTriBasedGeom, pkObject))
    {
        NiTriBasedGeomData* pkData = pkGeom->GetTriData();
        // The counter is 16-bit and stops at 256 triangles to bound the work per object; pkData is
        // tested each pass because GetTriData may give null.
        for (uint16_t t = 0; pkData && t < pkData->GetTriangleCount() && t < 256; t++)
        {
            NiPoint3 *p0, *p1, *p2;
            pkGeom->GetTriangle(t, p0, p1, p2);
        }
        NiSkinInstance* pkSkin = pkGeom->GetSkinInstance();
        // Deform writes up to n positions and normals at a stride of sizeof(NiPoint3), so both
        // output vectors are sized to the vertex count.
        if (pkData && pkSkin && pkSkin->GetSkinData() && pkData->GetVertices())
        {
            uint32_t n = pkData->GetVertexCount();
            std::vector<NiPoint3> kOut(n), kOutN(n);
            pkSkin->Deform(pkData->GetVertices(), pkData->GetNormals(), n, kOut.data(),
                           kOutN.data(), nullptr, nullptr, sizeof(NiPoint3));
            // A second partitioning uses other arguments; assigning the new object to the smart
            // pointer releases the first.
            NiSkinPartitionPtr spPartition = new NiSkinPartition;
            spPartition->MakePartitions(pkData, pkSkin->GetSkinData(), 4, 4, false);
            spPartition = new NiSkinPartition;
            spPartition->MakePartitions(pkData, pkSkin->GetSkinData(), 8, 3, true);
        }
    }
    if (NiGeometry* pkGeom = NiDynamicCast(NiGeometry, pkObject))
        pkGeom->CalculateNormals();
    if (NiAdditionalGeometryData* pkAGD = NiDynamicCast(NiAdditionalGeometryData, pkObject))
    {
        // No more than 64 streams are checked per object.
        for (uint32_t i = 0; i < pkAGD->GetDataStreamCount() && i < 64; i++)
        {
            unsigned char* puc = nullptr;
            uint32_t uiType, uiTotal, uiUnit, uiStride;
            uint16_t usVerts;
            // The probe reads the stream's last byte: with usVerts 3, stride 12 and unit 12 it
            // reads index 2 × 12 + 12 − 1 = 35; the volatile keeps the read from being dropped.
            if (pkAGD->GetDataStream(i, puc, uiType, usVerts, uiTotal, uiUnit, uiStride) && usVerts)
            {
                // The whole extent of the stream must be readable.
                volatile unsigned char uc = puc[(size_t)(usVerts - 1) * uiStride + uiUnit - 1];
                (void)uc;
            }
        }
    }
    // Recursion depth follows the node nesting in the loaded file.
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
            if (NiAVObject* pkChild = pkNode->GetAt(i))
                Exercise(pkChild);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    // The static runs Register once per process.
    static bool s_bRegistered = Register();
    (void)s_bRegistered;
    // The lambda passes each loaded object to Exercise.
    return FuzzSceneFile(pucData, uiSize, [](NiObject* pkObject) { Exercise(pkObject); });
}
