#pragma once
// The item texts as the weapon skill code reads them. The item tables
// supply the instance; it is null until they exist.
#include <cstdint>
#include <string>

// The three texts of one item text identifier.
struct CItemChar
{
    uint16_t usTextId = 0;
    std::u16string kName;
    std::u16string kDescription;
    // May hold "%e1" (a number) and "%st" (a name).
    std::u16string kUseMessage;
};

class CItemDataManager
{
public:
    virtual ~CItemDataManager() = default;

    static CItemDataManager* GetInstance() { return s_pkInstance; }

    virtual const CItemChar* GetItemText(int16_t sTextId) const = 0;

protected:
    static void SetInstance(CItemDataManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CItemDataManager* s_pkInstance = nullptr;
};
