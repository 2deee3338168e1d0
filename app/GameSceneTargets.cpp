// The scene root's render targets and the frame's drawing through them:
// the capture path (the scene into a 16:9 texture that is then shown in the
// viewport) and the direct path (the back buffer).
#include "Src/VeylithLite/vyPlatform.h"
#include "app/GameSceneRoot.h"
#include "app/GameSystem.h"
#include "app/gamedata/FrameRate.h"
#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiRenderedTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiDrawScene.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/render/targets/NiDepthStencilBuffer.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "world/PostProcess.h"

namespace
{
// The capture texture's use: a render target.
constexpr uint32_t kCaptureTextureUse = 0x100;

// A full-screen quad in normalised screen space drawn over what is there,
// without depth.
NiScreenElements* MakeScreenQuad(float fLeft, float fTop, float fRight, float fBottom,
                                 bool bTextured)
{
    auto* pkData = new NiScreenElementsData(false, true, bTextured ? 1 : 0, 1, 1, 4, 1, 2, 1);
    auto* pkQuad = new NiScreenElements(pkData);
    // The returned polygon index addresses the rectangle and texture rectangle set next.
    const int iPolygon = pkQuad->Insert(4);
    // SetRectangle takes left, top, width and height, so the edges become extents: edges (0.1, 0,
    // 0.9, 1) give width 0.8 and height 1.
    pkData->SetRectangle(iPolygon, fLeft, fTop, fRight - fLeft, fBottom - fTop);
    if (bTextured)
        pkData->SetTextureRectangle(iPolygon, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    // With depth test and write both off, the quad is drawn over whatever the target holds and
    // leaves its depth untouched.
    auto* pkDepth = new NiZBufferProperty;
    pkDepth->SetZBufferTest(false);
    pkDepth->SetZBufferWrite(false);
    pkQuad->AttachProperty(pkDepth);
    return pkQuad;
}

void FinishQuad(NiScreenElements* pkQuad)
{
    // Both callers run this after every property is attached, so the update sees the full property
    // set.
    pkQuad->GetData()->UpdateBound();
    pkQuad->UpdateProperties();
    pkQuad->Update(0.0f);
}

void EndTargetInUse(NiRenderer* pkRenderer)
{
    // Finishing only an active group lets callers run this unconditionally before beginning
    // another group.
    if (pkRenderer->IsRenderTargetGroupActive())
        pkRenderer->FinishUsingRenderTargetGroup();
}

// The width of the display mode in use; without one (a machine with no
// matching mode) the back buffer's.
uint32_t CaptureWidth(NiRenderer* pkRenderer)
{
    const vyVideoCard* pkVideo = vyGetPlatform().video;
    // The mode index is checked against both 0 and the mode count, so an out-of-range index falls
    // back to the back buffer.
    if (pkVideo && pkVideo->currentMode >= 0 && pkVideo->currentMode < pkVideo->modes.Count())
        return pkVideo->modes[pkVideo->currentMode].width;
    NiRenderTargetGroup* pkDefault = pkRenderer->GetDefaultRenderTargetGroup();
    // 1280 is used when there is neither a usable mode nor a default group.
    return pkDefault ? pkDefault->GetWidth(0) : 1280;
}
} // namespace

void CGameSceneRoot::ReleaseTargets()
{
    m_spPresentQuad = nullptr;
    m_spBackdropQuad = nullptr;
    m_spCaptureGroup = nullptr;
    m_spPresentGroup = nullptr;
    m_spCaptureTexture = nullptr;
    m_spDepth = nullptr;
    // With the flag 0, PresentCapture draws no backdrop until the capture path sets it again.
    m_ucBackdrop = 0;
}

void CGameSceneRoot::CreateCaptureTargets(bool bWithBackdrop)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // Without a renderer it returns before ReleaseTargets, so the existing targets stay.
    if (!pkRenderer)
        return;
    ReleaseTargets();

    const uint32_t uiWidth = CaptureWidth(pkRenderer);
    // A width of 1920 gives 1080, and 1366 gives 768 (1366 x 720 / 1280 = 768.375, kept whole).
    const uint32_t uiHeight = SixteenByNineHeight(uiWidth);
    m_spCaptureTexture = NiRenderedTexture::Create(uiWidth, uiHeight, pkRenderer,
                                                   NiTexture::FormatPrefs(), kCaptureTextureUse);
    if (!m_spCaptureTexture || !m_spCaptureTexture->GetBuffer())
    {
        // Without the texture the scene goes straight to the back buffer.
        UseBackBufferTargets();
        return;
    }
    Ni2DBuffer* pkColour = m_spCaptureTexture->GetBuffer();
    // The depth buffer is made to match the colour buffer, and only the capture group gets it; the
    // present group shares the same colour buffer without depth.
    m_spDepth = NiDepthStencilBuffer::CreateCompatible(pkColour, pkRenderer);
    m_spCaptureGroup = NiRenderTargetGroup::Create(pkColour, pkRenderer, m_spDepth);
    m_spPresentGroup = NiRenderTargetGroup::Create(pkColour, pkRenderer, nullptr);

