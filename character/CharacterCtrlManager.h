#pragma once
// A character's controllers by id (the player's input controller, an AI
// controller, the dead controller under id 100), one of them current; the
// current one steers the character every frame while the manager is
// enabled. Each character creates its manager (through the character
// add-on factory) and owns it.

#include <cstdint>

class CCharacterParameter;

class CCharacterCtrlBase
{
public:
    virtual ~CCharacterCtrlBase() = default;
};

class CCharacterCtrlManager
{
public:
    virtual ~CCharacterCtrlManager() = default;

    // Reads the character's record; false when the manager cannot work.
    virtual bool Init(CCharacterParameter& kRecord) = 0;
    // Stores the controller (owned) under the id, replacing and deleting an
    // existing one; false for a null controller.
    virtual bool AddController(int32_t iId, CCharacterCtrlBase* pkController) = 0;
    // Makes the id current; false when no controller has that id.
    virtual bool ActivateController(int32_t iId) = 0;
    virtual bool HasController(int32_t iId) const = 0;
    // The current controller's id; false without one.
    virtual bool GetCurrentId(int32_t& iId) const = 0;
    // The current controller runs only while the manager is enabled.
    virtual bool IsEnabled() const = 0;
    // One frame of the current controller.
    virtual void Update() = 0;
};
