// The device-state layer: 10,000 property-state applications of which one
// in ten differs from the one before (device calls issued and time per
// application; nothing allocated once running), and the upload of a
// 1024x1024 DXT1 texture with its mipmap levels into a device texture.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/CountingNew.h"
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9TextureData.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/d3d9/d3d9_draw.h"

namespace
{

using namespace d3d9;

// Each timed iteration applies this many states; the same count sizes the sequence and turns total
// time into time per application.
constexpr int kApplications = 10000;

struct StateBench
{
    NiPointer<NiDX9Renderer> spRenderer;

    StateBench()
    {
        // The lambda runs only on the first StateBench, so registration and engine startup happen
        // once per process though both benchmarks build a StateBench.
        static bool s_bStarted = []
        {
            NiRegisterMainLibrary();
            NiEngineStartup(new NiEngineOptions);
            return true;
        }();
        (void)s_bStarted;
        // Set before Create, so the device the renderer makes already runs in this mode.
        test::SetMode(test::Mode::StateOnly);
        NiDX9Renderer::CreationParameters kParams;
        // A 64x48 back buffer keeps surface work small beside the state changes and uploads
        // measured here.
        kParams.m_uiWidth = 64;
        kParams.m_uiHeight = 48;
        spRenderer = NiDX9Renderer::Create(kParams);
    }
};

// Ten states: a base and nine that each change one thing (blending, depth,
// fog, material).
std::vector<NiPropertyStatePtr> MakeStates()
{
    std::vector<NiPropertyStatePtr> kStates;
    for (int i = 0; i < 10; i++)
    {
        NiPropertyStatePtr spState = new NiPropertyState;
        // Indices 1, 5 and 9 blend, 2 and 6 turn off depth writes, 3 and 7 fog, and 0, 4 and 8
        // carry only a material.
        if (i % 4 == 1)
        {
            auto* pkAlpha = new NiAlphaProperty;
            pkAlpha->SetAlphaBlending(true);
            spState->SetProperty(pkAlpha);
        }
        if (i % 4 == 2)
        {
            auto* pkZ = new NiZBufferProperty;
            pkZ->SetZBufferWrite(false);
            spState->SetProperty(pkZ);
        }
        if (i % 4 == 3)
        {
            auto* pkFog = new NiFogProperty;
            pkFog->SetFog(true);
            spState->SetProperty(pkFog);
        }
        auto* pkMaterial = new NiMaterialProperty;
        // The material alpha falls from 1.0 at index 0 to 0.55 at index 9, so every state differs
        // from the one before it, even where the other properties match.
        pkMaterial->SetAlpha(1.0f - 0.05f * float(i));
        spState->SetProperty(pkMaterial);
        kStates.push_back(spState);
    }
    return kStates;
}

void BM_PropertyStateApplications(benchmark::State& state)
{
    StateBench kBench;
    NiD3DRenderStateCache* pkCache = kBench.spRenderer->GetRenderState();
    IDirect3DDevice9* pkDevice = kBench.spRenderer->GetD3DDevice();
    const std::vector<NiPropertyStatePtr> kStates = MakeStates();
    // Nine draws keep the state, the tenth moves to the next one.
    std::vector<NiPropertyState*> kSequence;
    // Index (i / 10) % 10 holds each state for ten applications: i = 0 to 9 use state 0, i = 10 to
    // 19 use state 1, and i = 100 wraps back to state 0, giving a hundred passes over the ten
    // states.
    for (int i = 0; i < kApplications; i++)
        kSequence.push_back(kStates[(i / 10) % kStates.size()]);
    // An untimed pass first, so any first-use work or allocation in the cache falls outside the
    // counted loop.
    for (NiPropertyState* pkState : kSequence)
        pkCache->ApplyPropertyState(pkState);

    auto Calls = [pkDevice]
    {
        return test::Calls(pkDevice, test::Call::SetRenderState) +
               test::Calls(pkDevice, test::Call::SetMaterial);
    };
    // Taken after the warm-up, so the difference divided by iterations counts only the device
    // calls of one 10,000-application pass.
    const uint64_t uiCallsBefore = Calls();
    long uiAllocations = 0;
    for (auto _ : state)
    {
        // Sampled around the application loop alone, leaving the benchmark library's own
        // allocations out.
        const long uiBefore = BenchAllocations();
        for (NiPropertyState* pkState : kSequence)
            pkCache->ApplyPropertyState(pkState);
        uiAllocations += BenchAllocations() - uiBefore;
    }
    // kIsRate divides the count by elapsed time and kInvert flips it, leaving time per
    // application.
    state.counters["ns_per_application"] =
        benchmark::Counter(double(kApplications) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["device_calls_per_10k"] =
        double(Calls() - uiCallsBefore) / double(state.iterations());
    state.counters["allocs"] = double(uiAllocations) / double(state.iterations());
}
BENCHMARK(BM_PropertyStateApplications)->Unit(benchmark::kMicrosecond);

void BM_UploadDXT1WithMipmaps(benchmark::State& state)
{
    StateBench kBench;
    NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
    NiSourceTexture::SetDestroyAppDataFlag(false);
    NiPixelDataPtr spImage = new NiPixelData(1024, 1024, NiPixelFormat::DXT1, 0, 1);
    for (uint32_t i = 0; i < spImage->GetTotalSizeInBytes(); i++)
        spImage->GetPixels()[i] = uint8_t(i * 13);
    // The image carries its whole mipmap chain: nothing to generate.
    NiTexture::FormatPrefs kPrefs;
    kPrefs.m_eMipMapped = 0;
    for (auto _ : state)
    {
        NiSourceTexturePtr spTexture = NiSourceTexture::Create(spImage, kPrefs);
        // A 1024x1024 chain halves down to 1x1, which is log2(1024) + 1 = 11 levels; any fewer
        // means the chain was cut short.
        if (!kBench.spRenderer->CreateSourceTextureRendererData(spTexture) ||
            static_cast<NiDX9SourceTextureData*>(spTexture->GetRendererData())
                    ->GetD3DTexture()
                    ->GetLevelCount() != 11)
        {
            state.SkipWithError("the texture was not uploaded whole");
            // Leaves the loop at once, so a failed upload is never timed again.
            return;
        }
    }
    // Counts the bytes of the whole image, all mipmap levels included, once per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * spImage->GetTotalSizeInBytes());
}
BENCHMARK(BM_UploadDXT1WithMipmaps)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
