/*
 * SoundManagerFixture gives each test its own temporary folder mounted in the file system, an
 * audio engine started on the xaudio2 test clock, and a FakeSoundHooks installed as the sound
 * hooks; TearDown undoes these. A test calls PutStream for its stream files, then Start, which
 * writes the database and three packs and creates the loader and the manager, then Frame to
 * advance time. FakeSoundHooks answers each query from a public field that tests set directly.
 */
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
#include "tests/platform/SoundDbBuilders.h"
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
    // Masks the offset to 8 bits, so any offset indexes the 256-byte record: offset 300 reads byte
    // 44.
    uint8_t GetRecordByte(uint32_t offset) override { return record[offset & 255]; }
    bool HasWorldClock() override { return worldClock; }
    int GetClockBand() override { return band; }
    int GetWorldMusicCode() override { return musicCode; }
    float GetFrameStep() override { return frameStep; }

    // The hour goes in byte 172 and the minute in byte 173.
    void SetTime(int hour, int minute)
    {
        record[172] = uint8_t(hour);
        record[173] = uint8_t(minute);
    }

    // By default the camera manager, world map and world clock are present, with band 1, map music
    // 1, music code -1 and a 1/60 frame step.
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
        // Initialises COM before the engine starts; TearDown uninitialises it.
        win32::CoInitialize(nullptr);
        xaudio2::test::Reset();
        // Sets the platform's frame delta to the fixture's kFrame.
        vyGetPlatform().frameDelta = kFrame;
        vyGetPlatform().window = nullptr;
        vyAudioEngine::Get().Start();
        SetSoundGameHooks(&hooks);
        // A fixed seed, so random choices in the manager repeat from run to run.
        std::srand(1);
    }
    void TearDown() override
    {
        // Destroys the manager first, while the engine it plays through is still running, then the
        // loader and the hooks.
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
        // 800 frames at 8 kHz make a tenth of a second.
        return vytest::WavBuilder().Format(1, 16, 8000).Data(vytest::RampPcm(1, frames)).Build();
    }

    // Writes the database and packs, creates the manager and opens its driver.
    CSoundManager& Start(const std::vector<std::vector<SoundDbEntry>>& sections,
                         const std::vector<std::pair<std::string, vytest::Bytes>>& effects = {},
                         const std::vector<std::pair<std::string, vytest::Bytes>>& ambience = {},
                         const std::vector<std::pair<std::string, vytest::Bytes>>& voices = {})
    {
        Put("Common/Sound/soundDb.l", BuildSoundDb(sections));
        // The pack numbers are 1 for effects, 0 for ambience and 2 for voices, the voices pack
        // under US/.
        Put("Common/Sound/sePk.l", BuildPack(1, effects));
        Put("Common/Sound/mapPk.l", BuildPack(0, ambience));
        Put("US/Sound/charPk.l", BuildPack(2, voices));
        CFileManager* loader = CFileManager::Create();
        loader->Setup(1, "", 3, 0);
        CSoundManager* manager = CSoundManager::Create();
        // Uses EXPECT instead of ASSERT because this function returns a reference.
        EXPECT_TRUE(manager->InitDriver());
        return *manager;
    }

    // A stream file for a record name in a folder ("Common/", "US/"); a
    // looping one carries a loop over the whole tone in its tags, as music
    // does.
    void PutStream(const std::string& folderName, const std::string& name, int frames = 20000,
                   bool looping = false)
    {
        vytest::OggTone tone;
        tone.frames = frames;
        if (looping)
            tone.comments = {{"LOOPDEFS", "0," + std::to_string(frames)}};
        // Written under the folder's Sound/Stream/MP3/ as name.ogg, the path the manager opens
        // streams from.
        Put(folderName + "Sound/Stream/MP3/" + name + ".ogg", vytest::MakeOgg(tone));
    }

    void WaitForAudio()
    {
        // Polls every millisecond until the engine's stream loader reports idle.
        while (!vyAudioEngine::Get().stream->IsIdle(nullptr))
            win32::Sleep(1);
    }

    // One game frame.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Each frame advances the clock, waits for loading, services the engine, updates the
            // engine and then the manager, and finally waits for the stream service's pass. This
            // makes the queue order seen across frames repeatable; tests that want overlap step
            // without these waits.
            xaudio2::test::Advance(kFrame);
            WaitForAudio();
            SndService();
            vyAudioEngine::Get().Update();
            CSoundManager::GetInstance()->Update();
            // Skips the wait when the manager has no service.
            if (CMilesDriver* service = CSoundManager::GetInstance()->Service())
                service->WaitForPass();
        }
    }

    static constexpr float kFrame = 1.0f / 60.0f;
    FakeSoundHooks hooks;
    std::string folder;
};
