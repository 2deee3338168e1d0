/*
 * Drives CSoundManager through SoundManagerFixture. Each test writes a database, packs and stream
 * files with Start and PutStream, calls play, stop, pause and fade methods, and advances time with
 * Frame. The checks cover how sources take their record's settings, and how the sample pool and
 * the five-stream count admit or evict by priority. They also cover the voice distance limit,
 * fades that hold finished sources, ambience emitters on map nodes, the stream service that opens
 * and starts streams on its own thread, and scene resets. SceneSoundsTest starts one playing
 * source of each kind, so pause, resume, reset and voice fades can be compared across kinds.
 */
#include "platform/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/SoundTestUtil.h"

namespace
{

class SoundManagerTest : public SoundManagerFixture
{
protected:
    // Six music streams 100..105, the last of a higher priority, and a
    // voice stream 200.
    CSoundManager& StartSixMusicStreams()
    {
        std::vector<SoundDbEntry> music;
        // Music 105 gets priority 9 and the others 4, so only 105 outranks another music stream.
        for (int i = 0; i < 6; ++i)
        {
            music.push_back(Record(("m" + std::to_string(i)).c_str(), 100 + i, SOUND_KIND_MUSIC,
                                   i == 5 ? 9 : 4, true));
            PutStream("Common/", "m" + std::to_string(i));
        }
        PutStream("US/", "vs");
        // Music goes in the fourth section and the voice stream in the fifth. The music files sit
        // under Common/ and the voice stream under US/.
        return Start({{}, {}, {}, music, {Record("vs", 200, SOUND_KIND_VOICE_STREAM, 1, true)}});
    }
};

TEST_F(SoundManagerTest, SourcesTakeTheirRecordsSettings)
{
    SoundDbEntry pitched = Record("tone", 1, SOUND_KIND_EFFECT);
    // Pitch 2 and level 5 are checked against the handle's rate and volume; level 5 gives volume
    // 0.5.
    pitched.pitch = 2;
    pitched.level = 5;
    CSoundManager& m = Start({{pitched}}, {{"tone", Wave()}});
    // Every one of twenty plays must land in the same rate range, so a rate that varies between
    // plays is still bounded.
    for (int i = 0; i < 20; ++i)
    {
        CTesSource* s = m.PlaySe(1);
        ASSERT_NE(s, nullptr);
        const int rate = SndGetSampleRate(s->Handle());
        EXPECT_GE(rate, 35279);
        EXPECT_LE(rate, 52920);
        EXPECT_FLOAT_EQ(s->Handle()->volume, 0.5f);
        // The record leaves its distances zero, yet the source reports 5 and 12 while its handle
        // holds ten times those, 50 and 120.
        float nearDistance = 0, farDistance = 0;
        s->GetDistances(&nearDistance, &farDistance);
        EXPECT_FLOAT_EQ(nearDistance, 5.0f);
        EXPECT_FLOAT_EQ(farDistance, 12.0f);
        EXPECT_FLOAT_EQ(s->Handle()->nearDistance, 50.0f);
        EXPECT_FLOAT_EQ(s->Handle()->farDistance, 120.0f);
        // The z coordinate is negated on its way to the handle: (1, 2, 3) gives z = -3.
        s->SetPosition(1, 2, 3);
        EXPECT_EQ(s->Handle()->position[2], -3.0f);
        // Frees the handle so that each loop starts a new play.
        m.StopSoundsById(1);
    }
    // A volume above 1 is clamped to 1.
    m.SetSeVolume(1.5f);
    EXPECT_EQ(m.effectsVolume, 1.0f);
    m.SetSeVolume(0.5f);
    EXPECT_EQ(m.effectsVolume, 0.5f);
}

TEST_F(SoundManagerTest, SampleAdmissionEvictsOneLowerPriorityInListOrder)
{
    CSoundManager& m =
        Start({{Record("low", 1, SOUND_KIND_EFFECT, 5), Record("high", 2, SOUND_KIND_EFFECT, 6)}},
              {{"low", Wave(80000)}, {"high", Wave(80000)}});
    std::vector<CTesSource*> playing;
    // Fills every handle in the pool with priority-5 sounds. Another priority-5 sound is then
    // refused, since it outranks none of them.
    for (int i = 0; i < CMilesDriver::kPoolSize; ++i)
        playing.push_back(m.PlaySe(1));
    EXPECT_EQ(m.Service()->FreeHandleCount(), 0);
    EXPECT_EQ(m.PlaySe(1), nullptr);
    // Priority 6 evicts exactly one lower sound, the first in list order, and every other sound
    // keeps its handle.
    CTesSource* high = m.PlaySe(2);
    ASSERT_NE(high, nullptr);
    EXPECT_FALSE(playing[0]->HasHandle());
    for (size_t i = 1; i < playing.size(); ++i)
        EXPECT_TRUE(playing[i]->HasHandle());
    // A muted category refuses.
    m.muteBits = CSoundManager::MUTE_EFFECTS;
    EXPECT_EQ(m.PlaySe(2), nullptr);
}

TEST_F(SoundManagerTest, FiveStreamsThenOneOfHigherPriorityEvicts)
{
    CSoundManager& m = StartSixMusicStreams();
    std::vector<CTesSource*> sources;
    // Five music streams fill the stream count; the voice stream is started beside them and is
    // kept out of that count.
    for (int i = 0; i < 5; ++i)
        sources.push_back(m.PlayMusic(100 + i));
    m.PlayVoiceStream(200, nullptr);
    Frame();
    EXPECT_EQ(m.activeStreams, 5); // the voice stream is not counted
    // The sixth stream, at priority 9, evicts the first music stream, and the count stays at five.
    CTesSource* sixth = m.PlayMusic(105);
    ASSERT_NE(sixth, nullptr);
    EXPECT_FALSE(sources[0]->HasHandle());
    Frame();
    EXPECT_EQ(m.activeStreams, 5);
}

TEST_F(SoundManagerTest, ResumingAPausedStreamThatLostItsStreamEvictsNothing)
{
    CSoundManager& m = StartSixMusicStreams();
    // Music 105 is started and stopped before the other five take every stream slot.
    CTesSource* stopped = m.PlayMusic(105);
    ASSERT_NE(stopped, nullptr);
    stopped->Stop();
    std::vector<CTesSource*> playing;
    for (int i = 0; i < 5; ++i)
        playing.push_back(m.PlayMusic(100 + i));
    Frame();
    ASSERT_EQ(m.activeStreams, 5);
    // On resume, the stopped 105 must not take a slot from any of the five playing streams.
    m.PauseAll();
    m.ResumeAll();
    EXPECT_FALSE(stopped->HasHandle());
    for (CTesSource* s : playing)
    {
        EXPECT_TRUE(s->HasHandle()) << s->GetId();
        EXPECT_EQ(s->UpdateStatus(), SOURCE_PLAYING) << s->GetId();
    }
}

TEST_F(SoundManagerTest, VoicesAreHeardWithin250Units)
{
    PutStream("US/", "unused");
    CSoundManager& m = Start({{}, {Record("hi", 5, SOUND_KIND_VOICE)}}, {}, {}, {{"hi", Wave()}});
    NiPointer<NiNode> camera = new NiNode;
    NiPointer<NiNode> speaker = new NiNode;
    hooks.camera = camera;
    // Distance 249 is heard and 250 is not, so the 250 limit is exclusive.
    for (auto [distance, heard] : {std::pair{249.0f, true}, std::pair{250.0f, false}})
    {
        speaker->SetWorldTranslate(NiPoint3(distance, 0, 0));
        EXPECT_EQ(m.PlayVoiceAt(5, -1, speaker) != nullptr, heard) << distance;
    }
    hooks.camera = nullptr;
}

TEST_F(SoundManagerTest, AGlobalFadeHoldsFinishedSourcesUntilItEnds)
{
    // At 8 kHz, 80 frames end within the first frames, but the global fade keeps the finished
    // source listed.
    CSoundManager& m = Start({{Record("short", 1, SOUND_KIND_EFFECT)}}, {{"short", Wave(80)}});
    ASSERT_NE(m.PlaySe(1), nullptr);
    m.FadeAllSources(0.0f, 2000.0f, false);
    hooks.frameStep = 0.1f;
    // Nineteen frames of 0.1 make 1.9, short of the 2000-thousandths fade, so the source is still
    // held. After 22 frames the fade is over and fadeState is 0, and two more frames release the
    // source.
    Frame(19);
    EXPECT_EQ(m.SampleSources().size(), 1u);
    Frame(3);
    EXPECT_EQ(m.fadeState, 0u);
    Frame(2);
    EXPECT_TRUE(m.SampleSources().empty());
}

TEST_F(SoundManagerTest, AmbienceStartsInRangeAfterItsDelayAndByBand)
{
    SoundDbEntry amb = Record("wind", 50, SOUND_KIND_AMBIENCE);
    amb.farDistance = 1000;
    amb.delay = 10; // one second
    // The wind's mask 0xF covers bands 0 to 3; the owl's mask 0x8 covers only band 3.
    amb.mask = 0xF;
    std::strcpy(amb.emitterNode, "SND_wind");
    SoundDbEntry night = Record("owl", 51, SOUND_KIND_AMBIENCE);
    night.farDistance = 1000;
    night.mask = 0x8;
    std::strcpy(night.emitterNode, "SND_owl");
    CSoundManager& m =
        Start({{}, {}, {amb, night}}, {}, {{"wind", Wave(80000)}, {"owl", Wave(80000)}});
    NiPointer<NiNode> root = new NiNode;
    NiPointer<NiNode> windNode = new NiNode;
    // The node names add a suffix to the record's emitterNode. CreateMapSoundEmitters makes one
    // sample source per matching node, two here.
    windNode->SetName("SND_wind__0");
    NiPointer<NiNode> owlNode = new NiNode;
    owlNode->SetName("SND_owl__0");
    root->AttachChild(windNode);
    root->AttachChild(owlNode);
    NiPointer<NiNode> camera = new NiNode;
    hooks.camera = camera;
    hooks.mapScene = root;
    // Band 3 while the emitters are made, then band 1 for the daytime checks.
    hooks.band = 3;
    m.CreateMapSoundEmitters();
    ASSERT_EQ(m.SampleSources().size(), 2u);
    CTesSource* wind = m.SampleSources()[0];
    CTesSource* owl = m.SampleSources()[1];
    hooks.band = 1;
    m.SetAmbientHold(true, false);

    // At exactly farDistance 1000 the ambience stays off; at 999 it starts once its delay has run.
    camera->SetWorldTranslate(NiPoint3(1000, 0, 0));
    Frame(5);
    EXPECT_FALSE(wind->HasHandle());
    camera->SetWorldTranslate(NiPoint3(999, 0, 0));
    int frames = 0;
    while (!wind->HasHandle() && frames < 100)
    {
        Frame();
        ++frames;
    }
    EXPECT_TRUE(wind->HasHandle());
    EXPECT_LE(frames, 32);          // at most 30 frames of delay
    EXPECT_FALSE(owl->HasHandle()); // by day
    // Back in band 3, bit 3 of the owl's mask matches, so the owl starts within 40 frames.
    hooks.band = 3;
    Frame(40);
    EXPECT_TRUE(owl->HasHandle());
    // Moving out of range stops the wind on the next frame.
    camera->SetWorldTranslate(NiPoint3(1000, 0, 0));
    Frame();
    EXPECT_FALSE(wind->HasHandle());
    hooks.camera = nullptr;
}

// ------------------------------------------------------------ stream service

TEST_F(SoundManagerTest, VoiceStreamsStartOnePerPassInQueueOrder)
{
    // Five voice streams are queued, and each Frame lets the service start one, in the order they
    // were asked for.
    std::vector<SoundDbEntry> voices;
    for (int i = 0; i < 5; ++i)
    {
        voices.push_back(
            Record(("v" + std::to_string(i)).c_str(), 10 + i, SOUND_KIND_VOICE_STREAM, 5, true));
        PutStream("US/", "v" + std::to_string(i));
    }
    CSoundManager& m = Start({{}, {}, {}, voices});
    std::vector<CTesSource*> sources;
    for (int i = 0; i < 5; ++i)
        sources.push_back(m.PlayVoiceStream(10 + i, nullptr));
    for (CTesSource* s : sources)
        EXPECT_TRUE(s->IsBusy());
    // After pass p, sources 0 through p have started and the rest are still busy in the queue.
    for (int pass = 0; pass < 5; ++pass)
    {
        Frame();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(sources[size_t(i)]->IsBusy(), i > pass) << pass << " " << i;
        EXPECT_TRUE(sources[size_t(pass)]->HasHandle());
    }
}

TEST_F(SoundManagerTest, APreparedVoiceStreamWaitsPausedAndResumesAtOnce)
{
    PutStream("US/", "line");
    CSoundManager& m = Start({{}, {}, {}, {Record("line", 77, SOUND_KIND_VOICE_STREAM, 5, true)}});
    // PrepareVoiceStream queues the stream, and the stream is left paused once it has been opened.
    CTesSource* s = m.PrepareVoiceStream(77);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(m.IsStreamServiceIdle());
    Frame(3);
    EXPECT_TRUE(m.IsStreamServiceIdle());
    ASSERT_TRUE(s->HasHandle());
    EXPECT_EQ(s->status, SOURCE_PAUSED);
    const auto voice = xaudio2::test::LastVoice();
    const uint64_t before = voice->framesPlayed;
    // Playing a prepared stream returns the same source and starts it at once, with no further
    // pass of the queue.
    EXPECT_EQ(m.PlayVoiceStream(77, nullptr), s);
    EXPECT_EQ(s->status, SOURCE_PLAYING);
    Frame(2);
    EXPECT_GT(voice->framesPlayed, before);
}

TEST_F(SoundManagerTest, StreamPathsAndShutDownWithQueuedSources)
{
    PutStream("Common/", "abc");
    CSoundManager& m = Start({{},
                              {},
                              {},
                              {Record("abc", 3, SOUND_KIND_MUSIC, 5, true)},
                              {Record("never", 9, SOUND_KIND_VOICE_STREAM, 5, true)}});
    // Music opens from Common/Sound/Stream/MP3/ with the .ogg extension.
    StreamHandle* stream = m.Service()->OpenStream(m.Data()->FindMusic(3));
    ASSERT_NE(stream, nullptr);
    auto* sample = static_cast<vyStreamedSample*>(SndStreamSample(stream)->sample);
    EXPECT_STREQ(sample->name, "Common/Sound/Stream/MP3/abc.ogg");
    SndCloseStream(stream);
    // Queued and never served: left not busy and deleted with the manager.
    CTesSource* queued = m.PrepareVoiceStream(9);
    ASSERT_TRUE(queued->IsBusy());
    m.Service()->Shutdown();
    EXPECT_FALSE(queued->IsBusy());
}

TEST_F(SoundManagerTest, StopByIdWaitsForBusyStreams)
{
    // A 200000-frame stream, so it is still playing when it is stopped.
    PutStream("US/", "talk", 200000);
    CSoundManager& m = Start({{}, {}, {}, {Record("talk", 40, SOUND_KIND_VOICE_STREAM, 5, true)}});
    CTesSource* s = m.PlayVoiceStream(40, nullptr);
    ASSERT_TRUE(s->IsBusy());
    // Returns only after the service has released the source: it is no longer busy and has no
    // handle. The next Frame removes it from the list.
    m.StopSoundsById(40);
    EXPECT_FALSE(s->IsBusy());
    EXPECT_FALSE(s->HasHandle());
    Frame();
    EXPECT_TRUE(m.StreamSources().empty());
}

// ------------------------------------------------------------ scene resets, pauses and voice fades

// A scene's worth of sounds: an effect, a voice, a voice stream, a script
// stream, the map's music and one ambience emitter, all playing.
class SceneSoundsTest : public SoundManagerFixture
{
protected:
    CSoundManager& StartScene()
    {
        SoundDbEntry wind = Record("wind", 50, SOUND_KIND_AMBIENCE);
        wind.farDistance = 1000;
        // Mask and altMask are both 0xF, and loopCount is 0, as for the map music below, instead
        // of Record's default of 1.
        wind.mask = wind.altMask = 0xF;
        wind.loopCount = 0;
        std::strcpy(wind.emitterNode, "SND_wind");
        SoundDbEntry script = Record("told", 70, SOUND_KIND_SCRIPT_STREAM, 5, true);
        script.nearDistance = 2; // voice
        SoundDbEntry music = Record("day", 1, SOUND_KIND_MUSIC, 5, true);
        music.loopCount = 0;
        // The map music's stream is written with a loop over the whole tone.
        PutStream("Common/", "day", 20000, true);
        PutStream("US/", "said");
        PutStream("US/", "told");
        PutStream("Common/", "other");
        // The effects pack holds fx, the ambience pack holds wind, and the voices pack holds hi.
        CSoundManager& m =
            Start({{Record("fx", 2, SOUND_KIND_EFFECT)},
                   {Record("hi", 5, SOUND_KIND_VOICE)},
                   {wind},
                   {music, Record("other", 12, SOUND_KIND_MUSIC, 5, true)},
                   {Record("said", 60, SOUND_KIND_VOICE_STREAM, 5, true), script}},
                  {{"fx", Wave(80000)}}, {{"wind", Wave(80000)}}, {{"hi", Wave(80000)}});
        root = new NiNode;
        windNode = new NiNode;
        windNode->SetName("SND_wind__0");
        root->AttachChild(windNode);
        camera = new NiNode;
        hooks.camera = camera;
        hooks.mapScene = root;
        // Writes record bytes 172 and 173, which the hooks return through GetRecordByte.
        hooks.SetTime(10, 0);
        m.CreateMapSoundEmitters();
        m.SetAmbientHold(true, false);
        m.StartMapBgm();
        m.PlaySe(2);
        m.PlayVoiceAt(5, -1, nullptr);
        m.PlayVoiceStream(60, nullptr);
        m.PlayScriptStream(70);
        Frame(3);
        // One source of each kind, 0 to 5, all playing, before any test step runs.
        EXPECT_EQ(Kinds(m), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        for (CTesSource* source : All(m))
            EXPECT_EQ(source->UpdateStatus(), SOURCE_PLAYING) << source->GetId();
        return m;
    }

    void TearDown() override
    {
        hooks.camera = nullptr;
        hooks.mapScene = nullptr;
        SoundManagerFixture::TearDown();
    }

    static std::vector<CTesSource*> All(CSoundManager& m)
    {
        std::vector<CTesSource*> all(m.SampleSources());
        all.insert(all.end(), m.StreamSources().begin(), m.StreamSources().end());
        return all;
    }

    static std::vector<int> Kinds(CSoundManager& m)
    {
        std::vector<int> kinds;
        for (CTesSource* source : All(m))
            kinds.push_back(source->GetKind());
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }

    // Frames the voice of a source played so far.
    static uint64_t Played(CTesSource* source)
    {
        // Returns zero when the source has no handle, no sample or no XAudio2 voice.
        vySample* sample = source->Handle() ? source->Handle()->sample : nullptr;
        xaudio2::IXAudio2SourceVoice* voice = sample ? sample->Voice() : nullptr;
        if (!voice)
            return 0;
        xaudio2::XAUDIO2_VOICE_STATE state{};
        voice->GetState(&state);
        return state.SamplesPlayed;
    }

    NiPointer<NiNode> root;
    NiPointer<NiNode> windNode;
    NiPointer<NiNode> camera;
};

TEST_F(SceneSoundsTest, ResettingTheSceneKeepsTheMusicAndTheAmbience)
{
    struct Case
    {
        const char* name;
        bool scripted; // scripted music was set and ended before the reset
        uint8_t environment;
        bool restarted;
        float ambienceLevel; // one frame after the reset
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"map music", false, 0, true, 1.0f / 60.0f, {0, 3}},
        {"environment 3 keeps the ambience level", false, 3, true, 1.0f, {0, 3}},
        {"after scripted music", true, 0, false, 1.0f, {0, 3, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The scene starts in environment 0; byte 184 is set to the case's value only afterwards.
        hooks.record[184] = 0;
        CSoundManager& m = StartScene();
        CBgmPlayer& p = *m.Music();
        hooks.record[184] = c.environment;
        if (c.scripted)
        {
            // Scripted music 12 is set and then cleared with -1 before the map music is stopped.
            m.ChangeMusic(12, 0.5f, 0.0f);
            m.ChangeMusic(-1, 0.5f, 0.0f);
        }
        m.StopMapBgm();
        m.SetAmbientHold(false, false);
        Frame();
        m.ResetSceneSounds();
        // Effects, voices and both kinds of voice stream go; music and ambience stay.
        EXPECT_EQ(Kinds(m), c.kinds);
        EXPECT_EQ(p.state, c.restarted ? CBgmPlayer::RUNNING : CBgmPlayer::STOPPED);
        EXPECT_EQ(m.ambienceOn, c.restarted ? 1 : 0);
        ASSERT_EQ(p.current != nullptr, c.restarted);
        if (c.restarted)
        {
            EXPECT_EQ(p.current->GetId(), 1);
            // The restart queues a single ramp command, to level 1 over 1000.
            ASSERT_EQ(p.commands.size(), 1u);
            EXPECT_EQ(p.commands[0]->type, BgmCommand::RAMP);
            EXPECT_EQ(p.commands[0]->a, 1.0f);
            EXPECT_EQ(p.commands[0]->b, 1000.0f);
        }
        Frame();
        CTesSource* wind = m.FindSampleSource(SOUND_KIND_AMBIENCE, 50);
        ASSERT_NE(wind, nullptr);
        EXPECT_NEAR(wind->RampLevel(), c.ambienceLevel, 1e-5f);
        // Each case creates its own manager and loader, so both are destroyed before the next
        // StartScene.
        CSoundManager::Destroy();
        CFileManager::Destroy();
    }
}

TEST_F(SceneSoundsTest, PauseAllThenANewSoundThenResumeAll)
{
    CSoundManager& m = StartScene();
    const std::vector<CTesSource*> before = All(m);
    // PauseAll cancels the global fade that was just started.
    m.FadeAllSources(1.0f, 100.0f, false);
    m.PauseAll();
    EXPECT_EQ(m.fadeState, 0u);
    std::vector<uint64_t> played;
    for (CTesSource* source : before)
    {
        EXPECT_EQ(source->UpdateStatus(), SOURCE_PAUSED) << source->GetId();
        played.push_back(Played(source));
    }
    // A sound started while everything is paused plays; the paused ones wait
    // and stay.  The ambience emitter is not held: its own update stops the
    // paused sound and starts it again, once, and it then plays on.
    CTesSource* fresh = m.PlaySe(2);
    ASSERT_NE(fresh, nullptr);
    CTesSource* wind = m.FindSampleSource(SOUND_KIND_AMBIENCE, 50);
    Frame(2);
    // Over five frames the wind keeps playing after its single restart.
    for (int frame = 0; frame < 5; ++frame)
    {
        Frame();
        EXPECT_EQ(wind->UpdateStatus(), SOURCE_PLAYING) << frame;
    }
    EXPECT_EQ(fresh->UpdateStatus(), SOURCE_PLAYING);
    EXPECT_GT(Played(fresh), 0u);
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (before[i] == wind)
            continue;
        EXPECT_EQ(before[i]->UpdateStatus(), SOURCE_PAUSED) << before[i]->GetId();
        EXPECT_EQ(Played(before[i]), played[i]) << before[i]->GetId();
    }
    EXPECT_EQ(All(m).size(), before.size() + 1);

    // Everything but the voice streams resumes; then the voice streams too.
    m.ResumeAllButVoices();
    Frame(3);
    for (size_t i = 0; i < before.size(); ++i)
    {
        const bool voiceStream = before[i]->GetKind() == SOUND_KIND_VOICE_STREAM ||
                                 before[i]->GetKind() == SOUND_KIND_SCRIPT_STREAM;
        EXPECT_EQ(before[i]->UpdateStatus(), voiceStream ? SOURCE_PAUSED : SOURCE_PLAYING)
            << before[i]->GetId();
        if (before[i] != wind)
            EXPECT_EQ(Played(before[i]) > played[i], !voiceStream) << before[i]->GetId();
    }
    m.ResumeAll();
    m.ResumeAll(); // twice changes nothing
    Frame(3);
    for (CTesSource* source : All(m))
        EXPECT_EQ(source->UpdateStatus(), SOURCE_PLAYING) << source->GetId();
}

TEST_F(SceneSoundsTest, AMusicPieceStoppedDuringAPauseCanBeFadedWhenPlayedAgain)
{
    CSoundManager& m = StartScene();
    // Music 12 is stopped before the pause, so ResumeAll must not bring it back. Played again, it
    // reuses the same source.
    CTesSource* other = m.PlayMusic(12);
    ASSERT_NE(other, nullptr);
    other->Stop();
    m.PauseAll();
    m.ResumeAll();
    Frame();
    // Played again, it is playing, not paused, and answers a fade.
    ASSERT_EQ(m.PlayMusic(12), other);
    Frame();
    EXPECT_EQ(other->UpdateStatus(), SOURCE_PLAYING);
    // A zero-length fade sets the ramp level at once.
    other->FadeTo(0.0f, 0.0f);
    EXPECT_EQ(other->RampLevel(), 0.0f);
}

TEST_F(SceneSoundsTest, VoiceStreamsFadeToSilenceAndEnd)
{
    CSoundManager& m = StartScene();
    CTesSource* said = m.FindStreamSource(SOUND_KIND_VOICE_STREAM, 60);
    CTesSource* told = m.FindStreamSource(SOUND_KIND_SCRIPT_STREAM, 70);
    m.FadeVoiceStreams(1.5f, 0.0f); // out of range: ignored
    // Sixteen frames at 1/60 make about 267, past the 250 of the fade, while every other source
    // keeps level 1.
    m.FadeVoiceStreams(0.0f, 250.0f);
    Frame(16);
    EXPECT_EQ(said->RampLevel(), 0.0f);
    EXPECT_EQ(told->RampLevel(), 0.0f);
    for (CTesSource* source : All(m))
        if (source != said && source != told)
            EXPECT_EQ(source->RampLevel(), 1.0f) << source->GetId();
    // Silent, they play to their end and go.
    EXPECT_EQ(said->UpdateStatus(), SOURCE_PLAYING);
    Frame(60);
    EXPECT_EQ(m.FindStreamSource(SOUND_KIND_VOICE_STREAM, 60), nullptr);
    EXPECT_EQ(m.FindStreamSource(SOUND_KIND_SCRIPT_STREAM, 70), nullptr);
}

TEST_F(SceneSoundsTest, AVoiceStreamStillBeingOpenedIsFadedToo)
{
    CSoundManager& m = StartScene();
    // Removes the playing voice stream, so the next play makes a new source that is still queued.
    m.DestroySourcesOfKind(SOUND_KIND_VOICE_STREAM, false, true);
    CTesSource* fresh = m.PlayVoiceStream(60, nullptr);
    ASSERT_TRUE(fresh->IsBusy());
    // The fade is given while the source is still queued and must take effect once it starts.
    m.FadeVoiceStreams(0.0f, 0.0f);
    Frame();
    EXPECT_EQ(fresh->UpdateStatus(), SOURCE_PLAYING);
    EXPECT_EQ(fresh->RampLevel(), 0.0f);
}

// The stream service opens and starts streams on its thread while the main
// thread's frames go on without waiting for it (refills, handle service,
// channels, the manager's own update); a stop for a stream the service still
// holds waits for it.  Repeated so that the frames and the stop meet each step
// of the service's pass.
TEST_F(SoundManagerTest, TheStreamServiceRunsBesideTheFrames)
{
    // Two 60000-frame streams, played alternately by ids 40 and 41.
    PutStream("US/", "a", 60000);
    PutStream("US/", "b", 60000);
    CSoundManager& m = Start({{},
                              {},
                              {},
                              {Record("a", 40, SOUND_KIND_VOICE_STREAM, 5, true),
                               Record("b", 41, SOUND_KIND_VOICE_STREAM, 5, true)}});
    for (int round = 0; round < 40; ++round)
    {
        const int id = 40 + round % 2;
        CTesSource* s = m.PlayVoiceStream(id, nullptr);
        ASSERT_NE(s, nullptr);
        // Runs 0 to 3 frames before the stop. These frames skip WaitForAudio and WaitForPass, so
        // the service's pass runs alongside them.
        for (int i = 0; i < round % 4; ++i)
        {
            xaudio2::test::Advance(kFrame);
            SndService();
            vyAudioEngine::Get().Update();
            m.Update();
        }
        m.StopSoundsById(id);
        EXPECT_FALSE(s->IsBusy());
        EXPECT_FALSE(s->HasHandle());
        Frame();
        EXPECT_TRUE(m.StreamSources().empty());
    }
    // No XAudio2 source voice outlives the 40 rounds.
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

// A voice stream asked for again while it still waits in the service's start
// queue stays the service's until the service has started it: the frames
// that follow run beside the service's pass.
TEST_F(SoundManagerTest, AVoiceStreamAskedForAgainWhileQueuedStaysTheServices)
{
    PutStream("US/", "a", 60000);
    CSoundManager& m = Start({{}, {}, {}, {Record("a", 40, SOUND_KIND_VOICE_STREAM, 5, true)}});
    for (int round = 0; round < 20; ++round)
    {
        CTesSource* s = m.PlayVoiceStream(40, nullptr);
        ASSERT_NE(s, nullptr);
        // A second request while the stream is queued returns the same source instead of a new
        // one.
        EXPECT_EQ(m.PlayVoiceStream(40, nullptr), s);
        // Runs 1 to 3 frames, without the waits, before the stop.
        for (int i = 0; i < 1 + round % 3; ++i)
        {
            xaudio2::test::Advance(kFrame);
            SndService();
            vyAudioEngine::Get().Update();
            m.Update();
        }
        m.StopSoundsById(40);
        Frame();
        EXPECT_TRUE(m.StreamSources().empty());
    }
    EXPECT_EQ(xaudio2::test::LiveSourceVoices(), 0);
}

} // namespace
