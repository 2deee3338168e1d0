/*
 * Stores an image as one heap block holding every face's mipmap chain, followed by three uint32
 * tables: level widths, level heights and level byte offsets within a face, whose extra last entry
 * is the face size. Faces follow one another at that face size and levels follow one another
 * inside a face, so GetPixels finds any level as face times face size plus the level offset. Level
 * sizes come from ComputeLevelSize, which handles whole-byte formats, 4-bit formats and three DXT
 * block formats. The file also decodes DXT blocks to RGBA32, swaps component byte order, and
 * streams, clones and compares the object, checking every table read from a file before
 * allocating.
 */
#include "engine/core/image/NiPixelData.h"

#include "engine/core/system/NiAllocator.h"

#include <algorithm>
#include <cstring>
#include <vector>

NiImplementRTTI(NiPixelData, NiObject);
NiImplementCreateObject(NiPixelData);
NiImplementCreateClone(NiPixelData);

namespace
{
// Largest block the object addresses with its 32-bit offsets.
constexpr uint64_t MAX_BLOCK_BYTES = 0x80000000ull;
constexpr uint32_t FACES_VERSION = 0x0A030006; // 10.3.0.6

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8.
uint32_t RoundUp4(uint32_t value)
{
    return (value + 3u) & ~3u;
}
} // namespace

uint64_t NiPixelData::ComputeLevelSize(const NiPixelFormat& format, uint32_t width, uint32_t height)
{
    // A zero dimension counts as one pixel.
    const uint64_t w = width ? width : 1, h = height ? height : 1;
    switch (format.GetFormat())
    {
    // DXT stores 4x4 blocks, so each side rounds up to a multiple of 4: a 5x3 DXT1 level is 8x4
    // pixels, two blocks of 8 bytes, 16 bytes; DXT3 and DXT5 blocks take 16 bytes each.
    case NiPixelFormat::FORMAT_DXT1: return ((w + 3) & ~3ull) * ((h + 3) & ~3ull) / 16 * 8;
    case NiPixelFormat::FORMAT_DXT3:
    case NiPixelFormat::FORMAT_DXT5: return ((w + 3) & ~3ull) * ((h + 3) & ~3ull) / 16 * 16;
    default: break;
    }
    const uint32_t stride = ComputePixelStride(format);
    if (stride)
        return w * h * stride;
    // Two pixels a byte; a row of odd width keeps its last pixel.
    if (format.GetBitsPerPixel() == 4)
        return (w + 1) / 2 * h;
    // Formats with neither a byte stride nor 4 bits a pixel get size 0.
    return 0;
}

uint32_t NiPixelData::ComputePixelStride(const NiPixelFormat& format)
{
    // Compressed formats have no per-pixel stride; a 4-bit format yields 0 too, which
    // ComputeLevelSize and GetRowStride handle on their own.
    if (format.IsCompressed())
        return 0;
    return format.GetBitsPerPixel() / 8;
}

uint32_t NiPixelData::ComputeMipmapLevels(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return 0;
    // Levels run until the larger side reaches 1: 256x64 halves 256 down to 1, nine levels.
    uint32_t largest = std::max(width, height), levels = 1;
    while (largest >>= 1)
        levels++;
    return levels;
}

NiPixelData::NiPixelData() = default;

NiPixelData::NiPixelData(uint32_t width, uint32_t height, const NiPixelFormat& format,
                         uint32_t mipmapLevels, uint32_t faces)
    : m_kPixelFormat(format)
{
    m_uiPixelStride = ComputePixelStride(format);
    const uint32_t full = ComputeMipmapLevels(width, height);
    // Zero asks for the full chain; any other count is capped at MAX_LEVELS but not at the full
    // chain, and levels past it stay 1x1.
    uint32_t levels = mipmapLevels == 0 ? full : std::min(mipmapLevels, MAX_LEVELS);
    // A zero dimension or zero faces leaves the object with no levels.
    if (width == 0 || height == 0 || faces == 0)
        levels = 0;
    // Offsets first, in 64 bits, so that an image too large is refused
    // before anything is allocated.
    std::vector<uint64_t> offsets(levels + 1, 0);
    uint32_t w = width, h = height;
    for (uint32_t l = 0; l < levels; l++)
    {
        // For 4x4 RGBA32 the level sizes are 64, 16 and 4, giving offsets 0, 64, 80 and a face
        // size of 84.
        offsets[l + 1] = offsets[l] + ComputeLevelSize(format, w, h);
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
    }
    const uint64_t faceSize = offsets[levels];
    // Refused or empty images keep the face count but no levels and no block, so GetPixels returns
    // null for them.
    if (levels == 0 || faceSize * faces >= MAX_BLOCK_BYTES)
    {
        m_uiFaces = faces;
        return;
    }
    // Level and face counts must be set before AllocateBlock, which sizes the tables and the pixel
    // area from them.
    m_uiMipmapLevels = levels;
    m_uiFaces = faces;
    // faceSize fits 32 bits because faceSize times faces is below MAX_BLOCK_BYTES.
    if (!AllocateBlock(uint32_t(faceSize)))
        return;
    w = width;
    h = height;
    for (uint32_t l = 0; l < levels; l++)
    {
        m_puiWidth[l] = w;
        m_puiHeight[l] = h;
        m_puiOffsetInBytes[l] = uint32_t(offsets[l]);
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
    }
    m_puiOffsetInBytes[levels] = uint32_t(faceSize);
}

