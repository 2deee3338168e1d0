// The headless Direct3D 9 device's hot calls: 10,000 state sets and 1,000
// shader-constant uploads per pass, with the call log off and on.  Reports
// nanoseconds per call and heap allocations per pass (counted through the
// global operator new): the device must allocate nothing with the log off.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/CountingNew.h"
#include "bench/D3D9BenchDevice.h"
#include "sdk/d3d9/d3d9.h"

namespace
{

using namespace d3d9;

// State only: the device's own bookkeeping, without a drawing back end.
IDirect3DDevice9* MakeDevice()
{
    return vybench::MakeD3D9Device(test::Mode::StateOnly, 640, 480);
}

constexpr int kStateSets = 10000;
constexpr int kConstantUploads = 1000;

void StateSets(benchmark::State& state)
{
    IDirect3DDevice9* device = MakeDevice();
    test::SetCallLog(device, state.range(0) != 0);
    uint64_t news = 0;
    for (auto _ : state)
    {
        const uint64_t before = BenchAllocations();
        for (int i = 0; i < kStateSets; i += 4)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, DWORD(i & 1));
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            device->SetTextureStageState(DWORD(i & 7), D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetSamplerState(DWORD(i & 15), D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        news += BenchAllocations() - before;
        state.PauseTiming();
        test::ClearCallLog(device);
        state.ResumeTiming();
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()) * kStateSets,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_pass"] = double(news) / double(state.iterations());
    device->Release();
}

void ConstantUploads(benchmark::State& state)
{
    IDirect3DDevice9* device = MakeDevice();
    test::SetCallLog(device, state.range(0) != 0);
    float block[4 * 16] = {};
    for (int i = 0; i < 64; ++i)
        block[i] = float(i);
    uint64_t news = 0;
    for (auto _ : state)
    {
        const uint64_t before = BenchAllocations();
        for (int i = 0; i < kConstantUploads; i += 2)
        {
            // A skinning palette's worth of vertex registers and a few pixel ones.
            device->SetVertexShaderConstantF(UINT(i % 200), block, 16);
            device->SetPixelShaderConstantF(UINT(i % 16), block, 4);
        }
        news += BenchAllocations() - before;
        benchmark::DoNotOptimize(test::State(device).vertexConstF[0][0]);
        state.PauseTiming();
        test::ClearCallLog(device);
        state.ResumeTiming();
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()) * kConstantUploads,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_pass"] = double(news) / double(state.iterations());
    device->Release();
}

} // namespace

BENCHMARK(StateSets)->Arg(0)->Arg(1)->ArgName("log");
BENCHMARK(ConstantUploads)->Arg(0)->Arg(1)->ArgName("log");
BENCHMARK_MAIN();
