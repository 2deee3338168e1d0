#include "app/GameStateRecordHooks.h"

#include "character/CharacterRecordHooks.h"
#include "items/ItemRecordHooks.h"
#include "npc/actionscript/AsRecordHooks.h"

void RegisterGameStateRecordHooks()
{
    RegisterCharacterRecordHooks();
    RegisterItemRecordHooks();
    RegisterActionScriptRecordHooks();
}
