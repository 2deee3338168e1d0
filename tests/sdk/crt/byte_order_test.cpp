/*
 * Checks the little-endian helpers and the data-name check. Integers of 16, 32 and 64 bits and a
 * float are appended to a byte vector and read back from raw pointers. A bounds-checked reader
 * stays failed once a read would run past its end. A data file name must stay inside its folder.
 */
#include "sdk/crt/byte_order.h"
#include "sdk/crt/data_name.h"

#include <gtest/gtest.h>

TEST(ByteOrder, ReadsAndWritesLittleEndianWhateverTheHost)
{
    std::vector<uint8_t> out;
    crt::AppendLe16(out, 0xBEEF);
    crt::AppendLe32(out, 0x12345678u);
    crt::AppendLe64(out, 0x0102030405060708ull);
    crt::AppendLeF32(out, -1.5f);
    // Each value is laid out low byte first; -1.5f is the IEEE 754 single 0xBFC00000, so its four
    // bytes end the vector as 00 00 C0 BF.
    const std::vector<uint8_t> expect = {0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06,
                                         0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0xBF};
    EXPECT_EQ(out, expect);
    EXPECT_EQ(crt::ReadLe16(out.data()), 0xBEEF);
    // The same two bytes read as signed give 0xBEEF minus 65536, a negative number.
    EXPECT_EQ(crt::ReadLeI16(out.data()), static_cast<int16_t>(0xBEEF));
    EXPECT_EQ(crt::ReadLe32(out.data() + 2), 0x12345678u);
    EXPECT_EQ(crt::ReadLe64(out.data() + 6), 0x0102030405060708ull);
    EXPECT_EQ(crt::ReadLeF32(out.data() + 14), -1.5f);
}

TEST(ByteOrder, ReaderStopsAtTheEndAndRemembersIt)
{
    const uint8_t bytes[] = {1, 0, 0, 0, 0xFF, 0x7F, 9};
    crt::LeReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.I16(), 0x7FFF);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.U32(), 0u); // only one byte left: nothing is read
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Remaining(), 1u);
    uint8_t two[2] = {5, 5};
    EXPECT_FALSE(r.Bytes(two, 2));
    // The failed Bytes call cleared the destination instead of leaving the 5 that was there.
    EXPECT_EQ(two[0], 0);
    // A null buffer counts as empty whatever length is passed, so the first read fails and returns
    // 0.
    crt::LeReader none(nullptr, 10);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.U8(), 0);
    EXPECT_FALSE(none.Ok());
}

// Absolute paths, drive letters, any colon and a '..' component under either separator are
// refused. Dots inside a name, '.' components and the empty name pass.
TEST(DataName, StaysInsideItsFolder)
{
    struct Case
    {
        const char* name;
        bool safe;
    } cases[] = {
        {"data/map01.nif", true},
        {"a..b/c.txt", true},
        {".hidden/x", true},
        {"", true},
        {"/etc/passwd", false},
        {"\\win\\x", false},
        {"C:\\x", false},
        {"a/../b", false},
        {"..", false},
        {"a\\..", false},
        {"x:stream", false},
        {"a/./b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crt::IsSafeDataName(c.name), c.safe) << c.name;
}
