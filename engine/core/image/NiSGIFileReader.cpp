/*
 * Reads SGI images. ReadImageInfo checks the 512-byte big-endian header and stores size, channel
 * count, bytes per channel and storage kind in members, which ReadImage uses once ReadOwnImageInfo
 * succeeds. ReadImage loads all channel data into one buffer, then scatters each channel into its
 * byte of every RGB24 or RGBA32 pixel. Run-length rows pass through the two static row decoders,
 * and only the first byte of each 16-bit value is kept. One- and two-channel images are then
 * widened to grey RGB.
 */
#include "engine/core/image/NiSGIFileReader.h"

#include "engine/core/system/NiBinaryStream.h"

#include <algorithm>
#include <vector>

namespace
{
// The first word of an SGI file; any other value is refused before the rest of the header is read.
constexpr uint16_t SGI_MAGIC = 474;
// Bytes ReadImageInfo consumes: 2 + 1 + 17 + 84 + 4 + 404. Run-length offsets are absolute file
// positions, so ReadImage subtracts this and the tables.
constexpr uint32_t HEADER_SIZE = 512;
} // namespace

bool NiSGIFileReader::AcceptsExtension(const char* extension) const
{
    static const char* const s_apcExtensions[] = {".sgi", ".rgb", ".rgba", ".int", ".inta"};
    return MatchesExtension(extension, s_apcExtensions, 5);
}

bool NiSGIFileReader::ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                                    NiPixelFormat& format, bool& mipmapped, uint32_t& faces)
{
    file.SetEndianSwap(true);
    faces = 1;
    uint16_t magic = 0;
    uint8_t storage = 0;
    if (ReadStreamWord16(file, magic) != 2 || magic != SGI_MAGIC)
        return false;
    if (ReadStreamByte(file, storage) != 1)
        return false;
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    uint16_t dimension;
    uint32_t minimum, maximum, colourMap;
    // Seven fields of 1 + 4 * 2 + 2 * 4 = 17 bytes when all are read.
    uint32_t got = ReadStreamByte(file, m_ucBytesPerChannel);
    got += ReadStreamWord16(file, dimension);
    got += ReadStreamWord16(file, m_usWidth);
    got += ReadStreamWord16(file, m_usHeight);
    got += ReadStreamWord16(file, m_usChannels);
    got += ReadStreamWord32(file, minimum);
    got += ReadStreamWord32(file, maximum);
    if (got != 17 || !Skip(file, 84) || ReadStreamWord32(file, colourMap) != 4 || !Skip(file, 404))
        return false;
    if (storage > 1)
        return false;
    m_bRunLength = storage == 1;
    // No channels would leave the pixels unwritten.
    if (m_usChannels == 0 || m_usChannels > 4 || m_ucBytesPerChannel == 0 ||
        m_ucBytesPerChannel > 2)
        return false;
    if (m_usWidth == 0 || m_usHeight == 0 || m_usWidth > NiPixelData::MAX_DIMENSION ||
        m_usHeight > NiPixelData::MAX_DIMENSION)
        return false;
    // One and three channels give RGB24, two and four give RGBA32; ReadImage fills the spare bytes
    // afterwards.
    m_kFormat =
        (m_usChannels == 2 || m_usChannels == 4) ? NiPixelFormat::RGBA32 : NiPixelFormat::RGB24;
    width = m_usWidth;
    height = m_usHeight;
    format = m_kFormat;
    mipmapped = false;
    return true;
}

void NiSGIFileReader::DecodeRunLengthRow8(uint8_t* dest, const uint8_t* line, uint32_t length,
                                          uint32_t step, uint32_t width)
{
    uint32_t pos = 0, written = 0;
    // The low 7 bits of each header byte are a count. With the high bit set, that many literal
    // bytes follow; otherwise one byte follows and is repeated. So 0x83 a b c writes a, b, c, and
    // 0x05 v writes v five times. Counts are clipped to the values left in width and the bytes
    // left in line, and a zero count ends the row.
    while (pos < length && written < width)
    {
        const uint8_t header = line[pos++];
        uint32_t count = std::min<uint32_t>(header & 0x7F, width - written);
        if (count == 0)
            break;
        if (header & 0x80)
        {
            count = std::min(count, length - pos);
            for (uint32_t i = 0; i < count; i++, dest += step)
                *dest = line[pos++];
        }
        else
        {
            if (pos >= length)
                break;
            const uint8_t value = line[pos++];
            for (uint32_t i = 0; i < count; i++, dest += step)
                *dest = value;
        }
        written += count;
    }
}

