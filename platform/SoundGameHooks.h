#pragma once
// What the sound manager and the music player need to know of the game: the
// current camera, the world map and its music, the game-state record, the
// world clock, the world music code and the frame step.  The platform layer
// sits below the game, so the game registers one object answering these at
// start-up; without one the sound code behaves as if no camera, map or clock
// existed.
#include <cstdint>

class NiAVObject;
class NiCamera;

class CSoundGameHooks
{
public:
    virtual ~CSoundGameHooks() = default;

    // The camera manager exists (the listener is placed and sources are
    // updated only then).
    virtual bool HasCameraManager() { return false; }
    // The current camera of the camera manager, or null.
    virtual NiAVObject* GetCurrentCamera() { return nullptr; }
    // The world map exists; its scene root (null when none).
    virtual bool HasWorldMap() { return false; }
    virtual NiAVObject* GetMapScene() { return nullptr; }
    // The current map's music number from the map table, -1 when the map
    // or its table entry is missing.
    virtual int GetMapMusicNumber() { return -1; }
    // A byte of the game-state record (hour 172, minute 173, area 183,
    // alternate environment 184, voice language 29).
    virtual uint8_t GetRecordByte(uint32_t offset) { return 0; }
    // The world clock exists; its current band (0 morning, 1 day, 2
    // evening, 3 night).
    virtual bool HasWorldClock() { return false; }
    virtual int GetClockBand() { return 0; }
    // The world music code, -1 when none is set.
    virtual int GetWorldMusicCode() { return -1; }
    // The frame limiter's frame step in seconds.
    virtual float GetFrameStep() { return 0.0f; }
};

// The registered hooks (never null: a default object answers until the game
// registers its own).  Registering null restores the default.
CSoundGameHooks& SoundGameHooks();
void SetSoundGameHooks(CSoundGameHooks* hooks);
