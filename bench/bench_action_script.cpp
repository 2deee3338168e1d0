// Action-script interpreters: 26 NPCs, each running 20 zero-wait
// instructions and one that ends the frame, per frame; handlers found through
// the ordered opcode map or through a flat table indexed by opcode. Also the
// pair table's refresh of 26 NPCs over a level of boxes, with the
// allocations made while it runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/CountingNew.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsInterpreter.h"
#include "npc/actionscript/CAsNpcRecord.h"
#include "npc/actionscript/CAsPairTable.h"
#include "tests/support/AsBuilders.h"
#include "tests/support/GameFakes.h"
#include "tests/support/NpcFakes.h"

namespace
{
int32_t Zero(CAsInterpreter& k)
{
    return k.GetRecord().GetArgument(0) == 0xFFFF ? 1 : 0;
}
int32_t Back(CAsInterpreter& k)
{
    k.Jump(0, 1);
    return 1; // ends the frame
}

struct World
{
    CAsData kData;
    astest::Bytes kLabels = astest::LabelTableBuilder().WithDefaults().Build();
    astest::Bytes kScript;
    std::vector<std::unique_ptr<CAsNpcRecord>> kNpcs;
    std::vector<AsHandler> kFlat = std::vector<AsHandler>(65536, nullptr);

    explicit World(bool bFlat)
    {
        const_cast<CAsLabelTable*>(kData.GetLabelTable())
            ->Read(kLabels.data(), uint32_t(kLabels.size()));
        CAsInterpreter::RefreshLabelCache();
        astest::AsPackBuilder::Script kSource;
        for (uint16_t i = 0; i < 20; i++)
            kSource.op(static_cast<uint16_t>(100 + 37 * i), {i});
        kSource.op(999);
        kScript = astest::AsPackBuilder::BuildScript(kSource);
        for (uint16_t i = 0; i < 20; i++)
            kFlat[100 + 37 * i] = &Zero;
        kFlat[999] = &Back;
        for (int n = 0; n < 26; n++)
        {
            auto spRecord = std::make_unique<CAsNpcRecord>(n + 1, kScript.data());
            // A realistic map: a few hundred opcodes.
            for (uint16_t us = 0; us < 300; us++)
                spRecord->GetInterpreter().SetHandler(static_cast<uint16_t>(us * 7 + 3), &Zero);
            for (uint16_t i = 0; i < 20; i++)
                spRecord->GetInterpreter().SetHandler(static_cast<uint16_t>(100 + 37 * i), &Zero);
            spRecord->GetInterpreter().SetHandler(999, &Back);
            if (bFlat)
                spRecord->GetInterpreter().SetFlatTable(kFlat.data());
            kNpcs.push_back(std::move(spRecord));
        }
    }
};

void RunFrames(benchmark::State& state, bool bFlat)
{
    World kWorld(bFlat);
    for (auto _ : state)
    {
        for (auto& spNpc : kWorld.kNpcs)
            spNpc->GetInterpreter().Run();
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(state.iterations()) * 26 * 21, benchmark::Counter::kIsRate);
}

void BM_InterpretersOrderedMap(benchmark::State& state)
{
    RunFrames(state, false);
}
void BM_InterpretersFlatTable(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_InterpretersOrderedMap);
BENCHMARK(BM_InterpretersFlatTable);

void BM_PairTableRefresh(benchmark::State& state)
{
    // 26 NPCs on a grid 15 apart, sensors reaching 40; walls between some
    // rows block the sight lines that cross them.
    fakes::FakeCharacterManager kCharacters;
    fakes::FakePhysicsLevel kLevel;
    for (int i = 0; i < 8; i++)
        kLevel.AddBox(NiPoint3(float(i) * 12.0f, 0.0f, 20.0f),
                      NiPoint3(float(i) * 12.0f + 6.0f, 30.0f, 25.0f));
    auto spTable = std::make_unique<CAsPairTable>();
    std::vector<CAsPairTable::Npc> kNpcs;
    for (int i = 0; i < 26; i++)
    {
        kCharacters.AddCharacter(i + 1).m_kParameter.kPosition =
            NiPoint3(float(i % 6) * 15.0f, 0.0f, float(i / 6) * 15.0f);
        CAsPairTable::Npc k;
        k.m_iCharacterId = i + 1;
        k.m_fSensorRange = 40.0f;
        kNpcs.push_back(k);
    }
    const uint64_t uiBefore = BenchAllocations();
    for (auto _ : state)
        spTable->Refresh(kNpcs);
    state.counters["allocations_per_frame"] =
        double(BenchAllocations() - uiBefore) / double(state.iterations());
    state.counters["rays_per_frame"] = double(kLevel.m_uiRays) / double(state.iterations());
    state.counters["pairs_in_use"] = spTable->GetUsedCount();
}
BENCHMARK(BM_PairTableRefresh);
} // namespace

BENCHMARK_MAIN();
