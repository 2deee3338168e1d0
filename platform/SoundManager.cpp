/*
 * Implements the sound manager. Each play call checks the mute bits, looks the number up through
 * the sound data and admits the entry's priority; Play then files a new CTesSource in the stream
 * or sample list and starts it. Update runs once a frame: it moves the listener to the camera,
 * updates every source and deletes those whose Update returns false, then kicks the stream service
 * and the music player. The stream service can hold a source busy, so most operations on stream
 * sources first wait in WaitWhileBusy. A global fade sets fadeState, which suspends source updates
 * until fadeSeconds runs out.
 */
#include "platform/SoundManager.h"

#include <algorithm>
#include <cstring>

#include "Src/VeylithLite/vySnd.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiNode.h"
#include "platform/CBgmPlayer.h"
#include "platform/CMilesDriver.h"
#include "platform/CSoundDataManager.h"
#include "platform/CTesSource.h"
#include "platform/SoundGameHooks.h"
#include "sdk/win32/win32_time.h"

namespace
{
// Answers with the base class defaults (no camera, map or clock), so g_hooks always points at an
// object and SoundGameHooks can dereference it without a check.
CSoundGameHooks g_defaultHooks;
CSoundGameHooks* g_hooks = &g_defaultHooks;

// Voice and script streams count as voices: the bulk operations that spare voices skip them, and
// UpdateList leaves them out of activeStreams.
bool IsVoiceStream(const CTesSource& s)
{
    const int kind = s.GetKind();
    return kind == SOUND_KIND_VOICE_STREAM || kind == SOUND_KIND_SCRIPT_STREAM;
}

// Both ends are accepted; a NaN fails both comparisons and is refused.
bool InUnitRange(float v)
{
    return v >= 0.0f && v <= 1.0f;
}
} // namespace

CSoundGameHooks& SoundGameHooks()
{
    return *g_hooks;
}

void SetSoundGameHooks(CSoundGameHooks* hooks)
{
    // Passing null puts the default object back rather than storing null.
    g_hooks = hooks ? hooks : &g_defaultHooks;
}

// ------------------------------------------------------------ life

CSoundManager::CSoundManager() = default;

CSoundManager::~CSoundManager()
{
    // Only the registered instance clears its sources first; Destroy unregisters before deleting,
    // so this branch is skipped there and DestroyAll does not run a second time.
    if (s_pkInstance == this && (service || music || data))
        DestroyAll();
    delete service;
    service = nullptr;
    delete data;
    data = nullptr;
    delete music;
    music = nullptr;
}

CSoundManager* CSoundManager::Create()
{
    if (s_pkInstance)
        return s_pkInstance;
    auto* manager = new CSoundManager;
    manager->music = new CBgmPlayer;
    // Every use of service below tests it for null, so a manager without a service plays nothing
    // and reports refusals.
    manager->service = CMilesDriver::Create();
    manager->data = new CSoundDataManager;
    // The manager is registered only after all three parts exist.
    SetInstance(manager);
    return manager;
}

void CSoundManager::Destroy()
{
    CSoundManager* manager = s_pkInstance;
    if (!manager)
        return;
    // DestroyAll runs before Shutdown, so its waits on busy sources can still kick the service.
    manager->DestroyAll();
    if (manager->service)
        manager->service->Shutdown();
    // Unregistering before delete makes the destructor skip DestroyAll and only free the parts.
    SetInstance(nullptr);
    delete manager;
}

bool CSoundManager::InitDriver()
{
    if (!service)
        return false;
    // Opens the driver at 44100 Hz, 16 bits, 2 channels. InitDriver returns true whenever a
    // service exists.
    service->OpenDriver(44100, 16, 2, 0);
    data->LoadSoundDb();
    data->LoadMapPack("Common/");
    data->LoadSePack("Common/");
    // Character packs and the voice, voice stream and script stream folders use US/; the shared
    // packs and the music and ambience folders use Common/.
    data->LoadCharPack("US/");
    service->SetFolder(CMilesDriver::FOLDER_MUSIC, "Common/");
    service->SetFolder(CMilesDriver::FOLDER_VOICE_STREAM, "US/");
    service->SetFolder(CMilesDriver::FOLDER_SCRIPT_STREAM, "US/");
    service->SetFolder(CMilesDriver::FOLDER_VOICE, "US/");
    service->SetFolder(CMilesDriver::FOLDER_AMBIENCE, "Common/");
    return true;
}

