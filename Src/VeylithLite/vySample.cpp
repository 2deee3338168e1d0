/*
 * Implements in-memory and streamed sounds on XAudio2 source voices. A vySample decodes a wave or
 * Ogg reader into one heap buffer, or, when loaded from a handle, has the AudioStream thread
 * decode it through ReadPiece. StartVoice then submits that buffer as a single end-of-stream
 * buffer, with optional looping and a start offset. A vyStreamedSample instead keeps a ring whose
 * two halves Play queues through OnBufferEnd. Its ReadPiece runs on the stream thread: it opens
 * the file on the first refill, creates the voice and submits each decoded half, and Update3D on
 * the main thread starts the voice once a buffer is in. streamState moves from 0 (nothing
 * submitted) to 1 (submitted, not started) to 2 (started).
 */
#include "Src/VeylithLite/vySample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "Src/VeylithLite/vyFileHandle.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/win32/win32_time.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;

vyAudioEngine& Engine()
{
    return vyAudioEngine::Get();
}
} // namespace

// ------------------------------------------------------------ memory sample

vySample::vySample() = default;

// The copy never shares the original's voice; it starts with none and is marked as a copy not yet
// in use.
vySample::vySample(const vySample& other)
{
    kind = other.kind;
    isCopy = 1;
    inUse = 0;
    flags = other.flags;
    loaded = other.loaded.load();
    std::memcpy(format, other.format, sizeof(format));
    loopStart = other.loopStart;
    loopEnd = other.loopEnd;
    // Only a memory sample (kind 0) that holds bytes gets its own copy of the data; otherwise data
    // stays null and dataSize 0.
    if (other.kind == 0 && other.data && other.dataSize)
    {
        data = static_cast<uint8_t*>(vyMalloc(other.dataSize));
        std::memcpy(data, other.data, other.dataSize);
        dataSize = other.dataSize;
    }
    is3D = other.is3D;
    {
        // The original's emitter may be placed on another thread at the same moment, so it is read
        // under the original's lock.
        std::lock_guard guard(other.emitterLock);
        emitter = other.emitter;
    }
    cone = other.cone;
    std::memcpy(azimuths, other.azimuths, sizeof(azimuths));
    // The copied emitter still points at the original's azimuths; this points it at the copy's own
    // array.
    emitter.pChannelAzimuths = azimuths;
}

vySample::~vySample()
{
    // Channels still playing this sample are stopped first, so none goes on using it once it is
    // gone.
    Engine().channels.StopAllWithSample(this);
    vySample::Unload();
}

// Callers must have removed the voice and any stream requests first, because both read the data
// freed here.
void vySample::FreeData()
{
    delete file;
    file = nullptr;
    vyFree(data);
    data = nullptr;
    dataSize = 0;
}

// The order matters: the voice stops reading, then the stream thread's pending decodes into the
// buffer are dropped, and only then is the buffer freed.
void vySample::Unload()
{
    vySample::StopVoice();
    if (AUDIO_STREAM* stream = Engine().stream)
        stream->RemoveRequests(this);
    FreeData();
}

void vySample::OpenReader(const char* name)
{
    // ext is null for a null name or a name with no dot, and that falls to the unknown-extension
    // error.
    const char* ext = std::strrchr(name ? name : "", '.');
    delete file;
    file = nullptr;
    if (ext && strcasecmp(ext, ".wav") == 0)
        file = new vyWavFile;
    else if (ext && strcasecmp(ext, ".ogg") == 0)
        file = new vyOggFile;
    else
        vyFatalError("vySample::Load(\"%s\") - Unknown file extension", name ? name : "");
    // The format block is taken from the reader only after Open has filled it.
    file->Open(name);
    std::memcpy(format, file->format, sizeof(format));
}

void vySample::DecodeAll(uint32_t piece)
{
    // A read returns whole frames only, so a piece shorter than asked (4092
    // of 4096 bytes for six channels) is no end: the end is a read of none.
    for (;;)
    {
        // Each pass grows the buffer by one piece past what is held, appending after any existing
        // data; for 10000 bytes in 4096-byte pieces the reads give 4096, 4096, 1808 and then 0.
        uint8_t* grown = static_cast<uint8_t*>(vyRealloc(data, size_t(dataSize) + piece));
        data = grown;
        const uint32_t got = file->Read(data + dataSize, piece);
        dataSize += got;
        if (got == 0)
            break;
    }
    // The spare piece left by the last pass is trimmed off, so the buffer is exactly dataSize
    // bytes.
    if (dataSize)
        data = static_cast<uint8_t*>(vyRealloc(data, dataSize));
    else
    {
        vyFree(data);
        data = nullptr;
    }
}

