#pragma once
// What the items answer for the game-state record: the player's weapons, the
// partners and the item layouts it stores, the layouts it reads back, and the
// partner data's group bytes for the chapter reset. The program registers
// them at start-up; each answers through its manager's instance at the time
// of the call, as if no manager existed while there is none.

void RegisterItemRecordHooks();
