// The program's spine: one turn of the main loop when no frame is due (the
// message peek and the frame limiter's test), one frame of the main task
// with an empty scene (the fade and the scene root's capture presented
// through a state-keeping device), one frame of the scene root's cull worker
// over 1,000 leaves, and the program's start-up to its first frame on the
// sample data (a process started per run, state-only drawing, timed to the
// end of its first frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>

#include "app/GameMain.h"
#include "app/GameSceneRoot.h"
#include "app/gamedata/FrameLimiter.h"
#include "app/gamedata/FrameRate.h"
#include "app/gamedata/ScreenFade.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "sdk/win32/win32_window.h"

namespace
{
void EnsureEngine()
{
    static const bool s_bStarted = []
    {
        NiRegisterMainLibrary();
        NiEngineStartup(nullptr);
        return true;
    }();
    (void)s_bStarted;
}

void BM_MainLoopTurnWithNoFrameDue(benchmark::State& state)
{
    SetFrameRate(30);
    FrameLimiter* pkLimiter = FrameLimiter::Create();
    pkLimiter->Reset();
    for (auto _ : state)
    {
        win32::MSG kMessage;
        benchmark::DoNotOptimize(win32::PeekMessageW(&kMessage, nullptr, 0, 0, win32::PM_REMOVE));
        benchmark::DoNotOptimize(pkLimiter->IsFrameDue());
        // Keep the schedule ahead of the clock: every test finds no frame.
        pkLimiter->Reset();
    }
    FrameLimiter::Destroy();
}
BENCHMARK(BM_MainLoopTurnWithNoFrameDue);

// The main task with no part and no manager but the fade: the scene root's
// capture target cleared, the fade drawn, the capture presented in the
// window, the frame ended and shown. The device keeps state only: what
// drawing costs through Vulkan is the stand-in's own benchmark.
void BM_MainTaskFrameEmptyScene(benchmark::State& state)
{
    EnsureEngine();
    SetFrameRate(30);
    d3d9::test::SetMode(d3d9::test::Mode::StateOnly);
    NiDX9Renderer::CreationParameters kParams;
    kParams.m_uiWidth = uint32_t(state.range(0));
    kParams.m_uiHeight = uint32_t(state.range(1));
    kParams.m_uiFlags = NiDX9Renderer::USE_STENCIL;
    NiPointer<NiDX9Renderer> spRenderer = NiDX9Renderer::Create(kParams);
    if (!spRenderer)
    {
        state.SkipWithError("no renderer");
        return;
    }
    CGameSceneRoot* pkScene = CGameSceneRoot::Create();
    pkScene->Init();
    pkScene->CreateCaptureTargets(true);

    GameTaskGroups kFadeOnly;
    kFadeOnly.ForBit(TASK_FADE) = GetGameTaskGroups().ForBit(TASK_FADE);
    {
        NiPointer<CGameMain> spMain = new CGameMain(&kFadeOnly);
        spMain->Init();
        spMain->Update(); // the loading phase ends: no part to enter
        CScreenFade::GetInstance()->Start(1, 1.0f);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(spMain->Update());
            CScreenFade::GetInstance()->Step();
            benchmark::DoNotOptimize(spMain->Draw());
        }
    }
    CGameSceneRoot::Destroy();
    spRenderer = nullptr;
}
BENCHMARK(BM_MainTaskFrameEmptyScene)
    ->Args({1280, 720})
    ->Args({320, 180})
    ->Unit(benchmark::kMicrosecond);

class BenchSceneLeaf : public NiGeometry
{
public:
    void UpdateWorldBound() override
    {
        m_kWorldBound.Update(NiBound(NiPoint3(0, 0, 0), 1.0f), m_kWorld);
    }
};

void BM_SceneRootCullThousandLeaves(benchmark::State& state)
{
    EnsureEngine();
    CGameSceneRoot kRoot;
    kRoot.Init();
    NiNode* pkWorld = kRoot.GetWorldNode();
    for (int g = 0; g < 10; ++g)
    {
        NiNode* pkGroup = new NiNode;
        pkGroup->SetTranslate(float(g * 20), 0.0f, 0.0f);
        pkWorld->AttachChild(pkGroup);
        for (int i = 0; i < 100; ++i)
        {
            auto* pkLeaf = new BenchSceneLeaf;
            pkLeaf->SetTranslate(float(i % 10), float(i / 10 - 5), float(i % 7 - 3));
            pkGroup->AttachChild(pkLeaf);
        }
    }
    pkWorld->Update(0.0f);
    NiCameraPtr spCamera = new NiCamera;
    spCamera->SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 400.0f));
    spCamera->SetTranslate(-150.0f, 0.0f, 0.0f);
    spCamera->Update(0.0f);
    kRoot.SetCullCamera(spCamera);
    for (auto _ : state)
    {
        // The frame's use: release the worker, then wait for its pass.
        kRoot.StartCull();
        kRoot.WaitForCull();
        benchmark::DoNotOptimize(kRoot.GetVisibleArray().GetCount());
    }
    state.counters["visible"] = double(kRoot.GetVisibleArray().GetCount());
    kRoot.SetCullCamera(nullptr);
}
BENCHMARK(BM_SceneRootCullThousandLeaves)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path kWork = fs::temp_directory_path() / "veylith-bench-startup";
    fs::remove_all(kWork);
    fs::copy(VY_SAMPLEDATA, kWork, fs::copy_options::recursive);
    const std::string kCommand = "cd '" + kWork.string() +
                                 "' && VY_D3D9_MODE=state VY_QUIT_AFTER_FRAMES=1 '" VY_PROGRAM
                                 "' 2>&1";
    double dChildCpu = 0.0;
    auto ChildCpuSeconds = []
    {
        rusage kUsage{};
        getrusage(RUSAGE_CHILDREN, &kUsage);
        return double(kUsage.ru_utime.tv_sec + kUsage.ru_stime.tv_sec) +
               double(kUsage.ru_utime.tv_usec + kUsage.ru_stime.tv_usec) * 1e-6;
    };
    const double dCpuBefore = ChildCpuSeconds();
    for (auto _ : state)
    {
        // Timed up to the line the main loop writes once the first frame has
        // been shown (the quit it posts ends the loop); the shut-down after
        // it is not part of the figure.
        const auto kStart = std::chrono::steady_clock::now();
        FILE* pkOutput = popen(kCommand.c_str(), "r");
        if (!pkOutput)
        {
            state.SkipWithError("the program could not be started");
            break;
        }
        auto kEnd = kStart;
        bool bSeen = false;
        char acLine[512];
        while (std::fgets(acLine, sizeof(acLine), pkOutput))
            if (!bSeen && std::strstr(acLine, "veylith: main loop ended"))
            {
                kEnd = std::chrono::steady_clock::now();
                bSeen = true;
            }
        const int iStatus = pclose(pkOutput);
        if (iStatus != 0 || !bSeen)
        {
            state.SkipWithError("the program did not run its first frame and exit cleanly");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(kEnd - kStart).count());
    }
    // The processor time of a whole run (start-up, one frame, shut-down):
    // the wall time above also holds waiting for a busy machine.
    dChildCpu = ChildCpuSeconds() - dCpuBefore;
    if (state.iterations() > 0)
        state.counters["run_cpu_ms"] = dChildCpu * 1000.0 / double(state.iterations());
    fs::remove_all(kWork);
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
