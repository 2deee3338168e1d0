#pragma once
// The item list ("Item/ItemList") as the action scripts look entries up. The
// item subsystem supplies the instance; it is null until the list exists.

#include <cstdint>

class CItemListManager
{
public:
    virtual ~CItemListManager() = default;

    static CItemListManager* GetInstance() { return s_pkInstance; }

    // The first item-list id in key order whose entry has that kind and
    // target, -1 when none.
    virtual int32_t FindListId(int16_t sKind, uint16_t usTarget) const = 0;

protected:
    static void SetInstance(CItemListManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CItemListManager* s_pkInstance = nullptr;
};
