/*
 * Converts between the record's hour, minute and millisecond clock and plain milliseconds,
 * advances a clock with wrap at midnight, and maps hours to the four time bands and the blend
 * weights used with four-band lighting tables. WorldClock::Tick turns each frame's time into game
 * milliseconds and passes it to Advance. Advance writes the record's clock, day number and mission
 * timer, and sets the event flags; Tick and Reset clear those flags. Band changes go through
 * EnterBand, which records the bands that were passed. One WorldClock lives behind the create, get
 * and destroy functions, and the hooks table is a function-local static here.
 */
#include "app/gamedata/WorldClock.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/gamedata/WorldHooks.h"

// Function-local static, made on the first call, so the subsystems that fill hooks and the code
// that reads them share one table, with every hook null until filled.
WorldHooks& GetWorldHooks()
{
    static WorldHooks s_kWorldHooks;
    return s_kWorldHooks;
}

int32_t ClockToMilliseconds(const GameClock& kClock)
{
    // Example: 10:30 and 500 ms gives 630 x 60,000 + 500 = 37,800,500.
    return (kClock.ucHour * 60 + kClock.ucMinute) * 60000 + kClock.usMilliseconds;
}

uint32_t MillisecondsToClock(uint32_t uiMs, GameClock& kClock)
{
    // Example: 90,000,000 ms gives hour 25 and minute 0, and returns 25. Hours above 255 lose
    // their high bits in the byte, but the return value keeps them.
    const uint32_t uiHours = uiMs / kMillisecondsPerHour;
    kClock.ucHour = static_cast<uint8_t>(uiHours);
    kClock.ucMinute = static_cast<uint8_t>((uiMs / kMillisecondsPerMinute) % 60);
    kClock.usMilliseconds = static_cast<uint16_t>(uiMs % kMillisecondsPerMinute);
    return uiHours;
}

int32_t NormaliseClock(int32_t& iHour, int32_t& iMinute, int32_t& iMs)
{
    // Carries upwards only, so negative values pass through untouched. Example: 125,000 ms becomes
    // 2 more minutes and 5,000 ms.
    if (iMs >= 60000)
    {
        iMinute += iMs / 60000;
        iMs %= 60000;
    }
    if (iMinute >= 60)
    {
        iHour += iMinute / 60;
        iMinute %= 60;
    }
    int32_t iDays = 0;
    if (iHour >= 24)
    {
        iDays = iHour / 24;
        iHour %= 24;
    }
    return iDays;
}

void AdvanceClock(GameClock& kClock, uint32_t uiMs)
{
    // Whole days of uiMs are dropped before adding. Example: 23:50 plus 25 minutes gives minute 75
    // and hour 23, which normalising turns into 00:15; the day it returns is discarded.
    int32_t iMinute = kClock.ucMinute + static_cast<int32_t>((uiMs / kMillisecondsPerMinute) % 60);
    int32_t iMs = kClock.usMilliseconds + static_cast<int32_t>(uiMs % kMillisecondsPerMinute);
    int32_t iHour =
        kClock.ucHour + static_cast<int32_t>((uiMs % kMillisecondsPerDay) / kMillisecondsPerHour);
    NormaliseClock(iHour, iMinute, iMs);
    kClock.ucHour = static_cast<uint8_t>(iHour);
    kClock.ucMinute = static_cast<uint8_t>(iMinute);
    kClock.usMilliseconds = static_cast<uint16_t>(iMs);
}

void AdvanceTenthsTimer(GameClock& kTimer, uint32_t uiMs, int32_t iSign)
{
    // In 64 bits: the unsigned elapsed time times a negative sign must stay negative.
    const int64_t lTotal = (int64_t{kTimer.ucHour} * 60 + kTimer.ucMinute) * 600 +
                           int64_t{uiMs / 100} * iSign + kTimer.usMilliseconds;
    // A total of zero or below clears the whole timer, so a countdown stops at 0:00 instead of
    // going negative.
    if (lTotal < 1)
    {
        kTimer = GameClock{};
        return;
    }
    // The count field holds tenths, 600 per minute, and hours wrap at 24. Example: 0:01 with 30
    // tenths, counting down 5,000 ms, gives 600 + 30 - 50 = 580, which is 0:00 and 580 tenths.
    const int64_t lMinutes = lTotal / 600;
    kTimer.ucHour = static_cast<uint8_t>((lMinutes / 60) % 24);
    kTimer.ucMinute = static_cast<uint8_t>(lMinutes % 60);
    kTimer.usMilliseconds = static_cast<uint16_t>(lTotal % 600);
}

