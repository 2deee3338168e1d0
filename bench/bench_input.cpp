// One frame of input: the platform devices (keyboard, mouse, four pads) and
// the input layer.  Counts the allocations a frame makes (there should be
// none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Src/InputSystem.h"
#include "Src/VeylithLite/vyController.h"
#include "Src/VeylithLite/vyControllerMapping.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "bench/CountingNew.h"
#include "sdk/win32/win32_window.h"
#include "sdk/xinput/xinput.h"

namespace
{

void BM_InputFrame(benchmark::State& state)
{
    // Counts every malloc and realloc through the platform allocator in the same counter as
    // operator new; frees are not counted.
    static const vySystemAllocator counting = {[](size_t size) -> void*
                                               {
                                                   ++g_benchAllocations;
                                                   return std::malloc(size);
                                               },
                                               [](void* block, size_t size) -> void*
                                               {
                                                   ++g_benchAllocations;
                                                   return std::realloc(block, size);
                                               },
                                               [](void* block) { std::free(block); }};
    vyPlatformSystem& system = vyGetPlatform();
    // Static because system.window keeps its address after this function returns.
    static vyWindowRecord window;
    window.window = win32::CreateWindowExA(0, "Morvane3", "Morvane 3", win32::WS_VISIBLE, 0, 0,
                                           1280, 720, nullptr, nullptr, nullptr, nullptr);
    system.window = &window;
    system.systemSettings = new vyConfigSys;
    win32::SetForegroundWindow(window.window);
    win32::SetCursorPos(100, 100);
    // Connects all four pad slots so UpdateControllers has four pads to poll.
    for (xinput::DWORD user = 0; user < 4; ++user)
        xinput::test::Connect(user, true);
    InitControllers();
    LoadControllerMappings();
    NiDI8InputSystem::DI8CreateParams params;
    params.instance = reinterpret_cast<win32::HINSTANCE>(0x400000);
    params.window = window.window;
    InputSystem layer;
    layer.Init(&params, 80);
    // One untimed update, so first-frame work is not counted.
    UpdateControllers();
    layer.Update();

    // Installed only for the timed loop and removed before the counters are computed, so setup
    // allocations never reach made.
    vySetSystemAllocator(&counting);
    const long before = BenchAllocations();
    for (auto _ : state)
    {
        UpdateControllers();
        layer.Update();
        benchmark::DoNotOptimize(layer.buttons);
    }
    const long made = BenchAllocations() - before;
    vySetSystemAllocator(nullptr);
    // Divides by 1 when there were no iterations.
    state.counters["allocations_per_frame"] =
        double(made) / double(state.iterations() ? state.iterations() : 1);
    state.counters["controllers"] = double(vyGetControllers().controllers.Count());
}
BENCHMARK(BM_InputFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
