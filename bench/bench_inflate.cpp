// Deflate decoding speed of the archive handle against zlib's inflate on the
// same raw streams, and the cost of an archive lookup.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Src/VeylithLite/vyArchive.h"
#include "Src/VeylithLite/vyInflate.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Text-like data with literals of every value: long and short matches.
Bytes MakeData(size_t size, bool binaryNoise)
{
    static const char* const kWords[] = {"sword ",  "blade ",   "guard ", "stance ", "parry ",
                                         "strike ", "village ", "river ", "night ",  "\r\n"};
    Bytes out;
    out.reserve(size);
    uint32_t s = 12345;
    // Linear congruential step; the top 24 bits of the state are returned.
    auto next = [&s]
    {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    };
    while (out.size() < size)
    {
        const uint32_t r = next();
        // Noisy data takes a random-byte run on half the draws, text on one in eight.
        if (binaryNoise ? (r % 2 == 0) : (r % 8 == 0))
        {
            // 1 to 7 random bytes, so every byte value can appear as a literal.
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

Bytes Deflate(const Bytes& in, int level, int strategy)
{
    z_stream zs{};
    // Window bits of -15 ask zlib for a raw deflate stream with no header or checksum.
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound leaves room for one Z_FINISH call to end the stream; the vector is then cut to
    // total_out.
    Bytes out(deflateBound(&zs, in.size()));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Fixture
{
    Bytes data, stream, block;
};

const Fixture& GetFixture(int kind)
{
    // One lazily built fixture per kind, 0 to 2, indexed directly by range(0).
    static Fixture fixtures[3];
    Fixture& f = fixtures[kind];
    if (f.data.empty())
    {
        // 4 << 20 is 4,194,304 bytes; kind 1 is noisy, kind 2 is compressed at level 1 and the
        // others at 9.
        f.data = MakeData(4 << 20, kind == 1);
        f.stream = Deflate(f.data, kind == 2 ? 1 : 9, Z_DEFAULT_STRATEGY);
        // A 16-byte header ahead of the raw stream: the uncompressed size in its first four bytes
        // in host byte order, byte 4 set to 1 and byte 12 to 6, the rest zero.
        f.block.assign(16, 0);
        const uint32_t n = static_cast<uint32_t>(f.data.size());
        std::memcpy(f.block.data(), &n, 4);
        f.block[4] = 1;
        f.block[12] = 6;
        f.block.insert(f.block.end(), f.stream.begin(), f.stream.end());
    }
    return f;
}

const char* KindName(int kind)
{
    return kind == 0 ? "text9" : (kind == 1 ? "noisy9" : "text1");
}

void BM_VeylithInflate(benchmark::State& state)
{
    const Fixture& f = GetFixture(static_cast<int>(state.range(0)));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    Bytes out(f.data.size());
    for (auto _ : state)
    {
        // A new handle each iteration, so each pass starts at the beginning of the block.
        vyFileHandleZip zip;
        zip.AttachMemory(f.block.data(), static_cast<uint32_t>(f.block.size()));
        size_t total = 0;
        // Reads at most piece bytes, capped to the room left, until ReadSome returns 0; with piece
        // 4,194,304 one call can take everything.
        while (uint32_t got =
                   zip.ReadSome(out.data() + total, std::min<uint32_t>(piece, out.size() - total)))
        {
            total += got;
        }
        if (total != f.data.size())
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Fixture& f = GetFixture(static_cast<int>(state.range(0)));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    Bytes out(f.data.size());
    for (auto _ : state)
    {
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = const_cast<Bytef*>(f.stream.data());
        zs.avail_in = static_cast<uInt>(f.stream.size());
        int rc = Z_OK;
        size_t total = 0;
        // Stops on Z_STREAM_END, any error, or a full buffer; total comes from total_out rather
        // than a running sum.
        while (rc == Z_OK && total < out.size())
        {
            zs.next_out = out.data() + total;
            zs.avail_out = static_cast<uInt>(std::min<size_t>(piece, out.size() - total));
            rc = inflate(&zs, Z_NO_FLUSH);
            total = zs.total_out;
        }
        inflateEnd(&zs);
        if (total != f.data.size())
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// kind: 0 text at level 9, 1 noisy data at level 9, 2 text at level 1;
// piece: bytes per read.
void Args(benchmark::internal::Benchmark* b)
{
    // Three kinds times two piece sizes, the whole buffer and 4,096, give six runs per benchmark.
    for (int kind = 0; kind < 3; ++kind)
    {
        for (int piece : {4 << 20, 4096})
            b->Args({kind, piece});
    }
}

BENCHMARK(BM_VeylithInflate)->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Apply(Args)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
