/*
 * Implements the XAudio2 and X3DAudio calls in memory. An Engine made by CreateEngineThroughCom
 * holds at most one MasteringVoice and creates SourceVoices that queue submitted buffers. Every
 * voice, engine and per-voice VoiceRecord lives in one global State guarded by one recursive lock.
 * Nothing plays by itself: test::Advance or RenderToWav moves a clock, and each started source
 * voice then consumes frames, appends finished blocks to its record's tap and collects the
 * contexts of ended buffers for OnBufferEnd. The test namespace injects failures, reads back
 * records and live-object counters, and renders what played into a WAV file.
 */
#include "sdk/xaudio2/xaudio2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "sdk/win32/win32_shell.h"

namespace xaudio2
{
using test::Calculation;
using test::VoiceRecord;

namespace
{

// Pending injected failures. A nonzero value makes the next matching call return it, and
// TakeFailure zeroes it so only that one call fails.
std::atomic<HRESULT> g_failCreate{0};
std::atomic<HRESULT> g_failInitialize{0};
std::atomic<HRESULT> g_failMastering{0};
// How many CreateMasteringVoice calls still fail with g_failMastering.
std::atomic<int> g_failMasteringCount{0};
// Live-object counters read by test::LiveEngines, LiveVoices and LiveSourceVoices; g_voices counts
// mastering and source voices together.
std::atomic<int> g_engines{0};
std::atomic<int> g_voices{0};
std::atomic<int> g_sourceVoices{0};

HRESULT TakeFailure(std::atomic<HRESULT>& slot)
{
    // Reads and zeroes the slot in one atomic step, so of two racing callers only one gets the
    // failure; 0 means none.
    return slot.exchange(0);
}

// One lock for every voice, engine list and record: the stand-in is small
// and tests drive it from a few threads at most.
std::recursive_mutex& Lock()
{
    // Never freed, so the lock stays usable during static destruction. It is recursive because
    // OnBufferEnd callbacks run with it held and may call voice methods that lock it again.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Process-wide state of all engines and voices; its fields are read and written with Lock() held.
struct State
{
    // The output format GetDeviceDetails reports; test::SetDevice changes it and Reset restores
    // stereo.
    UINT32 deviceChannels = 2;
    UINT32 deviceMask = SPEAKER_STEREO;
    double now = 0.0;
    // Serial of the next VoiceRecord, starting at 1; Reset does not rewind it.
    int nextSerial = 1;
    // Records of every source voice created since the last Reset, including destroyed ones, whose
    // alive flag is false.
    std::vector<std::shared_ptr<VoiceRecord>> records;
    // Live source voices in creation order, which is the order AdvanceStep consumes them in.
    std::vector<class SourceVoice*> voices;
    std::vector<class Engine*> engines;
    // One armed failure for the voice call named failCall, such as "Start" or "Submit"; failCount
    // is the number of calls still to fail.
    std::string failCall;
    HRESULT failResult = 0;
    int failCount = 0;
    Calculation calculation;
};

State& S()
{
    // Leaked like the lock, for the same reason.
    static auto* state = new State;
    return *state;
}

// Called with the lock held.
HRESULT TakeCallFailure(const char* call)
{
    State& s = S();
    // Returns the armed result only when the name matches, and counts it off. Once failCount
    // reaches 0 the name is cleared, so FailVoiceCall("Start", e) fails just the next Start.
    if (s.failCount > 0 && s.failCall == call)
    {
        if (--s.failCount == 0)
            s.failCall.clear();
        return s.failResult;
    }
    return 0;
}

// Accepts PCM of 8, 16, 24 or 32 bits, 32-bit float, and mono or stereo adaptive PCM. Channels and
// rate must lie in XAudio2's limits, and the block size must agree with the other fields.
bool FormatIsValid(const WAVEFORMATEX& f)
{
    if (f.nChannels == 0 || f.nChannels > XAUDIO2_MAX_AUDIO_CHANNELS)
        return false;
    if (f.nSamplesPerSec < XAUDIO2_MIN_SAMPLE_RATE || f.nSamplesPerSec > XAUDIO2_MAX_SAMPLE_RATE)
        return false;
    switch (f.wFormatTag)
    {
    case WAVE_FORMAT_PCM:
        if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 &&
            f.wBitsPerSample != 32)
            return false;
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (f.wBitsPerSample != 32)
            return false;
        break;
    case WAVE_FORMAT_ADPCM:
    {
        // Four bits per sample; the samples per block follow the header.  A
        // block holds a 7-byte header per channel (with the first two
        // samples) and the other samples at four bits each.
        if (f.wBitsPerSample != 4 || f.cbSize < 4 || f.nChannels > 2)
            return false;
        const auto& adpcm = reinterpret_cast<const ADPCMWAVEFORMAT&>(f);
        if (adpcm.wSamplesPerBlock < 2)
            return false;
        // Example: mono with 1024 samples per block gives 1022 nibbles and nBlockAlign 7 + 511 =
        // 518; 1023 samples give an odd nibble count and are rejected.
        const UINT32 nibbles = (UINT32(adpcm.wSamplesPerBlock) - 2u) * f.nChannels;
        return nibbles % 2 == 0 && f.nBlockAlign == 7u * f.nChannels + nibbles / 2;
    }
    default: return false;
    }
    // Reached only by PCM and float, so adaptive PCM's byte rate is never checked. Example: 16-bit
    // stereo at 44100 Hz needs nBlockAlign 4 and nAvgBytesPerSec 176400.
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// Frames in one block of the format: the samples per block of adaptive PCM,
// otherwise one.
UINT32 FramesPerBlock(const WAVEFORMATEX& f)
{
    if (f.wFormatTag == WAVE_FORMAT_ADPCM)
        return reinterpret_cast<const ADPCMWAVEFORMAT&>(f).wSamplesPerBlock;
    return 1;
}

// The engine's single output voice. It stores no volume or matrix, only the back pointer
// DestroyVoice uses to free the engine's slot.
class MasteringVoice : public IXAudio2MasteringVoice
{
public:
    explicit MasteringVoice(Engine* engine) : engine(engine) { ++g_voices; }
    ~MasteringVoice() override { --g_voices; }
    HRESULT SetVolume(float, UINT32) override { return win32::S_OK; }
    // Reports unity volume, since SetVolume stores nothing.
    void GetVolume(float* volume) override { *volume = 1.0f; }
    HRESULT SetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, const float*, UINT32) override
    {
        return win32::S_OK;
    }
    void DestroyVoice() override;

    // Set to null by ~Engine, so a voice that outlives its engine no longer refers to it.
    Engine* engine;
};

// Settings visible to tests live in the shared VoiceRecord. The buffer queue, pending end contexts
// and fractional-frame carry stay here for Consume. CreateSourceVoice constructs it and
// DestroyVoice deletes it, both with Lock() held.
class SourceVoice : public IXAudio2SourceVoice
{
public:
    SourceVoice(Engine* engine, const WAVEFORMATEX& format, float maxRatio,
                IXAudio2VoiceCallback* callback, UINT32 sendFlags)
        : engine(engine), callback(callback), framesPerBlock(FramesPerBlock(format)),
          record(std::make_shared<VoiceRecord>())
    {
        // The record stays in State.records after the voice is destroyed, until Reset.
        record->serial = S().nextSerial++;
        record->format = format;
        record->maxRatio = maxRatio;
        record->sendFlags = sendFlags;
        S().records.push_back(record);
        S().voices.push_back(this);
        ++g_voices;
        ++g_sourceVoices;
    }
    ~SourceVoice() override
    {
        auto& voices = S().voices;
        // Leaving State.voices stops AdvanceStep from consuming this voice; the record is only
        // flagged dead so tests can still read it.
        voices.erase(std::find(voices.begin(), voices.end(), this));
        record->alive = false;
        --g_voices;
        --g_sourceVoices;
    }

