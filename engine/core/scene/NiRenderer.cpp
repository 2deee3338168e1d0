/*
 * The renderer base class keeps the frame state machine, render target group use, batching, camera
 * transfer, default material counting and texture purging, and leaves the platform work to the Do_
 * hooks. A frame goes outside, inside, waiting for display, then outside again, and each public
 * call checks the state before it calls its hook. The state moves on only as the hook's result
 * allows. A target group holds the renderer lock from BeginUsingRenderTargetGroup until
 * FinishUsingRenderTargetGroup, and batches and camera calls act only while CanUseGroup holds.
 */
#include "engine/core/scene/NiRenderer.h"

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/geometry/NiShader.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiDebugOutput.h"

NiImplementRTTI(NiRenderer, NiObject);

NiRenderer::NiRenderer() : NiRenderer(true) {}

NiRenderer::NiRenderer(bool bPublish)
{
    // Publishing sets the one global renderer. The destructor clears it only if no other renderer
    // has been published since.
    if (bPublish)
        ms_pkRenderer = this;
    if (ms_pfnStandardMaterialBuilder)
    {
        // The builder's result is counted by hand here, and ReleaseStandardMaterial drops that
        // count.
        m_pkStandardMaterial = ms_pfnStandardMaterialBuilder();
        if (m_pkStandardMaterial)
            m_pkStandardMaterial->IncRefCount();
    }
}

NiRenderer::~NiRenderer()
{
    if (ms_pkRenderer == this)
        ms_pkRenderer = nullptr;
    m_spErrorShader = nullptr;
    if (m_pkDefaultMaterial)
        m_pkDefaultMaterial->DecRefCount();
    m_pkDefaultMaterial = nullptr;
    ReleaseStandardMaterial();
    m_spSorter = nullptr;
}

// ---------------------------------------------------------------- frame protocol

void NiRenderer::BeginFrame()
{
    // A call made while already in a frame is ignored, and a failed Do_BeginFrame leaves the state
    // outside.
    if (m_uiFrameState == FRAMESTATE_OUTSIDE_FRAME && Do_BeginFrame())
        m_uiFrameState = FRAMESTATE_INSIDE_FRAME;
}

void NiRenderer::EndFrame()
{
    if (m_uiFrameState != FRAMESTATE_INSIDE_FRAME)
        return;
    // A failed end goes straight back to outside, so DisplayFrame does nothing and the next
    // BeginFrame can start.
    m_uiFrameState = Do_EndFrame() ? FRAMESTATE_WAITING_FOR_DISPLAY : FRAMESTATE_OUTSIDE_FRAME;
}

void NiRenderer::DisplayFrame()
{
    if (m_uiFrameState != FRAMESTATE_WAITING_FOR_DISPLAY)
        return;
    const bool bDisplayed = Do_DisplayFrame();
    // The state returns to outside even when display fails, so the frame ID counts only frames
    // that were shown.
    m_uiFrameState = FRAMESTATE_OUTSIDE_FRAME;
    if (bDisplayed)
        m_uiFrameID++;
}

bool NiRenderer::BeginUsingRenderTargetGroup(NiRenderTargetGroup* pkTarget, uint32_t uiClearMode)
{
    // Only one group may be active in an ordinary or offscreen frame. The internal frame state
    // skips both the frame check and the one-group check.
    const bool bInFrame = (m_uiFrameState == FRAMESTATE_INSIDE_FRAME ||
                           m_uiFrameState == FRAMESTATE_INSIDE_OFFSCREEN_FRAME) &&
                          !m_uiRenderTargetGroupActive;
    if (!bInFrame && m_uiFrameState != FRAMESTATE_INTERNAL_FRAME)
        return false;
    if (!pkTarget)
    {
        NiDebugOutput("NiRenderer::BeginUsingRenderTargetGroup> Failed - NULL pointer for render "
                      "target. Call BeginUsingDefaultRenderTargetGroup if you intended to use the "
                      "backbuffer instead.");
        return false;
    }
    // The lock is taken before the hook so the hook runs under it. On failure it is released at
    // once, leaving the lock count as it was.
    LockRenderer();
    if (!Do_BeginUsingRenderTargetGroup(pkTarget, uiClearMode))
    {
        UnlockRenderer();
        return false;
    }
    m_uiRenderTargetGroupActive = 1;
    return true;
}

