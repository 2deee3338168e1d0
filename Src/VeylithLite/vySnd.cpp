/*
 * Provides a sound-driver call set on top of the engine's channel controller. One current driver,
 * held in g_driver, owns a list of sample handles guarded by its recursive lock. Most handle calls
 * only record state: start requests, volume, rate, ramps and 3D position. SndService applies that
 * state: it starts pending samples once they are loaded, advances volume ramps, pushes volume,
 * rate and emitter position to playing channels, and replays or retires finished ones. A stream is
 * a handle whose sample is a vyStreamedSample of the path with ".ogg". Several calls ignore some
 * of their arguments or are stubs that return fixed values.
 */
#include "Src/VeylithLite/vySnd.h"

#include <algorithm>
#include <cstring>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySample.h"

namespace
{
std::atomic<SndDriver*> g_driver{nullptr};

ChannelController& Channels()
{
    return vyAudioEngine::Get().channels;
}

// Handles start at base rate 1.0, full volume, a finished ramp at level 1 and no channel (-1);
// loopCount, position and user data are left untouched.
void ResetDefaults(SampleHandle* h)
{
    h->rate = 1.0f;
    h->pan = 1.0f;
    h->volume = 1.0f;
    h->rampLevel = 1.0f;
    h->rampFrom = 1.0f;
    h->rampTo = 1.0f;
    h->rampStart = 0.0f;
    h->rampEnd = 0.0f;
    h->rampTime = 0.0f;
    h->channel = -1;
}

void DropSample(SampleHandle* h)
{
    // The channel is stopped before the delete, so it never plays a freed sample.
    if (h->channel != -1)
        Channels().Stop(h->channel);
    h->channel = -1;
    delete h->sample;
    h->sample = nullptr;
}

// A handle without a driver gives no lock, and HandleGuard then locks nothing.
std::recursive_mutex* LockOf(SampleHandle* h)
{
    return h && h->driver ? &h->driver->lock : nullptr;
}

// Holds the driver's list lock for a handle operation.
class HandleGuard
{
public:
    explicit HandleGuard(SampleHandle* h) : lock(LockOf(h))
    {
        if (lock)
            lock->lock();
    }
    ~HandleGuard()
    {
        if (lock)
            lock->unlock();
    }

private:
    std::recursive_mutex* lock;
};
} // namespace

SampleHandle::~SampleHandle()
{
    DropSample(this);
}

SndDriver* SndOpenDriver(int32_t, int32_t, int32_t, uint32_t)
{
    // The channel controller's listener is the shared vyListener, which the listener calls move.
    Channels().SetListener(&vyListener);
    // The open arguments are ignored; a failed allocation returns null and clears the current
    // driver.
    auto* driver = new (std::nothrow) SndDriver;
    g_driver = driver;
    return driver;
}

void SndCloseDriver(SndDriver* driver)
{
    if (!driver)
        return;
    {
        std::lock_guard guard(driver->lock);
        driver->handles.RemoveAll();
    }
    // The current driver is cleared only if it is still this one, so closing an older driver
    // leaves a newer one current.
    SndDriver* expected = driver;
    g_driver.compare_exchange_strong(expected, nullptr);
    delete driver;
}

SndDriver* SndCurrentDriver()
{
    return g_driver.load();
}

void SndSetFolder(char* buffer, const char* text)
{
    if (!buffer || !text)
        return;
    const size_t length = std::strlen(text);
    // Only texts of 1 to 255 characters are copied, terminator included, so the buffer needs 256
    // bytes; any other text leaves it unchanged.
    if (length >= 1 && length <= 255)
        std::memcpy(buffer, text, length + 1);
}

SampleHandle* SndAllocateSample(SndDriver* driver)
{
    if (!driver)
        return nullptr;
    auto* h = new SampleHandle;
    h->driver = driver;
    std::lock_guard guard(driver->lock);
    driver->handles.Add(h);
    return h;
}

