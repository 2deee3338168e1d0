/*
 * Reads an uncompressed bitmap in two passes that share the reader's member fields. ReadImageInfo
 * parses the 14-byte file header and the 40-byte info header, checks the bit count, compression
 * and size, and records the layout. ReadImage then checks that the colour table and every padded
 * row fit in the bytes left, allocates, and reads either the palette or skips the table. It reads
 * the rows in their stored order and swaps blue and red for 24- and 32-bit pixels. Both passes
 * take m_kReadCriticalSection around their use of those fields.
 */
#include "engine/core/image/NiBMPFileReader.h"

#include "engine/core/system/NiBinaryStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
// An 8-bit index reaches at most 256 entries, so the palette built in ReadImage has this many
// entries.
constexpr uint32_t MAX_COLOURS = 256;
} // namespace

bool NiBMPFileReader::AcceptsExtension(const char* extension) const
{
    static const char* const s_apcExtensions[] = {".bmp"};
    return MatchesExtension(extension, s_apcExtensions, 1);
}

bool NiBMPFileReader::ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                                    NiPixelFormat& format, bool& mipmapped, uint32_t& faces)
{
    file.SetEndianSwap(false);
    faces = 1;
    uint16_t magic = 0;
    // The signature is read on its own, with byte swapping off because the format's fields are
    // little-endian; the other fields are read only if it matches.
    if (ReadStreamWord16(file, magic) != 2 || magic != 0x4D42)
        return false;
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    uint32_t fileSize, imageSize, xRes, yRes, important, compression, infoSize, w, h;
    uint16_t reserved1, reserved2, planes;
    uint32_t got = 0;
    got += ReadStreamWord32(file, fileSize);
    got += ReadStreamWord16(file, reserved1);
    got += ReadStreamWord16(file, reserved2);
    got += ReadStreamWord32(file, m_uiDataOffset);
    got += ReadStreamWord32(file, infoSize);
    got += ReadStreamWord32(file, w);
    got += ReadStreamWord32(file, h);
    got += ReadStreamWord16(file, planes);
    got += ReadStreamWord16(file, m_usBitCount);
    got += ReadStreamWord32(file, compression);
    got += ReadStreamWord32(file, imageSize);
    got += ReadStreamWord32(file, xRes);
    got += ReadStreamWord32(file, yRes);
    got += ReadStreamWord32(file, m_uiColorsUsed);
    got += ReadStreamWord32(file, important);
    // The signature's 2 bytes were counted apart, so a complete read of both headers gives 14 + 40
    // - 2 = 52 bytes.
    if (got != FILE_HEADER_SIZE + INFO_HEADER_SIZE - 2 || infoSize == 4)
        return false;
    m_uiInfoSize = infoSize;

    // 4- and 8-bit images both come out as one palette index per byte; 24 and 32 bits keep their
    // byte count, and any other depth fails.
    switch (m_usBitCount)
    {
    case 4:
    case 8: m_kFormat = NiPixelFormat::PAL8; break;
    case 24: m_kFormat = NiPixelFormat::RGB24; break;
    case 32: m_kFormat = NiPixelFormat::RGBA32; break;
    default: return false;
    }
    // Compression values 1 and 2 are refused; any other value is read as plain rows.
    if (compression == 1 || compression == 2)
        return false;

    // A negative stored height marks top-down rows: a stored 0xFFFFFF9C is -100 as signed, giving
    // a height of 100 with m_bBottomUp false. The lower bound keeps the negation within range.
    const int32_t signedWidth = int32_t(w), signedHeight = int32_t(h);
    if (signedWidth <= 0 || uint32_t(signedWidth) > NiPixelData::MAX_DIMENSION ||
        signedHeight == 0 || signedHeight < -int32_t(NiPixelData::MAX_DIMENSION) ||
        signedHeight > int32_t(NiPixelData::MAX_DIMENSION))
        return false;
    m_uiWidth = uint32_t(signedWidth);
    m_bBottomUp = signedHeight >= 0;
    m_uiHeight = uint32_t(signedHeight < 0 ? -signedHeight : signedHeight);
    // A colour count of 0 means the full table for the depth: 1 << 4 = 16 entries at 4 bits, 256
    // at 8.
    if (m_uiColorsUsed == 0 && m_usBitCount != 24 && m_usBitCount != 32)
        m_uiColorsUsed = 1u << m_usBitCount;

    width = m_uiWidth;
    height = m_uiHeight;
    format = m_kFormat;
    mipmapped = true;
    return true;
}

