/*
 * Parses a DDS header into a file pixel format and an output format, then reads every level of
 * every face in file order. ReadImageInfo stores the size, level count, face count and both
 * formats in members that ReadImage and the per-level readers then use. ReadImage checks the total
 * byte count before it allocates. Compressed and floating-point data, and any file format already
 * equal to its output, are copied as is. Other uncompressed pixels are unpacked by mask, through
 * WidenChannel, into RGB24 or RGBA32.
 */
#include "engine/core/image/NiDDSFileReader.h"

#include "engine/core/system/NiBinaryStream.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t DDS_MAGIC = 0x20534444; // "DDS "
constexpr uint32_t DESCRIPTION_SIZE = 124;
constexpr uint32_t FLAGS_REQUIRED = 0x1007;
constexpr uint32_t FLAG_DEPTH = 0x800000;
constexpr uint32_t PF_FOURCC = 0x4;
constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_ALPHA_PIXELS = 0x1;
constexpr uint32_t CAPS_COMPLEX = 0x8;
constexpr uint32_t CAPS_TEXTURE = 0x1000;
constexpr uint32_t CAPS_MIPMAP = 0x400000;
constexpr uint32_t CAPS2_CUBEMAP = 0x200;
constexpr uint32_t CAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t CAPS2_VOLUME = 0x200000;

// Packs four characters with the first in the low byte, so the value equals the 32-bit word read
// little-endian from the file.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Copies the mask, shift and bit width of components 0 to 3 once, so the per-pixel loops do not
// query the format for each pixel.
struct Channels
{
    uint32_t mask[4], shift[4], bits[4];
    explicit Channels(const NiPixelFormat& f)
    {
        for (uint32_t c = 0; c < 4; c++)
        {
            mask[c] = f.GetMask(c);
            shift[c] = f.GetShift(c);
            bits[c] = f.GetBits(c);
        }
    }
};
} // namespace

bool NiDDSFileReader::AcceptsExtension(const char* extension) const
{
    static const char* const s_apcExtensions[] = {".dds"};
    return MatchesExtension(extension, s_apcExtensions, 1);
}

// Narrow channels repeat their bits down to fill 8: a 5-bit value 22 gives 22 << 3 = 176, then 22
// >> 2 = 5, and 176 | 5 = 181; a 1-bit value of 1 gives 255. A channel of 8 or more bits keeps its
// top 8.
uint8_t NiDDSFileReader::WidenChannel(uint32_t pixel, uint32_t mask, uint32_t shift, uint32_t bits)
{
    if (bits == 0 || mask == 0)
        return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return uint8_t(v >> (bits - 8));
    uint32_t result = 0;
    for (int pos = 8 - int(bits); pos > -int(bits); pos -= int(bits))
        result |= pos >= 0 ? v << pos : v >> -pos;
    return uint8_t(result);
}

// A 16-bit source becomes RGBA32 only if it has an alpha mask and RGB24 otherwise; 32-bit becomes
// RGBA32 even without alpha; any other size keeps its own format.
NiPixelFormat NiDDSFileReader::GetOutputFormat(const NiPixelFormat& f)
{
    switch (f.GetBitsPerPixel())
    {
    case 16:
        return f.GetMask(NiPixelFormat::COMP_ALPHA) ? NiPixelFormat::RGBA32 : NiPixelFormat::RGB24;
    case 24: return NiPixelFormat::RGB24;
    case 32: return NiPixelFormat::RGBA32;
    default: return f;
    }
}

