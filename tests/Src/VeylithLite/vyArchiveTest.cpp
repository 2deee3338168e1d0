// ".bra" archives: lookups, whole-file loads, streaming reads, and archives
// whose directory or blocks do not hold together.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "Src/VeylithLite/vyArchive.h"
#include "Src/VeylithLite/vyInflate.h"
#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/support/BraWriter.h"

using vytest::Bytes;

namespace
{

// Each test gets a temp folder named after it; mounts is declared after fs, so every mount is
// destroyed before the file system it was opened on.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            vytest::MakeTempFolder(std::string("archive-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        vytest::WriteFile(path, bytes);
        return path;
    }

    // Mounts the archive bytes on a fresh file system.
    vyPathPda* MountBytes(const Bytes& bytes, const char* inner = nullptr)
    {
        // Every call overwrites the same Test.bra; earlier mounts stay in the list until the
        // fixture ends or a test clears it.
        const std::string path = Write("Test.bra", bytes);
        auto* pda = new vyPathPda(fs, path.c_str(), inner);
        mounts.emplace_back(pda);
        return pda;
    }

    Bytes LoadAll(vyPathPda* pda, const char* name)
    {
        // Sized from the directory's unpacked size, so Load must report exactly that many bytes.
        Bytes out(pda->GetSize(name));
        EXPECT_EQ(pda->Load(name, out.data(), 0), static_cast<int64_t>(out.size()));
        return out;
    }

    std::string folder;
    vyFileSystem fs;
    std::vector<std::unique_ptr<vyPathPda>> mounts;
};

TEST_F(ArchiveTest, FindsNamesWithoutRegardToCaseOrSeparator)
{
    const Bytes model = vytest::MakeTestData(70000, 1);
    const Bytes text = vytest::MakeTestData(300, 2);
    vytest::BraWriter w;
    w.AddDeflate("Chara\\Model\\x.nif", model).AddStored("Readme.txt", text);
    // A name stored with "/" is found like the others, by either separator.
    w.AddStored("Chara/Motion/walk.kf", text);
    vyPathPda* pda = MountBytes(w.Build());
    // Find returns the record's stored name, upper case with "\\" separators, whatever spelling
    // added it.
    EXPECT_STREQ(pda->Find("chara/motion/WALK.kf")->name, "CHARA\\MOTION\\WALK.KF");
    EXPECT_EQ(LoadAll(pda, "Chara\\Motion\\walk.kf"), text);
    EXPECT_TRUE(pda->Exists("Chara/Model/x.nif"));
    EXPECT_TRUE(pda->Exists("CHARA\\MODEL\\X.NIF"));
    EXPECT_TRUE(pda->Exists("readme.TXT"));
    // Only whole paths match: neither a folder prefix nor a bare file name is an entry.
    EXPECT_FALSE(pda->Exists("Chara/Model"));
    EXPECT_FALSE(pda->Exists("x.nif"));
    EXPECT_STREQ(pda->Find("chara/model/x.nif")->name, "CHARA\\MODEL\\X.NIF");
    EXPECT_EQ(pda->GetSize("chara/model/x.nif"), model.size());
    EXPECT_EQ(pda->GetSize("missing"), 0u);
    // A missing name gives -1 without touching the null buffer.
    EXPECT_EQ(pda->Load("missing", nullptr, 0), -1);
    EXPECT_EQ(LoadAll(pda, "Chara/Model/x.nif"), model);
    EXPECT_EQ(LoadAll(pda, "readme.txt"), text);
}

TEST_F(ArchiveTest, InnerFolderServesNamesBelowIt)
{
    vytest::BraWriter w;
    w.AddStored("Sound\\soundDb", Bytes{1, 2, 3}).AddStored("soundDb", Bytes{9});
    // With inner folder "SOUND", "soundDb" resolves to SOUND\SOUNDDB, not to the top-level entry
    // of the same name.
    vyPathPda* pda = MountBytes(w.Build(), "SOUND");
    EXPECT_STREQ(pda->Find("soundDb")->name, "SOUND\\SOUNDDB");
    EXPECT_EQ(LoadAll(pda, "soundDb"), (Bytes{1, 2, 3}));
}