bool NiRenderer::BeginUsingDefaultRenderTargetGroup(uint32_t uiClearMode)
{
    return BeginUsingRenderTargetGroup(GetDefaultRenderTargetGroup(), uiClearMode);
}

bool NiRenderer::CanUseGroup() const
{
    // Batches, camera calls and FinishUsingRenderTargetGroup need an active group in a frame, or
    // the internal frame state.
    return ((m_uiFrameState == FRAMESTATE_INSIDE_FRAME ||
             m_uiFrameState == FRAMESTATE_INSIDE_OFFSCREEN_FRAME) &&
            m_uiRenderTargetGroupActive) ||
           m_uiFrameState == FRAMESTATE_INTERNAL_FRAME;
}

bool NiRenderer::FinishUsingRenderTargetGroup()
{
    if (!CanUseGroup())
        return false;
    // When the hook fails, the lock stays held and the group stays marked active.
    if (!Do_FinishUsingRenderTargetGroup())
        return false;
    UnlockRenderer();
    m_uiRenderTargetGroupActive = 0;
    return true;
}

void NiRenderer::BeginBatch(NiPropertyState* pkPropertyState, NiDynamicEffectState* pkEffectState)
{
    // A nested BeginBatch is ignored, so one EndBatch closes the batch.
    if (!CanUseGroup() || m_uiBatchActive)
        return;
    Do_BeginBatch(pkPropertyState, pkEffectState);
    m_uiBatchActive = 1;
}

void NiRenderer::EndBatch()
{
    if (!CanUseGroup() || !m_uiBatchActive)
        return;
    Do_EndBatch();
    m_uiBatchActive = 0;
}

void NiRenderer::Do_BeginBatch(NiPropertyState* pkPropertyState,
                               NiDynamicEffectState* pkEffectState)
{
    m_pkCurrentProperties = pkPropertyState;
    m_pkCurrentEffects = pkEffectState;
}

// ---------------------------------------------------------------- cameras

void NiRenderer::SetCameraData(const NiCamera* pkCamera)
{
    if (!pkCamera || !CanUseGroup())
        return;
    Do_SetCameraData(pkCamera->GetWorldLocation(), pkCamera->GetWorldDirection(),
                     pkCamera->GetWorldUpVector(), pkCamera->GetWorldRightVector(),
                     pkCamera->GetViewFrustum(), pkCamera->GetViewPort());
}

void NiRenderer::SetScreenSpaceCameraData(const NiRect* pkPort)
{
    if (CanUseGroup())
        Do_SetScreenSpaceCameraData(pkPort);
}

void NiRenderer::GetCameraData(NiCamera* pkCamera)
{
    if (!pkCamera || !CanUseGroup())
        return;
    NiPoint3 kLoc, kDir, kUp, kRight;
    NiFrustum kFrustum;
    NiRect kPort;
    Do_GetCameraData(kLoc, kDir, kUp, kRight, kFrustum, kPort);

    NiTransform kWorld;
    // Column 0 is the view direction, column 1 up and column 2 right, with scale fixed at 1.
    kWorld.m_Rotate.SetCol(0, kDir);
    kWorld.m_Rotate.SetCol(1, kUp);
    kWorld.m_Rotate.SetCol(2, kRight);
    kWorld.m_Translate = kLoc;
    kWorld.m_fScale = 1.0f;
    pkCamera->SetWorldTransform(kWorld);
    if (NiNode* pkParent = pkCamera->GetParent())
    {
        NiTransform kInverse;
        pkParent->GetWorldTransform().Invert(kInverse);
        NiTransform kLocal = kInverse * kWorld;
        // A mirrored parent gives a negative local scale. A parent scale of -2 inverts to -0.5,
        // times the world scale of 1 gives -0.5, and this stores 0.5.
        if (kLocal.m_fScale < 0.0f)
            kLocal.m_fScale = -kLocal.m_fScale;
        pkCamera->SetLocalTransform(kLocal);
    }
    else
    {
        pkCamera->SetLocalTransform(kWorld);
    }
    pkCamera->SetViewFrustum(kFrustum);
    pkCamera->SetViewPort(kPort);
}

