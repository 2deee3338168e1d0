/*
 * Tests the engine's thread wrapper, its looped variant, a counting semaphore and a recursive
 * critical section against real OS threads. NiThread::Create returns a suspended thread. It runs
 * its procedure's ThreadProcedure once resumed, and WaitForCompletion then makes the return value
 * readable through GetReturnValue. A looped thread runs one LoopedProcedure pass per DoLoop until
 * a pass returns false, Shutdown is called or the object is deleted. NiThread::SetFailSystemCalls
 * is process-wide state, so both tests that set a flag clear all three before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiThread.h"

namespace
{

// Records, from inside the worker, which NiThread the engine reports as current and how many times
// the procedure ran. The fields are atomic because the test thread reads them while or after the
// worker writes them. It returns 42 so a finished run differs from the 0xFFFFFFFF read before
// completion.
struct Recorder : NiThreadProcedure
{
    std::atomic<NiThread*> seenSelf{nullptr};
    std::atomic<int> runs{0};
    uint32_t ThreadProcedure(NiThread* thread) override
    {
        seenSelf = NiThread::GetCurrentThread();
        ++runs;
        return 42;
    }
};

TEST(EngineThread, CreatedSuspendedThenRunsOnResume)
{
    Recorder proc;
    NiThread* thread = NiThread::Create(&proc);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetStatus(), NiThread::SUSPENDED);
    EXPECT_EQ(thread->GetPriority(), NiThread::NORMAL);
    EXPECT_EQ(thread->GetReturnValue(), 0xFFFFFFFFu);
    // Never resumed: waiting would never end.
    EXPECT_FALSE(thread->WaitForCompletion());
    EXPECT_EQ(proc.runs.load(), 0);
    // Resume returns the suspension count from before the call: 1 here, so the count drops to 0
    // and the procedure starts.
    EXPECT_EQ(thread->Resume(), 1);
    EXPECT_TRUE(thread->WaitForCompletion());
    EXPECT_EQ(thread->GetStatus(), NiThread::COMPLETE);
    EXPECT_EQ(thread->GetReturnValue(), 42u);
    // GetCurrentThread, called on the worker, must yield the very object Create returned.
    EXPECT_EQ(proc.seenSelf.load(), thread);
    EXPECT_EQ(proc.runs.load(), 1);
    delete thread;
}

TEST(EngineThread, CreationFailures)
{
    EXPECT_EQ(NiThread::Create(nullptr), nullptr);
    Recorder proc;
    // With the first flag set, the system thread creation fails and Create returns null rather
    // than a half-built thread.
    NiThread::SetFailSystemCalls(true, false, false);
    EXPECT_EQ(NiThread::Create(&proc), nullptr);
    NiThread::SetFailSystemCalls(false, false, false);
}

TEST(EngineThread, ResumeCountsSuspensions)
{
    Recorder proc;
    NiThread* thread = NiThread::Create(&proc, 256 * 1024);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->Suspend(), 1); // count 2
    // Suspend and Resume both return the count from before the call. Suspend takes it from 1 to 2,
    // and this Resume brings it from 2 to 1. The thread stays SUSPENDED until the next Resume
    // reaches 0.
    EXPECT_EQ(thread->Resume(), 2);
    EXPECT_EQ(thread->GetStatus(), NiThread::SUSPENDED);
    EXPECT_EQ(thread->Resume(), 1);
    EXPECT_TRUE(thread->WaitForCompletion());
    delete thread;
}

TEST(EngineThread, DestroyingANeverResumedThreadDoesNotRunIt)
{
    Recorder proc;
    // Deleting a thread that was never resumed must end it without ever calling its procedure.
    delete NiThread::Create(&proc);
    EXPECT_EQ(proc.runs.load(), 0);
}

TEST(EngineThread, PrioritiesAndAffinity)
{
    Recorder proc;
    NiThread* thread = NiThread::Create(&proc);
    ASSERT_NE(thread, nullptr);
    // A refused level leaves the previous one, NORMAL, in place.
    EXPECT_FALSE(thread->SetPriority(7));
    EXPECT_EQ(thread->GetPriority(), NiThread::NORMAL);
    // Unchanged level: true without asking the system.
    NiThread::SetFailSystemCalls(false, true, false);
    EXPECT_TRUE(thread->SetPriority(NiThread::NORMAL));
    // With the second fail flag set, a real change of level reaches the system call, which fails,
    // so HIGHEST is refused.
    EXPECT_FALSE(thread->SetPriority(NiThread::HIGHEST));
    NiThread::SetFailSystemCalls(false, false, false);
    for (uint32_t level = 0; level < NiThread::NUM_PRIORITIES; ++level)
    {
        EXPECT_TRUE(thread->SetPriority(level));
        EXPECT_EQ(thread->GetPriority(), level);
    }
    // The two extreme levels map to the system values -15 and 15.
    EXPECT_EQ(NiThread::GetSystemPriorityValue(NiThread::IDLE), -15);
    EXPECT_EQ(NiThread::GetSystemPriorityValue(NiThread::TIME_CRITICAL), 15);
    EXPECT_EQ(thread->GetThreadAffinity().m_uiProcessorMask, NiThread::GetProcessAffinityMask());

    const uint32_t process = NiThread::GetProcessAffinityMask();
    const uint32_t first = process & (~process + 1); // lowest usable processor
    NiProcessorAffinity affinity;
    affinity.m_uiIdealProcessor = 0;
    // For a process mask of 0b0110, ~process + 1 ends in ...1010, so first is 0b0010. The stored
    // mask is the request ANDed with the process mask, so bit 31 survives only if the process may
    // use that processor.
    affinity.m_uiProcessorMask = first | 0x80000000u;
    EXPECT_TRUE(thread->SetThreadAffinity(affinity));
    EXPECT_EQ(thread->GetThreadAffinity().m_uiProcessorMask, (first | 0x80000000u) & process);
    affinity.m_uiProcessorMask = 0;
    // An empty mask names no processor and is refused.
    EXPECT_FALSE(thread->SetThreadAffinity(affinity));
    thread->Resume();
    EXPECT_TRUE(thread->WaitForCompletion());
    delete thread;
}

TEST(EngineSemaphore, ReleaseAtTheMaximumIsRefusedAndTheCountStays)
{
    // Initial count 0, maximum 1. The first Signal raises the count to 1. The second would exceed
    // the maximum, so it is refused and the count is unchanged.
    NiSemaphore sem(0, 1);
    EXPECT_TRUE(sem.Signal());
    EXPECT_FALSE(sem.Signal());
    EXPECT_EQ(sem.GetCount(), 1u);
    sem.Wait();
    EXPECT_EQ(sem.GetCount(), 0u);
    // Wait took the only unit, so TryWait returns false at once instead of blocking.
    EXPECT_FALSE(sem.TryWait());
}

// Counts passes and flags two passes running at once: exchange(true) returns true only while
// another pass is still inside. The 50 µs sleep keeps each pass open long enough for an overlap to
// show. With stopAfter 3, pass 3 returns false because 3 < 3 fails. The default -1 never stops.
struct Passes : NiLoopedThreadProcedure
{
    std::atomic<int> passes{0};
    int stopAfter = -1;
    std::atomic<bool> inPass{false};
    std::atomic<bool> overlap{false};
    bool LoopedProcedure(NiThread*) override
    {
        if (inPass.exchange(true))
            overlap = true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        const int n = ++passes;
        inPass = false;
        return stopAfter < 0 || n < stopAfter;
    }
};

TEST(EngineLoopedThread, RunsExactlyOnePassPerDoLoop)
{
    Passes proc;
    NiLoopedThread* thread = NiLoopedThread::Create(&proc);
    ASSERT_NE(thread, nullptr);
    thread->Resume();
    // Each DoLoop followed by WaitForLoopCompletion must add exactly one pass. One more would mean
    // a spurious wake, and one fewer a lost signal.
    for (int i = 0; i < 25; ++i)
    {
        thread->DoLoop();
        thread->WaitForLoopCompletion();
        ASSERT_EQ(proc.passes.load(), i + 1);
    }
    // Two DoLoops in a row: the second waits for the first pass.
    thread->DoLoop();
    thread->DoLoop();
    thread->WaitForLoopCompletion();
    EXPECT_EQ(proc.passes.load(), 27);
    EXPECT_FALSE(proc.overlap.load());
    // After Shutdown the thread returns 0; a pass that ends the loop yields 1 instead, as the next
    // test checks.
    thread->Shutdown();
    EXPECT_TRUE(thread->WaitForCompletion());
    EXPECT_EQ(thread->GetReturnValue(), 0u);
    delete thread;
}

TEST(EngineLoopedThread, APassReturningFalseEndsTheThread)
{
    Passes proc;
    proc.stopAfter = 3;
    NiLoopedThread* thread = NiLoopedThread::Create(&proc);
    thread->Resume();
    // The three DoLoops are issued back to back. The third pass returns false and the worker exits
    // with 1, so both waits below must return rather than hang.
    for (int i = 0; i < 3; ++i)
        thread->DoLoop();
    EXPECT_TRUE(thread->WaitForLoopCompletion());
    EXPECT_TRUE(thread->WaitForCompletion());
    EXPECT_EQ(thread->GetReturnValue(), 1u);
    EXPECT_EQ(proc.passes.load(), 3);
    delete thread;
}

TEST(EngineLoopedThread, DestroyingBetweenPassesStopsAndJoins)
{
    Passes proc;
    NiLoopedThread* thread = NiLoopedThread::Create(&proc);
    thread->Resume();
    thread->DoLoop();
    delete thread; // the pass in flight finishes, then the worker ends
    EXPECT_EQ(proc.passes.load(), 1);
    // Never resumed at all.
    Passes idle;
    delete NiLoopedThread::Create(&idle);
    EXPECT_EQ(idle.passes.load(), 0);
}

TEST(EngineLoopedThread, DestroyingASuspendedWorkerStillStopsIt)
{
    // A suspension after the release does not stop a worker that already
    // runs: destroying the thread must still end it through its stop flag
    // rather than wait on a worker that waits for its next pass.
    Passes proc;
    NiLoopedThread* thread = NiLoopedThread::Create(&proc);
    thread->Resume();
    thread->DoLoop();
    thread->WaitForLoopCompletion();
    thread->Suspend();
    EXPECT_EQ(thread->GetStatus(), NiThread::SUSPENDED);
    delete thread;
    EXPECT_EQ(proc.passes.load(), 1);
}

TEST(EngineCriticalSection, RecordsOwnerAndNesting)
{
    NiCriticalSection cs;
    EXPECT_EQ(cs.GetOwningThreadID(), 0u);
    cs.Lock();
    // The section is recursive: a second Lock from the owning thread does not block and raises the
    // count to 2.
    cs.Lock();
    EXPECT_EQ(cs.GetOwningThreadID(), NiGetCurrentThreadId());
    EXPECT_EQ(cs.GetCurrentLockCount(), 2u);
    std::atomic<uint32_t> seenOwner{0};
    // Another thread reads the owner while the section is held and must see this thread's ID, not
    // its own.
    std::thread other([&] { seenOwner = cs.GetOwningThreadID(); });
    other.join();
    EXPECT_EQ(seenOwner.load(), NiGetCurrentThreadId());
    cs.Unlock();
    // One Unlock of two keeps ownership; only the last one resets the owner to 0.
    EXPECT_EQ(cs.GetOwningThreadID(), NiGetCurrentThreadId());
    cs.Unlock();
    EXPECT_EQ(cs.GetOwningThreadID(), 0u);
}

TEST(EngineCriticalSection, ExcludesOtherThreads)
{
    NiCriticalSection cs;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Each iteration takes the section twice through nested RAII locks. If
                    // exclusion failed, increments would be lost and the total would fall short of
                    // 4 × 20000 = 80000.
                    NiCriticalSectionLock outer(cs);
                    NiCriticalSectionLock inner(cs);
                    ++counter;
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

} // namespace
