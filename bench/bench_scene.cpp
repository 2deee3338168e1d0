// World-transform update and culling of a 10,000-leaf scene, each against a
// flat array loop doing the same arithmetic. Allocations per pass are
// counted through the global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/CountingNew.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiEngineStartup.h"

namespace
{

// The scene is 100 groups of 100 leaves, so 10,000 leaves; with the root and the group nodes the
// tree holds 100 × (100 + 1) + 1 = 10,101 objects, the count the update benchmarks report.
constexpr int kGroups = 100;
constexpr int kLeavesPerGroup = 100;

void EnsureEngine()
{
    // A function-local static is initialised only once, so the engine is registered and started on
    // the first call and every later benchmark's call returns at once.
    static bool started = []
    {
        NiRegisterMainLibrary();
        NiEngineStartup(nullptr);
        return true;
    }();
    (void)started;
}

// A geometry leaf whose world bound is recomputed on every update from its fixed model bound and
// its world transform. The model bound is kept public so FlattenInto can copy it.
class BenchLeaf : public NiGeometry
{
public:
    explicit BenchLeaf(const NiBound& kModel) : m_kModelBound(kModel) {}
    void UpdateWorldBound() override { m_kWorldBound.Update(m_kModelBound, m_kWorld); }
    NiBound m_kModelBound;
};

// Gives spread-out but repeatable coordinates in [-100, 100) for non-negative inputs. For example,
// Coord(2, 1) = fmod(74 + 11, 200) - 100 = -15.
float Coord(int i, int iSalt)
{
    return std::fmod((float)(i * 37 + iSalt * 11), 200.0f) - 100.0f;
}

NiNodePtr BuildScene()
{
    NiNodePtr spRoot = new NiNode;
    for (int g = 0; g < kGroups; g++)
    {
        NiNode* pkGroup = new NiNode;
        // Y is scaled by 0.1, so groups lie within ±10 vertically while X and Z spread over ±100.
        pkGroup->SetTranslate(Coord(g, 1), Coord(g, 2) * 0.1f, Coord(g, 3));
        NiMatrix3 kRot;
        kRot.MakeYRotation(0.01f * g);
        pkGroup->SetRotate(kRot);
        spRoot->AttachChild(pkGroup);
        for (int i = 0; i < kLeavesPerGroup; i++)
        {
            // Radii run from 0.5 for leaf 0 to 1.49 for leaf 99.
            BenchLeaf* pkLeaf = new BenchLeaf(NiBound(NiPoint3(0, 0, 0), 0.5f + 0.01f * i));
            // The 0.1 scale keeps each leaf within ±10 of its group's origin.
            pkLeaf->SetTranslate(Coord(i, 4) * 0.1f, Coord(i, 5) * 0.1f, Coord(i, 6) * 0.1f);
            pkGroup->AttachChild(pkLeaf);
        }
    }
    // One update before returning fills every world transform and bound, so FlattenInto copies
    // settled world data and the benchmarks start from a finished tree.
    spRoot->Update(0.0f);
    return spRoot;
}

NiCameraPtr BuildCamera()
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 400.0f));
    spCamera->SetTranslate(-150.0f, 0.0f, 0.0f);
    // Updating the camera sets its world transform before culling planes are taken from it.
    spCamera->Update(0.0f);
    return spCamera;
}

// The same data laid out flat: parents before children.
struct FlatItem
{
    // Index of the parent within the same vector, or -1 for the root. Parents always sit at lower
    // indices than their children.
    int iParent;
    NiTransform kLocal;
    NiTransform kWorld;
    NiBound kModel;
    NiBound kWorldBound;
    // Chooses whether the update recomputes the bound from kModel or clears it for merging.
    bool bLeaf;
};

void FlattenInto(NiAVObject* pkObject, int iParent, std::vector<FlatItem>& kOut)
{
    FlatItem k;
    k.iParent = iParent;
    k.kLocal = pkObject->GetLocalTransform();
    k.kWorld = pkObject->GetWorldTransform();
    k.kWorldBound = pkObject->GetWorldBound();
    // The dynamic cast returns null for nodes. The static cast to BenchLeaf matches what
    // BuildScene builds, since BuildScene creates no other geometry.
    BenchLeaf* pkLeaf = static_cast<BenchLeaf*>(NiDynamicCast(NiGeometry, pkObject));
    k.bLeaf = pkLeaf != nullptr;
    if (pkLeaf)
        k.kModel = pkLeaf->m_kModelBound;
    // The index is taken before the push, so children record this item's position. This pre-order
    // recursion puts every parent ahead of its children, which the flat update loops depend on.
    int iSelf = (int)kOut.size();
    kOut.push_back(k);
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
    {
        // Empty child slots are skipped.
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
            if (NiAVObject* pkChild = pkNode->GetAt(i))
                FlattenInto(pkChild, iSelf, kOut);
    }
}

