// Formats, vertex formats, declaration types and the capability presets.
#include "sdk/d3d9/d3d9.h"

namespace d3d9
{

// Returns storage bits per texel. For the DXT block formats the figure is a block's bytes spread
// over its 16 texels: DXT1 gives 4 from an 8-byte block, and DXT2 to DXT5 give 8 from a 16-byte
// block. Any format not listed gives 0.
UINT FormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_INDEX32:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_INDEX16:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8: return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return 8;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 64;
    case D3DFMT_A32B32G32R32F: return 128;
    case D3DFMT_A1: return 1;
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 8;
    default: return 0;
    }
}

// Accepts exactly the five DXT formats. FormatBitsPerPixel gives these an average per texel, so
// any size taken from it covers whole 4x4 blocks, not single rows of texels.
bool IsBlockFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

// The lockable depth formats count as depth here. The index formats have the same 16- and 32-bit
// sizes in FormatBitsPerPixel but do not.
bool IsDepthFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8: return true;
    default: return false;
    }
}

// Accepts a render state value only when it is below kRenderStateCount and is one of the single
// values listed or lies in one of the ranges below. Everything else is rejected, including the
// gaps between ranges. For example, 52 passes through the first range, 49 matches neither and
// gives false, and kRenderStateCount itself fails the first test.
bool IsRenderState(D3DRENDERSTATETYPE s)
{
    // This test comes first, so values at or past the count never reach the switch or the ranges.
    if (s >= kRenderStateCount)
        return false;
    switch (s)
    {
    case 7:
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
    case 19:
    case 20:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 48:
    case 139:
    case 140:
    case 141:
    case 142:
    case 143:
    case 145:
    case 146:
    case 147:
    case 148:
    case 151:
    case 152: return true;
    default: break;
    }
    // Both ends of each range are included.
    return (s >= 52 && s <= 60) || (s >= 128 && s <= 137) || (s >= 154 && s <= 163) ||
           (s >= 165 && s <= 168) || (s >= 170 && s <= 176) || (s >= 178 && s <= 195) ||
           (s >= 198 && s <= 209);
}

// Checks a flexible vertex format code: its position kind, the reserved bits, the last-beta flags
// and the texture size fields of each set. A zero code is accepted at once.
bool IsValidFVF(DWORD fvf)
{
    if (fvf == 0)
        return true;
    if (fvf & D3DFVF_RESERVED0)
        return false;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Position 0 means the vertex has no position component. It and the kinds listed pass, and any
    // other value under the mask fails.
    switch (position)
    {
    case 0:
    case D3DFVF_XYZ:
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
    case D3DFVF_XYZW: break;
    default: return false;
    }
    // Bit 13 is reserved; bit 14 belongs to the position (XYZW) only.
    if (fvf & 0x2000)
        return false;
    // The two last-beta flags exclude each other, and either one needs a blended position from
    // XYZB1 to XYZB5. The range test relies on those constants lying in that numeric order.
    const DWORD lastBeta = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
    if (lastBeta != 0)
    {
        if (lastBeta == (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR))
            return false;
        if (position < D3DFVF_XYZB1 || position > D3DFVF_XYZB5)
            return false;
    }
    // More than eight coordinate sets is rejected. Each set has a two-bit size field starting at
    // bit 16. With fewer than eight sets, any bit set above the fields in use fails the code. With
    // eight sets the fields reach bit 31, and the shift by 32 that the check would need is
    // undefined for a 32-bit value, so the check is skipped.
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8)
        return false;
    // Size bits of coordinates past the count (bit 31 is the last one).
    if (texCount < 8 && (fvf >> (16 + texCount * 2)) != 0)
        return false;
    return true;
}

// Adds up the byte size of one vertex from its components. It does not validate the code: a
// position value outside the listed kinds adds nothing. For example, XYZ, NORMAL and DIFFUSE with
// one two-float texture set give 12 + 12 + 4 + 8 = 36.
UINT FVFVertexSize(DWORD fvf)
{
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: size = 16; break;
    // Each XYZB kind adds 4 bytes per blend weight to the 12-byte position, from 16 for XYZB1 to
    // 32 for XYZB5.
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The i < 8 bound keeps the loop to the eight size fields between bit 16 and bit 31, even if
    // the count field holds more.
    for (UINT i = 0; i < texCount && i < 8; ++i)
    {
        switch ((fvf >> (16 + i * 2)) & 3)
        {
        case D3DFVF_TEXTUREFORMAT1: size += 4; break;
        case D3DFVF_TEXTUREFORMAT2: size += 8; break;
        case D3DFVF_TEXTUREFORMAT3: size += 12; break;
        // Any size code not named in the cases above counts as four floats, 16 bytes.
        default: size += 16; break;
        }
    }
    return size;
}

// Gives the byte size of a vertex declaration type, looked up by its numeric value. The table has
// 17 entries, and since they are BYTEs, sizeof gives that count, so any type from 17 upward yields
// 0.
UINT DeclTypeSize(BYTE type)
{
    static const BYTE kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof(kSizes) ? kSizes[type] : 0;
}

