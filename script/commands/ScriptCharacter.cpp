/*
 * Implements the Character group's staging table and its shared lookups. Staging keeps a list of
 * character ids with no duplicates, capped at kMaxStaged, and unstaging removes every copy of an
 * id. The lookups go through the character manager singleton and return null or zero at each step
 * where the manager, the character or its action is missing, so any id can be passed.
 */
#include "script/commands/ScriptCharacter.h"

#include <algorithm>

#include "character/CharacterManager.h"
#include "script/ScriptManager.h"

CScriptCharacter* CScriptCharacter::GetInstance()
{
    CScriptManager* pkManager = CScriptManager::GetInstance();
    return pkManager ? pkManager->GetCharacterGroup() : nullptr;
}

bool CScriptCharacter::Stage(int32_t iCharacterId)
{
    // With 64 ids staged, every further call returns false; an id already present also returns
    // false without adding a second entry.
    if (m_kStaged.size() >= kMaxStaged || IsStaged(iCharacterId))
        return false;
    m_kStaged.push_back(iCharacterId);
    return true;
}

void CScriptCharacter::Unstage(int32_t iCharacterId)
{
    m_kStaged.erase(std::remove(m_kStaged.begin(), m_kStaged.end(), iCharacterId), m_kStaged.end());
}

bool CScriptCharacter::IsStaged(int32_t iCharacterId) const
{
    return std::find(m_kStaged.begin(), m_kStaged.end(), iCharacterId) != m_kStaged.end();
}

int32_t CScriptCharacter::CleanUpStep(uint8_t* pucState, int32_t iProgress)
{
    // Nothing staged needs letting go over several frames here.
    return kCleanUpDone;
}

void CScriptCharacter::SettleStagedCharacters()
{
    m_kStaged.clear();
}

CCharacterBase* CScriptCharacter::GetCharacter(int32_t iCharacterId)
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    return pkRegistry ? pkRegistry->GetCharacter(iCharacterId) : nullptr;
}

CCharacterParameter* CScriptCharacter::GetParameterRecord(int32_t iCharacterId)
{
    CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
    return pkCharacter ? pkCharacter->GetParameter() : nullptr;
}

float CScriptCharacter::GetMotionTime(int32_t iSlot, int32_t iCharacterId)
{
    CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
    CCharacterAction* pkAction = pkCharacter ? pkCharacter->GetAction() : nullptr;
    return pkAction ? pkAction->GetMotionTime() : 0.0f;
}