void vySample::Load(const char* name, bool loadNow)
{
    OpenReader(name);
    // Without loadNow only the reader is opened: data, loop points and loaded stay as they were
    // (the streamed sample opens this way).
    if (loadNow)
    {
        loopStart = file->loopStart;
        loopEnd = file->loopEnd;
        // A wave file's decoded size is known up front and is read in one go, and its reader stays
        // open; an Ogg file is decoded piece by piece and its reader is deleted.
        if (dynamic_cast<vyWavFile*>(file))
        {
            const uint32_t size = file->DecodedSize();
            vyFree(data);
            data = size ? static_cast<uint8_t*>(vyMalloc(size)) : nullptr;
            dataSize = size ? file->Read(data, size) : 0;
        }
        else
        {
            DecodeAll(kDecodePiece);
            delete file;
            file = nullptr;
        }
        loaded = 1;
    }
    InitEmitter();
}

void vySample::LoadFromHandle(vyFileHandle* handle)
{
    // magic starts zeroed, so a handle shorter than four bytes fails the RIFF test and is read as
    // Ogg.
    char magic[4] = {};
    handle->Seek(0, VY_SEEK_SET);
    handle->ReadSome(magic, 4);
    handle->Seek(0, VY_SEEK_SET);
    delete file;
    file = nullptr;
    vyFree(data);
    data = nullptr;
    dataSize = 0;
    loaded = 0;
    if (std::memcmp(magic, "RIFF", 4) == 0)
    {
        file = new vyWavFile;
        file->OpenHandle(handle);
        std::memcpy(format, file->format, sizeof(format));
        const uint32_t size = file->DecodedSize();
        data = size ? static_cast<uint8_t*>(vyMalloc(size)) : nullptr;
        dataSize = size ? file->Read(data, size) : 0;
        loaded = 1;
    }
    else
    {
        file = new vyOggFile;
        file->OpenHandle(handle);
        std::memcpy(format, file->format, sizeof(format));
        const uint32_t announced = file->DecodedSize();
        AUDIO_STREAM* stream = Engine().stream;
        // With an announced size and a stream thread, the whole decode is queued as one piece and
        // loaded stays 0 until ReadPiece ends; otherwise it is decoded here in 1 MB pieces.
        if (announced && stream)
        {
            // Decoded off the main thread; loaded once the piece is read.
            data = static_cast<uint8_t*>(vyMalloc(announced));
            dataSize = announced;
            stream->Queue(0, announced, this);
        }
        else
        {
            DecodeAll(kHandleDecodePiece);
            loaded = 1;
        }
    }
    loopStart = file->loopStart;
    loopEnd = file->loopEnd;
    // Nothing decoded still leaves a playable buffer: four zeroed frames, 16 bytes for 16-bit
    // stereo (nBlockAlign 4), or 4 bytes if nBlockAlign is 0.
    if (dataSize == 0)
    {
        const uint32_t silent = 4u * std::max<uint32_t>(Format().nBlockAlign, 1);
        data = static_cast<uint8_t*>(vyCalloc(1, silent));
        dataSize = silent;
    }
    InitEmitter();
}

void vySample::ReadPiece(uint32_t offset, uint32_t size)
{
    // A request that does not fit the buffer, or has no reader, still marks the sample loaded so
    // StartVoice stops waiting.
    if (!file || !data || offset > dataSize || size > dataSize - offset)
    {
        loaded = 1;
        return;
    }
    const uint32_t got = file->Read(data + offset, size);
    // Only what was decoded plays: the announced size may have been too large.
    if (offset + got < dataSize && offset == 0)
        dataSize = std::max<uint32_t>(got, Format().nBlockAlign ? Format().nBlockAlign : 1);
    // Nothing decoded leaves one zeroed frame of silence.
    if (got == 0 && offset == 0)
        std::memset(data, 0, dataSize);
    // loaded is set last, so a main thread that sees it also sees the final dataSize.
    loaded = 1;
}

