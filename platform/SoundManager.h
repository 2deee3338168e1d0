#pragma once
// The game's sound manager as the game's other parts call it. The sound
// manager itself supplies the instance; until it exists the pointer is null
// and callers skip their sound.

class CSoundManager
{
public:
    virtual ~CSoundManager() = default;

    static CSoundManager* GetInstance() { return s_pkInstance; }

    // Plays a sound-effect entry without position (flag 0).
    virtual void PlaySe(int iSoundId, int iFlag) = 0;
    // Volumes 0..1; other values are ignored.
    virtual void SetBgmVolume(float fVolume) = 0;
    virtual void SetSeVolume(float fVolume) = 0;
    virtual void SetVoiceVolume(float fVolume) = 0;

protected:
    static void SetInstance(CSoundManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CSoundManager* s_pkInstance = nullptr;
};

// Plays a sound effect when the sound manager exists.
inline void PlaySe(int iSoundId)
{
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->PlaySe(iSoundId, 0);
}
