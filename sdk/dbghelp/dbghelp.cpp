/*
 * Writes a small text dump to an open file handle and keeps a record of every request for tests.
 * MiniDumpWriteDump fills a DumpRecord from its arguments and lets a pending test failure end the
 * call first. Otherwise it writes the header text through the win32 WriteFile. MakeAvailable
 * publishes the function for run-time lookup, and Dumps and ClearDumps read and reset the records
 * under the same mutex.
 */
#include "sdk/dbghelp/dbghelp.h"

#include <cstdio>
#include <mutex>

#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_time.h"

namespace dbghelp
{
namespace
{

std::mutex g_lock;
std::vector<test::DumpRecord> g_dumps;

void Record(const test::DumpRecord& record)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_dumps.push_back(record);
}

} // namespace

BOOL MiniDumpWriteDump(HANDLE, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                       const MINIDUMP_EXCEPTION_INFORMATION* exception, const void*, const void*)
{
    test::DumpRecord record;
    record.processId = processId;
    record.type = type;
    if (exception)
    {
        record.withException = true;
        record.threadId = exception->ThreadId;
        // threadId and exceptionCode stay 0 when no exception information, or no exception record,
        // is given.
        if (exception->ExceptionPointers && exception->ExceptionPointers->ExceptionRecord)
            record.exceptionCode = exception->ExceptionPointers->ExceptionRecord->ExceptionCode;
    }
    DWORD error = 0;
    // A queued failure still records the request, with written left false, and returns FALSE with
    // the queued error code.
    if (win32::detail::ConsumeFailure("MiniDumpWriteDump", &error))
    {
        Record(record);
        win32::SetLastError(error);
        return win32::FALSE;
    }
    win32::SYSTEMTIME now;
    win32::GetSystemTime(&now);
    char text[256];
    int length = std::snprintf(text, sizeof(text),
                               "MDMP\nprocess %u\ntype 0x%x\nthread %u\nexception 0x%08x\n"
                               "time %04u-%02u-%02u %02u:%02u:%02u\n",
                               processId, type, record.threadId, record.exceptionCode, now.wYear,
                               now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    DWORD written = 0;
    BOOL ok = win32::WriteFile(file, text, DWORD(length), &written, nullptr);
    // A short write counts as a failure: written is true only when WriteFile succeeded and took
    // all length bytes.
    record.written = ok && written == DWORD(length);
    Record(record);
    // A failed WriteFile returns without setting a last error here, so the caller sees whatever
    // WriteFile left; a short write instead gets ERROR_WRITE_FAULT.
    if (!ok)
        return win32::FALSE;
    if (!record.written)
    {
        win32::SetLastError(win32::ERROR_WRITE_FAULT);
        return win32::FALSE;
    }
    return win32::TRUE;
}

void MakeAvailable()
{
    win32::detail::RegisterLibrary(
        "dbghelp", {{"MiniDumpWriteDump", reinterpret_cast<win32::FARPROC>(&MiniDumpWriteDump)}});
}

namespace test
{
std::vector<DumpRecord> Dumps()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Returns a copy, so a test can inspect it while other threads keep recording dumps.
    return g_dumps;
}
void ClearDumps()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_dumps.clear();
}
} // namespace test
} // namespace dbghelp
