// The forest's cull every frame: the main engine (visibility states, fading
// tests, levels of detail, near billboards) for a moving camera, the main
// engine with the camera at rest (only fading trees step on), and the
// shadow engine; each followed by handing out the instances to draw, base
// tree by base tree. Forests of 5,000 and 20,000 trees over a square
// kilometre, two base trees, the map's level-of-detail distances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "sdk/speedtree/speed_wind.h"
#include "tests/support/TreeFixtures.h"
#include "world/trees/SpeedTreeCullEngine.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeWrapper.h"

namespace
{

// A test forest: two base trees loaded from one small tree file, iCount instances on a square
// grid, and a main and a shadow cull engine built over the same instance array, so both engines
// see identical placements.
struct BenchForest
{
    // The bytes of the single tree file that both base trees load.
    std::vector<uint8_t> m_kFile;
    std::vector<std::unique_ptr<CSpeedTreeWrapper>> m_kTrees;
    std::vector<SpeedTreeInstance> m_kInstances;
    CSpeedTreeCullEngine m_kMain;
    CSpeedTreeCullEngine m_kShadow;
    // The node handed to the main engine as its billboard root.
    NiNodePtr m_spBillboards = new NiNode;
    NiCamera m_kCamera;
    // Reused by every Collect, which clears it first, so it holds only the latest cull's result.
    std::vector<SpeedTreeInstance*> m_kDrawList;

    explicit BenchForest(int iCount)
    {
        // A function-local static runs its initializer once per process, so several forests, one
        // per benchmark run, start the scene graph and geometry only once.
        static bool s_bStarted = []
        {
            NiSceneGraphStartup();
            NiGeometryStartup();
            return true;
        }();
        (void)s_bStarted;
        m_kFile = speedtree::WriteTreeFile(vytest::SmallTree());
        CSpeedWind kWind;
        for (int t = 0; t < 2; t++)
        {
            auto* pkTree = new CSpeedTreeWrapper;
            m_kTrees.emplace_back(pkTree);
            pkTree->SetModelName(t ? "birch.spt" : "oak.spt");
            pkTree->Load(m_kFile.data(), uint32_t(m_kFile.size()));
            pkTree->ComputeTree();
            pkTree->SetTreeIndex(t);
            pkTree->SetupBranches(kWind);
            pkTree->SetupFronds(kWind);
            pkTree->SetupLeafCards(kWind);
            pkTree->SetupLeafMeshes(kWind);
            pkTree->SetupShadowGeometry(kWind);
            pkTree->SetupBillboards(0);
        }
        m_kInstances.assign(size_t(iCount), SpeedTreeInstance());
        // The grid side is the rounded-up square root. For 5000 that is 71, with a step of about
        // 14.08 over the 1000-unit square; for 20000 it is 142, with a step of about 7.04. The
        // last row is only partly filled.
        int iSide = int(std::ceil(std::sqrt(double(iCount))));
        float fStep = 1000.0f / float(iSide);
        for (int i = 0; i < iCount; i++)
        {
            SpeedTreeStfInstance kLine;
            kLine.m_fX = -500.0f + fStep * float(i % iSide);
            kLine.m_fZ = -500.0f + fStep * float(i / iSide);
            // Rotations run from 0 to 6.2 radians in steps of 0.1, just under one full turn.
            kLine.m_fRotationY = 0.1f * float(i % 63);
            // Even indices use the first base tree and odd indices the second.
            m_kInstances[size_t(i)].Place(m_kTrees[size_t(i % 2)].get(), kLine);
        }
        // Both engines take the same array and count; only the last argument differs, true for the
        // shadow engine.
        m_kMain.Init(m_kInstances.data(), iCount, 2, 10, 10, false);
        m_kShadow.Init(m_kInstances.data(), iCount, 2, 10, 10, true);
        for (SpeedTreeInstance& k : m_kInstances)
            k.CreateGeometry(nullptr);
        for (CSpeedTreeCullEngine* e : {&m_kMain, &m_kShadow})
            e->SetProjection(1.7777778f, 45.0f, 0.1f, 1000.0f);
        m_kMain.SetLodDistances(200.0f, 400.0f, 0.005f);
        m_kMain.SetBillboardRoot(m_spBillboards);
        m_kMain.SetFadeCamera(&m_kCamera);
        // 0.4142 is tan 22.5 degrees, a 45-degree horizontal field; 0.2330 is 0.4142 divided by
        // the 16:9 aspect.
        m_kCamera.SetViewFrustum(
            NiFrustum(-0.4142f, 0.4142f, 0.2330f, -0.2330f, 0.1f, 1000.0f, false));
        // Places the camera and gives the main engine its first view before any cull.
        Aim(0.0f);
        m_kMain.GetPlayerMarker() = {0.0f, 0.0f, 0.0f, 1.8f, 0.3f};
    }

