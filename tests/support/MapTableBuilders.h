/*
 * Produces the byte images of map tables for tests as little-endian MapBytes vectors. Names go
 * through PutMapName8 or PutMapName16, which write a length that counts the terminating zero, then
 * the characters, then the zero. MapInfoTable, MapConnectTable and MapPositionTable are filled and
 * then built. The model list, name, tree list and header tables are free functions that take their
 * entries directly, and MapTreeListTable appends a MapNameTable image as its tail. The info, model
 * list, connect and position images start with two zero bytes; the others start at their count.
 */
#pragma once
// Writes the seven map tables ("Map/InfoData" and the others) for tests,
// in their files' layouts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/crt/byte_order.h"

namespace vytest
{

using MapBytes = std::vector<uint8_t>;

inline void PutMapName8(MapBytes& out, const std::string& k)
{
    // The length byte counts the terminator and is truncated to 8 bits, so "abc" gives 04 'a' 'b'
    // 'c' 00.
    out.push_back(uint8_t(k.size() + 1));
    out.insert(out.end(), k.begin(), k.end());
    out.push_back(0);
}

inline void PutMapName16(MapBytes& out, const std::string& k)
{
    // Same layout with a 16-bit length: "abc" gives 04 00 'a' 'b' 'c' 00.
    crt::AppendLe16(out, uint16_t(k.size() + 1));
    out.insert(out.end(), k.begin(), k.end());
    out.push_back(0);
}

struct MapInfoTable
{
    struct Location
    {
        uint16_t id;
        int16_t day, night, alternate;
    };
    struct Map
    {
        uint16_t id;
        int16_t words[11];
        float bands[4][3]; // far clip, fog depth, fog value
    };
    std::vector<Location> locations;
    std::vector<Map> maps;

    MapBytes Build() const
    {
        MapBytes out(2, 0);
        crt::AppendLe16(out, uint16_t(locations.size()));
        for (const Location& l : locations)
            for (uint16_t v :
                 {l.id, uint16_t(l.day), uint16_t(l.night), uint16_t(l.alternate), uint16_t(0)})
                crt::AppendLe16(out, v);
        crt::AppendLe16(out, uint16_t(maps.size()));
        // Each map record is 2 + 11 × 2 + 12 × 4 = 72 bytes.
        for (const Map& m : maps)
        {
            crt::AppendLe16(out, m.id);
            for (int16_t w : m.words)
                crt::AppendLe16(out, uint16_t(w));
            for (const auto& b : m.bands)
                for (float f : b)
                    crt::AppendLeF32(out, f);
        }
        return out;
    }
};

// Entries as (id, name); the entry count is also the list's length, so
// ids given twice leave holes.
inline MapBytes MapModelListTable(const std::string& prefix,
                                  const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    MapBytes out(2, 0);
    // Here the prefix name comes before the count.
    PutMapName8(out, prefix);
    crt::AppendLe16(out, uint16_t(entries.size()));
    for (const auto& [id, name] : entries)
    {
        crt::AppendLe16(out, id);
        PutMapName8(out, name);
    }
    return out;
}

// Keyed names after a suffix (the collision and tree lists).
inline MapBytes MapNameTable(const std::string& suffix,
                             const std::vector<std::pair<int16_t, std::string>>& names)
{
    MapBytes out;
    // Here the count comes before the suffix name.
    crt::AppendLe16(out, uint16_t(names.size()));
    PutMapName16(out, suffix);
    for (const auto& [key, name] : names)
    {
        crt::AppendLe16(out, uint16_t(key));
        PutMapName16(out, name);
    }
    return out;
}

inline MapBytes MapTreeListTable(const std::vector<std::pair<uint16_t, std::string>>& winds,
                                 const std::string& suffix,
                                 const std::vector<std::pair<int16_t, std::string>>& names)
{
    MapBytes out;
    crt::AppendLe16(out, uint16_t(winds.size()));
    for (const auto& [key, name] : winds)
    {
        crt::AppendLe16(out, key);
        PutMapName16(out, name);
    }
    // The wind list has no suffix of its own; the name table's count and suffix follow it.
    MapBytes tail = MapNameTable(suffix, names);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Records given by their own index, written in the order given.
inline MapBytes MapHdrTable(const std::vector<int16_t>& indices)
{
    MapBytes out;
    crt::AppendLe16(out, uint16_t(indices.size()));
    for (int16_t index : indices)
    {
        // Each record is 132 bytes filled with the low byte of index + 1, then its first two bytes
        // are overwritten with the index. Index 3 gives 03 00 followed by 130 bytes of 04.
        MapBytes record(132, uint8_t(index + 1));
        crt::WriteLe16(record.data(), uint16_t(index));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

struct MapConnectTable
{
    struct Entrance
    {
        uint32_t id;
        float x, y, z, yaw;
    };
    struct Map
    {
        uint16_t id;
        std::vector<Entrance> entrances;
        std::vector<std::pair<uint32_t, uint32_t>> remaps;
    };
    std::vector<Map> maps;

    MapBytes Build() const
    {
        MapBytes out(2, 0);
        crt::AppendLe16(out, uint16_t(maps.size()));
        for (const Map& m : maps)
        {
            crt::AppendLe16(out, m.id);
            // Both counts come before the data: 20 bytes per entrance (id, x, y, z, yaw), then 8
            // bytes per remap pair.
            crt::AppendLe16(out, uint16_t(m.entrances.size()));
            crt::AppendLe16(out, uint16_t(m.remaps.size()));
            for (const Entrance& e : m.entrances)
            {
                crt::AppendLe32(out, e.id);
                for (float f : {e.x, e.y, e.z, e.yaw})
                    crt::AppendLeF32(out, f);
            }
            for (const auto& [from, to] : m.remaps)
            {
                crt::AppendLe32(out, from);
                crt::AppendLe32(out, to);
            }
        }
        return out;
    }
};

struct MapPositionTable
{
    std::vector<std::array<float, 4>> positions;
    std::vector<std::pair<uint16_t, std::vector<std::array<float, 4>>>> groups;
    std::vector<std::array<float, 3>> points;

    MapBytes Build() const
    {
        MapBytes out(2, 0);
        // The three counts are single bytes, truncated above 255. Three zero bytes follow them,
        // making an 8-byte header after the two leading zeros.
        out.push_back(uint8_t(positions.size()));
        out.push_back(uint8_t(groups.size()));
        out.push_back(uint8_t(points.size()));
        out.insert(out.end(), 3, 0);
        for (const auto& p : positions)
            for (float f : p)
                crt::AppendLeF32(out, f);
        for (const auto& [key, group] : groups)
        {
            // Each group is its key, its count, then 16 bytes per position.
            crt::AppendLe16(out, key);
            crt::AppendLe16(out, uint16_t(group.size()));
            for (const auto& p : group)
                for (float f : p)
                    crt::AppendLeF32(out, f);
        }
        for (const auto& p : points)
            for (float f : p)
                crt::AppendLeF32(out, f);
        return out;
    }
};

} // namespace vytest
