// Device reset, recreation and the lost device. One procedure serves both a
// lost device and a change of display mode: it releases every device object
// that does not survive a reset, resets the device, and makes them again
// from the renderer's own records.

#include <algorithm>

#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/scene/NiShadowSystem.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9FixedFunctionLights.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9IndexBufferManager.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

using namespace d3d9;

// Recreate copies the current creation parameters, puts in the new values, writes them into the
// present parameters and resets the device. If that reset fails, it restores the old present
// parameters and resets again. RECREATESTATUS_OK means the new values hold and m_kCreation takes
// them. RECREATESTATUS_RESTORED means the device runs again under the old values and m_kCreation
// is left as it was. RECREATESTATUS_FAILED means neither reset succeeded.
NiDX9Renderer::RecreateStatus NiDX9Renderer::Recreate(
    uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags, HWND hWnd, uint32_t uiFrameBufferFormat,
    uint32_t uiDepthStencilFormat, uint32_t uiPresentationInterval, uint32_t uiSwapEffect,
    uint32_t uiFrameBufferMode, uint32_t uiBackBufferCount, uint32_t uiRefreshRate)
{
    D3DPRESENT_PARAMETERS* pkParams = GetPresentParams();
    if (!pkParams || !m_pkD3DDevice)
        return RECREATESTATUS_FAILED;
    // The copy is taken before InitializePresentParams rewrites *pkParams, so each failure path
    // below can put the old values back.
    const D3DPRESENT_PARAMETERS kOld = *pkParams;

    CreationParameters kNew = m_kCreation;
    kNew.m_uiWidth = uiWidth;
    kNew.m_uiHeight = uiHeight;
    kNew.m_uiFlags = uiFlags;
    // A null hWnd keeps the window the device already presents to, and m_hDeviceWnd then stays
    // unchanged as well.
    kNew.m_hDeviceWnd = hWnd ? hWnd : kOld.hDeviceWindow;
    kNew.m_uiFrameBufferFormat = uiFrameBufferFormat;
    kNew.m_uiDepthStencilFormat = uiDepthStencilFormat;
    kNew.m_uiPresentationInterval = uiPresentationInterval;
    kNew.m_uiSwapEffect = uiSwapEffect;
    kNew.m_uiFrameBufferMode = uiFrameBufferMode;
    kNew.m_uiBackBufferCount = uiBackBufferCount;
    kNew.m_uiRefreshRate = uiRefreshRate;
    // Nothing is released before the new parameters are known to be good.
    if (!InitializePresentParams(*pkParams, kNew))
    {
        *pkParams = kOld;
        return RECREATESTATUS_FAILED;
    }
    if (hWnd)
        m_hDeviceWnd = hWnd;

    if (ResetDevice())
    {
        m_kCreation = kNew;
        return RECREATESTATUS_OK;
    }
    NiDebugOutput("NiDX9Renderer::Recreate> Could not reset device to desired parameters - "
                  "trying to recover original values\n");
    *pkParams = kOld;
    if (ResetDevice())
        return RECREATESTATUS_RESTORED;
    NiDebugOutput("NiDX9Renderer::Recreate> Could not recover original presentation "
                  "parameters\n");
    return RECREATESTATUS_FAILED;
}

