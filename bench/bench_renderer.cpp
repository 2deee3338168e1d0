// One frame of 5,000 visible objects in 200 nodes through the renderer:
// begin the frame, bind the back buffer, cull the scene, accumulate (a fifth
// of the objects are alpha-blended and sorted) and submit each object to the
// Direct3D stand-in (keeping state, drawing nothing), end and present. The stand-in's own calls for the same
// frame are timed apart, so that the difference is the renderer's overhead.
// Allocations per frame count the global operator new and the engine
// allocator; both must be 0 once the frame has run once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "bench/CountingEngineAllocator.h"
#include "bench/CountingNew.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiDrawScene.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"

namespace
{

using namespace d3d9;

constexpr int kNodes = 200;
constexpr int kPerNode = 25;
constexpr int kObjects = kNodes * kPerNode;

long Allocations()
{
    return BenchAllocations() + EngineAllocator().m_uiAllocations.load();
}

// Submission as the drawing code would make it at the least: the world
// transform, then one draw from the bound vertex buffer.
class SubmittingRenderer : public NiDX9Renderer
{
public:
    void Do_BatchRenderShape(NiTriShape* pkShape) override
    {
        if (IsDeviceLost() || !m_bSubmit)
            return;
        const NiTransform& kWorld = pkShape->GetWorldTransform();
        SetD3DMatrix(m_kWorld, kWorld.m_Rotate, kWorld.m_Translate, kWorld.m_fScale);
        m_pkD3DDevice->SetTransform(D3DTS_WORLDMATRIX(0), &m_kWorld);
        m_pkD3DDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    }
    D3DMATRIX m_kWorld;
    // Off: the objects reach the renderer but nothing goes to the device.
    bool m_bSubmit = true;
};

struct Frame
{
    NiPointer<SubmittingRenderer> spRenderer;
    NiPointer<NiNode> spScene;
    NiPointer<NiCamera> spCamera;
    NiVisibleArray kVisible{kObjects, 1024};
    NiCullingProcess kCuller{&kVisible};
    IDirect3DVertexBuffer9* pkBuffer = nullptr;

