#pragma once
// Platform library concurrency and timing kit: a thread class whose Start
// returns only once the thread runs, named re-entrant mutexes and named
// semaphores, the high-resolution timer, and a few rectangle helpers.
#include <atomic>
#include <cstdint>
#include <memory>

#include "sdk/win32/win32_base.h"

// ------------------------------------------------------------ threads

class vyThread
{
public:
    vyThread() = default;
    vyThread(const vyThread&) = delete;
    vyThread& operator=(const vyThread&) = delete;
    // Stops the thread and waits until its Run has returned, then closes the
    // handle.  Derived classes whose Run uses their own members call Join (or
    // their Stop and Join) in their own destructor, before those members go.
    virtual ~vyThread();

    virtual const char* GetName() const { return nullptr; }
    virtual void Run() = 0;
    // Asks the thread to stop; with `wait`, checks up to 10 times, 4 ms apart,
    // whether it has finished, then returns either way.  Derived threads that
    // sleep on a semaphore override this to wake it first.
    virtual void Stop(bool wait);

    // Starts the thread; priority -2 ... 2 (lowest ... highest) is applied,
    // any other value keeps the default.  Returns once the thread is running.
    // Fatal when it is running already or cannot be created.
    void Start(int priority);
    // Stops (with the short wait) and then waits without limit until Run has
    // returned.
    void Join();

    bool IsRunning() const { return running_.load() != 0; }
    bool IsFinished() const { return finished_.load() != 0; }
    bool IsStopRequested() const { return stopRequested_.load() != 0; }
    win32::HANDLE Handle() const { return handle_; }

private:
    static win32::DWORD Entry(void* self);

    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> finished_{0};
    std::atomic<uint8_t> stopRequested_{0};
    win32::HANDLE handle_ = nullptr;
};

// ------------------------------------------------------------ locks

// A named Win32 mutex ("Veylith Mutex 0x<pid>-<n>"), re-entrant for the
// thread that owns it.
class MUTEX
{
public:
    MUTEX();
    ~MUTEX();
    MUTEX(const MUTEX&) = delete;
    MUTEX& operator=(const MUTEX&) = delete;

    // Waits without limit for a negative or NaN timeout, else for
    // timeout x 1000 ms, truncated.  True when the mutex is now held.
    bool Lock(float timeout = -1.0f);
    void Unlock();
    win32::HANDLE Handle() const { return handle_; }

private:
    win32::HANDLE handle_ = nullptr;
};

// A named Win32 semaphore ("Veylith Semaphore 0x<pid>-<n>", UTF-16 name),
// count 0 at first, at most 2,147,483,647.
class SEMAPHORE
{
public:
    SEMAPHORE();
    ~SEMAPHORE();
    SEMAPHORE(const SEMAPHORE&) = delete;
    SEMAPHORE& operator=(const SEMAPHORE&) = delete;

    // Timeout as MUTEX::Lock; true when a count was taken.
    bool Wait(float timeout = -1.0f);
    void Signal();
    win32::HANDLE Handle() const { return handle_; }

private:
    win32::HANDLE handle_ = nullptr;
};

// Holds a MUTEX for a scope.
class vyLockGuard
{
public:
    explicit vyLockGuard(MUTEX& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~vyLockGuard() { mutex_.Unlock(); }
    vyLockGuard(const vyLockGuard&) = delete;
    vyLockGuard& operator=(const vyLockGuard&) = delete;

private:
    MUTEX& mutex_;
};

// The milliseconds a float timeout in seconds stands for (INFINITE for a
// negative or NaN one).
win32::DWORD vyTimeoutToMilliseconds(float timeout);

// ------------------------------------------------------------ timer

// The high-resolution timer.  Counts are taken from a process-wide base that
// moves forward by the time the application spent paused, so paused time
// does not count for any timer.
class vyTimer
{
public:
    // Fatal "No high performance timer available" without a counter.
    vyTimer();

    void Reset();
    // Seconds since construction or Reset; never negative.
    float GetTime() const;
    // Seconds since the previous advancing call (0 or less becomes 1e-8);
    // `advance` moves the reference point to now.
    float GetDelta(bool advance);

    int64_t Frequency() const { return frequency_; }

    // The counter less the paused time.
    static int64_t Now();
    // Leaves `counts` counter ticks out of every timer from now on.
    static void AddPausedCounts(int64_t counts);

private:
    int64_t frequency_ = 0;
    int64_t start_ = 0;
    int64_t last_ = 0;
    float delta_ = 0.0f;
};

// ------------------------------------------------------------ geometry

struct vyRect
{
    float left, right, top, bottom;
};

struct vyPoint
{
    float x, y;
};

void RectOffset(vyRect& rect, const vyPoint& offset);
void RectSubtractOffset(vyRect& rect, const vyPoint& offset);
vyPoint RectCentre(const vyRect& rect);
// The right and bottom edges are outside.
bool IsPointInRect(const vyPoint& point, const vyRect& rect);
// width x 720 / 1280, rounded down.
uint32_t Get16By9Height(uint32_t width);