TEST_F(ArchiveTest, BinarySearchFindsEveryOneOfManyEntries)
{
    vytest::BraWriter w;
    // 37 and 700 share no factor, so (i * 37) % 700 hits each of 0..699 once: i = 1 adds dir37, i
    // = 19 adds dir3 (703 % 700).
    for (int i = 0; i < 700; ++i)
    {
        // File order differs from sorted order.
        w.AddStored("dir" + std::to_string((i * 37) % 700) + "\\f.bin",
                    Bytes{static_cast<uint8_t>(i)});
    }
    vyPathPda* pda = MountBytes(w.Build());
    ASSERT_EQ(pda->GetRecordCount(), 700u);
    for (size_t i = 1; i < pda->GetRecordCount(); ++i)
    {
        // Strictly increasing names show the records are sorted with no duplicates.
        EXPECT_LT(std::strcmp(pda->GetRecord(i - 1).name, pda->GetRecord(i).name), 0);
    }
    for (int i = 0; i < 700; ++i)
    {
        const std::string name = "dir" + std::to_string((i * 37) % 700) + "/f.bin";
        ASSERT_TRUE(pda->Exists(name.c_str())) << name;
        // Each name must load the byte added with it; the uint8_t cast wraps values above 255.
        EXPECT_EQ(LoadAll(pda, name.c_str()), Bytes{static_cast<uint8_t>(i)});
    }
    // The modulus never yields 700, and the empty name matches nothing.
    EXPECT_FALSE(pda->Exists("dir700/f.bin"));
    EXPECT_FALSE(pda->Exists(""));
}

TEST_F(ArchiveTest, NamesEqualAfterUpperCasingStopTheProgram)
{
    vytest::BraWriter w;
    w.AddStored("data\\a.txt", Bytes{1}).AddStored("DATA\\A.TXT", Bytes{2});
    const std::string path = Write("Case.bra", w.Build());
    // Names that differ only in case collide once upper-cased, and the mount itself raises the
    // fatal error.
    EXPECT_EQ(FatalText([&] { vyPathPda pda(fs, path.c_str(), nullptr); }),
              "Duplicat value in sort");
    // The same after turning "/" into "\\".
    vytest::BraWriter s;
    s.AddStored("data\\a.txt", Bytes{1}).AddStored("data/a.txt", Bytes{2});
    const std::string slashed = Write("Slash.bra", s.Build());
    EXPECT_EQ(FatalText([&] { vyPathPda pda(fs, slashed.c_str(), nullptr); }),
              "Duplicat value in sort");
}

TEST_F(ArchiveTest, EmptyArchivesHoldNothing)
{
    const Bytes noFiles = vytest::BraWriter().Build();       // directory offset 0
    const Bytes countZero = vytest::BraWriter().Build(true); // directory at the end, 0 entries
    // No files (directory offset 0), a zero-count directory, and an empty file all mount with no
    // records; only the zero-count archive yields a duplicate handle.
    for (const Bytes& bytes : {noFiles, countZero, Bytes{}})
    {
        vyPathPda* pda = MountBytes(bytes);
        EXPECT_EQ(pda->GetRecordCount(), 0u);
        EXPECT_FALSE(pda->Exists("anything"));
        EXPECT_EQ(pda->Load("anything", nullptr, 0), -1);
        std::unique_ptr<vyFileHandle> copy(pda->DuplicateArchive());
        EXPECT_EQ(copy == nullptr, bytes != countZero);
        // Drops the mount before the next case rewrites Test.bra.
        mounts.clear();
    }
}

TEST_F(ArchiveTest, UnknownMethodsAndMethod255)
{
    vytest::BraWriter w;
    // Method 3 is unpacked, method 255 is not, and the last record has dataPresent 0.
    w.AddRaw("three", 3, 10, Bytes(10, 7))
        .AddRaw("threeEmpty", 3, 0, Bytes{})
        .AddRaw("nothing", 255, 40, Bytes(5, 1))
        .AddRaw("absent", 6, 12, Bytes(3, 0), /*dataPresent=*/0);
    vyPathPda* pda = MountBytes(w.Build());
    Bytes buffer(64, 0xCC);
    EXPECT_EQ(FatalText([&] { pda->Load("three", buffer.data(), 0); }), "Bad decompression size");
    EXPECT_EQ(pda->Load("threeEmpty", buffer.data(), 0), 0);
    EXPECT_EQ(pda->Load("nothing", buffer.data(), 0), 40) << "the record's size, nothing unpacked";
    EXPECT_EQ(pda->Load("absent", buffer.data(), 0), 12);
    // None of the four loads, the fatal one included, wrote into the buffer.
    EXPECT_EQ(buffer, Bytes(64, 0xCC));
}

TEST_F(ArchiveTest, WrongVersionStops)
{
    Bytes bytes = vytest::BraWriter().AddStored("a", Bytes{1}).Build();
    // Rewrites the header's version field at offset 4; the message names the archive's path.
    vytest::PutU32(bytes, 4, 3);
    const std::string path = Write("Old.bra", bytes);
    EXPECT_EQ(FatalText([&] { vyPathPda pda(fs, path.c_str(), nullptr); }),
              "Invalid file version (" + path + "), please recreate");
}

