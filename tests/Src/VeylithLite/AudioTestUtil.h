#pragma once
// Shared set-up of the sound tests: a temporary folder mounted on the
// platform file system, files written into it, and the audio engine started
// on the stand-in's clock.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "Src/VeylithLite/vySample.h"
#include "Src/VeylithLite/vySnd.h"
#include "sdk/win32/win32_shell.h"
#include "sdk/win32/win32_time.h"
#include "sdk/xaudio2/xaudio2.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BraWriter.h"

class AudioFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vyFileSystem::Get())
            own = std::make_unique<vyFileSystem>();
        folder =
            vytest::MakeTempFolder(std::string("audio-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs = vyFileSystem::Get();
        mount = fs->Mount(folder.c_str());
    }
    void TearDown() override
    {
        for (const std::string& m : extraMounts)
            fs->Unmount(m.c_str());
        fs->Unmount(folder.c_str());
    }

    // Writes a file into the mounted folder; returns its data name.
    std::string Put(const std::string& name, const vytest::Bytes& bytes)
    {
        vytest::WriteFile(folder + "/" + name, bytes);
        return name;
    }
    // Mounts an archive written into the folder.
    void MountArchive(const std::string& name, const vytest::Bytes& archive)
    {
        const std::string path = folder + "/" + name;
        vytest::WriteFile(path, archive);
        fs->Mount(path.c_str());
        extraMounts.push_back(path);
    }

    std::unique_ptr<vyFileSystem> own;
    vyFileSystem* fs = nullptr;
    vyFilePath* mount = nullptr;
    std::string folder;
    std::vector<std::string> extraMounts;
};

inline constexpr float kFrame = 1.0f / 60.0f;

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
    // A frame that does not wait for the stream thread.
    static void FrameNoWait(float seconds = kFrame)
    {
        vyGetPlatform().frameDelta = seconds;
        xaudio2::test::Advance(seconds);
        SndService();
        vyAudioEngine::Get().Update();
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
    vytest::Bytes wavBytes;
};
