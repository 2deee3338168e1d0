/*
 * Tests the audio engine through the test hooks of the xaudio2 layer. The hooks count live engines
 * and source voices, record submitted buffers, output matrices and 3-D calculations, keep the
 * bytes each voice played in its tap, and advance a clock. Using the AudioEngineTest fixture's
 * engine, channels, Frame, WavSample, WavHandle, driver and WaitForStream, the tests cover channel
 * play, copy and release; the Snd handle calls for ramps, loop counts, stops and positioning;
 * loading by extension; and streams. Streams refill rings on a stream thread, and the tests check
 * that a close waits for a refill already running and that a stream-thread fatal error surfaces on
 * the next Update. The last tests render the mix to a wave file, and one measures it with sox.
 */
#include "Src/VeylithLite/vyAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

TEST_F(AudioEngineTest, WithoutADeviceEverySoundIsRefused)
{
    // The engine is shut down first so that the injected mastering-voice failure applies to the
    // fresh Start. After that, Play returns -1, a started handle never gets a channel and reports
    // SND_DONE, and no source voice exists.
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
    // The first play binds the sample itself. The second gets a copy owned by its channel, with
    // its own data buffer holding the same bytes.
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
    // inUse follows channels bound to the original, not to the copy: it stays 1 after the copy
    // stops and reaches 0 only when the first channel stops.
    EXPECT_EQ(sample->inUse, 1);
    channels().Stop(first);
    EXPECT_EQ(sample->inUse, 0);
}

TEST_F(AudioEngineTest, FinishedChannelsAreFreedAfterSixtySilentForegroundFrames)
{
    // 80 frames at 8 kHz play for 10 ms, so nearly every frame counted below is silent time after
    // the end.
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
    // The platform window is made the application's window, and a second window then takes the
    // foreground. For 200 frames the channel stays active and its voice silent. Once the
    // application's window is back in front, 61 frames free the channel.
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
    // The platform window pointer is cleared before the window is destroyed, so later frames do
    // not see a window that is gone.
    vyGetPlatform().window = nullptr;
    win32::DestroyWindow(other);
    win32::DestroyWindow(record.window);
}

TEST_F(AudioEngineTest, ACriticalErrorGivesAFreshEngineWithEveryChannelStopped)
{
    std::unique_ptr<vySample> sample(WavSample(4000));
    const int index = channels().Play(sample.get(), VY_CHANNEL_LOOP);
    xaudio2::IXAudio2* before = engine().engine;
    // After a critical error, channels stay as they were until the next Frame. That frame stops
    // every channel and leaves exactly one live engine with no voices, and the next Play gets
    // channel 0 again.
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
    // Loop points 10 and 40 are inclusive, so the submitted loop length is 40 - 10 + 1 = 31
    // frames, repeated forever.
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
        // Frames 0 to 40 play once, then the loop repeats. For example, frame 41 maps to 10, frame
        // 71 to 40, and frame 72 back to 10. The ramp sample stores frame × 7.
        const size_t source = frame <= 40 ? frame : 10 + (frame - 41) % 31;
        ASSERT_EQ(crt::ReadLe16(voice->tap.data() + frame * 2), uint16_t(source * 7)) << frame;
    }
    channels().Reset();

    // A start after the end, and an end at frame 100 of a 100-frame sample (past its last frame,
    // 99), both give a buffer with LoopCount 0. Reset clears the channels between cases.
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
    // The extension is matched regardless of case, so ".WAV" loads with the wave reader, while
    // ".mp3" ends in a fatal error.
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
    // Four silent stereo 16-bit frames at 4 bytes each make 16 bytes.
    EXPECT_EQ(silent.dataSize, 16u);
    EXPECT_EQ(silent.loaded, 1);
}

