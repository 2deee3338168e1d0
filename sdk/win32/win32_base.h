#pragma once
// Win32 stand-in: the basic types, the per-thread last-error value and the
// kernel-object handle table every other part of the stand-in builds on.
//
// A HANDLE is an opaque number from one process-wide table; each open of an
// object (a create, or a create that finds an existing named object) gives a
// new handle, and the object lives until its last handle is closed (threads
// also keep themselves alive while they run).  Kernel objects of other parts
// of the stand-in (files, threads, mutexes, ...) derive from
// detail::KernelObject and are registered with detail::AddHandle, so that
// CloseHandle and WaitForSingleObject work on all of them.
//
// Tests can make the next call of a named function fail with a chosen error
// code (test::FailNext); the functions that support it say so.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win32
{

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using HRESULT = int32_t;
using LCID = uint32_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;

union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart = 0;
};

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Wait results.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Error codes (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// COM results.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// The reference-counting part of a COM interface; the stand-ins' COM
// objects (Direct3D, XAudio2, ...) derive from it.
class IUnknown
{
public:
    virtual ULONG AddRef() = 0;
    // Releases one reference; the object goes at 0.  Returns what is left.
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

DWORD GetLastError();
void SetLastError(DWORD error);

// Closes one handle; the object goes when its last handle is closed.
// FALSE with ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE handle);

// Waits for a waitable object (thread, mutex, semaphore, event).  A mutex is
// acquired (re-entrantly), a semaphore count taken.  The timeout is in
// milliseconds, INFINITE for none.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

DWORD GetCurrentProcessId();
// A small non-zero number per thread, stable for the thread's life.
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);

namespace detail
{

class KernelObject
{
public:
    virtual ~KernelObject() = default;
    // Waits until signalled and takes the signal; WAIT_* result.  Objects that
    // cannot be waited on answer WAIT_FAILED.
    virtual DWORD Wait(DWORD milliseconds);
};

// Puts an object in the handle table and returns a new handle to it.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> GetObject(HANDLE handle);
template <class T>
std::shared_ptr<T> GetObjectAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(GetObject(handle));
}

// Named kernel objects share one namespace.  Finds the live object of that
// name or makes one with `make`; `existed` tells which.  An empty name makes
// an unnamed object.
std::shared_ptr<KernelObject> FindOrCreateNamed(
    const std::string& name, const std::function<std::shared_ptr<KernelObject>()>& make,
    bool* existed);

// True (and the error to report) when a test asked this call to fail.
bool ConsumeFailure(const char* function, DWORD* error);

} // namespace detail

namespace test
{
// The next `count` calls of the named stand-in function fail with `error`
// (for COM-style functions the error is the HRESULT).
void FailNext(const char* function, DWORD error, int count = 1);
// Forgets every pending injected failure.
void ClearFailures();
// Handles now open, for leak checks in tests.
size_t OpenHandleCount();
} // namespace test

} // namespace win32
