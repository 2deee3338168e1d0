// Image decoding against stb_image (run-length 32-bit Targa, 24-bit bitmap)
// and libsquish (DXT5), and the box-filtered mipmap chain of a 2048 x 2048
// RGBA32 image.
#include "engine/core/image/NiBMPFileReader.h"
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiTGAFileReader.h"
#include "engine/core/system/NiMemStream.h"
#include "tests/engine/core/image/ImageFixtures.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace imagetest;

namespace
{
constexpr uint32_t SIZE = 2048;

// A picture with flat stretches and detail, as painted textures have.
std::vector<uint8_t> Picture(uint32_t bytesPerPixel)
{
    // SIZE * SIZE pixels of bytesPerPixel bytes each: 16 MiB for 4, 12 MiB for 3.
    std::vector<uint8_t> pixels(size_t(SIZE) * SIZE * bytesPerPixel);
    // Fixed seed, so every call and every run yields the same bytes for a given bytesPerPixel.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (size_t i = 0; i < size_t(SIZE) * SIZE;)
    {
        // A run of 1 to 24 pixels that is either one flat colour or per-channel noise; the inner
        // loop stops at the last pixel even mid-run.
        const uint32_t run = 1 + (next() >> 16) % 24;
        const bool flat = (next() >> 20) & 1;
        // Four channels are drawn even when bytesPerPixel is 3; only the first bytesPerPixel are
        // written.
        uint8_t colour[4] = {uint8_t(next() >> 24), uint8_t(next() >> 24), uint8_t(next() >> 24),
                             uint8_t(next() >> 24)};
        for (uint32_t k = 0; k < run && i < size_t(SIZE) * SIZE; k++, i++)
        {
            for (uint32_t c = 0; c < bytesPerPixel; c++)
                pixels[i * bytesPerPixel + c] = flat ? colour[c] : uint8_t(next() >> 24);
        }
    }
    return pixels;
}

// Run-length packets per row, as a Targa writer makes them.
std::vector<uint8_t> RunLengthTga()
{
    const std::vector<uint8_t> pixels = Picture(4);
    Tga t;
    // Image type 10 is run-length true colour.
    t.imageType = 10, t.depth = 32, t.width = SIZE, t.height = SIZE, t.descriptor = 0x28;
    // Packets never span rows because x restarts at 0 for each row.
    for (uint32_t y = 0; y < SIZE; y++)
    {
        const uint8_t* row = &pixels[size_t(y) * SIZE * 4];
        for (uint32_t x = 0; x < SIZE;)
        {
            // Counts equal pixels starting at x, up to 128, the most one packet can hold.
            uint32_t same = 1;
            while (x + same < SIZE && same < 128 &&
                   !std::memcmp(row + x * 4, row + (x + same) * 4, 4))
                same++;
            if (same > 1)
            {
                // Run packet: high bit set, low seven bits holding the count minus one, then the
                // pixel once; a run of 3 becomes 0x82.
                t.pixels.push_back(uint8_t(0x80 | (same - 1)));
                t.pixels.insert(t.pixels.end(), row + x * 4, row + x * 4 + 4);
                x += same;
                continue;
            }
            uint32_t raw = 1;
            // A raw packet grows while the next pixel differs from the one after it, so it stops
            // just before a run of two; the row's last pixel is always taken. Example: A A A B C C
            // gives run 0x82 A, raw 0x00 B, run 0x81 C.
            while (x + raw < SIZE && raw < 128 &&
                   (x + raw + 1 >= SIZE ||
                    std::memcmp(row + (x + raw) * 4, row + (x + raw + 1) * 4, 4)))
                raw++;
            t.pixels.push_back(uint8_t(raw - 1));
            t.pixels.insert(t.pixels.end(), row + x * 4, row + (x + raw) * 4);
            x += raw;
        }
    }
    return t.Build();
}

std::vector<uint8_t> Bitmap24()
{
    const std::vector<uint8_t> pixels = Picture(3);
    Bmp b;
    b.width = SIZE, b.heightField = SIZE;
    for (uint32_t y = 0; y < SIZE; y++)
        b.rows.emplace_back(pixels.begin() + size_t(y) * SIZE * 3,
                            pixels.begin() + size_t(y + 1) * SIZE * 3);
    return b.Build();
}

template <class Reader>
void DecodeOurs(benchmark::State& state, const std::vector<uint8_t>& file)
{
    Reader reader;
    for (auto _ : state)
    {
        // A new stream each iteration, so every decode reads the file from its start.
        NiMemStream stream(file.data(), uint32_t(file.size()));
        NiPixelDataPtr data = reader.ReadImage(stream, nullptr);
        if (!data)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(data->GetPixels());
    }
    // Counted as 4 bytes per output pixel for every format, so Ours and Stb on one file compare on
    // the same scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

void DecodeStb(benchmark::State& state, const std::vector<uint8_t>& file)
{
    for (auto _ : state)
    {
        int w, h, n;
        // Zero requested channels keeps the file's own channel count.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
        if (!pixels)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

const std::vector<uint8_t>& TgaFile()
{
    // Built on first use and shared, so Ours and Stb decode identical bytes and building stays out
    // of timing.
    static const std::vector<uint8_t> s_file = RunLengthTga();
    return s_file;
}
const std::vector<uint8_t>& BmpFile()
{
    static const std::vector<uint8_t> s_file = Bitmap24();
    return s_file;
}

void BM_TgaRle32_Ours(benchmark::State& s)
{
    DecodeOurs<NiTGAFileReader>(s, TgaFile());
}
void BM_TgaRle32_Stb(benchmark::State& s)
{
    DecodeStb(s, TgaFile());
}
void BM_Bmp24_Ours(benchmark::State& s)
{
    DecodeOurs<NiBMPFileReader>(s, BmpFile());
}
void BM_Bmp24_Stb(benchmark::State& s)
{
    DecodeStb(s, BmpFile());
}

NiPixelDataPtr Dxt5Image()
{
    std::vector<uint8_t> rgba = Picture(4);
    NiPixelDataPtr data = new NiPixelData(SIZE, SIZE, NiPixelFormat::DXT5);
    // Range fit is squish's faster colour fit; only decoding is timed.
    squish::CompressImage(rgba.data(), SIZE, SIZE, data->GetPixels(),
                          squish::kDxt5 | squish::kColourRangeFit);
    return data;
}
const NiPixelData& Dxt5()
{
    static const NiPixelDataPtr s_data = Dxt5Image();
    return *s_data;
}

void BM_Dxt5_Ours(benchmark::State& state)
{
    const NiPixelData& source = Dxt5();
    for (auto _ : state)
    {
        // Allocates a fresh RGBA image each iteration, where the squish benchmark decodes into one
        // reused buffer.
        NiPixelDataPtr rgba = NiPixelData::DecompressDXT(source);
        benchmark::DoNotOptimize(rgba->GetPixels());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

void BM_Dxt5_Squish(benchmark::State& state)
{
    const NiPixelData& source = Dxt5();
    std::vector<uint8_t> rgba(size_t(SIZE) * SIZE * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(rgba.data(), SIZE, SIZE, source.GetPixels(), squish::kDxt5);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

void BM_MipmapChainRGBA32(benchmark::State& state)
{
    NiPixelDataPtr source = new NiPixelData(SIZE, SIZE, NiPixelFormat::RGBA32);
    const std::vector<uint8_t> pixels = Picture(4);
    std::memcpy(source->GetPixels(), pixels.data(), pixels.size());
    NiImageFileConverter converter;
    for (auto _ : state)
    {
        NiPixelDataPtr chain = converter.GenerateMipmaps(*source, nullptr);
        // 2048 is 2^11, so level 11 is the 1 x 1 end of the chain; touching it keeps the whole
        // chain in use.
        benchmark::DoNotOptimize(chain->GetPixels(11));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
} // namespace

BENCHMARK(BM_TgaRle32_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRle32_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5_Squish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipmapChainRGBA32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
