#pragma once
// Partner data, the companion party and the item layouts as the game-state
// record and the game task call them. The item subsystem registers their
// factories; until then they are absent.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"

// One partner record: the fields the record's chapter reset reads.
struct CPartnerData
{
    uint16_t usNpcDefinitionId = 0;
    // The entry's group byte: the number of the game-state record's
    // companion entry that belongs to the partner (not the record's position
    // in the file).
    uint8_t ucGroup = 0;
};

class CPartnerDataManager : public CManagerPort<CPartnerDataManager>
{
public:
    virtual ~CPartnerDataManager() = default;

    // Starts loading "Character/PartnerData".
    virtual void Load() {}

    // The record under a key (taken modulo 256), or null.
    virtual const CPartnerData* GetPartnerData(uint32_t uiKey) const = 0;
    // The number of partner records.
    virtual int32_t GetEntryCount() const { return 0; }
};

class CPartnerManager : public CManagerPort<CPartnerManager>
{
public:
    virtual ~CPartnerManager() = default;

    virtual void Init() {}
    virtual void Reset() {}

    // Writes the party's state back into the game-state record.
    virtual void StoreInRecord() = 0;
    // The companion count byte.
    virtual int32_t GetCompanionCount() const { return 0; }
};

class CItemLayoutManager : public CManagerPort<CItemLayoutManager>
{
public:
    // Load states.
    enum : int32_t
    {
        LOAD_NONE = 0,
        LOAD_DONE = 2,
    };

    virtual ~CItemLayoutManager() = default;

    // Starts loading "Item/ItemLayout".
    virtual void Load() {}
    virtual int32_t GetLoadState() const { return LOAD_DONE; }

    // Forgets placed items whose spawned entity no longer exists (-1: the
    // current area).
    virtual void RefreshLayoutItems(int iArea) = 0;
    // Stores the layouts into the game-state record and reads them back.
    virtual void StoreLayoutsInRecord() = 0;
    virtual void RestoreLayoutsFromRecord() = 0;
    // A new day: the daily entries are placed again.
    virtual void MarkDailyEntries() {}
};