    Frame()
    {
        EngineAllocator();
        // The renderer's own cost is measured against the stand-in keeping
        // state; what drawing through Vulkan costs is the stand-in's
        // benchmark's business.
        d3d9::test::SetMode(d3d9::test::Mode::StateOnly);
        NiDX9Renderer::CreationParameters kParams;
        // A small back buffer: the stand-in clears its surfaces byte by byte,
        // which at full size would outweigh the 5,000 objects measured here.
        kParams.m_uiWidth = 64;
        kParams.m_uiHeight = 48;
        kParams.m_uiFlags = NiDX9Renderer::USE_STENCIL;
        spRenderer = static_cast<SubmittingRenderer*>(
            NiDX9Renderer::Create(kParams, new SubmittingRenderer));
        spRenderer->SetSorter(new NiAlphaAccumulator);
        IDirect3DDevice9* pkDevice = spRenderer->GetD3DDevice();
        pkDevice->CreateVertexBuffer(36, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &pkBuffer,
                                     nullptr);
        pkDevice->SetStreamSource(0, pkBuffer, 0, 12);
        pkDevice->SetFVF(D3DFVF_XYZ);

        NiPoint3* pkPoints = new NiPoint3[3]{{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        unsigned short* pusIndices = NiAllocArray<unsigned short>(3);
        for (unsigned short i = 0; i < 3; i++)
            pusIndices[i] = i;
        NiTriShapeData* pkData =
            new NiTriShapeData(3, pkPoints, nullptr, nullptr, nullptr, 0, 0, 1, pusIndices);
        NiPropertyStatePtr spBlended = new NiPropertyState;
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetAlphaBlending(true);
        spBlended->SetProperty(pkAlpha);
        NiPropertyStatePtr spOpaque = new NiPropertyState;

        // 200 nodes of 25 objects in a block in front of the camera, every
        // object inside the frustum.
        spScene = new NiNode;
        for (int n = 0; n < kNodes; n++)
        {
            NiNode* pkNode = new NiNode;
            pkNode->SetTranslate(
                NiPoint3(50.0f + float(n % 20) * 4.0f, float(n / 20) * 2.0f - 10.0f, 0.0f));
            spScene->AttachChild(pkNode);
            for (int i = 0; i < kPerNode; i++)
            {
                NiTriShape* pkShape = new NiTriShape(pkData);
                pkShape->SetTranslate(NiPoint3(float(i % 5) * 0.5f, 0.0f, float(i / 5) * 0.5f));
                pkShape->SetPropertyState(((n * kPerNode + i) % 5 == 0) ? spBlended : spOpaque);
                pkNode->AttachChild(pkShape);
            }
        }
        spScene->Update(0.0f);
        spCamera = new NiCamera;
        spCamera->SetViewFrustumUnchecked(NiFrustum(-0.8f, 0.8f, 0.6f, -0.6f, 1.0f, 1000.0f));
        spCamera->Update(0.0f);
    }
    ~Frame()
    {
        spRenderer->GetD3DDevice()->SetStreamSource(0, nullptr, 0, 0);
        pkBuffer->Release();
    }

    uint32_t Run()
    {
        spRenderer->BeginFrame();
        spRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL);
        const uint32_t uiDrawn = DrawScene(spCamera, spScene, kCuller, &kVisible);
        spRenderer->FinishUsingRenderTargetGroup();
        spRenderer->EndFrame();
        spRenderer->DisplayFrame();
        return uiDrawn;
    }
};

// Time per object of the frame.
void CountPerObject(benchmark::State& state)
{
    state.counters["ns_per_object"] =
        benchmark::Counter(double(kObjects) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RendererFrame(benchmark::State& state)
{
    Frame kFrame;
    if (kFrame.Run() != kObjects)
    {
        state.SkipWithError("not every object was visible");
        return;
    }
    // Counted around the frames alone: the benchmark library's own
    // bookkeeping allocates now and then.
    long uiAllocations = 0;
    for (auto _ : state)
    {
        const long uiBefore = Allocations();
        benchmark::DoNotOptimize(kFrame.Run());
        uiAllocations += Allocations() - uiBefore;
    }
    CountPerObject(state);
    state.counters["allocs_per_frame"] = double(uiAllocations) / double(state.iterations());
}
BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMicrosecond);

// The split of the renderer's part: the same frame with nothing sent to the
// device per object (frame, cull, accumulate and sort, the batch calls) ...
void BM_RendererFrameWithoutSubmission(benchmark::State& state)
{
    Frame kFrame;
    kFrame.spRenderer->m_bSubmit = false;
    kFrame.Run();
    for (auto _ : state)
        benchmark::DoNotOptimize(kFrame.Run());
    CountPerObject(state);
}
BENCHMARK(BM_RendererFrameWithoutSubmission)->Unit(benchmark::kMicrosecond);

// ... and the cull alone (camera set-up and the culling pass).
void BM_CullOfAFrame(benchmark::State& state)
{
    Frame kFrame;
    kFrame.Run();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CullScene(kFrame.spCamera, kFrame.spScene, kFrame.kCuller, kFrame.kVisible));
    CountPerObject(state);
}
BENCHMARK(BM_CullOfAFrame)->Unit(benchmark::kMicrosecond);

// The stand-in's own part of the frame: the same device calls, with the
// matrices already made.
void BM_StandInCallsOfAFrame(benchmark::State& state)
{
    Frame kFrame;
    IDirect3DDevice9* pkDevice = kFrame.spRenderer->GetD3DDevice();
    std::vector<D3DMATRIX> kWorlds(kObjects);
    for (int i = 0; i < kObjects; i++)
        NiDX9Renderer::SetD3DMatrix(kWorlds[i], NiMatrix3::IDENTITY, NiPoint3(float(i), 0, 0),
                                    1.0f);
    D3DRECT kRect{0, 0, 64, 48};
    for (auto _ : state)
    {
        pkDevice->TestCooperativeLevel();
        pkDevice->BeginScene();
        pkDevice->Clear(1, &kRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                        0xFF808080, 1.0f, 0);
        for (const D3DMATRIX& kWorld : kWorlds)
        {
            pkDevice->SetTransform(D3DTS_WORLDMATRIX(0), &kWorld);
            pkDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        }
        pkDevice->EndScene();
        pkDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    CountPerObject(state);
}
BENCHMARK(BM_StandInCallsOfAFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
