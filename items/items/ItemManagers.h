#pragma once
// The item managers the game task creates beside the item data, list,
// layouts and spawner: the item models, the drop data and the object item
// ejection. The item subsystem registers their factories; until then they
// are absent.
#include "app/gamedata/ManagerPort.h"

class CItemModelManager : public CManagerPort<CItemModelManager>
{
public:
    virtual ~CItemModelManager() = default;

    // Starts loading "Item/ItemModelData".
    virtual void Load() {}
    virtual bool IsLoaded() const { return true; }
    virtual void Reset() {}
};

class CItemDropDataManager : public CManagerPort<CItemDropDataManager>
{
public:
    virtual ~CItemDropDataManager() = default;

    // Starts loading "Item/Drop".
    virtual void Load() {}
};

class CObjectItemEjection : public CManagerPort<CObjectItemEjection>
{
public:
    virtual ~CObjectItemEjection() = default;

    // Starts loading "Item/ItemObject".
    virtual void Load() {}
};
