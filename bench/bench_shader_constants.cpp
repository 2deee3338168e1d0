// The constants of one draw of a skinned geometry: an HLSL vertex program
// with 20 predefined values, 30 bones of three registers and the diffuse
// colours of 4 lights, set through its constant map and committed to the
// device. Reports nanoseconds per draw, device constant calls per draw
// (one per register file is the aim) and heap allocations per draw (0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderProgram.h"
#include "engine/shader/NiD3DShaderSystem.h"

namespace
{
// Nine matrices, which with the eleven vectors below make the 20 predefined values.
const char* const g_apcMatrices[] = {"WorldViewProj", "World",     "View",
                                     "Proj",          "WorldView", "ViewProj",
                                     "InvWorld",      "InvView",   "WorldTranspose"};
const char* const g_apcVectors[] = {"EyePos",          "EyeDir",           "MaterialDiffuse",
                                    "MaterialAmbient", "MaterialSpecular", "MaterialEmissive",
                                    "MaterialPower",   "FogColor",         "FogNearFar",
                                    "TaylorSin",       "AmbientLight"};
constexpr int g_iBones = 30;
constexpr int g_iLights = 4;

// Declares every constant and has Main read each one, so all of them stay in use by the program.
std::string SkinnedProgramSource()
{
    std::string kSource;
    std::string kBody = "    float4 r = p;\n";
    for (const char* pcName : g_apcMatrices)
    {
        kSource += std::string("float4x4 ") + pcName + ";\n";
        kBody += std::string("    r += ") + pcName + "[0];\n";
    }
    for (const char* pcName : g_apcVectors)
    {
        kSource += std::string("float4 ") + pcName + ";\n";
        kBody += std::string("    r += ") + pcName + ";\n";
    }
    // 30 float4x3 bones at three registers each take 90 registers.
    kSource += "float4x3 Bones[" + std::to_string(g_iBones) + "];\n";
    kBody += "    r += UseBone(Bones[1]);\n";
    for (int i = 0; i < g_iLights; i++)
    {
        kSource += "float4 Light" + std::to_string(i) + ";\n";
        kBody += "    r += Light" + std::to_string(i) + ";\n";
    }
    return kSource + "float4 UseBone(float4x3 v) { return v[0].xyzz; }\n" +
           "float4 Main(float4 p : POSITION) : POSITION\n{\n" + kBody + "    return r;\n}\n";
}

void SkinnedDrawConstants(benchmark::State& state)
{
    // Startup runs factory, renderer, shader system, creators in that order; the teardown at the
    // end reverses it.
    NiD3DShaderFactory::Create();
    NiPointer<NiDX9Renderer> spRenderer =
        NiDX9Renderer::Create(64, 32, NiDX9Renderer::USE_STENCIL, nullptr, nullptr);
    NiD3DShaderSystem::Startup(spRenderer);
    NiD3DProgramCreator::StartupStandardCreators();
    {
        const std::string kSource = SkinnedProgramSource();
        NiD3DVertexShaderPtr spProgram =
            NiD3DProgramCreator::GetHLSLCreator()->CreateVertexShaderFromBuffer(
                kSource.data(), uint32_t(kSource.size()), "Skinned", "Main", "vs_3_0", nullptr, 0,
                false, false);

        NiD3DShaderConstantMapPtr spMap =
            new NiD3DShaderConstantMap(spRenderer, NiD3DShaderConstantMap::SCM_PROGRAM_VERTEX);
        for (const char* pcName : g_apcMatrices)
            spMap->AddDefinedEntry(pcName, 0, 0xFFFFFFFF, nullptr);
        for (const char* pcName : g_apcVectors)
            spMap->AddDefinedEntry(pcName, 0, 0xFFFFFFFF, nullptr);
        // The bone count is passed in the upper 16 bits: 30 << 16 = 1,966,080.
        spMap->AddDefinedEntry("BoneMatrix3", uint32_t(g_iBones) << 16, 0xFFFFFFFF, "Bones");
        NiPointer<NiDynamicEffectState> spEffects = new NiDynamicEffectState;
        std::vector<NiPointer<NiPointLight>> kLights;
        for (int i = 0; i < g_iLights; i++)
        {
            kLights.push_back(new NiPointLight);
            spEffects->AddEffect(kLights.back());
            const std::string kVariable = "Light" + std::to_string(i);
            // Light i's diffuse colour is bound to the variable Light<i>, with i as the object
            // index.
            spMap->AddObjectEntry("Diffuse", 0xFFFFFFFF, kVariable.c_str(), uint32_t(i),
                                  NiD3DShaderConstantMap::SCM_OBJ_POINTLIGHT);
        }

        NiPointer<NiSkinInstance> spSkin = new NiSkinInstance;
        // 30 bones × 12 floats = 360 floats, all 1.0.
        std::vector<float> kBones(size_t(g_iBones) * 12, 1.0f);
        // The skin points into the vector's storage without owning it, which is why the pointer is
        // cleared before the vector is destroyed.
        spSkin->m_pvBoneMatrices = kBones.data();
        spSkin->m_uiBoneMatrixBytes = uint32_t(kBones.size() * sizeof(float));
        spSkin->m_uiRegisterCount = 3;
        NiSkinPartition::Partition kPartition;
        kPartition.m_usBones = g_iBones;
        // The partition lists the bones in reverse order, 29 down to 0.
        kPartition.m_pusBones = static_cast<uint16_t*>(NiAlloc(g_iBones * sizeof(uint16_t)));
        for (int i = 0; i < g_iBones; i++)
            kPartition.m_pusBones[i] = uint16_t(g_iBones - 1 - i);

        NiPointer<NiTriShape> spGeometry = new NiTriShape;
        NiPointer<NiPropertyState> spState = new NiPropertyState;
        spState->SetProperty(new NiMaterialProperty);
        spState->SetProperty(new NiFogProperty);
        NiTransform kWorld;
        const NiBound kBound;
        // The shadow holds pending constant values until CommitShaderConstants sends them to the
        // device.
        NiD3DShaderConstantShadow* pkShadow =
            spRenderer->GetRenderState()->GetShaderConstantShadow();
        d3d9::IDirect3DDevice9* pkDevice = spRenderer->GetD3DDevice();

        // One draw first binds every variable.
        spMap->SetShaderConstants(spProgram, spGeometry, spSkin, &kPartition, nullptr, spState,
                                  spEffects, kWorld, kBound, 0, false);
        pkShadow->CommitShaderConstants();
        // Counters are reset after the untimed first draw, so the device-call counts cover only
        // the timed draws.
        d3d9::test::ResetCounters(pkDevice);
        // Taken after the first draw, so the one-time binding allocations are not counted.
        const long lAllocationsBefore = BenchAllocations();
        int64_t iDraws = 0;
        for (auto _ : state)
        {
            const uint32_t uiResult =
                spMap->SetShaderConstants(spProgram, spGeometry, spSkin, &kPartition, nullptr,
                                          spState, spEffects, kWorld, kBound, 0, false);
            pkShadow->CommitShaderConstants();
            benchmark::DoNotOptimize(uiResult);
            ++iDraws;
        }
        // Divides by 1 instead of 0 if no draw ran.
        const double dDraws = double(iDraws ? iDraws : 1);
        state.counters["allocations_per_draw"] =
            double(BenchAllocations() - lAllocationsBefore) / dDraws;
        state.counters["device_calls_per_draw"] =
            double(d3d9::test::Calls(pkDevice, d3d9::test::Call::SetVertexShaderConstantF) +
                   d3d9::test::Calls(pkDevice, d3d9::test::Call::SetVertexShaderConstantI) +
                   d3d9::test::Calls(pkDevice, d3d9::test::Call::SetVertexShaderConstantB)) /
            dDraws;
        spSkin->m_pvBoneMatrices = nullptr;
    }
    NiD3DProgramCreator::ShutdownStandardCreators();
    NiD3DShaderSystem::Shutdown();
    // The renderer is released before the Direct3D 9 object it was created from.
    spRenderer = nullptr;
    NiDX9Renderer::ReleaseD3D9();
    NiD3DShaderFactory::Destroy();
}
BENCHMARK(SkinnedDrawConstants);
} // namespace

BENCHMARK_MAIN();
