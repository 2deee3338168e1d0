/*
 * Reads TGA images. ReadImageInfo parses the 18-byte little-endian header and skips the image ID.
 * It then stores in members whether the image is colour-mapped, run-length encoded and bottom-up,
 * along with bytes per pixel, the output format and a member-function pointer to the row decoder,
 * and resets the run-length state. ReadImage reads any colour map into m_kPalette and checks that
 * the file can hold the pixels. For each row it fills m_kRow, verbatim or through
 * DecodeRunLengthRow, and the chosen decoder then writes that row into the pixel data. Run-length
 * packets can span rows, so their state stays in members between rows.
 */
#include "engine/core/image/NiTGAFileReader.h"

#include "engine/core/system/NiBinaryStream.h"

#include <algorithm>
#include <cstring>

namespace
{
// Size of the run-length input buffer; FillInput is asked for at most 128 * 4 bytes at once.
constexpr uint32_t INPUT_CHUNK = 65536;
constexpr uint32_t MAX_COLOUR_MAP_END = 16384;

// Widens each 5-bit field by shifting it left 3, so 31 becomes 248. Red sits in bits 10 to 14, bit
// 15 is ignored and alpha is always 255.
NiPalette::PaletteEntry Decode555(uint16_t v)
{
    return {uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3),
            255};
}
} // namespace

bool NiTGAFileReader::AcceptsExtension(const char* extension) const
{
    static const char* const s_apcExtensions[] = {".tga", ".targa"};
    return MatchesExtension(extension, s_apcExtensions, 2);
}

bool NiTGAFileReader::ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                                    NiPixelFormat& format, bool& mipmapped, uint32_t& faces)
{
    file.SetEndianSwap(false);
    faces = 1;
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    Header& h = m_kHeader;
    uint32_t got = 0;
    got += ReadStreamByte(file, h.m_ucIDLength);
    got += ReadStreamByte(file, h.m_ucColorMapType);
    got += ReadStreamByte(file, h.m_ucImageType);
    got += ReadStreamWord16(file, h.m_usColorMapFirstIndex);
    got += ReadStreamWord16(file, h.m_usColorMapLength);
    got += ReadStreamByte(file, h.m_ucColorMapEntrySize);
    got += ReadStreamWord16(file, h.m_usXOrigin);
    got += ReadStreamWord16(file, h.m_usYOrigin);
    got += ReadStreamWord16(file, h.m_usWidth);
    got += ReadStreamWord16(file, h.m_usHeight);
    got += ReadStreamByte(file, h.m_ucPixelDepth);
    got += ReadStreamByte(file, h.m_ucImageDescriptor);
    // The header is 18 bytes; skipping the image ID leaves the stream at the colour map.
    if (got != 18 || !Skip(file, h.m_ucIDLength))
        return false;
    if (h.m_usWidth == 0 || h.m_usHeight == 0 || h.m_usWidth > NiPixelData::MAX_DIMENSION ||
        h.m_usHeight > NiPixelData::MAX_DIMENSION)
        return false;

    // With descriptor bit 5 set, the first row stored is the top one.
    m_bBottomUp = (h.m_ucImageDescriptor & 0x20) == 0;
    // Types 1, 2 and 3 hold colour-mapped, true-colour and grey data; 9, 10 and 11 are their
    // run-length forms.
    switch (h.m_ucImageType)
    {
    case 1: m_bColorMapped = true, m_bRunLength = false; break;
    case 2:
    case 3: m_bColorMapped = false, m_bRunLength = false; break;
    case 9: m_bColorMapped = true, m_bRunLength = true; break;
    case 10:
    case 11: m_bColorMapped = false, m_bRunLength = true; break;
    default: return false;
    }
    // A colour map whose entries this reader cannot decode would leave the
    // rows to be read from the wrong place.
    if (h.m_ucColorMapType != 0)
    {
        const uint8_t e = h.m_ucColorMapEntrySize;
        if (e != 8 && e != 15 && e != 16 && e != 24 && e != 32)
            return false;
    }
    // Alpha comes from 32-bit map entries for colour-mapped images and from 32-bit pixels
    // otherwise.
    m_bAlpha = m_bColorMapped ? h.m_ucColorMapEntrySize == 32 : h.m_ucPixelDepth == 32;

    // The format is the one the rows are decoded into.
    switch (h.m_ucPixelDepth)
    {
    case 4:
        if (!m_bColorMapped)
            return false;
        m_ucBytesPerPixel = 0;
        m_pfnDecoder = &NiTGAFileReader::Unpack4BitIndices;
        m_kFormat = m_bAlpha ? NiPixelFormat::PALA4 : NiPixelFormat::PAL4;
        break;
    // 8-bit pixels are palette indices when colour-mapped, and grey values expanded to RGB24
    // otherwise.
    case 8:
        m_ucBytesPerPixel = 1;
        m_pfnDecoder = m_bColorMapped ? &NiTGAFileReader::Unpack8BitIndices
                                      : &NiTGAFileReader::UnpackGreyToRGB;
        m_kFormat = m_bColorMapped ? (m_bAlpha ? NiPixelFormat::PALA8 : NiPixelFormat::PAL8)
                                   : NiPixelFormat::RGB24;
        break;
    case 15:
    case 16:
        // 15- and 16-bit indices are expanded through the map to RGB or RGBA. 15- and 16-bit
        // true-colour pixels are both read as 5-5-5.
        m_ucBytesPerPixel = 2;
        if (m_bColorMapped)
        {
            m_pfnDecoder = m_bAlpha ? &NiTGAFileReader::Unpack16BitIndicesToRGBA
                                    : &NiTGAFileReader::Unpack16BitIndicesToRGB;
            m_kFormat = m_bAlpha ? NiPixelFormat::RGBA32 : NiPixelFormat::RGB24;
        }
        else
        {
            m_pfnDecoder = &NiTGAFileReader::Unpack555ToRGB;
            m_kFormat = NiPixelFormat::RGB24;
        }
        break;
    case 24:
        m_ucBytesPerPixel = 3;
        m_pfnDecoder = &NiTGAFileReader::UnpackBGRToRGB;
        m_kFormat = NiPixelFormat::RGB24;
        break;
    case 32:
        m_ucBytesPerPixel = 4;
        m_pfnDecoder = &NiTGAFileReader::UnpackBGRAToRGBA;
        m_kFormat = NiPixelFormat::RGBA32;
        break;
    // Leaves no decoder and zero bytes per pixel, which ReadImage refuses.
    default:
        m_ucBytesPerPixel = 0;
        m_pfnDecoder = nullptr;
        m_kFormat = m_bAlpha ? NiPixelFormat::RGBA32 : NiPixelFormat::RGB24;
        break;
    }
    // Packet and input-buffer state would otherwise carry over from an earlier image.
    m_uiPixelsLeftInPacket = 0;
    m_bRunPacket = false;
    m_uiInputPos = m_uiInputEnd = 0;

    width = h.m_usWidth;
    height = h.m_usHeight;
    format = m_kFormat;
    mipmapped = false;
    return true;
}

