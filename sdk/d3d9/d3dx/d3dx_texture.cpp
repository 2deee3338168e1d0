// Image files in memory made into textures: bitmaps, Targa images and DDS
// files are decoded here (every count, size and offset checked against the
// file) and copied level by level into managed textures.
#include <algorithm>
#include <cstring>

#include "sdk/d3d9/d3dx/d3dx9tex.h"

namespace d3d9
{
namespace
{

// Reads little-endian fields at checked offsets.
class FileBytes
{
public:
    // Decodes BMP, TGA and DDS files held in memory into a DecodedImage: its D3DXIMAGE_INFO, the
    // format for the texture, and one byte vector per mip level and face. A texture of the
    // matching resource type is then created in the managed pool, and each level is copied into it
    // under a lock. All header fields are read through FileBytes: Has checks a range without
    // overflow, and the U8, U16 and U32 readers return 0 outside the data. At checks nothing, so
    // callers test Has first. Bitmaps and Targa images are expanded to 32-bit pixels and given a
    // full 2x2-averaged mip chain by ChainFromPixels. DDS levels are copied as stored.
    FileBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    bool Has(size_t offset, size_t count) const
    {
        // Testing count against size - offset only after offset <= size means offset + count is
        // never computed, so it cannot wrap. Has(size, 0) is true.
        return offset <= size_ && count <= size_ - offset;
    }
    const uint8_t* At(size_t offset) const { return data_ + offset; }
    uint32_t U8(size_t offset) const { return Has(offset, 1) ? data_[offset] : 0; }
    uint32_t U16(size_t offset) const
    {
        return Has(offset, 2) ? uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 : 0;
    }
    uint32_t U32(size_t offset) const
    {
        // Little-endian. A range failure also reads as 0, so a field that may legitimately be 0
        // needs its own Has check.
        return Has(offset, 4) ? U16(offset) | U16(offset + 2) << 16 : 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Largest side of a decoded image; larger images are refused rather than
// allocated.
constexpr uint32_t kMaxImageSide = 16384;

UINT ChainLength(UINT width, UINT height, UINT depth = 1)
{
    // Counts levels down to 1x1 by halving the largest side: 256x64 gives 9 levels, and 5x3 gives
    // 3 (5, 2, 1).
    UINT largest = std::max(width, std::max(height, depth));
    UINT levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

UINT Half(UINT size, UINT level)
{
    // Side of a mip level, floored at 1. 100 at level 3 gives 12, and at level 7 the shift gives
    // 0, which becomes 1.
    return std::max(1u, size >> level);
}

// One channel of a masked pixel scaled to 8 bits (0 without a mask).
uint32_t MaskedChannel(uint32_t pixel, uint32_t mask)
{
    if (!mask)
        return 0;
    uint32_t shift = 0;
    // The field is treated as contiguous: shift is its lowest set bit and the popcount below is
    // its width. __builtin_popcount is a GCC and Clang builtin.
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t bits = uint32_t(__builtin_popcount(mask));
    const uint32_t value = (pixel & mask) >> shift;
    // Fields of 8 or more bits keep their top 8 bits, so a 10-bit 1023 becomes 255. Narrower
    // fields scale with rounding: a 5-bit 31 gives 255 and 1 gives 8.
    if (bits >= 8)
        return value >> (bits - 8);
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

uint32_t MaskedPixel(uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // With no alpha mask the pixel is opaque. The result is in A8R8G8B8 bit order.
    return (a ? MaskedChannel(pixel, a) : 0xFF) << 24 | MaskedChannel(pixel, r) << 16 |
           MaskedChannel(pixel, g) << 8 | MaskedChannel(pixel, b);
}

// A 32-bit image (top row first) with its mipmap chain made by averaging
// 2x2 blocks (a side of 1 keeps its single row or column).
void ChainFromPixels(std::vector<uint32_t> pixels, UINT width, UINT height, bool alpha,
                     d3dx::DecodedImage& image)
{
    image.textureFormat = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    image.info.MipLevels = ChainLength(width, height);
    image.levels.clear();
    UINT w = width, h = height;
    for (UINT level = 0; level < image.info.MipLevels; ++level)
    {
        // Each level is copied out before the next is built. The copy reads w*h*4 bytes, and
        // pixels holds exactly w*h entries at that point.
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        std::memcpy(bytes.data(), pixels.data(), bytes.size());
        image.levels.push_back(std::move(bytes));
        if (level + 1 == image.info.MipLevels)
            break;
        // Odd sides round down, and the min() clamps keep samples in range. A side of 1 samples
        // index 0 twice, and width 5 yields width 2 built from columns 0 to 3.
        const UINT nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        std::vector<uint32_t> next(size_t(nw) * nh);
        for (UINT y = 0; y < nh; ++y)
            for (UINT x = 0; x < nw; ++x)
            {
                const UINT x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const UINT y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                const uint32_t quad[4] = {pixels[size_t(y0) * w + x0], pixels[size_t(y0) * w + x1],
                                          pixels[size_t(y1) * w + x0], pixels[size_t(y1) * w + x1]};
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                {
                    // Every 8-bit channel, alpha included, is averaged on its own. Starting the
                    // sum at 2 rounds to nearest: 10, 11, 12 and 13 give (2+46)/4 = 12.
                    uint32_t sum = 2;
                    for (uint32_t p : quad)
                        sum += (p >> shift) & 0xFF;
                    out |= (sum / 4) << shift;
                }
                next[size_t(y) * nw + x] = out;
            }
        pixels = std::move(next);
        w = nw;
        h = nh;
    }
}

// ------------------------------------------------------------ bitmaps

bool DecodeBitmap(const FileBytes& file, d3dx::DecodedImage& image, bool infoOnly)
{
    // Needs the 14-byte file header plus a 40-byte info header, and the 'BM' signature.
    if (!file.Has(0, 54) || file.U8(0) != 'B' || file.U8(1) != 'M')
        return false;
    const uint32_t pixelOffset = file.U32(10);
    const uint32_t headerSize = file.U32(14);
    const int32_t width = int32_t(file.U32(18));
    const int32_t rawHeight = int32_t(file.U32(22));
    const uint32_t bits = file.U16(28);
    const uint32_t compression = file.U32(30);
    // The info header must be at least 40 bytes and lie inside the file, the width must be
    // positive, and the plane count at offset 26 must be 1. INT32_MIN is refused because negating
    // it overflows.
    if (headerSize < 40 || !file.Has(14, headerSize) || width <= 0 || rawHeight == 0 ||
        rawHeight == INT32_MIN || file.U16(26) != 1)
        return false;
    // A negative height means rows are stored top down. A positive one means the bottom row is
    // stored first.
    const bool topDown = rawHeight < 0;
    const uint32_t height = uint32_t(topDown ? -rawHeight : rawHeight);
    if (uint32_t(width) > kMaxImageSide || height > kMaxImageSide)
        return false;

    uint32_t r = 0, g = 0, b = 0, a = 0;
    bool alpha = false;
    switch (bits)
    {
    case 1:
    case 4:
    case 8:
        if (compression != 0)
            return false;
        image.info.Format = D3DFMT_P8;
        break;
    case 16:
    case 32:
        // Compression 3 takes the channel masks from the file, and 0 uses fixed 5-5-5 or 8-8-8
        // masks with no alpha. Any other compression is refused.
        if (compression == 3)
        {
            // Masks after a 40-byte header, or inside a longer one.
            const size_t at = 54;
            if (!file.Has(at, 12))
                return false;
            r = file.U32(at);
            g = file.U32(at + 4);
            b = file.U32(at + 8);
            // The alpha mask is read only when the info header is long enough to contain it: 14 +
            // 56 = 54 + 16.
            a = headerSize >= 56 ? file.U32(at + 12) : 0;
        }
        else if (compression == 0)
        {
            if (bits == 16)
                r = 0x7C00, g = 0x03E0, b = 0x001F;
            else
                r = 0xFF0000, g = 0xFF00, b = 0xFF;
        }
        else
            return false;
        alpha = a != 0;
        // This is the format reported for the file; a green mask of 0x07E0 means 5-6-5. The
        // texture format is set later by ChainFromPixels.
        if (bits == 16)
            image.info.Format =
                g == 0x07E0 ? D3DFMT_R5G6B5 : (alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5);
        else
            image.info.Format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        break;
    case 24:
        if (compression != 0)
            return false;
        image.info.Format = D3DFMT_R8G8B8;
        break;
    default: return false;
    }
    image.info.Width = uint32_t(width);
    image.info.Height = height;
    image.info.Depth = 1;
    image.info.MipLevels = 1;
    image.info.ResourceType = D3DRTYPE_TEXTURE;
    image.info.ImageFileFormat = D3DXIFF_BMP;

    // Rows are padded to 4 bytes. Three 24-bit pixels need 9 bytes, and (72+31)/32*4 gives 12.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // The whole pixel array is checked here, so the row loop below reads without further checks.
    if (!file.Has(pixelOffset, size_t(stride * height)))
        return false;
    if (infoOnly)
    {
        // Info-only calls report the mip count the texture will get, not the file's single level.
        image.info.MipLevels = ChainLength(image.info.Width, height);
        return true;
    }
    uint32_t palette[256] = {};
    if (bits <= 8)
    {
        // The colours-used field at offset 46 sizes the palette, with 0 meaning all 2^bits
        // entries. The entries follow the info header as blue, green, red and a spare byte, and
        // are made opaque. Indices past the stored entries read 0.
        const uint32_t entries = file.U32(46) ? file.U32(46) : (1u << bits);
        const size_t at = 14 + size_t(headerSize);
        if (entries > (1u << bits) || !file.Has(at, size_t(entries) * 4))
            return false;
        for (uint32_t i = 0; i < entries; ++i)
            palette[i] = 0xFF000000u | (file.U32(at + i * 4) & 0xFFFFFF);
    }
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
    {
        // Output row y comes from stored row y when the file is top-down, otherwise from row
        // height-1-y, so pixels ends up with the top row first.
        const uint8_t* row = file.At(pixelOffset + size_t(stride) * (topDown ? y : height - 1 - y));
        uint32_t* out = pixels.data() + size_t(y) * width;
        for (int32_t x = 0; x < width; ++x)
        {
            switch (bits)
            {
            // 1-bit pixels start at each byte's high bit, and 4-bit pixels at its high nibble.
            case 1: out[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: out[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
            case 8: out[x] = palette[row[x]]; break;
            case 16:
                out[x] = MaskedPixel(uint32_t(row[2 * x]) | row[2 * x + 1] << 8, r, g, b, a);
                break;
            case 24:
                // 24-bit pixels are stored as blue, green, red.
                out[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 |
                         uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
                break;
            default:
                out[x] =
                    MaskedPixel(uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 |
                                    uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 3]) << 24,
                                r, g, b, a);
                break;
            }
        }
    }
    ChainFromPixels(std::move(pixels), image.info.Width, height, alpha, image);
    return true;
}

// ------------------------------------------------------------ Targa

uint32_t TargaColour(const uint8_t* p, uint32_t bits, bool alpha)
{
    // 8-bit grey is copied into red, green and blue by the multiply by 0x010101. 16-bit values are
    // 5-5-5, and 32-bit values are stored as blue, green, red, alpha.
    switch (bits)
    {
    case 8: return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
    case 15:
    case 16:
    {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        const uint32_t rgb = MaskedPixel(v, 0x7C00, 0x03E0, 0x001F, 0) & 0xFFFFFF;
        // When alpha is wanted, bit 15 clear gives a fully transparent pixel and set gives an
        // opaque one. Without alpha every pixel is opaque.
        return rgb | ((!alpha || (v & 0x8000)) ? 0xFF000000u : 0);
    }
    case 24: return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    default:
        return (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u) | uint32_t(p[2]) << 16 |
               uint32_t(p[1]) << 8 | p[0];
    }
}

bool DecodeTarga(const FileBytes& file, d3dx::DecodedImage& image, bool infoOnly)
{
    if (!file.Has(0, 18))
        return false;
    const uint32_t idLength = file.U8(0);
    const uint32_t mapType = file.U8(1);
    const uint32_t type = file.U8(2);
    const uint32_t mapFirst = file.U16(3);
    const uint32_t mapLength = file.U16(5);
    const uint32_t mapBits = file.U8(7);
    const uint32_t width = file.U16(12);
    const uint32_t height = file.U16(14);
    const uint32_t bits = file.U8(16);
    const uint32_t descriptor = file.U8(17);
    // Types 9 to 11 are the run-length forms of 1 to 3: colour-mapped, true-colour and greyscale.
    // Every other type, 0 included, fails the check below.
    const bool rle = type >= 9;
    const uint32_t kind = rle ? type - 8 : type;
    if (width == 0 || height == 0 || mapType > 1 || (kind != 1 && kind != 2 && kind != 3) ||
        (rle && type > 11))
        return false;
    // The descriptor's low four bits count alpha bits. Alpha is used only for 16- and 32-bit
    // colours that declare some.
    const uint32_t alphaBits = descriptor & 0xF;
    bool alpha = false;
    switch (kind)
    {
    case 1:
        // A colour-mapped image needs a colour map and 8- or 16-bit indices. The reported file
        // format is P8 either way.
        if (mapType != 1 || (bits != 8 && bits != 16) ||
            (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
            return false;
        image.info.Format = D3DFMT_P8;
        alpha = (mapBits == 32 || mapBits == 16) && alphaBits != 0;
        break;
    case 2:
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return false;
        alpha = (bits == 32 || bits == 16) && alphaBits != 0;
        image.info.Format = bits == 24   ? D3DFMT_R8G8B8
                            : bits == 32 ? (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
                                         : (alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5);
        break;
    default:
        if (bits != 8)
            return false;
        image.info.Format = D3DFMT_L8;
        break;
    }
    image.info.Width = width;
    image.info.Height = height;
    image.info.Depth = 1;
    // The full chain that ChainFromPixels will build.
    image.info.MipLevels = ChainLength(width, height);
    image.info.ResourceType = D3DRTYPE_TEXTURE;
    image.info.ImageFileFormat = D3DXIFF_TGA;

    // The colour map follows the 18-byte header and the idLength bytes of image id. A 15-bit entry
    // takes 2 bytes.
    const uint32_t mapEntryBytes = (mapBits + 7) / 8;
    const size_t mapAt = 18 + idLength;
    const size_t mapBytes = mapType ? size_t(mapLength) * mapEntryBytes : 0;
    const size_t pixelAt = mapAt + mapBytes;
    const uint32_t pixelBytes = (bits + 7) / 8;
    const size_t count = size_t(width) * height;
    if (!file.Has(mapAt, mapBytes) || pixelAt > file.Size())
        return false;
    // Uncompressed data must be whole; a run packet of at least two bytes
    // gives at most 128 pixels.
    if (!rle && !file.Has(pixelAt, count * pixelBytes))
        return false;
    // Bounds count before allocating: 100 bytes of run data can describe at most 6400 pixels.
    if (rle && count > (file.Size() - pixelAt) * 64)
        return false;
    // Run-length data is only known whole once decoded.
    if (infoOnly && !rle)
        return true;

    std::vector<uint32_t> palette;
    if (kind == 1)
        for (uint32_t i = 0; i < mapLength; ++i)
            palette.push_back(
                TargaColour(file.At(mapAt + size_t(i) * mapEntryBytes), mapBits, alpha));
    // Converts one stored pixel. For colour-mapped images the index is offset by mapFirst and must
    // land inside the palette, or decoding fails.
    auto Colour = [&](const uint8_t* p, uint32_t& out) -> bool
    {
        if (kind != 1)
        {
            out = TargaColour(p, bits, alpha);
            return true;
        }
        const uint32_t index = (bits == 8 ? p[0] : uint32_t(p[0]) | uint32_t(p[1]) << 8);
        if (index < mapFirst || index - mapFirst >= palette.size())
            return false;
        out = palette[index - mapFirst];
        return true;
    };

    std::vector<uint32_t> stored(count);
    size_t at = pixelAt;
    for (size_t i = 0; i < count;)
    {
        if (!rle)
        {
            // No range check is needed here, because the whole uncompressed array was checked
            // above.
            if (!Colour(file.At(at), stored[i]))
                return false;
            at += pixelBytes;
            ++i;
            continue;
        }
        if (!file.Has(at, 1))
            return false;
        // A set high bit means one colour repeated; otherwise raw pixels follow. The low 7 bits
        // plus 1 give 1 to 128 pixels, clipped to the pixels still missing, so an overlong packet
        // never writes past count.
        const uint32_t header = file.U8(at++);
        const size_t run = std::min<size_t>((header & 0x7F) + 1, count - i);
        if (header & 0x80)
        {
            uint32_t colour = 0;
            if (!file.Has(at, pixelBytes) || !Colour(file.At(at), colour))
                return false;
            at += pixelBytes;
            std::fill_n(stored.begin() + ptrdiff_t(i), run, colour);
        }
        else
        {
            // A raw packet is range-checked as a whole before any of its pixels is read.
            if (!file.Has(at, run * pixelBytes))
                return false;
            for (size_t k = 0; k < run; ++k, at += pixelBytes)
                if (!Colour(file.At(at), stored[i + k]))
                    return false;
        }
        i += run;
    }
    // Rows are stored bottom up unless the descriptor says top down, and
    // right to left when it says so.
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    std::vector<uint32_t> pixels(count);
    // Reorders to top row first, left to right. With bottom-up storage, output row 0 takes stored
    // row height-1, and the right-to-left bit mirrors x the same way.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = stored[size_t(topDown ? y : height - 1 - y) * width +
                                                   (rightToLeft ? width - 1 - x : x)];
    ChainFromPixels(std::move(pixels), width, height, alpha, image);
    return true;
}

// ------------------------------------------------------------ DDS

struct DdsFormat
{
    D3DFORMAT format;
    UINT bits;       // per pixel (0 for block formats)
    UINT blockBytes; // per 4x4 block
};

// DXT2 and DXT4 load as DXT3 and DXT5, which have the same block sizes. code is compared with
// D3DFORMAT values, so four-character codes and numeric format numbers are both recognized.
// Anything else gives UNKNOWN.
DdsFormat DdsFourCC(uint32_t code)
{
    switch (code)
    {
    case D3DFMT_DXT1: return {D3DFMT_DXT1, 0, 8};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return {D3DFMT_DXT3, 0, 16};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {D3DFMT_DXT5, 0, 16};
    case D3DFMT_R16F: return {D3DFMT_R16F, 16, 0};
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return {code, 32, 0};
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16: return {code, 64, 0};
    case D3DFMT_A32B32G32R32F: return {code, 128, 0};
    case D3DFMT_CxV8U8: return {code, 16, 0};
    default: return {D3DFMT_UNKNOWN, 0, 0};
    }
}

DdsFormat DdsMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kLuminance = 0x20000,
                       kBumpLuminance = 0x40000, kBump = 0x80000;
    // Without the alpha-pixels flag the alpha mask is dropped before matching, so only the rows
    // without alpha can match.
    if (!(flags & kAlphaPixels))
        a = 0;
    struct Row
    {
        uint32_t bits, r, g, b, a;
        D3DFORMAT format;
        uint32_t kind; // 0 colour, 1 luminance, 2 alpha only, 3 bump, 4 bump with luminance
    };
    static const Row kRows[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8, 0},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8, 0},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8, 0},
        {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8, 0},
        {32, 0xFFFF, 0xFFFF0000, 0, 0, D3DFMT_G16R16, 0},
        {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, D3DFMT_A2R10G10B10, 0},
        {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, D3DFMT_A2B10G10R10, 0},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8, 0},
        {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5, 0},
        {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5, 0},
        {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5, 0},
        {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4, 0},
        {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4, 0},
        {8, 0xE0, 0x1C, 0x3, 0, D3DFMT_R3G3B2, 0},
        {16, 0xFF, 0, 0, 0xFF00, D3DFMT_A8L8, 1},
        {8, 0xFF, 0, 0, 0, D3DFMT_L8, 1},
        {8, 0xF, 0, 0, 0xF0, D3DFMT_A4L4, 1},
        {16, 0xFFFF, 0, 0, 0, D3DFMT_L16, 1},
        {8, 0, 0, 0, 0xFF, D3DFMT_A8, 2},
        {16, 0xFF, 0xFF00, 0, 0, D3DFMT_V8U8, 3},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_Q8W8V8U8, 3},
        {32, 0xFFFF, 0xFFFF0000, 0, 0, D3DFMT_V16U16, 3},
        {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, D3DFMT_A2W10V10U10, 3},
        {16, 0x1F, 0x3E0, 0xFC00, 0, D3DFMT_L6V5U5, 4},
        {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8L8V8U8, 4},
    };
    // The first flag found in this order decides the kind: bump, bump with luminance, luminance,
    // alpha only, else colour.
    const uint32_t kind = (flags & kBump)            ? 3
                          : (flags & kBumpLuminance) ? 4
                          : (flags & kLuminance)     ? 1
                          : (flags & kAlphaOnly)     ? 2
                                                     : 0;
    if (kind == 2)
        a = r ? r : a; // some writers put the alpha mask first
    for (const Row& row : kRows)
    {
        if (row.kind != kind || row.bits != bits)
            continue;
        // A row must share the kind and bit count. Alpha-only rows then compare just the alpha
        // mask, bump rows ignore alpha, and the rest compare all four masks. For example, 16 bits
        // with 0xF800, 0x7E0, 0x1F and no alpha give R5G6B5.
        if (kind == 2 ? row.a == a
                      : (row.r == r && row.g == g && row.b == b && (kind == 3 ? true : row.a == a)))
            return {row.format, bits, 0};
    }
    return {D3DFMT_UNKNOWN, 0, 0};
}

bool DecodeDds(const FileBytes& file, d3dx::DecodedImage& image, bool infoOnly)
{
    constexpr uint32_t kFlagDepth = 0x800000, kFlagMipCount = 0x20000, kFourCC = 0x4, kCube = 0x200,
                       kAllFaces = 0xFC00, kVolume = 0x200000;
    // The 4-byte magic and the 124-byte header fill 128 bytes, which is where the data starts.
    if (!file.Has(0, 128) || std::memcmp(file.At(0), "DDS ", 4) != 0 || file.U32(4) != 124)
        return false;
    const uint32_t flags = file.U32(8);
    const uint32_t height = file.U32(12);
    const uint32_t width = file.U32(16);
    const uint32_t depthField = file.U32(24);
    const uint32_t mipField = file.U32(28);
    const uint32_t pfFlags = file.U32(80);
    const uint32_t caps2 = file.U32(112);
    // With the four-character-code flag set, the code at offset 84 names the format. Otherwise the
    // bit count at 88 and the red, green, blue and alpha masks at 92 to 104 are matched.
    const DdsFormat format = (pfFlags & kFourCC)
                                 ? DdsFourCC(file.U32(84))
                                 : DdsMasks(pfFlags, file.U32(88), file.U32(92), file.U32(96),
                                            file.U32(100), file.U32(104));
    if (format.format == D3DFMT_UNKNOWN || width == 0 || height == 0 || width > kMaxImageSide ||
        height > kMaxImageSide)
        return false;
    const bool cube = (caps2 & kCube) != 0;
    // The cube flag wins over volume. A volume also needs the depth flag and more than one slice;
    // otherwise the file loads as a 2D texture.
    const bool volume = !cube && (caps2 & kVolume) && (flags & kFlagDepth) && depthField > 1;
    // A cube file must hold all six faces and be square.
    if (cube && ((caps2 & kAllFaces) != kAllFaces || width != height))
        return false;
    const UINT depth = volume ? depthField : 1;
    if (depth > kMaxImageSide)
        return false;
    // Without the mip-count flag, or with a count of 0, one level is read. More levels than the
    // full chain for the largest side is an error.
    UINT levels = (flags & kFlagMipCount) && mipField ? mipField : 1;
    if (levels > ChainLength(width, height, depth))
        return false;
    image.info.Width = width;
    image.info.Height = height;
    image.info.Depth = depth;
    image.info.MipLevels = levels;
    image.info.Format = format.format;
    image.info.ResourceType =
        cube ? D3DRTYPE_CUBETEXTURE : (volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE);
    image.info.ImageFileFormat = D3DXIFF_DDS;
    // R8G8B8 data is widened to X8R8G8B8 below, so the texture uses the 32-bit format.
    image.textureFormat = format.format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : format.format;
    image.faces = cube ? 6 : 1;

    size_t at = 128;
    image.levels.clear();
    // The data is face-major: all levels of face 0, then all levels of face 1, and so on. The cube
    // loader's face*MipLevels+level index relies on this order.
    for (UINT face = 0; face < image.faces; ++face)
        for (UINT level = 0; level < levels; ++level)
        {
            const uint64_t w = Half(width, level), h = Half(height, level), d = Half(depth, level);
            // Block formats count whole 4x4 blocks, so a 10x6 DXT1 level is 3*2 blocks of 8 bytes,
            // 48 bytes. Other formats take w*h*d*bits/8. The 64-bit arithmetic keeps large sizes
            // from wrapping before the Has check.
            const uint64_t bytes = format.blockBytes
                                       ? (w + 3) / 4 * ((h + 3) / 4) * format.blockBytes * d
                                       : w * h * d * format.bits / 8;
            if (!file.Has(at, size_t(bytes)))
                return false;
            // Info-only calls still walk every level, so a file too short for its declared levels
            // is refused.
            if (!infoOnly)
            {
                std::vector<uint8_t> level(file.At(at), file.At(at) + bytes);
                if (format.format == D3DFMT_R8G8B8)
                {
                    // 24-bit pixels widened to X8R8G8B8.
                    std::vector<uint8_t> wide(size_t(w * h * d) * 4, 0xFF);
                    // Each 3-byte pixel is copied unchanged ahead of a fourth byte left at 0xFF.
                    for (size_t i = 0; i < size_t(w * h * d); ++i)
                        std::memcpy(&wide[i * 4], &level[i * 3], 3);
                    level = std::move(wide);
                }
                image.levels.push_back(std::move(level));
            }
            at += size_t(bytes);
        }
    return true;
}

// Bytes of one row (of blocks for DXT formats) of a decoded level.
UINT DecodedRowBytes(D3DFORMAT format, UINT width, UINT* rows, UINT height)
{
    // Block formats return the bytes in one row of 4x4 blocks and set rows to the block-row count,
    // so a DXT5 level of width 10 gives 3*16 = 48 bytes per row over (height+3)/4 rows.
    const DdsFormat block = DdsFourCC(format);
    if (block.blockBytes)
    {
        *rows = (height + 3) / 4;
        return (width + 3) / 4 * block.blockBytes;
    }
    *rows = height;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return width * 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8: return width * 2;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16: return width * 8;
    case D3DFMT_A32B32G32R32F: return width * 16;
    // Formats not listed are taken as one byte per pixel.
    default: return width;
    }
}

// Copies a decoded level into locked rows.
void CopyDecodedRows(const std::vector<uint8_t>& level, D3DFORMAT format, UINT width, UINT height,
                     UINT slices, uint8_t* out, size_t pitch, size_t slicePitch)
{
    UINT rows = 0;
    const size_t rowBytes = DecodedRowBytes(format, width, &rows, height);
    for (UINT s = 0; s < slices; ++s)
        for (UINT y = 0; y < rows; ++y)
        {
            const size_t from = (size_t(s) * rows + y) * rowBytes;
            // Copying stops quietly when the level holds fewer bytes than the rows need.
            if (from + rowBytes > level.size())
                return;
            // At most one pitch is written per row. Rows advance by pitch and volume slices by
            // slicePitch.
            std::memcpy(out + s * slicePitch + y * pitch, level.data() + from,
                        std::min(rowBytes, pitch));
        }
}

HRESULT DecodeFor(const void* data, UINT size, D3DRESOURCETYPE kind, d3dx::DecodedImage& image)
{
    if (!data || !size)
        return D3DERR_INVALIDCALL;
    if (!d3dx::DecodeImageFile(static_cast<const uint8_t*>(data), size, image))
        return D3DXERR_INVALIDDATA;
    // An image of another resource type, such as a cube DDS passed to the 2D loader, is refused as
    // invalid data.
    return image.info.ResourceType == kind ? D3D_OK : D3DXERR_INVALIDDATA;
}

} // namespace

bool d3dx::DecodeImageFile(const uint8_t* data, size_t size, DecodedImage& image, bool infoOnly)
{
    // Reset first, so a failed decode leaves nothing from an earlier call.
    image = DecodedImage{};
    if (!data)
        return false;
    const FileBytes file(data, size);
    // DDS and bitmap files are recognized by their signatures before falling back to Targa.
    if (file.Has(0, 4) && std::memcmp(data, "DDS ", 4) == 0)
        return DecodeDds(file, image, infoOnly);
    if (file.Has(0, 2) && data[0] == 'B' && data[1] == 'M')
        return DecodeBitmap(file, image, infoOnly);
    // Targa files have no signature: the header must make sense.
    return DecodeTarga(file, image, infoOnly);
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    if (!data || !size || !info)
        return D3DERR_INVALIDCALL;
    d3dx::DecodedImage image;
    // Decodes in info-only mode, so bitmap and uncompressed Targa pixels are not expanded. DDS
    // level sizes and Targa run-length data are still walked.
    if (!d3dx::DecodeImageFile(static_cast<const uint8_t*>(data), size, image, true))
        return D3DXERR_INVALIDDATA;
    *info = image.info;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    d3dx::DecodedImage image;
    HRESULT result = DecodeFor(data, size, D3DRTYPE_TEXTURE, image);
    if (result != D3D_OK)
        return result;
    IDirect3DTexture9* made = nullptr;
    // Created with usage 0 in the managed pool, at the decoded size, level count and
    // textureFormat.
    result = device->CreateTexture(image.info.Width, image.info.Height, image.info.MipLevels, 0,
                                   image.textureFormat, D3DPOOL_MANAGED, &made, nullptr);
    if (result != D3D_OK)
        return result;
    for (UINT level = 0; level < image.info.MipLevels; ++level)
    {
        D3DLOCKED_RECT locked{};
        result = made->LockRect(level, &locked, nullptr, 0);
        if (result != D3D_OK)
        {
            // A failed lock releases the new texture, so the caller never receives a partly filled
            // one.
            made->Release();
            return result;
        }
        // Level sizes come from Half, the same sizes the decoders produced.
        CopyDecodedRows(image.levels[level], image.textureFormat, Half(image.info.Width, level),
                        Half(image.info.Height, level), 1, static_cast<uint8_t*>(locked.pBits),
                        size_t(locked.Pitch), 0);
        made->UnlockRect(level);
    }
    *texture = made;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                              IDirect3DCubeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    d3dx::DecodedImage image;
    HRESULT result = DecodeFor(data, size, D3DRTYPE_CUBETEXTURE, image);
    if (result != D3D_OK)
        return result;
    IDirect3DCubeTexture9* made = nullptr;
    // DecodeDds only accepts square cube files, so the width is the edge length.
    result = device->CreateCubeTexture(image.info.Width, image.info.MipLevels, 0,
                                       image.textureFormat, D3DPOOL_MANAGED, &made, nullptr);
    if (result != D3D_OK)
        return result;
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < image.info.MipLevels; ++level)
        {
            D3DLOCKED_RECT locked{};
            result = made->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, 0);
            if (result != D3D_OK)
            {
                made->Release();
                return result;
            }
            // Face f's levels start at f*MipLevels. The row count uses the width because faces are
            // square.
            CopyDecodedRows(image.levels[face * image.info.MipLevels + level], image.textureFormat,
                            Half(image.info.Width, level), Half(image.info.Width, level), 1,
                            static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), 0);
            made->UnlockRect(D3DCUBEMAP_FACES(face), level);
        }
    *texture = made;
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data,
                                                UINT size, IDirect3DVolumeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    d3dx::DecodedImage image;
    HRESULT result = DecodeFor(data, size, D3DRTYPE_VOLUMETEXTURE, image);
    if (result != D3D_OK)
        return result;
    IDirect3DVolumeTexture9* made = nullptr;
    result = device->CreateVolumeTexture(image.info.Width, image.info.Height, image.info.Depth,
                                         image.info.MipLevels, 0, image.textureFormat,
                                         D3DPOOL_MANAGED, &made, nullptr);
    if (result != D3D_OK)
        return result;
    for (UINT level = 0; level < image.info.MipLevels; ++level)
    {
        D3DLOCKED_BOX locked{};
        result = made->LockBox(level, &locked, nullptr, 0);
        if (result != D3D_OK)
        {
            made->Release();
            return result;
        }
        // Each level is copied slice by slice, using the box's row and slice pitches.
        CopyDecodedRows(image.levels[level], image.textureFormat, Half(image.info.Width, level),
                        Half(image.info.Height, level), Half(image.info.Depth, level),
                        static_cast<uint8_t*>(locked.pBits), size_t(locked.RowPitch),
                        size_t(locked.SlicePitch));
        made->UnlockBox(level);
    }
    *texture = made;
    return D3D_OK;
}

} // namespace d3d9