// ------------------------------------------------------------ playing

CTesSource* CSoundManager::Play(SoundDbRef* ref, NiAVObject* node, int startPosition)
{
    // The Find calls give null for an unknown number, so every Play* wrapper returns null for it.
    if (!ref || !service)
        return nullptr;
    const SoundDbEntry& e = *ref->entry;
    CTesSource* source;
    if (e.streamed)
    {
        // Streams are admitted against the five stream places and samples against the service's
        // free handles; a refused sound creates no source.
        if (!AdmitStream(e.priority))
            return nullptr;
        source = new CTesSource(ref, 1, startPosition);
        streamSources.push_back(source);
    }
    else
    {
        if (!AdmitSample(e.priority))
            return nullptr;
        source = new CTesSource(ref, 0, startPosition);
        sampleSources.push_back(source);
    }
    source->node = node;
    source->Start();
    return source;
}

CTesSource* CSoundManager::PlaySe(int id, NiAVObject* node)
{
    if ((muteBits & MUTE_EFFECTS) || !data)
        return nullptr;
    return Play(data->FindSe(id), node);
}

CTesSource* CSoundManager::PlaySeAt(int id, float x, float y, float z)
{
    if ((muteBits & MUTE_EFFECTS) || !data)
        return nullptr;
    // Played without a node and then placed by coordinates; a refused sound leaves nothing to
    // place.
    CTesSource* source = Play(data->FindSe(id), nullptr);
    if (source)
        source->SetPosition(x, y, z);
    return source;
}

CTesSource* CSoundManager::PlayVoiceAt(int id, int variant, NiAVObject* node)
{
    if ((muteBits & MUTE_VOICES) || !data)
        return nullptr;
    // With both a node and a current camera, a voice at squared distance 62500 or more is dropped
    // before the lookup; e.g. dx 200, dy 150, dz 0 gives 62500 and is refused. Without a node or a
    // camera it plays at any range.
    if (node)
    {
        if (NiAVObject* camera = SoundGameHooks().GetCurrentCamera())
        {
            const NiPoint3& a = camera->GetWorldTranslate();
            const NiPoint3& b = node->GetWorldTranslate();
            const float dx = a.x - b.x;
            const float dy = a.y - b.y;
            const float dz = a.z - b.z;
            if (dx * dx + dy * dy + dz * dz >= kVoiceRangeSquared)
                return nullptr;
        }
    }
    return Play(data->FindVoice(id, variant), node);
}

CTesSource* CSoundManager::PlayMusic(int id, int startPosition)
{
    if ((muteBits & MUTE_MUSIC) || !data)
        return nullptr;
    // A music number already in the stream list is reused, not duplicated: it is refused when
    // playing or when its ramp level is at least 0.1, otherwise Start is called on it again and
    // startPosition is not applied.
    if (CTesSource* existing = FindStreamSource(SOUND_KIND_MUSIC, id))
    {
        if (existing->UpdateStatus() == SOURCE_PLAYING || existing->RampLevel() >= 0.1f)
            return nullptr;
        existing->Start();
        return existing;
    }
    return Play(data->FindMusic(id), nullptr, startPosition);
}