// A whole-file decode keeps every piece to the end of the stream: with six
// or ten channels a piece is never a whole 4096 bytes (nor 1 MB).
TEST_F(AudioEngineTest, WholeFileDecodesReachTheEndWhateverTheFrameSize)
{
    for (int channels : {1, 6, 10})
    {
        vytest::OggTone tone;
        tone.channels = channels;
        // Ten channels × 60,000 frames × 2 bytes is 1,200,000 bytes, more than 1 MB (1,048,576).
        // Each case is decoded both by name and from a memory handle, and both must equal the
        // reference byte for byte.
        tone.frames = channels == 10 ? 60000 : 8000; // ten channels decode past 1 MB
        const Bytes ogg = vytest::MakeOgg(tone);
        const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
        ASSERT_EQ(ref.size(), size_t(tone.frames) * channels);

        const std::string name = Put("tone" + std::to_string(channels) + ".ogg", ogg);
        vySample byName;
        byName.Load(name.c_str(), true);
        ASSERT_EQ(byName.dataSize, ref.size() * 2) << channels << " channels, by name";
        EXPECT_EQ(std::memcmp(byName.data, ref.data(), ref.size() * 2), 0) << channels;

        vyFileHandleMem memory;
        memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
        vySample fromMemory;
        fromMemory.LoadFromHandle(&memory);
        ASSERT_EQ(fromMemory.dataSize, ref.size() * 2) << channels << " channels, from memory";
        EXPECT_EQ(std::memcmp(fromMemory.data, ref.data(), ref.size() * 2), 0) << channels;
    }
}

// Only eight channel azimuths exist: a sample of more channels plays
// unpositioned rather than have the 3-D calculation read past them.
TEST_F(AudioEngineTest, SamplesOfMoreThanEightChannelsAreNotPositioned)
{
    // The listener is at the origin and the source 40 units ahead. Eight channels get a
    // calculation with ChannelCount 8 and a matrix of 8 × 2 = 16 gains. Ten channels get no
    // calculation and no matrix, but still play.
    driver = SndOpenDriver(44100, 16, 2, 0);
    SndSetListenerPosition(driver, 0.0f, 0.0f, 0.0f);
    for (int channels : {8, 10})
    {
        vytest::OggTone tone;
        tone.channels = channels;
        tone.frames = 8000;
        const Bytes ogg = vytest::MakeOgg(tone);
        SampleHandle* h = SndAllocateSample(driver);
        ASSERT_EQ(SndLoadSampleFromMemory(h, "", ogg.data(), uint32_t(ogg.size()), 0), 1);
        SndSetSamplePosition3D(h, 0.0f, 0.0f, 40.0f);
        SndSetSampleDistances3D(h, 100.0f, 10.0f, 0);
        // The calculation count is taken before starting, so only calculations for this sample are
        // compared.
        const int before = xaudio2::test::LastCalculation().count;
        SndStartSample(h);
        Frame(2);
        EXPECT_EQ(SndSampleStatus(h), SND_PLAYING) << channels;
        const auto calc = xaudio2::test::LastCalculation();
        if (channels <= 8)
        {
            EXPECT_GT(calc.count, before);
            EXPECT_EQ(calc.emitter.ChannelCount, uint32_t(channels));
            EXPECT_EQ(xaudio2::test::LastVoice()->matrix.size(), size_t(channels) * 2);
        }
        else
        {
            EXPECT_EQ(calc.count, before) << "no calculation over ten channels";
            EXPECT_TRUE(xaudio2::test::LastVoice()->matrix.empty());
        }
        SndReleaseSample(h);
    }
}

