/*
 * Tests the Ogg Vorbis and wave readers. Each test builds a file, writes it into the test folder
 * with Put, opens it by name, on a handle or as an archive entry, and drains it through Read in
 * byte pieces. The output is checked against a reference decode, an external decoder or the bytes
 * that were built. Two helpers support this. ReadAll turns a reader's output into 16-bit samples
 * and can stop after a frame count, so that looped reads end. DecodeBoundaries walks the Vorbis
 * packets to find where each decoded block starts, which the loop test needs to predict where a
 * restart lands. The remaining tests pin loop and buffer-size tags, degenerate and corrupt files,
 * and the exact fatal messages.
 */
#include "Src/VeylithLite/vyAudioFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vySample.h"
#include "sdk/crt/byte_order.h"
#include "tests/Src/VeylithLite/AudioTestUtil.h"
#include "tests/Src/VeylithLite/FatalText.h"

using vytest::Bytes;

namespace
{

// Reads pieces of `piece` bytes until Read returns 0, or, when limitFrames is nonzero, until at
// least limitFrames frames have arrived. The last piece can overshoot, so the result is trimmed to
// exactly limitFrames * channels samples. With limitFrames 0 a looping reader never returns 0 and
// this never ends. An odd trailing byte in a piece is dropped.
std::vector<int16_t> ReadAll(vyAudioFile& file, uint32_t piece = 4096, size_t limitFrames = 0)
{
    std::vector<int16_t> out;
    std::vector<uint8_t> buffer(piece);
    // Taken once before reading; it only turns the frame limit into a sample count.
    const uint32_t channels = file.Format().nChannels;
    for (;;)
    {
        const uint32_t got = file.Read(buffer.data(), piece);
        for (uint32_t i = 0; i + 1 < got; i += 2)
            out.push_back(int16_t(crt::ReadLe16(buffer.data() + i)));
        // Checked after the piece is unpacked so its samples count toward the limit; for a looping
        // reader this limit is the only way out.
        if (got == 0 || (limitFrames && out.size() >= limitFrames * channels))
            break;
    }
    if (limitFrames && out.size() > limitFrames * channels)
        out.resize(limitFrames * channels);
    return out;
}

// Frames each audio packet adds to the decode: 0 for the first, then a
// quarter of the previous block plus a quarter of this one.  Returns the
// cumulative block boundaries (0 first).
std::vector<uint32_t> DecodeBoundaries(const Bytes& ogg)
{
    ogg_sync_state sync;
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    ogg_sync_init(&sync);
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // The whole file goes into the sync buffer in one write, so pageout can return every page
    // without any further input.
    char* into = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(into, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    ogg_page page;
    ogg_packet packet;
    bool started = false;
    int headers = 0;
    long previous = -1;
    std::vector<uint32_t> bounds{0};
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        // Only the first page's serial number binds the stream state, so one logical stream is
        // assumed.
        if (!started)
        {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) == 1)
        {
            // The first three packets are the Vorbis headers; the setup header must be read before
            // vorbis_packet_blocksize can tell the block sizes.
            if (headers < 3)
            {
                vorbis_synthesis_headerin(&info, &comment, &packet);
                ++headers;
                continue;
            }
            const long size = vorbis_packet_blocksize(&info, &packet);
            if (previous >= 0)
                bounds.push_back(bounds.back() + uint32_t(previous / 4 + size / 4));
            previous = size;
        }
    }
    // The stream state exists only if at least one page was found, so clearing it is guarded.
    if (started)
        ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
    return bounds;
}

// Gives the Ogg tests the fixture's folder, Put, fs and MountArchive.
class OggReaderTest : public AudioFolderTest
{
};

