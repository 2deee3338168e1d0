// Feeds arbitrary bytes to the archive directory reader as a whole archive
// file: it must accept or refuse it without reading outside the bytes, and
// whatever it accepts must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Src/VeylithLite/vyArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kVyArchiveHeaderSize)
        return 0;
    // The directory runs from its offset to the end of the file; copy it so
    // that a read past it is caught.
    uint32_t offset;
    std::memcpy(&offset, data + 8, 4);
    std::vector<uint8_t> directory;
    if (offset <= size)
        directory.assign(data + offset, data + size);
    std::vector<vyArchiveRecord> records;
    std::string error;
    const uint64_t directoryLength = offset <= size ? size - offset : 0;
    if (!vyParseArchiveDirectory(data, directory.data(), directoryLength, size, records, error))
    {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (size_t i = 0; i < records.size(); ++i)
    {
        const vyArchiveRecord& r = records[i];
        if (static_cast<uint64_t>(r.blockOffset) + r.storedLength > offset)
            __builtin_trap();
        if (r.name[95] != '\0')
            __builtin_trap();
        if (i > 0 && std::strcmp(records[i - 1].name, r.name) >= 0)
            __builtin_trap();
    }
    return 0;
}
