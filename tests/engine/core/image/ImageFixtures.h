/*
 * Builds small image files in memory, one field at a time, so a test can set any header value,
 * including invalid ones. Each struct holds its header fields with small defaults plus the payload
 * that follows, and its Build() writes them in file order through niftest::Bytes and returns the
 * raw bytes. Bmp also reorders and pads the rows it is given, and Sgi can lay out run-length
 * offset and length tables. MakeRGBA supplies pixel content in which neighbouring pixels and
 * channels differ.
 */
#pragma once
// Small image files built byte by byte for the reader tests, the fuzz seeds
// and the benchmarks: Targa, bitmap, DDS and SGI headers with their data.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/core/NifBuilder.h"

namespace imagetest
{
using niftest::Bytes;

struct Tga
{
    uint8_t colourMapType = 0;
    uint8_t imageType = 2;
    uint16_t firstIndex = 0;
    uint16_t mapLength = 0;
    uint8_t entrySize = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 24;
    uint8_t descriptor = 0x20; // top row first
    std::string id;
    std::vector<uint8_t> map;
    std::vector<uint8_t> pixels;

    std::vector<uint8_t> Build() const
    {
        Bytes b;
        b.U8(uint8_t(id.size())).U8(colourMapType).U8(imageType);
        b.U16(firstIndex).U16(mapLength).U8(entrySize);
        // The two zero words are the image's x and y origin, written before the width and height.
        b.U16(0).U16(0).U16(width).U16(height).U8(depth).U8(descriptor);
        // The id, colour map and pixels are appended as they are, so callers supply them already
        // in file layout.
        b.Raw(id).Append(map).Append(pixels);
        return b.data;
    }
};

// Rows are given top first without padding; the builder pads them and
// stores them bottom-up unless the height field is negative.
struct Bmp
{
    int32_t width = 1;
    int32_t heightField = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint32_t infoSize = 40;
    std::vector<uint8_t> colourTable; // 4 bytes an entry: blue, green, red, unused
    std::vector<std::vector<uint8_t>> rows;

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> pixels;
        const int32_t count = int32_t(rows.size());
        for (int32_t i = 0; i < count; i++)
        {
            const std::vector<uint8_t>& row = rows[heightField < 0 ? i : count - 1 - i];
            pixels.insert(pixels.end(), row.begin(), row.end());
            // Each row is padded to a multiple of 4: a row of three 24-bit pixels, 9 bytes,
            // becomes 12. The running total was already a multiple of 4, so rounding it pads only
            // the row just added.
            pixels.resize((pixels.size() + 3) & ~size_t(3), 0);
        }
        // The pixels start after the 14-byte file header, the info header and the colour table;
        // with the defaults that is 14 + 40 + 0 = 54.
        const uint32_t offset = 14 + infoSize + uint32_t(colourTable.size());
        Bytes b;
        b.Raw("BM").U32(offset + uint32_t(pixels.size())).U16(0).U16(0).U32(offset);
        b.U32(infoSize).I32(width).I32(heightField).U16(1).U16(bitCount).U32(compression);
        b.U32(uint32_t(pixels.size())).U32(2835).U32(2835).U32(coloursUsed).U32(0);
        // An info header larger than 40 bytes is filled with 0xEE past the 40 bytes written above.
        for (uint32_t i = 40; i < infoSize; i++)
            b.U8(0xEE);
        b.Append(colourTable).Append(pixels);
        return b.data;
    }
};

struct Dds
{
    bool bigEndian = false;
    uint32_t flags = 0x1007;
    uint32_t height = 4;
    uint32_t width = 4;
    uint32_t depth = 0;
    uint32_t mipCount = 0;
    uint32_t pfFlags = 0x4;
    uint32_t fourCC = 0x31545844; // "DXT1"
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps1 = 0x1000;
    uint32_t caps2 = 0;
    std::vector<uint8_t> data;

    static constexpr uint32_t FourCC(const char* c)
    {
        // The first letter goes in the low byte, so a word written little-endian shows the letters
        // in order.
        return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 |
               uint32_t(uint8_t(c[2])) << 16 | uint32_t(uint8_t(c[3])) << 24;
    }

    std::vector<uint8_t> Build() const
    {
        // Every word is written in the chosen byte order, the magic value included.
        Bytes b(bigEndian);
        b.U32(0x20534444).U32(124).U32(flags).U32(height).U32(width).U32(0).U32(depth);
        b.U32(mipCount);
        for (int i = 0; i < 11; i++)
            b.U32(0);
        b.U32(32).U32(pfFlags).U32(fourCC).U32(bitCount);
        for (uint32_t m : masks)
            b.U32(m);
        b.U32(caps1).U32(caps2).U32(0).U32(0).U32(0);
        b.Append(data);
        return b.data;
    }
};

struct Sgi
{
    uint8_t storage = 0;
    uint8_t bytesPerChannel = 1;
    uint16_t width = 1;
    uint16_t height = 1;
    uint16_t channels = 3;
    std::vector<uint8_t> data; // everything after the 512-byte header

    std::vector<uint8_t> Build() const
    {
        Bytes b(true);
        b.U16(474).U8(storage).U8(bytesPerChannel).U16(3).U16(width).U16(height).U16(channels);
        b.U32(0).U32(255);
        // The header is padded with zeros to its fixed 512 bytes, so data always starts at byte
        // 512.
        b.data.resize(512, 0);
        b.Append(data);
        return b.data;
    }
    // Run-length data from one encoded scan line per channel and row
    // (channel-major, bottom row first).
    static std::vector<uint8_t> RunLengthData(const std::vector<std::vector<uint8_t>>& lines)
    {
        Bytes b(true);
        // Data starts after the 512-byte header and two tables of one 4-byte word per line. For
        // two lines of 5 and 7 bytes, the start words are 528 and 533 and the lengths 5 and 7.
        uint32_t offset = 512 + 8 * uint32_t(lines.size());
        for (const auto& line : lines)
        {
            b.U32(offset);
            offset += uint32_t(line.size());
        }
        for (const auto& line : lines)
            b.U32(uint32_t(line.size()));
        for (const auto& line : lines)
            b.Append(line);
        return b.data;
    }
};

// A gradient with every channel varying, 4 bytes a pixel.
inline std::vector<uint8_t> MakeRGBA(uint32_t width, uint32_t height, bool opaque)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
        {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            // Each channel mixes x and y with its own multipliers, so channels and neighbouring
            // pixels differ. Alpha is 255 when opaque, otherwise a gradient of its own.
            p[0] = uint8_t(x * 37 + y * 11);
            p[1] = uint8_t(y * 53 + x * 3);
            p[2] = uint8_t((x ^ y) * 29 + 7);
            p[3] = opaque ? 255 : uint8_t(x * 17 + y * 41 + 1);
        }
    return rgba;
}
} // namespace imagetest
