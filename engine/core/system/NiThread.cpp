/*
 * Wraps a POSIX thread whose procedure starts only after a gate opens: the entry function waits on
 * a condition variable until the suspend count is zero or the thread is cancelled. Resume and
 * Suspend change that count under the gate mutex. JoinThread cancels a thread that has not started
 * and is still held, so joining does not wait on a gate that would never open. Priority and
 * affinity requests are kept on the object, and affinity is also passed to the system while the
 * thread has not completed. NiLoopedThread adds a start and a done semaphore so the owner can run
 * one pass of the procedure at a time and stop the worker.
 */
#include "engine/core/system/NiThread.h"

#include <sched.h>

#include <cstring>

#include "engine/core/system/NiAllocator.h"

namespace
{
thread_local NiThread* t_currentThread = nullptr;
std::atomic<bool> g_failCreate{false};
std::atomic<bool> g_failPriority{false};
std::atomic<bool> g_failAffinity{false};

// One system value per priority level, indexed by the level.
constexpr int32_t kSystemPriorities[NiThread::NUM_PRIORITIES] = {-15, -2, -1, 0, 1, 2, 15};
} // namespace

uint32_t NiThreadProcedure::ThreadProcedure(NiThread*)
{
    return 0;
}

NiThread::NiThread(NiThreadProcedure* procedure, uint32_t stackSize)
    : m_uiStackSize(stackSize == 0xFFFFFFFFu ? 0 : stackSize), m_pkProcedure(procedure)
{
    m_kAffinity.m_uiIdealProcessor = NiProcessorAffinity::PROCESSOR_DONT_CARE;
    m_kAffinity.m_uiProcessorMask = 0xFFFFFFFFu;
}

NiThread* NiThread::Create(NiThreadProcedure* procedure, uint32_t stackSize)
{
    NiThread* thread = new NiThread(procedure, stackSize);
    if (!thread->SystemCreateThread())
    {
        delete thread;
        return nullptr;
    }
    return thread;
}

bool NiThread::SystemCreateThread()
{
    if (!m_pkProcedure || g_failCreate.load())
        return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (m_uiStackSize)
    {
        // Sizes below PTHREAD_STACK_MIN are raised to it, since the attribute call rejects smaller
        // stacks.
        size_t size = m_uiStackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : m_uiStackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    const int result = pthread_create(&m_kHandle, &attr, &NiThread::ThreadEntry, this);
    pthread_attr_destroy(&attr);
    if (result != 0)
        return false;
    m_bHasHandle = true;
    m_ePriority = NORMAL;
    // Replaces the all-bits mask from the constructor with the CPUs the calling thread may
    // actually use.
    m_kAffinity.m_uiProcessorMask = GetProcessAffinityMask();
    return true;
}

void* NiThread::ThreadEntry(void* self)
{
    NiThread* thread = static_cast<NiThread*>(self);
    {
        std::unique_lock<std::mutex> lock(thread->m_kGateMutex);
        // The predicate guards against spurious wakeups; a cancelled thread that never started
        // returns without running its procedure.
        thread->m_kGate.wait(lock, [thread]
                             { return thread->m_uiSuspendCount == 0 || thread->m_bCancelled; });
        if (thread->m_bCancelled && !thread->m_bStarted)
            return nullptr;
        thread->m_bStarted = true;
    }
    t_currentThread = thread;
    const uint32_t result = thread->m_pkProcedure->ThreadProcedure(thread);
    // The return value is stored before the status turns COMPLETE, so a reader that sees COMPLETE
    // also sees the result.
    thread->m_uiReturnValue.store(result);
    thread->m_eStatus.store(COMPLETE);
    t_currentThread = nullptr;
    return nullptr;
}

int32_t NiThread::Resume()
{
    if (!m_bHasHandle)
        return -1;
    int32_t previous;
    {
        std::lock_guard<std::mutex> lock(m_kGateMutex);
        previous = static_cast<int32_t>(m_uiSuspendCount);
        if (m_uiSuspendCount > 0)
            --m_uiSuspendCount;
        // The status becomes RUNNING only when this call brings the count to zero or the count was
        // already zero. From 2 it returns 2 and leaves the status alone; from 1 or 0 it sets
        // RUNNING.
        if (previous <= 1 && m_eStatus.load() != COMPLETE)
            m_eStatus.store(RUNNING);
    }
    m_kGate.notify_all();
    return previous;
}

int32_t NiThread::Suspend()
{
    if (!m_bHasHandle)
        return -1;
    // A running system thread is not stopped in its tracks (nothing in the
    // engine asks for that); the count holds a thread that has not started.
    std::lock_guard<std::mutex> lock(m_kGateMutex);
    const int32_t previous = static_cast<int32_t>(m_uiSuspendCount);
    ++m_uiSuspendCount;
    if (m_eStatus.load() != COMPLETE)
        m_eStatus.store(SUSPENDED);
    return previous;
}

int32_t NiThread::GetSystemPriorityValue(uint32_t level)
{
    return level < NUM_PRIORITIES ? kSystemPriorities[level] : 0;
}

bool NiThread::SetPriority(uint32_t level)
{
    // Asking for the current level succeeds before any other check, even on a thread without a
    // handle.
    if (level == m_ePriority)
        return true;
    if (level >= NUM_PRIORITIES || !m_bHasHandle || g_failPriority.load())
        return false;
    // Thread priorities are advisory here: the value is recorded, and the
    // scheduler's default policy is kept (raising it needs privileges).
    m_ePriority = level;
    return true;
}

uint32_t NiThread::GetProcessAffinityMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0xFFFFFFFFu;
    uint32_t mask = 0;
    // Only CPUs 0 to 31 fit the mask; if the set cannot be read, every bit is set.
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    return mask;
}

