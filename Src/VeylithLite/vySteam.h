#pragma once
// Store services: the client must start, achievements are set and read by
// number ("ACHIEVEMENT_%02d"), statistics are stored at the next platform
// frame (and retried until the client takes them), and the overlay notice
// tells the game to stand still while the store overlay is shown.
#include <cstdint>

#include "sdk/steam/steam_api.h"

class CSteamHelper
{
public:
    CSteamHelper();
    ~CSteamHelper() = default;
    CSteamHelper(const CSteamHelper&) = delete;
    CSteamHelper& operator=(const CSteamHelper&) = delete;

    void OnGameOverlayActivated(steam::GameOverlayActivated_t* notice);
    void OnUserStatsReceived(steam::UserStatsReceived_t* notice);

    // Unregistered in reverse order (statistics first) by member order.
    steam::CCallback<CSteamHelper, steam::GameOverlayActivated_t, false> overlayCallback;
    uint8_t overlayActive = 0;
    bool statisticsChanged = false;
    steam::CCallback<CSteamHelper, steam::UserStatsReceived_t, false> statisticsCallback;
    int32_t statisticsReceived = -1;
};

// The one helper, alive for the whole process.
CSteamHelper& vyGetSteamHelper();

// Starts the client; a failure is fatal "Unable to initialize steam libraries".
void InitStore();
bool SetAchievement(int32_t n);
bool GetAchievement(int32_t n);
bool IsStoreOverlayActive();
// The per-frame step: the client's callbacks under the store lock, then the
// statistics stored when they changed.
void UpdateStore();

// The game's achievements 0-49 as store achievements 1-50; all fifty held
// also award store achievement 0.
class CAchievement
{
public:
    virtual ~CAchievement() = default;
    virtual bool UnlockAchievement(int32_t n);
    virtual bool IsAchievementUnlocked(int32_t n);

    // The game system's achievement object, made at start-up; null before,
    // and the game's achievement checks then do nothing.
    static CAchievement* GetInstance() { return s_pkInstance; }
    static void SetInstance(CAchievement* pkAchievements) { s_pkInstance = pkAchievements; }

private:
    static inline CAchievement* s_pkInstance = nullptr;
};

inline bool AchievementServiceExists()
{
    return CAchievement::GetInstance() != nullptr;
}

// Game achievement n through the game system's object; false without it.
inline bool UnlockAchievement(int32_t n)
{
    CAchievement* pkAchievements = CAchievement::GetInstance();
    return pkAchievements && pkAchievements->UnlockAchievement(n);
}

inline bool IsAchievementUnlocked(int32_t n)
{
    CAchievement* pkAchievements = CAchievement::GetInstance();
    return pkAchievements && pkAchievements->IsAchievementUnlocked(n);
}

// Pad vibration: no service exists, so the pointer callers test stays null.
class CPadVibration
{
public:
    virtual ~CPadVibration() = default;
    virtual void StartPadVibration(int32_t pad, int32_t pattern) {}
    virtual void UpdatePadVibration() {}
    virtual void SetPadVibrationEnabled(bool enabled) {}
};
extern CPadVibration* g_pPadVibration;
