#pragma once
// Debug help library stand-in: the minidump writer, loadable at run time
// through the Win32 stand-in's LoadLibraryA("dbghelp") once MakeAvailable
// has run.  A dump is a real file: the "MDMP" signature, the process id, the
// dump type, the thread id and exception code when given, and the time.
// Tests see every dump asked for and can make the next one fail.
#include <string>
#include <vector>

#include "sdk/win32/win32_base.h"
#include "sdk/win32/win32_shell.h"

namespace dbghelp
{

using win32::BOOL;
using win32::DWORD;
using win32::HANDLE;

using MINIDUMP_TYPE = uint32_t;
inline constexpr MINIDUMP_TYPE MiniDumpNormal = 0x0;
inline constexpr MINIDUMP_TYPE MiniDumpWithDataSegs = 0x1;
inline constexpr MINIDUMP_TYPE MiniDumpWithFullMemory = 0x2;
inline constexpr MINIDUMP_TYPE MiniDumpScanMemory = 0x10;
inline constexpr MINIDUMP_TYPE MiniDumpWithIndirectlyReferencedMemory = 0x40;

struct MINIDUMP_EXCEPTION_INFORMATION
{
    DWORD ThreadId = 0;
    win32::EXCEPTION_POINTERS* ExceptionPointers = nullptr;
    BOOL ClientPointers = win32::FALSE;
};

// Writes the dump to an open file handle; FALSE (with the Win32 last error)
// when the handle does not take the bytes or a test made it fail
// (win32::test::FailNext("MiniDumpWriteDump")).
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void* userStreams,
                       const void* callback);
using MiniDumpWriteDumpFunction = decltype(&MiniDumpWriteDump);

// Registers the library under "dbghelp" with its export "MiniDumpWriteDump".
void MakeAvailable();

namespace test
{
struct DumpRecord
{
    DWORD processId = 0;
    MINIDUMP_TYPE type = 0;
    bool withException = false;
    DWORD threadId = 0;
    DWORD exceptionCode = 0;
    bool written = false;
};
std::vector<DumpRecord> Dumps();
void ClearDumps();
} // namespace test

} // namespace dbghelp
