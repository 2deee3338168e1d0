/*
 * Darkens the screen with a full-screen black quad whose alpha follows a fade counted in frames.
 * Start turns seconds into steps at the current frame rate, Step advances one frame, GetAlpha maps
 * progress to opacity and GetEdgeAlphas splits it into left and right edges for wipes. Fade-ins
 * begin two steps early at state -2 while fade-outs begin at 0, and the state climbs once per step
 * past the end until kFinished. CScreenFade is the single instance made by CreateScreenFade; it
 * creates the layer in Init and forwards every call, doing nothing before Init.
 */
#include "app/gamedata/ScreenFade.h"

#include "app/gamedata/FrameRate.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiRenderer.h"

namespace
{
// FADE_OUT shares the wipe-out direction of alpha; only the edges differ.
bool IsWipeOut(int32_t iMode)
{
    return iMode == FADE_WIPE_OUT || iMode == FADE_OUT;
}

bool IsWipeIn(int32_t iMode)
{
    return iMode == FADE_WIPE_IN || iMode == FADE_IN;
}
} // namespace

CScreenFadeLayer::CScreenFadeLayer()
{
    // One four-corner polygon over the whole screen (normalised screen
    // space), black and clear, blended over the scene without depth.
    auto* pkData = new NiScreenElementsData(false, true, 0, 1, 1, 4, 1, 2, 1);
    m_spQuad = new NiScreenElements(pkData);
    // The index returned here addresses the polygon in every later color update.
    m_iPolygon = m_spQuad->Insert(4);
    pkData->SetRectangle(m_iPolygon, 0.0f, 0.0f, 1.0f, 1.0f);
    pkData->SetColors(m_iPolygon, NiColorA(0.0f, 0.0f, 0.0f, 0.0f));
    pkData->UpdateBound();

    auto* pkColors = new NiVertexColorProperty;
    pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    m_spQuad->AttachProperty(pkColors);
    auto* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(true);
    pkAlpha->SetSrcBlendMode(NiAlphaProperty::ALPHA_SRCALPHA);
    pkAlpha->SetDestBlendMode(NiAlphaProperty::ALPHA_INVSRCALPHA);
    m_spQuad->AttachProperty(pkAlpha);
    auto* pkDepth = new NiZBufferProperty;
    pkDepth->SetZBufferTest(false);
    pkDepth->SetZBufferWrite(false);
    m_spQuad->AttachProperty(pkDepth);
    // Properties and bounds are set up once here; Draw afterwards changes only the corner colors.
    m_spQuad->UpdateProperties();
    m_spQuad->Update(0.0f);
}

void CScreenFadeLayer::Start(int32_t iMode, float fSeconds)
{
    m_fProgress = 0.0f;
    m_iMode = iMode;
    // A frame rate of 60 and 0.5 seconds give a length of 30 steps.
    m_fLength = static_cast<float>(GetFrameRate()) * fSeconds;
    if (iMode == FADE_WIPE_IN || iMode == FADE_IN)
    {
        // The two waiting steps keep a fade-in fully dark, because progress 0 gives alpha 1.
        m_iState = -2;
    }
    else if (iMode == FADE_WIPE_OUT || iMode == FADE_OUT)
    {
        m_iState = 0;
    }
    else
    {
        // Any other mode finishes at once.
        m_fLength = 0.0f;
        m_iState = kFinished;
    }
    // The negated test catches NaN as well as zero and negative lengths.
    if (!(m_fLength > 0.0f))
    {
        // No frames to run: at its end at once (the alpha is then never
        // computed from 0 / 0).
        m_fLength = 0.0f;
        m_iState = kFinished;
    }
}

// Keeps the fraction already done: 15 of 30 steps retimed to 60 steps becomes 30 of 60. A
// zero-length fade is left alone.
void CScreenFadeLayer::Retime(float fSeconds)
{
    if (m_fLength == 0.0f)
        return;
    const float fFraction = m_fProgress / m_fLength;
    m_fLength = static_cast<float>(GetFrameRate()) * fSeconds;
    m_fProgress = m_fLength * fFraction;
    if (!(m_fLength > 0.0f))
    {
        m_fLength = 0.0f;
        m_fProgress = 0.0f;
        m_iState = kFinished;
    }
}

void CScreenFadeLayer::Step()
{
    // Modes below FADE_WIPE_IN never advance.
    if (m_iMode < FADE_WIPE_IN)
        return;
    if (m_iState < 0)
    {
        ++m_iState;
        return;
    }
    m_fProgress += 1.0f;
    // Progress overshoots by one step and is then clamped; each further step raises the state
    // until it reaches kFinished.
    if (m_fLength < m_fProgress)
    {
        m_fProgress = m_fLength;
        if (m_iState < kFinished)
            ++m_iState;
    }
}

