/*
 * Drives CBgmPlayer through a CSoundManager built by the sound fixture. The tests set the clock,
 * day band and world music code on hooks, then call Update or advance Frame, and inspect the
 * queued commands and the current, previous and scripted sources. StartMusic must come first, and
 * the hooks must be set before the Update or frame that should see them. The golden tests route
 * every command and play through a CBgmTrace subclass. Each log line is tagged with the script
 * step and frame, and the whole log is compared with a fixed list. The final player state is
 * checked as well.
 */
#include "platform/CBgmPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/SoundTestUtil.h"

namespace
{

// Fixture that adds music tables and helpers for reading the player's command queue and counting
// the bells played.
class BgmPlayerTest : public SoundManagerFixture
{
protected:
    // The pieces, the bell and a voice stream.  Looping music is as the
    // game's data holds it: playing until stopped.
    CSoundManager& StartMusic(bool looping = false)
    {
        // Five pieces are registered: day 1, night 9, sunset 10, battle 11 and story 12. Each gets
        // a stream under Common/.
        std::vector<SoundDbEntry> music;
        for (auto [name, id] : {std::pair{"day", 1}, std::pair{"night", 9}, std::pair{"sunset", 10},
                                std::pair{"battle", 11}, std::pair{"story", 12}})
        {
            music.push_back(Record(name, id, SOUND_KIND_MUSIC, 5, true));
            // A loopCount of 0 plays a piece until it is stopped, which the golden scripts need so
            // that no piece ends mid-run. A loopCount of 1 plays it once.
            music.back().loopCount = looping ? 0 : 1;
            PutStream("Common/", name, 20000, looping);
        }
        PutStream("US/", "said");
        // The tables are passed in order. The bell is the only effect, followed by two empty
        // tables, the music, and one voice stream. Only the bell gets wave data.
        CSoundManager& m = Start({{Record("bell", CBgmPlayer::kBell, SOUND_KIND_EFFECT)},
                                  {},
                                  {},
                                  music,
                                  {Record("said", 60, SOUND_KIND_VOICE_STREAM, 5, true)}},
                                 {{"bell", Wave()}});
        // The map's own piece is day, number 1.
        hooks.mapMusic = 1;
        return m;
    }

    // The queued commands as (type, music number) pairs.
    std::vector<std::pair<uint32_t, int>> Commands(CSoundManager& m)
    {
        std::vector<std::pair<uint32_t, int>> out;
        // Lists the commands still waiting in the queue, not those already carried out.
        for (const BgmCommand* c : m.Music()->commands)
            out.push_back({c->type, c->source->GetId()});
        return out;
    }

