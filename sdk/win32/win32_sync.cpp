/*
 * Implements Win32 threads, mutexes, semaphores, events, critical sections and interlocked
 * operations on std::thread, std::mutex and std::condition_variable. Each kernel-style object
 * keeps its own mutex and condition variables, and its Wait override blocks through the shared
 * WaitUntil helper, returning WAIT_OBJECT_0 or WAIT_TIMEOUT. Creation functions hand objects to
 * the detail handle table, and later calls find them again by handle through GetObjectAs. The
 * thread, mutex and semaphore creators first consume a failure queued under their function name,
 * so tests can force an error. Named objects go through FindOrCreateNamed, with wide names
 * converted to UTF-8 so that A and W calls reach the same entry.
 */
#include "sdk/win32/win32_sync.h"

#include "sdk/crt/u16.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace win32
{
namespace
{

using Clock = std::chrono::steady_clock;

// Waits on `cv` until `ready()` holds or the timeout passes; true when ready.
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD ms,
               Pred ready)
{
    // INFINITE waits with no deadline, so the predicate is the only way out and the result is
    // always true.
    if (ms == INFINITE)
    {
        cv.wait(lock, ready);
        return true;
    }
    // The deadline is fixed once from the steady clock, so spurious wakeups do not lengthen the
    // wait. wait_until returns the predicate's last value, so a wake exactly at the deadline still
    // counts as ready.
    return cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms), ready);
}

// Kernel object names are compared as UTF-8, so the A and W forms meet.
std::string NameFromWide(const char16_t* name)
{
    // A null wide name becomes the empty string, the same value the narrow forms pass for a null
    // name.
    return name ? crt::U16ToUtf8(name) : std::string();
}

// ---------------------------------------------------------------- threads

class ThreadObject : public detail::KernelObject
{
public:
    // Signalled once the thread procedure has returned; the signal stays set, so every later wait
    // succeeds at once.
    DWORD Wait(DWORD ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return WaitUntil(done_, lock, ms, [this] { return finished_; }) ? WAIT_OBJECT_0
                                                                        : WAIT_TIMEOUT;
    }

    // Guards every field below; the thread body, ResumeThread and the getters and setters all take
    // it.
    std::mutex mutex_;
    std::condition_variable done_;
    // The new thread waits here until suspendCount_ reaches zero before running its procedure.
    std::condition_variable resumed_;
    bool finished_ = false;
    // Reads STILL_ACTIVE until the procedure returns and its result is stored.
    DWORD exitCode_ = STILL_ACTIVE;
    DWORD suspendCount_ = 0;
    int priority_ = THREAD_PRIORITY_NORMAL;
    // All bits set means every processor; this is the value SetThreadAffinityMask reports as
    // previous on its first call.
    DWORD_PTR affinity_ = ~DWORD_PTR{0};
    // Written by the new thread itself before CreateThread returns the handle, so later readers
    // see the final value.
    DWORD id_ = 0;
};

// ---------------------------------------------------------------- mutexes

class MutexObject : public detail::KernelObject
{
public:
    DWORD Wait(DWORD ms) override
    {
        DWORD self = GetCurrentThreadId();
        std::unique_lock<std::mutex> lock(mutex_);
        // Re-entry by the owning thread never blocks; it only deepens the count, and each extra
        // Wait needs its own Release.
        if (owner_ == self)
        {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        // owner_ of 0 marks a free mutex. Example: a thread that waits twice leaves depth_ at 2
        // and must release twice before another thread gets through.
        if (!WaitUntil(free_, lock, ms, [this] { return owner_ == 0; }))
            return WAIT_TIMEOUT;
        owner_ = self;
        depth_ = 1;
        return WAIT_OBJECT_0;
    }

    BOOL Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the owner may release; any other thread, and any call while the mutex is free, gets
        // ERROR_NOT_OWNER.
        if (owner_ != GetCurrentThreadId())
        {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // Ownership is given up only when the depth falls to zero; one waiter is woken because
        // only one can take it.
        if (--depth_ == 0)
        {
            owner_ = 0;
            free_.notify_one();
        }
        return TRUE;
    }

    std::mutex mutex_;
    std::condition_variable free_;
    DWORD owner_ = 0;
    int depth_ = 0;
};

// ---------------------------------------------------------------- semaphores

class SemaphoreObject : public detail::KernelObject
{
public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

    DWORD Wait(DWORD ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitUntil(available_, lock, ms, [this] { return count_ > 0; }))
            return WAIT_TIMEOUT;
        --count_;
        return WAIT_OBJECT_0;
    }

    BOOL Release(LONG n, LONG* previous)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Comparing n with the room left, rather than count_ + n with the maximum, keeps the sum
        // from overflowing LONG. Example: maximum 3, count 2, n 2 gives room 1, so the call fails
        // with ERROR_TOO_MANY_POSTS and the count stays 2.
        if (n <= 0 || n > maximum_ - count_)
        {
            SetLastError(n <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous)
            *previous = count_;
        count_ += n;
        // One unit can satisfy only one waiter; larger releases wake all, and the predicate lets
        // only as many through as the count allows.
        if (n == 1)
            available_.notify_one();
        else
            available_.notify_all();
        return TRUE;
    }

