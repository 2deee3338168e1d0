/*
 * Gives a node update passes that rebuild its world bound from its own position before merging in
 * its children's bounds. Cloning keeps the derived type.
 */
#include "world/engine/CustomUpdateNiNode.h"

NiImplementRTTI(CustomUpdateNiNode, NiNode);

NiObject* CustomUpdateNiNode::CreateClone(NiCloningProcess& kCloning)
{
    // The clone is made as this class so that copies keep the custom passes.
    CustomUpdateNiNode* pkClone = new CustomUpdateNiNode;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void CustomUpdateNiNode::StartOwnBound()
{
    const NiNode* pkParent = GetParent();
    // The radius comes from the parent's current world bound. For example, a parent radius of 12
    // gives a sphere of radius 12 at this node's world translation.
    m_kWorldBound.SetCenterAndRadius(GetWorldTranslate(),
                                     pkParent ? pkParent->GetWorldBound().GetRadius() : 0.5f);
}

void CustomUpdateNiNode::UpdateDownwardPass(float fTime, bool bUpdateControllers)
{
    if (bUpdateControllers)
        UpdateAttachedControllers(fTime, true);
    UpdateWorldData();
    // This runs after UpdateWorldData so that the translation used is the one just computed.
    StartOwnBound();
    for (unsigned int i = 0; i < GetArrayCount(); i++)
        if (NiAVObject* pkChild = GetAt(i))
        {
            pkChild->UpdateDownwardPass(fTime, bUpdateControllers);
            MergeChildBound(pkChild);
        }
}

void CustomUpdateNiNode::UpdateSelectedDownwardPass(float fTime)
{
    // Controllers always run here; property controllers run only when the selective-update flag
    // asks for them.
    UpdateAttachedControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
        UpdateWorldData();
    StartOwnBound();
    for (unsigned int i = 0; i < GetArrayCount(); i++)
    {
        NiAVObject* pkChild = GetAt(i);
        if (!pkChild)
            continue;
        if (pkChild->GetSelectiveUpdate())
        {
            if (pkChild->GetSelectiveUpdateRigid())
                pkChild->UpdateRigidDownwardPass(fTime);
            else
                pkChild->UpdateSelectedDownwardPass(fTime);
        }
        // Children that skip the selective update still add their last computed bound.
        MergeChildBound(pkChild);
    }
}
