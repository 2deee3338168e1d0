/*
 * Maps each D3D format to a Vulkan format, its texel size, and a swizzle that fills the channels
 * the D3D format lacks. Formats with no direct Vulkan match are marked expanded and stored as
 * BGRA8. Expand turns their texels into that layout on the CPU row by row, and DXT data goes
 * through DecodeBlock, which decodes one 4×4 block into 16 BGRA texels. The packed depth-stencil
 * formats all map to the depth-stencil format the caller passes in.
 */
#include "sdk/d3d9/vulkan/vk_formats.h"

#include <algorithm>
#include <cstring>

namespace d3d9::vk
{
namespace
{

// These are short names for the swizzle components used in the format table.
constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R;
constexpr VkComponentSwizzle G = VK_COMPONENT_SWIZZLE_G;
constexpr VkComponentSwizzle B = VK_COMPONENT_SWIZZLE_B;
constexpr VkComponentSwizzle A = VK_COMPONENT_SWIZZLE_A;
constexpr VkComponentSwizzle ONE = VK_COMPONENT_SWIZZLE_ONE;
constexpr VkComponentSwizzle ZERO = VK_COMPONENT_SWIZZLE_ZERO;

// n-bit unsigned value to 8 bits by repeating its bits, as the GPU widens
// the packed formats it samples itself.
uint8_t Widen(uint32_t value, uint32_t bits)
{
    // The bits are repeated until at least 8 are filled, then the excess low bits are shifted off.
    // For 5-bit 16, 10000 becomes 1000010000 and is shifted right by 2 to give 132. For 31 the
    // result is 255.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += int(bits))
        out = (out << bits) | value;
    return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

void Put(uint8_t* out, uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    // The bytes are written in B, G, R, A order, the memory order of B8G8R8A8.
    out[0] = uint8_t(b);
    out[1] = uint8_t(g);
    out[2] = uint8_t(r);
    out[3] = uint8_t(a);
}

// The four colours of a DXT colour block (opaque mode when `fourColours`).
void BlockColours(const uint8_t* block, bool fourColours, uint8_t colours[4][4])
{
    // The two endpoints are little-endian 5:6:5 values, with red in the top bits.
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    int rgb[2][3];
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t c = i ? c1 : c0;
        rgb[i][0] = Widen((c >> 11) & 31, 5);
        rgb[i][1] = Widen((c >> 5) & 63, 6);
        rgb[i][2] = Widen(c & 31, 5);
    }
    for (int k = 0; k < 3; ++k)
    {
        colours[0][k] = uint8_t(rgb[0][k]);
        colours[1][k] = uint8_t(rgb[1][k]);
        // In four-colour mode the middle entries sit at 1/3 and 2/3, rounded. For example, red 255
        // to 0 gives 170 and 85.
        if (fourColours || c0 > c1)
        {
            colours[2][k] = uint8_t((2 * rgb[0][k] + rgb[1][k] + 1) / 3);
            colours[3][k] = uint8_t((rgb[0][k] + 2 * rgb[1][k] + 1) / 3);
        }
        else
        {
            // Three-colour mode uses the midpoint, and its fourth entry is transparent black.
            colours[2][k] = uint8_t((rgb[0][k] + rgb[1][k]) / 2);
            colours[3][k] = 0;
        }
    }
    for (int i = 0; i < 4; ++i)
        colours[i][3] = 255;
    if (!fourColours && c0 <= c1)
        colours[3][3] = 0;
}

} // namespace

FormatInfo Describe(D3DFORMAT format, VkFormat depthStencilFormat)
{
    FormatInfo f;
    // The default swizzle is all zero, which is identity for each component.
    auto set = [&](VkFormat vk, uint32_t bytes, VkComponentMapping swizzle = {})
    {
        f.format = vk;
        f.texelBytes = bytes;
        f.swizzle = swizzle;
    };
    switch (format)
    {
    case D3DFMT_A8R8G8B8: set(VK_FORMAT_B8G8R8A8_UNORM, 4); break;
    // An X format reads its unused byte as alpha one.
    case D3DFMT_X8R8G8B8: set(VK_FORMAT_B8G8R8A8_UNORM, 4, {R, G, B, ONE}); break;
    case D3DFMT_A8B8G8R8: set(VK_FORMAT_R8G8B8A8_UNORM, 4); break;
    case D3DFMT_X8B8G8R8: set(VK_FORMAT_R8G8B8A8_UNORM, 4, {R, G, B, ONE}); break;
    case D3DFMT_R5G6B5: set(VK_FORMAT_R5G6B5_UNORM_PACK16, 2); break;
    case D3DFMT_A1R5G5B5: set(VK_FORMAT_A1R5G5B5_UNORM_PACK16, 2); break;
    case D3DFMT_X1R5G5B5: set(VK_FORMAT_A1R5G5B5_UNORM_PACK16, 2, {R, G, B, ONE}); break;
    case D3DFMT_A2R10G10B10: set(VK_FORMAT_A2R10G10B10_UNORM_PACK32, 4); break;
    case D3DFMT_A2B10G10R10: set(VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4); break;
    // One- and two-channel formats read their missing channels as one.
    case D3DFMT_G16R16: set(VK_FORMAT_R16G16_UNORM, 4, {R, G, ONE, ONE}); break;
    case D3DFMT_A16B16G16R16: set(VK_FORMAT_R16G16B16A16_UNORM, 8); break;
    case D3DFMT_L8: set(VK_FORMAT_R8_UNORM, 1, {R, R, R, ONE}); break;
    case D3DFMT_A8: set(VK_FORMAT_R8_UNORM, 1, {ZERO, ZERO, ZERO, R}); break;
    case D3DFMT_A8L8: set(VK_FORMAT_R8G8_UNORM, 2, {R, R, R, G}); break;
    case D3DFMT_L16: set(VK_FORMAT_R16_UNORM, 2, {R, R, R, ONE}); break;
    case D3DFMT_R16F: set(VK_FORMAT_R16_SFLOAT, 2, {R, ONE, ONE, ONE}); break;
    case D3DFMT_G16R16F: set(VK_FORMAT_R16G16_SFLOAT, 4, {R, G, ONE, ONE}); break;
    case D3DFMT_A16B16G16R16F: set(VK_FORMAT_R16G16B16A16_SFLOAT, 8); break;
    case D3DFMT_R32F: set(VK_FORMAT_R32_SFLOAT, 4, {R, ONE, ONE, ONE}); break;
    case D3DFMT_G32R32F: set(VK_FORMAT_R32G32_SFLOAT, 8, {R, G, ONE, ONE}); break;
    case D3DFMT_A32B32G32R32F: set(VK_FORMAT_R32G32B32A32_SFLOAT, 16); break;
    case D3DFMT_R8G8B8:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A4L4:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        set(VK_FORMAT_B8G8R8A8_UNORM, 4);
        // These formats have no direct Vulkan match and are stored as 4-byte BGRA after Expand.
        f.expanded = true;
        break;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        set(VK_FORMAT_D16_UNORM, 2);
        f.depth = true;
        break;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
        set(VK_FORMAT_D32_SFLOAT, 4);
        f.depth = true;
        break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
    case D3DFMT_D15S1:
        set(depthStencilFormat, 4);
        f.depth = true;
        f.stencil = true;
        break;
    default: break;
    }
    return f;
}

void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint8_t out[64])
{
    const bool dxt1 = format == D3DFMT_DXT1;
    // DXT1 is 8 bytes of colour only. The other DXT formats put 8 bytes of alpha before the colour
    // half.
    const uint8_t* colourBlock = dxt1 ? block : block + 8;
    uint8_t colours[4][4];
    BlockColours(colourBlock, !dxt1, colours);
    // The indices are 2 bits per texel, row-major, starting from the lowest bits.
    const uint32_t indices = uint32_t(colourBlock[4]) | uint32_t(colourBlock[5]) << 8 |
                             uint32_t(colourBlock[6]) << 16 | uint32_t(colourBlock[7]) << 24;
    uint8_t alphas[16];
    if (format == D3DFMT_DXT3 || format == D3DFMT_DXT2)
        for (int i = 0; i < 16; ++i)
            alphas[i] = Widen((block[i / 2] >> ((i & 1) * 4)) & 15, 4);
    else if (format == D3DFMT_DXT5 || format == D3DFMT_DXT4)
    {
        const int a0 = block[0], a1 = block[1];
        int table[8] = {a0, a1};
        // Eight-entry mode interpolates six values. For example, 255 and 0 give (6·255 + 3)/7 =
        // 219 as the first. This loop writes zeros when a0 ≤ a1, and the six-entry branch below
        // then overwrites them.
        for (int i = 1; i < 7; ++i)
            table[i + 1] = a0 > a1 ? ((7 - i) * a0 + i * a1 + 3) / 7 : 0;
        if (a0 <= a1)
        {
            for (int i = 1; i < 5; ++i)
                table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // The 48 index bits are 3 per texel, low bits first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            alphas[i] = uint8_t(table[(bits >> (3 * i)) & 7]);
    }
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t* c = colours[(indices >> (2 * i)) & 3];
        // The colour entries are R, G, B, so they are reversed into BGRA. DXT1 takes its alpha
        // from the colour table.
        Put(out + i * 4, c[2], c[1], c[0], dxt1 ? c[3] : alphas[i]);
    }
}

