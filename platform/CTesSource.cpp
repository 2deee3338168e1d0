/*
 * Implements the two source classes: CMilesSource drives one sample or stream handle through the
 * audio interface, and CTesSource applies a sound-database record to it. A pack sound takes a
 * sample handle from the manager's driver, loads the record's pack bytes, configures pitch,
 * distances, position, volume and loop count, then starts. Some stream kinds are queued to the
 * driver's stream service instead of being opened here. Each frame, Update reads the status from
 * the handle and moves the source to its node; for ambience it runs the emitter logic, which
 * starts and stops sounds by time band, distance and random delay. While busy is set every
 * operation backs off, because the stream service owns the handle.
 */
#include "platform/CTesSource.h"

#include <algorithm>
#include <cstdlib>

#include "Src/VeylithLite/vySnd.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiAVObject.h"
#include "platform/CMilesDriver.h"
#include "platform/CSoundDataManager.h"
#include "platform/SoundGameHooks.h"
#include "platform/SoundManager.h"

namespace
{
// Limits volume and pan to 0..1 before they reach the audio interface, so 1.4 becomes 1.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// A draw in 0..1 from the low 15 bits of rand(), whatever the C library's
// RAND_MAX.
float Random01()
{
    // 0x7FFF over 32767 gives exactly 1.0, and 0 gives 0.0, so both ends are reachable.
    return float(std::rand() & 0x7FFF) / 32767.0f;
}
} // namespace

// ------------------------------------------------------------ CMilesSource

CMilesSource::CMilesSource()
{
    // The first instance looks up the ramp filter; every instance shares s_rampFilter when it
    // reads its ramp level.
    if (s_instances++ == 0)
        SndFindFilter("Volume Ramp Filter", &s_rampFilter);
}

CMilesSource::~CMilesSource()
{
    // Handles are released before the count drops; the last instance clears the shared filter id.
    Release();
    if (--s_instances == 0)
        s_rampFilter = 0;
}

SampleHandle* CMilesSource::Handle() const
{
    // A stream (kind 1) is addressed through its own sample handle; any other kind uses sample
    // directly.
    return kind == 1 ? SndStreamSample(stream) : sample;
}

bool CMilesSource::Play()
{
    // Only a pack source (kind 0) whose sample has had bytes loaded can play.
    if (busy || kind != 0 || !sample || !loaded)
        return false;
    SndStartSample(sample);
    EndPause();
    return true;
}

bool CMilesSource::StartStream()
{
    if (busy || kind != 1 || !stream)
        return false;
    // A return of -1 counts as a failed start, and any pause is kept.
    if (SndStartStream(stream) == -1)
        return false;
    EndPause();
    return true;
}

void CMilesSource::EndPause()
{
    // A source paused and stopped meanwhile keeps its pause until it is
    // resumed; started afresh it is no longer paused, and its status is read
    // from the handle again (a kept pause would hide that it plays: fades
    // would skip it and emitters would stop and restart it every frame).
    if (status == SOURCE_PAUSED)
        status = SOURCE_UNKNOWN;
}

bool CMilesSource::Stop()
{
    if (busy)
        return false;
    // A stream is paused before Release closes it; a sample is stopped, then ended and returned by
    // Release.
    if (kind == 1 && stream)
        SndPauseStream(stream, 1);
    else if (sample)
        SndStopSample(sample);
    Release();
    return true;
}

void CMilesSource::Release()
{
    // While busy nothing is released, so the stream service keeps the handles it owns.
    if (busy)
        return;
    if (stream)
    {
        SndPauseStream(stream, 1);
        SndCloseStream(stream);
        stream = nullptr;
    }
    if (sample)
    {
        SndEndSample(sample);
        // The sample goes back to the manager's driver for reuse; with no manager or driver the
        // source just forgets it.
        CSoundManager* manager = CSoundManager::GetInstance();
        if (manager && manager->Service())
            manager->Service()->ReturnSampleHandle(sample);
        sample = nullptr;
    }
    // Play then refuses until LoadFromMemory succeeds on a new handle.
    loaded = 0;
}

bool CMilesSource::Resume()
{
    if (busy)
        return false;
    if (kind == 1 && stream)
    {
        SndPauseStream(stream, 0);
        return true;
    }
    if (sample && loaded)
    {
        SndResumeSample(sample);
        return true;
    }
    return false;
}

bool CMilesSource::Pause()
{
    if (busy)
        return false;
    // Paused is set before the handle is touched, so UpdateStatus keeps reporting paused until a
    // start or CTesSource::Resume clears it.
    status = SOURCE_PAUSED;
    if (kind == 1 && stream)
        SndPauseStream(stream, 1);
    else if (sample)
        SndStopSample(sample);
    return true;
}