CTesSource* CSoundManager::PlayScriptStream(int id, int startPosition)
{
    if (!data)
        return nullptr;
    SoundDbRef* ref = data->FindScriptStream(id);
    if (!ref)
        return nullptr;
    // The entry's sub-kind picks the mute bit: 1 follows the effects bit, 2 the voices bit, and
    // any other value plays whatever the mute bits.
    const uint8_t sub = ref->entry->SubKind();
    if ((sub == 1 && (muteBits & MUTE_EFFECTS)) || (sub == 2 && (muteBits & MUTE_VOICES)))
        return nullptr;
    // A reused script stream is resumed once the service lets it go, not restarted.
    if (CTesSource* existing = FindStreamSource(SOUND_KIND_SCRIPT_STREAM, id))
    {
        WaitWhileBusy(existing);
        existing->Resume();
        return existing;
    }
    return Play(ref, nullptr, startPosition);
}

CTesSource* CSoundManager::PlayVoiceStream(int id, NiAVObject* node)
{
    if ((muteBits & MUTE_VOICES) || !data)
        return nullptr;
    if (CTesSource* existing = FindStreamSource(SOUND_KIND_VOICE_STREAM, id))
    {
        // Refused only when it is both playing and at ramp level 0.1 or more; a stream still
        // playing but faded below 0.1 is resumed.
        if (existing->UpdateStatus() == SOURCE_PLAYING && existing->RampLevel() >= 0.1f)
            return nullptr;
        // Loops until the busy flag clears on its own or is dropped by the test below.
        while (existing->IsBusy())
        {
            // A busy flag the service will never clear is dropped; one still
            // waiting in the service's queue is not: the service's next pass
            // takes that source, which must not be started or deleted here
            // meanwhile.
            if (service && service->IsIdle() && !service->IsQueued(existing))
            {
                existing->busy = 0;
                break;
            }
            WaitWhileBusy(existing);
        }
        existing->Resume();
        return existing;
    }
    return Play(data->FindVoiceStream(id), node);
}

CTesSource* CSoundManager::PrepareVoiceStream(int id)
{
    if (!data || !service)
        return nullptr;
    // A prepared stream is filed without passing AdmitStream and is created with start position
    // -1.
    CTesSource* source = FindStreamSource(SOUND_KIND_VOICE_STREAM, id);
    if (!source)
    {
        SoundDbRef* ref = data->FindVoiceStream(id);
        if (!ref)
            return nullptr;
        source = new CTesSource(ref, 1, -1);
        streamSources.push_back(source);
    }
    // The handle of a busy source is the stream service's: it is looked at
    // only once the service has let the source go.
    if (!source->IsBusy() && !source->HasHandle())
        service->QueuePausedStart(source);
    return source;
}

// Linear search where the first match wins, so with two sources of the same kind and number only
// the one filed earlier is found.
CTesSource* CSoundManager::FindStreamSource(int kind, int id)
{
    for (CTesSource* s : streamSources)
        if (s->GetKind() == kind && s->GetId() == id)
            return s;
    return nullptr;
}

CTesSource* CSoundManager::FindSampleSource(int kind, int id)
{
    for (CTesSource* s : sampleSources)
        if (s->GetKind() == kind && s->GetId() == id)
            return s;
    return nullptr;
}

// Membership is tested by pointer, so a caller can check whether a source it holds is still filed
// after Update or a destroy call.
bool CSoundManager::HasStreamSource(const CTesSource* source) const
{
    return std::find(streamSources.begin(), streamSources.end(), source) != streamSources.end();
}

bool CSoundManager::HasSampleSource(const CTesSource* source) const
{
    return std::find(sampleSources.begin(), sampleSources.end(), source) != sampleSources.end();
}

// ------------------------------------------------------------ admission

bool CSoundManager::Evict(std::vector<CTesSource*>& list, int priority)
{
    // Stops the first source in list order that is not busy, holds a handle and has a strictly
    // lower priority; an equal priority never evicts. The stopped source is not deleted and stays
    // in the list.
    for (CTesSource* s : list)
    {
        if (!s->IsBusy() && s->HasHandle() && s->GetPriority() < priority)
        {
            s->Stop();
            return true;
        }
    }
    return false;
}

bool CSoundManager::AdmitSample(int priority)
{
    if (!service)
        return false;
    // A free pooled handle admits at once, whatever the priority.
    if (service->FreeHandleCount() > 0)
        return true;
    return Evict(sampleSources, priority);
}

