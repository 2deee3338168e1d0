/*
 * Tests platform start-up: how PlatformStartup builds settings and video, takes the
 * single-instance mutex and brings up audio, including the no-device prompt and the fatal audio
 * failures. The same file also checks the locale-to-language table, the listener's starting state,
 * settings saving, frame timing with minimised time left out, the paused message pump and the
 * crash handler's dump and message box. PlatformTest clears recorded message boxes and audio state
 * before each test. On teardown it shuts the platform down and puts back the real counter and
 * system time, so the timing and crash tests do not leave their clock in place for later tests.
 */
#include "Src/VeylithLite/vyPlatform.h"

#include "Src/VeylithLite/vyAudio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sdk/dbghelp/dbghelp.h"
#include "sdk/win32/win32_sync.h"
#include "sdk/win32/win32_time.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xaudio2/xaudio2.h"
#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/Src/VeylithLite/SettingsFolder.h"

namespace
{

class PlatformTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        win32::test::ClearMessageBoxes();
        xaudio2::test::Reset();
    }
    void TearDown() override
    {
        // Shutdown runs even in tests that never started the platform, such as the pump test, and
        // after failed starts, so it has to accept a platform in any of those states.
        PlatformShutdown();
        xaudio2::test::Reset();
        win32::test::ClearMessageBoxes();
        // Undoes the manual counter and fixed system time that the timing and crash tests install,
        // so later tests see real time again.
        win32::test::UseRealCounter();
        win32::test::SetSystemTime(nullptr);
        SettingsFolderTest::TearDown();
    }
};

} // namespace

TEST(UserLanguage, LocaleFamilies)
{
    struct Case
    {
        win32::LCID locale;
        int code;
    };
    // Each case pairs a user locale id with the code GetUserLanguage is expected to return; locale
    // 0 yields 0.
    for (Case c : {Case{1033, 1}, Case{13321, 1}, Case{1036, 2}, Case{12, 2}, Case{3084, 0},
                   Case{1031, 3}, Case{1041, 8}, Case{2070, 7}, Case{1049, 16}, Case{0, 0}})
    {
        win32::test::SetUserDefaultLCID(c.locale);
        EXPECT_EQ(GetUserLanguage(), c.code) << c.locale;
    }
    // Put back by hand, since a plain TEST has no fixture teardown to restore the default locale.
    win32::test::SetUserDefaultLCID(1033);
}

TEST(Listener, StartsAtRestFacingForward)
{
    // Read without starting the platform, so these are the listener's values before any start-up.
    const xaudio2::X3DAUDIO_LISTENER& l = vyListener.listener;
    EXPECT_EQ(l.OrientFront.z, 1.0f);
    EXPECT_EQ(l.OrientTop.y, 1.0f);
    EXPECT_EQ(l.Position.x, 0.0f);
    ASSERT_EQ(l.pCone, &vyListener.cone);
    EXPECT_FLOAT_EQ(l.pCone->InnerAngle, 2.617994f);
    EXPECT_FLOAT_EQ(l.pCone->OuterAngle, 5.759587f);
    EXPECT_FLOAT_EQ(l.pCone->OuterVolume, 0.75f);
    EXPECT_FLOAT_EQ(l.pCone->OuterLPF, 0.25f);
    EXPECT_FLOAT_EQ(l.pCone->InnerReverb, 0.708f);
}