    HRESULT SetVolume(float volume, UINT32) override
    {
        std::lock_guard guard(Lock());
        // Each call checks for an injected failure before validating, so a failed call leaves the
        // record untouched.
        if (HRESULT failure = TakeCallFailure("Volume"))
            return failure;
        // The negated range also rejects a NaN volume.
        if (!(volume >= -XAUDIO2_MAX_VOLUME_LEVEL && volume <= XAUDIO2_MAX_VOLUME_LEVEL))
            return XAUDIO2_E_INVALID_CALL;
        record->volume = volume;
        return win32::S_OK;
    }
    void GetVolume(float* volume) override
    {
        std::lock_guard guard(Lock());
        *volume = record->volume;
    }
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                            UINT32 destinationChannels, const float* levels, UINT32) override;
    void DestroyVoice() override
    {
        std::lock_guard guard(Lock());
        // Deleting under the lock keeps AdvanceStep from consuming a voice while it is being
        // removed.
        delete this;
    }

    HRESULT Start(UINT32, UINT32) override
    {
        std::lock_guard guard(Lock());
        if (HRESULT failure = TakeCallFailure("Start"))
            return failure;
        // Only the flag changes. Queued buffers keep their positions, so Stop then Start resumes
        // where playback stopped.
        record->started = true;
        return win32::S_OK;
    }
    HRESULT Stop(UINT32, UINT32) override
    {
        std::lock_guard guard(Lock());
        if (HRESULT failure = TakeCallFailure("Stop"))
            return failure;
        record->started = false;
        return win32::S_OK;
    }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override;
    HRESULT FlushSourceBuffers() override
    {
        std::lock_guard guard(Lock());
        if (HRESULT failure = TakeCallFailure("Flush"))
            return failure;
        // The engine reports the end of every flushed buffer; a stopped
        // voice's are reported here.
        for (const Queued& q : queue)
            pendingEnds.push_back(q.buffer.pContext);
        // OnBufferEnd for the flushed buffers fires at the next AdvanceStep, not inside this call.
        queue.clear();
        return win32::S_OK;
    }
    void GetState(XAUDIO2_VOICE_STATE* state, UINT32) override
    {
        std::lock_guard guard(Lock());
        // The front of the queue is the buffer now playing. SamplesPlayed counts frames consumed
        // since creation, across all buffers and loop passes.
        state->pCurrentBufferContext = queue.empty() ? nullptr : queue.front().buffer.pContext;
        state->BuffersQueued = UINT32(queue.size());
        state->SamplesPlayed = record->framesPlayed;
    }
    HRESULT SetFrequencyRatio(float ratio, UINT32) override
    {
        std::lock_guard guard(Lock());
        if (HRESULT failure = TakeCallFailure("Ratio"))
            return failure;
        if (!(ratio >= XAUDIO2_MIN_FREQ_RATIO && ratio <= XAUDIO2_MAX_FREQ_RATIO))
            return XAUDIO2_E_INVALID_CALL;
        // A ratio inside XAudio2's limits but above the voice's maxRatio is clipped; for example,
        // maxRatio 2 and ratio 4 store 2.
        record->ratio = std::min(ratio, record->maxRatio);
        return win32::S_OK;
    }
    void GetFrequencyRatio(float* ratio) override
    {
        std::lock_guard guard(Lock());
        *ratio = record->ratio;
    }

