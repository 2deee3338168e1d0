// Source voice formats and buffer descriptions against the rules the
// stand-in documents in xaudio2.h, and how a voice plays what it accepted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/crt/byte_order.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/xaudio2/xaudio2.h"

using namespace xaudio2;

namespace
{

// A format header with room for the adaptive-PCM tail.
struct Format
{
    // Holding the whole adaptive-PCM structure gives every format room for its tail; get returns
    // the common header at the front, and for PCM the tail stays zero.
    ADPCMWAVEFORMAT adpcm{};
    const WAVEFORMATEX* get() const { return &adpcm.wfx; }
};

// Derives block size and byte rate from the sample shape: 2 channels of 16 bits give 4 bytes a
// frame, 32000 bytes a second at 8000 Hz.
Format Pcm(int channels, int bits, uint32_t rate = 8000)
{
    Format f;
    WAVEFORMATEX& w = f.adpcm.wfx;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = uint16_t(channels);
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = uint16_t(bits);
    w.nBlockAlign = uint16_t(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return f;
}

// Keeps the 32-bit PCM sizes and changes only the tag.
Format Float(int channels)
{
    Format f = Pcm(channels, 32);
    f.adpcm.wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    return f;
}

// Adaptive PCM with `samplesPerBlock` and the block size a block of it needs
// (or `blockAlign` when given).
Format Adpcm(int channels, int samplesPerBlock, int blockAlign = -1)
{
    Format f;
    WAVEFORMATEX& w = f.adpcm.wfx;
    w.wFormatTag = WAVE_FORMAT_ADPCM;
    w.nChannels = uint16_t(channels);
    w.nSamplesPerSec = 8000;
    w.wBitsPerSample = 4;
    // Each channel's block has 7 header bytes, then half a byte for every sample after the first
    // two: mono 64 gives 7 + 31 = 38, stereo 500 gives 14 + 498 = 512.
    w.nBlockAlign = uint16_t(blockAlign >= 0 ? blockAlign
                                             : 7 * channels + (samplesPerBlock - 2) * channels / 2);
    w.nAvgBytesPerSec = 4000;
    // cbSize announces the 32-byte tail; the case that sets it to 0 must be rejected.
    w.cbSize = 32;
    f.adpcm.wSamplesPerBlock = uint16_t(samplesPerBlock);
    return f;
}

// Works on a copy, so one field can be broken from a valid base without touching the original.
Format With(Format f, void (*change)(WAVEFORMATEX&))
{
    change(f.adpcm.wfx);
    return f;
}

// Each test gets a COM-initialised, reset engine with a mastering voice; TearDown destroys source
// voices before the mastering voice, then releases the engine and expects no voice left alive.
class XAudio2VoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win32::CoInitialize(nullptr);
        test::Reset();
        ASSERT_EQ(CreateEngineThroughCom(&engine), win32::S_OK);
        ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), win32::S_OK);
        ASSERT_EQ(engine->CreateMasteringVoice(&mastering), win32::S_OK);
    }
    void TearDown() override
    {
        for (IXAudio2SourceVoice* v : voices)
            v->DestroyVoice();
        mastering->DestroyVoice();
        engine->Release();
        EXPECT_EQ(test::LiveVoices(), 0);
        test::Reset();
        win32::CoUninitialize();
    }

    // Keeps every voice it creates so TearDown destroys it; a refused format returns nullptr and
    // nothing is kept.
    IXAudio2SourceVoice* Voice(const Format& format)
    {
        IXAudio2SourceVoice* v = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&v, format.get()), win32::S_OK);
        if (v)
            voices.push_back(v);
        return v;
    }

    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* mastering = nullptr;
    std::vector<IXAudio2SourceVoice*> voices;
};

