#pragma once
// Partner data and the companion party as the game-state record calls them.
// Their loaders supply the instances; they are null until they exist.
#include <cstdint>

// One partner record: the fields the record's chapter reset reads.
struct CPartnerData
{
    uint16_t usNpcDefinitionId = 0;
    // The entry's group byte: the number of the game-state record's
    // companion entry that belongs to the partner (not the record's position
    // in the file).
    uint8_t ucGroup = 0;
};

class CPartnerDataManager
{
public:
    virtual ~CPartnerDataManager() = default;

    static CPartnerDataManager* GetInstance() { return s_pkInstance; }

    // The record under a key (taken modulo 256), or null.
    virtual const CPartnerData* GetPartnerData(uint32_t uiKey) const = 0;
    // The number of partner records.
    virtual int32_t GetEntryCount() const { return 0; }

protected:
    static void SetInstance(CPartnerDataManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CPartnerDataManager* s_pkInstance = nullptr;
};

class CPartnerManager
{
public:
    virtual ~CPartnerManager() = default;

    static CPartnerManager* GetInstance() { return s_pkInstance; }

    // Writes the party's state back into the game-state record.
    virtual void StoreInRecord() = 0;
    // The companion count byte.
    virtual int32_t GetCompanionCount() const { return 0; }

protected:
    static void SetInstance(CPartnerManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CPartnerManager* s_pkInstance = nullptr;
};

class CItemLayoutManager
{
public:
    virtual ~CItemLayoutManager() = default;

    static CItemLayoutManager* GetInstance() { return s_pkInstance; }

    // Forgets placed items whose spawned entity no longer exists (-1: the
    // current area).
    virtual void RefreshLayoutItems(int iArea) = 0;
    // Stores the layouts into the game-state record and reads them back.
    virtual void StoreLayoutsInRecord() = 0;
    virtual void RestoreLayoutsFromRecord() = 0;
    // A new day: the daily entries are placed again.
    virtual void MarkDailyEntries() {}

protected:
    static void SetInstance(CItemLayoutManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CItemLayoutManager* s_pkInstance = nullptr;
};
