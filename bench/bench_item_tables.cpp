// Loading 1,000-record weapon and skill tables, and the game-state record's
// resets and save packing (single passes over the record).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/WeaponListManager.h"
#include "tests/support/ItemTableBuilders.h"

namespace
{
using tables::Bytes;

// 1,000 records that differ only in id; every other field keeps the builder's default.
Bytes Blades()
{
    std::vector<tables::Blade> blades(1000);
    for (int i = 0; i < 1000; ++i)
        blades[i].id = static_cast<uint16_t>(i);
    return tables::BladeList(blades);
}

Bytes Parts()
{
    std::vector<tables::Part> parts(1000);
    for (int i = 0; i < 1000; ++i)
        parts[i].words[0] = static_cast<uint16_t>(i);
    return tables::BladePartsList(parts);
}

Bytes Names()
{
    // 1,000 copies of one UTF-16 name.
    return tables::BladeNames(std::vector<std::u16string>(1000, u"A blade of the valley"));
}

Bytes Skills()
{
    std::vector<tables::Skill> skills(1000);
    for (int i = 0; i < 1000; ++i)
        skills[i].id = static_cast<int16_t>(i);
    return tables::SkillData(skills);
}

Bytes SkillTrees()
{
    std::vector<tables::Tree> trees(1000);
    for (int i = 0; i < 1000; ++i)
    {
        trees[i].id = static_cast<int16_t>(i);
        // Each tree has four nodes: node 0 is the root with children 1, 2 and 3, and the other
        // three are leaves.
        for (uint16_t n = 0; n < 4; ++n)
        {
            tables::TreeNode node;
            node.id = n;
            node.root = n == 0;
            if (n == 0)
                node.children = {1, 2, 3};
            trees[i].nodes.push_back(node);
        }
    }
    return tables::WeaponSkillList(trees);
}

// Read is a member-function pointer given as a template argument, so one body times every table
// reader.
template <class Manager, bool (Manager::*Read)(const uint8_t*, size_t)>
void BM_Read(benchmark::State& state, const Bytes& bytes)
{
    for (auto _ : state)
    {
        // A fresh manager each iteration, so each read starts from an empty manager, and
        // construction is timed too.
        Manager m;
        // Keeps the returned flag alive; a false result is not reported.
        benchmark::DoNotOptimize((m.*Read)(bytes.data(), bytes.size()));
    }
}

void BM_BladeList(benchmark::State& state)
{
    // Built once on first call, so building the table stays out of timing.
    static const Bytes bytes = Blades();
    BM_Read<CWeaponListManager, &CWeaponListManager::ReadBladeList>(state, bytes);
}
void BM_BladePartsList(benchmark::State& state)
{
    static const Bytes bytes = Parts();
    BM_Read<CWeaponListManager, &CWeaponListManager::ReadBladePartsList>(state, bytes);
}
void BM_BladeNames(benchmark::State& state)
{
    static const Bytes bytes = Names();
    BM_Read<CWeaponListManager, &CWeaponListManager::ReadBladeNames>(state, bytes);
}
void BM_SkillData(benchmark::State& state)
{
    static const Bytes bytes = Skills();
    BM_Read<CSkillDataManager, &CSkillDataManager::ReadSkillData>(state, bytes);
}
void BM_WeaponSkillList(benchmark::State& state)
{
    static const Bytes bytes = SkillTrees();
    BM_Read<CWeaponSkillManager, &CWeaponSkillManager::ReadList>(state, bytes);
}

void BM_RecordResetAll(benchmark::State& state)
{
    // Heap-allocated once; every iteration resets the same record.
    auto record = std::make_unique<GameStateRecord>();
    for (auto _ : state)
    {
        record->ResetAll(true);
        benchmark::DoNotOptimize(record->Data());
    }
}

void BM_RecordPack(benchmark::State& state)
{
    auto record = std::make_unique<GameStateRecord>();
    // Sized to gsr::kSavePayloadSize and reused; each iteration packs into it again.
    std::vector<uint8_t> payload(gsr::kSavePayloadSize);
    for (auto _ : state)
    {
        record->PackSavePayload(payload.data());
        benchmark::DoNotOptimize(payload.data());
    }
}
} // namespace

BENCHMARK(BM_BladeList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BladePartsList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BladeNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkillData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeaponSkillList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordResetAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordPack)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
