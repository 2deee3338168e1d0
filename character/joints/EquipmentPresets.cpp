// Equipment presets: a non-player character's definition list names preset
// n as the value 1000 + n; a preset either arms the character with a sword
// built from a blade id or fixes carried items to body attach points.
#include <cstdint>

#include "character/CharacterItems.h"
#include "character/object/CharacterBase.h"

namespace
{
struct EquipmentPreset
{
    int32_t iBladeId;       // -1: no weapon
    uint32_t uiItem;        // carried item
    uint32_t uiAttachPoint; // its attach point
};

constexpr EquipmentPreset kEquipmentPresets[] = {
    {10, 0, 0},  {111, 0, 0},  {113, 0, 0},  {-1, 11, 1},   {-1, 26, 12}, {-1, 57, 12},
    {-1, 93, 1}, {-1, 86, 11}, {-1, 87, 12}, {-1, 140, 12}, {-1, 147, 1},
};
constexpr uint32_t kEquipmentPresetCount = sizeof(kEquipmentPresets) / sizeof(kEquipmentPresets[0]);
// Preset 2's sword hangs in its second pose.
constexpr uint32_t kPresetPoseFlag = 0x20;
} // namespace

bool CCharacterBase::ApplyEquipmentPreset(uint32_t uiPreset)
{
    // Numbers past the table are refused rather than read beyond it.
    if (uiPreset >= kEquipmentPresetCount)
        return false;
    const EquipmentPreset& kPreset = kEquipmentPresets[uiPreset];
    if (kPreset.iBladeId >= 0)
    {
        ICharacterItems& kItems = GetCharacterItems();
        CWeapon* pkWeapon = kItems.CreateWeaponByBladeId(kPreset.iBladeId);
        if (!pkWeapon)
            return false;
        SetWeapon(0, pkWeapon, false);
        SelectWeaponSlot(0);
        if (uiPreset == 2)
            kItems.SetFlags(*pkWeapon, kItems.GetFlags(*pkWeapon) | kPresetPoseFlag);
        DrawWeapon();
        return true;
    }
    AddCarriedItem(kPreset.uiItem, kPreset.uiAttachPoint);
    if (uiPreset == 3)
    {
        AddCarriedItem(139, 12);
        SetCarriedItemVisible(139, false);
    }
    return true;
}