bool NiThread::SetThreadAffinity(const NiProcessorAffinity& affinity)
{
    if (!m_bHasHandle || g_failAffinity.load())
        return false;
    const uint32_t mask = affinity.m_uiProcessorMask & GetProcessAffinityMask();
    // An empty intersection would leave the thread no CPU, so it is refused.
    if (mask == 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu)
        if (mask & (1u << cpu))
            CPU_SET(cpu, &set);
    if (m_eStatus.load() != COMPLETE && pthread_setaffinity_np(m_kHandle, sizeof(set), &set) != 0)
        return false;
    m_kAffinity.m_uiIdealProcessor = affinity.m_uiIdealProcessor;
    m_kAffinity.m_uiProcessorMask = mask;
    return true;
}

bool NiThread::WaitForCompletion()
{
    if (!m_bHasHandle)
        return true;
    // A thread whose status is SUSPENDED is not joined, and false is returned.
    if (m_eStatus.load() == SUSPENDED)
        return false;
    JoinThread();
    return true;
}

void NiThread::JoinThread()
{
    if (!m_bHasHandle || m_bJoined)
        return;
    {
        std::lock_guard<std::mutex> lock(m_kGateMutex);
        // Cancelling is decided under the gate mutex, so it cannot race with the entry function
        // setting m_bStarted.
        if (!m_bStarted && m_uiSuspendCount > 0)
            m_bCancelled = true;
    }
    m_kGate.notify_all();
    pthread_join(m_kHandle, nullptr);
    m_bJoined = true;
}

bool NiThread::WasReleased()
{
    std::lock_guard<std::mutex> lock(m_kGateMutex);
    return m_bStarted || m_uiSuspendCount == 0;
}

NiThread::~NiThread()
{
    // A thread that was never released is let go without running, so that
    // destroying it cannot leave a blocked system thread behind.
    JoinThread();
    m_pkProcedure = nullptr;
    NiFree(m_pcName);
}

void NiThread::SetName(const char* name)
{
    NiFree(m_pcName);
    m_pcName = nullptr;
    if (name)
    {
        const size_t n = std::strlen(name) + 1;
        m_pcName = static_cast<char*>(NiAlloc(n));
        if (m_pcName)
            std::memcpy(m_pcName, name, n);
    }
}

NiThread* NiThread::GetCurrentThread()
{
    return t_currentThread;
}

void NiThread::SetFailSystemCalls(bool create, bool priority, bool affinity)
{
    g_failCreate = create;
    g_failPriority = priority;
    g_failAffinity = affinity;
}

// ---------------------------------------------------------------------------

uint32_t NiLoopedThreadProcedure::ThreadProcedure(NiThread* thread)
{
    // The cast requires this procedure to run on a NiLoopedThread. Each pass signals done; a pass
    // returning false ends the worker with 1, and a stop seen after a start signal ends it with 0
    // after one last done signal.
    auto* looped = static_cast<NiLoopedThread*>(thread);
    looped->GetStartSemaphore().Wait();
    while (!looped->GetStopFlag())
    {
        const bool more = LoopedProcedure(thread);
        looped->GetDoneSemaphore().Signal();
        if (!more)
            return 1;
        looped->GetStartSemaphore().Wait();
    }
    looped->GetDoneSemaphore().Signal();
    return 0;
}

NiLoopedThread::NiLoopedThread(NiLoopedThreadProcedure* procedure, uint32_t stackSize)
    : NiThread(procedure, stackSize)
{
    // The first DoLoop passes at once.
    m_kDone.Signal();
}

NiLoopedThread* NiLoopedThread::Create(NiLoopedThreadProcedure* procedure, uint32_t stackSize)
{
    NiLoopedThread* thread = new NiLoopedThread(procedure, stackSize);
    if (!thread->SystemCreateThread())
    {
        delete thread;
        return nullptr;
    }
    return thread;
}

NiLoopedThread::~NiLoopedThread()
{
    // A worker that was released waits for its next start signal: stop it
    // first, or the join would never end.  Its status alone does not tell,
    // since a suspension after the release does not stop a running worker.
    if (!m_bShutdown && GetStatus() != COMPLETE && WasReleased())
        Shutdown();
    // The base destructor joins again, but m_bJoined makes that a no-op.
    JoinThread();
}

void NiLoopedThread::DoLoop()
{
    // Waiting on done first keeps at most one pass outstanding: a second DoLoop blocks until the
    // worker finishes the first.
    m_kDone.Wait();
    m_kStart.Signal();
}

bool NiLoopedThread::WaitForLoopCompletion()
{
    m_kDone.Wait();
    // The done signal is put back so the next DoLoop or wait can pass.
    m_kDone.Signal();
    return true;
}

void NiLoopedThread::Shutdown()
{
    WaitForLoopCompletion();
    m_bStop.store(true);
    // The start signal wakes the worker from its wait, so it can see the stop flag and leave the
    // loop.
    m_kStart.Signal();
    m_bShutdown = true;
}
