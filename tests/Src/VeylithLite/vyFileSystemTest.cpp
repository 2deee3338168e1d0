// Mount points, lookups, handles, the read cache and the save folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Src/VeylithLite/vyArchive.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyInflate.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "sdk/crt/u16.h"
#include "sdk/win32/win32_files.h"
#include "sdk/win32/win32_shell.h"
#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/support/BraWriter.h"

using vytest::Bytes;

namespace
{

// Copies the string's characters into a byte vector with no terminating zero, so it can be
// compared directly with ReadAll results.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own temporary folder named after the test. The mounts are then
        // cleared so that only the ones a test adds are searched.
        folder = vytest::MakeTempFolder(
            std::string("fs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs.RemoveAllMounts();
    }

    // Writes the bytes under the test folder, creating any parent folders first, and returns the
    // full path so the caller can mount it.
    std::string Put(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        vytest::WriteFile(path, bytes);
        return path;
    }

    // Opens the name through the mounts, reads as many bytes as the handle reports, then closes
    // the handle. A failed open is recorded as a test failure and yields an empty vector, so later
    // comparisons fail instead of dereferencing null.
    Bytes ReadAll(const char* name, uint32_t flags = VY_FILE_READ)
    {
        vyFileHandle* h = fs.Open(name, flags);
        EXPECT_NE(h, nullptr) << name;
        if (h == nullptr)
            return {};
        Bytes out(static_cast<size_t>(h->GetSize()));
        EXPECT_EQ(h->Read(out.data(), static_cast<uint32_t>(out.size())), out.size());
        fs.Close(h);
        return out;
    }

    std::string folder;
    vyFileSystem fs;
};

TEST_F(FileSystemTest, MountClassifiesThePath)
{
    Put("Common.bra", vytest::BraWriter().AddStored("Sub.dat\\x", Bytes{1}).Build());
    struct Case
    {
        std::string path;
        const char* kind;
        const char* archive; // the archive mount's file, relative to the folder
        const char* inner;
    };
    // Each case gives a path, the mount kind it should produce, and, for archive mounts, the
    // stored path and inner folder. The .bra match ignores case and accepts either separator. Text
    // after the archive name becomes the inner folder, an empty path and a dot mount as folders,
    // and Game.exe mounts as an executable mount.
    const Case cases[] = {
        {folder + "/Common.BRA", "pda", "/Common.BRA", ""},
        {folder + "\\Common.bra", "pda", "\\Common.bra", ""},
        {folder + "\\Common.bra\\Sub.dat", "pda", "\\Common.bra", "Sub.dat"},
        {folder + "\\Common.bra\\Sub", "dir", nullptr, nullptr}, // no dot after the archive
        {"C:\\Game", "dir", nullptr, nullptr},
        {".", "dir", nullptr, nullptr},
        {"", "dir", nullptr, nullptr},
        {"Game.exe", "exe", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        vyFilePath* mount = fs.Mount(c.path.c_str());
        EXPECT_STREQ(mount->GetPath(), c.archive ? (folder + c.archive).c_str() : c.path.c_str())
            << c.path;
        if (std::string(c.kind) == "pda")
        {
            auto* pda = dynamic_cast<vyPathPda*>(mount);
            ASSERT_NE(pda, nullptr) << c.path;
            EXPECT_STREQ(pda->GetInnerFolder(), c.inner);
        }
        else if (std::string(c.kind) == "dir")
        {
            EXPECT_NE(dynamic_cast<vyPathDir*>(mount), nullptr) << c.path;
        }
        else
        {
            EXPECT_NE(dynamic_cast<vyPathExe*>(mount), nullptr) << c.path;
            EXPECT_FALSE(mount->Exists("Game.ico"));
        }
    }
    // Every Mount call adds an entry, including the three that resolve to the same archive.
    // Unmount removes just one entry, found by a case-blind comparison.
    EXPECT_EQ(fs.GetMountCount(), 8);
    fs.Unmount((folder + "/COMMON.bra").c_str());
    EXPECT_EQ(fs.GetMountCount(), 7) << "unmounting compares without regard to case";
    // A mount on the archive with the inner folder finds the inner names.
    EXPECT_TRUE(fs.Exists("X"));
}

TEST_F(FileSystemTest, FirstMountThatHoldsTheNameServesIt)
{
    Put("BW.bra", vytest::BraWriter()
                      .AddStored("Shared.txt", Text("from BW"))
                      .AddDeflate("OnlyBW.txt", Text("bw only"))
                      .Build());
    Put("Common.bra", vytest::BraWriter()
                          .AddStored("shared.txt", Text("from Common"))
                          .AddStored("disk.txt", Text("archive copy"))
                          .Build());
    Put("Data/Disk.TXT", Text("disk copy"));
    // Mounts are searched in the order they were added. Data is mount 0 and BW.bra is mount 1, so
    // BW's Shared.txt beats Common's shared.txt, and the Data folder's Disk.TXT beats the archive
    // copy.
    fs.Mount((folder + "/Data").c_str());
    fs.Mount((folder + "/BW.bra").c_str());
    fs.Mount((folder + "/Common.bra").c_str());
    EXPECT_EQ(ReadAll("shared.txt"), Text("from BW"));
    EXPECT_EQ(ReadAll("onlybw.TXT"), Text("bw only"));
    EXPECT_EQ(ReadAll("disk.txt"), Text("disk copy"));
    EXPECT_EQ(fs.FindMount("SHARED.TXT"), fs.GetMount(1));
    // GetSize reports the inflated length, 7 for the text bw only, not the stored deflated size.
    EXPECT_EQ(fs.GetSize("OnlyBW.txt"), 7u);
    // LoadFile returns a whole-file block that the caller releases with vyFree.
    void* loaded = fs.LoadFile("Disk.txt", nullptr);
    EXPECT_EQ(0, std::memcmp(loaded, "disk copy", 9));
    vyFree(loaded);
    EXPECT_EQ(fs.GetOpenHandleCount(), 2) << "only the two archives stay open";
}

TEST_F(FileSystemTest, FolderLookupsIgnoreCaseAndSeparator)
{
    Put("Game/Common/Shaders/Dof.fx", Text("shader"));
    fs.Mount((folder + "/game").c_str());
    // In a folder mount, names match without regard to case and may mix both separators.
    EXPECT_TRUE(fs.Exists("common\\SHADERS/dof.FX"));
    EXPECT_FALSE(fs.Exists("common/shaders")) << "a folder is not a file";
    EXPECT_EQ(ReadAll("COMMON/shaders\\DOF.fx"), Text("shader"));
    EXPECT_EQ(fs.GetSize("Common/Shaders/Dof.fx"), 6u);
}

TEST_F(FileSystemTest, MissingAndRefusedNames)
{
    Put("Data/a.txt", Text("a"));
    Put("secret.txt", Text("outside"));
    fs.Mount((folder + "/Data").c_str());
    fs.Mount(""); // names as they stand
    // A name that no mount holds is fatal, and FatalText captures the message. LoadFile fails with
    // the GetSize message, which ends in a newline unlike the Open message.
    EXPECT_EQ(FatalText([&] { fs.Open("nothere.txt", VY_FILE_READ); }),
              "vyFileSystem::Open - File nothere.txt not found");
    EXPECT_EQ(FatalText([&] { fs.GetSize("nothere.txt"); }),
              "vyFileSystem::GetSize - File nothere.txt not found\n");
    EXPECT_EQ(FatalText([&] { fs.LoadFile("nothere.txt", nullptr); }),
              "vyFileSystem::GetSize - File nothere.txt not found\n");
    const std::string absolute = folder + "/secret.txt";
    // Absolute paths, drive letters, a leading separator and any .. component are refused, even
    // though the empty mount could reach secret.txt. Open makes the refusal fatal, while Exists
    // and FindMount simply answer false and null.
    for (const std::string& name :
         {absolute, std::string("../secret.txt"), std::string("a/../../secret.txt"),
          std::string("..\\secret.txt"), std::string("C:\\secret.txt"), std::string("\\secret.txt"),
          std::string("x/..")})
    {
        EXPECT_FALSE(fs.Exists(name.c_str())) << name;
        EXPECT_EQ(fs.FindMount(name.c_str()), nullptr) << name;
        EXPECT_EQ(FatalText([&] { fs.Open(name.c_str(), VY_FILE_READ); }),
                  "vyFileSystem - Refused data name " + name);
    }
    // Only a whole .. component is refused; dots inside a name, or a leading dot, are accepted.
    EXPECT_TRUE(vyIsSafeDataName("a..b/c.txt"));
    EXPECT_TRUE(vyIsSafeDataName(".hidden/x"));
    // None of the refused or missing opens leaves a handle behind.
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);
}

TEST_F(FileSystemTest, WritingTakesThePathAsItStands)
{
    fs.Mount((folder + "/Data").c_str());
    const std::string path = folder + "/Out.bin";
    vyFileHandle* h = fs.Open(path.c_str(), VY_FILE_WRITE | VY_FILE_BINARY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Write("abc", 3), 3u);
    // Align pads up to the next multiple of 16, so the 3 bytes written leave Tell at 16 and the
    // file 16 bytes long.
    h->Align(16);
    EXPECT_EQ(h->Tell(), 16);
    fs.Close(h);
    // The disk handle upper-cases the name it creates, as on Windows.
    const Bytes written = vytest::ReadFile(folder + "/OUT.BIN");
    EXPECT_EQ(written.size(), 16u);
    EXPECT_EQ(written[0], 'a');
    // A path that ends in a separator names no file, so Open returns null instead of failing
    // fatally.
    EXPECT_EQ(fs.Open((folder + "/").c_str(), VY_FILE_WRITE), nullptr)
        << "a path ending in a separator";
    // A memory handle for writing grows its buffer.
    vyFileHandle* mem = fs.Open("ignored", VY_FILE_WRITE | VY_FILE_MEMORY);
    ASSERT_NE(mem, nullptr);
    const Bytes big = vytest::MakeTestData(10000);
    EXPECT_EQ(mem->Write(big.data(), 10000), 10000u);
    mem->Seek(0, VY_SEEK_SET);
    Bytes back(10000);
    EXPECT_EQ(mem->Read(back.data(), 20000), 10000u);
    EXPECT_EQ(back, big);
    fs.Close(mem);
}

TEST_F(FileSystemTest, HandleTableHoldsFortyAndRefusesMore)
{
    Put("Data/a.txt", Text("a"));
    fs.Mount((folder + "/Data").c_str());
    std::vector<vyFileHandle*> open;
    // kHandleSlots bounds how many handles may be open at once. The extra Open returns null, and
    // closing any handle frees a slot for the next Open.
    for (int i = 0; i < vyFileSystem::kHandleSlots; ++i)
    {
        open.push_back(fs.Open("a.txt", VY_FILE_READ));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(fs.Open("a.txt", VY_FILE_READ), nullptr);
    fs.Close(open.back());
    open.pop_back();
    vyFileHandle* again = fs.Open("a.txt", VY_FILE_READ);
    EXPECT_NE(again, nullptr);
    open.push_back(again);
    for (vyFileHandle* h : open)
        fs.Close(h);
    EXPECT_EQ(fs.GetOpenHandleCount(), 0);
}

TEST_F(FileSystemTest, DiskReadErrorsGoToTheHookWhenSet)
{
    Put("Data/short.bin", Text("12345"));
    fs.Mount((folder + "/Data").c_str());
    vyFileHandle* h = fs.Open("short.bin", VY_FILE_READ);
    ASSERT_NE(h, nullptr);
    uint8_t buffer[10];
    // With no hook set, a short read on a disk handle is fatal.
    EXPECT_EQ(FatalText([&] { h->Read(buffer, 10); }),
              "vyFileHandleDisk::Read, Unable to read file");
    // calls is static so the captureless hook lambda can reach it.
    static int calls;
    calls = 0;
    fs.SetFileErrorHook([] { ++calls; });
    // Seeking back makes the second read ask again from byte 0. With the hook set, that read
    // returns the 5 bytes present and calls the hook once.
    h->Seek(0, VY_SEEK_SET);
    EXPECT_EQ(h->Read(buffer, 10), 5u);
    EXPECT_EQ(calls, 1);
    fs.SetFileErrorHook(nullptr);
    fs.Close(h);
}

TEST_F(FileSystemTest, CacheBudgetFollowsTheSetting)
{
    // available is static so the captureless query lambda can read each case's value.
    static uint64_t available;
    fs.SetAvailableMemoryQuery([] { return available; });
    struct Case
    {
        const char* setting;
        uint64_t available;
        uint64_t budget;
    };
    // A percent takes that share of the available memory, so 50% of 1000 MiB gives 500 MiB. A
    // plain number counts mebibytes: 256 gives 268435456 and 0.5 gives 524288. Both forms stop at
    // 2147483648, as 5000 and 200% of 4000 MiB show, and text or negative values give no cache.
    const Case cases[] = {
        {"50%", 1000ull << 20, 500ull << 20},
        {"256", 0, 268435456ull},
        {"5000", 0, 2147483648ull},
        {"200%", 4000ull << 20, 2147483648ull},
        {"0.5", 0, 524288ull},
        {"junk", 0, 0},
        {"-5", 0, 0},
    };
    for (const Case& c : cases)
    {
        available = c.available;
        fs.SetCacheSizeSetting(c.setting);
        // The budget is read only after ReserveCache(0), which the test relies on to apply the new
        // setting.
        fs.ReserveCache(0);
        EXPECT_EQ(fs.GetCacheBudget(), c.budget) << c.setting;
    }
    fs.SetCacheSizeSetting(nullptr);
    fs.ReserveCache(0);
    EXPECT_EQ(fs.GetCacheBudget(), 0u) << "no settings, no cache";
}

TEST_F(FileSystemTest, CachedOpensShareOneEntryAndStayWithinTheBudget)
{
    Put("Data/a.bin", vytest::MakeTestData(600, 1));
    Put("Data/b.bin", vytest::MakeTestData(600, 2));
    Put("Data/big.bin", vytest::MakeTestData(5000, 3));
    Put("Arc.bra", vytest::BraWriter().AddDeflate("z.bin", vytest::MakeTestData(700, 4)).Build());
    fs.Mount((folder + "/Data").c_str());
    fs.Mount((folder + "/Arc.bra").c_str());
    fs.SetCacheSizeSetting("0.001"); // (1 x 1024) x 1024 = ... one kilobyte of cache
    fs.ReserveCache(0);
    ASSERT_EQ(fs.GetCacheBudget(), 1024u);

    // Two cached opens of the same name, in any case, share one entry and one data block, and
    // openCount counts the handles reading it.
    vyFileHandle* a1 = fs.Open("a.bin", VY_FILE_READ | VY_FILE_CACHED);
    vyFileHandle* a2 = fs.Open("A.BIN", VY_FILE_READ | VY_FILE_CACHED);
    ASSERT_NE(dynamic_cast<vyFileHandleMem*>(a1), nullptr);
    ASSERT_EQ(fs.GetCacheCount(), 1);
    EXPECT_EQ(fs.GetCacheEntry(0)->openCount, 2);
    EXPECT_EQ(dynamic_cast<vyFileHandleMem*>(a1)->GetData(),
              dynamic_cast<vyFileHandleMem*>(a2)->GetData());
    Bytes got(600);
    EXPECT_EQ(a2->Read(got.data(), 600), 600u);
    EXPECT_EQ(got, vytest::MakeTestData(600, 1));

    // No room while a.bin is read: b.bin goes uncached, the budget holds.
    vyFileHandle* b = fs.Open("b.bin", VY_FILE_READ | VY_FILE_CACHED);
    EXPECT_NE(dynamic_cast<vyFileHandleDisk*>(b), nullptr);
    // The only entry is still being read and cannot be dropped, and adding b.bin's 600 bytes would
    // pass 1024, so usage stays at 600.
    EXPECT_EQ(fs.GetCacheUsed(), 600u);
    fs.Close(b);
    // Larger than the budget: never cached.
    vyFileHandle* big = fs.Open("big.bin", VY_FILE_READ | VY_FILE_CACHED);
    EXPECT_NE(dynamic_cast<vyFileHandleDisk*>(big), nullptr);
    fs.Close(big);

    // Closing lowers openCount but keeps the entry; only an entry at zero may be evicted.
    fs.Close(a1);
    EXPECT_EQ(fs.GetCacheEntry(0)->openCount, 1);
    fs.Close(a2);
    EXPECT_EQ(fs.GetCacheEntry(0)->openCount, 0);
    // Now a.bin may go to make room for the archive file.
    vyFileHandle* z = fs.Open("z.bin", VY_FILE_READ | VY_FILE_CACHED);
    ASSERT_NE(dynamic_cast<vyFileHandleMem*>(z), nullptr);
    // The archive file is cached at its inflated size, 700. a.bin's 600 bytes went because 1300
    // would pass the budget.
    EXPECT_EQ(fs.GetCacheCount(), 1);
    EXPECT_STREQ(fs.GetCacheEntry(0)->name, "z.bin");
    EXPECT_EQ(fs.GetCacheUsed(), 700u);
    Bytes zb(700);
    EXPECT_EQ(z->Read(zb.data(), 700), 700u);
    EXPECT_EQ(zb, vytest::MakeTestData(700, 4));
    // DropUnusedCache reports whether it freed anything, so an entry with an open handle makes it
    // return false.
    EXPECT_FALSE(fs.DropUnusedCache()) << "in use";
    fs.Close(z);
    EXPECT_TRUE(fs.DropUnusedCache());
    EXPECT_EQ(fs.GetCacheCount(), 0);
    EXPECT_EQ(fs.GetCacheUsed(), 0u);
}

TEST_F(FileSystemTest, ArchiveHandlesStreamThroughTheFileSystem)
{
    const Bytes data = vytest::MakeTestData(90000, 12);
    Put("Sound.bra", vytest::BraWriter().AddDeflate("Sound\\Stream\\a.ogg", data, 1).Build());
    fs.Mount((folder + "/Sound.bra").c_str());
    vyFileHandle* h = fs.Open("sound/stream/A.OGG", VY_FILE_READ | VY_FILE_BINARY);
    // An archive entry opened for reading comes back as a zip handle that inflates as it is read.
    ASSERT_NE(dynamic_cast<vyFileHandleZip*>(h), nullptr);
    EXPECT_EQ(h->GetSize(), 90000);
    Bytes out(90000);
    uint32_t total = 0;
    // ReadSome returns up to the asked count and 0 at the end, so this loop gathers all 90000
    // bytes in steps of at most 4096.
    while (uint32_t got = h->ReadSome(out.data() + total, 4096))
        total += got;
    EXPECT_EQ(total, 90000u);
    EXPECT_EQ(out, data);
    fs.Close(h);
    // After the stream closes, only the archive mount's own handle stays open.
    EXPECT_EQ(fs.GetOpenHandleCount(), 1);
}

TEST_F(FileSystemTest, SaveFolderAndSlotPath)
{
    win32::test::SetDocumentsFolder(folder + "/Documents");
    char16_t path[255];
    // The slot number is written as two digits under the save folder inside the documents folder,
    // and the folders on the way are created.
    ASSERT_TRUE(fs.GetSaveSlotPath(7, path));
    const std::string text = crt::U16ToUtf8(path);
    EXPECT_EQ(text, folder + "/Documents\\My Games\\Brimwether Ltd\\Morvane 3\\Morvane3_07.SAV");
    EXPECT_TRUE(
        std::filesystem::is_directory(folder + "/Documents/My Games/Brimwether Ltd/Morvane 3"));
    char16_t small[10];
    // GetSaveFolder fails instead of truncating when the 10-unit buffer cannot hold the whole
    // path.
    EXPECT_FALSE(fs.GetSaveFolder(small, 10)) << "too long for the buffer";
}

TEST(PathFunctions, SplitJoinAndExtensions)
{
    char drive[256], dir[256], base[256], ext[256];
    // The drive keeps the separator after it and the folder part keeps its trailing separator. The
    // extension starts at the last dot after the last separator.
    vySplitPath("C:\\Game\\Data\\Common.bra", drive, dir, base, ext);
    EXPECT_STREQ(drive, "C:\\");
    EXPECT_STREQ(dir, "Game\\Data\\");
    EXPECT_STREQ(base, "Common");
    EXPECT_STREQ(ext, ".bra");
    // A drive without a separator after it; a dot in a folder name is no extension.
    vySplitPath("D:Data.v2\\Common", drive, dir, base, ext);
    EXPECT_STREQ(drive, "D:");
    EXPECT_STREQ(dir, "Data.v2\\");
    EXPECT_STREQ(base, "Common");
    EXPECT_STREQ(ext, "");
    vySplitPath("noext", drive, dir, base, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(base, "noext");
    EXPECT_STREQ(ext, "");
    EXPECT_STREQ(vyFindExtension("a.b/c"), "");
    EXPECT_STREQ(vyFindExtension("a/b.c.d"), ".d");
    char path[32] = "Game";
    // With no extension present, vyReplaceExtension appends one; with one present, it swaps it.
    vyReplaceExtension(path, sizeof(path), ".ini");
    EXPECT_STREQ(path, "Game.ini");
    vyReplaceExtension(path, sizeof(path), ".log");
    EXPECT_STREQ(path, "Game.log");
    // The second call adds nothing because a separator already ends the path, and a forward slash
    // counts as one too.
    vyAddTrailingSeparator(path, sizeof(path));
    EXPECT_STREQ(path, "Game.log\\");
    vyAddTrailingSeparator(path, sizeof(path));
    EXPECT_STREQ(path, "Game.log\\");
    char16_t wide[8] = u"ab/";
    vyAddTrailingSeparator(wide, 8);
    EXPECT_EQ(std::u16string(wide), u"ab/");
    char16_t wide2[8] = u"ab";
    vyAddTrailingSeparator(wide2, 8);
    EXPECT_EQ(std::u16string(wide2), u"ab\\");
    char joined[8];
    // The joined text is cut to fit the 8-byte buffer: seven characters plus the terminator.
    vyJoinPath(joined, sizeof(joined), "abc", "\\", "defgh");
    EXPECT_STREQ(joined, "abc\\def") << "cut to the buffer";
}

TEST(Win32Files, CreateReadSeekFindAndFolders)
{
    const std::string folder = vytest::MakeTempFolder("win32-files");
    const std::string sub = folder + "\\Saves";
    ASSERT_TRUE(win32::CreateDirectoryA(sub.c_str(), nullptr));
    // Names in the win32 layer match without regard to case and accept either separator, so the
    // same folder spelled differently already exists.
    EXPECT_FALSE(win32::CreateDirectoryA((folder + "/SAVES").c_str(), nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_ALREADY_EXISTS);
    win32::HANDLE h = win32::CreateFileA((sub + "\\Slot_01.sav").c_str(), win32::GENERIC_WRITE, 0,
                                         nullptr, win32::CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
    win32::DWORD n = 0;
    ASSERT_TRUE(win32::WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    win32::CloseHandle(h);

    h = win32::CreateFileA((folder + "/saves/SLOT_01.SAV").c_str(), win32::GENERIC_READ, 0, nullptr,
                           win32::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE) << "found without regard to case";
    EXPECT_EQ(win32::GetFileSize(h, nullptr), 11u);
    // SetFilePointer returns the new position. A 16-byte read from offset 6 then gets only the 5
    // bytes left.
    EXPECT_EQ(win32::SetFilePointer(h, 6, nullptr, win32::FILE_BEGIN), 6u);
    char buffer[16] = {};
    ASSERT_TRUE(win32::ReadFile(h, buffer, 16, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buffer, "world");
    win32::CloseHandle(h);

    EXPECT_EQ(win32::CreateFileA((folder + "/none.sav").c_str(), win32::GENERIC_READ, 0, nullptr,
                                 win32::OPEN_EXISTING, 0, nullptr),
              win32::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
    // FailNext makes the next CreateFileA fail with the given error, whatever the arguments.
    win32::test::FailNext("CreateFileA", win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32::CreateFileA((sub + "/x").c_str(), win32::GENERIC_WRITE, 0, nullptr,
                                 win32::CREATE_ALWAYS, 0, nullptr),
              win32::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);

    EXPECT_EQ(win32::GetFileAttributesA(sub.c_str()) & win32::FILE_ATTRIBUTE_DIRECTORY,
              win32::FILE_ATTRIBUTE_DIRECTORY);
    vytest::WriteFile(folder + "/Saves/Slot_02.sav", Bytes(3, 0));
    vytest::WriteFile(folder + "/Saves/notes.txt", Bytes(1, 0));
    win32::WIN32_FIND_DATAA found;
    // The pattern matches case-blind and skips notes.txt. Names come back with the case they were
    // written in, and the end of the search sets ERROR_NO_MORE_FILES.
    win32::HANDLE find = win32::FindFirstFileA((folder + "\\SAVES\\*.SAV").c_str(), &found);
    ASSERT_NE(find, win32::INVALID_HANDLE_VALUE);
    std::vector<std::string> names{found.cFileName};
    while (win32::FindNextFileA(find, &found))
        names.push_back(found.cFileName);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_NO_MORE_FILES);
    EXPECT_TRUE(win32::FindClose(find));
    EXPECT_EQ(names, (std::vector<std::string>{"Slot_01.sav", "Slot_02.sav"}));
    EXPECT_TRUE(win32::DeleteFileA((sub + "/slot_02.SAV").c_str()));
    EXPECT_EQ(win32::GetFileAttributesA((sub + "/Slot_02.sav").c_str()),
              win32::INVALID_FILE_ATTRIBUTES);
}

} // namespace

namespace
{

// Several threads open, read and close cached, disk and archive files at
// once; every read must see the right bytes and the tables must end empty.
TEST(FileSystemThreads, ConcurrentOpensReadsAndCloses)
{
    const std::string folder = vytest::MakeTempFolder("fs-threads");
    std::vector<Bytes> contents;
    vytest::BraWriter w;
    for (int i = 0; i < 6; ++i)
    {
        contents.push_back(vytest::MakeTestData(3000 + i * 1000, 20 + i));
        vytest::WriteFile(folder + "/disk" + std::to_string(i) + ".bin", contents.back());
        w.AddDeflate("zip" + std::to_string(i) + ".bin", contents.back());
    }
    vytest::WriteFile(folder + "/Pack.bra", w.Build());
    vyFileSystem fs;
    fs.RemoveAllMounts();
    fs.Mount(folder.c_str());
    fs.Mount((folder + "/Pack.bra").c_str());
    fs.SetCacheSizeSetting("0.02"); // room for a few files only, so entries come and go
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 60; ++round)
                {
                    // Each thread walks the six files from its own offset, switches between
                    // archive and disk names every six rounds, and opens uncached every third
                    // round. The same name is therefore read cached and uncached at the same time.
                    const int i = (round + t) % 6;
                    const bool zip = (round / 6 + t) % 2 == 0;
                    const std::string name = (zip ? "zip" : "disk") + std::to_string(i) + ".bin";
                    const uint32_t flags =
                        VY_FILE_READ | ((round % 3 == 0) ? 0u : uint32_t{VY_FILE_CACHED});
                    vyFileHandle* h = fs.Open(name.c_str(), flags);
                    if (h == nullptr)
                    {
                        ++failures;
                        continue;
                    }
                    Bytes out(contents[i].size());
                    if (h->Read(out.data(), static_cast<uint32_t>(out.size())) != out.size() ||
                        out != contents[i])
                    {
                        ++failures;
                    }
                    fs.Close(h);
                }
            });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fs.GetOpenHandleCount(), 1) << "only the archive";
    // However the threads interleave, eviction must keep cache usage within the budget.
    EXPECT_LE(fs.GetCacheUsed(), fs.GetCacheBudget());
}

} // namespace

namespace
{

// An allocation that fails drops the cache entries no handle reads and is
// tried again; a drop never waits for a lock another thread holds.
TEST(FileSystemCacheDrop, FailedAllocationSacrificesUnusedEntries)
{
    const std::string folder = vytest::MakeTempFolder("fs-drop");
    vytest::WriteFile(folder + "/a.bin", vytest::MakeTestData(500, 1));
    vytest::WriteFile(folder + "/b.bin", vytest::MakeTestData(500, 2));
    // Whether or not the platform's file system was made before: a failing
    // allocation reaches this one too.
    vyGetPlatform();
    vyFileSystem fs(true);
    fs.RemoveAllMounts();
    fs.Mount(folder.c_str());
    fs.SetCacheSizeSetting("1");
    // a.bin is closed at once so its entry is unused, while b.bin stays open.
    fs.Close(fs.Open("a.bin", VY_FILE_READ | VY_FILE_CACHED));
    vyFileHandle* b = fs.Open("b.bin", VY_FILE_READ | VY_FILE_CACHED);
    ASSERT_EQ(fs.GetCacheCount(), 2);

    static int failuresLeft;
    failuresLeft = 1;
    // Only the first malloc through this allocator fails and later ones succeed. failuresLeft is
    // static so the captureless lambda can reach it.
    static const vySystemAllocator failing = {
        [](size_t size) -> void* { return failuresLeft-- > 0 ? nullptr : std::malloc(size); },
        [](void* block, size_t size) -> void* { return std::realloc(block, size); },
        [](void* block) { std::free(block); }};
    vySetSystemAllocator(&failing);
    // The failed request drops a.bin's unused entry and then succeeds on the retry. b.bin survives
    // because its handle is still open.
    void* block = vyAllocate(64);
    vySetSystemAllocator(nullptr);
    ASSERT_NE(block, nullptr);
    vyFree(block);
    ASSERT_EQ(fs.GetCacheCount(), 1) << "a.bin went, b.bin is still read";
    EXPECT_STREQ(fs.GetCacheEntry(0)->name, "b.bin");
    EXPECT_EQ(fs.GetCacheUsed(), 500u);

    // Another thread holds the lock: the drop gives up at once.
    fs.Close(b);
    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
            fs.GetLock().Lock();
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            fs.GetLock().Unlock();
        });
    // The main thread waits until the holder owns the lock before asking for a drop, which returns
    // false without waiting. Setting stage to 2 lets the holder release the lock.
    while (stage.load() != 1)
        std::this_thread::yield();
    EXPECT_FALSE(fs.DropUnusedCache());
    stage = 2;
    holder.join();
    // The refused drop left the entry in place, and it goes on the next call.
    EXPECT_EQ(fs.GetCacheCount(), 1);
    EXPECT_TRUE(fs.DropUnusedCache());
}

// Allocations that fail on one thread drop the unused cache entries (under
// the memory lock, trying the file system's lock) while other threads open,
// read and close cached files: a drop takes only entries no handle reads,
// and every read sees the file's bytes.
TEST(FileSystemCacheDrop, DropsRunWhileOtherThreadsReadTheCache)
{
    const std::string folder = vytest::MakeTempFolder("fs-drop-threads");
    std::vector<Bytes> contents;
    for (int i = 0; i < 4; ++i)
    {
        contents.push_back(vytest::MakeTestData(2000 + i * 700, 40 + i));
        vytest::WriteFile(folder + "/c" + std::to_string(i) + ".bin", contents.back());
    }
    vyGetPlatform();
    vyFileSystem fs(true);
    fs.RemoveAllMounts();
    fs.Mount(folder.c_str());
    fs.SetCacheSizeSetting("1");

    // Only the dropping thread's requests fail, every other one of them.
    static thread_local bool t_failEveryOther = false;
    static thread_local bool t_failNext = false;
    static const vySystemAllocator failing = {
        [](size_t size) -> void*
        {
            // t_failNext flips on each call, so every other malloc fails, but only on the thread
            // that set t_failEveryOther; both flags are thread_local.
            if (t_failEveryOther && (t_failNext = !t_failNext))
                return nullptr;
            return std::malloc(size);
        },
        [](void* block, size_t size) -> void* { return std::realloc(block, size); },
        [](void* block) { std::free(block); }};
    vySetSystemAllocator(&failing);

    std::atomic<int> failures{0};
    std::atomic<bool> reading{true};
    std::thread dropper(
        [&]
        {
            t_failEveryOther = true;
            while (reading.load())
                vyFree(vyMalloc(48));
        });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 150; ++round)
                {
                    const int i = (round + t) % 4;
                    const std::string name = "c" + std::to_string(i) + ".bin";
                    vyFileHandle* h = fs.Open(name.c_str(), VY_FILE_READ | VY_FILE_CACHED);
                    Bytes out(contents[i].size());
                    if (h == nullptr ||
                        h->Read(out.data(), static_cast<uint32_t>(out.size())) != out.size() ||
                        out != contents[i])
                    {
                        ++failures;
                    }
                    fs.Close(h);
                }
            });
    }
    for (std::thread& th : readers)
        th.join();
    reading = false;
    dropper.join();
    // The allocator is restored only after the dropper has joined, since it may still be
    // allocating until then.
    vySetSystemAllocator(nullptr);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(fs.GetCacheUsed(), fs.GetCacheBudget());
}

} // namespace
