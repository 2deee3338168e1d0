/*
 * Implements a switch node that draws only its active child. Each update pass raises the node's
 * update stamp and stamps the children it updates. It also records the time and the controller
 * flag it ran with. In update-only-active mode, children the pass skipped are brought up to date
 * later, by OnVisible or UpdateStaleChildren, when their stamp lags the node's. Attaching,
 * replacing or detaching a child resets the node stamp and zeroes that slot's stamp, so the slot
 * counts as stale.
 */
#include "engine/core/scene/NiSwitchNode.h"

#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiSwitchNode, NiNode);

NiSwitchNode::NiSwitchNode() : NiNode(0) {}

//--------------------------------------------------------------------------
// Children
//--------------------------------------------------------------------------

void NiSwitchNode::AttachChild(NiAVObject* pkChild, bool bFirstAvail)
{
    NiNode::AttachChild(pkChild, bFirstAvail);
    if (!pkChild)
        return;
    // Zero marks the slot stale because the node stamp was just set to 1; a null child returns
    // before any stamp is touched.
    m_uiRevID = 1;
    // One stamp per slot; the child's slot starts at 0.
    if (m_kChildRevID.size() < m_uiChildSize)
        m_kChildRevID.resize(m_uiChildSize, 0);
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        if (m_kChildren[i].data() == pkChild)
            m_kChildRevID[i] = 0;
    }
}

NiAVObjectPtr NiSwitchNode::SetAt(unsigned int uiIndex, NiAVObject* pkChild)
{
    m_uiRevID = 1;
    // The stamp vector grows lazily, so it may be shorter than the child array; it is grown before
    // the slot is written.
    if (m_kChildRevID.size() <= uiIndex)
        m_kChildRevID.resize((size_t)uiIndex + 1, 0);
    m_kChildRevID[uiIndex] = 0;
    return NiNode::SetAt(uiIndex, pkChild);
}

void NiSwitchNode::ClearChildStamp(unsigned int uiIndex)
{
    if (uiIndex >= m_kChildRevID.size())
        return;
    m_kChildRevID[uiIndex] = 0;
    // Only a trailing slot is popped; GetChildStamp already reports 0 past the end.
    if (uiIndex + 1 == m_kChildRevID.size())
        m_kChildRevID.pop_back();
}

void NiSwitchNode::ValidateIndex()
{
    if (m_iIndex >= 0 && !GetAt((unsigned int)m_iIndex))
        m_iIndex = -1;
}

NiAVObjectPtr NiSwitchNode::DetachChild(NiAVObject* pkChild)
{
    m_uiRevID = 1;
    // The stamp must be cleared before the base detach, because afterwards no slot holds pkChild
    // to be found; only the first matching slot is cleared.
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        if (pkChild && m_kChildren[i].data() == pkChild)
        {
            ClearChildStamp(i);
            break;
        }
    }
    NiAVObjectPtr spChild = NiNode::DetachChild(pkChild);
    // Detaching the active child leaves m_iIndex on an empty slot, and ValidateIndex turns it into
    // -1.
    ValidateIndex();
    return spChild;
}

NiAVObjectPtr NiSwitchNode::DetachChildAt(unsigned int uiIndex)
{
    m_uiRevID = 1;
    if (uiIndex < m_uiChildSize)
        ClearChildStamp(uiIndex);
    NiAVObjectPtr spChild = NiNode::DetachChildAt(uiIndex);
    ValidateIndex();
    return spChild;
}

//--------------------------------------------------------------------------
// Update passes
//--------------------------------------------------------------------------

void NiSwitchNode::UpdateStaleChildren()
{
    for (unsigned int i = 0; i < m_uiChildSize; i++)
    {
        NiAVObject* pkChild = m_kChildren[i];
        if (!pkChild)
            continue;
        if (m_kChildRevID.size() <= i)
            m_kChildRevID.resize((size_t)i + 1, 0);
        if (m_kChildRevID[i] != m_uiRevID)
        {
            m_kChildRevID[i] = m_uiRevID;
            // Replays the time and controller flag recorded by the last downward pass, not the
            // current frame's.
            pkChild->UpdateDownwardPass(m_fSavedTime, GetUpdateControllersFlag());
        }
    }
}

void NiSwitchNode::UpdateControllers(float fTime)
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateControllers(fTime);
        return;
    }
    // With no active child, not even the node's own controllers run in this mode.
    if (m_iIndex == -1)
        return;
    UpdateAttachedControllers(fTime, true);
    if (NiAVObject* pkChild = GetActiveChild())
        pkChild->UpdateControllers(fTime);
}

void NiSwitchNode::UpdateDownwardPass(float fTime, bool bUpdateControllers)
{
    // Time and flag are recorded before the mode test, so later lazy updates replay them in either
    // mode.
    SetUpdateControllersFlag(bUpdateControllers);
    m_fSavedTime = fTime;
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateDownwardPass(fTime, bUpdateControllers);
        return;
    }

    // Raising the stamp makes every child stale; only the active child is re-stamped below.
    // Example: node stamp 5 becomes 6, the active slot gets 6, and the other slots keep 5 or less
    // until they are updated lazily.
    m_uiRevID++;
    if (bUpdateControllers)
        UpdateAttachedControllers(fTime, true);
    UpdateWorldData();

    NiAVObject* pkChild = GetActiveChild();
    // Without an active child the world bound is left as it was.
    if (pkChild)
    {
        pkChild->UpdateDownwardPass(fTime, bUpdateControllers);
        if (m_kChildRevID.size() <= (size_t)m_iIndex)
            m_kChildRevID.resize((size_t)m_iIndex + 1, 0);
        m_kChildRevID[m_iIndex] = m_uiRevID;
        m_kWorldBound = pkChild->GetWorldBound();
    }
}

