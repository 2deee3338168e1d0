#include "engine/core/scene/NiSortAdjustNode.h"

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiCullingProcess.h"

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

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiSortAdjustNode);

bool NiSortAdjustNode::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    uint32_t uiMode = 0;
    NiStreamLoadBinary(kStream, uiMode);
    m_eSortingMode = uiMode < SORTING_MAX ? (SortingMode)uiMode : SORTING_INHERIT;
    // Old files carry one more link, read and dropped.
    if (kStream.GetFileVersion() < NiStream::GetVersion(20, 0, 0, 4))
        kStream.ReadLinkID();
    return !kStream.GetLoadFailed();
}

void NiSortAdjustNode::LinkObject(NiStream& kStream)
{
    NiNode::LinkObject(kStream);
    // The old files' extra link is dropped, whatever it names.
    if (kStream.GetFileVersion() < NiStream::GetVersion(20, 0, 0, 4))
        kStream.SkipLinkID();
}

bool NiSortAdjustNode::RegisterStreamables(NiStream& kStream)
{
    return NiNode::RegisterStreamables(kStream);
}

void NiSortAdjustNode::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, (uint32_t)m_eSortingMode);
}
