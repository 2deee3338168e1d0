#pragma once
// The joint add-ons of a character's model: the head that looks at
// targets, the legs that reach the ground, the bones driven by other bones,
// the swinging and reference joints and the facial animation. The character
// creates them while it builds its model (through the character add-on
// factory), owns them and deletes them when it is released.
#include <cstdint>

#include "character/joints/DrivenKeys.h"

class NiAVObject;

class CCharacterJointHead
{
public:
    virtual ~CCharacterJointHead() = default;
    // One step after the motion (frame time in seconds).
    virtual void Update(float fFrameTime) {}
};

class CCharacterJointIK
{
public:
    virtual ~CCharacterJointIK() = default;
    // One step of the legs reaching the ground.
    virtual void Update(float fFrameTime) {}
};

class ExtraJointSet
{
public:
    virtual ~ExtraJointSet() = default;
    // One step of the swinging joints in a mode (1 after an action step, 0
    // otherwise).
    virtual void Update(int32_t iMode) = 0;
    virtual void Reset() = 0;
};

class FacialPlayer
{
public:
    virtual ~FacialPlayer() = default;
    // One frame of blending, blinking and lip movement.
    virtual void Update(float fFrameTime) = 0;
};
