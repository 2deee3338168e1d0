#pragma once
// The world clock: hours, minutes and milliseconds in the game-state record,
// running at 48 game seconds per real second (the record's clock rate), the
// day counter it carries, the four time bands that the lighting follows
// (morning 6-7, day 8-15, evening 16-17, night otherwise) and the mission
// timer that rides on the same tick.
#include <cstdint>

#include "app/gamedata/GameStateRecord.h"

inline constexpr uint32_t kMillisecondsPerMinute = 60000;
inline constexpr uint32_t kMillisecondsPerHour = 3600000;
inline constexpr uint32_t kMillisecondsPerDay = 86400000;

enum TimeBand : int32_t
{
    BAND_MORNING = 0,
    BAND_DAY = 1,
    BAND_EVENING = 2,
    BAND_NIGHT = 3,
};

// (hour x 60 + minute) x 60,000 + milliseconds.
int32_t ClockToMilliseconds(const GameClock& kClock);
// Hour = ms / 3,600,000 (not reduced to a day), minute and milliseconds the
// rest; returns the whole hours.
uint32_t MillisecondsToClock(uint32_t uiMs, GameClock& kClock);
// Carries milliseconds into minutes and minutes into hours, reduces the
// hours to a day and returns the whole days.
int32_t NormaliseClock(int32_t& iHour, int32_t& iMinute, int32_t& iMs);
// Advances a clock by ms, wrapping at midnight.
void AdvanceClock(GameClock& kClock, uint32_t uiMs);
// The mission timer (tenths of a second in the count field) moved by ms in
// the direction of the sign; a result below one tenth clears it.
void AdvanceTenthsTimer(GameClock& kTimer, uint32_t uiMs, int32_t iSign);
int32_t GetTimeBand(const GameClock& kClock);
// The record clock's hour is outside 6-17 (false without a record).
bool IsNightHour();
// How far a band has blended towards the next: morning over 7:00-8:00, day
// over 15:00-16:00; 0 for the other bands and hours.
float GetBandBlendWeight(const GameClock& kClock, int32_t iBand);
// The band's colour of a four-band table, blended towards the next band.
void BlendBandColour(float* pfRgb, const float (*pafTable)[3], int32_t iBand, float fWeight);
float BlendBandValue(const float* pfTable, int32_t iBand, float fWeight);

class WorldClock
{
public:
    // Event flags, cleared at every tick.
    enum : uint8_t
    {
        FLAG_HOUR_CHANGED = 0x01, // or a day passed
        FLAG_BAND_CHANGED = 0x02,
        FLAG_HELD = 0x04,       // the tick stopped at a band boundary
        FLAG_BANDS_LEFT = 0xF0, // bit 4 + band: bands left by the last change
    };
    // Mode bits, set by the game parts and the scripts.
    enum : uint32_t
    {
        MODE_RUN = 0x01,
        MODE_HOLD_AT_NIGHT_AND_MORNING = 0x08,
        MODE_TIMER_DOWN = 0x10,
        MODE_TIMER_UP = 0x20,
        MODE_TIMER_DOWN_FAST = 0x40,
        MODE_TIMER_UP_FAST = 0x80,
        MODE_RESET = 0x03,
    };

    void Reset();
    // One frame: the record's clock moves by its rate times the frame time.
    void Tick();
    // Moves the record's clock on by ms, with the day, band and timer rules.
    void Advance(uint32_t uiMs);
    void AdvanceBy(const GameClock& kClock);
    void EnterBand(int32_t iBand);

    uint8_t GetFlags() const { return m_ucFlags; }
    int32_t GetBand() const { return m_cBand; }
    uint32_t GetMode() const { return m_uiMode; }
    void SetMode(uint32_t uiMode) { m_uiMode = uiMode; }
    void AddMode(uint32_t uiBits) { m_uiMode |= uiBits; }
    void ClearMode(uint32_t uiBits) { m_uiMode &= ~uiBits; }

private:
    uint8_t m_ucFlags = 0;
    int8_t m_cBand = 0;
    uint32_t m_uiMode = 0;
};

inline constexpr uint8_t kHighestDayNumber = 100;

// The one clock, made by the game task; null before and after.
WorldClock* GetWorldClock();
void CreateWorldClock();
void DestroyWorldClock();
