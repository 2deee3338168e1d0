#include "Src/VeylithLite/vyAudio.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySample.h"
#include "Src/VeylithLite/vySnd.h"
#include "sdk/crt/byte_order.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/win32/win32_time.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xaudio2/xaudio2.h"
#include "tests/Src/VeylithLite/AudioTestUtil.h"
#include "tests/Src/VeylithLite/FatalText.h"

using vytest::Bytes;

namespace
{

constexpr float kFrame = 1.0f / 60.0f;

class AudioEngineTest : public AudioFolderTest
{
protected:
    void SetUp() override
    {
        AudioFolderTest::SetUp();
        win32::CoInitialize(nullptr);
        xaudio2::test::Reset();
        vyGetPlatform().frameDelta = kFrame;
        vyGetPlatform().window = nullptr;
        engine().Start();
    }
    void TearDown() override
    {
        if (driver)
            SndCloseDriver(driver);
        engine().Shutdown();
        xaudio2::test::Reset();
        vyGetPlatform().window = nullptr;
        win32::CoUninitialize();
        AudioFolderTest::TearDown();
    }

    static vyAudioEngine& engine() { return vyAudioEngine::Get(); }
    static ChannelController& channels() { return engine().channels; }

    // Waits until the stream thread has nothing queued nor in service.
    void WaitForStream()
    {
        while (!engine().stream->IsIdle(nullptr))
            win32::Sleep(1);
    }

    // One game frame: the clock advances, refills land, handles and
    // channels update.
    void Frame(int count = 1, float seconds = kFrame)
    {
        for (int i = 0; i < count; ++i)
        {
            vyGetPlatform().frameDelta = seconds;
            xaudio2::test::Advance(seconds);
            WaitForStream();
            SndService();
            engine().Update();
        }
    }

    vySample* WavSample(int frames, uint32_t loopStart = UINT32_MAX, uint32_t loopEnd = 0)
    {
        vytest::WavBuilder wav;
        wav.Format(1, 16, 8000).Data(vytest::RampPcm(1, frames));
        if (loopStart != UINT32_MAX)
            wav.Sampler(loopStart, loopEnd);
        Put("s.wav", wav.Build());
        auto* sample = new vySample;
        sample->Load("s.wav", true);
        return sample;
    }

    SampleHandle* WavHandle(int frames)
    {
        if (!driver)
            driver = SndOpenDriver(44100, 16, 2, 0);
        wavBytes =
            vytest::WavBuilder().Format(1, 16, 8000).Data(vytest::RampPcm(1, frames)).Build();
        SampleHandle* h = SndAllocateSample(driver);
        EXPECT_EQ(SndLoadSampleFromMemory(h, "", wavBytes.data(), uint32_t(wavBytes.size()), 0), 1);
        return h;
    }

