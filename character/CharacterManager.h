#pragma once
// The characters, their records and the camera manager as the game-state
// record, the items and the action scripts call them. The character
// subsystem supplies the instances; until they exist the pointers are null
// and callers skip what needs them.
#include <cstdint>
#include <vector>

#include "character/CharacterAction.h"
#include "character/object/CharacterBase.h"
#include "character/object/CharacterParameter.h"

class NiAVObject;
class NiCamera;
class NiNode;
class CCharacterModelSet;
class CWeaponSkillTree;
class CCharacterCtrlBase;
class CCharacterCtrlManager;

class CCharacterManager
{
public:
    virtual ~CCharacterManager() = default;

    static CCharacterManager* GetInstance() { return s_pkInstance; }

    // The character with that id (0 is the player), or null.
    virtual CCharacterBase* GetCharacter(int32_t iCharacterId) = 0;
    // Every registered character in the registry's order.
    virtual uint32_t GetCharacterCount() const { return 0; }
    virtual CCharacterBase* GetCharacterAt(uint32_t uiIndex) { return nullptr; }
    // The ordered list of character type identifiers of the model data table.
    virtual const std::vector<int32_t>& GetCharacterTypeList() const = 0;
    // The action state of the character with that id, or null.
    virtual CCharacterAction* GetCharacterAction(int32_t iCharacterId)
    {
        CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
        return pkCharacter ? pkCharacter->GetAction() : nullptr;
    }

    // Operations of the character code that are not the registry's own; the
    // character subsystem supplies them with its registry.
    // A new controller of a kind (0 input, 1 AI, 6 dead), initialised; null
    // for other kinds.
    virtual CCharacterCtrlBase* CreateCharacterController(int32_t iKind) { return nullptr; }
    // Gives the character special equipment number uiIndex (0 to 10).
    virtual void GiveSpecialEquipment(CCharacterBase* pkCharacter, uint32_t uiIndex) {}

    // What a character asks of the registry while it builds and steps; the
    // answers of a registry without the data are the defaults.
    // A reference-counted model set by model-set id, or from the three part
    // ids; null on failure.
    virtual CCharacterModelSet* CreateModelSetById(int32_t iModelSetId) { return nullptr; }
    virtual CCharacterModelSet* CreateModelSetFromParts(int32_t iPart1, int32_t iPart2,
                                                        int32_t iPart3)
    {
        return nullptr;
    }
    // The node under which every character model hangs.
    virtual NiNode* GetRootNode() { return nullptr; }
    // Creates the action machine of an action-set id for the character (the
    // character owns it), and confirms that its data are ready.
    virtual CCharacterAction* CreateAction(int32_t iActionSetId, CCharacterBase* pkCharacter)
    {
        return nullptr;
    }
    virtual bool IsActionDataReady(CCharacterAction* pkAction) { return false; }
    // Fills a motion slot of the action with a single skill.
    virtual bool SetupSingleSkillSlot(CCharacterAction* pkAction, uint32_t uiSlot, int32_t iSkill)
    {
        return false;
    }
    // Whether a weapon-skill tree's action data are present, and the request
    // that loads them into a weapon slot's motion slots (true when accepted).
    virtual bool IsWeaponActionDataLoaded(CCharacterAction* pkAction, CWeaponSkillTree* pkTree)
    {
        return false;
    }
    virtual bool RequestWeaponActionData(CCharacterAction* pkAction, CWeaponSkillTree* pkTree,
                                         uint32_t uiWeaponSlot)
    {
        return false;
    }
    // Requests a motion set of a fighting style into a motion slot.
    virtual bool RequestStyleMotionSet(CCharacterAction* pkAction, uint32_t uiMotionSlot)
    {
        return false;
    }
    // The release hook, run when a character with the id is released.
    virtual void OnCharacterReleased(int32_t iCharacterId) {}

protected:
    static void SetInstance(CCharacterManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CCharacterManager* s_pkInstance = nullptr;
};

class CCameraManager
{
public:
    virtual ~CCameraManager() = default;

    static CCameraManager* GetInstance() { return s_pkInstance; }

    // Every camera re-reads the option bytes.
    virtual void ApplySettings() = 0;

    // Cameras by id and the prototypes they are cloned from by kind; the
    // UI draws its scene with camera 1, a clone of the menu-scene camera.
    virtual int32_t GetCurrentCameraId() const { return 0; }
    virtual void SetCurrentCamera(int32_t iId) {}
    virtual NiCamera* GetCurrentNiCamera() const { return nullptr; }
    virtual bool HasPrototype(int32_t iKind) const { return false; }
    virtual bool HasCamera(int32_t iId) const { return false; }
    virtual void AddCamera(int32_t iId, int32_t iKind) {}
    // Registers a new camera of menu scenes as the prototype of a kind.
    virtual void RegisterUIPrototype(int32_t iKind) {}
    // When the current camera is a camera of menu scenes: keeps the flag
    // and sets the camera's distance to 100 (clear) or 1 (set).
    virtual void ApplyUICameraFlag(bool bFlag) {}
    // The near and far clip planes of the game's cameras (the world clock
    // sets the far plane from the map's table for the time of day).
    virtual void SetClipPlanes(float fNear, float fFar) {}

protected:
    static void SetInstance(CCameraManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CCameraManager* s_pkInstance = nullptr;
};

inline CCharacterCtrlBase* CreateCharacterController(int32_t iKind)
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    return pkManager ? pkManager->CreateCharacterController(iKind) : nullptr;
}

inline void GiveSpecialEquipment(CCharacterBase* pkCharacter, uint32_t uiIndex)
{
    if (CCharacterManager* pkManager = CCharacterManager::GetInstance())
        pkManager->GiveSpecialEquipment(pkCharacter, uiIndex);
}
