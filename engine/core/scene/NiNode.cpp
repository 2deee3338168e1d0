/*
 * Keeps a scene-graph interior node: a vector of child slots that may hold gaps, plus a list of
 * dynamic effects scoped to the subtree. All child bookkeeping goes through StoreAt and RemoveAt,
 * which maintain m_uiChildSize (the slot range the loops walk) and m_uiChildCount (the filled
 * slots). The update passes recurse into each non-null child, then rebuild this node's world bound
 * by merging the children's bounds, with a zero radius meaning empty. Cloning runs in two steps:
 * CreateClone copies structure, and ProcessClone reattaches effects once the clone map is
 * complete. Loading likewise reads link IDs in LoadBinary and resolves them in LinkObject.
 */
#include "engine/core/scene/NiNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/scene/NiShadowGenerator.h"

NiImplementRTTI(NiNode, NiAVObject);

// The vector starts with uiNumChildren empty slots, while the size and count members stay at zero
// until a child is stored.
NiNode::NiNode(unsigned int uiNumChildren) : m_kChildren(uiNumChildren)
{
    m_uFlags |= IS_NODE;
    // A zero radius marks a bound as empty: MergeChildBound skips such bounds, and OnVisible culls
    // nothing below a node whose world bound stays at zero.
    m_kModelBound.SetCenterAndRadius(NiPoint3(0.0f, 0.0f, 0.0f), 0.0f);
}

NiNode::~NiNode()
{
    // Effects go first so each one drops its record of this node before the node is torn down.
    DetachAllEffects();
    // Walks from the last slot down, visiting every slot below the starting size even as RemoveAt
    // trims the size. Each child gets its parent pointer cleared before its reference is released.
    for (unsigned int i = m_uiChildSize; i-- > 0;)
        DetachChildAt(i);
}

//--------------------------------------------------------------------------
// Children
//--------------------------------------------------------------------------

void NiNode::StoreAt(unsigned int uiIndex, NiAVObject* pkChild)
{
    // Growing past the vector's end resizes to the index plus the grow-by step, at least one. With
    // four slots and grow-by 1, storing at index 6 resizes to 7; with grow-by 8 it resizes to 14.
    if (uiIndex >= m_kChildren.size())
        m_kChildren.resize((size_t)uiIndex + std::max(m_uiGrowBy, 1u));
    NiAVObjectPtr& spSlot = m_kChildren[uiIndex];
    // The count changes only when a slot turns from empty to filled or back; replacing one child
    // with another leaves it as it is.
    if (!spSlot && pkChild)
        m_uiChildCount++;
    else if (spSlot && !pkChild)
        m_uiChildCount--;
    spSlot = pkChild;
    // The size only grows here, to one past the index of a stored child; storing null below the
    // size never shrinks it.
    if (pkChild && uiIndex >= m_uiChildSize)
        m_uiChildSize = uiIndex + 1;
}

NiAVObjectPtr NiNode::RemoveAt(unsigned int uiIndex)
{
    // Precondition: uiIndex is below the vector's size, as no bound is checked here. The local
    // reference keeps the child alive after its slot is cleared, so it can be returned to the
    // caller.
    NiAVObjectPtr spChild = m_kChildren[uiIndex];
    if (!spChild)
        return nullptr;
    spChild->SetParentPointer(nullptr);
    m_kChildren[uiIndex] = nullptr;
    m_uiChildCount--;
    // The size drops by at most one: with size 5, slot 3 empty and slot 4 filled, removing slot 4
    // leaves size 4 even though slot 3 is empty.
    if (uiIndex + 1 == m_uiChildSize)
        m_uiChildSize--;
    return spChild;
}

void NiNode::AttachChild(NiAVObject* pkChild, bool bFirstAvail)
{
    if (!pkChild)
        return;

    // Hold the child: leaving its previous parent may drop that parent's
    // reference, which could be the last one.
    NiAVObjectPtr spChild = pkChild;
    pkChild->SetParent(this);

    // The default slot appends at the current size. With bFirstAvail the first empty slot below
    // the size is reused: for slots [A, empty, C] the child goes to 1, otherwise to 3.
    unsigned int uiSlot = m_uiChildSize;
    if (bFirstAvail)
    {
        for (unsigned int i = 0; i < m_uiChildSize; i++)
        {
            if (!m_kChildren[i])
            {
                uiSlot = i;
                break;
            }
        }
    }
    StoreAt(uiSlot, pkChild);
}

