// The audio engine under load and under failure: the channel table and the
// handle list used from several threads at once, a play that meets a
// sample still loading, and every voice call of the device failing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/Src/VeylithLite/AudioTestUtil.h"
#include "tests/Src/VeylithLite/FatalText.h"

using vytest::Bytes;

namespace
{

// ------------------------------------------------------------ threads

// Checks the table from the main thread: every active channel holds a
// sample and no sample is bound to two channels.
void ExpectTableWhole(ChannelController& channels, int maxActive)
{
    std::lock_guard guard(channels.Lock());
    std::set<vySample*> bound;
    int active = 0;
    for (int i = 0; i < ChannelController::kChannels; ++i)
    {
        const AudioChannel c = channels.GetChannel(i);
        if (!c.active)
            continue;
        ++active;
        ASSERT_NE(c.sample, nullptr) << "channel " << i;
        ASSERT_TRUE(bound.insert(c.sample).second) << "sample on two channels, " << i;
    }
    ASSERT_LE(active, maxActive);
}

TEST_F(AudioEngineTest, StartsAndStopsFromSeveralThreadsKeepTheChannelTableWhole)
{
    vytest::OggTone tone;
    tone.frames = 30000;
    tone.channels = 2;
    tone.comments = {{"LOOPDEFS", "0,20000"}}; // loops: a stream never ends by itself
    Put("loop.ogg", vytest::MakeOgg(tone));
    driver = SndOpenDriver(44100, 16, 2, 0);

    constexpr int kStreamThreads = 3;
    constexpr int kSampleThreads = 3;
    constexpr int kRounds = 8;
    std::vector<std::unique_ptr<vySample>> samples;
    for (int i = 0; i < kSampleThreads; ++i)
        samples.emplace_back(WavSample(8000));

    // The main thread runs frames (handles and channels); the device's
    // clock runs on a thread of its own, as the device's callbacks do, and
    // lets the refills land every few steps (a ring's half lasts about 90),
    // so that no stream runs dry while refills and buffer ends still meet.
    std::atomic<int> frames{0};
    std::atomic<int> ticks{0};
    std::atomic<int> running{kStreamThreads + kSampleThreads};
    std::atomic<int> lost{0};
    std::atomic<int> playsRefused{0};
    auto waitFor = [](std::atomic<int>& counter, int count)
    {
        const int until = counter.load() + count;
        while (counter.load() < until)
            win32::Sleep(1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kStreamThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    StreamHandle* stream = SndOpenStream(driver, "loop.ogg", 0);
                    const int channel = SndStartStream(stream);
                    auto* sample = static_cast<vyStreamedSample*>(SndStreamSample(stream)->sample);
                    playsRefused += channel < 0 ? 1 : 0;
                    while (channel >= 0 && sample->streamState.load() != 2)
                        win32::Sleep(1); // opened, refilled and started
                    waitFor(ticks, 2);
                    SndPauseStream(stream, 1);
                    waitFor(frames, 1);
                    SndPauseStream(stream, 0);
                    waitFor(ticks, round % 3);
                    lost += channels().SampleOf(channel) == sample ? 0 : 1;
                    SndCloseStream(stream); // refills may be in flight
                }
                --running;
            });
    }
    for (int t = 0; t < kSampleThreads; ++t)
    {
        vySample* sample = samples[size_t(t)].get();
        threads.emplace_back(
            [&, sample]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    const int first = channels().Play(sample, VY_CHANNEL_LOOP);
                    const int second = channels().Play(sample, VY_CHANNEL_LOOP); // a copy
                    playsRefused += (first < 0 ? 1 : 0) + (second < 0 ? 1 : 0);
                    vySample* copy = channels().SampleOf(second);
                    channels().SetVolume(first, 0.5f);
                    waitFor(frames, 1);
                    channels().Pause(second);
                    channels().Resume(second);
                    waitFor(ticks, 1);
                    lost += channels().SampleOf(first) == sample ? 0 : 1;
                    lost += copy && copy != sample && channels().SampleOf(second) == copy ? 0 : 1;
                    channels().Stop(second);
                    channels().Stop(first);
                }
                --running;
            });
    }
    std::thread device(
        [&]
        {
            while (running.load() > 0)
            {
                xaudio2::test::Advance(kFrame);
                if (ticks.load() % 8 == 7)
                    WaitForStream();
                ++ticks;
            }
        });

    constexpr int kMaxActive = kStreamThreads + 2 * kSampleThreads;
    vyGetPlatform().frameDelta = kFrame;
    while (running.load() > 0)
    {
        SndService();
        engine().Update();
        ++frames;
        ExpectTableWhole(channels(), kMaxActive);
        win32::Sleep(1);
    }
    for (std::thread& t : threads)
        t.join();
    device.join();
    Frame();

    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(playsRefused.load(), 0);
    EXPECT_EQ(channels().ActiveCount(), 0);
    EXPECT_EQ(driver->handles.Count(), 0);
    EXPECT_TRUE(engine().stream->IsIdle(nullptr));
    for (const auto& s : samples)
        EXPECT_EQ(s->inUse, 0);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
    // Every stream and every memory play had a voice of its own.
    EXPECT_EQ(xaudio2::test::Voices().size(),
              size_t((kStreamThreads + 2 * kSampleThreads) * kRounds));
}

