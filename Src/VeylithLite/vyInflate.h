#pragma once
// Reading one file out of a ".bra" archive.  A stored block is read straight
// from the archive; any other method is a raw deflate stream (RFC 1951)
// decoded here with a 32 KB sliding window.  The decoder keeps all of its
// state in the handle, so a caller may read in pieces of any size, seek
// forward (decode and discard) or seek back (decode again from the start).
//
// Malformed input never makes the decoder read or write outside its buffers
// or loop: it stops, remembers why (HasError), and every read reports the
// bytes actually produced.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/VeylithLite/vyFileHandle.h"

class vyPathPda;

// One entry of a two-level Huffman lookup table.
struct vyHuffEntry
{
    uint16_t value; // literal, base length or distance, or sub-table offset
    uint8_t bits;   // code length (sub-table index bits for a link)
    uint8_t op;     // kind, see vyInflate.cpp
};

// A decoding table with its first-level bits.
struct vyHuffTable
{
    std::vector<vyHuffEntry> entries;
    int rootBits = 0;
    bool Built() const { return !entries.empty(); }
};

// Sizes of the 16-byte head in front of every stored block.
inline constexpr uint32_t kVyBlockHeadSize = 16;
inline constexpr uint32_t kVyWindowSize = 32768;
inline constexpr uint32_t kVyChunkSize = 4096;

class vyFileHandleZip : public vyFileHandle
{
public:
    vyFileHandleZip();
    ~vyFileHandleZip() override;

    // Opens the named file of an archive mount.  Returns false when the name
    // is not there or the archive cannot be read.
    bool OpenInArchive(vyPathPda* mount, const char* name);
    // Decodes a stored block (16-byte head and data) that is already in
    // memory; blockLength bounds what may be read of it.  The block is not
    // copied and must outlive the handle's reads.
    bool AttachMemory(const uint8_t* block, uint32_t blockLength);

    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return position; }
    uint32_t Read(void* buffer, uint32_t count) override { return ReadSome(buffer, count); }
    uint32_t ReadSome(void* buffer, uint32_t count) override;
    void Close() override;

    // The stored block's method byte: 0 stored, anything else deflate.
    uint8_t GetMethod() const { return head[12]; }
    // True once the stream turned out malformed or truncated.
    bool HasError() const { return errorText != nullptr; }
    const char* GetError() const { return errorText; }

private:
    // Decoding steps; each returns when the request is satisfied, the block
    // ended, or an error stopped the stream.
    void ResetDecoder();
    bool DecodeStep();
    bool ReadBlockHeader();
    bool BuildFixedTables();
    bool ReadDynamicTables();
    bool RunStored();
    bool RunHuffman();
    bool RunHuffmanFast();
    bool CopyMatch();
    void WindowFull();
    void DeliverPending();
    bool Satisfied() const { return skip == 0 && wanted == 0; }
    bool Fail(const char* why);

    // Bit and byte input.
    bool FillInput();
    bool NeedBits(uint32_t n);
    void GatherBits(uint32_t n);
    uint32_t TakeBits(uint32_t n);
    bool DecodeSymbol(const vyHuffTable& table, vyHuffEntry& out);

    // Decoder state.
    int lastBlock = 0;
    int32_t blockType = -1;
    int literalBits = 9;
    int distanceBits = 6;
    std::unique_ptr<uint8_t[]> window;
    uint32_t windowPos = 0;
    uint32_t bitCount = 0;
    uint64_t bitBuffer = 0;
    uint32_t pendingStart = 0;
    uint32_t pendingCount = 0;
    bool ownsHead = false;
    const uint8_t* head = nullptr;
    uint8_t headBytes[kVyBlockHeadSize] = {};
    const uint8_t* memoryInput = nullptr;
    vyFileHandle* archiveFile = nullptr;
    int64_t dataStart = 0;
    uint32_t dataLength = 0; // compressed bytes of the block after its head
    std::unique_ptr<uint8_t[]> chunk;
    const uint8_t* in = nullptr;    // next input byte
    const uint8_t* inEnd = nullptr; // end of the input at hand
    uint32_t inputRemaining = 0;    // bytes not yet fetched into `chunk`
    uint8_t* output = nullptr;
    uint64_t skip = 0;
    uint64_t wanted = 0;
    int64_t position = 0;
    int64_t decodedPosition = 0;
    uint64_t produced = 0; // bytes written to the window since the start
    uint32_t storedRemaining = 0;
    bool streamEnded = false;
    const char* errorText = nullptr;

    vyHuffTable fixedLiterals, fixedDistances;
    vyHuffTable dynamicLiterals, dynamicDistances, codeLengths;
    const vyHuffTable* literals = nullptr;
    const vyHuffTable* distances = nullptr;

    int codeState = 0; // 0 decode the next code, 3 a copy is under way
    uint32_t copyLength = 0;
    uint32_t copyDistance = 0;
};

// Builds a decoding table for a canonical Huffman code.  kind 0 is the
// literal/length alphabet, 1 the distance alphabet, 2 plain symbols (code
// lengths).  Returns false for an over-subscribed set of lengths; codes an
// incomplete set leaves out decode as invalid.
bool vyBuildHuffTable(const uint8_t* lengths, int count, int rootBits, int kind,
                      vyHuffTable& table);
