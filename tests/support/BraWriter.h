#pragma once
// Builds ".bra" data archives for tests, in memory or as files.
//
// Layout written: a 16-byte header {reserved, version 2, directory offset,
// entry count}; the stored blocks one after another, each a 16-byte head
// {unpacked size, data present, reserved, method byte, 3 reserved} and its
// data; the directory last, running to the end of the file, one entry per
// file: {reserved, reserved, stored length, unpacked size, name length,
// block offset} and the name's bytes without terminator.  All words are
// little-endian.  Deflate data is made by zlib.
#include <cstdint>
#include <string>
#include <vector>

namespace vytest
{

using Bytes = std::vector<uint8_t>;

// Raw deflate (no zlib wrapper) through zlib.  flushEvery > 0 issues a full
// flush after every that many input bytes, which writes an empty stored
// block and restarts matching there.
Bytes DeflateRaw(const Bytes& input, int level = 9, int strategy = 0, size_t flushEvery = 0);
// zlib's raw inflate of a whole stream; used as the oracle.
Bytes InflateRaw(const Bytes& stream, size_t expectedSize);

// Deterministic test data that compresses neither too well nor too badly.
Bytes MakeTestData(size_t size, uint32_t seed = 1);

struct BraEntry
{
    std::string name;    // written as given (the reader upper-cases)
    uint32_t method = 0; // block method byte
    uint32_t unpackedSize = 0;
    uint32_t dataPresent = 1;
    Bytes data; // the block's data after its head
};

class BraWriter
{
public:
    // Stored (method 0): the data is the file's bytes.
    BraWriter& AddStored(const std::string& name, const Bytes& content);
    // Deflate (method 6) through zlib.
    BraWriter& AddDeflate(const std::string& name, const Bytes& content, int level = 9,
                          int strategy = 0, size_t flushEvery = 0);
    // Any method with a given payload and unpacked size (methods 3, 255...).
    BraWriter& AddRaw(const std::string& name, uint32_t method, uint32_t unpackedSize,
                      const Bytes& payload, uint32_t dataPresent = 1);

    // The archive's bytes.  With no entries the directory offset is 0 unless
    // emptyDirectoryAtEnd is set (then it points at the end of the file with a
    // count of 0).
    Bytes Build(bool emptyDirectoryAtEnd = false) const;
    // Offsets inside the last Build() result, for tests that corrupt them.
    uint32_t directoryOffset() const { return directoryOffset_; }
    const std::vector<uint32_t>& entryOffsets() const { return entryOffsets_; }
    const std::vector<uint32_t>& blockOffsets() const { return blockOffsets_; }

    std::vector<BraEntry>& entries() { return entries_; }

private:
    std::vector<BraEntry> entries_;
    mutable uint32_t directoryOffset_ = 0;
    mutable std::vector<uint32_t> entryOffsets_;
    mutable std::vector<uint32_t> blockOffsets_;
};

// Little-endian helpers for patching test bytes.
void PutU32(Bytes& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const Bytes& bytes, size_t offset);

// A fresh, empty folder for one test under the test temporary folder
// (VY_TEST_TMP, else the system's), named after `tag`.
std::string MakeTempFolder(const std::string& tag);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

} // namespace vytest
