/*
 * Exercises the INI profile functions of the win32 layer on real files. ProfileTest makes a fresh
 * folder under VY_TEST_TMP, or the system temp directory, points path_ at a file inside it, and
 * removes the folder after each case. Write and Read move raw bytes so exact line endings and
 * layout can be compared. Get reads one value into a 256-byte buffer with a default. Cases cover
 * adding and replacing keys, case-insensitive lookups with trimming and quotes, integer parsing,
 * short buffers, key and section lists, deletion, injected failures and the in-memory mode.
 */
#include "sdk/win32/win32_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace win32;

namespace
{

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unset or empty variable falls back to the system temp directory.
        const char* base = std::getenv("VY_TEST_TMP");
        std::filesystem::path root =
            base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
        // The process id keeps concurrent runs apart, and remove_all clears leftovers before the
        // folder is made again.
        folder_ = root / ("win32-profile-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "Morvane3.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Binary mode writes "\r\n" and "\n" exactly as given.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read()
    {
        std::ifstream file(path_, std::ios::binary);
        std::stringstream s;
        s << file.rdbuf();
        return s.str();
    }
    std::string Get(const char* section, const char* key, const char* fallback = "none")
    {
        char buffer[256];
        GetPrivateProfileStringA(section, key, fallback, buffer, sizeof(buffer), path_.c_str());
        return buffer;
    }

    std::filesystem::path folder_;
    std::string path_;
};

} // namespace

TEST_F(ProfileTest, WritesRealIniTextAndCreatesTheFile)
{
    // The file does not exist yet; the first write creates it.
    EXPECT_EQ(WritePrivateProfileStringA("System", "Language", "0", path_.c_str()), TRUE);
    WritePrivateProfileStringA("System", "FOV", "80", path_.c_str());
    WritePrivateProfileStringA("Graphics", "LockWindowFrameRate", "30.000000", path_.c_str());
    WritePrivateProfileStringA("system", "language", "2", path_.c_str()); // replaced in place
    // Section and key match without regard to case. The line keeps its place but takes the new key
    // spelling, the header keeps "System", and written lines end in "\r\n".
    EXPECT_EQ(Read(), "[System]\r\nlanguage=2\r\nFOV=80\r\n"
                      "[Graphics]\r\nLockWindowFrameRate=30.000000\r\n");
}

