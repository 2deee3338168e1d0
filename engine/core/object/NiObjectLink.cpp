/*
 * Keeps one process-wide map, guarded by a lock, from each linked target to the holders of links
 * to it. Add and Remove change that map one link at a time, and Add also flags the target so its
 * destructor calls TargetGone. TargetGone takes the target's whole list out of the map and
 * notifies each distinct holder once.
 */
#include "engine/core/object/NiObjectLink.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/core/object/NiObjectNET.h"

namespace
{
struct Registry
{
    std::mutex m_kLock;
    // Holders repeat once per link.
    std::unordered_map<const NiObjectNET*, std::vector<NiObjectLinkHolder*>> m_kLinks;
};

Registry& Links()
{
    static Registry* s_pkRegistry = new Registry; // outlives every exit-time destructor
    return *s_pkRegistry;
}
} // namespace

void NiObjectLink::Add(NiObjectNET* pkTarget, NiObjectLinkHolder* pkHolder)
{
    if (!pkTarget || !pkHolder)
        return;
    Registry& kReg = Links();
    std::lock_guard<std::mutex> kLock(kReg.m_kLock);
    // A holder that links twice is pushed twice, so each Remove undoes only one of its links.
    kReg.m_kLinks[pkTarget].push_back(pkHolder);
    pkTarget->MarkLinkTarget();
}

void NiObjectLink::Remove(NiObjectNET* pkTarget, NiObjectLinkHolder* pkHolder)
{
    if (!pkTarget || !pkHolder)
        return;
    Registry& kReg = Links();
    std::lock_guard<std::mutex> kLock(kReg.m_kLock);
    auto kIt = kReg.m_kLinks.find(pkTarget);
    if (kIt == kReg.m_kLinks.end())
        return;
    std::vector<NiObjectLinkHolder*>& kHolders = kIt->second;
    auto kPos = std::find(kHolders.begin(), kHolders.end(), pkHolder);
    if (kPos != kHolders.end())
        kHolders.erase(kPos);
    if (kHolders.empty())
        kReg.m_kLinks.erase(kIt);
}

void NiObjectLink::TargetGone(NiObjectNET* pkTarget)
{
    std::vector<NiObjectLinkHolder*> kHolders;
    {
        Registry& kReg = Links();
        std::lock_guard<std::mutex> kLock(kReg.m_kLock);
        auto kIt = kReg.m_kLinks.find(pkTarget);
        if (kIt == kReg.m_kLinks.end())
            return;
        // The list is taken out and the lock released before any holder is called, so a callback
        // can call Add or Remove without trying to lock the mutex it would otherwise still hold.
        kHolders = std::move(kIt->second);
        kReg.m_kLinks.erase(kIt);
    }
    // Sorting and then unique drops the repeats, so a holder with two links to the target is told
    // only once.
    std::sort(kHolders.begin(), kHolders.end());
    kHolders.erase(std::unique(kHolders.begin(), kHolders.end()), kHolders.end());
    for (NiObjectLinkHolder* pkHolder : kHolders)
        pkHolder->OnLinkTargetGone(pkTarget);
}

uint32_t NiObjectLink::GetCount(const NiObjectNET* pkTarget)
{
    Registry& kReg = Links();
    std::lock_guard<std::mutex> kLock(kReg.m_kLock);
    auto kIt = kReg.m_kLinks.find(pkTarget);
    return kIt == kReg.m_kLinks.end() ? 0 : (uint32_t)kIt->second.size();
}
