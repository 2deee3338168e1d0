#include "platform/CBgmPlayer.h"

#include <gtest/gtest.h>

#include "tests/platform/SoundTestUtil.h"

namespace
{

class BgmPlayerTest : public SoundManagerFixture
{
protected:
    CSoundManager& StartMusic()
    {
        std::vector<SoundDbEntry> music;
        for (auto [name, id] : {std::pair{"day", 1}, std::pair{"night", 9}, std::pair{"sunset", 10},
                                std::pair{"battle", 11}, std::pair{"story", 12}})
        {
            music.push_back(Record(name, id, SOUND_KIND_MUSIC, 5, true));
            PutStream("Common/", name);
        }
        CSoundManager& m =
            Start({{Record("bell", CBgmPlayer::kBell, SOUND_KIND_EFFECT)}, {}, {}, music},
                  {{"bell", Wave()}});
        hooks.mapMusic = 1;
        return m;
    }

    // The queued commands as (type, music number) pairs.
    std::vector<std::pair<uint32_t, int>> Commands(CSoundManager& m)
    {
        std::vector<std::pair<uint32_t, int>> out;
        for (const BgmCommand* c : m.Music()->commands)
            out.push_back({c->type, c->source->GetId()});
        return out;
    }

    // Bells played so far: the bell is the only 8 kHz sound.
    static int Bells(CSoundManager&)
    {
        int n = 0;
        for (const auto& v : xaudio2::test::Voices())
            n += v->format.nSamplesPerSec == 8000 ? 1 : 0;
        return n;
    }

