// Pictures the Vulkan back end draws, against what the Direct3D 9 rules say
// they must be, computed here.  Every test runs under the validation layer
// and fails on any message of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/support/D3D9DrawFixture.h"

using namespace d3d9;

namespace
{

// Draws through the Direct3D 9 interface onto a kSize x kSize back buffer and checks each
// read-back pixel against a value worked out here from the Direct3D 9 rules: coverage,
// interpolation, culling, texel decoding, sampling, lighting, fog, alpha test, blending, depth,
// stencil, scissor and clip planes. DrawTest adds Clear, DrawScreen and Quad to the fixture's
// device, back buffer and Pixel reader, and SceneTest adds a projection and a lit grid for draws
// that go through vertex transformation. Covers, Texel and BlockTexel compute expected pixels
// without the device. States set in one loop case carry into the next, so each case sets the
// states it varies. The last tests compare call logs of a drawing and a state-only device, reset a
// lost device, check frame files written at Present and check that Vulkan objects are gone after
// shutdown.
constexpr UINT kSize = 16;

// Pre-transformed vertex matching kScreenFvf field for field: screen position with reciprocal w, a
// diffuse colour and one 2D texture coordinate; the layout must stay in step with the FVF because
// DrawPrimitiveUP is given sizeof(ScreenVertex) as the stride.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class DrawTest : public vytest::D3D9DrawFixture<kSize>
{
protected:
    // Clears only the colour target; depth and stencil keep what they held, so tests that rely on
    // them clear those themselves.
    void Clear(D3DCOLOR colour)
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }

    // Sets the screen-space FVF and draws count primitives from vertices in one scene. A failed
    // ASSERT here returns only from this helper, so the calling test goes on and reads whatever
    // pixels are there.
    void DrawScreen(D3DPRIMITIVETYPE type, const std::vector<ScreenVertex>& vertices, UINT count)
    {
        ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, vertices.data(), sizeof(ScreenVertex)),
                  D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // A quad over pixels [x0, x1) x [y0, y1) whose texture coordinates put
    // texel centres on pixel centres.
    static std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, D3DCOLOR c,
                                          float u1 = 1, float v1 = 1)
    {
        // Vertices in triangle-strip order (top-left, top-right, bottom-left, bottom-right), so
        // two primitives cover the rectangle. Direct3D 9 puts pixel centres on integer screen
        // coordinates, so moving every corner up and left by half a pixel puts the edges on pixel
        // boundaries: Quad(0, 0, 8, 8) covers pixels 0..7 exactly, and with u1 = 1 over 8 texels
        // each pixel centre lands on a texel centre.
        return {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, c, 0, 0},
                {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, c, u1, 0},
                {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, c, 0, v1},
                {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, c, u1, v1}};
    }
};

// ---------------------------------------------------------------- rasterising

