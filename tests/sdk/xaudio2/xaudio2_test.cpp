/*
 * Follows the engine's life through its COM creation call: creation fails with CO_E_NOTINITIALIZED
 * before CoInitialize, a mastering voice is refused until Initialize, and Initialize is accepted
 * only once. The test:: counters of live engines and voices fall to zero once the voice is
 * destroyed and the last reference released. The second test makes creation, Initialize and
 * mastering-voice creation each fail once through test:: hooks, and shows that the next call
 * succeeds and that a failed call leaves its out pointer null.
 */
#include "sdk/xaudio2/xaudio2.h"

#include <gtest/gtest.h>

#include "sdk/win32/win32_shell.h"

using namespace xaudio2;

TEST(XAudio2, NeedsComThenCreatesEngineAndMasteringVoice)
{
    IXAudio2* engine = nullptr;
    EXPECT_EQ(CreateEngineThroughCom(&engine), win32::CO_E_NOTINITIALIZED);
    ASSERT_EQ(win32::CoInitialize(nullptr), win32::S_OK);

    ASSERT_EQ(CreateEngineThroughCom(&engine), win32::S_OK);
    IXAudio2MasteringVoice* voice = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&voice), XAUDIO2_E_INVALID_CALL); // not started
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), win32::S_OK);
    EXPECT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), XAUDIO2_E_INVALID_CALL);
    ASSERT_EQ(engine->CreateMasteringVoice(&voice), win32::S_OK);
    EXPECT_EQ(test::LiveEngines(), 1);
    EXPECT_EQ(test::LiveVoices(), 1);
    voice->DestroyVoice();
    // Release returns the references left, 0 for the only one.
    EXPECT_EQ(engine->Release(), 0u);
    EXPECT_EQ(test::LiveEngines(), 0);
    EXPECT_EQ(test::LiveVoices(), 0);
    win32::CoUninitialize();
}

TEST(XAudio2, InjectedFailuresHitOnce)
{
    win32::CoInitialize(nullptr);
    IXAudio2* engine = nullptr;
    test::FailCreate(win32::E_OUTOFMEMORY);
    EXPECT_EQ(CreateEngineThroughCom(&engine), win32::E_OUTOFMEMORY);
    EXPECT_EQ(engine, nullptr);
    ASSERT_EQ(CreateEngineThroughCom(&engine), win32::S_OK);
    test::FailInitialize(win32::E_FAIL);
    EXPECT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), win32::E_FAIL);
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), win32::S_OK);
    test::FailMasteringVoice(XAUDIO2_E_NO_DEVICE);
    IXAudio2MasteringVoice* voice = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&voice), XAUDIO2_E_NO_DEVICE);
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(test::LiveVoices(), 0);
    engine->Release();
    // Reset clears the hooks so later tests start clean.
    test::Reset();
    win32::CoUninitialize();
}