// Drops the device objects that do not survive a reset: lights, index and vertex buffers, extra
// render targets, onscreen back and depth buffers, rendered and dynamic texture data, additional
// depth buffers, shader device resources and the dynamic group. ResetDevice runs it first, so
// everything it drops is made again only after a successful Reset.
void NiDX9Renderer::ReleaseDeviceObjects()
{
    if (m_pkLightManager)
        m_pkLightManager->ReleaseAll();
    if (m_pkIBManager)
        m_pkIBManager->ReleaseDeviceBuffers();
    if (m_pkVBManager)
        m_pkVBManager->ReleaseDeviceBuffers();
    // The loop starts at 1, so target slot 0 is not cleared; only the extra render target slots
    // are.
    for (uint32_t i = 1; i < NiDX92DBufferData::MAX_RENDER_TARGETS; i++)
        NiDX92DBufferData::ClearRenderTarget(m_pkD3DDevice, i);
    NiDX92DBufferData::ForgetBoundTargets();

    for (auto& [hWnd, spGroup] : m_kOnscreenGroups)
    {
        if (auto* pkBack =
                dynamic_cast<NiDX9OnscreenBufferData*>(spGroup->GetBufferRendererData(0)))
            pkBack->Shutdown();
        if (auto* pkDepth = dynamic_cast<NiDX9DepthStencilBufferData*>(
                spGroup->GetDepthStencilBufferRendererData()))
            pkDepth->Shutdown();
    }

    // The textures stay listed: their data are made again after the reset.
    m_bKeepTextureLists = true;
    for (NiRenderedTexture* pkTexture : m_kRenderedTextures)
        PurgeTextureRendererData(pkTexture);
    for (NiRenderedCubeMap* pkCube : m_kRenderedCubeMaps)
        PurgeTextureRendererData(pkCube);
    // Dynamic textures only lose their renderer data pointer here;
    // CreateDynamicTextureRendererData gives them new data after the reset.
    for (NiDynamicTexture* pkTexture : m_kDynamicTextures)
        pkTexture->SetRendererData(nullptr);
    m_bKeepTextureLists = false;

    NiDX9AdditionalDepthStencilBufferData::ShutdownAll();
    for (NiD3DShaderInterface* pkShader : m_kD3DShaders)
        pkShader->OnDeviceLost();
    if (m_pkDynamicGroup)
        m_pkDynamicGroup->Purge();
}

// Runs these steps in order: release, the reset callbacks with true, the device Reset, rebuilding
// of the released objects, the reset callbacks with false, then marking shadow maps dirty. It
// returns false at the first step that fails. Whatever was released by then stays released until a
// later call succeeds.
bool NiDX9Renderer::ResetDevice()
{
    if (!m_pkD3DDevice)
        return false;
    ReleaseDeviceObjects();

    // Each callback gets true before the device is reset. The first one that returns false stops
    // the loop, later callbacks are not called, and the device is not reset.
    for (auto& [pfnNotify, pvData] : m_kResetNotifyFuncs)
    {
        if (pfnNotify && !pfnNotify(true, pvData))
        {
            NiDebugOutput("NiDX9Renderer::Recreate> Reset notification function failed before "
                          "device reset - FAILING\n");
            return false;
        }
    }

    D3DPRESENT_PARAMETERS* pkParams = GetPresentParams();
    if (!pkParams)
        return false;
    // Direct3D Reset may write values back into the parameters it is given, such as a zero back
    // buffer size. The renderer's copy is therefore updated only when Reset succeeds.
    D3DPRESENT_PARAMETERS kParams = *pkParams;
    if (m_pkD3DDevice->Reset(&kParams) != D3D_OK)
        return false;
    *pkParams = kParams;
    // m_uiResetCounter counts only successful resets.
    m_uiResetCounter++;
    m_bDeviceLost = false;

    for (auto& [hWnd, spGroup] : m_kOnscreenGroups)
    {
        if (auto* pkBack =
                dynamic_cast<NiDX9OnscreenBufferData*>(spGroup->GetBufferRendererData(0)))
            pkBack->Recreate(m_pkD3DDevice);
        if (auto* pkDepth = dynamic_cast<NiDX9DepthStencilBufferData*>(
                spGroup->GetDepthStencilBufferRendererData()))
            pkDepth->Recreate(m_pkD3DDevice);
    }

    if (!InitializeTextureDefaults())
    {
        NiDebugOutput("NiDX9Renderer::Recreate> Could not initialize texture defaults - "
                      "FAILING\n");
        return false;
    }

    for (NiRenderedTexture* pkTexture : m_kRenderedTextures)
        CreateRenderedTextureRendererData(pkTexture, 0x100);
    for (NiRenderedCubeMap* pkCube : m_kRenderedCubeMaps)
        CreateRenderedCubeMapRendererData(pkCube);
    for (NiDynamicTexture* pkTexture : m_kDynamicTextures)
        CreateDynamicTextureRendererData(pkTexture);

    NiDX9AdditionalDepthStencilBufferData::RecreateAll(m_pkD3DDevice);
    for (NiD3DShaderInterface* pkShader : m_kD3DShaders)
        pkShader->OnDeviceReset();
    // A Direct3D Reset returns device states to their defaults, so the render state cache is
    // initialized again to match.
    if (m_pkRenderState)
        m_pkRenderState->Initialize();
    if (m_pkLightManager)
        m_pkLightManager->Reset();

    for (auto& [pfnNotify, pvData] : m_kResetNotifyFuncs)
    {
        if (pfnNotify && !pfnNotify(false, pvData))
        {
            NiDebugOutput("NiDX9Renderer::Recreate> Reset notification function failed after "
                          "device reset - FAILING\n");
            return false;
        }
    }

    // The rendered textures were made anew above, so any active shadow maps are marked dirty.
    if (NiShadowSystem* pkShadows = NiShadowSystem::GetShadowSystem())
        pkShadows->MarkActiveShadowMapsDirty();
    return true;
}

