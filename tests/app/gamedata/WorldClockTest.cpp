/*
 * Tests the clock arithmetic helpers (conversions, advancing, normalising, time bands, band colour
 * blending, the tenths timer) and the WorldClock object. WorldClock advances the clock held in the
 * game state record, counts days, sets hour and band flags, holds at band edges and drives the
 * mission timer. The world hooks are reset to empty in SetUp, except the day-display refresh and
 * daily layout hooks, which only count their calls. SetTime writes the record's clock and then
 * calls Reset; the tests do this before every Advance or Tick.
 */
#include "app/gamedata/WorldClock.h"

#include <gtest/gtest.h>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldHooks.h"

namespace
{
// Call counts for the two hooks. They are cleared in SetUp and again inside loops that check them.
int g_iDayDisplayRefreshes = 0;
int g_iDailyLayoutMarks = 0;

class WorldClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateGameStateRecord();
        CreateWorldClock();
        record = GetGameStateRecord();
        clock = GetWorldClock();
        GetWorldHooks() = WorldHooks{};
        GetWorldHooks().pfnRefreshDayDisplay = [] { ++g_iDayDisplayRefreshes; };
        GetWorldHooks().pfnMarkDailyItemLayouts = [] { ++g_iDailyLayoutMarks; };
        g_iDayDisplayRefreshes = g_iDailyLayoutMarks = 0;
    }
    void TearDown() override
    {
        GetWorldHooks() = WorldHooks{};
        DestroyWorldClock();
        DestroyGameStateRecord();
    }
    void SetTime(uint8_t h, uint8_t m, uint16_t ms = 0)
    {
        record->SetClock({h, m, ms});
        clock->Reset();
    }

    GameStateRecord* record = nullptr;
    WorldClock* clock = nullptr;
};

// The third field is milliseconds within the minute, 0..59999.
GameClock Hm(uint8_t h, uint8_t m, uint16_t ms = 0)
{
    return {h, m, ms};
}

void ExpectClock(const GameClock& k, int h, int m, int ms)
{
    EXPECT_EQ(k.ucHour, h);
    EXPECT_EQ(k.ucMinute, m);
    EXPECT_EQ(k.usMilliseconds, ms);
}
} // namespace