    using Log = std::vector<std::pair<uint32_t, int>>;
};

TEST_F(BgmPlayerTest, SunsetStopsTheDayPieceAtOnceInTheEveningBand)
{
    CSoundManager& m = StartMusic();
    CBgmPlayer& p = *m.Music();
    hooks.SetTime(12, 30);
    hooks.band = 1;
    m.StartMapBgm();
    ASSERT_NE(p.current, nullptr);
    EXPECT_EQ(p.current->GetId(), 1);
    Frame(2);
    CTesSource* day = p.current;
    hooks.SetTime(17, 42);
    hooks.band = 2;
    m.Music()->Update(m);
    EXPECT_EQ(Commands(m), (Log{{BgmCommand::STOP, 1}}));
    ASSERT_NE(p.current, nullptr);
    EXPECT_EQ(p.current->GetId(), 10);
    EXPECT_EQ(p.eveningDone, 1);
    Frame();
    EXPECT_FALSE(day->HasHandle());
}

TEST_F(BgmPlayerTest, OutsideTheEveningBandTheOldPieceFadesFirst)
{
    CSoundManager& m = StartMusic();
    CBgmPlayer& p = *m.Music();
    hooks.SetTime(17, 41);
    hooks.band = 1;
    m.StartMapBgm();
    Frame(2);
    hooks.SetTime(17, 42);
    m.Music()->Update(m);
    EXPECT_EQ(Commands(m), (Log{{BgmCommand::FADE, 1}}));
    EXPECT_EQ(p.current, nullptr);
    ASSERT_NE(p.previous, nullptr);
    EXPECT_EQ(p.resumeMusicId, 10);
    // Faded out over a second, then stopped; the new piece starts in the day band.
    Frame(80);
    EXPECT_EQ(p.previous, nullptr);
    ASSERT_NE(p.current, nullptr);
    EXPECT_EQ(p.current->GetId(), 10);
}

TEST_F(BgmPlayerTest, AWorldMusicCodeOverridesAndGivesTheMapPieceBack)
{
    CSoundManager& m = StartMusic();
    CBgmPlayer& p = *m.Music();
    hooks.SetTime(10, 0);
    m.StartMapBgm();
    Frame(2);
    hooks.musicCode = 11;
    m.Music()->Update(m);
    EXPECT_EQ(Commands(m), (Log{{BgmCommand::FADE, 1}}));
    EXPECT_EQ(p.current->GetId(), 11);
    EXPECT_EQ(p.previous->GetId(), 1);
    EXPECT_EQ(p.overrideActive, 1);
    Frame(3);
    // The silenced map piece is stopped with its number remembered.
    EXPECT_EQ(p.previous, nullptr);
    EXPECT_EQ(p.resumeMusicId, 1);

    hooks.musicCode = -1;
    m.Music()->Update(m);
    EXPECT_EQ(Commands(m), (Log{{BgmCommand::FADE, 11}, {BgmCommand::RAMP, 1}}));
    EXPECT_EQ(p.current->GetId(), 1);
    EXPECT_EQ(p.previous->GetId(), 11);
    EXPECT_EQ(p.overrideActive, 0);
    EXPECT_EQ(m.Music()->commands.back()->flag, 1); // from silence
}

TEST_F(BgmPlayerTest, BellsRingOnceAtMidnightAndNoonAndNotDuringAnOverride)
{
    CSoundManager& m = StartMusic();
    hooks.SetTime(11, 59);
    m.StartMapBgm();
    Frame();
    hooks.SetTime(12, 0);
    Frame(5);
    EXPECT_EQ(Bells(m), 1);
    hooks.SetTime(0, 0);
    Frame(5);
    EXPECT_EQ(Bells(m), 2);
    hooks.SetTime(12, 0);
    hooks.musicCode = 12;
    Frame(5);
    EXPECT_EQ(Bells(m), 2);
}

TEST_F(BgmPlayerTest, ACommandForABusyStreamWaitsForTheService)
{
    PutStream("US/", "said");
    std::vector<SoundDbEntry> music{Record("day", 1, SOUND_KIND_MUSIC, 5, true)};
    PutStream("Common/", "day");
    CSoundManager& m = Start({{}, {}, {}, music, {Record("said", 60, 4, 5, true)}});
    CBgmPlayer& p = *m.Music();
    CTesSource* busy = m.PrepareVoiceStream(60);
    ASSERT_TRUE(busy->IsBusy());
    p.state = CBgmPlayer::RUNNING;
    p.current = busy;
    p.Stop();
    p.Update(m);
    EXPECT_EQ(p.commands.size(), 1u); // put back for a later frame
    Frame(3);
    EXPECT_TRUE(p.commands.empty());
    // Stopped once the service was done with it.
    ASSERT_EQ(m.FindStreamSource(SOUND_KIND_VOICE_STREAM, 60), busy);
    EXPECT_FALSE(busy->HasHandle());
}

TEST_F(BgmPlayerTest, ChangeMusicStopsTheScriptedPieceAndLeavesTheMapPiece)
{
    CSoundManager& m = StartMusic();
    CBgmPlayer& p = *m.Music();
    hooks.SetTime(10, 0);
    m.StartMapBgm();
    Frame(2);
    CTesSource* day = p.current;
    ASSERT_NE(day, nullptr);
    m.ChangeMusic(-1, 0.5f, 0.0f);
    EXPECT_EQ(p.current, day);
    EXPECT_EQ(day->RampLevel(), 1.0f);
    EXPECT_EQ(p.scriptedId, -1);

    m.ChangeMusic(12, -1.0f, 0.0f);
    ASSERT_NE(p.scripted, nullptr);
    EXPECT_EQ(p.scriptedId, 12);
    EXPECT_EQ(p.scripted->RampLevel(), 0.375f);
    EXPECT_EQ(p.resumeMusicId, 1);
    EXPECT_EQ(day->RampLevel(), 0.0f); // faded out in 0 ms, still current
    EXPECT_EQ(p.current, day);
    Frame(2);
    CTesSource* scripted = p.scripted;
    m.ChangeMusic(-1, 0.5f, 0.0f);
    EXPECT_EQ(p.scripted, nullptr);
    EXPECT_FALSE(scripted->HasHandle());
    EXPECT_EQ(p.current, day);
    EXPECT_TRUE(day->HasHandle());
}

} // namespace