TEST_F(AudioEngineTest, ABackgroundDecodePlaysOnlyTheBytesDecoded)
{
    vytest::OggTone tone;
    tone.frames = 3000;
    // BUFFERSIZE asks for a million bytes. After the background decode finishes, the sample must
    // hold the reference decode (3000 mono frames, 6000 bytes) and stay under 20,000 bytes instead
    // of keeping the size asked for.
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
    // A new handle reports a rate of 44100. "Volume Ramp Filter" is found and yields an id whose
    // "Ramp At" attribute reads 1. An unknown filter name leaves the id at 9, the value given, and
    // the result equals it.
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
    // Float attributes travel as their bit pattern, copied with memcpy into the 32-bit value.
    std::memcpy(&bits, &half, 4);
    SndSetSampleAttribute(h, 13, bits);
    SndSetSampleAttribute(h, 17, bits);
    SndSetSampleAttribute(h, 18, bits);
    // An out-of-range index changes nothing. Index 3 stores the raw value in attributes[3], and
    // the loop count stays 0.
    SndSetSampleAttribute(h, 0xFFFFFFFFu, bits);
    SndSetSampleAttribute(h, 3, 77);
    EXPECT_EQ(h->rampFrom, 0.5f);
    EXPECT_EQ(h->rampTime, 0.5f);
    EXPECT_EQ(h->attributes[3], 77u);
    EXPECT_EQ(h->loopCount, 0u);
    EXPECT_EQ(SndSampleStatus(h), SND_DONE);
    // An idle handle with a loaded sample reports SND_DONE, while a freshly allocated one reports
    // SND_NO_SAMPLE.
    EXPECT_EQ(SndSampleStatus(SndAllocateSample(driver)), SND_NO_SAMPLE);
}