// Returns true when the device can be used: either TestCooperativeLevel reports neither a lost nor
// a not-reset device, or a pending reset has just succeeded. While the device is lost it returns
// false. The lost-device callbacks run once per loss, at the first call that sees
// D3DERR_DEVICELOST while m_bDeviceLost is false; only a successful reset clears that flag.
bool NiDX9Renderer::LostDeviceRestore()
{
    if (!m_pkD3DDevice)
        return false;
    const HRESULT hr = m_pkD3DDevice->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET)
    {
        if (ResetDevice())
            return true;
        // Until a reset succeeds every device operation of a frame is
        // skipped, as for a device that is still lost.
        m_bDeviceLost = true;
        return false;
    }
    // Any other result, D3D_OK included, is treated as a usable device.
    if (hr != D3DERR_DEVICELOST)
        return true;
    if (m_bDeviceLost)
        return false;
    m_bDeviceLost = true;
    for (auto& [pfnNotify, pvData] : m_kLostDeviceNotifyFuncs)
    {
        // The first callback that fails stops the rest. The device stays marked lost and false is
        // still returned.
        if (pfnNotify && !pfnNotify(pvData))
        {
            NiDebugOutput("NiDX9Renderer::LostDeviceRestore> Lost device notification function "
                          "failed\n");
            break;
        }
    }
    return false;
}

// Null functions are refused. Nothing checks for duplicates, so a function added twice is called
// twice per reset. Callbacks run in the order they were added, each with its own pvData.
bool NiDX9Renderer::AddResetNotificationFunction(ResetNotifyFunction pfnNotify, void* pvData)
{
    if (!pfnNotify)
        return false;
    m_kResetNotifyFuncs.emplace_back(pfnNotify, pvData);
    return true;
}

bool NiDX9Renderer::AddLostDeviceNotificationFunction(LostDeviceNotifyFunction pfnNotify,
                                                      void* pvData)
{
    if (!pfnNotify)
        return false;
    m_kLostDeviceNotifyFuncs.emplace_back(pfnNotify, pvData);
    return true;
}

// Removal is all-or-nothing; there is no way to remove a single callback.
void NiDX9Renderer::RemoveAllResetNotificationFunctions()
{
    m_kResetNotifyFuncs.clear();
}

void NiDX9Renderer::RemoveAllLostDeviceNotificationFunctions()
{
    m_kLostDeviceNotifyFuncs.clear();
}
