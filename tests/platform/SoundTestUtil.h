#pragma once
// The sound manager over a running audio engine (the XAudio2 stand-in on
// its test clock), a threaded loader over a temporary folder, and a
// recording stand-in for the game's sound hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySample.h"
#include "Src/VeylithLite/vySnd.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiNode.h"
#include "platform/CBgmPlayer.h"
#include "platform/CFileManager.h"
#include "platform/CMilesDriver.h"
#include "platform/CSoundDataManager.h"
#include "platform/CTesSource.h"
#include "platform/NiVeylithFile.h"
#include "platform/SoundGameHooks.h"
#include "platform/SoundManager.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/win32/win32_time.h"
#include "sdk/xaudio2/xaudio2.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BraWriter.h"

class FakeSoundHooks : public CSoundGameHooks
{
public:
    bool HasCameraManager() override { return cameraManager; }
    NiAVObject* GetCurrentCamera() override { return camera; }
    bool HasWorldMap() override { return worldMap; }
    NiAVObject* GetMapScene() override { return mapScene; }
    int GetMapMusicNumber() override { return mapMusic; }
    uint8_t GetRecordByte(uint32_t offset) override { return record[offset & 255]; }
    bool HasWorldClock() override { return worldClock; }
    int GetClockBand() override { return band; }
    int GetWorldMusicCode() override { return musicCode; }
    float GetFrameStep() override { return frameStep; }

    void SetTime(int hour, int minute)
    {
        record[172] = uint8_t(hour);
        record[173] = uint8_t(minute);
    }

    bool cameraManager = true;
    NiAVObject* camera = nullptr;
    bool worldMap = true;
    NiAVObject* mapScene = nullptr;
    int mapMusic = 1;
    uint8_t record[256] = {};
    bool worldClock = true;
    int band = 1;
    int musicCode = -1;
    float frameStep = 1.0f / 60.0f;
};

// A record for the database builder.
inline SoundDbEntry Record(const char* name, int id, int kind, int priority = 5,
                           bool streamed = false)
{
    SoundDbEntry e;
    std::memset(&e, 0, sizeof(e));
    std::strncpy(e.name, name, sizeof(e.name) - 1);
    e.id = uint16_t(id);
    e.kind = uint8_t(kind);
    e.priority = uint8_t(priority);
    e.streamed = streamed ? 1 : 0;
    e.loopCount = 1;
    return e;
}

// The five sections, each written at its record size.
inline vytest::Bytes BuildSoundDb(const std::vector<std::vector<SoundDbEntry>>& sections)
{
    vytest::Bytes out;
    for (size_t s = 0; s < 5; ++s)
    {
        const std::vector<SoundDbEntry> none;
        const auto& records = s < sections.size() ? sections[s] : none;
        const uint32_t count = uint32_t(records.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(count >> (8 * i)));
        for (const SoundDbEntry& e : records)
        {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
            out.insert(out.end(), bytes, bytes + CSoundDataManager::kSectionSizes[s]);
        }
    }
    return out;
}

inline vytest::Bytes BuildPack(uint32_t number,
                               const std::vector<std::pair<std::string, vytest::Bytes>>& entries)
{
    vytest::Bytes out;
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(number);
    u32(uint32_t(entries.size()));
    for (const auto& [name, data] : entries)
    {
        char padded[32] = {};
        std::strncpy(padded, name.c_str(), 31);
        out.insert(out.end(), padded, padded + 32);
        u32(uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

class SoundManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            vytest::MakeTempFolder(std::string("sound-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs().RemoveAllMounts();
        // Every test writes the same data names into a folder of its own.
        fs().DropUnusedCache();
        fs().Mount(folder.c_str());
        RegisterEngineFileHooks();
        win32::CoInitialize(nullptr);
        xaudio2::test::Reset();
        vyGetPlatform().frameDelta = kFrame;
        vyGetPlatform().window = nullptr;
        vyAudioEngine::Get().Start();
        SetSoundGameHooks(&hooks);
        std::srand(1);
    }
    void TearDown() override
    {
        CSoundManager::Destroy();
        vyAudioEngine::Get().Shutdown();
        CFileManager::Destroy();
        SetSoundGameHooks(nullptr);
        xaudio2::test::Reset();
        win32::CoUninitialize();
        fs().RemoveAllMounts();
        fs().DropUnusedCache();
    }

    static vyFileSystem& fs() { return *vyGetPlatform().fileSystem; }

    void Put(const std::string& name, const vytest::Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        vytest::WriteFile(path, bytes);
    }

    // A short wave (frames at 8 kHz) for packs.
    static vytest::Bytes Wave(int frames = 800)
    {
        return vytest::WavBuilder().Format(1, 16, 8000).Data(vytest::RampPcm(1, frames)).Build();
    }

    // Writes the database and packs, creates the manager and opens its driver.
    CSoundManager& Start(const std::vector<std::vector<SoundDbEntry>>& sections,
                         const std::vector<std::pair<std::string, vytest::Bytes>>& effects = {},
                         const std::vector<std::pair<std::string, vytest::Bytes>>& ambience = {},
                         const std::vector<std::pair<std::string, vytest::Bytes>>& voices = {})
    {
        Put("Common/Sound/soundDb.l", BuildSoundDb(sections));
        Put("Common/Sound/sePk.l", BuildPack(1, effects));
        Put("Common/Sound/mapPk.l", BuildPack(0, ambience));
        Put("US/Sound/charPk.l", BuildPack(2, voices));
        CFileManager* loader = CFileManager::Create();
        loader->Setup(1, "", 3, 0);
        CSoundManager* manager = CSoundManager::Create();
        EXPECT_TRUE(manager->InitDriver());
        return *manager;
    }

    // A stream file for a record name in a folder ("Common/", "US/").
    void PutStream(const std::string& folderName, const std::string& name, int frames = 20000)
    {
        vytest::OggTone tone;
        tone.frames = frames;
        Put(folderName + "Sound/Stream/MP3/" + name + ".ogg", vytest::MakeOgg(tone));
    }

    void WaitForAudio()
    {
        while (!vyAudioEngine::Get().stream->IsIdle(nullptr))
            win32::Sleep(1);
    }

    // One game frame.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            xaudio2::test::Advance(kFrame);
            WaitForAudio();
            SndService();
            vyAudioEngine::Get().Update();
            CSoundManager::GetInstance()->Update();
            if (CMilesDriver* service = CSoundManager::GetInstance()->Service())
                service->WaitForPass();
        }
    }

    static constexpr float kFrame = 1.0f / 60.0f;
    FakeSoundHooks hooks;
    std::string folder;
};