// For one, two and six channels: the reader reports 16-bit PCM (tag 1) at 22050 Hz with two bytes
// per channel per frame, and its samples match the reference decoder exactly.
TEST_F(OggReaderTest, DecodeMatchesTheReferenceDecoderBitForBit)
{
    for (int channels : {1, 2, 6})
    {
        vytest::OggTone tone;
        tone.channels = channels;
        tone.frames = 30000;
        const Bytes ogg = vytest::MakeOgg(tone);
        const std::string name = Put("tone" + std::to_string(channels) + ".ogg", ogg);

        vyOggFile file;
        file.Open(name.c_str());
        EXPECT_EQ(file.Format().wFormatTag, 1);
        EXPECT_EQ(file.Format().nChannels, channels);
        EXPECT_EQ(file.Format().nSamplesPerSec, 22050u);
        EXPECT_EQ(file.Format().nBlockAlign, channels * 2);
        EXPECT_EQ(file.Format().nAvgBytesPerSec, 22050u * channels * 2);
        // 4,096 bytes is no multiple of a six-channel frame: reads still end.
        const std::vector<int16_t> ours = ReadAll(file);
        const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
        ASSERT_FALSE(ref.empty());
        // Only the shared prefix is compared, because our output may run longer.
        const size_t common = std::min(ours.size(), ref.size());
        for (size_t i = 0; i < common; ++i)
            ASSERT_EQ(ours[i], ref[i]) << "sample " << i << " of " << channels << " channels";
        // The reference trims the last page to its granule; ours does not.
        const int longBlock = vytest::VorbisBlockSizes(ogg).second;
        EXPECT_GE(ours.size(), ref.size());
        // The extra tail is at most one long block per channel; e.g. 2048 frames × 6 = 12,288
        // samples.
        EXPECT_LE(ours.size() - ref.size(), size_t(longBlock) * channels);
        // Reads always end on whole frames, even with 12-byte six-channel frames inside 4096-byte
        // pieces.
        EXPECT_EQ(ours.size() % channels, 0u);
    }
}

