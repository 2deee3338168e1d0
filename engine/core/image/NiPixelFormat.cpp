/*
 * Defines the engine's named pixel formats as compile-time constants, and the queries that find
 * where a channel's bits sit inside a pixel. Channels are listed from bit 0 upward. FindChannel's
 * running sum of the widths of earlier channels is the base that GetShift and GetMask turn into a
 * shift or a mask for the format's byte order. Formats can also be built from colour masks, from
 * the legacy stream layout, or from a table keyed by DXGI number; that table is built on first use
 * by parsing the format names. LoadBinary and SaveBinary must keep the same field order, and the
 * last functions map frame-buffer codes to plain numbers and back.
 */
#include "engine/core/image/NiPixelFormat.h"

#include "engine/core/object/NiStream.h"

#include <bit>
#include <cstring>

using PF = NiPixelFormat;
using Ch = NiPixelFormat::Channel;

namespace
{
// Short aliases for the representations, used as the default arguments of the channel helpers
// below.
constexpr uint32_t N = PF::REP_NORM_INT, H = PF::REP_HALF, F = PF::REP_FLOAT, I = PF::REP_INDEX,
                   K = PF::REP_COMPRESSED, U = PF::REP_UNKNOWN;

// Each helper returns a Channel in the order type, representation, bit width, signed flag; the
// colour helpers default to unsigned normalised integers.
constexpr Ch R(uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {PF::COMP_RED, rep, bits, uint8_t(s)};
}
constexpr Ch G(uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {PF::COMP_GREEN, rep, bits, uint8_t(s)};
}
constexpr Ch B(uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {PF::COMP_BLUE, rep, bits, uint8_t(s)};
}
constexpr Ch A(uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {PF::COMP_ALPHA, rep, bits, uint8_t(s)};
}
// Builds a channel of any type; the table uses it for the intensity channel of GREY8.
constexpr Ch Of(uint32_t type, uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {type, rep, bits, uint8_t(s)};
}
// Padding: untyped unless given a representation (a padding channel of the
// depth formats and of BGRX4444 is a normalised integer like the others).
constexpr Ch X(uint8_t bits, uint32_t rep = U)
{
    return {PF::COMP_PADDING, rep, bits, 0};
}

// Channels are given from bit 0 upward and unused slots stay value-initialised. Every table
// constant gets no tiling, NO_RENDERER_CODE and sRGB off, so only the DXGI entries carry a hint or
// the sRGB flag.
constexpr PF Make(uint32_t kind, uint8_t bpp, bool little, Ch c0, Ch c1 = {}, Ch c2 = {},
                  Ch c3 = {})
{
    return PF(kind, bpp, PF::TILE_NONE, little ? PF::FLAG_LITTLE_ENDIAN : 0, PF::NO_RENDERER_CODE,
              false, c0.m_eType, c0.m_eRep, c0.m_ucBits, c0.m_ucSigned, c1.m_eType, c1.m_eRep,
              c1.m_ucBits, c1.m_ucSigned, c2.m_eType, c2.m_eRep, c2.m_ucBits, c2.m_ucSigned,
              c3.m_eType, c3.m_eRep, c3.m_ucBits, c3.m_ucSigned);
}
// LE and BE differ only in the little-endian flag and keep the same channel order, so GetShift and
// GetMask place a BE channel by counting from the top of the pixel instead.
constexpr PF LE(uint32_t kind, uint8_t bpp, Ch c0, Ch c1 = {}, Ch c2 = {}, Ch c3 = {})
{
    return Make(kind, bpp, true, c0, c1, c2, c3);
}
constexpr PF BE(uint32_t kind, uint8_t bpp, Ch c0, Ch c1 = {}, Ch c2 = {}, Ch c3 = {})
{
    return Make(kind, bpp, false, c0, c1, c2, c3);
}

// A palette index channel: REP_INDEX, unsigned.
constexpr Ch P(uint8_t bits)
{
    return {PF::COMP_INDEX, I, bits, 0};
}
// The single channel of a block-compressed format has 0 bits; together with a bpp of 0 this makes
// GetMask return 0 for it.
constexpr Ch C0()
{
    return {PF::COMP_COMPRESSED, K, 0, 0};
}
// Offset (bump) channels are always signed normalised integers, as are VV, WW and QQ below.
constexpr Ch UU(uint8_t bits)
{
    return {PF::COMP_OFFSET_U, N, bits, 1};
}
constexpr Ch VV(uint8_t bits)
{
    return {PF::COMP_OFFSET_V, N, bits, 1};
}
constexpr Ch WW(uint8_t bits)
{
    return {PF::COMP_OFFSET_W, N, bits, 1};
}
constexpr Ch QQ(uint8_t bits)
{
    return {PF::COMP_OFFSET_Q, N, bits, 1};
}
// Luma is always an unsigned normalised integer.
constexpr Ch L(uint8_t bits)
{
    return {PF::COMP_LUMA, N, bits, 0};
}
// Depth defaults to unsigned normalised; DEPTH24F_STENCIL8 passes a signed float instead.
constexpr Ch D(uint8_t bits, uint32_t rep = N, bool s = false)
{
    return {PF::COMP_DEPTH, rep, bits, uint8_t(s)};
}
// Stencil is always an unsigned normalised integer.
constexpr Ch S(uint8_t bits)
{
    return {PF::COMP_STENCIL, N, bits, 0};
}
} // namespace

