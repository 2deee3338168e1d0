/*
 * Checks the engine's thread, lock, timer, geometry and allocator helpers against the win32 test
 * layer. Three small vyThread subclasses cover start, priority, restart and stop; each joins in
 * its destructor, so Run never outlives its object. MUTEX and SEMAPHORE tests time their waits
 * across two threads. vyTimer runs on a manual performance counter that the fixture installs and
 * then removes. Fatal paths are injected with win32::test::FailNext and checked by the message
 * FatalText returns.
 */
#include "Src/VeylithLite/vyThread.h"

#include <gtest/gtest.h>

#include "tests/Src/VeylithLite/FatalText.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Src/VeylithLite/vySystem.h"
#include "sdk/win32/win32_sync.h"
#include "sdk/win32/win32_time.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in fractional seconds, used for the lower and upper bounds on waits.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A worker in the manner of the audio stream thread: sleeps on its own
// semaphore, and its Stop wakes it.
class SleepyThread : public vyThread
{
public:
    // Joins before the derived members are destroyed, so Run is never left waiting on a semaphore
    // that no longer exists.
    ~SleepyThread() override { Join(); }
    const char* GetName() const override { return "Sleepy"; }
    void Run() override
    {
        while (!IsStopRequested())
        {
            wake.Wait();
            ++wakes;
        }
    }
    void Stop(bool wait) override
    {
        // While the worker is live, the stop flag is set first without waiting, and only then is
        // the semaphore signalled. The woken loop therefore sees the request and exits instead of
        // sleeping again. The final base Stop(wait) does the waiting; for a thread that never
        // started or has finished, only that call runs.
        if (IsRunning() && !IsFinished())
        {
            vyThread::Stop(false);
            wake.Signal();
        }
        vyThread::Stop(wait);
    }
    // Each Signal lets one Wait return; wakes counts loop passes and is atomic because the test
    // thread reads it.
    SEMAPHORE wake;
    std::atomic<int> wakes{0};
};

// Ignores stop requests until told to end.
class StubbornThread : public vyThread
{
public:
    // Holds references to flags owned by the test, so those flags must outlive the thread.
    explicit StubbornThread(std::atomic<bool>& release, std::atomic<int>& touched)
        : release_(release), touched_(touched)
    {
    }
    ~StubbornThread() override { Join(); }
    void Run() override
    {
        // Spins until released, then sleeps 20 ms so that Run is still working while the test
        // begins destroying the object.
        while (!release_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++value_; // uses the object after the stop request
        ++touched_;
    }
    std::atomic<bool>& release_;
    std::atomic<int>& touched_;
    int value_ = 0;
};

// Run counts once and returns, so after Start and Join, runs equals the number of completed
// starts.
class OneShot : public vyThread
{
public:
    ~OneShot() override { Join(); }
    void Run() override { ++runs; }
    std::atomic<int> runs{0};
};

} // namespace

TEST(Thread, StartReturnsOnceRunningAndStopWakesIt)
{
    SleepyThread thread;
    // Priority 2 maps to the Win32 highest priority, as the check below shows.
    thread.Start(2);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_EQ(win32::GetThreadPriority(thread.Handle()), win32::THREAD_PRIORITY_HIGHEST);
    // The thread is live right after Start, so a signal is seen at once.
    thread.wake.Signal();
    // Polls for up to about 500 ms for the worker to count the wake.
    for (int i = 0; i < 500 && thread.wakes == 0; ++i)
        win32::Sleep(1);
    EXPECT_EQ(thread.wakes, 1);
    // Runs SleepyThread's override: flag, signal, then wait, so the thread is finished afterwards.
    thread.Stop(true);
    EXPECT_TRUE(thread.IsFinished());
}

TEST(Thread, PriorityOutsideRangeKeepsDefault)
{
    OneShot thread;
    // 7 is outside the accepted priority values, so the thread keeps normal priority.
    thread.Start(7);
    EXPECT_EQ(win32::GetThreadPriority(thread.Handle()), win32::THREAD_PRIORITY_NORMAL);
}

