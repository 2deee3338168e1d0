#pragma once
// Store client stand-in: start-up, callbacks delivered by RunCallbacks,
// and achievements kept in memory and written to a folder on StoreStats.
// Tests queue notices, inject failures and read what was stored.
#include <cstdint>
#include <string>
#include <vector>

namespace steam
{

struct GameOverlayActivated_t
{
    enum
    {
        k_iCallback = 331
    };
    uint8_t m_bActive = 0;
};

struct UserStatsReceived_t
{
    enum
    {
        k_iCallback = 1101
    };
    uint64_t m_nGameID = 0;
    int32_t m_eResult = 0;
    uint64_t m_steamIDUser = 0;
};

class CCallbackBase
{
public:
    virtual ~CCallbackBase() = default;
    virtual void Run(void* param) = 0;
    int GetCallbackId() const { return m_iCallback; }

protected:
    int m_iCallback = 0;
};

void SteamAPI_RegisterCallback(CCallbackBase* callback, int id);
void SteamAPI_UnregisterCallback(CCallbackBase* callback);

// A member of T called for every notice of type P; registered for its
// lifetime.
template <class T, class P, bool GameServer = false>
class CCallback : public CCallbackBase
{
public:
    using Func = void (T::*)(P*);
    CCallback(T* object, Func func) : object_(object), func_(func)
    {
        SteamAPI_RegisterCallback(this, P::k_iCallback);
    }
    ~CCallback() override { SteamAPI_UnregisterCallback(this); }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;
    void Run(void* param) override { (object_->*func_)(static_cast<P*>(param)); }

private:
    T* object_;
    Func func_;
};

bool SteamAPI_Init();
void SteamAPI_Shutdown();
// Delivers the queued notices to the callbacks registered for them.
void SteamAPI_RunCallbacks();

class ISteamUserStats
{
public:
    virtual ~ISteamUserStats() = default;
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
};
// Null until SteamAPI_Init succeeded.
ISteamUserStats* SteamUserStats();

namespace test
{
void FailInit(bool fail);
// The next `count` StoreStats calls fail.
void FailStoreStats(int count);
void QueueOverlay(bool active);
void QueueStatsReceived(int32_t result);
// Where StoreStats writes "achievements.txt" (one name a line); empty for
// nowhere.
void SetStoreFolder(const std::string& folder);
// The achievements stored so far (the last successful StoreStats).
std::vector<std::string> StoredAchievements();
int StoreCount();
int RequestCount();
// Not started, nothing held, nothing queued; callbacks stay registered.
void Reset();
} // namespace test

} // namespace steam