TEST(ClockArithmetic, ConversionsAndAdvance)
{
    // 23:59:59.999 is one millisecond short of a day.
    EXPECT_EQ(ClockToMilliseconds(Hm(23, 59, 59999)), 86399999);
    GameClock k;
    // 90000000 ms is 25 hours. The hours come back as 25, and the same 25 is returned.
    EXPECT_EQ(MillisecondsToClock(90000000, k), 25u) << "hours are not reduced to a day";
    ExpectClock(k, 25, 0, 0);

    struct Case
    {
        GameClock from;
        uint32_t ms;
        GameClock to;
    };
    // 23:30 + 1 h wraps to 0:30. 10:59:59.000 + 1.5 s carries through minute and hour to
    // 11:00:00.500.
    const Case cases[] = {
        {Hm(23, 30), 3600000, Hm(0, 30)},
        {Hm(13, 17, 500), 86400000, Hm(13, 17, 500)}, // a whole day leaves the clock
        {Hm(10, 0), 90000000, Hm(11, 0)},
        {Hm(10, 59, 59000), 1500, Hm(11, 0, 500)},
        {Hm(0, 0), 59 * 60000 + 59999, Hm(0, 59, 59999)},
    };
    for (const Case& c : cases)
    {
        GameClock kk = c.from;
        AdvanceClock(kk, c.ms);
        ExpectClock(kk, c.to.ucHour, c.to.ucMinute, c.to.usMilliseconds);
    }

    int32_t h = 25, m = 61, ms = 120000;
    // 120000 ms is 2 minutes, so minutes become 63, giving 1 hour and 3 minutes. Hours become 26,
    // which is 1 day and 2 hours; the 1 day is returned.
    EXPECT_EQ(NormaliseClock(h, m, ms), 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(ms, 0);
}

TEST(ClockArithmetic, BandsAndBlends)
{
    // Hours 0–5 and 18–23 are band 3, 6–7 are band 0, 8–15 are band 1, and 16–17 are band 2.
    const int bands[24] = {3, 3, 3, 3, 3, 3, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3};
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(GetTimeBand(Hm(static_cast<uint8_t>(h), 0)), bands[h]) << h;

    EXPECT_FLOAT_EQ(GetBandBlendWeight(Hm(7, 30), BAND_MORNING), 0.5f);
    EXPECT_FLOAT_EQ(GetBandBlendWeight(Hm(15, 45), BAND_DAY), 0.75f);
    EXPECT_FLOAT_EQ(GetBandBlendWeight(Hm(17, 30), BAND_EVENING), 0.0f);
    EXPECT_FLOAT_EQ(GetBandBlendWeight(Hm(6, 30), BAND_MORNING), 0.0f);
    EXPECT_FLOAT_EQ(GetBandBlendWeight(Hm(2, 0), BAND_NIGHT), 0.0f);

    const float table[4][3] = {{0, 0, 0}, {1, 2, 3}, {5, 5, 5}, {9, 8, 7}};
    float rgb[3];
    // Rows are indexed by band, and night (row 3) blends towards row 0. At weight 0.5, 9 and 0
    // give 4.5, and 7 and 0 give 3.5.
    BlendBandColour(rgb, table, BAND_NIGHT, 0.0f);
    EXPECT_EQ(rgb[0], 9.0f);
    BlendBandColour(rgb, table, BAND_NIGHT, 0.5f); // night blends towards morning
    EXPECT_FLOAT_EQ(rgb[0], 4.5f);
    EXPECT_FLOAT_EQ(rgb[2], 3.5f);
    const float values[4] = {1, 3, 5, 7};
    // Day (3) blends towards the next value (5) by 0.25, giving 3.5.
    EXPECT_FLOAT_EQ(BlendBandValue(values, BAND_DAY, 0.25f), 3.5f);
}

TEST(ClockArithmetic, TenthsTimer)
{
    struct Case
    {
        GameClock from;
        uint32_t ms;
        int sign;
        GameClock to;
    };
    // Here the third field counts tenths of a second, 0..599 per minute. For example, 0:01:0 minus
    // 100 ms is 0:00:599, and 50 tenths minus 5 s reaches zero.
    const Case cases[] = {
        {Hm(0, 0, 50), 6000, -1, Hm(0, 0, 0)}, // would go below zero: cleared
        {Hm(0, 0, 50), 5000, -1, Hm(0, 0, 0)}, // exactly zero: cleared
        {Hm(0, 1, 0), 100, -1, Hm(0, 0, 599)},  {Hm(0, 59, 599), 100, 1, Hm(1, 0, 0)},
        {Hm(23, 59, 599), 100, 1, Hm(0, 0, 0)}, // hours wrap at a day
    };
    for (const Case& c : cases)
    {
        GameClock k = c.from;
        AdvanceTenthsTimer(k, c.ms, c.sign);
        ExpectClock(k, c.to.ucHour, c.to.ucMinute, c.to.usMilliseconds);
    }
}

TEST_F(WorldClockTest, AdvanceCountsDaysFromTheTimeOfDayBeforeIt)
{
    struct Case
    {
        GameClock from;
        uint32_t ms;
        int days;
    };
    // Days are counted from the time of day before the advance. 13:17 plus exactly one day counts
    // 1, and 23:59:59.999 plus 1 ms counts 1.
    const Case cases[] = {
        {Hm(23, 30), 3600000, 1},  {Hm(10, 0), 90000000, 1}, // 10:00 + 25 h
        {Hm(13, 17), 86400000, 1}, {Hm(0, 0), 86400000 * 2u + 5, 2},
        {Hm(10, 0), 3600000, 0},   {Hm(23, 59, 59999), 1, 1},
    };
    for (const Case& c : cases)
    {
        // Each case restores day 5, highest day 5 and daily flag 1. A day change must clear the
        // flag and refresh the display once, even when two days pass.
        record->SetDayNumber(5);
        record->SetHighestDay(5);
        record->SetDailyFlag(1);
        g_iDayDisplayRefreshes = 0;
        SetTime(c.from.ucHour, c.from.ucMinute, c.from.usMilliseconds);
        clock->Advance(c.ms);
        EXPECT_EQ(record->GetDayNumber(), 5 + c.days) << c.ms;
        EXPECT_EQ(record->GetHighestDay(), 5u + c.days);
        EXPECT_EQ(record->GetDailyFlag(), c.days ? 0 : 1);
        EXPECT_EQ(g_iDayDisplayRefreshes, c.days ? 1 : 0);
        EXPECT_EQ((clock->GetFlags() & WorldClock::FLAG_HOUR_CHANGED) != 0,
                  c.days || c.ms >= 3600000);
    }

    record->SetDayNumber(99);
    record->SetHighestDay(120);
    g_iDailyLayoutMarks = 0;
    SetTime(12, 0);
    // Three days from day 99 stop at 100. Highest day 120 is not lowered, and the daily layouts
    // are marked once.
    clock->Advance(86400000u * 3);
    EXPECT_EQ(record->GetDayNumber(), 100) << "the day number stops at 100";
    EXPECT_EQ(record->GetHighestDay(), 120u) << "the highest day only follows upwards";
    EXPECT_EQ(g_iDailyLayoutMarks, 1);
}

TEST_F(WorldClockTest, BandChangesMarkTheBandsLeft)
{
    SetTime(5, 0);
    EXPECT_EQ(clock->GetBand(), BAND_NIGHT);
    clock->Advance(4 * 3600000); // 5:00 -> 9:00: night to day
    EXPECT_EQ(clock->GetBand(), BAND_DAY);
    EXPECT_EQ(clock->GetFlags() & 0x0F,
              WorldClock::FLAG_HOUR_CHANGED | WorldClock::FLAG_BAND_CHANGED);
    // Bits above the low four mark each band left behind. Going from 5:00 to 9:00 leaves night (3)
    // and morning (0), which is 0b1001.
    EXPECT_EQ(clock->GetFlags() >> 4, (1 << 3) | (1 << 0)) << "bands 3 and 0";

    SetTime(6, 0);
    clock->Advance(3 * 3600000); // morning to day: only morning left behind
    EXPECT_EQ(clock->GetFlags() >> 4, 1 << 0);

    SetTime(9, 0);
    clock->Advance(3600000); // within the day band: no band change
    EXPECT_EQ(clock->GetFlags(), WorldClock::FLAG_HOUR_CHANGED);

    SetTime(9, 0);
    clock->Advance(86400000); // a whole day, back in the same band: every band passed
    EXPECT_EQ(clock->GetFlags() >> 4, 0xF);
}

TEST_F(WorldClockTest, TickRunsAtTheRateAndHoldsAtNightAndMorning)
{
    // Each tick advances 48000 ms when the frame time is 1.
    record->SetClockRate(Hm(0, 0, 48000));
    record->SetFrameTime(1.0f);
    clock->Reset();
    EXPECT_EQ(clock->GetMode(), WorldClock::MODE_RESET);

    SetTime(17, 59, 30000);
    clock->SetMode(WorldClock::MODE_RUN | WorldClock::MODE_HOLD_AT_NIGHT_AND_MORNING);
    // From 17:59:30, 48 s would cross into the night band. With the hold mode the tick is refused,
    // FLAG_HELD is set and the clock stays unchanged.
    clock->Tick(); // 48 s would reach 18:00:18
    EXPECT_EQ(clock->GetFlags(), WorldClock::FLAG_HELD);
    ExpectClock(record->GetClock(), 17, 59, 30000);

    SetTime(15, 59, 30000);
    clock->SetMode(WorldClock::MODE_RUN | WorldClock::MODE_HOLD_AT_NIGHT_AND_MORNING);
    // Crossing from day into evening at 16:00 is not held: the clock lands on 16:00:18.
    clock->Tick();
    ExpectClock(record->GetClock(), 16, 0, 18000);
    EXPECT_EQ(clock->GetBand(), BAND_EVENING);

    SetTime(12, 0);
    clock->SetMode(0);
    clock->Tick();
    ExpectClock(record->GetClock(), 12, 0, 0);

    // A frame time that is no time at all moves nothing.
    for (float f : {-1.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f})
    {
        record->SetFrameTime(f);
        SetTime(12, 0);
        clock->Tick();
        ExpectClock(record->GetClock(), 12, 0, 0);
    }
}

TEST_F(WorldClockTest, MissionTimerRidesOnTheTick)
{
    SetTime(12, 0);
    record->SetMissionTimer(Hm(0, 1, 0));
    clock->SetMode(WorldClock::MODE_RUN | WorldClock::MODE_TIMER_DOWN);
    clock->Advance(1000);
    // The timer counts in tenths: 1 s is 10 tenths, so 0:01:0 becomes 0:00:590.
    ExpectClock(record->GetMissionTimer(), 0, 0, 590);

    clock->SetMode(WorldClock::MODE_RUN | WorldClock::MODE_TIMER_UP_FAST);
    clock->Advance(3000); // 3 s x 10 / 3 = 10 s
    // 590 + 100 tenths = 690, which is 0:01:90.
    ExpectClock(record->GetMissionTimer(), 0, 1, 90);

    clock->SetMode(WorldClock::MODE_RUN);
    clock->Advance(3000);
    ExpectClock(record->GetMissionTimer(), 0, 1, 90);
}
