#pragma once
// Win32 stand-in: threads, mutexes, semaphores, events, critical sections and
// interlocked counters, on the C++ standard library with their real
// behaviour: mutexes are re-entrant and owned by a thread, a named object
// that already exists is opened again and reported with
// ERROR_ALREADY_EXISTS, waits time out after the real time asked for.
#include "sdk/win32/win32_base.h"

namespace win32
{

// Thread priorities.
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD STILL_ACTIVE = 259;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Supports test::FailNext("CreateThread").
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
// Returns the previous suspend count, or 0xFFFFFFFF for a bad handle.
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Records the mask; returns the previous one (all processors at first).
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetThreadId(HANDLE thread);

// Mutexes.  Supports test::FailNext("CreateMutexA").
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
HANDLE CreateMutexW(void* security, BOOL initialOwner, const char16_t* name);
// FALSE with ERROR_NOT_OWNER when the caller does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores.  Supports test::FailNext("CreateSemaphoreW").
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, const char* name);
HANDLE CreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, const char16_t* name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Events.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Critical sections: re-entrant locks of one process.
struct CRITICAL_SECTION
{
    void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

// Interlocked operations; each returns what Win32 returns.
LONG InterlockedIncrement(volatile LONG* target);               // the new value
LONG InterlockedDecrement(volatile LONG* target);               // the new value
LONG InterlockedExchange(volatile LONG* target, LONG value);    // the old value
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value); // the old value
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange,
                                LONG comparand); // the old value

namespace detail
{
// Releases a mutex object reached without its handle (for owners that keep
// the object itself, so their waits skip the handle table).
BOOL ReleaseMutexObject(KernelObject& mutex);
} // namespace detail

} // namespace win32
