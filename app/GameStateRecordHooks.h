#pragma once
// Registers what the game's subsystems answer for the game-state record
// (characters, items, action scripts) and the item services the characters
// call. The program calls it once at start-up, before the record is reset
// for play; tests call it too.

void RegisterGameStateRecordHooks();