bool CMilesSource::LoadFromMemory(const void* bytes, uint32_t size)
{
    if (busy || !sample)
        return false;
    // A failed load leaves loaded at 0, and Play refuses the source until a load succeeds.
    loaded = SndLoadSampleFromMemory(sample, "", bytes, size, 0) ? 1 : 0;
    return loaded != 0;
}

void CMilesSource::SetVolume(float volume, float pan)
{
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSampleVolume(h, Clamp01(volume), Clamp01(pan));
}

void CMilesSource::ScaleRate(float factor)
{
    // The current rate is multiplied, so calls compound: 22050 Hz scaled by 1.1 becomes 24255 Hz,
    // truncated to an integer.
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSampleRate(h, int32_t(float(SndGetSampleRate(h)) * factor));
}

void CMilesSource::SetLoopCount(int count)
{
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSampleLoopCount(h, uint32_t(count));
}

int CMilesSource::GetLoopCount()
{
    SampleHandle* h = busy ? nullptr : Handle();
    return h ? int(SndGetSampleLoopCount(h)) : -1;
}

void CMilesSource::SetPosition(float x, float y, float z)
{
    // The game's z points the other way from the audio engine's.
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSamplePosition3D(h, x, y, -z);
}

void CMilesSource::SetDistances(float nearDistance, float farDistance)
{
    // Distances go to the interface times ten, far first; GetDistances reads them in the same
    // order and divides by ten, so 5 and 12 read back as 5 and 12.
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSampleDistances3D(h, 10.0f * farDistance, 10.0f * nearDistance, 0);
}

void CMilesSource::GetDistances(float* nearDistance, float* farDistance)
{
    float n = 0.0f;
    float f = 0.0f;
    // Without a usable handle both outputs are 0; either output pointer may be null.
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndGetSampleDistances3D(h, &f, &n, nullptr);
    if (nearDistance)
        *nearDistance = n * 0.1f;
    if (farDistance)
        *farDistance = f * 0.1f;
}

void CMilesSource::StartRamp(float from, float to, float milliseconds)
{
    if (SampleHandle* h = busy ? nullptr : Handle())
        SndSetSampleRamp(h, from, to, milliseconds);
}

float CMilesSource::GetRampLevel()
{
    float level = 0.0f;
    // With no handle the level stays 0, which FadeTo treats as nothing to fade.
    if (SampleHandle* h = Handle())
        SndGetFilterAttribute(h, s_rampFilter, "Ramp At", &level);
    return level;
}

bool CMilesSource::IsRampLow()
{
    return GetRampLevel() < 0.1f;
}

uint32_t CMilesSource::UpdateStatus()
{
    // A paused status is kept without asking the handle, whose stopped sample would otherwise read
    // as done.
    if (status == SOURCE_PAUSED)
        return status;
    SampleHandle* h = busy ? nullptr : Handle();
    // With no handle, or while busy, the status becomes unknown.
    if (!h)
        return status = SOURCE_UNKNOWN;
    switch (SndSampleStatus(h))
    {
    case SND_DONE: status = SOURCE_DONE; break;
    case SND_PLAYING: status = SOURCE_PLAYING; break;
    case SND_NO_SAMPLE: status = SOURCE_NO_SAMPLE; break;
    // Other interface statuses leave the previous status in place.
    default: break;
    }
    return status;
}

// ------------------------------------------------------------ CTesSource

CTesSource::CTesSource(SoundDbRef* ref, uint32_t sourceKind, int startPosition)
    : ref(ref), startPosition(startPosition)
{
    // Kind 0 marks a pack sound and 1 a stream; the random delay is drawn from the record at once.
    kind = sourceKind;
    status = SOURCE_UNKNOWN;
    NewRandomDelay();
}

int CTesSource::GetPriority() const
{
    return ref ? ref->entry->priority : -1;
}

int CTesSource::GetKind() const
{
    return ref ? ref->entry->kind : -1;
}

int CTesSource::GetId() const
{
    return ref ? ref->entry->id : -1;
}

float CTesSource::CategoryVolume() const
{
    CSoundManager* m = CSoundManager::GetInstance();
    if (!m || !ref)
        return 1.0f;
    // With music off, music records and script streams of sub-kind 0 are silent.
    const float music = m->musicEnabled ? m->musicVolume : 0.0f;
    switch (ref->entry->kind)
    {
    case SOUND_KIND_AMBIENCE: return m->effectsVolume * m->ambientLevel;
    case SOUND_KIND_EFFECT: return m->effectsVolume;
    case SOUND_KIND_VOICE:
    case SOUND_KIND_VOICE_STREAM: return m->voiceVolume;
    case SOUND_KIND_MUSIC: return music;
    case SOUND_KIND_SCRIPT_STREAM:
        switch (ref->entry->SubKind())
        {
        case 0: return music;
        case 1: return m->effectsVolume;
        case 2: return m->voiceVolume;
        default: return 1.0f;
        }
    default: return 1.0f;
    }
}

