/*
 * Keeps the manager's single-instance pointer in step with construction and destruction, and
 * answers two questions from the NPC definition data: a definition's save index, and how many
 * definitions fall in a group, optionally only those marked in the game-state record. Both read
 * the definitions through the CAsData instance and fall back to a fixed answer when it is absent.
 */
#include "npc/actionscript/CAsManager.h"

#include "app/gamedata/GameStateRecord.h"
#include "npc/actionscript/CAsData.h"

CAsManager* CAsManager::ms_pkInstance = nullptr;

CAsManager::CAsManager() : m_spPairs(new CAsPairTable)
{
    ms_pkInstance = this;
}

CAsManager::~CAsManager()
{
    // The pointer is cleared only if no later manager has replaced this one.
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

int32_t CAsManager::GetNpcSaveIndex(int32_t iDefinitionId)
{
    if (iDefinitionId < 0)
        return -1;
    CAsData* pkData = CAsData::GetInstance();
    // Without definition data the answer is 0, unlike the -1 given for a negative id.
    return pkData ? pkData->GetNpcDefinitions().GetSaveIndex(uint32_t(iDefinitionId)) : 0;
}

int32_t CAsManager::CountNpcs(bool bMarkedOnly, bool bFirstGroup) const
{
    CAsData* pkData = CAsData::GetInstance();
    const CAsDefinitionTable* pkTable = pkData ? pkData->GetNpcDefinitionTable() : nullptr;
    if (!pkTable)
        return 0;
    const CAsNpcDefinitions kDefinitions(pkTable);
    // The group byte of each definition is compared with the value of label 80 or 81.
    const uint16_t usGroup = GetAsLabelValue(bFirstGroup ? 80 : 81);
    GameStateRecord* pkRecord = GetGameStateRecord();
    int32_t iCount = 0;
    for (const auto& [usId, pucRecord] : pkTable->GetRecords())
    {
        if (kDefinitions.GetGroup(usId) != usGroup)
            continue;
        if (bMarkedOnly)
        {
            const std::span<uint8_t> kSave =
                pkRecord ? pkRecord->NpcRecord(kDefinitions.GetSaveIndex(usId))
                         : std::span<uint8_t>();
            // With bMarkedOnly, a missing game-state record gives an empty span, so nothing is
            // counted.
            if (kSave.empty() || kSave[2] == 0)
                continue;
        }
        iCount++;
    }
    return iCount;
}