// clang-format off
constinit const PF PF::PAL4 = LE(FORMAT_PAL, 4, P(4));
// constinit forces constant initialisation, so these constants are ready before any dynamic static
// initialiser in any translation unit reads them. The first channel listed takes the low bits: in
// BGR565 blue is bits 0 to 4, green 5 to 10 and red 11 to 15.
constinit const PF PF::PALA4 = LE(FORMAT_PALALPHA, 4, P(4));
constinit const PF PF::PAL8 = LE(FORMAT_PAL, 8, P(8));
constinit const PF PF::PALA8 = LE(FORMAT_PALALPHA, 8, P(8));
constinit const PF PF::RGBA32 = LE(FORMAT_RGBA, 32, R(8), G(8), B(8), A(8));
constinit const PF PF::RGB24 = LE(FORMAT_RGB, 24, R(8), G(8), B(8));
constinit const PF PF::RGBA5551 = LE(FORMAT_RGBA, 16, R(5), G(5), B(5), A(1));
constinit const PF PF::BGRA5551 = LE(FORMAT_RGBA, 16, B(5), G(5), R(5), A(1));
constinit const PF PF::BUMP16 = LE(FORMAT_BUMP, 16, UU(8), VV(8));
constinit const PF PF::BUMPLUMA32 = LE(FORMAT_BUMPLUMA, 32, UU(8), VV(8), L(8), X(8));
// The DXT kinds have a bpp of 0, since their size per pixel is not a whole bit count of one pixel.
constinit const PF PF::DXT1 = LE(FORMAT_DXT1, 0, C0());
constinit const PF PF::DXT3 = LE(FORMAT_DXT3, 0, C0());
constinit const PF PF::DXT5 = LE(FORMAT_DXT5, 0, C0());
constinit const PF PF::RGBA128F = LE(FORMAT_RGBA, 128, R(32, F, true), G(32, F, true), B(32, F, true), A(32, F, true));
constinit const PF PF::RGBA64H = LE(FORMAT_RGBA, 64, R(16, H, true), G(16, H, true), B(16, H, true), A(16, H, true));
constinit const PF PF::RG64F = LE(FORMAT_TWO_CHANNEL, 64, R(32, F, true), G(32, F, true));
constinit const PF PF::RG32H = LE(FORMAT_TWO_CHANNEL, 32, R(16, H, true), G(16, H, true));
constinit const PF PF::R32F = LE(FORMAT_ONE_CHANNEL, 32, R(32, F, true));
constinit const PF PF::R16H = LE(FORMAT_ONE_CHANNEL, 16, R(16, H, true));
constinit const PF PF::RGBA128F_BE = BE(FORMAT_RGBA, 128, R(32, F, true), G(32, F, true), B(32, F, true), A(32, F, true));
constinit const PF PF::RGBA64H_BE = BE(FORMAT_RGBA, 64, R(16, H, true), G(16, H, true), B(16, H, true), A(16, H, true));
constinit const PF PF::R32F_BE = BE(FORMAT_ONE_CHANNEL, 32, R(32, F, true));
constinit const PF PF::RG32H_BE = BE(FORMAT_TWO_CHANNEL, 32, R(16, H, true), G(16, H, true));
constinit const PF PF::RG64F_BE = BE(FORMAT_TWO_CHANNEL, 64, R(32, F, true), G(32, F, true));
constinit const PF PF::R16H_BE = BE(FORMAT_ONE_CHANNEL, 16, R(16, H, true));
constinit const PF PF::RGBA5551_BE = BE(FORMAT_RGBA, 16, R(5), G(5), B(5), A(1));
constinit const PF PF::BGRA5551_BE = BE(FORMAT_RGBA, 16, B(5), G(5), R(5), A(1));
constinit const PF PF::BGR565_BE = BE(FORMAT_RGB, 16, B(5), G(6), R(5));
constinit const PF PF::BGRA4444_BE = BE(FORMAT_RGBA, 16, B(4), G(4), R(4), A(4));
constinit const PF PF::GREY8 = LE(FORMAT_ONE_CHANNEL, 8, Of(COMP_INTENSITY, 8));
constinit const PF PF::ALPHA8 = LE(FORMAT_ONE_CHANNEL, 8, A(8));
constinit const PF PF::BGR332 = LE(FORMAT_RGB, 8, B(2), G(3), R(3));
constinit const PF PF::BGRA2338 = LE(FORMAT_RGBA, 16, B(2), G(3), R(3), A(8));
constinit const PF PF::RGBX5551 = LE(FORMAT_RGB, 16, R(5), G(5), B(5), X(1));
constinit const PF PF::BGRX5551 = LE(FORMAT_RGB, 16, B(5), G(5), R(5), X(1));
constinit const PF PF::BGR565 = LE(FORMAT_RGB, 16, B(5), G(6), R(5));
constinit const PF PF::RGBA5551B = LE(FORMAT_RGBA, 16, R(5), G(5), B(5), A(1));
constinit const PF PF::BGRA5551B = LE(FORMAT_RGBA, 16, B(5), G(5), R(5), A(1));
constinit const PF PF::BGRX5551B = LE(FORMAT_RGB, 16, B(5), G(5), R(5), X(1));
constinit const PF PF::BGRA4444 = LE(FORMAT_RGBA, 16, B(4), G(4), R(4), A(4));
constinit const PF PF::BGRX4444 = LE(FORMAT_RGB, 16, B(4), G(4), R(4), X(4, N));
constinit const PF PF::BGR888 = LE(FORMAT_RGB, 24, B(8), G(8), R(8));
constinit const PF PF::BGRA8888 = LE(FORMAT_RGBA, 32, B(8), G(8), R(8), A(8));
constinit const PF PF::ARGB8888 = LE(FORMAT_RGBA, 32, A(8), R(8), G(8), B(8));
constinit const PF PF::BGRX8888 = LE(FORMAT_RGB, 32, B(8), G(8), R(8), X(8));
constinit const PF PF::RGBX8888 = LE(FORMAT_RGB, 32, R(8), G(8), B(8), X(8));
constinit const PF PF::RGBA1010102 = LE(FORMAT_RGBA, 32, R(10), G(10), B(10), A(2));
constinit const PF PF::BGRA1010102 = LE(FORMAT_RGBA, 32, B(10), G(10), R(10), A(2));
constinit const PF PF::RGBA101010F2 = LE(FORMAT_RGBA, 32, R(10, F, true), G(10, F, true), B(10, F, true), A(2));
constinit const PF PF::GR1616 = LE(FORMAT_TWO_CHANNEL, 32, G(16), R(16));
constinit const PF PF::UVL556 = LE(FORMAT_BUMPLUMA, 16, UU(5), VV(5), L(6));
constinit const PF PF::PA88 = LE(FORMAT_TWO_CHANNEL, 16, P(8), A(8));
constinit const PF PF::LUM8 = LE(FORMAT_ONE_CHANNEL, 8, L(8));
constinit const PF PF::LUM16 = LE(FORMAT_ONE_CHANNEL, 16, L(16));
constinit const PF PF::LA88 = LE(FORMAT_TWO_CHANNEL, 16, L(8), A(8));
constinit const PF PF::LA44 = LE(FORMAT_TWO_CHANNEL, 8, L(4), A(4));
constinit const PF PF::UVWQ8888 = LE(FORMAT_BUMP, 32, UU(8), VV(8), WW(8), QQ(8));
constinit const PF PF::UV1616 = LE(FORMAT_BUMP, 32, UU(16), VV(16));
constinit const PF PF::UVW101111 = LE(FORMAT_BUMP, 32, UU(10), VV(11), WW(11));
constinit const PF PF::UVLX8888 = LE(FORMAT_BUMPLUMA, 32, UU(8), VV(8), L(8), X(8));
constinit const PF PF::UVWA1010102 = LE(FORMAT_BUMP, 32, UU(10), VV(10), WW(10), A(2));
// A zero-bit padding channel with 0 bpp, so every shift and mask query on it returns 0.
constinit const PF PF::UNKNOWN_FORMAT = LE(FORMAT_ONE_CHANNEL, 0, X(0));
constinit const PF PF::UNTYPED16 = LE(FORMAT_ONE_CHANNEL, 16, X(16));
constinit const PF PF::UNTYPED32 = LE(FORMAT_ONE_CHANNEL, 32, X(32));
constinit const PF PF::UNTYPED64 = LE(FORMAT_ONE_CHANNEL, 64, X(64));
constinit const PF PF::DEPTH16 = LE(FORMAT_DEPTH_STENCIL, 16, D(16));
constinit const PF PF::DEPTH32 = LE(FORMAT_DEPTH_STENCIL, 32, D(32));
constinit const PF PF::DEPTH15_STENCIL1 = LE(FORMAT_DEPTH_STENCIL, 16, S(1), D(15));
constinit const PF PF::DEPTH24_STENCIL8 = LE(FORMAT_DEPTH_STENCIL, 32, S(8), D(24));
constinit const PF PF::DEPTH24F_STENCIL8 = LE(FORMAT_DEPTH_STENCIL, 32, S(8), D(24, F, true));
// Padding here is typed REP_NORM_INT, unlike the untyped padding of the X8 formats above.
constinit const PF PF::DEPTH24_X8 = LE(FORMAT_DEPTH_STENCIL, 32, X(8, N), D(24));
constinit const PF PF::DEPTH24_X4_STENCIL4 = LE(FORMAT_DEPTH_STENCIL, 32, S(4), X(4, N), D(24));
// clang-format on