void CTesSource::ApplyVolume()
{
    const float category = CategoryVolume();
    const uint8_t level = ref ? ref->entry->level : 0;
    float volume = category;
    // A level of 0 means full category volume; otherwise level 7 with category 0.8 gives 0.8 × 0.7
    // = 0.56, and a category of 0 stays silent.
    if (level != 0 && category > 0.0f)
        volume = category * (float(level) / 10.0f);
    SetVolume(volume, 1.0f);
}

void CTesSource::SetLevel(float level)
{
    // Levels outside 0..1, NaN included, are ignored.
    if (!(level >= 0.0f && level <= 1.0f))
        return;
    const float category = CategoryVolume();
    SetVolume(category > 0.0f && level > 0.0f ? category * level : category, 1.0f);
}

void CTesSource::FadeTo(float target, float milliseconds)
{
    // Only a playing source fades, starting from its current ramp level so the volume does not
    // jump.
    if (busy || UpdateStatus() != SOURCE_PLAYING)
        return;
    const float level = GetRampLevel();
    if (level > 0.0f)
        StartRamp(level, target, milliseconds);
}

void CTesSource::Ramp(bool fromZero, float target, float milliseconds)
{
    if (busy)
        return;
    // fromZero fades in from silence; otherwise the ramp continues from where it stands.
    StartRamp(fromZero ? 0.0f : GetRampLevel(), target, milliseconds);
}

void CTesSource::NewRandomDelay()
{
    const uint8_t delay = ref ? ref->entry->delay : 0;
    // delay / 10 is integer division: a delay of 25 gives 2, and a draw of 0.5 then yields 0.5 × 2
    // × 30 = 30 frames. A delay of 0 leaves delayFrames as it was.
    if (delay != 0)
        delayFrames = uint32_t(Random01() * float(delay / 10) * 30.0f);
}

void CTesSource::PositionFromNode()
{
    if (!node || busy)
        return;
    // Only pack sounds refresh the node's world data first; streams use the last computed
    // translate.
    if (kind == 0)
        node->UpdateWorldData();
    const NiPoint3& p = node->GetWorldTranslate();
    SetPosition(p.x, p.y, p.z);
}

void CTesSource::Configure(bool onStreamThread)
{
    if (!ref)
        return;
    const SoundDbEntry& e = *ref->entry;
    if (e.pitch != 0)
    {
        const float v = float(e.pitch) / 10.0f;
        // A pitch of 2 gives v = 0.2 and a rate factor drawn from 0.8..1.2.
        ScaleRate(1.0f - v + 2.0f * v * Random01());
    }
    // Music gets no distances and no position.
    if (e.kind != SOUND_KIND_MUSIC)
    {
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        switch (e.kind)
        {
        case SOUND_KIND_AMBIENCE:
        case SOUND_KIND_VOICE_STREAM:
            nearDistance = float(e.nearDistance) / 10.0f;
            farDistance = float(e.farDistance) / 10.0f;
            break;
        // Effects and voices get fixed distances of 5 and 12; script streams fall to 0 and 0.
        case SOUND_KIND_EFFECT:
        case SOUND_KIND_VOICE:
            nearDistance = 5.0f;
            farDistance = 12.0f;
            break;
        default: break;
        }
        SetDistances(nearDistance, farDistance);
        if (!onStreamThread)
            PositionFromNode();
    }
    ApplyVolume();
    SetLoopCount(e.loopCount);
}

bool CTesSource::Start()
{
    return kind == 0 ? Play() : StartStream();
}

float CTesSource::RampLevel()
{
    return busy ? 1.0f : GetRampLevel();
}

bool CTesSource::Play()
{
    // A pack sound needs its record resolved to pack bytes; a record with no slot cannot play.
    if (busy || !ref || !ref->slot || !ref->slot->data)
        return false;
    CSoundManager* manager = CSoundManager::GetInstance();
    if (!sample)
    {
        if (!manager || !manager->Service())
            return false;
        // A handle taken here stays with the source even if the load fails, until Release returns
        // it.
        sample = manager->Service()->TakeSampleHandle();
        if (!sample)
            return false;
    }
    if (!LoadFromMemory(ref->slot->data, ref->slot->size))
        return false;
    // Settings are applied after the load and before the start.
    Configure(false);
    return CMilesSource::Play();
}

