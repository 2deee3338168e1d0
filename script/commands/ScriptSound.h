#pragma once
// The Sound group ("Sound", index 2): four script commands, and the sound
// operations the rest of the scripting layer uses instead of calling the
// sound manager directly (the event time table, the Scene and Character
// groups, the Battle group and the scripted battle controller). A thin
// policy layer: which sound kinds stop when, which mute bits clear before a
// sound plays, and how seconds become milliseconds. Every operation does
// nothing while the sound manager does not exist.
#include <cstdint>

#include "script/commands/ScriptCommandBase.h"

class CTesSource;

class CScriptSound : public CScriptCommandBase
{
public:
    CScriptSound() : CScriptCommandBase(SCRIPT_GROUP_SOUND) {}

    // "Music", "PlayBGM", "PlaySE", "Stop".
    void Register(CScriptSystem& kHost) override;
    // Both switches cleared, the scripted music stopped, the event sounds
    // destroyed.
    void OnScriptStart() override;
    // Shop and follow-up scripts lose their kind-1 and kind-2 sounds; every
    // mute bit clears; the event sounds stop.
    void OnScriptEnd() override;
    void Reset() override;
};

// Sound kinds as the group uses them.
enum ScriptSoundKind : int32_t
{
    SCRIPT_SOUND_AMBIENCE = 0,
    SCRIPT_SOUND_KIND1 = 1,
    SCRIPT_SOUND_KIND2 = 2,
    SCRIPT_SOUND_PREPARED_STREAM = 4,
    SCRIPT_SOUND_EVENT_STREAM = 5,
};

// The two switches of the group.
bool IsEventSoundStarted();
bool IsEventStreamPending();
void ClearEventStreamPending();

// The milliseconds of a fade-in given in seconds: 0 for 0.0, otherwise the
// truncation toward zero of seconds × 1000 (in double precision).
int32_t FadeInMilliseconds(float fSeconds);

CTesSource* PlayEventBgm(int32_t iId, float fSeconds);
void StopScriptSounds(int32_t iId);
void ChangeScriptMusic(int32_t iId, float fVolume, float fTime);
CTesSource* PlayScriptSe(int32_t iId, int32_t iCharacterId);
CTesSource* PlayEventStreamAt(int32_t iCharacterId, int32_t iId);
void PrepareEventStream(int32_t iId);
void StopEventSounds();
void FadeOutEventSounds();
void DestroySoundKind(int32_t iKind);
void StartFieldBgm();
void RecreateMapSoundEmitters();
void ControlMapBgm(float fValue);
void SetAmbientLevel(float fLevel, int32_t iMode);
void EnableSoundBits(uint8_t ucBits, bool bEnable);
void SetEventSoundMode(bool bOn);
void UnmuteMusic();
void BeginEventSound(bool bForce);
void HoldFieldSound(bool bForce);
