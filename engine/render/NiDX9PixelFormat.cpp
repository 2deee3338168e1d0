/*
 * Translates between device format codes and engine pixel-format descriptions. Going from a code,
 * a switch picks a standard description and stores the code itself as the renderer hint, so
 * converting that description back returns the same code. Going from a description without a hint,
 * the format family and the bits per pixel choose the code. For colour layouts the red channel's
 * mask, built by stacking the channel widths in order, tells layouts of equal size apart. Anything
 * that matches no case becomes the unknown format.
 */
#include "engine/render/NiDX9PixelFormat.h"

#include "sdk/d3d9/d3d9.h"

namespace
{

using PF = NiPixelFormat;

// 16-bit normalised RGBA, red lowest: no engine constant has this layout.
constexpr PF kRGBA64 =
    PF(PF::FORMAT_RGBA, 64, PF::TILE_NONE, PF::FLAG_LITTLE_ENDIAN, PF::NO_RENDERER_CODE, false,
       PF::COMP_RED, PF::REP_NORM_INT, 16, false, PF::COMP_GREEN, PF::REP_NORM_INT, 16, false,
       PF::COMP_BLUE, PF::REP_NORM_INT, 16, false, PF::COMP_ALPHA, PF::REP_NORM_INT, 16, false);

// The description of a device format; the engine's standard constants
// already have the layouts the device formats name.
const PF& DescriptionOf(uint32_t uiFormat)
{
    using namespace d3d9;
    switch (uiFormat)
    {
    case D3DFMT_R8G8B8: return PF::BGR888;
    case D3DFMT_A8R8G8B8: return PF::BGRA8888;
    case D3DFMT_X8R8G8B8: return PF::BGRX8888;
    case D3DFMT_R5G6B5: return PF::BGR565;
    case D3DFMT_X1R5G5B5: return PF::BGRX5551;
    case D3DFMT_A1R5G5B5: return PF::BGRA5551;
    case D3DFMT_A4R4G4B4: return PF::BGRA4444;
    case D3DFMT_R3G3B2: return PF::BGR332;
    case D3DFMT_A8: return PF::ALPHA8;
    case D3DFMT_A8R3G3B2: return PF::BGRA2338;
    case D3DFMT_X4R4G4B4: return PF::BGRX4444;
    case D3DFMT_A2B10G10R10: return PF::RGBA1010102;
    case D3DFMT_A8B8G8R8: return PF::RGBA32;
    case D3DFMT_X8B8G8R8: return PF::RGBX8888;
    case D3DFMT_G16R16: return PF::GR1616;
    case D3DFMT_A2R10G10B10: return PF::BGRA1010102;
    case D3DFMT_A16B16G16R16: return kRGBA64;
    case D3DFMT_A16B16G16R16F: return PF::RGBA64H;
    case D3DFMT_A8P8: return PF::PA88;
    case D3DFMT_P8: return PF::PAL8;
    case D3DFMT_L8: return PF::LUM8;
    case D3DFMT_A8L8: return PF::LA88;
    case D3DFMT_A4L4: return PF::LA44;
    case D3DFMT_V8U8: return PF::BUMP16;
    case D3DFMT_L6V5U5: return PF::UVL556;
    case D3DFMT_X8L8V8U8: return PF::UVLX8888;
    case D3DFMT_Q8W8V8U8: return PF::UVWQ8888;
    case D3DFMT_V16U16: return PF::UV1616;
    case D3DFMT_A2W10V10U10: return PF::UVWA1010102;
    case D3DFMT_D16_LOCKABLE:
    // Both 16-bit depth codes get the same description, so only the stored hint tells them apart.
    case D3DFMT_D16: return PF::DEPTH16;
    case D3DFMT_D32: return PF::DEPTH32;
    case D3DFMT_D15S1: return PF::DEPTH15_STENCIL1;
    case D3DFMT_D24S8: return PF::DEPTH24_STENCIL8;
    case D3DFMT_D24X8: return PF::DEPTH24_X8;
    case D3DFMT_D24X4S4: return PF::DEPTH24_X4_STENCIL4;
    case D3DFMT_L16: return PF::LUM16;
    // The floating-point depth formats are opaque to the engine.
    case D3DFMT_D32F_LOCKABLE:
    // Both floating-point depth codes share a single untyped description.
    case D3DFMT_D24FS8: return PF::UNTYPED32;
    case D3DFMT_Q16W16V16U16: return PF::UNTYPED64;
    case D3DFMT_R16F: return PF::R16H;
    case D3DFMT_G16R16F: return PF::RG32H;
    case D3DFMT_R32F: return PF::R32F;
    case D3DFMT_G32R32F: return PF::RG64F;
    case D3DFMT_A32B32G32R32F: return PF::RGBA128F;
    case D3DFMT_CxV8U8: return PF::UNTYPED16;
    case D3DFMT_DXT1: return PF::DXT1;
    case D3DFMT_DXT3: return PF::DXT3;
    case D3DFMT_DXT5: return PF::DXT5;
    default: return PF::UNKNOWN_FORMAT;
    }
}

// A channel's mask: its bits shifted by the bits of the channels before it
// (0 when the description has no such channel).
uint64_t Mask(const PF& kFormat, uint32_t uiType)
{
    // The shift grows by each earlier channel's width, in channel order. For example, with
    // channels of 5 and 6 bits before a 5-bit red, the shift is 11 and the mask is 0x1F << 11 =
    // 0xF800.
    uint32_t uiShift = 0;
    for (uint32_t i = 0; i < PF::NUM_COMPS; i++)
    {
        const PF::Channel& kChannel = kFormat.GetChannel(i);
        if (kChannel.m_eType == uiType)
        {
            // A mask past 64 bits means nothing to any test below.
            if (kChannel.m_ucBits == 0 || kChannel.m_ucBits + uiShift > 64)
                return 0;
            const uint64_t uiBits =
                kChannel.m_ucBits == 64 ? ~uint64_t(0) : (uint64_t(1) << kChannel.m_ucBits) - 1;
            return uiBits << uiShift;
        }
        uiShift += kChannel.m_ucBits;
    }
    return 0;
}

uint32_t ColourFormat(const PF& kFormat)
{
    using namespace d3d9;
    const uint64_t uiRed = Mask(kFormat, PF::COMP_RED);
    switch (kFormat.GetBitsPerPixel())
    {
    // An 8-bit layout with red in its top three bits is 3-3-2, and one with no red is taken as
    // luminance.
    case 8: return uiRed == 0xE0 ? D3DFMT_R3G3B2 : uiRed == 0 ? D3DFMT_L8 : D3DFMT_UNKNOWN;
    case 16:
        switch (uiRed)
        {
        case 0xF800: return D3DFMT_R5G6B5;
        case 0x7C00: return D3DFMT_X1R5G5B5;
        // This mask is a 4-bit red shifted by 8, the X4R4G4B4 layout.
        case 0x0F00: return D3DFMT_X4R4G4B4;
        case 0: return D3DFMT_L16;
        default: return D3DFMT_UNKNOWN;
        }
    // Every 24-bit colour layout gets this one code, whatever its channel order.
    case 24: return D3DFMT_R8G8B8;
    case 32:
        switch (uiRed)
        {
        case 0xFF0000: return D3DFMT_X8R8G8B8;
        case 0xFF: return D3DFMT_X8B8G8R8;
        // This mask is a 16-bit red placed after 16 bits of other channels.
        case 0xFFFF0000: return D3DFMT_G16R16;
        default: return D3DFMT_UNKNOWN;
        }
    default: return D3DFMT_UNKNOWN;
    }
}

uint32_t AlphaFormat(const PF& kFormat)
{
    using namespace d3d9;
    const uint64_t uiRed = Mask(kFormat, PF::COMP_RED);
    switch (kFormat.GetBitsPerPixel())
    {
    case 8:
    {
        const uint64_t uiLuma = Mask(kFormat, PF::COMP_LUMA);
        // An 8-bit layout with alpha but no luminance is plain alpha, and a 4-bit luminance in the
        // low bits is A4L4.
        return uiLuma == 0 ? D3DFMT_A8 : uiLuma == 0x0F ? D3DFMT_A4L4 : D3DFMT_UNKNOWN;
    }
    case 16:
        switch (uiRed)
        {
        case 0x7C00: return D3DFMT_A1R5G5B5;
        case 0x0F00: return D3DFMT_A4R4G4B4;
        case 0xE0: return D3DFMT_A8R3G3B2;
        case 0: return D3DFMT_A8L8;
        default: return D3DFMT_UNKNOWN;
        }
    case 32:
        switch (uiRed)
        {
        case 0xFF0000: return D3DFMT_A8R8G8B8;
        // This mask is a 10-bit red in the lowest bits.
        case 0x3FF: return D3DFMT_A2B10G10R10;
        case 0xFF: return D3DFMT_A8B8G8R8;
        case 0x3FF00000: return D3DFMT_A2R10G10B10;
        default: return D3DFMT_UNKNOWN;
        }
    // Every 64-bit RGBA layout gets the half-float code, and every 128-bit one gets the float
    // code, whatever its channels.
    case 64: return D3DFMT_A16B16G16R16F;
    case 128: return D3DFMT_A32B32G32R32F;
    default: return D3DFMT_UNKNOWN;
    }
}

uint32_t DepthStencilFormat(const PF& kFormat)
{
    using namespace d3d9;
    const uint8_t ucStencil = kFormat.GetBits(PF::COMP_STENCIL);
    switch (kFormat.GetBitsPerPixel())
    {
    // At 16 bits, a single stencil bit selects D15S1.
    case 16: return ucStencil == 1 ? D3DFMT_D15S1 : D3DFMT_D16;
    case 32:
        if (ucStencil == 4)
            return D3DFMT_D24X4S4;
        if (ucStencil == 8)
            return D3DFMT_D24S8;
        // A 32-bit layout without 4 or 8 stencil bits is D24X8 with 24 depth bits, and D32
        // otherwise.
        return kFormat.GetBits(PF::COMP_DEPTH) == 24 ? D3DFMT_D24X8 : D3DFMT_D32;
    default: return D3DFMT_UNKNOWN;
    }
}

} // namespace

