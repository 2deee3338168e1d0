/*
 * Emulates a small part of the Win32 kernel API on a POSIX system: a per-thread last-error value,
 * a process-wide table mapping handle values to shared KernelObject instances, and a table of
 * injected failures. AddHandle gives out handle values, CloseHandle takes them back, and GetObject
 * looks them up for calls such as WaitForSingleObject. FindOrCreateNamed shares objects by name
 * through weak references, so a name lasts only while someone holds its object. ConsumeFailure
 * reports failures that tests arranged with FailNext.
 */
#include "sdk/win32/win32_base.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace win32
{
namespace
{

// Per thread, so each thread reads only the errors it set itself.
thread_local DWORD t_lastError = ERROR_SUCCESS;

struct HandleTable
{
    std::mutex lock;
    // Starts at 0x100 and steps by 4, so no handle is 0 and values are not reused: first 0x100,
    // then 0x104.
    uintptr_t next = 0x100;
    std::unordered_map<uintptr_t, std::shared_ptr<detail::KernelObject>> open;
    // Weak so a name alone does not keep its object alive.
    std::map<std::string, std::weak_ptr<detail::KernelObject>> named;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable; // lives past static destruction
    return *table;
}

struct Failures
{
    std::mutex lock;
    // Keyed by function name; the pair is the error to report and how many calls remain.
    std::map<std::string, std::pair<DWORD, int>> pending;
};

Failures& PendingFailures()
{
    static Failures* failures = new Failures;
    return *failures;
}

std::atomic<DWORD> g_nextThreadId{1000};

} // namespace

DWORD GetLastError()
{
    return t_lastError;
}
void SetLastError(DWORD error)
{
    t_lastError = error;
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<detail::KernelObject> object; // released outside the lock
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.open.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.open.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moving the reference out lets the object's destructor run after the guard is released,
        // so a destructor that uses the table cannot deadlock on its non-recursive mutex.
        object = std::move(it->second);
        table.open.erase(it);
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // Holds a shared reference, so the object outlives a close on another thread during the wait.
    std::shared_ptr<detail::KernelObject> object = detail::GetObject(handle);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The base KernelObject::Wait fails with ERROR_INVALID_HANDLE.
    return object->Wait(milliseconds);
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId()
{
    // Taken once per thread on first call: the first thread gets 1000, the next 1004.
    thread_local DWORD id = g_nextThreadId.fetch_add(4);
    return id;
}

void Sleep(DWORD milliseconds)
{
    // Zero yields the time slice instead of sleeping.
    if (milliseconds == 0)
    {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace detail
{

DWORD KernelObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    table.open.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> GetObject(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.open.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.open.end())
        return nullptr;
    return it->second;
}

std::shared_ptr<KernelObject> FindOrCreateNamed(
    const std::string& name, const std::function<std::shared_ptr<KernelObject>()>& make,
    bool* existed)
{
    *existed = false;
    // Unnamed objects are never shared and never enter the table.
    if (name.empty())
        return make();
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.named.find(name);
    if (it != table.named.end())
    {
        // An entry whose object has gone falls through and is replaced below.
        if (std::shared_ptr<KernelObject> live = it->second.lock())
        {
            *existed = true;
            return live;
        }
    }
    std::shared_ptr<KernelObject> object = make();
    // A null from make registers nothing and is returned as is.
    if (object)
        table.named[name] = object;
    // Drop names whose objects have gone, so the map does not grow forever.
    for (auto n = table.named.begin(); n != table.named.end();)
    {
        if (n->second.expired())
            n = table.named.erase(n);
        else
            ++n;
    }
    return object;
}

bool ConsumeFailure(const char* function, DWORD* error)
{
    Failures& failures = PendingFailures();
    std::lock_guard<std::mutex> guard(failures.lock);
    if (failures.pending.empty())
        return false;
    auto it = failures.pending.find(function);
    if (it == failures.pending.end())
        return false;
    *error = it->second.first;
    // With count 2 the first two calls fail, then the entry is erased; a count of 0 or less still
    // fails once.
    if (--it->second.second <= 0)
        failures.pending.erase(it);
    return true;
}

} // namespace detail

namespace test
{

void FailNext(const char* function, DWORD error, int count)
{
    Failures& failures = PendingFailures();
    std::lock_guard<std::mutex> guard(failures.lock);
    // Replaces any pending entry for the same function.
    failures.pending[function] = {error, count};
}

void ClearFailures()
{
    Failures& failures = PendingFailures();
    std::lock_guard<std::mutex> guard(failures.lock);
    failures.pending.clear();
}

size_t OpenHandleCount()
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.open.size();
}

} // namespace test
} // namespace win32