// A directory that lies in one field; every one must stop the mount with a
// message naming the archive, never read outside the file.
TEST_F(ArchiveTest, LyingDirectoriesStopWithTheArchiveName)
{
    vytest::BraWriter w;
    w.AddStored("first.bin", vytest::MakeTestData(100))
        .AddDeflate("second.bin", vytest::MakeTestData(5000));
    const Bytes good = w.Build();
    const uint32_t dir = w.directoryOffset();
    const uint32_t e0 = w.entryOffsets()[0];
    const uint32_t e1 = w.entryOffsets()[1];
    struct Lie
    {
        const char* label;
        std::function<void(Bytes&)> apply;
    };
    // Header fields at 8 and 12 hold the directory offset and count; entry fields at +8, +16 and
    // +20 hold block length, name length and block offset, and the name starts at +24.
    const Lie lies[] = {
        {"count past the directory", [&](Bytes& b) { vytest::PutU32(b, 12, 3); }},
        {"huge count", [&](Bytes& b) { vytest::PutU32(b, 12, 0xFFFFFFFF); }},
        {"directory past the end",
         [&](Bytes& b) { vytest::PutU32(b, 8, static_cast<uint32_t>(b.size()) + 1); }},
        {"directory inside the header", [&](Bytes& b) { vytest::PutU32(b, 8, 4); }},
        {"name of 96 bytes", [&](Bytes& b) { vytest::PutU32(b, e0 + 16, 96); }},
        {"name past the directory", [&](Bytes& b) { vytest::PutU32(b, e1 + 16, 90); }},
        {"huge name length", [&](Bytes& b) { vytest::PutU32(b, e1 + 16, 0xFFFFFFF0); }},
        {"block past the directory", [&](Bytes& b) { vytest::PutU32(b, e0 + 20, dir - 20); }},
        {"block offset in the header", [&](Bytes& b) { vytest::PutU32(b, e0 + 20, 2); }},
        {"block length wraps", [&](Bytes& b) { vytest::PutU32(b, e1 + 8, 0xFFFFFFF0); }},
        {"block shorter than its head", [&](Bytes& b) { vytest::PutU32(b, e0 + 8, 15); }},
        {"zero byte in a name", [&](Bytes& b) { b[e0 + 24 + 2] = 0; }},
        {"truncated directory", [&](Bytes& b) { b.erase(b.end() - 3, b.end()); }},
        {"truncated header", [&](Bytes& b) { b.erase(b.begin() + 10, b.end()); }},
    };
    for (const Lie& lie : lies)
    {
        // Each lie is applied to a fresh copy of the good archive, so only one field is wrong at a
        // time.
        Bytes bytes = good;
        lie.apply(bytes);
        const std::string path = Write("Lie.bra", bytes);
        const std::string text = FatalText([&] { vyPathPda pda(fs, path.c_str(), nullptr); });
        // rfind with start 0 is a prefix test: the text must begin with the damage message and
        // path.
        EXPECT_EQ(text.rfind("Damaged archive (" + path + "): ", 0), 0u)
            << lie.label << ": " << text;
    }
    // After all fourteen refused mounts no file handle stays open.
    EXPECT_EQ(fs.GetOpenHandleCount(), 0) << "a refused archive is closed";
}

TEST_F(ArchiveTest, LyingBlockHeadsNeverOverrunTheCallersBuffer)
{
    const Bytes content = vytest::MakeTestData(1000, 4);
    vytest::BraWriter w;
    w.AddStored("big.bin", content).AddDeflate("zip.bin", content);
    Bytes bytes = w.Build();
    // The block heads claim 5,000 bytes while the directory says 1,000.
    vytest::PutU32(bytes, w.blockOffsets()[0], 5000);
    vytest::PutU32(bytes, w.blockOffsets()[1], 5000);
    vyPathPda* pda = MountBytes(bytes);
    for (const char* name : {"big.bin", "zip.bin"})
    {
        Bytes buffer(1000 + 64, 0xAB);
        EXPECT_EQ(FatalText([&] { pda->Load(name, buffer.data(), 0); }), "Bad decompression size")
            << name;
        // The first 1,000 bytes are still unpacked, and the 64 guard bytes after them stay 0xAB,
        // so nothing lands past the directory's size.
        EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << name;
        EXPECT_EQ(Bytes(buffer.begin() + 1000, buffer.end()), Bytes(64, 0xAB)) << name;
    }
    // Heads that claim fewer bytes than the directory: the answer would be the
    // directory's size over a buffer only partly filled.
    vytest::PutU32(bytes, w.blockOffsets()[0], 10);
    vytest::PutU32(bytes, w.blockOffsets()[1], 10);
    // A fresh mount reads the edited bytes; the earlier mount stays in the list.
    pda = MountBytes(bytes);
    for (const char* name : {"big.bin", "zip.bin"})
    {
        Bytes buffer(1000, 0xAB);
        EXPECT_EQ(FatalText([&] { pda->Load(name, buffer.data(), 0); }), "Bad decompression size")
            << name;
    }
}

