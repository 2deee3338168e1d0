#pragma once
// Win32 stand-in: the user's locale, the documents folder, message boxes,
// COM start-up, the program's module, run-time libraries and the
// unhandled-exception filter.  Each keeps state a test can set and records
// what it was asked.
#include <string>
#include <vector>

#include "sdk/win32/win32_base.h"

namespace win32
{

// ------------------------------------------------------------ locale

// 1033 (English, United States) unless a test sets another.
LCID GetUserDefaultLCID();

// ------------------------------------------------------------ documents folder

inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD MAX_PATH = 260;

struct ITEMIDLIST; // an item identifier list; here it names a folder path

// The folder into `path` (MAX_PATH UTF-16 units, terminated).  Only the
// personal (documents) folder is known; other folders give E_INVALIDARG.
// Supports test::FailNext("SHGetFolderPathW").
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, char16_t* path);
// The same folder through an item identifier list, freed with CoTaskMemFree.
// Supports test::FailNext("SHGetSpecialFolderLocation").
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, ITEMIDLIST** list);
BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, char16_t* path);
void CoTaskMemFree(void* block);

// ------------------------------------------------------------ message boxes

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Records the box and answers with the next queued test answer, or with the
// box's first button (OK, Abort, Yes or Retry) when none is queued.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// ------------------------------------------------------------ COM

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK the first time on a thread, S_FALSE when COM runs on it already.
// Supports test::FailNext("CoInitializeEx").
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();

// ------------------------------------------------------------ module and libraries

using FARPROC = void (*)();

// The program's module (null asks for it; named modules are those loaded).
HMODULE GetModuleHandleA(const char* name);
// The program file's full path.  Cut to size - 1 characters with
// ERROR_INSUFFICIENT_BUFFER (and the result `size`) when it does not fit.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
// Loads a library that a stand-in has made available (the name matches
// without regard to case, ".dll" optional); null with ERROR_MOD_NOT_FOUND
// otherwise.
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// A pseudo handle for the running process.
HANDLE GetCurrentProcess();

// ------------------------------------------------------------ unhandled exceptions

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode = 0;
    DWORD ExceptionFlags = 0;
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ExceptionAddress = nullptr;
};

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ContextRecord = nullptr;
};

inline constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* info);
// Installs the filter; returns the previous one.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

namespace detail
{
// A stand-in library makes itself loadable under `name` with its exports.
struct Export
{
    const char* name;
    FARPROC address;
};
void RegisterLibrary(const char* name, const std::vector<Export>& exports);
// True when COM was started on the calling thread.
bool IsComInitialized();
} // namespace detail

namespace test
{
// Whether COM is started on the calling thread.
inline bool IsComInitialized()
{
    return detail::IsComInitialized();
}

void SetUserDefaultLCID(LCID locale);
// The documents folder as a path of this system (created when missing).
void SetDocumentsFolder(const std::string& path);
std::string DocumentsFolder();

struct MessageBoxRecord
{
    std::string text; // UTF-8
    std::string caption;
    UINT type = 0;
    HWND owner = nullptr;
    int answer = 0;
};
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// The answers of the next boxes, in order.
void QueueMessageBoxAnswer(int answer);

void SetModuleFileName(const std::string& path);
// Makes a registered library unloadable (or loadable again).
void SetLibraryAvailable(const char* name, bool available);
LPTOP_LEVEL_EXCEPTION_FILTER UnhandledExceptionFilter();
// Runs the installed filter as the system would for an unhandled exception;
// EXCEPTION_CONTINUE_SEARCH when none is installed.
LONG RaiseUnhandledException(EXCEPTION_POINTERS* info);
} // namespace test

} // namespace win32