// A request the stream thread holds until released, and which then needs
// the device when given one (as a refill's submission does).
class HeldRequestSample : public vySample
{
public:
    void ReadPiece(uint32_t, uint32_t) override
    {
        entered = true;
        while (!released)
            win32::Sleep(1);
        xaudio2::XAUDIO2_VOICE_STATE state{};
        if (device)
            device->GetState(&state, 0);
        done = true;
    }
    xaudio2::IXAudio2SourceVoice* device = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
};

// A buffer-end callback that, as a streamed sample's does, queues a request
// (after letting the held one go on).
class QueueingCallback : public vyVoiceCallback
{
public:
    void OnBufferEnd(void*) override
    {
        held->released = true;
        vyAudioEngine::Get().stream->Queue(0, 0, queued);
        ++ends;
    }
    HeldRequestSample* held = nullptr;
    vySample* queued = nullptr;
    std::atomic<int> ends{0};
};

TEST_F(AudioEngineTest, RemovingRequestsWaitsWithoutHoldingTheQueue)
{
    // The stream thread services `held`; another thread removes its requests
    // and waits for that service; then a buffer ends, and the callback (run
    // with the device busy) queues a request.  Had the remover kept the
    // queue locked while it waits, nothing could go on: the callback waits
    // for the queue, the service for the device, the remover for the
    // service.
    HeldRequestSample held;
    vySample queued;
    QueueingCallback callback;
    callback.held = &held;
    callback.queued = &queued;
    xaudio2::WAVEFORMATEX format{xaudio2::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    ASSERT_EQ(engine().engine->CreateSourceVoice(&held.device, &format, 0, 2.0f, &callback),
              win32::S_OK);
    static const uint8_t silence[16] = {};
    xaudio2::XAUDIO2_BUFFER buffer;
    buffer.AudioBytes = sizeof(silence);
    buffer.pAudioData = silence;
    ASSERT_EQ(held.device->SubmitSourceBuffer(&buffer), win32::S_OK);
    ASSERT_EQ(held.device->Start(0), win32::S_OK);

    engine().stream->Queue(0, 0, &held);
    while (!held.entered)
        win32::Sleep(1);
    std::atomic<bool> removing{false};
    std::thread remover(
        [&]
        {
            removing = true;
            engine().stream->RemoveRequests(&held);
        });
    while (!removing)
        win32::Sleep(1);
    win32::Sleep(20); // lets the remover reach its wait; the outcome does not depend on it
    xaudio2::test::Advance(1.0);
    remover.join();
    WaitForStream();
    EXPECT_EQ(callback.ends.load(), 1);
    EXPECT_TRUE(held.done);
    EXPECT_EQ(queued.loaded.load(), 1); // the callback's request was serviced
    held.device->DestroyVoice();
}

// ------------------------------------------------------------ loading

TEST_F(AudioEngineTest, ASampleStillLoadingAfterTheWaitIsNotStarted)
{
    vytest::OggTone tone;
    tone.frames = 3000;
    tone.comments = {{"BUFFERSIZE", "100000"}}; // announced: decoded in the background
    const Bytes ogg = vytest::MakeOgg(tone);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);

    // Holds the stream thread, so that a background load queued behind
    // cannot finish.
    HeldRequestSample blocker;
    struct Release
    {
        HeldRequestSample& b;
        ~Release() { b.released = true; }
    } release{blocker};
    engine().stream->Queue(0, 0, &blocker);
    while (!blocker.entered)
        win32::Sleep(1);

    vyFileHandleMem memory;
    memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
    vySample sample;
    sample.LoadFromHandle(&memory); // decoded by the stream thread, held up
    ASSERT_EQ(sample.loaded.load(), 0);

    // The channel is taken, but no voice plays the buffer being written;
    // like any sound that ended, the channel is freed after the grace and
    // sixty silent frames.
    const int index = channels().Play(&sample, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(sample.Voice(), nullptr);
    EXPECT_TRUE(xaudio2::test::Voices().empty());
    EXPECT_FALSE(sample.IsPlaying());
    for (int i = 0; i < 80; ++i)
        FrameNoWait();
    EXPECT_FALSE(channels().GetChannel(index).active);
    EXPECT_EQ(sample.inUse, 0);

    // A handle's start waits for its load instead.
    driver = SndOpenDriver(44100, 16, 2, 0);
    SampleHandle* h = SndAllocateSample(driver);
    ASSERT_EQ(SndLoadSampleFromMemory(h, "", ogg.data(), uint32_t(ogg.size()), 0), 1);
    SndSetSampleLoopCount(h, 1);
    SndStartSample(h);
    for (int i = 0; i < 3; ++i)
        FrameNoWait();
    EXPECT_EQ(h->channel, -1);
    EXPECT_EQ(SndSampleStatus(h), SND_PLAYING);
    EXPECT_TRUE(xaudio2::test::Voices().empty());

    blocker.released = true;
    WaitForStream();
    EXPECT_EQ(sample.loaded.load(), 1);
    Frame();
    EXPECT_NE(h->channel, -1);
    const int again = channels().Play(&sample, 0);
    Frame(30);
    const auto voices = xaudio2::test::Voices();
    ASSERT_EQ(voices.size(), 2u);
    for (const auto& v : voices)
    {
        ASSERT_GE(v->tap.size(), ref.size() * 2);
        EXPECT_EQ(std::memcmp(v->tap.data(), ref.data(), ref.size() * 2), 0);
    }
    channels().Stop(again);
}

// ------------------------------------------------------------ failing voice calls

bool IsXa2Fail(const std::string& text, xaudio2::HRESULT result)
{
    char tail[64];
    std::snprintf(tail, sizeof(tail), " : XA2FAIL 0x%x", unsigned(result));
    return text.rfind("vySample.cpp (", 0) == 0 && text.size() > std::strlen(tail) &&
           text.compare(text.size() - std::strlen(tail), std::string::npos, tail) == 0;
}

TEST_F(AudioEngineTest, AFailingVoiceCallOfAMemorySampleIsFatalOrIgnoredAsEachCallSays)
{
    constexpr xaudio2::HRESULT kFailure = win32::E_FAIL;
    using Check = std::function<void(int index, vySample& sample)>;
    struct Case
    {
        const char* call;
        bool playFirst; // the failure hits a later call, not the play
        std::function<void(int& index, vySample& sample)> act;
        bool fatal;
        Check check; // right after the call
    };
    auto play = [&](int& index, vySample& s) { index = channels().Play(&s, VY_CHANNEL_LOOP); };
    auto noVoiceStarted = [](int, vySample&)
    {
        for (const auto& v : xaudio2::test::Voices())
            EXPECT_FALSE(v->started);
    };
    auto channelFreed = [&](int index, vySample& s)
    {
        EXPECT_FALSE(channels().GetChannel(index).active);
        EXPECT_EQ(s.inUse, 0);
        EXPECT_EQ(s.Voice(), nullptr);
        EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
    };
    auto stillPlaying = [&](int index, vySample& s)
    {
        EXPECT_TRUE(channels().GetChannel(index).active);
        EXPECT_TRUE(s.IsPlaying());
        EXPECT_TRUE(xaudio2::test::LastVoice()->started);
    };
    const Case cases[] = {
        {"CreateSourceVoice", false, play, true,
         [&](int, vySample& s)
         {
             EXPECT_EQ(s.Voice(), nullptr);
             EXPECT_TRUE(xaudio2::test::Voices().empty());
         }},
        {"Submit", false, play, true,
         [&](int i, vySample& s)
         {
             noVoiceStarted(i, s);
             EXPECT_EQ(xaudio2::test::LastVoice()->buffersSubmitted, 0u);
         }},
        {"Start", false, play, true, noVoiceStarted},
        {"Stop", true, [&](int& i, vySample&) { channels().Stop(i); }, true, channelFreed},
        {"Flush", true, [&](int& i, vySample&) { channels().Stop(i); }, true, channelFreed},
        {"Stop", true, [&](int& i, vySample&) { channels().Pause(i); }, true,
         [&](int i, vySample&) { EXPECT_TRUE(channels().GetChannel(i).active); }},
        {"Start", true,
         [&](int& i, vySample&)
         {
             channels().Pause(i);
             channels().Resume(i);
         },
         true, [&](int i, vySample&) { EXPECT_TRUE(channels().GetChannel(i).active); }},
        {"Matrix", true,
         [&](int&, vySample& s)
         {
             channels().SetListener(&vyListener);
             s.is3D = 1;
             Frame();
         },
         true, nullptr},
        // Volume and rate are not checked: the voice keeps its last ones.
        {"Volume", true, [&](int& i, vySample&) { channels().SetVolume(i, 0.5f); }, false,
         [&](int i, vySample& s)
         {
             stillPlaying(i, s);
             EXPECT_EQ(xaudio2::test::LastVoice()->volume, 1.0f);
         }},
        {"Ratio", true, [&](int& i, vySample&) { channels().SetFrequencyRatio(i, 1.5f); }, false,
         [&](int i, vySample& s)
         {
             stillPlaying(i, s);
             EXPECT_EQ(xaudio2::test::LastVoice()->ratio, 1.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        std::unique_ptr<vySample> sample(WavSample(8000));
        int index = -1;
        if (c.playFirst)
        {
            play(index, *sample);
            channels().SetVolume(index, 1.0f);
            Frame();
        }
        xaudio2::test::FailVoiceCall(c.call, kFailure);
        const std::string text = FatalText([&] { c.act(index, *sample); });
        if (c.fatal)
            EXPECT_TRUE(IsXa2Fail(text, kFailure)) << text;
        else
            EXPECT_EQ(text, "<no fatal error>");
        if (c.check)
            c.check(index, *sample);
        // Whatever the failure left, the sample still stops and goes.
        channels().SetListener(nullptr);
        channels().Reset();
        sample.reset();
        EXPECT_EQ(channels().ActiveCount(), 0);
        EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
        xaudio2::test::Reset();
    }
}

TEST_F(AudioEngineTest, AFailingVoiceCallOfAStreamIsRaisedOnTheMainThread)
{
    constexpr xaudio2::HRESULT kFailure = xaudio2::XAUDIO2_E_DEVICE_INVALIDATED;
    vytest::OggTone tone;
    tone.frames = 100000; // past the ring: later refills submit too
    tone.channels = 2;
    Put("long.ogg", vytest::MakeOgg(tone));
    driver = SndOpenDriver(44100, 16, 2, 0);
    struct Case
    {
        const char* call;
        int framesBefore; // frames played before the failure is armed
    };
    // Opening and the first refills run on the stream thread, the start on
    // the main thread's channel update, a later refill on the stream thread.
    const Case cases[] = {
        {"CreateSourceVoice", 0},
        {"Submit", 0},
        {"Start", 0},
        {"Submit", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.framesBefore));
        StreamHandle* stream = SndOpenStream(driver, "long.ogg", 0);
        ASSERT_GE(SndStartStream(stream), 0);
        Frame(c.framesBefore, 1.0f);
        xaudio2::test::FailVoiceCall(c.call, kFailure);
        std::string text;
        for (int i = 0; i < 4 && text.empty(); ++i)
        {
            xaudio2::test::Advance(1.0);
            WaitForStream();
            const std::string raised = FatalText([&] { engine().Update(); });
            if (raised != "<no fatal error>")
                text = raised;
        }
        EXPECT_TRUE(IsXa2Fail(text, kFailure)) << text;
        EXPECT_EQ(FatalText([&] { engine().Update(); }), "<no fatal error>"); // raised once
        SndCloseStream(stream);
        EXPECT_EQ(channels().ActiveCount(), 0);
        EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
        EXPECT_TRUE(engine().stream->IsIdle(nullptr));
        xaudio2::test::Reset();
    }
}

} // namespace