bool PF::operator==(const NiPixelFormat& o) const
{
    // Formats differ whenever kind, flags (byte order included), tiling or bpp differ. The sRGB
    // flag and the extra data are not compared here.
    if (m_eFormat != o.m_eFormat || m_ucFlags != o.m_ucFlags || m_eTiling != o.m_eTiling ||
        m_ucBitsPerPixel != o.m_ucBitsPerPixel)
        return false;
    // A renderer hint matters only when both sides carry one; NO_RENDERER_CODE on either side
    // matches any hint, so a DXGI entry can equal a table constant with the same layout.
    if (m_uiRendererHint != o.m_uiRendererHint && m_uiRendererHint != NO_RENDERER_CODE &&
        o.m_uiRendererHint != NO_RENDERER_CODE)
        return false;
    for (uint32_t i = 0; i < NUM_COMPS; i++)
    {
        // Every slot is compared, including the trailing unused ones.
        if (!(m_akChannels[i] == o.m_akChannels[i]))
            return false;
    }
    return true;
}

bool PF::IsEqualIgnoringByteOrder(const NiPixelFormat& o) const
{
    // The copy of o takes this format's little-endian bit, so only byte order is ignored; every
    // other flag bit still has to match.
    NiPixelFormat copy = o;
    copy.m_ucFlags =
        uint8_t((copy.m_ucFlags & ~FLAG_LITTLE_ENDIAN) | (m_ucFlags & FLAG_LITTLE_ENDIAN));
    // Unlike operator==, this also requires the sRGB flags to match.
    return m_ucSRGB == o.m_ucSRGB && *this == copy;
}

