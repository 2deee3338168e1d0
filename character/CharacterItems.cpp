#include "character/CharacterItems.h"

namespace
{
// Answers as if the item data were absent.
class CAbsentItems : public ICharacterItems
{
};
} // namespace

ICharacterItems& GetCharacterItems()
{
    static CAbsentItems s_kAbsent;
    ICharacterItems* pkItems = ICharacterItems::GetInstance();
    return pkItems ? *pkItems : s_kAbsent;
}
