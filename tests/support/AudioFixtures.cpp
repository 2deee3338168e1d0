/*
 * Makes the sound test inputs and the oracle for their decoders. MakeOgg drives libvorbisenc
 * through its analysis loop, writing the header pages, then sine samples in 1024-frame chunks, and
 * appends every Ogg page it produces to one byte vector. ReferenceDecode and VorbisBlockSizes read
 * such a vector back through libvorbisfile, with ReadMemory as the only callback. WavBuilder
 * appends chunks to body_ in call order, and Format writes the "WAVE" form type, so Format must
 * come first; Build then puts the RIFF header in front.
 */
#include "tests/support/AudioFixtures.h"

#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace vytest
{
namespace
{
void Append(Bytes& out, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void AppendU32(Bytes& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Append(out, b, 4);
}

void AppendU16(Bytes& out, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Append(out, b, 2);
}

struct MemoryReader
{
    const Bytes* bytes;
    size_t position;
};

// Works like fread for ov_callbacks: it copies at most size * count bytes from the current
// position and returns the number of whole items copied. At the end of the data it returns 0,
// which libvorbisfile takes as end of file.
size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* r = static_cast<MemoryReader*>(source);
    const size_t want = size * count;
    const size_t left = r->bytes->size() - r->position;
    const size_t n = want < left ? want : left;
    std::memcpy(out, r->bytes->data() + r->position, n);
    r->position += n;
    return size ? n / size : 0;
}
} // namespace

Bytes MakeOgg(const OggTone& tone)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, tone.channels, tone.rate, tone.quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const auto& [tag, value] : tone.comments)
        vorbis_comment_add_tag(&comment, tag.c_str(), value.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    Bytes out;
    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    ogg_page page;
    // Flushing puts the three header packets on pages of their own, so the first audio packet
    // starts a fresh page.
    while (ogg_stream_flush(&stream, &page))
    {
        Append(out, page.header, size_t(page.header_len));
        Append(out, page.body, size_t(page.body_len));
    }
    const int chunk = 1024;
    int done = 0;
    bool finished = false;
    while (!finished)
    {
        // n is the number of frames still to encode, capped at one chunk. For example, 22050
        // frames give 21 chunks of 1024 and one of 546, and then n is 0.
        const int n = std::min(chunk, tone.frames - done);
        if (n > 0)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
            {
                // Channel c plays frequency + 110·c Hz, so a 440 Hz stereo tone has 440 Hz on
                // channel 0 and 550 Hz on channel 1.
                const double t = double(done + i) / tone.rate;
                for (int c = 0; c < tone.channels; ++c)
                    buffer[c][i] = float(tone.amplitude *
                                         std::sin(2.0 * M_PI * (tone.frequency + 110.0 * c) * t));
            }
            vorbis_analysis_wrote(&dsp, n);
            done += n;
        }
        else
        {
            // Writing zero frames tells the encoder the input has ended, so it emits its last
            // blocks and an end-of-stream packet.
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                {
                    Append(out, page.header, size_t(page.header_len));
                    Append(out, page.body, size_t(page.body_len));
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
        // This branch is reached only on the pass that signalled end of input. Any data still held
        // in a partial page is flushed, and the loop stops whether or not an end-of-stream page
        // was seen.
        if (n <= 0 && !finished)
        {
            while (ogg_stream_flush(&stream, &page))
            {
                Append(out, page.header, size_t(page.header_len));
                Append(out, page.body, size_t(page.body_len));
            }
            finished = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<int16_t> ReferenceDecode(const Bytes& ogg)
{
    MemoryReader reader{&ogg, 0};
    // Only the read callback is given, so libvorbisfile opens the data as an unseekable stream and
    // reads it front to back.
    ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    std::vector<int16_t> out;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return out;
    int section = 0;
    for (;;)
    {
        float** pcm = nullptr;
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n <= 0)
            break;
        const int channels = ov_info(&file, -1)->channels;
        for (long i = 0; i < n; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float v = pcm[c][i] * 32767.0f;
                // The value is scaled by 32767, clamped, then truncated toward zero. For example,
                // 0.5 becomes 16383 (from 16383.5), -1.0 becomes -32767, and -1.001 clamps to
                // -32768.
                int16_t s = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int16_t(v);
                out.push_back(s);
            }
        }
    }
    ov_clear(&file);
    return out;
}

std::pair<int, int> VorbisBlockSizes(const Bytes& ogg)
{
    MemoryReader reader{&ogg, 0};
    ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return {0, 0};
    vorbis_info* info = ov_info(&file, -1);
    std::pair<int, int> sizes{vorbis_info_blocksize(info, 0), vorbis_info_blocksize(info, 1)};
    ov_clear(&file);
    return sizes;
}

WavBuilder& WavBuilder::Format(int channels, int bits, int rate, uint32_t fmtSize)
{
    Append(body_, "WAVEfmt ", 8);
    // The size field holds fmtSize as given, and the PCM fields are cut or zero-padded to that
    // many bytes. So fmtSize 14 drops bits-per-sample, and 18 adds two zero bytes.
    AppendU32(body_, fmtSize);
    Bytes fmt;
    AppendU16(fmt, 1);
    AppendU16(fmt, uint16_t(channels));
    AppendU32(fmt, uint32_t(rate));
    // For example, 2 channels of 16 bits at 22050 Hz give a byte rate of 88200 and a block align
    // of 4.
    AppendU32(fmt, uint32_t(rate * channels * bits / 8));
    AppendU16(fmt, uint16_t(channels * bits / 8));
    AppendU16(fmt, uint16_t(bits));
    fmt.resize(fmtSize, 0);
    Append(body_, fmt.data(), fmt.size());
    return *this;
}

WavBuilder& WavBuilder::Data(const Bytes& pcm)
{
    return Chunk("data", pcm, true);
}

WavBuilder& WavBuilder::Chunk(const char* id, const Bytes& body, bool pad)
{
    Append(body_, id, 4);
    AppendU32(body_, uint32_t(body.size()));
    Append(body_, body.data(), body.size());
    // The size field excludes the pad byte, which keeps the next chunk on an even offset.
    if (pad && (body.size() & 1))
        body_.push_back(0);
    return *this;
}

WavBuilder& WavBuilder::Sampler(uint32_t start, uint32_t end, uint32_t bodySize)
{
    Bytes body(bodySize, 0);
    auto put = [&](size_t at, uint32_t v)
    {
        // Bytes past bodySize are dropped, so a short body truncates the fields. For example,
        // bodySize 46 keeps only the two low bytes of start and none of end.
        for (int i = 0; i < 4 && at + i < body.size(); ++i)
            body[at + i] = uint8_t(v >> (8 * i));
    };
    put(28, 1); // one loop
    put(44, start);
    put(48, end);
    return Chunk("smpl", body, false);
}

Bytes WavBuilder::Build(int64_t riffSize) const
{
    Bytes out;
    Append(out, "RIFF", 4);
    // By default the size is body_'s length. body_ begins at "WAVE", so this counts every byte
    // after the size field. A non-negative riffSize is written as given, even if it disagrees with
    // the real length.
    AppendU32(out, riffSize < 0 ? uint32_t(body_.size()) : uint32_t(riffSize));
    Append(out, body_.data(), body_.size());
    return out;
}

Bytes RampPcm(int channels, int frames)
{
    Bytes out;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            AppendU16(out, uint16_t(i * 7 + c * 1000));
    return out;
}

} // namespace vytest
