#include <gtest/gtest.h>

#include <memory>

#include "engine/render/NiDX9ErrorString.h"
#include "engine/render/NiDX9PixelFormat.h"
#include "sdk/d3d9/d3d9.h"

using namespace d3d9;

TEST(DX9ErrorString, NamesTheDeviceCodesAndNothingElse)
{
    struct Case
    {
        uint32_t uiCode;
        const char* pcName;
    };
    const Case akCases[] = {
        {0x80004005u, "E_FAIL"},
        {0x80070057u, "E_INVALIDARG"},
        {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT"},
        {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
        {0x88760869u, "D3DERR_DEVICENOTRESET"},
        {0x8876086Cu, "D3DERR_INVALIDCALL"},
        // Success, a gap inside the device range and one past its end.
        {0u, "UNKNOWN!"},
        {0x88760820u, "UNKNOWN!"},
        {0x8876086Du, "UNKNOWN!"},
    };
    for (const Case& k : akCases)
        EXPECT_STREQ(NiDX9ErrorString(k.uiCode), k.pcName) << std::hex << k.uiCode;
}

// Every device format the renderer describes turns back into itself once
// its hint is cleared, except where two formats share a description.
TEST(DX9PixelFormat, DescriptionsTurnBackIntoTheirFormats)
{
    struct Case
    {
        uint32_t uiFormat;
        uint32_t uiBack;
    };
    const Case akCases[] = {
        {D3DFMT_R8G8B8, D3DFMT_R8G8B8},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
        {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
        {D3DFMT_R3G3B2, D3DFMT_R3G3B2},
        {D3DFMT_A8, D3DFMT_A8},
        {D3DFMT_A8R3G3B2, D3DFMT_A8R3G3B2},
        {D3DFMT_X4R4G4B4, D3DFMT_X4R4G4B4},
        {D3DFMT_A2B10G10R10, D3DFMT_A2B10G10R10},
        {D3DFMT_A8B8G8R8, D3DFMT_A8B8G8R8},
        {D3DFMT_X8B8G8R8, D3DFMT_X8B8G8R8},
        {D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10},
        {D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F},
        {D3DFMT_A32B32G32R32F, D3DFMT_A32B32G32R32F},
        {D3DFMT_P8, D3DFMT_P8},
        {D3DFMT_L8, D3DFMT_L8},
        {D3DFMT_A8L8, D3DFMT_A8L8},
        {D3DFMT_V8U8, D3DFMT_V8U8},
        {D3DFMT_L6V5U5, D3DFMT_L6V5U5},
        {D3DFMT_X8L8V8U8, D3DFMT_X8L8V8U8},
        {D3DFMT_R16F, D3DFMT_R16F},
        {D3DFMT_G16R16F, D3DFMT_G16R16F},
        {D3DFMT_R32F, D3DFMT_R32F},
        {D3DFMT_G32R32F, D3DFMT_G32R32F},
        {D3DFMT_DXT1, D3DFMT_DXT1},
        {D3DFMT_DXT3, D3DFMT_DXT3},
        {D3DFMT_DXT5, D3DFMT_DXT5},
        {D3DFMT_D16, D3DFMT_D16},
        {D3DFMT_D16_LOCKABLE, D3DFMT_D16},
        {D3DFMT_D32, D3DFMT_D32},
        {D3DFMT_D15S1, D3DFMT_D15S1},
        {D3DFMT_D24S8, D3DFMT_D24S8},
        {D3DFMT_D24X8, D3DFMT_D24X8},
        {D3DFMT_D24X4S4, D3DFMT_D24X4S4},
        // Bump maps of four components share V8U8's answer; the opaque
        // formats come back as the one-channel float of their size.
        {D3DFMT_Q8W8V8U8, D3DFMT_V8U8},
        {D3DFMT_D24FS8, D3DFMT_R32F},
        {D3DFMT_CxV8U8, D3DFMT_R16F},
        // 16-bit luminance is one 16-bit channel, taken for a half float;
        // two channels in 8 bits have no device format.
        {D3DFMT_L16, D3DFMT_R16F},
        {D3DFMT_A4L4, D3DFMT_UNKNOWN},
        // A code without a description: the catch-all one gives nothing back.
        {D3DFMT_A1, D3DFMT_UNKNOWN},
        {D3DFMT_MULTI2_ARGB8, D3DFMT_UNKNOWN},
    };
    for (const Case& k : akCases)
    {
        std::unique_ptr<NiPixelFormat> spFormat(NiDX9PixelFormat::CreateFromD3DFormat(k.uiFormat));
        EXPECT_EQ(spFormat->GetRendererHint(), k.uiFormat);
        EXPECT_EQ(spFormat->GetExtraData(), 0u);
        // With the hint the answer is the hint, whatever the layout says.
        EXPECT_EQ(NiDX9PixelFormat::DetermineD3DFormat(*spFormat), k.uiFormat);
        spFormat->SetRendererHint(NiPixelFormat::NO_RENDERER_CODE);
        EXPECT_EQ(NiDX9PixelFormat::DetermineD3DFormat(*spFormat), k.uiBack) << k.uiFormat;
    }
}

TEST(DX9PixelFormat, DescriptionsMatchTheEngineFormats)
{
    NiPixelFormat kFormat;
    NiDX9PixelFormat::InitFromD3DFormat(D3DFMT_D16_LOCKABLE, kFormat);
    NiPixelFormat kOther;
    NiDX9PixelFormat::InitFromD3DFormat(D3DFMT_D16, kOther);
    kFormat.SetRendererHint(NiPixelFormat::NO_RENDERER_CODE);
    EXPECT_EQ(kFormat, kOther);
    EXPECT_EQ(kOther, NiPixelFormat::DEPTH16);

    NiDX9PixelFormat::InitFromD3DFormat(D3DFMT_A8R8G8B8, kFormat);
    EXPECT_EQ(kFormat, NiPixelFormat::BGRA8888);
    EXPECT_EQ(kFormat.GetMask(NiPixelFormat::COMP_RED), 0x00FF0000u);

    NiDX9PixelFormat::InitFromD3DFormat(D3DFMT_A16B16G16R16, kFormat);
    EXPECT_EQ(kFormat.GetFormat(), NiPixelFormat::FORMAT_RGBA);
    EXPECT_EQ(kFormat.GetBitsPerPixel(), 64);
    EXPECT_EQ(kFormat.GetBits(NiPixelFormat::COMP_ALPHA), 16);

    NiDX9PixelFormat::InitFromD3DFormat(12345, kFormat);
    EXPECT_EQ(kFormat.GetFormat(), NiPixelFormat::FORMAT_ONE_CHANNEL);
    EXPECT_EQ(kFormat.GetBitsPerPixel(), 0);
}

TEST(DX9PixelFormat, DepthStencilAndUnmatchedLayouts)
{
    struct Case
    {
        NiPixelFormat kFormat;
        uint32_t uiFormat;
    };
    const Case akCases[] = {
        {NiPixelFormat::DEPTH24_STENCIL8, D3DFMT_D24S8},
        {NiPixelFormat::DEPTH24_X8, D3DFMT_D24X8},
        {NiPixelFormat::DEPTH32, D3DFMT_D32},
        {NiPixelFormat::DEPTH15_STENCIL1, D3DFMT_D15S1},
        {NiPixelFormat::DEPTH24_X4_STENCIL4, D3DFMT_D24X4S4},
        // Standard engine formats the renderer uploads.
        {NiPixelFormat::BGRA8888, D3DFMT_A8R8G8B8},
        {NiPixelFormat::BGR565, D3DFMT_R5G6B5},
        {NiPixelFormat::GREY8, D3DFMT_L8},
        {NiPixelFormat::PAL8, D3DFMT_P8},
        // Red in the low bits of a 16-bit colour: no device format.
        {NiPixelFormat::RGBA5551, D3DFMT_UNKNOWN},
        {NiPixelFormat::PALA8, D3DFMT_UNKNOWN},
        {NiPixelFormat::RGB24, D3DFMT_R8G8B8},
    };
    for (const Case& k : akCases)
        EXPECT_EQ(NiDX9PixelFormat::DetermineD3DFormat(k.kFormat), k.uiFormat);
}
