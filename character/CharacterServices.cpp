#include "character/CharacterServices.h"

namespace
{
// Answers as if no service existed.
class CAbsentCharacterServices : public ICharacterServices
{
};
} // namespace

ICharacterServices& GetCharacterServices()
{
    static CAbsentCharacterServices s_kAbsent;
    ICharacterServices* pkServices = ICharacterServices::GetInstance();
    return pkServices ? *pkServices : s_kAbsent;
}