NiAVObjectPtr NiNode::DetachChild(NiAVObject* pkChild)
{
    if (!pkChild)
        return nullptr;
    // Matches by pointer identity and removes only the first matching slot. A pointer that is not
    // a child yields null and changes nothing.
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        if (m_kChildren[i].data() == pkChild)
            return RemoveAt(i);
    }
    return nullptr;
}

NiAVObjectPtr NiNode::DetachChildAt(unsigned int uiIndex)
{
    // An index at or past the size returns null untouched; an empty slot below the size also
    // yields null through RemoveAt.
    if (uiIndex >= m_uiChildSize)
        return nullptr;
    return RemoveAt(uiIndex);
}

NiAVObjectPtr NiNode::SetAt(unsigned int uiIndex, NiAVObject* pkChild)
{
    // The local reference keeps pkChild alive across SetParent, as in AttachChild.
    NiAVObjectPtr spChild = pkChild;
    // Past the current size there is nothing to replace. A non-null child is stored and extends
    // the size, null is ignored, and null is returned either way.
    if (uiIndex >= m_uiChildSize)
    {
        if (pkChild)
        {
            pkChild->SetParent(this);
            StoreAt(uiIndex, pkChild);
        }
        return nullptr;
    }

    // Holding the previous child keeps it alive after StoreAt overwrites the slot, so the caller
    // receives it with its parent pointer already cleared. StoreAt also lowers the count when null
    // replaces a child.
    NiAVObjectPtr spPrevious = m_kChildren[uiIndex];
    if (spPrevious)
        spPrevious->SetParentPointer(nullptr);
    if (pkChild)
        pkChild->SetParent(this);
    StoreAt(uiIndex, pkChild);
    return spPrevious;
}

//--------------------------------------------------------------------------
// Update passes
//--------------------------------------------------------------------------

void NiNode::MergeChildBounds()
{
    // Resetting the radius to zero empties the bound. MergeChildBound then copies the first child
    // bound with a nonzero radius and merges the rest, so a node with no visible descendants ends
    // with radius zero.
    m_kWorldBound.SetRadius(0.0f);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            MergeChildBound(pkChild);
    }
}

void NiNode::UpdateControllers(float fTime)
{
    // Passes true for the flag that the selective passes take from the property-controller bit;
    // the children are updated after this node.
    UpdateAttachedControllers(fTime, true);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->UpdateControllers(fTime);
    }
}

void NiNode::UpdateDownwardPass(float fTime, bool bUpdateControllers)
{
    if (bUpdateControllers)
        UpdateAttachedControllers(fTime, true);
    // World data is computed before the children recurse, since each child builds its world
    // transform from this node's. Each child's bound is merged only after its own pass has
    // refreshed it.
    UpdateWorldData();

    m_kWorldBound.SetRadius(0.0f);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
        {
            pkChild->UpdateDownwardPass(fTime, bUpdateControllers);
            MergeChildBound(pkChild);
        }
    }
}

void NiNode::UpdateTransformData(float fTime)
{
    // Same order as UpdateDownwardPass, without touching controllers.
    UpdateWorldData();

    m_kWorldBound.SetRadius(0.0f);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
        {
            pkChild->UpdateTransformData(fTime);
            MergeChildBound(pkChild);
        }
    }
}

void NiNode::UpdateSelectedDownwardPass(float fTime)
{
    // UpdateAttachedControllers is called on every visit, with the property-controller flag. The
    // world transform is recomputed only when SetSelectiveUpdateFlags set the transforms flag.
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
        UpdateWorldData();

    m_kWorldBound.SetRadius(0.0f);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (!pkChild)
            continue;
        if (pkChild->GetSelectiveUpdate())
        {
            if (pkChild->GetSelectiveUpdateRigid())
                pkChild->UpdateRigidDownwardPass(fTime);
            else
                pkChild->UpdateSelectedDownwardPass(fTime);
        }
        // Children skipped by the selective update still contribute their last world bound, so
        // this node's bound keeps covering the whole subtree.
        MergeChildBound(pkChild);
    }
}

void NiNode::UpdateRigidDownwardPass(float fTime)
{
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        // On the rigid path the world bound comes from the stored model bound carried through the
        // new world transform, and the children's bounds are not merged. Without the transforms
        // flag the previous world bound is kept.
        m_kWorldBound.Update(m_kModelBound, m_kWorld);
    }

    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild && pkChild->GetSelectiveUpdate())
            pkChild->UpdateRigidDownwardPass(fTime);
    }
}

