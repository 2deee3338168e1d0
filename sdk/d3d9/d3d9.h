#pragma once
// Direct3D 9 stand-in: the Direct3D object with its adapters, their
// monitors and display modes, and the format checks used to pick a depth
// buffer for each mode.  Adapters are state a test configures; by default
// there is one adapter on a 1920x1080 desktop with a usual set of modes.
#include <string>
#include <utility>
#include <vector>

#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_display.h"

namespace d3d9
{

using win32::DWORD;
using win32::HMONITOR;
using win32::HRESULT;
using win32::UINT;
using win32::ULONG;

using D3DFORMAT = uint32_t;
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D15S1 = 73;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;

using D3DDEVTYPE = uint32_t;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
inline constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;

using D3DRESOURCETYPE = uint32_t;
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;

inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);

struct D3DDISPLAYMODE
{
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
};

// The Direct3D object.  Reference counted: Release at 0 deletes it.
class IDirect3D9 : public win32::IUnknown
{
public:
    virtual UINT GetAdapterCount() = 0;
    // Null for an adapter number out of range.
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                         D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    // The modes of one display format, in the adapter's order.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    // Supports win32::test::FailNext("EnumAdapterModes").
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                     D3DDISPLAYMODE* out) = 0;
    // D3D_OK when the check format is usable with that usage on the adapter
    // format; D3DERR_NOTAVAILABLE when not.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat) = 0;
};

// Null when a test made it fail (win32::test::FailNext("Direct3DCreate9")).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The name of a Direct3D or Win32 result code ("D3DERR_INVALIDCALL", ...),
// or "Unknown" for a code without one.
const char* DXGetErrorStringA(HRESULT result);

namespace test
{

struct AdapterConfig
{
    win32::RECT monitor{0, 0, 1920, 1080};
    std::string deviceName = "\\\\.\\DISPLAY1";
    std::string description = "Stand-in Display Adapter";
    D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    // Every mode of every display format.
    std::vector<D3DDISPLAYMODE> modes;
    // Depth formats the adapter accepts as depth-stencil surfaces.
    std::vector<D3DFORMAT> depthFormats{D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
    // (render-target format, depth format) pairs that CheckDepthStencilMatch refuses.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthMismatches;
};

// An adapter on a desktop of that size offering, in X8R8G8B8 and A8R8G8B8,
// the usual widths from 640 up to the desktop at 60 and 75 Hz.
AdapterConfig StandardAdapter(UINT desktopWidth = 1920, UINT desktopHeight = 1080);
// Replaces the adapters seen by Direct3D objects created from now on (and
// the monitors of the Win32 stand-in).
void SetAdapters(const std::vector<AdapterConfig>& adapters);
// Back to the default single standard adapter.
void ResetAdapters();
// Direct3D objects alive now.
int LiveObjects();

} // namespace test
} // namespace d3d9