NiPixelData::NiPixelData(const NiPixelData& other)
    : NiObject(), m_kPixelFormat(other.m_kPixelFormat), m_uiMipmapLevels(other.m_uiMipmapLevels),
      m_uiPixelStride(other.m_uiPixelStride), m_uiFaces(other.m_uiFaces)
{
    // The copy gets its own block; if the source has none or allocation fails, the copy ends with
    // no levels.
    if (other.m_pucPixels && AllocateBlock(other.GetFaceSizeInBytes()))
    {
        std::memcpy(m_puiWidth, other.m_puiWidth, sizeof(uint32_t) * m_uiMipmapLevels);
        std::memcpy(m_puiHeight, other.m_puiHeight, sizeof(uint32_t) * m_uiMipmapLevels);
        std::memcpy(m_puiOffsetInBytes, other.m_puiOffsetInBytes,
                    sizeof(uint32_t) * (m_uiMipmapLevels + 1));
        std::memcpy(m_pucPixels, other.m_pucPixels, size_t(other.GetTotalSizeInBytes()));
    }
    else
    {
        m_uiMipmapLevels = 0;
    }
    // The palette is deep-copied here, whereas CopyMembers shares the source's palette.
    if (other.m_spPalette)
        m_spPalette = new NiPalette(*other.m_spPalette);
}

NiPixelData::~NiPixelData()
{
    FreeBlock();
}

bool NiPixelData::AllocateBlock(uint32_t faceSize)
{
    FreeBlock();
    // Each face's share is padded to a multiple of four, so the tables after it start 4-byte
    // aligned; three faces of 83 bytes reserve 84 * 3 = 252 bytes.
    const size_t pixelBytes = size_t(RoundUp4(faceSize)) * m_uiFaces;
    // Widths and heights take one word per level and offsets levels + 1 words: 3 * levels + 1 in
    // all.
    const size_t tableBytes = sizeof(uint32_t) * (3 * size_t(m_uiMipmapLevels) + 1);
    uint8_t* block = static_cast<uint8_t*>(NiAlloc(pixelBytes + tableBytes));
    if (!block)
    {
        m_uiMipmapLevels = 0;
        return false;
    }
    m_pucPixels = block;
    // The tables lie end to end after the pixels in the same allocation, so FreeBlock releases
    // them together.
    m_puiWidth = reinterpret_cast<uint32_t*>(block + pixelBytes);
    m_puiHeight = m_puiWidth + m_uiMipmapLevels;
    m_puiOffsetInBytes = m_puiHeight + m_uiMipmapLevels;
    m_puiOffsetInBytes[m_uiMipmapLevels] = faceSize;
    return true;
}

void NiPixelData::FreeBlock()
{
    // Freeing m_pucPixels releases the tables too, so their pointers are cleared with it.
    NiFree(m_pucPixels);
    m_pucPixels = nullptr;
    m_puiWidth = m_puiHeight = m_puiOffsetInBytes = nullptr;
}

uint32_t NiPixelData::GetRowStride(uint32_t level) const
{
    const uint32_t w = GetWidth(level);
    // Row bytes are width times stride, or (width + 1) / 2 for 4-bit formats (width 5 gives 3);
    // compressed formats return 0.
    if (m_uiPixelStride)
        return w * m_uiPixelStride;
    if (m_kPixelFormat.GetBitsPerPixel() == 4)
        return (w + 1) / 2;
    return 0;
}

