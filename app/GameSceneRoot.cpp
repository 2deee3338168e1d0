/*
 * Keeps one scene root: a node tree whose world branch a looped worker thread culls into a visible
 * array, plus the post-processing chain that carries the depth of field and the screen tint.
 * Create makes the instance and Init must follow it, because culling, post-processing and the
 * root's fog, depth and alpha properties exist only after Init. Each frame, StartCull releases a
 * pass and WaitForCull waits for it. Without a worker, StartCull culls on the calling thread
 * instead. SetScreenTint chooses a tint and fade, UpdateScreenTint advances the fade one frame,
 * and ApplyTint turns the two weights into the depth of field's colour settings.
 */
#include "app/GameSceneRoot.h"

#include "Src/VeylithLite/vyPlatform.h"
#include "app/WorldEnvironment.h"
#include "app/gamedata/FrameRate.h"
#include "character/CharacterManager.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiNode.h"
#include "world/PostProcess.h"

namespace
{
// The colours of the tint modes; the scale colour is always white.
const NiColor kWhite(1.0f, 1.0f, 1.0f);
const NiColor kSepia(0.9f, 0.7f, 0.5f);

// The depth of field's focus at creation: near and far clip, near focus and
// blur, far focus and blur.
constexpr float kFocus[6] = {0.1f, 700.0f, 10.0f, 5.0f, 150.0f, 560.0f};
} // namespace

// Runs once per loop the thread is released for, so each StartCull gives exactly one CullWorld on
// the worker; returning true keeps the loop alive.
bool CSceneCullProc::LoopedProcedure(NiThread*)
{
    m_kRoot.CullWorld();
    return true;
}

CGameSceneRoot* CGameSceneRoot::Create()
{
    // A second call returns the existing root without building another tree or worker.
    if (!s_pkInstance)
        s_pkInstance = new CGameSceneRoot;
    return s_pkInstance;
}

void CGameSceneRoot::Destroy()
{
    delete s_pkInstance;
    s_pkInstance = nullptr;
}

CGameSceneRoot::CGameSceneRoot()
{
    m_spRoot = new NiNode;
    m_spWorld = new NiNode(10);
    m_spRoot->AttachChild(m_spWorld);
    // The hidden node is app-culled, so the store node hung under it is never drawn, while the
    // extra node sits under the world and is culled with it.
    m_spHidden = new NiNode(1);
    m_spHidden->SetAppCulled(true);
    m_spRoot->AttachChild(m_spHidden);
    m_spStore = new NiNode(40);
    m_spHidden->AttachChild(m_spStore);
    m_spExtra = new NiNode(1);
    m_spWorld->AttachChild(m_spExtra);

    // The procedure refers back to this object; m_kCullProc is declared before m_pkThread, so it
    // is already built here. When creation fails, StartCull falls back to culling on the calling
    // thread.
    m_pkThread = NiLoopedThread::Create(&m_kCullProc, 0xFFFFFFFFu);
    if (m_pkThread)
    {
        m_pkThread->SetName("SceneCullProc");
        m_pkThread->Resume();
    }
}

