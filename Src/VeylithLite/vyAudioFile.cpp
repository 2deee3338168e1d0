/*
 * Converts sound files into 16-bit little-endian PCM for the engine. vyAudioFile holds the shared
 * open, duplicate and close of the file handle. vyOggFile pulls pages from the file into libogg
 * and packets into libvorbis, then turns the decoded floats into clamped 16-bit samples. vyWavFile
 * walks the RIFF chunks once to find the format, the data and the sampler loop, then reads raw
 * data bytes. Each reader's Open or OpenHandle closes what it held, opens the file, fills the
 * format header and rewinds; Read may then be called repeatedly and, while loop is set, wraps back
 * to the start instead of stopping at the end.
 */
#include "Src/VeylithLite/vyAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/crt/byte_order.h"

// ------------------------------------------------------------ common

vyAudioFile::vyAudioFile()
{
    // format is zeroed so Format() reads as an all-zero header until a reader fills it.
    std::memset(format, 0, sizeof(format));
}

vyFileHandle* vyAudioFile::OpenByName(const char* name)
{
    vyFileSystem* fs = vyFileSystem::Get();
    // Without a file system there is no handle, and that is fatal just like a failed open.
    vyFileHandle* handle = fs ? fs->Open(name, VY_FILE_READ | VY_FILE_BINARY) : nullptr;
    if (!handle)
        vyFatalError("vyAudioFile - Unable to open %s", name ? name : "");
    return handle;
}

vyFileHandle* vyAudioFile::Duplicate(vyFileHandle* handle)
{
    // Reading through a duplicate leaves the caller's handle and its position untouched.
    vyFileHandle* copy = handle ? handle->Duplicate() : nullptr;
    if (!copy)
        vyFatalError("vyAudioFile - The sound's file handle cannot be duplicated; open it by name");
    return copy;
}

void vyAudioFile::CloseFile()
{
    if (!file)
        return;
    // A handle is closed through the file system when one exists and deleted directly otherwise;
    // file is then cleared so a second call does nothing.
    if (vyFileSystem* fs = vyFileSystem::Get())
        fs->Close(file);
    else
        delete file;
    file = nullptr;
}

// ------------------------------------------------------------ Ogg

void vyOggFile::OpenHandle(vyFileHandle* handle)
{
    Close();
    file = Duplicate(handle);
    // The duplicate may carry the caller's position, so it is moved to the start before the
    // headers are read.
    file->Seek(0, VY_SEEK_SET);
    Rewind();
    FillFormat();
}

void vyOggFile::Open(const char* name)
{
    Close();
    file = OpenByName(name);
    Rewind();
    FillFormat();
}