uint8_t* NiPixelData::GetPixels(uint32_t level, uint32_t face)
{
    // Out-of-range levels or faces give null. In the 4x4 RGBA32 example, face 1 level 2 starts at
    // 84 + 80 = 164.
    if (!m_pucPixels || level >= m_uiMipmapLevels || face >= m_uiFaces)
        return nullptr;
    return m_pucPixels + size_t(face) * GetFaceSizeInBytes() + m_puiOffsetInBytes[level];
}

const uint8_t* NiPixelData::GetPixels(uint32_t level, uint32_t face) const
{
    return const_cast<NiPixelData*>(this)->GetPixels(level, face);
}

bool NiPixelData::ValidateLevels(const NiPixelFormat& format, uint32_t levels,
                                 const uint32_t* widths, const uint32_t* heights,
                                 const uint32_t* offsets, uint32_t faces, uint64_t bytesAvailable)
{
    // Counts outside the engine limits fail before any table entry is read.
    if (faces < 1 || faces > MAX_FACES || levels < 1 || levels > MAX_LEVELS)
        return false;
    if (offsets[0] != 0)
        return false;
    for (uint32_t l = 0; l < levels; l++)
    {
        if (widths[l] < 1 || widths[l] > MAX_DIMENSION || heights[l] < 1 ||
            heights[l] > MAX_DIMENSION)
            return false;
        // The first test keeps the unsigned subtraction from wrapping; a level may be padded past
        // its computed size but never be shorter.
        if (offsets[l + 1] < offsets[l] ||
            offsets[l + 1] - offsets[l] < ComputeLevelSize(format, widths[l], heights[l]))
            return false;
    }
    // Multiplied in 64 bits so the total cannot wrap; it must stay below MAX_BLOCK_BYTES and
    // within the bytes left in the stream.
    const uint64_t total = uint64_t(offsets[levels]) * faces;
    return total < MAX_BLOCK_BYTES && total <= bytesAvailable;
}

// ---------------------------------------------------------------------------
// Byte swapping

bool NiPixelData::ByteSwap()
{
    uint32_t size = 0;
    // A 16-bit pixel is swapped as one 2-byte unit whatever its channels; otherwise all channels
    // must share one width of 16, 32 or 64 bits, so four 16-bit channels swap as four 2-byte
    // units.
    if (m_kPixelFormat.GetBitsPerPixel() == 16)
    {
        size = 16;
    }
    else
    {
        const uint32_t count = m_kPixelFormat.GetNumComponents();
        for (uint32_t i = 0; i < count; i++)
        {
            const uint32_t bits = m_kPixelFormat.GetChannel(i).m_ucBits;
            if (i > 0 && bits != size)
                return false;
            size = bits;
        }
        // Formats with 8-bit or mixed channel widths are refused, leaving data and flag unchanged.
        if (size != 16 && size != 32 && size != 64)
            return false;
    }
    const uint32_t bytes = size / 8;
    // Levels follow each other within a face, and faces each other, so the
    // component pattern runs through the whole pixel area; every level size
    // is a whole number of components.
    for (uint32_t f = 0; f < m_uiFaces; f++)
    {
        for (uint32_t l = 0; l < m_uiMipmapLevels; l++)
        {
            uint8_t* p = GetPixels(l, f);
            // Each level is reversed unit by unit; a 4x4 level of four 16-bit channels has 128
            // bytes, 64 units.
            const size_t n = GetSizeInBytes(l) / bytes;
            for (size_t i = 0; i < n; i++)
                std::reverse(p + i * bytes, p + (i + 1) * bytes);
        }
    }
    // The endianness flag flips only after every level is swapped, so a second call restores the
    // original bytes and flag.
    m_kPixelFormat.SetLittleEndian(!m_kPixelFormat.GetLittleEndian());
    return true;
}

// ---------------------------------------------------------------------------
// Block decoding