float CScreenFadeLayer::GetAlpha() const
{
    // A fade of no length is at its end at once (never 0 / 0).
    const float fDone = m_fLength > 0.0f ? m_fProgress / m_fLength : 1.0f;
    if (IsWipeIn(m_iMode))
        return 1.0f - fDone;
    if (IsWipeOut(m_iMode))
        return fDone;
    // FADE_NONE is transparent, and any unlisted mode is fully opaque.
    if (m_iMode == FADE_NONE)
        return 0.0f;
    return 1.0f;
}

// For a wipe-in, alpha 0.75 gives left 0.5 and right 1, and alpha 0.25 gives left 0 and right 0.5.
// For a wipe-out, alpha 0.25 gives left 0.5 and right 0.
void CScreenFadeLayer::GetEdgeAlphas(float& fLeft, float& fRight) const
{
    const float fAlpha = GetAlpha();
    if (m_iMode == FADE_IN || m_iMode == FADE_OUT || m_iMode == FADE_NONE)
    {
        fLeft = fRight = fAlpha;
    }
    else if (m_iMode == FADE_WIPE_IN)
    {
        // The left edge clears first.
        fLeft = fAlpha >= 0.5f ? 2.0f * fAlpha - 1.0f : 0.0f;
        fRight = fAlpha >= 0.5f ? 1.0f : 2.0f * fAlpha;
    }
    else
    {
        // The left edge darkens first.
        fLeft = fAlpha >= 0.5f ? 1.0f : 2.0f * fAlpha;
        fRight = fAlpha >= 0.5f ? 2.0f * fAlpha - 1.0f : 0.0f;
    }
}

void CScreenFadeLayer::Draw(NiRenderer* pkRenderer)
{
    // Skips drawing when the quad is fully clear or there is no renderer.
    if (m_iMode == FADE_NONE || GetAlpha() == 0.0f || !pkRenderer)
        return;
    float fLeft = 0.0f;
    float fRight = 0.0f;
    GetEdgeAlphas(fLeft, fRight);
    // Corners: top-left, bottom-left, bottom-right, top-right.
    const NiColorA kLeft(0.0f, 0.0f, 0.0f, fLeft);
    const NiColorA kRight(0.0f, 0.0f, 0.0f, fRight);
    // Each edge's pair of corners shares one alpha, so the blend runs horizontally.
    m_spQuad->GetData()->SetRectangleColors(m_iPolygon, kLeft, kLeft, kRight, kRight);
    pkRenderer->SetScreenSpaceCameraData(nullptr);
    m_spQuad->Draw(pkRenderer);
}

CScreenFade::~CScreenFade()
{
    delete m_pkLayer;
}

void CScreenFade::Init()
{
    if (!m_pkLayer)
        m_pkLayer = new CScreenFadeLayer;
}

void CScreenFade::Start(int32_t iMode, float fSeconds)
{
    if (m_pkLayer)
        m_pkLayer->Start(iMode, fSeconds);
}

void CScreenFade::StartOrRetime(int32_t iMode, float fSeconds)
{
    // Only wipe requests can retime; a wipe-out request also retimes a running FADE_OUT. Anything
    // else restarts from zero.
    if (m_pkLayer && (iMode == FADE_WIPE_IN || iMode == FADE_WIPE_OUT))
    {
        const int32_t iCurrent = m_pkLayer->GetMode();
        const bool bSameKind = iMode == FADE_WIPE_OUT ? IsWipeOut(iCurrent) : IsWipeIn(iCurrent);
        if (bSameKind)
        {
            m_pkLayer->Retime(fSeconds);
            return;
        }
    }
    Start(iMode, fSeconds);
}

// Always returns true, with or without a layer.
bool CScreenFade::Step()
{
    if (m_pkLayer)
        m_pkLayer->Step();
    return true;
}

bool CScreenFade::IsFinished() const
{
    // False before Init, because there is no layer yet.
    return m_pkLayer && m_pkLayer->GetState() >= CScreenFadeLayer::kFinished;
}

int32_t CScreenFade::GetMode() const
{
    return m_pkLayer ? m_pkLayer->GetMode() : FADE_NONE;
}

bool CScreenFade::Draw(NiRenderer* pkRenderer)
{
    if (m_pkLayer)
        m_pkLayer->Draw(pkRenderer);
    return true;
}

void CreateScreenFade()
{
    // Repeated calls keep the existing instance.
    if (!CScreenFade::s_pkInstance)
        CScreenFade::s_pkInstance = new CScreenFade;
}

void DestroyScreenFade()
{
    delete CScreenFade::s_pkInstance;
    CScreenFade::s_pkInstance = nullptr;
}
