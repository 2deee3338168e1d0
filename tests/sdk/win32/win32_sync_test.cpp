/*
 * Exercises the synchronisation, thread, time and window calls in the win32 namespace: handle
 * bookkeeping, named mutexes, semaphore limits, events, threads, critical sections, interlocked
 * arithmetic, the performance counter and system clock, and a window's message queue. The test::
 * hooks count open handles, make the next call of a given name fail, and replace the counter or
 * clock with controlled values. Tests that need a second thread run the contested call on a
 * std::thread and join it before checking, so every result is read after the other thread has
 * finished.
 */
#include "sdk/win32/win32_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/win32/win32_time.h"

using namespace win32;

TEST(Win32Handles, CloseTwiceFails)
{
    // The count is taken before creating the mutex, so the test compares differences and does not
    // depend on handles left open elsewhere.
    size_t before = test::OpenHandleCount();
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(test::OpenHandleCount(), before + 1);
    EXPECT_EQ(CloseHandle(mutex), TRUE);
    // The second close fails because the handle no longer names an object; the stale handle then
    // gives ERROR_INVALID_HANDLE and WAIT_FAILED instead of blocking.
    EXPECT_EQ(CloseHandle(mutex), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
    EXPECT_EQ(test::OpenHandleCount(), before);
}

TEST(Win32Mutex, ExistingNameIsReportedAndSharesTheObject)
{
    HANDLE first = CreateMutexA(nullptr, FALSE, "Morvane 3");
    ASSERT_NE(first, nullptr);
    // A fresh name leaves ERROR_SUCCESS, so the last error tells a new object from an existing
    // one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The wide call with the same text opens the same object but returns a different handle value.
    HANDLE second = CreateMutexW(nullptr, FALSE, u"Morvane 3");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);

    ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    DWORD result = WAIT_FAILED;
    // The wait must come from another thread, because the owning thread may take its own mutex
    // again; result starts at WAIT_FAILED so a wait that never ran cannot pass.
    std::thread([&] { result = WaitForSingleObject(second, 0); }).join();
    EXPECT_EQ(result, WAIT_TIMEOUT); // the same mutex, held by this thread
    EXPECT_EQ(ReleaseMutex(first), TRUE);

    CloseHandle(first);
    CloseHandle(second);
    // Once every handle is closed the name is free again.
    HANDLE third = CreateMutexA(nullptr, FALSE, "Morvane 3");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(third);
}

TEST(Win32Mutex, OwnershipAndNameClashes)
{
    // Passing TRUE makes the creating thread the owner, so a release from the worker thread is
    // refused with ERROR_NOT_OWNER, read inside that thread right after the call.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "owned at birth");
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread(
        [&]
        {
            released = ReleaseMutex(mutex);
            error = GetLastError();
        })
        .join();
    EXPECT_EQ(released, FALSE);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_EQ(ReleaseMutex(mutex), TRUE);
    // The owner held the mutex once, so the first release succeeds and the second has nothing left
    // to release.
    EXPECT_EQ(ReleaseMutex(mutex), FALSE);

    // A semaphore cannot take a mutex's name.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "owned at birth"), nullptr);
    // A name already used by another kind of object makes creation fail with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(mutex);

    // FailNext hits only the next CreateMutexA call; the repeat at the following line succeeds.
    test::FailNext("CreateMutexA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE again = CreateMutexA(nullptr, FALSE, "x");
    EXPECT_NE(again, nullptr);
    CloseHandle(again);
}

TEST(Win32Semaphore, CountsAndMaximum)
{
    // Count 1, maximum 2: releasing 1 reports the old count 1 and reaches 2, a further release
    // would pass the maximum and fails with ERROR_TOO_MANY_POSTS, then two waits use up the count
    // and the third times out.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    LONG previous = -1;
    EXPECT_EQ(ReleaseSemaphore(semaphore, 1, &previous), TRUE);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(ReleaseSemaphore(semaphore, 1, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    // An initial count of 3 above the maximum of 2 is rejected.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(semaphore);
}

TEST(Win32Event, AutoAndManualReset)
{
    // An auto-reset event starts signalled here; the first wait consumes the signal, so the second
    // times out.
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The setter sleeps 10 ms so the infinite wait really blocks; a manual event stays signalled
    // across waits until ResetEvent.
    std::thread setter(
        [&]
        {
            Sleep(10);
            SetEvent(manual);
        });
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    setter.join();
    CloseHandle(automatic);
    CloseHandle(manual);
}

namespace
{
std::atomic<int> g_ran{0};
// Counts each run and returns its parameter as the exit code, so a test can see both that the
// thread ran and which value reached it.
DWORD CountRun(void* parameter)
{
    ++g_ran;
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}
} // namespace

TEST(Win32Thread, SuspendedStartExitCodeAndWait)
{
    g_ran = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 32768, &CountRun, reinterpret_cast<void*>(uintptr_t{42}),
                                 CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(thread), id);
    // While suspended the thread has not run: the wait times out, the exit code is STILL_ACTIVE
    // and the counter stays 0.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(g_ran, 0);
    EXPECT_EQ(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL), TRUE);
    // Priority 9 is refused and leaves the earlier setting in place.
    EXPECT_EQ(SetThreadPriority(thread, 9), FALSE);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
    // The call returns the previous mask: all bits set for a new thread, then 2 from the first
    // call.
    EXPECT_EQ(SetThreadAffinityMask(thread, 2), ~DWORD_PTR{0});
    EXPECT_EQ(SetThreadAffinityMask(thread, 1), DWORD_PTR{2});
    // ResumeThread returns the suspend count before resuming, 1 from CREATE_SUSPENDED.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran, 1);
    EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
}

TEST(Win32Thread, HandleClosedWhileRunning)
{
    g_ran = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CountRun, nullptr, CREATE_SUSPENDED, nullptr);
    HANDLE gate = thread;
    ResumeThread(gate);
    CloseHandle(thread); // the thread keeps itself alive until it ends
    // No handle is left to wait on, so the loop polls for up to about one second.
    for (int i = 0; i < 1000 && g_ran == 0; ++i)
        Sleep(1);
    EXPECT_EQ(g_ran, 1);
}