// Whether the pixel centre (x, y) is inside the triangle by the top-left
// rule: on an edge counts only for a top edge (horizontal, above the rest)
// or a left edge.
bool Covers(const float (&t)[3][2], float x, float y)
{
    // A local copy so the winding can be swapped without touching the caller's triangle.
    float v[3][2];
    std::memcpy(v, t, sizeof v);
    // Twice the signed area; in y-down screen space a positive value means the vertices run
    // clockwise as seen. Degenerate triangles (area 0) cover nothing.
    const float area =
        (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
    if (area == 0)
        return false;
    if (area < 0) // make it clockwise on the screen
        std::swap(v[1], v[2]);
    for (int i = 0; i < 3; ++i)
    {
        const float* a = v[i];
        const float* b = v[(i + 1) % 3];
        // Edge function of the centre against edge a->b: positive inside for the clockwise order,
        // zero on the edge itself.
        const float w = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        // With clockwise winding a horizontal edge running right is the top edge and an edge
        // running up (b above a) is a left edge. For (0,0),(8,0),(0,8) the centre (0,0) lies on
        // the top edge and the left edge and counts, while (4,4) lies on the diagonal
        // (8,0)->(0,8), which runs down, so it is dropped.
        const bool top = a[1] == b[1] && b[0] > a[0];
        const bool left = b[1] < a[1];
        if (w < 0 || (w == 0 && !top && !left))
            return false;
    }
    return true;
}

TEST_F(DrawTest, FlatTrianglesCoverThePixelsOfTheTopLeftRuleExactly)
{
    // Each triangle is drawn alone on a fresh clear, and all 256 pixels are compared with Covers.
    // The fractional ones check that coverage follows the exact edges rather than rounded
    // vertices.
    const float triangles[][3][2] = {
        {{0, 0}, {8, 0}, {0, 8}},     // edges through pixel centres
        {{15, 15}, {3, 15}, {15, 3}}, // the other diagonal, bottom-right
        {{2.3f, 1.7f}, {13.6f, 5.2f}, {6.1f, 14.9f}},
        {{4, 2}, {12, 2}, {12, 10}},        // top edge on a row of centres
        {{1.5f, 9}, {9.5f, 9}, {5.5f, 13}}, // half-pixel corners
    };
    for (const auto& t : triangles)
    {
        Clear(0xFF000000);
        std::vector<ScreenVertex> v;
        for (const auto& p : t)
            v.push_back({p[0], p[1], 0.5f, 1, 0xFFFF0000, 0, 0});
        DrawScreen(D3DPT_TRIANGLELIST, v, 1);
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                ASSERT_EQ(Pixel(x, y), Covers(t, float(x), float(y)) ? 0xFFFF0000u : 0xFF000000u)
                    << "pixel " << x << "," << y << " of triangle (" << t[0][0] << "," << t[0][1]
                    << ") (" << t[1][0] << "," << t[1][1] << ") (" << t[2][0] << "," << t[2][1]
                    << ")";
    }
}

TEST_F(DrawTest, VertexColoursInterpolateAtPixelCentres)
{
    Clear(0xFF000000);
    // Right triangle with legs of 16 pixels, so a pixel centre's barycentric weights are just x/16
    // and y/16 with no division by the area.
    const float p[3][2] = {{0, 0}, {16, 0}, {0, 16}};
    const D3DCOLOR c[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 3; ++i)
        v.push_back({p[i][0], p[i][1], 0.5f, 1, c[i], 0, 0});
    DrawScreen(D3DPT_TRIANGLELIST, v, 1);
    // Only centres with x + y < 16, which lie strictly inside; the diagonal itself is excluded by
    // the top-left rule.
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x + y < kSize; ++x)
        {
            // Barycentric weights of the centre: red at x+y=0, green along x, blue along y.
            const double g = x / 16.0, b = y / 16.0, r = 1 - g - b;
            const D3DCOLOR got = Pixel(x, y);
            // One step of 255 either way allows for the back end rounding or truncating the
            // interpolated channel.
            EXPECT_NEAR(double((got >> 16) & 0xFF), r * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(double((got >> 8) & 0xFF), g * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(double(got & 0xFF), b * 255, 1.0) << x << "," << y;
        }
}

// Direct3D 9 treats clockwise as the front face, so D3DCULL_CCW (the default) removes
// counter-clockwise triangles and D3DCULL_CW removes clockwise ones.
TEST_F(DrawTest, CullModesCullByScreenWindingWithClockwiseFront)
{
    // Clockwise on the screen (y down): right, then down-left.
    const std::vector<ScreenVertex> clockwise = {{2, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
                                                 {14, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
                                                 {2, 14, 0.5f, 1, 0xFF00FF00, 0, 0}};
    std::vector<ScreenVertex> counter = clockwise;
    // Swapping the last two vertices reverses the winding without moving the covered area, so
    // pixel (4,4) lies inside both.
    std::swap(counter[1], counter[2]);
    struct Case
    {
        DWORD cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const Case& k : cases)
    {
        // Set before both draws of the case; the last case leaves culling at D3DCULL_CW for the
        // rest of this test only.
        device->SetRenderState(D3DRS_CULLMODE, k.cull);
        Clear(0xFF000000);
        DrawScreen(D3DPT_TRIANGLELIST, clockwise, 1);
        EXPECT_EQ(Pixel(4, 4) == 0xFF00FF00, k.clockwiseDrawn) << "cull " << k.cull;
        Clear(0xFF000000);
        DrawScreen(D3DPT_TRIANGLELIST, counter, 1);
        EXPECT_EQ(Pixel(4, 4) == 0xFF00FF00, k.counterDrawn) << "cull " << k.cull;
    }
}

// ---------------------------------------------------------------- textures

// The 0xAARRGGBB a texel of these bytes reads as, by the format's own rule.
D3DCOLOR Texel(D3DFORMAT format, const uint8_t* p)
{
    // A packed channel widens to 8 bits by repeating its bits.
    auto widen = [](uint32_t v, uint32_t bits)
    {
        // Repeats the value until at least 8 bits are filled, then drops the extra low bits. For 5
        // bits of 22 (10110): 22, then 22 << 5 | 22 = 726 over 10 bits; the shift is ((8+4)/5)*5 -
        // 8 = 2, giving 181 (10110101). Four bits need no shift; six bits repeat twice and shift
        // by 4.
        uint32_t out = 0;
        for (uint32_t filled = 0; filled < 8; filled += bits)
            out = (out << bits) | v;
        return out >> (((8 + bits - 1) / bits) * bits - 8);
    };
    // The two bytes as a little-endian 16-bit word, read only for formats of at least 16 bits per
    // pixel so one-byte texels never read p[1].
    const uint32_t v16 =
        FormatBitsPerPixel(format) >= 16 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : 0;
    switch (format)
    {
    // In memory the 32-bit formats store blue, green, red, alpha from the lowest byte up.
    case D3DFMT_A8R8G8B8: return D3DCOLOR_ARGB(p[3], p[2], p[1], p[0]);
    case D3DFMT_X8R8G8B8: return D3DCOLOR_ARGB(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5:
        return D3DCOLOR_ARGB(255, widen(v16 >> 11, 5), widen((v16 >> 5) & 63, 6),
                             widen(v16 & 31, 5));
    case D3DFMT_A1R5G5B5:
        return D3DCOLOR_ARGB((v16 >> 15) ? 255 : 0, widen((v16 >> 10) & 31, 5),
                             widen((v16 >> 5) & 31, 5), widen(v16 & 31, 5));
    case D3DFMT_A4R4G4B4:
        return D3DCOLOR_ARGB(widen(v16 >> 12, 4), widen((v16 >> 8) & 15, 4),
                             widen((v16 >> 4) & 15, 4), widen(v16 & 15, 4));
    case D3DFMT_L8: return D3DCOLOR_ARGB(255, p[0], p[0], p[0]);
    case D3DFMT_A8L8: return D3DCOLOR_ARGB(p[1], p[0], p[0], p[0]);
    case D3DFMT_A8: return D3DCOLOR_ARGB(p[0], 0, 0, 0);
    // Formats not listed here read as 0, so a new case in the test table needs a case here as
    // well.
    default: return 0;
    }
}

// The texel (x, y) of a 4x4 block of a block format, decoded as the format
// describes it: two 5:6:5 end colours and their thirds (or half and
// transparent black in the 3-colour mode of DXT1), explicit 4-bit alpha for
// DXT3 and interpolated 8-bit alpha for DXT5.
D3DCOLOR BlockTexel(D3DFORMAT format, const uint8_t* block, int x, int y)
{
    // DXT3 and DXT5 blocks are 16 bytes with the 8 alpha bytes first; DXT1 is the colour half
    // alone.
    const uint8_t* colour = format == D3DFMT_DXT1 ? block : block + 8;
    // The two end colours, little-endian 5:6:5 words.
    const uint32_t c0 = colour[0] | colour[1] << 8, c1 = colour[2] | colour[3] << 8;
    auto channel = [](uint32_t c, int shift, int bits)
    {
        // Widens a channel by exact scaling without rounding; the single rounding happens when the
        // colour is assembled, which is why the test allows a tolerance of 1 for block formats.
        const double max = (1 << bits) - 1;
        return double((c >> shift) & ((1u << bits) - 1)) * 255.0 / max;
    };
    const double e[2][3] = {{channel(c0, 11, 5), channel(c0, 5, 6), channel(c0, 0, 5)},
                            {channel(c1, 11, 5), channel(c1, 5, 6), channel(c1, 0, 5)}};
    // Texel index in row-major order within the block, used by both alpha layouts.
    const int i = y * 4 + x;
    // One byte of 2-bit codes per row, with column 0 in the lowest two bits.
    const int code = (colour[4 + y] >> (2 * x)) & 3;
    // DXT1 switches to three colours plus transparent black when the first end colour is not
    // greater than the second, compared as 16-bit words.
    const bool three = format == D3DFMT_DXT1 && c0 <= c1;
    double rgb[3];
    double a = 255;
    for (int k = 0; k < 3; ++k)
    {
        switch (code)
        {
        case 0: rgb[k] = e[0][k]; break;
        case 1: rgb[k] = e[1][k]; break;
        case 2: rgb[k] = three ? (e[0][k] + e[1][k]) / 2 : (2 * e[0][k] + e[1][k]) / 3; break;
        default: rgb[k] = three ? 0 : (e[0][k] + 2 * e[1][k]) / 3; break;
        }
    }
    // In the three-colour mode code 3 is transparent black, so alpha goes to 0 as well as the
    // colour.
    if (three && code == 3)
        a = 0;
    if (format == D3DFMT_DXT3)
        a = double((block[i / 2] >> ((i % 2) * 4)) & 15) * 17;
    if (format == D3DFMT_DXT5)
    {
        // The two end alphas, then 48 bits of 3-bit indices gathered into one word so an index may
        // straddle a byte boundary.
        const double a0 = block[0], a1 = block[1];
        uint64_t bits = 0;
        for (int k = 0; k < 6; ++k)
            bits |= uint64_t(block[2 + k]) << (8 * k);
        const int ai = int((bits >> (3 * i)) & 7);
        // With a0 > a1 indices 2..7 are six evenly spaced blends, e.g. index 2 gives (6*a0 +
        // a1)/7; otherwise indices 2..5 are four blends over fifths and 6 and 7 are fixed at 0 and
        // 255.
        if (ai == 0)
            a = a0;
        else if (ai == 1)
            a = a1;
        else if (a0 > a1)
            a = ((8 - ai) * a0 + (ai - 1) * a1) / 7;
        else
            a = ai == 6 ? 0 : ai == 7 ? 255 : ((6 - ai) * a0 + (ai - 1) * a1) / 5;
    }
    // Every channel is rounded to the nearest integer here; the inputs are between 0 and 255 by
    // construction.
    return D3DCOLOR_ARGB(uint32_t(std::lround(a)), uint32_t(std::lround(rgb[0])),
                         uint32_t(std::lround(rgb[1])), uint32_t(std::lround(rgb[2])));
}

// The largest absolute difference over all four 8-bit channels, alpha included, so the texture
// test also checks the alpha a format reads as.
int ChannelDistance(D3DCOLOR a, D3DCOLOR b)
{
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

TEST_F(DrawTest, PointSampledTexturesOfEveryFormatReadBackTheirTexels)
{
    struct Case
    {
        D3DFORMAT format;
        int tolerance; // block formats: the interpolated colours may round either way
    } cases[] = {{D3DFMT_A8R8G8B8, 0}, {D3DFMT_X8R8G8B8, 0}, {D3DFMT_R5G6B5, 0},
                 {D3DFMT_A1R5G5B5, 0}, {D3DFMT_A4R4G4B4, 0}, {D3DFMT_L8, 0},
                 {D3DFMT_A8L8, 0},     {D3DFMT_A8, 0},       {D3DFMT_DXT1, 1},
                 {D3DFMT_DXT3, 1},     {D3DFMT_DXT5, 1}};
    // 8 x 8 texels are 2 x 2 blocks for the block formats, so each has more than one block, and
    // they fit in the 16 x 16 target.
    constexpr UINT kTexels = 8;
    for (const Case& k : cases)
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(kTexels, kTexels, 1, 0, k.format, D3DPOOL_MANAGED, &texture,
                                        nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const bool block = IsBlockFormat(k.format);
        // For block formats a row is a row of 4x4 blocks: 2 rows of 2 blocks of 8 (DXT1) or 16
        // bytes.
        const UINT rows = block ? kTexels / 4 : kTexels;
        const UINT rowBytes = block ? (kTexels / 4) * (k.format == D3DFMT_DXT1 ? 8 : 16)
                                    : kTexels * FormatBitsPerPixel(k.format) / 8;
        // Packed source data; the expected texels are decoded from this copy, not read back from
        // the texture.
        std::vector<uint8_t> bytes(size_t(rows) * rowBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 97 + 13 + (i >> 3) * 41);
        // One DXT1 block in the three-colour mode, one in the four-colour mode.
        if (k.format == D3DFMT_DXT1)
        {
            // First block: c0 = 0x2010 and c1 = 0xF0F0, so c0 <= c1 and the block is in the
            // three-colour mode; the second block swaps them into the four-colour mode.
            bytes[0] = 0x10, bytes[1] = 0x20, bytes[2] = 0xF0, bytes[3] = 0xF0;
            bytes[8] = 0xF0, bytes[9] = 0xF0, bytes[10] = 0x10, bytes[11] = 0x20;
        }
        // Row by row because the lock's Pitch may be wider than the packed row.
        for (UINT r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch,
                        bytes.data() + size_t(r) * rowBytes, rowBytes);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        // Arg1 of stage 0 is the texture by default, so the pixel is the texel alone, and with
        // stage 0's default alpha operation the alpha is the texel's alpha too.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // Cleared to zero alpha as well, so a texel whose alpha failed to arrive differs in
        // ChannelDistance.
        Clear(0x00000000);
        // One texel per pixel with centres aligned, so the default point filter must return each
        // texel unchanged.
        DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kTexels, kTexels, 0xFFFFFFFF), 2);
        for (UINT y = 0; y < kTexels; ++y)
            for (UINT x = 0; x < kTexels; ++x)
            {
                D3DCOLOR want;
                if (block)
                {
                    // Byte offset of the block holding texel (x, y) in the packed copy.
                    const size_t b = size_t(y / 4) * rowBytes +
                                     size_t(x / 4) * (k.format == D3DFMT_DXT1 ? 8 : 16);
                    want = BlockTexel(k.format, bytes.data() + b, int(x % 4), int(y % 4));
                }
                else
                    want = Texel(k.format, bytes.data() + size_t(y) * rowBytes +
                                               x * FormatBitsPerPixel(k.format) / 8);
                ASSERT_LE(ChannelDistance(Pixel(x, y), want), k.tolerance)
                    << "format " << k.format << " texel " << x << "," << y << ": got " << std::hex
                    << Pixel(x, y) << " want " << want;
            }
        // Unbinding before Release so the device holds no reference to a texture about to be freed
        // in the next case.
        ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
        texture->Release();
    }
}

TEST_F(DrawTest, BilinearSamplingBlendsTheFourNearestTexels)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    // Row 0 holds black and red, row 1 green and a mixed colour, so every channel varies in both
    // directions.
    const D3DCOLOR texels[2][2] = {{0xFF000000, 0xFFFF0000}, {0xFF00FF00, 0xFF2040FF}};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels[y], 8);
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // No colour operation is set: the default modulates the texture by the diffuse colour, and the
    // quad's white vertices leave the texture unchanged.
    Clear(0);
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, 0xFFFFFFFF), 2);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
        {
            // Texel space of the pixel centre, clamped to the texel centres.
            const double s = std::clamp((x + 0.5) / kSize * 2 - 0.5, 0.0, 1.0);
            const double t = std::clamp((y + 0.5) / kSize * 2 - 0.5, 0.0, 1.0);
            // Only red, green and blue; all four texels are opaque.
            for (int shift = 0; shift < 24; shift += 8)
            {
                auto c = [&](int ty, int tx) { return double((texels[ty][tx] >> shift) & 0xFF); };
                const double want = (1 - t) * ((1 - s) * c(0, 0) + s * c(0, 1)) +
                                    t * ((1 - s) * c(1, 0) + s * c(1, 1));
                EXPECT_NEAR(double((Pixel(x, y) >> shift) & 0xFF), want, 1.0)
                    << x << "," << y << " channel " << shift;
            }
        }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// ---------------------------------------------------------------- lighting and fog

struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
};

