#pragma once
// What the characters answer for the game-state record: the camera settings,
// the character type list and the player's hit points. The program registers
// them at start-up; they answer through the managers' instances at the time
// of the call, as if no manager existed while there is none.

void RegisterCharacterRecordHooks();