bool NiTGAFileReader::ReadColourMap(NiBinaryStream& file)
{
    const uint32_t length = m_kHeader.m_usColorMapLength;
    // Entry sizes of 8, 15 or 16, 24 and 32 bits give 1, 2, 3 and 4 bytes.
    const uint32_t entryBytes = (m_kHeader.m_ucColorMapEntrySize + 7) / 8;
    if (m_kPalette.size() < length)
        m_kPalette.resize(length);
    // m_kRow holds the raw entries; length * 4 covers every entry size.
    if (m_kRow.size() < size_t(length) * 4)
        m_kRow.resize(size_t(length) * 4);
    if (!ReadExact(file, m_kRow.data(), uint64_t(length) * entryBytes))
        return false;
    const uint8_t* s = m_kRow.data();
    for (uint32_t i = 0; i < length; i++, s += entryBytes)
    {
        NiPalette::PaletteEntry& e = m_kPalette[i];
        switch (entryBytes)
        {
        // Entries are stored blue first and reordered to RGBA: 1 byte is grey, 2 a little-endian
        // 5-5-5 word, 3 BGR and 4 BGRA.
        case 1: e = {s[0], s[0], s[0], 255}; break;
        case 2: e = Decode555(uint16_t(s[0] | s[1] << 8)); break;
        case 3: e = {s[2], s[1], s[0], 255}; break;
        default: e = {s[2], s[1], s[0], s[3]}; break;
        }
    }
    return true;
}