TEST_F(PlatformTest, StartupBuildsSettingsAndDisplayAndRefusesASecondCopy)
{
    PlatformStartup();
    vyPlatformSystem& system = vyGetPlatform();
    ASSERT_NE(system.systemSettings, nullptr);
    ASSERT_NE(system.video, nullptr);
    EXPECT_NE(system.instanceMutex, nullptr);
    EXPECT_TRUE(win32::test::IsComInitialized());
    // No settings file exists and start-up writes none (checked below), so the width is the
    // default 1280.
    EXPECT_EQ(system.video->settings.width, 1280);
    EXPECT_TRUE(win32::test::MessageBoxes().empty());
    // The probe engine is released; the audio engine and its mastering voice
    // remain.
    EXPECT_EQ(xaudio2::test::LiveEngines(), 1);
    EXPECT_EQ(xaudio2::test::LiveVoices(), 1);
    EXPECT_TRUE(vyAudioEngine::Get().HasEngine());
    // Start-up leaves no settings file behind; SaveSettings, used in a later test, is what writes
    // one.
    EXPECT_EQ(system.fileSystem->Exists("Morvane3.ini"), false);

    // Another copy finds the named mutex and ends without a word.
    vyFatalException* seen = nullptr;
    // The first start still holds the named mutex, so this call throws. Catching by reference lets
    // the test record that it threw and that the exception is quiet, with no message box shown.
    try
    {
        PlatformStartup();
    }
    catch (vyFatalException& e)
    {
        seen = &e;
        EXPECT_TRUE(e.IsQuiet());
    }
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(win32::test::MessageBoxes().empty());
}

TEST_F(PlatformTest, SecondCopyEndsBeforeReadingAnything)
{
    // Holding the mutex first makes start-up stop with an empty fatal text before settings or
    // video exist.
    win32::HANDLE other = win32::CreateMutexA(nullptr, win32::FALSE, "Morvane 3");
    EXPECT_EQ(FatalText([] { PlatformStartup(); }), "");
    EXPECT_EQ(vyGetPlatform().systemSettings, nullptr);
    EXPECT_EQ(vyGetPlatform().video, nullptr);
    win32::CloseHandle(other);
}

TEST_F(PlatformTest, NoSoundDeviceAsksAndYesContinues)
{
    // No device for the probe nor for the audio engine: the game runs silent.
    xaudio2::test::FailMasteringVoice(xaudio2::XAUDIO2_E_NO_DEVICE, 2);
    // The single Yes answer is used by the one prompt. Video is still built and no audio engine
    // stays live.
    win32::test::QueueMessageBoxAnswer(win32::IDYES);
    PlatformStartup();
    EXPECT_FALSE(vyAudioEngine::Get().HasEngine());
    auto boxes = win32::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Unable to find sound playback device. Do you wish to continue playing Morvane3 "
              "without sound.");
    EXPECT_EQ(boxes[0].caption, "Morvane 3");
    EXPECT_EQ(boxes[0].type, win32::MB_YESNO);
    EXPECT_NE(vyGetPlatform().video, nullptr);
    EXPECT_EQ(xaudio2::test::LiveEngines(), 0);
}

TEST_F(PlatformTest, NoSoundDeviceAndNoEndsQuietly)
{
    xaudio2::test::FailMasteringVoice(xaudio2::XAUDIO2_E_NO_DEVICE);
    win32::test::QueueMessageBoxAnswer(win32::IDNO);
    // Answering No ends start-up quietly, before video is created and with no engine left live.
    EXPECT_EQ(FatalText([] { PlatformStartup(); }), "");
    EXPECT_EQ(vyGetPlatform().video, nullptr);
    EXPECT_EQ(xaudio2::test::LiveEngines(), 0);
}

TEST_F(PlatformTest, SoundEngineFailuresAreFatal)
{
    xaudio2::test::FailCreate(win32::E_FAIL);
    // A failed create and a failed initialise give the same location prefix and differ only in the
    // hex error code.
    EXPECT_EQ(FatalText([] { PlatformStartup(); }), "vyPlatform.cpp (149) : XA2FAIL 0x80004005");
    // Clears what the failed start left, so the next attempt gets past the instance check again.
    PlatformShutdown();
    xaudio2::test::FailInitialize(xaudio2::XAUDIO2_E_INVALID_CALL);
    EXPECT_EQ(FatalText([] { PlatformStartup(); }), "vyPlatform.cpp (149) : XA2FAIL 0x88960001");
    EXPECT_EQ(xaudio2::test::LiveEngines(), 0);
}

