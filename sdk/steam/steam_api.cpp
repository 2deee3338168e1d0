/*
 * Keeps one process-wide Registry holding start-up state, registered callbacks, pending notices
 * and two achievement sets, all guarded by one recursive mutex. SteamAPI_Init sets the started
 * flag that SteamUserStats and each UserStats method check. SetAchievement fills the achieved set,
 * and StoreStats copies it into the stored set and, when a folder is set, rewrites
 * achievements.txt. Notices enter the queue only through the test functions and leave it in
 * SteamAPI_RunCallbacks, which hands each to the callbacks registered for its id.
 */
#include "sdk/steam/steam_api.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <variant>

namespace steam
{

namespace
{

struct Registry
{
    // Recursive because RunCallbacks calls Run while holding it, so a callback that calls back
    // into these functions on the same thread must not deadlock.
    std::recursive_mutex lock;
    // A callback registered twice has two entries and runs twice per notice.
    std::vector<std::pair<CCallbackBase*, int>> callbacks;
    // RunCallbacks maps variant index 0 to the overlay id and index 1 to the stats id, so this
    // order must stay.
    std::deque<std::variant<GameOverlayActivated_t, UserStatsReceived_t>> queue;
    bool started = false;
    bool failInit = false;
    // Each failing StoreStats lowers this by one and does not count in stores.
    int failStores = 0;
    int stores = 0;
    int requests = 0;
    // Sets keep names unique and sorted, so the written file lists each name once, in order.
    std::set<std::string> achieved;
    std::set<std::string> stored;
    std::string folder;
};

// Built on first use: callbacks register from static objects.
Registry& TheRegistry()
{
    // Allocated and never deleted, so static CCallback objects can still unregister from it during
    // static destruction.
    static Registry* registry = new Registry;
    return *registry;
}

class UserStats final : public ISteamUserStats
{
public:
    // Counts even before Init and queues no notice; tests deliver the answer with
    // QueueStatsReceived.
    bool RequestCurrentStats() override
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> guard(r.lock);
        ++r.requests;
        return r.started;
    }
    bool GetAchievement(const char* name, bool* achieved) override
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> guard(r.lock);
        // On failure *achieved is left untouched.
        if (!name || !achieved || !r.started)
            return false;
        *achieved = r.achieved.count(name) != 0;
        return true;
    }
    bool SetAchievement(const char* name) override
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> guard(r.lock);
        if (!name || !r.started)
            return false;
        // Setting an achieved name again changes nothing; nothing is kept past the process until
        // StoreStats.
        r.achieved.insert(name);
        return true;
    }
    bool StoreStats() override
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> guard(r.lock);
        if (!r.started)
            return false;
        // With FailStoreStats(2), the first two calls return false and the third stores, making
        // stores 1.
        if (r.failStores > 0)
        {
            --r.failStores;
            return false;
        }
        ++r.stores;
        // A snapshot: later SetAchievement calls do not reach stored until the next successful
        // store.
        r.stored = r.achieved;
        if (!r.folder.empty())
        {
            // Truncated each time, so the file holds only the latest snapshot; the return value
            // does not depend on whether the file opened.
            std::ofstream file(r.folder + "/achievements.txt", std::ios::trunc);
            for (const std::string& name : r.stored)
                file << name << "\n";
        }
        return true;
    }
};

// Holds no state of its own; everything lives in the Registry.
UserStats g_userStats;

} // namespace

void SteamAPI_RegisterCallback(CCallbackBase* callback, int id)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.callbacks.emplace_back(callback, id);
}

void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Removes every entry for this pointer, whatever its id.
    r.callbacks.erase(std::remove_if(r.callbacks.begin(), r.callbacks.end(),
                                     [&](const auto& entry) { return entry.first == callback; }),
                      r.callbacks.end());
}

bool SteamAPI_Init()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Leaves started as it was.
    if (r.failInit)
        return false;
    r.started = true;
    return true;
}

void SteamAPI_Shutdown()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Achievements and the queue survive, so a later Init sees them again.
    r.started = false;
}

void SteamAPI_RunCallbacks()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    while (!r.queue.empty())
    {
        // Copied before the pop because param below points into this local.
        auto notice = r.queue.front();
        r.queue.pop_front();
        const int id = notice.index() == 0 ? int(GameOverlayActivated_t::k_iCallback)
                                           : int(UserStatsReceived_t::k_iCallback);
        void* param = notice.index() == 0 ? static_cast<void*>(&std::get<0>(notice))
                                          : static_cast<void*>(&std::get<1>(notice));
        // Iterates a copy so callbacks that register or unregister during Run do not invalidate
        // the loop; notices they queue are delivered in this same call.
        const auto callbacks = r.callbacks;
        for (const auto& [callback, wanted] : callbacks)
            if (wanted == id)
                callback->Run(param);
    }
}

ISteamUserStats* SteamUserStats()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Null again after Shutdown.
    return r.started ? &g_userStats : nullptr;
}

namespace test
{
void FailInit(bool fail)
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    TheRegistry().failInit = fail;
}
// Replaces any count still pending.
void FailStoreStats(int count)
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    TheRegistry().failStores = count;
}
void QueueOverlay(bool active)
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    GameOverlayActivated_t notice;
    notice.m_bActive = active ? 1 : 0;
    TheRegistry().queue.emplace_back(notice);
}
void QueueStatsReceived(int32_t result)
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    UserStatsReceived_t notice;
    notice.m_eResult = result;
    TheRegistry().queue.emplace_back(notice);
}
void SetStoreFolder(const std::string& folder)
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    TheRegistry().folder = folder;
}
std::vector<std::string> StoredAchievements()
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    return std::vector<std::string>(TheRegistry().stored.begin(), TheRegistry().stored.end());
}
int StoreCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    return TheRegistry().stores;
}
int RequestCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheRegistry().lock);
    return TheRegistry().requests;
}
void Reset()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.queue.clear();
    // Callbacks are kept, so static CCallback objects stay wired across tests.
    r.started = r.failInit = false;
    r.failStores = r.stores = r.requests = 0;
    r.achieved.clear();
    r.stored.clear();
    r.folder.clear();
}
} // namespace test

} // namespace steam