    SndDriver* driver = nullptr;
    Bytes wavBytes;
};

TEST_F(AudioEngineTest, WithoutADeviceEverySoundIsRefused)
{
    engine().Shutdown();
    xaudio2::test::FailMasteringVoice(xaudio2::XAUDIO2_E_NO_DEVICE);
    engine().Start();
    EXPECT_FALSE(engine().HasEngine());
    std::unique_ptr<vySample> sample(WavSample(100));
    EXPECT_EQ(channels().Play(sample.get(), 0), -1);
    SampleHandle* h = WavHandle(100);
    SndStartSample(h);
    Frame();
    EXPECT_EQ(h->channel, -1);
    EXPECT_EQ(SndSampleStatus(h), SND_DONE);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

TEST_F(AudioEngineTest, ASecondPlayGetsAnOwnedCopy)
{
    std::unique_ptr<vySample> sample(WavSample(4000));
    const int first = channels().Play(sample.get(), 0);
    const int second = channels().Play(sample.get(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(channels().SampleOf(first), sample.get());
    vySample* copy = channels().SampleOf(second);
    ASSERT_NE(copy, sample.get());
    EXPECT_EQ(copy->isCopy, 1);
    EXPECT_NE(copy->data, sample->data);
    EXPECT_EQ(std::memcmp(copy->data, sample->data, sample->dataSize), 0);
    EXPECT_EQ(channels().GetChannel(second).ownsSample, 1);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 2);
    // Silent until the first update, then at the requested volume.
    EXPECT_EQ(xaudio2::test::LastVoice()->volume, 0.0f);
    channels().SetVolume(second, 0.5f);
    EXPECT_EQ(xaudio2::test::LastVoice()->volume, 0.0f);
    Frame();
    EXPECT_EQ(xaudio2::test::LastVoice()->volume, 0.5f);
    channels().Stop(second); // deletes the copy (ASan sees a leak otherwise)
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 1);
    EXPECT_EQ(sample->inUse, 1);
    channels().Stop(first);
    EXPECT_EQ(sample->inUse, 0);
}

TEST_F(AudioEngineTest, FinishedChannelsAreFreedAfterSixtySilentForegroundFrames)
{
    std::unique_ptr<vySample> sample(WavSample(80)); // 10 ms
    const int index = channels().Play(sample.get(), 0);
    int frames = 0;
    while (channels().GetChannel(index).active && frames < 200)
    {
        Frame();
        ++frames;
    }
    // 0.25 s of grace (15 frames of 1/60 s), then 60 silent frames.
    EXPECT_GE(frames, 74);
    EXPECT_LE(frames, 76);

    // In the background silence is never counted.
    win32::RegisterClassProcA("AudioTest", nullptr);
    vyWindowRecord record{win32::CreateWindowExA(0, "AudioTest", "", 0, 0, 0, 8, 8, nullptr,
                                                 nullptr, nullptr, nullptr),
                          nullptr};
    vyGetPlatform().window = &record;
    win32::HWND other = win32::CreateWindowExA(0, "AudioTest", "", 0, 0, 0, 8, 8, nullptr, nullptr,
                                               nullptr, nullptr);
    win32::SetForegroundWindow(other);
    const int again = channels().Play(sample.get(), 0);
    Frame(200);
    EXPECT_TRUE(channels().GetChannel(again).active);
    EXPECT_EQ(xaudio2::test::LastVoice()->volume, 0.0f); // background: silent
    win32::SetForegroundWindow(record.window);
    Frame(61);
    EXPECT_FALSE(channels().GetChannel(again).active);
    vyGetPlatform().window = nullptr;
    win32::DestroyWindow(other);
    win32::DestroyWindow(record.window);
}

TEST_F(AudioEngineTest, ACriticalErrorGivesAFreshEngineWithEveryChannelStopped)
{
    std::unique_ptr<vySample> sample(WavSample(4000));
    const int index = channels().Play(sample.get(), VY_CHANNEL_LOOP);
    xaudio2::IXAudio2* before = engine().engine;
    xaudio2::test::RaiseCriticalError(xaudio2::XAUDIO2_E_DEVICE_INVALIDATED);
    EXPECT_TRUE(channels().GetChannel(index).active); // nothing until the next frame
    Frame();
    EXPECT_FALSE(channels().GetChannel(index).active);
    EXPECT_NE(engine().engine, nullptr);
    EXPECT_EQ(xaudio2::test::LiveEngines(), 1);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
    (void)before;
    EXPECT_EQ(channels().Play(sample.get(), 0), 0);
}

TEST_F(AudioEngineTest, LoopPointsPlayInclusiveForeverAndBadOnesAreIgnored)
{
    std::unique_ptr<vySample> sample(WavSample(100, 10, 40));
    channels().Play(sample.get(), 0);
    auto voice = xaudio2::test::LastVoice();
    ASSERT_EQ(voice->submitted.size(), 1u);
    EXPECT_EQ(voice->submitted[0].LoopBegin, 10u);
    EXPECT_EQ(voice->submitted[0].LoopLength, 31u);
    EXPECT_EQ(voice->submitted[0].LoopCount, xaudio2::XAUDIO2_LOOP_INFINITE);
    Frame(2); // 33 ms at 8 kHz: 266 frames
    ASSERT_GE(voice->tap.size(), 200u);
    // Frames 0..40, then 10..40 over and over.
    for (size_t frame = 0; frame < voice->tap.size() / 2; ++frame)
    {
        const size_t source = frame <= 40 ? frame : 10 + (frame - 41) % 31;
        ASSERT_EQ(crt::ReadLe16(voice->tap.data() + frame * 2), uint16_t(source * 7)) << frame;
    }
    channels().Reset();

    for (auto [start, end] : {std::pair{40u, 10u}, std::pair{10u, 100u}})
    {
        std::unique_ptr<vySample> bad(WavSample(100, start, end));
        channels().Play(bad.get(), 0);
        EXPECT_EQ(xaudio2::test::LastVoice()->submitted[0].LoopCount, 0u);
        channels().Reset();
    }
}

TEST_F(AudioEngineTest, LoadPicksTheReaderByExtension)
{
    Put("up.WAV", vytest::WavBuilder().Format(1, 16, 8000).Data(Bytes(20, 1)).Build());
    vySample upper;
    upper.Load("up.WAV", true);
    EXPECT_EQ(upper.dataSize, 20u);
    EXPECT_EQ(upper.loaded, 1);
    vySample other;
    EXPECT_EQ(FatalText([&] { other.Load("x.mp3", true); }),
              "vySample::Load(\"x.mp3\") - Unknown file extension");
    // Without a data chunk, from a handle: four silent frames.
    const Bytes noData = vytest::WavBuilder().Format(2, 16, 8000).Build();
    vyFileHandleMem memory;
    memory.AttachBytes(noData.data(), uint32_t(noData.size()), nullptr);
    vySample silent;
    silent.LoadFromHandle(&memory);
    EXPECT_EQ(silent.dataSize, 16u);
    EXPECT_EQ(silent.loaded, 1);
}

TEST_F(AudioEngineTest, ABackgroundDecodePlaysOnlyTheBytesDecoded)
{
    vytest::OggTone tone;
    tone.frames = 3000;
    tone.comments = {{"BUFFERSIZE", "1000000"}};
    const Bytes ogg = vytest::MakeOgg(tone);
    vyFileHandleMem memory;
    memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
    vySample sample;
    sample.LoadFromHandle(&memory);
    WaitForStream();
    EXPECT_EQ(sample.loaded, 1);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
    EXPECT_GE(sample.dataSize, ref.size() * 2);
    EXPECT_LT(sample.dataSize, 20000u);
    EXPECT_EQ(std::memcmp(sample.data, ref.data(), ref.size() * 2), 0);
}

// ------------------------------------------------------------ handles

TEST_F(AudioEngineTest, HandleDefaultsFiltersAndAttributes)
{
    SampleHandle* h = WavHandle(10);
    EXPECT_EQ(SndGetSampleRate(h), 44100);
    uint32_t id = 0;
    EXPECT_EQ(SndFindFilter("Volume Ramp Filter", &id), 1u);
    uint32_t untouched = 9;
    EXPECT_EQ(SndFindFilter("Other", &untouched), 9u);
    float value = 0.0f;
    EXPECT_EQ(SndGetFilterAttribute(h, id, "Ramp At", &value), 1);
    EXPECT_EQ(value, 1.0f);
    // Indices name fields; others are ignored.
    const float half = 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &half, 4);
    SndSetSampleAttribute(h, 13, bits);
    SndSetSampleAttribute(h, 17, bits);
    SndSetSampleAttribute(h, 18, bits);
    SndSetSampleAttribute(h, 0xFFFFFFFFu, bits);
    SndSetSampleAttribute(h, 3, 77);
    EXPECT_EQ(h->rampFrom, 0.5f);
    EXPECT_EQ(h->rampTime, 0.5f);
    EXPECT_EQ(h->attributes[3], 77u);
    EXPECT_EQ(h->loopCount, 0u);
    EXPECT_EQ(SndSampleStatus(h), SND_DONE);
    EXPECT_EQ(SndSampleStatus(SndAllocateSample(driver)), SND_NO_SAMPLE);
}

TEST_F(AudioEngineTest, RampsMoveLinearlyOnTheFrameClock)
{
    SampleHandle* h = WavHandle(100);
    Frame(1, 0.1f); // a pass runs on the frame time of the last engine update
    SndSetSampleRamp(h, 0.0f, 1.0f, 2000.0f);
    EXPECT_EQ(h->rampLevel, 1.0f); // unchanged until the next pass
    Frame(10, 0.1f);
    EXPECT_NEAR(h->rampLevel, 0.5f, 1e-5f);
    Frame(10, 0.1f);
    EXPECT_NEAR(h->rampLevel, 1.0f, 1e-6f);
    Frame(3, 0.1f);
    EXPECT_EQ(h->rampLevel, 1.0f);
    SndSetSampleRamp(h, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(h->rampLevel, 0.0f);
}

TEST_F(AudioEngineTest, LoopCountPlaysThatManyTimesAndZeroLoopsForever)
{
    SampleHandle* h = WavHandle(80);
    SndSetSampleLoopCount(h, 3);
    SndStartSample(h);
    EXPECT_EQ(SndSampleStatus(h), SND_PLAYING);
    Frame(40);
    EXPECT_EQ(SndSampleStatus(h), SND_DONE);
    const auto voices = xaudio2::test::Voices();
    ASSERT_EQ(voices.size(), 3u);
    for (const auto& v : voices)
    {
        EXPECT_EQ(v->framesPlayed, 80u);
        EXPECT_EQ(v->submitted[0].LoopCount, 0u);
    }

    SampleHandle* forever = WavHandle(80);
    SndStartSample(forever);
    Frame(30);
    EXPECT_EQ(SndSampleStatus(forever), SND_PLAYING);
    EXPECT_EQ(xaudio2::test::Voices().size(), 4u);
    EXPECT_GT(xaudio2::test::LastVoice()->framesPlayed, 80u * 3);
}

TEST_F(AudioEngineTest, StopResumesOnTheSameChannelEndForgetsTheSample)
{
    SampleHandle* h = WavHandle(8000);
    SndStartSample(h);
    Frame();
    const int channel = h->channel;
    ASSERT_NE(channel, -1);
    SndStopSample(h);
    const uint64_t played = xaudio2::test::LastVoice()->framesPlayed;
    Frame(3);
    EXPECT_EQ(xaudio2::test::LastVoice()->framesPlayed, played);
    SndResumeSample(h);
    Frame();
    EXPECT_EQ(h->channel, channel);
    EXPECT_GT(xaudio2::test::LastVoice()->framesPlayed, played);
    SndEndSample(h);
    SndResumeSample(h);
    Frame();
    EXPECT_EQ(h->sample, nullptr);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

TEST_F(AudioEngineTest, PositionedHandlesAreMixedByDistance)
{
    SampleHandle* h = WavHandle(8000);
    SndSetSamplePosition3D(h, 0.0f, 0.0f, 40.0f);
    SndSetSampleDistances3D(h, 100.0f, 10.0f, 0);
    SndSetListenerPosition(driver, 0.0f, 0.0f, 0.0f);
    SndStartSample(h);
    Frame(2);
    const auto calc = xaudio2::test::LastCalculation();
    EXPECT_GT(calc.count, 0);
    EXPECT_EQ(calc.emitter.Position.z, 40.0f);
    EXPECT_EQ(calc.emitter.CurveDistanceScaler, 10.0f);
    const auto voice = xaudio2::test::LastVoice();
    ASSERT_EQ(voice->matrix.size(), 2u);
    EXPECT_FLOAT_EQ(voice->matrix[0], 0.25f);
    EXPECT_FLOAT_EQ(voice->matrix[1], 0.25f);
}

// ------------------------------------------------------------ streams

TEST_F(AudioEngineTest, ALoopingStreamPlaysTheDecodedFramesOverAndOver)
{
    vytest::OggTone tone;
    tone.frames = 30000;
    tone.channels = 2;
    tone.comments = {{"LOOPDEFS", "0,20000"}};
    const Bytes ogg = vytest::MakeOgg(tone);
    Put("music.ogg", ogg);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
    driver = SndOpenDriver(44100, 16, 2, 0);
    StreamHandle* stream = SndOpenStream(driver, "music.mp3", 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(SndStartStream(stream), 0);
    Frame(150, 0.02f); // 3 s: 66,150 frames, three passes of the loop
    const auto voice = xaudio2::test::LastVoice();
    const size_t frames = voice->tap.size() / 4;
    ASSERT_GT(frames, 60000u);
    for (size_t i = 0; i < frames * 2; ++i)
    {
        const size_t frame = (i / 2) % 20000;
        ASSERT_EQ(int16_t(crt::ReadLe16(voice->tap.data() + i * 2)), ref[frame * 2 + i % 2]) << i;
    }
    EXPECT_EQ(SndStreamStatus(stream), SND_PLAYING);
    SndCloseStream(stream);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

TEST_F(AudioEngineTest, AStreamStoppedDuringRefillsWaitsForThem)
{
    vytest::OggTone tone;
    tone.frames = 200000;
    tone.channels = 2;
    Put("long.ogg", vytest::MakeOgg(tone));
    driver = SndOpenDriver(44100, 16, 2, 0);
    for (int round = 0; round < 5; ++round)
    {
        StreamHandle* stream = SndOpenStream(driver, "long.ogg", 0);
        SndStartStream(stream);
        for (int i = 0; i < round; ++i)
        {
            xaudio2::test::Advance(0.5);
            engine().Update();
        }
        SndCloseStream(stream); // refills may be in flight
        EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
    }
    EXPECT_TRUE(engine().stream->IsIdle(nullptr));
}

TEST_F(AudioEngineTest, AFatalErrorOnTheStreamThreadIsRaisedByTheNextUpdate)
{
    driver = SndOpenDriver(44100, 16, 2, 0);
    StreamHandle* stream = SndOpenStream(driver, "missing.ogg", 0);
    SndStartStream(stream);
    WaitForStream();
    EXPECT_EQ(FatalText([&] { engine().Update(); }),
              "vyFileSystem::Open - File missing.ogg not found");
    EXPECT_EQ(FatalText([&] { engine().Update(); }), "<no fatal error>");
    SndCloseStream(stream);
    // A name that does not fit is refused.
    EXPECT_EQ(SndOpenStream(driver, std::string(300, 'a').c_str(), 0), nullptr);
}

TEST_F(AudioEngineTest, RenderToWavWritesTheMix)
{
    SampleHandle* h = WavHandle(8000);
    SndStartSample(h);
    Frame();
    const std::string path = folder + "/mix.wav";
    ASSERT_TRUE(xaudio2::test::RenderToWav(path.c_str(), 0.2));
    const Bytes mix = vytest::ReadFile(path);
    ASSERT_EQ(mix.size(), 44u + 8820u * 4);
    bool sound = false;
    for (size_t i = 44; i < mix.size(); ++i)
        sound = sound || mix[i] != 0;
    EXPECT_TRUE(sound);
}

} // namespace
