// The frame limiter on the stand-in's manual counter: the schedule keeps its
// phase after a late frame, a stall shorter than the anchoring interval is
// caught up with frames back to back, a longer one re-anchors with a single
// frame; the game clock stays exact over days.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/gamedata/FrameLimiter.h"
#include "app/gamedata/FrameRate.h"
#include "sdk/win32/win32_time.h"

namespace
{
class FrameLimiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win32::test::UseManualCounter();
        SetFrameRate(30);
        m_pkLimiter = FrameLimiter::Create();
        m_pkLimiter->Reset();
    }
    void TearDown() override
    {
        FrameLimiter::Destroy();
        win32::test::UseRealCounter();
    }

    void Advance(double dSeconds) { win32::test::AdvanceCounterSeconds(dSeconds); }
    // One frame step and a microsecond (the counter truncates to its ticks).
    void AdvanceStep() { Advance(m_dStep + 1e-6); }
    // Frames that run back to back without the clock moving.
    int RunDueFrames()
    {
        int iFrames = 0;
        while (m_pkLimiter->IsFrameDue() && iFrames < 1000)
            ++iFrames;
        return iFrames;
    }

    FrameLimiter* m_pkLimiter = nullptr;
    const double m_dStep = double(1.0f / 30.0f);
};

TEST_F(FrameLimiterTest, ALateFrameKeepsThePhaseAndCountsItsLag)
{
    const double dStart = m_pkLimiter->GetScheduledTime();
    EXPECT_FALSE(m_pkLimiter->IsFrameDue()); // not due before one step

    Advance(0.050); // 50 ms after the scheduled time
    EXPECT_TRUE(m_pkLimiter->IsFrameDue());
    EXPECT_NEAR(m_pkLimiter->GetScheduledTime() - dStart, m_dStep, 1e-9);
    EXPECT_NEAR(m_pkLimiter->GetLag(), 0.050 - m_dStep, 1e-6);
    EXPECT_FALSE(m_pkLimiter->IsSkipping());

    // The next frame is due at t + 66.7 ms, not 33.3 ms after the late one.
    EXPECT_FALSE(m_pkLimiter->IsFrameDue());
    Advance(2.0 * m_dStep - 0.050 - 0.001);
    EXPECT_FALSE(m_pkLimiter->IsFrameDue());
    Advance(0.002);
    EXPECT_TRUE(m_pkLimiter->IsFrameDue());
    EXPECT_NEAR(m_pkLimiter->GetScheduledTime() - dStart, 2.0 * m_dStep, 1e-9);
}

TEST_F(FrameLimiterTest, AShortStallIsCaughtUpAndALongOneReanchors)
{
    Advance(0.1);
    RunDueFrames();
    const double dScheduled = m_pkLimiter->GetScheduledTime();

    // Half a second behind: the missed frames run back to back until the
    // schedule has reached now.
    Advance(0.5);
    const double dNow = GetPerformanceClockSeconds();
    const int iCaughtUp = RunDueFrames();
    EXPECT_EQ(iCaughtUp, int((dNow - dScheduled) / m_dStep));
    EXPECT_LE(m_pkLimiter->GetScheduledTime(), dNow);
    EXPECT_GT(m_pkLimiter->GetScheduledTime() + m_dStep, dNow);

    // Two seconds behind: one frame, the schedule starts again from now.
    Advance(2.0);
    EXPECT_EQ(RunDueFrames(), 1);
    EXPECT_DOUBLE_EQ(m_pkLimiter->GetScheduledTime(), GetPerformanceClockSeconds());
    EXPECT_DOUBLE_EQ(m_pkLimiter->GetLastAnchorTime(), GetPerformanceClockSeconds());
    EXPECT_EQ(m_pkLimiter->GetLag(), 0.0);
}

TEST_F(FrameLimiterTest, TheGameClockAdvancesByWholeStepsWhileItRuns)
{
    AdvanceStep();
    ASSERT_TRUE(m_pkLimiter->IsFrameDue());
    EXPECT_EQ(m_pkLimiter->GetGameTime(), m_dStep);

    m_pkLimiter->SetRunning(false);
    AdvanceStep();
    EXPECT_TRUE(m_pkLimiter->IsFrameDue()); // frames still run
    EXPECT_EQ(GetGameTime(), m_dStep);

    SetGameClockRunning(true);
    AdvanceStep();
    EXPECT_TRUE(m_pkLimiter->IsFrameDue());
    EXPECT_EQ(GetGameTime(), 2.0 * m_dStep);
}

TEST_F(FrameLimiterTest, FramesStillComeOnTimeAfterDaysOfRunning)
{
    // Four days in: a float clock would no longer tell 33 ms apart.
    Advance(4.0 * 86400.0);
    RunDueFrames(); // re-anchors
    int iFrames = 0;
    for (int i = 0; i < 90; ++i)
    {
        AdvanceStep();
        iFrames += RunDueFrames();
    }
    EXPECT_EQ(iFrames, 90);
}

TEST(FrameRate, SettingsThatCannotRunAFrameGiveThirty)
{
    struct Case
    {
        float fSetting;
        int iRate;
    } const kCases[] = {
        {30.0f, 30},
        {60.9f, 60},
        {0.0f, 30},
        {0.5f, 30},
        {-5.0f, 30},
        {std::numeric_limits<float>::quiet_NaN(), 30},
        {std::numeric_limits<float>::infinity(), 30},
        {1.0e12f, kMaxFrameRate},
    };
    for (const Case& kCase : kCases)
        EXPECT_EQ(FrameRateFromSetting(kCase.fSetting), kCase.iRate) << kCase.fSetting;

    SetFrameRate(0);
    EXPECT_EQ(GetFrameRate(), 30);
    EXPECT_TRUE(std::isfinite(GetFrameStep()));
    SetFrameRate(60);
    EXPECT_EQ(GetFrameStep(), 1.0f / 60.0f);
    EXPECT_EQ(GetHalfFrameRate(), 30.0f);
    EXPECT_EQ(GetQuarterFrameRate(), 15.0f);
    SetFrameRate(30);
}
} // namespace
