// Software skinning of 10,000 vertices with four bones each, against a plain
// loop doing the same arithmetic over flat arrays; and skin partitioning of
// skinned grids of 5,000 and 20,000 triangles with 60 bones.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiEngineStartup.h"
#include "tests/engine/core/geometry/SkinnedMeshFixture.h"

namespace
{
void EnsureEngine()
{
    // Unlike the engine-core benchmarks, this also registers the geometry classes before the
    // engine starts.
    static bool started = []
    {
        NiRegisterMainLibrary();
        NiRegisterGeometryClasses();
        NiEngineStartup(nullptr);
        return true;
    }();
    (void)started;
}

// 100 x 100 cells would be 10,201 vertices; 99 x 99 cells gives 10,000.
struct DeformSetup
{
    // The grid has 60 bones and 4 bones per vertex.
    geomtest::SkinnedGrid kGrid = geomtest::MakeSkinnedGrid(99, 60, 4);
    NiNodePtr spRoot = new NiNode;
    std::vector<NiNodePtr> kBones;
    NiSkinInstancePtr spSkin;

    DeformSetup()
    {
        std::vector<NiAVObject*> kPointers;
        // One node per bone, each with a translate and a Z rotation that grow with b, so the bone
        // transforms differ: b = 10 gives x = 0.1 and 0.1 radians.
        for (uint32_t b = 0; b < kGrid.spSkin->GetBoneCount(); b++)
        {
            NiNodePtr spBone = new NiNode;
            spBone->SetTranslate(0.01f * b, 0.02f, 0.0f);
            NiMatrix3 kRot;
            kRot.MakeZRotation(0.01f * b);
            spBone->SetRotate(kRot);
            spRoot->AttachChild(spBone);
            kBones.push_back(spBone);
            kPointers.push_back(spBone);
        }
        // World transforms are computed before the skin instance is built and before any Deform
        // call reads them.
        spRoot->Update(0.0f);
        spSkin = new NiSkinInstance(kGrid.spSkin, spRoot, kPointers.data());
    }
};

void BM_Deform(benchmark::State& state)
{
    EnsureEngine();
    DeformSetup k;
    uint32_t n = k.kGrid.spData->GetVertexCount();
    std::vector<NiPoint3> kOut(n);
    for (auto _ : state)
    {
        // Only positions are deformed: the normal input and outputs are null, and the stride is
        // one NiPoint3.
        k.spSkin->Deform(k.kGrid.spData->GetVertices(), nullptr, n, kOut.data(), nullptr, nullptr,
                         nullptr, sizeof(NiPoint3));
        benchmark::DoNotOptimize(kOut.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Deform);

// The same weighted sum of bone transforms over flat arrays.
void BM_DeformPlainLoop(benchmark::State& state)
{
    EnsureEngine();
    DeformSetup k;
    const NiSkinData* pkSkin = k.kGrid.spSkin;
    uint32_t n = k.kGrid.spData->GetVertexCount();
    const NiPoint3* pkSrc = k.kGrid.spData->GetVertices();
    std::vector<float> kOut(3 * (size_t)n);
    struct Entry
    {
        uint32_t v;
        float w;
    };
    // The per-bone vertex and weight lists are gathered once, outside the timed loop, so only the
    // arithmetic is measured.
    std::vector<std::vector<Entry>> kEntries(pkSkin->GetBoneCount());
    std::vector<float> kMatrices(12 * (size_t)pkSkin->GetBoneCount());
    for (uint32_t b = 0; b < pkSkin->GetBoneCount(); b++)
        for (uint16_t i = 0; i < pkSkin->GetBoneData()[b].m_usVerts; i++)
            kEntries[b].push_back({pkSkin->GetBoneData()[b].m_pkBoneVertData[i].m_usVert,
                                   pkSkin->GetBoneData()[b].m_pkBoneVertData[i].m_fWeight});
    for (auto _ : state)
    {
        NiTransform kInv;
        k.spRoot->GetWorldTransform().Invert(kInv);
        for (uint32_t b = 0; b < pkSkin->GetBoneCount(); b++)
        {
            // Each bone's matrix maps skin space to root-parent space through the inverted root
            // world transform; its rotation rows are multiplied by the uniform scale.
            NiTransform kM = pkSkin->GetRootParentToSkin() * kInv *
                             k.kBones[b]->GetWorldTransform() *
                             pkSkin->GetBoneData()[b].m_kSkinToBone;
            float* pf = &kMatrices[12 * (size_t)b];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    pf[r * 3 + c] = kM.m_Rotate.GetEntry(r, c) * kM.m_fScale;
            // The translation is stored after the nine rotation entries, at indices 9 to 11.
            pf[9] = kM.m_Translate.x;
            pf[10] = kM.m_Translate.y;
            pf[11] = kM.m_Translate.z;
        }
        // The output is cleared on every pass because each vertex collects weighted sums from up
        // to four bones.
        std::fill(kOut.begin(), kOut.end(), 0.0f);
        for (uint32_t b = 0; b < kEntries.size(); b++)
        {
            const float* m = &kMatrices[12 * (size_t)b];
            for (const Entry& e : kEntries[b])
            {
                const NiPoint3& p = pkSrc[e.v];
                float* o = &kOut[3 * (size_t)e.v];
                o[0] += e.w * (m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9]);
                o[1] += e.w * (m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10]);
                o[2] += e.w * (m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]);
            }
        }
        benchmark::DoNotOptimize(kOut.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DeformPlainLoop);

void BM_MakePartitions(benchmark::State& state)
{
    EnsureEngine();
    // 50 x 50 cells make 5,000 triangles, 100 x 100 make 20,000.
    geomtest::SkinnedGrid kGrid = geomtest::MakeSkinnedGrid((uint32_t)state.range(0), 60, 4);
    for (auto _ : state)
    {
        // A new partition is made on every pass, so each pass partitions from scratch; bMade is
        // kept so the call is not dropped.
        NiSkinPartitionPtr spPartition = new NiSkinPartition;
        bool bMade = spPartition->MakePartitions(kGrid.spData, kGrid.spSkin, 20, 4, true);
        benchmark::DoNotOptimize(bMade);
    }
    // Throughput is counted in triangles, not vertices.
    state.SetItemsProcessed(state.iterations() * kGrid.spData->GetTriangleCount());
}
BENCHMARK(BM_MakePartitions)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
