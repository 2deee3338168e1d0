/*
 * Decodes an archive entry's compressed block, or one held in memory, through a readable file
 * handle. The block's head gives the decoded size in its first four bytes, little-endian, and the
 * rest is either the file's bytes as stored or a DEFLATE stream, as GetMethod tells.
 * vyBuildHuffTable turns code lengths into two-level lookup tables, which the decoder indexes by
 * the low bits of its bit buffer. ReadSome drives the decoder: ReadBlockHeader picks stored or
 * Huffman decoding, output collects in the window, and DeliverPending hands window bytes to the
 * caller, first dropping any that lie before a forward seek target. A seek backward restarts
 * decoding from the block's start, and input comes through FillInput in chunks, or from the memory
 * block all at once.
 */
#include "Src/VeylithLite/vyInflate.h"
#include "sdk/crt/byte_order.h"

#include <algorithm>
#include <cstring>

#include "Src/VeylithLite/vyArchive.h"

namespace
{

// Table entry kinds.  A length or distance entry carries its base value and
// the number of extra bits in the low nibble of `op`.
constexpr uint8_t kOpLiteral = 0x00;
constexpr uint8_t kOpBase = 0x10;
// Symbol 256, which closes a block.
constexpr uint8_t kOpEndOfBlock = 0x20;
// A link entry's value is the offset of its sub-table and its bits the width of the sub-table
// index.
constexpr uint8_t kOpLink = 0x40;
// Slots that no code reaches keep this kind, so incomplete codes and unused symbols decode as
// errors.
constexpr uint8_t kOpInvalid = 0x80;

// Indexed by length symbol minus 257: symbol 265 gives base 11 with one extra bit, so lengths 11
// and 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol: symbol 4 gives base 5 with one extra bit, so distances 5 and 6.
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the 3-bit lengths of the code-length alphabet; lengths
// it leaves unsent stay zero.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// The longest Huffman code in the format, and also the number of bits DecodeSymbol gathers before
// a lookup.
constexpr int kMaxCodeBits = 15;
// The longest match; RunHuffmanFast only runs while the window has this much room, so a match
// never has to be split there.
constexpr uint32_t kMaxMatch = 258;

// Builds the table entry for a symbol of the alphabet `kind` names: 0 is literal/length, 1 is
// distance, and any other value is the code-length alphabet, whose symbols stand for themselves.
// Symbols past an alphabet's end (286 and 287 in the fixed literal table) keep kOpInvalid. `bits`
// is the code length, which the decoder drops from the bit buffer after a match.
vyHuffEntry MakeEntry(int kind, int symbol, int bits)
{
    vyHuffEntry e{0, static_cast<uint8_t>(bits), kOpInvalid};
    if (kind == 0)
    {
        if (symbol < 256)
        {
            e.value = static_cast<uint16_t>(symbol);
            e.op = kOpLiteral;
        }
        else if (symbol == 256)
        {
            e.op = kOpEndOfBlock;
        }
        else if (symbol < 286)
        {
            e.value = kLengthBase[symbol - 257];
            e.op = static_cast<uint8_t>(kOpBase | kLengthExtra[symbol - 257]);
        }
    }
    else if (kind == 1)
    {
        if (symbol < 30)
        {
            e.value = kDistanceBase[symbol];
            e.op = static_cast<uint8_t>(kOpBase | kDistanceExtra[symbol]);
        }
    }
    else
    {
        e.value = static_cast<uint16_t>(symbol);
        e.op = kOpLiteral;
    }
    return e;
}

// Codes are packed from the low bit of the stream while canonical codes are built high bit first,
// so tables are indexed by the reversed code: code 110 of 3 bits becomes 011.
uint32_t ReverseBits(uint32_t code, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
    {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

} // namespace

// Builds a canonical Huffman table from per-symbol code lengths: a root of 2^rootBits entries
// indexed by the low bits of the stream, plus sub-tables for codes longer than rootBits. Returns
// false for a length over 15 or for an over-subscribed set; incomplete sets are accepted, and
// their unreached slots stay invalid. count may be at most 320, the size of the local reversed
// array.
bool vyBuildHuffTable(const uint8_t* lengths, int count, int rootBits, int kind, vyHuffTable& table)
{
    int lengthCount[kMaxCodeBits + 1] = {};
    for (int s = 0; s < count; ++s)
    {
        if (lengths[s] > kMaxCodeBits)
            return false;
        ++lengthCount[lengths[s]];
    }
    // Zero-length symbols are unused, so they take part in neither the over-subscription check nor
    // code assignment.
    lengthCount[0] = 0;
    // left counts the codes still free at each length; lengths {1,1,1} leave 2 - 3 = -1 at length
    // 1 and are refused.
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len)
    {
        left <<= 1;
        left -= lengthCount[len];
        if (left < 0)
            return false; // over-subscribed
    }
    uint32_t nextCode[kMaxCodeBits + 2] = {};
    uint32_t code = 0;
    // Computes the first canonical code of each length: with lengths {2,1,3,3}, nextCode is 0, 2
    // and 6 for lengths 1 to 3, so symbol 1 gets 0, symbol 0 gets 10, and symbols 2 and 3 get 110
    // and 111.
    for (int len = 1; len <= kMaxCodeBits; ++len)
    {
        code = (code + static_cast<uint32_t>(lengthCount[len - 1])) << 1;
        nextCode[len] = code;
    }

    const uint32_t rootSize = 1u << rootBits;
    const uint32_t rootMask = rootSize - 1;
    uint8_t subBits[1u << 10] = {}; // rootBits is at most 10
    uint32_t reversed[320];
    for (int s = 0; s < count; ++s)
    {
        const int len = lengths[s];
        if (len == 0)
            continue;
        reversed[s] = ReverseBits(nextCode[len]++, len);
        if (len > rootBits)
        {
            // Each root slot records the widest tail needed by any longer code that shares its low
            // rootBits; that tail width sizes the slot's sub-table.
            uint8_t& sb = subBits[reversed[s] & rootMask];
            sb = std::max<uint8_t>(sb, static_cast<uint8_t>(len - rootBits));
        }
    }
    // Sub-tables are laid out after the root in slot order; with rootBits 9, a root slot whose
    // longest code is 12 bits gets 8 entries starting at the current total.
    uint32_t total = rootSize;
    uint32_t subOffset[1u << 10];
    for (uint32_t p = 0; p < rootSize; ++p)
    {
        if (subBits[p] != 0)
        {
            subOffset[p] = total;
            total += 1u << subBits[p];
        }
    }
    table.rootBits = rootBits;
    // Every slot starts invalid, so slots that no code reaches fail to decode.
    table.entries.assign(total, vyHuffEntry{0, 0, kOpInvalid});
    for (uint32_t p = 0; p < rootSize; ++p)
    {
        if (subBits[p] != 0)
        {
            table.entries[p] =
                vyHuffEntry{static_cast<uint16_t>(subOffset[p]), subBits[p], kOpLink};
        }
    }
    for (int s = 0; s < count; ++s)
    {
        const int len = lengths[s];
        if (len == 0)
            continue;
        const vyHuffEntry e = MakeEntry(kind, s, len);
        const uint32_t rev = reversed[s];
        if (len <= rootBits)
        {
            // A short code owns every root slot whose low len bits equal it: with rootBits 9 and
            // len 7, those are rev, rev+128, rev+256 and rev+384.
            for (uint32_t i = rev; i < rootSize; i += 1u << len)
                table.entries[i] = e;
        }
        else
        {
            const uint32_t p = rev & rootMask;
            const uint32_t size = 1u << subBits[p];
            // In a sub-table the index is the code's bits above rootBits; a code shorter than the
            // sub-table's width repeats at a stride of 2^(len-rootBits).
            for (uint32_t i = rev >> rootBits; i < size; i += 1u << (len - rootBits))
            {
                table.entries[subOffset[p] + i] = e;
            }
        }
    }
    return true;
}

// The window starts zeroed. The copy code wraps positions using kVyWindowSize - 1 as a mask, so
// the window size has to be a power of two.
vyFileHandleZip::vyFileHandleZip() : window(new uint8_t[kVyWindowSize]()) {}

vyFileHandleZip::~vyFileHandleZip()
{
    Close();
}

// Opens a named entry of the archive mount by reading its block head, and leaves decoding to
// ReadSome. Closing first lets a handle be reopened. The archive comes as its own handle from
// DuplicateArchive, which Close later closes and deletes. Returns false when the record is
// missing, is shorter than a head, or its head cannot be read.
bool vyFileHandleZip::OpenInArchive(vyPathPda* mount, const char* name)
{
    Close();
    if (mount == nullptr)
        return false;
    const vyArchiveRecord* record = mount->Find(name);
    if (record == nullptr || record->storedLength < kVyBlockHeadSize)
        return false;
    archiveFile = mount->DuplicateArchive();
    if (archiveFile == nullptr)
        return false;
    archiveFile->Seek(record->blockOffset, VY_SEEK_SET);
    if (archiveFile->ReadSome(headBytes, kVyBlockHeadSize) != kVyBlockHeadSize)
    {
        Close();
        return false;
    }
    head = headBytes;
    ownsHead = true;
    // The data follow the head; dataLength excludes the head.
    dataStart = static_cast<int64_t>(record->blockOffset) + kVyBlockHeadSize;
    dataLength = record->storedLength - kVyBlockHeadSize;
    // Compressed input is read from the archive in chunks of this size.
    chunk.reset(new uint8_t[kVyChunkSize]);
    // The decoded size comes from the head; reads stop there.
    size = crt::ReadLe32(head);
    position = decodedPosition = 0;
    return true;
}

// Decodes a block already in memory. Only the head is copied: memoryInput points into the caller's
// block, which has to outlive the handle's reads. No chunk buffer is made, since all the input is
// at hand.
bool vyFileHandleZip::AttachMemory(const uint8_t* block, uint32_t blockLength)
{
    Close();
    if (block == nullptr || blockLength < kVyBlockHeadSize)
        return false;
    std::memcpy(headBytes, block, kVyBlockHeadSize);
    head = headBytes;
    memoryInput = block + kVyBlockHeadSize;
    dataLength = blockLength - kVyBlockHeadSize;
    size = crt::ReadLe32(head);
    position = decodedPosition = 0;
    return true;
}

// Releases the archive handle and the input, and zeroes size and positions. Decoder state is left
// alone: ResetDecoder clears it on the next read, because decodedPosition is then 0.
void vyFileHandleZip::Close()
{
    chunk.reset();
    head = nullptr;
    ownsHead = false;
    memoryInput = nullptr;
    if (archiveFile != nullptr)
    {
        archiveFile->Close();
        delete archiveFile;
        archiveFile = nullptr;
    }
    in = inEnd = nullptr;
    size = 0;
    position = decodedPosition = 0;
}

// Only moves position; decoding catches up on the next ReadSome. From the end, offset counts
// backward, so Seek(10, VY_SEEK_END) on a 100-byte file gives 90. The result is clamped to the
// range 0 through size.
int64_t vyFileHandleZip::Seek(int64_t offset, int origin)
{
    int64_t target = offset;
    if (origin == VY_SEEK_CUR)
        target = position + offset;
    if (origin == VY_SEEK_END)
        target = size - offset;
    position = std::clamp<int64_t>(target, 0, size);
    return position;
}

// Keeps the first error text so that later failures do not hide the cause, and returns false so
// callers can write return Fail(...).
bool vyFileHandleZip::Fail(const char* why)
{
    if (errorText == nullptr)
        errorText = why;
    return false;
}

// Puts the decoder at the start of the stream: no block open (blockType -1), an empty window and
// bit buffer, and nothing pending.
void vyFileHandleZip::ResetDecoder()
{
    lastBlock = 0;
    blockType = -1;
    windowPos = 0;
    bitBuffer = 0;
    bitCount = 0;
    pendingStart = pendingCount = 0;
    produced = 0;
    storedRemaining = 0;
    streamEnded = false;
    errorText = nullptr;
    codeState = 0;
    copyLength = copyDistance = 0;
    // A memory block is input all at once, so nothing is left to refill; archive input starts
    // empty, and FillInput then reads from dataStart.
    if (memoryInput != nullptr)
    {
        in = memoryInput;
        inEnd = memoryInput + dataLength;
        inputRemaining = 0;
    }
    else
    {
        in = inEnd = nullptr;
        inputRemaining = dataLength;
        if (archiveFile != nullptr)
            archiveFile->Seek(dataStart, VY_SEEK_SET);
    }
}

// Reads up to count bytes at position, never past size. Stored data is copied straight from the
// block; compressed data is decoded, and decodedPosition tells how far the decoder's output has
// gone.
uint32_t vyFileHandleZip::ReadSome(void* buffer, uint32_t count)
{
    if (head == nullptr || position >= size)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, size - position));
    if (n == 0)
        return 0;
    uint32_t delivered = 0;
    if (GetMethod() == 0)
    {
        // Stored: the bytes are the file, no further than the block holds.
        const int64_t avail = static_cast<int64_t>(dataLength) - position;
        const uint32_t take = static_cast<uint32_t>(std::clamp<int64_t>(avail, 0, n));
        if (take == 0)
        {
            delivered = 0;
        }
        else if (memoryInput != nullptr)
        {
            std::memcpy(buffer, memoryInput + position, take);
            delivered = take;
        }
        else if (archiveFile != nullptr)
        {
            // Seeks on every read, because Seek on this handle changes only position.
            archiveFile->Seek(dataStart + position, VY_SEEK_SET);
            delivered = archiveFile->ReadSome(buffer, take);
        }
    }
    else
    {
        if (position < decodedPosition)
            decodedPosition = 0; // seek back: start over
        // A decodedPosition of 0 means a fresh start: the first read, a reopen, or a seek back.
        if (decodedPosition == 0)
            ResetDecoder();
        // A forward seek leaves a gap, and skip bytes are decoded and dropped before any reach
        // buffer; reading 100 bytes and then seeking to 500 gives skip 400.
        skip = static_cast<uint64_t>(position - decodedPosition);
        wanted = n;
        output = static_cast<uint8_t*>(buffer);
        // Bytes still pending from an earlier window go out first, so a full window is never
        // overwritten before it is delivered; the loop also ends at stream end, on an error, or on
        // a failed step.
        while (!Satisfied())
        {
            if (pendingCount != 0)
            {
                DeliverPending();
                continue;
            }
            if (streamEnded || HasError())
                break;
            if (!DecodeStep())
                break;
        }
        delivered = n - static_cast<uint32_t>(wanted);
        output = nullptr;
        if (skip != 0)
        {
            // The stream ended before the seek target: nothing lies there.
            delivered = 0;
        }
    }
    position += delivered;
    // The decoder now stands where the next sequential read starts, so that read continues without
    // a reset.
    decodedPosition = position;
    return delivered;
}