namespace
{
void DecodeColours(const uint8_t* block, bool allowTransparent, uint8_t colours[4][4])
{
    // The two endpoints are little-endian RGB565 values.
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    const uint32_t e[2] = {c0, c1};
    for (int i = 0; i < 2; i++)
    {
        // Each field moves to the top of a byte without filling the low bits: 0xF800 gives red
        // 248, and 0xFFFF gives 248, 252, 248.
        colours[i][0] = uint8_t((e[i] >> 8) & 0xF8);
        colours[i][1] = uint8_t((e[i] >> 3) & 0xFC);
        colours[i][2] = uint8_t((e[i] << 3) & 0xF8);
        colours[i][3] = 255;
    }
    for (int ch = 0; ch < 3; ch++)
    {
        const uint32_t a = colours[0][ch], b = colours[1][ch];
        // Four-colour mode with two-thirds blends applies when c0 > c1, and always for DXT3 and
        // DXT5, which pass allowTransparent false; otherwise entries 2 and 3 both take the
        // midpoint and entry 3 gets alpha 0.
        if (c0 > c1 || !allowTransparent)
        {
            // With red endpoints 248 and 0, entries 2 and 3 get 165 and 82.
            colours[2][ch] = uint8_t((2 * a + b) / 3);
            colours[3][ch] = uint8_t((a + 2 * b) / 3);
        }
        else
        {
            colours[2][ch] = colours[3][ch] = uint8_t((a + b) / 2);
        }
    }
    colours[2][3] = 255;
    colours[3][3] = (c0 > c1 || !allowTransparent) ? 255 : 0;
}

void DecodeBlock(uint32_t kind, const uint8_t* block, uint8_t out[16][4])
{
    // DXT3 and DXT5 blocks put 8 alpha bytes before the 8-byte colour block; a DXT1 block is the
    // colour block alone.
    const uint8_t* colourBlock = kind == NiPixelFormat::FORMAT_DXT1 ? block : block + 8;
    uint8_t colours[4][4];
    DecodeColours(colourBlock, kind == NiPixelFormat::FORMAT_DXT1, colours);
    // Sixteen 2-bit indices, texel 0 in the lowest bits, texels in row-major order over the 4x4
    // block.
    const uint32_t indices = uint32_t(colourBlock[4]) | uint32_t(colourBlock[5]) << 8 |
                             uint32_t(colourBlock[6]) << 16 | uint32_t(colourBlock[7]) << 24;
    for (int i = 0; i < 16; i++)
        std::memcpy(out[i], colours[(indices >> (2 * i)) & 3], 4);
    if (kind == NiPixelFormat::FORMAT_DXT3)
    {
        for (int i = 0; i < 16; i++)
        {
            // Texel i's 4-bit alpha sits in byte i / 2, low nibble first; times 17 maps 0..15 onto
            // 0..255, so 15 gives 255.
            const uint32_t v = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            out[i][3] = uint8_t(v * 17);
        }
    }
    else if (kind == NiPixelFormat::FORMAT_DXT5)
    {
        const uint32_t a0 = block[0], a1 = block[1];
        uint8_t alphas[8] = {uint8_t(a0), uint8_t(a1)};
        // a0 > a1 gives six interpolated steps between the endpoints (a0 = 255, a1 = 0 makes the
        // first 6 * 255 / 7 = 218); otherwise four steps plus fixed 0 and 255.
        if (a0 > a1)
        {
            for (uint32_t k = 1; k < 7; k++)
                alphas[k + 1] = uint8_t(((7 - k) * a0 + k * a1) / 7);
        }
        else
        {
            for (uint32_t k = 1; k < 5; k++)
                alphas[k + 1] = uint8_t(((5 - k) * a0 + k * a1) / 5);
            alphas[6] = 0;
            alphas[7] = 255;
        }
        uint64_t bits = 0;
        // Six bytes hold sixteen 3-bit alpha indices, texel 0 in the lowest bits.
        for (int i = 0; i < 6; i++)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; i++)
            out[i][3] = alphas[(bits >> (3 * i)) & 7];
    }
}
} // namespace