    // Consumes the frames of `seconds`; the contexts of buffers that ended
    // are appended to `ends` (called with the lock held).
    void Consume(double seconds);

    // One submitted buffer with its playback state. position is the next frame to play, and
    // loopsLeft is the number of loop passes still to play; XAUDIO2_LOOP_INFINITE never counts
    // down.
    struct Queued
    {
        XAUDIO2_BUFFER buffer;
        UINT32 position; // next frame
        UINT32 loopsLeft;
        bool started;
    };

    Engine* engine;
    // May be null; AdvanceStep then drops this voice's end contexts.
    IXAudio2VoiceCallback* callback;
    // One for PCM and float, samples per block for adaptive PCM. SubmitSourceBuffer and Consume
    // count regions and positions in frames that are multiples of this.
    UINT32 framesPerBlock;
    std::shared_ptr<VoiceRecord> record;
    std::deque<Queued> queue;
    // Contexts of buffers that ended or were flushed; AdvanceStep delivers and clears them.
    std::vector<void*> pendingEnds;
    // Fraction of a frame left over from the last Consume, so short steps add up to whole frames.
    double carry = 0.0;
};

// The IXAudio2 object. It is reference counted and must be initialised once before any voice is
// created. It holds at most one mastering voice and the engine callbacks RaiseCriticalError calls.
class Engine : public IXAudio2
{
public:
    Engine()
    {
        ++g_engines;
        S().engines.push_back(this);
    }
    ~Engine() override
    {
        // The last Release may come from any thread, so the shared lists are changed under the
        // lock.
        std::lock_guard guard(Lock());
        --g_engines;
        auto& engines = S().engines;
        engines.erase(std::find(engines.begin(), engines.end(), this));
        // Voices outlive a released engine only in a faulty program; they no
        // longer belong to it.
        for (SourceVoice* v : S().voices)
            if (v->engine == this)
                v->engine = nullptr;
        if (mastering)
            mastering->engine = nullptr;
    }

