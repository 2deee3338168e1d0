#pragma once
// The characters, their records and the camera manager as the game-state
// record, the items and the action scripts call them. The character
// subsystem supplies the instances; until they exist the pointers are null
// and callers skip what needs them.
#include <cstdint>
#include <vector>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"

class CWeapon;
class CWeaponSkillTree;
class NiAVObject;
class NiCamera;
class CCharacterCtrlBase;
class CCharacterCtrlManager;

// The record an opponent link points at: its second word names the
// opposing character.
struct CCharacterOpponentLink
{
    int32_t iWord = 0;
    int32_t iCharacterId = -1;
};

// The per-character record as the game-state record, the items and the
// action scripts use it: only the accessors they call, under the names their
// descriptions give, with no fields and no rules of its own. The character
// record class itself completes it (its fields, defaults, reset, end of
// frame, attack and defence): these accessors then read and write its
// fields, and the fakes of the tests give way to it.
class CCharacterParameter
{
public:
    enum : uint32_t
    {
        STATE_FROM_DEFINITION = 0x80000, // state flag: built from an NPC definition
        LINK_GIVE_UP = 0x2000,           // link word: the give-up request
    };

    virtual ~CCharacterParameter() = default;

    // Identity and placement: the id (0 the player), the rotation (column 0
    // the side axis, column 2 the forward axis) and the world position.
    virtual int32_t GetId() const = 0;
    virtual const NiMatrix3& GetRotation() const = 0;
    virtual const NiPoint3& GetPosition() const = 0;

    // The state flags.
    virtual uint32_t GetStateFlags() const = 0;
    virtual void AddStateFlags(uint32_t uiBits) = 0;

    // Hit points: SetHP stores at most the maximum.
    virtual int32_t GetHitPoints() const = 0;
    virtual int32_t GetMaxHitPoints() const = 0;
    virtual void SetMaxHitPoints(int32_t iValue) = 0;
    virtual void SetHP(int32_t iValue) = 0;

    // Weapons: the weapon kind, the weapon and the weapon-skill tree of a
    // slot (null for slot 3 or more), the current and second slot (the
    // second is -1 without one), the drawn byte and the two-weapons byte.
    virtual int32_t GetWeaponKind() const = 0;
    virtual CWeapon* GetWeaponInSlot(uint32_t uiSlot) const = 0;
    virtual CWeaponSkillTree* GetWeaponSkillTreeInSlot(uint32_t uiSlot) const = 0;
    virtual uint32_t GetCurrentSlot() const = 0;
    virtual uint32_t GetSecondSlot() const = 0;
    virtual uint8_t GetDrawn() const = 0;
    virtual uint8_t GetTwoWeapons() const = 0;

    // Links to other characters: the link word, the linked record, the
    // link target (a second link) and the opponent link.
    virtual uint32_t GetLinkWord() const = 0;
    virtual CCharacterParameter* GetLinkedRecord() const = 0;
    virtual CCharacterParameter* GetLinkTarget() const = 0;
    virtual const CCharacterOpponentLink* GetOpponentLink() const = 0;

    // What an NPC definition gives the character: its class, name id,
    // values A to D, percentages E and F (as factors), save index,
    // definition id, NPC flag bytes 1 and 2 and the byte the difficulty
    // chose.
    virtual void SetClass(uint8_t ucClass) = 0;
    virtual void SetNameId(int32_t iNameId) = 0;
    virtual void SetValueA(uint16_t usValue) = 0;
    virtual void SetValueB(uint16_t usValue) = 0;
    virtual void SetValueC(uint8_t ucValue) = 0;
    virtual void SetValueD(uint16_t usValue) = 0;
    virtual void SetPercentE(float fFactor) = 0;
    virtual void SetPercentF(float fFactor) = 0;
    virtual void SetSaveIndex(uint16_t usIndex) = 0;
    virtual void SetDefinitionId(int32_t iDefinitionId) = 0;
    virtual void SetNpcFlags1(uint8_t ucFlags) = 0;
    virtual void SetNpcFlags2(uint8_t ucFlags) = 0;
    virtual void SetDifficultyValue(uint8_t ucValue) = 0;
};

// What a character is doing, as the items and action scripts read it: the
// current and the requested action id (-2 in sequence mode), the skill in
// play (-1 none) and the sequence parameter (the skill-tree node playing),
// and the flag byte of the current action data record (0 without one).
// Completed by the character action class, whose fields these read.
class CCharacterAction
{
public:
    virtual ~CCharacterAction() = default;

    virtual int32_t GetCurrentActionId() const = 0;
    virtual int32_t GetRequestedActionId() const = 0;
    virtual int32_t GetSkillInPlay() const = 0;
    virtual int32_t GetSequenceParameter() const = 0;
    virtual uint8_t GetActionDataFlags() const = 0;
};

// A character as the other subsystems reach it. Completed by the character
// object class.
class CCharacterBase
{
public:
    virtual ~CCharacterBase() = default;
    virtual CCharacterParameter* GetParameter() = 0;
    virtual CCharacterAction* GetAction() = 0;
    virtual CCharacterCtrlManager* GetCtrlManager() = 0;
    // The cached model node of an index (node 4 is the eye point), or null.
    virtual NiAVObject* GetModelNode(uint32_t uiIndex) = 0;
    // The status word that perception tests together with action 166.
    virtual uint32_t GetStatusWord() const = 0;
    // The weapon-hidden byte (toggled by motion event 8).
    virtual uint8_t GetWeaponHidden() const = 0;
};

class CCharacterManager
{
public:
    virtual ~CCharacterManager() = default;

    static CCharacterManager* GetInstance() { return s_pkInstance; }

    // The character with that id (0 is the player), or null.
    virtual CCharacterBase* GetCharacter(int32_t iCharacterId) = 0;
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