// Keeps at least bytes unread bytes from m_uiInputPos, moving the unread tail to the front and
// reading up to the chunk size. Fails if the stream yields nothing first.
bool NiTGAFileReader::FillInput(NiBinaryStream& file, uint32_t bytes)
{
    if (m_uiInputEnd - m_uiInputPos >= bytes)
        return true;
    if (m_kInput.size() < INPUT_CHUNK)
        m_kInput.resize(INPUT_CHUNK);
    const uint32_t kept = m_uiInputEnd - m_uiInputPos;
    std::memmove(m_kInput.data(), m_kInput.data() + m_uiInputPos, kept);
    m_uiInputPos = 0;
    m_uiInputEnd = kept;
    while (m_uiInputEnd < bytes)
    {
        const uint32_t got =
            file.Read(m_kInput.data() + m_uiInputEnd, uint32_t(m_kInput.size()) - m_uiInputEnd);
        if (got == 0)
            return false;
        m_uiInputEnd += got;
    }
    return true;
}

bool NiTGAFileReader::DecodeRunLengthRow(NiBinaryStream& file)
{
    const uint32_t width = m_kHeader.m_usWidth;
    const uint32_t bpp = m_ucBytesPerPixel;
    uint8_t* out = m_kRow.data();
    uint32_t done = 0;
    while (done < width)
    {
        if (m_uiPixelsLeftInPacket == 0)
        {
            // Asks for the header and a run value together; a raw packet just leaves those bytes
            // buffered.
            if (!FillInput(file, 1 + bpp))
                return false;
            const uint8_t h = m_kInput[m_uiInputPos++];
            m_bRunPacket = (h & 0x80) != 0;
            // The low 7 bits are the count less one: 0x82 is three copies of one pixel, 0x02 three
            // raw pixels.
            m_uiPixelsLeftInPacket = (h & 0x7F) + 1u;
            if (m_bRunPacket)
            {
                std::memcpy(m_aucRunValue, &m_kInput[m_uiInputPos], bpp);
                m_uiInputPos += bpp;
            }
        }
        // A packet crossing the row end keeps its remaining count for the next row.
        const uint32_t n = std::min(m_uiPixelsLeftInPacket, width - done);
        if (m_bRunPacket)
        {
            for (uint32_t i = 0; i < n; i++)
                std::memcpy(out + size_t(done + i) * bpp, m_aucRunValue, bpp);
        }
        else
        {
            if (!FillInput(file, n * bpp))
                return false;
            std::memcpy(out + size_t(done) * bpp, &m_kInput[m_uiInputPos], size_t(n) * bpp);
            m_uiInputPos += n * bpp;
        }
        m_uiPixelsLeftInPacket -= n;
        done += n;
    }
    return true;
}

NiPixelData* NiTGAFileReader::ReadImage(NiBinaryStream& file, NiPixelData* destination)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    ImageInfo info;
    if (!ReadOwnImageInfo(file, info))
        return nullptr;
    const uint32_t width = info.m_uiWidth, height = info.m_uiHeight;

    uint32_t rowLength;
    // Bytes per file row. 4-bit pixels pack two per byte, so a width of 5 takes 3.
    if (m_ucBytesPerPixel)
        rowLength = m_ucBytesPerPixel * width;
    else if (m_kHeader.m_ucPixelDepth == 4)
        rowLength = (width + 1) / 2;
    else
        return nullptr;
    // The run-length decoder works in whole pixels: 4-bit images are plain.
    if (m_bRunLength && m_ucBytesPerPixel == 0)
        return nullptr;

    if (m_kHeader.m_ucColorMapType != 0)
    {
        // For example, first index 16000 with length 400 gives 16401 and is refused.
        if (uint32_t(m_kHeader.m_usColorMapFirstIndex) + m_kHeader.m_usColorMapLength + 1 >=
            MAX_COLOUR_MAP_END)
            return nullptr;
        // The map is read whenever present, even for true-colour images, so the pixel rows are
        // read from after it.
        if (!ReadColourMap(file))
            return nullptr;
    }
    else if (m_bColorMapped)
    {
        // A colour-mapped type without a map has nothing to look its indices up in.
        return nullptr;
    }

    // The pixels must be there before anything is allocated for them.
    const uint64_t needed =
        m_bRunLength ? (uint64_t(width) * height + 127) / 128 * (1 + uint64_t(m_ucBytesPerPixel))
                     : uint64_t(rowLength) * height;
    // Each run-length packet covers at most 128 pixels and takes at least 1 + bytes-per-pixel
    // bytes. A 256 by 256 24-bit image therefore needs at least 512 * 4 = 2048 bytes.
    if (needed > GetBytesLeft(file))
        return nullptr;

    NiPixelData* data = ReuseOrCreate(destination, width, height, m_kFormat);
    if (!data)
        return nullptr;

    // Only 4- and 8-bit indices stay indices; the 16-bit decoders expand theirs.
    if (m_bColorMapped && m_kFormat.IsPalettized())
    {
        // The palette has the colour map's entries; an index past them reads
        // as opaque black, as a 16-bit index past the map does.
        const uint32_t length = m_kHeader.m_usColorMapLength;
        data->SetPalette(new NiPalette(m_bAlpha, length, length ? m_kPalette.data() : nullptr));
    }

    if (m_kRow.size() < rowLength)
        m_kRow.resize(rowLength);
    ptrdiff_t advance;
    // FirstRow takes m_bBottomUp and gives the start row and the signed step between rows.
    uint8_t* row = FirstRow(*data, m_bBottomUp, advance);
    for (uint32_t y = 0; y < height; y++, row += advance)
    {
        const bool ok =
            m_bRunLength ? DecodeRunLengthRow(file) : ReadExact(file, m_kRow.data(), rowLength);
        // A short read ends decoding, and both the partly filled data and the caller's destination
        // go to Discard.
        if (!ok)
            return Discard(data, destination);
        (this->*m_pfnDecoder)(m_kRow.data(), row);
    }
    return data;
}

