/*
 * Checks the engine's byte streams and file helpers on a POSIX host. It covers endian swapping,
 * the growing memory stream NiMemStream, the buffered NiFile with its replaceable create and
 * exists hooks, and the path helpers that work with backslash separators and drive prefixes.
 * Helper functions make a per-process temporary folder and files whose byte at each position is
 * known, so a read can be checked by where it landed. Failures are forced through /dev/full and
 * the win32 test shim, which the last test resets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiMemStream.h"
#include "engine/core/system/NiPath.h"
#include "sdk/win32/win32_files.h"

namespace
{

// mkdir results are ignored, so folders left by earlier runs are reused. The process id in the
// name keeps concurrent runs apart, and leaf separates the tests within one run.
std::string TempDir(const char* leaf)
{
    const char* root = std::getenv("VY_TEST_TMP");
    std::string base = root ? root : "/tmp";
    mkdir(base.c_str(), 0777);
    std::string dir = base + "/engine_core_" + std::to_string(getpid()) + "_" + leaf;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// Byte i holds i & 0xFF, so in files of up to 256 bytes the byte at position p equals p; in the
// 300-byte file, position 108 holds 108. The stream closes when the function returns, before the
// caller opens the file.
std::string WriteBytes(const std::string& path, size_t count)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < count; ++i)
        out.put(static_cast<char>(i & 0xFF));
    return path;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The pattern lists element sizes, which are applied in turn and repeated over the buffer.
// One-byte elements stay unchanged, and three-byte elements are left alone.
TEST(EngineStreams, SwapEndianPatterns)
{
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t one = 1;
    NiBinaryStream::SwapEndian(data, 8, &one, 1);
    EXPECT_EQ(data[0], 1);
    const uint32_t pattern[] = {4, 2, 2};
    uint8_t twice[16];
    for (int i = 0; i < 16; ++i)
        twice[i] = uint8_t(i);
    // The pattern {4, 2, 2} covers 8 bytes, so on 16 bytes it runs twice: bytes 0–3 and 8–11 are
    // reversed as 4-byte values, and each following pair is swapped.
    NiBinaryStream::SwapEndian(twice, 16, pattern, 3);
    const uint8_t expected[16] = {3, 2, 1, 0, 5, 4, 7, 6, 11, 10, 9, 8, 13, 12, 15, 14};
    EXPECT_EQ(std::memcmp(twice, expected, 16), 0);
    const uint32_t odd = 3; // left as it is
    uint8_t three[3] = {1, 2, 3};
    NiBinaryStream::SwapEndian(three, 3, &odd, 1);
    EXPECT_EQ(three[0], 1);
    const uint32_t eight = 8;
    uint64_t wide = 0x0102030405060708ull;
    NiBinaryStream::SwapEndian(&wide, 8, &eight, 1);
    EXPECT_EQ(wide, 0x0807060504030201ull);
}

TEST(EngineStreams, SwappedWritesAndReads)
{
    NiMemStream out;
    out.SetEndianSwap(true);
    const uint32_t value = 0x11223344;
    NiStreamSaveBinary(out, value);
    const uint8_t* bytes = static_cast<const uint8_t*>(out.Str());
    // With swapping on, the first byte written is 0x11, the most significant one; this expects a
    // little-endian host, where the native order would put 0x44 first.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    // The value is swapped in a copy on its way to the stream; the caller's variable keeps its
    // native order.
    EXPECT_EQ(value, 0x11223344u); // the caller's value is untouched
    NiMemStream in(out.Str(), out.GetSize());
    // The reader must enable swapping too, otherwise the bytes come back reversed.
    in.SetEndianSwap(true);
    uint32_t back = 0;
    NiStreamLoadBinary(in, back);
    EXPECT_EQ(back, value);
}

TEST(EngineStreams, MemoryStreamGrowth)
{
    // Asking for 5000 from 1024 gives exactly 5000, while a small request doubles 1024 to 2048. At
    // 64 MiB the step is capped, so the result is 0x4000000 + 0x2000000.
    EXPECT_EQ(NiMemStream::DefaultGrowFunc(1024, 5000, 1024), 5000u);
    EXPECT_EQ(NiMemStream::DefaultGrowFunc(1024, 100, 0), 2048u);
    // Doubling a 64 MiB buffer would add more than 32 MiB: it grows by 32 MiB.
    EXPECT_EQ(NiMemStream::DefaultGrowFunc(0x4000000, 10, 0), 0x6000000u);
    std::vector<char> payload(5000, 'p');
    NiMemStream big;
    big.Write(payload.data(), 5000);
    // One write larger than the empty buffer sizes it to exactly the bytes written.
    EXPECT_EQ(big.GetCapacity(), 5000u);
    NiMemStream small;
    small.Write(payload.data(), 1024);
    small.Write(payload.data(), 100);
    // The second write of 100 bytes needs more than 1024, so the capacity doubles to 2048; the
    // size and position both reach 1024 + 100 = 1124.
    EXPECT_EQ(small.GetCapacity(), 2048u);
    EXPECT_EQ(small.GetSize(), 1124u);
    EXPECT_EQ(small.GetPosition(), 1124u);
}

TEST(EngineStreams, MemoryStreamPositionsStayWithinTheData)
{
    const char data[] = "0123456789";
    NiMemStream in(data, 10);
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, 4), 4u);
    // Seek is relative to the current position, and a target outside 0 to size is refused with the
    // position unchanged.
    in.Seek(100); // past the data: refused
    EXPECT_EQ(in.GetPosition(), 4u);
    in.Seek(-5); // before the start: refused
    EXPECT_EQ(in.GetPosition(), 4u);
    // From 4, Seek(6) lands at 10, the end of the ten bytes; a position equal to the size is
    // accepted.
    in.Seek(6); // exactly the end: allowed
    EXPECT_EQ(in.GetPosition(), 10u);
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(in.Read(buffer, 4), 0u); // nothing copied
    EXPECT_EQ(buffer[0], 'x');
    // From 10 this goes back to 7, so a read asking for 8 copies only the three remaining bytes.
    in.Seek(-3);
    EXPECT_EQ(in.Read(buffer, 8), 3u); // a short read
    EXPECT_EQ(std::string(buffer, 3), "789");
    // A caller's buffer is never written.
    EXPECT_EQ(in.Write("zz", 2), 0u);
    EXPECT_EQ(data[0], '0');
}

TEST(EngineStreams, DetachedBufferIsTheCallers)
{
    NiMemStream* out = new NiMemStream;
    out->WriteText("detached");
    // After detaching, the buffer belongs to the caller: it survives deleting the stream and is
    // freed with NiFree. Only the eight text bytes are compared, since no terminator is expected.
    void* buffer = out->DetachBuffer();
    delete out;
    EXPECT_EQ(std::memcmp(buffer, "detached", 8), 0);
    NiFree(buffer);
}

TEST(EngineStreams, ReadLineAndWriteText)
{
    NiMemStream out;
    // The count is every byte written: "first" (5), CRLF (2), "second line" (11), LF (1) and
    // "last" (4) make 23.
    EXPECT_EQ(out.WriteText("first\r\nsecond line\nlast"), 23u);
    EXPECT_EQ(out.WriteText(""), 0u);
    NiMemStream in(out.Str(), out.GetSize());
    char line[8];
    // The return value counts the bytes consumed, CRLF included, which is 7 for "first\r\n"; the
    // ending is not stored in the line.
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), 7u);
    EXPECT_STREQ(line, "first");
    // The 8-byte buffer holds at most 7 characters plus the terminator, so "second line" is split
    // and the next call returns "line".
    EXPECT_EQ(in.ReadLine(line, sizeof(line)), 7u); // cut at size - 1
    EXPECT_STREQ(line, "second ");
    in.ReadLine(line, sizeof(line));
    EXPECT_STREQ(line, "line");
    in.ReadLine(line, sizeof(line));
    EXPECT_STREQ(line, "last");
    // A size of 1 leaves room only for the terminator, so the call yields an empty line and
    // returns 0.
    EXPECT_EQ(in.ReadLine(line, 1), 0u);
    EXPECT_STREQ(line, "");
}

TEST(EngineFiles, BufferedReadsAndRelativeSeeks)
{
    const std::string path = WriteBytes(TempDir("read") + "/bytes.bin", 300);
    // GetFile returns an object on the heap, which the test deletes at the end; 32 is the buffer
    // size.
    NiFile* file = NiFile::GetFile(path.c_str(), NiFile::READ_ONLY, 32);
    ASSERT_TRUE(file->IsGood());
    EXPECT_EQ(file->GetFileSize(), 300u);
    uint8_t buffer[128];
    EXPECT_EQ(file->Read(buffer, 10), 10u);
    // After reading 10 bytes the position is 10; going back 3 stays inside the bytes already
    // buffered, and the next byte read is 7.
    file->Seek(-3); // inside the buffered bytes
    EXPECT_EQ(file->GetPosition(), 7u);
    EXPECT_EQ(file->Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 7);
    // From 8, a relative Seek(100) leaves the buffer and repositions the file at 108, where the
    // byte is 108.
    file->Seek(100); // beyond them: the file is repositioned
    EXPECT_EQ(file->GetPosition(), 108u);
    EXPECT_EQ(file->Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 108);
    // 100 bytes through a 32-byte buffer: the buffered rest, then directly.
    EXPECT_EQ(file->Read(buffer, 100), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(buffer[i], uint8_t(109 + i));
    file->Seek(0, NiFile::SEEK_END_ORIGIN);
    // At the end of the file a read returns nothing.
    EXPECT_EQ(file->Read(buffer, 4), 0u);
    delete file;
}

TEST(EngineFiles, WritesAppendsAndFailures)
{
    const std::string path = TempDir("write") + "/out.bin";
    {
        NiFile file(path.c_str(), NiFile::WRITE_ONLY, 16);
        std::vector<char> data(40, 'w');
        // With a 16-byte buffer, 10 bytes are buffered; the next 40 do not fit, so the buffer is
        // flushed and the 40 go straight to the file, and the position is 50.
        EXPECT_EQ(file.Write(data.data(), 10), 10u);
        EXPECT_EQ(file.Write(data.data(), 40), 40u); // flush, then directly
        EXPECT_EQ(file.GetPosition(), 50u);
    }
    {
        // A buffer size of 0 writes without buffering; append mode adds "tail" after the 50 bytes
        // already there, giving 54.
        NiFile file(path.c_str(), NiFile::APPEND_ONLY, 0);
        file.WriteText("tail");
    }
    NiFile in(path.c_str(), NiFile::READ_ONLY);
    EXPECT_EQ(in.GetFileSize(), 54u);
    NiFile missing((path + ".none").c_str(), NiFile::READ_ONLY);
    // A missing file gives an object that is not good: reads return 0 and seeks leave the position
    // at 0.
    EXPECT_FALSE(missing.IsGood());
    char c;
    EXPECT_EQ(missing.Read(&c, 1), 0u);
    missing.Seek(4);
    EXPECT_EQ(missing.GetPosition(), 0u);
    EXPECT_TRUE(NiFile::Exists(path.c_str()));
    EXPECT_FALSE(NiFile::Exists((path + ".none").c_str()));
}

TEST(EngineFiles, AFailedFlushClearsTheGoodFlag)
{
    // Writes to a full device fail once the buffer is flushed; later writes
    // and seeks then do nothing.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // /dev/full opens for writing, but every write to it fails.
    NiFile file("/dev/full", NiFile::WRITE_ONLY, 8192);
    ASSERT_TRUE(file.IsGood());
    std::vector<char> data(8192, 'f');
    // 8192 bytes fill the 8192-byte buffer exactly and nothing is flushed yet, so the file still
    // reports good.
    EXPECT_EQ(file.Write(data.data(), 8192), 8192u); // fits the buffer
    EXPECT_TRUE(file.IsGood());
    // One more byte forces a flush; the device refuses it, the write returns 0 and the good flag
    // is cleared.
    EXPECT_EQ(file.Write(data.data(), 1), 0u); // the flush fails
    EXPECT_FALSE(file.IsGood());
    EXPECT_EQ(file.Write(data.data(), 1), 0u);
    const uint32_t position = file.GetPosition();
    // Once the flag is cleared, seeks are ignored too, so the position stays where it was.
    file.Seek(0, NiFile::SEEK_START_ORIGIN);
    EXPECT_EQ(file.GetPosition(), position);
}

// Set by the create hook so the test can check that GetFile went through it and received the name
// unchanged.
NiFile* g_lastHookFile = nullptr;
std::string g_hookName;

NiFile* TestCreateHook(const char* name, NiFile::OpenMode mode, uint32_t bufferSize)
{
    g_hookName = name;
    // Delegates to the default, so the hooked call still opens the real file.
    g_lastHookFile = NiFile::DefaultFileCreate(name, mode, bufferSize);
    return g_lastHookFile;
}

bool TestExistsHook(const char* name, NiFile::OpenMode)
{
    // Only this literal name reports as existing, so with the hook in place a real file reports as
    // missing.
    return std::strcmp(name, "virtual\\only.dat") == 0;
}

TEST(EngineFiles, HooksCanBeReplacedAndRestored)
{
    const std::string path = WriteBytes(TempDir("hook") + "/hooked.bin", 4);
    NiFile::SetFileCreateFunc(&TestCreateHook);
    NiFile::SetFileExistsFunc(&TestExistsHook);
    NiFile* file = NiFile::GetFile(path.c_str(), NiFile::READ_ONLY);
    EXPECT_EQ(file, g_lastHookFile);
    EXPECT_EQ(g_hookName, path);
    delete file;
    EXPECT_TRUE(NiFile::Exists("virtual\\only.dat"));
    EXPECT_FALSE(NiFile::Exists(path.c_str()));
    // Passing nullptr restores the default functions rather than leaving no hook at all.
    NiFile::SetFileCreateFunc(nullptr);
    NiFile::SetFileExistsFunc(nullptr);
    EXPECT_EQ(NiFile::GetFileCreateFunc(), &NiFile::DefaultFileCreate);
    EXPECT_TRUE(NiFile::Exists(path.c_str()));
}

TEST(EngineFiles, EnginePathsWithBackslashesOpen)
{
    const std::string dir = TempDir("native");
    WriteBytes(dir + "/a.bin", 3);
    // A drive prefix and a final backslash added to the POSIX folder path must still reach the
    // file.
    std::string enginePath = "C:" + dir + "\\a.bin";
    EXPECT_TRUE(NiFile::Exists(enginePath.c_str()));
}

TEST(EnginePaths, StandardizeSeparators)
{
    struct Case
    {
        const char* in;
        const char* out;
        bool changed;
    };
    // Forward slashes become backslashes and doubled separators collapse to one, except a leading
    // pair, which is kept as a server prefix. The return value reports whether any character
    // changed; an empty string stays empty and returns false.
    for (Case c : std::vector<Case>{{"a//b/c", "a\\b\\c", true},
                                    {"\\\\server\\share", "\\\\server\\share", false},
                                    {"//server//share", "\\\\server\\share", true},
                                    {"a\\b", "a\\b", false},
                                    {"", "", false}})
    {
        char path[64];
        std::strcpy(path, c.in);
        EXPECT_EQ(StandardizePathSeparators(path), c.changed) << c.in;
        EXPECT_STREQ(path, c.out) << c.in;
    }
}

TEST(EnginePaths, DotSegments)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // "." segments are dropped and each name followed by ".." is removed with it. Leading ".."
    // segments of a relative path stay, as does a leading ".". Going above a drive root is clamped
    // at the root, and the server and share of a "\\\\" path are never consumed. Separators are
    // standardized along the way.
    for (Case c : std::vector<Case>{{"data\\maps\\..\\chars\\.\\a", "data\\chars\\a"},
                                    {"dir\\..\\x", "x"},
                                    {"a\\b\\..", "a"},
                                    {"..\\..\\a\\b", "..\\..\\a\\b"},
                                    {".\\a\\.\\b", ".\\a\\b"},
                                    {"C:\\a\\..\\..\\b", "C:\\b"},
                                    {"\\\\srv\\share\\x\\..\\y", "\\\\srv\\share\\y"},
                                    {"a/./b//c", "a\\b\\c"}})
    {
        char path[64];
        std::strcpy(path, c.in);
        RemoveDotSegments(path);
        EXPECT_STREQ(path, c.out) << c.in;
    }
}

TEST(EnginePaths, RelativeAndAbsolute)
{
    EXPECT_TRUE(IsRelativePath("a"));
    EXPECT_TRUE(IsRelativePath("data\\x"));
    EXPECT_FALSE(IsRelativePath("\\data"));
    // A path with a drive letter, even without a separator after it, counts as not relative, and
    // so does one starting with a separator.
    EXPECT_FALSE(IsRelativePath("C:data"));
    char dest[NI_MAX_PATH];
    // "..\\b\\c.nif" against "D:\\root\\a" climbs out of "a", giving "D:\\root\\b\\c.nif"; the
    // return value is its length, 15.
    EXPECT_EQ(ConvertToAbsolutePath(dest, sizeof(dest), "..\\b\\c.nif", "D:\\root\\a"), 15u);
    EXPECT_STREQ(dest, "D:\\root\\b\\c.nif");
    // If the result does not fit the destination size, the function returns 0 and leaves an empty
    // string.
    EXPECT_EQ(ConvertToAbsolutePath(dest, 10, "toolong\\name", "D:\\root"), 0u);
    EXPECT_STREQ(dest, "");
    char cwd[NI_MAX_PATH];
    ASSERT_TRUE(GetCurrentDirectoryPath(cwd, sizeof(cwd)));
    // With no base path, the current directory is used and joined to the name with a backslash.
    ASSERT_GT(ConvertToAbsolutePath(dest, sizeof(dest), "x.txt", nullptr), 0u);
    EXPECT_EQ(std::string(dest), std::string(cwd) + "\\x.txt");
}

TEST(EnginePaths, SplitAndCompose)
{
    NiPathParts parts("C:\\data\\maps\\scene.nif");
    EXPECT_STREQ(parts.m_acDrive, "C:");
    // The folder part keeps its leading and trailing separators, and the extension keeps its dot.
    EXPECT_STREQ(parts.m_acDir, "\\data\\maps\\");
    EXPECT_STREQ(parts.m_acFname, "scene");
    EXPECT_STREQ(parts.m_acExt, ".nif");
    char out[64];
    ASSERT_TRUE(parts.ComposePath(out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\data\\maps\\scene.nif");
    std::strcpy(parts.m_acDir, "\\data");
    std::strcpy(parts.m_acSubDir, "sub");
    std::strcpy(parts.m_acExt, "dds");
    // ComposePath adds the missing separator after "\\data", inserts the subfolder, and adds the
    // dot before "dds".
    ASSERT_TRUE(parts.ComposePath(out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\data\\sub\\scene.dds");
    std::strcpy(out, "untouched");
    // When the result would not fit, ComposePath returns false without writing into the buffer.
    EXPECT_FALSE(parts.ComposePath(out, 10));
    EXPECT_STREQ(out, "untouched");
}

TEST(EnginePaths, SearchPathCandidates)
{
    NiFileSearchPath search;
    search.SetFilePath("textures/wall.dds");
    search.SetReferencePath("data\\maps\\scene.nif");
    std::vector<std::string> candidates;
    char out[NI_MAX_PATH];
    while (search.GetNextSearchPath(out, sizeof(out)))
        candidates.push_back(out);
    // Candidates come in a fixed order: the file path as given but with standardized separators,
    // then the bare file name, then each of those two joined to the reference file's folder.
    EXPECT_EQ(candidates,
              (std::vector<std::string>{"textures\\wall.dds", "wall.dds",
                                        "data\\maps\\textures\\wall.dds", "data\\maps\\wall.dds"}));
    search.Reset();
    ASSERT_TRUE(search.GetNextSearchPath(out, sizeof(out)));
    EXPECT_STREQ(out, "textures\\wall.dds");
    // A reference path without a file name must end with a separator.
    search.SetReferencePath("data\\maps");
    // With no trailing separator, "maps" is taken as the file name, so only "data\\" remains as
    // the reference folder.
    EXPECT_STREQ(search.GetReferencePath(), "data\\");
}

TEST(EnginePaths, CreateDirectoryPathMakesOnlyTheMissingTail)
{
    const std::string root = TempDir("mkdir");
    const std::string existing = root + "/have";
    mkdir(existing.c_str(), 0777);
    // The target mixes a POSIX root with backslash separators; only "new" and "deeper" are
    // missing.
    const std::string target = root + "\\have\\new\\deeper";
    EXPECT_TRUE(CreateDirectoryPath(target.c_str()));
    EXPECT_TRUE(IsDirectory(root + "/have/new/deeper"));
    // Calling again on a path that already exists succeeds without doing anything.
    EXPECT_TRUE(CreateDirectoryPath(target.c_str())); // exists already
    EXPECT_TRUE(NiFile::DirectoryExists(target.c_str()));
    // A prefix that is a file cannot become a directory.
    WriteBytes(root + "/plain", 1);
    // A prefix that is a plain file stops the walk, and the call returns false.
    EXPECT_FALSE(CreateDirectoryPath((root + "/plain/sub").c_str()));
    // A 300-character name is rejected as a whole.
    EXPECT_FALSE(CreateDirectoryPath(std::string(300, 'a').c_str()));
}

TEST(EnginePaths, FoldersGoThroughTheSystemCalls)
{
    const std::string root = TempDir("folders");
    mkdir((root + "/Common").c_str(), 0777);
    // Folder names match without regard to case: the existing folder is
    // used, not made again in another case.
    EXPECT_TRUE(CreateDirectoryPath((root + "\\COMMON\\Shaders\\Win32").c_str()));
    EXPECT_TRUE(IsDirectory(root + "/Common/Shaders/Win32"));
    EXPECT_FALSE(IsDirectory(root + "/COMMON"));
    EXPECT_TRUE(NiFile::DirectoryExists((root + "\\common\\SHADERS").c_str()));
    EXPECT_FALSE(NiFile::DirectoryExists((root + "\\common\\none").c_str()));
    // A refused creation of a missing prefix fails the whole path.
    win32::test::FailNext("CreateDirectoryA", win32::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateDirectoryPath((root + "\\Common\\Other\\Deeper").c_str()));
    EXPECT_FALSE(IsDirectory(root + "/Common/Other"));
    // Clearing the injected failures keeps them from reaching later tests.
    win32::test::ClearFailures();
}

} // namespace