TEST(Thread, StartWhileRunningIsFatalAndRestartAfterFinishWorks)
{
    SleepyThread sleepy;
    sleepy.Start(0);
    // A second Start while the first Run is still blocked on its semaphore is fatal.
    EXPECT_EQ(FatalText([&] { sleepy.Start(0); }), "THREAD::Start - Already running");
    sleepy.Stop(true);

    OneShot once;
    once.Start(0);
    once.Join();
    EXPECT_EQ(once.runs, 1);
    // Once Run has returned, Start works again, here with priority -2, and Run executes a second
    // time.
    once.Start(-2);
    once.Join();
    EXPECT_EQ(once.runs, 2);
}

TEST(Thread, FailedCreationIsFatal)
{
    OneShot thread;
    // The next CreateThread call fails, so Start takes its fatal path.
    win32::test::FailNext("CreateThread", win32::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(FatalText([&] { thread.Start(0); }), "THREAD::Start - Failed to start thread");
}

TEST(Thread, StopGivesUpAfterAbout40MsButDestructionJoins)
{
    std::atomic<bool> release{false};
    std::atomic<int> touched{0};
    auto thread = std::make_unique<StubbornThread>(release, touched);
    thread->Start(0);
    auto start = Clock::now();
    // StubbornThread ignores the stop flag, so Stop(true) waits about 40 ms and then returns with
    // the thread still running; the bounds are 0.035 s to 0.5 s.
    thread->Stop(true);
    double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.035);
    EXPECT_LT(waited, 0.5);
    EXPECT_TRUE(thread->IsStopRequested());
    EXPECT_FALSE(thread->IsFinished());
    // The owner destroys the object right after stopping it: the destructor
    // must wait for Run, which still uses the object.
    release = true;
    // reset runs ~StubbornThread, whose Join blocks until Run has finished; touched being 1
    // afterwards shows Run completed before the memory was freed.
    thread.reset();
    EXPECT_EQ(touched, 1);
}

TEST(Mutex, TimedLockGivesUpAfterHalfASecond)
{
    MUTEX mutex;
    // -1 seconds means wait without limit.
    ASSERT_TRUE(mutex.Lock(-1.0f));
    bool got = true;
    double waited = 0;
    std::thread other(
        [&]
        {
            auto start = Clock::now();
            // The mutex is held by the main thread, so this waits 0.5 s and fails; 0.49 allows for
            // timer rounding.
            got = mutex.Lock(0.5f);
            waited = SecondsSince(start);
        });
    other.join();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, 0.49);
    mutex.Unlock();
}

TEST(Mutex, UnlimitedLockWaitsForRelease)
{
    MUTEX mutex;
    ASSERT_TRUE(mutex.Lock());
    std::atomic<bool> got{false};
    std::thread other(
        [&]
        {
            // NaN is treated as no limit, so this blocks until the main thread unlocks.
            got = mutex.Lock(std::numeric_limits<float>::quiet_NaN());
            mutex.Unlock();
        });
    // 50 ms gives the other thread time to block; got must still be false.
    win32::Sleep(50);
    EXPECT_FALSE(got);
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(got);
}

TEST(Mutex, IsReentrantForItsOwner)
{
    MUTEX mutex;
    ASSERT_TRUE(mutex.Lock());
    // The owner takes the mutex again with zero wait and succeeds, so it is now held twice.
    ASSERT_TRUE(mutex.Lock(0.0f));
    mutex.Unlock();
    bool got = true;
    std::thread([&] { got = mutex.Lock(0.0f); }).join();
    EXPECT_FALSE(got); // still held once
    // The second Unlock releases it fully, so a zero-wait Lock from another thread now succeeds.
    mutex.Unlock();
    std::thread(
        [&]
        {
            got = mutex.Lock(0.0f);
            if (got)
                mutex.Unlock();
        })
        .join();
    EXPECT_TRUE(got);
}