namespace test
{

// Builds a capability preset for a hardware device with shader versions 3.0. The other presets
// start from this one and change fields, so an edit here reaches all of them unless a later preset
// sets that field again.
D3DCAPS9 StandardCaps()
{
    D3DCAPS9 c;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP | 0x20000;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_CAPS_ALL;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | 0x1FFF0;
    c.PrimitiveMiscCaps = 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                          D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                          D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    c.RasterCaps = 0x1 | 0x10 | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | 0x8000 |
                   D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_SCISSORTEST | 0x2000000 | 0x4000000;
    c.ZCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x3FFF;
    c.DestBlendCaps = 0x3FFF;
    c.AlphaCmpCaps = 0xFF;
    c.ShadeCaps = 0x80000 | 0x200 | 0x4000 | 0x8 | 0x200000;
    c.TextureCaps = 0x1 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // These copies come after TextureFilterCaps is filled in, so the order of these lines matters.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.VolumeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                           D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                           D3DPTADDRESSCAPS_INDEPENDENTUV | 0x20;
    c.VolumeTextureAddressCaps = c.TextureAddressCaps;
    c.LineCaps = 0x1F;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxVolumeExtent = 512;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = -8192;
    c.GuardBandTop = -8192;
    c.GuardBandRight = 8192;
    c.GuardBandBottom = 8192;
    c.StencilCaps = 0xFF | D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c.TextureOpCaps = 0x3FFFFFF;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | 0x2 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | 0x20 | 0x40 | 0x100 | 0x200;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxVertexBlendMatrixIndex = 8;
    c.MaxPointSize = 256;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.PixelShader1xMaxValue = 65504.0f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | 0x2 | 0x40;
    c.MasterAdapterOrdinal = 0;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = 0x3FF;
    c.NumSimultaneousRTs = 4;
    c.StretchRectFilterCaps = 0x03000300;
    // The braces fill the VS20Caps and PS20Caps fields in declaration order, so what each number
    // means depends on that order in the structure.
    c.VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
    c.PS20Caps = {0x1F, 24, 32, 4, 512};
    c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    c.MaxVShaderInstructionsExecuted = 65535;
    c.MaxPShaderInstructionsExecuted = 65535;
    c.MaxVertexShader30InstructionSlots = 32768;
    c.MaxPixelShader30InstructionSlots = 32768;
    return c;
}

// Starts from StandardCaps and lowers both shader versions to 2.0. It also removes vertex texture
// filtering and zeroes the 3.0 instruction slot counts; every other field stays as StandardCaps
// sets it.
D3DCAPS9 ShaderModel2ACaps()
{
    D3DCAPS9 c = StandardCaps();
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.PixelShaderVersion = D3DPS_VERSION(2, 0);
    c.VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 13, 4};
    c.PS20Caps = {0x1F, 0, 22, 0, 512};
    c.VertexTextureFilterCaps = 0;
    c.MaxVertexShader30InstructionSlots = 0;
    c.MaxPixelShader30InstructionSlots = 0;
    return c;
}

// Builds on ShaderModel2ACaps, narrowing the 2.0 extra caps and allowing one render target. The
// two MRT bits are cleared along with it, so the caps do not claim features for several targets.
D3DCAPS9 ShaderModel2Caps()
{
    D3DCAPS9 c = ShaderModel2ACaps();
    c.VS20Caps = {0, 0, 12, 1};
    c.PS20Caps = {0, 0, 12, 0, 96};
    c.NumSimultaneousRTs = 1;
    c.PrimitiveMiscCaps &=
        ~(D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING);
    return c;
}

// Builds on ShaderModel2Caps with shader versions vs 1.1 and ps 1.4. The 2.0 extra caps are zeroed
// with {}, and UBYTE4 is the only declaration type left.
D3DCAPS9 ShaderModel1Caps()
{
    D3DCAPS9 c = ShaderModel2Caps();
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.PixelShaderVersion = D3DPS_VERSION(1, 4);
    c.MaxVertexShaderConst = 96;
    c.MaxTextureBlendStages = 4;
    c.MaxSimultaneousTextures = 4;
    c.VS20Caps = {};
    c.PS20Caps = {};
    c.DeclTypes = D3DDTCAPS_UBYTE4;
    return c;
}

// Builds on ShaderModel1Caps with both shader versions at 0.0 and no vertex shader constants.
// TextureCaps is replaced outright rather than masked, so the cube and volume map bits drop out
// and POW2 is added. The stage limits fall to two and the texture limits to 2048.
D3DCAPS9 FixedFunctionCaps()
{
    D3DCAPS9 c = ShaderModel1Caps();
    c.VertexShaderVersion = D3DVS_VERSION(0, 0);
    c.PixelShaderVersion = D3DPS_VERSION(0, 0);
    c.MaxVertexShaderConst = 0;
    c.MaxTextureBlendStages = 2;
    c.MaxSimultaneousTextures = 2;
    c.Caps2 &= ~(D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP);
    c.TextureCaps = 0x1 | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.DeclTypes = 0;
    return c;
}

} // namespace test
} // namespace d3d9