TEST_F(XAudio2VoiceTest, FormatsAreCheckedAsDocumented)
{
    struct Case
    {
        const char* what;
        Format format;
        bool accepted;
    };
    // Rejected PCM cases break one rule each: an unsupported depth, 0 or 65 channels, a rate
    // outside 1000..200000, or a block size or byte rate that differs from channels and bits;
    // adaptive cases need the exact block size, an even number of samples per block, one or two
    // channels, 4 bits and the tail.
    const Case cases[] = {
        {"16-bit mono", Pcm(1, 16), true},
        {"8-bit stereo", Pcm(2, 8), true},
        {"24-bit six channels", Pcm(6, 24), true},
        {"float stereo", Float(2), true},
        {"12-bit", Pcm(1, 12), false},
        {"16-bit float", With(Float(1), [](WAVEFORMATEX& w) { w.wBitsPerSample = 16; }), false},
        {"no channel", Pcm(0, 16), false},
        {"65 channels", Pcm(65, 16), false},
        {"rate below 1,000", Pcm(1, 16, 999), false},
        {"rate above 200,000", Pcm(1, 16, 200001), false},
        {"block align off", With(Pcm(2, 16), [](WAVEFORMATEX& w) { w.nBlockAlign = 2; }), false},
        {"average rate off", With(Pcm(1, 16), [](WAVEFORMATEX& w) { ++w.nAvgBytesPerSec; }), false},
        {"adaptive mono, 64 per block in 38 bytes", Adpcm(1, 64), true},
        {"adaptive stereo, 500 per block in 512 bytes", Adpcm(2, 500), true},
        {"adaptive block one byte long", Adpcm(1, 64, 39), false},
        {"adaptive block one byte short", Adpcm(2, 500, 511), false},
        {"adaptive mono, odd samples per block", Adpcm(1, 65, 38), false},
        {"adaptive, one sample per block", Adpcm(1, 1, 7), false},
        {"adaptive, three channels", Adpcm(3, 64), false},
        {"adaptive without its tail", With(Adpcm(1, 64), [](WAVEFORMATEX& w) { w.cbSize = 0; }),
         false},
        {"adaptive at 8 bits", With(Adpcm(1, 64), [](WAVEFORMATEX& w) { w.wBitsPerSample = 8; }),
         false},
        {"XMA2", With(Pcm(2, 16), [](WAVEFORMATEX& w) { w.wFormatTag = WAVE_FORMAT_XMA2; }), false},
        {"WMA", With(Pcm(2, 16), [](WAVEFORMATEX& w) { w.wFormatTag = WAVE_FORMAT_WMAUDIO2; }),
         false},
    };
    // A rejected format must also leave the pointer null; each accepted voice is destroyed at
    // once, so no source voice survives the loop.
    for (const Case& c : cases)
    {
        IXAudio2SourceVoice* v = nullptr;
        const HRESULT result = engine->CreateSourceVoice(&v, c.format.get());
        EXPECT_EQ(result, c.accepted ? win32::S_OK : XAUDIO2_E_INVALID_CALL) << c.what;
        EXPECT_EQ(v != nullptr, c.accepted) << c.what;
        if (v)
            v->DestroyVoice();
    }
    EXPECT_EQ(test::LiveSourceVoices(), 0);
}

