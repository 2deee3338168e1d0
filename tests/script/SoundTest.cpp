/*
 * Runs the Sound script group against a sound manager started over recorded sound data, and checks
 * which sources exist and which mute bits are set afterwards. The fixture builds the manager, then
 * a script host whose current group is "Sound" with a CScriptSound registered. Script writes a
 * one-line source into the script folder, loads it and runs one update, so each test drives
 * commands as text. Sources flattens both source lists into sorted "kind:id" strings, and each
 * test also calls the group's start and end hooks and the free sound operations directly.
 */
#include "script/commands/ScriptSound.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "script/ScriptHost.h"
#include "tests/platform/SoundTestUtil.h"
#include "tests/script/ScriptTestUtil.h"
#include "tests/support/GameFakes.h"

namespace
{

// The Sound group's commands and operations against the sound manager over
// the audio stand-in: an effect (2), a voice (5), a voice stream (60), a
// script stream (70, a voice) and two music pieces (1 the map's, 20).
class ScriptSoundTest : public SoundManagerFixture
{
protected:
    void SetUp() override
    {
        SoundManagerFixture::SetUp();
        // The script-stream record is built ahead of Start so its nearDistance can be changed
        // before it is passed in with the stream list.
        SoundDbEntry kScript = Record("told", 70, SOUND_KIND_SCRIPT_STREAM, 5, true);
        kScript.nearDistance = 2;
        PutStream("Common/", "day", 20000, true);
        PutStream("Common/", "tune", 20000, true);
        PutStream("US/", "said");
        PutStream("US/", "told");
        m_pkSound =
            &Start({{Record("fx", 2, SOUND_KIND_EFFECT), Record("fx7", 7, SOUND_KIND_EFFECT)},
                    {Record("hi", 5, SOUND_KIND_VOICE)},
                    {},
                    {Record("day", 1, SOUND_KIND_MUSIC, 5, true),
                     Record("tune", 20, SOUND_KIND_MUSIC, 5, true)},
                    {Record("said", 60, SOUND_KIND_VOICE_STREAM, 5, true), kScript}},
                   {{"fx", Wave(80000)}, {"fx7", Wave(80000)}}, {}, {{"hi", Wave(80000)}});
        m_pkHost = std::make_unique<CScriptSystem>();
        // The names are added in this order so "Sound" is the one SetCurrentGroup(2) selects,
        // counting from zero, before the group registers.
        for (const char* pcName : {"Character", "Camera", "Sound"})
            m_pkHost->AddGroupName(pcName);
        m_pkHost->SetCurrentGroup(2);
        m_kGroup.Register(*m_pkHost);
        m_pkHost->SetScriptFolder("$/Script/");
        m_pkHost->Start(false);
        // Output is captured only from here on, and cleared, so each test sees just what its own
        // scripts print.
        m_pkHost->GetMachine().SetOutput(&scripttest::Capture);
        scripttest::Output().clear();
    }
    void TearDown() override
    {
        // The host is released first, while the sound manager it drives still exists.
        m_pkHost.reset();
        SoundManagerFixture::TearDown();
    }

    // Runs a one-line script through the Sound commands.
    void Script(const std::string& kText)
    {
        // "$/Script/" resolves to the JP/ language folder. Every call overwrites the same s.sol,
        // so each script replaces the previous one.
        Put("JP/Script/s.sol", scripttest::Utf16(kText));
        // ASSERT inside a helper only returns from the helper; the calling test keeps running
        // after a load failure.
        ASSERT_TRUE(m_pkHost->LoadScript("s")) << m_pkHost->GetLastError();
        m_pkHost->Update();
        m_pkHost->EndRun();
    }

    // The sources as "kind:id", both lists, sorted.
    std::vector<std::string> Sources() const
    {
        std::vector<std::string> k;
        // Sorting makes creation order irrelevant. It is string order, though, so "10:1" would
        // sort before "2:5".
        for (const auto* pkList : {&m_pkSound->SampleSources(), &m_pkSound->StreamSources()})
            for (CTesSource* pkSource : *pkList)
                k.push_back(std::to_string(pkSource->GetKind()) + ":" +
                            std::to_string(pkSource->GetId()));
        std::sort(k.begin(), k.end());
        return k;
    }

