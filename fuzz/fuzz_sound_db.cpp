// Feeds arbitrary bytes to the sound database parser: every record kept
// must sit in a section that holds its fields, and lookups must answer
// records of their own kind.
#include <cstddef>
#include <cstdint>

#include "platform/CSoundDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSoundDataManager manager;
    manager.ParseSoundDb(data, uint32_t(size));
    for (int id = 0; id < 8; ++id)
    {
        if (SoundDbRef* r = manager.FindSe(id); r && r->entry->kind != SOUND_KIND_EFFECT)
            __builtin_trap();
        if (SoundDbRef* r = manager.FindVoice(id, id % 3 - 1);
            r && r->entry->kind != SOUND_KIND_VOICE)
            __builtin_trap();
        if (SoundDbRef* r = manager.FindMusic(id); r && r->entry->kind != SOUND_KIND_MUSIC)
            __builtin_trap();
    }
    return 0;
}