void BM_SceneUpdate(benchmark::State& state)
{
    EnsureEngine();
    NiNodePtr spRoot = BuildScene();
    // The counter is read after the scene is built, so building does not count toward the per-pass
    // allocations.
    uint64_t uiNewsBefore = BenchAllocations();
    for (auto _ : state)
    {
        spRoot->Update(0.0f, false);
        benchmark::DoNotOptimize(spRoot->GetWorldBound());
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(double(BenchAllocations() - uiNewsBefore) / double(state.iterations()));
    // Each pass touches 100 × (100 + 1) + 1 = 10,101 objects.
    state.SetItemsProcessed(state.iterations() * (kGroups * (kLeavesPerGroup + 1) + 1));
}
BENCHMARK(BM_SceneUpdate);

void BM_FlatUpdate(benchmark::State& state)
{
    EnsureEngine();
    NiNodePtr spRoot = BuildScene();
    std::vector<FlatItem> kItems;
    // The root gets -1 as its parent index.
    FlattenInto(spRoot, -1, kItems);
    for (auto _ : state)
    {
        // World transforms down, leaf bounds, then merges up (children come
        // after their parents, so walk backwards for the merges).
        for (FlatItem& k : kItems)
        {
            if (k.iParent < 0)
            {
                k.kWorld = k.kLocal;
            }
            else
            {
                const NiTransform& p = kItems[k.iParent].kWorld;
                // This composes the parent's world transform with the child's local one: the
                // scales multiply, the rotations multiply, and the local translation is rotated
                // and scaled by the parent before the parent's translation is added.
                k.kWorld.m_fScale = p.m_fScale * k.kLocal.m_fScale;
                k.kWorld.m_Rotate = p.m_Rotate * k.kLocal.m_Rotate;
                k.kWorld.m_Translate =
                    p.m_Translate + p.m_fScale * (p.m_Rotate * k.kLocal.m_Translate);
            }
            // A zero radius marks a node's bound as empty until a child contributes to it.
            if (k.bLeaf)
                k.kWorldBound.Update(k.kModel, k.kWorld);
            else
                k.kWorldBound.SetRadius(0.0f);
        }
        // i runs from size - 1 down to 1, skipping the root, which has no parent. Because children
        // follow their parents, all of item i's own children have already been merged into it
        // before i is merged upward.
        for (size_t i = kItems.size(); i-- > 1;)
        {
            FlatItem& k = kItems[i];
            NiBound& kParent = kItems[k.iParent].kWorldBound;
            // Empty bounds contribute nothing.
            if (k.kWorldBound.GetRadius() == 0.0f)
                continue;
            // The first non-empty child is copied instead of merged, so the parent's cleared bound
            // takes no part.
            if (kParent.GetRadius() == 0.0f)
                kParent = k.kWorldBound;
            else
                kParent.Merge(&k.kWorldBound);
        }
        benchmark::DoNotOptimize(kItems[0].kWorldBound);
    }
    // Counts the same 10,101 objects as BM_SceneUpdate.
    state.SetItemsProcessed(state.iterations() * kItems.size());
}
BENCHMARK(BM_FlatUpdate);

void BM_SceneCull(benchmark::State& state)
{
    EnsureEngine();
    NiNodePtr spRoot = BuildScene();
    NiCameraPtr spCamera = BuildCamera();
    NiVisibleArray kVisible(16384, 1024);
    NiCullingProcess kCuller(&kVisible);
    uint64_t uiNewsBefore = BenchAllocations();
    for (auto _ : state)
    {
        // Clearing the array each pass makes the count reflect a single cull.
        kVisible.RemoveAll();
        kCuller.Process(spCamera, spRoot, nullptr);
        benchmark::DoNotOptimize(kVisible.GetCount());
    }
    state.counters["visible"] = kVisible.GetCount();
    state.counters["allocs/pass"] =
        benchmark::Counter(double(BenchAllocations() - uiNewsBefore) / double(state.iterations()));
    // Only the 10,000 leaves are counted.
    state.SetItemsProcessed(state.iterations() * kGroups * kLeavesPerGroup);
}
BENCHMARK(BM_SceneCull);

void BM_FlatCull(benchmark::State& state)
{
    EnsureEngine();
    NiNodePtr spRoot = BuildScene();
    NiCameraPtr spCamera = BuildCamera();
    std::vector<FlatItem> kItems;
    FlattenInto(spRoot, -1, kItems);
    std::vector<NiBound> kLeaves;
    // The leaf world bounds are copied once from the settled tree. The flat cull tests only leaves
    // and skips the hierarchy.
    for (const FlatItem& k : kItems)
        if (k.bLeaf)
            kLeaves.push_back(k.kWorldBound);
    NiCullingPlanes kPlanes;
    kPlanes.SetFromCamera(*spCamera);
    std::vector<const NiBound*> kVisible;
    // Reserving room for every leaf means push_back never reallocates inside the timed loop.
    kVisible.reserve(kLeaves.size());
    for (auto _ : state)
    {
        kVisible.clear();
        for (const NiBound& kBound : kLeaves)
        {
            bool bIn = true;
            // A leaf is kept unless it lies wholly on the negative side of some plane. The loop
            // stops at the first plane that rejects it.
            for (uint32_t p = 0; p < NiCullingPlanes::MAX_PLANES && bIn; p++)
                bIn = kBound.WhichSide(kPlanes.GetPlane(p)) != NiBound::NEGATIVE_SIDE;
            if (bIn)
                kVisible.push_back(&kBound);
        }
        benchmark::DoNotOptimize(kVisible.size());
    }
    state.counters["visible"] = kVisible.size();
    state.SetItemsProcessed(state.iterations() * kLeaves.size());
}
BENCHMARK(BM_FlatCull);

} // namespace

BENCHMARK_MAIN();
