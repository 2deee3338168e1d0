#pragma once
// The platform audio engine: the XAudio2 engine and its mastering voice, the
// X3DAudio instance, a table of 128 playback channels that every sound plays
// through, and the AudioStream thread that reads sample data off the main
// thread.
//
// Threads: the main thread runs the engine and most channel operations; the
// stream service of the game starts and pauses streams on its own thread, so
// the channel table takes a lock.  The AudioStream thread services refill
// requests; the engine's callback thread queues them.  A fatal error met on
// the AudioStream thread is kept and raised on the main thread by the next
// update.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Src/VeylithLite/vyThread.h"
#include "sdk/xaudio2/xaudio2.h"

class vySample;
struct vyListenerRecord;

struct AudioChannel
{
    uint32_t index = 0;
    uint8_t active = 0;
    float elapsed = 0.0f;
    int32_t silentFrames = 0;
    float volume = 1.0f;
    float fade = 0.0f;
    uint8_t ownsSample = 0;
    vySample* sample = nullptr;
};

// Channel flags of Play.
enum : uint32_t
{
    VY_CHANNEL_LOOP = 0x1,
    VY_CHANNEL_OWNS_SAMPLE = 0x2,
};

class ChannelController
{
public:
    static constexpr int kChannels = 128;
    // The largest level the device accepts.
    static constexpr float kMaxVolume = 16777216.0f;
    // Silent frames after which a channel whose sound ended is freed, and
    // the play time before they count.
    static constexpr int kSilentFramesToStop = 60;
    static constexpr float kSilenceGrace = 0.25f;

    ChannelController();

    // The channel index, or -1 without an engine or with every channel busy.
    int Play(vySample* sample, uint32_t flags);
    void Stop(int index);
    void StopAllWithSample(vySample* sample);
    void Pause(int index);
    void Resume(int index);
    void SetVolume(int index, float volume);
    void SetFrequencyRatio(int index, float ratio);
    void SetListener(vyListenerRecord* listener);
    vyListenerRecord* GetListener() const { return listener; }
    // Stops every channel, deletes owned samples, back to the constructed
    // state.
    void Reset();
    // One frame of every active channel.
    void Update(float frameTime, bool foreground);

    // The sample a channel plays (null when inactive or out of range).
    vySample* SampleOf(int index);
    // A copy of the channel's state for inspection.
    AudioChannel GetChannel(int index);
    int ActiveCount();

    std::recursive_mutex& Lock() { return lock; }

private:
    void StopLocked(AudioChannel& channel);
    void ApplyVolume(AudioChannel& channel);
    AudioChannel* At(int index);

    std::recursive_mutex lock;
    AudioChannel channels[kChannels];
    vyListenerRecord* listener = nullptr;
};

struct StreamRequest
{
    uint32_t offset;
    uint32_t size;
    vySample* sample;
};

class AUDIO_STREAM : public vyThread
{
public:
    AUDIO_STREAM();
    ~AUDIO_STREAM() override;

    const char* GetName() const override { return "AudioStream"; }
    void Run() override;
    // Wakes the thread so that it sees the stop request.
    void Stop(bool wait) override;

    void Queue(uint32_t offset, uint32_t size, vySample* sample);
    // Deletes every queued request for the sample; first waits while the
    // thread services that very sample.
    void RemoveRequests(vySample* sample);
    // No request queued for the sample (any sample when null) and nothing in
    // service.
    bool IsIdle(vySample* sample);
    // One more wake-up of the thread.
    void Signal() { semaphore.Signal(); }

private:
    void RemoveQueuedLocked(vySample* sample);

    MUTEX mutex;
    SEMAPHORE semaphore;
    int32_t count = 0;
    int32_t capacity = 0;
    StreamRequest** requests = nullptr;
    char name[256] = "NO NAME";
    std::atomic<vySample*> current{nullptr};
};

class vyVoiceCallback : public xaudio2::IXAudio2VoiceCallback
{
public:
    void OnVoiceProcessingPassStart(xaudio2::UINT32) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    // The sample given as the buffer's context is told (a streamed sample
    // queues its next refill).
    void OnBufferEnd(void* context) override;
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, xaudio2::HRESULT) override {}
};

class vyAudioEngineCallback : public xaudio2::IXAudio2EngineCallback
{
public:
    void OnProcessingPassStart() override {}
    void OnProcessingPassEnd() override {}
    void OnCriticalError(xaudio2::HRESULT) override { lost = 1; }

    std::atomic<uint8_t> lost{0};
};

class vyAudioEngine
{
public:
    static vyAudioEngine& Get();

    // Once at start-up: the engine, the AudioStream thread at the highest
    // priority, a clean channel table.
    void Start();
    // (Re)creates the device objects; bit 0 of flags asks for the debug
    // engine.  A device that cannot be opened leaves the engine null.
    void Create(uint32_t flags);
    // Once per frame: rebuilds a lost engine, raises a fatal error kept from
    // another thread, then updates the channels.
    void Update();
    // Program end: channels reset, the thread stopped and joined, the
    // engine released.
    void Shutdown();

    bool HasEngine() const { return engine != nullptr; }
    bool IsForeground() const;
    // Keeps the first fatal text met on another thread for the next Update.
    void PostFatal(const char* text);

    xaudio2::IXAudio2* engine = nullptr;
    xaudio2::IXAudio2MasteringVoice* mastering = nullptr;
    xaudio2::XAUDIO2_DEVICE_DETAILS details{};
    xaudio2::X3DAUDIO_HANDLE x3d{};
    float frameTime = 0.0f;
    vyVoiceCallback voiceCallback;
    vyAudioEngineCallback engineCallback;
    ChannelController channels;
    AUDIO_STREAM* stream = nullptr;

private:
    void ReleaseDevice();

    std::mutex fatalLock;
    char fatalText[256] = {};
    std::atomic<bool> fatalPending{false};
};

// "%s (%d) : XA2FAIL 0x%x" for a failed engine call.
[[noreturn]] void vyAudioFail(const char* module, int line, xaudio2::HRESULT result);
#define VY_XA2_CHECK(call)                                                                         \
    do                                                                                             \
    {                                                                                              \
        xaudio2::HRESULT vyXa2Result_ = (call);                                                    \
        if (vyXa2Result_ < 0)                                                                      \
            vyAudioFail(__FILE_NAME__, __LINE__, vyXa2Result_);                                    \
    } while (0)