TEST_F(ArchiveTest, CorruptDeflateBlockIsABadDecompressionSize)
{
    const Bytes content = vytest::MakeTestData(40000, 5);
    vytest::BraWriter w;
    w.AddDeflate("broken.bin", content);
    // Halving the deflate data before Build leaves a stream that ends early, reported as a size
    // error rather than another message.
    w.entries()[0].data.resize(w.entries()[0].data.size() / 2);
    vyPathPda* pda = MountBytes(w.Build());
    Bytes buffer(content.size());
    EXPECT_EQ(FatalText([&] { pda->Load("broken.bin", buffer.data(), 0); }),
              "Bad decompression size");
}

TEST_F(ArchiveTest, StreamingHandlesReadThroughTheirOwnCopyOfTheArchive)
{
    const Bytes a = vytest::MakeTestData(150000, 6);
    const Bytes b = vytest::MakeTestData(9000, 8);
    vytest::BraWriter w;
    w.AddDeflate("a.bin", a, 9, Z_DEFAULT_STRATEGY, 20000).AddStored("b.bin", b);
    vyPathPda* pda = MountBytes(w.Build());

    vyFileHandleZip za, zb;
    // Lookup ignores case here too, and a missing name fails the open.
    ASSERT_TRUE(za.OpenInArchive(pda, "A.BIN"));
    ASSERT_TRUE(zb.OpenInArchive(pda, "b.bin"));
    EXPECT_FALSE(vyFileHandleZip().OpenInArchive(pda, "c.bin"));
    EXPECT_EQ(za.GetSize(), static_cast<int64_t>(a.size()));
    // Interleaved reads of two files.
    Bytes outA, outB;
    uint8_t buffer[777];
    // a takes 193 full reads of 777 (149,961 bytes), one of 39, then 0; b takes 90 reads of 100,
    // so the loop ends on the 195th turn.
    for (;;)
    {
        const uint32_t ga = za.ReadSome(buffer, sizeof(buffer));
        outA.insert(outA.end(), buffer, buffer + ga);
        const uint32_t gb = zb.ReadSome(buffer, 100);
        outB.insert(outB.end(), buffer, buffer + gb);
        if (ga == 0 && gb == 0)
            break;
    }
    EXPECT_EQ(outA, a);
    EXPECT_EQ(outB, b);
    // Only za's error flag is checked after both reach their ends.
    EXPECT_FALSE(za.HasError());
    // Back to the middle of the stored file and of the deflate one.
    zb.Seek(4000, VY_SEEK_SET);
    ASSERT_EQ(zb.ReadSome(buffer, 10), 10u);
    EXPECT_EQ(0, std::memcmp(buffer, b.data() + 4000, 10));
    za.Seek(70000, VY_SEEK_SET);
    ASSERT_EQ(za.ReadSome(buffer, 500), 500u);
    EXPECT_EQ(0, std::memcmp(buffer, a.data() + 70000, 500));
}

TEST(ArchiveDirectory, ParsesWhatTheWriterBuilds)
{
    vytest::BraWriter w;
    w.AddStored("b", Bytes{1, 2}).AddStored("a\\x", Bytes{3});
    const Bytes bytes = w.Build();
    std::vector<vyArchiveRecord> records;
    std::string error;
    // The directory is parsed straight from the built bytes, given its start, its length and the
    // whole file's size.
    ASSERT_TRUE(vyParseArchiveDirectory(bytes.data(), bytes.data() + w.directoryOffset(),
                                        bytes.size() - w.directoryOffset(), bytes.size(), records,
                                        error))
        << error;
    ASSERT_EQ(records.size(), 2u);
    // "a\x" was added second yet comes first, upper-cased, so its block offset is the writer's
    // second one.
    EXPECT_STREQ(records[0].name, "A\\X");
    EXPECT_EQ(records[0].unpackedSize, 1u);
    // storedLength counts the block's head as well as its single byte of data.
    EXPECT_EQ(records[0].storedLength, 17u);
    EXPECT_EQ(records[0].blockOffset, w.blockOffsets()[1]);
    EXPECT_STREQ(records[1].name, "B");
}

} // namespace