bool NiDDSFileReader::ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                                    NiPixelFormat& format, bool& mipmapped, uint32_t& faces)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    file.SetEndianSwap(false);
    uint32_t magic = 0;
    if (ReadStreamWord32(file, magic) != 4)
        return false;
    // A magic that matches only after a byte swap turns on endian swapping, so every later word is
    // read swapped.
    if (magic != DDS_MAGIC)
    {
        if (__builtin_bswap32(magic) != DDS_MAGIC)
            return false;
        file.SetEndianSwap(true);
    }
    uint32_t size, flags, pitch, depth, mipCount, pfSize, pfFlags, fourCC;
    uint32_t got = 0;
    got += ReadStreamWord32(file, size);
    got += ReadStreamWord32(file, flags);
    // The description block must declare its 124-byte size and carry every bit of FLAGS_REQUIRED.
    if (got != 8 || size != DESCRIPTION_SIZE || (flags & FLAGS_REQUIRED) != FLAGS_REQUIRED)
        return false;
    got = ReadStreamWord32(file, m_uiHeight);
    got += ReadStreamWord32(file, m_uiWidth);
    got += ReadStreamWord32(file, pitch);
    got += ReadStreamWord32(file, depth);
    // A depth flag with a nonzero depth is refused, so only flat images go on.
    if (got != 16 || ((flags & FLAG_DEPTH) && depth != 0))
        return false;
    got = ReadStreamWord32(file, mipCount);
    // The 44 bytes between the mip count and the pixel-format block are skipped.
    if (got != 4 || !Skip(file, 44))
        return false;
    got = ReadStreamWord32(file, pfSize);
    got += ReadStreamWord32(file, pfFlags);
    got += ReadStreamWord32(file, fourCC);
    if (got != 12)
        return false;
    if (pfFlags & PF_FOURCC)
    {
        switch (fourCC)
        {
        case FourCC('D', 'X', 'T', '1'): m_kFileFormat = NiPixelFormat::DXT1; break;
        case FourCC('D', 'X', 'T', '3'): m_kFileFormat = NiPixelFormat::DXT3; break;
        case FourCC('D', 'X', 'T', '5'): m_kFileFormat = NiPixelFormat::DXT5; break;
        case 111: m_kFileFormat = NiPixelFormat::R16H; break;
        case 112: m_kFileFormat = NiPixelFormat::RG32H; break;
        case 113: m_kFileFormat = NiPixelFormat::RGBA64H; break;
        case 114: m_kFileFormat = NiPixelFormat::R32F; break;
        case 115: m_kFileFormat = NiPixelFormat::RG64F; break;
        case 116: m_kFileFormat = NiPixelFormat::RGBA128F; break;
        default: return false;
        }
        // Block-compressed and floating-point files keep their format, so ReadImage copies their
        // bytes; the unused bit count and masks are skipped.
        m_kOutputFormat = m_kFileFormat;
        if (!Skip(file, 20))
            return false;
    }
    else if (pfFlags & PF_RGB)
    {
        uint32_t bits, masks[4];
        got = ReadStreamWord32(file, bits);
        got += ReadStreamWords32(file, masks, 4);
        // One bit count and four masks make 20 bytes.
        if (got != 20 || !IsSupportedBitCount(bits))
            return false;
        // Without the alpha-pixels flag the alpha mask is dropped, so the format has no alpha
        // channel and ReadLevel32 writes 255.
        if (!(pfFlags & PF_ALPHA_PIXELS))
            masks[3] = 0;
        m_kFileFormat = NiPixelFormat::CreateFromRGBAMasks(uint8_t(bits), masks[0], masks[1],
                                                           masks[2], masks[3]);
        // ReadLevel16 and ReadLevel32 assemble pixel words low byte first, matching this setting.
        m_kFileFormat.SetLittleEndian(true);
        m_kOutputFormat = GetOutputFormat(m_kFileFormat);
    }
    else
    {
        return false;
    }
    uint32_t caps1, caps2;
    if (ReadStreamWord32(file, caps1) != 4 ||
        !((caps1 & CAPS_COMPLEX) || (caps1 & (CAPS_MIPMAP | CAPS_TEXTURE))))
        return false;
    if (ReadStreamWord32(file, caps2) != 4 || (caps2 & CAPS2_VOLUME))
        return false;
    // A cube map must carry all six face bits; it then gives 6 faces, stored one after another.
    if ((caps2 & CAPS2_CUBEMAP) && (caps2 & CAPS2_ALL_FACES) != CAPS2_ALL_FACES)
        return false;
    m_uiFaces = (caps2 & CAPS2_CUBEMAP) ? 6 : 1;
    if (!Skip(file, 12))
        return false;
    if (m_uiWidth == 0 || m_uiHeight == 0 || m_uiWidth > NiPixelData::MAX_DIMENSION ||
        m_uiHeight > NiPixelData::MAX_DIMENSION)
        return false;

    // A count of 0 means one level; a count past the full chain is cut to it.
    const bool hasMips = (caps1 & CAPS_COMPLEX) && (caps1 & CAPS_MIPMAP) && mipCount != 1;
    // With mips, a count of 20 on a small image is cut to what ComputeMipmapLevels allows, and 0
    // is raised to 1.
    m_uiLevels =
        hasMips ? std::clamp(mipCount, 1u, NiPixelData::ComputeMipmapLevels(m_uiWidth, m_uiHeight))
                : 1;
    width = m_uiWidth;
    height = m_uiHeight;
    format = m_kOutputFormat;
    mipmapped = m_uiLevels > 1;
    faces = m_uiFaces;
    return true;
}

// Formats copied as is use NiPixelData's own level size, which includes compressed block sizes;
// converted formats take width × height × file bytes per pixel, e.g. a 16-bit 4×4 level is 32
// bytes.
uint64_t NiDDSFileReader::FileLevelSize(uint32_t width, uint32_t height) const
{
    if (m_kFileFormat == m_kOutputFormat)
        return NiPixelData::ComputeLevelSize(m_kFileFormat, width, height);
    return uint64_t(width) * height * (m_kFileFormat.GetBitsPerPixel() / 8);
}