    // The viewport inside the window, in normalised screen coordinates.
    NiRenderTargetGroup* pkDefault = pkRenderer->GetDefaultRenderTargetGroup();
    // The window size comes from the default group, or the capture size when there is none.
    const float fWindowWidth = pkDefault ? float(pkDefault->GetWidth(0)) : float(uiWidth);
    const float fWindowHeight = pkDefault ? float(pkDefault->GetHeight(0)) : float(uiHeight);
    const vyVideoCard* pkVideo = vyGetPlatform().video;
    float afViewport[4] = {0.0f, 0.0f, fWindowWidth, fWindowHeight};
    // The platform viewport replaces the whole window only when its width and height are both
    // positive.
    if (pkVideo && pkVideo->viewport[2] > 0.0f && pkVideo->viewport[3] > 0.0f)
        for (int i = 0; i < 4; ++i)
            afViewport[i] = pkVideo->viewport[i];
    // The pixel viewport over the window size: a 1920x1200 window with viewport (0, 60, 1920,
    // 1080) gives the quad (0, 0.05, 1, 0.95).
    m_spPresentQuad = MakeScreenQuad(afViewport[0] / fWindowWidth, afViewport[1] / fWindowHeight,
                                     (afViewport[0] + afViewport[2]) / fWindowWidth,
                                     (afViewport[1] + afViewport[3]) / fWindowHeight, true);
    m_spPresentQuad->GetData()->SetColors(0, NiColorA(1.0f, 1.0f, 1.0f, 1.0f));
    auto* pkTexturing = new NiTexturingProperty;
    auto* pkMap = new NiTexturingProperty::Map();
    pkMap->SetTexture(m_spCaptureTexture);
    // Clamping stops texels at one edge from being sampled from the opposite edge.
    pkMap->SetClampMode(NiTexturingProperty::CLAMP_S_CLAMP_T);
    pkTexturing->SetBaseMap(pkMap);
    m_spPresentQuad->AttachProperty(pkTexturing);
    FinishQuad(m_spPresentQuad);
    // The flag is set even when no backdrop quad is made; PresentCapture checks both.
    m_ucBackdrop = 1;

    if (bWithBackdrop)
    {
        // The backdrop covers the whole screen in black behind the present quad, so the area
        // outside the viewport shows black.
        m_spBackdropQuad = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, false);
        m_spBackdropQuad->GetData()->SetColors(0, NiColorA(0.0f, 0.0f, 0.0f, 1.0f));
        auto* pkColors = new NiVertexColorProperty;
        // Emissive source and emissive-only lighting make the vertex colour the quad's colour,
        // independent of lights.
        pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
        pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
        m_spBackdropQuad->AttachProperty(pkColors);
        FinishQuad(m_spBackdropQuad);
    }
}

void CGameSceneRoot::UseBackBufferTargets()
{
    // No present quad is made here, so FinishScene presents nothing on this path.
    ReleaseTargets();
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    m_spCaptureGroup = pkRenderer->GetDefaultRenderTargetGroup();
    // Without a default group both groups stay null, and BeginSceneTarget then begins no target.
    if (m_spCaptureGroup)
        m_spPresentGroup =
            NiRenderTargetGroup::Create(m_spCaptureGroup->GetBuffer(0), pkRenderer, nullptr);
}

void CGameSceneRoot::BeginSceneTarget()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    NiRenderTargetGroup* pkTarget = m_spCaptureGroup;
    // With active effects, the post-process supplies this frame's target; otherwise the scene goes
    // to the capture group.
    if (m_pkPostProcess && m_pkPostProcess->CountActiveEffects() > 0)
        pkTarget = m_pkPostProcess->BeginFrame(GetFrameStep());
    // Whatever group is still active is finished before the new one begins.
    EndTargetInUse(pkRenderer);
    if (pkTarget)
        pkRenderer->BeginUsingRenderTargetGroup(pkTarget, NiRenderer::CLEAR_ALL);
}

void CGameSceneRoot::RunPostProcess()
{
    if (!m_pkPostProcess || m_pkPostProcess->CountActiveEffects() == 0)
        return;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    EndTargetInUse(pkRenderer);
    // The post-process renders its result into the capture group, with no group active before it
    // or left active after it.
    m_pkPostProcess->Render(m_spCaptureGroup);
    EndTargetInUse(pkRenderer);
    // Clear flags 0 keep the post-processed image, so later drawing goes on top of it.
    if (m_spCaptureGroup)
        pkRenderer->BeginUsingRenderTargetGroup(m_spCaptureGroup, 0);
}

void CGameSceneRoot::BeginCaptureTarget()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (pkRenderer && m_spCaptureGroup)
        pkRenderer->BeginUsingRenderTargetGroup(m_spCaptureGroup, NiRenderer::CLEAR_ALL);
}

void CGameSceneRoot::FinishScene()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    // The scene's target is finished first, then the capture is shown only when the capture path
    // built a present quad.
    EndTargetInUse(pkRenderer);
    if (m_spPresentQuad)
        PresentCapture();
}

void CGameSceneRoot::PresentCapture()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // If the default group cannot be begun, nothing is drawn and no group is left active.
    if (!pkRenderer || !pkRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL))
        return;
    pkRenderer->SetScreenSpaceCameraData(nullptr);
    // The backdrop is drawn first and the present quad over it, which leaves the viewport's
    // surroundings black.
    if (m_ucBackdrop && m_spBackdropQuad)
        m_spBackdropQuad->Draw(pkRenderer);
    if (m_spPresentQuad)
        m_spPresentQuad->Draw(pkRenderer);
    pkRenderer->FinishUsingRenderTargetGroup();
}

void CGameSceneRoot::DrawCulled()
{
    // DrawCulled waits for the cull to fill m_kVisible before drawing it.
    WaitForCull();
    NiCamera* pkCamera = GetCullCamera();
    if (m_spWorld && pkCamera)
        DrawVisibleArray(pkCamera, m_kVisible);
}

void CGameSceneRoot::CullAndDraw()
{
    NiCamera* pkCamera = GetCullCamera();
    if (!m_spWorld || !pkCamera || !m_spCuller)
        return;
    // CullAndDraw culls now into m_kVisible and draws it at once; unlike DrawCulled, it needs the
    // culler and returns early without it.
    CullScene(pkCamera, m_spWorld, *m_spCuller, m_kVisible, true);
    DrawVisibleArray(pkCamera, m_kVisible);
}
