#pragma once
// Private to the Direct3D 9 stand-in: what the Direct3D object and the
// device share.
#include <atomic>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::detail
{

// COM objects of the stand-in alive now (test::LiveComObjects).
extern std::atomic<int> g_liveComObjects;

struct DeviceSetup
{
    IDirect3D9* direct3D = nullptr;
    UINT adapter = 0;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    HWND focusWindow = nullptr;
    DWORD behavior = 0;
    D3DCAPS9 caps;
    D3DDISPLAYMODE desktop;
    std::vector<D3DFORMAT> depthFormats;
    std::vector<D3DDISPLAYMODE> modes;
    UINT maxSamples = 0;
    DWORD qualityLevels = 1;
};

// Checks presentation parameters for CreateDevice and Reset, filling in what
// the runtime fills in (window size, desktop format, one back buffer).
HRESULT CheckPresentParameters(const DeviceSetup& setup, D3DPRESENT_PARAMETERS* parameters);

// The parameters are already checked; takes a reference to the Direct3D object.
IDirect3DDevice9* MakeDevice(const DeviceSetup& setup, const D3DPRESENT_PARAMETERS& parameters);

// True when the next call of that method was made to fail; `result` is the
// injected error.
inline bool Injected(const char* method, HRESULT* result)
{
    DWORD error = 0;
    if (!win32::detail::ConsumeFailure(method, &error))
        return false;
    *result = HRESULT(error);
    return true;
}

} // namespace d3d9::detail