    ULONG AddRef() override { return ++refs_; }
    // The count starts at one for the creator. The Release that brings it to zero deletes the
    // engine, and its remaining voices carry on with a null engine.
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Initialize(UINT32, UINT32) override
    {
        // The injected failure is taken before the double-initialise check, so it fails even the
        // first call and leaves the engine uninitialised.
        if (HRESULT failure = TakeFailure(g_failInitialize))
            return failure;
        if (initialized_)
            return XAUDIO2_E_INVALID_CALL;
        initialized_ = true;
        return win32::S_OK;
    }

    HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback) override
    {
        std::lock_guard guard(Lock());
        if (!callback)
            return XAUDIO2_E_INVALID_CALL;
        // Registering a callback twice keeps one entry, so it is called once per error.
        if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end())
            callbacks.push_back(callback);
        return win32::S_OK;
    }
    void UnregisterForCallbacks(IXAudio2EngineCallback* callback) override
    {
        std::lock_guard guard(Lock());
        callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
    }
    HRESULT GetDeviceCount(UINT32* count) override
    {
        *count = 1;
        return win32::S_OK;
    }
    HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override
    {
        if (index != 0 || !details)
            return XAUDIO2_E_INVALID_CALL;
        std::lock_guard guard(Lock());
        std::memset(details, 0, sizeof(*details));
        const char* name = "Stand-in output";
        // Widens the ASCII name one character at a time; the memset above supplies the terminator.
        for (int i = 0; name[i]; ++i)
            details->DisplayName[i] = char16_t(name[i]);
        WAVEFORMATEX& f = details->OutputFormat.Format;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = uint16_t(S().deviceChannels);
        f.nSamplesPerSec = 44100;
        f.wBitsPerSample = 16;
        // The rate and depth are fixed; only the channel count and mask come from test::SetDevice.
        // Example: 6 channels give nBlockAlign 12 and 529200 bytes per second.
        f.nBlockAlign = uint16_t(f.nChannels * 2);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        details->OutputFormat.wValidBitsPerSample = 16;
        details->OutputFormat.dwChannelMask = S().deviceMask;
        return win32::S_OK;
    }

    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32, UINT32, UINT32,
                                 UINT32 deviceIndex, const void*) override
    {
        if (!voice)
            return XAUDIO2_E_INVALID_CALL;
        *voice = nullptr;
        // These checks come before any injected failure, so a rejected call does not use one up.
        if (!initialized_ || deviceIndex != 0 || mastering)
            return XAUDIO2_E_INVALID_CALL;
        // With count n, the first n-1 calls return g_failMastering without clearing it and the
        // n-th takes it. Count 2 fails two calls, and the third succeeds.
        if (g_failMasteringCount.load() > 0)
        {
            if (--g_failMasteringCount == 0)
                return TakeFailure(g_failMastering);
            return g_failMastering.load();
        }
        std::lock_guard guard(Lock());
        mastering = new MasteringVoice(this);
        *voice = mastering;
        return win32::S_OK;
    }

    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sends, const void*) override
    {
        if (!voice)
            return XAUDIO2_E_INVALID_CALL;
        *voice = nullptr;
        std::lock_guard guard(Lock());
        // The injected failure is checked before validation, so even an invalid call uses it up.
        if (HRESULT failure = TakeCallFailure("CreateSourceVoice"))
            return failure;
        if (!initialized_ || !format || !FormatIsValid(*format))
            return XAUDIO2_E_INVALID_CALL;
        if (!(maxFrequencyRatio >= XAUDIO2_MIN_FREQ_RATIO &&
              maxFrequencyRatio <= XAUDIO2_MAX_FREQ_RATIO))
            return XAUDIO2_E_INVALID_CALL;
        UINT32 sendFlags = 0;
        // Every send must target this engine's mastering voice, and without a sends list a
        // mastering voice must still exist. The send flags are ORed into the record.
        if (sends)
        {
            for (UINT32 i = 0; i < sends->SendCount; ++i)
            {
                if (sends->pSends[i].pOutputVoice != mastering || !mastering)
                    return XAUDIO2_E_INVALID_CALL;
                sendFlags |= sends->pSends[i].Flags;
            }
        }
        else if (!mastering)
        {
            return XAUDIO2_E_INVALID_CALL;
        }
        *voice = new SourceVoice(this, *format, maxFrequencyRatio, callback, sendFlags);
        return win32::S_OK;
    }

    std::vector<IXAudio2EngineCallback*> callbacks;
    MasteringVoice* mastering = nullptr;