TEST(Win32CriticalSection, ReentrantAndExclusive)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owning thread may enter again; each entry needs its own leave, hence the two
    // LeaveCriticalSection calls before deletion.
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    BOOL other = TRUE;
    std::thread(
        [&]
        {
            // From another thread the try fails; it leaves only if it did get in, so the section
            // is never left held by the finished thread.
            other = TryEnterCriticalSection(&section);
            if (other)
                LeaveCriticalSection(&section);
        })
        .join();
    EXPECT_EQ(other, FALSE);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST(Win32Interlocked, ReturnValuesAndRaces)
{
    volatile LONG value = 5;
    // Increment and decrement return the new value, exchange and add return the old one;
    // compare-exchange returns the old value and stores only on a match: 12 against 0 leaves 12,
    // 12 against 12 stores 1.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 12);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
    EXPECT_EQ(value, 1);

    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    // 4 threads of 10000 increments give 40000; any lost update would show as a smaller total.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                    InterlockedIncrement(&counter);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Win32Time, ManualCounterAndPinnedSystemTime)
{
    // Frequency 1000 ticks a second from 77, so advancing 1.5 s adds 1500 ticks for 1577.
    test::UseManualCounter(1000, 77);
    LARGE_INTEGER value;
    EXPECT_EQ(QueryPerformanceFrequency(&value), TRUE);
    EXPECT_EQ(value.QuadPart, 1000);
    QueryPerformanceCounter(&value);
    EXPECT_EQ(value.QuadPart, 77);
    test::AdvanceCounterSeconds(1.5);
    QueryPerformanceCounter(&value);
    EXPECT_EQ(value.QuadPart, 1577);
    // With the counter marked unavailable, QueryPerformanceFrequency reports failure.
    test::SetCounterAvailable(false);
    EXPECT_EQ(QueryPerformanceFrequency(&value), FALSE);
    test::UseRealCounter();
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    Sleep(5);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 40000);

    SYSTEMTIME pinned;
    pinned.wYear = 2024;
    pinned.wMonth = 1;
    pinned.wDay = 31;
    pinned.wHour = 23;
    pinned.wMinute = 59;
    pinned.wSecond = 59;
    // While pinned, GetSystemTime returns the given fields; passing nullptr returns to the real
    // clock.
    test::SetSystemTime(&pinned);
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear, 2024);
    EXPECT_EQ(now.wSecond, 59);
    test::SetSystemTime(nullptr);
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2025);
}

#include "sdk/win32/win32_window.h"

TEST(Win32Window, StylesMinimiseAndCrossThreadPosts)
{
    HWND window = CreateWindowExA(0, "TestClass", "Title", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                  nullptr, nullptr, nullptr, nullptr);
    // The class name is matched without regard to case.
    EXPECT_EQ(FindWindowA("testclass", nullptr), window);
    EXPECT_EQ(IsIconic(window), FALSE);
    ShowWindow(window, SW_MINIMIZE);
    // Minimising sets WS_MINIMIZE in the style; restoring clears it.
    EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & WS_MINIMIZE, 0);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(IsIconic(window), FALSE);

    // A post from another thread reaches the window's thread, and wakes its wait.
    std::thread poster(
        [&]
        {
            Sleep(20);
            PostMessageA(window, WM_APP + 1, 7, 0);
        });
    // WaitMessage blocks until a message is queued for this thread; the poster waits 20 ms first
    // so the wait really blocks.
    EXPECT_EQ(WaitMessage(), TRUE);
    MSG message;
    ASSERT_EQ(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(message.message, WM_APP + 1);
    EXPECT_EQ(message.wParam, 7u);
    poster.join();

    // Static so the capture-less procedure can count calls.
    static int calls = 0;
    // Registered after the window exists, the procedure still receives its dispatched messages; it
    // returns the message number, so the dispatch result shows which message arrived.
    RegisterClassProcA("TestClass",
                       [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT
                       {
                           ++calls;
                           return msg;
                       });
    PostMessageA(window, WM_APP, 0, 0);
    ASSERT_EQ(PeekMessageA(&message, window, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(DispatchMessageA(&message), LRESULT(WM_APP));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DestroyWindow(window), TRUE);
    // A destroyed window accepts no more posts.
    EXPECT_EQ(PostMessageA(window, WM_APP, 0, 0), FALSE);
}
