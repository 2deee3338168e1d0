/*
 * Fills the game-state record's hook table with three functions that answer through the camera and
 * character managers' instances at the time of the call. Each does nothing, or answers -1, while
 * its manager is absent.
 */
#include "character/CharacterRecordHooks.h"

#include <algorithm>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterManager.h"

namespace
{
void ApplyCameraSettings()
{
    if (CCameraManager* pkCameras = CCameraManager::GetInstance())
        pkCameras->ApplySettings();
}

int GetCharacterTypeIndex(int32_t iTypeId)
{
    const CCharacterManager* pkCharacters = CCharacterManager::GetInstance();
    if (!pkCharacters)
        return -1;
    const std::vector<int32_t>& kTypes = pkCharacters->GetCharacterTypeList();
    const auto kFound = std::find(kTypes.begin(), kTypes.end(), iTypeId);
    // The answer is the id's position in the manager's type list, so ids {7, 3, 9} give 1 for id
    // 3, and -1 for an id not in the list.
    return kFound == kTypes.end() ? -1 : static_cast<int>(kFound - kTypes.begin());
}

void StoreCharacterState(GameStateRecord& kRecord)
{
    CCharacterManager* pkCharacters = CCharacterManager::GetInstance();
    // Character 0 is taken as the player; without it the record keeps its previous hit points.
    CCharacterBase* pkPlayer = pkCharacters ? pkCharacters->GetCharacter(0) : nullptr;
    if (const CCharacterParameter* pkParameter = pkPlayer ? pkPlayer->GetParameter() : nullptr)
    {
        // The cast keeps the low 16 bits, so values above 65535 wrap.
        kRecord.SetPlayerHitPoints(static_cast<uint16_t>(pkParameter->GetHitPoints()));
        kRecord.SetPlayerMaxHitPoints(static_cast<uint16_t>(pkParameter->GetMaxHitPoints()));
    }
}
} // namespace

// Assigns all three hooks, replacing any set before.
void RegisterCharacterRecordHooks()
{
    GameStateRecordHooks& kHooks = GetGameStateRecordHooks();
    kHooks.pfnApplyCameraSettings = ApplyCameraSettings;
    kHooks.pfnGetCharacterTypeIndex = GetCharacterTypeIndex;
    kHooks.pfnStoreCharacterState = StoreCharacterState;
}