bool CSoundManager::AdmitStream(int priority)
{
    if (!service || !service->Driver())
        return false;
    // activeStreams is rebuilt only in UpdateList, so streams started since the last Update are
    // not yet counted, and voice streams never are.
    if (activeStreams < kMaxStreams)
        return true;
    return Evict(streamSources, priority);
}

// Waits with no time limit; each pass kicks the service so it can finish with the source. Without
// a service it only sleeps.
void CSoundManager::WaitWhileBusy(CTesSource* source)
{
    while (source && source->IsBusy())
    {
        if (service)
            service->Kick();
        win32::Sleep(2);
    }
}

// ------------------------------------------------------------ stopping and fading

void CSoundManager::StopAndDelete(std::vector<CTesSource*>& list, size_t index)
{
    // The wait comes first so that Stop and delete never touch a source the service still holds.
    CTesSource* source = list[index];
    WaitWhileBusy(source);
    source->Stop();
    // Erasing by index leaves the entries below index in place, which keeps the callers' backward
    // loops valid.
    list.erase(list.begin() + std::ptrdiff_t(index));
    delete source;
}

void CSoundManager::StopSoundsById(int id)
{
    // Busy stream sources are waited for: a stop they ignored would leave
    // the sound playing.
    for (CTesSource* s : streamSources)
    {
        if (s->GetId() != id)
            continue;
        WaitWhileBusy(s);
        s->Stop();
    }
    for (CTesSource* s : sampleSources)
    {
        if (s->GetId() != id)
            continue;
        WaitWhileBusy(s);
        s->Stop();
    }
}

void CSoundManager::DestroySourcesOfKind(int kind, bool sampleList, bool streamList)
{
    // The candidate lists are given as pointers, null standing for a list not asked for.
    for (std::vector<CTesSource*>* list :
         {sampleList ? &sampleSources : nullptr, streamList ? &streamSources : nullptr})
    {
        if (!list)
            continue;
        // Walks backward so an erase at i does not shift the entries still to be visited.
        for (size_t i = list->size(); i-- > 0;)
            if ((*list)[i]->GetKind() == kind)
                StopAndDelete(*list, i);
    }
    // For music the player is reset as well, even when no source matched.
    if (kind == SOUND_KIND_MUSIC && music)
        music->Reset();
}

void CSoundManager::DestroyAll()
{
    for (size_t i = streamSources.size(); i-- > 0;)
        StopAndDelete(streamSources, i);
    for (size_t i = sampleSources.size(); i-- > 0;)
        StopAndDelete(sampleSources, i);
    if (music)
        music->Reset();
    // Clears any global fade, so the next Update updates sources again.
    fadeState = 0;
}

void CSoundManager::ResetSceneSounds()
{
    // Sources of kinds 1, 2, 4 and 5 are destroyed in both lists; other kinds are kept.
    for (int kind : {1, 2, 4, 5})
        DestroySourcesOfKind(kind, true, true);
    // With scriptedId -2 the map music restarts, ambience is marked on and map music ramps to full
    // over one second; ambience also fades in unless record byte 184 (alternate environment) is 3.
    if (music && music->scriptedId == -2)
    {
        music->Restart(*this);
        ambienceOn = 1;
        FadeMapBgm(1.0f, 1000.0f);
        if (SoundGameHooks().GetRecordByte(184) != 3)
            FadeAmbienceIn(1.0f);
    }
}

void CSoundManager::FadeAllSources(float volume, float milliseconds, bool stopMapMusic)
{
    // Any nonzero fadeState stops Update from placing the listener and updating sources until
    // fadeSeconds counts down; e.g. 1500 ms gives 1.5 s, about 90 frames at a step of 1/60 s.
    fadeState = 1;
    fadeSeconds = milliseconds * 0.001f;
    // Samples fade at once; each stream fades only after the service lets it go.
    for (CTesSource* s : sampleSources)
        s->FadeTo(volume, milliseconds);
    for (CTesSource* s : streamSources)
    {
        WaitWhileBusy(s);
        s->FadeTo(volume, milliseconds);
    }
    if (stopMapMusic && music)
        music->Stop();
}

