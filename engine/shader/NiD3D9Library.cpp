#include "engine/shader/NiD3D9Library.h"

#include "engine/core/system/NiEngineStartup.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9ShaderDeclaration.h"
#include "engine/shader/NiD3DDefaultShader.h"
#include "engine/shader/NiD3DPass.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderSystem.h"
#include "engine/shader/NiD3DTextureStage.h"
#include "engine/shader/NiDX9ErrorShader.h"
#include "engine/shader/NiSCMExtraData.h"
#include "sdk/d3d9/d3d9.h"

namespace
{
bool s_bD3D9LibraryStarted = false;

// What a renderer calls into the shader library for.
void AttachShaderSystem(NiDX9Renderer* pkRenderer)
{
    NiD3DShaderSystem::Startup(pkRenderer);
}

void DetachShaderSystem(NiDX9Renderer*)
{
    NiD3DShaderSystem::Shutdown();
}

// A built-in shader linked to the renderer being made and initialised;
// null when it cannot be.
template <class T>
NiShader* MakeBuiltInShader(NiDX9Renderer* pkRenderer)
{
    T* pkShader = new T;
    pkShader->SetD3DRenderer(pkRenderer);
    if (!pkShader->Initialize())
    {
        delete pkShader;
        return nullptr;
    }
    // Listed, so that the renderer unlinks it when it goes.
    pkRenderer->RegisterD3DShader(pkShader);
    return pkShader;
}

void ResetDefaultShaderFrame(NiShader* pkShader)
{
    if (auto* pkDefault = NiDynamicCast(NiD3DDefaultShader, pkShader))
        pkDefault->ResetFrame();
}

NiDX9RendererShaderHooks MakeD3D9LibraryHooks()
{
    NiDX9RendererShaderHooks kHooks;
    kHooks.m_pfnAttach = &AttachShaderSystem;
    kHooks.m_pfnDetach = &DetachShaderSystem;
    kHooks.m_pfnCreateErrorShader = &MakeBuiltInShader<NiDX9ErrorShader>;
    kHooks.m_pfnCreateDefaultShader = &MakeBuiltInShader<NiD3DDefaultShader>;
    kHooks.m_pfnResetDefaultShaderFrame = &ResetDefaultShaderFrame;
    return kHooks;
}
} // namespace

void NiRegisterD3D9Library()
{
    static uint32_t s_uiCounter = 0;
    NiLibraryRegistration kRegistration(s_uiCounter, &NiD3D9LibraryStartup, &NiD3D9LibraryShutdown);
}

bool NiIsD3D9LibraryStarted()
{
    return s_bD3D9LibraryStarted;
}

void NiD3D9LibraryStartup()
{
    if (s_bD3D9LibraryStarted)
        return;
    s_bD3D9LibraryStarted = true;

    // The display formats the adapters are described with, best first.
    for (uint32_t uiFormat : {d3d9::D3DFMT_A8R8G8B8, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DFMT_A1R5G5B5,
                              d3d9::D3DFMT_X1R5G5B5, d3d9::D3DFMT_R5G6B5})
        NiDX9Renderer::AddDisplayFormat(uiFormat);
    // The pools of render-state lists, stage state sets and texture stages
    // are made on their first use.
    NiD3DPass::CreatePassPool();
    NiDX9ShaderDeclaration::InitializeTables();
    NiD3DShaderFactory::Create();
    NiD3DProgramCreator::StartupStandardCreators();
    NiDX9Renderer::SetShaderHooks(MakeD3D9LibraryHooks());
}

void NiD3D9LibraryShutdown()
{
    if (!s_bD3D9LibraryStarted)
        return;
    s_bD3D9LibraryStarted = false;

    NiDX9Renderer::SetShaderHooks({});
    // Unregisters and deletes the HLSL, precompiled and assembly creators,
    // clears the creators' renderer and destroys the registry.
    NiD3DProgramCreator::ShutdownStandardCreators();
    NiD3DShaderFactory::Destroy();
    NiD3DTextureStage::ShutdownPool();
    NiD3DPass::DestroyPassPool();
    NiD3DStageStateSet::ShutdownPool();
    NiD3DRenderStateList::ShutdownPools();
    NiDX9Renderer::ReleaseD3D9();
}
