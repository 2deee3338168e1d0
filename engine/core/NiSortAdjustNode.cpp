#include "engine/core/NiSortAdjustNode.h"

#include "engine/core/NiCullingProcess.h"
#include "engine/core/NiGeometry.h"

NiImplementRTTI(NiSortAdjustNode, NiNode);

void NiSortAdjustNode::OnVisible(NiCullingProcess& kCuller)
{
    NiVisibleArray* pkVisible = kCuller.GetVisibleSet();
    uint32_t uiStart = pkVisible ? pkVisible->GetCount() : 0;
    NiNode::OnVisible(kCuller);

    // Only what this subtree appended; objects that went to a virtual
    // append are not in the array and cannot be marked here.
    if (!pkVisible || kCuller.GetUseVirtualAppend())
        return;
    bool bDisable = (m_eSortingMode == SORTING_OFF);
    for (uint32_t i = uiStart; i < pkVisible->GetCount(); i++)
        pkVisible->GetAt(i).SetSortingDisabled(bDisable);
}

NiObject* NiSortAdjustNode::CreateClone(NiCloningProcess& kCloning)
{
    NiSortAdjustNode* pkClone = new NiSortAdjustNode;
    NiNode::CopyMembers(pkClone, kCloning);
    pkClone->m_eSortingMode = m_eSortingMode;
    return pkClone;
}

bool NiSortAdjustNode::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    return m_eSortingMode == static_cast<NiSortAdjustNode*>(pkObject)->m_eSortingMode;
}
