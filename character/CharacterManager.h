#pragma once
// The character and camera managers as the game-state record and the item
// code call them. The character subsystem supplies the instances; until they
// exist the pointers are null and callers skip what needs them.
#include <cstdint>
#include <vector>

class CWeapon;
class CWeaponSkillTree;

// The per-character record: the fields the item code reads and writes.
struct CCharacterParameter
{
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
};

class CCharacterBase
{
public:
    virtual ~CCharacterBase() = default;
    virtual CCharacterParameter* GetParameter() = 0;
};

// What a character is doing: in sequence mode (action id -2) the skill it
// plays and the node of the weapon skill tree that it holds.
struct CCharacterAction
{
    int32_t iActionId = 0;
    int32_t iSkillId = -1;
    int32_t iNodeId = -1;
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

protected:
    static void SetInstance(CCameraManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CCameraManager* s_pkInstance = nullptr;
};
