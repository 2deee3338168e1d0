// Feeds arbitrary bytes to the physics SDK's cooked-mesh reader, as each of
// the three mesh kinds. Bad or short data must give a null mesh, never a
// crash or an allocation the bytes do not back.
#include "physics/bridge/NiPhysXStreamAdapters.h"
#include "sdk/physx/NxPhysics.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    if (!sdk || size > 0xFFFFFFFFu)
        return 0;
    {
        NiPhysXMemoryAdapter stream(data, uint32_t(size));
        if (NxTriangleMesh* mesh = sdk->createTriangleMesh(stream))
            sdk->releaseTriangleMesh(*mesh);
    }
    {
        NiPhysXMemoryAdapter stream(data, uint32_t(size));
        if (NxConvexMesh* mesh = sdk->createConvexMesh(stream))
            sdk->releaseConvexMesh(*mesh);
    }
    {
        NiPhysXMemoryAdapter stream(data, uint32_t(size));
        if (NxClothMesh* mesh = sdk->createClothMesh(stream))
            sdk->releaseClothMesh(*mesh);
    }
    return 0;
}