void NiSwitchNode::UpdateActiveChildSelected(float fTime, bool bRigid)
{
    m_uiRevID++;
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    UpdateWorldData();

    NiAVObject* pkChild = GetActiveChild();
    if (!pkChild)
        return;
    // On the rigid path, a child without selective update is skipped, yet its slot is still
    // stamped below.
    if (bRigid)
    {
        if (pkChild->GetSelectiveUpdate())
            pkChild->UpdateRigidDownwardPass(fTime);
    }
    else
    {
        DispatchSelectedUpdate(pkChild, fTime);
    }
    if (m_kChildRevID.size() <= (size_t)m_iIndex)
        m_kChildRevID.resize((size_t)m_iIndex + 1, 0);
    m_kChildRevID[m_iIndex] = m_uiRevID;
    m_kWorldBound = pkChild->GetWorldBound();
}

void NiSwitchNode::UpdateSelectedDownwardPass(float fTime)
{
    // Unlike UpdateDownwardPass, the recorded controller flag is left unchanged here.
    m_fSavedTime = fTime;
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateSelectedDownwardPass(fTime);
        return;
    }
    UpdateActiveChildSelected(fTime, false);
}

void NiSwitchNode::UpdateRigidDownwardPass(float fTime)
{
    m_fSavedTime = fTime;
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateRigidDownwardPass(fTime);
        return;
    }
    UpdateActiveChildSelected(fTime, true);
}

void NiSwitchNode::UpdateWorldBound()
{
    if (!GetUpdateOnlyActiveChild())
    {
        NiNode::UpdateWorldBound();
        return;
    }
    if (NiAVObject* pkChild = GetActiveChild())
        m_kWorldBound = pkChild->GetWorldBound();
    else
        m_kWorldBound.SetRadius(0.0f);
}

void NiSwitchNode::UpdateModelBound()
{
    if (GetUpdateOnlyActiveChild())
        UpdateStaleChildren();
    NiNode::UpdateModelBound();
}

void NiSwitchNode::OnVisible(NiCullingProcess& kCuller)
{
    NiAVObject* pkChild = GetActiveChild();
    if (!pkChild)
        return;
    if (GetUpdateOnlyActiveChild())
    {
        if (m_kChildRevID.size() <= (size_t)m_iIndex)
            m_kChildRevID.resize((size_t)m_iIndex + 1, 0);
        // Catches a child made active by SetIndex after it missed updates: it is updated once
        // before culling, and its stamp then matches the node's.
        if (m_kChildRevID[m_iIndex] != m_uiRevID)
        {
            m_kChildRevID[m_iIndex] = m_uiRevID;
            pkChild->UpdateDownwardPass(m_fSavedTime, GetUpdateControllersFlag());
        }
    }
    pkChild->Cull(kCuller);
}

//--------------------------------------------------------------------------
// Object model
//--------------------------------------------------------------------------

NiObject* NiSwitchNode::CreateClone(NiCloningProcess& kCloning)
{
    NiSwitchNode* pkClone = new NiSwitchNode;
    // Stamps and recorded time are not copied, so the clone starts at stamp 1 with no slot stamps,
    // and its active child is updated on first visibility.
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiSwitchNode::CopyMembers(NiSwitchNode* pkDest, NiCloningProcess& kCloning)
{
    NiNode::CopyMembers(pkDest, kCloning);
    pkDest->m_usSwitchFlags = m_usSwitchFlags;
    pkDest->m_iIndex = m_iIndex;
}

bool NiSwitchNode::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    NiSwitchNode* pkOther = static_cast<NiSwitchNode*>(pkObject);
    // The controller flag and the stamps take no part in equality.
    return m_iIndex == pkOther->m_iIndex &&
           GetUpdateOnlyActiveChild() == pkOther->GetUpdateOnlyActiveChild();
}

void NiSwitchNode::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiNode::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringInt("m_iIndex", m_iIndex));
    pkStrings->Add(MakeViewerStringBool("m_bUpdateOnlyActive", GetUpdateOnlyActiveChild()));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiSwitchNode);

bool NiSwitchNode::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usSwitchFlags);
    // The controller bit is forced on whatever the file stored; the flags are read before the
    // index, in the order SaveBinary writes them.
    m_usSwitchFlags |= UPDATE_CONTROLLERS;
    NiStreamLoadBinary(kStream, m_iIndex);
    return !kStream.GetLoadFailed();
}

void NiSwitchNode::LinkObject(NiStream& kStream)
{
    // The node has no links or streamables of its own; both methods only forward to NiNode.
    NiNode::LinkObject(kStream);
}

bool NiSwitchNode::RegisterStreamables(NiStream& kStream)
{
    return NiNode::RegisterStreamables(kStream);
}

void NiSwitchNode::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    // The flags are written as they are, including the current controller bit.
    NiStreamSaveBinary(kStream, m_usSwitchFlags);
    NiStreamSaveBinary(kStream, m_iIndex);
}
