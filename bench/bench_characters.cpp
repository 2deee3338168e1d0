// Frame steps of 40 built characters walking over a flat level: the action
// step, the position step with the capsule move, the level's step and the
// work after it. Microseconds per frame and allocations per frame (0 once
// running).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/gamedata/FrameRate.h"
#include "bench/CountingNew.h"
#include "character/object/CharacterKinds.h"
#include "tests/character/CharacterRig.h"

namespace
{

// Walks by root motion and records nothing (the fake's record would
// allocate, which the action machine itself does not).
class WalkingAction : public fakes::FakeCharacterAction
{
public:
    void Update() override {}
    void UpdateRootMotion() override
    {
        pkParameter->SetPhysicsPosition(pkParameter->GetPosition());
        pkParameter->SetPosition(pkParameter->GetPosition() + NiPoint3(0.1f, 0.0f, 0.0f));
    }
};

struct WalkingRegistry : chartest::BuildRegistry
{
    CCharacterAction* CreateAction(int32_t, CCharacterBase*) override
    {
        kActions.push_back(new WalkingAction);
        return kActions.back();
    }
    std::vector<WalkingAction*> kActions;
};

void BM_CharacterFrames(benchmark::State& state)
{
    SetFrameRate(30);
    chartest::FakeCharacterItems kItems;
    chartest::FakeModelRecords kModels;
    chartest::FakeAddOns kAddOns;
    WalkingRegistry kRegistry;
    chartest::FakeLevel kLevel;
    kModels.kBodies[20] = ModelBodyRecord();
    MotionRecord kMotion;
    kMotion.kEventKeys = {{20, 5}, {21, 25}};
    kMotion.kSoundKeys = {{0, 10}};

    const int iCount = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CCharacterBase>> kCharacters;
    for (int i = 0; i < iCount; i++)
    {
        kCharacters.emplace_back(CreateCharacterOfKind(i == 0 ? 1 : 2));
        CCharacterBase& k = *kCharacters.back();
        k.Init(i, 10, 20, 30, 5, -1);
        k.Step(0.0f);
        k.Step(0.0f);
        WalkingAction& kAction = *kRegistry.kActions.back();
        kAction.pkParameter = k.GetParameter();
        kAction.pkMotion = &kMotion;
        k.SetPosition(NiPoint3(float(i) * 10.0f, 0.0f, 0.0f));
    }
    kLevel.Step();
    auto Frame = [&](int iFrame)
    {
        for (WalkingAction* pkAction : kRegistry.kActions)
            pkAction->fMotionFrame = float(iFrame % 30);
        for (auto& sp : kCharacters)
        {
            sp->Step(1.0f / 30.0f);
            sp->UpdatePosition();
        }
        kLevel.Step();
        for (auto& sp : kCharacters)
            sp->UpdateAfterPhysics();
        // The fakes keep what they were asked; a real level keeps nothing.
        for (WalkingAction* pkAction : kRegistry.kActions)
            pkAction->kCalls.clear();
        for (int i = 0; i < iCount; i++)
            if (chartest::FakeCapsule* pkCapsule = kLevel.Capsule(i))
                pkCapsule->kMoves.clear();
    };
    for (int i = 0; i < 60; i++)
        Frame(i);
    int iFrame = 0;
    const long lBefore = BenchAllocations();
    for (auto _ : state)
        Frame(iFrame++);
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_frame"] =
        double(BenchAllocations() - lBefore) / double(state.iterations());
}
BENCHMARK(BM_CharacterFrames)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