NiPixelData* NiPixelData::DecompressDXT(const NiPixelData& source)
{
    const uint32_t kind = source.m_kPixelFormat.GetFormat();
    // Only compressed sources with pixels are decoded, into a newly created RGBA32 object returned
    // to the caller.
    if (!source.m_kPixelFormat.IsCompressed() || !source.m_pucPixels)
        return nullptr;
    NiPixelData* dest =
        new NiPixelData(source.GetWidth(), source.GetHeight(), NiPixelFormat::RGBA32,
                        source.m_uiMipmapLevels, source.m_uiFaces);
    // The destination must have the source's level count for the per-level loops below, so a
    // mismatch or failed allocation deletes it and returns null.
    if (!dest->m_pucPixels || dest->m_uiMipmapLevels != source.m_uiMipmapLevels)
    {
        delete dest;
        return nullptr;
    }
    const uint32_t blockBytes = kind == NiPixelFormat::FORMAT_DXT1 ? 8 : 16;
    for (uint32_t f = 0; f < source.m_uiFaces; f++)
    {
        for (uint32_t l = 0; l < source.m_uiMipmapLevels; l++)
        {
            const uint32_t w = source.GetWidth(l), h = source.GetHeight(l);
            const uint8_t* src = source.GetPixels(l, f);
            const uint8_t* srcEnd = src + source.GetSizeInBytes(l);
            uint8_t* dst = dest->GetPixels(l, f);
            for (uint32_t by = 0; by < h; by += 4)
            {
                for (uint32_t bx = 0; bx < w; bx += 4, src += blockBytes)
                {
                    // A source level shorter than its blocks stops that row of blocks instead of
                    // reading past the level.
                    if (src + blockBytes > srcEnd)
                        break;
                    uint8_t pixels[16][4];
                    DecodeBlock(kind, src, pixels);
                    // Edge blocks are clipped: a 6-pixel-wide level copies 4 columns from its
                    // first block and 2 from its second.
                    const uint32_t rows = std::min(4u, h - by), cols = std::min(4u, w - bx);
                    for (uint32_t y = 0; y < rows; y++)
                        std::memcpy(dst + (size_t(by + y) * w + bx) * 4, pixels[y * 4], cols * 4);
                }
            }
        }
    }
    return dest;
}

// ---------------------------------------------------------------------------
// Scene files, cloning, equality, viewer strings

void NiPixelData::CopyMembers(NiPixelData* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    dest->m_kPixelFormat = m_kPixelFormat;
    dest->m_uiPixelStride = m_uiPixelStride;
    dest->m_uiMipmapLevels = m_uiMipmapLevels;
    dest->m_uiFaces = m_uiFaces;
    // The clone's block is sized from the counts just copied; without source pixels or on failure
    // it keeps no levels.
    if (m_pucPixels && dest->AllocateBlock(GetFaceSizeInBytes()))
    {
        std::memcpy(dest->m_puiWidth, m_puiWidth, sizeof(uint32_t) * m_uiMipmapLevels);
        std::memcpy(dest->m_puiHeight, m_puiHeight, sizeof(uint32_t) * m_uiMipmapLevels);
        std::memcpy(dest->m_puiOffsetInBytes, m_puiOffsetInBytes,
                    sizeof(uint32_t) * (m_uiMipmapLevels + 1));
        std::memcpy(dest->m_pucPixels, m_pucPixels, GetTotalSizeInBytes());
    }
    else
    {
        dest->m_uiMipmapLevels = 0;
    }
    // The clone shares the palette object instead of copying it.
    dest->m_spPalette = m_spPalette;
}

bool NiPixelData::LoadBinary(NiStream& stream)
{
    if (!NiObject::LoadBinary(stream))
        return false;
    // Read order: format, palette link, level count, stride, a width/height/offset triple per
    // level, the face size, then the face count when the file version is at least FACES_VERSION.
    m_kPixelFormat.LoadBinary(stream);
    // The palette's link ID is consumed here and resolved in LinkObject.
    stream.ReadLinkID();
    uint32_t levels = 0, stride = 0;
    stream.ReadRaw(&levels, 4, 4);
    stream.ReadRaw(&stride, 4, 4);
    // Checking the level count before the loop keeps the reads inside the fixed arrays, and
    // CanReadCount checks for 12 bytes per level.
    if (stream.GetLoadFailed() || levels < 1 || levels > MAX_LEVELS ||
        !stream.CanReadCount(levels, 12))
    {
        stream.SetLoadFailed("NiPixelData: bad mipmap level count");
        return false;
    }
    uint32_t widths[MAX_LEVELS], heights[MAX_LEVELS], offsets[MAX_LEVELS + 1];
    for (uint32_t l = 0; l < levels; l++)
    {
        stream.ReadRaw(&widths[l], 4, 4);
        stream.ReadRaw(&heights[l], 4, 4);
        stream.ReadRaw(&offsets[l], 4, 4);
    }
    stream.ReadRaw(&offsets[levels], 4, 4);
    uint32_t faces = 1;
    if (stream.GetFileVersion() >= FACES_VERSION)
        stream.ReadRaw(&faces, 4, 4);
    // The stored stride must match the one derived from the format and the tables must pass
    // ValidateLevels before anything is allocated.
    if (stream.GetLoadFailed() || stride != ComputePixelStride(m_kPixelFormat) ||
        !ValidateLevels(m_kPixelFormat, levels, widths, heights, offsets, faces,
                        stream.GetBytesRemaining()))
    {
        stream.SetLoadFailed("NiPixelData: level tables do not describe the pixels");
        return false;
    }
    m_uiPixelStride = stride;
    m_uiMipmapLevels = levels;
    m_uiFaces = faces;
    // Counts are set first because AllocateBlock sizes its tables from them.
    if (!AllocateBlock(offsets[levels]))
        return false;
    std::memcpy(m_puiWidth, widths, sizeof(uint32_t) * levels);
    std::memcpy(m_puiHeight, heights, sizeof(uint32_t) * levels);
    std::memcpy(m_puiOffsetInBytes, offsets, sizeof(uint32_t) * (levels + 1));
    // Faces are read back to back with no padding between them.
    stream.ReadRaw(m_pucPixels, size_t(offsets[levels]) * faces);
    return !stream.GetLoadFailed();
}