void NiDX9PixelFormat::InitFromD3DFormat(uint32_t uiD3DFormat, NiPixelFormat& kFormat)
{
    kFormat = DescriptionOf(uiD3DFormat);
    // The hint lets DetermineD3DFormat return this exact code, and the extra data is cleared.
    kFormat.SetRendererHint(uiD3DFormat);
    kFormat.SetExtraData(0);
}

NiPixelFormat* NiDX9PixelFormat::CreateFromD3DFormat(uint32_t uiD3DFormat)
{
    // The caller owns the new description.
    NiPixelFormat* pkFormat = new NiPixelFormat;
    InitFromD3DFormat(uiD3DFormat, *pkFormat);
    return pkFormat;
}

uint32_t NiDX9PixelFormat::DetermineD3DFormat(const NiPixelFormat& kFormat)
{
    using namespace d3d9;
    // A stored hint is returned at once, before any layout is inspected.
    if (kFormat.GetRendererHint() != NiPixelFormat::NO_RENDERER_CODE)
        return kFormat.GetRendererHint();

    const uint8_t ucBits = kFormat.GetBitsPerPixel();
    switch (kFormat.GetFormat())
    {
    case PF::FORMAT_RGB: return ColourFormat(kFormat);
    case PF::FORMAT_RGBA: return AlphaFormat(kFormat);
    case PF::FORMAT_PAL: return D3DFMT_P8;
    case PF::FORMAT_DXT1: return D3DFMT_DXT1;
    case PF::FORMAT_DXT3: return D3DFMT_DXT3;
    case PF::FORMAT_DXT5: return D3DFMT_DXT5;
    case PF::FORMAT_BUMP: return D3DFMT_V8U8;
    case PF::FORMAT_BUMPLUMA:
        // Bump-luminance layouts are told apart only by size.
        return ucBits == 16 ? D3DFMT_L6V5U5 : ucBits == 32 ? D3DFMT_X8L8V8U8 : D3DFMT_UNKNOWN;
    case PF::FORMAT_ONE_CHANNEL:
        // An 8-bit single channel is alpha when it has an alpha mask and luminance otherwise.
        // Wider single channels are taken as float.
        if (ucBits == 8)
            return Mask(kFormat, PF::COMP_ALPHA) != 0 ? D3DFMT_A8 : D3DFMT_L8;
        return ucBits == 16 ? D3DFMT_R16F : ucBits == 32 ? D3DFMT_R32F : D3DFMT_UNKNOWN;
    case PF::FORMAT_TWO_CHANNEL:
        return ucBits == 16   ? D3DFMT_A8L8
               : ucBits == 32 ? D3DFMT_G16R16F
               : ucBits == 64 ? D3DFMT_G32R32F
                              : D3DFMT_UNKNOWN;
    case PF::FORMAT_FOUR_CHANNEL:
        // Generic four-channel layouts are chosen by size alone, with 32 bits taken as A8R8G8B8.
        return ucBits == 32    ? D3DFMT_A8R8G8B8
               : ucBits == 64  ? D3DFMT_A16B16G16R16F
               : ucBits == 128 ? D3DFMT_A32B32G32R32F
                               : D3DFMT_UNKNOWN;
    case PF::FORMAT_DEPTH_STENCIL: return DepthStencilFormat(kFormat);
    default: return D3DFMT_UNKNOWN;
    }
}
