#pragma once
// XAudio2 stand-in: the audio engine created through COM, its start-up, its
// mastering voice, source voices with their buffer queues, and the 3D
// positioning calculation.  Failures of each step can be injected, and the
// engines and voices alive are counted so tests can see what was released.
//
// There is no sound card behind it.  Voices play on a clock that tests
// advance (test::Advance): a started voice consumes rate x ratio frames per
// second of its queued buffers, honouring each buffer's play and loop
// regions, and keeps a tap of every frame it played.  Buffer-end callbacks
// run synchronously on the thread that advances the clock; a voice is not
// destroyed while its callback runs.
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/win32/win32_base.h"

namespace xaudio2
{

using win32::HRESULT;
using win32::UINT;
using win32::ULONG;
using UINT32 = uint32_t;
using UINT64 = uint64_t;

inline constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFFu;
inline constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
inline constexpr UINT32 XAUDIO2_DEFAULT_SAMPLERATE = 0;
inline constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
inline constexpr UINT32 XAUDIO2_END_OF_STREAM = 0x40;
inline constexpr UINT32 XAUDIO2_SEND_USEFILTER = 0x80;
inline constexpr UINT32 XAUDIO2_LOOP_INFINITE = 255;
inline constexpr UINT32 XAUDIO2_MAX_LOOP_COUNT = 254;
inline constexpr UINT32 XAUDIO2_MAX_QUEUED_BUFFERS = 64;
inline constexpr UINT32 XAUDIO2_MAX_AUDIO_CHANNELS = 64;
inline constexpr UINT32 XAUDIO2_MIN_SAMPLE_RATE = 1000;
inline constexpr UINT32 XAUDIO2_MAX_SAMPLE_RATE = 200000;
inline constexpr float XAUDIO2_MAX_VOLUME_LEVEL = 16777216.0f;
inline constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;
inline constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;
inline constexpr UINT32 XAUDIO2_VOICE_NOSAMPLESPLAYED = 0x0100;

inline constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
inline constexpr HRESULT XAUDIO2_E_XMA_DECODER_ERROR = static_cast<HRESULT>(0x88960002u);
inline constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004u);
// What the system answers when no playback device exists.
inline constexpr HRESULT XAUDIO2_E_NO_DEVICE = static_cast<HRESULT>(0x88890008u);

// Format tags.
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x0161;
inline constexpr uint16_t WAVE_FORMAT_XMA2 = 0x0166;

// A wave format header as stored in a file's "fmt " chunk (18 bytes).
#pragma pack(push, 1)
struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
// The adaptive-PCM header: samples per block follows the common header.
struct ADPCMWAVEFORMAT
{
    WAVEFORMATEX wfx;
    uint16_t wSamplesPerBlock;
    uint16_t wNumCoef;
};
#pragma pack(pop)

struct WAVEFORMATEXTENSIBLE
{
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
};

inline constexpr uint32_t SPEAKER_FRONT_LEFT = 0x1;
inline constexpr uint32_t SPEAKER_FRONT_RIGHT = 0x2;
inline constexpr uint32_t SPEAKER_STEREO = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;

struct XAUDIO2_DEVICE_DETAILS
{
    char16_t DisplayName[64];
    WAVEFORMATEXTENSIBLE OutputFormat;
};

struct XAUDIO2_BUFFER
{
    UINT32 Flags = 0;
    UINT32 AudioBytes = 0;
    const uint8_t* pAudioData = nullptr;
    UINT32 PlayBegin = 0;  // frames
    UINT32 PlayLength = 0; // 0: to the end of the buffer
    UINT32 LoopBegin = 0;
    UINT32 LoopLength = 0; // 0: to the end of the play region
    UINT32 LoopCount = 0;  // 0 no loop, 1..254, or XAUDIO2_LOOP_INFINITE
    void* pContext = nullptr;
};

struct XAUDIO2_VOICE_STATE
{
    void* pCurrentBufferContext;
    UINT32 BuffersQueued;
    UINT64 SamplesPlayed;
};

class IXAudio2Voice;

struct XAUDIO2_SEND_DESCRIPTOR
{
    UINT32 Flags;
    IXAudio2Voice* pOutputVoice;
};

struct XAUDIO2_VOICE_SENDS
{
    UINT32 SendCount;
    XAUDIO2_SEND_DESCRIPTOR* pSends;
};

