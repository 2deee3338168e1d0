#pragma once
// A character's hit callback: the object through which the level's attack
// queries report what the character's attack volumes touch. Created with
// the character's action object and kept in its record.
#include "physics/level/PhysXLevelManager.h"

class CCharaUnityPhysXCB : public CPhysXAction::CallbackObject
{
};
