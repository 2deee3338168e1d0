/*
 * Drives sound playback: a fixed set of channels binds samples to voices, a background thread
 * refills streamed samples, and a single engine object owns the XAudio2 device. ChannelController
 * guards all channel state with one lock. Play takes the first free channel and clones a sample
 * that is already in use, and Update ages each channel once a frame. AUDIO_STREAM keeps a
 * first-in, first-out list of refill requests under a mutex, wakes on a semaphore and serves one
 * piece at a time, holding the sample in service as current. vyAudioEngine::Update rebuilds a lost
 * device, raises any fatal error posted from the stream thread, then updates the channels.
 */
#include "Src/VeylithLite/vyAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySample.h"
#include "Src/VeylithLite/vySystem.h"
#include "sdk/win32/win32_time.h"
#include "sdk/win32/win32_window.h"

void vyAudioFail(const char* module, int line, xaudio2::HRESULT result)
{
    // The HRESULT is printed in hex, with the module and line of the failing call.
    vyFatalError("%s (%d) : XA2FAIL 0x%x", module, line, unsigned(result));
}

// ------------------------------------------------------------ channels

ChannelController::ChannelController()
{
    // Each channel keeps its array position as index, which Play returns as the handle.
    for (int i = 0; i < kChannels; ++i)
        channels[i].index = uint32_t(i);
}

AudioChannel* ChannelController::At(int index)
{
    if (index < 0 || index >= kChannels)
        return nullptr;
    return &channels[index];
}

int ChannelController::Play(vySample* sample, uint32_t flags)
{
    // Without a device, Play refuses with -1, as it does when every channel is busy.
    if (!sample || !vyAudioEngine::Get().HasEngine())
        return -1;
    std::lock_guard guard(lock);
    AudioChannel* channel = nullptr;
    for (AudioChannel& c : channels)
    {
        if (!c.active)
        {
            channel = &c;
            break;
        }
    }
    if (!channel)
        return -1;
    // A sample backs one voice at a time. A second Play gets a clone, which the channel owns and
    // deletes on stop; for the original, ownership follows VY_CHANNEL_OWNS_SAMPLE.
    if (sample->inUse)
    {
        sample = sample->Clone();
        channel->ownsSample = 1;
    }
    else
    {
        sample->inUse = 1;
        channel->ownsSample = (flags & VY_CHANNEL_OWNS_SAMPLE) ? 1 : 0;
    }
    channel->sample = sample;
    sample->flags = flags;
    // With elapsed at 0, the next Update sets fade to 1; volume also starts at 0, so the voice
    // stays silent until SetVolume.
    channel->elapsed = 0.0f;
    channel->fade = 0.0f;
    channel->active = 1;
    channel->silentFrames = 0;
    sample->Play();
    sample->SetFrequencyRatio(1.0f);
    channel->volume = 0.0f;
    ApplyVolume(*channel);
    return int(channel->index);
}

void ChannelController::StopLocked(AudioChannel& channel)
{
    // The caller holds lock. The channel is emptied before the voice stops, so it is free even if
    // StopVoice throws.
    vySample* sample = channel.sample;
    const bool owned = channel.ownsSample != 0;
    channel.active = 0;
    channel.sample = nullptr;
    channel.ownsSample = 0;
    if (!sample)
        return;
    // The sample is released even when stopping its voice raises a fatal
    // error, so that the channel and the sample stay consistent.
    auto release = [&]
    {
        if (owned)
            delete sample;
        else
            sample->inUse = 0;
    };
    try
    {
        sample->StopVoice();
    }
    catch (...)
    {
        release();
        throw;
    }
    release();
}

void ChannelController::Stop(int index)
{
    std::lock_guard guard(lock);
    if (AudioChannel* c = At(index); c && c->active)
        StopLocked(*c);
}

void ChannelController::StopAllWithSample(vySample* sample)
{
    if (!sample)
        return;
    std::lock_guard guard(lock);
    for (AudioChannel& c : channels)
        if (c.active && c.sample == sample)
            StopLocked(c);
}

void ChannelController::Pause(int index)
{
    std::lock_guard guard(lock);
    if (AudioChannel* c = At(index); c && c->active && c->sample)
        c->sample->Pause();
}

