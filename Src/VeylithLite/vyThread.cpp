/*
 * Thread, lock and timing primitives over the Win32 API. vyThread runs its Run on a new OS thread
 * and sets running_ and finished_ around it; Start waits until Run has been entered, and Stop only
 * raises stopRequested_ for Run to notice. MUTEX and SEMAPHORE wrap named kernel objects whose
 * names are made distinct by a process id and a counter, and both turn a timeout in seconds into
 * milliseconds. vyTimer reads the performance counter minus a process-wide paused total, so counts
 * added through AddPausedCounts drop out of every timer.
 */
#include "Src/VeylithLite/vyThread.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "Src/VeylithLite/vySystem.h"
#include "sdk/win32/win32_sync.h"
#include "sdk/win32/win32_time.h"

using namespace win32;

// ------------------------------------------------------------ threads

vyThread::~vyThread()
{
    Join();
    if (handle_)
        CloseHandle(handle_);
}

DWORD vyThread::Entry(void* self)
{
    vyThread* thread = static_cast<vyThread*>(self);
    thread->running_ = 1;
    thread->Run();
    thread->finished_ = 1;
    return 0;
}

void vyThread::Start(int priority)
{
    // Both flags are set only while a run is under way, so a thread whose Run has returned may be
    // started again.
    if (running_ && !finished_)
        vyFatalError("THREAD::Start - Already running");
    if (handle_)
    {
        // The previous run has returned; let its OS thread end before reuse.
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    running_ = 0;
    finished_ = 0;
    stopRequested_ = 0;
    handle_ = CreateThread(nullptr, 0, &vyThread::Entry, this, 0, nullptr);
    if (!handle_)
        vyFatalError("THREAD::Start - Failed to start thread");
    if (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST)
        SetThreadPriority(handle_, priority);
    // Polls every 2 ms until Entry sets running_, so a Stop made right after Start does not return
    // early.
    while (!running_)
        Sleep(2);
}

void vyThread::Stop(bool wait)
{
    // There is nothing to stop before the first Start or once Run has returned.
    if (!running_ || finished_)
        return;
    stopRequested_ = 1;
    if (!wait)
        return;
    // Waits at most ten 4 ms sleeps, about 40 ms, and then returns even if Run is still going.
    for (int i = 0; i < 10 && !finished_; ++i)
        Sleep(4);
}

void vyThread::Join()
{
    Stop(true);
    // Run may still be under way after the short wait; the object must not go
    // while it is, so wait for the OS thread itself.
    if (handle_)
        WaitForSingleObject(handle_, INFINITE);
}

// ------------------------------------------------------------ locks

namespace
{
std::atomic<int> g_mutexCounter{0};
std::atomic<int> g_semaphoreCounter{0};
} // namespace

DWORD vyTimeoutToMilliseconds(float timeout)
{
    // A negative or NaN timeout means waiting without a limit; 0.25 seconds becomes 250 ms.
    if (std::isnan(timeout) || timeout < 0.0f)
        return INFINITE;
    double ms = double(timeout) * 1000.0;
    // Longer than the largest finite wait: as good as no limit.
    if (ms >= double(INFINITE - 1))
        return INFINITE - 1;
    // Truncates toward zero, so 0.0004 seconds becomes 0 ms and the wait only polls.
    return static_cast<DWORD>(ms);
}

MUTEX::MUTEX()
{
    char name[64];
    // The counter keeps names apart within the process, and the process id keeps them apart from
    // another running process.
    std::snprintf(name, sizeof(name), "Veylith Mutex 0x%x-%d", GetCurrentProcessId(),
                  g_mutexCounter.fetch_add(1));
    handle_ = CreateMutexA(nullptr, FALSE, name);
    if (!handle_)
        vyFatalError("MUTEX::MUTEX - Unable to create Mutex");
}

MUTEX::~MUTEX()
{
    if (handle_)
        CloseHandle(handle_);
}

bool MUTEX::Lock(float timeout)
{
    return WaitForSingleObject(handle_, vyTimeoutToMilliseconds(timeout)) == WAIT_OBJECT_0;
}

void MUTEX::Unlock()
{
    ReleaseMutex(handle_);
}

SEMAPHORE::SEMAPHORE()
{
    char name[64];
    std::snprintf(name, sizeof(name), "Veylith Semaphore 0x%x-%d", GetCurrentProcessId(),
                  g_semaphoreCounter.fetch_add(1));
    // The name is ASCII, so each byte is widened on its own; the loop stops at 63 characters to
    // leave room for the terminator.
    char16_t wide[64];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    wide[i] = u'\0';
    // The initial count is 0, so a Wait blocks until some thread calls Signal.
    handle_ = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, wide);
    if (!handle_)
        vyFatalError("SEMAPHORE::SEMAPHORE - Unable to create Semaphore");
}

SEMAPHORE::~SEMAPHORE()
{
    if (handle_)
        CloseHandle(handle_);
}

bool SEMAPHORE::Wait(float timeout)
{
    return WaitForSingleObject(handle_, vyTimeoutToMilliseconds(timeout)) == WAIT_OBJECT_0;
}

void SEMAPHORE::Signal()
{
    ReleaseSemaphore(handle_, 1, nullptr);
}

// ------------------------------------------------------------ timer

namespace
{
std::atomic<int64_t> g_pausedCounts{0};
}

int64_t vyTimer::Now()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart - g_pausedCounts.load();
}

void vyTimer::AddPausedCounts(int64_t counts)
{
    g_pausedCounts += counts;
}

vyTimer::vyTimer()
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        vyFatalError("No high performance timer available");
    frequency_ = frequency.QuadPart;
    Reset();
}

void vyTimer::Reset()
{
    start_ = last_ = Now();
    delta_ = 0.0f;
}

float vyTimer::GetTime() const
{
    float time = float(double(Now() - start_) / double(frequency_));
    // Paused counts added after Reset can push Now below start_, and the result is then clamped to
    // 0.
    return time < 0.0f ? 0.0f : time;
}

float vyTimer::GetDelta(bool advance)
{
    int64_t now = Now();
    delta_ = float(double(now - last_) / double(frequency_));
    // The delta is given a positive floor of 1e-8 seconds, so callers that divide by it never
    // divide by zero.
    if (delta_ <= 0.0f)
        delta_ = 1e-8f;
    // With advance false the same interval is measured again on the next call.
    if (advance)
        last_ = now;
    return delta_;
}

// ------------------------------------------------------------ geometry

void RectOffset(vyRect& rect, const vyPoint& offset)
{
    rect.left += offset.x;
    rect.right += offset.x;
    rect.top += offset.y;
    rect.bottom += offset.y;
}

void RectSubtractOffset(vyRect& rect, const vyPoint& offset)
{
    rect.left -= offset.x;
    rect.right -= offset.x;
    rect.top -= offset.y;
    rect.bottom -= offset.y;
}

vyPoint RectCentre(const vyRect& rect)
{
    return {(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
}

bool IsPointInRect(const vyPoint& point, const vyRect& rect)
{
    // The test is half-open: a point on the left or top edge is inside, and one on the right or
    // bottom edge is outside.
    return rect.left <= point.x && point.x < rect.right && rect.top <= point.y &&
           point.y < rect.bottom;
}

uint32_t Get16By9Height(uint32_t width)
{
    // Works in 64 bits so large widths cannot overflow, and rounds down: 1280 gives 720, and 1000
    // gives 562.
    return uint32_t(uint64_t(width) * 720u / 1280u);
}