class IXAudio2VoiceCallback
{
public:
    virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;
    virtual void OnLoopEnd(void* context) = 0;
    virtual void OnVoiceError(void* context, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

class IXAudio2EngineCallback
{
public:
    virtual void OnProcessingPassStart() = 0;
    virtual void OnProcessingPassEnd() = 0;
    virtual void OnCriticalError(HRESULT error) = 0;

protected:
    ~IXAudio2EngineCallback() = default;
};

class IXAudio2Voice
{
public:
    virtual HRESULT SetVolume(float volume, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetVolume(float* volume) = 0;
    // levels: source channels x destination channels, destination-major as
    // the engine stores it (levels[dst * srcChannels + src]).
    virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels,
                                    UINT32 destinationChannels, const float* levels,
                                    UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void DestroyVoice() = 0;

protected:
    virtual ~IXAudio2Voice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice
{
};

class IXAudio2SourceVoice : public IXAudio2Voice
{
public:
    virtual HRESULT Start(UINT32 flags = 0, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual HRESULT Stop(UINT32 flags = 0, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    // Queues a buffer; XAUDIO2_E_INVALID_CALL (nothing queued) when:
    // - there is no data, or AudioBytes is 0 or not a whole number of blocks
    //   (nBlockAlign bytes);
    // - 64 buffers are queued already;
    // - the play region [PlayBegin, PlayBegin + PlayLength) does not start
    //   inside the buffer or runs past its end (PlayLength 0: to the end);
    // - LoopCount is 0 while LoopBegin or LoopLength is set, or LoopCount is
    //   above 254 without being XAUDIO2_LOOP_INFINITE;
    // - a loop region [LoopBegin, LoopBegin + LoopLength) (LoopLength 0: to
    //   the end of the play region) does not begin before the play region's
    //   end, ends past it, or ends at or before PlayBegin;
    // - with adaptive PCM, a region's begin or length is no multiple of the
    //   samples per block (regions count frames, a block holds that many).
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer,
                                       const void* bufferWma = nullptr) = 0;
    virtual HRESULT FlushSourceBuffers() = 0;
    virtual void GetState(XAUDIO2_VOICE_STATE* state, UINT32 flags = 0) = 0;
    virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet = XAUDIO2_COMMIT_NOW) = 0;
    virtual void GetFrequencyRatio(float* ratio) = 0;
};

class IXAudio2 : public win32::IUnknown
{
public:
    // XAUDIO2_E_INVALID_CALL when called twice.
    virtual HRESULT Initialize(UINT32 flags, UINT32 processor) = 0;
    virtual HRESULT RegisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual void UnregisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual HRESULT GetDeviceCount(UINT32* count) = 0;
    virtual HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;
    // Needs Initialize first.
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice,
                                         UINT32 channels = XAUDIO2_DEFAULT_CHANNELS,
                                         UINT32 sampleRate = XAUDIO2_DEFAULT_SAMPLERATE,
                                         UINT32 flags = 0, UINT32 deviceIndex = 0,
                                         const void* effectChain = nullptr) = 0;
    // The format is checked as the engine does (PCM of 8, 16, 24 or 32 bits,
    // 32-bit float, adaptive PCM; 1..64 channels; 1,000..200,000 frames per
    // second; block align and average rate consistent; adaptive PCM of one
    // or two channels whose block holds 7 bytes per channel and then 4 bits
    // for each further sample; every other tag refused); a maximum ratio
    // outside 1/1024..1024 and a send to anything but this engine's mastering
    // voice are refused.
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                      UINT32 flags = 0, float maxFrequencyRatio = 2.0f,
                                      IXAudio2VoiceCallback* callback = nullptr,
                                      const XAUDIO2_VOICE_SENDS* sends = nullptr,
                                      const void* effectChain = nullptr) = 0;
};

// 3D positioning records (X3DAudio).
struct X3DAUDIO_VECTOR
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct X3DAUDIO_CONE
{
    float InnerAngle = 0.0f; // radians
    float OuterAngle = 0.0f;
    float InnerVolume = 0.0f;
    float OuterVolume = 0.0f;
    float InnerLPF = 0.0f;
    float OuterLPF = 0.0f;
    float InnerReverb = 0.0f;
    float OuterReverb = 0.0f;
};

struct X3DAUDIO_LISTENER
{
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    X3DAUDIO_CONE* pCone = nullptr;
};

struct X3DAUDIO_DISTANCE_CURVE;

struct X3DAUDIO_EMITTER
{
    X3DAUDIO_CONE* pCone = nullptr;
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    float InnerRadius = 0.0f;
    float InnerRadiusAngle = 0.0f;
    UINT32 ChannelCount = 0;
    float ChannelRadius = 0.0f;
    float* pChannelAzimuths = nullptr;
    X3DAUDIO_DISTANCE_CURVE* pVolumeCurve = nullptr; // null: the default curve
    X3DAUDIO_DISTANCE_CURVE* pLFECurve = nullptr;
    X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve = nullptr;
    X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve = nullptr;
    X3DAUDIO_DISTANCE_CURVE* pReverbCurve = nullptr;
    float CurveDistanceScaler = 1.0f;
    float DopplerScaler = 0.0f;
};

struct X3DAUDIO_DSP_SETTINGS
{
    float* pMatrixCoefficients = nullptr;
    float* pDelayTimes = nullptr;
    UINT32 SrcChannelCount = 0;
    UINT32 DstChannelCount = 0;
    float LPFDirectCoefficient = 0.0f;
    float LPFReverbCoefficient = 0.0f;
    float ReverbLevel = 0.0f;
    float DopplerFactor = 1.0f;
    float EmitterToListenerAngle = 0.0f;
    float EmitterToListenerDistance = 0.0f;
    float EmitterVelocityComponent = 0.0f;
    float ListenerVelocityComponent = 0.0f;
};

inline constexpr UINT32 X3DAUDIO_CALCULATE_MATRIX = 0x1;
inline constexpr int X3DAUDIO_HANDLE_BYTECOUNT = 20;
using X3DAUDIO_HANDLE = uint8_t[X3DAUDIO_HANDLE_BYTECOUNT];

// Keeps the speaker mask and the speed of sound; XAUDIO2_E_INVALID_CALL for
// an empty mask or a speed below the smallest float.
HRESULT X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance);
// With X3DAUDIO_CALCULATE_MATRIX fills SrcChannelCount x DstChannelCount
// coefficients by an inverse-distance law: with d the distance between
// listener and emitter and s the emitter's curve distance scaler, the gain is
// 1 for d <= s and s / d beyond.  A one-channel source feeds every output
// channel with the gain; source channel c of a wider one feeds output
// channel c mod DstChannelCount.  Cones, curves and azimuths are recorded,
// not applied.  The last inputs are kept for tests (test::LastCalculation).
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                       X3DAUDIO_DSP_SETTINGS* settings);

