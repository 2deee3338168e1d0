#pragma once
// The achievement glue: the game's fifty achievements map to the store's
// achievements 1 to 50. The game system creates the service object at
// start-up; while it does not exist, the game's achievement checks do nothing.

class CAchievementService
{
public:
    virtual ~CAchievementService() = default;

    static CAchievementService* GetInstance() { return s_pkInstance; }

    // Unlocks store achievement n + 1 (and 0 once all fifty are held).
    virtual bool UnlockAchievement(int n) = 0;
    // Whether store achievement n + 1 is unlocked.
    virtual bool IsAchievementUnlocked(int n) = 0;

protected:
    static void SetInstance(CAchievementService* pkService) { s_pkInstance = pkService; }

private:
    static inline CAchievementService* s_pkInstance = nullptr;
};

inline bool AchievementServiceExists()
{
    return CAchievementService::GetInstance() != nullptr;
}

inline bool UnlockAchievement(int n)
{
    CAchievementService* pkService = CAchievementService::GetInstance();
    return pkService && pkService->UnlockAchievement(n);
}

inline bool IsAchievementUnlocked(int n)
{
    CAchievementService* pkService = CAchievementService::GetInstance();
    return pkService && pkService->IsAchievementUnlocked(n);
}