TEST(Mutex, EachMutexIsItsOwnKernelObject)
{
    MUTEX a;
    MUTEX b;
    ASSERT_TRUE(a.Lock());
    bool got = false;
    std::thread(
        [&]
        {
            // b is free although this thread holds a, so the two instances do not share one lock.
            got = b.Lock(0.0f);
            if (got)
                b.Unlock();
        })
        .join();
    EXPECT_TRUE(got);
    a.Unlock();
}

TEST(Semaphore, SignalledFromAnotherThread)
{
    SEMAPHORE semaphore;
    // A new semaphore has no count, so a zero wait fails at once.
    EXPECT_FALSE(semaphore.Wait(0.0f));
    auto start = Clock::now();
    std::thread signaller(
        [&]
        {
            win32::Sleep(30);
            semaphore.Signal();
        });
    // Returns when the other thread signals after 30 ms; the 0.025 s bound allows for sleep
    // granularity.
    EXPECT_TRUE(semaphore.Wait(5.0f));
    EXPECT_GE(SecondsSince(start), 0.025);
    signaller.join();
    // Signals accumulate: two signals allow two immediate waits, and the third wait times out
    // after 10 ms.
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_TRUE(semaphore.Wait(0.0f));
    EXPECT_TRUE(semaphore.Wait(0.0f));
    EXPECT_FALSE(semaphore.Wait(0.01f));
}

TEST(Timeout, SecondsToMilliseconds)
{
    // Seconds become milliseconds. Negative and NaN give INFINITE. 0.0019 s is 1.9 ms, truncated
    // to 1. 1e30 is clamped one below INFINITE, so a finite timeout never becomes unlimited.
    EXPECT_EQ(vyTimeoutToMilliseconds(-1.0f), win32::INFINITE);
    EXPECT_EQ(vyTimeoutToMilliseconds(std::nanf("")), win32::INFINITE);
    EXPECT_EQ(vyTimeoutToMilliseconds(0.5f), 500u);
    EXPECT_EQ(vyTimeoutToMilliseconds(0.0019f), 1u); // truncated
    EXPECT_EQ(vyTimeoutToMilliseconds(1e30f), win32::INFINITE - 1);
}

class TimerTest : public ::testing::Test
{
protected:
    // The counter runs at 1000 counts per second, so 250 counts is 0.25 s; TearDown restores the
    // real counter for later tests.
    void SetUp() override { win32::test::UseManualCounter(1000, 5000); }
    void TearDown() override { win32::test::UseRealCounter(); }
};

TEST_F(TimerTest, TimeAndDelta)
{
    vyTimer timer;
    EXPECT_EQ(timer.Frequency(), 1000);
    EXPECT_FLOAT_EQ(timer.GetTime(), 0.0f);
    win32::test::AdvanceCounter(250);
    EXPECT_FLOAT_EQ(timer.GetTime(), 0.25f);
    // GetDelta(false) reads 0.25 s without moving its base, so the later GetDelta(true) measures
    // 0.5 s from the start and then moves the base.
    EXPECT_FLOAT_EQ(timer.GetDelta(false), 0.25f);
    win32::test::AdvanceCounter(250);
    EXPECT_FLOAT_EQ(timer.GetDelta(true), 0.5f);
    // Twice within one counter tick.
    EXPECT_FLOAT_EQ(timer.GetDelta(true), 1e-8f);
    // With no counts elapsed, the delta reads 1e-8 rather than 0 on each repeated call.
    EXPECT_FLOAT_EQ(timer.GetDelta(true), 1e-8f);
    timer.Reset();
    EXPECT_FLOAT_EQ(timer.GetTime(), 0.0f);
}