TEST_F(XAudio2VoiceTest, BufferRegionsAreCheckedAsDocumented)
{
    static uint8_t bytes[1024];
    const Format mono16 = Pcm(1, 16);   // 100 frames in 200 bytes
    const Format stereo16 = Pcm(2, 16); // 4 bytes a frame
    const Format adpcm = Adpcm(1, 64);  // 3 blocks of 38 bytes: 192 frames
    struct Case
    {
        const char* what;
        const Format* format;
        XAUDIO2_BUFFER buffer;
        bool accepted;
    };
    auto B = [](uint32_t audioBytes, uint32_t playBegin = 0, uint32_t playLength = 0,
                uint32_t loopBegin = 0, uint32_t loopLength = 0, uint32_t loopCount = 0)
    {
        XAUDIO2_BUFFER b;
        b.AudioBytes = audioBytes;
        b.pAudioData = bytes;
        b.PlayBegin = playBegin;
        b.PlayLength = playLength;
        b.LoopBegin = loopBegin;
        b.LoopLength = loopLength;
        b.LoopCount = loopCount;
        return b;
    };
    XAUDIO2_BUFFER noData = B(200);
    noData.pAudioData = nullptr;
    // For mono16 the buffer holds 100 frames, so a play or loop position of 100 already lies past
    // the end; 10 plus 0xFFFFFFF8 wraps to 2 in 32 bits and must still be refused; with play
    // region 20..50, a loop ending at 51 or at 20 is refused, one ending at 21 is kept; loop
    // counts run up to 254 plus the infinite value; adaptive positions and lengths must fall on
    // 64-frame block edges inside the 192 frames.
    const Case cases[] = {
        {"whole buffer", &mono16, B(200), true},
        {"no data", &mono16, noData, false},
        {"zero bytes", &mono16, B(0), false},
        {"half a frame", &mono16, B(201), false},
        {"half a stereo frame", &stereo16, B(202), false},
        {"last frame only", &mono16, B(200, 99), true},
        {"play begins at the end", &mono16, B(200, 100), false},
        {"play region to the end", &mono16, B(200, 50, 50), true},
        {"play region one past the end", &mono16, B(200, 50, 51), false},
        {"play length wraps", &mono16, B(200, 10, 0xFFFFFFF8u), false},
        {"loop begin without loop count", &mono16, B(200, 0, 0, 5), false},
        {"loop length without loop count", &mono16, B(200, 0, 0, 0, 5), false},
        {"loop inside", &mono16, B(200, 0, 0, 10, 20, 1), true},
        {"loop count 254", &mono16, B(200, 0, 0, 10, 20, 254), true},
        {"loop forever", &mono16, B(200, 0, 0, 10, 20, XAUDIO2_LOOP_INFINITE), true},
        {"loop count 256", &mono16, B(200, 0, 0, 10, 20, 256), false},
        {"zero loop length loops to the play end", &mono16, B(200, 0, 0, 10, 0, 2), true},
        {"loop begins at the play end", &mono16, B(200, 20, 30, 50, 0, 1), false},
        {"loop ends past the play end", &mono16, B(200, 20, 30, 40, 11, 1), false},
        {"loop ends at the play begin", &mono16, B(200, 20, 30, 0, 20, 1), false},
        {"loop from before the play begin", &mono16, B(200, 20, 30, 0, 21, 1), true},
        {"loop begins past the buffer", &mono16, B(200, 0, 0, 100, 0, 1), false},
        {"adaptive whole blocks", &adpcm, B(114), true},
        {"adaptive part of a block", &adpcm, B(100), false},
        {"adaptive play from the second block", &adpcm, B(114, 64), true},
        {"adaptive play from inside a block", &adpcm, B(114, 32), false},
        {"adaptive play one block", &adpcm, B(114, 0, 64), true},
        {"adaptive play length inside a block", &adpcm, B(114, 0, 100), false},
        {"adaptive play begins at the end", &adpcm, B(114, 192), false},
        {"adaptive loop over a block", &adpcm, B(114, 0, 0, 64, 64, 1), true},
        {"adaptive loop length inside a block", &adpcm, B(114, 0, 0, 64, 30, 1), false},
    };
    // A fresh voice for every case, so its queue count shows only this case: 1 if accepted, 0 if
    // not.
    for (const Case& c : cases)
    {
        IXAudio2SourceVoice* v = Voice(*c.format);
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->SubmitSourceBuffer(&c.buffer),
                  c.accepted ? win32::S_OK : XAUDIO2_E_INVALID_CALL)
            << c.what;
        XAUDIO2_VOICE_STATE state{};
        v->GetState(&state);
        EXPECT_EQ(state.BuffersQueued, c.accepted ? 1u : 0u) << c.what;
    }
}