int32_t GetTimeBand(const GameClock& kClock)
{
    const uint8_t h = kClock.ucHour;
    // Hours 0-5 and 18-23 fall through to night.
    if (h >= 6 && h <= 7)
        return BAND_MORNING;
    if (h >= 8 && h <= 15)
        return BAND_DAY;
    if (h >= 16 && h <= 17)
        return BAND_EVENING;
    return BAND_NIGHT;
}

bool IsNightHour()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return false;
    const uint8_t h = pkRecord->GetClockHour();
    return h < 6 || h > 17;
}

float GetBandBlendWeight(const GameClock& kClock, int32_t iBand)
{
    int32_t iStart;
    int32_t iEnd;
    if (iBand == BAND_MORNING)
    {
        iStart = 7;
        iEnd = 8;
    }
    else if (iBand == BAND_DAY)
    {
        iStart = 15;
        iEnd = 16;
    }
    else
    {
        return 0.0f;
    }
    if (kClock.ucHour < iStart || kClock.ucHour > iEnd)
        return 0.0f;
    // Example: 7:30 in the morning band gives (450 - 420) / 60 = 0.5.
    return static_cast<float>(kClock.ucHour * 60 + kClock.ucMinute - iStart * 60) /
           static_cast<float>((iEnd - iStart) * 60);
}

void BlendBandColour(float* pfRgb, const float (*pafTable)[3], int32_t iBand, float fWeight)
{
    // The band is masked to 0-3 and the next band wraps, so night blends towards morning. A weight
    // of exactly 0 copies the row as it is. Example: day at weight 0.25 gives 0.75 of the day row
    // plus 0.25 of the evening row.
    const int32_t b = iBand & 3;
    if (fWeight == 0.0f)
    {
        std::copy(pafTable[b], pafTable[b] + 3, pfRgb);
        return;
    }
    const int32_t n = (b + 1) % 4;
    for (int i = 0; i < 3; ++i)
        pfRgb[i] = pafTable[b][i] * (1.0f - fWeight) + pafTable[n][i] * fWeight;
}

float BlendBandValue(const float* pfTable, int32_t iBand, float fWeight)
{
    const int32_t b = iBand & 3;
    if (fWeight == 0.0f)
        return pfTable[b];
    return pfTable[b] * (1.0f - fWeight) + pfTable[(b + 1) % 4] * fWeight;
}

void WorldClock::Reset()
{
    m_ucFlags = 0;
    // MODE_RESET sets the run bit and bit 0x02. The band comes from the record clock, or is
    // morning when there is no record.
    m_uiMode = MODE_RESET;
    const GameStateRecord* pkRecord = GetGameStateRecord();
    m_cBand = static_cast<int8_t>(pkRecord ? GetTimeBand(pkRecord->GetClock()) : 0);
}

void WorldClock::Tick()
{
    m_ucFlags = 0;
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    // The clock rate, read as milliseconds, is multiplied by the frame time to give the game
    // milliseconds of this frame.
    const float fElapsed = static_cast<float>(ClockToMilliseconds(pkRecord->GetClockRate())) *
                           pkRecord->GetFrameTime();
    // A negative, overlong or NaN frame time moves nothing rather than
    // converting out of range.
    uint32_t uiElapsed = 0;
    if (fElapsed > 0.0f && fElapsed < 4294967040.0f)
        uiElapsed = static_cast<uint32_t>(fElapsed);

    // Holding tries the move on a copy first. If the move would cross from evening into night or
    // from night into morning, it sets FLAG_HELD and leaves the clock where it is. The clock
    // therefore stays before the boundary on every frame until the mode bit is cleared.
    if (m_uiMode & MODE_HOLD_AT_NIGHT_AND_MORNING)
    {
        GameClock kAhead = pkRecord->GetClock();
        AdvanceClock(kAhead, uiElapsed);
        const int32_t iAhead = GetTimeBand(kAhead);
        if (iAhead != m_cBand && ((m_cBand == BAND_EVENING && iAhead == BAND_NIGHT) ||
                                  (m_cBand == BAND_NIGHT && iAhead == BAND_MORNING)))
        {
            m_ucFlags |= FLAG_HELD;
            return;
        }
    }
    // Without MODE_RUN, time does not pass even when nothing held it.
    if (m_uiMode & MODE_RUN)
        Advance(uiElapsed);
}