void PF::SetLittleEndian(bool little)
{
    // Only the little-endian bit changes; the other flag bits are kept.
    m_ucFlags =
        little ? uint8_t(m_ucFlags | FLAG_LITTLE_ENDIAN) : uint8_t(m_ucFlags & ~FLAG_LITTLE_ENDIAN);
}

int PF::FindChannel(uint32_t type, uint32_t& offsetBits) const
{
    // offsetBits becomes the sum of the widths of the channels before the first match; red in
    // BGR565 gives index 2 and offset 5 + 6 = 11. With no match the result is -1 and offsetBits
    // holds the total width of all slots.
    offsetBits = 0;
    for (uint32_t i = 0; i < NUM_COMPS; i++)
    {
        if (m_akChannels[i].m_eType == type)
            return int(i);
        offsetBits += m_akChannels[i].m_ucBits;
    }
    return -1;
}

uint8_t PF::GetBits(uint32_t type) const
{
    uint32_t offset;
    const int i = FindChannel(type, offset);
    // An absent channel reports 0 bits.
    return i < 0 ? 0 : m_akChannels[i].m_ucBits;
}

uint8_t PF::GetShift(uint32_t type) const
{
    uint32_t offset;
    const int i = FindChannel(type, offset);
    if (i < 0)
        return 0;
    // Little-endian: the shift is simply the bit offset counted from bit 0.
    if (GetLittleEndian())
        return uint8_t(offset);
    // Big-endian counts from the top of the pixel. In BGR565_BE, blue (offset 0, 5 bits) gives 16
    // - 5 = 11 and red (offset 11) gives 0; a result below 0, when the channels add up to more
    // than bpp, is clamped to 0.
    const int shift = int(m_ucBitsPerPixel) - int(offset + m_akChannels[i].m_ucBits);
    return shift < 0 ? 0 : uint8_t(shift);
}

uint32_t PF::GetMask(uint32_t type) const
{
    uint32_t offset;
    const int i = FindChannel(type, offset);
    if (i < 0)
        return 0;
    const uint32_t bits = m_akChannels[i].m_ucBits;
    // In 64 bits, so that a 32-bit channel or one past the first 32 bits is
    // defined; a mask that does not fit 32 bits is 0.
    if (bits == 0 || bits + offset > 32)
        return 0;
    // Green of BGR565 has 6 bits at offset 5: (1 << 6) - 1 = 0x3F, shifted by 5, gives 0x07E0.
    const uint64_t wide = ((uint64_t(1) << bits) - 1) << offset;
    const uint32_t mask = uint32_t(wide);
    if (GetLittleEndian())
        return mask;
    if (m_ucBitsPerPixel > 32 || m_ucBitsPerPixel == 0)
        return 0;
    // For big-endian the 32-bit mask is byte-swapped and then shifted down to bpp bits. For blue
    // of BGR565_BE, 0x1F becomes 0x1F000000 and then 0x1F00 after the shift by 16. A bpp of 0 or
    // over 32 is rejected first, which keeps the shift between 0 and 32.
    return uint32_t(uint64_t(__builtin_bswap32(mask)) >> (32 - m_ucBitsPerPixel));
}

uint32_t PF::GetNumComponents() const
{
    uint32_t n = 0;
    // Counting stops at the first empty slot, so a channel placed after an empty slot is never
    // counted or returned.
    while (n < NUM_COMPS && m_akChannels[n].m_eType != COMP_EMPTY)
        n++;
    return n;
}

bool PF::GetComponent(uint32_t index, uint32_t& type, uint32_t& rep, uint8_t& bits,
                      bool& isSigned) const
{
    // An index at or past the count returns false and leaves every output untouched.
    if (index >= GetNumComponents())
        return false;
    const Channel& c = m_akChannels[index];
    type = c.m_eType;
    rep = c.m_eRep;
    bits = c.m_ucBits;
    isSigned = c.m_ucSigned != 0;
    return true;
}

