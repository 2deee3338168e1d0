// Fills the custom skill tree part of the game-state record (and its count)
// with arbitrary bytes, as a save file may, then restores, lays out, stores
// and restores the trees again: no crash, no hang, no write outside the
// record's custom tree records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "items/skills/WeaponSkillTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GameStateRecord* record = []
    {
        CreateGameStateRecord();
        CreateWeaponSkillManager();
        return GetGameStateRecord();
    }();
    if (size < 2)
        return 0;
    uint8_t* bytes = record->Data();
    std::memset(bytes + gsr::kCustomSkillTrees, 0,
                gsr::kCustomSkillTreeCapacity * gsr::kCustomSkillTreeSize);
    std::memcpy(bytes + gsr::kCustomSkillTreeCount, data, 2);
    const size_t n = std::min(size - 2, gsr::kCustomSkillTreeCapacity * gsr::kCustomSkillTreeSize);
    std::memcpy(bytes + gsr::kCustomSkillTrees, data + 2, n);
    const std::vector<uint8_t> after(bytes + gsr::kLearnedSkillFlags, bytes + gsr::kRecordSize);

    CWeaponSkillManager& trees = *GetWeaponSkillManager();
    trees.RestoreCustomTrees();
    for (int16_t id = CWeaponSkillManager::kFirstCustomTreeId;
         id < CWeaponSkillManager::kFirstCustomTreeId + trees.GetCustomTreeCount(); ++id)
        trees.ArrangeTree(id, true);
    trees.StoreCustomTrees();
    trees.RestoreCustomTrees();
    if (!std::equal(after.begin(), after.end(), bytes + gsr::kLearnedSkillFlags))
        __builtin_trap();
    return 0;
}
