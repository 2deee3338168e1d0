#pragma once
// Engine threads: a thread object created suspended around a procedure,
// with a priority on a seven-step scale, a processor affinity, a status and
// the procedure's result.  NiLoopedThread releases its worker for exactly
// one pass of its procedure at a time.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/system/NiMemObject.h"
#include "engine/core/system/NiSemaphore.h"

class NiThread;

class NiThreadProcedure : public NiMemObject
{
public:
    virtual ~NiThreadProcedure() = default;
    virtual uint32_t ThreadProcedure(NiThread* thread);
};

struct NiProcessorAffinity
{
    static constexpr uint32_t PROCESSOR_DONT_CARE = 0xFFFFFFFFu;
    uint32_t m_uiIdealProcessor = PROCESSOR_DONT_CARE;
    uint32_t m_uiProcessorMask = 0xFFFFFFFFu;
};

class NiThread : public NiMemObject
{
public:
    enum Priority : uint32_t
    {
        IDLE = 0,
        LOWEST = 1,
        BELOW_NORMAL = 2,
        NORMAL = 3,
        ABOVE_NORMAL = 4,
        HIGHEST = 5,
        TIME_CRITICAL = 6,
        NUM_PRIORITIES = 7,
    };
    enum Status : uint32_t
    {
        RUNNING = 0,
        SUSPENDED = 1,
        COMPLETE = 2
    };

    // A suspended thread around the procedure (not owned), or null for a
    // null procedure or when the system refuses.  A stack size of -1 (or 0)
    // means the system default.
    static NiThread* Create(NiThreadProcedure* procedure, uint32_t stackSize = 0xFFFFFFFFu);
    virtual ~NiThread();

    // Previous suspend count, or -1 without a thread.
    int32_t Resume();
    int32_t Suspend();
    bool SetPriority(uint32_t level);
    uint32_t GetPriority() const { return m_ePriority; }
    // The operating-system priority value the level maps to.
    static int32_t GetSystemPriorityValue(uint32_t level);
    bool SetThreadAffinity(const NiProcessorAffinity& affinity);
    const NiProcessorAffinity& GetThreadAffinity() const { return m_kAffinity; }
    // False while suspended (it would never end); otherwise waits for the
    // procedure to return.
    bool WaitForCompletion();

    Status GetStatus() const { return m_eStatus.load(); }
    uint32_t GetReturnValue() const { return m_uiReturnValue.load(); }
    NiThreadProcedure* GetProcedure() const { return m_pkProcedure; }
    uint32_t GetStackSize() const { return m_uiStackSize; }
    void SetName(const char* name);
    const char* GetName() const { return m_pcName; }

    // The engine thread running the caller, or null on other threads.
    static NiThread* GetCurrentThread();

    // Test support: make the next system calls fail.
    static void SetFailSystemCalls(bool create, bool priority, bool affinity);
    // The processor mask of the process (the low 32 processors).
    static uint32_t GetProcessAffinityMask();

protected:
    NiThread(NiThreadProcedure* procedure, uint32_t stackSize);
    bool SystemCreateThread();
    // Joins the system thread; a thread that never ran is let go without
    // running its procedure.
    void JoinThread();
    // True once the thread was released to run its procedure (it runs, ran
    // or is about to), even if it was suspended again afterwards.
    bool WasReleased();

private:
    static void* ThreadEntry(void* self);

    NiProcessorAffinity m_kAffinity;
    uint32_t m_uiStackSize;
    NiThreadProcedure* m_pkProcedure;
    uint32_t m_ePriority = NORMAL;
    std::atomic<Status> m_eStatus{SUSPENDED};
    std::atomic<uint32_t> m_uiReturnValue{0xFFFFFFFFu};
    pthread_t m_kHandle{};
    bool m_bHasHandle = false;
    bool m_bJoined = false;
    char* m_pcName = nullptr;

    // Start gate of a thread created suspended.
    std::mutex m_kGateMutex;
    std::condition_variable m_kGate;
    uint32_t m_uiSuspendCount = 1;
    bool m_bCancelled = false;
    bool m_bStarted = false;
};

class NiLoopedThreadProcedure : public NiThreadProcedure
{
public:
    uint32_t ThreadProcedure(NiThread* thread) override;
    // One pass; false ends the thread after this pass.
    virtual bool LoopedProcedure(NiThread* thread) = 0;
};

class NiLoopedThread : public NiThread
{
public:
    static NiLoopedThread* Create(NiLoopedThreadProcedure* procedure,
                                  uint32_t stackSize = 0xFFFFFFFFu);
    // Ends the worker through its stop flag (when not shut down yet) and
    // joins it before the semaphores it waits on go away.
    ~NiLoopedThread() override;

    // Waits for the previous pass to finish, then lets one more pass run.
    void DoLoop();
    // Waits for the current pass to finish (a following DoLoop passes).
    bool WaitForLoopCompletion();
    void Shutdown();

    bool GetStopFlag() const { return m_bStop.load(); }
    NiSemaphore& GetDoneSemaphore() { return m_kDone; }
    NiSemaphore& GetStartSemaphore() { return m_kStart; }

private:
    NiLoopedThread(NiLoopedThreadProcedure* procedure, uint32_t stackSize);

    std::atomic<bool> m_bStop{false};
    bool m_bShutdown = false;
    NiSemaphore m_kDone{0, 1};
    NiSemaphore m_kStart{0, 1};
};