CGameSceneRoot::~CGameSceneRoot()
{
    // No pass may run once the nodes below begin to go.
    delete m_pkThread;
    m_pkThread = nullptr;
    delete m_pkPostProcess;
    m_pkPostProcess = nullptr;
    ReleaseTargets();
    m_spCuller = nullptr;
    // The global environment fog is cleared only while it is still this root's fog, so a fog
    // installed by something else is left in place.
    if (m_spRoot && GetEnvironmentFog() == m_spRoot->GetProperty(NiProperty::FOG))
        SetEnvironmentFog(nullptr);
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

void CGameSceneRoot::Init()
{
    m_spCuller = new NiCullingProcess(&m_kVisible);
    m_pkPostProcess = PostProcessManager::Create();
    if (m_pkPostProcess)
        m_pkPostProcess->CreateColorDepthTarget();
    CreateDepthOfField();

    auto* pkFog = new NiFogProperty;
    pkFog->SetFog(true);
    pkFog->SetDepth(1.0f);
    pkFog->SetFogColor(NiColor(0.0f, 0.0f, 0.0f));
    m_spRoot->AttachProperty(pkFog);
    // The environment blend sets its depth and colour from the clock.
    SetEnvironmentFog(pkFog);

    auto* pkDepth = new NiZBufferProperty;
    pkDepth->SetZBufferTest(true);
    pkDepth->SetZBufferWrite(true);
    pkDepth->SetTestFunction(NiAlphaProperty::TEST_LESS);
    m_spRoot->AttachProperty(pkDepth);

    auto* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(false);
    pkAlpha->SetSrcBlendMode(NiAlphaProperty::ALPHA_SRCALPHA);
    pkAlpha->SetDestBlendMode(NiAlphaProperty::ALPHA_INVSRCALPHA);
    pkAlpha->SetAlphaTesting(false);
    pkAlpha->SetTestMode(NiAlphaProperty::TEST_GREATER);
    pkAlpha->SetTestRef(0);
    m_spRoot->AttachProperty(pkAlpha);

    m_spRoot->UpdateProperties();
}

NiCamera* CGameSceneRoot::GetCullCamera() const
{
    if (m_pkCullCamera)
        return m_pkCullCamera;
    CCameraManager* pkCameras = CCameraManager::GetInstance();
    return pkCameras ? pkCameras->GetCurrentNiCamera() : nullptr;
}

void CGameSceneRoot::StartCull()
{
    if (m_pkThread)
        m_pkThread->DoLoop();
    else
        CullWorld();
}

void CGameSceneRoot::WaitForCull()
{
    if (m_pkThread)
        m_pkThread->WaitForLoopCompletion();
}

// Before Init there is no culler and the pass does nothing. With no camera the array is still
// emptied, so nothing stale is drawn.
void CGameSceneRoot::CullWorld()
{
    if (!m_spWorld || !m_spCuller)
        return;
    m_kVisible.RemoveAll();
    if (NiCamera* pkCamera = GetCullCamera())
        m_spCuller->Process(pkCamera, m_spWorld, &m_kVisible);
}

// The depth of field is added only when the system settings exist and enable it. When it is added,
// the weights start at zero and ApplyTint writes the untinted colour settings at once.
void CGameSceneRoot::CreateDepthOfField()
{
    const vyConfigSys* pkSettings = vyGetPlatform().systemSettings;
    const bool bEnabled = pkSettings && pkSettings->enableDOF;
    if (m_pkPostProcess && bEnabled)
        m_pkPostProcess->AddDepthOfField(kFocus[0], kFocus[1], kFocus[2], kFocus[3], kFocus[4],
                                         kFocus[5]);
    m_kTintColor = kWhite;
    if (HasDepthOfField())
    {
        m_fTintWeight = 0.0f;
        m_fOffsetWeight = 0.0f;
        ApplyTint();
    }
}

bool CGameSceneRoot::RecreateDepthOfField()
{
    if (m_pkPostProcess)
        m_pkPostProcess->RecreateResources();
    return true;
}

void CGameSceneRoot::NotifyPostEffects()
{
    if (m_pkPostProcess)
        m_pkPostProcess->UpdateEffects();
}

bool CGameSceneRoot::HasDepthOfField() const
{
    return m_pkPostProcess && m_pkPostProcess->HasDepthOfField();
}

void CGameSceneRoot::ResetDepthOfField()
{
    if (!m_pkPostProcess)
        return;
    m_pkPostProcess->ResetDepthOfField();
    m_pkPostProcess->ApplyDepthOfField();
}

// Mode 0 keeps the previous tint colour, so a fade out still fades from that colour. Modes outside
// 0 to 3 change no colour but still count as tinted.
void CGameSceneRoot::SetScreenTint(int32_t iMode, float fSeconds)
{
    if (!HasDepthOfField())
        return;
    if (iMode == 1 || iMode == 3)
    {
        m_kTintColor = kWhite;
    }
    else if (iMode == 2)
    {
        m_kTintColor = kSepia;
        m_fOffsetWeight = 0.0f;
    }

    if (!(fSeconds > 0.0f))
    {
        m_bFading = false;
        m_fTintWeight = iMode == 0 ? 0.0f : 1.0f;
        m_fOffsetWeight = iMode == 3 ? 1.0f : 0.0f;
        m_fTintStep = 0.0f;
        m_fOffsetStep = 0.0f;
        ApplyTint();
    }
    else
    {
        m_bFading = true;
        // The weight moves by this step once per UpdateScreenTint. For example, with a frame step
        // of 0.5 and 2 seconds, the step is 0.25 and the fade ends after four updates.
        m_fTintStep = GetFrameStep() / fSeconds;
        // A fade to mode 0 always starts from full tint and any other fade starts from none,
        // whatever weight was showing.
        m_fTintWeight = iMode == 0 ? 1.0f : 0.0f;
        // The offset fades only between modes 3 and 0: down alongside the tint when leaving 3, up
        // when entering 3 from 0. Every other change drops the offset to zero.
        if (m_iTintMode == 3 && iMode == 0)
        {
            m_fOffsetWeight = 1.0f;
            m_fOffsetStep = m_fTintStep;
        }
        else if (m_iTintMode == 0 && iMode == 3)
        {
            m_fOffsetWeight = 0.0f;
            m_fOffsetStep = m_fTintStep;
        }
        else
        {
            m_fOffsetWeight = 0.0f;
            m_fOffsetStep = 0.0f;
        }
    }
    m_iTintMode = iMode;
}

void CGameSceneRoot::UpdateScreenTint()
{
    if (!m_bFading || !HasDepthOfField())
        return;
    if (m_iTintMode == 0)
    {
        m_fOffsetWeight -= m_fOffsetStep;
        if (m_fOffsetWeight < 0.0f)
            m_fOffsetWeight = 0.0f;
        m_fTintWeight -= m_fTintStep;
        // The fade ends when the tint weight reaches its bound; the offset weight is only clamped
        // and does not end the fade.
        if (m_fTintWeight <= 0.0f)
        {
            m_fTintWeight = 0.0f;
            m_bFading = false;
        }
    }
    else
    {
        m_fOffsetWeight += m_fOffsetStep;
        if (m_fOffsetWeight > 1.0f)
            m_fOffsetWeight = 1.0f;
        m_fTintWeight += m_fTintStep;
        if (m_fTintWeight >= 1.0f)
        {
            m_fTintWeight = 1.0f;
            m_bFading = false;
        }
    }
    ApplyTint();
}

void CGameSceneRoot::ApplyTint()
{
    // The three weights split one whole. For example, sepia halfway through a fade in (tint 0.5,
    // offset 0) gives a white scale of 0.5 and a sepia mono of 0.5.
    const float fA = m_fTintWeight;
    const float fB = m_fOffsetWeight;
    SetDoFColorScale(kWhite, 1.0f - fA - fB);
    SetDoFMonoColor(m_kTintColor, fA - fB);
    SetDoFColorOffset(m_kTintColor, fB);
}

// Null children of a node return at the first check, so empty child slots are skipped. Properties
// that already test greater against 16 or more are left untouched.
void EnableAlphaTestRecursive(NiAVObject* pkObject)
{
    if (!pkObject)
        return;
    if (auto* pkAlpha = static_cast<NiAlphaProperty*>(pkObject->GetProperty(NiProperty::ALPHA)))
    {
        const bool bBlendsUntested = pkAlpha->GetAlphaBlending() && !pkAlpha->GetAlphaTesting();
        const bool bWeakTest =
            pkAlpha->GetTestMode() == NiAlphaProperty::TEST_GREATER && pkAlpha->GetTestRef() < 16;
        if (bBlendsUntested || bWeakTest)
        {
            pkAlpha->SetAlphaTesting(true);
            pkAlpha->SetTestMode(NiAlphaProperty::TEST_GREATER);
            pkAlpha->SetTestRef(16);
        }
    }
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
    {
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            EnableAlphaTestRecursive(pkNode->GetAt(i));
    }
}

NiNode* GetGameSceneRootNode()
{
    CGameSceneRoot* pkRoot = CGameSceneRoot::GetInstance();
    return pkRoot ? pkRoot->GetRootNode() : nullptr;
}

NiNode* GetGameSceneWorldNode()
{
    CGameSceneRoot* pkRoot = CGameSceneRoot::GetInstance();
    return pkRoot ? pkRoot->GetWorldNode() : nullptr;
}
