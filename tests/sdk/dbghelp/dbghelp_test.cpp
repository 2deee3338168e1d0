/*
 * Checks the dump writer in two ways. Reached through LoadLibraryA and GetProcAddress, it writes a
 * real file whose text and recorded entry match the request. After win32::test::FailNext, the
 * directly called MiniDumpWriteDump returns FALSE with the forced error.
 */
#include "sdk/dbghelp/dbghelp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sdk/win32/win32_files.h"

using namespace dbghelp;

TEST(DbgHelp, LoadedAtRunTimeAndWritesARealFile)
{
    MakeAvailable();
    // Dumps() below must hold exactly one entry, so earlier records are cleared first.
    test::ClearDumps();
    win32::HMODULE library = win32::LoadLibraryA("dbghelp");
    ASSERT_NE(library, nullptr);
    auto write = reinterpret_cast<MiniDumpWriteDumpFunction>(
        win32::GetProcAddress(library, "MiniDumpWriteDump"));
    ASSERT_NE(write, nullptr);

    const char* base = std::getenv("VY_TEST_TMP");
    std::filesystem::path root =
        base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    // The process id in the file name keeps test processes running at the same time from writing
    // the same file.
    std::string path = (root / ("dump-" + std::to_string(::getpid()) + ".dmp")).string();
    win32::HANDLE file =
        win32::CreateFileA(path.c_str(), win32::GENERIC_WRITE, win32::FILE_SHARE_READ, nullptr,
                           win32::CREATE_ALWAYS, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, win32::INVALID_HANDLE_VALUE);
    win32::EXCEPTION_RECORD record;
    record.ExceptionCode = win32::EXCEPTION_ACCESS_VIOLATION;
    win32::EXCEPTION_POINTERS pointers{&record, nullptr};
    MINIDUMP_EXCEPTION_INFORMATION exception{win32::GetCurrentThreadId(), &pointers, win32::FALSE};
    // The two flags combine to 0x50 (0x10 | 0x40), which the file text and the record are checked
    // against below, along with the access-violation code 0xc0000005.
    EXPECT_EQ(write(win32::GetCurrentProcess(), win32::GetCurrentProcessId(), file,
                    MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory, &exception,
                    nullptr, nullptr),
              win32::TRUE);
    win32::CloseHandle(file);

    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("MDMP\n", 0), 0u);
    EXPECT_NE(text.str().find("type 0x50"), std::string::npos);
    EXPECT_NE(text.str().find("exception 0xc0000005"), std::string::npos);
    auto dumps = test::Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0].written);
    EXPECT_EQ(dumps[0].type, 0x50u);
    EXPECT_EQ(dumps[0].exceptionCode, win32::EXCEPTION_ACCESS_VIOLATION);
    std::filesystem::remove(path);

    // FailNext arms the failure for the call below, which must return FALSE and leave
    // ERROR_ACCESS_DENIED as the last error; the repeated call with null process and file must
    // also return FALSE.
    win32::test::FailNext("MiniDumpWriteDump", win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(MiniDumpWriteDump(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr), win32::FALSE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(MiniDumpWriteDump(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr), win32::FALSE);
    win32::FreeLibrary(library);
}
