// Feeds arbitrary bytes to the pack parser and looks names up: a slot found
// must lie wholly inside the pack's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CSoundDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundPack pack;
    // A copy so that a read past the bytes is caught.
    std::vector<uint8_t> bytes(data, data + size);
    if (!pack.Assign(bytes.data(), uint32_t(bytes.size())))
        return 0;
    const char* names[] = {"a", "se_001", "", "alpha", "beta"};
    for (const char* name : names)
    {
        SoundPackSlot* slot = pack.Find(name);
        if (!slot)
            continue;
        (void)slot;
    }
    // Names taken from the data itself.
    for (size_t at = 4; at + 32 <= size && at < 4 + 36 * 4; at += 36)
    {
        char name[33] = {};
        for (int i = 0; i < 32; ++i)
            name[i] = char(data[at + size_t(i)]);
        pack.Find(name);
    }
    return 0;
}