class SceneTest : public DrawTest
{
protected:
    // The fixture may leave device null (no device for it), in which case the projection is not
    // set.
    void SetUp() override
    {
        DrawTest::SetUp();
        if (!device)
            return;
        // World and view are the identity; the projection maps x and y in
        // [0, 16] onto the screen's pixels and z in [0, 2] onto depth [0, 1].
        D3DMATRIX p;
        // Row-vector matrix with row 3 as translation and w left at 1, so the mapping is
        // orthographic: x = 0 goes to -1 and x = 16 to +1, and y is flipped so y = 0 is the top
        // row. With pixel centres on integer coordinates a world point (5, 5) lands on the centre
        // of pixel (5, 5).
        p.m[0][0] = 2.0f / kSize;
        p.m[3][0] = -1;
        p.m[1][1] = -2.0f / kSize;
        p.m[3][1] = 1;
        p.m[2][2] = 0.5f;
        p.m[3][3] = 1;
        device->SetTransform(D3DTS_PROJECTION, &p);
    }

    // A 4x4 grid of vertices at the pixel centres 0, 5, 10, 15 (and beyond),
    // each at depth z(x, y), as triangles.
    template <class Depth>
    void DrawGrid(Depth z)
    {
        std::vector<LitVertex> grid;
        // Vertex positions from outside the left/top edge to beyond the right/bottom edge, so the
        // 3 x 3 cells cover the whole target, and the inner positions 5 and 10 fall on pixel
        // centres.
        const float at[] = {-2, 5, 10, 18};
        std::vector<LitVertex> tris;
        // Every normal points at -z, towards the viewer, so N.L depends only on where the light
        // is.
        auto v = [&](int i, int j) { return LitVertex{at[i], at[j], z(at[i], at[j]), 0, 0, -1}; };
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
            {
                // Each cell goes right then down, which the y-flipping projection makes clockwise
                // on the screen, so the default culling keeps both triangles.
                tris.push_back(v(i, j));
                tris.push_back(v(i + 1, j));
                tris.push_back(v(i, j + 1));
                tris.push_back(v(i + 1, j));
                tris.push_back(v(i + 1, j + 1));
                tris.push_back(v(i, j + 1));
            }
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(tris.size() / 3), tris.data(),
                                          sizeof(LitVertex)),
                  D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // The four inner vertices sit on pixel centres: their pixels show the
    // vertex's own value, whatever the interpolation.
    static constexpr int kInner[] = {5, 10};
};