void vySample::InitEmitter()
{
    std::lock_guard guard(emitterLock);
    // The cone gets full-circle angles but is not attached: pCone is null, so the emitter sounds
    // the same in every direction.
    cone = xaudio2::X3DAUDIO_CONE{2.0f * kPi, 2.0f * kPi, 1.0f, 1.0f, 0, 0, 0, 0};
    emitter = xaudio2::X3DAUDIO_EMITTER{};
    emitter.pCone = nullptr;
    emitter.OrientFront = {0, 0, 1};
    emitter.OrientTop = {0, 1, 0};
    emitter.InnerRadius = 2.0f;
    emitter.InnerRadiusAngle = kPi / 4.0f;
    // The channel count comes from the format, so the format must already be read.
    emitter.ChannelCount = Format().nChannels;
    emitter.ChannelRadius = 1.0f;
    std::memset(azimuths, 0, sizeof(azimuths));
    emitter.pChannelAzimuths = azimuths;
    // 14 is the default near distance until PlaceEmitter sets the handle's own.
    emitter.CurveDistanceScaler = 14.0f;
    emitter.DopplerScaler = 1.0f;
}

void vySample::PlaceEmitter(const float position[3], float curveDistanceScaler)
{
    std::lock_guard guard(emitterLock);
    emitter.Position = {position[0], position[1], position[2]};
    emitter.CurveDistanceScaler = curveDistanceScaler;
}

void vySample::CreateVoice()
{
    vyAudioEngine& engine = Engine();
    // The voice sends through its filter to the mastering voice only.
    xaudio2::XAUDIO2_SEND_DESCRIPTOR send{xaudio2::XAUDIO2_SEND_USEFILTER, engine.mastering};
    xaudio2::XAUDIO2_VOICE_SENDS sends{1, &send};
    xaudio2::IXAudio2SourceVoice* made = nullptr;
    // The voice's highest frequency ratio is 2.0; any voice already held is overwritten, so
    // callers release it first.
    VY_XA2_CHECK(engine.engine->CreateSourceVoice(
        &made, reinterpret_cast<const xaudio2::WAVEFORMATEX*>(format), 0, 2.0f,
        &engine.voiceCallback, &sends));
    voice = made;
}

void vySample::DestroyVoice()
{
    VY_XA2_CHECK(ReleaseVoice());
}

xaudio2::HRESULT vySample::ReleaseVoice()
{
    // exchange hands the voice to exactly one caller, so two releases never destroy it twice.
    xaudio2::IXAudio2SourceVoice* v = voice.exchange(nullptr);
    if (!v)
        return win32::S_OK;
    // The voice goes even when stopping or flushing fails: left alive it
    // would go on reading the sample's data after the data is freed.
    xaudio2::HRESULT result = v->Stop(0);
    // The result kept is the first failure: Stop's if it fails, otherwise Flush's.
    if (result >= 0)
        result = v->FlushSourceBuffers();
    v->DestroyVoice();
    return result;
}