int32_t SndLoadSampleFromMemory(SampleHandle* h, const char*, const void* data, uint32_t size,
                                uint32_t)
{
    if (!h)
        return 0;
    HandleGuard guard(h);
    // Any earlier sample of the handle is stopped and deleted first.
    DropSample(h);
    vyFileHandleMem memory;
    // Null data gives an empty handle; its zero magic is not RIFF, so it is read as Ogg.
    memory.AttachBytes(static_cast<const uint8_t*>(data), data ? size : 0, nullptr);
    memory.flags = VY_FILE_READ;
    auto* sample = new vySample;
    sample->LoadFromHandle(&memory);
    h->sample = sample;
    // The defaults are reset after the load, so an earlier volume, rate or ramp does not carry
    // over, and the channel is -1.
    ResetDefaults(h);
    return 1;
}

void SndReleaseSample(SampleHandle* h)
{
    if (!h)
        return;
    SndDriver* driver = h->driver;
    HandleGuard guard(h);
    DropSample(h);
    if (driver)
    {
        // A handle found in the driver's list is only removed from it here; the delete below runs
        // only for a handle that is not in the list.
        for (int32_t i = 0; i < driver->handles.Count(); ++i)
        {
            if (driver->handles[i] == h)
            {
                driver->handles.Remove(i);
                return;
            }
        }
    }
    // The guard points at the driver's lock, not the handle, so it unlocks after the handle is
    // gone.
    delete h;
}

// This only requests the start; SndService plays the sample once it is loaded.
void SndStartSample(SampleHandle* h)
{
    if (h)
        h->startPending = 1;
}

void SndStopSample(SampleHandle* h)
{
    if (!h)
        return;
    HandleGuard guard(h);
    h->startPending = 0;
    // Stopping pauses the channel, so SndResumeSample can go on from the same place.
    if (h->channel != -1)
        Channels().Pause(h->channel);
}

void SndResumeSample(SampleHandle* h)
{
    if (!h)
        return;
    HandleGuard guard(h);
    // With no channel, resuming asks SndService for a fresh start.
    if (h->channel != -1)
        Channels().Resume(h->channel);
    else
        h->startPending = 1;
}

void SndEndSample(SampleHandle* h)
{
    if (!h)
        return;
    HandleGuard guard(h);
    h->startPending = 0;
    DropSample(h);
}

int32_t SndSampleStatus(SampleHandle* h)
{
    if (!h)
        return SND_NO_SAMPLE;
    HandleGuard guard(h);
    if (!h->sample)
        return SND_NO_SAMPLE;
    // A requested start counts as playing before SndService has started it.
    if (h->startPending)
        return SND_PLAYING;
    if (h->channel == -1)
        return SND_DONE;
    // A paused sample reports playing.
    return h->sample->IsPlaying() ? SND_PLAYING : SND_DONE;
}

void SndSetSampleVolume(SampleHandle* h, float volume, float pan)
{
    if (!h)
        return;
    h->volume = volume;
    h->pan = pan;
}

// Rates are relative to 44100 Hz: 22050 Hz stores 0.5, which reads back as 22050.
int32_t SndGetSampleRate(SampleHandle* h)
{
    return h ? int32_t(h->rate * 44100.0f) : 0;
}

void SndSetSampleRate(SampleHandle* h, int32_t hertz)
{
    if (h)
        h->rate = float(hertz) / 44100.0f;
}

// 0 loops forever, 1 plays once, and n plays n times in all, counted down by SndService.
void SndSetSampleLoopCount(SampleHandle* h, uint32_t count)
{
    if (h)
        h->loopCount = count;
}

uint32_t SndGetSampleLoopCount(SampleHandle* h)
{
    return h ? h->loopCount : 0;
}

// There are eight slots; any other index is ignored on set and reads 0.
void SndSetSampleUserData(SampleHandle* h, uint32_t index, uint32_t value)
{
    if (h && index < 8)
        h->userData[index] = value;
}

uint32_t SndGetSampleUserData(SampleHandle* h, uint32_t index)
{
    return h && index < 8 ? h->userData[index] : 0;
}

void SndSetSamplePosition3D(SampleHandle* h, float x, float y, float z)
{
    if (!h)
        return;
    h->position[0] = x;
    h->position[1] = y;
    h->position[2] = z;
    // A positioned handle is played as a 3D sound from the next service pass.
    h->positioned = 1;
}

