/*
 * Turns an NPC definition into a character's live state. The player gets only an input controller.
 * Any other character has its AI stopped and then receives the definition's weapon, parameter
 * values, difficulty byte and equipment, in that order. Every read goes through CAsNpcDefinitions
 * from the CAsData instance. The early returns on missing data or a missing parameter can leave a
 * definition partly applied, since the weapon is given before the parameter is checked.
 */
#include "npc/actionscript/CAsNpcLoader.h"

#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterCtrlManager.h"
#include "character/CharacterManager.h"
#include "items/items/ItemOperations.h"
#include "npc/actionscript/AsQueries.h"
#include "npc/actionscript/CAsData.h"
#include "npc/ai/CAIManager.h"

namespace
{
constexpr int32_t kInputController = 0;
constexpr uint8_t kTwoWeaponsFlag = 0x04; // NPC flags 2
} // namespace

void CAsNpcLoader::ApplyDefinition(int32_t iCharacterId, uint32_t uiDefinitionId)
{
    CCharacterManager* pkCharacters = CCharacterManager::GetInstance();
    CCharacterBase* pkCharacter = pkCharacters ? pkCharacters->GetCharacter(iCharacterId) : nullptr;
    // Character 0 takes nothing from the definition; the controller is activated only when
    // AddController succeeds.
    if (iCharacterId == 0)
    {
        CCharacterCtrlManager* pkControllers =
            pkCharacter ? pkCharacter->GetCtrlManager() : nullptr;
        if (pkControllers && pkControllers->AddController(
                                 kInputController, CreateCharacterController(kInputController)))
            pkControllers->ActivateController(kInputController);
        return;
    }

    // The AI is stopped before the data check, so it stays stopped even when no definition data is
    // loaded.
    StopCharacterAI(iCharacterId);
    CAsData* pkData = CAsData::GetInstance();
    if (!pkData)
        return;
    const CAsNpcDefinitions kDefinitions = pkData->GetNpcDefinitions();
    const uint32_t uiCharacter = static_cast<uint32_t>(iCharacterId);

    const uint16_t usWeapon = kDefinitions.GetWeapon(uiDefinitionId);
    // Example: weapon 10003 passes 3 to GiveCharacterBlade, weapon 0 gives nothing, and any value
    // from 1 to 9999 goes to EquipRandomNpcWeapon, with 1 or 0 taken from the flags-2 bit.
    if (usWeapon >= FIXED_WEAPON)
        GiveCharacterBlade(uiCharacter, 0, usWeapon - FIXED_WEAPON);
    else if (usWeapon != 0)
        EquipRandomNpcWeapon(uiCharacter, static_cast<int16_t>(usWeapon),
                             (kDefinitions.GetFlags2(uiDefinitionId) & kTwoWeaponsFlag) ? 1 : 0);

    CCharacterParameter* pkParameter = pkCharacter ? pkCharacter->GetParameter() : nullptr;
    if (!pkParameter)
        return;
    pkParameter->SetClass(kDefinitions.GetCharacterClass(uiDefinitionId));
    pkParameter->SetMaxHitPoints(kDefinitions.GetHitPoints(uiDefinitionId));
    // Hit points fill both the maximum and the current value, so the NPC starts at full health.
    pkParameter->SetHP(kDefinitions.GetHitPoints(uiDefinitionId));
    pkParameter->SetNameId(kDefinitions.GetNameId(uiDefinitionId));
    pkParameter->SetValueD(kDefinitions.GetValueD(uiDefinitionId));
    // Percents become multipliers: 25 gives 1.25 and 0 gives 1.0.
    pkParameter->SetPercentE(1.0f + float(kDefinitions.GetPercentE(uiDefinitionId)) * 0.01f);
    pkParameter->SetPercentF(1.0f + float(kDefinitions.GetPercentF(uiDefinitionId)) * 0.01f);
    pkParameter->SetSaveIndex(kDefinitions.GetSaveIndex(uiDefinitionId));
    pkParameter->SetDefinitionId(static_cast<int32_t>(uiDefinitionId));
    pkParameter->SetValueC(kDefinitions.GetValueC(uiDefinitionId));
    // A ValueA of 0 leaves the parameter's value unchanged, and so does a ValueB of 0xFFFF.
    if (const uint16_t usA = kDefinitions.GetValueA(uiDefinitionId))
        pkParameter->SetValueA(usA);
    if (const uint16_t usB = kDefinitions.GetValueB(uiDefinitionId); usB < 0xFFFF)
        pkParameter->SetValueB(usB);
    pkParameter->SetNpcFlags1(kDefinitions.GetFlags1(uiDefinitionId));
    pkParameter->SetNpcFlags2(kDefinitions.GetFlags2(uiDefinitionId));
    // The difficulty byte comes from a save file: a value outside the four
    // chooses nothing (0) rather than a byte of the next field.
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // Without a game-state record difficulty 0 is chosen; a negative byte such as -1 reaches
    // GetChosenByte as 255.
    const int8_t cDifficulty = pkRecord ? pkRecord->GetDifficulty() : 0;
    pkParameter->SetDifficultyValue(
        kDefinitions.GetChosenByte(uiDefinitionId, static_cast<uint8_t>(cDifficulty)));

    const uint8_t ucCount = kDefinitions.GetEquipmentCount(uiDefinitionId);
    // A list outside the file gives no equipment at all, not even special equipment, and is only
    // logged.
    if (ucCount && !kDefinitions.GetEquipmentList(uiDefinitionId))
    {
        AsLog("NpcDefinition %u: equipment list outside the file, none given", uiDefinitionId);
    }
    else if (ucCount)
    {
        std::vector<uint16_t> kItems;
        for (uint32_t i = 0; i < ucCount; i++)
        {
            const uint16_t usValue = kDefinitions.GetEquipment(uiDefinitionId, i);
            // Values from 1000 on are given at once as special equipment value - 1000 (1002 gives
            // 2); the rest are collected and handed to GiveNpcItems together after the loop.
            if (usValue >= SPECIAL_EQUIPMENT)
                GiveSpecialEquipment(pkCharacter, usValue - SPECIAL_EQUIPMENT);
            else
                kItems.push_back(usValue);
        }
        GiveNpcItems(uiCharacter, kItems);
    }
    // The mark is reached only when the parameter exists.
    pkParameter->AddStateFlags(CCharacterParameter::STATE_FROM_DEFINITION);
}