void vySample::StartVoice(float seconds)
{
    vyAudioEngine& engine = Engine();
    if (!engine.HasEngine())
        return;
    // This waits up to about 100 ms (10 sleeps of 10 ms) for a queued decode to finish.
    for (int i = 0; i < 10 && !loaded; ++i)
        win32::Sleep(10);
    // Never a voice over a buffer still being written, nor over nothing.
    if (!loaded || !data || dataSize == 0)
        return;
    // An unfinished decode, or a sample with no bytes, starts no voice; StartVoice then simply
    // returns.
    CreateVoice();

    const xaudio2::WAVEFORMATEX& f = Format();
    // Only whole frames are submitted: 10 bytes with nBlockAlign 4 give 2 frames, or 8 bytes.
    const uint32_t frames = f.nBlockAlign ? dataSize / f.nBlockAlign : 0;
    xaudio2::XAUDIO2_BUFFER buffer{};
    buffer.Flags = xaudio2::XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = frames * f.nBlockAlign;
    buffer.pAudioData = data;
    buffer.pContext = this;
    // Loop points out of order or past the data are no loop points.
    const bool loopPoints = loopStart >= 0 && loopEnd >= loopStart && uint32_t(loopEnd) < frames;
    // The loop flag loops the whole buffer; valid loop points loop only their own range.
    if ((flags & VY_CHANNEL_LOOP) || loopPoints)
        buffer.LoopCount = xaudio2::XAUDIO2_LOOP_INFINITE;
    if (seconds != 0.0f)
    {
        // The start is in frames: 1.5 s at 44100 Hz gives 66150, which ADPCM with 512 samples per
        // block rounds down to 66048, and XMA2 rounds down to a multiple of 128.
        int64_t begin = std::llround(double(f.nSamplesPerSec) * double(seconds));
        if (f.wFormatTag == xaudio2::WAVE_FORMAT_ADPCM)
        {
            const auto& adpcm = *reinterpret_cast<const xaudio2::ADPCMWAVEFORMAT*>(format);
            if (adpcm.wSamplesPerBlock)
                begin -= begin % adpcm.wSamplesPerBlock;
        }
        else if (f.wFormatTag == xaudio2::WAVE_FORMAT_XMA2)
        {
            begin -= begin % 128;
        }
        // A start at or past the end, or a negative one, plays from the beginning.
        buffer.PlayBegin = (begin > 0 && begin < int64_t(frames)) ? uint32_t(begin) : 0;
    }
    if (loopPoints)
    {
        buffer.LoopBegin = uint32_t(loopStart);
        // loopEnd is inclusive: loopStart 100 and loopEnd 199 give a 100-frame loop.
        buffer.LoopLength = uint32_t(loopEnd - loopStart + 1);
        // A start past the loop joins the loop at its beginning.
        if (buffer.PlayBegin >= buffer.LoopBegin + buffer.LoopLength)
            buffer.PlayBegin = buffer.LoopBegin;
    }
    xaudio2::IXAudio2SourceVoice* v = voice.load();
    VY_XA2_CHECK(v->SubmitSourceBuffer(&buffer));
    // The emitter is reset to its defaults, position included, and is3D is cleared, so the sound
    // stays unpositioned until the caller places it and sets is3D again.
    InitEmitter();
    VY_XA2_CHECK(v->Start(0));
    is3D = 0;
    paused = 0;
}

void vySample::Play()
{
    StartVoice(0.0f);
}

void vySample::PlayFrom(float seconds)
{
    // The current voice goes first, so the new one never plays alongside it.
    DestroyVoice();
    StartVoice(seconds);
}

void vySample::StopVoice()
{
    DestroyVoice();
    paused = 0;
}

void vySample::Pause()
{
    if (xaudio2::IXAudio2SourceVoice* v = voice.load())
        VY_XA2_CHECK(v->Stop(0));
    // The pause holds even with no voice, and it makes IsPlaying report true.
    paused = 1;
}

void vySample::Resume()
{
    if (xaudio2::IXAudio2SourceVoice* v = voice.load())
        VY_XA2_CHECK(v->Start(0));
    paused = 0;
}

bool vySample::IsPlaying()
{
    if (paused)
        return true;
    xaudio2::IXAudio2SourceVoice* v = voice.load();
    if (!v)
        return false;
    xaudio2::XAUDIO2_VOICE_STATE state{};
    v->GetState(&state, 0);
    // A looping buffer stays queued, so a looping sample reports playing until it is stopped.
    return state.BuffersQueued > 0;
}

void vySample::SetVolume(float volume)
{
    xaudio2::IXAudio2SourceVoice* v = voice.load();
    if (!v)
        return;
    // A sound in the background is muted rather than stopped, so the volume must be set again once
    // the engine is in the foreground.
    v->SetVolume(Engine().IsForeground() ? volume : 0.0f);
}

void vySample::SetFrequencyRatio(float ratio)
{
    if (xaudio2::IXAudio2SourceVoice* v = voice.load())
        v->SetFrequencyRatio(ratio);
}

void vySample::SetLoopStart(int32_t frame)
{
    loopStart = frame;
    // The reader keeps the same loop point, so a streamed decode honours it; a memory sample uses
    // it at its next StartVoice.
    if (file)
        file->loopStart = frame;
}

void vySample::SetLoopEnd(int32_t frame)
{
    loopEnd = frame;
    if (file)
        file->loopEnd = frame;
}