bool CTesSource::StartStream()
{
    if (busy || !ref)
        return false;
    CSoundManager* manager = CSoundManager::GetInstance();
    CMilesDriver* service = manager ? manager->Service() : nullptr;
    const SoundDbEntry& e = *ref->entry;
    // Voice streams, script streams and three listed effect ids go to the driver's queue; true
    // then means queued, not yet playing.
    const bool onService =
        e.kind == SOUND_KIND_VOICE_STREAM || e.kind == SOUND_KIND_SCRIPT_STREAM ||
        (e.kind == SOUND_KIND_EFFECT && (e.id == 145 || e.id == 146 || e.id == 208));
    if (onService)
    {
        if (!service)
            return false;
        service->QueueStart(this);
        return true;
    }
    if (!stream)
    {
        if (!service)
            return false;
        // Other streams are opened once and reused by later starts.
        stream = service->OpenStream(ref);
        if (!stream)
            return false;
    }
    Configure(false);
    return CMilesSource::StartStream();
}

bool CTesSource::Stop()
{
    // A fresh delay makes an emitter wait again before it replays.
    NewRandomDelay();
    return CMilesSource::Stop();
}

bool CTesSource::Pause()
{
    return CMilesSource::Pause();
}

bool CTesSource::Resume()
{
    if (busy)
        return false;
    // A paused source that lost its handle has nothing to resume.  Asking
    // for a stream place first would evict a playing stream when all five
    // are taken, for a resume that fails all the same.
    if (status == SOURCE_PAUSED && !HasHandle())
        return false;
    if (!CMilesSource::Resume())
        return false;
    // Playing replaces the pause, so UpdateStatus reads the handle again.
    status = SOURCE_PLAYING;
    return true;
}

bool CTesSource::InAudibleRange(const NiPoint3& listener)
{
    if (!node || !ref)
        return false;
    const float far = float(ref->entry->farDistance);
    const NiPoint3& p = node->GetWorldTranslate();
    const float dx = listener.x - p.x;
    const float dy = listener.y - p.y;
    const float dz = listener.z - p.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // At or beyond the far distance a source with a handle is stopped with a new delay; squared
    // distances avoid a square root.
    if (far * far <= d2)
    {
        if (HasHandle())
        {
            NewRandomDelay();
            Stop();
        }
        return false;
    }
    if (status == SOURCE_PLAYING)
        return false;
    // In range, the delay counts down one call at a time; at zero a new delay is drawn and the
    // caller may start.
    if (delayFrames > 0)
    {
        --delayFrames;
        return false;
    }
    NewRandomDelay();
    return true;
}

void CTesSource::UpdateEmitter(const NiPoint3& listener)
{
    CSoundManager* manager = CSoundManager::GetInstance();
    if (!manager || !ref)
        return;
    const SoundDbEntry& e = *ref->entry;
    CSoundGameHooks& hooks = SoundGameHooks();
    // Record id 41 is moved onto the listener, so its distance is zero.
    if (e.id == 41 && node)
        node->SetWorldTranslate(listener);
    const int band = hooks.GetClockBand();
    // The clock band picks one of four bits: band 2 tests 0x4, and band 5 becomes 1 and tests 0x2.
    const uint8_t bit = uint8_t(1u << (band & 3));
    const uint8_t mask = hooks.GetRecordByte(184) ? e.altMask : e.mask;
    if ((mask & bit) && node && InAudibleRange(listener) && !HasHandle())
    {
        // The manager admits by priority, separately for streams and samples; a refused start is
        // tried again on a later call.
        const bool admitted =
            e.streamed ? manager->AdmitStream(e.priority) : manager->AdmitSample(e.priority);
        if (admitted)
            e.streamed ? StartStream() : Play();
        return;
    }
    if (!HasHandle())
        return;
    // A handle that no longer plays is stopped, freeing it for the next start.
    if (status != SOURCE_PLAYING)
        Stop();
    else if (GetLoopCount() == 0)
        SetLoopCount(std::rand() % 5 + 1);
}

bool CTesSource::Update(const NiPoint3& listener)
{
    // A source the stream service holds is kept as it is.
    if (busy)
        return true;
    if (GetKind() == SOUND_KIND_MUSIC)
        return true;
    UpdateStatus();
    if (GetKind() == SOUND_KIND_AMBIENCE)
    {
        CSoundManager* manager = CSoundManager::GetInstance();
        if (manager && manager->ambienceOn)
            UpdateEmitter(listener);
        // Ambience sources are kept whether or not ambience is on; with it off they are not
        // updated.
        return true;
    }
    if (GetKind() != SOUND_KIND_SCRIPT_STREAM)
        PositionFromNode();
    // Other sources are kept while playing or paused; done, no-sample and unknown statuses end
    // them.
    return status == SOURCE_PLAYING || status == SOURCE_PAUSED;
}
