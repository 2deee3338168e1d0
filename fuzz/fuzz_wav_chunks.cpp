// Feeds arbitrary bytes to the wave reader as a whole file: it must parse
// the chunks or stop with a fatal error, and reads (looped or not) must end
// and stay inside the caller's buffer.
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
    for (bool loop : {false, true})
    {
        vyWavFile file;
        try
        {
            file.OpenHandle(&memory);
        }
        catch (const vyFatalException&)
        {
            return 0;
        }
        file.loop = loop;
        std::vector<uint8_t> buffer(1000);
        for (int i = 0; i < 8; ++i)
            if (file.Read(buffer.data(), uint32_t(buffer.size())) > buffer.size())
                __builtin_trap();
    }
    return 0;
}