void vySample::Update3D(AudioChannel&, vyListenerRecord* listener)
{
    xaudio2::IXAudio2SourceVoice* v = voice.load();
    vyAudioEngine& engine = Engine();
    if (!v || !is3D || !listener || !engine.HasEngine())
        return;
    // The emitter is copied under its lock, so the calculation runs without holding the lock.
    xaudio2::X3DAUDIO_EMITTER placed;
    {
        std::lock_guard guard(emitterLock);
        placed = emitter;
    }
    // 64 coefficients cover every source and output pair allowed below, for example 8 source
    // channels to 8 outputs.
    float matrix[64] = {};
    xaudio2::X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = placed.ChannelCount;
    dsp.DstChannelCount = engine.details.OutputFormat.Format.nChannels;
    // The emitter has one azimuth for each of eight channels: a sample of
    // more channels is not positioned and plays through its voice as it is.
    if (dsp.SrcChannelCount == 0 || dsp.SrcChannelCount > std::size(azimuths) ||
        dsp.SrcChannelCount * dsp.DstChannelCount > 64)
        return;
    xaudio2::X3DAudioCalculate(engine.x3d, &listener->listener, &placed,
                               xaudio2::X3DAUDIO_CALCULATE_MATRIX, &dsp);
    VY_XA2_CHECK(
        v->SetOutputMatrix(engine.mastering, dsp.SrcChannelCount, dsp.DstChannelCount, matrix));
}

// ------------------------------------------------------------ streamed sample

vyStreamedSample::vyStreamedSample()
{
    // kind 1 also keeps the base copy from copying this sample's data.
    kind = 1;
}

// The base default constructor is used, not the base copy, so no data or loop points are copied,
// and loop points stay at -1.
vyStreamedSample::vyStreamedSample(const vyStreamedSample& other) : vySample()
{
    kind = other.kind;
    isCopy = 1;
    std::memcpy(format, other.format, sizeof(format));
    std::memcpy(name, other.name, sizeof(name));
    flags = 0;
    // The first refill will open the file and create a voice for this copy.
    needsOpen = 1;
    // Its own ring: two samples never refill one buffer.
    if (other.dataSize)
        AllocateBuffer();
}

vyStreamedSample::~vyStreamedSample()
{
    Engine().channels.StopAllWithSample(this);
    vyStreamedSample::Unload();
}

void vyStreamedSample::Load(const char* fileName, bool)
{
    const size_t length = fileName ? std::strlen(fileName) : 0;
    // An empty name, or one of 256 characters or more, clears the name, and HasName then reports
    // false.
    if (length == 0 || length >= sizeof(name))
    {
        name[0] = '\0';
        return;
    }
    std::memcpy(name, fileName, length + 1);
    needsOpen = 1;
}

void vyStreamedSample::AllocateBuffer()
{
    // The ring is zero-filled once and kept; dataSize is set to the full ring, so each half is
    // 131072 bytes.
    if (!data)
        data = static_cast<uint8_t*>(vyCalloc(1, kRingBytes));
    dataSize = kRingBytes;
}

void vyStreamedSample::Unload()
{
    StopVoice();
    FreeData();
}

void vyStreamedSample::Play()
{
    InitEmitter();
    is3D = 0;
    paused = 0;
    streamState = 0;
    half = 0;
    // Without a name or a ring nothing is queued, and the sample stays in state 0.
    if (!HasName() || !data)
        return;
    // The two calls queue both halves: first offset 0 (half becomes 1), then offset 131072 (half
    // becomes 0).
    OnBufferEnd();
    OnBufferEnd();
}

void vyStreamedSample::OnBufferEnd()
{
    AUDIO_STREAM* stream = Engine().stream;
    if (!stream || !data)
        return;
    const uint32_t halfSize = dataSize / 2;
    uint32_t offset;
    // half alternates, so each call refills the half the previous call did not.
    if (half.load() == 0)
    {
        offset = 0;
        half = 1;
    }
    else
    {
        offset = halfSize;
        half = 0;
    }
    stream->Queue(offset, halfSize, this);
}

