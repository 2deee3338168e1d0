#pragma once
// The game's music: the map's piece by day, a sunset piece at 17:42, a
// night piece in two areas, a bell at midnight and noon, the world music
// code's piece while it lasts, and scripted music over all of it.  Every
// change is a small command queued and run once per frame against the music
// sources; a command for a source still being prepared waits for it.
#include <cstdint>
#include <deque>

class CTesSource;
class CSoundManager;

struct BgmCommand
{
    enum Type : uint32_t
    {
        STOP = 1,
        PAUSE = 2,
        RESUME = 3,
        RAMP = 4,
        FADE = 5,
        START_POSITION = 6,
    };
    CTesSource* source;
    uint32_t type;
    uint8_t flag;
    float a;
    float b;
};

// What the player does to the music, in order, for a log: every command run
// on a source (from the queue or at once) and every sound asked of the sound
// manager with the source it gave (null when refused).
class CBgmTrace
{
public:
    virtual ~CBgmTrace() = default;
    virtual void OnCommand(const BgmCommand& command) = 0;
    virtual void OnPlay(int id, const CTesSource* source) = 0;
};

class CBgmPlayer
{
public:
    enum State : uint32_t
    {
        IDLE = 0,
        RUNNING = 1,
        HELD = 2,
        STOPPED = 3,
    };
    static constexpr int kSunsetPiece = 10;
    static constexpr int kNightPiece = 9;
    static constexpr int kBell = 208;

    CBgmPlayer() = default;
    ~CBgmPlayer();
    CBgmPlayer(const CBgmPlayer&) = delete;
    CBgmPlayer& operator=(const CBgmPlayer&) = delete;

    void Update(CSoundManager& manager);
    void Start(CSoundManager& manager);
    void Stop();
    void Hold();
    void Resume();
    void QueueRamp(float target, float milliseconds);
    void QueueFade(float target, float milliseconds);
    void ChangeMusic(CSoundManager& manager, int id, float volume, float milliseconds);
    void EndMusic();
    void StopMusicNow();
    void Restart(CSoundManager& manager);
    void Reset();
    void ClearBells() { bellFlags = 0; }

    int PickDayMusic();
    int PickEveningMusic();
    int PickNightMusic();
    int PickTimedMusic(CSoundManager& manager);
    void SwitchMapBgm(CSoundManager& manager, int id);
    void SwitchToOverride(CSoundManager& manager, int id);

    int resumeMusicId = -1;
    int startPosition = -1;
    uint32_t state = IDLE;
    uint8_t overrideActive = 0;
    uint8_t eveningDone = 0;
    uint8_t dayDone = 0;
    uint8_t nightDone = 0;
    uint8_t bellFlags = 0;
    CTesSource* current = nullptr;
    CTesSource* previous = nullptr;
    CTesSource* scripted = nullptr;
    int scriptedId = -2;
    std::deque<BgmCommand*> commands;
    CBgmTrace* trace = nullptr;

private:
    void Queue(CTesSource* source, uint32_t type, uint8_t flag = 0, float a = 0.0f, float b = 0.0f);
    void ClearCommands();
    void ProcessCommands(CSoundManager& manager);
    // Runs a command on its source now.
    void Run(const BgmCommand& command);
    void RunNow(CTesSource* source, uint32_t type, uint8_t flag = 0, float a = 0.0f,
                float b = 0.0f);
    CTesSource* PlayPiece(CSoundManager& manager, int id);
    // Makes the piece `previous` (faded or silenced, stopped later).
    void SetAside(CTesSource* source);
    void UpdateRunning(CSoundManager& manager);
    void UpdateHeld(CSoundManager& manager);
    void RingBells(CSoundManager& manager);
    void RingBell(CSoundManager& manager);
    bool IsSunset() const;
};
