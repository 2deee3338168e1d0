#pragma once
// Win32 stand-in: the high-resolution counter, tick count and system time.
// By default they follow the real clocks; a test can switch the counter to a
// manual clock that moves only when told, take the counter away, or pin the
// system time.
#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_files.h"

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

// File times (100-ns ticks since 1601) to local time and to calendar fields.
// The local offset is the system's for that moment, or the one a test pins.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);

// Date and time texts in the user's locale. The stand-in's locale writes the
// short date as "MM/DD/YYYY" and the time as "hh:mm" (TIME_NOSECONDS) or
// "hh:mm:ss". Returns the units written with the terminator, 0 when the
// buffer is too small (or, with a capacity of 0, the units needed).
inline constexpr DWORD LOCALE_USER_DEFAULT = 0x400;
inline constexpr DWORD DATE_SHORTDATE = 0x1;
inline constexpr DWORD TIME_NOSECONDS = 0x2;
int GetDateFormatW(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char16_t* format,
                   char16_t* buffer, int capacity);
int GetTimeFormatW(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char16_t* format,
                   char16_t* buffer, int capacity);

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
// Pins the local offset of FileTimeToLocalFileTime (minutes east of UTC);
// null gives back the system's.
void SetLocalTimeOffset(const int* minutes);
} // namespace test

} // namespace win32
