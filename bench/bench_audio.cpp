// Sound costs: the Ogg reader against libvorbisfile's own decode of the same
// file, one 128 KB stream refill, and one frame of the sound code (handle
// service, channel update and the sound manager's update) with 32 samples,
// 5 streams and 100 idle ambience emitters.  The frame benchmark counts the
// allocations made inside the timed loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyAudioFile.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySnd.h"
#include "bench/CountingNew.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiNode.h"
#include "platform/CMilesDriver.h"
#include "platform/CSoundDataManager.h"
#include "platform/CTesSource.h"
#include "platform/SoundGameHooks.h"
#include "platform/SoundManager.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/xaudio2/xaudio2.h"
#include "tests/platform/SoundDbBuilders.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BraWriter.h"

namespace
{

// 441,000 stereo frames at 44,100 Hz is ten seconds. They are encoded once on the first call and
// shared by three benchmarks, so encoding is never timed.
const vytest::Bytes& TenSeconds()
{
    static const vytest::Bytes ogg = []
    {
        vytest::OggTone tone;
        tone.channels = 2;
        tone.rate = 44100;
        tone.frames = 441000;
        tone.quality = 0.4f;
        return vytest::MakeOgg(tone);
    }();
    return ogg;
}

void BM_OggReader(benchmark::State& state)
{
    const vytest::Bytes& ogg = TenSeconds();
    std::vector<uint8_t> buffer(4096);
    size_t bytes = 0;
    for (auto _ : state)
    {
        // Memory handle and reader are recreated every pass, so each iteration opens the stream
        // and decodes the whole file from the start.
        vyFileHandleMem memory;
        memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
        vyOggFile file;
        file.OpenHandle(&memory);
        // Reads until Read returns 0.
        while (uint32_t got = file.Read(buffer.data(), uint32_t(buffer.size())))
            bytes += got;
    }
    // Bytes add up over all iterations, so the reported rate covers the whole run.
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_OggReader)->Unit(benchmark::kMillisecond);

// Read cursor over the encoded bytes for the vorbisfile read callback.
struct Memory
{
    const vytest::Bytes* bytes;
    size_t at;
};
// fread-style callback: copies up to size * count bytes, fewer near the end, and returns whole
// items. With size 1, count 4096 and 100 bytes left, it returns 100. A size of 0 returns 0 instead
// of dividing by zero.
size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<Memory*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

void BM_OggVorbisfile(benchmark::State& state)
{
    const vytest::Bytes& ogg = TenSeconds();
    std::vector<char> buffer(4096);
    size_t bytes = 0;
    for (auto _ : state)
    {
        Memory m{&ogg, 0};
        OggVorbis_File file;
        // Only a read callback is given. With no seek callback vorbisfile treats the stream as
        // unseekable and reads it in order.
        ov_open_callbacks(&m, &file, nullptr, 0, {&ReadMemory, nullptr, nullptr, nullptr});
        int section = 0;
        long got;
        // Little-endian (0), 2-byte words, signed (1): 16-bit output, read until the call returns
        // 0 or an error.
        while ((got = ov_read(&file, buffer.data(), int(buffer.size()), 0, 2, 1, &section)) > 0)
            bytes += size_t(got);
        // Releases the decoder state of each pass.
        ov_clear(&file);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_OggVorbisfile)->Unit(benchmark::kMillisecond);

// Opened once outside the loop. file.loop is set so the stream keeps yielding data over many
// iterations instead of ending after ten seconds' worth.
void BM_Refill128K(benchmark::State& state)
{
    const vytest::Bytes& ogg = TenSeconds();
    vyFileHandleMem memory;
    memory.AttachBytes(ogg.data(), uint32_t(ogg.size()), nullptr);
    vyOggFile file;
    file.OpenHandle(&memory);
    file.loop = true;
    std::vector<uint8_t> half(131072);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.Read(half.data(), uint32_t(half.size())));
}
BENCHMARK(BM_Refill128K)->Unit(benchmark::kMicrosecond);

// Reports that a camera manager and a world clock exist, hands out the given node as the camera,
// and always returns clock band 1.
class Hooks : public CSoundGameHooks
{
public:
    bool HasCameraManager() override { return true; }
    NiAVObject* GetCurrentCamera() override { return camera; }
    bool HasWorldClock() override { return true; }
    int GetClockBand() override { return 1; }
    NiAVObject* camera = nullptr;
};

void BM_SoundFrame(benchmark::State& state)
{
    // The folder is mounted so that the stream files written into it below can be opened by plain
    // name.
    const std::string folder = vytest::MakeTempFolder("bench-sound");
    vyFileSystem& fs = *vyGetPlatform().fileSystem;
    fs.Mount(folder.c_str());
    win32::CoInitialize(nullptr);
    vyGetPlatform().frameDelta = 1.0f / 60.0f;
    vyAudioEngine::Get().Start();
    Hooks hooks;
    NiPointer<NiNode> camera = new NiNode;
    hooks.camera = camera;
    SetSoundGameHooks(&hooks);

    CSoundManager* m = CSoundManager::Create();
    m->Service()->OpenDriver(44100, 16, 2, 0);
    // Five database sections: section 0 holds the effect "se" with id 1, section 2 the ambience,
    // section 3 the five streams m0 to m4.
    std::vector<std::vector<SoundDbEntry>> sections(5);
    sections[0].push_back(Record("se", 1, SOUND_KIND_EFFECT));
    for (int i = 0; i < 5; ++i)
    {
        sections[3].push_back(Record(("m" + std::to_string(i)).c_str(), 10 + i, 3, 5, true));
        vytest::OggTone tone;
        tone.frames = 200000;
        vytest::WriteFile(folder + "/m" + std::to_string(i) + ".ogg", vytest::MakeOgg(tone));
    }
    SoundDbEntry amb = Record("amb", 50, SOUND_KIND_AMBIENCE);
    // The emitters below sit at x 1000 to 1099, far beyond this farDistance of 10, which keeps all
    // 100 of them idle.
    amb.farDistance = 10;
    amb.mask = 0xF;
    sections[2].push_back(amb);
    const vytest::Bytes db = BuildSoundDb(sections);
    m->Data()->ParseSoundDb(db.data(), uint32_t(db.size()));
    const vytest::Bytes wave =
        vytest::WavBuilder().Format(1, 16, 22050).Data(vytest::RampPcm(1, 22050 * 60)).Build();
    const vytest::Bytes sePack = BuildPack(1, {{"se", wave}});
    const vytest::Bytes mapPack = BuildPack(0, {{"amb", wave}});
    m->Data()->ParsePack(sePack.data(), uint32_t(sePack.size()));
    m->Data()->ParsePack(mapPack.data(), uint32_t(mapPack.size()));
    // Plays id 1 thirty-two times, the 32 samples counted in the frame.
    for (int i = 0; i < 32; ++i)
        m->PlaySe(1);
    std::vector<StreamHandle*> streams;
    for (int i = 0; i < 5; ++i)
    {
        streams.push_back(
            SndOpenStream(m->Service()->Driver(), ("m" + std::to_string(i) + ".ogg").c_str(), 0));
        SndStartStream(streams.back());
    }
    std::vector<NiPointer<NiNode>> nodes;
    for (int i = 0; i < 100; ++i)
    {
        nodes.push_back(new NiNode);
        nodes.back()->SetWorldTranslate(NiPoint3(1000.0f + float(i), 0, 0));
        // Every emitter takes the first ambience table entry and follows its own node.
        m->CreateEmitter(m->Data()->Table(SOUND_KIND_AMBIENCE).begin()->second, nodes.back());
    }
    m->ambienceOn = 1;
    // Warm up: streams open and the first refills land.
    for (int i = 0; i < 30; ++i)
    {
        // Advances the device by one 60 Hz frame, then spins until the stream worker is idle, so
        // each refill lands before the next service.
        xaudio2::test::Advance(1.0 / 60.0);
        while (!vyAudioEngine::Get().stream->IsIdle(nullptr))
            ;
        SndService();
        vyAudioEngine::Get().Update();
        m->Update();
    }
    long allocations = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Only the three calls are counted, so nothing done around the loop enters the figure.
        const long before = BenchAllocations();
        SndService();
        vyAudioEngine::Get().Update();
        m->Update();
        allocations += BenchAllocations() - before;
        ++frames;
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
    state.counters["channels"] = vyAudioEngine::Get().channels.ActiveCount();
    // Destroyed before the engine shuts down.
    CSoundManager::Destroy();
    // The streams were closed with the driver.
    vyAudioEngine::Get().Shutdown();
    SetSoundGameHooks(nullptr);
    fs.Unmount(folder.c_str());
    win32::CoUninitialize();
}
BENCHMARK(BM_SoundFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
