// Pictures the Vulkan back end draws, against what the Direct3D 9 rules say
// they must be, computed here.  Every test runs under the validation layer
// and fails on any message of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/support/D3D9Check.h"

using namespace d3d9;

namespace
{

constexpr UINT kSize = 16;

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class DrawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::RequestValidation(true);
        test::SetMode(test::Mode::Vulkan);
    }
    static void TearDownTestSuite()
    {
        test::SetMode(test::Mode::Default);
        test::ShutDownVulkan();
        EXPECT_TRUE(test::TakeValidationMessages().empty());
    }

    void SetUp() override
    {
        if (!test::VulkanAvailable())
            GTEST_SKIP() << "no Vulkan device";
        test::TakeValidationMessages();
        device = vytest::CreateTestDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                          vytest::TestPresentParameters(kSize, kSize));
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(test::Draws(device));
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
    }

    void TearDown() override
    {
        if (backBuffer)
            backBuffer->Release();
        if (device)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        const std::vector<std::string> messages = test::TakeValidationMessages();
        EXPECT_TRUE(messages.empty()) << messages.front();
    }

    void Clear(D3DCOLOR colour)
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }

    void DrawScreen(D3DPRIMITIVETYPE type, const std::vector<ScreenVertex>& vertices, UINT count)
    {
        ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, vertices.data(), sizeof(ScreenVertex)),
                  D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // The back buffer's pixel (x, y) as 0xAARRGGBB.
    D3DCOLOR Pixel(UINT x, UINT y)
    {
        UINT pitch = 0;
        const std::vector<uint8_t>& bytes = test::SurfaceBytes(backBuffer, &pitch);
        D3DCOLOR c;
        std::memcpy(&c, bytes.data() + size_t(y) * pitch + x * 4, 4);
        return c;
    }

    // A quad over pixels [x0, x1) x [y0, y1) whose texture coordinates put
    // texel centres on pixel centres.
    static std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, D3DCOLOR c,
                                          float u1 = 1, float v1 = 1)
    {
        return {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, c, 0, 0},
                {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, c, u1, 0},
                {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, c, 0, v1},
                {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, c, u1, v1}};
    }

    vytest::D3D9LeakCheck leaks;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
};

// ---------------------------------------------------------------- rasterising

// Whether the pixel centre (x, y) is inside the triangle by the top-left
// rule: on an edge counts only for a top edge (horizontal, above the rest)
// or a left edge.
bool Covers(const float (&t)[3][2], float x, float y)
{
    float v[3][2];
    std::memcpy(v, t, sizeof v);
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
        const float w = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        const bool top = a[1] == b[1] && b[0] > a[0];
        const bool left = b[1] < a[1];
        if (w < 0 || (w == 0 && !top && !left))
            return false;
    }
    return true;
}

TEST_F(DrawTest, FlatTrianglesCoverThePixelsOfTheTopLeftRuleExactly)
{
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
    const float p[3][2] = {{0, 0}, {16, 0}, {0, 16}};
    const D3DCOLOR c[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 3; ++i)
        v.push_back({p[i][0], p[i][1], 0.5f, 1, c[i], 0, 0});
    DrawScreen(D3DPT_TRIANGLELIST, v, 1);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x + y < kSize; ++x)
        {
            // Barycentric weights of the centre: red at x+y=0, green along x, blue along y.
            const double g = x / 16.0, b = y / 16.0, r = 1 - g - b;
            const D3DCOLOR got = Pixel(x, y);
            EXPECT_NEAR(double((got >> 16) & 0xFF), r * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(double((got >> 8) & 0xFF), g * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(double(got & 0xFF), b * 255, 1.0) << x << "," << y;
        }
}

TEST_F(DrawTest, CullModesCullByScreenWindingWithClockwiseFront)
{
    // Clockwise on the screen (y down): right, then down-left.
    const std::vector<ScreenVertex> clockwise = {{2, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
                                                 {14, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
                                                 {2, 14, 0.5f, 1, 0xFF00FF00, 0, 0}};
    std::vector<ScreenVertex> counter = clockwise;
    std::swap(counter[1], counter[2]);
    struct Case
    {
        DWORD cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const Case& k : cases)
    {
        device->SetRenderState(D3DRS_CULLMODE, k.cull);
        Clear(0xFF000000);
        DrawScreen(D3DPT_TRIANGLELIST, clockwise, 1);
        EXPECT_EQ(Pixel(4, 4) == 0xFF00FF00, k.clockwiseDrawn) << "cull " << k.cull;
        Clear(0xFF000000);
        DrawScreen(D3DPT_TRIANGLELIST, counter, 1);
        EXPECT_EQ(Pixel(4, 4) == 0xFF00FF00, k.counterDrawn) << "cull " << k.cull;
    }
}

} // namespace