void vyOggFile::FillFormat()
{
    // The Ogg format is always 16-bit PCM with the decoder's channel count and rate; for example 2
    // channels at 44100 Hz give a block align of 4 and 176400 bytes per second.
    std::memset(format, 0, sizeof(format));
    xaudio2::WAVEFORMATEX f{};
    f.wFormatTag = xaudio2::WAVE_FORMAT_PCM;
    f.nChannels = uint16_t(info.channels);
    f.nSamplesPerSec = uint32_t(info.rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = uint16_t(f.nChannels * 2);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    std::memcpy(format, &f, sizeof(f));
}

void vyOggFile::ReleaseDecoder()
{
    // Teardown runs in reverse order of setup, and each half runs only when its flag says it was
    // initialised, so this is harmless on a reader that never opened or already closed.
    if (ready)
    {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        ready = false;
    }
    if (streamReady)
    {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
        streamReady = false;
    }
}

void vyOggFile::Close()
{
    CloseFile();
    ReleaseDecoder();
}

bool vyOggFile::FeedSync()
{
    // Never asks for more than the file has left; with 1000 bytes left it reads 1000, not 4096.
    const int64_t left = file->GetSize() - file->Tell();
    if (left <= 0)
        return false;
    const uint32_t want = uint32_t(std::min<int64_t>(kPageRead, left));
    char* into = ogg_sync_buffer(&sync, long(want));
    const uint32_t got = file->ReadSome(into, want);
    ogg_sync_wrote(&sync, long(got));
    return got > 0;
}

void vyOggFile::Rewind()
{
    // Rewinding rebuilds all libogg and libvorbis state from byte 0, because the decoder is not
    // seeked; Read relies on this for looping.
    ReleaseDecoder();
    file->Seek(0, VY_SEEK_SET);

    ogg_sync_init(&sync);
    // The first page must arrive in the first 4096 bytes.
    {
        char* into = ogg_sync_buffer(&sync, kPageRead);
        const uint32_t got = file->ReadSome(into, kPageRead);
        ogg_sync_wrote(&sync, long(got));
    }
    // Only that first buffer is searched, so a file whose first page does not fit in it fails.
    if (ogg_sync_pageout(&sync, &page) != 1)
    {
        ogg_sync_clear(&sync);
        vyFatalError("ogg_sync_pageout failed");
    }
    if (ogg_stream_init(&stream, ogg_page_serialno(&page)) != 0)
    {
        ogg_sync_clear(&sync);
        vyFatalError("ogg_stream_init failed");
    }
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // streamReady is set before the header checks so that ReleaseDecoder clears the stream, info
    // and comment even when a later step is fatal.
    streamReady = true;
    if (ogg_stream_pagein(&stream, &page) < 0)
        vyFatalError("ogg_stream_pagein failed");
    if (ogg_stream_packetout(&stream, &packet) != 1)
        vyFatalError("ogg_stream_pageout failed");
    if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0)
        vyFatalError("vorbis_synthesis_headerin failed");

    // A Vorbis stream opens with three header packets. The first came from the first page; the
    // other two may span further pages, which are fed from the file as needed. A negative pageout
    // result is a gap in the data, and the loop simply tries again.
    int headers = 1;
    while (headers < 3)
    {
        int result = ogg_sync_pageout(&sync, &page);
        if (result == 0)
        {
            if (!FeedSync())
                vyFatalError("Vorbis eof");
            continue;
        }
        if (result < 0)
            continue;
        ogg_stream_pagein(&stream, &page);
        while (headers < 3)
        {
            result = ogg_stream_packetout(&stream, &packet);
            if (result == 0)
                break;
            if (result < 0)
                vyFatalError("ogg_stream_packetout failed");
            if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0)
                vyFatalError("vorbis_synthesis_headerin failed");
            ++headers;
        }
    }
    // A header that claims no channels or no rate cannot be played.
    if (info.channels <= 0 || info.channels > 64 || info.rate <= 0)
        vyFatalError("vorbis_synthesis_headerin failed");

    if (vorbis_synthesis_init(&dsp, &info) != 0)
        vyFatalError("vorbis_synthesis_init failed");
    vorbis_block_init(&dsp, &block);
    // position counts frames taken from the decoder since this rewind; skip is cleared so the
    // caller can set it afterwards.
    ready = true;
    endOfStream = false;
    firstRead = true;
    decodedSize = 0;
    position = 0;
    skip = 0;
    pageEnds = false;
    ReadTags();
}

void vyOggFile::ReadTags()
{
    // LOOPDEFS holds "start,end" in frames; any other text leaves the current loop points as they
    // are.
    if (const char* defs = vorbis_comment_query(&comment, "LOOPDEFS", 0))
    {
        int start = -1;
        int end = -1;
        // A loop that does not go forward from a frame of the file is no loop.
        if (std::sscanf(defs, "%d,%d", &start, &end) == 2 && start >= 0 && start < end)
        {
            loopStart = start;
            loopEnd = end;
        }
    }
    if (const char* size = vorbis_comment_query(&comment, "BUFFERSIZE", 0))
    {
        int bytes = 0;
        // BUFFERSIZE is kept only as a positive byte count within the limit that is a whole number
        // of frames: for a stereo file 88200 passes (88200 % 4 == 0), while 88202 is ignored and
        // decodedSize stays 0.
        if (std::sscanf(size, "%d", &bytes) == 1 && bytes > 0 &&
            uint32_t(bytes) <= kMaxAnnouncedDecodedSize && bytes % (info.channels * 2) == 0)
            decodedSize = uint32_t(bytes);
    }
}

namespace
{
inline int16_t ToPcm16(float v)
{
    const float scaled = v * 32767.0f;
    // NaN is the only value unequal to itself and becomes silence; other values are clamped and
    // truncated, so 0.5 gives 16383 and -1.5 gives -32768.
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return int16_t(scaled); // toward zero
}
} // namespace