private:
    std::atomic<ULONG> refs_{1};
    // Set once by Initialize, and read without the lock.
    bool initialized_ = false;
};

void MasteringVoice::DestroyVoice()
{
    std::lock_guard guard(Lock());
    // Frees the engine's slot, if the engine still exists, so a new mastering voice can be
    // created.
    if (engine)
        engine->mastering = nullptr;
    delete this;
}

HRESULT SourceVoice::SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                     UINT32 destinationChannels, const float* levels, UINT32)
{
    std::lock_guard guard(Lock());
    if (HRESULT failure = TakeCallFailure("Matrix"))
        return failure;
    // The level count follows the voice's channel count. Example: a stereo voice sent to 6
    // channels copies 12 levels.
    if (!levels || sourceChannels != record->format.nChannels || destinationChannels == 0 ||
        destinationChannels > XAUDIO2_MAX_AUDIO_CHANNELS)
        return XAUDIO2_E_INVALID_CALL;
    // A null destination is accepted. Any other destination must be this engine's mastering voice,
    // which fails once the engine is gone.
    if (destination && (!engine || destination != engine->mastering))
        return XAUDIO2_E_INVALID_CALL;
    record->matrix.assign(levels, levels + sourceChannels * destinationChannels);
    return win32::S_OK;
}

HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*)
{
    std::lock_guard guard(Lock());
    if (HRESULT failure = TakeCallFailure("Submit"))
        return failure;
    if (!buffer || !buffer->pAudioData || buffer->AudioBytes == 0)
        return XAUDIO2_E_INVALID_CALL;
    // At most XAUDIO2_MAX_QUEUED_BUFFERS may wait, counting the one playing.
    if (queue.size() >= XAUDIO2_MAX_QUEUED_BUFFERS)
        return XAUDIO2_E_INVALID_CALL;
    const UINT32 align = record->format.nBlockAlign;
    if (align == 0 || buffer->AudioBytes % align != 0)
        return XAUDIO2_E_INVALID_CALL;
    // Regions count frames; with adaptive PCM they hold whole blocks.
    const UINT32 unit = framesPerBlock;
    if (buffer->PlayBegin % unit != 0 || buffer->PlayLength % unit != 0 ||
        buffer->LoopBegin % unit != 0 || buffer->LoopLength % unit != 0)
        return XAUDIO2_E_INVALID_CALL;
    // Example: mono adaptive PCM with 1024 samples per block and nBlockAlign 518 turns 5180 bytes
    // into 10 blocks, which is 10240 frames.
    const uint64_t frames = uint64_t(buffer->AudioBytes / align) * unit;
    if (frames > UINT32_MAX)
        return XAUDIO2_E_INVALID_CALL;
    // PlayLength 0 plays to the end of the buffer; the sum is taken in 64 bits so it cannot wrap.
    const uint64_t playEnd =
        buffer->PlayLength ? uint64_t(buffer->PlayBegin) + buffer->PlayLength : frames;
    // Example: a 1000-frame buffer with PlayBegin 900 and PlayLength 200 gives playEnd 1100 and is
    // rejected.
    if (buffer->PlayBegin >= frames || playEnd > frames)
        return XAUDIO2_E_INVALID_CALL;
    if (buffer->LoopCount == 0)
    {
        if (buffer->LoopBegin != 0 || buffer->LoopLength != 0)
            return XAUDIO2_E_INVALID_CALL;
    }
    else
    {
        if (buffer->LoopCount > XAUDIO2_MAX_LOOP_COUNT &&
            buffer->LoopCount != XAUDIO2_LOOP_INFINITE)
            return XAUDIO2_E_INVALID_CALL;
        // The loop region must lie inside the play region and end after PlayBegin. LoopLength 0
        // loops up to playEnd.
        const uint64_t loopEnd =
            buffer->LoopLength ? uint64_t(buffer->LoopBegin) + buffer->LoopLength : playEnd;
        if (buffer->LoopBegin >= playEnd || loopEnd > playEnd || loopEnd <= buffer->PlayBegin)
            return XAUDIO2_E_INVALID_CALL;
    }
    // Only the descriptor is copied, and Consume reads the samples through pAudioData. The data
    // must therefore stay valid until the buffer ends.
    Queued q{*buffer, buffer->PlayBegin, buffer->LoopCount, false};
    queue.push_back(q);
    ++record->buffersSubmitted;
    record->submitted.push_back(*buffer);
    return win32::S_OK;
}

