/*
 * Copies the player's weapon state into the game-state record. Each occupied slot of three is
 * built into a WeaponRecord and copied into the next carried record with no gaps left; then the
 * count, the two slot indices and the flags are set. Gives false, writing nothing, when the
 * character manager, player, parameter or game-state record is missing.
 */
#include "items/weapons/WeaponServices.h"

#include <algorithm>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"
#include "items/weapons/Weapon.h"

bool SavePlayerWeapons()
{
    CCharacterManager* pkCharacters = CCharacterManager::GetInstance();
    CCharacterBase* pkPlayer = pkCharacters ? pkCharacters->GetCharacter(0) : nullptr;
    const CCharacterParameter* pkParameter = pkPlayer ? pkPlayer->GetParameter() : nullptr;
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkParameter || !pkRecord)
        return false;
    uint8_t ucCount = 0;
    for (uint32_t uiSlot = 0; uiSlot < 3; ++uiSlot)
    {
        const CWeapon* pkWeapon = pkParameter->GetWeaponInSlot(uiSlot);
        if (!pkWeapon)
            continue;
        WeaponRecord kRecord;
        pkWeapon->BuildRecord(kRecord);
        // Records are packed: with slots 0 and 2 filled and slot 1 empty, they go to records 0 and
        // 1, and the count becomes 2.
        std::span<uint8_t> kTarget = pkRecord->CarriedWeaponRecord(ucCount++);
        std::copy(kRecord.Bytes().begin(), kRecord.Bytes().end(), kTarget.begin());
    }
    pkRecord->SetCarriedSwordCount(ucCount);
    pkRecord->SetCurrentWeaponSlot(static_cast<int8_t>(pkParameter->GetCurrentSlot()));
    pkRecord->SetSecondWeaponSlot(static_cast<int8_t>(pkParameter->GetSecondSlot()));
    pkRecord->SetTwoWeaponFlag(pkParameter->GetTwoWeapons());
    pkRecord->SetWeaponHiddenFlag(pkPlayer->GetWeaponHidden());
    pkRecord->SetWeaponKind10Flag(pkParameter->GetWeaponKind() == 10 ? 1 : 0);
    return true;
}
