#pragma once
// The weapon data manager and the weapon manager as the game task calls
// them (the weapon list is CWeaponListManager). The item subsystem
// registers their factories; until then they are absent.
#include "app/gamedata/ManagerPort.h"

class CWeaponDataManager : public CManagerPort<CWeaponDataManager>
{
public:
    virtual ~CWeaponDataManager() = default;

    virtual void Init() {}
    virtual void Reset() {}
};

class CWeaponManager : public CManagerPort<CWeaponManager>
{
public:
    virtual ~CWeaponManager() = default;

    virtual void Reset() {}
};