void ChannelController::Resume(int index)
{
    std::lock_guard guard(lock);
    if (AudioChannel* c = At(index))
    {
        // Resetting elapsed restarts the silence grace, so a voice that has just resumed is not
        // stopped for not having played yet.
        c->elapsed = 0.0f;
        if (c->active && c->sample)
            c->sample->Resume();
    }
}

void ChannelController::ApplyVolume(AudioChannel& channel)
{
    if (channel.sample)
        channel.sample->SetVolume(channel.volume * channel.fade);
}

void ChannelController::SetVolume(int index, float volume)
{
    std::lock_guard guard(lock);
    AudioChannel* c = At(index);
    if (!c)
        return;
    // !(volume > 0) also turns NaN into 0, which a plain volume < 0 test would let through.
    if (!(volume > 0.0f))
        volume = 0.0f;
    c->volume = std::min(volume, kMaxVolume);
    // An inactive channel only stores the value, and Play sets it back to 0.
    if (c->active)
        ApplyVolume(*c);
}

void ChannelController::SetFrequencyRatio(int index, float ratio)
{
    std::lock_guard guard(lock);
    if (AudioChannel* c = At(index); c && c->active && c->sample)
        c->sample->SetFrequencyRatio(ratio);
}

void ChannelController::SetListener(vyListenerRecord* newListener)
{
    std::lock_guard guard(lock);
    listener = newListener;
}

void ChannelController::Reset()
{
    std::lock_guard guard(lock);
    for (AudioChannel& c : channels)
    {
        // An inactive channel can still own a sample, which is deleted here; each channel is then
        // reset to defaults but keeps its index.
        if (c.active)
            StopLocked(c);
        else if (c.ownsSample)
            delete c.sample;
        const uint32_t index = c.index;
        c = AudioChannel{};
        c.index = index;
    }
}

void ChannelController::Update(float frameTime, bool foreground)
{
    std::lock_guard guard(lock);
    for (AudioChannel& c : channels)
    {
        if (!c.active)
            continue;
        if (!c.sample)
        {
            c.active = 0;
            continue;
        }
        // elapsed at 0 marks a channel fresh from Play or Resume, and its fade goes to full.
        if (c.elapsed == 0.0f)
            c.fade = 1.0f;
        c.sample->Update3D(c, listener);
        ApplyVolume(c);
        c.elapsed += frameTime;
        // Only after the grace period and only while the window is in front does a frame count as
        // silent; the channel stops when silentFrames reaches kSilentFramesToStop.
        if (c.elapsed >= kSilenceGrace && foreground && !c.sample->IsPlaying())
        {
            if (++c.silentFrames >= kSilentFramesToStop)
                StopLocked(c);
        }
    }
}

vySample* ChannelController::SampleOf(int index)
{
    std::lock_guard guard(lock);
    AudioChannel* c = At(index);
    return c && c->active ? c->sample : nullptr;
}

AudioChannel ChannelController::GetChannel(int index)
{
    std::lock_guard guard(lock);
    AudioChannel* c = At(index);
    // Returns a copy taken under the lock, so the caller reads a consistent snapshot; a bad index
    // gives a default channel.
    return c ? *c : AudioChannel{};
}

int ChannelController::ActiveCount()
{
    std::lock_guard guard(lock);
    int n = 0;
    for (const AudioChannel& c : channels)
        n += c.active ? 1 : 0;
    return n;
}

// ------------------------------------------------------------ stream thread

AUDIO_STREAM::AUDIO_STREAM() = default;

AUDIO_STREAM::~AUDIO_STREAM()
{
    // Run uses the mutex, the semaphore and the queue: it must have ended
    // before they go.
    Join();
    // The array owns every queued StreamRequest.
    for (int32_t i = 0; i < count; ++i)
        delete requests[i];
    vyFree(requests);
}

void AUDIO_STREAM::Stop(bool wait)
{
    // The stop flag is set before the signal, so Run wakes from Wait and sees the request; only
    // then is the thread awaited.
    vyThread::Stop(false);
    semaphore.Signal();
    if (wait)
        vyThread::Stop(true);
}