void SourceVoice::Consume(double seconds)
{
    // A stopped or idle voice drops its carry, so time spent stopped adds no partial frame.
    if (!record->started || queue.empty())
    {
        carry = 0.0;
        return;
    }
    // Example: 0.01 s at 22050 Hz and ratio 1 gives 220.5, so 220 frames play now and 0.5 is
    // carried, which makes 221 on the next step.
    const double exact =
        seconds * double(record->format.nSamplesPerSec) * double(record->ratio) + carry;
    uint64_t want = uint64_t(exact);
    carry = exact - double(want);
    const UINT32 align = record->format.nBlockAlign;
    const UINT32 unit = framesPerBlock;
    // One step can finish a buffer and continue into the next, or pass through a loop several
    // times; frames left over when the queue runs out are dropped.
    while (want > 0 && !queue.empty())
    {
        Queued& q = queue.front();
        const XAUDIO2_BUFFER& b = q.buffer;
        const UINT32 frames = b.AudioBytes / align * unit;
        const UINT32 playEnd = b.PlayLength ? b.PlayBegin + b.PlayLength : frames;
        const UINT32 loopEnd = b.LoopLength ? b.LoopBegin + b.LoopLength : playEnd;
        // While loop passes remain, playback stops at loopEnd and jumps back; the last pass runs
        // on to playEnd.
        const bool looping = q.loopsLeft > 0;
        const UINT32 end = looping ? loopEnd : playEnd;
        if (q.position < end)
        {
            UINT32 take = UINT32(std::min<uint64_t>(want, end - q.position));
            // The tap takes each block once its last frame has played.
            const size_t firstBlock = q.position / unit;
            q.position += take;
            const size_t lastBlock = q.position / unit;
            const uint8_t* from = b.pAudioData + firstBlock * align;
            record->tap.insert(record->tap.end(), from, from + (lastBlock - firstBlock) * align);
            want -= take;
            record->framesPlayed += take;
        }
        if (q.position >= end)
        {
            if (looping)
            {
                if (q.loopsLeft != XAUDIO2_LOOP_INFINITE)
                    --q.loopsLeft;
                // Each pass restarts at LoopBegin, so frames before it play only on the first
                // pass.
                q.position = b.LoopBegin;
            }
            else
            {
                // The buffer is done; its context waits in pendingEnds for AdvanceStep to deliver
                // it.
                pendingEnds.push_back(b.pContext);
                ++record->buffersEnded;
                queue.pop_front();
            }
        }
    }
}

} // namespace

HRESULT X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance)
{
    // The speed must be at least the smallest normal float, so zero, negative and NaN speeds fail.
    if (speakerChannelMask == 0 || !(speedOfSound >= 1.175494351e-38f))
        return XAUDIO2_E_INVALID_CALL;
    std::memset(instance, 0, X3DAUDIO_HANDLE_BYTECOUNT);
    // Bytes 0 to 3 hold the mask and bytes 4 to 7 the speed; X3DAudioCalculate acts only when byte
    // 8 is 1.
    std::memcpy(instance, &speakerChannelMask, 4);
    std::memcpy(instance + 4, &speedOfSound, 4);
    instance[8] = 1; // initialised
    return win32::S_OK;
}

void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                       X3DAUDIO_DSP_SETTINGS* settings)
{
    if (!instance || instance[8] != 1 || !listener || !emitter || !settings)
        return;
    const float dx = emitter->Position.x - listener->Position.x;
    const float dy = emitter->Position.y - listener->Position.y;
    const float dz = emitter->Position.z - listener->Position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float scaler = emitter->CurveDistanceScaler;
    // Example: scaler 1 at distance 4 gives 0.25, and any distance up to the scaler gets full
    // gain.
    const float gain = distance <= scaler ? 1.0f : scaler / distance;
    settings->EmitterToListenerDistance = distance;
    if ((flags & X3DAUDIO_CALCULATE_MATRIX) && settings->pMatrixCoefficients)
    {
        const UINT32 src = settings->SrcChannelCount;
        const UINT32 dst = settings->DstChannelCount;
        // There is one row of src coefficients per output. A mono source feeds every output;
        // otherwise source s feeds output s mod dst, so stereo to stereo gives gain, 0, 0, gain.
        for (UINT32 d = 0; d < dst; ++d)
            for (UINT32 s = 0; s < src; ++s)
                settings->pMatrixCoefficients[d * src + s] =
                    (src == 1 || s % dst == d) ? gain : 0.0f;
    }
    // Invalid input returns before this point and leaves the last calculation unchanged.
    std::lock_guard guard(Lock());
    Calculation& c = S().calculation;
    c.listener = *listener;
    c.emitter = *emitter;
    c.flags = flags;
    ++c.count;
}