TEST_F(SceneTest, DirectionalAndPointLightsLightVerticesAsTheEquationsSay)
{
    device->SetRenderState(D3DRS_LIGHTING, 1);
    D3DMATERIAL9 material;
    // White diffuse and ambient so the pixel colour is the light's contribution alone; the global
    // ambient of 0 adds nothing.
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0);

    // Directional: N.L is the same everywhere.
    D3DLIGHT9 sun;
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {0.9f, 0.6f, 0.3f, 1};
    sun.Ambient = {0.1f, 0.1f, 0.1f, 1};
    // A unit vector (0.36 + 0.64 = 1), so no normalisation changes N.L.
    sun.Direction = {0.6f, 0, 0.8f};
    device->SetLight(0, &sun);
    device->LightEnable(0, 1);
    Clear(0);
    DrawGrid([](float, float) { return 1.0f; });
    for (int y : kInner)
        for (int x : kInner)
        {
            const D3DCOLOR got = Pixel(x, y);
            // N = (0, 0, -1), L = -direction: N.L = 0.8.
            EXPECT_NEAR(double((got >> 16) & 0xFF), (0.9 * 0.8 + 0.1) * 255, 2.0);
            EXPECT_NEAR(double((got >> 8) & 0xFF), (0.6 * 0.8 + 0.1) * 255, 2.0);
            EXPECT_NEAR(double(got & 0xFF), (0.3 * 0.8 + 0.1) * 255, 2.0);
        }

    // Point: N.L and the attenuation change from vertex to vertex.
    device->LightEnable(0, 0);
    D3DLIGHT9 lamp;
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = {1, 0.5f, 0.25f, 1};
    lamp.Position = {4, 12, -3};
    // Far beyond the distance to any grid vertex, so the range never cuts a vertex off.
    lamp.Range = 100;
    lamp.Attenuation0 = 0.25f;
    lamp.Attenuation1 = 0.05f;
    lamp.Attenuation2 = 0.002f;
    device->SetLight(1, &lamp);
    device->LightEnable(1, 1);
    Clear(0);
    // Depth varies with position so that the distance, the direction and the attenuation all
    // differ between the four checked vertices.
    DrawGrid([](float x, float y) { return 0.5f + x * 0.05f + y * 0.02f; });
    for (int y : kInner)
        for (int x : kInner)
        {
            const double z = 0.5 + x * 0.05 + y * 0.02;
            // Vector from the vertex to the light. For (5, 5): z = 0.85, d = (-1, 7, -3.85), dist
            // about 8.05, N.L = 3.85/8.05 about 0.478, attenuation 1/(0.25 + 0.403 + 0.130) about
            // 1.278, so red about 0.611 * 255 = 156.
            const double d[3] = {4.0 - x, 12.0 - y, -3.0 - z};
            const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double nl = std::max(0.0, -d[2] / dist);
            const double att = 1.0 / (0.25 + 0.05 * dist + 0.002 * dist * dist);
            const D3DCOLOR got = Pixel(x, y);
            // min keeps the expected value at the 255 that a saturated colour reads back as.
            EXPECT_NEAR(double((got >> 16) & 0xFF), std::min(1.0, nl * att) * 255, 2.0)
                << x << "," << y;
            EXPECT_NEAR(double((got >> 8) & 0xFF), std::min(1.0, 0.5 * nl * att) * 255, 2.0);
            EXPECT_NEAR(double(got & 0xFF), std::min(1.0, 0.25 * nl * att) * 255, 2.0);
        }
}

