/*
 * Points three world hooks at functions in this program: one brings the day display screen up, one
 * marks the item layouts' daily entries, and one reports the current map. Each does nothing, or
 * answers -1 for the map, while its manager does not exist.
 */
#include "app/WorldServiceHooks.h"

#include "app/gamedata/WorldHooks.h"
#include "items/PartnerData.h"
#include "ui/framework/UIBase.h"
#include "ui/framework/UIManager.h"
#include "world/MapManager.h"

namespace
{
constexpr int32_t kDayDisplayScreenId = 28;

void RefreshDayDisplay()
{
    CUIManager* pkUi = CUIManager::GetInstance();
    // The screen is made on first use, so the day display appears even if it was never opened;
    // without a UI manager nothing happens.
    CUIBase* pkScreen = pkUi ? pkUi->GetOrCreateScreen(kDayDisplayScreenId) : nullptr;
    if (pkScreen)
        pkScreen->SetState(CUIBase::STATE_ACTIVE);
}

void MarkDailyItemLayouts()
{
    if (CItemLayoutManager* pkLayouts = CItemLayoutManager::GetInstance())
        pkLayouts->MarkDailyEntries();
}

int32_t GetCurrentMapId()
{
    const CMapManager* pkMap = CMapManager::GetInstance();
    return pkMap ? pkMap->GetCurrentMapId() : -1;
}
} // namespace

void RegisterWorldHooks()
{
    WorldHooks& kHooks = GetWorldHooks();
    kHooks.pfnRefreshDayDisplay = RefreshDayDisplay;
    kHooks.pfnMarkDailyItemLayouts = MarkDailyItemLayouts;
    kHooks.pfnGetCurrentMapId = GetCurrentMapId;
}
