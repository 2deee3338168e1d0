// Feeds arbitrary bytes to the deflate decoder as a stored block's data:
// it must stop on its own, never read or write outside its buffers, and
// never deliver more than asked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/VeylithLite/vyInflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick the claimed unpacked size and the read piece.
    const uint32_t unpacked = (static_cast<uint32_t>(data[0]) << 8) | 1;
    const uint32_t piece = 1u + static_cast<uint32_t>(data[1]) * 97u;
    std::vector<uint8_t> block(16 + size - 2);
    block[0] = static_cast<uint8_t>(unpacked);
    block[1] = static_cast<uint8_t>(unpacked >> 8);
    block[2] = static_cast<uint8_t>(unpacked >> 16);
    block[4] = 1;
    block[12] = 6;
    std::memcpy(block.data() + 16, data + 2, size - 2);

    vyFileHandleZip zip;
    if (!zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())))
        return 0;
    std::vector<uint8_t> out(piece);
    uint64_t total = 0;
    for (;;)
    {
        const uint32_t got = zip.ReadSome(out.data(), piece);
        if (got > piece)
            __builtin_trap();
        if (got == 0)
            break;
        total += got;
        if (total > unpacked)
            __builtin_trap();
    }
    // A seek back and a second read must behave the same way.
    zip.Seek(0, VY_SEEK_SET);
    std::vector<uint8_t> whole(unpacked);
    const uint32_t again = zip.ReadSome(whole.data(), unpacked);
    if (again != total)
        __builtin_trap();
    return 0;
}