void WorldClock::Advance(uint32_t uiMs)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    GameClock kClock = pkRecord->GetClock();
    const uint8_t ucOldHour = kClock.ucHour;
    // Days are counted from the time of day before the move: 10:00 + 25 h
    // is one day, whatever hour the clock shows afterwards.
    const uint64_t ulOldOfDay = static_cast<uint32_t>(ClockToMilliseconds(kClock));
    AdvanceClock(kClock, uiMs);
    pkRecord->SetClock(kClock);
    // Example: 23:00 plus 2 hours gives (82,800,000 + 7,200,000) / 86,400,000 = 1 day.
    const uint64_t ulDays = (ulOldOfDay + uiMs) / kMillisecondsPerDay;
    const uint8_t ucNewHour = kClock.ucHour;

    // The hour flag is also set when a whole day passed, so 10:00 plus 24 hours still reports.
    if (ucNewHour != ucOldHour || ulDays > 0)
    {
        m_ucFlags |= FLAG_HOUR_CHANGED;
        const int32_t iBand = GetTimeBand(kClock);
        // The band counts as unchanged only if the hour did not run backwards (or landed before
        // 6:00, still night) and the move is under 12 hours. Example: 9:00 plus 23 hours ends at
        // 8:00, in the day band again. But 8 < 9, so EnterBand(DAY) runs and marks all four bands.
        const bool bSameBand =
            iBand == m_cBand && (ucNewHour >= ucOldHour || ucNewHour < 6) && uiMs < 43200000u;
        if (!bSameBand)
            EnterBand(iBand);
    }

    if (ulDays > 0)
    {
        // The day number is capped at kHighestDayNumber, and the highest day reached only ever
        // grows.
        const uint64_t ulDay =
            std::min<uint64_t>(uint64_t{pkRecord->GetDayNumber()} + ulDays, kHighestDayNumber);
        pkRecord->SetDayNumber(static_cast<uint8_t>(ulDay));
        if (pkRecord->GetHighestDay() < ulDay)
            pkRecord->SetHighestDay(static_cast<uint32_t>(ulDay));
        // The day display refreshes before the daily flag is cleared, and the daily item layouts
        // are marked after it.
        const WorldHooks& kHooks = GetWorldHooks();
        if (kHooks.pfnRefreshDayDisplay)
            kHooks.pfnRefreshDayDisplay();
        pkRecord->SetDailyFlag(0);
        if (kHooks.pfnMarkDailyItemLayouts)
            kHooks.pfnMarkDailyItemLayouts();
    }

    // The normal and the fast timer bits may both be set. Each adds its own move to the same copy,
    // and the record is written only when at least one of them ran.
    GameClock kTimer = pkRecord->GetMissionTimer();
    bool bTimer = false;
    if (m_uiMode & (MODE_TIMER_UP | MODE_TIMER_DOWN))
    {
        AdvanceTenthsTimer(kTimer, uiMs, (m_uiMode & MODE_TIMER_UP) ? 1 : -1);
        bTimer = true;
    }
    if (m_uiMode & (MODE_TIMER_UP_FAST | MODE_TIMER_DOWN_FAST))
    {
        // Fast timers move 10/3 as far. Example: 300 ms becomes 1,000 ms, which is ten tenths. The
        // 64-bit product is capped so it fits in 32 bits.
        const uint64_t ulFast = std::min<uint64_t>(uint64_t{uiMs} * 10 / 3, UINT32_MAX);
        AdvanceTenthsTimer(kTimer, static_cast<uint32_t>(ulFast),
                           (m_uiMode & MODE_TIMER_UP_FAST) ? 1 : -1);
        bTimer = true;
    }
    if (bTimer)
        pkRecord->SetMissionTimer(kTimer);
}

void WorldClock::AdvanceBy(const GameClock& kClock)
{
    // The whole clock, hours included, is used as a span and the hour is not wrapped first, so
    // 25:00 moves on one day and one hour.
    Advance(static_cast<uint32_t>(ClockToMilliseconds(kClock)));
}

void WorldClock::EnterBand(int32_t iBand)
{
    m_ucFlags |= FLAG_BAND_CHANGED;
    const int32_t iCurrent = m_cBand;
    // Marks each band from the current one up to the new one, not including it, going forward with
    // wrap. Example: evening (2) to morning (0) gives end 4, marks bands 2 and 3, and yields high
    // nibble 0xC0. Entering the same band marks all four.
    const int32_t iEnd = iBand > iCurrent ? iBand : iBand + 4;
    uint8_t ucMarks = 0;
    for (int32_t b = iCurrent; b < iEnd; ++b)
        ucMarks |= static_cast<uint8_t>(1u << (b & 3));
    // The new marks replace any earlier ones, while the low event flags stay.
    m_ucFlags = static_cast<uint8_t>((m_ucFlags & 0x0F) | (ucMarks << 4));
    m_cBand = static_cast<int8_t>(iBand & 3);
}

namespace
{
std::unique_ptr<WorldClock> s_pkWorldClock;
}

WorldClock* GetWorldClock()
{
    return s_pkWorldClock.get();
}

void CreateWorldClock()
{
    // Does nothing when the clock already exists.
    if (!s_pkWorldClock)
        s_pkWorldClock = std::make_unique<WorldClock>();
}

void DestroyWorldClock()
{
    s_pkWorldClock.reset();
}