void AUDIO_STREAM::Queue(uint32_t offset, uint32_t size, vySample* sample)
{
    {
        vyLockGuard guard(mutex);
        if (count == capacity)
        {
            int32_t grown = 0;
            void* block = nullptr;
            // A full array grows through vyArrayGrowCapacity; failing to grow or to reallocate is
            // fatal.
            if (vyArrayGrowCapacity(count, capacity, &grown))
                block = vyTryRealloc(requests, sizeof(StreamRequest*) * size_t(grown));
            if (!block)
                vyFatalError("AUDIO_STREAM::Queue - out of memory");
            requests = static_cast<StreamRequest**>(block);
            capacity = grown;
        }
        requests[count++] = new StreamRequest{offset, size, sample};
    }
    // The signal goes after the mutex is released: one signal per request.
    semaphore.Signal();
}

void AUDIO_STREAM::RemoveRequests(vySample* sample)
{
    // Waits without the lock: the request in service may need a lock whose
    // holder is about to queue a request (the device's callback queues
    // refills while the device is busy), and the wait would never end.
    for (;;)
    {
        {
            vyLockGuard guard(mutex);
            // The sample is not in service, and its queued requests are removed under the same
            // lock, so Run cannot take one between the check and the removal.
            if (current.load() != sample || sample == nullptr)
            {
                RemoveQueuedLocked(sample);
                return;
            }
        }
        win32::Sleep(1);
    }
}

void AUDIO_STREAM::RemoveQueuedLocked(vySample* sample)
{
    // Walking backwards means the memmove never shifts an unchecked entry into a slot already
    // passed.
    for (int32_t i = count - 1; i >= 0; --i)
    {
        if (requests[i]->sample != sample)
            continue;
        delete requests[i];
        std::memmove(requests + i, requests + i + 1,
                     sizeof(StreamRequest*) * size_t(count - i - 1));
        --count;
    }
}

bool AUDIO_STREAM::IsIdle(vySample* sample)
{
    vyLockGuard guard(mutex);
    int32_t queued = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!sample || requests[i]->sample == sample)
            ++queued;
    return queued == 0 && current.load() == nullptr;
}

namespace
{
void IgnoreFileError() {}
} // namespace

void AUDIO_STREAM::Run()
{
    while (!IsStopRequested())
    {
        // current is cleared before the wait, so RemoveRequests and IsIdle see no piece in service
        // while the thread is blocked.
        current = nullptr;
        semaphore.Wait();
        if (IsStopRequested())
            break;
        StreamRequest request{};
        bool taken = false;
        {
            vyLockGuard guard(mutex);
            if (count > 0)
            {
                request = *requests[0];
                delete requests[0];
                std::memmove(requests, requests + 1, sizeof(StreamRequest*) * size_t(count - 1));
                --count;
                current = request.sample;
                taken = true;
            }
        }
        // A signal can outlive its request after RemoveRequests took it away; the wake then finds
        // nothing to do.
        if (!taken)
            continue;
        // A disk error met while refilling returns to the reader instead of
        // ending the program (on this thread only: the others' stay fatal).
        const vyFileSystem::ErrorHook saved =
            vyFileSystem::SetThreadFileErrorHook(&IgnoreFileError);
        try
        {
            // A fatal error while reading is handed to the engine, raised later by Update, and the
            // thread goes on serving.
            request.sample->ReadPiece(request.offset, request.size);
        }
        catch (const vyFatalException& error)
        {
            vyAudioEngine::Get().PostFatal(error.Text());
        }
        vyFileSystem::SetThreadFileErrorHook(saved);
    }
    current = nullptr;
}

// ------------------------------------------------------------ callbacks

void vyVoiceCallback::OnBufferEnd(void* context)
{
    if (context)
        static_cast<vySample*>(context)->OnBufferEnd();
}

// ------------------------------------------------------------ engine

vyAudioEngine& vyAudioEngine::Get()
{
    // Created once and never destroyed, so Get stays usable during static destruction.
    static auto* engine = new vyAudioEngine;
    return *engine;
}

