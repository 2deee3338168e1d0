#pragma once
// Direct3D 9 stand-in helpers for tests: a device made in one call, and a
// check that every Direct3D object a test made is gone at its end.
#include <gtest/gtest.h>

#include "sdk/d3d9/d3d9.h"

namespace vytest
{

// Put one in a test (or fixture) before any Direct3D object is made: at its
// end, every Direct3D object, device and device object must have gone.
class D3D9LeakCheck
{
public:
    D3D9LeakCheck() : before_(d3d9::test::LiveComObjects()) {}
    ~D3D9LeakCheck()
    {
        EXPECT_EQ(d3d9::test::LiveComObjects(), before_)
            << "Direct3D objects were not released back to 0";
    }

private:
    int before_;
};

// Presentation parameters for a windowed device of that size with a D24S8
// depth buffer and a lockable back buffer (so tests can read what was drawn).
inline d3d9::D3DPRESENT_PARAMETERS TestPresentParameters(d3d9::UINT width = 64,
                                                         d3d9::UINT height = 32)
{
    d3d9::D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = d3d9::D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = d3d9::D3DFMT_D24S8;
    p.Flags = d3d9::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// A device on adapter 0 of the adapters configured now (the device holds the
// Direct3D object; releasing the device releases both).  Null on failure.
inline d3d9::IDirect3DDevice9* CreateTestDevice(
    d3d9::DWORD behavior = d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING,
    d3d9::D3DPRESENT_PARAMETERS parameters = TestPresentParameters())
{
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    if (!d3d)
        return nullptr;
    d3d9::IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr, behavior, &parameters, &device);
    d3d->Release();
    return device;
}

} // namespace vytest
