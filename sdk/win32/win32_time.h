#pragma once
// Win32 stand-in: the high-resolution counter, tick count and system time.
// By default they follow the real clocks; a test can switch the counter to a
// manual clock that moves only when told, take the counter away, or pin the
// system time.
#include "sdk/win32/win32_base.h"

namespace win32
{

struct SYSTEMTIME
{
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// FALSE (and a frequency of 0) when the counter is taken away by a test.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
DWORD GetTickCount();
// The current time in UTC.
void GetSystemTime(SYSTEMTIME* time);
// The current local time.
void GetLocalTime(SYSTEMTIME* time);

namespace test
{
// The real counter runs at this many counts per second.
inline constexpr int64_t kRealCounterFrequency = 10'000'000;
// From now on the counter reads `start` and moves only through AdvanceCounter.
void UseManualCounter(int64_t frequency = kRealCounterFrequency, int64_t start = 1'000'000);
void AdvanceCounter(int64_t counts);
void AdvanceCounterSeconds(double seconds);
// Back to the real counter, present again.
void UseRealCounter();
// Takes the counter away (QueryPerformanceFrequency fails) or gives it back.
void SetCounterAvailable(bool available);
// Pins GetSystemTime and GetLocalTime to `time`; null gives back the real clock.
void SetSystemTime(const SYSTEMTIME* time);
} // namespace test

} // namespace win32
