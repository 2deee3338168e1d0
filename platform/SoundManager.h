#pragma once
// The game's one entry to sound.  Every subsystem plays, stops and fades
// sounds through it by sound number: it looks the number up in the sound
// database, admits or refuses the sound by priority against what is already
// playing, creates a source and keeps it in one of two lists until it ends,
// and applies the volume options, the mute bits, global fades and the map's
// ambience emitters.  It owns the music player, the stream service and the
// sound data.
//
// GetInstance is null until the manager is created; callers then skip their
// sound.  Tests of game code may install a recording stand-in (a class
// derived from this one overriding the virtual operations).
#include <cstddef>
#include <cstdint>
#include <vector>

class CTesSource;
class CMilesDriver;
class CBgmPlayer;
class CSoundDataManager;
class NiAVObject;
struct SoundDbRef;

class CSoundManager
{
public:
    // Mute bits.
    enum : uint8_t
    {
        MUTE_MUSIC = 0x1,
        MUTE_EFFECTS = 0x2,
        MUTE_VOICES = 0x8,
    };
    static constexpr int kMaxStreams = 5;
    static constexpr float kVoiceRangeSquared = 62500.0f;

    CSoundManager();
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    static CSoundManager* GetInstance() { return s_pkInstance; }
    // Creates the one manager with its music player, stream service and
    // sound data; Destroy deletes it.
    static CSoundManager* Create();
    static void Destroy();

    bool InitDriver();
    void Update();

    // Playing: the new or reused source, or null when refused.
    CTesSource* Play(SoundDbRef* ref, NiAVObject* node, int startPosition = -1);
    virtual CTesSource* PlaySe(int id, NiAVObject* node = nullptr);
    CTesSource* PlaySeAt(int id, float x, float y, float z);
    CTesSource* PlayVoiceAt(int id, int variant, NiAVObject* node);
    CTesSource* PlayMusic(int id, int startPosition = -1);
    CTesSource* PlayScriptStream(int id, int startPosition = -1);
    CTesSource* PlayVoiceStream(int id, NiAVObject* node);
    CTesSource* PrepareVoiceStream(int id);
    CTesSource* FindStreamSource(int kind, int id);
    CTesSource* FindSampleSource(int kind, int id);
    bool HasStreamSource(const CTesSource* source) const;
    bool HasSampleSource(const CTesSource* source) const;

    // Stopping and fading.
    void StopSoundsById(int id);
    void DestroySourcesOfKind(int kind, bool sampleList, bool streamList);
    void DestroyAll();
    void ResetSceneSounds();
    void FadeAllSources(float volume, float milliseconds, bool stopMapMusic);
    void FadeInAllSources(float volume, float milliseconds);
    void FadeInAllButVoices(float volume, float milliseconds);
    void PauseAll();
    void ResumeAll();
    void ResumeAllButVoices();
    void FadeVoiceStreams(float volume, float milliseconds);

    // Volumes 0..1; other values are ignored.
    virtual void SetSeVolume(float volume);
    virtual void SetBgmVolume(float volume);
    virtual void SetVoiceVolume(float volume);
    void SetAmbientHold(bool on, bool wasOn);
    void SetAmbientLevel(float level);
    void FadeAmbienceIn(float level);
    void FadeAmbienceTo(float level);
    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz);
    bool IsStreamServiceIdle() const;

    // Map ambience emitters.
    void CreateMapSoundEmitters();
    CTesSource* CreateEmitter(SoundDbRef* ref, NiAVObject* node);

    // Music (the music player).
    void StartMapBgm();
    void StopMapBgm();
    void HoldMapBgm();
    void ResumeMapBgm();
    void FadeMapBgm(float target, float milliseconds);
    void FadeOutMapBgm(float target, float milliseconds);
    void ChangeMusic(int id, float volume, float milliseconds);
    void StopMusicNow();
    void EndMusic();
    void ClearBells();

    // Admission by priority (a sample needs a pooled handle, a stream one
    // of five stream places); may evict one lower-priority source.
    bool AdmitSample(int priority);
    bool AdmitStream(int priority);
    // While the source is busy: kick the stream service and sleep 2 ms.
    void WaitWhileBusy(CTesSource* source);

    CMilesDriver* Service() const { return service; }
    CBgmPlayer* Music() const { return music; }
    CSoundDataManager* Data() const { return data; }
    const std::vector<CTesSource*>& SampleSources() const { return sampleSources; }
    const std::vector<CTesSource*>& StreamSources() const { return streamSources; }

    CMilesDriver* service = nullptr;
    CBgmPlayer* music = nullptr;
    CSoundDataManager* data = nullptr;
    std::vector<CTesSource*> sampleSources;
    std::vector<CTesSource*> streamSources;
    int activeStreams = 0;
    float effectsVolume = 1.0f;
    float musicVolume = 1.0f;
    float voiceVolume = 1.0f;
    float ambientLevel = 1.0f;
    uint8_t musicEnabled = 1;
    uint8_t ambienceOn = 0;
    uint32_t fadeState = 0;
    float fadeSeconds = 0.0f;
    uint8_t muteBits = 0;

protected:
    static void SetInstance(CSoundManager* pkManager) { s_pkInstance = pkManager; }

private:
    void StopAndDelete(std::vector<CTesSource*>& list, size_t index);
    void UpdateList(std::vector<CTesSource*>& list, bool streams, const float* listener);
    bool Evict(std::vector<CTesSource*>& list, int priority);
    void ApplyAmbience(void (*action)(CTesSource&, float), float level);

    static inline CSoundManager* s_pkInstance = nullptr;
};

// Plays a sound effect when the sound manager exists.
inline void PlaySe(int iSoundId)
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->PlaySe(iSoundId);
}