void CSoundManager::FadeInAllSources(float volume, float milliseconds)
{
    // Update treats 17 like any other nonzero value and counts fadeSeconds down.
    fadeState = 17;
    fadeSeconds = milliseconds * 0.001f;
    for (CTesSource* s : sampleSources)
        s->Ramp(true, volume, milliseconds);
    for (CTesSource* s : streamSources)
    {
        WaitWhileBusy(s);
        s->Ramp(true, volume, milliseconds);
    }
}

void CSoundManager::FadeInAllButVoices(float volume, float milliseconds)
{
    fadeState = 17;
    fadeSeconds = milliseconds * 0.001f;
    for (CTesSource* s : sampleSources)
        s->Ramp(true, volume, milliseconds);
    for (CTesSource* s : streamSources)
    {
        // Voice and script streams are skipped whole: neither waited for nor ramped.
        if (IsVoiceStream(*s))
            continue;
        WaitWhileBusy(s);
        s->Ramp(true, volume, milliseconds);
    }
}

void CSoundManager::PauseAll()
{
    for (CTesSource* s : sampleSources)
        s->Pause();
    for (CTesSource* s : streamSources)
    {
        WaitWhileBusy(s);
        s->Pause();
    }
    // Pausing also cancels a running global fade, so Update resumes source updates next frame.
    fadeState = 0;
}

void CSoundManager::ResumeAll()
{
    for (CTesSource* s : sampleSources)
        s->Resume();
    for (CTesSource* s : streamSources)
    {
        WaitWhileBusy(s);
        s->Resume();
    }
    fadeState = 0;
}

void CSoundManager::ResumeAllButVoices()
{
    for (CTesSource* s : sampleSources)
        s->Resume();
    for (CTesSource* s : streamSources)
    {
        if (IsVoiceStream(*s))
            continue;
        WaitWhileBusy(s);
        s->Resume();
    }
    fadeState = 0;
}

void CSoundManager::FadeVoiceStreams(float volume, float milliseconds)
{
    // An out-of-range or NaN volume does nothing.
    if (!InUnitRange(volume))
        return;
    // Busy ones are waited for as in the other bulk operations: a voice
    // still being opened would otherwise start at full level after the fade.
    for (CTesSource* s : streamSources)
    {
        if (!IsVoiceStream(*s))
            continue;
        WaitWhileBusy(s);
        s->FadeTo(volume, milliseconds);
    }
}

// ------------------------------------------------------------ volumes

void CSoundManager::SetSeVolume(float volume)
{
    if (!InUnitRange(volume))
        return;
    // Only the sample list is reapplied, here and in SetVoiceVolume; streams are not touched.
    effectsVolume = volume;
    for (CTesSource* s : sampleSources)
        s->ApplyVolume();
}

void CSoundManager::SetVoiceVolume(float volume)
{
    if (!InUnitRange(volume))
        return;
    voiceVolume = volume;
    for (CTesSource* s : sampleSources)
        s->ApplyVolume();
}

void CSoundManager::SetBgmVolume(float volume)
{
    if (!InUnitRange(volume))
        return;
    musicVolume = volume;
    for (CTesSource* s : streamSources)
    {
        // While musicEnabled is 0 music streams keep their current level, though the new value is
        // still stored.
        if (s->GetKind() == SOUND_KIND_MUSIC && !musicEnabled)
            continue;
        s->ApplyVolume();
    }
}

void CSoundManager::SetAmbientHold(bool on, bool wasOn)
{
    // Ambience sources are destroyed only on a change from on to off; with wasOn false they are
    // left as they are.
    ambienceOn = on ? 1 : 0;
    if (!on && wasOn)
        DestroySourcesOfKind(SOUND_KIND_AMBIENCE, true, true);
}

