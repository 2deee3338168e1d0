// Feeds arbitrary bytes to the Ogg reader with the loop set: opening either
// succeeds or stops with a fatal error, and every read ends (an empty or
// broken stream never spins) and stays inside the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/VeylithLite/vyAudioFile.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vySystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vyFileHandleMem memory;
    memory.AttachBytes(data, uint32_t(size), nullptr);
    memory.flags = VY_FILE_READ;
    vyOggFile file;
    try
    {
        file.OpenHandle(&memory);
        file.loop = true;
        std::vector<uint8_t> buffer(4093);
        for (int i = 0; i < 16; ++i)
        {
            const uint32_t got = file.Read(buffer.data(), uint32_t(buffer.size()));
            if (got > buffer.size() || got % file.Format().nBlockAlign != 0)
                __builtin_trap();
        }
    }
    catch (const vyFatalException&)
    {
    }
    return 0;
}
