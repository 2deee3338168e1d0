/*
 * Implements the Sound group: four script commands read their arguments from the host and call the
 * free sound operations below, and the group's start, end and reset hooks clear its file-scope
 * flags and tear down event streams. Every operation fetches the sound manager singleton and does
 * nothing, or returns null, when it is absent. Mute bits on the manager are cleared per category
 * just before a sound of that category plays, and all of them clear when a script ends.
 */
#include "script/commands/ScriptSound.h"

#include "app/gamedata/GameStateRecord.h"
#include "character/object/CharacterBase.h"
#include "character/object/CharacterParameter.h"
#include "platform/SoundManager.h"
#include "script/ScriptHost.h"
#include "script/ScriptManager.h"
#include "script/commands/ScriptCharacter.h"

namespace
{
// Guards the event sound start; cleared at each script start, end and reset, so the next start
// runs in full.
uint8_t g_ucEventSoundStarted = 0;
uint8_t g_ucEventStreamPending = 0;

// The weather byte value under which scripts leave the field sound alone.
constexpr uint8_t kSoundWeatherHold = 3;

// Without a game state record the field sound is never held.
bool IsSoundWeatherHeld()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    return pkRecord && pkRecord->GetAlternateEnvironment() == kSoundWeatherHold;
}

// Every source of the kind in both lists.
void DestroyKindEverywhere(CSoundManager& kSound, int32_t iKind)
{
    kSound.DestroySourcesOfKind(iKind, true, true);
}

// The event sounds (kinds 4 and 5) of the stream list.
void DestroyEventStreams(CSoundManager& kSound)
{
    kSound.DestroySourcesOfKind(SCRIPT_SOUND_PREPARED_STREAM, false, true);
    kSound.DestroySourcesOfKind(SCRIPT_SOUND_EVENT_STREAM, false, true);
}

bool CommandMusic(CScriptSystem& kHost, VsFrame&)
{
    // An id of -1 makes ChangeScriptMusic stop the music at once instead of changing it.
    const int32_t iId = kHost.NextIntArg(-1);
    const float fVolume = kHost.NextFloatArg(-1.0f);
    const float fTime = kHost.NextFloatArg(-1.0f);
    ChangeScriptMusic(iId, fVolume, fTime);
    return true;
}

bool CommandPlayBgm(CScriptSystem& kHost, VsFrame&)
{
    const int32_t iId = kHost.NextIntArg(0);
    const float fSeconds = kHost.NextFloatArg(0.0f);
    PlayEventBgm(iId, fSeconds);
    return true;
}

bool CommandPlaySe(CScriptSystem& kHost, VsFrame& kFrame)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    // The count is taken before reading: with fewer than two arguments the id plays as a plain
    // effect; with two or more, the second names the character whose voice word places the sound.
    const size_t uiCount = kFrame.GetArgList() ? kFrame.GetArgList()->Size() : 0;
    const int32_t iId = kHost.NextIntArg(0);
    const int32_t iCharacterId = kHost.NextIntArg(0);
    if (!pkSound)
        return true;
    if (uiCount < 2)
    {
        // Only the effects bit is cleared, so muted music or voices stay muted.
        pkSound->muteBits &= uint8_t(~CSoundManager::MUTE_EFFECTS);
        pkSound->PlaySe(iId);
        return true;
    }
    CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacterId);
    if (!pkRecord)
        return true;
    pkSound->muteBits &= uint8_t(~CSoundManager::MUTE_VOICES);
    pkSound->PlayVoiceAt(iId, pkRecord->GetVoiceWord(), nullptr);
    return true;
}

bool CommandStop(CScriptSystem& kHost, VsFrame&)
{
    StopScriptSounds(kHost.NextIntArg(-1));
    return true;
}
} // namespace

// ------------------------------------------------------------------ the group

void CScriptSound::Register(CScriptSystem& kHost)
{
    kHost.RegisterFunction("Music", &CommandMusic, 0);
    kHost.RegisterFunction("PlayBGM", &CommandPlayBgm, 0);
    kHost.RegisterFunction("PlaySE", &CommandPlaySe, 0);
    kHost.RegisterFunction("Stop", &CommandStop, 0);
}

void CScriptSound::OnScriptStart()
{
    g_ucEventSoundStarted = 0;
    g_ucEventStreamPending = 0;
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
    {
        pkSound->StopMusicNow();
        DestroyEventStreams(*pkSound);
    }
}

void CScriptSound::OnScriptEnd()
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (pkSound)
    {
        CScriptSystem* pkHost = CScriptSystem::GetInstance();
        const int32_t iKind = pkHost ? pkHost->GetScriptKind() : SCRIPT_KIND_NONE;
        // Only shop and follow-up scripts destroy the two script sound kinds on ending; other
        // kinds leave them playing.
        if (iKind == SCRIPT_KIND_SHOP || iKind == SCRIPT_KIND_FOLLOW_UP)
        {
            DestroyKindEverywhere(*pkSound, SCRIPT_SOUND_KIND1);
            DestroyKindEverywhere(*pkSound, SCRIPT_SOUND_KIND2);
        }
        pkSound->muteBits = 0;
    }
    StopEventSounds();
    g_ucEventSoundStarted = 0;
}

void CScriptSound::Reset()
{
    g_ucEventSoundStarted = 0;
}

// ------------------------------------------------------------------ operations

bool IsEventSoundStarted()
{
    return g_ucEventSoundStarted != 0;
}

bool IsEventStreamPending()
{
    return g_ucEventStreamPending != 0;
}

void ClearEventStreamPending()
{
    g_ucEventStreamPending = 0;
}

int32_t FadeInMilliseconds(float fSeconds)
{
    // Otherwise 1.5 seconds becomes 1500, truncated toward zero, so 0.0004 seconds also gives 0.
    if (fSeconds == 0.0f)
        return 0;
    return int32_t(double(fSeconds) * 1000.0);
}

