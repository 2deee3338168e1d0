#pragma once
// A character's model joins or leaves the lights of its lighting area: the
// area light of its body's light group, the field's lights and the flash
// light. Nothing happens without the light manager, the character or its
// model.
#include <cstdint>

class CCharacterBase;

void AttachCharacterToAreaLight(CCharacterBase* pkCharacter);
void DetachCharacterFromAreaLight(CCharacterBase* pkCharacter);
// The same for the character of an id in the character registry.
void AttachCharacterToAreaLightById(int32_t iCharacterId);
void DetachCharacterFromAreaLightById(int32_t iCharacterId);