// Float render states take the float's bit pattern as the DWORD; memcpy copies the bits without a
// conversion.
DWORD FloatState(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

TEST_F(SceneTest, LinearVertexFogAndExponentialTableFogBlendTowardsTheFogColour)
{
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    device->SetRenderState(D3DRS_FOGSTART, FloatState(0.25f));
    device->SetRenderState(D3DRS_FOGEND, FloatState(1.75f));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatState(1.5f));
    // The texture factor, red, is the unfogged colour and the fog colour is blue, so red shows the
    // fog factor f and blue shows 1 - f.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // Positive at every vertex of the grid, so that depth is linear across it.
    auto depth = [](float x, float y) { return 0.2f + x * 0.06f + y * 0.03f; };

    // Vertex fog: the factor is computed at the vertices.
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    Clear(0);
    DrawGrid(depth);
    for (int y : kInner)
        for (int x : kInner)
        {
            // Linear fog keeps the fraction (end - z) / (end - start) of the colour. For (5, 5): z
            // = 0.2 + 0.3 + 0.15 = 0.65, f = 1.1 / 1.5 = 0.733, red about 187 and blue about 68.
            const double f = std::clamp((1.75 - depth(float(x), float(y))) / 1.5, 0.0, 1.0);
            const D3DCOLOR got = Pixel(x, y);
            EXPECT_NEAR(double((got >> 16) & 0xFF), f * 255, 2.0) << x << "," << y;
            EXPECT_NEAR(double(got & 0xFF), (1 - f) * 255, 2.0) << x << "," << y;
        }

    // Table fog: the factor of each pixel's own depth.
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    Clear(0);
    DrawGrid(depth);
    // Every pixel rather than the inner four, since the factor is taken from each pixel's own
    // depth and exp is not linear across a triangle.
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
        {
            const double f = std::exp(-1.5 * depth(float(x), float(y)));
            const D3DCOLOR got = Pixel(x, y);
            EXPECT_NEAR(double((got >> 16) & 0xFF), f * 255, 2.0) << x << "," << y;
            EXPECT_NEAR(double(got & 0xFF), (1 - f) * 255, 2.0) << x << "," << y;
        }
}

