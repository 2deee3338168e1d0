#pragma once
// The character and camera managers as the game-state record and the item
// code call them. The character subsystem supplies the instances; until they
// exist the pointers are null and callers skip what needs them.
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

// A record whose second word names a character (the opponent link).
struct CCharacterOpponentLink
{
    int32_t iWord = 0;
    int32_t iCharacterId = -1;
};

// The per-character record: the fields the item and action-script code
// read and write.
struct CCharacterParameter
{
    enum : uint32_t
    {
        STATE_FROM_DEFINITION = 0x80000, // built from an NPC definition
        LINK_GIVE_UP = 0x2000,
    };

    struct WeaponSlot
    {
        CWeapon* pkWeapon = nullptr;
        CWeaponSkillTree* pkSkillTree = nullptr;
        uint32_t uiWord = 0;
    };

    int32_t iCharacterId = 0;
    int32_t iHitPoints = 0;
    int32_t iMaxHitPoints = 0;
    int32_t iWeaponKind = 0;
    WeaponSlot akWeaponSlots[3];
    int32_t iCurrentWeaponSlot = 0;
    int32_t iSecondWeaponSlot = -1;
    uint8_t ucTwoWeapons = 0;
    uint8_t ucWeaponHidden = 0;
    uint8_t ucWeaponDrawn = 0;

    // Column 0 the side axis, column 2 the forward axis.
    NiMatrix3 kRotation = NiMatrix3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    NiPoint3 kPosition;
    uint32_t uiStateFlags = 0;
    // The linked character and the link flags word (bit 0x2000: give-up
    // request); the link target, a second link; the opponent link.
    CCharacterParameter* pkLinked = nullptr;
    uint32_t uiLinkFlags = 0;
    CCharacterParameter* pkLinkTarget = nullptr;
    const CCharacterOpponentLink* pkOpponent = nullptr;

    // Copied from an NPC definition.
    uint8_t ucClass = 0;
    int32_t iNameId = 0;
    uint16_t usValueA = 0;
    uint16_t usValueB = 0;
    uint8_t ucValueC = 0;
    uint16_t usValueD = 0;
    float fPercentE = 1.0f;
    float fPercentF = 1.0f;
    uint16_t usSaveIndex = 0;
    int32_t iDefinitionId = -1;
    uint8_t ucNpcFlags1 = 0;
    uint8_t ucNpcFlags2 = 0;
    uint8_t ucDifficultyValue = 0; // the byte the difficulty chose

    // Hit points, clamped to the maximum.
    void SetHP(int32_t iValue) { iHitPoints = iValue > iMaxHitPoints ? iMaxHitPoints : iValue; }
    void AddStateFlags(uint32_t uiBits) { uiStateFlags |= uiBits; }
};

// What a character is doing: in sequence mode (action id -2) the skill it
// plays and the node of the weapon skill tree that it holds; the action it
// asked for; the flags byte of its current action record.
struct CCharacterAction
{
    int32_t iActionId = 0;
    int32_t iSkillId = -1;
    int32_t iNodeId = -1;
    int32_t iRequestedActionId = 0;
    uint8_t ucActionRecordFlags = 0;
};

class CCharacterBase
{
public:
    virtual ~CCharacterBase() = default;
    virtual CCharacterParameter* GetParameter() = 0;
    virtual CCharacterAction* GetAction() { return nullptr; }
    virtual CCharacterCtrlManager* GetCtrlManager() { return nullptr; }
    // The cached model node of an index (node 4 is the eye point), or null.
    virtual NiAVObject* GetModelNode(uint32_t uiIndex) { return nullptr; }
    // The status word that perception tests together with action 166.
    virtual uint32_t GetStatusWord() const { return 0; }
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