TEST_F(ProfileTest, ReadsValuesCaseInsensitivelyWithTrimAndQuotes)
{
    // Input uses bare "\n" endings, a comment line, spaces around "=" and a quoted value.
    Write("; settings\n[System]\nLanguage = 7 \nName=\"quoted text\"\n\n[Other]\nLanguage=3\n");
    EXPECT_EQ(Get("SYSTEM", "language"), "7");
    EXPECT_EQ(Get("System", "Name"), "quoted text");
    EXPECT_EQ(Get("Other", "Language"), "3");
    // A default is trimmed too, so "50%  " comes back as "50%".
    EXPECT_EQ(Get("System", "Missing", "50%  "), "50%");
    EXPECT_EQ(Get("Nowhere", "Language"), "none");

    // The int reader returns an unsigned value, so the -1 default is compared after casting back
    // to int.
    EXPECT_EQ(GetPrivateProfileIntA("System", "Language", -1, path_.c_str()), 7u);
    EXPECT_EQ(int(GetPrivateProfileIntA("System", "Missing", -1, path_.c_str())), -1);
    EXPECT_EQ(GetPrivateProfileIntA("System", "Name", 5, path_.c_str()), 0u); // text reads 0
    Write("[S]\nNeg=-5\nMixed=12abc\nEmpty=\n");
    EXPECT_EQ(int(GetPrivateProfileIntA("S", "Neg", 0, path_.c_str())), -5);
    // Leading digits are taken and the rest ignored, and an empty value gives 0 rather than the
    // default.
    EXPECT_EQ(GetPrivateProfileIntA("S", "Mixed", 0, path_.c_str()), 12u);
    EXPECT_EQ(GetPrivateProfileIntA("S", "Empty", 9, path_.c_str()), 0u);
}

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    EXPECT_EQ(Get("System", "CacheSize", "50%"), "50%");
    EXPECT_EQ(GetPrivateProfileIntA("System", "FOV", 80, path_.c_str()), 80u);
    // Reading a missing file does not create it.
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ProfileTest, ShortBufferIsCutAndTerminated)
{
    Write("[S]\nKey=abcdefgh\n");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The return of 3 counts the characters copied, not the terminator that fills the fourth byte.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buffer, 4, path_.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(ProfileTest, KeepsOtherLinesAddsKeysToTheirSectionAndDeletes)
{
    Write("; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    WritePrivateProfileStringA("A", "z", "3", path_.c_str());
    // A new key goes after the last key of its section, ahead of the blank line.
    EXPECT_EQ(Read(), "; comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    // A null value deletes one key, and a null key deletes the whole section, header included. The
    // blank line before it stays.
    WritePrivateProfileStringA("A", "x", nullptr, path_.c_str());
    WritePrivateProfileStringA("B", nullptr, nullptr, path_.c_str());
    EXPECT_EQ(Read(), "; comment\r\n[A]\r\nz=3\r\n\r\n");

    char list[64];
    Write("[A]\nx=1\ny=2\n[B]\n");
    // A null key lists the section's keys, and a null section lists the sections; each name ends
    // in a null. The count omits the final terminator.
    DWORD n = GetPrivateProfileStringA("A", nullptr, "", list, sizeof(list), path_.c_str());
    EXPECT_EQ(std::string(list, n), std::string("x\0y\0", 4));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof(list), path_.c_str());
    EXPECT_EQ(std::string(list, n), std::string("A\0B\0", 4));

    // Lists that do not fit are cut and still end in two terminators.
    Write("[S]\nab=1\ncd=2\n");
    // For size 4, n is 2, bytes 2 and 3 are both zero, and byte 4 keeps its 'x', so nothing is
    // written past the given size.
    for (DWORD size : {2u, 3u, 4u, 5u, 6u})
    {
        char small[8];
        std::memset(small, 'x', sizeof(small));
        n = GetPrivateProfileStringA("S", nullptr, "", small, size, path_.c_str());
        EXPECT_EQ(n, size - 2) << size;
        EXPECT_EQ(small[size - 1], '\0') << size;
        EXPECT_EQ(small[size - 2], '\0') << size;
        EXPECT_EQ(small[size], 'x') << size;
    }
    char exact[7];
    // Seven bytes hold "ab", "cd", their terminators and the final one, and n is 6.
    EXPECT_EQ(GetPrivateProfileStringA("S", nullptr, "", exact, 7, path_.c_str()), 6u);
    EXPECT_EQ(std::string(exact, 7), std::string("ab\0cd\0\0", 7));
}

TEST_F(ProfileTest, WriteFailures)
{
    // FailNext makes only the next named call fail, with GetLastError giving the chosen code.
    test::FailNext("WritePrivateProfileStringA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", path_.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::string inMissingFolder = (folder_ / "no" / "such.ini").string();
    // A file in a folder that does not exist cannot be written.
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "v", inMissingFolder.c_str()), FALSE);
}

// Kept in memory, a file is read from disk once and never written: reads and
// writes work on the copy, which a test can set and read back.
TEST_F(ProfileTest, FilesKeptInMemoryLeaveTheDiskAlone)
{
    Write("[S]\r\nk=disk\r\n");
    test::KeepProfilesInMemory(true);
    EXPECT_EQ(Get("S", "k"), "disk");
    EXPECT_EQ(WritePrivateProfileStringA("S", "k", "memory", path_.c_str()), TRUE);
    WritePrivateProfileStringA("T", "n", "1", path_.c_str());
    EXPECT_EQ(Get("s", "K"), "memory");
    // The disk still holds the original text.
    EXPECT_EQ(Read(), "[S]\r\nk=disk\r\n");
    // The copy carries the replaced value and the new section, with "\r\n" endings.
    EXPECT_EQ(test::GetProfileText(path_.c_str()), "[S]\r\nk=memory\r\n[T]\r\nn=1\r\n");

    // SetProfileText replaces the copy outright, and reads still trim the value.
    test::SetProfileText(path_.c_str(), "[S]\nk = set \n");
    EXPECT_EQ(Get("S", "k"), "set");
    std::string other = (folder_ / "other.ini").string();
    char buffer[16];
    GetPrivateProfileStringA("S", "k", "none", buffer, sizeof(buffer), other.c_str());
    // A path neither on disk nor set in memory reads as empty, returns the default and is not
    // created.
    EXPECT_STREQ(buffer, "none") << "a file that is not on disk reads empty";
    EXPECT_FALSE(std::filesystem::exists(other));

    // Turning the mode off drops the copies, so reads go back to the disk.
    test::KeepProfilesInMemory(false);
    EXPECT_EQ(test::GetProfileText(path_.c_str()), "");
    EXPECT_EQ(Get("S", "k"), "disk");
}