TEST_F(XAudio2VoiceTest, SixtyFourBuffersQueueAndPlayedOnesMakeRoom)
{
    static uint8_t bytes[8] = {};
    // At 8192 Hz, 1/1024 s is exactly 8 frames, two 4-frame buffers.
    IXAudio2SourceVoice* v = Voice(Pcm(1, 16, 8192));
    XAUDIO2_BUFFER b;
    b.AudioBytes = 8; // four frames
    b.pAudioData = bytes;
    for (UINT32 i = 0; i < XAUDIO2_MAX_QUEUED_BUFFERS; ++i)
        ASSERT_EQ(v->SubmitSourceBuffer(&b), win32::S_OK) << i;
    // The queue is full, so one more buffer is refused until played ones leave it.
    EXPECT_EQ(v->SubmitSourceBuffer(&b), XAUDIO2_E_INVALID_CALL);
    ASSERT_EQ(v->Start(), win32::S_OK);
    test::Advance(1.0 / 1024.0); // eight frames: two buffers
    XAUDIO2_VOICE_STATE state{};
    v->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 62u);
    EXPECT_EQ(v->SubmitSourceBuffer(&b), win32::S_OK);
    // 64 buffers before the refusal and 1 after it give 65 accepted; the refused submit is not
    // counted.
    EXPECT_EQ(test::LastVoice()->buffersSubmitted, 65u);
}

TEST_F(XAudio2VoiceTest, ALoopOfZeroLengthRunsToThePlayEnd)
{
    uint8_t bytes[40];
    // Each sample holds its frame index, so the tap shows the order frames were played.
    for (int i = 0; i < 20; ++i)
        crt::WriteLe16(bytes + i * 2, uint16_t(i));
    IXAudio2SourceVoice* v = Voice(Pcm(1, 16));
    XAUDIO2_BUFFER b;
    b.AudioBytes = sizeof(bytes);
    b.pAudioData = bytes;
    b.PlayBegin = 2;
    b.LoopBegin = 10;
    b.LoopCount = 2;
    ASSERT_EQ(v->SubmitSourceBuffer(&b), win32::S_OK);
    ASSERT_EQ(v->Start(), win32::S_OK);
    test::Advance(1.0);
    // 2..19, then 10..19 twice, then the buffer ends.
    std::vector<uint16_t> want;
    for (int i = 2; i < 20; ++i)
        want.push_back(uint16_t(i));
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 10; i < 20; ++i)
            want.push_back(uint16_t(i));
    const auto record = test::LastVoice();
    // 18 frames to the end, then 10 frames twice, make 38 frames, 76 tap bytes, and the buffer
    // ends only once.
    ASSERT_EQ(record->tap.size(), want.size() * 2);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(crt::ReadLe16(record->tap.data() + i * 2), want[i]) << i;
    EXPECT_EQ(record->buffersEnded, 1u);
    EXPECT_EQ(record->framesPlayed, want.size());
}

TEST_F(XAudio2VoiceTest, AnAdaptiveVoicePlaysFramesAndTapsWholeBlocks)
{
    std::vector<uint8_t> bytes(3 * 38);
    // Each byte holds its index, so the tap's bytes show which blocks were copied.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    IXAudio2SourceVoice* v = Voice(Adpcm(1, 64));
    XAUDIO2_BUFFER b;
    b.AudioBytes = uint32_t(bytes.size());
    b.pAudioData = bytes.data();
    // Playing starts at frame 64, the second block: 100 frames cover that block and part of the
    // third.
    b.PlayBegin = 64;
    ASSERT_EQ(v->SubmitSourceBuffer(&b), win32::S_OK);
    ASSERT_EQ(v->Start(), win32::S_OK);
    test::Advance(100.0 / 8000.0); // 100 frames: one block and part of the next
    auto record = test::LastVoice();
    EXPECT_NEAR(double(record->framesPlayed), 100.0, 1.0);
    // Only whole, finished blocks reach the tap: after 100 frames it holds the second block, bytes
    // 38..75.
    ASSERT_EQ(record->tap.size(), 38u);
    EXPECT_EQ(std::memcmp(record->tap.data(), bytes.data() + 38, 38), 0);
    test::Advance(1.0);
    // The play region runs from 64 to the 192-frame end, 128 frames, and the tap then holds the
    // second and third blocks.
    EXPECT_EQ(record->framesPlayed, 128u);
    ASSERT_EQ(record->tap.size(), 76u);
    EXPECT_EQ(std::memcmp(record->tap.data(), bytes.data() + 38, 76), 0);
    EXPECT_EQ(record->buffersEnded, 1u);
}

} // namespace