uint32_t vyOggFile::Read(void* buffer, uint32_t wanted)
{
    if (!ready || !buffer)
        return 0;
    // Output is interleaved frames of channels × 2 bytes, taken in whole frames: 4096 bytes of
    // stereo hold at most 1024 frames.
    const uint32_t frameBytes = uint32_t(info.channels) * 2;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t written = 0;
    // A looping read that reaches the end twice without writing anything
    // holds a file with no audio (or a loop with no frames): it returns.
    int emptyEnds = 0;
    uint32_t writtenAtLastEnd = 0;

    for (;;)
    {
        // Drain what the decoder holds.
        float** pcm = nullptr;
        int offered;
        while ((offered = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0)
        {
            const uint32_t n = uint32_t(offered);
            // After a loop rewind, skip counts the frames before loopStart; a decoded block lying
            // wholly before it is consumed without being written but still counted into position.
            if (skip > 0 && uint32_t(skip) > n)
            {
                vorbis_synthesis_read(&dsp, offered);
                position += n;
                skip -= int32_t(n);
                continue;
            }
            skip = 0;
            // Less than a whole frame wanted: nothing more can be written.
            if (wanted < frameBytes)
                return written;
            uint32_t frames = std::min(n, wanted / frameBytes);
            // With a loop end set, writing stops at that frame: position 1000 and loopEnd 1024
            // allow at most 24 more frames, and at or past it none.
            if (loop && loopEnd != -1)
            {
                if (position >= uint32_t(loopEnd))
                    frames = 0;
                else
                    frames = std::min(frames, uint32_t(loopEnd) - position);
            }
            const int channels = info.channels;
            int16_t sample;
            for (uint32_t i = 0; i < frames; ++i)
            {
                for (int c = 0; c < channels; ++c)
                {
                    sample = ToPcm16(pcm[c][i]);
                    crt::WriteLe16(out + written, uint16_t(sample));
                    written += 2;
                }
            }
            position += frames;
            wanted -= frames * frameBytes;
            // Only the frames actually written are marked consumed, so what did not fit stays in
            // the decoder for the next Read.
            vorbis_synthesis_read(&dsp, int(frames));
            // Reaching the loop end rewinds and sets skip to loopStart. Two ends in a row with
            // nothing written end the call, so empty audio cannot spin: the first end counts 1 (0
            // == 0), the second counts 2 and returns 0.
            if (loop && loopEnd != -1 && position >= uint32_t(loopEnd))
            {
                Rewind();
                skip = loopStart < 0 ? 0 : loopStart;
                if (written == writtenAtLastEnd && ++emptyEnds >= 2)
                    return written;
                writtenAtLastEnd = written;
            }
            if (wanted < frameBytes)
                return written;
        }

        // At the stream's end a non-looping read returns what it has; a looping read applies the
        // same empty guard and restarts at loopStart.
        if (endOfStream)
        {
            if (!loop)
                return written;
            if (written == writtenAtLastEnd && ++emptyEnds >= 2)
                return written;
            writtenAtLastEnd = written;
            Rewind();
            skip = loopStart < 0 ? 0 : loopStart;
            continue;
        }

        // The next packet of the current page, decoded and drained before
        // the one after it (the decoder keeps one block of output).
        const int got = ogg_stream_packetout(&stream, &packet);
        if (got > 0)
        {
            // A packet that fails to decode is dropped, and the loop moves on.
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            continue;
        }
        if (got < 0)
            continue; // a hole in the packets
        // No packets left on a page marked as the stream's last means decoding is over.
        if (pageEnds)
        {
            endOfStream = true;
            continue;
        }
        // One more page.
        firstRead = false;
        // When the sync layer holds no whole page, more bytes are fed from the file; running out
        // of file also ends the stream.
        const int result = ogg_sync_pageout(&sync, &page);
        if (result == 0)
        {
            if (!FeedSync())
                endOfStream = true;
            continue;
        }
        if (result < 0)
            continue; // a hole in the data
        ogg_stream_pagein(&stream, &page);
        pageEnds = ogg_page_eos(&page) != 0;
    }
}

// ------------------------------------------------------------ wave

void vyWavFile::OpenHandle(vyFileHandle* handle)
{
    Close();
    file = Duplicate(handle);
    file->Seek(0, VY_SEEK_SET);
    // The chunks must be parsed before Rewind, which seeks to the dataOffset found there.
    ParseChunks();
    Rewind();
}

void vyWavFile::Open(const char* name)
{
    Close();
    file = OpenByName(name);
    ParseChunks();
    Rewind();
}

void vyWavFile::ParseChunks()
{
    // Each parse resets the format and data fields, so a file without fmt or data chunks reads as
    // zero-length.
    std::memset(format, 0, sizeof(format));
    dataSize = 0;
    dataOffset = 0;
    const int64_t fileSize = file->GetSize();
    uint8_t header[8];
    // Without the RIFF tag and size there is no wave to read.
    if (file->ReadSome(header, 8) != 8)
        vyFatalError("vySample::Load, possible corrupt");
    // remaining starts at the RIFF size and loses each chunk's full length. The walk ends when it
    // reaches exactly 0, is fatal below 0, and stops early at the file's end.
    int64_t remaining = crt::ReadLe32(header + 4);
    auto readU32 = [&](uint32_t& value)
    {
        uint8_t b[4];
        if (file->ReadSome(b, 4) != 4)
            return false;
        value = crt::ReadLe32(b);
        return true;
    };
    while (remaining != 0)
    {
        if (remaining < 0)
            vyFatalError("vySample::Load, possible corrupt");
        uint32_t id = 0;
        // A chunk that would start past the file's end ends the walk.
        if (!readU32(id))
            break;
        char tag[4];
        std::memcpy(tag, &id, 4);
        uint32_t size = 0;
        // The "WAVE" form type and the "fmt " chunk after it are handled as one unit: 4 bytes of
        // type, 4 of id and 4 of size plus the body, hence 12 + size.
        if (std::memcmp(tag, "WAVE", 4) == 0)
        {
            uint32_t fmt = 0;
            if (!readU32(fmt) || std::memcmp(&fmt, "fmt ", 4) != 0)
                vyFatalError("Unable to load 'WAVEfmt ' chunk corrupt");
            if (!readU32(size))
                break;
            if (size > 256)
                vyFatalError("vySample::Load - Bad header format");
            // The header keeps its first 52 bytes; the rest is skipped.
            std::memset(format, 0, sizeof(format));
            const uint32_t keep = std::min(size, kFormatBytes);
            if (file->ReadSome(format, keep) != keep)
                break;
            if (size > keep)
                file->Seek(size - keep, VY_SEEK_CUR);
            remaining -= 12 + int64_t(size);
        }
        else if (std::memcmp(tag, "data", 4) == 0)
        {
            if (!readU32(size))
                break;
            const int64_t at = file->Tell();
            // Rewind seeks to dataOffset. dataSize is capped by the bytes after it, so a claimed
            // 100000 with 60000 left gives 60000.
            dataOffset = uint32_t(at);
            // A data chunk that claims more than the file holds plays what
            // is there.
            dataSize = uint32_t(std::min<int64_t>(size, std::max<int64_t>(0, fileSize - at)));
            file->Seek(size, VY_SEEK_CUR);
            remaining -= 8 + int64_t(size);
        }
        else if (std::memcmp(tag, "smpl", 4) == 0)
        {
            if (!readU32(size))
                break;
            // 52 bytes reach the end of the first loop record: the fixed sampler header fills 36
            // bytes, and that loop's start and end frames sit at 44 and 48.
            uint8_t body[52];
            const uint32_t keep = std::min<uint32_t>(size, sizeof(body));
            const uint32_t got = file->ReadSome(body, keep);
            if (size > keep)
                file->Seek(size - keep, VY_SEEK_CUR);
            // Loop points only from a body that holds the first loop whole.
            if (got == sizeof(body))
            {
                loopStart = int32_t(crt::ReadLe32(body + 44));
                loopEnd = int32_t(crt::ReadLe32(body + 48));
            }
            remaining -= 8 + int64_t(size);
        }
        else
        {
            if (!readU32(size))
                break;
            // Other chunks are skipped along with the pad byte RIFF adds after an odd size, so a
            // 7-byte chunk skips 8.
            const int64_t padded = int64_t(size) + (size & 1);
            file->Seek(padded, VY_SEEK_CUR);
            remaining -= 8 + padded;
        }
        // Without this check, a RIFF size larger than the file would keep the walk going past its
        // end.
        if (file->Tell() >= fileSize && remaining > 0)
            break;
    }
}

void vyWavFile::Rewind()
{
    if (!file)
        return;
    file->Seek(dataOffset, VY_SEEK_SET);
    dataRead = 0;
}

uint32_t vyWavFile::Read(void* buffer, uint32_t wanted)
{
    if (!file || !buffer)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t written = 0;
    int emptyEnds = 0;
    uint32_t writtenAtLastEnd = 0;
    while (wanted > 0)
    {
        // Each pass reads up to what is left of the data chunk; a short read means the file ended
        // before the chunk did, and it is treated as the chunk's end.
        const uint32_t left = dataSize - dataRead;
        const uint32_t take = std::min(left, wanted);
        uint32_t got = take ? file->ReadSome(out + written, take) : 0;
        written += got;
        wanted -= got;
        dataRead += got;
        if (got == take && dataRead < dataSize)
            continue;
        // The chunk's end (or the file's end short of it).
        if (!loop)
            break;
        // This is the same guard as in the Ogg reader: two ends in a row with nothing written stop
        // a looping read of empty data.
        if (written == writtenAtLastEnd && ++emptyEnds >= 2)
            break;
        writtenAtLastEnd = written;
        Rewind();
    }
    return written;
}
