#include "sdk/win32/win32_time.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

namespace win32
{
namespace
{

std::atomic<bool> g_manual{false};
std::atomic<bool> g_available{true};
std::atomic<int64_t> g_manualFrequency{test::kRealCounterFrequency};
std::atomic<int64_t> g_manualCount{0};

std::mutex g_timeLock;
bool g_timePinned = false;
SYSTEMTIME g_pinnedTime;

int64_t RealCounter()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

void FromTm(const std::tm& tm, int millis, SYSTEMTIME* time)
{
    time->wYear = static_cast<WORD>(tm.tm_year + 1900);
    time->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    time->wDay = static_cast<WORD>(tm.tm_mday);
    time->wHour = static_cast<WORD>(tm.tm_hour);
    time->wMinute = static_cast<WORD>(tm.tm_min);
    time->wSecond = static_cast<WORD>(tm.tm_sec);
    time->wMilliseconds = static_cast<WORD>(millis);
}

bool PinnedTime(SYSTEMTIME* time)
{
    std::lock_guard<std::mutex> guard(g_timeLock);
    if (!g_timePinned)
        return false;
    *time = g_pinnedTime;
    return true;
}

} // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!g_available)
    {
        frequency->QuadPart = 0;
        return FALSE;
    }
    frequency->QuadPart = g_manual ? g_manualFrequency.load() : test::kRealCounterFrequency;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!g_available)
    {
        count->QuadPart = 0;
        return FALSE;
    }
    count->QuadPart = g_manual ? g_manualCount.load() : RealCounter();
    return TRUE;
}

DWORD GetTickCount()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

static void ReadClock(bool utc, SYSTEMTIME* time)
{
    if (PinnedTime(time))
        return;
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm tm{};
    if (utc)
        gmtime_r(&seconds, &tm);
    else
        localtime_r(&seconds, &tm);
    FromTm(tm, millis, time);
}

void GetSystemTime(SYSTEMTIME* time)
{
    ReadClock(true, time);
}

void GetLocalTime(SYSTEMTIME* time)
{
    ReadClock(false, time);
}

namespace test
{

void UseManualCounter(int64_t frequency, int64_t start)
{
    g_manualFrequency = frequency;
    g_manualCount = start;
    g_available = true;
    g_manual = true;
}

void AdvanceCounter(int64_t counts)
{
    g_manualCount += counts;
}

void AdvanceCounterSeconds(double seconds)
{
    g_manualCount += static_cast<int64_t>(std::llround(seconds * double(g_manualFrequency.load())));
}

void UseRealCounter()
{
    g_manual = false;
    g_available = true;
}

void SetCounterAvailable(bool available)
{
    g_available = available;
}

void SetSystemTime(const SYSTEMTIME* time)
{
    std::lock_guard<std::mutex> guard(g_timeLock);
    g_timePinned = time != nullptr;
    if (time)
        g_pinnedTime = *time;
}

} // namespace test
} // namespace win32
