/*
 * Tests the save-file writer and reader on real files in a per-test temporary folder. The writer
 * is expected to store the payload followed by a 4-byte little-endian sum of its 32-bit words,
 * going through a ".tmp" file that must not remain afterwards. The reader accepts a file of
 * exactly the payload size, or the payload size plus a matching checksum. Both calls share a
 * global save operation and status: after any call the operation is back to idle, and a failure
 * sets the status to failed. Write failures are injected into the win32 file layer one function at
 * a time with win32::test::FailNext.
 */
#include "app/gamedata/SaveFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "sdk/crt/u16.h"
#include "sdk/win32/win32_files.h"

namespace
{
namespace fs = std::filesystem;

// Reads the whole file. A missing file gives an empty vector, because the failed stream yields no
// characters.
std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and writes, so each reader case replaces the previous file completely.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A payload of the slot size whose words differ, so that a checksum sees
// every byte.
std::vector<uint8_t> Payload(uint8_t seed)
{
    std::vector<uint8_t> p(gsr::kSavePayloadSize);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 11));
    return p;
}

// The checksum worked out independently: words added in 64 bits, kept mod 2^32.
uint32_t IndependentSum(const std::vector<uint8_t>& p)
{
    // The sum is accumulated in 64 bits and then cut to 32, which equals wrapping addition mod
    // 2^32. The loop skips any trailing bytes that do not fill a word.
    uint64_t sum = 0;
    for (size_t i = 0; i + 3 < p.size(); i += 4)
        sum += p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (uint64_t{p[i + 3]} << 24);
    return static_cast<uint32_t>(sum);
}

class SaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name includes the process id and the test name, so parallel runs and separate
        // tests never share files. remove_all clears leftovers from an earlier run.
        folder = fs::temp_directory_path() /
                 ("save_file_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "Morvane3_01.SAV";
        // The save functions take UTF-16 paths, so the UTF-8 path is converted once here.
        path = crt::Utf8ToU16(file.string());
        // Clears injected failures and the global operation and status, so each test starts with
        // the same state.
        win32::test::ClearFailures();
        SetSaveOperation(SAVE_OP_IDLE);
        SetSaveStatus(0);
    }
    void TearDown() override
    {
        win32::test::ClearFailures();
        // The error_code overload keeps a cleanup failure from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    fs::path file;
    std::u16string path;
};
} // namespace

TEST_F(SaveFileTest, WrittenFileHoldsPayloadAndChecksumAndReadsBack)
{
    const std::vector<uint8_t> payload = Payload(3);
    SetSaveOperation(SAVE_OP_SAVE_LIST);
    SetSaveStatus(SAVE_STATUS_DONE);
    ASSERT_TRUE(WriteSaveFile(path.c_str(), payload.data(), static_cast<uint32_t>(payload.size())));
    EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_DONE) << "a good write leaves the status";

    const std::vector<uint8_t> bytes = ReadBytes(file);
    // The file is expected to be 366280 payload bytes followed by a 4-byte checksum.
    ASSERT_EQ(bytes.size(), 366284u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin()));
    const uint32_t stored = bytes[366280] | (bytes[366281] << 8) | (bytes[366282] << 16) |
                            (uint32_t{bytes[366283]} << 24);
    EXPECT_EQ(stored, IndependentSum(payload));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    std::vector<uint8_t> back(payload.size());
    win32::SYSTEMTIME time{};
    ASSERT_TRUE(ReadSaveFile(path.c_str(), back.data(), static_cast<uint32_t>(back.size()), &time));
    EXPECT_EQ(back, payload);
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_DONE);
    // The time argument is expected to be filled with a present-day year.
    EXPECT_GE(time.wYear, 2020);
}

TEST_F(SaveFileTest, ReaderAcceptsOnlyTheTwoSizesAndAGoodChecksum)
{
    const std::vector<uint8_t> payload = Payload(9);
    ASSERT_TRUE(WriteSaveFile(path.c_str(), payload.data(), static_cast<uint32_t>(payload.size())));
    const std::vector<uint8_t> good = ReadBytes(file);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<Case> cases;
    // A file of exactly the payload size, with no checksum, is accepted.
    cases.push_back({"payload without checksum", payload, true});
    // Flips one bit at the first byte, a middle byte, the last payload byte and the last checksum
    // byte. Each flip must break the checksum match.
    for (size_t at : {size_t{0}, size_t{183}, size_t{366279}, size_t{366283}})
    {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x40;
        cases.push_back({"one corrupted byte", b, false});
    }
    cases.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), false});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"one byte long", longer, false});
    cases.push_back({"empty", {}, false});

    for (const Case& c : cases)
    {
        WriteBytes(file, c.bytes);
        // The buffer is prefilled with 0xEE so that stale data cannot pass for a read result.
        std::vector<uint8_t> back(payload.size(), 0xEE);
        // The operation is set before each read so that its reset to idle is observed for every
        // case.
        SetSaveOperation(SAVE_OP_LOAD_LIST);
        EXPECT_EQ(
            ReadSaveFile(path.c_str(), back.data(), static_cast<uint32_t>(back.size()), nullptr),
            c.accepted)
            << c.what;
        EXPECT_EQ(GetSaveStatus(), c.accepted ? SAVE_STATUS_DONE : SAVE_STATUS_FAILED) << c.what;
        EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
    }

    // A missing file must fail the same way as a bad one, and SaveFileExists must agree.
    fs::remove(file);
    std::vector<uint8_t> back(payload.size());
    EXPECT_FALSE(
        ReadSaveFile(path.c_str(), back.data(), static_cast<uint32_t>(back.size()), nullptr));
    EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_FAILED);
    EXPECT_FALSE(SaveFileExists(path.c_str()));
}

TEST_F(SaveFileTest, AWriteThatFailsAtAnyStepLeavesThePreviousFileWhole)
{
    const std::vector<uint8_t> before = Payload(1);
    ASSERT_TRUE(WriteSaveFile(path.c_str(), before.data(), static_cast<uint32_t>(before.size())));
    const std::vector<uint8_t> previous = ReadBytes(file);
    const std::vector<uint8_t> after = Payload(2);

    // Each function in the write path fails once in turn. Whichever step fails, the earlier save
    // must stay byte for byte and no temporary file may remain.
    for (const char* function : {"CreateFileW", "WriteFile", "FlushFileBuffers", "MoveFileExW"})
    {
        win32::test::ClearFailures();
        // Status and operation are reset first, so the failed and idle values seen afterwards come
        // from this write.
        SetSaveStatus(SAVE_STATUS_DONE);
        SetSaveOperation(SAVE_OP_SAVE_LIST);
        win32::test::FailNext(function, win32::ERROR_WRITE_FAULT);
        EXPECT_FALSE(WriteSaveFile(path.c_str(), after.data(), static_cast<uint32_t>(after.size())))
            << function;
        EXPECT_EQ(GetSaveStatus(), SAVE_STATUS_FAILED) << function;
        EXPECT_EQ(GetSaveOperation(), SAVE_OP_IDLE);
        EXPECT_EQ(ReadBytes(file), previous) << function << " changed the previous save";
        EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << function;
    }
}