TEST_F(OggReaderTest, CommandLineDecoderAgreesWithinTwoSteps)
{
    // The test is skipped when oggdec is not installed; its output is read as a wave file with a
    // 44-byte header.
    if (std::system("command -v oggdec >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "oggdec is not installed";
    vytest::OggTone tone;
    tone.channels = 2;
    const Bytes ogg = vytest::MakeOgg(tone);
    Put("cli.ogg", ogg);
    const std::string wav = folder + "/cli.wav";
    const std::string command =
        "oggdec -Q -o '" + wav + "' '" + folder + "/cli.ogg' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes decoded = vytest::ReadFile(wav);
    ASSERT_GT(decoded.size(), 44u);

    vyOggFile file;
    file.Open("cli.ogg");
    const std::vector<int16_t> ours = ReadAll(file);
    // Counts the 16-bit samples after a 44-byte header.
    const size_t theirs = (decoded.size() - 44) / 2;
    const size_t common = std::min(ours.size(), theirs);
    // Requires enough overlap for the comparison to mean something; each sample may differ by at
    // most two steps.
    ASSERT_GT(common, 40000u);
    for (size_t i = 0; i < common; ++i)
        ASSERT_NEAR(ours[i], int16_t(crt::ReadLe16(decoded.data() + 44 + i * 2)), 2) << i;
}

TEST_F(OggReaderTest, LoopDefsRestartOnTheBlockBoundaryBeforeTheLoopStart)
{
    vytest::OggTone tone;
    tone.frames = 60000;
    // The loop runs from frame 1000 to frame 50000. The tone is mono, so frames and samples
    // coincide here.
    tone.comments = {{"LOOPDEFS", "1000,50000"}};
    const Bytes ogg = vytest::MakeOgg(tone);
    Put("loop.ogg", ogg);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);
    const std::vector<uint32_t> bounds = DecodeBoundaries(ogg);
    // The first block that does not fit entirely before frame 1000.
    uint32_t restart = 0;
    // restart is the start of the first block whose end reaches frame 1000. For example, with
    // boundaries 0, 576, 1600, the restart is 576.
    for (size_t j = 0; j + 1 < bounds.size(); ++j)
    {
        if (bounds[j + 1] >= 1000)
        {
            restart = bounds[j];
            break;
        }
    }
    // These checks ensure the block search really landed strictly inside the stream before the
    // loop start.
    ASSERT_GT(restart, 0u);
    ASSERT_LT(restart, 1000u);

    vyOggFile file;
    file.Open("loop.ogg");
    EXPECT_EQ(file.loopStart, 1000);
    EXPECT_EQ(file.loopEnd, 50000);
    file.loop = true;
    // Reads of an odd size cross the loop end in the middle of a piece.
    const std::vector<int16_t> out = ReadAll(file, 3000, 50000 + 20000);
    ASSERT_EQ(out.size(), 70000u);
    for (size_t i = 0; i < 50000; ++i)
        ASSERT_EQ(out[i], ref[i]) << i;
    for (size_t i = 0; i < 20000; ++i)
        ASSERT_EQ(out[50000 + i], ref[restart + i]) << i;
}

// Without LOOPDEFS, a looping reader wraps at the end of the stream to the first frame. Reading
// twice the length plus 100 crosses the wrap twice.
TEST_F(OggReaderTest, LoopWithoutLoopDefsRestartsFromTheFirstFrame)
{
    vytest::OggTone tone;
    tone.frames = 8000;
    const Bytes ogg = vytest::MakeOgg(tone);
    Put("plain.ogg", ogg);
    vyOggFile once;
    once.Open("plain.ogg");
    const std::vector<int16_t> single = ReadAll(once);
    ASSERT_FALSE(single.empty());

    vyOggFile looped;
    looped.Open("plain.ogg");
    looped.loop = true;
    const std::vector<int16_t> twice = ReadAll(looped, 4096, single.size() * 2 + 100);
    for (size_t i = 0; i < twice.size(); ++i)
        ASSERT_EQ(twice[i], single[i % single.size()]) << i;
}

// Each row gives LOOPDEFS and BUFFERSIZE tags with the loop points and decoded size expected. Only
// the first row is accepted. The other rows cover an empty range, a reversed range, text, a
// negative start, and a negative, tiny, overflowing or maximal buffer size, and each leaves loops
// at -1 and DecodedSize at 0.
TEST_F(OggReaderTest, TagsOutOfOrderOrAbsurdAreIgnored)
{
    struct Case
    {
        const char* loopDefs;
        const char* bufferSize;
        int32_t start, end;
        uint32_t decoded;
    };
    for (const Case& c : {Case{"10,20", "4000", 10, 20, 4000}, Case{"50,50", "-8", -1, -1, 0},
                          Case{"90,20", "3", -1, -1, 0}, Case{"x", "999999999999", -1, -1, 0},
                          Case{"-5,20", "2147483647", -1, -1, 0}})
    {
        vytest::OggTone tone;
        tone.frames = 2000;
        tone.comments = {{"LOOPDEFS", c.loopDefs}, {"BUFFERSIZE", c.bufferSize}};
        Put("tags.ogg", vytest::MakeOgg(tone));
        vyOggFile file;
        file.Open("tags.ogg");
        EXPECT_EQ(file.loopStart, c.start) << c.loopDefs;
        EXPECT_EQ(file.loopEnd, c.end) << c.loopDefs;
        EXPECT_EQ(file.DecodedSize(), c.decoded) << c.bufferSize;
    }
}

// A file with no frames, read with loop set, must return 0 rather than spin on endless wraps.
TEST_F(OggReaderTest, EmptyAndDegenerateFilesEndTheirReads)
{
    vytest::OggTone tone;
    tone.frames = 0;
    Put("empty.ogg", vytest::MakeOgg(tone));
    vyOggFile file;
    file.Open("empty.ogg");
    file.loop = true;
    uint8_t buffer[4096];
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
    // Less than a frame wanted.
    tone.frames = 4000;
    tone.channels = 2;
    Put("small.ogg", vytest::MakeOgg(tone));
    vyOggFile small;
    small.Open("small.ogg");
    // A 16-bit stereo frame is 4 bytes. A 3-byte request returns nothing, and 4095 bytes rounds
    // down to 1023 frames, which is 4092 bytes.
    EXPECT_EQ(small.Read(buffer, 3), 0u);
    EXPECT_EQ(small.Read(buffer, 4095), 4092u);
    // A loop end the decode never reaches is met at the end of the stream.
    tone.comments = {{"LOOPDEFS", "100,900000"}};
    Put("far.ogg", vytest::MakeOgg(tone));
    vyOggFile far;
    far.Open("far.ogg");
    far.loop = true;
    // The loop end lies beyond the 4000 decoded frames, so each pass wraps at the end of the
    // stream. Reaching 20,000 frames takes five passes, giving 40,000 stereo samples.
    EXPECT_EQ(ReadAll(far, 4096, 20000).size(), 40000u);
}

TEST_F(OggReaderTest, CorruptFilesAreFatal)
{
    vytest::OggTone tone;
    const Bytes ogg = vytest::MakeOgg(tone);
    // 5000 bytes of filler contain no Ogg page. The 60-byte cut ends before the headers are
    // complete. Each case has its own fatal message.
    Put("junk.ogg", Bytes(5000, 0x55));
    Put("cut.ogg", Bytes(ogg.begin(), ogg.begin() + 60));
    vyOggFile a;
    EXPECT_EQ(FatalText([&] { a.Open("junk.ogg"); }), "ogg_sync_pageout failed");
    vyOggFile b;
    EXPECT_EQ(FatalText([&] { b.Open("cut.ogg"); }), "Vorbis eof");
}

TEST_F(OggReaderTest, OpensOnAHandleThroughADuplicateAndArchiveEntriesByName)
{
    vytest::OggTone tone;
    tone.frames = 5000;
    const Bytes ogg = vytest::MakeOgg(tone);
    const std::vector<int16_t> ref = vytest::ReferenceDecode(ogg);

    vyFileHandleMem memory;
    memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
    memory.flags = VY_FILE_READ;
    // The caller's handle is left at offset 17. Decoding still starts at byte 0, since the output
    // equals the reference, and the caller's position is not moved.
    memory.Seek(17, VY_SEEK_SET);
    vyOggFile onHandle;
    onHandle.OpenHandle(&memory);
    EXPECT_EQ(memory.Tell(), 17); // the caller's position stays
    const std::vector<int16_t> fromHandle = ReadAll(onHandle);
    ASSERT_GE(fromHandle.size(), ref.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), fromHandle.begin()));

    vytest::BraWriter archive;
    // The same file is stored raw and deflated in one archive, and both entries must decode to
    // exactly the samples read from the handle.
    archive.AddStored("stored.ogg", ogg).AddDeflate("deflated.ogg", ogg);
    MountArchive("sounds.bra", archive.Build());
    for (const char* name : {"stored.ogg", "deflated.ogg"})
    {
        vyOggFile file;
        file.Open(name);
        const std::vector<int16_t> out = ReadAll(file);
        EXPECT_EQ(out, fromHandle) << name;
    }
    // Archive handles cannot duplicate: opening on one stops clearly.
    vyFileHandle* entry = fs->Open("deflated.ogg", VY_FILE_READ | VY_FILE_BINARY);
    ASSERT_NE(entry, nullptr);
    vyOggFile onEntry;
    EXPECT_NE(FatalText([&] { onEntry.OpenHandle(entry); }).find("cannot be duplicated"),
              std::string::npos);
    fs->Close(entry);
}