HRESULT CreateEngineThroughCom(IXAudio2** engine)
{
    if (!engine)
        return win32::E_INVALIDARG;
    *engine = nullptr;
    // COM must be initialised before an injected failure is used up.
    if (!win32::detail::IsComInitialized())
        return win32::CO_E_NOTINITIALIZED;
    if (HRESULT failure = TakeFailure(g_failCreate))
        return failure;
    std::lock_guard guard(Lock());
    *engine = new Engine;
    return win32::S_OK;
}

namespace test
{
// Arms a failure for the next CreateEngineThroughCom that passes the COM check.
void FailCreate(HRESULT result)
{
    g_failCreate = result;
}
void FailInitialize(HRESULT result)
{
    g_failInitialize = result;
}
// count 0 arms nothing. Otherwise exactly count calls of CreateMasteringVoice fail with result.
void FailMasteringVoice(HRESULT result, int count)
{
    g_failMastering = result;
    g_failMasteringCount = count;
}
// Only one voice call is armed at a time; a later call replaces the earlier one.
void FailVoiceCall(const char* call, HRESULT result)
{
    std::lock_guard guard(Lock());
    S().failCall = call;
    S().failResult = result;
    S().failCount = 1;
}
// Clears failures, records, the clock, the device and the calculation. Live engines, live voices
// and the serial counter are kept, and a live voice keeps its own record although State no longer
// lists it.
void Reset()
{
    g_failCreate = 0;
    g_failInitialize = 0;
    g_failMastering = 0;
    g_failMasteringCount = 0;
    std::lock_guard guard(Lock());
    State& s = S();
    s.failCall.clear();
    s.failCount = 0;
    s.records.clear();
    s.now = 0.0;
    s.deviceChannels = 2;
    s.deviceMask = SPEAKER_STEREO;
    s.calculation = Calculation{};
}
int LiveEngines()
{
    return g_engines.load();
}
int LiveVoices()
{
    return g_voices.load();
}
int LiveSourceVoices()
{
    return g_sourceVoices.load();
}
void SetDevice(UINT32 channels, UINT32 channelMask)
{
    // Values are not checked; they affect later GetDeviceDetails calls.
    std::lock_guard guard(Lock());
    S().deviceChannels = channels;
    S().deviceMask = channelMask;
}

void RaiseCriticalError(HRESULT error)
{
    // The callbacks are copied under the lock and called after it is released, so a callback may
    // release its engine or unregister without changing the list being walked.
    std::vector<IXAudio2EngineCallback*> callbacks;
    {
        std::lock_guard guard(Lock());
        for (Engine* e : S().engines)
            callbacks.insert(callbacks.end(), e->callbacks.begin(), e->callbacks.end());
    }
    for (IXAudio2EngineCallback* c : callbacks)
        c->OnCriticalError(error);
}

namespace
{
struct EndCall
{
    IXAudio2VoiceCallback* callback;
    void* context;
};

void AdvanceStep(double seconds)
{
    // The callbacks run under the lock, as the engine's own callback thread
    // holds off DestroyVoice until a voice's callback has returned.
    std::vector<EndCall> calls;
    std::lock_guard guard(Lock());
    S().now += seconds;
    for (SourceVoice* v : S().voices)
    {
        // Voices are consumed in creation order; the end contexts of a voice without a callback
        // are dropped.
        v->Consume(seconds);
        for (void* context : v->pendingEnds)
            if (v->callback)
                calls.push_back({v->callback, context});
        v->pendingEnds.clear();
    }
    // Callbacks run only after every voice has been consumed. A callback that destroys a voice
    // therefore cannot disturb the loop above.
    for (const EndCall& c : calls)
        c.callback->OnBufferEnd(c.context);
}

// Decodes one tapped sample as a float in [-1, 1) for 16-bit and 8-bit PCM and float; other
// formats read as silence.
float SampleAt(const VoiceRecord& r, size_t frame, int channel)
{
    const WAVEFORMATEX& f = r.format;
    const size_t offset = frame * f.nBlockAlign;
    // A channel past the last repeats the last one, so a mono voice feeds both sides of the mix.
    const int c = std::min<int>(channel, f.nChannels - 1);
    if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16)
    {
        int16_t v;
        std::memcpy(&v, r.tap.data() + offset + size_t(c) * 2, 2);
        return float(v) / 32768.0f;
    }
    if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 8)
        return (float(r.tap[offset + size_t(c)]) - 128.0f) / 128.0f;
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
    {
        float v;
        std::memcpy(&v, r.tap.data() + offset + size_t(c) * 4, 4);
        return v;
    }
    return 0.0f;
}
} // namespace

