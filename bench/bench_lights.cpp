// The light manager's per-map and per-frame work: assigning 64 point lights
// to the 2,000 lit nodes of a map (as when a map is entered), and the
// per-frame switching of those lights around a moving camera.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/core/geometry/NiTriShape.h"
#include "world/lights/LightHooks.h"
#include "world/lights/LightManager.h"

namespace
{

struct LitMap
{
    NiNodePtr spRoot = new NiNode;
    CLightManager kLights;

    LitMap()
    {
        // Fixed seed 46, so every run builds the same map.
        std::mt19937 kRandom(46);
        std::uniform_real_distribution<float> kPlace(-500.0f, 500.0f), kUnit(0.0f, 1.0f);
        for (int i = 0; i < 64; i++)
        {
            NiPointer<NiPointLight> sp = new NiPointLight;
            // No constant term; linear attenuation falls between 0.1 and 0.4 per light.
            sp->SetConstantAttenuation(0.0f);
            sp->SetLinearAttenuation(0.1f + 0.3f * kUnit(kRandom));
            sp->SetTranslate(NiPoint3(kPlace(kRandom), 5.0f, kPlace(kRandom)));
            // Updated at time 0 after its translation is set and before it is handed to the
            // manager.
            sp->Update(0.0f);
            kLights.AddLight(NiPointer<NiLight>(sp.data()));
        }
        // 40 groups of 50 give the 2,000 lit nodes counted below.
        for (int g = 0; g < 40; g++)
        {
            NiNodePtr spGroup = new NiNode;
            spRoot->AttachChild(spGroup);
            for (int i = 0; i < 50; i++)
            {
                NiNodePtr spNode = new NiNode;
                spNode->AttachChild(new NiTriShape);
                // Centres on the y = 0 plane within ±500 on x and z, radius 2 to 12.
                spNode->SetWorldBound(NiBound(NiPoint3(kPlace(kRandom), 0.0f, kPlace(kRandom)),
                                              2.0f + 10.0f * kUnit(kRandom)));
                spGroup->AttachChild(spNode);
            }
        }
    }
};

void AssignPointLights(benchmark::State& state)
{
    LitMap kMap;
    for (auto _ : state)
        kMap.kLights.AssignPointLights(kMap.spRoot);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(AssignPointLights)->Unit(benchmark::kMicrosecond);

NiPoint3 s_kBenchEye;
void SwitchPointLights(benchmark::State& state)
{
    LitMap kMap;
    // Assigned once before timing, so the loop measures Update alone.
    kMap.kLights.AssignPointLights(kMap.spRoot);
    // Captures nothing and reads the eye from s_kBenchEye; yaw is x times 0.01.
    GetLightHooks().pfnGetCurrentCamera = [](NiPoint3& kEye, NiMatrix3& kTurn, float& fFov)
    {
        kEye = s_kBenchEye;
        kTurn.MakeYRotation(s_kBenchEye.x * 0.01f);
        fFov = 60.0f;
        return true;
    };
    float fStep = 0.0f;
    for (auto _ : state)
    {
        // A camera that moves 31 units a frame: every frame switches anew.
        fStep += 31.0f;
        // x sweeps from -400 up towards 400 and wraps: steps of 31 give -369, -338 and so on,
        // starting over every 800 units.
        s_kBenchEye = NiPoint3(std::fmod(fStep, 800.0f) - 400.0f, 20.0f, 0.0f);
        kMap.kLights.Update();
    }
    // Restores default hooks so later benchmarks do not see this camera.
    GetLightHooks() = LightHooks();
}
BENCHMARK(SwitchPointLights)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
