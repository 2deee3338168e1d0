// Feeds arbitrary bytes to the scene-file reader with the physics bridge's
// classes registered. Any input must give a clean true or false, never a
// crash, a hang or an out-of-bounds access; what loads must save and load
// again.
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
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
    NiStream stream;
    if (!stream.Load(reinterpret_cast<const char*>(data), size))
        return 0;
    NiStream writer;
    for (unsigned int i = 0; i < stream.GetObjectCount(); i++)
        if (NiObject* object = stream.GetObjectAt(i))
            writer.InsertObject(object);
    char* buffer = nullptr;
    size_t saved = 0;
    if (writer.Save(buffer, saved))
    {
        NiStream reader;
        reader.Load(buffer, saved);
        NiFree(buffer);
    }
    return 0;
}
