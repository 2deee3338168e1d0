// A shader-cache hit of the Direct3D 9 shader factory (the lookup a material
// makes for every geometry it sets up), under the factory's lock.
#include <benchmark/benchmark.h>

#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderSystem.h"

namespace
{

void RetrieveShaderHit(benchmark::State& state)
{
    // The IDirect3D9 object is released once the device exists; the device itself is released
    // last, after the renderer is deleted.
    d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS p;
    p.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
    p.SwapEffect = d3d9::D3DSWAPEFFECT_DISCARD;
    d3d9::IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr, d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                      &p, &device);
    d3d->Release();
    auto* renderer = new NiDX9Renderer(device);
    NiD3DShaderFactory::Create();
    NiD3DShaderFactory* factory = NiD3DShaderFactory::GetD3DFactory();
    NiD3DShaderSystem::Startup(renderer);
    NiPointer<NiD3DShaderInterface> shader = new NiD3DShaderInterface;
    shader->SetName("StandardSkinnedNormalMap");
    // Inserted with the same name and 3 that the loop looks up, so each retrieval is a hit.
    factory->InsertShader(shader, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(factory->RetrieveShader("StandardSkinnedNormalMap", 3, false));
    // The benchmark's reference is dropped before the shader system and factory are shut down.
    shader = nullptr;
    NiD3DShaderSystem::Shutdown();
    NiD3DShaderFactory::Destroy();
    delete renderer;
    device->Release();
}

} // namespace

BENCHMARK(RetrieveShaderHit);
BENCHMARK_MAIN();
