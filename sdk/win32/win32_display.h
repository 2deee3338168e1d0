#pragma once
// Win32 stand-in: monitors and their information.  The monitors are state
// that the display stand-in (sdk/d3d9) or a test sets.
#include <string>
#include <vector>

#include "sdk/win32/win32_base.h"

namespace win32
{

using HMONITOR = void*;

struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr size_t CCHDEVICENAME = 32;

struct MONITORINFO
{
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

struct MONITORINFOEXA : MONITORINFO
{
    MONITORINFOEXA() { cbSize = sizeof(MONITORINFOEXA); }
    char szDevice[CCHDEVICENAME] = {};
};

// Fills the information; with cbSize of MONITORINFOEXA also the device name.
// FALSE for an unknown monitor or a wrong cbSize.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

namespace detail
{
struct Monitor
{
    RECT area;
    RECT work;
    std::string device; // e.g. "\\.\DISPLAY1"
    bool primary = false;
};
// Replaces every monitor; returns their handles in the same order.
std::vector<HMONITOR> SetMonitors(const std::vector<Monitor>& monitors);
} // namespace detail

} // namespace win32