void NiNode::UpdateUpwardPass()
{
    // Only bounds move upward: each ancestor re-merges its children's current world bounds, and no
    // transforms or controllers are recomputed.
    UpdateWorldBound();
    if (m_pkParent)
        m_pkParent->UpdateUpwardPass();
}

void NiNode::UpdateWorldBound()
{
    MergeChildBounds();
}

void NiNode::UpdateModelBound()
{
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->UpdateModelBound();
    }
    NiTransform kInverse;
    m_kWorld.Invert(kInverse);
    // Children go first; then this node's model bound becomes its current world bound mapped back
    // through the inverse world transform. World data and world bound must therefore be current,
    // and UpdateRigidDownwardPass later maps the model bound forward again.
    m_kModelBound.Update(m_kWorldBound, kInverse);
}

void NiNode::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bSelectiveUpdateTransforms,
                                     bool& bRigid)
{
    bool bAnimated = HasTransformController();
    // Transform updates are needed when the parent asked for them, when this node has a transform
    // controller, or when the override bit is set. The result is handed to each child as its
    // parent flag, so child nodes below an animated node also update transforms.
    bool bTransforms =
        bSelectiveUpdateTransforms || bAnimated || GetSelectiveUpdateTransformsOverride();

    bSelectiveUpdate = bTransforms;
    bRigid = true;

    // The selective flag ORs over the children and the rigid flag ANDs over them. Example: a node
    // with a transform controller and static child nodes stores rigid true, and those children
    // report selective because they received the transforms flag.
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (!pkChild)
            continue;
        bool bChildSelective = false;
        bool bChildRigid = true;
        pkChild->SetSelectiveUpdateFlags(bChildSelective, bTransforms, bChildRigid);
        if (bChildSelective)
            bSelectiveUpdate = true;
        if (!bChildRigid)
            bRigid = false;
    }

    bool bPropControllers = HasPropertyControllers();
    // Any attached controller marks the node for selective updates, even when no transform
    // changes.
    if (bPropControllers || GetControllers())
        bSelectiveUpdate = true;
    SetSelectiveUpdate(bSelectiveUpdate);
    SetSelectiveUpdateTransforms(bTransforms);
    SetSelectiveUpdatePropertyControllers(bPropControllers);
    SetSelectiveUpdateRigid(bRigid);

    // An animated node makes its parent stop treating the subtree as rigid;
    // its own rigid bit keeps what its descendants said.
    if (bAnimated)
        bRigid = false;
}

//--------------------------------------------------------------------------
// Render state
//--------------------------------------------------------------------------

void NiNode::UpdatePropertiesDownward(NiPropertyState* pkParentState)
{
    // The returned state is held by a smart pointer, so a newly created state survives while every
    // child receives it.
    NiPropertyStatePtr spState = PushLocalProperties(pkParentState, true);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->UpdatePropertiesDownward(spState);
    }
}

void NiNode::UpdateEffectsDownward(NiDynamicEffectState* pkParentState)
{
    NiDynamicEffectStatePtr spState = PushLocalEffects(pkParentState, true);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->UpdateEffectsDownward(spState);
    }
}

NiDynamicEffectState* NiNode::PushLocalEffects(NiDynamicEffectState* pkParentState,
                                               bool bCopyOnChange)
{
    // Starts from the parent's state and returns it unchanged when this node neither is excluded
    // from an inherited effect nor adds effects of its own.
    NiDynamicEffectState* pkState = pkParentState;
    bool bCopied = false;

    if (pkParentState)
    {
        // A snapshot of the inherited effects. Removals go only to the copy, so the parent state
        // that siblings receive keeps every effect.
        std::vector<NiDynamicEffect*> kHeld;
        pkParentState->GetAllEffects(kHeld);
        for (NiDynamicEffect* pkEffect : kHeld)
        {
            if (pkEffect->IsUnaffectedNode(this))
            {
                if (!bCopied)
                {
                    // The parent state is copied at most once, on the first effect that excludes
                    // this node; later exclusions remove from that copy.
                    pkState = new NiDynamicEffectState(*pkParentState);
                    bCopied = true;
                }
                pkState->RemoveEffect(pkEffect);
            }
        }

        // Lights with shadows below a node whose state changes need their
        // shadow views rebuilt.
        for (NiDynamicEffect* pkLight : pkParentState->GetLightList())
        {
            // This runs for each light in the parent state that has a shadow generator. Its render
            // views are always marked dirty; its shadow maps are marked dirty only when the
            // generator is not static.
            NiShadowGenerator* pkGenerator = pkLight->GetShadowGenerator();
            if (pkGenerator)
            {
                pkGenerator->SetRenderViewsDirty();
                if (!pkGenerator->GetStatic())
                    pkGenerator->MarkShadowMapsDirty();
            }
        }
    }

    if (!m_kEffectList.empty())
    {
        // With no parent, a new empty state holds this node's effects. With a parent and no copy
        // yet, bCopyOnChange selects a copy; when it is false, the effects are added into the
        // parent's own state.
        if (!pkParentState)
            pkState = new NiDynamicEffectState;
        else if (!bCopied && bCopyOnChange)
            pkState = new NiDynamicEffectState(*pkParentState);
        for (NiDynamicEffect* pkEffect : m_kEffectList)
            pkState->AddEffect(pkEffect);
    }
    // A newly allocated state is not released here; UpdateEffectsDownward keeps it in a smart
    // pointer.
    return pkState;
}