// Hands out the window bytes [pendingStart, pendingStart+pendingCount). It first drops up to skip
// of them for a forward seek, then copies up to wanted into output. With skip 5, 20 pending and
// wanted 10, five are dropped, ten are copied and five stay pending.
void vyFileHandleZip::DeliverPending()
{
    const uint64_t drop = std::min<uint64_t>(skip, pendingCount);
    pendingStart += static_cast<uint32_t>(drop);
    pendingCount -= static_cast<uint32_t>(drop);
    skip -= drop;
    const uint64_t give = std::min<uint64_t>(wanted, pendingCount);
    if (give != 0)
    {
        std::memcpy(output, window.get() + pendingStart, give);
        output += give;
        pendingStart += static_cast<uint32_t>(give);
        pendingCount -= static_cast<uint32_t>(give);
        wanted -= give;
    }
    // Once every pending byte is out, a full window wraps to its start; its old bytes stay as
    // history for matches that reach back across the wrap.
    if (pendingCount == 0)
    {
        pendingStart = 0;
        if (windowPos == kVyWindowSize)
            windowPos = 0;
    }
}

// A full window becomes pending as a whole, and decoding writes into it again only after
// DeliverPending has emptied it.
void vyFileHandleZip::WindowFull()
{
    pendingStart = 0;
    pendingCount = kVyWindowSize;
    DeliverPending();
}

