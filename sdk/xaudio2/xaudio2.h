#pragma once
// XAudio2 stand-in: the audio engine created through COM, its start-up and
// its mastering voice.  Failures of each step can be injected, and the
// engines and voices alive are counted so tests can see what was released.
#include <cstdint>

#include "sdk/win32/win32_base.h"

namespace xaudio2
{

using win32::HRESULT;
using win32::UINT;
using win32::ULONG;
using UINT32 = uint32_t;

inline constexpr UINT32 XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFFu;
inline constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
inline constexpr UINT32 XAUDIO2_DEFAULT_SAMPLERATE = 0;

inline constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
inline constexpr HRESULT XAUDIO2_E_XMA_DECODER_ERROR = static_cast<HRESULT>(0x88960002u);
inline constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004u);
// What the system answers when no playback device exists.
inline constexpr HRESULT XAUDIO2_E_NO_DEVICE = static_cast<HRESULT>(0x88890008u);

class IXAudio2Voice
{
public:
    virtual void DestroyVoice() = 0;

protected:
    virtual ~IXAudio2Voice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice
{
};

class IXAudio2 : public win32::IUnknown
{
public:
    // XAUDIO2_E_INVALID_CALL when called twice.
    virtual HRESULT Initialize(UINT32 flags, UINT32 processor) = 0;
    // Needs Initialize first.
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice,
                                         UINT32 channels = XAUDIO2_DEFAULT_CHANNELS,
                                         UINT32 sampleRate = XAUDIO2_DEFAULT_SAMPLERATE,
                                         UINT32 flags = 0, UINT32 deviceIndex = 0,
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

// Creates the engine object as COM's class factory does: COM must be started
// on the calling thread (CO_E_NOTINITIALIZED otherwise).
HRESULT CreateEngineThroughCom(IXAudio2** engine);

namespace test
{
// The next engine creation, start-up or mastering-voice creation fails with
// `result` (once).
void FailCreate(HRESULT result);
void FailInitialize(HRESULT result);
void FailMasteringVoice(HRESULT result);
// Clears pending failures.
void Reset();
int LiveEngines();
int LiveVoices();
} // namespace test

} // namespace xaudio2
