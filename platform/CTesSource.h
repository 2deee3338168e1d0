#pragma once
// One playing sound of the game.  CMilesSource wraps one sample handle or
// stream handle of the audio interface with a small life of play, stream
// start, stop, pause, resume and volume ramps; CTesSource binds it to a
// sound-database record and a scene node and applies what the record asks
// for (category volume and level, random pitch, 3D distances and position,
// loop count, and for map ambience the emitter behaviour).
#include <atomic>
#include <cstdint>

struct SampleHandle;
struct StreamHandle;
struct SoundDbRef;
class NiAVObject;
class NiPoint3;

// Source statuses.
enum : uint32_t
{
    SOURCE_DONE = 0,
    SOURCE_PLAYING = 1,
    SOURCE_NO_SAMPLE = 3,
    SOURCE_PAUSED = 5,
    SOURCE_UNKNOWN = 7,
};

class CMilesSource
{
public:
    CMilesSource();
    CMilesSource(const CMilesSource&) = delete;
    CMilesSource& operator=(const CMilesSource&) = delete;
    virtual ~CMilesSource();

    virtual bool Play();
    virtual bool StartStream();
    virtual bool Stop();
    virtual bool Resume();
    virtual bool Pause();

    void Release();
    bool LoadFromMemory(const void* data, uint32_t size);
    void SetVolume(float volume, float pan);
    void ScaleRate(float factor);
    void SetLoopCount(int count);
    int GetLoopCount();
    void SetPosition(float x, float y, float z);
    void SetDistances(float nearDistance, float farDistance);
    void GetDistances(float* nearDistance, float* farDistance);
    void StartRamp(float from, float to, float milliseconds);
    float GetRampLevel();
    bool IsRampLow();
    uint32_t UpdateStatus();
    uint32_t Kind() const { return kind; }

    // The sample handle of either kind (a stream's own), null when none.
    SampleHandle* Handle() const;
    bool HasHandle() const { return sample || stream; }
    bool IsBusy() const { return busy.load(); }

    static uint32_t RampFilter() { return s_rampFilter; }

    uint32_t kind = 0;
    SampleHandle* sample = nullptr;
    StreamHandle* stream = nullptr;
    uint8_t loaded = 0;
    uint32_t status = SOURCE_UNKNOWN;
    // Set while the stream service holds the source: the service then owns
    // `stream`, which others read only after seeing busy clear.
    std::atomic<uint8_t> busy{0};

private:
    void EndPause();

    static inline int s_instances = 0;
    static inline uint32_t s_rampFilter = 0;
};

class CTesSource : public CMilesSource
{
public:
    CTesSource(SoundDbRef* ref, uint32_t kind, int startPosition);

    // Starts by kind: a pack sound plays, a stream starts.
    virtual bool Start();
    virtual float RampLevel();

    bool Play() override;
    bool StartStream() override;
    bool Stop() override;
    bool Resume() override;
    bool Pause() override;

    int GetPriority() const;
    int GetKind() const;
    int GetId() const;
    float CategoryVolume() const;
    void ApplyVolume();
    void SetLevel(float level);
    void FadeTo(float target, float milliseconds);
    void Ramp(bool fromZero, float target, float milliseconds);
    // The settings of the record, before a start.  `onStreamThread` is the
    // stream service's variant (no position).
    void Configure(bool onStreamThread);
    void NewRandomDelay();
    void PositionFromNode();
    // False when the source has ended and should be deleted.
    bool Update(const NiPoint3& listener);

    SoundDbRef* ref = nullptr;
    NiAVObject* node = nullptr;
    uint32_t delayFrames = 0;
    int startPosition = -1;

private:
    bool InAudibleRange(const NiPoint3& listener);
    void UpdateEmitter(const NiPoint3& listener);
};
