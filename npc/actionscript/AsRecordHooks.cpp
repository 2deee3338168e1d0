/*
 * Fills the game-state record's hook table so the record reaches the action-script manager through
 * plain function pointers; while no manager exists, each forwarding function answers false, -1 or
 * 0.
 */
#include "npc/actionscript/AsRecordHooks.h"

#include "app/gamedata/GameStateRecord.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsManager.h"

namespace
{
bool HasActionScriptManager()
{
    return CAsManager::GetInstance() != nullptr;
}

int32_t GetNpcSaveIndex(int32_t iDefinitionId)
{
    CAsManager* pkManager = CAsManager::GetInstance();
    return pkManager ? pkManager->GetNpcSaveIndex(iDefinitionId) : -1;
}
} // namespace

void RegisterActionScriptRecordHooks()
{
    GameStateRecordHooks& kHooks = GetGameStateRecordHooks();
    kHooks.pfnHasActionScriptManager = HasActionScriptManager;
    kHooks.pfnGetNpcSaveIndex = GetNpcSaveIndex;
    kHooks.pfnGetAsLabelValue = GetAsLabelValue;
}
