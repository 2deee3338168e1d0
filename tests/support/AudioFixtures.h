#pragma once
// Sound files for tests, made by code: Ogg Vorbis tones encoded through
// libvorbisenc (with comment tags), RIFF WAVE files chunk by chunk, and the
// reference decode of an Ogg file through libvorbisfile.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vytest
{

using Bytes = std::vector<uint8_t>;

struct OggTone
{
    int channels = 1;
    int rate = 22050;
    int frames = 22050;
    float frequency = 440.0f;
    float amplitude = 0.5f;
    float quality = 0.0f; // libvorbisenc VBR quality -0.1 .. 1
    std::vector<std::pair<std::string, std::string>> comments;
};
// A sine tone (each channel a little higher than the one before).
Bytes MakeOgg(const OggTone& tone);

// libvorbisfile's float decode of the whole file converted to 16 bits by
// the readers' rule (x 32767, toward zero, clamped), channels interleaved.
std::vector<int16_t> ReferenceDecode(const Bytes& ogg);
// The block sizes (short, long) of the file's setup header.
std::pair<int, int> VorbisBlockSizes(const Bytes& ogg);

// A RIFF WAVE file built chunk by chunk.  Chunk sizes are written as given
// (odd ones padded with a zero byte when `pad` is set).
class WavBuilder
{
public:
    WavBuilder& Format(int channels, int bits, int rate, uint32_t fmtSize = 16);
    WavBuilder& Data(const Bytes& pcm);
    WavBuilder& Chunk(const char* id, const Bytes& body, bool pad = true);
    // A sampler chunk whose first loop runs [start, end] (frames), with
    // `bodySize` bytes of body (60 is the full chunk with one loop).
    WavBuilder& Sampler(uint32_t start, uint32_t end, uint32_t bodySize = 60);
    // RIFF size: the bytes after the size field, unless given.
    Bytes Build(int64_t riffSize = -1) const;

private:
    Bytes body_;
};

// 16-bit PCM frames of a ramp: frame i, channel c holds (i * 7 + c * 1000)
// wrapped to 16 bits.
Bytes RampPcm(int channels, int frames);

} // namespace vytest