void NiPixelData::LinkObject(NiStream& stream)
{
    NiObject::LinkObject(stream);
    m_spPalette = stream.GetObjectFromLinkIDAs<NiPalette>();
}

bool NiPixelData::RegisterStreamables(NiStream& stream)
{
    if (!NiObject::RegisterStreamables(stream))
        return false;
    if (m_spPalette)
        m_spPalette->RegisterStreamables(stream);
    return true;
}

void NiPixelData::SaveBinary(NiStream& stream)
{
    NiObject::SaveBinary(stream);
    m_kPixelFormat.SaveBinary(stream);
    stream.SaveLinkID(m_spPalette);
    stream.WriteRaw(&m_uiMipmapLevels, 4, 4);
    stream.WriteRaw(&m_uiPixelStride, 4, 4);
    for (uint32_t l = 0; l < m_uiMipmapLevels; l++)
    {
        stream.WriteRaw(&m_puiWidth[l], 4, 4);
        stream.WriteRaw(&m_puiHeight[l], 4, 4);
        stream.WriteRaw(&m_puiOffsetInBytes[l], 4, 4);
    }
    // The face size goes where LoadBinary reads the final offset entry.
    const uint32_t faceSize = GetFaceSizeInBytes();
    stream.WriteRaw(&faceSize, 4, 4);
    stream.WriteRaw(&m_uiFaces, 4, 4);
    if (m_pucPixels)
        stream.WriteRaw(m_pucPixels, size_t(faceSize) * m_uiFaces);
}

bool NiPixelData::IsEqual(NiObject* object)
{
    if (!NiObject::IsEqual(object))
        return false;
    NiPixelData* other = static_cast<NiPixelData*>(object);
    if (m_kPixelFormat != other->m_kPixelFormat)
        return false;
    // A palette on this side must be matched by an equal palette on the other.
    if (m_spPalette && (!other->m_spPalette || !m_spPalette->IsEqual(other->m_spPalette)))
        return false;
    if (m_uiMipmapLevels != other->m_uiMipmapLevels || m_uiPixelStride != other->m_uiPixelStride ||
        m_uiFaces != other->m_uiFaces)
        return false;
    for (uint32_t l = 0; l < m_uiMipmapLevels; l++)
    {
        if (m_puiWidth[l] != other->m_puiWidth[l] || m_puiHeight[l] != other->m_puiHeight[l] ||
            m_puiOffsetInBytes[l] != other->m_puiOffsetInBytes[l])
            return false;
    }
    const uint32_t faceSize = GetFaceSizeInBytes();
    if (faceSize != other->GetFaceSizeInBytes())
        return false;
    return faceSize == 0 || std::memcmp(m_pucPixels, other->m_pucPixels, faceSize) == 0;
}

void NiPixelData::GetViewerStrings(NiViewerStringsArray* strings)
{
    NiObject::GetViewerStrings(strings);
    NiAddViewerString(strings, MakeViewerTitle(ms_RTTI.GetName()));
    NiAddViewerString(strings, MakeViewerStringUInt("Width", GetWidth()));
    NiAddViewerString(strings, MakeViewerStringUInt("Height", GetHeight()));
    NiAddViewerString(strings, MakeViewerStringUInt("m_uiMipmapLevels", m_uiMipmapLevels));
    NiAddViewerString(strings, MakeViewerStringUInt("m_uiFaces", m_uiFaces));
    NiAddViewerString(strings, MakeViewerStringUInt("TotalSizeInBytes", GetTotalSizeInBytes()));
    NiAddViewerString(strings, MakeViewerStringUInt("FaceSizeInBytes", GetFaceSizeInBytes()));
}