CTesSource* PlayEventBgm(int32_t iId, float fSeconds)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    return pkSound ? pkSound->PlayScriptStream(iId, FadeInMilliseconds(fSeconds)) : nullptr;
}

void StopScriptSounds(int32_t iId)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return;
    // Zero and negatives pick kinds instead: -2 destroys only kind 2, any other value destroys
    // kinds 1 and 2.
    if (iId > 0)
    {
        pkSound->StopSoundsById(iId);
        return;
    }
    if (iId != -2)
        DestroyKindEverywhere(*pkSound, SCRIPT_SOUND_KIND1);
    DestroyKindEverywhere(*pkSound, SCRIPT_SOUND_KIND2);
}

void ChangeScriptMusic(int32_t iId, float fVolume, float fTime)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return;
    // -1 stops at once; below -1 asks for a change with all arguments negative; 0 or more unmutes
    // music and changes to that id.
    if (iId == -1)
    {
        pkSound->StopMusicNow();
    }
    else if (iId < -1)
    {
        pkSound->ChangeMusic(-1, -1.0f, -1.0f);
    }
    else
    {
        pkSound->muteBits &= uint8_t(~CSoundManager::MUTE_MUSIC);
        pkSound->ChangeMusic(iId, fVolume, fTime);
    }
}

CTesSource* PlayScriptSe(int32_t iId, int32_t iCharacterId)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return nullptr;
    // Here a negative character id, not the argument count, chooses a plain effect, and no mute
    // bit is touched; a character without a parameter record plays nothing.
    if (iCharacterId < 0)
        return pkSound->PlaySe(iId);
    CCharacterParameter* pkRecord = CScriptCharacter::GetParameterRecord(iCharacterId);
    return pkRecord ? pkSound->PlayVoiceAt(iId, pkRecord->GetVoiceWord(), nullptr) : nullptr;
}

CTesSource* PlayEventStreamAt(int32_t iCharacterId, int32_t iId)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return nullptr;
    CCharacterBase* pkCharacter = CScriptCharacter::GetCharacter(iCharacterId);
    // A missing character or model node is still passed to PlayVoiceStream, as null.
    NiAVObject* pkNode = pkCharacter ? pkCharacter->GetModelObjectByName("main") : nullptr;
    return pkSound->PlayVoiceStream(iId, pkNode);
}

void PrepareEventStream(int32_t iId)
{
    // Set before the manager is checked, so the stream reads as pending even without a sound
    // manager.
    g_ucEventStreamPending = 1;
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->PrepareVoiceStream(iId);
}

void StopEventSounds()
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
    {
        pkSound->StopMusicNow();
        DestroyEventStreams(*pkSound);
    }
}

void FadeOutEventSounds()
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->FadeVoiceStreams(0.0f, 1000.0f);
}

void DestroySoundKind(int32_t iKind)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (pkSound && iKind >= 0 && iKind <= 5)
        DestroyKindEverywhere(*pkSound, iKind);
}

void StartFieldBgm()
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->StartMapBgm();
}

void RecreateMapSoundEmitters()
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->CreateMapSoundEmitters();
}

void ControlMapBgm(float fValue)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return;
    // Positive values fade the map music to that value; exactly -2 stops it; 0, -1 and every other
    // value resume it.
    if (fValue > 0.0f)
        pkSound->FadeMapBgm(fValue, 1000.0f);
    else if (fValue == -2.0f)
        pkSound->StopMapBgm();
    else
        pkSound->ResumeMapBgm();
}

void SetAmbientLevel(float fLevel, int32_t iMode)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound || IsSoundWeatherHeld())
        return;
    // Mode 1 with a nonzero level fades in; mode 2, or a level of 0 in any mode, fades to the
    // level; otherwise the level is set directly.
    if (iMode == 1 && fLevel != 0.0f)
        pkSound->FadeAmbienceIn(fLevel);
    else if (iMode == 2 || fLevel == 0.0f)
        pkSound->FadeAmbienceTo(fLevel);
    else
        pkSound->SetAmbientLevel(fLevel);
}

void EnableSoundBits(uint8_t ucBits, bool bEnable)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound)
        return;
    if (bEnable)
        pkSound->muteBits &= uint8_t(~ucBits);
    else
        pkSound->muteBits |= ucBits;
}

void SetEventSoundMode(bool bOn)
{
    EnableSoundBits(CSoundManager::MUTE_MUSIC | CSoundManager::MUTE_EFFECTS, bOn);
}

void UnmuteMusic()
{
    EnableSoundBits(CSoundManager::MUTE_MUSIC, true);
}

namespace
{
void StartEventSound(bool bForce, bool bResumeField)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    // A repeated start without force only holds ambience; the music is not ended again.
    if (g_ucEventSoundStarted && !bForce)
    {
        if (pkSound)
            pkSound->SetAmbientHold(true, true);
        return;
    }
    // After a battle result the resume, hold and music end are skipped, but the flag is still set.
    if (pkSound && !CScriptManager::HasBattleResult())
    {
        if (bResumeField && !IsSoundWeatherHeld())
        {
            pkSound->ResumeAllButVoices();
            pkSound->FadeInAllButVoices(1.0f, 1000.0f);
        }
        pkSound->SetAmbientHold(true, false);
        pkSound->EndMusic();
    }
    g_ucEventSoundStarted = 1;
}
} // namespace

void BeginEventSound(bool bForce)
{
    StartEventSound(bForce, true);
}

void HoldFieldSound(bool bForce)
{
    // Same as BeginEventSound, but the non-voice sound is not resumed or faded in.
    StartEventSound(bForce, false);
}
