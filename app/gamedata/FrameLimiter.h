#pragma once
// The fixed frame step of the game and its clock. The main loop asks the
// limiter whether a frame is due; a due frame advances the schedule by one
// step (a late frame is followed by frames back to back until the schedule
// has caught up) and the game clock by one step while the clock runs. About
// once a second the schedule is anchored to now, dropping any backlog.
//
// Times are seconds in double precision: the game runs for days, and a
// float clock would jitter after a day and stop after twelve. The game
// clock is a sum of frame steps (the float step widened), so the physics
// scene, stepping in halves of the same step, meets it exactly.

// Seconds since the first call, from the high-resolution counter.
double GetPerformanceClockSeconds();

class FrameLimiter
{
public:
    // The one limiter: Create makes it when none exists, Destroy deletes it.
    static FrameLimiter* Create();
    static void Destroy();
    static FrameLimiter* GetInstance() { return s_pkInstance; }

    // Schedule and anchor at now, the game clock at 0 and running, no lag.
    void Reset();
    // True when a frame must run now (after advancing the schedule and the
    // game clock); false at once when it is not due yet.
    bool IsFrameDue();

    double GetGameTime() const { return m_dGameTime; }
    bool IsRunning() const { return m_bRunning; }
    // The clock stops while the game shows a menu or a notice; frames still run.
    void SetRunning(bool bRunning) { m_bRunning = bRunning; }

    double GetScheduledTime() const { return m_dScheduled; }
    double GetLastAnchorTime() const { return m_dLastAnchor; }
    double GetLag() const { return m_dLag; }
    // Set when the lag passed one frame step; the next frame's lateness is
    // not counted.
    bool IsSkipping() const { return m_bSkip; }

private:
    FrameLimiter() = default;

    static inline FrameLimiter* s_pkInstance = nullptr;

    double m_dScheduled = 0.0;
    double m_dLastAnchor = 0.0;
    double m_dGameTime = 0.0;
    bool m_bRunning = false;
    double m_dLag = 0.0;
    bool m_bSkip = false;
};

// The game clock in seconds; 0 while no limiter exists.
double GetGameTime();
// Starts or stops the game clock (nothing without a limiter).
void SetGameClockRunning(bool bRunning);