void CSoundManager::ApplyAmbience(void (*action)(CTesSource&, float), float level)
{
    // ambientLevel reads 1.0 during the walk and takes the new level only after every ambience
    // source has been given it.
    ambientLevel = 1.0f;
    for (CTesSource* s : sampleSources)
        if (s->GetKind() == SOUND_KIND_AMBIENCE)
            action(*s, level);
    for (CTesSource* s : streamSources)
    {
        if (s->GetKind() != SOUND_KIND_AMBIENCE)
            continue;
        WaitWhileBusy(s);
        action(*s, level);
    }
    ambientLevel = level;
}

void CSoundManager::SetAmbientLevel(float level)
{
    if (!InUnitRange(level))
        return;
    // Lambdas without captures convert to the plain function pointer that ApplyAmbience takes.
    ApplyAmbience([](CTesSource& s, float v) { s.SetLevel(v); }, level);
}

void CSoundManager::FadeAmbienceIn(float level)
{
    // No range check here, unlike SetAmbientLevel; the ramp lasts one second.
    ApplyAmbience([](CTesSource& s, float v) { s.Ramp(true, v, 1000.0f); }, level);
}

void CSoundManager::FadeAmbienceTo(float level)
{
    ApplyAmbience([](CTesSource& s, float v) { s.FadeTo(v, 1000.0f); }, level);
}

void CSoundManager::SetListenerPosition(float x, float y, float z)
{
    if (service)
        SndSetListenerPosition(service->Driver(), x, y, z);
}

void CSoundManager::SetListenerOrientation(float fx, float fy, float fz, float tx, float ty,
                                           float tz)
{
    if (service)
        SndSetListenerOrientation(service->Driver(), fx, fy, fz, tx, ty, tz);
}

bool CSoundManager::IsStreamServiceIdle() const
{
    // No service counts as idle.
    return service ? service->IsIdle() : true;
}

// ------------------------------------------------------------ emitters

namespace
{
// Depth-first walk: a name holding SND_ anywhere, not only at the start, gets emitters, and the
// children of a matched node are still walked.
void WalkForEmitters(NiAVObject* object, CSoundDataManager& data)
{
    if (!object)
        return;
    const char* name = object->GetName();
    if (name && std::strstr(name, "SND_"))
        data.CreateEmittersForNode(object);
    if (object->IsNode())
    {
        auto* node = static_cast<NiNode*>(object);
        for (unsigned int i = 0; i < node->GetArrayCount(); ++i)
            WalkForEmitters(node->GetAt(i), data);
    }
}
} // namespace

void CSoundManager::CreateMapSoundEmitters()
{
    CSoundGameHooks& hooks = SoundGameHooks();
    if (!hooks.HasWorldMap() || !data)
        return;
    // ambienceOn stays 0 after the walk; SetAmbientHold or ResetSceneSounds turns it back on.
    ambienceOn = 0;
    WalkForEmitters(hooks.GetMapScene(), *data);
    ambientLevel = 1.0f;
}

CTesSource* CSoundManager::CreateEmitter(SoundDbRef* ref, NiAVObject* node)
{
    if (!ref)
        return nullptr;
    CSoundGameHooks& hooks = SoundGameHooks();
    // Clock band 3 (night) selects mask bit 8 and any other band bits 7 (1, 2 and 4); e.g. an
    // entry with mask 4 is created outside night only, one with mask 8 only at night. The default
    // hooks answer band 0.
    const uint8_t bands = hooks.GetClockBand() == 3 ? 8 : 7;
    // A nonzero record byte 184 (alternate environment) reads altMask instead of mask.
    const uint8_t mask = hooks.GetRecordByte(184) ? ref->entry->altMask : ref->entry->mask;
    if (!(mask & bands))
        return nullptr;
    // An emitter is filed without admission and is not started here.
    auto* source = new CTesSource(ref, ref->entry->streamed ? 1 : 0, -1);
    source->node = node;
    (ref->entry->streamed ? streamSources : sampleSources).push_back(source);
    return source;
}