// Creates the engine object as COM's class factory does: COM must be started
// on the calling thread (CO_E_NOTINITIALIZED otherwise).
HRESULT CreateEngineThroughCom(IXAudio2** engine);

namespace test
{
// The next engine creation, start-up or mastering-voice creation fails with
// `result` (once).
void FailCreate(HRESULT result);
void FailInitialize(HRESULT result);
void FailMasteringVoice(HRESULT result, int count = 1);
// The next call of the named voice operation, on any voice, fails with
// `result` ("CreateSourceVoice", "Submit", "Start", "Stop", "Flush",
// "Matrix", "Volume", "Ratio").
void FailVoiceCall(const char* call, HRESULT result);
// Clears pending failures, the voice records and the clock.
void Reset();
int LiveEngines();
int LiveVoices();
int LiveSourceVoices();

// The device the engines report: channel count and speaker mask.
void SetDevice(UINT32 channels, UINT32 channelMask);

// Tells every live engine's registered callbacks of a critical error.
void RaiseCriticalError(HRESULT error);

// Advances the clock: every started source voice consumes its frames.
void Advance(double seconds);
double Now();

// What a source voice did; kept after the voice is destroyed until Reset.
struct VoiceRecord
{
    int serial = 0; // creation order, from 1
    WAVEFORMATEX format{};
    bool alive = true;
    bool started = false;
    float volume = 1.0f;
    float ratio = 1.0f;
    float maxRatio = 2.0f;
    UINT32 sendFlags = 0;
    UINT32 buffersSubmitted = 0;
    UINT32 buffersEnded = 0;
    UINT64 framesPlayed = 0;
    std::vector<float> matrix;             // the last output matrix set
    std::vector<XAUDIO2_BUFFER> submitted; // the buffer descriptions as given
    // Every frame played, as bytes of the format (adaptive PCM: each block
    // once its last frame has played).
    std::vector<uint8_t> tap;
};
// Every source voice made since Reset, in creation order.
std::vector<std::shared_ptr<const VoiceRecord>> Voices();
std::shared_ptr<const VoiceRecord> LastVoice();

// The last X3DAudioCalculate inputs.
struct Calculation
{
    X3DAUDIO_LISTENER listener;
    X3DAUDIO_EMITTER emitter;
    UINT32 flags = 0;
    int count = 0;
};
Calculation LastCalculation();

// Advances the clock by `seconds` in 10 ms steps, mixing what every voice
// plays (volume applied, a one-channel voice on both sides, frames taken at
// 44,100 per second) into a 16-bit stereo wave file at `path`, for a person
// to hear or a measuring tool to read.  False when the file cannot be
// written.
bool RenderToWav(const char* path, double seconds);
} // namespace test

} // namespace xaudio2