void NiSGIFileReader::DecodeRunLengthRow16(uint8_t* dest, const uint8_t* line, uint32_t length,
                                           uint32_t step, uint32_t width)
{
    // Big-endian words: the header's count and flag are in its low byte, and
    // each value keeps its high byte.
    uint32_t pos = 0, written = 0;
    while (pos + 2 <= length && written < width)
    {
        const uint8_t header = line[pos + 1];
        pos += 2;
        uint32_t count = std::min<uint32_t>(header & 0x7F, width - written);
        if (count == 0)
            break;
        if (header & 0x80)
        {
            // Only whole two-byte values left in line are copied.
            count = std::min(count, (length - pos) / 2);
            for (uint32_t i = 0; i < count; i++, dest += step, pos += 2)
                *dest = line[pos];
        }
        else
        {
            if (pos + 2 > length)
                break;
            const uint8_t value = line[pos];
            pos += 2;
            for (uint32_t i = 0; i < count; i++, dest += step)
                *dest = value;
        }
        written += count;
    }
}

NiPixelData* NiSGIFileReader::ReadImage(NiBinaryStream& file, NiPixelData* destination)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    ImageInfo info;
    if (!ReadOwnImageInfo(file, info))
        return nullptr;
    const uint32_t width = info.m_uiWidth, height = info.m_uiHeight;
    const uint32_t channels = m_usChannels, bpc = m_ucBytesPerChannel;
    // Measured after the header, so the tables and the scan-line data must fit in it.
    const uint64_t bytesLeft = GetBytesLeft(file);

    std::vector<uint32_t> offsets, lengths;
    uint64_t dataSize = 0;
    // One start offset and one length per channel and row. With 3 channels of 100 rows, each table
    // has 300 entries and data begins at 512 + 2400 = 2912.
    const uint64_t tables = uint64_t(channels) * height;
    const uint64_t base = HEADER_SIZE + 8 * tables;
    if (m_bRunLength)
    {
        // Refuses tables longer than the file before sizing the vectors from them.
        if (8 * tables > bytesLeft)
            return nullptr;
        offsets.resize(size_t(tables));
        lengths.resize(size_t(tables));
        if (ReadStreamWords32(file, offsets.data(), uint32_t(tables)) != 4 * tables ||
            ReadStreamWords32(file, lengths.data(), uint32_t(tables)) != 4 * tables)
            return nullptr;
        // Every scan line must lie within the data that follows the tables.
        for (size_t i = 0; i < tables; i++)
        {
            if (offsets[i] < base)
                return nullptr;
            // The buffer runs from base to the furthest line end: offset 3000 with length 50 and
            // base 2912 needs 138 bytes.
            dataSize = std::max(dataSize, uint64_t(offsets[i]) - base + lengths[i]);
        }
    }
    else
    {
        // Verbatim data is stored plane after plane: every row of channel 0, then every row of
        // channel 1, and so on.
        dataSize = uint64_t(bpc) * width * channels * height;
    }
    if (dataSize > GetBytesLeft(file))
        return nullptr;
    std::vector<uint8_t> buffer(static_cast<size_t>(dataSize));
    if (!ReadExact(file, buffer.data(), dataSize))
        return nullptr;

    NiPixelData* data = ReuseOrCreate(destination, width, height, m_kFormat);
    if (!data)
        return nullptr;
    const uint32_t step = data->GetPixelStride();
    const uint32_t rowLength = step * width;
    uint8_t* pixels = data->GetPixels();
    // Zeroing leaves defined bytes wherever a short run-length row writes nothing.
    std::fill(pixels, pixels + size_t(rowLength) * height, uint8_t(0));
    for (uint32_t c = 0; c < channels; c++)
    {
        for (uint32_t r = 0; r < height; r++)
        {
            // SGI stores the bottom row first, so file row r lands on output row height - 1 - r,
            // at byte c of each pixel.
            uint8_t* dest = pixels + size_t(height - 1 - r) * rowLength + c;
            if (m_bRunLength)
            {
                const size_t i = size_t(c) * height + r;
                const uint8_t* line = buffer.data() + (offsets[i] - base);
                if (bpc == 1)
                    DecodeRunLengthRow8(dest, line, lengths[i], step, width);
                else
                    DecodeRunLengthRow16(dest, line, lengths[i], step, width);
            }
            else
            {
                // Row r of plane c. Only the first byte of each value is copied, which is the high
                // byte of a big-endian 16-bit one.
                const uint8_t* src = buffer.data() + (size_t(c) * height + r) * size_t(width) * bpc;
                for (uint32_t x = 0; x < width; x++, dest += step, src += bpc)
                    *dest = *src;
            }
        }
    }
    const size_t count = size_t(width) * height;
    // The grey value in byte 0 of each 3-byte pixel is copied to bytes 1 and 2.
    if (channels == 1)
    {
        for (size_t i = 0; i < count; i++)
            pixels[i * 3 + 1] = pixels[i * 3 + 2] = pixels[i * 3];
    }
    else if (channels == 2)
    {
        // The pixel holds grey then alpha. Alpha moves to byte 3 before grey fills bytes 1 and 2;
        // in the other order alpha would be overwritten.
        for (size_t i = 0; i < count; i++)
        {
            uint8_t* p = pixels + i * 4;
            p[3] = p[1];
            p[1] = p[2] = p[0];
        }
    }
    return data;
}
