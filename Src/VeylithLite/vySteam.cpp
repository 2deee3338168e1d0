/*
 * Connects the game to the store client. One helper object, built on first use and kept for the
 * whole process, records the overlay and statistics notices. InitStore starts the client and asks
 * for the current statistics. Achievements are set and read by a name formatted from their number.
 * SetAchievement marks the statistics as changed, and UpdateStore, under its own lock, runs the
 * client's callbacks and then stores the statistics. The changed mark stays set until a store
 * succeeds, so a failed store is tried again on the next frame.
 */
#include "Src/VeylithLite/vySteam.h"

#include <cstdio>

#include "Src/VeylithLite/vySystem.h"
#include "Src/VeylithLite/vyThread.h"

CPadVibration* g_pPadVibration = nullptr;

namespace
{
// The helper is built on first use; the program touches it before its
// entry runs, so its callbacks are registered before the client starts.
CSteamHelper& g_steamHelper = vyGetSteamHelper();

// The number is padded to two digits, so 7 gives "ACHIEVEMENT_07"; the 32-byte buffers of the
// callers hold this easily.
void AchievementName(int32_t n, char* out, size_t capacity)
{
    std::snprintf(out, capacity, "ACHIEVEMENT_%02d", n);
}
} // namespace

CSteamHelper::CSteamHelper()
    : overlayCallback(this, &CSteamHelper::OnGameOverlayActivated),
      statisticsCallback(this, &CSteamHelper::OnUserStatsReceived)
{
}

void CSteamHelper::OnGameOverlayActivated(steam::GameOverlayActivated_t* notice)
{
    overlayActive = notice && notice->m_bActive ? 1 : 0;
}

void CSteamHelper::OnUserStatsReceived(steam::UserStatsReceived_t* notice)
{
    // InitStore resets this to -1 before its request; a notice then leaves 1 for a nonzero result
    // and 0 otherwise.
    statisticsReceived = notice && notice->m_eResult != 0 ? 1 : 0;
}

CSteamHelper& vyGetSteamHelper()
{
    static CSteamHelper helper;
    return helper;
}

void InitStore()
{
    if (!steam::SteamAPI_Init())
        vyFatalError("Unable to initialize steam libraries");
    CSteamHelper& helper = vyGetSteamHelper();
    helper.statisticsReceived = -1;
    if (steam::ISteamUserStats* stats = steam::SteamUserStats())
        stats->RequestCurrentStats();
}

bool SetAchievement(int32_t n)
{
    char name[32];
    AchievementName(n, name, sizeof(name));
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    const bool answer = stats && stats->SetAchievement(name);
    vyGetSteamHelper().statisticsChanged = true;
    return answer;
}

bool GetAchievement(int32_t n)
{
    char name[32];
    AchievementName(n, name, sizeof(name));
    bool achieved = false;
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    if (stats)
        stats->GetAchievement(name, &achieved);
    return achieved;
}

bool IsStoreOverlayActive()
{
    return vyGetSteamHelper().overlayActive != 0;
}

void UpdateStore()
{
    // Built once on the first call and never destroyed.
    static MUTEX* lock = new MUTEX;
    vyLockGuard guard(*lock);
    steam::SteamAPI_RunCallbacks();
    CSteamHelper& helper = vyGetSteamHelper();
    if (helper.statisticsChanged)
    {
        steam::ISteamUserStats* stats = steam::SteamUserStats();
        // The mark stays set when there is no statistics interface or StoreStats fails, so the
        // next call tries again.
        helper.statisticsChanged = !(stats && stats->StoreStats());
    }
}

bool CAchievement::UnlockAchievement(int32_t n)
{
    // Game achievement n is store achievement n + 1, so n = 3 sets "ACHIEVEMENT_04". The loop then
    // checks the other 49 store achievements, skipping the one just set, before it awards store
    // achievement 0.
    bool answer = SetAchievement(n + 1);
    bool all = true;
    for (int32_t i = 0; i < 50; ++i)
        if (i != n && !GetAchievement(i + 1))
            all = false;
    if (all)
        answer = SetAchievement(0);
    return answer;
}

bool CAchievement::IsAchievementUnlocked(int32_t n)
{
    return GetAchievement(n + 1);
}
