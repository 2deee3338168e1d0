#pragma once
// The character data managers the game task creates with the character
// registry: the motion database, the joint extra data, the attack manager
// and the facial data. The character subsystem
// registers their factories; until then they are absent.
#include "app/gamedata/ManagerPort.h"
#include "character/motion/MotionDatabase.h"

class CCharacterJointExtraDataManager : public CManagerPort<CCharacterJointExtraDataManager>
{
public:
    virtual ~CCharacterJointExtraDataManager() = default;

    // Starts loading "Character/Model/JointExtra/JointExtra".
    virtual void Load() {}
};

class CAttackManager : public CManagerPort<CAttackManager>
{
public:
    virtual ~CAttackManager() = default;
};

class CFacialDataManager : public CManagerPort<CFacialDataManager>
{
public:
    virtual ~CFacialDataManager() = default;

    // Starts loading "Character/Model/Facial/Facial.nif".
    virtual void Load() {}
};