    // The camera behind and above the player, turned by an angle.
    void Aim(float fAngle)
    {
        // The horizontal heading (sin a, cos a) tilted down by 0.3, then normalised; at angle 0
        // this gives about (0, -0.287, 0.958).
        NiPoint3 kDirection(std::sin(fAngle), -0.3f, std::cos(fAngle));
        kDirection = kDirection / kDirection.Length();
        NiPoint3 kRight(std::cos(fAngle), 0.0f, -std::sin(fAngle));
        NiPoint3 kUp = kRight.Cross(kDirection);
        NiMatrix3 kRotation;
        // The camera's rotation columns are its view direction, up and right, so up is computed as
        // right cross direction.
        kRotation.SetColumns(kDirection, kUp, kRight);
        m_kCamera.SetRotate(kRotation);
        // Eight units back along the view from (0, 6, 0); at angle 0 the camera sits at about (0,
        // 8.30, -7.66).
        m_kCamera.SetTranslate(NiPoint3(0.0f, 6.0f, 0.0f) - kDirection * 8.0f);
        // The world location and vectors read below come from this update, so it must come first.
        m_kCamera.Update(0.0f);
        m_kMain.SetCamera(m_kCamera.GetWorldLocation(), m_kCamera.GetWorldUpVector(),
                          m_kCamera.GetWorldRightVector(), -m_kCamera.GetWorldDirection(),
                          m_kCamera.GetWorldToCameraMatrix());
    }

    // Fills the draw list grouped by base tree, 0 then 1, using the engine's iterator, and sorts
    // each group by level of detail in place. Returns the total handed out.
    size_t Collect(CSpeedTreeCullEngine& e)
    {
        m_kDrawList.clear();
        for (int32_t t = 0; t < 2; t++)
        {
            size_t uiFirst = m_kDrawList.size();
            for (SpeedTreeInstance* p = e.BeginTree(t); p; p = e.NextInstance())
                m_kDrawList.push_back(p);
            // The group is copied out, sorted and written back over the same range, so the other
            // group's entries stay untouched.
            std::vector<SpeedTreeInstance*> kTree(m_kDrawList.begin() + long(uiFirst),
                                                  m_kDrawList.end());
            SortByLod(kTree);
            std::copy(kTree.begin(), kTree.end(), m_kDrawList.begin() + long(uiFirst));
        }
        return m_kDrawList.size();
    }
};

// Each iteration turns the camera, runs a full main cull and collects. The drawn counter reports
// the last iteration's count.
void BM_CullMovingCamera(benchmark::State& kState)
{
    BenchForest kForest(int(kState.range(0)));
    float fAngle = 0.0f;
    size_t uiDrawn = 0;
    for (auto _ : kState)
    {
        // At 0.01 radian per iteration, a full turn takes about 629 iterations.
        fAngle += 0.01f;
        kForest.Aim(fAngle);
        kForest.m_kMain.Cull(false, false);
        uiDrawn = kForest.Collect(kForest.m_kMain);
    }
    kState.counters["drawn"] = double(uiDrawn);
}

// One full cull sets the states. After that, each iteration only steps the fading trees and
// collects.
void BM_CullStaticCamera(benchmark::State& kState)
{
    BenchForest kForest(int(kState.range(0)));
    kForest.m_kMain.Cull(false, false);
    kForest.Collect(kForest.m_kMain);
    // A copy, because every Collect clears the member list; the same first list is passed to every
    // refresh.
    std::vector<SpeedTreeInstance*> kLast = kForest.m_kDrawList;
    size_t uiDrawn = 0;
    for (auto _ : kState)
    {
        kForest.m_kMain.RefreshFading(kLast);
        uiDrawn = kForest.Collect(kForest.m_kMain);
    }
    kState.counters["drawn"] = double(uiDrawn);
}

void BM_CullShadow(benchmark::State& kState)
{
    BenchForest kForest(int(kState.range(0)));
    NiCamera kSun;
    kSun.SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 600.0f, false));
    NiMatrix3 kRotation;
    kRotation.SetColumns(NiPoint3(0.0f, -0.8f, 0.6f), NiPoint3(0.0f, 0.6f, 0.8f),
                         NiPoint3(1, 0, 0));
    kSun.SetRotate(kRotation);
    kSun.SetTranslate(0.0f, 200.0f, -150.0f);
    kSun.Update(0.0f);
    size_t uiDrawn = 0;
    float fShift = 0.0f;
    for (auto _ : kState)
    {
        fShift += 0.01f;
        kSun.SetTranslate(fShift, 200.0f, -150.0f);
        kSun.Update(0.0f);
        // Read after Update, so the frustum follows this iteration's position.
        kForest.m_kShadow.SetFrustumFromCamera(kSun);
        kForest.m_kShadow.Cull(true, true);
        uiDrawn = kForest.Collect(kForest.m_kShadow);
    }
    kState.counters["drawn"] = double(uiDrawn);
}

} // namespace

// range(0) is the forest size; each benchmark runs with 5000 and 20000 trees.
BENCHMARK(BM_CullMovingCamera)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullStaticCamera)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullShadow)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
