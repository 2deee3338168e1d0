#pragma once
// The sample-handle interface the game's sound code is written against:
// handles that outlive the channels they play on, remember their own
// settings (volume, rate, ramp, loop count, 3D position) and apply them to
// whatever channel they hold once per frame (SndService).
//
// The main thread calls everything; the game's stream service also opens,
// starts and pauses streams on its own thread, so the driver's handle list
// takes a lock.
#include <cstdint>
#include <mutex>

#include "Src/VeylithLite/vySystem.h"

class vySample;
struct SampleHandle;

struct SndDriver
{
    ARRAY<SampleHandle> handles{"SndDriver"};
    char name[256] = "NO NAME";
    std::recursive_mutex lock;
};

struct SampleHandle
{
    SndDriver* driver = nullptr;
    uint8_t startPending = 0;
    vySample* sample = nullptr;
    int32_t channel = -1;
    // Attribute words 0..10, then (by index) rate 11, rampLevel 12,
    // rampFrom 13, rampStart 14, rampTo 15, rampEnd 16, rampTime 17.
    uint32_t attributes[11] = {};
    float rate = 1.0f;
    float rampLevel = 1.0f;
    float rampFrom = 1.0f;
    float rampStart = 0.0f;
    float rampTo = 1.0f;
    float rampEnd = 0.0f;
    float rampTime = 0.0f;
    float volume = 1.0f;
    float pan = 1.0f;
    uint32_t userData[8] = {};
    uint32_t positioned = 0;
    float position[3] = {};
    float farDistance = 0.0f;
    float nearDistance = 0.0f;
    uint32_t distanceWord = 0;
    uint32_t callbackWord = 0;
    uint32_t loopCount = 0;

    ~SampleHandle();
};

struct StreamHandle
{
    SampleHandle* handle = nullptr;
};

// Status codes.
enum : int32_t
{
    SND_NO_SAMPLE = 1,
    SND_DONE = 2,
    SND_PLAYING = 4,
};

SndDriver* SndOpenDriver(int32_t rate, int32_t bits, int32_t channels, uint32_t flags);
void SndCloseDriver(SndDriver* driver);
// The driver SndOpenDriver made last (null after a failure).
SndDriver* SndCurrentDriver();
void SndSetFolder(char* buffer, const char* text);

SampleHandle* SndAllocateSample(SndDriver* driver);
int32_t SndLoadSampleFromMemory(SampleHandle* handle, const char* ignoredName, const void* data,
                                uint32_t size, uint32_t ignoredFlags);
void SndReleaseSample(SampleHandle* handle);
void SndStartSample(SampleHandle* handle);
void SndStopSample(SampleHandle* handle);
void SndResumeSample(SampleHandle* handle);
void SndEndSample(SampleHandle* handle);
int32_t SndSampleStatus(SampleHandle* handle);
void SndSetSampleVolume(SampleHandle* handle, float volume, float pan);
int32_t SndGetSampleRate(SampleHandle* handle);
void SndSetSampleRate(SampleHandle* handle, int32_t hertz);
void SndSetSampleLoopCount(SampleHandle* handle, uint32_t count);
uint32_t SndGetSampleLoopCount(SampleHandle* handle);
void SndSetSampleUserData(SampleHandle* handle, uint32_t index, uint32_t value);
uint32_t SndGetSampleUserData(SampleHandle* handle, uint32_t index);
void SndSetSamplePosition3D(SampleHandle* handle, float x, float y, float z);
void SndSetSampleDistances3D(SampleHandle* handle, float farDistance, float nearDistance,
                             uint32_t word);
void SndGetSampleDistances3D(SampleHandle* handle, float* farDistance, float* nearDistance,
                             uint32_t* word);
// Indices 0..17 name the attribute words and the rate and ramp fields (see
// SampleHandle); any other index is ignored.
void SndSetSampleAttribute(SampleHandle* handle, uint32_t index, uint32_t value);
uint32_t SndFindFilter(const char* name, uint32_t* id);
int32_t SndGetFilterAttribute(SampleHandle* handle, uint32_t filter, const char* name,
                              float* value);
void SndSetSampleRamp(SampleHandle* handle, float from, float to, float milliseconds);
uint32_t SndSetSampleCallback(SampleHandle* handle, uint32_t value);

// Null when the path does not fit 255 characters with ".ogg".
StreamHandle* SndOpenStream(SndDriver* driver, const char* path, uint32_t bufferSize);
void SndCloseStream(StreamHandle* stream);
SampleHandle* SndStreamSample(StreamHandle* stream);
int32_t SndStartStream(StreamHandle* stream);
void SndPauseStream(StreamHandle* stream, int32_t pause);
int32_t SndStreamStatus(StreamHandle* stream);
void SndSetStreamLoopCount(StreamHandle* stream, uint32_t count);

void SndSetListenerPosition(SndDriver* driver, float x, float y, float z);
void SndSetListenerOrientation(SndDriver* driver, float frontX, float frontY, float frontZ,
                               float topX, float topY, float topZ);

// No effect: a play position, the last error text (empty), a numbered
// preference (1), and the data folder of the sound library.
void SndSetPlayPosition(void* handleOrStream, int32_t milliseconds);
const char* SndLastError();
int32_t SndSetPreference(int32_t number, int32_t value);
void SndResolveRedistFolder();

// Once per frame: pending starts, ramps, settings pushed to channels, ends.
void SndService();
