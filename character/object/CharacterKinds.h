#pragma once
// The three kinds of character the registry makes besides the base: the
// player (leg reach, weapon use time, obtained weapons), the non-player
// characters (their weapons and a reward drop when they die, a reward they
// can give once) and the display characters (models for menus and screens,
// without physics, buffs or hand steps).
#include "character/object/CharacterBase.h"

class CCharacterPlayer : public CCharacterBase
{
public:
    // 9999 hours in seconds: the longest use time a sword keeps.
    static constexpr uint32_t kMaxUseTime = 35996400;

    CCharacterPlayer();
    ~CCharacterPlayer() override;

    void UpdatePosition() override;
    void CreatePhysicsBody() override;
    CWeapon* RemoveWeapon(uint32_t uiSlot) override;
    bool WearWeapon(int32_t iAmount, const NiPoint3* pkPoint) override;
    bool WearWeapons(int32_t iAmount) override;
    bool AddWeapon(CWeapon* pkWeapon) override;
    bool BuildModel() override;
};

class CCharacterNPC : public CCharacterBase
{
public:
    // Lifetimes of what a dead character drops.
    static constexpr int32_t kWeaponLifetime = 2500;
    static constexpr int32_t kShortWeaponLifetime = 2450;
    static constexpr int32_t kRewardLifetime = 2500;

    CCharacterNPC();
    ~CCharacterNPC() override;

    bool SelectWeaponSlot(uint32_t uiSlot) override;
    void ResetReward() override;
    CCharacterParameter* CreateParameter(int32_t iId, int32_t iPartId1, int32_t iPartId2,
                                         int32_t iPartId3, int32_t iActionSetId,
                                         int32_t iModelSetId) override;
    void PostUpdate() override;

    // What a dead character leaves: its weapons in front, its reward behind.
    void DropWeapons();
    void DropReward();
};

class CCharacterDisplay : public CCharacterBase
{
public:
    CCharacterDisplay();
    ~CCharacterDisplay() override;

    bool IsDisplayCharacter() const override { return true; }
    CCharacterParameter* CreateParameter(int32_t iId, int32_t iPartId1, int32_t iPartId2,
                                         int32_t iPartId3, int32_t iActionSetId,
                                         int32_t iModelSetId) override;
    bool BuildModel() override;
    bool UpdateAction(float fFrameTime) override;
};

// A new character of a kind (0 base, 1 player, 2 non-player, 3 display);
// null for other kinds.
CCharacterBase* CreateCharacterOfKind(int32_t iKind);
