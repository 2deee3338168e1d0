/*
 * Tests for the d3d9 layer, run against adapter lists installed with test::SetAdapters. Each test
 * builds AdapterConfig values, installs them, creates an IDirect3D9 with Direct3DCreate9 and
 * checks its answers: monitor info, mode enumeration by format, depth and cube format checks, and
 * device creation. win32::test::FailNext arms a failure code for a named method before the call
 * that should return it. The fixture's TearDown resets the adapters after every test, so one
 * test's configuration never reaches the next.
 */
#include "sdk/d3d9/d3d9.h"

#include <gtest/gtest.h>

using namespace d3d9;

class D3D9Test : public ::testing::Test
{
protected:
    // This runs after each test, even one whose assertions fail, so a later test never sees this
    // test's adapters.
    void TearDown() override { test::ResetAdapters(); }
};

TEST_F(D3D9Test, ConfiguredAdaptersMonitorsAndModes)
{
    test::AdapterConfig first = test::StandardAdapter(1600, 1200);
    test::AdapterConfig second;
    // The second monitor starts at x=1600, where the first adapter's 1600-wide desktop ends, and
    // spans 2880-1600 = 1280 by 720.
    second.monitor = {1600, 0, 2880, 720};
    second.deviceName = "\\\\.\\DISPLAY2";
    second.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_A8R8G8B8}};
    test::SetAdapters({first, second});

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The interface from Direct3DCreate9 counts as one live object, and the Release below must
    // bring the count back to zero.
    EXPECT_EQ(test::LiveObjects(), 1);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    // With two adapters configured, the valid indices are 0 and 1, so index 2 must yield a null
    // monitor.
    EXPECT_EQ(d3d->GetAdapterMonitor(2), nullptr);

    win32::MONITORINFOEXA info;
    ASSERT_EQ(win32::GetMonitorInfoA(d3d->GetAdapterMonitor(1), &info), win32::TRUE);
    EXPECT_EQ(info.rcMonitor.left, 1600);
    EXPECT_EQ(info.rcMonitor.right, 2880);
    EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY2");
    // The secondary monitor carries no flags; only adapter 0 is expected to report
    // MONITORINFOF_PRIMARY.
    EXPECT_EQ(info.dwFlags, 0u);
    ASSERT_EQ(win32::GetMonitorInfoA(d3d->GetAdapterMonitor(0), &info), win32::TRUE);
    EXPECT_EQ(info.dwFlags, win32::MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcMonitor.bottom, 1200);

    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 1u);
    // Modes are counted by exact format: X8R8G8B8 matches the 1280x720 entry once, and X8B8G8R8
    // matches nothing.
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8B8G8R8), 0u);
    D3DDISPLAYMODE mode;
    // Indices run over the modes of the asked format only, so index 0 for A8R8G8B8 is the 1024x768
    // entry, though it is second in the list, and index 1 is out of range.
    ASSERT_EQ(d3d->EnumAdapterModes(1, D3DFMT_A8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_A8R8G8B8, 1, &mode), D3DERR_INVALIDCALL);
    // These are the same arguments that just succeeded, so the injected code is the only reason
    // the next call fails.
    win32::test::FailNext("EnumAdapterModes", win32::DWORD(D3DERR_OUTOFVIDEOMEMORY));
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_A8R8G8B8, 0, &mode), D3DERR_OUTOFVIDEOMEMORY);

    // The standard adapter offers no mode larger than its desktop.
    UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i)
    {
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_LE(mode.Width, 1600u);
        EXPECT_LE(mode.Height, 1200u);
    }
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(test::LiveObjects(), 0);
}

TEST_F(D3D9Test, DepthFormatChecks)
{
    test::AdapterConfig adapter = test::StandardAdapter();
    adapter.depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    // Only the pair of render target A8R8G8B8 with D24S8 is refused, so the same depth format
    // still matches X8R8G8B8 below.
    adapter.depthMismatches = {{D3DFMT_A8R8G8B8, D3DFMT_D24S8}};
    test::SetAdapters({adapter});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    auto check = [&](D3DFORMAT depth)
    {
        return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                      D3DRTYPE_SURFACE, depth);
    };
    // D32 is not in depthFormats, so it is refused as a depth-stencil surface.
    EXPECT_EQ(check(D3DFMT_D32), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(check(D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
                                          D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                          D3DFMT_D24S8),
              D3D_OK);
    D3DADAPTER_IDENTIFIER9 id;
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Stand-in Display Adapter");
    d3d->Release();

    // When creation is made to fail, the call returns null rather than an error code.
    win32::test::FailNext("Direct3DCreate9", 1);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    EXPECT_STREQ(DXGetErrorStringA(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    // A code with no known name maps to "Unknown".
    EXPECT_STREQ(DXGetErrorStringA(0x12345), "Unknown");
}

TEST_F(D3D9Test, CubeRefusalsInjectedFailuresAndAHeadlessAdapter)
{
    test::AdapterConfig adapter = test::HeadlessAdapter();
    adapter.refusedCubeFormats = {D3DFMT_R5G6B5};
    test::SetAdapters({adapter});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The headless adapter lists no modes but still reports a desktop mode 1024 wide.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1024u);
    auto check = [&](D3DRESOURCETYPE type)
    { return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, type, D3DFMT_R5G6B5); };
    EXPECT_EQ(check(D3DRTYPE_TEXTURE), D3D_OK);
    // refusedCubeFormats affects only cube textures, so the same format passes as a plain texture.
    EXPECT_EQ(check(D3DRTYPE_CUBETEXTURE), D3DERR_NOTAVAILABLE);

    for (const char* method :
         {"CheckDeviceFormat", "CheckDepthStencilMatch", "CheckDeviceMultiSampleType",
          "GetAdapterIdentifier", "GetAdapterDisplayMode"})
    {
        // Each method is armed in turn, and exactly one of the five calls must return INVALIDCALL,
        // so the armed failure does not spread to the other methods.
        win32::test::FailNext(method, DWORD(D3DERR_INVALIDCALL));
        D3DADAPTER_IDENTIFIER9 id;
        HRESULT results[] = {check(D3DRTYPE_TEXTURE),
                             d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                         D3DFMT_X8R8G8B8, D3DFMT_D24S8),
                             d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1,
                                                             D3DMULTISAMPLE_NONE, nullptr),
                             d3d->GetAdapterIdentifier(0, 0, &id),
                             d3d->GetAdapterDisplayMode(0, &desktop)};
        int failed = 0;
        for (HRESULT r : results)
            failed += r == D3DERR_INVALIDCALL;
        EXPECT_EQ(failed, 1) << method;
    }

    // Only windowed devices: a full-screen one needs a mode.
    D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = 800;
    p.BackBufferHeight = 600;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = 0;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3DERR_INVALIDCALL);
    p.Windowed = 1;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    // The device is released before the IDirect3D9 that created it.
    device->Release();
    d3d->Release();
}
