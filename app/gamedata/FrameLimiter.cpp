/*
 * Keeps the fixed-step frame schedule and the game clock for one limiter instance, timed by a
 * high-resolution counter measured from its first reading. Reset sets the schedule and the anchor
 * to now and starts the game clock at 0. IsFrameDue is called every loop: it decides whether one
 * step has passed since the schedule, moves the schedule forward or re-anchors it, and advances
 * the game clock while it runs. The free functions reach the instance and do nothing without one.
 */
#include "app/gamedata/FrameLimiter.h"

#include <cmath>
#include <cstdint>

#include "app/gamedata/FrameRate.h"
#include "sdk/win32/win32_time.h"

namespace
{
// The anchoring interval: the float 0.999 as the schedule has always used it.
constexpr double kAnchorInterval = double(0.999f);

int64_t g_llClockOrigin = 0;
bool g_bClockStarted = false;
} // namespace

double GetPerformanceClockSeconds()
{
    win32::LARGE_INTEGER kFrequency{};
    win32::LARGE_INTEGER kCount{};
    // A failed or non-positive frequency gives 0 and keeps the divisions below from dividing by
    // zero.
    if (!win32::QueryPerformanceFrequency(&kFrequency) || kFrequency.QuadPart <= 0)
        return 0.0;
    win32::QueryPerformanceCounter(&kCount);
    // The first successful reading becomes the origin, so the clock starts at 0 whichever caller
    // reads it first.
    if (!g_bClockStarted)
    {
        g_bClockStarted = true;
        g_llClockOrigin = kCount.QuadPart;
    }
    const int64_t llTicks = kCount.QuadPart - g_llClockOrigin;
    // Whole seconds and the rest apart, so days of ticks keep their precision.
    const int64_t llSeconds = llTicks / kFrequency.QuadPart;
    const int64_t llRest = llTicks % kFrequency.QuadPart;
    return double(llSeconds) + double(llRest) / double(kFrequency.QuadPart);
}

FrameLimiter* FrameLimiter::Create()
{
    if (!s_pkInstance)
        s_pkInstance = new FrameLimiter;
    return s_pkInstance;
}

void FrameLimiter::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

void FrameLimiter::Reset()
{
    const double dNow = GetPerformanceClockSeconds();
    m_dScheduled = dNow;
    m_dLastAnchor = dNow;
    m_dGameTime = 0.0;
    m_dLag = 0.0;
    m_bRunning = true;
    m_bSkip = false;
}

bool FrameLimiter::IsFrameDue()
{
    const double dNow = GetPerformanceClockSeconds();
    const double dStep = double(GetFrameStep());
    const double dDue = m_dScheduled + dStep;
    if (dDue > dNow)
        return false;

    const double dElapsed = dNow - m_dScheduled;
    // Once the anchor interval has passed, the schedule jumps to now and the lag is dropped, so a
    // long stall costs no burst of catch-up frames.
    if (dNow >= m_dLastAnchor + kAnchorInterval)
    {
        m_bSkip = false;
        m_dLastAnchor = dNow;
        m_dScheduled = dNow;
        m_dLag = 0.0;
    }
    else
    {
        if (m_bSkip)
        {
            m_bSkip = false;
        }
        else
        {
            // Lag gathers lateness beyond one step. At 30 fps the step is about 0.0333 s, so a
            // frame run 0.05 s after the schedule adds about 0.0167. When the lag passes a whole
            // step it is cleared and the next frame is flagged, so its lateness is not added.
            m_dLag = dElapsed - dStep + m_dLag;
            if (m_dLag > dStep)
            {
                m_bSkip = true;
                m_dLag = 0.0;
            }
        }
        // The schedule moves by one step rather than to now, which makes the following frames due
        // at once until it catches up.
        m_dScheduled = dDue;
    }

    if (m_bRunning)
    {
        m_dGameTime += dStep;
        if (std::isinf(m_dGameTime))
            m_dGameTime = 0.0;
    }
    return true;
}

double GetGameTime()
{
    const FrameLimiter* pkLimiter = FrameLimiter::GetInstance();
    return pkLimiter ? pkLimiter->GetGameTime() : 0.0;
}

void SetGameClockRunning(bool bRunning)
{
    if (FrameLimiter* pkLimiter = FrameLimiter::GetInstance())
        pkLimiter->SetRunning(bRunning);
}
