#include "app/gamedata/FrameRate.h"

namespace
{
int g_iFrameRate = 30;
float g_fHalfRate = 15.0f;
float g_fQuarterRate = 7.5f;
float g_fFrameStep = 1.0f / 30.0f;
} // namespace

void SetFrameRate(int iRate)
{
    const float fRate = static_cast<float>(iRate);
    g_iFrameRate = iRate;
    g_fHalfRate = 0.5f * fRate;
    g_fQuarterRate = 0.25f * fRate;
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