    // Bells played so far: the bell is the only 8 kHz sound.
    static int Bells(CSoundManager&)
    {
        int n = 0;
        // Counts every voice created since the start, so the counts in the bell test are totals
        // that only grow.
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
    // The move to 17:42 with band 2 stops day at once instead of fading it. Sunset then becomes
    // current in the same Update, and eveningDone records the switch.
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
    // Band 1 stays set at 17:42, so day fades first. Nothing is current until the fade ends, and
    // resumeMusicId holds sunset, the piece to start next.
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
    // A world music code of 11 puts battle in place at once. Day fades in 0 ms and becomes
    // previous, and overrideActive marks the override.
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

    // A code of -1 ends the override. Battle fades, and day is ramped back in. Both commands are
    // queued in the same Update, fade first.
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
    // Several frames at 12:00 still give one bell, so each noon or midnight rings only once.
    Frame(5);
    EXPECT_EQ(Bells(m), 1);
    hooks.SetTime(0, 0);
    Frame(5);
    EXPECT_EQ(Bells(m), 2);
    hooks.SetTime(12, 0);
    // With the world music code 12 active, the next noon rings no bell.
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
    // The voice stream is made busy before the player gets it. state and current are set by hand,
    // so the Stop applies to that stream.
    CTesSource* busy = m.PrepareVoiceStream(60);
    ASSERT_TRUE(busy->IsBusy());
    p.state = CBgmPlayer::RUNNING;
    p.current = busy;
    p.Stop();
    // While the stream is busy, Update re-queues the stop instead of dropping it.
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
    // With no scripted piece playing, a -1 request stops nothing and leaves day at full ramp.
    m.ChangeMusic(-1, 0.5f, 0.0f);
    EXPECT_EQ(p.current, day);
    EXPECT_EQ(day->RampLevel(), 1.0f);
    EXPECT_EQ(p.scriptedId, -1);

    // A negative level yields 0.375, the same level EndMusic ramps to in the golden logs. Day is
    // faded in 0 ms but stays current so that it can come back.
    m.ChangeMusic(12, -1.0f, 0.0f);
    ASSERT_NE(p.scripted, nullptr);
    EXPECT_EQ(p.scriptedId, 12);
    EXPECT_EQ(p.scripted->RampLevel(), 0.375f);
    EXPECT_EQ(p.resumeMusicId, 1);
    EXPECT_EQ(day->RampLevel(), 0.0f); // faded out in 0 ms, still current
    EXPECT_EQ(p.current, day);
    Frame(2);
    CTesSource* scripted = p.scripted;
    // Ending the scripted piece stops it at once, and day, which was never stopped, still holds
    // its handle.
    m.ChangeMusic(-1, 0.5f, 0.0f);
    EXPECT_EQ(p.scripted, nullptr);
    EXPECT_FALSE(scripted->HasHandle());
    EXPECT_EQ(p.current, day);
    EXPECT_TRUE(day->HasHandle());
}

// ------------------------------------------------------------ golden logs

// Everything the player does to the music, one line each, tagged with the
// step of the script and the frame within it.
class MusicLog : public CBgmTrace
{
public:
    // Writes each queued command as one text line, naming the five known types and printing any
    // other by its number.
    void OnCommand(const BgmCommand& c) override
    {
        const int id = c.source->GetId();
        switch (c.type)
        {
        case BgmCommand::STOP: Add("stop %d", id); break;
        case BgmCommand::PAUSE: Add("pause %d", id); break;
        case BgmCommand::RESUME: Add("resume %d", id); break;
        case BgmCommand::RAMP:
            // A set flag marks a ramp that starts from silence, which is printed as 0->.
            if (c.flag)
                Add("ramp %d 0->%g %gms", id, double(c.a), double(c.b));
            else
                Add("ramp %d ->%g %gms", id, double(c.a), double(c.b));
            break;
        case BgmCommand::FADE: Add("fade %d ->%g %gms", id, double(c.a), double(c.b)); break;
        case BgmCommand::START_POSITION: Add("start position %d", id); break;
        default: Add("command %u %d", c.type, id); break;
        }
    }
    void OnPlay(int id, const CTesSource* source) override
    {
        // A null source means the play was refused.
        Add(source ? "play %d" : "play %d refused", id);
    }

    template <typename... Args>
    void Add(const char* format, Args... args)
    {
        // snprintf cuts a line at 95 characters, and every line here is far shorter.
        char text[96];
        std::snprintf(text, sizeof(text), format, args...);
        // The current tag puts the step label, and the frame if there is one, in front of each
        // line.
        lines.push_back(tag + text);
    }

