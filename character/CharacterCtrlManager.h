#pragma once
// A character's controllers by kind (0 input, 1 AI, 6 dead), one of them
// current. The character subsystem supplies the manager with each character.

#include <cstdint>

class CCharacterCtrlBase
{
public:
    virtual ~CCharacterCtrlBase() = default;
};

class CCharacterCtrlManager
{
public:
    virtual ~CCharacterCtrlManager() = default;

    // Stores the controller (owned) under the kind, replacing and deleting an
    // existing one; false for a null controller.
    virtual bool AddController(int32_t iKind, CCharacterCtrlBase* pkController) = 0;
    // Makes the kind current; false when no controller has that kind.
    virtual bool ActivateController(int32_t iKind) = 0;
    virtual bool HasController(int32_t iKind) const = 0;
};