// blockType -1 means the decoder is between blocks, so the next bits are a block header.
bool vyFileHandleZip::DecodeStep()
{
    if (blockType == -1 && !ReadBlockHeader())
        return false;
    switch (blockType)
    {
    case 0: return RunStored();
    case 1:
    case 2: return RunHuffman();
    default: return Fail("invalid block type");
    }
}

// Refills the input from the archive, at most one chunk and never past the block's data; a read of
// 0 bytes ends the input. Memory input has no refill.
bool vyFileHandleZip::FillInput()
{
    if (memoryInput != nullptr || archiveFile == nullptr || inputRemaining == 0)
        return false;
    const uint32_t want = std::min(inputRemaining, kVyChunkSize);
    const uint32_t got = archiveFile->ReadSome(chunk.get(), want);
    if (got == 0)
    {
        inputRemaining = 0;
        return false;
    }
    inputRemaining -= std::min(got, inputRemaining);
    in = chunk.get();
    inEnd = in + got;
    return true;
}

// Loads whole bytes above the bits already held, low bits first, until n are there; fails if the
// input ends first.
bool vyFileHandleZip::NeedBits(uint32_t n)
{
    while (bitCount < n)
    {
        if (in == inEnd && !FillInput())
            return Fail("unexpected end of data");
        bitBuffer |= static_cast<uint64_t>(*in++) << bitCount;
        bitCount += 8;
    }
    return true;
}

