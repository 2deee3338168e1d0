/*
 * Registers, in a fixed order, the character, item, item-service, action-script and world hooks
 * that the game-state record relies on.
 */
#include "app/GameStateRecordHooks.h"

#include "app/WorldServiceHooks.h"
#include "character/CharacterRecordHooks.h"
#include "items/CharacterItemServices.h"
#include "items/ItemRecordHooks.h"
#include "npc/actionscript/AsRecordHooks.h"

void RegisterGameStateRecordHooks()
{
    RegisterCharacterRecordHooks();
    RegisterItemRecordHooks();
    RegisterCharacterItemServices();
    RegisterActionScriptRecordHooks();
    RegisterWorldHooks();
}
