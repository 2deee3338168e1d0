/*
 * Implements a node that lets its children be culled only while the eye is near it. With fading
 * off, it cuts them at a squared range. With fading on, it ramps their material alpha by a fixed
 * step on each cull, using an idle, fading-in and fading-out state and blending only while a fade
 * runs. Registration installs both custom node classes in the scene-graph hooks and the stream
 * loader.
 */
#include "world/engine/RangeFadeNode.h"

#include "app/gamedata/SceneGraphUtils.h"
#include "character/CharacterManager.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "world/engine/CustomUpdateNiNode.h"

NiImplementRTTI(RangeFadeNode, NiNode);

NiObject* RangeFadeNode::CreateClone(NiCloningProcess& kCloning)
{
    RangeFadeNode* pkClone = new RangeFadeNode;
    CopyMembers(pkClone, kCloning);
    // CopyMembers covers the node's data; these fields are copied here so that a clone fades the
    // same way.
    pkClone->m_fRangeSquared = m_fRangeSquared;
    pkClone->m_fAlpha = m_fAlpha;
    pkClone->m_ucState = m_ucState;
    pkClone->m_ucFlags = m_ucFlags;
    return pkClone;
}

void RangeFadeNode::CullChildren(NiCullingProcess& kCuller)
{
    // NiNode's OnVisible is called directly so that the range test in this class is not run again.
    NiNode::OnVisible(kCuller);
}

void RangeFadeNode::OnVisible(NiCullingProcess& kCuller)
{
    // The eye of the game's current camera; the culling camera stands in
    // where no camera manager exists (tools, tests).
    const NiCamera* pkCamera = nullptr;
    if (CCameraManager* pkCameras = CCameraManager::GetInstance())
        pkCamera = pkCameras->GetCurrentNiCamera();
    if (!pkCamera)
        pkCamera = kCuller.GetCamera();
    // With no camera at all, the eye is the origin.
    const NiPoint3 kEye = pkCamera ? pkCamera->GetWorldLocation() : NiPoint3(0, 0, 0);
    if (GetFadeEnabled())
    {
        StepFade(kEye);
        // At alpha 0 the children are skipped; at any partial alpha they are still culled and
        // drawn.
        if (m_fAlpha != 0.0f)
            CullChildren(kCuller);
        return;
    }
    // The comparison is strict. With a squared range of 100, an eye exactly 10 units away fails
    // 100 < 100, so the children are hidden.
    if ((kEye - GetWorldTranslate()).SqrLength() < m_fRangeSquared)
        CullChildren(kCuller);
}

void RangeFadeNode::StepFade(const NiPoint3& kEye)
{
    const float fDistanceSquared = (kEye - GetWorldTranslate()).SqrLength();
    if (fDistanceSquared >= m_fRangeSquared)
    {
        if (m_fAlpha != 0.0f)
        {
            // From idle, this call only turns blending on and sets the state, so alpha first moves
            // on the next cull.
            if (m_ucState == STATE_IDLE)
            {
                SetAlphaBlendRecursive(this, true);
                m_ucState = STATE_FADING_OUT;
                return;
            }
            // Reversing in the middle of a fade only flips the direction, because blending is
            // already on.
            m_ucState = STATE_FADING_OUT;
        }
    }
    else if (m_fAlpha != 1.0f)
    {
        if (m_ucState == STATE_IDLE)
        {
            SetAlphaBlendRecursive(this, true);
            m_ucState = STATE_FADING_IN;
            return;
        }
        m_ucState = STATE_FADING_IN;
    }
    // Each cull moves alpha by kFadeStep, so a full fade takes about 1 / kFadeStep culls.
    if (m_ucState == STATE_FADING_IN)
    {
        m_fAlpha += kFadeStep;
        if (m_fAlpha >= 1.0f)
        {
            // At full alpha, blending is switched off and the node returns to idle.
            m_fAlpha = 1.0f;
            SetAlphaBlendRecursive(this, false);
            m_ucState = STATE_IDLE;
        }
    }
    else if (m_ucState == STATE_FADING_OUT)
    {
        m_fAlpha -= kFadeStep;
        if (m_fAlpha <= 0.0f)
        {
            // At zero alpha, blending is switched off too, and OnVisible then skips the children.
            m_fAlpha = 0.0f;
            SetAlphaBlendRecursive(this, false);
            m_ucState = STATE_IDLE;
        }
    }
    else
        return;
    // Only a cull that moved alpha rewrites the materials; an idle node at its target returns
    // before this.
    SetMaterialAlphaRecursive(this, m_fAlpha);
}

void RangeFadeNode::SetFadeEnabled(bool bEnabled)
{
    m_ucFlags =
        uint8_t(bEnabled ? (m_ucFlags | FLAG_FADE_ENABLED) : (m_ucFlags & ~FLAG_FADE_ENABLED));
    // Toggling in either direction cancels any fade and leaves the children fully opaque with
    // blending off.
    m_ucState = STATE_IDLE;
    if (m_fAlpha != 1.0f)
    {
        m_fAlpha = 1.0f;
        SetMaterialAlphaRecursive(this, 1.0f);
    }
    SetAlphaBlendRecursive(this, false);
}

void RangeFadeNode::SetMarked(bool bMarked)
{
    m_ucFlags = uint8_t(bMarked ? (m_ucFlags | FLAG_MARKED) : (m_ucFlags & ~FLAG_MARKED));
}

namespace
{
NiNode* NewCustomUpdateNode()
{
    return new CustomUpdateNiNode;
}
NiNode* NewRangeFadeNode()
{
    return new RangeFadeNode;
}
void SetRangeFadeNodeEnabled(NiNode* pkNode, bool bEnabled)
{
    // Nodes of any other class are ignored.
    if (RangeFadeNode* pkFade = NiDynamicCast(RangeFadeNode, pkNode))
        pkFade->SetFadeEnabled(bEnabled);
}
void MarkRangeFadeNode(NiNode* pkNode)
{
    if (RangeFadeNode* pkFade = NiDynamicCast(RangeFadeNode, pkNode))
        pkFade->SetMarked(true);
}
void SetRangeFadeNodeRange(NiNode* pkNode, float fRangeSquared)
{
    if (RangeFadeNode* pkFade = NiDynamicCast(RangeFadeNode, pkNode))
        pkFade->SetRangeSquared(fRangeSquared);
}
} // namespace

void RegisterWorldNodeClasses()
{
    // Each setter installed here casts the node first, so passing a different node type has no
    // effect.
    SceneGraphHooks& kHooks = GetSceneGraphHooks();
    kHooks.pfnCreateCustomUpdateNode = NewCustomUpdateNode;
    kHooks.pkRangeFadeRTTI = &RangeFadeNode::ms_RTTI;
    kHooks.pfnCreateRangeFadeNode = NewRangeFadeNode;
    kHooks.pfnSetRangeFadeEnabled = SetRangeFadeNodeEnabled;
    kHooks.pfnMarkRangeFadeNode = MarkRangeFadeNode;
    kHooks.pfnSetRangeFadeDistanceSquared = SetRangeFadeNodeRange;
    // Both keep a node's file data; their own fields start afresh.
    NiStream::RegisterLoader("CustomUpdateNiNode",
                             []() -> NiObject* { return new CustomUpdateNiNode; });
    NiStream::RegisterLoader("RangeFadeNode", []() -> NiObject* { return new RangeFadeNode; });
}
