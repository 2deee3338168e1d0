#pragma once
// A fixture for tests that check what the Direct3D 9 stand-in draws through
// Vulkan: a device of that size whose back buffer the test reads, under the
// validation layer (any message of it fails the test).  Skips where no
// Vulkan device exists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/support/D3D9Check.h"

namespace vytest
{

template <d3d9::UINT Width, d3d9::UINT Height = Width>
class D3D9DrawFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        d3d9::test::RequestValidation(true);
        d3d9::test::SetMode(d3d9::test::Mode::Vulkan);
    }
    static void TearDownTestSuite()
    {
        d3d9::test::SetMode(d3d9::test::Mode::Default);
        d3d9::test::ShutDownVulkan();
        EXPECT_TRUE(d3d9::test::TakeValidationMessages().empty());
    }

    // A device with culling, lighting and the depth test off.
    void SetUp() override
    {
        if (!d3d9::test::VulkanAvailable())
            GTEST_SKIP() << "no Vulkan device";
        d3d9::test::TakeValidationMessages();
        device = CreateTestDevice(d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  TestPresentParameters(Width, Height));
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(d3d9::test::Draws(device));
        ASSERT_EQ(device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &backBuffer),
                  d3d9::D3D_OK);
        device->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);
        device->SetRenderState(d3d9::D3DRS_LIGHTING, 0);
        device->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
    }

    // Releases what the test left in `backBuffer` and `device` (the device
    // must be the last holder of itself).
    void TearDown() override
    {
        if (backBuffer)
            backBuffer->Release();
        if (device)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        const std::vector<std::string> messages = d3d9::test::TakeValidationMessages();
        EXPECT_TRUE(messages.empty()) << messages.front();
    }

    // The back buffer's pixel (x, y) as 0xAARRGGBB.
    d3d9::D3DCOLOR Pixel(d3d9::UINT x, d3d9::UINT y)
    {
        d3d9::UINT pitch = 0;
        const std::vector<uint8_t>& bytes = d3d9::test::SurfaceBytes(backBuffer, &pitch);
        d3d9::D3DCOLOR c;
        std::memcpy(&c, bytes.data() + size_t(y) * pitch + x * 4, 4);
        return c;
    }

    D3D9LeakCheck leaks;
    d3d9::IDirect3DDevice9* device = nullptr;
    d3d9::IDirect3DSurface9* backBuffer = nullptr;
};

} // namespace vytest
