#pragma once
// Questions about characters and the world that the AI, the pair actions,
// the plates and the sound manager ask: whether two characters are on one
// side, whether a character may take damage or is free, which battle music
// the world calls for, and whether the player may act freely. The answers
// read the characters through the world hooks (app/gamedata/WorldHooks.h);
// without the characters they are false.
#include <cstdint>

class CCharacterParameter;

bool AreCharactersOnSameSide(const CCharacterParameter* pkA, const CCharacterParameter* pkB);
bool HasDamageLimit(const CCharacterParameter* pkCharacter);
bool HasLinkOrFreeState(const CCharacterParameter* pkCharacter);
bool IsLinkPairActive(const CCharacterParameter* pkCharacter);
// -1 (no battle music), 11, 12 or 13.
int32_t GetWorldMusicCode();
// Whether the player may act freely; a refusal's game text goes to
// ppkMessage when it is given.
bool CheckFreeAction(const char16_t** ppkMessage);