TEST_F(PlatformTest, SaveSettingsWritesBothSections)
{
    PlatformStartup();
    vyGetPlatform().systemSettings->lastSaveSlot = 4;
    vyGetPlatform().video->settings.lockWindowFrameRate = 60.0f;
    SaveSettings();
    std::string text = ReadIni();
    // Language and LastSaveSlot must follow [System] in that order, each line ending in CRLF; the
    // float is written with six decimals.
    EXPECT_NE(text.find("[System]\r\nLanguage=0\r\nLastSaveSlot=4\r\n"), std::string::npos);
    EXPECT_NE(text.find("LockWindowFrameRate=60.000000\r\n"), std::string::npos);
}

TEST_F(PlatformTest, FrameDeltaIsCappedAtOneTenth)
{
    PlatformStartup();
    vyPlatformSystem& system = vyGetPlatform();
    // A manual counter at the real frequency lets time be advanced exactly, and Reset makes the
    // next advance the first frame's delta.
    win32::test::UseManualCounter(win32::test::kRealCounterFrequency, 1'000'000);
    system.timer.Reset();
    win32::test::AdvanceCounterSeconds(0.02);
    system.video->PlatformFrame();
    EXPECT_FLOAT_EQ(system.frameDelta, 0.02f);
    EXPECT_FLOAT_EQ(system.elapsedTime, 0.02f);
    // frameDelta is clamped to 0.1, but elapsedTime adds the full 2 seconds, so it reads 2.02.
    win32::test::AdvanceCounterSeconds(2.0); // a frame that took 2 seconds
    system.video->PlatformFrame();
    EXPECT_FLOAT_EQ(system.frameDelta, 0.1f);
    EXPECT_FLOAT_EQ(system.elapsedTime, 2.02f);
}

TEST_F(PlatformTest, MinimisedTimeIsLeftOutOfEveryTimer)
{
    PlatformStartup();
    vyPlatformSystem& system = vyGetPlatform();
    win32::test::UseManualCounter(win32::test::kRealCounterFrequency, 1'000'000);
    system.timer.Reset();
    // A second timer, created here, checks that the minimised span is taken out of timers other
    // than the platform's own.
    vyTimer other;
    vyWindowRecord record;
    record.window = win32::CreateWindowExA(0, "Morvane3", "Morvane 3", win32::WS_POPUP, 0, 0, 1280,
                                           720, nullptr, nullptr, nullptr, nullptr);
    // The pump looks at system.window, so the record is attached for this test and detached before
    // the window is destroyed.
    system.window = &record;

    win32::test::AdvanceCounterSeconds(3.0);
    win32::ShowWindow(record.window, win32::SW_MINIMIZE);
    int waits = 0;
    // Each wait adds ten seconds, restores the window and posts a message so the pump wakes and
    // finds it restored; exactly one wait is expected.
    win32::test::SetWaitMessageHook(
        [&]
        {
            ++waits;
            win32::test::AdvanceCounterSeconds(10.0); // ten seconds minimised
            win32::ShowWindow(record.window, win32::SW_RESTORE);
            win32::PostMessageA(record.window, win32::WM_NULL, 0, 0);
        });
    PumpMessagesWhilePaused();
    win32::test::SetWaitMessageHook(nullptr);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(vyIsApplicationActive());
    // Both timers read 3.0: the three seconds before minimising count, and the ten while minimised
    // do not.
    EXPECT_FLOAT_EQ(system.timer.GetTime(), 3.0f);
    EXPECT_FLOAT_EQ(other.GetTime(), 3.0f);

    // Restored while active: nothing changes.
    ResumeAfterMinimise();
    PumpMessagesWhilePaused();
    EXPECT_FLOAT_EQ(system.timer.GetTime(), 3.0f);

    system.window = nullptr;
    win32::DestroyWindow(record.window);
}

