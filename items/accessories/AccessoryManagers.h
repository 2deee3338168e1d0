#pragma once
// The accessory manager and the accessory data as the game task calls them.
// The item subsystem registers their factories; until then they are absent.
#include "app/gamedata/ManagerPort.h"

class CAccessoryManager : public CManagerPort<CAccessoryManager>
{
public:
    virtual ~CAccessoryManager() = default;

    virtual void Reset() {}
};

class CAccessoryDataManager : public CManagerPort<CAccessoryDataManager>
{
public:
    virtual ~CAccessoryDataManager() = default;

    // Starts loading "Accessory/AccessoryData", then the accessory texts;
    // loaded once both have arrived.
    virtual void Load() {}
    virtual bool IsLoaded() const { return true; }
};