// Works like NeedBits but stays silent at the end of input: a symbol near the end may need fewer
// bits than the 15 gathered, and DecodeSymbol checks how many it actually used.
void vyFileHandleZip::GatherBits(uint32_t n)
{
    while (bitCount < n)
    {
        if (in == inEnd && !FillInput())
            return;
        bitBuffer |= static_cast<uint64_t>(*in++) << bitCount;
        bitCount += 8;
    }
}

// The caller has to have made sure that bitCount is at least n; returns the low n bits and drops
// them.
uint32_t vyFileHandleZip::TakeBits(uint32_t n)
{
    const uint32_t v = static_cast<uint32_t>(bitBuffer & ((1ull << n) - 1));
    bitBuffer >>= n;
    bitCount -= n;
    return v;
}

// Looks up the low rootBits bits, and through a link the next bits in the sub-table. Bits above
// bitCount are zero, so a lookup with too few bits still lands on some entry; the checks below
// tell a truncated code from a bad one.
bool vyFileHandleZip::DecodeSymbol(const vyHuffTable& table, vyHuffEntry& out)
{
    GatherBits(kMaxCodeBits);
    vyHuffEntry e = table.entries[bitBuffer & ((1u << table.rootBits) - 1)];
    if (e.op == kOpLink)
    {
        e = table.entries[e.value + ((bitBuffer >> table.rootBits) & ((1u << e.bits) - 1))];
    }
    if (e.op == kOpInvalid)
    {
        // With fewer than 15 bits left the data ran out inside a code.
        return Fail(bitCount < kMaxCodeBits ? "unexpected end of data" : "invalid code");
    }
    // The matched code is longer than the bits actually held, so the data ended inside it.
    if (e.bits > bitCount)
        return Fail("unexpected end of data");
    bitBuffer >>= e.bits;
    bitCount -= e.bits;
    out = e;
    return true;
}

