// Feeds arbitrary bytes to the scene-file reader with the physics bridge's
// classes registered. Any input must give a clean true or false, never a
// crash, a hang or an out-of-bounds access; what loads must save and load
// again.
#include "fuzz/FuzzSceneFile.h"
#include "physics/bridge/NiPhysXSDKManager.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool Start()
{
    NiPhysXLibraryStartup();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = Start();
    (void)started;
    return FuzzSceneFile(data, size);
}
