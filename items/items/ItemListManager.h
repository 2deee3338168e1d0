#pragma once
// The item list ("Item/ItemList") as the game task loads it and the action
// scripts look entries up. The item subsystem registers the factory; until
// then it is absent.

#include <cstdint>

#include "app/gamedata/ManagerPort.h"

class CItemListManager : public CManagerPort<CItemListManager>
{
public:
    virtual ~CItemListManager() = default;

    // Starts loading "Item/ItemList".
    virtual void Load() {}
    virtual bool IsLoaded() const { return true; }

    // The first item-list id in key order whose entry has that kind and
    // target, -1 when none.
    virtual int32_t FindListId(int16_t sKind, uint16_t usTarget) const = 0;
};