    std::string tag;
    std::vector<std::string> lines;
};

// One step of a scripted day: the clock, band and world music code to set,
// something done at once, then a number of frames.
struct MusicStep
{
    const char* label;
    int hour;
    int minute;
    int band;
    // A code of -1 sets no world music code, as the override tests show.
    int code;
    std::function<void(CSoundManager&)> action;
    // A step with 0 frames runs only its action, so nothing is played out in that step.
    int frames;
};

class BgmGoldenTest : public BgmPlayerTest
{
protected:
    // Runs the steps in order. For each one it sets the clock, band and code, runs the action
    // under the bare label, then runs each frame under the label with f and the frame number.
    std::vector<std::string> Run(CSoundManager& m, const std::vector<MusicStep>& steps)
    {
        MusicLog log;
        m.Music()->trace = &log;
        for (const MusicStep& step : steps)
        {
            hooks.SetTime(step.hour, step.minute);
            hooks.band = step.band;
            hooks.musicCode = step.code;
            log.tag = std::string(step.label) + ": ";
            if (step.action)
                step.action(m);
            for (int f = 0; f < step.frames; ++f)
            {
                log.tag = std::string(step.label) + " f" + std::to_string(f) + ": ";
                Frame();
            }
        }
        // The log is local to this call, so the trace is cleared before the log goes out of scope.
        m.Music()->trace = nullptr;
        return log.lines;
    }
};

// A scripted run of the clock and the calls made meanwhile, with the
// complete log the player must produce.
struct MusicScript
{
    const char* name;
    std::vector<MusicStep> steps;
    std::vector<std::string> golden;
    uint32_t finalState;
};

class BgmGoldenScriptTest : public BgmGoldenTest, public ::testing::WithParamInterface<MusicScript>
{
};

TEST_P(BgmGoldenScriptTest, LogMatchesTheGoldenList)
{
    // Looping pieces keep each script's music playing across long steps.
    CSoundManager& m = StartMusic(true);
    const MusicScript& script = GetParam();
    const std::vector<std::string> log = Run(m, script.steps);
    EXPECT_EQ(log, script.golden);
    // Prints each line quoted and followed by a comma, the same form as the golden lists.
    if (log != script.golden)
        for (const std::string& line : log)
            std::printf("\"%s\",\n", line.c_str());
    EXPECT_EQ(m.Music()->state, script.finalState);
}

void StartMap(CSoundManager& m)
{
    m.StartMapBgm();
}

// Each script lists its steps, the full log the player must write and its last state. Numbers in
// the log are piece numbers. Lines without f come from the action, and fN lines come from that
// frame.
const MusicScript kScripts[] = {
    {"AScriptedDay",
     {
         {"06:59 start", 6, 59, 0, -1, StartMap, 2},
         {"07:00", 7, 0, 0, -1, nullptr, 3},
         {"11:59", 11, 59, 1, -1, nullptr, 300},
         {"12:00 noon", 12, 0, 1, -1, nullptr, 3},
         {"12:30 battle", 12, 30, 1, 11, nullptr, 4},
         {"12:00 again in battle", 12, 0, 1, 11, [](CSoundManager& m) { m.ClearBells(); }, 2},
         {"13:00 battle over", 13, 0, 1, -1, nullptr, 70},
         {"17:41", 17, 41, 2, -1, nullptr, 2},
         {"17:42", 17, 42, 2, -1, nullptr, 3},
         {"23:59", 23, 59, 3, -1, nullptr, 1},
         {"00:00 midnight", 0, 0, 3, -1, nullptr, 3},
         {"00:01 scripted", 0, 1, 3, -1, [](CSoundManager& m) { m.ChangeMusic(12, -1.0f, 0.0f); },
          2},
         {"00:02 scripted off", 0, 2, 3, -1,
          [](CSoundManager& m) { m.ChangeMusic(-1, 0.5f, 0.0f); }, 2},
         {"00:03 stop", 0, 3, 3, -1, [](CSoundManager& m) { m.StopMapBgm(); }, 2},
     },
     {
         "07:00 f0: play 1",
         "07:00 f1: ramp 1 0->1 5000ms",
         "12:00 noon f0: play 208",
         "12:30 battle f0: play 11",
         "12:30 battle f1: fade 1 ->0 0ms",
         "12:30 battle f2: stop 1",
         "13:00 battle over f0: play 1",
         "13:00 battle over f1: fade 11 ->0 1000ms",
         "13:00 battle over f1: ramp 1 0->1 1000ms",
         "13:00 battle over f57: stop 11",
         "17:42 f0: play 10",
         "17:42 f1: stop 1",
         "00:00 midnight f0: play 208",
         "00:01 scripted: play 12",
         "00:01 scripted: ramp 12 0->0.375 0ms",
         "00:01 scripted: fade 10 ->0 0ms",
         "00:02 scripted off: stop 12",
         "00:03 stop f0: stop 10",
     },
     CBgmPlayer::STOPPED},
    {"SunsetInTheDayBandFadesTheDayPieceFirst",
     {
         {"17:30 start", 17, 30, 1, -1, StartMap, 1},
         {"17:42", 17, 42, 1, -1, nullptr, 60},
     },
     {
         "17:30 start: play 1",
         "17:42 f1: fade 1 ->0 1000ms",
         "17:42 f56: play 10",
         "17:42 f57: stop 1",
     },
     CBgmPlayer::RUNNING},
    {"ASunsetFadeEndingInTheEveningBandStartsNothing",
     {
         {"17:30 start", 17, 30, 1, -1, StartMap, 1},
         {"17:42", 17, 42, 1, -1, nullptr, 2},
         {"17:43 evening", 17, 43, 2, -1, nullptr, 60},
     },
     {
         "17:30 start: play 1",
         "17:42 f1: fade 1 ->0 1000ms",
         "17:43 evening f55: stop 1",
     },
     CBgmPlayer::RUNNING},
    {"ABattleOverTheSunsetGivesNoMapPieceBack",
     {
         {"17:30 start", 17, 30, 2, -1, StartMap, 1},
         {"17:35 battle", 17, 35, 2, 11, nullptr, 4},
         {"17:42 battle", 17, 42, 2, 11, nullptr, 2},
         {"17:50 battle over", 17, 50, 2, -1, nullptr, 60},
     },
     {
         "17:30 start: play 1",
         "17:35 battle f0: play 11",
         "17:35 battle f1: fade 1 ->0 0ms",
         "17:35 battle f2: stop 1",
         "17:50 battle over f1: fade 11 ->0 1000ms",
         "17:50 battle over f57: stop 11",
     },
     CBgmPlayer::RUNNING},
    {"AStopForABusyStreamWaitsForTheService",
     {
         {"10:00 stop while busy", 10, 0, 1, -1,
          [](CSoundManager& m)
          {
              CBgmPlayer& p = *m.Music();
              p.state = CBgmPlayer::RUNNING;
              // The busy voice stream is made current by hand, as in
              // ACommandForABusyStreamWaitsForTheService.
              p.current = m.PrepareVoiceStream(60);
              ASSERT_TRUE(p.current->IsBusy());
              p.Stop();
              p.Update(m);
              EXPECT_EQ(p.commands.size(), 1u); // put back
          },
          0},
         {"10:00 served", 10, 0, 1, -1,
          [](CSoundManager& m)
          {
              // The service is run once and waited on, so the re-queued stop goes through at the
              // next step's frame f0.
              m.Service()->Kick();
              m.Service()->WaitForPass();
          },
          2},
     },
     {
         "10:00 served f0: stop 60",
     },
     CBgmPlayer::STOPPED},
    {"HoldWhileNothingPlaysThenTheDayPieceStartsPaused",
     {
         {"06:00 start", 6, 0, 0, -1, StartMap, 1},
         {"06:30 hold", 6, 30, 0, -1, [](CSoundManager& m) { m.HoldMapBgm(); }, 2},
         {"07:00 held", 7, 0, 0, -1, nullptr, 3},
         {"07:01 resume twice", 7, 1, 0, -1,
          [](CSoundManager& m)
          {
              m.ResumeMapBgm();
              // The second resume adds nothing: the log shows a single resume.
              m.ResumeMapBgm();
          },
          2},
     },
     {
         "07:00 held f0: play 1",
         "07:00 held f1: pause 1",
         "07:01 resume twice f0: resume 1",
     },
     CBgmPlayer::RUNNING},
    {"HoldTwiceAndResumeTwice",
     {
         {"10:00 start", 10, 0, 1, -1, StartMap, 2},
         {"10:30 hold twice", 10, 30, 1, -1,
          [](CSoundManager& m)
          {
              m.HoldMapBgm();
              // The second hold adds no pause, and one resume is enough. The later resume logs
              // nothing.
              m.HoldMapBgm();
          },
          2},
         {"10:31 resume", 10, 31, 1, -1, [](CSoundManager& m) { m.ResumeMapBgm(); }, 2},
         {"10:32 resume again", 10, 32, 1, -1, [](CSoundManager& m) { m.ResumeMapBgm(); }, 2},
     },
     {
         "10:00 start: play 1",
         "10:30 hold twice f0: pause 1",
         "10:31 resume f0: resume 1",
     },
     CBgmPlayer::RUNNING},
    {"ASilentPieceResumedDuringAHoldIsPausedAgain",
     {
         {"10:00 start", 10, 0, 1, -1, StartMap, 2},
         {"10:01 fade out", 10, 1, 1, -1, [](CSoundManager& m) { m.FadeOutMapBgm(0.0f, 0.0f); }, 2},
         {"10:02 hold", 10, 2, 1, -1, [](CSoundManager& m) { m.HoldMapBgm(); }, 2},
         {"10:03 menu", 10, 3, 1, -1,
          [](CSoundManager& m)
          {
              // The faded-out piece is resumed by ResumeAll during the hold, and the player pauses
              // it again on frame f1.
              m.PauseAll();
              m.ResumeAll();
          },
          3},
     },
     {
         "10:00 start: play 1",
         "10:01 fade out f0: fade 1 ->0 0ms",
         "10:02 hold f0: pause 1",
         "10:03 menu f1: pause 1",
     },
     CBgmPlayer::HELD},
    {"HeldThroughTheSunsetInABattle",
     {
         {"17:30 start", 17, 30, 2, -1, StartMap, 1},
         {"17:35 battle", 17, 35, 2, 11, nullptr, 4},
         {"17:41 hold", 17, 41, 2, 11, [](CSoundManager& m) { m.HoldMapBgm(); }, 2},
         {"17:42 held", 17, 42, 2, 11, nullptr, 3},
         {"17:43 resume", 17, 43, 2, 11, [](CSoundManager& m) { m.ResumeMapBgm(); }, 3},
         {"17:50 battle over", 17, 50, 2, -1, nullptr, 60},
     },
     {
         "17:30 start: play 1",
         "17:35 battle f0: play 11",
         "17:35 battle f1: fade 1 ->0 0ms",
         "17:35 battle f2: stop 1",
         "17:41 hold f0: pause 11",
         "17:42 held f0: play 10",
         "17:42 held f1: ramp 10 0->0 0ms",
         "17:42 held f1: pause 10",
         "17:43 resume f0: resume 11",
         "17:43 resume f0: resume 10",
         "17:43 resume f1: stop 10",
         "17:50 battle over f1: fade 11 ->0 1000ms",
         "17:50 battle over f57: stop 11",
     },
     CBgmPlayer::RUNNING},
    {"EndMusicOverScriptedMusic",
     {
         {"10:00 start", 10, 0, 1, -1, StartMap, 2},
         {"10:01 scripted", 10, 1, 1, -1,
          [](CSoundManager& m) { m.ChangeMusic(12, 0.5f, 1000.0f); }, 2},
         {"10:02 end", 10, 2, 1, -1, [](CSoundManager& m) { m.EndMusic(); }, 2},
     },
     {
         "10:00 start: play 1",
         "10:01 scripted: play 12",
         "10:01 scripted: ramp 12 0->0.5 1000ms",
         "10:01 scripted: fade 1 ->0 1000ms",
         "10:02 end: ramp 12 ->0.375 1000ms",
     },
     CBgmPlayer::STOPPED},
    {"EndMusicDuringABattleThenTheSceneResets",
     {
         {"10:00 start", 10, 0, 1, -1, StartMap, 2},
         {"10:01 battle", 10, 1, 1, 11, nullptr, 4},
         {"10:02 end", 10, 2, 1, -1, [](CSoundManager& m) { m.EndMusic(); }, 2},
         {"10:03 reset", 10, 3, 1, -1, [](CSoundManager& m) { m.ResetSceneSounds(); }, 2},
     },
     {
         "10:00 start: play 1",
         "10:01 battle f0: play 11",
         "10:01 battle f1: fade 1 ->0 0ms",
         "10:01 battle f2: stop 1",
         "10:02 end: stop 11",
         "10:03 reset: play 1",
         "10:03 reset f0: ramp 1 ->1 1000ms",
     },
     CBgmPlayer::RUNNING},
    {"EndMusicOnTheMapPiece",
     {
         {"10:00 start", 10, 0, 1, -1, StartMap, 2},
         {"10:02 end", 10, 2, 1, -1, [](CSoundManager& m) { m.EndMusic(); }, 2},
     },
     {
         "10:00 start: play 1",
         "10:02 end f0: ramp 1 ->0.375 1000ms",
     },
     CBgmPlayer::STOPPED},
    {"ABattleDuringTheSunsetFade",
     {
         {"17:30 start", 17, 30, 1, -1, StartMap, 1},
         {"17:42", 17, 42, 1, -1, nullptr, 3},
         {"17:42 battle", 17, 42, 1, 11, nullptr, 3},
         {"17:50 battle over", 17, 50, 1, -1, nullptr, 60},
         {"07:00 next day", 7, 0, 0, -1, nullptr, 2},
     },
     {
         "17:30 start: play 1",
         "17:42 f1: fade 1 ->0 1000ms",
         "17:42 battle f0: play 11",
         "17:42 battle f1: stop 1",
         "17:50 battle over f1: fade 11 ->0 1000ms",
         "17:50 battle over f57: stop 11",
         "07:00 next day f0: play 1",
         "07:00 next day f1: ramp 1 0->1 5000ms",
     },
     CBgmPlayer::RUNNING},
};

// Each instance is named after its script, so a failure names the scenario.
INSTANTIATE_TEST_SUITE_P(Scripts, BgmGoldenScriptTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