// ---------------------------------------------------------------- output merger

TEST_F(DrawTest, AlphaTestKeepsThePixelsItsFunctionPasses)
{
    // Vertex alpha 0x80 against the reference 0x80.
    struct Case
    {
        DWORD func;
        bool drawn;
    } cases[] = {{D3DCMP_LESS, false},     {D3DCMP_EQUAL, true},        {D3DCMP_GREATER, false},
                 {D3DCMP_NOTEQUAL, false}, {D3DCMP_GREATEREQUAL, true}, {D3DCMP_NEVER, false}};
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Arg2 of stage 0 is the current colour, which for stage 0 is the diffuse colour, so colour
    // and alpha come straight from the vertices whatever texture is bound.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    for (const Case& k : cases)
    {
        device->SetRenderState(D3DRS_ALPHAFUNC, k.func);
        Clear(0xFF000000);
        DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, 0x80FF8000), 2);
        // A drawn pixel keeps the vertex alpha 0x80 because blending is off.
        EXPECT_EQ(Pixel(7, 7), k.drawn ? 0x80FF8000u : 0xFF000000u) << "function " << k.func;
    }
}

TEST_F(DrawTest, BlendFactorsAndOperationsCombineSourceAndTarget)
{
    // Source alpha 0x40 (0.251) and target alpha 0x80 (0.502), so the alpha-weighted cases give
    // uneven mixes. For the first case in red: 0.753*0.251 + 0.125*0.749, about 0.283, or 72.
    const D3DCOLOR target = 0x80204060, source = 0x40C08020;
    auto ch = [](D3DCOLOR c, int shift) { return double((c >> shift) & 0xFF) / 255.0; };
    struct Case
    {
        DWORD src, dst, op;
        // The expected channel from source s, target d, source alpha sa, target alpha da.
        double (*want)(double s, double d, double sa, double da);
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         [](double s, double d, double sa, double) { return s * sa + d * (1 - sa); }},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD,
         [](double s, double d, double, double) { return std::min(1.0, s + d); }},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
         [](double s, double d, double, double) { return s * d; }},
        {D3DBLEND_ONE, D3DBLEND_ONE, 3 /* reverse subtract */,
         [](double s, double d, double, double) { return std::max(0.0, d - s); }},
        {D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD,
         [](double s, double d, double, double da) { return s * (1 - da) + d * da; }},
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    for (const Case& k : cases)
    {
        device->SetRenderState(D3DRS_SRCBLEND, k.src);
        device->SetRenderState(D3DRS_DESTBLEND, k.dst);
        device->SetRenderState(D3DRS_BLENDOP, k.op);
        Clear(target);
        DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, source), 2);
        const D3DCOLOR got = Pixel(3, 3);
        // Only red, green and blue are compared; the expected alpha is not modelled here.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(
                double((got >> shift) & 0xFF),
                k.want(ch(source, shift), ch(target, shift), ch(source, 24), ch(target, 24)) * 255,
                1.0)
                << "blend " << k.src << "/" << k.dst << "/" << k.op << " channel " << shift;
    }
}

TEST_F(DrawTest, DepthAndStencilTestsFollowTheirFunctionsAndOperations)
{
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    struct DepthCase
    {
        DWORD func;
        float cleared;
        bool drawn;
    } depths[] = {{D3DCMP_LESS, 0.3f, false},     {D3DCMP_LESS, 0.7f, true},
                  {D3DCMP_GREATER, 0.3f, true},   {D3DCMP_EQUAL, 0.5f, true},
                  {D3DCMP_LESSEQUAL, 0.5f, true}, {D3DCMP_NOTEQUAL, 0.5f, false}};
    for (const DepthCase& k : depths)
    {
        device->SetRenderState(D3DRS_ZFUNC, k.func);
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, k.cleared, 0),
            D3D_OK);
        DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, 0xFFFFFFFF), 2);
        EXPECT_EQ(Pixel(5, 5) == 0xFFFFFFFF, k.drawn)
            << "function " << k.func << " against " << k.cleared;
    }

    // Stencil: the first quad increments where it passes; the second draws
    // only where the stencil holds the incremented value.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    // Stencil cleared to 5 everywhere, matching the first reference.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER,
                            0xFF000000, 1.0f, 5),
              D3D_OK);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, 5);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    // Colour writes off so the first quad changes only the stencil, raising pixels 0..7 of each
    // row from 5 to 6.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, 8, kSize, 0xFFFFFFFF), 2);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILREF, 6);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Passes only where the stencil is 6, so the green covers columns 0..7 and the right half
    // stays black.
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, 0xFF00FF00), 2);
    for (UINT x = 0; x < kSize; ++x)
        EXPECT_EQ(Pixel(x, 4), x < 8 ? 0xFF00FF00u : 0xFF000000u) << x;
}

TEST_F(DrawTest, ScissorAndColourWriteMaskLimitWhatIsWritten)
{
    // left, top, right, bottom, with right and bottom exclusive: columns 4..10 and rows 3..8.
    const RECT scissor{4, 3, 11, 9};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    // Red, green and blue bits only, so the alpha 0x10 from the clear survives inside the scissor
    // too.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7); // not alpha
    Clear(0x10000000);
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, kSize, kSize, 0xFFFFFFFF), 2);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
        {
            const bool inside = LONG(x) >= scissor.left && LONG(x) < scissor.right &&
                                LONG(y) >= scissor.top && LONG(y) < scissor.bottom;
            ASSERT_EQ(Pixel(x, y), inside ? 0x10FFFFFFu : 0x10000000u) << x << "," << y;
        }
}