    CSoundManager* m_pkSound = nullptr;
    CScriptSound m_kGroup;
    std::unique_ptr<CScriptSystem> m_pkHost;
};

TEST_F(ScriptSoundTest, PlayCommandsClearTheirMuteBitAndGetTheirSources)
{
    fakes::FakeCharacterManager kCharacters;
    kCharacters.AddCharacter(3).m_kParameter.SetVoiceWord(-1);
    m_pkSound->muteBits = CSoundManager::MUTE_EFFECTS | CSoundManager::MUTE_VOICES;
    // A voice for a character that does not exist: nothing, bits as they were.
    Script("Sound.PlaySE(5, 4);");
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(m_pkSound->muteBits, CSoundManager::MUTE_EFFECTS | CSoundManager::MUTE_VOICES);
    Script("Sound.PlaySE(2);");
    EXPECT_EQ(m_pkSound->muteBits, CSoundManager::MUTE_VOICES);
    // Character 3 exists, even with a voice word of -1, so the voice bit clears as well.
    Script("Sound.PlaySE(5, 3);");
    EXPECT_EQ(m_pkSound->muteBits, 0);
    // Id 99 is in no record and adds nothing; 70 becomes a stream source of kind 5.
    Script("Sound.PlayBGM(70); Sound.PlaySE(99);");
    EXPECT_EQ(Sources(), (std::vector<std::string>{"1:2", "2:5", "5:70"}));
    const CTesSource* pkStream = m_pkSound->FindStreamSource(SOUND_KIND_SCRIPT_STREAM, 70);
    ASSERT_NE(pkStream, nullptr);
    EXPECT_EQ(pkStream->startPosition, 0);
    // The fade-in in milliseconds, truncated.
    EXPECT_EQ(FadeInMilliseconds(0.0f), 0);
    // Milliseconds are truncated toward zero: 0.0015 s is 1.5 ms, giving 1, and -0.0025 s is -2.5
    // ms, giving -2.
    EXPECT_EQ(FadeInMilliseconds(0.0015f), 1);
    EXPECT_EQ(FadeInMilliseconds(-0.0025f), -2);
    EXPECT_EQ(FadeInMilliseconds(2.5f), 2500);
}

TEST_F(ScriptSoundTest, StopChoosesKindsOrAnId)
{
    struct Case
    {
        const char* pcArgument;
        std::vector<std::string> kLeft;
    };
    // -2 removes only the voice, leaving both effects; -1 and 0 remove everything; 7 removes only
    // the effect with that id.
    const Case kCases[] = {
        {"-2", {"1:2", "1:7"}},
        {"-1", {}},
        {"0", {}},
        {"7", {"1:2", "2:5"}},
    };
    fakes::FakeCharacterManager kCharacters;
    kCharacters.AddCharacter(0);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcArgument);
        // Each case starts from an empty manager, so leftovers from the previous case cannot
        // satisfy the check.
        m_pkSound->DestroyAll();
        Script("Sound.PlaySE(2); Sound.PlaySE(7); Sound.PlaySE(5, 0);");
        ASSERT_EQ(Sources(), (std::vector<std::string>{"1:2", "1:7", "2:5"}));
        Script(std::string("Sound.Stop(") + c.pcArgument + ");");
        // One manager frame runs before checking, so stopped sources have been removed by the time
        // Sources reads them.
        Frame();
        EXPECT_EQ(Sources(), c.kLeft);
    }
}

TEST_F(ScriptSoundTest, MusicChangesTheScriptedPieceAndClearsOnlyTheMusicBit)
{
    CBgmPlayer& kPlayer = *m_pkSound->Music();
    m_pkSound->muteBits =
        CSoundManager::MUTE_MUSIC | CSoundManager::MUTE_EFFECTS | CSoundManager::MUTE_VOICES;
    Script("Sound.Music(20);");
    EXPECT_EQ(m_pkSound->muteBits, CSoundManager::MUTE_EFFECTS | CSoundManager::MUTE_VOICES);
    EXPECT_EQ(kPlayer.scriptedId, 20);
    Script("Sound.Music(-3);");
    // A negative piece id is stored as -1 rather than kept as given.
    EXPECT_EQ(kPlayer.scriptedId, -1);
}

TEST_F(ScriptSoundTest, ScriptStartAndEndSilenceTheEventSounds)
{
    fakes::FakeCharacterManager kCharacters;
    kCharacters.AddCharacter(0);
    PrepareEventStream(60);
    EXPECT_TRUE(IsEventStreamPending());
    Script("Sound.PlayBGM(70); Sound.PlaySE(2); Sound.PlaySE(5, 0);");
    ASSERT_EQ(Sources(), (std::vector<std::string>{"1:2", "2:5", "4:60", "5:70"}));
    // Script start drops both streams (60 and 70) and the pending event stream, but leaves the
    // effect and the voice.
    m_kGroup.OnScriptStart();
    EXPECT_FALSE(IsEventStreamPending());
    EXPECT_EQ(Sources(), (std::vector<std::string>{"1:2", "2:5"}));

    // A shop's end also takes its effects and voices; every mute bit clears.
    Script("Sound.PlayBGM(70);");
    m_pkSound->muteBits = 0xB;
    BeginEventSound(false);
    EXPECT_TRUE(IsEventSoundStarted());
    // Ending a script of the shop kind also removes the effect and voice sources and clears every
    // mute bit.
    m_pkHost->SetScriptKind(SCRIPT_KIND_SHOP);
    m_kGroup.OnScriptEnd();
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(m_pkSound->muteBits, 0);
    EXPECT_FALSE(IsEventSoundStarted());
}

TEST_F(ScriptSoundTest, OperationsForTheOtherGroups)
{
    fakes::FakeCharacterManager kCharacters;
    kCharacters.AddCharacter(0);
    PlayScriptSe(2, -1);
    PlayScriptSe(5, 0);
    // Character 9 does not exist, so this call adds no source.
    PlayScriptSe(5, 9); // no such character
    EXPECT_EQ(Sources(), (std::vector<std::string>{"1:2", "2:5"}));
    DestroySoundKind(6);
    // Kinds 6 and -1 match no live source, so both sources survive.
    DestroySoundKind(-1);
    EXPECT_EQ(Sources().size(), 2u);
    DestroySoundKind(2);
    EXPECT_EQ(Sources(), (std::vector<std::string>{"1:2"}));
    EnableSoundBits(0x3, false);
    EXPECT_EQ(m_pkSound->muteBits, 0x3);
    SetEventSoundMode(true);
    EXPECT_EQ(m_pkSound->muteBits, 0);
    SetEventSoundMode(false);
    UnmuteMusic();
    // After the event mode is switched off, UnmuteMusic leaves only the effects bit set.
    EXPECT_EQ(m_pkSound->muteBits, CSoundManager::MUTE_EFFECTS);
    // The played stream of a character comes at its main node, or without.
    EXPECT_NE(PlayEventStreamAt(0, 60), nullptr);
    // Id 61 is in no record, so no stream is played and null comes back.
    EXPECT_EQ(PlayEventStreamAt(0, 61), nullptr);
}

} // namespace