void vyStreamedSample::ReadPiece(uint32_t offset, uint32_t size)
{
    // servicing is 1 for the whole call and cleared on every return, which lets WaitForRefills
    // wait for a refill already running.
    struct Servicing
    {
        std::atomic<uint8_t>& flag;
        explicit Servicing(std::atomic<uint8_t>& f) : flag(f) { flag = 1; }
        ~Servicing() { flag = 0; }
    } servicingGuard(servicing);

    vyAudioEngine& engine = Engine();
    if (needsOpen)
    {
        // Without an engine, needsOpen stays set and a later refill tries the open again.
        if (!engine.HasEngine())
            return;
        vySample::Load(name, false);
        InitEmitter();
        // The reader loops when the channel asked for it or when both loop points are set.
        file->loop = (flags & VY_CHANNEL_LOOP) || (file->loopStart != -1 && file->loopEnd != -1);
        // The voice is created on the stream thread, at the first refill.
        CreateVoice();
        loaded = 1;
        needsOpen = 0;
    }
    xaudio2::IXAudio2SourceVoice* v = voice.load();
    // The voice may have been released by StopVoice since the request was queued; a refill that
    // finds none, or does not fit the ring, submits nothing.
    if (!v || !file || !data || offset > dataSize || size > dataSize - offset)
        return;
    const uint32_t got = file->Read(data + offset, size);
    if (got == 0)
        return;
    xaudio2::XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = got;
    buffer.pAudioData = data + offset;
    // A short read is the file's last piece and ends the stream.
    buffer.Flags = got < size ? xaudio2::XAUDIO2_END_OF_STREAM : 0;
    buffer.pContext = this;
    vyLockMemory();
    uint32_t expected = 0;
    // Only the first submit moves the state from 0 to 1; later submits leave it alone.
    streamState.compare_exchange_strong(expected, 1);
    const xaudio2::HRESULT result = v->SubmitSourceBuffer(&buffer);
    vyUnlockMemory();
    if (result < 0)
        vyAudioFail(__FILE_NAME__, __LINE__, result);
}

void vyStreamedSample::Update3D(AudioChannel& channel, vyListenerRecord* listener)
{
    vySample::Update3D(channel, listener);
    // The channel's elapsed time is held at 0 until the voice starts, so it counts from the real
    // start.
    if (streamState.load() < 2)
        channel.elapsed = 0.0f;
    // The voice is started on the main thread once a first buffer is in; a paused stream waits
    // here until it resumes.
    if (streamState.load() == 1 && !paused)
    {
        if (xaudio2::IXAudio2SourceVoice* v = voice.load())
            VY_XA2_CHECK(v->Start(0));
        streamState = 2;
    }
}

bool vyStreamedSample::IsPlaying()
{
    if (needsOpen)
        return true;
    // The sample counts as playing while it waits for its open, before its voice starts, or while
    // a refill runs.
    return vySample::IsPlaying() || streamState.load() < 2 || servicing.load();
}

void vyStreamedSample::WaitForRefills()
{
    AUDIO_STREAM* stream = Engine().stream;
    if (!stream)
        return;
    stream->RemoveRequests(this);
    // This signals the stream and waits up to about 500 ms (50 sleeps of 10 ms) for it to go idle
    // on this sample, then without limit for a ReadPiece still running.
    for (int i = 0; i < 50 && !stream->IsIdle(this); ++i)
    {
        stream->Signal();
        win32::Sleep(10);
    }
    while (servicing.load())
        win32::Sleep(10);
}

void vyStreamedSample::StopVoice()
{
    xaudio2::HRESULT stopped = win32::S_OK;
    // Stopping first means no more buffers end and queue refills during the teardown.
    if (xaudio2::IXAudio2SourceVoice* v = voice.load())
        stopped = v->Stop(0);
    // The refills must finish before the voice is released, or one could submit to a voice that is
    // being destroyed.
    WaitForRefills();
    const xaudio2::HRESULT released = ReleaseVoice();
    // Buffers flushed with the voice report their end, and their refills
    // may have been queued before the voice went: drop them too.
    if (AUDIO_STREAM* stream = Engine().stream)
        stream->RemoveRequests(this);
    // Played again, the stream opens its file again and starts over; the
    // voice is gone, so a refill without a new open would play nothing.
    needsOpen = HasName() ? 1 : 0;
    paused = 0;
    // Both results are checked only after the teardown has finished, so a failure leaves no
    // half-stopped state.
    VY_XA2_CHECK(stopped);
    VY_XA2_CHECK(released);
}
