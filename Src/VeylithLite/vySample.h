#pragma once
// Playable sounds of the platform library.  A vySample holds its PCM data in
// memory with its format, loop points, one source voice while it plays and
// an emitter for 3D placement.  A vyStreamedSample plays a long file through
// a 256 KB ring buffer that the AudioStream thread refills half by half.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyAudioFile.h"
#include "sdk/xaudio2/xaudio2.h"

class vyFileHandle;

class vySample
{
public:
    static constexpr uint32_t kNameCapacity = 256;
    static constexpr uint32_t kDecodePiece = 4096;
    static constexpr uint32_t kHandleDecodePiece = 1u << 20;

    vySample();
    // The copy a channel makes of a sample already bound elsewhere: its own
    // data, format, loop points, flags, loaded flag and 3D block.
    vySample(const vySample& other);
    vySample& operator=(const vySample&) = delete;
    virtual ~vySample();

    // Reads `size` bytes of the reader into data + offset (AudioStream thread).
    virtual void ReadPiece(uint32_t offset, uint32_t size);
    // RIFF data as a wave file, anything else as Ogg.
    virtual void LoadFromHandle(vyFileHandle* handle);
    // ".wav" or ".ogg" (any case); decodes at once with loadNow.
    virtual void Load(const char* name, bool loadNow);
    virtual void AllocateBuffer() {}
    virtual void Unload();
    virtual void Play();
    virtual void StopVoice();
    virtual void Pause();
    virtual void Resume();
    virtual void OnBufferEnd() {}
    virtual void Update3D(AudioChannel& channel, vyListenerRecord* listener);
    virtual bool IsPlaying();
    virtual void PlayFrom(float seconds);
    virtual void SetLoopStart(int32_t frame);
    virtual void SetLoopEnd(int32_t frame);
    // A new sample of the same kind for a second channel.
    virtual vySample* Clone() const { return new vySample(*this); }

    void SetVolume(float volume);
    void SetFrequencyRatio(float ratio);
    // The emitter is guarded: a stream's first refill initialises it on the
    // stream thread while the main thread places it.
    void InitEmitter();
    // The handle's position and near distance.
    void PlaceEmitter(const float position[3], float curveDistanceScaler);
    void StartVoice(float seconds);

    const xaudio2::WAVEFORMATEX& Format() const
    {
        return *reinterpret_cast<const xaudio2::WAVEFORMATEX*>(format);
    }
    xaudio2::IXAudio2SourceVoice* Voice() const { return voice.load(); }

    uint32_t kind = 0;
    uint8_t inUse = 0;
    uint8_t isCopy = 0;
    uint32_t flags = 0;
    std::atomic<uint8_t> loaded{0};
    alignas(4) uint8_t format[vyAudioFile::kFormatBytes] = {};
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    uint32_t dataSize = 0;
    uint8_t* data = nullptr;
    uint8_t paused = 0;
    vyAudioFile* file = nullptr;
    uint8_t is3D = 0;
    mutable std::mutex emitterLock;
    xaudio2::X3DAUDIO_EMITTER emitter{};
    xaudio2::X3DAUDIO_CONE cone{};
    float azimuths[8] = {};

protected:
    void CreateVoice();
    // Stops, flushes and destroys the voice (fatal on failure).
    void DestroyVoice();
    // The same without the fatal: the voice is destroyed whatever the device
    // answers, and the first failure is returned.
    xaudio2::HRESULT ReleaseVoice();
    void OpenReader(const char* name);
    // Decodes the rest of the reader in pieces of `piece` bytes.
    void DecodeAll(uint32_t piece);
    // Frees the data and the reader (voice and requests already gone).
    void FreeData();

    std::atomic<xaudio2::IXAudio2SourceVoice*> voice{nullptr};
};

class vyStreamedSample : public vySample
{
public:
    static constexpr uint32_t kRingBytes = 262144;

    vyStreamedSample();
    // Kind, format, size and name; no flags, opened again by the first
    // refill, with a ring of its own.
    vyStreamedSample(const vyStreamedSample& other);
    ~vyStreamedSample() override;

    void ReadPiece(uint32_t offset, uint32_t size) override;
    // Remembers the name; false when it does not fit 255 characters.
    void Load(const char* name, bool loadNow) override;
    void AllocateBuffer() override;
    void Unload() override;
    void Play() override;
    void StopVoice() override;
    void OnBufferEnd() override;
    void Update3D(AudioChannel& channel, vyListenerRecord* listener) override;
    bool IsPlaying() override;
    vySample* Clone() const override { return new vyStreamedSample(*this); }

    bool HasName() const { return name[0] != '\0'; }

    std::atomic<uint32_t> half{0};
    char name[kNameCapacity] = {};
    std::atomic<uint8_t> needsOpen{0};
    std::atomic<uint32_t> streamState{0};
    std::atomic<uint8_t> servicing{0};

private:
    void WaitForRefills();
};