TEST_F(TimerTest, PausedTimeIsLeftOut)
{
    vyTimer timer;
    win32::test::AdvanceCounter(1000);
    win32::test::AdvanceCounter(10000); // ten seconds minimised
    // Paused counts are static and shared by every timer: 11000 counts minus 10000 paused leaves 1
    // s. The next line undoes the change so other tests start from zero.
    vyTimer::AddPausedCounts(10000);
    EXPECT_FLOAT_EQ(timer.GetTime(), 1.0f);
    vyTimer::AddPausedCounts(-10000);
}

TEST_F(TimerTest, NegativeTimeReadsZero)
{
    vyTimer timer;
    vyTimer::AddPausedCounts(500);
    // 500 paused counts at time zero would give -0.5 s; GetTime clamps that to 0.
    EXPECT_FLOAT_EQ(timer.GetTime(), 0.0f);
    vyTimer::AddPausedCounts(-500);
}

TEST(Timer, NoCounterIsFatal)
{
    // Building a timer with no performance counter is fatal; availability is restored afterwards
    // for later tests.
    win32::test::SetCounterAvailable(false);
    EXPECT_EQ(FatalText([] { vyTimer timer; }), "No high performance timer available");
    win32::test::SetCounterAvailable(true);
}

TEST(Geometry, RectanglesAndScreenHeights)
{
    // Field order is left, right, top, bottom, as RectOffset's results show. Left and top edges
    // are inside and right and bottom edges outside, so (0,0) and (9.99,9.99) are in while (10,10)
    // and (5,10) are out.
    vyRect rect{0, 10, 0, 10};
    EXPECT_FALSE(IsPointInRect({10, 10}, rect));
    EXPECT_TRUE(IsPointInRect({0, 0}, rect));
    EXPECT_FALSE(IsPointInRect({5, 10}, rect));
    EXPECT_TRUE(IsPointInRect({9.99f, 9.99f}, rect));

    RectOffset(rect, {2, 3});
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.right, 12);
    EXPECT_EQ(rect.top, 3);
    EXPECT_EQ(rect.bottom, 13);
    // The centre of 2..12 by 3..13 is (7, 8).
    vyPoint centre = RectCentre(rect);
    EXPECT_EQ(centre.x, 7);
    EXPECT_EQ(centre.y, 8);
    RectSubtractOffset(rect, {2, 3});
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 10);

    // The height is width * 9 / 16, truncated: 1366 gives 768.375, so 768, and 1 gives 0.
    EXPECT_EQ(Get16By9Height(1920), 1080u);
    EXPECT_EQ(Get16By9Height(1366), 768u);
    EXPECT_EQ(Get16By9Height(1280), 720u);
    EXPECT_EQ(Get16By9Height(1), 0u);
}

TEST(Locks, CreationFailuresAreFatal)
{
    // Each creation failure is injected just before the constructor that should report it.
    win32::test::FailNext("CreateMutexA", win32::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(FatalText([] { MUTEX mutex; }), "MUTEX::MUTEX - Unable to create Mutex");
    win32::test::FailNext("CreateSemaphoreW", win32::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(FatalText([] { SEMAPHORE semaphore; }),
              "SEMAPHORE::SEMAPHORE - Unable to create Semaphore");
}

TEST(Memory, ManyThreadsAllocateAndFreeUnderTheLock)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads each make 2000 blocks of 16 to 79 bytes and reallocate every third one to 200
    // bytes. The tag byte written first must survive realloc and must not be overwritten by
    // another thread's block.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::vector<void*> blocks;
                for (int i = 0; i < 2000; ++i)
                {
                    auto* block = static_cast<unsigned char*>(vyMalloc(size_t(16 + (i % 64))));
                    block[0] = static_cast<unsigned char>(t);
                    blocks.push_back(block);
                    if (i % 3 == 0)
                        blocks.back() = vyRealloc(blocks.back(), 200);
                    if (static_cast<unsigned char*>(blocks.back())[0] != t)
                        ++failures;
                }
                for (void* block : blocks)
                    vyFree(block);
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}