void NiNode::AttachEffect(NiDynamicEffect* pkEffect)
{
    if (!pkEffect)
        return;
    // A repeated attach is ignored, so the effect is linked to this node once.
    if (std::find(m_kEffectList.begin(), m_kEffectList.end(), pkEffect) != m_kEffectList.end())
        return;
    // Pushing to the front keeps the list newest first; ProcessClone and SaveBinary walk it from
    // the back to keep that order.
    m_kEffectList.push_front(pkEffect);
    pkEffect->AttachAffectedNode(this);
}

void NiNode::DetachEffect(NiDynamicEffect* pkEffect)
{
    auto it = std::find(m_kEffectList.begin(), m_kEffectList.end(), pkEffect);
    if (it == m_kEffectList.end())
        return;
    m_kEffectList.erase(it);
    pkEffect->DetachAffectedNode(this);
}

void NiNode::DetachAllEffects()
{
    while (!m_kEffectList.empty())
    {
        NiDynamicEffect* pkEffect = m_kEffectList.front();
        m_kEffectList.pop_front();
        // The entry leaves the list before DetachAffectedNode runs, so a call back into
        // DetachEffect from there would find nothing to erase.
        pkEffect->DetachAffectedNode(this);
    }
}

//--------------------------------------------------------------------------
// Other scene operations
//--------------------------------------------------------------------------

void NiNode::ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft)
{
    // With bOnLeft false the pair acts in this node's model space. That is the same as acting on
    // the left of each child's local transform, so the pair is forwarded unchanged and this node's
    // own transform stays as it is.
    if (!bOnLeft)
    {
        for (unsigned int i = 0; i < m_uiChildSize; i++)
        {
            NiAVObject* pkChild = m_kChildren[i];
            if (pkChild)
                pkChild->ApplyTransform(kMat, kTrn, true);
        }
        return;
    }

    // Bring the pair into this node's model space first.
    const NiMatrix3& kRot = m_kLocal.m_Rotate;
    const NiPoint3& kT = m_kLocal.m_Translate;
    // Conjugating by the local rotation gives the model-space matrix R^T M R. The transpose serves
    // as the inverse, so the local rotation must be orthonormal.
    NiMatrix3 kRotT = kRot.Transpose();
    NiMatrix3 kModelMat = kRotT * kMat * kRot;
    // The translation solves R s T' + t = M t + T for T'. Example: identity R, local translate
    // (1,0,0), scale 2, identity M and T (4,0,0) give T' = (4,0,0) / 2 = (2,0,0).
    NiPoint3 kModelTrn = (kRotT * (kMat * kT + kTrn - kT)) / m_kLocal.m_fScale;
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->ApplyTransform(kModelMat, kModelTrn, true);
    }
}

void NiNode::SetMaterialNeedsUpdate(bool bNeedsUpdate)
{
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->SetMaterialNeedsUpdate(bNeedsUpdate);
    }
}

void NiNode::SetDefaultMaterialNeedsUpdateFlag(bool bFlag)
{
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->SetDefaultMaterialNeedsUpdateFlag(bFlag);
    }
}

NiAVObject* NiNode::GetObjectByName(const NiFixedString& kName)
{
    // This node is checked first, then the children depth first in slot order; the first match
    // wins.
    if (NiAVObject* pkFound = NiAVObject::GetObjectByName(kName))
        return pkFound;
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (!pkChild)
            continue;
        if (NiAVObject* pkFound = pkChild->GetObjectByName(kName))
            return pkFound;
    }
    return nullptr;
}

