// Culling and sorting a map of 10,000 objects as the game scene does (the
// game's culling process over the scene graph, then its transparent-geometry
// sorter drawing back to front), against a flat loop over the same bounds
// (six plane tests each, then a sort of the transparent ones by depth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TriangleData.h"
#include "world/engine/CullingSorter.h"

namespace
{

// A map of 100 groups with 100 shapes each, all sharing one triangle data and one of two property
// states; every third shape in a group is blended.
struct CullMap
{
    NiPointer<vytest::FakeRenderer> spRenderer = new vytest::FakeRenderer;
    NiNodePtr spRoot = new NiNode;
    NiPointer<NiCamera> spCamera = new NiCamera;
    std::vector<NiTriShapePtr> kShapes;

    CullMap()
    {
        // A fixed seed gives both benchmarks the same layout in every run, so their results
        // compare the same scene.
        std::mt19937 kRandom(46);
        std::uniform_real_distribution<float> kPlace(-500.0f, 500.0f);
        NiPointer<NiTriShapeData> spData = vytest::TriangleData();
        NiPropertyStatePtr spOpaque = new NiPropertyState, spBlended = new NiPropertyState;
        NiAlphaProperty* pkOff = new NiAlphaProperty;
        NiAlphaProperty* pkOn = new NiAlphaProperty;
        pkOn->SetAlphaBlending(true);
        spOpaque->SetProperty(pkOff);
        spBlended->SetProperty(pkOn);
        for (int g = 0; g < 100; g++)
        {
            NiNodePtr spGroup = new NiNode;
            spRoot->AttachChild(spGroup);
            // Group centres fall within ±500 on x and z; shapes lie within ±50 of their centre,
            // because the offsets are scaled by 0.1.
            const NiPoint3 kCentre(kPlace(kRandom), 0.0f, kPlace(kRandom));
            for (int i = 0; i < 100; i++)
            {
                NiTriShapePtr spShape = new NiTriShape(spData);
                spShape->SetTranslate(
                    kCentre + NiPoint3(kPlace(kRandom) * 0.1f, 0.0f, kPlace(kRandom) * 0.1f));
                // i = 0, 3, …, 99 gives 34 blended shapes per group, 3400 of the 10,000.
                spShape->SetPropertyState(i % 3 == 0 ? spBlended : spOpaque);
                spGroup->AttachChild(spShape);
                kShapes.push_back(spShape);
            }
        }
        // World bounds exist only after this update, and both culls read them.
        spRoot->Update(0.0f);
        // Horizontal extent ±1, vertical ±0.75, near 1, far 1000, with the camera at its default
        // transform.
        spCamera->SetViewFrustumUnchecked(
            NiFrustum(-1.0f, 1.0f, 0.75f, -0.75f, 1.0f, 1000.0f, false));
        spCamera->Update(0.0f);
    }
};

void GameCullAndSort(benchmark::State& state)
{
    CullMap kMap;
    NiVisibleArray kVisible;
    CustomNiCullingProcess kCuller(&kVisible);
    NiPointer<CCullingSorter> spSorter = new CCullingSorter;
    for (auto _ : state)
    {
        // Cleared so the draw count read below covers only this iteration.
        kMap.spRenderer->m_kDraws.clear();
        kVisible.RemoveAll();
        kCuller.Process(kMap.spCamera, kMap.spRoot, &kVisible);
        spSorter->BeginAccumulation(kMap.spCamera);
        spSorter->AddVisibleArray(&kVisible);
        spSorter->EndAccumulation();
        benchmark::DoNotOptimize(kMap.spRenderer->m_kDraws.size());
    }
    state.counters["visible"] = double(kVisible.GetCount());
}
BENCHMARK(GameCullAndSort)->Unit(benchmark::kMicrosecond);

// The planes come from one ordinary culling pass before timing. Each iteration then tests every
// shape's world bound against them and splits the visible shapes into opaque and depth-keyed
// blended ones.
void FlatCullAndSort(benchmark::State& state)
{
    CullMap kMap;
    NiVisibleArray kPlanesFrom;
    NiCullingProcess kPlaneSource(&kPlanesFrom);
    kPlaneSource.Process(kMap.spCamera, kMap.spRoot, &kPlanesFrom);
    const NiCullingPlanes kPlanes = kPlaneSource.GetPlanes();
    const NiPoint3 kEye = kMap.spCamera->GetWorldLocation();
    const NiPoint3 kView = kMap.spCamera->GetWorldDirection();
    std::vector<std::pair<float, NiTriShape*>> kBlended;
    std::vector<NiTriShape*> kOpaque;
    for (auto _ : state)
    {
        kBlended.clear();
        kOpaque.clear();
        for (const NiTriShapePtr& sp : kMap.kShapes)
        {
            const NiBound& kBound = sp->GetWorldBound();
            bool bIn = true;
            // Stops at the first plane the bound lies wholly behind; a bound that straddles a
            // plane still counts as inside.
            for (uint32_t i = 0; i < NiCullingPlanes::MAX_PLANES && bIn; i++)
                bIn = kBound.WhichSide(kPlanes.GetPlane(i)) != NiBound::NEGATIVE_SIDE;
            if (!bIn)
                continue;
            // Every shape's state was given an alpha property in CullMap, so the cast and its use
            // hold for this map.
            const auto* pkAlpha = static_cast<const NiAlphaProperty*>(
                sp->GetPropertyState()->GetProperty(NiProperty::ALPHA));
            if (pkAlpha->GetAlphaBlending())
                kBlended.emplace_back((kBound.GetCenter() - kEye).Dot(kView), sp.data());
            else
                kOpaque.push_back(sp);
        }
        // Descending depth puts the farthest first, back to front.
        std::sort(kBlended.begin(), kBlended.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(kBlended.data());
        benchmark::DoNotOptimize(kOpaque.data());
    }
    // Counts only the last iteration's result.
    state.counters["visible"] = double(kBlended.size() + kOpaque.size());
}
BENCHMARK(FlatCullAndSort)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
