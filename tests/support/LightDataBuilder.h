/*
 * Turns a filled-in light description into little-endian bytes. Tests set the public fields, then
 * Build writes the area records behind a 16-bit count, then the sun key block with no count. After
 * that come the counted map and specular records and the two trailing band blocks. PutBands is the
 * one writer for every 2-by-4 band array, so each area and both trailing blocks share its layout.
 * Nothing is checked, and the layout follows only from field order and loop nesting.
 */
#pragma once
// Writes light data files ("Light/LightData") for tests: area lights, the
// sun's key frames, map lights, specular sets and the two colour blocks, in
// the file's order and layout.
#include <cstdint>
#include <vector>

#include "sdk/crt/byte_order.h"

namespace vytest
{

struct LightDataBuilder
{
    struct Band
    {
        // Written as r, g, b, value: 16 bytes per band.
        float r = 0, g = 0, b = 0, value = 0;
    };
    struct Area
    {
        int16_t id = 0;
        Band bands[2][4]; // weather set, time band
    };
    struct Map
    {
        int16_t id = 0;
        float sun[4][3] = {};
        float ambient[4][3] = {};
        float dimmers[4] = {};
    };
    struct Specular
    {
        int16_t id = 0;
        float colors[4][2][3] = {}; // time band, weather set
    };

    std::vector<Area> areas;
    // 36 floats (144 bytes) written with no count ahead of them.
    float sunKeys[2][3][6] = {}; // day/night, key, position xyz + angles xyz
    std::vector<Map> maps;
    std::vector<Specular> speculars;
    Band effectAmbient[2][4];
    Band mainLight[2][4];

    // Outer index first: 2 × 4 bands × 4 floats = 128 bytes.
    static void PutBands(std::vector<uint8_t>& out, const Band (&bands)[2][4])
    {
        for (const auto& set : bands)
            for (const Band& b : set)
                for (float f : {b.r, b.g, b.b, b.value})
                    crt::AppendLeF32(out, f);
    }

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> out;
        // The count is cast to 16 bits, so it is taken modulo 65536.
        crt::AppendLe16(out, uint16_t(areas.size()));
        for (const Area& a : areas)
        {
            // Negative ids keep their bit pattern, so -1 is written as FF FF.
            crt::AppendLe16(out, uint16_t(a.id));
            PutBands(out, a.bands);
        }
        for (const auto& set : sunKeys)
            for (const auto& key : set)
                for (float f : key)
                    crt::AppendLeF32(out, f);
        crt::AppendLe16(out, uint16_t(maps.size()));
        // Each map record is 2 + (12 + 12 + 4) × 4 = 114 bytes.
        for (const Map& m : maps)
        {
            crt::AppendLe16(out, uint16_t(m.id));
            for (const auto& c : m.sun)
                for (float f : c)
                    crt::AppendLeF32(out, f);
            for (const auto& c : m.ambient)
                for (float f : c)
                    crt::AppendLeF32(out, f);
            for (float f : m.dimmers)
                crt::AppendLeF32(out, f);
        }
        crt::AppendLe16(out, uint16_t(speculars.size()));
        for (const Specular& s : speculars)
        {
            crt::AppendLe16(out, uint16_t(s.id));
            for (const auto& band : s.colors)
                for (const auto& c : band)
                    for (float f : c)
                        crt::AppendLeF32(out, f);
        }
        PutBands(out, effectAmbient);
        PutBands(out, mainLight);
        return out;
    }
};

} // namespace vytest
