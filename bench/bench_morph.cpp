// The morph blend: 2,000 vertices from 8 targets, through the morpher's
// display step (weights, clear, one multiply-add pass per target), against
// a flat loop doing the same arithmetic; and with 6 of the 8 weights
// negligible, which the blend skips. Reported as vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/NiGeomMorpherController.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"

namespace
{
constexpr unsigned int kVerts = 2000;
constexpr unsigned int kTargets = 8;

// Gives a fixed value in [-1, 1] per target, vertex and component; c shifts the phase by one
// radian, so x, y and z differ.
float Wave(unsigned int t, unsigned int j, int c)
{
    return std::sin(0.3f * t + 0.01f * j + c);
}

struct Scene
{
    // Initialised before the constructor body runs, so SetTargets has data to size.
    NiMorphDataPtr spData = new NiMorphData;
    NiPointer<NiTriShape> spShape;
    NiPointer<NiGeomMorpherController> spMorpher;

    explicit Scene(unsigned int uiWeighted)
    {
        spData->SetTargets(kTargets, kVerts);
        for (unsigned int t = 0; t < kTargets; t++)
            for (unsigned int j = 0; j < kVerts; j++)
                spData->GetTargetVerts(t)[j] =
                    NiPoint3(Wave(t, j, 0), Wave(t, j, 1), Wave(t, j, 2));
        // The shape's vertex array is value-initialised to zeros, and it has no triangles and a
        // null triangle list.
        spShape = new NiTriShape(new NiTriShapeData(kVerts, new NiPoint3[kVerts](), nullptr,
                                                    nullptr, nullptr, 0, 0, 0, nullptr));
        spMorpher = new NiGeomMorpherController(spData);
        spMorpher->SetTarget(spShape);
        spMorpher->SetAlwaysUpdate(true);
        spMorpher->Start(0.0f);
        // Targets below uiWeighted get 0.1 + 0.05t, from 0.1 at t = 0 to 0.45 at t = 7; the rest
        // get zero. With uiWeighted = 2 only 0.1 and 0.15 remain.
        for (unsigned int t = 0; t < kTargets; t++)
            spMorpher->SetWeight(t, t < uiWeighted ? 0.1f + 0.05f * t : 0.0f);
    }
};

void Blend(benchmark::State& kState, unsigned int uiWeighted)
{
    Scene kScene(uiWeighted);
    float fTime = 0.0f;
    for (auto _ : kState)
    {
        // Time moves on by 0.01 each iteration, and Update runs before PrepareForDraw so the draw
        // step works from the current weights.
        kScene.spMorpher->Update(fTime += 0.01f);
        kScene.spMorpher->PrepareForDraw();
        benchmark::DoNotOptimize(kScene.spShape->GetModelData()->GetVertices());
    }
    // One item per vertex per iteration, so the rate reads as vertices per second.
    kState.SetItemsProcessed(int64_t(kState.iterations()) * kVerts);
}

void BM_MorphBlend(benchmark::State& kState)
{
    Blend(kState, kTargets);
}
BENCHMARK(BM_MorphBlend);

void BM_MorphBlendTwoOfEightWeighted(benchmark::State& kState)
{
    Blend(kState, 2);
}
BENCHMARK(BM_MorphBlendTwoOfEightWeighted);

// The same sums in one flat loop over plain arrays.
void BM_PlainMultiplyAdd(benchmark::State& kState)
{
    // Laid out by target, then vertex, then component: t = 1, j = 2, c = 0 sits at (2000 + 2) * 3
    // = 6006.
    std::vector<float> kIn(size_t(kTargets) * kVerts * 3);
    for (unsigned int t = 0; t < kTargets; t++)
        for (unsigned int j = 0; j < kVerts; j++)
            for (int c = 0; c < 3; c++)
                kIn[(size_t(t) * kVerts + j) * 3 + c] = Wave(t, j, c);
    std::vector<float> kOut(size_t(kVerts) * 3);
    float afWeights[kTargets];
    for (unsigned int t = 0; t < kTargets; t++)
        afWeights[t] = 0.1f + 0.05f * t;
    for (auto _ : kState)
    {
        for (float& f : kOut)
            f = 0.0f;
        for (unsigned int t = 0; t < kTargets; t++)
        {
            const float* pf = &kIn[size_t(t) * kVerts * 3];
            const float w = afWeights[t];
            // Each target is one run of kVerts * 3 = 6000 floats, added into kOut with that
            // target's weight.
            for (unsigned int k = 0; k < kVerts * 3; k++)
                kOut[k] += w * pf[k];
        }
        benchmark::DoNotOptimize(kOut.data());
    }
    kState.SetItemsProcessed(int64_t(kState.iterations()) * kVerts);
}
BENCHMARK(BM_PlainMultiplyAdd);
} // namespace

BENCHMARK_MAIN();