NiPixelData* NiBMPFileReader::ReadImage(NiBinaryStream& file, NiPixelData* destination)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    // The skips below count from the end of the 40-byte info header, so the stream must be there
    // when ReadOwnImageInfo returns.
    ImageInfo info;
    if (!ReadOwnImageInfo(file, info))
        return nullptr;
    const uint32_t width = info.m_uiWidth, height = info.m_uiHeight;

    // A longer information header (later versions) ends before the colour
    // table.
    if (m_uiInfoSize > INFO_HEADER_SIZE && !Skip(file, m_uiInfoSize - INFO_HEADER_SIZE))
        return nullptr;
    const uint64_t headerEnd =
        FILE_HEADER_SIZE + std::max<uint64_t>(m_uiInfoSize, INFO_HEADER_SIZE);

    const uint32_t bits = m_usBitCount;
    // File rows are packed, then padded to a multiple of 4 bytes. Width 5 at 24 bits gives 15
    // bytes padded to 16; at 4 bits there are two pixels per byte, so width 5 gives 3 bytes padded
    // to 4.
    const uint32_t packedRow = bits == 4 ? (width + 1) / 2 : width * (bits / 8);
    const uint32_t paddedRow = (packedRow + 3) & ~3u;
    // The colour table, and every row, must be there before anything is
    // allocated.
    const uint64_t tableBytes = uint64_t(m_uiColorsUsed) * 4;
    // gap is the distance from the end of the colour table to the pixel data; an offset that falls
    // inside the headers or the table gives 0 instead of a wrapped value.
    const uint64_t gap =
        m_uiDataOffset > headerEnd + tableBytes ? m_uiDataOffset - headerEnd - tableBytes : 0;
    // All terms are 64-bit, so colour count × 4 and row × height do not wrap before the
    // comparison.
    if (tableBytes + gap + uint64_t(paddedRow) * height > GetBytesLeft(file))
        return nullptr;

    NiPixelData* data = ReuseOrCreate(destination, width, height, m_kFormat);
    if (!data)
        return nullptr;

    if (m_kFormat == NiPixelFormat::PAL8)
    {
        // Entries past the colours used stay opaque black; colours past the
        // 256 an index can reach are skipped.
        NiPalette::PaletteEntry table[MAX_COLOURS];
        std::fill(table, table + MAX_COLOURS, NiPalette::PaletteEntry{0, 0, 0, 255});
        const uint32_t read = std::min(m_uiColorsUsed, MAX_COLOURS);
        uint8_t raw[MAX_COLOURS * 4];
        // Each file entry is four bytes; only the first 256 are kept, and the rest are skipped so
        // that the stream reaches the gap.
        if (!ReadExact(file, raw, read * 4) || !Skip(file, uint64_t(m_uiColorsUsed - read) * 4))
            return Discard(data, destination);
        // A file entry holds blue, green, red and one unused byte, so it is reordered to red,
        // green, blue with alpha 255.
        for (uint32_t i = 0; i < read; i++)
            table[i] = {raw[i * 4 + 2], raw[i * 4 + 1], raw[i * 4 + 0], 255};
        // The palette has 256 entries, so every 8-bit index maps to an entry.
        data->SetPalette(new NiPalette(false, MAX_COLOURS, table));
    }
    else if (!Skip(file, tableBytes))
    {
        return Discard(data, destination);
    }
    if (!Skip(file, gap))
        return Discard(data, destination);

    const uint32_t step = data->GetRowStride();
    ptrdiff_t advance;
    // FirstRow is given the stored order and returns the row to fill first, setting advance to the
    // signed step to the next one.
    uint8_t* row = FirstRow(*data, m_bBottomUp, advance);
    if (bits == 4)
    {
        std::vector<uint8_t> packed(paddedRow);
        for (uint32_t y = 0; y < height; y++, row += advance)
        {
            if (!ReadExact(file, packed.data(), paddedRow))
                return Discard(data, destination);
            for (uint32_t x = 0; x < width; x++)
                row[x] = (x & 1) ? (packed[x / 2] & 0x0F) : (packed[x / 2] >> 4);
        }
    }
    else if (!m_bBottomUp && step == paddedRow)
    {
        if (!ReadExact(file, row, uint64_t(step) * height))
            return Discard(data, destination);
    }
    else
    {
        uint8_t padding[4];
        for (uint32_t y = 0; y < height; y++, row += advance)
        {
            // Each file row is step bytes of pixels followed by paddedRow - step bytes of padding,
            // which are read into a scratch buffer and dropped.
            if (!ReadExact(file, row, step) || !ReadExact(file, padding, paddedRow - step))
                return Discard(data, destination);
        }
    }

    // Pixels are stored blue first; swapping bytes 0 and 2 puts red first, and the fourth byte of
    // 32-bit pixels stays as read.
    if (bits == 24 || bits == 32)
    {
        const uint32_t stride = bits / 8;
        uint8_t* p = data->GetPixels();
        const size_t count = size_t(width) * height;
        for (size_t i = 0; i < count; i++, p += stride)
            std::swap(p[0], p[2]);
    }
    return data;
}
