#pragma once
// The two sound file readers: Ogg Vorbis decoded through libogg and
// libvorbis, and RIFF WAVE with its sampler loop points.  Both present a
// file as 16-bit PCM (a wave's own format) with a wave format header,
// optional loop points in frames, and a read that wraps around while `loop`
// is set.
//
// Files are opened by name through the platform file system, or on a
// caller's handle through a duplicate of it (the caller's position stays);
// a handle that cannot be duplicated (an archive entry) is fatal: such
// files are opened by name.
#include <cstdint>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "Src/VeylithLite/vyFileHandle.h"
#include "sdk/xaudio2/xaudio2.h"

class vyAudioFile
{
public:
    // Room for the largest format header the engine accepts.
    static constexpr uint32_t kFormatBytes = 52;

    vyAudioFile();
    vyAudioFile(const vyAudioFile&) = delete;
    vyAudioFile& operator=(const vyAudioFile&) = delete;
    virtual ~vyAudioFile() = default;

    virtual void OpenHandle(vyFileHandle* handle) {}
    virtual void Open(const char* name) {}
    virtual void Rewind() {}
    // Writes up to `bytes` bytes (whole frames) and returns how many it wrote.
    virtual uint32_t Read(void* buffer, uint32_t bytes) { return 0; }
    virtual void Close() {}
    virtual uint32_t DecodedSize() const { return 0; }

    const xaudio2::WAVEFORMATEX& Format() const
    {
        return *reinterpret_cast<const xaudio2::WAVEFORMATEX*>(format);
    }

    alignas(4) uint8_t format[kFormatBytes];
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    vyFileHandle* file = nullptr;
    bool loop = false;

protected:
    // Opens `name` for binary reading through the platform file system.
    vyFileHandle* OpenByName(const char* name);
    // A duplicate of `handle`; fatal when the handle cannot make one.
    vyFileHandle* Duplicate(vyFileHandle* handle);
    void CloseFile();
};

class vyOggFile : public vyAudioFile
{
public:
    static constexpr uint32_t kPageRead = 4096;

    ~vyOggFile() override { Close(); }

    void OpenHandle(vyFileHandle* handle) override;
    void Open(const char* name) override;
    void Rewind() override;
    uint32_t Read(void* buffer, uint32_t bytes) override;
    void Close() override;
    uint32_t DecodedSize() const override { return decodedSize; }

    uint32_t Position() const { return position; }

private:
    void FillFormat();
    void ReleaseDecoder();
    // Feeds up to 4096 more bytes to the sync layer; false at the file's end.
    bool FeedSync();
    void ReadTags();

    int32_t skip = 0;
    ogg_sync_state sync{};
    ogg_page page{};
    ogg_stream_state stream{};
    ogg_packet packet{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool endOfStream = false;
    bool pageEnds = false; // the page being decoded is the stream's last
    bool firstRead = false;
    bool ready = false;
    bool streamReady = false;
    uint32_t decodedSize = 0;
    uint32_t position = 0;
};

class vyWavFile : public vyAudioFile
{
public:
    ~vyWavFile() override { Close(); }

    void OpenHandle(vyFileHandle* handle) override;
    void Open(const char* name) override;
    void Rewind() override;
    uint32_t Read(void* buffer, uint32_t bytes) override;
    void Close() override { CloseFile(); }
    uint32_t DecodedSize() const override { return dataSize; }

    uint32_t DataOffset() const { return dataOffset; }

private:
    void ParseChunks();

    uint32_t dataSize = 0;
    uint32_t dataOffset = 0;
    uint32_t dataRead = 0; // bytes of the data chunk read since the last rewind
};

// Largest "BUFFERSIZE" a sound may announce; larger values are ignored and
// the file is decoded at once instead.
inline constexpr uint32_t kMaxAnnouncedDecodedSize = 256u << 20;
