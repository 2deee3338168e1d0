#pragma once
// The item data and texts as the game task and the weapon skill code call
// them. The item subsystem registers the factory; until then it is absent.
#include <cstdint>
#include <string>

#include "app/gamedata/ManagerPort.h"

// The three texts of one item text identifier.
struct CItemChar
{
    uint16_t usTextId = 0;
    std::u16string kName;
    std::u16string kDescription;
    // May hold "%e1" (a number) and "%st" (a name).
    std::u16string kUseMessage;
};

class CItemDataManager : public CManagerPort<CItemDataManager>
{
public:
    virtual ~CItemDataManager() = default;

    // Starts loading "Item/ItemData" and "$/Item/ItemName"; loaded once both
    // have arrived.
    virtual void Load() {}
    virtual bool IsLoaded() const { return true; }

    virtual const CItemChar* GetItemText(int16_t sTextId) const = 0;
};