NiPixelFormat PF::CreateFromRGBAMasks(uint8_t bitsPerPixel, uint32_t red, uint32_t green,
                                      uint32_t blue, uint32_t alpha)
{
    // Every result is little-endian, untiled and without a renderer hint.
    NiPixelFormat f;
    f.m_ucFlags = FLAG_LITTLE_ENDIAN;
    f.m_ucBitsPerPixel = bitsPerPixel;
    f.m_eFormat = alpha ? FORMAT_RGBA : FORMAT_RGB;
    f.m_eTiling = TILE_NONE;
    f.m_uiRendererHint = NO_RENDERER_CODE;
    uint32_t masks[4] = {red, green, blue, alpha};
    uint32_t types[4] = {COMP_RED, COMP_GREEN, COMP_BLUE, COMP_ALPHA};
    // Sorts the red, green and blue masks ascending, moving their types with them, so the channel
    // in the lowest bits comes first; alpha is never sorted and always goes last. For r 0xF800, g
    // 0x07E0, b 0x001F the order becomes blue, green, red with widths 5, 6, 5, which is the
    // channel list of BGR565.
    for (uint32_t i = 0; i < 2; i++)
    {
        // A zero mask is not used as a pivot, and zero masks are dropped when the channels are
        // emitted below.
        if (masks[i] == 0)
            continue;
        for (uint32_t j = i + 1; j < 3; j++)
        {
            if (masks[i] > masks[j])
            {
                std::swap(masks[i], masks[j]);
                std::swap(types[i], types[j]);
            }
        }
    }
    uint32_t next = 0;
    for (uint32_t i = 0; i < 4; i++)
    {
        if (masks[i] == 0)
            continue;
        // Only the width is kept, from the popcount, and not the position, so any gaps between
        // masks are lost and the channels are treated as packed in ascending order.
        f.m_akChannels[next++] = {types[i], REP_NORM_INT, uint8_t(std::popcount(masks[i])), 0};
    }
    // Slots after the last non-zero mask are reset to a default Channel.
    for (; next < NUM_COMPS; next++)
        f.m_akChannels[next] = Channel();
    return f;
}

NiPixelFormat PF::CreateFromLegacyMasks(uint32_t format, uint8_t bits, uint32_t r, uint32_t g,
                                        uint32_t b, uint32_t a)
{
    // Known kind, bpp and mask combinations return a table constant; anything else falls through
    // to a FORMAT_UNKNOWN result that keeps only the bpp.
    switch (format)
    {
    case FORMAT_RGB:
        if (bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0)
            return BGR565;
        if (bits == 24 && r == 0x0000FF && g == 0x00FF00 && b == 0xFF0000 && a == 0)
            return RGB24;
        if (bits == 24 && r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF && a == 0)
            return BGR888;
        break;
    case FORMAT_RGBA:
        if (bits == 16 && r == 0x001F && g == 0x03E0 && b == 0x7C00 && a == 0x8000)
            return RGBA5551;
        if (bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F && a == 0x8000)
            return BGRA5551;
        if (bits == 16 && r == 0x0F00 && g == 0x00F0 && b == 0x000F && a == 0xF000)
            return BGRA4444;
        if (bits == 32 && r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF && a == 0xFF000000)
            return BGRA8888;
        // Any other 32-bit RGBA mask set becomes RGBA32, and its masks are ignored.
        if (bits == 32)
            return RGBA32;
        break;
    case FORMAT_PAL:
        if (bits == 8)
            return PAL8;
        break;
    case FORMAT_PALALPHA:
        if (bits == 8)
            return PALA8;
        break;
    // The compressed and bump kinds ignore both the bits and the masks.
    case FORMAT_DXT1: return DXT1;
    case FORMAT_DXT3: return DXT3;
    case FORMAT_DXT5: return DXT5;
    case FORMAT_BUMP: return BUMP16;
    case FORMAT_BUMPLUMA: return BUMPLUMA32;
    default: break;
    }
    // In the fallback the channels are left as they are in a default-constructed format.
    NiPixelFormat f;
    f.m_ucFlags = FLAG_LITTLE_ENDIAN;
    f.m_ucBitsPerPixel = bits;
    f.m_eTiling = TILE_NONE;
    f.m_uiRendererHint = NO_RENDERER_CODE;
    f.m_uiExtraData = 0;
    f.m_eFormat = FORMAT_UNKNOWN;
    return f;
}

namespace
{
constexpr uint32_t PIXEL_FORMAT_VERSION = 0x0A030003; // 10.3.0.3
constexpr uint32_t SRGB_VERSION = 0x14030004;         // 20.3.0.4
} // namespace

void PF::LoadBinary(NiStream& stream)
{
    const uint32_t version = stream.GetFileVersion();
    if (version < PIXEL_FORMAT_VERSION)
    {
        uint32_t kind = 0, masks[4] = {}, bits = 0, ignored[3] = {};
        stream.ReadRaw(&kind, 4, 4);
        stream.ReadRaw(masks, 16, 4);
        stream.ReadRaw(&bits, 4, 4);
        stream.ReadRaw(ignored, 12, 4);
        *this = CreateFromLegacyMasks(kind, uint8_t(bits), masks[0], masks[1], masks[2], masks[3]);
        return;
    }
    // The newer layout; this order of reads must match the order of writes in SaveBinary.
    stream.ReadRaw(&m_eFormat, 4, 4);
    stream.ReadRaw(&m_ucBitsPerPixel, 1);
    stream.ReadRaw(&m_uiRendererHint, 4, 4);
    stream.ReadRaw(&m_uiExtraData, 4, 4);
    stream.ReadRaw(&m_ucFlags, 1);
    stream.ReadRaw(&m_eTiling, 4, 4);
    m_ucSRGB = 0;
    if (version >= SRGB_VERSION)
    {
        uint8_t srgb = 0;
        stream.ReadRaw(&srgb, 1);
        m_ucSRGB = srgb ? 1 : 0;
    }
    for (Channel& c : m_akChannels)
    {
        stream.ReadRaw(&c.m_eType, 4, 4);
        stream.ReadRaw(&c.m_eRep, 4, 4);
        stream.ReadRaw(&c.m_ucBits, 1);
        uint8_t isSigned = 0;
        stream.ReadRaw(&isSigned, 1);
        // Older files also store a signed byte, but it is read and discarded. Signedness is then
        // derived instead: offset components (types COMP_OFFSET_U through COMP_OFFSET_Q) and half
        // or float channels are signed. So the UU channel of BUMP16 loads signed and the channels
        // of RGBA32 load unsigned.
        if (version >= SRGB_VERSION)
            c.m_ucSigned = isSigned ? 1 : 0;
        else
            c.m_ucSigned = (c.m_eType >= COMP_OFFSET_U && c.m_eType <= COMP_OFFSET_Q) ||
                           c.m_eRep == REP_HALF || c.m_eRep == REP_FLOAT;
    }
}

