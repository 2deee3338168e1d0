#pragma once
// The NPC loader of the action-script manager. Here so far: applying an NPC
// definition to a character once its model has loaded; the two request
// queues and their states join it with the manager's own work.

#include <cstdint>

class CAsNpcLoader
{
public:
    // Equipment-list values from this one on are special equipment.
    static constexpr uint16_t SPECIAL_EQUIPMENT = 1000;
    // Weapon values from this one on are fixed weapons.
    static constexpr uint16_t FIXED_WEAPON = 10000;

    // The player (character 0) gets a new input controller, made current; any
    // other character stops its AI, gets the definition's weapon, values and
    // equipment, and is marked as built from a definition.
    void ApplyDefinition(int32_t iCharacterId, uint32_t uiDefinitionId);
};