// Only nearDistance affects playback, as the emitter's distance scale; farDistance and word are
// only stored.
void SndSetSampleDistances3D(SampleHandle* h, float farDistance, float nearDistance, uint32_t word)
{
    if (!h)
        return;
    h->farDistance = farDistance;
    h->nearDistance = nearDistance;
    h->distanceWord = word;
}

void SndGetSampleDistances3D(SampleHandle* h, float* farDistance, float* nearDistance,
                             uint32_t* word)
{
    if (!h)
        return;
    if (farDistance)
        *farDistance = h->farDistance;
    if (nearDistance)
        *nearDistance = h->nearDistance;
    if (word)
        *word = h->distanceWord;
}

void SndSetSampleAttribute(SampleHandle* h, uint32_t index, uint32_t value)
{
    if (!h)
        return;
    float asFloat;
    std::memcpy(&asFloat, &value, 4);
    // Indices 0 to 10 keep the raw value; 11 to 17 read its bits as a float and set, in order,
    // rate, rampLevel, rampFrom, rampStart, rampTo, rampEnd and rampTime; higher indices are
    // ignored.
    if (index < 11)
    {
        h->attributes[index] = value;
        return;
    }
    float* fields[] = {&h->rate,   &h->rampLevel, &h->rampFrom, &h->rampStart,
                       &h->rampTo, &h->rampEnd,   &h->rampTime};
    if (index <= 17)
        *fields[index - 11] = asFloat;
}

uint32_t SndFindFilter(const char* name, uint32_t* id)
{
    if (name && id && std::strcmp(name, "Volume Ramp Filter") == 0)
        *id = 1;
    // Any other name leaves *id as it was, and that value is returned.
    return id ? *id : 0;
}

int32_t SndGetFilterAttribute(SampleHandle* h, uint32_t, const char* name, float* value)
{
    if (h && name && value && std::strcmp(name, "Ramp At") == 0)
        *value = h->rampLevel;
    return 1;
}

// Ramp times are in seconds from 0: 500 ms gives rampEnd 0.5, over which SndService moves the
// level from `from` to `to`.
void SndSetSampleRamp(SampleHandle* h, float from, float to, float milliseconds)
{
    if (!h)
        return;
    h->rampTime = 0.0f;
    h->rampStart = 0.0f;
    h->rampFrom = from;
    h->rampTo = to;
    h->rampEnd = milliseconds / 1000.0f;
    // A zero-length ramp jumps straight to `to`; with rampTime equal to rampEnd, SndService leaves
    // it there.
    if (milliseconds == 0.0f)
        h->rampLevel = to;
}

// The value is swapped in, and the one it replaces is returned.
uint32_t SndSetSampleCallback(SampleHandle* h, uint32_t value)
{
    if (!h)
        return 0;
    const uint32_t previous = h->callbackWord;
    h->callbackWord = value;
    return previous;
}

StreamHandle* SndOpenStream(SndDriver* driver, const char* path, uint32_t)
{
    if (!driver || !path)
        return nullptr;
    char name[vySample::kNameCapacity];
    if (std::strlen(path) >= sizeof(name))
        return nullptr;
    std::strcpy(name, path);
    vyReplaceExtension(name, sizeof(name), ".ogg");
    // The result must be shorter than 255 characters and must end in ".ogg"; a replacement that
    // did not fit fails here.
    if (std::strlen(name) >= sizeof(name) - 1 || std::strcmp(vyFindExtension(name), ".ogg") != 0)
        return nullptr;
    auto* sample = new vyStreamedSample;
    sample->Load(name, false);
    if (!sample->HasName())
    {
        delete sample;
        return nullptr;
    }
    // The ring is allocated up front, so Play can queue both halves at once.
    sample->AllocateBuffer();
    SampleHandle* h = SndAllocateSample(driver);
    HandleGuard guard(h);
    h->sample = sample;
    return new StreamHandle{h};
}

void SndCloseStream(StreamHandle* stream)
{
    if (!stream)
        return;
    SndReleaseSample(stream->handle);
    delete stream;
}

