/*
 * Exercises the shell, COM, module and exception parts of the win32 layer, each steered by test
 * hooks: a settable locale id, a documents folder that SHGetFolderPathW reports and creates,
 * message boxes that are recorded and answered from a queue, COM start counting per thread, a
 * settable module file name, a registry of in-process libraries with named exports, and the
 * unhandled-exception filter. Cases put the shared hooks back when they finish.
 */
#include "sdk/win32/win32_shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/crt/u16.h"

using namespace win32;

TEST(Win32Shell, LocaleIsSettable)
{
    // 1033 is the starting value, and it is set again at the end.
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    test::SetUserDefaultLCID(1031);
    EXPECT_EQ(GetUserDefaultLCID(), 1031u);
    test::SetUserDefaultLCID(1033);
}

TEST(Win32Shell, DocumentsFolderIsSetByTestAndCreated)
{
    const char* base = std::getenv("VY_TEST_TMP");
    std::filesystem::path root =
        base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::filesystem::path folder = root / ("win32-docs-" + std::to_string(::getpid()));
    // The folder is removed first so its creation by SHGetFolderPathW can be seen.
    std::filesystem::remove_all(folder);
    test::SetDocumentsFolder(folder.string());

    char16_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_OK);
    // The UTF-16 path is converted to UTF-8 to compare with the filesystem path.
    EXPECT_EQ(crt::U16ToUtf8(path), folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    test::FailNext("SHGetFolderPathW", DWORD(E_FAIL));
    // Only that one call fails; the ID-list route below still succeeds.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path), E_FAIL);
    ITEMIDLIST* list = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &list), S_OK);
    char16_t fromList[MAX_PATH];
    EXPECT_EQ(SHGetPathFromIDListW(list, fromList), TRUE);
    EXPECT_EQ(crt::U16ToUtf8(fromList), folder.string());
    // The list from SHGetSpecialFolderLocation is freed with CoTaskMemFree.
    CoTaskMemFree(list);
    // A folder id other than CSIDL_PERSONAL is refused with E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 26, nullptr, 0, path), E_INVALIDARG);

    test::SetDocumentsFolder("");
    std::filesystem::remove_all(folder);
}

TEST(Win32Shell, MessageBoxesAreRecordedAndAnswered)
{
    test::ClearMessageBoxes();
    EXPECT_EQ(MessageBoxA(nullptr, "Unable to save x", "Morvane 3", MB_OK), IDOK);
    // With nothing queued, an OK box answers IDOK and a yes/no box answers IDYES.
    EXPECT_EQ(MessageBoxA(nullptr, "Continue?", "Morvane 3", MB_YESNO), IDYES);
    // The queued answer is used by the next box, and the record keeps it.
    test::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Morvane 3", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto boxes = test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Unable to save x");
    EXPECT_EQ(boxes[0].caption, "Morvane 3");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(boxes[2].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[2].answer, IDNO);
    test::ClearMessageBoxes();
    EXPECT_TRUE(test::MessageBoxes().empty());
}

TEST(Win32Shell, ComStartsOncePerThread)
{
    EXPECT_FALSE(detail::IsComInitialized());
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second start on the same thread returns S_FALSE and needs its own CoUninitialize before
    // COM counts as stopped.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_TRUE(detail::IsComInitialized());
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(detail::IsComInitialized());
    // The failure is injected under CoInitializeEx, so CoInitialize goes through it.
    test::FailNext("CoInitializeEx", DWORD(E_OUTOFMEMORY));
    EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
}

TEST(Win32Shell, ModuleFileName)
{
    char buffer[512];
    // A null handle gives the running executable's path, and n counts it without the terminator.
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    EXPECT_GT(n, 0u);
    EXPECT_EQ(std::string(buffer).size(), n);
    test::SetModuleFileName("C:\\Games\\game.exe");
    n = GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "C:\\Games\\game.exe");
    EXPECT_EQ(n, 17u);
    char small[5];
    // A 5-byte buffer gets 4 characters and a terminator, the return equals the buffer size, and
    // the last error is ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
    EXPECT_STREQ(small, "C:\\G");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    test::SetModuleFileName("");
}

namespace
{
int g_calls = 0;
void Probe()
{
    ++g_calls;
}
LONG Filter(EXCEPTION_POINTERS* info)
{
    // Handles only access violations and passes everything else on.
    return info && info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION
               ? EXCEPTION_EXECUTE_HANDLER
               : EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

TEST(Win32Shell, LibrariesAndExports)
{
    EXPECT_EQ(LoadLibraryA("nothing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    detail::RegisterLibrary("probe.dll", {{"Probe", &Probe}});
    // Lookup ignores case and the ".dll" extension.
    HMODULE module = LoadLibraryA("PROBE");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA("probe.dll"), module);
    FARPROC probe = GetProcAddress(module, "Probe");
    ASSERT_NE(probe, nullptr);
    probe();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(GetProcAddress(module, "Other"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    // A library marked unavailable fails to load even though it is registered.
    test::SetLibraryAvailable("probe", false);
    EXPECT_EQ(LoadLibraryA("probe"), nullptr);
    test::SetLibraryAvailable("probe", true);
}

TEST(Win32Shell, UnhandledExceptionFilter)
{
    EXCEPTION_RECORD record;
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS info{&record, nullptr};
    // With no filter installed, the search continues.
    EXPECT_EQ(test::RaiseUnhandledException(&info), EXCEPTION_CONTINUE_SEARCH);
    // Each call to SetUnhandledExceptionFilter returns the filter it replaces.
    EXPECT_EQ(SetUnhandledExceptionFilter(&Filter), nullptr);
    EXPECT_EQ(test::RaiseUnhandledException(&info), EXCEPTION_EXECUTE_HANDLER);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &Filter);
}
