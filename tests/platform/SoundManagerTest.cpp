#include "platform/SoundManager.h"

#include <gtest/gtest.h>

#include "tests/platform/SoundTestUtil.h"

namespace
{

class SoundManagerTest : public SoundManagerFixture
{
};

TEST_F(SoundManagerTest, SourcesTakeTheirRecordsSettings)
{
    SoundDbEntry pitched = Record("tone", 1, SOUND_KIND_EFFECT);
    pitched.pitch = 2;
    pitched.level = 5;
    CSoundManager& m = Start({{pitched}}, {{"tone", Wave()}});
    for (int i = 0; i < 20; ++i)
    {
        CTesSource* s = m.PlaySe(1);
        ASSERT_NE(s, nullptr);
        const int rate = SndGetSampleRate(s->Handle());
        EXPECT_GE(rate, 35279);
        EXPECT_LE(rate, 52920);
        EXPECT_FLOAT_EQ(s->Handle()->volume, 0.5f);
        float nearDistance = 0, farDistance = 0;
        s->GetDistances(&nearDistance, &farDistance);
        EXPECT_FLOAT_EQ(nearDistance, 5.0f);
        EXPECT_FLOAT_EQ(farDistance, 12.0f);
        EXPECT_FLOAT_EQ(s->Handle()->nearDistance, 50.0f);
        EXPECT_FLOAT_EQ(s->Handle()->farDistance, 120.0f);
        s->SetPosition(1, 2, 3);
        EXPECT_EQ(s->Handle()->position[2], -3.0f);
        m.StopSoundsById(1);
    }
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
    for (int i = 0; i < CMilesDriver::kPoolSize; ++i)
        playing.push_back(m.PlaySe(1));
    EXPECT_EQ(m.Service()->FreeHandleCount(), 0);
    EXPECT_EQ(m.PlaySe(1), nullptr);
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
    std::vector<SoundDbEntry> music;
    for (int i = 0; i < 6; ++i)
    {
        music.push_back(Record(("m" + std::to_string(i)).c_str(), 100 + i, SOUND_KIND_MUSIC,
                               i == 5 ? 9 : 4, true));
        PutStream("Common/", "m" + std::to_string(i));
    }
    SoundDbEntry voice = Record("vs", 200, SOUND_KIND_VOICE_STREAM, 1, true);
    PutStream("US/", "vs");
    CSoundManager& m = Start({{}, {}, {}, music, {voice}});
    std::vector<CTesSource*> sources;
    for (int i = 0; i < 5; ++i)
        sources.push_back(m.PlayMusic(100 + i));
    m.PlayVoiceStream(200, nullptr);
    Frame();
    EXPECT_EQ(m.activeStreams, 5); // the voice stream is not counted
    CTesSource* sixth = m.PlayMusic(105);
    ASSERT_NE(sixth, nullptr);
    EXPECT_FALSE(sources[0]->HasHandle());
    Frame();
    EXPECT_EQ(m.activeStreams, 5);
}

TEST_F(SoundManagerTest, VoicesAreHeardWithin250Units)
{
    PutStream("US/", "unused");
    CSoundManager& m = Start({{}, {Record("hi", 5, SOUND_KIND_VOICE)}}, {}, {}, {{"hi", Wave()}});
    NiPointer<NiNode> camera = new NiNode;
    NiPointer<NiNode> speaker = new NiNode;
    hooks.camera = camera;
    for (auto [distance, heard] : {std::pair{249.0f, true}, std::pair{250.0f, false}})
    {
        speaker->SetWorldTranslate(NiPoint3(distance, 0, 0));
        EXPECT_EQ(m.PlayVoiceAt(5, -1, speaker) != nullptr, heard) << distance;
    }
    hooks.camera = nullptr;
}

TEST_F(SoundManagerTest, AGlobalFadeHoldsFinishedSourcesUntilItEnds)
{
    CSoundManager& m = Start({{Record("short", 1, SOUND_KIND_EFFECT)}}, {{"short", Wave(80)}});
    ASSERT_NE(m.PlaySe(1), nullptr);
    m.FadeAllSources(0.0f, 2000.0f, false);
    hooks.frameStep = 0.1f;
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
    windNode->SetName("SND_wind__0");
    NiPointer<NiNode> owlNode = new NiNode;
    owlNode->SetName("SND_owl__0");
    root->AttachChild(windNode);
    root->AttachChild(owlNode);
    NiPointer<NiNode> camera = new NiNode;
    hooks.camera = camera;
    hooks.mapScene = root;
    hooks.band = 3;
    m.CreateMapSoundEmitters();
    ASSERT_EQ(m.SampleSources().size(), 2u);
    CTesSource* wind = m.SampleSources()[0];
    CTesSource* owl = m.SampleSources()[1];
    hooks.band = 1;
    m.SetAmbientHold(true, false);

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
    hooks.band = 3;
    Frame(40);
    EXPECT_TRUE(owl->HasHandle());
    camera->SetWorldTranslate(NiPoint3(1000, 0, 0));
    Frame();
    EXPECT_FALSE(wind->HasHandle());
    hooks.camera = nullptr;
}

// ------------------------------------------------------------ stream service

TEST_F(SoundManagerTest, VoiceStreamsStartOnePerPassInQueueOrder)
{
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
    CTesSource* s = m.PrepareVoiceStream(77);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(m.IsStreamServiceIdle());
    Frame(3);
    EXPECT_TRUE(m.IsStreamServiceIdle());
    ASSERT_TRUE(s->HasHandle());
    EXPECT_EQ(s->status, SOURCE_PAUSED);
    const auto voice = xaudio2::test::LastVoice();
    const uint64_t before = voice->framesPlayed;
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
    PutStream("US/", "talk", 200000);
    CSoundManager& m = Start({{}, {}, {}, {Record("talk", 40, SOUND_KIND_VOICE_STREAM, 5, true)}});
    CTesSource* s = m.PlayVoiceStream(40, nullptr);
    ASSERT_TRUE(s->IsBusy());
    m.StopSoundsById(40);
    EXPECT_FALSE(s->IsBusy());
    EXPECT_FALSE(s->HasHandle());
    Frame();
    EXPECT_TRUE(m.StreamSources().empty());
}

} // namespace