// ---------------------------------------------------------------- materials

void NiRenderer::ApplyDefaultMaterial(NiGeometry* pkGeometry)
{
    if (pkGeometry)
        pkGeometry->ApplyAndSetActiveMaterial(m_pkDefaultMaterial,
                                              NiMaterialInstance::DEFAULT_EXTRA_DATA);
}

void NiRenderer::SetDefaultMaterial(NiMaterial* pkMaterial)
{
    // Null selects the standard material, which is itself null when no builder was set.
    if (!pkMaterial)
        pkMaterial = m_pkStandardMaterial;
    if (pkMaterial == m_pkDefaultMaterial)
        return;
    // The new count is taken before the old one is dropped.
    if (pkMaterial)
        pkMaterial->IncRefCount();
    NiMaterial* pkOld = m_pkDefaultMaterial;
    m_pkDefaultMaterial = pkMaterial;
    if (pkOld)
        pkOld->DecRefCount();
}

void NiRenderer::PrepareMaterial(NiMaterial* pkMaterial)
{
    if (pkMaterial)
        SetupShaderProgramCaches(pkMaterial, NiMaterial::GetProgramCacheSettings(),
                                 NiMaterial::GetDefaultWorkingDirectory());
}

void NiRenderer::ReleaseStandardMaterial()
{
    NiMaterial* pkOld = m_pkStandardMaterial;
    m_pkStandardMaterial = nullptr;
    if (pkOld)
        pkOld->DecRefCount();
}

void NiRenderer::SetErrorShader(NiShader* pkShader)
{
    // Null is ignored, so this call cannot clear the error shader.
    if (pkShader)
        m_spErrorShader = pkShader;
}

void NiRenderer::SetSorter(NiAccumulator* pkSorter)
{
    m_spSorter = pkSorter;
}

void NiRenderer::SetBackgroundColor(const NiColor& kColor)
{
    // The colour is given full opacity, an alpha of 1.
    SetBackgroundColor(NiColorA(kColor.r, kColor.g, kColor.b, 1.0f));
}

// ---------------------------------------------------------------- locks

void NiRenderer::LockRenderer()
{
    m_kRendererLock.Lock();
    // A nested lock only raises the count, so LockHook runs only on the outermost acquire.
    if (m_kRendererLock.GetCurrentLockCount() == 1)
        LockHook();
}

void NiRenderer::UnlockRenderer()
{
    // The count is read before Unlock lowers it, so UnlockHook runs on the outermost release.
    if (m_kRendererLock.GetCurrentLockCount() == 1)
        UnlockHook();
    m_kRendererLock.Unlock();
}

// ---------------------------------------------------------------- textures

bool NiRenderer::PurgeTextureRendererData(NiTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    pkTexture->SetRendererData(nullptr);
    return true;
}

bool NiRenderer::PurgeAllTextures(bool)
{
    // The texture list lock is held for the whole walk so the list cannot change under it. The
    // flag is unused and the result is always true.
    NiCriticalSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pkTexture = NiTexture::GetListHead(); pkTexture;
         pkTexture = pkTexture->GetListNext())
        PurgeTextureRendererData(pkTexture);
    return true;
}

// ---------------------------------------------------------------- batching

void NiRenderer::BatchRenderShape(NiTriShape* pkShape)
{
    if (!pkShape)
        return;
    // Each shape's own property and effect states become current before the hook draws it.
    SetCurrentPropertyState(pkShape->GetPropertyState());
    SetCurrentEffectState(pkShape->GetEffectState());
    Do_BatchRenderShape(pkShape);
}

void NiRenderer::BatchRenderStrips(NiTriStrips* pkStrips)
{
    if (!pkStrips)
        return;
    SetCurrentPropertyState(pkStrips->GetPropertyState());
    SetCurrentEffectState(pkStrips->GetEffectState());
    Do_BatchRenderStrips(pkStrips);
}
