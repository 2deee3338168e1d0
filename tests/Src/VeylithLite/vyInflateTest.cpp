// The deflate decoder against zlib's raw streams, read whole, in pieces and
// with seeks, and on malformed streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "Src/VeylithLite/vyInflate.h"
#include "tests/support/BraWriter.h"

using vytest::Bytes;

namespace
{

// A stored block in memory: head {unpacked size, data present, 0, method}
// and the stream.
Bytes MakeBlock(const Bytes& stream, uint32_t unpackedSize, uint8_t method = 6)
{
    Bytes block(16, 0);
    vytest::PutU32(block, 0, unpackedSize);
    vytest::PutU32(block, 4, 1);
    block[12] = method;
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

// Reads the whole file in pieces of `piece` bytes.
Bytes ReadInPieces(vyFileHandleZip& zip, size_t piece)
{
    Bytes out;
    Bytes buffer(piece);
    for (;;)
    {
        const uint32_t got = zip.ReadSome(buffer.data(), static_cast<uint32_t>(piece));
        if (got == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

struct StreamCase
{
    const char* label;
    int level;
    int strategy;
    size_t flushEvery;
    size_t size;
    bool repetitive;
};

Bytes CaseData(const StreamCase& c)
{
    if (!c.repetitive)
        return vytest::MakeTestData(c.size, 7);
    // Long runs and long matches that reach across the window's end.
    Bytes data(c.size);
    for (size_t i = 0; i < c.size; ++i)
        data[i] = static_cast<uint8_t>((i / 300) % 3 == 0 ? 'a' : i % 251);
    return data;
}

const StreamCase kCases[] = {
    {"level0", 0, Z_DEFAULT_STRATEGY, 0, 200000, false},
    {"level1", 1, Z_DEFAULT_STRATEGY, 0, 300000, false},
    {"level9", 9, Z_DEFAULT_STRATEGY, 0, 300000, false},
    {"fixed", 9, Z_FIXED, 0, 150000, false},
    {"huffmanOnly", 6, Z_HUFFMAN_ONLY, 0, 100000, false},
    {"rle", 6, Z_RLE, 0, 100000, true},
    {"fullFlush", 6, Z_DEFAULT_STRATEGY, 10000, 120000, false},
    {"fullFlushStored", 0, Z_DEFAULT_STRATEGY, 7000, 60000, false},
    {"repetitive", 9, Z_DEFAULT_STRATEGY, 0, 250000, true},
    {"tiny", 9, Z_DEFAULT_STRATEGY, 0, 1, false},
    {"empty", 9, Z_DEFAULT_STRATEGY, 0, 0, false},
};

class InflateStreams : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(InflateStreams, WholeAndPiecewiseReadsMatchZlib)
{
    const StreamCase& c = GetParam();
    const Bytes data = CaseData(c);
    const Bytes stream = vytest::DeflateRaw(data, c.level, c.strategy, c.flushEvery);
    ASSERT_EQ(vytest::InflateRaw(stream, data.size()), data); // the oracle agrees
    const Bytes block = MakeBlock(stream, static_cast<uint32_t>(data.size()));

    for (size_t piece : {size_t{1}, size_t{4096}, size_t{100000}, data.size() + 1})
    {
        if (piece == 1 && data.size() > 130000)
            continue; // keeps the run short
        vyFileHandleZip zip;
        ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(zip.GetSize(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(ReadInPieces(zip, piece), data) << c.label << " piece " << piece;
        EXPECT_FALSE(zip.HasError()) << zip.GetError();
        uint8_t spare;
        EXPECT_EQ(zip.ReadSome(&spare, 1), 0u) << "reading at the end gives nothing";
    }
}

TEST_P(InflateStreams, SeeksForwardAndBack)
{
    const StreamCase& c = GetParam();
    if (c.size < 1000)
        return;
    const Bytes data = CaseData(c);
    const Bytes block = MakeBlock(vytest::DeflateRaw(data, c.level, c.strategy, c.flushEvery),
                                  static_cast<uint32_t>(data.size()));
    vyFileHandleZip zip;
    ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
    const uint32_t half = static_cast<uint32_t>(data.size() / 2);
    Bytes first(half);
    ASSERT_EQ(zip.ReadSome(first.data(), half), half);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));

    // Back to the start: the same bytes again.
    EXPECT_EQ(zip.Seek(0, VY_SEEK_SET), 0);
    Bytes again(half);
    ASSERT_EQ(zip.ReadSome(again.data(), half), half);
    EXPECT_EQ(again, first);

    // Forward by 50,000 (clamped to the file) from a fresh handle and from
    // the current position.
    for (int64_t from : {int64_t{0}, int64_t{half}})
    {
        vyFileHandleZip other;
        ASSERT_TRUE(other.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
        other.Seek(from, VY_SEEK_SET);
        const int64_t target = std::min<int64_t>(from + 50000, static_cast<int64_t>(data.size()));
        EXPECT_EQ(other.Seek(50000, VY_SEEK_CUR), target);
        uint8_t buffer[100];
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(100, data.size() - target));
        ASSERT_EQ(other.ReadSome(buffer, 100), want);
        EXPECT_EQ(0, std::memcmp(buffer, data.data() + target, want));
    }

    // Back from the end: origin 2 counts back from the unpacked size.
    EXPECT_EQ(zip.Seek(10, VY_SEEK_END), static_cast<int64_t>(data.size()) - 10);
    uint8_t tail[10];
    ASSERT_EQ(zip.ReadSome(tail, 10), 10u);
    EXPECT_EQ(0, std::memcmp(tail, data.data() + data.size() - 10, 10));
    EXPECT_EQ(zip.Seek(-5, VY_SEEK_SET), 0) << "clamped to the start";
    EXPECT_EQ(zip.Seek(1, VY_SEEK_END + 0) + 1, static_cast<int64_t>(data.size()));
}

INSTANTIATE_TEST_SUITE_P(Zlib, InflateStreams, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Inflate, BackReferenceIntoAnEarlierStoredBlock)
{
    // The first half goes out stored (level 0); the second half repeats it at
    // level 9, so its matches copy bytes of the stored block.
    const Bytes part = vytest::MakeTestData(20000, 3);
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes stream(100000);
    zs.next_out = stream.data();
    zs.avail_out = static_cast<uInt>(stream.size());
    zs.next_in = const_cast<Bytef*>(part.data());
    zs.avail_in = static_cast<uInt>(part.size());
    ASSERT_EQ(deflate(&zs, Z_NO_FLUSH), Z_OK);
    ASSERT_EQ(deflateParams(&zs, 9, Z_DEFAULT_STRATEGY), Z_OK);
    zs.next_in = const_cast<Bytef*>(part.data());
    zs.avail_in = static_cast<uInt>(part.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    stream.resize(zs.total_out);
    deflateEnd(&zs);
    ASSERT_LT(stream.size(), part.size() * 2 - 5000) << "the repeat must be matched";

    Bytes expected = part;
    expected.insert(expected.end(), part.begin(), part.end());
    const Bytes block = MakeBlock(stream, static_cast<uint32_t>(expected.size()));
    for (size_t piece : {size_t{1}, size_t{333}, expected.size()})
    {
        vyFileHandleZip zip;
        ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(ReadInPieces(zip, piece), expected) << "piece " << piece;
    }
}

TEST(Inflate, StoredMethodReadsTheBytesAndNoMore)
{
    const Bytes data = vytest::MakeTestData(5000);
    // The head claims more than the block holds: reads stop at the data.
    Bytes block = MakeBlock(data, 6000, 0);
    vyFileHandleZip zip;
    ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
    Bytes out(7000, 0xEE);
    EXPECT_EQ(zip.ReadSome(out.data(), 7000), 5000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[5000], 0xEE);
}

// Writes bits least significant first, for hand-made streams.
struct BitWriter
{
    Bytes bytes;
    int used = 0;
    void Put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i)
        {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    // Huffman codes go most significant bit first.
    void PutCode(uint32_t code, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            Put((code >> i) & 1, 1);
    }
};

struct MalformedCase
{
    const char* label;
    Bytes stream;
    uint32_t unpackedSize;
    size_t minimumGood; // bytes that must still arrive before the fault
};

std::vector<MalformedCase> MalformedCases()
{
    std::vector<MalformedCase> cases;
    const Bytes data = vytest::MakeTestData(100000, 9);
    const Bytes good = vytest::DeflateRaw(data, 9);
    cases.push_back(
        {"truncatedHalf", Bytes(good.begin(), good.begin() + good.size() / 2), 100000, 0});
    cases.push_back({"truncatedToOneByte", Bytes(good.begin(), good.begin() + 1), 100000, 0});
    cases.push_back({"emptyStream", Bytes{}, 100000, 0});
    cases.push_back({"blockType3", Bytes{0x07, 0x00, 0x00}, 10, 0});
    // Stored block whose length and complement disagree.
    cases.push_back(
        {"storedComplement", Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, 5, 0});
    // Stored block longer than the data.
    cases.push_back({"storedPastEnd", Bytes{0x01, 0x10, 0x00, 0xEF, 0xFF, 'a', 'b'}, 16, 0});
    {
        // Fixed block: a match of 3 at distance 1 before any byte exists.
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        w.PutCode(0x01, 7); // symbol 257, length 3
        w.PutCode(0x00, 5); // distance code 0, distance 1
        w.PutCode(0x00, 7); // end of block
        cases.push_back({"distanceBeforeStart", w.bytes, 3, 0});
    }
    {
        // Fixed block with the literal/length symbol 286, which does not exist.
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        w.PutCode(0xC6, 8); // 280 + 6 = 286
        cases.push_back({"literalSymbol286", w.bytes, 3, 0});
    }
    {
        // Fixed block: one literal, then distance code 30.
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        w.PutCode(0x30 + 'x', 8);
        w.PutCode(0x01, 7);
        w.PutCode(30, 5);
        cases.push_back({"distanceSymbol30", w.bytes, 4, 0});
    }
    {
        // Dynamic header with 287 literal/length codes.
        BitWriter w;
        w.Put(1, 1);
        w.Put(2, 2);
        w.Put(30, 5);
        w.Put(0, 5);
        w.Put(0, 4);
        w.Put(0, 32);
        cases.push_back({"tooManyLiteralCodes", w.bytes, 4, 0});
    }
    {
        // Dynamic header whose first code length is a repeat of nothing: only
        // the code-length symbol 16 has a code (length 1).
        BitWriter w;
        w.Put(1, 1);
        w.Put(2, 2);
        w.Put(0, 5);
        w.Put(0, 5);
        w.Put(0, 4); // 4 code-length codes: 16, 17, 18, 0
        w.Put(1, 3); // 16 -> length 1
        w.Put(0, 3);
        w.Put(0, 3);
        w.Put(0, 3);
        w.PutCode(0, 1); // 16
        w.Put(0, 2);
        w.Put(0, 32);
        cases.push_back({"repeatWithoutPrevious", w.bytes, 4, 0});
    }
    {
        // Dynamic header with an over-subscribed code-length code: three codes
        // of length 1.
        BitWriter w;
        w.Put(1, 1);
        w.Put(2, 2);
        w.Put(0, 5);
        w.Put(0, 5);
        w.Put(0, 4);
        w.Put(1, 3);
        w.Put(1, 3);
        w.Put(1, 3);
        w.Put(0, 3);
        w.Put(0, 32);
        cases.push_back({"overSubscribed", w.bytes, 4, 0});
    }
    {
        // A good stream with one bit flipped early in its tables.
        Bytes flipped = good;
        flipped[3] ^= 0x10;
        cases.push_back({"flippedBit", flipped, 100000, 0});
    }
    {
        // Two non-final empty stored blocks and then nothing: the decoder must
        // not wait for a final block that never comes.
        cases.push_back({"noFinalBlock",
                         Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF}, 8, 0});
    }
    return cases;
}

TEST(Inflate, MalformedStreamsStopWithAnErrorAndReportWhatArrived)
{
    for (const MalformedCase& c : MalformedCases())
    {
        SCOPED_TRACE(c.label);
        const Bytes block = MakeBlock(c.stream, c.unpackedSize);
        for (uint32_t piece : {1u, 4096u, c.unpackedSize})
        {
            vyFileHandleZip zip;
            ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
            // Guard bytes after the buffer catch writes past the request.
            Bytes out(static_cast<size_t>(c.unpackedSize) + 64, 0xA5);
            uint32_t total = 0;
            for (int calls = 0; calls < 1000000; ++calls)
            {
                const uint32_t want = std::min(piece, c.unpackedSize - total);
                if (want == 0)
                    break;
                const uint32_t got = zip.ReadSome(out.data() + total, want);
                ASSERT_LE(got, want);
                if (got == 0)
                    break;
                total += got;
            }
            EXPECT_LT(total, c.unpackedSize) << "a broken stream cannot deliver the whole file";
            EXPECT_GE(total, c.minimumGood);
            EXPECT_TRUE(zip.HasError());
            for (size_t i = c.unpackedSize; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xA5);
        }
    }
}

TEST(Inflate, TruncatedStreamDeliversItsGoodPrefix)
{
    const Bytes data = vytest::MakeTestData(200000, 11);
    const Bytes good = vytest::DeflateRaw(data, 6, Z_DEFAULT_STRATEGY, 50000);
    const Bytes block = MakeBlock(Bytes(good.begin(), good.begin() + good.size() * 3 / 4), 200000);
    vyFileHandleZip zip;
    ASSERT_TRUE(zip.AttachMemory(block.data(), static_cast<uint32_t>(block.size())));
    Bytes out(200000);
    const uint32_t got = zip.ReadSome(out.data(), 200000);
    EXPECT_TRUE(zip.HasError());
    EXPECT_LT(got, 200000u);
    // Whole windows before the cut arrive and are right.
    EXPECT_GE(got, 100000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin()));
}

TEST(Inflate, HuffmanTableBuilderRejectsOverSubscribedSets)
{
    vyHuffTable table;
    const uint8_t tooMany[3] = {1, 1, 1};
    EXPECT_FALSE(vyBuildHuffTable(tooMany, 3, 7, 2, table));
    const uint8_t complete[4] = {1, 2, 3, 3};
    EXPECT_TRUE(vyBuildHuffTable(complete, 4, 7, 2, table));
    const uint8_t single[1] = {1}; // incomplete but allowed: one distance code
    EXPECT_TRUE(vyBuildHuffTable(single, 1, 6, 1, table));
    const uint8_t tooLong[2] = {16, 1};
    EXPECT_FALSE(vyBuildHuffTable(tooLong, 2, 7, 2, table));
}

} // namespace
