#pragma once
// Small queries about characters for the opcode handlers, the interrupts and
// the NPC runtime: look-ups by character id, parameter and action tests,
// distances and sight lines, drops and the player's pockets. They hold no
// state; each reads the character registry, the action-script data or the
// game-state record when called, and answers its neutral value (null,
// false, 0, -1 or 0.0) when what it needs is missing.

#include <cstdint>

#include "engine/core/math/NiPoint3.h"

class CCharacterBase;
class CCharacterAction;
class CCharacterParameter;

CCharacterParameter* GetCharacterParameter(int32_t iCharacterId);
CCharacterAction* GetCharacterAction(int32_t iCharacterId);

// The map id equals the high or the low byte of the pair.
bool MatchesPackedMapId(uint16_t usPair, uint32_t uiMapId);

float CharacterDistance(const CCharacterParameter* pkA, const CCharacterParameter* pkB);
// Without bUseY the vertical difference counts as 0.
float Distance3(const NiPoint3& kA, const NiPoint3& kB, bool bUseY);
// The horizontal direction from a to b, normalised, dotted with a's forward
// axis.
float FacingCosine(const CCharacterParameter* pkA, const CCharacterParameter* pkB);

// A ray from one point to the other against the level; false without a level.
bool IsRayBlocked(const NiPoint3& kFrom, const NiPoint3& kTo);
// Between the eye points (model node 4) of two characters, or their
// positions raised by 10 units.
bool IsLineOfSightBlocked(CCharacterBase* pkA, CCharacterBase* pkB, bool bUseHeadNodes);

// The requested (bRequested) or current action is 51 or 52; 40 or 41;
// 53-116, 242, 291, 292 or 293.
bool IsActionInRange51(const CCharacterParameter* pkParameter, bool bRequested);
bool IsActionInRange40(const CCharacterParameter* pkParameter, bool bRequested);
bool IsActionInRange53(const CCharacterParameter* pkParameter, bool bRequested);
// The requested action is 2 or 3.
bool IsActionState2or3(const CCharacterParameter* pkParameter);

// 0 while the weapon is not drawn; mode 1: the weapon kind is not 10; mode
// 2: kind 10 and no run requested; other modes: the weapon-drawn word.
uint8_t IsWeaponReady(const CCharacterParameter* pkParameter, int32_t iMode);
// Mode 0: the character has a link; mode 1: it and its linked character
// both have their weapons drawn; other modes false.
bool IsCharacterLinked(const CCharacterParameter* pkParameter, int32_t iMode);

uint32_t GetHitStateFlags(const CCharacterParameter* pkParameter);
bool IsHitStateB(const CCharacterParameter* pkParameter);
bool IsHitPointsAtMost(const CCharacterParameter* pkParameter, int32_t iThreshold);
int32_t GetOpponentCharacter(const CCharacterParameter* pkParameter);

bool CanNpcLeaveMap(int32_t iCharacterId);
void MakeNpcLeaveMap(int32_t iCharacterId, int32_t iValue);

// Item id -> item-list id of kind 4, or a negative blade-part number for the
// three blade-part drops; -1 when none.
int32_t MapDropId(int32_t iItemId);
int32_t GiveItemToPlayer(int32_t iItemId, int32_t iCount);
// Lowers the first carried entry of the item (else the first in the type-14
// pocket); nothing when the item is in neither.
void RemovePocketItem(int32_t iItemId, int32_t iCount);

// Whether character A alerts NPC B.
bool IsNpcAlerted(const CCharacterParameter* pkA, const CCharacterParameter* pkB);
// The share of the NPCs of the two groups that have reached their end mark,
// in percent.
float GetNpcValuePercent();
