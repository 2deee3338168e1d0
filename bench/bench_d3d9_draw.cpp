// The Vulkan back end of the Direct3D 9 stand-in on whatever Vulkan device
// the machine has (the CPU driver in CI): frames of 2,000 draws cycling
// through 6 distinct states (textures, blending, alpha test).  Reports the
// CPU time the translation layer spends per draw (the draw calls and their
// state sets) apart from the driver's own time (the frame's Present, which
// runs the recorded commands and waits for them), and per steady frame the
// pipelines and descriptor sets created and the resource bytes uploaded
// (all three must be 0 for a static scene).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/D3D9BenchDevice.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"

namespace
{

using namespace d3d9;
using Clock = std::chrono::steady_clock;

// The calling thread's CPU time: the layer's own work, apart from what
// other programs on a shared machine take of it.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Vertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

constexpr int kDraws = 2000;
constexpr int kStates = 6;

void Frames(benchmark::State& bench)
{
    IDirect3DDevice9* device = vybench::MakeD3D9Device(test::Mode::Vulkan, 256, 256);
    if (!device || !test::Draws(device))
    {
        if (device)
            device->Release();
        bench.SkipWithError("no Vulkan device");
        return;
    }

    // One small quad per draw, all in one static buffer.
    IDirect3DVertexBuffer9* vb = nullptr;
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    device->CreateVertexBuffer(kDraws * 4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, fvf,
                               D3DPOOL_MANAGED, &vb, nullptr);
    Vertex* v = nullptr;
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    for (int i = 0; i < kDraws; ++i)
    {
        const float x = float(i % 50) * 5, y = float(i / 50) * 6;
        const D3DCOLOR c = 0x80000000u | (uint32_t(i) * 2654435761u & 0xFFFFFF);
        v[i * 4 + 0] = {x, y, 0.5f, 1, c, 0, 0};
        v[i * 4 + 1] = {x + 8, y, 0.5f, 1, c, 1, 0};
        v[i * 4 + 2] = {x, y + 8, 0.5f, 1, c, 0, 1};
        v[i * 4 + 3] = {x + 8, y + 8, 0.5f, 1, c, 1, 1};
    }
    vb->Unlock();
    IDirect3DTexture9* textures[2] = {};
    for (IDirect3DTexture9*& t : textures)
    {
        device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        D3DLOCKED_RECT r;
        t->LockRect(0, &r, nullptr, 0);
        for (int i = 0; i < 16 * 16; ++i)
            static_cast<uint32_t*>(r.pBits)[i] = 0xFF000000u | uint32_t(i * 40503u);
        t->UnlockRect(0);
    }
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    auto frame = [&](double* layerSeconds, double* driverSeconds)
    {
        const double start = ThreadSeconds();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1, 0);
        device->BeginScene();
        for (int i = 0; i < kDraws; ++i)
        {
            const int s = i % kStates;
            device->SetTexture(0, textures[s & 1]);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, s >= 2);
            device->SetRenderState(D3DRS_SRCBLEND, s >= 4 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, s >= 4 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(i * 4), 2);
        }
        device->EndScene();
        *layerSeconds += ThreadSeconds() - start;
        const auto recorded = Clock::now();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        *driverSeconds += std::chrono::duration<double>(Clock::now() - recorded).count();
    };

    double layer = 0, driver = 0;
    frame(&layer, &driver); // the first frame makes the pipelines and uploads
    test::ResetStats();
    layer = driver = 0;
    int64_t frames = 0;
    const long allocations = BenchAllocations();
    for (auto _ : bench)
    {
        frame(&layer, &driver);
        ++frames;
    }
    const test::DrawStats stats = test::Stats();
    bench.counters["allocations_per_frame"] =
        double(BenchAllocations() - allocations) / double(frames);
    bench.counters["layer_us_per_draw"] = layer / double(frames) / kDraws * 1e6;
    bench.counters["driver_ms_per_frame"] = driver / double(frames) * 1e3;
    bench.counters["pipelines_per_frame"] = double(stats.pipelinesCreated) / double(frames);
    bench.counters["sets_per_frame"] = double(stats.descriptorSetsCreated) / double(frames);
    bench.counters["bytes_uploaded_per_frame"] = double(stats.bytesUploaded) / double(frames);
    bench.counters["constant_bytes_per_frame"] = double(stats.constantBytes) / double(frames);
    for (IDirect3DTexture9* t : textures)
        t->Release();
    vb->Release();
    device->Release();
    test::SetMode(test::Mode::Default);
}
BENCHMARK(Frames)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