TEST_F(AudioEngineTest, RampsMoveLinearlyOnTheFrameClock)
{
    SampleHandle* h = WavHandle(100);
    Frame(1, 0.1f); // a pass runs on the frame time of the last engine update
    // The ramp from 0 to 1 lasts 2000 ms. Ten frames of 0.1 s cover 1 s, or halfway (0.5); twenty
    // frames reach 1, where the level then stays. A zero-length ramp jumps straight to its target.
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
    // A loop count of 3 plays the 80-frame sample through three separate voices, each with
    // LoopCount 0 and 80 frames played, and the handle is done within 40 frames.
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

    // A loop count of 0 plays forever: after 30 frames it is still playing, on one new voice that
    // has played more than three passes.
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
    // Stopping pauses the voice, so framesPlayed does not move over three frames, and resuming
    // continues on the same channel.
    SndStopSample(h);
    const uint64_t played = xaudio2::test::LastVoice()->framesPlayed;
    Frame(3);
    EXPECT_EQ(xaudio2::test::LastVoice()->framesPlayed, played);
    SndResumeSample(h);
    Frame();
    EXPECT_EQ(h->channel, channel);
    EXPECT_GT(xaudio2::test::LastVoice()->framesPlayed, played);
    // After EndSample, resuming has nothing to play: the handle's sample is cleared and no source
    // voice remains.
    SndEndSample(h);
    SndResumeSample(h);
    Frame();
    EXPECT_EQ(h->sample, nullptr);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

TEST_F(AudioEngineTest, PositionedHandlesAreMixedByDistance)
{
    SampleHandle* h = WavHandle(8000);
    // The source is 40 units straight ahead with a distance scaler of 10. The calculation must
    // receive both values, and the resulting two-entry matrix gives each output a gain of 0.25.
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
    // The loop covers frames 0 to 19,999. The stream is opened as "music.mp3", but it plays the
    // decode of the "music.ogg" written here, as the tap comparison shows.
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
    // A tap frame is 4 bytes: two 16-bit channels.
    const size_t frames = voice->tap.size() / 4;
    ASSERT_GT(frames, 60000u);
    for (size_t i = 0; i < frames * 2; ++i)
    {
        // Each tap sample i belongs to frame i / 2 wrapped at 20,000 and to channel i % 2. For
        // example, i = 40,001 maps to frame 0, channel 1.
        const size_t frame = (i / 2) % 20000;
        ASSERT_EQ(int16_t(crt::ReadLe16(voice->tap.data() + i * 2)), ref[frame * 2 + i % 2]) << i;
    }
    EXPECT_EQ(SndStreamStatus(stream), SND_PLAYING);
    SndCloseStream(stream);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

// The voice record whose buffers all lie in `sample`'s ring.
std::shared_ptr<const xaudio2::test::VoiceRecord> VoiceOfRing(const vySample& sample)
{
    std::shared_ptr<const xaudio2::test::VoiceRecord> found;
    for (const auto& v : xaudio2::test::Voices())
    {
        bool inside = !v->submitted.empty();
        for (const xaudio2::XAUDIO2_BUFFER& b : v->submitted)
            inside = inside && b.pAudioData >= sample.data &&
                     b.pAudioData + b.AudioBytes <= sample.data + sample.dataSize;
        if (inside)
            found = v;
    }
    return found;
}

// The tap holds the first frames of the decode, as many as it played.
void ExpectTapIsDecodeFromStart(const xaudio2::test::VoiceRecord& voice,
                                const std::vector<int16_t>& ref)
{
    // tap.size() counts bytes and the reference counts 16-bit samples, so the tap may hold at most
    // twice the reference's sample count in bytes.
    ASSERT_GT(voice.tap.size(), 0u);
    ASSERT_LE(voice.tap.size(), ref.size() * 2);
    EXPECT_EQ(std::memcmp(voice.tap.data(), ref.data(), voice.tap.size()), 0)
        << "voice " << voice.serial;
}

TEST_F(AudioEngineTest, AStreamedCopyRefillsARingOfItsOwn)
{
    vytest::OggTone tone;
    // One ring holds 65,536 stereo frames, so 150,000 frames force several refills of each ring.
    tone.frames = 150000; // more than two rings: 65,536 stereo frames each
    tone.channels = 2;
    const Bytes ogg = vytest::MakeOgg(tone);
    Put("long.ogg", ogg);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
    driver = SndOpenDriver(44100, 16, 2, 0);
    StreamHandle* stream = SndOpenStream(driver, "long.ogg", 0);
    auto* original = static_cast<vyStreamedSample*>(SndStreamSample(stream)->sample);
    const int first = SndStartStream(stream);
    const int second = channels().Play(original, 0); // bound already: a copy
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    auto* copy = static_cast<vyStreamedSample*>(channels().SampleOf(second));
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->isCopy, 1);
    ASSERT_NE(copy->data, nullptr);
    EXPECT_NE(copy->data, original->data);
    // The copy gets a ring buffer of its own, of the full ring size, rather than sharing the
    // original's.
    EXPECT_EQ(copy->dataSize, vyStreamedSample::kRingBytes);

    Frame(80, 0.05f); // 4 s: about 87,000 frames played, past the first ring of each
    auto originalVoice = VoiceOfRing(*original);
    auto copyVoice = VoiceOfRing(*copy);
    ASSERT_TRUE(originalVoice && copyVoice);
    ASSERT_NE(originalVoice, copyVoice);
    // At least three buffers on the copy's voice show that its own ring was refilled. The
    // original's tap passing 80,000 frames (4 bytes each) shows it went past its first ring.
    EXPECT_GE(copyVoice->buffersSubmitted, 3u);
    EXPECT_GT(originalVoice->tap.size(), 80000u * 4);
    ExpectTapIsDecodeFromStart(*originalVoice, ref);
    ExpectTapIsDecodeFromStart(*copyVoice, ref);

    // Stopping the original leaves the copy streaming; started again, the
    // original plays from the beginning through a fresh voice.
    channels().Stop(first);
    EXPECT_FALSE(originalVoice->alive);
    Frame(20, 0.05f);
    EXPECT_EQ(channels().SampleOf(second), copy);
    const int again = channels().Play(original, 0);
    EXPECT_EQ(channels().SampleOf(again), original);
    Frame(20, 0.05f);
    auto restarted = VoiceOfRing(*original);
    ASSERT_TRUE(restarted);
    EXPECT_NE(restarted, originalVoice);
    // Twenty frames of 0.05 s is 1 s, about 44,100 frames, so more than 18,000 frames is a loose
    // lower bound for the restarted voice.
    EXPECT_GT(restarted->tap.size(), 18000u * 4);
    ExpectTapIsDecodeFromStart(*restarted, ref);
    // The copy kept streaming while the original stopped and restarted, and it is still the decode
    // from its start.
    EXPECT_GT(copyVoice->tap.size(), 120000u * 4);
    ExpectTapIsDecodeFromStart(*copyVoice, ref);
    SndCloseStream(stream);
    channels().Stop(second);
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

TEST_F(AudioEngineTest, AStreamStoppedDuringRefillsWaitsForThem)
{
    vytest::OggTone tone;
    tone.frames = 200000;
    tone.channels = 2;
    Put("long.ogg", vytest::MakeOgg(tone));
    driver = SndOpenDriver(44100, 16, 2, 0);
    // Each round closes the stream after 0 to 4 updates of 0.5 s, possibly while refills are still
    // queued or running. No voice may survive a close, and the stream thread ends idle.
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

// The stop lands while the stream thread is inside a refill (opening the
// file, decoding, submitting), while the main thread's frames and buffer
// callbacks queue more, or before anything ran: it waits for the refill under
// way, drops the queued ones, and nothing of the stream is touched after it is
// gone.  Repeated so that the stop meets each moment of a refill.
TEST_F(AudioEngineTest, StreamsStoppedWhileTheirRefillRunsWaitForIt)
{
    vytest::OggTone tone;
    tone.frames = 120000;
    tone.channels = 2;
    Put("long.ogg", vytest::MakeOgg(tone));
    driver = SndOpenDriver(44100, 16, 2, 0);
    for (int round = 0; round < 60; ++round)
    {
        StreamHandle* stream = SndOpenStream(driver, "long.ogg", 0);
        ASSERT_GE(SndStartStream(stream), 0);
        auto* sample = static_cast<vyStreamedSample*>(SndStreamSample(stream)->sample);
        // One round in three waits until the stream thread is servicing this sample, or has
        // nothing queued for it. One in three runs one to four unwaited frames. The rest close at
        // once.
        if (round % 3 == 1)
        {
            while (!sample->servicing.load() && !engine().stream->IsIdle(sample))
                std::this_thread::yield();
        }
        else if (round % 3 == 2)
        {
            // Frames that do not wait for the stream thread.
            for (int i = 0; i < 1 + round % 4; ++i)
            {
                xaudio2::test::Advance(0.4);
                SndService();
                engine().Update();
            }
        }
        SndCloseStream(stream);
        EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
    }
    EXPECT_TRUE(engine().stream->IsIdle(nullptr));
}

// A refill ignores disk errors on the stream thread only: a disk error the
// main thread meets meanwhile still ends its operation.
TEST_F(AudioEngineTest, RefillsIgnoreDiskErrorsOnTheStreamThreadOnly)
{
    vytest::OggTone tone;
    tone.frames = 60000;
    tone.channels = 2;
    tone.comments = {{"LOOPDEFS", "0,50000"}};
    Put("loop.ogg", vytest::MakeOgg(tone));
    Put("short.bin", Bytes{1, 2, 3, 4, 5});
    driver = SndOpenDriver(44100, 16, 2, 0);
    StreamHandle* stream = SndOpenStream(driver, "loop.ogg", 0);
    ASSERT_GE(SndStartStream(stream), 0);
    vyFileHandle* file = fs->Open("short.bin", VY_FILE_READ);
    ASSERT_NE(file, nullptr);
    // Each of the 200 iterations reads 10 bytes from a 5-byte file on the main thread and must get
    // the disk fatal error, even while refills run on the stream thread.
    for (int i = 0; i < 200; ++i)
    {
        // Refills keep running on the stream thread meanwhile.
        xaudio2::test::Advance(0.05);
        file->Seek(0, VY_SEEK_SET);
        uint8_t bytes[10];
        ASSERT_EQ(FatalText([&] { file->Read(bytes, sizeof(bytes)); }),
                  "vyFileHandleDisk::Read, Unable to read file")
            << i;
    }
    fs->Close(file);
    SndCloseStream(stream);
}

TEST_F(AudioEngineTest, AFatalErrorOnTheStreamThreadIsRaisedByTheNextUpdate)
{
    driver = SndOpenDriver(44100, 16, 2, 0);
    // The stream names a file that does not exist. The stream thread meets the error during its
    // refill, and the next Update raises it once; the following Update finds none.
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
    // 0.2 s at 44.1 kHz is 8820 stereo frames of 4 bytes after a 44-byte header. Any nonzero byte
    // proves the voice reached the mix.
    ASSERT_TRUE(xaudio2::test::RenderToWav(path.c_str(), 0.2));
    const Bytes mix = vytest::ReadFile(path);
    ASSERT_EQ(mix.size(), 44u + 8820u * 4);
    bool sound = false;
    for (size_t i = 44; i < mix.size(); ++i)
        sound = sound || mix[i] != 0;
    EXPECT_TRUE(sound);
}

// sox's "stat" figures of the left channel of a wave file (its rough
// frequency reads interleaved channels as one signal): RMS and peak
// amplitude, rough frequency; false when it cannot be run or read.
struct SoxStat
{
    double rms = -1.0;
    double peak = -1.0;
    double frequency = -1.0;
};
// Runs sox through a pipe, keeping channel 1 and merging stderr into the pipe so the stat lines
// can be read. It returns true only if sox exits with 0 and all three figures were parsed.
bool MeasureWithSox(const std::string& path, SoxStat& stat)
{
    const std::string command = "sox '" + path + "' -n remix 1 stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe))
    {
        double value = 0.0;
        // A blank in the pattern matches any run of blanks.
        if (std::sscanf(line, "RMS amplitude: %lf", &value) == 1)
            stat.rms = value;
        else if (std::sscanf(line, "Maximum amplitude: %lf", &value) == 1)
            stat.peak = value;
        else if (std::sscanf(line, "Rough frequency: %lf", &value) == 1)
            stat.frequency = value;
    }
    return pclose(pipe) == 0 && stat.rms >= 0.0 && stat.peak >= 0.0 && stat.frequency >= 0.0;
}

TEST_F(AudioEngineTest, TheRenderedMixMeasuresAsTheToneThatWasPlayed)
{
    // Skipped when sox is not installed.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
    // One second of a 440 Hz sine at half of full scale, 44.1 kHz mono.
    constexpr double kPi = 3.14159265358979323846;
    Bytes pcm;
    for (int i = 0; i < 44100; ++i)
    {
        const double v = 0.5 * 32767.0 * std::sin(2.0 * kPi * 440.0 * i / 44100.0);
        // Samples are rounded to the nearest step before being narrowed to 16 bits.
        crt::AppendLe16(pcm, uint16_t(int16_t(std::lround(v))));
    }
    Put("tone.wav", vytest::WavBuilder().Format(1, 16, 44100).Data(pcm).Build());
    struct Case
    {
        float volume;
        float ratio;
        double rms;
        double peak;
        double frequency;
    };
    // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354. Volume 0.5 halves the RMS and the
    // peak, and a frequency ratio of 2 moves 440 Hz to 880 Hz. Amplitudes must be within 0.01, and
    // frequency within 3 %.
    const Case cases[] = {
        {1.0f, 1.0f, 0.5 / std::sqrt(2.0), 0.5, 440.0},
        {0.5f, 1.0f, 0.25 / std::sqrt(2.0), 0.25, 440.0},
        {1.0f, 2.0f, 0.5 / std::sqrt(2.0), 0.5, 880.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "volume " << c.volume << ", ratio " << c.ratio);
        vySample sample;
        sample.Load("tone.wav", true);
        const int index = channels().Play(&sample, VY_CHANNEL_LOOP);
        channels().SetVolume(index, c.volume);
        channels().SetFrequencyRatio(index, c.ratio);
        Frame(); // faded in
        const std::string path = folder + "/mix.wav";
        ASSERT_TRUE(xaudio2::test::RenderToWav(path.c_str(), 1.0));
        // The channel is stopped before the local sample it plays goes out of scope at the end of
        // the case.
        channels().Stop(index);
        SoxStat stat;
        ASSERT_TRUE(MeasureWithSox(path, stat));
        EXPECT_NEAR(stat.rms, c.rms, 0.01);
        EXPECT_NEAR(stat.peak, c.peak, 0.01);
        EXPECT_NEAR(stat.frequency, c.frequency, c.frequency * 0.03);
    }
}

} // namespace
