#pragma once
// Moving the player's swords between the character and the game-state record.

// Writes the swords of the player's three slots, packed in slot order, into
// the record's carried weapon records with the count and the slot state;
// false without the character manager or the player.
bool SavePlayerWeapons();

inline bool StorePlayerWeaponsInRecord()
{
    return SavePlayerWeapons();
}