void NiNode::OnVisible(NiCullingProcess& kCuller)
{
    // A zero world radius means nothing below has a bound, so the children are not offered to the
    // culler.
    if (m_kWorldBound.GetRadius() == 0.0f)
        return;
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->Cull(kCuller);
    }
}

void NiNode::PurgeRendererData(NiRenderer* pkRenderer)
{
    NiAVObject::PurgeRendererData(pkRenderer);
    // Effects are purged only for a non-null renderer, while the children receive the call even
    // when it is null.
    if (pkRenderer)
    {
        for (NiDynamicEffect* pkEffect : m_kEffectList)
            pkRenderer->PurgeEffect(pkEffect);
    }
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->PurgeRendererData(pkRenderer);
    }
}

//--------------------------------------------------------------------------
// Object model
//--------------------------------------------------------------------------

NiObject* NiNode::CreateClone(NiCloningProcess& kCloning)
{
    // The clone starts with no slots; CopyMembers sizes them to the source.
    NiNode* pkClone = new NiNode(0);
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiNode::CopyMembers(NiNode* pkDest, NiCloningProcess& kCloning)
{
    NiAVObject::CopyMembers(pkDest, kCloning);
    // The clone's slots are sized to the source's size, so children keep their indexes and gaps.
    // The clone's size ends one past its highest cloned child, since SetAt extends it only when
    // storing a non-null clone.
    if (pkDest->m_kChildren.size() < m_uiChildSize)
        pkDest->m_kChildren.resize(m_uiChildSize);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (!pkChild)
            continue;
        NiObject* pkClone = pkChild->CreateClone(kCloning);
        // A clone that is not an NiAVObject arrives as null and leaves its slot empty.
        pkDest->SetAt(i, NiDynamicCast(NiAVObject, pkClone));
    }
}

void NiNode::ProcessClone(NiCloningProcess& kCloning)
{
    NiAVObject::ProcessClone(kCloning);

    // Effects are reattached here, after the clone map has been filled, since an effect's clone is
    // found through that map.
    if (!m_kEffectList.empty())
    {
        NiObject* pkCloneObject = nullptr;
        kCloning.m_pkCloneMap->GetAt(this, pkCloneObject);
        NiNode* pkClone = NiDynamicCast(NiNode, pkCloneObject);
        uint32_t uiRelation = kCloning.m_uiEffectRelationBehavior;
        // Relation 0 leaves the clone without effects, and 1 attaches only effects that were
        // cloned. Any other value attaches the effect's clone when one exists and otherwise shares
        // the original effect.
        if (pkClone && uiRelation != 0)
        {
            // Oldest first, so the clone's list ends up in the same order.
            for (auto it = m_kEffectList.rbegin(); it != m_kEffectList.rend(); ++it)
            {
                NiDynamicEffect* pkEffect = *it;
                NiObject* pkEffectClone = nullptr;
                bool bCloned = kCloning.m_pkCloneMap->GetAt(pkEffect, pkEffectClone);
                NiDynamicEffect* pkTarget =
                    bCloned ? NiDynamicCast(NiDynamicEffect, pkEffectClone) : nullptr;
                if (uiRelation == 1)
                {
                    if (pkTarget)
                        pkClone->AttachEffect(pkTarget);
                }
                else
                {
                    pkClone->AttachEffect(pkTarget ? pkTarget : pkEffect);
                }
            }
        }
    }

    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->ProcessClone(kCloning);
    }
}

bool NiNode::IsEqual(NiObject* pkObject)
{
    if (!NiAVObject::IsEqual(pkObject))
        return false;
    NiNode* pkOther = static_cast<NiNode*>(pkObject);

    // Children are compared slot by slot, so an empty slot must sit at the same index in both
    // nodes.
    if (m_uiChildSize != pkOther->m_uiChildSize)
        return false;
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkA = m_kChildren[i];
        NiAVObject* pkB = pkOther->m_kChildren[i];
        if ((pkA == nullptr) != (pkB == nullptr))
            return false;
        if (pkA && !pkA->IsEqual(pkB))
            return false;
    }

    if (m_kEffectList.size() != pkOther->m_kEffectList.size())
        return false;
    auto itOther = pkOther->m_kEffectList.begin();
    for (NiDynamicEffect* pkEffect : m_kEffectList)
    {
        // Each effect first tries its counterpart at the same position, then any effect of the
        // other node, so [A, B] equals [B, A].
        NiDynamicEffect* pkSame = *itOther++;
        if (pkEffect->IsEqual(pkSame))
            continue;
        bool bFound = false;
        for (NiDynamicEffect* pkAny : pkOther->m_kEffectList)
        {
            if (pkEffect->IsEqual(pkAny))
            {
                bFound = true;
                break;
            }
        }
        if (!bFound)
            return false;
    }
    return true;
}