// ------------------------------------------------------------ wave

class WavReaderTest : public AudioFolderTest
{
};

// sox writes a stereo 11025 Hz 16-bit wave file and a raw copy of the same samples. A read asking
// 100 bytes more than exist returns exactly the raw size, with identical bytes.
TEST_F(WavReaderTest, SoxFileReadsItsSamples)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::string wav = folder + "/sox.wav";
    const std::string raw = folder + "/sox.raw";
    ASSERT_EQ(std::system(("sox -n -r 11025 -c 2 -b 16 '" + wav +
                           "' synth 0.3 sine 300 sine 500 >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox '" + wav + "' -t raw '" + raw + "' >/dev/null 2>&1").c_str()), 0);
    vyWavFile file;
    file.Open("sox.wav");
    EXPECT_EQ(file.Format().nChannels, 2);
    EXPECT_EQ(file.Format().nSamplesPerSec, 11025u);
    const Bytes expected = vytest::ReadFile(raw);
    Bytes got(expected.size() + 100);
    EXPECT_EQ(file.Read(got.data(), uint32_t(got.size())), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
}

TEST_F(WavReaderTest, WalksOddChunksAndReadsInclusiveLoops)
{
    // 100 mono ramp frames, which is 200 bytes of data.
    const Bytes pcm = vytest::RampPcm(1, 100);
    // Odd chunks after the data are padded; an odd sampler chunk is not.
    const Bytes wav = vytest::WavBuilder()
                          .Format(1, 16, 8000)
                          .Chunk("LIST", Bytes(3, 'x'))
                          .Data(pcm)
                          .Chunk("junk", Bytes(5, 1))
                          .Sampler(10, 40, 61)
                          .Chunk("cue ", Bytes(1, 2))
                          .Build();
    Put("odd.wav", wav);
    vyWavFile file;
    file.Open("odd.wav");
    // The odd LIST chunk before the data and the chunks after it do not disturb the data size or
    // the sampler loop of 10 to 40.
    EXPECT_EQ(file.DecodedSize(), 200u);
    EXPECT_EQ(file.loopStart, 10);
    EXPECT_EQ(file.loopEnd, 40);
    Bytes out(300);
    // Without loop set, the read stops at the end of the data.
    EXPECT_EQ(file.Read(out.data(), 300), 200u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    // Wrapping: the data again from its start.
    file.loop = true;
    file.Rewind();
    // With loop set, the 300-byte read is 200 bytes and then 100 bytes taken again from the start
    // of the data, not from the loop start.
    EXPECT_EQ(file.Read(out.data(), 300), 300u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 100, out.begin() + 200));
}

