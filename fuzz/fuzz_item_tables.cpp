// Feeds arbitrary bytes to every reader of the weapon and skill tables: the
// first byte picks the table, the rest is the file. No reader may read past
// the bytes it was given or crash, and every kept name stays terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/WeaponListManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    // An exact-size copy, so that any read past the end is caught.
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> file(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(file.get(), data + 1, n);

    CWeaponListManager weapons;
    CSkillDataManager skills;
    CComboData combos;
    CWeaponSkillManager trees;
    switch (pick % 13)
    {
    case 0: weapons.ReadBladeList(file.get(), n); break;
    case 1: weapons.ReadBladePartsList(file.get(), n); break;
    case 2: weapons.ReadBladeObjectList(file.get(), n); break;
    case 3: weapons.ReadBladePartsObjectList(file.get(), n); break;
    case 4: weapons.ReadBladeNames(file.get(), n); break;
    case 5: weapons.ReadNpcWeaponDataList(file.get(), n); break;
    case 6: weapons.ReadBladeOffsets(file.get(), n); break;
    case 7: weapons.ReadWeaponExpRates(file.get(), n); break;
    case 8: weapons.ReadInfoPlateParams(file.get(), n); break;
    case 9: skills.ReadSkillData(file.get(), n); break;
    case 10: skills.ReadSkillNames(file.get(), n); break;
    case 11: combos.Read(file.get(), n); break;
    default:
        trees.ReadList(file.get(), n);
        if (CWeaponSkillTree* tree = trees.GetSkillTree(-1))
            tree->ArrangeNodes(true);
        break;
    }
    for (uint32_t i = 0; i < weapons.GetBladeNameCount(); ++i)
        (void)std::char_traits<char16_t>::length(weapons.GetBladeName(i));
    return 0;
}
