/*
 * Provides the performance counter, tick count, system and local time, file-time conversion and
 * short date and time text, each following the real clocks unless a test function below overrides
 * it. The counter reads steady_clock in 100-ns counts, or a manual count held in atomics that
 * moves only through the Advance functions, and g_available can make both counter queries fail.
 * GetSystemTime and GetLocalTime go through ReadClock, which returns a pinned SYSTEMTIME first
 * when one is set. File times are converted through time_t with the 1601-to-1970 offset, and the
 * local offset may be pinned in minutes.
 */
#include "sdk/win32/win32_time.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace win32
{
namespace
{

// Set only by the test functions below; each is atomic, so the counter readers take no lock.
std::atomic<bool> g_manual{false};
std::atomic<bool> g_available{true};
std::atomic<int64_t> g_manualFrequency{test::kRealCounterFrequency};
std::atomic<int64_t> g_manualCount{0};

// Guards g_timePinned and g_pinnedTime together, since a SYSTEMTIME cannot be copied atomically.
std::mutex g_timeLock;
bool g_timePinned = false;
SYSTEMTIME g_pinnedTime;

int64_t RealCounter()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Nanoseconds divided by 100 give 100-ns units, matching kRealCounterFrequency: one second is
    // 1,000,000,000 / 100 = 10,000,000 counts.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

void FromTm(const std::tm& tm, int millis, SYSTEMTIME* time)
{
    // std::tm counts years from 1900 and months from 0, while SYSTEMTIME stores the full year and
    // months from 1.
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
    // Milliseconds since the steady clock's epoch, truncated to 32 bits, so the value wraps every
    // 2^32 ms.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

static void ReadClock(bool utc, SYSTEMTIME* time)
{
    // A pinned time is returned unchanged for both UTC and local reads; no offset is applied to
    // it.
    if (PinnedTime(time))
        return;
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same reading as the seconds, so the two agree.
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

namespace
{
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kEpochDifference = 11644473600ll; // seconds from 1601 to 1970

std::atomic<bool> g_offsetPinned{false};
std::atomic<int> g_pinnedOffsetMinutes{0};

uint64_t TicksOf(const FILETIME* f)
{
    return (uint64_t{f->dwHighDateTime} << 32) | f->dwLowDateTime;
}

int WriteText(const char* text, char16_t* buffer, int capacity)
{
    // Counts the terminator. Example: "hh:mm:ss" output has 8 characters, so needed is 9.
    const int needed = static_cast<int>(std::strlen(text)) + 1;
    // A capacity of 0 asks only for the size needed, even when buffer is null.
    if (capacity == 0)
        return needed;
    if (buffer == nullptr || capacity < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i)
        buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return needed;
}
} // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime)
{
    if (fileTime == nullptr || localTime == nullptr)
        return FALSE;
    const uint64_t ticks = TicksOf(fileTime);
    int64_t offsetSeconds;
    // A pinned offset applies to every moment; otherwise localtime_r gives the system's offset at
    // that instant, so daylight saving time is included.
    if (g_offsetPinned)
    {
        offsetSeconds = int64_t{g_pinnedOffsetMinutes.load()} * 60;
    }
    else
    {
        const std::time_t seconds = static_cast<std::time_t>(
            static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
        std::tm tm{};
        localtime_r(&seconds, &tm);
        offsetSeconds = tm.tm_gmtoff;
    }
    // Example: a pinned offset of 60 minutes adds 3,600 × 10,000,000 = 36,000,000,000 ticks; a
    // result below 0 fails.
    const int64_t shifted = static_cast<int64_t>(ticks) + offsetSeconds * int64_t{kTicksPerSecond};
    if (shifted < 0)
        return FALSE;
    localTime->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted));
    localTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted) >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time)
{
    if (fileTime == nullptr || time == nullptr)
        return FALSE;
    const uint64_t ticks = TicksOf(fileTime);
    // Ticks with the top bit set would turn negative as int64_t, so they are refused.
    if (ticks >= 0x8000000000000000ull)
        return FALSE;
    const std::time_t seconds =
        static_cast<std::time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
    std::tm tm{};
    if (gmtime_r(&seconds, &tm) == nullptr)
        return FALSE;
    // Dividing ticks by 10,000 gives milliseconds; % 1000 keeps the part below one second.
    FromTm(tm, static_cast<int>((ticks / 10000) % 1000), time);
    return TRUE;
}

int GetDateFormatW(DWORD, DWORD, const SYSTEMTIME* time, const char16_t*, char16_t* buffer,
                   int capacity)
{
    SYSTEMTIME now;
    if (time == nullptr)
    {
        GetLocalTime(&now);
        time = &now;
    }
    char text[32];
    // Locale, flags and format are ignored; the date is always two-digit month, two-digit day and
    // four-digit year.
    std::snprintf(text, sizeof(text), "%02u/%02u/%04u", unsigned{time->wMonth},
                  unsigned{time->wDay}, unsigned{time->wYear});
    return WriteText(text, buffer, capacity);
}

int GetTimeFormatW(DWORD, DWORD flags, const SYSTEMTIME* time, const char16_t*, char16_t* buffer,
                   int capacity)
{
    SYSTEMTIME now;
    if (time == nullptr)
    {
        GetLocalTime(&now);
        time = &now;
    }
    char text[32];
    if (flags & TIME_NOSECONDS)
        std::snprintf(text, sizeof(text), "%02u:%02u", unsigned{time->wHour},
                      unsigned{time->wMinute});
    else
        std::snprintf(text, sizeof(text), "%02u:%02u:%02u", unsigned{time->wHour},
                      unsigned{time->wMinute}, unsigned{time->wSecond});
    return WriteText(text, buffer, capacity);
}

namespace test
{

// A null pointer unpins. The minutes are stored before the flag, so a reader that sees the pinned
// flag gets the new value.
void SetLocalTimeOffset(const int* minutes)
{
    if (minutes)
        g_pinnedOffsetMinutes = *minutes;
    g_offsetPinned = minutes != nullptr;
}

void UseManualCounter(int64_t frequency, int64_t start)
{
    // The values are stored before g_manual turns on, so a counter read that sees the manual mode
    // also sees the new frequency and start.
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
    // Example: 0.5 seconds at 10,000,000 counts per second adds 5,000,000; llround rounds to the
    // nearest count.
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