TEST_F(WavReaderTest, HeaderSizesAndShortChunks)
{
    // A format chunk larger than the header keeps 52 bytes and skips the rest.
    Put("wide.wav",
        vytest::WavBuilder().Format(2, 16, 8000, 80).Data(vytest::RampPcm(2, 10)).Build());
    vyWavFile wide;
    wide.Open("wide.wav");
    EXPECT_EQ(wide.Format().nChannels, 2);
    // Two channels of 10 ramp frames is 40 bytes, found after skipping the rest of the 80-byte
    // format chunk.
    EXPECT_EQ(wide.DecodedSize(), 40u);

    // A 257-byte format chunk is refused outright.
    Put("big.wav", vytest::WavBuilder().Format(1, 16, 8000, 257).Build());
    vyWavFile big;
    EXPECT_EQ(FatalText([&] { big.Open("big.wav"); }), "vySample::Load - Bad header format");

    // A sampler chunk too short for its first loop gives no loop points.
    Put("short.wav",
        vytest::WavBuilder().Format(1, 16, 8000).Data(Bytes(8)).Sampler(3, 5, 48).Build());
    vyWavFile shortSmpl;
    shortSmpl.Open("short.wav");
    EXPECT_EQ(shortSmpl.loopStart, -1);

    // A RIFF size past the file's end: the walk ends at the end of the file;
    // a data chunk claiming more than the file holds reads what is there.
    Bytes cut = vytest::WavBuilder().Format(1, 16, 8000).Data(Bytes(400, 7)).Build(100000);
    cut.resize(cut.size() - 100);
    Put("cut.wav", cut);
    vyWavFile truncated;
    truncated.Open("cut.wav");
    EXPECT_EQ(truncated.DecodedSize(), 300u);

    // A RIFF size smaller than its chunks.
    Put("lying.wav", vytest::WavBuilder().Format(1, 16, 8000).Data(Bytes(40)).Build(30));
    vyWavFile lying;
    EXPECT_EQ(FatalText([&] { lying.Open("lying.wav"); }), "vySample::Load, possible corrupt");

    // A header followed only by "WAVEjunk" has no format chunk and fails with this message.
    Bytes noFmt = vytest::WavBuilder().Build(8);
    const char wave[] = "WAVEjunk";
    noFmt.insert(noFmt.end(), wave, wave + 8);
    Put("nofmt.wav", noFmt);
    vyWavFile missing;
    EXPECT_EQ(FatalText([&] { missing.Open("nofmt.wav"); }),
              "Unable to load 'WAVEfmt ' chunk corrupt");
}

// A file too short for the RIFF tag and size is refused on every path, not
// read as a wave of no format.
TEST_F(WavReaderTest, AHeaderShorterThanEightBytesIsRefused)
{
    // Lengths 4 and 7 are both shorter than the 8-byte RIFF tag and size. Opening by name, opening
    // on a handle, and vySample::LoadFromHandle must all fail the same way.
    for (size_t length : {4u, 7u})
    {
        Bytes cut = vytest::WavBuilder().Format(1, 16, 8000).Build();
        cut.resize(length);
        Put("cut.wav", cut);
        vyWavFile byName;
        EXPECT_EQ(FatalText([&] { byName.Open("cut.wav"); }), "vySample::Load, possible corrupt")
            << length;

        vyFileHandleMem memory;
        memory.AttachBytes(cut.data(), uint32_t(cut.size()), nullptr);
        vyWavFile onHandle;
        EXPECT_EQ(FatalText([&] { onHandle.OpenHandle(&memory); }),
                  "vySample::Load, possible corrupt")
            << length;
        vySample sample;
        EXPECT_EQ(FatalText([&] { sample.LoadFromHandle(&memory); }),
                  "vySample::Load, possible corrupt")
            << length;
    }
}

// A looped read of a zero-length data chunk returns 0 instead of wrapping forever.
TEST_F(WavReaderTest, LoopedReadOfAnEmptyDataChunkReturns)
{
    Put("empty.wav", vytest::WavBuilder().Format(1, 16, 8000).Data({}).Build());
    vyWavFile file;
    file.Open("empty.wav");
    file.loop = true;
    uint8_t buffer[64];
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
}

} // namespace