void NiNode::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAVObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    // m_bVisual shows whether the world bound has a nonzero radius, the same test OnVisible uses.
    pkStrings->Add(MakeViewerStringBool("m_bVisual", m_kWorldBound.GetRadius() != 0.0f));
    int i = 0;
    for (NiDynamicEffect* pkEffect : m_kEffectList)
    {
        char acName[32];
        std::snprintf(acName, sizeof(acName), "effect[%d]", i++);
        pkStrings->Add(MakeViewerStringPointer(acName, pkEffect));
    }
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiNode);

bool NiNode::LoadBinary(NiStream& kStream)
{
    if (!NiAVObject::LoadBinary(kStream))
        return false;
    // Counts are 32-bit in the file and stay 32-bit here.
    kStream.ReadMultipleLinkIDs();
    // The first link group holds the children and the second the effects; LinkObject consumes them
    // in that order.
    kStream.ReadMultipleLinkIDs();
    // The node bit is set after the base load, so it is present whatever that load stored.
    m_uFlags |= IS_NODE;
    return !kStream.GetLoadFailed();
}

bool NiNode::LinkChildFromStream(NiStream& kStream, NiAVObject* pkChild) const
{
    // A file may not make a node its own ancestor. The walk stops past the
    // deepest nesting a file may build, so a long chain cannot make linking
    // quadratic; the load fails there.
    uint32_t uiDepth = 0;
    // Walks from this node through its parents. Finding pkChild on the way would make pkChild its
    // own ancestor, so false is returned without failing the load.
    for (const NiAVObject* pkUp = this; pkUp; pkUp = pkUp->GetParent())
    {
        if (pkUp == pkChild)
            return false;
        // The count includes this node, so with a limit of N the N-th node visited fails the load
        // even if the chain ends there.
        if (++uiDepth >= NiStream::MAX_NODE_DEPTH)
        {
            char acReason[96];
            std::snprintf(acReason, sizeof(acReason), "nodes nest deeper than %u levels",
                          NiStream::MAX_NODE_DEPTH);
            kStream.SetLoadFailed(acReason);
            return false;
        }
    }
    return true;
}

void NiNode::LinkObject(NiStream& kStream)
{
    NiAVObject::LinkObject(kStream);

    // The slot range is raised to the file's count before linking, so each child lands at its file
    // index; unresolved entries stay as empty slots inside that range.
    uint32_t uiCount = kStream.GetNumberOfLinkIDs();
    if (m_kChildren.size() < uiCount)
        m_kChildren.resize(uiCount);
    if (m_uiChildSize < uiCount)
        m_uiChildSize = uiCount;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // A null result leaves its slot empty.
        NiAVObject* pkChild = kStream.GetObjectFromLinkIDAs<NiAVObject>();
        if (!pkChild)
            continue;
        // A link that would make this node its own ancestor is dropped.
        if (LinkChildFromStream(kStream, pkChild))
            SetAt(i, pkChild);
        else if (kStream.GetLoadFailed())
            return;
    }

    // AttachEffect pushes each effect to the front, so the list ends up reversed relative to the
    // links; SaveBinary writes it from the back, which restores their order.
    NiStreamLinkEach<NiDynamicEffect>(kStream, [&](NiDynamicEffect* p) { AttachEffect(p); });
}

bool NiNode::RegisterStreamables(NiStream& kStream)
{
    if (!NiAVObject::RegisterStreamables(kStream))
        return false;
    // Children and effects register recursively; a child's failure is not passed on.
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (pkChild)
            pkChild->RegisterStreamables(kStream);
    }
    for (NiDynamicEffect* pkEffect : m_kEffectList)
        pkEffect->RegisterStreamables(kStream);
    return true;
}

void NiNode::SaveBinary(NiStream& kStream)
{
    NiAVObject::SaveBinary(kStream);
    // One link ID is written per slot up to the size, empty slots included, so gaps keep their
    // indexes when loaded.
    NiStreamSaveBinary(kStream, (uint32_t)m_uiChildSize);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
        kStream.SaveLinkID(m_kChildren[i]);
    // Effects are written from the back of the list, oldest first.
    NiStreamSaveLinkList(kStream, m_kEffectList.rbegin(), m_kEffectList.rend(),
                         static_cast<uint32_t>(m_kEffectList.size()));
}