SampleHandle* SndStreamSample(StreamHandle* stream)
{
    return stream ? stream->handle : nullptr;
}

int32_t SndStartStream(StreamHandle* stream)
{
    SampleHandle* h = SndStreamSample(stream);
    if (!h || !h->sample)
        return -1;
    HandleGuard guard(h);
    // A stream plays at once with no flags, without waiting for loaded; it returns the channel, or
    // -1.
    h->channel = Channels().Play(h->sample, 0);
    return h->channel;
}

void SndPauseStream(StreamHandle* stream, int32_t pause)
{
    SampleHandle* h = SndStreamSample(stream);
    if (!h)
        return;
    HandleGuard guard(h);
    if (h->channel == -1)
        return;
    if (pause)
        Channels().Pause(h->channel);
    else
        Channels().Resume(h->channel);
}

int32_t SndStreamStatus(StreamHandle* stream)
{
    return SndSampleStatus(SndStreamSample(stream));
}

void SndSetStreamLoopCount(StreamHandle* stream, uint32_t count)
{
    SndSetSampleLoopCount(SndStreamSample(stream), count);
}

void SndSetListenerPosition(SndDriver*, float x, float y, float z)
{
    vyListener.listener.Position = {x, y, z};
}

void SndSetListenerOrientation(SndDriver*, float frontX, float frontY, float frontZ, float, float,
                               float)
{
    vyListener.listener.OrientFront = {frontX, frontY, frontZ};
    // The up vector is always +y; the one passed in is ignored.
    vyListener.listener.OrientTop = {0.0f, 1.0f, 0.0f};
}

void SndSetPlayPosition(void*, int32_t) {}

// No error text is recorded.
const char* SndLastError()
{
    return "";
}

int32_t SndSetPreference(int32_t, int32_t)
{
    return 1;
}

void SndResolveRedistFolder() {}

void SndService()
{
    SndDriver* driver = g_driver.load();
    if (!driver)
        return;
    ChannelController& channels = Channels();
    const float frameTime = vyAudioEngine::Get().frameTime;
    // The whole pass holds the driver lock, so handle calls from other threads wait for it.
    std::lock_guard guard(driver->lock);
    for (SampleHandle* h : driver->handles)
    {
        if (h->startPending && h->sample && h->sample->loaded)
        {
            // A loopCount of 0 plays with the loop flag; any other count plays once per start.
            const uint32_t flags = h->loopCount == 0 ? uint32_t(VY_CHANNEL_LOOP) : 0u;
            h->channel = channels.Play(h->sample, flags);
            h->startPending = 0;
        }
        if (h->rampTime < h->rampEnd)
        {
            // The ramp time is clamped to its end: from 0 to 1 over 0.5 s with 0.1 s frames gives
            // level 0.2 after one pass and exactly 1 at 0.5 s.
            const float t = std::min(h->rampTime + frameTime, h->rampEnd);
            h->rampTime = t;
            h->rampLevel = h->rampFrom + (h->rampTo - h->rampFrom) * (t - h->rampStart) /
                                             (h->rampEnd - h->rampStart);
        }
        if (h->channel == -1)
            continue;
        vySample* sample = channels.SampleOf(h->channel);
        // The channel may since be playing another sample, so it counts only while it still holds
        // this handle's sample.
        if (sample && sample == h->sample && sample->IsPlaying())
        {
            sample->is3D = h->positioned ? 1 : 0;
            channels.SetVolume(h->channel, h->volume * h->rampLevel);
            channels.SetFrequencyRatio(h->channel, h->rate);
            // Volume, rate and position are pushed on every pass, which also restores a volume
            // muted while in the background.
            sample->PlaceEmitter(h->position, h->nearDistance);
        }
        else
        {
            // A channel that now holds another handle's sample is not stopped.
            if (sample == h->sample)
                channels.Stop(h->channel);
            // Each finish uses up one play: loopCount 3 plays three times, restarting on the next
            // pass after each of the first two.
            if (h->loopCount > 1)
            {
                --h->loopCount;
                h->startPending = 1;
            }
            else
            {
                h->channel = -1;
            }
        }
    }
}