void vyAudioEngine::Start()
{
    engineCallback.lost = 0;
    Create(0);
    // The stream thread is made only once and kept across later Starts.
    if (!stream)
    {
        stream = new AUDIO_STREAM;
        stream->Start(2);
    }
    channels.Reset();
    channels.SetListener(nullptr);
}

void vyAudioEngine::ReleaseDevice()
{
    if (engine)
    {
        // Callbacks are unregistered before the voice and the engine go.
        engine->UnregisterForCallbacks(&engineCallback);
        if (mastering)
            mastering->DestroyVoice();
        mastering = nullptr;
        engine->Release();
        engine = nullptr;
    }
}

void vyAudioEngine::Create(uint32_t createFlags)
{
    // Channels are stopped first, so no sample keeps a voice on the device that is about to be
    // released.
    channels.Reset();
    ReleaseDevice();
    (void)createFlags; // the stand-in has no debug engine
    xaudio2::IXAudio2* made = nullptr;
    VY_XA2_CHECK(xaudio2::CreateEngineThroughCom(&made));
    xaudio2::HRESULT result = made->Initialize(0, xaudio2::XAUDIO2_DEFAULT_PROCESSOR);
    if (result < 0)
    {
        made->Release();
        vyAudioFail(__FILE_NAME__, __LINE__, result);
    }
    result = made->RegisterForCallbacks(&engineCallback);
    if (result < 0)
    {
        made->Release();
        vyAudioFail(__FILE_NAME__, __LINE__, result);
    }
    xaudio2::IXAudio2MasteringVoice* voice = nullptr;
    // If no mastering voice can be made, engine stays null, and Play refuses every sample.
    if (made->CreateMasteringVoice(&voice, xaudio2::XAUDIO2_DEFAULT_CHANNELS,
                                   xaudio2::XAUDIO2_DEFAULT_SAMPLERATE, 0, 0) < 0)
    {
        // No device: the game runs silent.
        made->UnregisterForCallbacks(&engineCallback);
        made->Release();
        return;
    }
    engine = made;
    mastering = voice;
    engine->GetDeviceDetails(0, &details);
    xaudio2::X3DAudioInitialize(details.OutputFormat.dwChannelMask, 343.5f, x3d);
    engineCallback.lost = 0;
}

void vyAudioEngine::Update()
{
    // Rebuilding a lost device also stops every channel through Create's Reset.
    if (engineCallback.lost.load())
        Create(0);
    if (fatalPending.load())
    {
        char text[sizeof(fatalText)];
        {
            std::lock_guard guard(fatalLock);
            std::memcpy(text, fatalText, sizeof(text));
            fatalText[0] = '\0';
            fatalPending = false;
        }
        // The text is copied and the flag cleared under the lock, and the error is raised only
        // after the lock is released.
        vyFatalError("%s", text);
    }
    vyPlatformSystem& platform = vyGetPlatform();
    // The frame time is capped at 0.1 s, so a long stall ages channels by no more than that.
    frameTime = std::min(platform.frameDelta, 0.1f);
    channels.Update(frameTime, IsForeground());
}

void vyAudioEngine::Shutdown()
{
    // Channels stop before the stream is deleted and the device released; deleting the stream
    // joins its thread.
    channels.Reset();
    channels.SetListener(nullptr);
    if (stream)
    {
        delete stream;
        stream = nullptr;
    }
    ReleaseDevice();
    std::lock_guard guard(fatalLock);
    fatalText[0] = '\0';
    fatalPending = false;
}

bool vyAudioEngine::IsForeground() const
{
    const vyWindowRecord* record = vyGetPlatform().window;
    if (!record || !record->window)
        return true; // no window (a headless run) is never in the background
    return win32::GetForegroundWindow() == record->window && !win32::IsIconic(record->window);
}

void vyAudioEngine::PostFatal(const char* text)
{
    std::lock_guard guard(fatalLock);
    // Only the first message is kept until Update raises it; later ones are dropped, and a long
    // text is cut to fit fatalText.
    if (fatalPending.load())
        return;
    std::snprintf(fatalText, sizeof(fatalText), "%s", text ? text : "");
    fatalPending = true;
}
