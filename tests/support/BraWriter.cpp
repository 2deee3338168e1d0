/*
 * Produces .bra archives, the raw deflate streams inside them, zlib's inflate as the oracle, and
 * file helpers for tests. AddStored, AddDeflate and AddRaw only queue entries. Build lays the
 * entries out as header, blocks and directory in one pass and records the offsets it wrote in
 * mutable members. So the offset accessors describe only the most recent Build.
 */
#include "tests/support/BraWriter.h"

#include "sdk/crt/byte_order.h"

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace vytest
{

namespace fs = std::filesystem;

Bytes DeflateRaw(const Bytes& input, int level, int strategy, size_t flushEvery)
{
    z_stream zs{};
    // Window bits -15 select raw deflate, with no zlib header or checksum.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
    {
        throw std::runtime_error("deflateInit2 failed");
    }
    // All output goes into this one buffer, and deflate is never given more room, so it must hold
    // the whole stream. deflateBound covers the finish, and each full flush gets 16 bytes of slack
    // for its empty stored block.
    Bytes out(deflateBound(&zs, input.size()) + 64 +
              (flushEvery ? input.size() / flushEvery * 16 : 0));
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    // Empty input still takes one pass: take is 0, last is true at once, and Z_FINISH writes an
    // empty final block.
    const size_t step = flushEvery ? flushEvery : (input.empty() ? 1 : input.size());
    for (;;)
    {
        const size_t take = std::min(step, input.size() - pos);
        zs.next_in = const_cast<Bytef*>(input.data() + pos);
        zs.avail_in = static_cast<uInt>(take);
        pos += take;
        const bool last = pos >= input.size();
        // For example, 1000 bytes with flushEvery 300 go in as 300, 300, 300 and 100. Full flushes
        // follow the first three, and the finish follows the last.
        const int rc = deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
        if (last)
        {
            if (rc != Z_STREAM_END)
                throw std::runtime_error("deflate did not finish");
            break;
        }
        if (rc != Z_OK)
            throw std::runtime_error("deflate failed");
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Bytes InflateRaw(const Bytes& stream, size_t expectedSize)
{
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    // A stream that inflates to more than expectedSize + 1 bytes fills the buffer before its end
    // and throws. The result keeps total_out bytes, so a short stream comes back short.
    Bytes out(expectedSize + 1); // room to see the end even for an empty file
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("inflate failed");
    out.resize(zs.total_out);
    return out;
}

Bytes MakeTestData(size_t size, uint32_t seed)
{
    // Words from a small vocabulary mixed with noise: long and short matches,
    // literals of every value.
    static const char* const kWords[] = {"sword ",  "blade ",   "guard ", "stance ", "parry ",
                                         "strike ", "village ", "river ", "night ",  "\r\n"};
    Bytes out;
    out.reserve(size);
    uint32_t s = seed;
    auto next = [&s]
    {
        // This is a linear congruential step, and the shift drops its eight low bits.
        s = s * 1103515245u + 12345u;
        return s >> 8;
    };
    while (out.size() < size)
    {
        const uint32_t r = next();
        // One draw in four adds 1 to 7 noise bytes, and the rest add a word. For example, r = 8
        // gives 2 noise bytes, and r = 5 gives "strike ".
        if (r % 4 == 0)
        {
            const int n = 1 + static_cast<int>(r % 7);
            for (int i = 0; i < n && out.size() < size; ++i)
                out.push_back(static_cast<uint8_t>(next()));
        }
        else
        {
            for (const char* w = kWords[r % 10]; *w && out.size() < size; ++w)
                out.push_back(static_cast<uint8_t>(*w));
        }
    }
    return out;
}

BraWriter& BraWriter::AddStored(const std::string& name, const Bytes& content)
{
    entries_.push_back({name, 0, static_cast<uint32_t>(content.size()), 1, content});
    return *this;
}

BraWriter& BraWriter::AddDeflate(const std::string& name, const Bytes& content, int level,
                                 int strategy, size_t flushEvery)
{
    entries_.push_back({name, 6, static_cast<uint32_t>(content.size()), 1,
                        DeflateRaw(content, level, strategy, flushEvery)});
    return *this;
}

BraWriter& BraWriter::AddRaw(const std::string& name, uint32_t method, uint32_t unpackedSize,
                             const Bytes& payload, uint32_t dataPresent)
{
    entries_.push_back({name, method, unpackedSize, dataPresent, payload});
    return *this;
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    crt::WriteLe32(bytes.data() + offset, value);
}

uint32_t GetU32(const Bytes& bytes, size_t offset)
{
    (void)bytes.at(offset + 3);
    return crt::ReadLe32(bytes.data() + offset);
}

Bytes BraWriter::Build(bool emptyDirectoryAtEnd) const
{
    Bytes out(16, 0);
    PutU32(out, 0, 0);
    PutU32(out, 4, 2);
    // The offset lists are cleared first so they describe only this build.
    blockOffsets_.clear();
    entryOffsets_.clear();
    for (const BraEntry& e : entries_)
    {
        const size_t at = out.size();
        blockOffsets_.push_back(static_cast<uint32_t>(at));
        out.resize(at + 16, 0);
        PutU32(out, at, e.unpackedSize);
        PutU32(out, at + 4, e.dataPresent);
        PutU32(out, at + 8, 0);
        out[at + 12] = static_cast<uint8_t>(e.method);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    directoryOffset_ = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        const BraEntry& e = entries_[i];
        const size_t at = out.size();
        entryOffsets_.push_back(static_cast<uint32_t>(at));
        out.resize(at + 24, 0);
        // The stored length counts the 16-byte head as well as the data. For example, one stored
        // 5-byte file "A" puts its block at 16, the directory at 37 and the name at 61. That makes
        // a 62-byte file with a stored length of 21.
        PutU32(out, at + 8, static_cast<uint32_t>(16 + e.data.size()));
        PutU32(out, at + 12, e.unpackedSize);
        PutU32(out, at + 16, static_cast<uint32_t>(e.name.size()));
        PutU32(out, at + 20, blockOffsets_[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    // With no entries, the directory offset is the end of the file (16) only when asked, and 0
    // otherwise.
    if (entries_.empty() && !emptyDirectoryAtEnd)
        directoryOffset_ = 0;
    PutU32(out, 8, directoryOffset_);
    PutU32(out, 12, static_cast<uint32_t>(entries_.size()));
    return out;
}

std::string MakeTempFolder(const std::string& tag)
{
    const char* base = std::getenv("VY_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "veylith-tests";
    // The process id keeps test processes running at the same time apart. A folder left over from
    // an earlier run is removed with errors ignored, and create_directories throws if the folder
    // cannot be made.
    fs::path dir = root / (tag + "-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace vytest