// ------------------------------------------------------------ frame

void CSoundManager::UpdateList(std::vector<CTesSource*>& list, bool streams, const float* p)
{
    // The listener point keeps the camera's z as given, while the position sent to the driver in
    // Update has z negated.
    const NiPoint3 listener(p[0], p[1], p[2]);
    // The count restarts from zero each frame and is what AdmitStream compares with kMaxStreams.
    if (streams)
        activeStreams = 0;
    for (size_t i = 0; i < list.size();)
    {
        CTesSource* s = list[i];
        // A false Update means the source is finished: it is waited for, stopped, erased and
        // deleted, and i stays put because erase moved the next source into slot i.
        if (!s->Update(listener))
        {
            WaitWhileBusy(s);
            s->Stop();
            list.erase(list.begin() + std::ptrdiff_t(i));
            delete s;
            continue;
        }
        // Only non-busy, non-voice streams holding a handle take one of the five places.
        if (streams && !s->IsBusy() && s->HasHandle() && !IsVoiceStream(*s))
            ++activeStreams;
        ++i;
    }
}

void CSoundManager::Update()
{
    if (!service)
        return;
    CSoundGameHooks& hooks = SoundGameHooks();
    if (fadeState == 0)
    {
        // Without a camera manager no source is updated; with one but no current camera, sources
        // update against a listener at the origin.
        if (hooks.HasCameraManager())
        {
            float position[3] = {0.0f, 0.0f, 0.0f};
            if (NiAVObject* camera = hooks.GetCurrentCamera())
            {
                const NiPoint3& t = camera->GetWorldTranslate();
                const NiMatrix3& r = camera->GetWorldRotate();
                // The driver gets z negated, a forward vector from the rotation's first column
                // with z negated, and an up vector fixed at (0, 1, 0).
                SetListenerPosition(t.x, t.y, -t.z);
                SetListenerOrientation(r.GetEntry(0, 0), r.GetEntry(1, 0), -r.GetEntry(2, 0), 0.0f,
                                       1.0f, 0.0f);
                position[0] = t.x;
                position[1] = t.y;
                position[2] = t.z;
            }
            UpdateList(sampleSources, false, position);
            UpdateList(streamSources, true, position);
        }
    }
    else
    {
        // A fade of zero or negative length ends on the first Update; e.g. 0.5 s at a step of 1/60
        // s ends after about 30 frames.
        if (fadeSeconds > 0.0f)
            fadeSeconds -= hooks.GetFrameStep();
        if (fadeSeconds <= 0.0f)
            fadeState = 0;
    }
    // The service and the music player are kicked every frame, fading or not.
    service->Kick();
    if (music)
        music->Update(*this);
}

// ------------------------------------------------------------ music

void CSoundManager::StartMapBgm()
{
    if (music)
        music->Start(*this);
}

void CSoundManager::StopMapBgm()
{
    if (music)
        music->Stop();
}

void CSoundManager::HoldMapBgm()
{
    if (music)
        music->Hold();
}

void CSoundManager::ResumeMapBgm()
{
    if (music)
        music->Resume();
}

void CSoundManager::FadeMapBgm(float target, float milliseconds)
{
    if (music)
        music->QueueRamp(target, milliseconds);
}

void CSoundManager::FadeOutMapBgm(float target, float milliseconds)
{
    if (music)
        music->QueueFade(target, milliseconds);
}

void CSoundManager::ChangeMusic(int id, float volume, float milliseconds)
{
    if (music)
        music->ChangeMusic(*this, id, volume, milliseconds);
}

void CSoundManager::StopMusicNow()
{
    if (music)
        music->StopMusicNow();
}

void CSoundManager::EndMusic()
{
    if (!music)
        return;
    music->EndMusic();
    // When scriptedId is -2 after ending, map music fades to 0.375 over one second.
    if (music->scriptedId == -2)
        FadeMapBgm(0.375f, 1000.0f);
}

void CSoundManager::ClearBells()
{
    if (music)
        music->ClearBells();
}