// Reads the final-block flag and the 2-bit type, then sets up that block's decoding; type 3 fails.
bool vyFileHandleZip::ReadBlockHeader()
{
    if (!NeedBits(3))
        return false;
    lastBlock = static_cast<int>(TakeBits(1));
    blockType = static_cast<int32_t>(TakeBits(2));
    codeState = 0;
    if (blockType == 0)
    {
        // A stored block starts on a byte boundary. The bits left of the current byte are dropped,
        // which works because the buffer only ever gains whole bytes.
        TakeBits(bitCount & 7);
        if (!NeedBits(32))
            return false;
        storedRemaining = TakeBits(16);
        const uint32_t complement = TakeBits(16);
        // The second 16 bits must be the one's complement of the length, so a length of 5 needs
        // 0xFFFA.
        if ((storedRemaining ^ 0xFFFF) != complement)
            return Fail("stored block length mismatch");
        return true;
    }
    if (blockType == 1)
        return BuildFixedTables();
    if (blockType == 2)
        return ReadDynamicTables();
    return Fail("invalid block type");
}

// Builds the fixed tables once per handle, when they are not yet built, and points the decoder at
// them. Root 9 covers every fixed code, so these tables have no links; the two distance root slots
// that no symbol fills stay invalid.
bool vyFileHandleZip::BuildFixedTables()
{
    if (!fixedLiterals.Built())
    {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        vyBuildHuffTable(lengths, 288, 9, 0, fixedLiterals);
        uint8_t distLengths[30];
        std::fill(distLengths, distLengths + 30, 5);
        vyBuildHuffTable(distLengths, 30, 5, 1, fixedDistances);
    }
    literals = &fixedLiterals;
    distances = &fixedDistances;
    return true;
}

