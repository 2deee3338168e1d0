/*
 * Builds the byte layouts that CSoundDataManager parses. Record fills one zeroed SoundDbEntry,
 * BuildSoundDb lays records out in five count-prefixed sections, and BuildPack writes a numbered
 * pack of named, size-prefixed entries. Every integer is written little-endian, one byte at a
 * time, whatever the host's byte order.
 */
#pragma once
// Sound databases and packs for tests, benchmarks and fuzz seeds, written
// as the game's files lay them out.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/CSoundDataManager.h"
#include "tests/support/BraWriter.h"

// A record for the database builder.
inline SoundDbEntry Record(const char* name, int id, int kind, int priority = 5,
                           bool streamed = false)
{
    SoundDbEntry e;
    // Zeroes the whole entry, padding included, so every field not set below, and every byte
    // BuildSoundDb copies raw, is zero.
    std::memset(&e, 0, sizeof(e));
    // Copies at most sizeof(name) - 1 characters, so the zeroing above keeps the name terminated.
    std::strncpy(e.name, name, sizeof(e.name) - 1);
    e.id = uint16_t(id);
    e.kind = uint8_t(kind);
    e.priority = uint8_t(priority);
    e.streamed = streamed ? 1 : 0;
    e.loopCount = 1;
    return e;
}

// The five sections, each written at its record size.
inline vytest::Bytes BuildSoundDb(const std::vector<std::vector<SoundDbEntry>>& sections)
{
    vytest::Bytes out;
    // All five sections are always written; a section the caller does not supply gets a zero
    // count.
    for (size_t s = 0; s < 5; ++s)
    {
        const std::vector<SoundDbEntry> none;
        const auto& records = s < sections.size() ? sections[s] : none;
        const uint32_t count = uint32_t(records.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(count >> (8 * i)));
        for (const SoundDbEntry& e : records)
        {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
            // Copies only the first kSectionSizes[s] bytes of each entry, so each section holds
            // records at its own size and any later struct fields are dropped.
            out.insert(out.end(), bytes, bytes + CSoundDataManager::kSectionSizes[s]);
        }
    }
    return out;
}

inline vytest::Bytes BuildPack(uint32_t number,
                               const std::vector<std::pair<std::string, vytest::Bytes>>& entries)
{
    vytest::Bytes out;
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(number);
    u32(uint32_t(entries.size()));
    for (const auto& [name, data] : entries)
    {
        // Cuts the name to 31 characters and zero-pads it to 32, so it is always terminated.
        char padded[32] = {};
        std::strncpy(padded, name.c_str(), 31);
        out.insert(out.end(), padded, padded + 32);
        u32(uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        // Pads the whole buffer, not just the entry, to a multiple of 4. With alpha of 5 bytes the
        // buffer reaches 8 + 32 + 4 + 5 = 49 and is padded to 52 before beta starts.
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}