void Expand(D3DFORMAT format, const uint8_t* source, uint32_t pitch, uint32_t width,
            uint32_t height, uint8_t* out)
{
    // The output is tightly packed at width × 4 bytes per row, and pitch is the source stride.
    const size_t outPitch = size_t(width) * 4;
    if (IsBlockFormat(format))
    {
        const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
        uint8_t texels[64];
        // For block formats, pitch is the stride of one row of blocks. Edge blocks copy only the
        // texels inside the image; a width of 6 reads two block columns and keeps x 0..1 of the
        // second.
        for (uint32_t by = 0; by < (height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
            {
                DecodeBlock(format, source + size_t(by) * pitch + size_t(bx) * blockBytes, texels);
                for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                        std::memcpy(out + size_t(by * 4 + y) * outPitch + size_t(bx * 4 + x) * 4,
                                    texels + (y * 4 + x) * 4, 4);
            }
        return;
    }
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = source + size_t(y) * pitch;
        uint8_t* o = out + size_t(y) * outPitch;
        for (uint32_t x = 0; x < width; ++x, o += 4)
        {
            uint32_t v16 = 0;
            switch (format)
            {
            // R8G8B8 already has its bytes in B, G, R order.
            case D3DFMT_R8G8B8: Put(o, row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255); break;
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4:
                // The 16-bit texels are little-endian, with blue in the low nibble.
                v16 = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
                Put(o, Widen(v16 & 15, 4), Widen((v16 >> 4) & 15, 4), Widen((v16 >> 8) & 15, 4),
                    format == D3DFMT_A4R4G4B4 ? Widen(v16 >> 12, 4) : 255);
                break;
            case D3DFMT_A4L4:
                Put(o, Widen(row[x] & 15, 4), Widen(row[x] & 15, 4), Widen(row[x] & 15, 4),
                    Widen(row[x] >> 4, 4));
                break;
            case D3DFMT_R3G3B2:
                // Blue is in the low 2 bits, green in the next 3, and red in the top 3.
                Put(o, Widen(row[x] & 3, 2), Widen((row[x] >> 2) & 7, 3), Widen(row[x] >> 5, 3),
                    255);
                break;
            case D3DFMT_A8R3G3B2:
                v16 = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
                Put(o, Widen(v16 & 3, 2), Widen((v16 >> 2) & 7, 3), Widen((v16 >> 5) & 7, 3),
                    v16 >> 8);
                break;
            // Any other format writes opaque black.
            default: Put(o, 0, 0, 0, 255); break;
            }
        }
    }
}

} // namespace d3d9::vk