TEST_F(DrawTest, DrawsOfOnePassEachKeepTheirOwnScissorBlendFactorAndVertices)
{
    // Three draws from one vertex buffer (so nothing ends the pass between
    // them), each with its own scissor rectangle, blend factor and stream
    // offset: a draw that reused what the one before it recorded shows.
    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for three quads of four vertices, one per colour.
    ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED,
                                         &vb, nullptr),
              D3D_OK);
    ScreenVertex* v = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int q = 0; q < 3; ++q)
    {
        const std::vector<ScreenVertex> quad = Quad(0, 0, kSize, kSize, colours[q]);
        std::copy(quad.begin(), quad.end(), v + q * 4);
    }
    vb->Unlock();
    ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Source times the blend factor and target times zero, so each quad shows its colour scaled by
    // the factor of its own draw.
    device->SetRenderState(D3DRS_SRCBLEND, 14); // the blend factor
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Clear(0xFF000000);
    const RECT rects[3] = {{0, 0, 4, 4}, {4, 4, 8, 8}, {8, 8, 12, 12}};
    // Only the middle draw halves its colour; a draw that kept the factor of the one before would
    // show.
    const D3DCOLOR factors[3] = {0xFFFFFFFF, 0xFF808080, 0xFFFFFFFF};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (int q = 0; q < 3; ++q)
    {
        device->SetScissorRect(&rects[q]);
        device->SetRenderState(D3DRS_BLENDFACTOR, factors[q]);
        // Each draw reads its own quad by moving the stream offset while the start vertex stays 0.
        device->SetStreamSource(0, vb, UINT(q * 4 * sizeof(ScreenVertex)), sizeof(ScreenVertex));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Stream 0 is unbound before the buffer is released.
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    // 0xFF * 0x80 / 255 gives 0x80 in green, and alpha stays 0xFF because the factor's alpha is
    // 0xFF.
    EXPECT_EQ(Pixel(5, 5), 0xFF008000u); // green at the 0x80 factor
    EXPECT_EQ(Pixel(9, 9), 0xFF0000FFu);
    // Outside all three scissor rectangles, so the clear colour stays.
    EXPECT_EQ(Pixel(13, 13), 0xFF000000u);
    EXPECT_EQ(Pixel(5, 1), 0xFF000000u);
}

TEST_F(SceneTest, UserClipPlanesKeepThePositiveSide)
{
    // Keeps x >= 7.5 (world space), and y <= 11.5.
    const float right[4] = {1, 0, 0, -7.5f};
    const float top[4] = {0, -1, 0, 11.5f};
    device->SetClipPlane(0, right);
    device->SetClipPlane(1, top);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0x3);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    Clear(0xFF000000);
    DrawGrid([](float, float) { return 1.0f; });
    // With world coordinates on pixel centres, column 7 lies at x = 7 < 7.5 and is clipped, column
    // 8 is kept; rows up to 11 stay.
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            ASSERT_EQ(Pixel(x, y), x >= 8 && y <= 11 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

// ---------------------------------------------------------------- the device around it

TEST_F(DrawTest, GetRenderTargetDataAndStretchRectCopyWhatWasDrawn)
{
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target,
                                         nullptr),
              D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
              D3D_OK);
    // Setting a render target resets the viewport to cover it, so the draw below fits the 8 x 8
    // surface.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1, 0), D3D_OK);
    // Pixels 2..5 in both directions.
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(2, 2, 6, 6, 0xFFABCDEF), 2);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            D3DCOLOR c;
            // Rows are read through the lock's Pitch; each pixel is 4 bytes.
            std::memcpy(&c, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            const bool quad = x >= 2 && x < 6 && y >= 2 && y < 6;
            ASSERT_EQ(c, quad ? 0xFFABCDEFu : 0xFF123456u) << x << "," << y;
        }
    copy->UnlockRect();
    // Into the back buffer at its corner.
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    Clear(0xFF000000);
    const RECT from{0, 0, 8, 8}, to{8, 8, 16, 16};
    // Same size source and destination, so point filtering copies pixel for pixel: (8, 8) takes
    // source (0, 0), the clear colour, and (11, 11) takes source (3, 3), inside the quad.
    ASSERT_EQ(device->StretchRect(target, &from, backBuffer, &to, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(Pixel(8, 8), 0xFF123456u);
    EXPECT_EQ(Pixel(11, 11), 0xFFABCDEFu);
    EXPECT_EQ(Pixel(7, 7), 0xFF000000u);
    copy->Release();
    target->Release();
}

// The same calls give the same state and call log whether the device draws or not.
std::vector<std::string> RunSequence(test::Mode mode)
{
    // Only the device creation runs in the requested mode; the global mode goes back to Vulkan at
    // once, before the early return, so later devices in the process draw.
    test::SetMode(mode);
    IDirect3DDevice9* device = vytest::CreateTestDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                        vytest::TestPresentParameters(8, 8));
    test::SetMode(test::Mode::Vulkan);
    if (!device)
        return {};
    test::SetCallLog(device, true);
    IDirect3DTexture9* texture = nullptr;
    // Zero levels ask for a full mip chain, so the log and the reference count cover more than one
    // level.
    device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetFVF(kScreenFvf);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1, 0);
    device->BeginScene();
    const std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                         {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(ScreenVertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // The log and the device's own state counters are read before anything is released.
    std::vector<std::string> log = test::CallLog(device);
    const test::DeviceState& s = test::State(device);
    // One summary line in the log, so a difference in primitive or present counts, in stream 0's
    // binding after DrawPrimitiveUP, or in the texture's reference count shows up in the
    // comparison.
    log.push_back("primitives " + std::to_string(s.primitivesDrawn) + " presents " +
                  std::to_string(s.presents) + " stream0 " +
                  std::to_string(s.streams[0].buffer != nullptr) + " refs " +
                  std::to_string(test::RefCount(texture)));
    device->SetTexture(0, nullptr);
    texture->Release();
    device->Release();
    return log;
}

TEST_F(DrawTest, DrawingChangesNoStateTheProgramSees)
{
    const std::vector<std::string> drawn = RunSequence(test::Mode::Vulkan);
    const std::vector<std::string> stateOnly = RunSequence(test::Mode::StateOnly);
    // Only the drawing run must produce a log; the state-only run's log is compared, not checked
    // alone.
    ASSERT_FALSE(drawn.empty());
    // The pointers in the log differ between two runs; the rest must not.
    auto strip = [](std::vector<std::string> log)
    {
        for (std::string& line : log)
            for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 1))
            {
                size_t end = at + 2;
                while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])))
                    ++end;
                line.replace(at, end - at, "P");
            }
        return log;
    };
    EXPECT_EQ(strip(drawn), strip(stateOnly));
}