NiPixelData* NiDDSFileReader::ReadImage(NiBinaryStream& file, NiPixelData* destination)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    ImageInfo info;
    if (!ReadOwnImageInfo(file, info))
        return nullptr;
    const uint32_t width = info.m_uiWidth, height = info.m_uiHeight;

    uint64_t needed = 0;
    // Levels halve down to 1 on each axis: 8×2 gives 8×2, 4×1, 2×1 and 1×1. Every face repeats the
    // same chain, so the sum is multiplied by the face count.
    for (uint32_t l = 0, w = width, h = height; l < m_uiLevels; l++)
    {
        needed += FileLevelSize(w, h);
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
    }
    if (needed * m_uiFaces > GetBytesLeft(file))
        return nullptr;

    NiPixelData* data =
        ReuseOrCreate(destination, width, height, m_kOutputFormat, m_uiLevels, m_uiFaces, true);
    if (!data)
        return nullptr;
    const bool same = m_kFileFormat == m_kOutputFormat;
    const uint32_t fileBits = m_kFileFormat.GetBitsPerPixel();
    // All levels of one face come before the next face, in the order they are stored in the file.
    for (uint32_t f = 0; f < m_uiFaces; f++)
    {
        for (uint32_t l = 0; l < m_uiLevels; l++)
        {
            bool ok = true;
            if (same)
                ok = ReadExact(file, data->GetPixels(l, f), data->GetSizeInBytes(l));
            else if (fileBits == 16)
                ok = ReadLevel16(file, *data, l, f);
            else if (fileBits == 24)
                ok = ReadLevel24(file, *data, l, f);
            else if (fileBits == 32)
                ok = ReadLevel32(file, *data, l, f);
            if (!ok)
                return Discard(data, destination);
        }
    }
    return data;
}

// Bytes are read straight into the output; when red sits in the top byte of the little-endian
// word, the stored order is blue, green, red, so bytes 0 and 2 are swapped.
bool NiDDSFileReader::ReadLevel24(NiBinaryStream& file, NiPixelData& data, uint32_t level,
                                  uint32_t face)
{
    uint8_t* p = data.GetPixels(level, face);
    if (!ReadExact(file, p, data.GetSizeInBytes(level)))
        return false;
    if (m_kFileFormat.GetMask(NiPixelFormat::COMP_RED) == 0xFF0000)
    {
        const size_t count = size_t(data.GetWidth(level)) * data.GetHeight(level);
        for (size_t i = 0; i < count; i++, p += 3)
            std::swap(p[0], p[2]);
    }
    return true;
}

bool NiDDSFileReader::ReadLevel32(NiBinaryStream& file, NiPixelData& data, uint32_t level,
                                  uint32_t face)
{
    uint8_t* p = data.GetPixels(level, face);
    if (!ReadExact(file, p, data.GetSizeInBytes(level)))
        return false;
    const Channels c(m_kFileFormat);
    const bool opaque = c.bits[3] == 0;
    const size_t count = size_t(data.GetWidth(level)) * data.GetHeight(level);
    // Each 4-byte pixel is rebuilt as a little-endian word before any of its bytes are
    // overwritten, so the conversion can run in place, writing red, green, blue and alpha in
    // order.
    for (size_t i = 0; i < count; i++, p += 4)
    {
        const uint32_t v =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        for (uint32_t ch = 0; ch < 3; ch++)
            p[ch] = WidenChannel(v, c.mask[ch], c.shift[ch], c.bits[ch]);
        p[3] = opaque ? 255 : WidenChannel(v, c.mask[3], c.shift[3], c.bits[3]);
    }
    return true;
}

bool NiDDSFileReader::ReadLevel16(NiBinaryStream& file, NiPixelData& data, uint32_t level,
                                  uint32_t face)
{
    uint8_t* p = data.GetPixels(level, face);
    // Each 2-byte file pixel grows to 3 or 4 output bytes, so it cannot be read in place; it is
    // read in 512-byte chunks, i.e. 256 pixels.
    const uint32_t outBytes = data.GetPixelFormat() == NiPixelFormat::RGB24 ? 3 : 4;
    const Channels c(m_kFileFormat);
    uint64_t left = uint64_t(data.GetWidth(level)) * data.GetHeight(level) * 2;
    uint8_t chunk[512];
    while (left > 0)
    {
        // left is always even, so every chunk holds whole pixels.
        const uint32_t n = uint32_t(std::min<uint64_t>(left, sizeof(chunk)));
        if (!ReadExact(file, chunk, n))
            return false;
        for (uint32_t i = 0; i + 1 < n; i += 2, p += outBytes)
        {
            const uint32_t v = uint32_t(chunk[i]) | uint32_t(chunk[i + 1]) << 8;
            // For RGB24 only channels 0 to 2 are written; RGBA32 also takes alpha, which is 0 when
            // the format has no alpha mask.
            for (uint32_t ch = 0; ch < outBytes; ch++)
                p[ch] = WidenChannel(v, c.mask[ch], c.shift[ch], c.bits[ch]);
        }
        left -= n;
    }
    return true;
}
