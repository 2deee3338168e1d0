/*
 * Connects the shader layer's static users of the Direct3D 9 renderer at start-up and disconnects
 * them at shut-down. These users are the program creator, render-state lists, stage-state sets,
 * texture stages, passes and the Direct3D 9 shader factory. Shutdown reverses Startup: it clears
 * shaders and libraries, destroys the program factory and resets every pointer Startup set to
 * null.
 */
#include "engine/shader/NiD3DShaderSystem.h"

#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DPass.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"
#include "engine/shader/NiD3DTextureStage.h"

uint32_t NiD3DShaderSystem::Startup(NiDX9Renderer* pkRenderer)
{
    // A null renderer leaves the cache null, and the stage-state sets below receive that null as
    // their cache.
    ms_pkRenderState = pkRenderer ? pkRenderer->GetRenderState() : nullptr;
    NiD3DProgramCreator::SetRenderer(pkRenderer);
    NiD3DRenderStateList::SetRenderer(pkRenderer);
    NiD3DStageStateSet::SetRenderStateCache(ms_pkRenderState);
    NiD3DTextureStage::SetRenderer(pkRenderer);
    NiD3DPass::SetRenderer(pkRenderer);
    if (NiD3DShaderFactory* pkFactory = NiD3DShaderFactory::GetD3DFactory())
        pkFactory->SetRenderer(pkRenderer);
    // The program factory is created after every renderer link is in place, and Shutdown destroys
    // it before those links are cleared.
    NiD3DShaderProgramFactory::Create();
    return 0;
}

uint32_t NiD3DShaderSystem::Shutdown()
{
    if (NiD3DShaderFactory* pkFactory = NiD3DShaderFactory::GetD3DFactory())
    {
        // Shaders are removed while the Direct3D 9 factory still holds the renderer; libraries go
        // only after it is unlinked.
        NiShaderFactory::RemoveAllShadersStatic();
        pkFactory->SetRenderer(nullptr);
        NiShaderFactory::RemoveAllLibrariesStatic();
    }
    ms_pkRenderState = nullptr;
    NiD3DShaderProgramFactory::Destroy();
    NiD3DProgramCreator::SetRenderer(nullptr);
    NiD3DRenderStateList::SetRenderer(nullptr);
    NiD3DStageStateSet::SetRenderStateCache(nullptr);
    NiD3DTextureStage::SetRenderer(nullptr);
    NiD3DPass::SetRenderer(nullptr);
    return 0;
}