TEST_F(PlatformTest, QuitWhileActiveEndsThePump)
{
    win32::PostMessageA(nullptr, win32::WM_NULL, 0, 0);
    win32::PostQuitMessage(3);
    win32::PostMessageA(nullptr, win32::WM_NULL, 0, 0);
    int before = win32::test::DispatchedCount();
    PumpMessagesWhilePaused();
    // Only one message is dispatched. The other null message and the quit, carrying exit code 3,
    // stay queued in that order.
    EXPECT_EQ(win32::test::DispatchedCount(), before + 1);
    // The quit is left for the main loop, with its exit code.
    win32::MSG left;
    ASSERT_EQ(win32::PeekMessageA(&left, nullptr, 0, 0, win32::PM_REMOVE), win32::TRUE);
    EXPECT_EQ(left.message, win32::WM_NULL);
    ASSERT_EQ(win32::PeekMessageA(&left, nullptr, 0, 0, win32::PM_REMOVE), win32::TRUE);
    EXPECT_EQ(left.message, win32::WM_QUIT);
    EXPECT_EQ(left.wParam, 3u);
    EXPECT_EQ(win32::PeekMessageA(&left, nullptr, 0, 0, win32::PM_REMOVE), win32::FALSE);
}

TEST_F(PlatformTest, CrashWritesDumpNamedAfterProgramWithUtcStamp)
{
    InstallCrashHandler();
    dbghelp::test::ClearDumps();
    // The dump name is the module's folder and base name plus the system time as date digits, an
    // underscore and time digits.
    win32::test::SetModuleFileName((folder_ / "game.exe").string());
    win32::SYSTEMTIME stamp;
    stamp.wYear = 2024;
    stamp.wMonth = 1;
    stamp.wDay = 31;
    stamp.wHour = 23;
    stamp.wMinute = 59;
    stamp.wSecond = 59;
    win32::test::SetSystemTime(&stamp);
    win32::EXCEPTION_RECORD record;
    record.ExceptionCode = win32::EXCEPTION_ACCESS_VIOLATION;
    win32::EXCEPTION_POINTERS info{&record, nullptr};

    EXPECT_EQ(win32::test::RaiseUnhandledException(&info), win32::EXCEPTION_EXECUTE_HANDLER);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "game_20240131_235959.dmp"));
    auto dumps = dbghelp::test::Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].type, 0x50u);
    EXPECT_EQ(dumps[0].exceptionCode, win32::EXCEPTION_ACCESS_VIOLATION);
    auto boxes = win32::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Morvane 3 has stopped working. Crash dump has been generated");
    EXPECT_EQ(boxes[0].caption, "Morvane 3");

    // With the dump write failing, the box reports the Win32 error as eight hex digits; a null
    // exception pointer is also accepted.
    win32::test::FailNext("MiniDumpWriteDump", win32::ERROR_ACCESS_DENIED);
    win32::test::RaiseUnhandledException(nullptr);
    boxes = win32::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Morvane 3 has stopped working. Crash dump failed, error 0x00000005");

    // A dump file that cannot be created: nothing is shown.
    win32::test::SetModuleFileName((folder_ / "missing" / "game.exe").string());
    EXPECT_EQ(win32::test::RaiseUnhandledException(&info), win32::EXCEPTION_EXECUTE_HANDLER);
    EXPECT_EQ(win32::test::MessageBoxes().size(), 2u);

    // Without the debug help library the handler does nothing.
    win32::test::SetLibraryAvailable("dbghelp", false);
    // With the library unavailable the exception is passed on with EXCEPTION_CONTINUE_SEARCH.
    EXPECT_EQ(win32::test::RaiseUnhandledException(&info), win32::EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(win32::test::MessageBoxes().size(), 2u);
    win32::test::SetLibraryAvailable("dbghelp", true);
    // Removes the filter InstallCrashHandler set, so it does not outlive this test.
    win32::SetUnhandledExceptionFilter(nullptr);
}
