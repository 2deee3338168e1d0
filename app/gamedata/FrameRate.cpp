/*
 * Holds the frame rate and the three values derived from it in file globals, starting at 30 fps.
 * SetFrameRate recomputes all of them together, so they always agree.
 */
#include "app/gamedata/FrameRate.h"

#include <cmath>

namespace
{
int g_iFrameRate = kDefaultFrameRate;
float g_fHalfRate = 15.0f;
float g_fQuarterRate = 7.5f;
float g_fFrameStep = 1.0f / 30.0f;
} // namespace

void SetFrameRate(int iRate)
{
    if (iRate < 1)
        iRate = kDefaultFrameRate;
    const float fRate = static_cast<float>(iRate);
    g_iFrameRate = iRate;
    g_fHalfRate = 0.5f * fRate;
    g_fQuarterRate = 0.25f * fRate;
    // At 60 fps the step is about 0.0167 s, the half rate 30 and the quarter rate 15.
    g_fFrameStep = 1.0f / fRate;
}

int GetFrameRate()
{
    return g_iFrameRate;
}

float GetHalfFrameRate()
{
    return g_fHalfRate;
}

float GetQuarterFrameRate()
{
    return g_fQuarterRate;
}

float GetFrameStep()
{
    return g_fFrameStep;
}

int FrameRateFromSetting(float fSetting)
{
    if (!std::isfinite(fSetting) || fSetting < 1.0f)
        return kDefaultFrameRate;
    if (fSetting > float(kMaxFrameRate))
        return kMaxFrameRate;
    // Truncates toward zero, so a setting of 59.9 gives 59.
    return static_cast<int>(fSetting);
}