    std::mutex mutex_;
    std::condition_variable available_;
    LONG count_;
    LONG maximum_;
};

// ---------------------------------------------------------------- events

class EventObject : public detail::KernelObject
{
public:
    EventObject(bool manual, bool set) : manual_(manual), set_(set) {}

    DWORD Wait(DWORD ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitUntil(signalled_, lock, ms, [this] { return set_; }))
            return WAIT_TIMEOUT;
        // An auto-reset event is cleared by the first waiter to get through, so after one SetEvent
        // the other woken waiters see set_ false and go back to waiting.
        if (!manual_)
            set_ = false;
        return WAIT_OBJECT_0;
    }

    std::mutex mutex_;
    std::condition_variable signalled_;
    bool manual_;
    bool set_;
};

// Creates or opens a named object of type T; reports an existing name with
// ERROR_ALREADY_EXISTS, and a name held by an object of another type with
// ERROR_INVALID_HANDLE and a null handle.
template <class T>
HANDLE CreateNamed(const std::string& name, const std::function<std::shared_ptr<T>()>& make)
{
    // FindOrCreateNamed reports through existed whether the name was already taken.
    bool existed = false;
    std::shared_ptr<detail::KernelObject> object = detail::FindOrCreateNamed(
        name, [&]() -> std::shared_ptr<detail::KernelObject> { return make(); }, &existed);
    // The name may belong to an object of another type, which the failed cast catches; no handle
    // is added then.
    if (!std::dynamic_pointer_cast<T>(object))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = detail::AddHandle(std::move(object));
    // A valid handle is returned together with ERROR_ALREADY_EXISTS when the object was opened
    // rather than created.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Mirrors CreateNamed but keeps the typed MutexObject, which it needs to take initial ownership.
HANDLE CreateMutexNamed(BOOL initialOwner, const std::string& name)
{
    bool existed = false;
    std::shared_ptr<detail::KernelObject> object = detail::FindOrCreateNamed(
        name, [] { return std::make_shared<MutexObject>(); }, &existed);
    auto mutex = std::dynamic_pointer_cast<MutexObject>(object);
    if (!mutex)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An initial owner takes a new mutex only, as Win32 does.
    if (initialOwner && !existed)
        mutex->Wait(INFINITE);
    HANDLE handle = detail::AddHandle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateSemaphoreNamed(LONG initialCount, LONG maximumCount, const std::string& name)
{
    // Counts are checked before any name lookup, so bad counts never create or open an object: the
    // maximum must be positive and the initial count within 0 to the maximum.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed<SemaphoreObject>(
        name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

} // namespace

// ---------------------------------------------------------------- threads

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId)
{
    DWORD error = 0;
    // A failure queued for this function name is taken and reported with its stored error code.
    if (detail::ConsumeFailure("CreateThread", &error))
    {
        SetLastError(error);
        return nullptr;
    }
    if (!start)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Shared by the new thread's lambda and the handle table, so the object lives as long as
    // either holds it.
    auto thread = std::make_shared<ThreadObject>();
    // A suspended thread starts with count 1 and runs only after a ResumeThread brings it to 0.
    thread->suspendCount_ = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The new thread reports its id before the creator returns.
    std::mutex idLock;
    // idLock, idReady and haveId live on the creator's stack; the creator's wait for haveId below
    // keeps them alive while the new thread uses them.
    std::condition_variable idReady;
    bool haveId = false;
    try
    {
        // The thread is detached; completion is seen only through finished_ and done_, never
        // through join.
        std::thread(
            [thread, start, parameter, &idLock, &idReady, &haveId]
            {
                {
                    std::lock_guard<std::mutex> guard(idLock);
                    thread->id_ = GetCurrentThreadId();
                    haveId = true;
                    idReady.notify_one();
                }
                {
                    std::unique_lock<std::mutex> lock(thread->mutex_);
                    // Blocks a suspended thread before its procedure runs; an unsuspended thread
                    // passes at once since the count is already 0.
                    thread->resumed_.wait(lock, [&] { return thread->suspendCount_ == 0; });
                }
                // The procedure runs with no lock held, so it may call ResumeThread or the
                // priority functions on its own handle.
                DWORD code = start(parameter);
                std::lock_guard<std::mutex> lock(thread->mutex_);
                thread->exitCode_ = code;
                thread->finished_ = true;
                thread->done_.notify_all();
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // Waits for the id so that *threadId and GetThreadId are set by the time this call
        // returns.
        std::unique_lock<std::mutex> lock(idLock);
        idReady.wait(lock, [&] { return haveId; });
    }
    if (threadId)
        *threadId = thread->id_;
    return detail::AddHandle(thread);
}

DWORD ResumeThread(HANDLE handle)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> lock(thread->mutex_);
    DWORD previous = thread->suspendCount_;
    // The count never goes below 0. Example: for a thread created suspended, the first call
    // returns 1 and starts it; a second call returns 0 and changes nothing.
    if (thread->suspendCount_ > 0 && --thread->suspendCount_ == 0)
        thread->resumed_.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    // Accepts THREAD_PRIORITY_LOWEST through THREAD_PRIORITY_HIGHEST, plus
    // THREAD_PRIORITY_TIME_CRITICAL and -15; the value is only recorded.
    bool valid = (priority >= -2 && priority <= 2) || priority == THREAD_PRIORITY_TIME_CRITICAL ||
                 priority == -15;
    if (!thread || !valid)
    {
        // A bad handle takes precedence over a bad priority in the error reported.
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(thread->mutex_);
    thread->priority_ = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> lock(thread->mutex_);
    return thread->priority_;
}

DWORD_PTR SetThreadAffinityMask(HANDLE handle, DWORD_PTR mask)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    // A zero mask is refused; any other mask is stored as given and returned as previous by the
    // next call.
    if (!thread || mask == 0)
    {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lock(thread->mutex_);
    DWORD_PTR previous = thread->affinity_;
    thread->affinity_ = mask;
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    // A null output pointer is also reported as ERROR_INVALID_HANDLE.
    if (!thread || !exitCode)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(thread->mutex_);
    *exitCode = thread->exitCode_;
    return TRUE;
}

DWORD GetThreadId(HANDLE handle)
{
    auto thread = detail::GetObjectAs<ThreadObject>(handle);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Read without the object mutex, since id_ is written before CreateThread hands out the
    // handle.
    return thread->id_;
}

// ---------------------------------------------------------------- mutexes

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("CreateMutexA", &error))
    {
        SetLastError(error);
        return nullptr;
    }
    return CreateMutexNamed(initialOwner, name ? name : "");
}

HANDLE CreateMutexW(void*, BOOL initialOwner, const char16_t* name)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("CreateMutexW", &error))
    {
        SetLastError(error);
        return nullptr;
    }
    return CreateMutexNamed(initialOwner, NameFromWide(name));
}

