#pragma once
// A windowed Direct3D 9 stand-in device for benchmarks, drawing in the mode
// asked for (state only: the device's own bookkeeping; Vulkan: the back end).
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"

namespace vybench
{

inline d3d9::IDirect3DDevice9* MakeD3D9Device(d3d9::test::Mode mode, d3d9::UINT width,
                                              d3d9::UINT height)
{
    d3d9::test::SetMode(mode);
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    d3d9::IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr, d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                      &p, &device);
    d3d->Release();
    return device;
}

} // namespace vybench