void PF::SaveBinary(NiStream& stream) const
{
    // Always writes the newest layout, including the sRGB byte and the signed bytes, whatever the
    // stream's file version.
    stream.WriteRaw(&m_eFormat, 4, 4);
    stream.WriteRaw(&m_ucBitsPerPixel, 1);
    stream.WriteRaw(&m_uiRendererHint, 4, 4);
    stream.WriteRaw(&m_uiExtraData, 4, 4);
    stream.WriteRaw(&m_ucFlags, 1);
    stream.WriteRaw(&m_eTiling, 4, 4);
    stream.WriteRaw(&m_ucSRGB, 1);
    for (const Channel& c : m_akChannels)
    {
        stream.WriteRaw(&c.m_eType, 4, 4);
        stream.WriteRaw(&c.m_eRep, 4, 4);
        stream.WriteRaw(&c.m_ucBits, 1);
        stream.WriteRaw(&c.m_ucSigned, 1);
    }
}

// ---------------------------------------------------------------------------
// Formats keyed by DXGI number, built from the DXGI names by the rules of
// their suffixes.

namespace
{
// The name at index n - 1 belongs to DXGI number n. BuildDXGIFormat relies on this order both for
// the names it parses and for the numbers it tests directly.
const char* const s_apcDXGINames[PF::NUM_DXGI_FORMATS] = {"R32G32B32A32_TYPELESS",
                                                          "R32G32B32A32_FLOAT",
                                                          "R32G32B32A32_UINT",
                                                          "R32G32B32A32_SINT",
                                                          "R32G32B32_TYPELESS",
                                                          "R32G32B32_FLOAT",
                                                          "R32G32B32_UINT",
                                                          "R32G32B32_SINT",
                                                          "R16G16B16A16_TYPELESS",
                                                          "R16G16B16A16_FLOAT",
                                                          "R16G16B16A16_UNORM",
                                                          "R16G16B16A16_UINT",
                                                          "R16G16B16A16_SNORM",
                                                          "R16G16B16A16_SINT",
                                                          "R32G32_TYPELESS",
                                                          "R32G32_FLOAT",
                                                          "R32G32_UINT",
                                                          "R32G32_SINT",
                                                          "R32G8X24_TYPELESS",
                                                          "D32_FLOAT_S8X24_UINT",
                                                          "R32_FLOAT_X8X24_TYPELESS",
                                                          "X32_TYPELESS_G8X24_UINT",
                                                          "R10G10B10A2_TYPELESS",
                                                          "R10G10B10A2_UNORM",
                                                          "R10G10B10A2_UINT",
                                                          "R11G11B10_FLOAT",
                                                          "R8G8B8A8_TYPELESS",
                                                          "R8G8B8A8_UNORM",
                                                          "R8G8B8A8_UNORM_SRGB",
                                                          "R8G8B8A8_UINT",
                                                          "R8G8B8A8_SNORM",
                                                          "R8G8B8A8_SINT",
                                                          "R16G16_TYPELESS",
                                                          "R16G16_FLOAT",
                                                          "R16G16_UNORM",
                                                          "R16G16_UINT",
                                                          "R16G16_SNORM",
                                                          "R16G16_SINT",
                                                          "R32_TYPELESS",
                                                          "D32_FLOAT",
                                                          "R32_FLOAT",
                                                          "R32_UINT",
                                                          "R32_SINT",
                                                          "R24G8_TYPELESS",
                                                          "D24_UNORM_S8_UINT",
                                                          "R24_UNORM_X8_TYPELESS",
                                                          "X24_TYPELESS_G8_UINT",
                                                          "R8G8_TYPELESS",
                                                          "R8G8_UNORM",
                                                          "R8G8_UINT",
                                                          "R8G8_SNORM",
                                                          "R8G8_SINT",
                                                          "R16_TYPELESS",
                                                          "R16_FLOAT",
                                                          "D16_UNORM",
                                                          "R16_UNORM",
                                                          "R16_UINT",
                                                          "R16_SNORM",
                                                          "R16_SINT",
                                                          "R8_TYPELESS",
                                                          "R8_UNORM",
                                                          "R8_UINT",
                                                          "R8_SNORM",
                                                          "R8_SINT",
                                                          "A8_UNORM",
                                                          "R1_UNORM",
                                                          "R9G9B9E5_SHAREDEXP",
                                                          "R8G8_B8G8_UNORM",
                                                          "G8R8_G8B8_UNORM",
                                                          "BC1_TYPELESS",
                                                          "BC1_UNORM",
                                                          "BC1_UNORM_SRGB",
                                                          "BC2_TYPELESS",
                                                          "BC2_UNORM",
                                                          "BC2_UNORM_SRGB",
                                                          "BC3_TYPELESS",
                                                          "BC3_UNORM",
                                                          "BC3_UNORM_SRGB",
                                                          "BC4_TYPELESS",
                                                          "BC4_UNORM",
                                                          "BC4_SNORM",
                                                          "BC5_TYPELESS",
                                                          "BC5_UNORM",
                                                          "BC5_SNORM",
                                                          "B5G6R5_UNORM",
                                                          "B5G5R5A1_UNORM",
                                                          "B8G8R8A8_UNORM",
                                                          "B8G8R8X8_UNORM"};

bool StartsWith(const char* text, const char* prefix)
{
    // Compares only as many characters as the prefix has, so an empty prefix matches any text.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

PF BuildDXGIFormat(uint32_t number)
{
    // Requires number to be between 1 and NUM_DXGI_FORMATS; only DXGITable calls it.
    const char* name = s_apcDXGINames[number - 1];
    uint32_t kind = PF::FORMAT_RGB;
    // Depth is picked by number: 20, 40, 45 and 55 are the D32_FLOAT_S8X24_UINT, D32_FLOAT,
    // D24_UNORM_S8_UINT and D16_UNORM entries. The order of the tests matters. BC4_SNORM becomes
    // renderer-specific before the SNORM test could make it bump. Numbers 67 to 69
    // (R9G9B9E5_SHAREDEXP and the two R8G8_B8G8-style entries) are also treated as blocks.
    if (number == 20 || number == 40 || number == 45 || number == 55)
        kind = PF::FORMAT_DEPTH_STENCIL;
    else if (StartsWith(name, "BC1"))
        kind = PF::FORMAT_DXT1;
    else if (StartsWith(name, "BC2"))
        kind = PF::FORMAT_DXT3;
    else if (StartsWith(name, "BC3"))
        kind = PF::FORMAT_DXT5;
    else if (StartsWith(name, "BC4") || StartsWith(name, "BC5") || number == 67 || number == 68 ||
             number == 69)
        kind = PF::FORMAT_RENDERERSPECIFIC;
    else if (std::strstr(name, "SNORM"))
        kind = PF::FORMAT_BUMP;

    // Block kinds get one compressed channel and a bpp of 0; their names are not parsed.
    const bool block =
        (kind >= PF::FORMAT_DXT1 && kind <= PF::FORMAT_DXT5) || kind == PF::FORMAT_RENDERERSPECIFIC;
    Ch channels[PF::NUM_COMPS] = {};
    uint32_t count = 0, bits = 0;
    bool hasAlpha = false;
    if (block)
    {
        channels[count++] = C0();
    }
    else
    {
        // Parts of the name alternate: channel letters with widths, then the
        // suffix that types them.
        char parts[8][24] = {};
        // The name is split at each underscore into at most 8 parts of up to 23 characters; the
        // zero-filled array keeps each part terminated. D32_FLOAT_S8X24_UINT splits into D32,
        // FLOAT, S8X24 and UINT.
        uint32_t partCount = 0;
        for (const char* p = name; *p && partCount < 8;)
        {
            uint32_t n = 0;
            while (p[n] && p[n] != '_')
                n++;
            std::memcpy(parts[partCount++], p, n < 23 ? n : 23);
            p += n + (p[n] ? 1 : 0);
        }
        for (uint32_t i = 0; i < partCount; i++)
        {
            const char* part = parts[i];
            // A channel part starts with a capital letter followed by a digit. FLOAT, UNORM, SRGB
            // and TYPELESS fail this test and serve only as suffixes.
            if (!(part[0] >= 'A' && part[0] <= 'Z' && part[1] >= '0' && part[1] <= '9'))
                continue;
            // The part after a channel part types it. TYPELESS, or no following part, leaves the
            // channels REP_UNKNOWN and unsigned. In D32_FLOAT_S8X24_UINT, S8X24 is typed by UINT,
            // giving an 8-bit integer stencil.
            const char* suffix = i + 1 < partCount ? parts[i + 1] : "";
            uint32_t rep = PF::REP_UNKNOWN;
            bool isSigned = false;
            bool isFloat = false;
            // FLOAT leaves the representation to the width below: 16 bits becomes half and every
            // other width float, so R11G11B10_FLOAT gives three float channels of 11, 11 and 10
            // bits.
            if (!std::strcmp(suffix, "FLOAT"))
                isFloat = isSigned = true;
            else if (!std::strcmp(suffix, "UNORM"))
                rep = PF::REP_NORM_INT;
            else if (!std::strcmp(suffix, "SNORM"))
                rep = PF::REP_NORM_INT, isSigned = true;
            else if (!std::strcmp(suffix, "UINT"))
                rep = PF::REP_INT;
            else if (!std::strcmp(suffix, "SINT"))
                rep = PF::REP_INT, isSigned = true;
            // Each letter is followed by a decimal width. Once NUM_COMPS channels are filled,
            // later letters are dropped and their widths are not added to bits.
            for (const char* c = part; *c && count < PF::NUM_COMPS;)
            {
                const char letter = *c++;
                uint32_t width = 0;
                while (*c >= '0' && *c <= '9')
                    width = width * 10 + uint32_t(*c++ - '0');
                Ch ch;
                ch.m_ucBits = uint8_t(width);
                bits += width;
                // An X channel is untyped padding whatever its suffix, so the X8 of B8G8R8X8_UNORM
                // is not normalised.
                if (letter == 'X')
                {
                    ch.m_eType = PF::COMP_PADDING;
                    ch.m_eRep = PF::REP_UNKNOWN;
                    channels[count++] = ch;
                    continue;
                }
                // Any letter other than R, G, B, A, D and X becomes stencil.
                ch.m_eType = letter == 'R'   ? PF::COMP_RED
                             : letter == 'G' ? PF::COMP_GREEN
                             : letter == 'B' ? PF::COMP_BLUE
                             : letter == 'A' ? PF::COMP_ALPHA
                             : letter == 'D' ? PF::COMP_DEPTH
                                             : PF::COMP_STENCIL;
                hasAlpha = hasAlpha || letter == 'A';
                ch.m_eRep = isFloat ? (width == 16 ? PF::REP_HALF : PF::REP_FLOAT) : rep;
                ch.m_ucSigned = isSigned ? 1 : 0;
                channels[count++] = ch;
            }
        }
        // Alpha lifts only the plain RGB kind, so A8_UNORM becomes RGBA while depth and bump kinds
        // stay as they are.
        if (kind == PF::FORMAT_RGB && hasAlpha)
            kind = PF::FORMAT_RGBA;
    }
    // The sRGB numbers are the four _SRGB names in the table.
    const bool srgb = number == 29 || number == 72 || number == 75 || number == 78;
    // bpp is the sum of the parsed widths, for example 32 + 8 + 24 = 64 for D32_FLOAT_S8X24_UINT.
    const uint8_t bpp = block ? 0 : uint8_t(bits);
    const Ch& a = channels[0];
    const Ch& b = channels[1];
    const Ch& c = channels[2];
    const Ch& d = channels[3];
    // The DXGI number becomes the renderer hint, so two entries with different numbers never
    // compare equal, even when their layouts match.
    return PF(kind, bpp, PF::TILE_NONE, PF::FLAG_LITTLE_ENDIAN, number, srgb, a.m_eType, a.m_eRep,
              a.m_ucBits, a.m_ucSigned, b.m_eType, b.m_eRep, b.m_ucBits, b.m_ucSigned, c.m_eType,
              c.m_eRep, c.m_ucBits, c.m_ucSigned, d.m_eType, d.m_eRep, d.m_ucBits, d.m_ucSigned);
}

// Holds one parsed format per DXGI number, all built in the constructor.
struct DXGITable
{
    PF m_akFormats[PF::NUM_DXGI_FORMATS];
    DXGITable()
    {
        for (uint32_t n = 1; n <= PF::NUM_DXGI_FORMATS; n++)
            m_akFormats[n - 1] = BuildDXGIFormat(n);
    }
};
} // namespace

const NiPixelFormat* PF::GetDXGIFormat(uint32_t dxgiNumber)
{
    // A function-local static: the whole table is built on the first call, even a call with an
    // out-of-range number, and C++ guarantees it is initialised once even across threads.
    static const DXGITable s_kTable;
    // Numbers start at 1; 0 or any number past the table returns null.
    if (dxgiNumber < 1 || dxgiNumber > NUM_DXGI_FORMATS)
        return nullptr;
    return &s_kTable.m_akFormats[dxgiNumber - 1];
}

// ---------------------------------------------------------------------------

uint32_t NiFrameBufferFormats::GetD3DFormatFromCode(uint32_t code)
{
    // Both ranges map linearly, so FBFMT_R8G8B8 gives 20 and each following code the next number;
    // this depends on the codes in each range being consecutive.
    if (code >= FBFMT_R8G8B8 && code <= FBFMT_X4R4G4B4)
        return 20 + (code - FBFMT_R8G8B8);
    if (code >= FBFMT_R16F && code <= FBFMT_A32B32G32R32F)
        return 111 + (code - FBFMT_R16F);
    return 0;
}

uint32_t NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(uint32_t d3dFormat)
{
    // Maps back only the numbers 20 to 30 and 111 to 116; any other number gives FBFMT_UNKNOWN.
    if (d3dFormat >= 20 && d3dFormat <= 30)
        return FBFMT_R8G8B8 + (d3dFormat - 20);
    if (d3dFormat >= 111 && d3dFormat <= 116)
        return FBFMT_R16F + (d3dFormat - 111);
    return FBFMT_UNKNOWN;
}

uint32_t NiFrameBufferFormats::GetDisplayFormat(uint32_t code)
{
    // Alpha and X variants of the same layout share a number: A8R8G8B8 and X8R8G8B8 both give 22.
    // Unlisted codes give 0.
    switch (code)
    {
    case FBFMT_R8G8B8: return 20;
    case FBFMT_A8R8G8B8:
    case FBFMT_X8R8G8B8: return 22;
    case FBFMT_R5G6B5: return 23;
    case FBFMT_X1R5G5B5:
    case FBFMT_A1R5G5B5: return 24;
    case FBFMT_A4R4G4B4:
    case FBFMT_X4R4G4B4: return 30;
    case FBFMT_R3G3B2: return 27;
    default: return 0;
    }
}