// Makes the same ownership checks as ReleaseMutex on an object reached directly; an object of
// another type fails with ERROR_INVALID_HANDLE.
BOOL detail::ReleaseMutexObject(KernelObject& object)
{
    auto* mutex = dynamic_cast<MutexObject*>(&object);
    if (!mutex)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return mutex->Release();
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto mutex = detail::GetObjectAs<MutexObject>(handle);
    if (!mutex)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return mutex->Release();
}

// ---------------------------------------------------------------- semaphores

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, const char* name)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("CreateSemaphoreA", &error))
    {
        SetLastError(error);
        return nullptr;
    }
    return CreateSemaphoreNamed(initialCount, maximumCount, name ? name : "");
}

HANDLE CreateSemaphoreW(void*, LONG initialCount, LONG maximumCount, const char16_t* name)
{
    DWORD error = 0;
    if (detail::ConsumeFailure("CreateSemaphoreW", &error))
    {
        SetLastError(error);
        return nullptr;
    }
    return CreateSemaphoreNamed(initialCount, maximumCount, NameFromWide(name));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount)
{
    auto semaphore = detail::GetObjectAs<SemaphoreObject>(handle);
    if (!semaphore)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return semaphore->Release(releaseCount, previousCount);
}

// ---------------------------------------------------------------- events

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name)
{
    // Consumes no queued failure. BOOL arguments are compared with FALSE, so any nonzero value
    // counts as true.
    return CreateNamed<EventObject>(
        name ? name : "",
        [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE handle)
{
    auto event = detail::GetObjectAs<EventObject>(handle);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(event->mutex_);
    // notify_all wakes every waiter: all of them pass for a manual-reset event, and for auto-reset
    // only the first, which clears set_.
    event->set_ = true;
    event->signalled_.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    auto event = detail::GetObjectAs<EventObject>(handle);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(event->mutex_);
    // Waiters are not notified; clearing only makes later checks of the predicate fail.
    event->set_ = false;
    return TRUE;
}

// ---------------------------------------------------------------- critical sections

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    // A heap-allocated recursive mutex lets the same thread enter repeatedly; each Enter needs a
    // matching Leave.
    section->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    // impl is nulled after deleting, so the section must be initialized again before reuse.
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    // Succeeds also when the calling thread already holds the section, since the mutex is
    // recursive.
    return static_cast<std::recursive_mutex*>(section->impl)->try_lock() ? TRUE : FALSE;
}

// ---------------------------------------------------------------- interlocked

LONG InterlockedIncrement(volatile LONG* target)
{
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* target)
{
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(volatile LONG* target, LONG value)
{
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand)
{
    // On failure the builtin writes the current value into comparand; on success comparand already
    // equals it. Either way comparand ends as the old value. Example: target 5, comparand 3 stores
    // nothing and returns 5.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

} // namespace win32