TEST_F(DrawTest, ALostDeviceResetsWithItsManagedResourcesAndDrawsAgain)
{
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
        D3D_OK);
    IDirect3DTexture9* target = nullptr;
    // A default-pool texture, which must be released before Reset can succeed.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    device->SetTexture(0, managed);
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, 4, 4, 0xFFFFFFFF), 2);
    // Marks the device lost; Present then reports D3DERR_DEVICELOST.
    test::LoseDevice(device);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    test::MakeResettable(device);
    // The fixture's back buffer reference is dropped before Reset and taken again after it.
    backBuffer->Release();
    backBuffer = nullptr;
    D3DPRESENT_PARAMETERS parameters = vytest::TestPresentParameters(kSize, kSize);
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL); // the default-pool texture lives
    target->Release();
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    // Reset returns render and stage states to their defaults, so those this draw needs are set
    // again.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, managed);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Clear(0xFF000000);
    DrawScreen(D3DPT_TRIANGLESTRIP, Quad(0, 0, 4, 4, 0xFF336699), 2);
    // The managed texture came through Reset still bound, but SELECTARG2 makes the pixel the
    // vertex colour, which shows drawing works again.
    EXPECT_EQ(Pixel(1, 1), 0xFF336699u);
    device->SetTexture(0, nullptr);
    managed->Release();
}

TEST_F(DrawTest, PresentWritesEveryNthFrameAsAPictureInAFolderItMakes)
{
    // The folder does not exist yet (its parent neither).
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("frames_" + std::to_string(::getpid())) / "nested";
    // Removes the per-process parent so the device must create both missing levels.
    std::filesystem::remove_all(dir.parent_path());
    ::setenv("VY_FRAME_DIR", dir.c_str(), 1);
    ::setenv("VY_FRAME_EVERY", "2", 1);
    // The variables are removed right after creation, so only this device is created with them
    // set.
    IDirect3DDevice9* other = vytest::CreateTestDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                       vytest::TestPresentParameters(6, 5));
    ::unsetenv("VY_FRAME_DIR");
    ::unsetenv("VY_FRAME_EVERY");
    ASSERT_NE(other, nullptr);
    for (int f = 1; f <= 4; ++f)
    {
        // A different clear colour each frame; the DWORD product wraps.
        other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u * DWORD(f), 1, 0);
        ASSERT_EQ(other->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // A count of 0 shows this was the last reference, so the device is gone before its files are
    // checked.
    EXPECT_EQ(other->Release(), 0u);
    for (int f = 1; f <= 4; ++f)
    {
        char name[32];
        // Frames are numbered from 1 with six digits, e.g. frame_000002.png; with every second
        // frame kept only 2 and 4 must exist.
        std::snprintf(name, sizeof(name), "frame_%06d.png", f);
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_EQ(bool(in), f % 2 == 0) << name;
        if (!in)
            continue;
        // The signature, then the header chunk with the size (big-endian).
        unsigned char head[24] = {};
        in.read(reinterpret_cast<char*>(head), sizeof(head));
        EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0) << name;
        EXPECT_EQ(std::memcmp(head + 12, "IHDR", 4), 0) << name;
        EXPECT_EQ(head[19], 6) << name; // width
        EXPECT_EQ(head[23], 5) << name; // height
    }
    // Removes the frames and both created folders.
    std::filesystem::remove_all(dir.parent_path());
}

// A plain test, not the fixture, so it sets up validation and mode itself and may skip when no
// Vulkan device exists.
TEST(DrawShutdown, EveryVulkanObjectIsGoneWhenTheLastDeviceIs)
{
    test::RequestValidation(true);
    test::SetMode(test::Mode::Vulkan);
    if (!test::VulkanAvailable())
        GTEST_SKIP() << "no Vulkan device";
    IDirect3DDevice9* device = vytest::CreateTestDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                        vytest::TestPresentParameters(8, 8));
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    // A block-compressed texture with a full mip chain, so there are several Vulkan images and
    // views to destroy.
    device->CreateTexture(4, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr);
    device->SetTexture(0, texture);
    device->SetFVF(kScreenFvf);
    device->BeginScene();
    const std::vector<ScreenVertex> v = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                         {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(ScreenVertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    texture->Release();
    device->Release();
    // Shutdown comes after the last device is released; any leftover object is then reported by
    // the validation layer.
    test::ShutDownVulkan();
    // Leaves the global mode at the default for tests that run later.
    test::SetMode(test::Mode::Default);
    const std::vector<std::string> messages = test::TakeValidationMessages();
    // The streamed message, and so front(), is evaluated only when the expectation fails, that is
    // when the list is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace
