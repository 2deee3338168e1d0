/*
 * Keeps one list of monitors that SetMonitors replaces and GetMonitorInfoA reads, both under the
 * same mutex. Each replacement raises a generation number that is built into every handle it
 * returns, so handles from an earlier list stop resolving once the list is replaced.
 */
#include "sdk/win32/win32_display.h"

#include <cstring>
#include <mutex>

namespace win32
{
namespace
{

struct MonitorTable
{
    std::mutex lock;
    std::vector<detail::Monitor> monitors;
    uintptr_t generation = 0;
};

MonitorTable& Monitors()
{
    // Allocated once and never freed, so calls made during static destruction still find the
    // table.
    static MonitorTable* table = new MonitorTable;
    return *table;
}

// Handles carry the table generation, so a handle from an older set of
// monitors is not taken for a new monitor.
constexpr uintptr_t kHandleBase = 0x10000;

} // namespace

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info)
{
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MonitorTable& table = Monitors();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = reinterpret_cast<uintptr_t>(monitor);
    // Handles of the current list start at kHandleBase * (generation + 1); after the first
    // SetMonitors (generation 1) they start at 0x20000, after the next at 0x30000, so an old
    // 0x20001 falls below the range and fails.
    uintptr_t first = kHandleBase * (table.generation + 1);
    if (value < first || value - first >= table.monitors.size())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const detail::Monitor& m = table.monitors[value - first];
    info->rcMonitor = m.area;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXA))
    {
        auto* ex = static_cast<MONITORINFOEXA*>(info);
        std::memset(ex->szDevice, 0, sizeof(ex->szDevice));
        // The memset plus a copy of at most 31 bytes leaves the last byte zero, so a longer device
        // name is cut off but still terminated.
        std::strncpy(ex->szDevice, m.device.c_str(), sizeof(ex->szDevice) - 1);
    }
    return TRUE;
}

namespace detail
{
std::vector<HMONITOR> SetMonitors(const std::vector<Monitor>& monitors)
{
    MonitorTable& table = Monitors();
    std::lock_guard<std::mutex> guard(table.lock);
    ++table.generation;
    table.monitors = monitors;
    std::vector<HMONITOR> handles;
    for (size_t i = 0; i < monitors.size(); ++i)
        handles.push_back(reinterpret_cast<HMONITOR>(kHandleBase * (table.generation + 1) + i));
    return handles;
}
} // namespace detail

} // namespace win32
