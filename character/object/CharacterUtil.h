#pragma once
// Small operations that the character code, the AI, the HUD and the game
// parts share: index tables, facing geometry, random ranges, the searches for
// nearby characters and the counters they raise.
#include <cstdint>

class CCharacterBase;
class CCharacterParameter;
class CWeapon;
class NiAVObject;
class NiMatrix3;
class NiPoint3;

// The motion layer node of layer i (0 to 10): i + 1, else -1 (or 0).
int32_t GetMotionLayerNode(int32_t i);
int32_t GetMotionLayerNodeOrZero(int32_t i);
// The model node of weapon slot 0, 1 or 2 (12, 13, 14), else -1.
int32_t GetWeaponSlotNodeIndex(uint32_t uiSlot);

// rand() mod (max - min + 1) + min, with the C runtime's generator; min
// itself when the range is empty.
int32_t RandomRange(int32_t iMin, int32_t iMax);
// The third column (the forward axis) of a rotation.
void GetForwardColumn(NiPoint3& kOut, const NiMatrix3& kRotation);
// Entries 0, 2, 6 and 8 become the yaw of a horizontal unit direction; the
// others stay.
void MakeYawMatrixFromDirection(NiMatrix3& kRotation, const NiPoint3& kDirection);
// Turns the rotation about the vertical toward the direction by the step
// angle; snaps to the direction (true) once it lies within 0.625 steps.
bool TurnTowards(NiMatrix3& kRotation, const NiPoint3& kDirection, float fStepAngle);
// Zeroes the local translation of every node below (and of) the node whose
// name contains "_Base".
void ResetBaseNodeTranslations(NiAVObject* pkNode);
// The arcsine with its argument clamped to [-1, 1].
float SafeAsin(float fX);

// The game-state record's damage-taken counter, capped at 999999.
void SetDamageTakenCounter(uint32_t uiValue);
// Experience for a sword that has been counted (count 1 or more).
void AddWeaponExperiencePoints(CWeapon& kWeapon, uint32_t uiPoints);

// The nearest companion in front of the record that faces back toward it
// (dot of the two horizontal facings at most the limit) within range.
CCharacterBase* FindFacingCompanion(const CCharacterParameter& kRecord, float fDotLimit,
                                    float fRange);
// The nearest fallen, not knocked-out character whose reward has not been
// given, lying at least 0.7 ahead of the record within range (the later one
// of equal distances).
CCharacterBase* FindLootableBody(const CCharacterParameter& kRecord, float fRange);