void Advance(double seconds)
{
    // A zero or negative step does nothing, so flushed-buffer callbacks wait for a positive one.
    if (seconds > 0.0)
        AdvanceStep(seconds);
}

double Now()
{
    std::lock_guard guard(Lock());
    return S().now;
}

std::vector<std::shared_ptr<const VoiceRecord>> Voices()
{
    std::lock_guard guard(Lock());
    // A snapshot of the list; the records it points to keep changing as later Advance calls run.
    return {S().records.begin(), S().records.end()};
}

std::shared_ptr<const VoiceRecord> LastVoice()
{
    std::lock_guard guard(Lock());
    if (S().records.empty())
        return nullptr;
    return S().records.back();
}

Calculation LastCalculation()
{
    std::lock_guard guard(Lock());
    return S().calculation;
}

// Advances time in 10 ms steps and mixes each live voice's newly tapped frames, scaled by its
// volume. The result is written as 44.1 kHz 16-bit stereo.
bool RenderToWav(const char* path, double seconds)
{
    constexpr double kStep = 0.01;
    constexpr int kRate = 44100;
    std::vector<int16_t> mix;
    // The 1e-9 slack keeps rounding in the summed 0.01 steps from adding an extra step, so 0.05 s
    // renders five steps.
    for (double done = 0.0; done + 1e-9 < seconds; done += kStep)
    {
        // Counts each voice's tapped frames before the step, so only frames added by this step are
        // mixed.
        std::vector<std::pair<std::shared_ptr<VoiceRecord>, size_t>> before;
        {
            std::lock_guard guard(Lock());
            for (auto& r : S().records)
                if (r->alive && r->format.nBlockAlign)
                    before.push_back({r, r->tap.size() / r->format.nBlockAlign});
        }
        AdvanceStep(kStep);
        const size_t outFrames = size_t(kStep * kRate);
        std::vector<float> left(outFrames, 0.0f), right(outFrames, 0.0f);
        std::lock_guard guard(Lock());
        for (auto& [r, first] : before)
        {
            // A voice whose tap gained nothing this step adds silence.
            const size_t frames = r->tap.size() / r->format.nBlockAlign - first;
            if (frames == 0)
                continue;
            for (size_t i = 0; i < outFrames; ++i)
            {
                // Nearest-lower resampling: 220 new frames spread over 441 outputs use each input
                // frame about twice.
                const size_t frame = first + i * frames / outFrames;
                left[i] += SampleAt(*r, frame, 0) * r->volume;
                right[i] += SampleAt(*r, frame, 1) * r->volume;
            }
        }
        for (size_t i = 0; i < outFrames; ++i)
        {
            // Each channel is clipped to [-1, 1] before scaling; samples are interleaved left then
            // right.
            mix.push_back(int16_t(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f));
            mix.push_back(int16_t(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f));
        }
    }
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    auto le32 = [&](uint32_t v)
    {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, out);
    };
    auto le16 = [&](uint16_t v)
    {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, out);
    };
    // Each sample is 2 bytes; the RIFF size counts the 36 header bytes after it plus the data.
    const uint32_t dataBytes = uint32_t(mix.size() * 2);
    std::fwrite("RIFF", 1, 4, out);
    le32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    // A 16-byte PCM fmt chunk: format 1, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte
    // frames, 16 bits.
    le32(16);
    le16(1);
    le16(2);
    le32(kRate);
    le32(kRate * 4);
    le16(4);
    le16(16);
    std::fwrite("data", 1, 4, out);
    le32(dataBytes);
    for (int16_t v : mix)
        le16(uint16_t(v));
    // Success depends only on opening and closing the file.
    return std::fclose(out) == 0;
}
} // namespace test
} // namespace xaudio2
