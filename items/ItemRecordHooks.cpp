/*
 * Fills the game-state record's hook table with functions that reach the item managers through
 * their instances at each call. Storing writes the player's weapons, then the partners, then the
 * layouts; the queries answer -1 or 0 when their manager is absent.
 */
#include "items/ItemRecordHooks.h"

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "items/PartnerData.h"
#include "items/weapons/WeaponServices.h"

namespace
{
void StoreItemState(GameStateRecord&)
{
    // The player's weapons only while characters exist.
    if (CCharacterManager::GetInstance())
        StorePlayerWeaponsInRecord();
    if (CPartnerManager* pkPartners = CPartnerManager::GetInstance())
        pkPartners->StoreInRecord();
    if (CItemLayoutManager* pkLayouts = CItemLayoutManager::GetInstance())
    {
        // Refreshing first (for the current area, -1) keeps layout items whose entity no longer
        // exists out of what is stored.
        pkLayouts->RefreshLayoutItems(-1);
        pkLayouts->StoreLayoutsInRecord();
    }
}

void RestoreItemLayouts(GameStateRecord&)
{
    if (CItemLayoutManager* pkLayouts = CItemLayoutManager::GetInstance())
        pkLayouts->RestoreLayoutsFromRecord();
}

int32_t GetPartnerGroup(uint32_t uiKey)
{
    const CPartnerDataManager* pkPartners = CPartnerDataManager::GetInstance();
    const CPartnerData* pkPartner = pkPartners ? pkPartners->GetPartnerData(uiKey) : nullptr;
    // An unknown key or missing data gives -1, which no group byte (0 to 255) can equal.
    return pkPartner ? pkPartner->ucGroup : -1;
}
int32_t GetPartnerEntryCount()
{
    const CPartnerDataManager* pkPartners = CPartnerDataManager::GetInstance();
    return pkPartners ? pkPartners->GetEntryCount() : 0;
}

int32_t GetCompanionCount()
{
    const CPartnerManager* pkPartners = CPartnerManager::GetInstance();
    // -1 here, unlike the entry count's 0, separates an absent party from a count of 0.
    return pkPartners ? pkPartners->GetCompanionCount() : -1;
}
} // namespace

void RegisterItemRecordHooks()
{
    GameStateRecordHooks& kHooks = GetGameStateRecordHooks();
    kHooks.pfnStoreItemState = StoreItemState;
    kHooks.pfnRestoreItemLayouts = RestoreItemLayouts;
    kHooks.pfnGetPartnerGroup = GetPartnerGroup;
    kHooks.pfnGetPartnerEntryCount = GetPartnerEntryCount;
    kHooks.pfnGetCompanionCount = GetCompanionCount;
}
