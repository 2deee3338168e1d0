#pragma once
// The item services the characters call (ICharacterItems) over the swords
// and the weapon-skill trees of this subsystem, and the character services
// (ICharacterServices) over the world's lights and the information plate. The program registers them
// at start-up, with the game-state record's hooks.

void RegisterCharacterItemServices();