// Reads a dynamic block's code tables. First come the counts of literal/length codes (257 to 286),
// distance codes (1 to 30) and code-length codes (4 to 19). Then come the code-length code and,
// finally, all the code lengths as one run.
bool vyFileHandleZip::ReadDynamicTables()
{
    if (!NeedBits(14))
        return false;
    const uint32_t literalCount = TakeBits(5) + 257;
    const uint32_t distanceCount = TakeBits(5) + 1;
    const uint32_t lengthCodeCount = TakeBits(4) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return Fail("too many length or distance codes");
    uint8_t clLengths[19] = {};
    for (uint32_t i = 0; i < lengthCodeCount; ++i)
    {
        if (!NeedBits(3))
            return false;
        clLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(TakeBits(3));
    }
    // Code-length codes are at most 7 bits, since their lengths are 3-bit, so root 7 needs no
    // sub-tables.
    if (!vyBuildHuffTable(clLengths, 19, 7, 2, codeLengths))
        return Fail("invalid code lengths set");
    uint8_t lengths[286 + 30] = {};
    const uint32_t total = literalCount + distanceCount;
    uint32_t i = 0;
    // Literal and distance lengths are decoded as one sequence, so a repeat may run from the last
    // literal lengths into the distance lengths.
    while (i < total)
    {
        vyHuffEntry e;
        if (!DecodeSymbol(codeLengths, e))
            return false;
        const uint32_t sym = e.value;
        if (sym < 16)
        {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t repeat = 0;
        uint8_t value = 0;
        // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write zeros, 3 to 10 and
        // 11 to 138 times. Symbol 18 with extra bits of 5 gives 16 zeros.
        if (sym == 16)
        {
            if (i == 0)
                return Fail("repeat with no previous length");
            if (!NeedBits(2))
                return false;
            value = lengths[i - 1];
            repeat = 3 + TakeBits(2);
        }
        else if (sym == 17)
        {
            if (!NeedBits(3))
                return false;
            repeat = 3 + TakeBits(3);
        }
        else
        {
            if (!NeedBits(7))
                return false;
            repeat = 11 + TakeBits(7);
        }
        // A repeat may not pass the declared number of lengths, which also keeps the writes inside
        // lengths.
        if (i + repeat > total)
            return Fail("repeat past the code lengths");
        for (uint32_t k = 0; k < repeat; ++k)
            lengths[i++] = value;
    }
    // Symbol 256 ends every block; without a code for it, the block could never end.
    if (lengths[256] == 0)
        return Fail("missing end-of-block code");
    if (!vyBuildHuffTable(lengths, static_cast<int>(literalCount), literalBits, 0, dynamicLiterals))
    {
        return Fail("invalid literal/length code");
    }
    if (!vyBuildHuffTable(lengths + literalCount, static_cast<int>(distanceCount), distanceBits, 1,
                          dynamicDistances))
    {
        return Fail("invalid distance code");
    }
    literals = &dynamicLiterals;
    distances = &dynamicDistances;
    return true;
}

// Copies a stored block into the window byte for byte. When the window fills it is handed out, and
// the method returns while bytes stay pending or once the request is met. The next call resumes
// from storedRemaining.
bool vyFileHandleZip::RunStored()
{
    while (storedRemaining != 0)
    {
        if (windowPos == kVyWindowSize)
        {
            WindowFull();
            if (Satisfied())
                return true;
            if (pendingCount != 0)
                return true;
        }
        // room keeps each copy inside both the window and the block.
        const uint32_t room = std::min(kVyWindowSize - windowPos, storedRemaining);
        uint32_t copied = 0;
        if (bitCount >= 8)
        {
            // Whole bytes still in the bit buffer come first.
            window[windowPos] = static_cast<uint8_t>(TakeBits(8));
            copied = 1;
        }
        else
        {
            if (in == inEnd && !FillInput())
                return Fail("unexpected end of data");
            copied = std::min<uint32_t>(room, static_cast<uint32_t>(inEnd - in));
            std::memcpy(window.get() + windowPos, in, copied);
            in += copied;
        }
        windowPos += copied;
        produced += copied;
        storedRemaining -= copied;
    }
    // blockType -1 sends the next DecodeStep to a new header.
    blockType = -1;
    if (lastBlock)
    {
        streamEnded = true;
        // At the stream's end every byte in [0, windowPos) of the current fill is still
        // undelivered, so all of them become pending.
        pendingStart = 0;
        pendingCount = windowPos;
        if (pendingCount != 0)
            DeliverPending();
    }
    return true;
}

bool vyFileHandleZip::CopyMatch()
{
    // Copies what it can of the current match; stops when the window is full.
    uint8_t* w = window.get();
    while (copyLength != 0 && windowPos < kVyWindowSize)
    {
        // Unsigned wrap-around plus the mask lets a distance reach past the window's start into
        // the tail of the previous fill.
        const uint32_t src = (windowPos - copyDistance) & (kVyWindowSize - 1);
        // A run stops at the end of the window and at the end of the source, so each copy is
        // contiguous.
        uint32_t run = std::min(copyLength, kVyWindowSize - windowPos);
        run = std::min(run, kVyWindowSize - src);
        // Non-overlapping runs use memcpy. Overlapping runs go byte by byte so that freshly copied
        // bytes repeat: windowPos 10, distance 3 and length 8 overlap and write the 3-byte pattern
        // again and again.
        if (src + run <= windowPos || windowPos + run <= src)
        {
            std::memcpy(w + windowPos, w + src, run);
        }
        else
        {
            for (uint32_t k = 0; k < run; ++k)
                w[windowPos + k] = w[src + k];
        }
        windowPos += run;
        produced += run;
        copyLength -= run;
    }
    // Returns false when the window filled mid-match; copyLength keeps the rest for the next call.
    return copyLength == 0;
}

// Decodes a Huffman block. codeState 3 marks a match still being copied, which lets a match cross
// a window fill and lets the method return between its parts. Each turn finishes such a match,
// hands out a full window, and runs the fast loop. It then decodes one symbol slowly where the
// fast loop cannot go on: near the window's end, or with fewer than 8 input bytes.
bool vyFileHandleZip::RunHuffman()
{
    for (;;)
    {
        if (codeState == 3)
        {
            if (!CopyMatch())
            {
                WindowFull();
                // Returns to ReadSome while bytes are pending, so the window is not overwritten
                // before delivery.
                if (Satisfied() || pendingCount != 0)
                    return true;
                continue;
            }
            codeState = 0;
        }
        if (windowPos == kVyWindowSize)
        {
            WindowFull();
            if (Satisfied() || pendingCount != 0)
                return true;
        }
        if (!RunHuffmanFast())
            return false;
        if (blockType == -1)
            break;
        // The fast loop can fill the window exactly; the top of the loop then hands it out.
        if (windowPos == kVyWindowSize)
            continue;
        vyHuffEntry e;
        if (!DecodeSymbol(*literals, e))
            return false;
        if (e.op == kOpLiteral)
        {
            window[windowPos++] = static_cast<uint8_t>(e.value);
            ++produced;
            continue;
        }
        if (e.op == kOpEndOfBlock)
        {
            blockType = -1;
            break;
        }
        const uint32_t lengthExtra = e.op & 0x0F;
        if (!NeedBits(lengthExtra))
            return false;
        copyLength = e.value + TakeBits(lengthExtra);
        vyHuffEntry d;
        if (!DecodeSymbol(*distances, d))
            return false;
        if ((d.op & 0xF0) != kOpBase)
            return Fail("invalid distance code");
        const uint32_t distanceExtra = d.op & 0x0F;
        if (!NeedBits(distanceExtra))
            return false;
        copyDistance = d.value + TakeBits(distanceExtra);
        // produced counts every byte from the stream's start, so a distance may reach into earlier
        // windows but not before the first byte.
        if (copyDistance > produced)
            return Fail("distance too far back");
        // The match itself is copied at the top of the loop by CopyMatch.
        codeState = 3;
    }
    // After the final block, the rest of the window becomes pending.
    if (lastBlock)
    {
        streamEnded = true;
        pendingStart = 0;
        pendingCount = windowPos;
        if (pendingCount != 0)
            DeliverPending();
    }
    return true;
}

// The inner loop for the common case: enough input at hand for a whole
// length/distance pair and room in the window for the longest match.
// Returns false only on an error; leaves when it can no longer go on fast
// (blockType -1 tells that the block ended).
bool vyFileHandleZip::RunHuffmanFast()
{
    // Works on local copies of the decoder state and writes them back at the end.
    const vyHuffEntry* lit = literals->entries.data();
    const vyHuffEntry* dist = distances->entries.data();
    const uint32_t litRoot = static_cast<uint32_t>(literals->rootBits);
    const uint32_t distRoot = static_cast<uint32_t>(distances->rootBits);
    const uint64_t litMask = (1ull << litRoot) - 1;
    const uint64_t distMask = (1ull << distRoot) - 1;
    uint8_t* w = window.get();
    uint64_t bb = bitBuffer;
    uint32_t bc = bitCount;
    uint32_t wp = windowPos;
    const uint8_t* p = in;
    const uint8_t* end = inEnd;
    bool ok = true;
    const uint64_t producedAtStart = produced - wp; // bytes before this window fill
    // At least 8 input bytes are needed for the unaligned load below.
    while (wp <= kVyWindowSize - kMaxMatch && end - p >= 8)
    {
        uint64_t chunk8;
        std::memcpy(&chunk8, p, 8);
        bb |= chunk8 << bc;
        // Adds as many whole bytes as fit below 64 bits and counts them. With 5 bits held, 7 bytes
        // are taken and bc becomes 61, which 5 | 56 also gives; with 20 bits, 5 bytes give 60,
        // which is 20 | 56. Bits of the next byte that land above bc are loaded again on the next
        // turn, and OR-ing them in a second time changes nothing.
        p += (63 - bc) >> 3;
        bc |= 56;

        // 56 bits cover a whole step: a 15-bit literal/length code, 5 length extra bits, a 15-bit
        // distance code and 13 distance extra bits make 48.
        vyHuffEntry e = lit[bb & litMask];
        if (e.op == kOpLink)
            e = lit[e.value + ((bb >> litRoot) & ((1u << e.bits) - 1))];
        if (e.op == kOpLiteral)
        {
            bb >>= e.bits;
            bc -= e.bits;
            w[wp++] = static_cast<uint8_t>(e.value);
            continue;
        }
        if (e.op == kOpEndOfBlock)
        {
            bb >>= e.bits;
            bc -= e.bits;
            blockType = -1;
            break;
        }
        // After one link lookup only literal, end-of-block, base or invalid entries remain, and
        // the invalid bit catches unreached slots.
        if (e.op & kOpInvalid)
        {
            ok = Fail("invalid code");
            break;
        }
        bb >>= e.bits;
        bc -= e.bits;
        uint32_t extra = e.op & 0x0F;
        const uint32_t length = e.value + static_cast<uint32_t>(bb & ((1ull << extra) - 1));
        bb >>= extra;
        bc -= extra;
        vyHuffEntry d = dist[bb & distMask];
        if (d.op == kOpLink)
            d = dist[d.value + ((bb >> distRoot) & ((1u << d.bits) - 1))];
        // Distance entries must be of the base kind; unused distance slots are invalid.
        if ((d.op & 0xF0) != kOpBase)
        {
            ok = Fail("invalid distance code");
            break;
        }
        bb >>= d.bits;
        bc -= d.bits;
        extra = d.op & 0x0F;
        const uint32_t distance = d.value + static_cast<uint32_t>(bb & ((1ull << extra) - 1));
        bb >>= extra;
        bc -= extra;
        // The distance is checked against every byte decoded so far, not only against this
        // window's.
        if (distance > producedAtStart + wp)
        {
            ok = Fail("distance too far back");
            break;
        }
        // Here the source lies inside the current fill. A distance at least as long as the length
        // cannot overlap, distance 1 is a run of one byte, and shorter distances copy byte by byte
        // to repeat their pattern.
        if (distance <= wp)
        {
            uint8_t* dst = w + wp;
            const uint8_t* src = dst - distance;
            if (distance >= length)
            {
                std::memcpy(dst, src, length);
            }
            else if (distance == 1)
            {
                std::memset(dst, *src, length);
            }
            else
            {
                for (uint32_t k = 0; k < length; ++k)
                    dst[k] = src[k];
            }
        }
        else
        {
            // The source begins in the previous fill's tail at the window's end, so each source
            // position is wrapped by the mask.
            for (uint32_t k = 0; k < length; ++k)
            {
                w[wp + k] = w[(wp + k - distance) & (kVyWindowSize - 1)];
            }
        }
        wp += length;
    }
    // Give back the bytes read ahead of the bits still in use, so that the
    // bits above bitCount are zero again.
    bb &= (bc == 0) ? 0 : (~0ull >> (64 - bc));
    bitBuffer = bb;
    bitCount = bc;
    in = p;
    // produced follows from the window position, since the fast loop never updates produced
    // itself.
    produced = producedAtStart + wp;
    windowPos = wp;
    return ok;
}
