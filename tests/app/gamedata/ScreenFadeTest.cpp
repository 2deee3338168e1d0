// The screen fade counts in frames: lengths, delay and settling steps, the
// alpha of each mode and the wipe's two edges.
#include <gtest/gtest.h>

#include <cmath>

#include "app/gamedata/FrameRate.h"
#include "app/gamedata/ScreenFade.h"

namespace
{
class ScreenFadeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 30 frames per second, seconds convert to frames: 0.5 s is 15 frames and 1 s is 30
        // frames.
        SetFrameRate(30);
        CreateScreenFade();
        m_pkFade = CScreenFade::GetInstance();
    }
    void TearDown() override { DestroyScreenFade(); }

    // Steps until the fade reports finished. The loop stops at 1000, so a fade that never finishes
    // returns 1000 and does not hang the test.
    int StepsUntilFinished()
    {
        int iSteps = 0;
        while (!m_pkFade->IsFinished() && iSteps < 1000)
        {
            m_pkFade->Step();
            ++iSteps;
        }
        return iSteps;
    }

    CScreenFade* m_pkFade = nullptr;
};

// Before Init there is no layer: Start has no effect, Step still returns true, and IsFinished
// stays false.
TEST_F(ScreenFadeTest, WithoutALayerNothingRuns)
{
    EXPECT_EQ(m_pkFade->GetMode(), FADE_NONE);
    EXPECT_FALSE(m_pkFade->IsFinished());
    m_pkFade->Start(FADE_OUT, 0.5f);
    EXPECT_TRUE(m_pkFade->Step());
    EXPECT_EQ(m_pkFade->GetMode(), FADE_NONE);
}

TEST_F(ScreenFadeTest, AHalfSecondFadeOutIsBlackAfterFifteenStepsAndSettlesAfterEighteen)
{
    m_pkFade->Init();
    m_pkFade->Start(FADE_OUT, 0.5f);
    CScreenFadeLayer* pkLayer = m_pkFade->GetLayer();
    EXPECT_EQ(pkLayer->GetLength(), 15.0f);
    for (int i = 0; i < 15; ++i)
        m_pkFade->Step();
    EXPECT_EQ(pkLayer->GetAlpha(), 1.0f);
    EXPECT_FALSE(m_pkFade->IsFinished());
    // After alpha reaches 1 at step 15, three more steps pass before the fade counts as finished.
    EXPECT_EQ(StepsUntilFinished(), 3);
    EXPECT_EQ(pkLayer->GetAlpha(), 1.0f); // stays black until the next fade
}

TEST_F(ScreenFadeTest, AFadeInHoldsBlackForTwoStepsThenReveals)
{
    m_pkFade->Init();
    m_pkFade->Start(FADE_IN, 0.5f);
    CScreenFadeLayer* pkLayer = m_pkFade->GetLayer();
    // A fade-in stays fully black for two steps. The third step lowers alpha by 1/15.
    m_pkFade->Step();
    m_pkFade->Step();
    EXPECT_EQ(pkLayer->GetAlpha(), 1.0f);
    m_pkFade->Step();
    EXPECT_FLOAT_EQ(pkLayer->GetAlpha(), 1.0f - 1.0f / 15.0f);
    // The 14 remaining alpha steps plus the same three settling steps.
    EXPECT_EQ(StepsUntilFinished(), 14 + 3);
    EXPECT_EQ(pkLayer->GetAlpha(), 0.0f);
}

TEST_F(ScreenFadeTest, ModesStartedWithoutFramesAreFinishedAtOnce)
{
    m_pkFade->Init();
    struct Case
    {
        int32_t iMode;
        float fSeconds;
        float fAlpha;
    } const kCases[] = {
        {FADE_HOLD_BLACK, 1.0f, 1.0f}, {FADE_NONE, 1.0f, 0.0f},        {7, 1.0f, 1.0f},
        {FADE_IN, 0.0f, 0.0f},         {FADE_WIPE_IN, 0.0f, 0.0f},     {FADE_OUT, 0.0f, 1.0f},
        {FADE_OUT, -1.0f, 1.0f},       {FADE_IN, std::nanf(""), 0.0f},
    };
    for (const Case& kCase : kCases)
    {
        m_pkFade->Start(kCase.iMode, kCase.fSeconds);
        EXPECT_TRUE(m_pkFade->IsFinished()) << kCase.iMode;
        EXPECT_EQ(m_pkFade->GetLayer()->GetAlpha(), kCase.fAlpha) << kCase.iMode;
    }
}

TEST_F(ScreenFadeTest, WipesDarkenAndClearFromTheLeftEdge)
{
    m_pkFade->Init();
    CScreenFadeLayer* pkLayer = m_pkFade->GetLayer();
    struct Case
    {
        int32_t iMode;
        int iSteps; // of a 1-second (30-frame) fade, after any delay
        float fLeft;
        float fRight;
    } const kCases[] = {
        {FADE_WIPE_OUT, 0, 0.0f, 0.0f},       {FADE_WIPE_OUT, 7, 0.4666667f, 0.0f},
        {FADE_WIPE_OUT, 15, 1.0f, 0.0f},      {FADE_WIPE_OUT, 22, 1.0f, 0.4666667f},
        {FADE_WIPE_IN, 0, 1.0f, 1.0f},        {FADE_WIPE_IN, 8, 0.4666667f, 1.0f},
        {FADE_WIPE_IN, 23, 0.0f, 0.4666667f}, {FADE_OUT, 15, 0.5f, 0.5f},
    };
    for (const Case& kCase : kCases)
    {
        m_pkFade->Start(kCase.iMode, 1.0f);
        // A negative layer state is a delay in steps: state -2 adds two steps before the case's
        // own count.
        const int iDelay = pkLayer->GetState() < 0 ? -pkLayer->GetState() : 0;
        for (int i = 0; i < kCase.iSteps + iDelay; ++i)
            m_pkFade->Step();
        float fLeft = -1.0f;
        float fRight = -1.0f;
        pkLayer->GetEdgeAlphas(fLeft, fRight);
        EXPECT_NEAR(fLeft, kCase.fLeft, 1e-5f) << kCase.iMode << " " << kCase.iSteps;
        EXPECT_NEAR(fRight, kCase.fRight, 1e-5f) << kCase.iMode << " " << kCase.iSteps;
    }
}

TEST_F(ScreenFadeTest, RetimingAWipeKeepsTheFractionDoneAndTheMode)
{
    m_pkFade->Init();
    CScreenFadeLayer* pkLayer = m_pkFade->GetLayer();
    m_pkFade->Start(FADE_OUT, 1.0f);
    for (int i = 0; i < 15; ++i)
        m_pkFade->Step();
    // Halfway through a 1 s plain fade, retiming to 2 s keeps the mode and the done fraction. The
    // length becomes 60, alpha stays 0.5, and 30 steps remain plus 3 to settle.
    m_pkFade->StartOrRetime(FADE_WIPE_OUT, 2.0f);
    EXPECT_EQ(m_pkFade->GetMode(), FADE_OUT); // still a plain fade
    EXPECT_EQ(pkLayer->GetLength(), 60.0f);
    EXPECT_FLOAT_EQ(pkLayer->GetAlpha(), 0.5f);
    EXPECT_EQ(StepsUntilFinished(), 30 + 3);

    // Another kind of fade starts afresh.
    m_pkFade->StartOrRetime(FADE_WIPE_IN, 1.0f);
    EXPECT_EQ(m_pkFade->GetMode(), FADE_WIPE_IN);
    EXPECT_EQ(pkLayer->GetProgress(), 0.0f);
}
} // namespace
