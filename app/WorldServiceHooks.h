#pragma once
// Fills the world clock's and world state's hooks with what the program's
// subsystems answer (the day display, the current map, the item layouts).
// RegisterGameStateRecordHooks calls it.
void RegisterWorldHooks();