// ---------------------------------------------------------------------------
// Row decoders

void NiTGAFileReader::Unpack4BitIndices(const uint8_t* s, uint8_t* d)
{
    // Copies the packed bytes, two pixels each, subtracting the map's first index from each whole
    // byte.
    const uint32_t bytes = (m_kHeader.m_usWidth + 1u) / 2;
    const uint8_t first = uint8_t(m_kHeader.m_usColorMapFirstIndex);
    for (uint32_t i = 0; i < bytes; i++)
        d[i] = uint8_t(s[i] - first);
}

void NiTGAFileReader::Unpack8BitIndices(const uint8_t* s, uint8_t* d)
{
    // Palette entry 0 is the map's first index, so indices shift down mod 256: with first index
    // 16, a stored 20 becomes 4.
    const uint8_t first = uint8_t(m_kHeader.m_usColorMapFirstIndex);
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++)
        d[i] = uint8_t(s[i] - first);
}

void NiTGAFileReader::UnpackGreyToRGB(const uint8_t* s, uint8_t* d)
{
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++, d += 3)
        d[0] = d[1] = d[2] = s[i];
}

void NiTGAFileReader::Unpack555ToRGB(const uint8_t* s, uint8_t* d)
{
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++, s += 2, d += 3)
    {
        const NiPalette::PaletteEntry e = Decode555(uint16_t(s[0] | s[1] << 8));
        d[0] = e.m_ucRed, d[1] = e.m_ucGreen, d[2] = e.m_ucBlue;
    }
}

void NiTGAFileReader::Unpack16BitIndices(const uint8_t* s, uint8_t* d, uint32_t outBytes)
{
    const uint32_t length = m_kHeader.m_usColorMapLength;
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++, s += 2, d += outBytes)
    {
        // The shift wraps mod 65536, so an index below the first one reads as opaque black, as one
        // past the map does.
        const uint32_t index =
            uint16_t(uint16_t(s[0] | s[1] << 8) - m_kHeader.m_usColorMapFirstIndex);
        const NiPalette::PaletteEntry e =
            index < length ? m_kPalette[index] : NiPalette::PaletteEntry{0, 0, 0, 255};
        const uint8_t rgba[4] = {e.m_ucRed, e.m_ucGreen, e.m_ucBlue, e.m_ucAlpha};
        // outBytes of 3 drops alpha; 4 keeps it.
        std::memcpy(d, rgba, outBytes);
    }
}

void NiTGAFileReader::Unpack16BitIndicesToRGB(const uint8_t* s, uint8_t* d)
{
    Unpack16BitIndices(s, d, 3);
}

void NiTGAFileReader::Unpack16BitIndicesToRGBA(const uint8_t* s, uint8_t* d)
{
    Unpack16BitIndices(s, d, 4);
}

void NiTGAFileReader::UnpackBGRToRGB(const uint8_t* s, uint8_t* d)
{
    // File pixels are blue first; this swaps them to red first.
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++, s += 3, d += 3)
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
}

void NiTGAFileReader::UnpackBGRAToRGBA(const uint8_t* s, uint8_t* d)
{
    for (uint32_t i = 0; i < m_kHeader.m_usWidth; i++, s += 4, d += 4)
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
}
