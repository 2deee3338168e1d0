/*
 * Runs the manager groups chosen by a task's mask through their create, init and destroy
 * operations, each pass walking its own fixed order array. The constructor creates, Init starts,
 * and the destructor deletes once the file loader is idle.
 */
#include "app/GameTask.h"

#include <bit>

#include "platform/CFileManager.h"

const GameTaskGroupOps& GameTaskGroups::ForBit(uint32_t uiBit) const
{
    // Uses the slot of the lowest set bit, so TASK_MAP (0x4) gives slot 2; an argument of zero
    // gives 32, which is masked to slot 0.
    return akGroups[std::countr_zero(uiBit) & 31];
}

GameTaskGroupOps& GameTaskGroups::ForBit(uint32_t uiBit)
{
    return akGroups[std::countr_zero(uiBit) & 31];
}

namespace
{
template <auto Member>
void RunInOrder(const GameTaskGroups& kGroups, uint32_t uiMask, const uint32_t* puiOrder,
                size_t uiCount)
{
    for (size_t i = 0; i < uiCount; ++i)
    {
        // Groups outside the mask and null operations are skipped.
        if (!(uiMask & puiOrder[i]))
            continue;
        if (void (*pfn)() = kGroups.ForBit(puiOrder[i]).*Member)
            pfn();
    }
}
} // namespace

CGameTaskBase::CGameTaskBase(uint32_t uiMask, const GameTaskGroups* pkGroups)
    : m_uiMask(uiMask), m_pkGroups(pkGroups ? pkGroups : &GetGameTaskGroups())
{
    RunInOrder<&GameTaskGroupOps::pfnCreate>(Groups(), m_uiMask, kCreateOrder,
                                             std::size(kCreateOrder));
}

CGameTaskBase::~CGameTaskBase()
{
    if (CFileManager* pkLoader = CFileManager::GetInstance(); pkLoader && pkLoader->IsSetUp())
        pkLoader->WaitUntilIdle();
    RunInOrder<&GameTaskGroupOps::pfnDestroy>(Groups(), m_uiMask, kDestroyOrder,
                                              std::size(kDestroyOrder));
}

bool CGameTaskBase::Init()
{
    RunInOrder<&GameTaskGroupOps::pfnInit>(Groups(), m_uiMask, kInitOrder, std::size(kInitOrder));
    return true;
}
