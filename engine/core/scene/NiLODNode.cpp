/*
 * Runs level-of-detail switching for a switch node and implements both kinds of level data. A
 * NiLODNode refreshes its data's world values whenever its own world data updates. On becoming
 * visible in a cull, it picks the child index from the culling process's camera before the switch
 * node carries on, so the choice follows whichever camera is culling. Range data compares a world
 * center's depth along the view direction with scaled distance ranges; screen data compares a
 * projected bound size with a list of proportions. Loading reads the data as a link ID, which is
 * attached only in LinkObject.
 */
#include "engine/core/scene/NiLODNode.h"

#include <cfloat>
#include <cmath>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiLODNode, NiSwitchNode);
NiImplementRTTI(NiLODData, NiObject);
NiImplementRTTI(NiRangeLODData, NiLODData);
NiImplementRTTI(NiScreenLODData, NiLODData);

NiLODNode::NiLODNode()
{
    m_iIndex = 0;
}

void NiLODNode::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    if (m_spLODData)
        m_spLODData->UpdateWorldData(this);
}

void NiLODNode::SelectLOD(const NiCamera* pkCamera)
{
    // If any of these is missing, the previous index stays in place.
    if (!m_bLODActive || !m_spLODData || !pkCamera)
        return;

    int iIndex = m_spLODData->GetLODLevel(pkCamera, this);
    // The global level replaces the camera's choice and is mapped through the data's own ordering.
    if (NiLODData::GetGlobalLOD() >= 0)
        iIndex = m_spLODData->GetLODIndex(NiLODData::GetGlobalLOD());

    // Step down to the nearest existing child; a level past the end starts
    // from the last slot.
    if (iIndex >= (int)m_uiChildSize)
        iIndex = (int)m_uiChildSize - 1;
    // Example: with 3 slots, a level of 5 becomes 2, and if slot 2 is empty it becomes 1. With
    // every slot empty, or a level of -1 from range data, -1 is stored.
    while (iIndex >= 0 && !GetAt((unsigned int)iIndex))
        iIndex--;
    m_iIndex = iIndex;
}

void NiLODNode::OnVisible(NiCullingProcess& kCuller)
{
    // The index is chosen for this culling process's camera before NiSwitchNode::OnVisible runs,
    // so each cull reselects with its own camera.
    SelectLOD(kCuller.GetCamera());
    NiSwitchNode::OnVisible(kCuller);
}

NiObject* NiLODNode::CreateClone(NiCloningProcess& kCloning)
{
    NiLODNode* pkClone = new NiLODNode;
    NiSwitchNode::CopyMembers(pkClone, kCloning);
    // The data is duplicated rather than shared, so the clone's world center or bound follows the
    // clone's own transform once its UpdateWorldData runs.
    pkClone->m_spLODData = m_spLODData ? m_spLODData->Duplicate() : nullptr;
    pkClone->m_bLODActive = m_bLODActive;
    return pkClone;
}

bool NiLODNode::IsEqual(NiObject* pkObject)
{
    if (!NiSwitchNode::IsEqual(pkObject))
        return false;
    NiLODNode* pkOther = static_cast<NiLODNode*>(pkObject);
    NiLODData* pkA = m_spLODData;
    NiLODData* pkB = pkOther->m_spLODData;
    // Two missing data objects count as equal; one missing counts as unequal.
    if (!pkA || !pkB)
        return pkA == pkB;
    // Types are compared first because each data class's IsEqual casts its argument to its own
    // class.
    return pkA->GetRTTI() == pkB->GetRTTI() && pkA->IsEqual(pkB);
}

void NiLODNode::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiSwitchNode::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    if (m_spLODData)
        m_spLODData->GetViewerStrings(pkStrings);
    else
        pkStrings->Add(NiSceneViewerFormat(16, "NULL LOD Data"));
}

//--------------------------------------------------------------------------
// Level-of-detail data
//--------------------------------------------------------------------------

bool NiLODData::IsEqual(NiObject* pkObject)
{
    // The base check rejects only null; the derived versions compare the values.
    return pkObject != nullptr;
}

int NiRangeLODData::GetLODLevel(const NiCamera* pkCamera, NiLODNode*) const
{
    // Depth is the center's offset projected on the view direction, made positive and scaled by
    // the camera's LOD adjust. Example: a center 10 units ahead and 3 to the side, with an adjust
    // of 2, gives 20; ranges [0, 15) and [15, 50) then give level 1.
    float fDepth = std::fabs((m_kWorldCenter - pkCamera->GetWorldTranslate()) *
                             pkCamera->GetWorldDirection()) *
                   pkCamera->GetLODAdjust();
    for (size_t i = 0; i < m_kRanges.size(); i++)
    {
        // Ranges are half-open and tried in order, so where ranges overlap the first wins; a depth
        // in no range gives -1.
        if (m_kRanges[i].m_fWorldNear <= fDepth && fDepth < m_kRanges[i].m_fWorldFar)
            return (int)i;
    }
    return -1;
}

void NiRangeLODData::UpdateWorldData(NiLODNode* pkLOD)
{
    const NiTransform& kWorld = pkLOD->GetWorldTransform();
    // The world center is translate + scale * (rotate * center), and the ranges scale by the same
    // factor: near 10 and far 20 at scale 2 become 20 and 40.
    m_kWorldCenter = kWorld.m_Translate + kWorld.m_fScale * (kWorld.m_Rotate * m_kCenter);
    for (Range& kRange : m_kRanges)
    {
        kRange.m_fWorldNear = kRange.m_fNear * kWorld.m_fScale;
        kRange.m_fWorldFar = kRange.m_fFar * kWorld.m_fScale;
    }
}

NiLODData* NiRangeLODData::Duplicate()
{
    NiRangeLODData* pkCopy = new NiRangeLODData;
    pkCopy->m_kCenter = m_kCenter;
    // Only the model near and far values and the center are copied; world values stay 0 until
    // UpdateWorldData.
    pkCopy->m_kRanges.resize(m_kRanges.size());
    for (size_t i = 0; i < m_kRanges.size(); i++)
    {
        pkCopy->m_kRanges[i].m_fNear = m_kRanges[i].m_fNear;
        pkCopy->m_kRanges[i].m_fFar = m_kRanges[i].m_fFar;
    }
    return pkCopy;
}

int NiRangeLODData::GetLODIndex(int iLODLevel) const
{
    // The level is clamped into [0, count - 1] first.
    if (m_kRanges.empty())
        return -1;
    if (iLODLevel < 0)
        iLODLevel = 0;
    if (iLODLevel > (int)m_kRanges.size() - 1)
        iLODLevel = (int)m_kRanges.size() - 1;

    // Pass k picks the range with the k-th smallest near distance.
    float fThreshold = -FLT_MAX;
    int iResult = -1;
    // Each pass takes the smallest near value strictly above the last one picked. Nears {30, 0,
    // 10} give index 1 for level 0, 2 for level 1 and 0 for level 2. Equal nears count once: with
    // {0, 0, 10}, level 2 finds no third value, stops, and returns 2.
    for (int iPass = 0; iPass <= iLODLevel; iPass++)
    {
        int iPick = -1;
        for (size_t i = 0; i < m_kRanges.size(); i++)
        {
            float fNear = m_kRanges[i].m_fNear;
            if (fNear > fThreshold && (iPick < 0 || fNear < m_kRanges[iPick].m_fNear))
                iPick = (int)i;
        }
        if (iPick < 0)
            break;
        iResult = iPick;
        fThreshold = m_kRanges[iPick].m_fNear;
    }
    return iResult;
}

void NiRangeLODData::SetNumRanges(unsigned int uiNumRanges)
{
    if (uiNumRanges == 0)
    {
        // Swapping with an empty vector releases the storage, which resize(0) would keep.
        std::vector<Range>().swap(m_kRanges);
        return;
    }
    // Existing ranges are kept, and new ones start at zero.
    m_kRanges.resize(uiNumRanges);
}

void NiRangeLODData::SetRange(unsigned int uiIndex, float fNear, float fFar)
{
    // An index past the end is ignored.
    if (uiIndex >= m_kRanges.size())
        return;
    m_kRanges[uiIndex].m_fNear = fNear;
    m_kRanges[uiIndex].m_fFar = fFar;
}

NiObject* NiRangeLODData::CreateClone(NiCloningProcess& kCloning)
{
    // Duplicate returns a new NiRangeLODData, so the cast holds; the base members are copied
    // afterwards.
    NiRangeLODData* pkClone = static_cast<NiRangeLODData*>(Duplicate());
    NiObject::CopyMembers(pkClone, kCloning);
    return pkClone;
}

bool NiRangeLODData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject) || !NiLODData::IsEqual(pkObject))
        return false;
    NiRangeLODData* pkOther = static_cast<NiRangeLODData*>(pkObject);
    // Only the range count and the model near and far values are compared.
    if (m_kRanges.size() != pkOther->m_kRanges.size())
        return false;
    for (size_t i = 0; i < m_kRanges.size(); i++)
    {
        if (m_kRanges[i].m_fNear != pkOther->m_kRanges[i].m_fNear ||
            m_kRanges[i].m_fFar != pkOther->m_kRanges[i].m_fFar)
        {
            return false;
        }
    }
    return true;
}

void NiRangeLODData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kCenter.GetViewerString("m_kCenter"));
    pkStrings->Add(m_kWorldCenter.GetViewerString("m_kWorldCenter"));
    for (size_t i = 0; i < m_kRanges.size(); i++)
    {
        pkStrings->Add(NiSceneViewerFormat(96, "range[%d] = %g   %g", (int)i, m_kRanges[i].m_fNear,
                                           m_kRanges[i].m_fFar));
    }
}

//--------------------------------------------------------------------------

int NiScreenLODData::GetLODLevel(const NiCamera* pkCamera, NiLODNode*) const
{
    // A camera inside the sphere, or on its center, always gets level 0.
    float fDist = (pkCamera->GetWorldTranslate() - m_kWorldBound.GetCenter()).Length();
    float fRadius = m_kWorldBound.GetRadius();
    if (fRadius > fDist || fDist <= 1e-6f)
        return 0;

    const NiFrustum& kF = pkCamera->GetViewFrustum();
    // The projected size is the radius over the distance in perspective, or the radius itself in
    // orthographic. It is multiplied by 2 over the narrower frustum extent and by the LOD adjust.
    // Example: radius 1 at distance 10, with a frustum from -0.5 to 0.5 and an adjust of 1, gives
    // 0.1 * 2 = 0.2.
    float fS = kF.m_bOrtho ? fRadius : fRadius / fDist;
    float fScaleX = 2.0f / (kF.m_fRight - kF.m_fLeft);
    float fScaleY = 2.0f / (kF.m_fTop - kF.m_fBottom);
    float fSize = fS * (fScaleX > fScaleY ? fScaleX : fScaleY) * pkCamera->GetLODAdjust();

    for (size_t i = 0; i < m_kProportions.size(); i++)
    {
        // The first proportion at or below the size wins. With {0.5, 0.1, 0.01}, a size of 0.2
        // gives level 1, and a size under 0.01 gives 3.
        if (m_kProportions[i] <= fSize)
            return (int)i;
    }
    return (int)m_kProportions.size();
}

void NiScreenLODData::UpdateWorldData(NiLODNode* pkLOD)
{
    // A nonzero model radius is simply carried into world space.
    if (m_kBound.GetRadius() != 0.0f)
    {
        m_kWorldBound.Update(m_kBound, pkLOD->GetWorldTransform());
        return;
    }

    // No model bound yet: derive it from the children, brought up to date.
    pkLOD->UpdateStaleChildren();
    // The world bound restarts at radius 0 and grows by each non-null child's world bound.
    m_kWorldBound.SetRadius(0.0f);
    for (unsigned int i = 0; i < pkLOD->GetArrayCount(); i++)
    {
        NiAVObject* pkChild = pkLOD->GetAt(i);
        if (pkChild)
            m_kWorldBound.Merge(&pkChild->GetWorldBound());
    }
    // The merged bound is taken back into model space through the inverse world transform and
    // kept. Later updates then use the branch above as long as its radius is not zero.
    NiTransform kInverse;
    pkLOD->GetWorldTransform().Invert(kInverse);
    m_kBound.Update(m_kWorldBound, kInverse);
}

NiLODData* NiScreenLODData::Duplicate()
{
    NiScreenLODData* pkCopy = new NiScreenLODData;
    // The world bound is not copied; the copy's next UpdateWorldData sets it.
    pkCopy->m_kBound = m_kBound;
    pkCopy->m_kProportions = m_kProportions;
    return pkCopy;
}

int NiScreenLODData::GetLODIndex(int iLODLevel) const
{
    // Levels clamp into [0, count], where count is the level for a size below every proportion; 7
    // with 3 proportions gives 3.
    if (iLODLevel < 0)
        return 0;
    int iCount = (int)m_kProportions.size();
    return iLODLevel < iCount ? iLODLevel : iCount;
}

NiObject* NiScreenLODData::CreateClone(NiCloningProcess& kCloning)
{
    NiScreenLODData* pkClone = static_cast<NiScreenLODData*>(Duplicate());
    NiObject::CopyMembers(pkClone, kCloning);
    return pkClone;
}

bool NiScreenLODData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject) || !NiLODData::IsEqual(pkObject))
        return false;
    NiScreenLODData* pkOther = static_cast<NiScreenLODData*>(pkObject);
    // Both bounds and every proportion must match.
    return m_kBound == pkOther->m_kBound && m_kWorldBound == pkOther->m_kWorldBound &&
           m_kProportions == pkOther->m_kProportions;
}

void NiScreenLODData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kBound.GetViewerString("Bound"));
    pkStrings->Add(m_kWorldBound.GetViewerString("World Bound"));
    for (size_t i = 0; i < m_kProportions.size(); i++)
        pkStrings->Add(NiSceneViewerFormat(64, "Proportion[%d] = %g", (int)i, m_kProportions[i]));
}

//--------------------------------------------------------------------------
// Scene-file bodies
//--------------------------------------------------------------------------

NiImplementCreateObject(NiLODNode);
NiImplementCreateObject(NiRangeLODData);
NiImplementCreateObject(NiScreenLODData);

bool NiLODNode::LoadBinary(NiStream& kStream)
{
    if (!NiSwitchNode::LoadBinary(kStream))
        return false;
    // Only the link ID is read here; LinkObject resolves it to the data object.
    kStream.ReadLinkID();
    return !kStream.GetLoadFailed();
}

void NiLODNode::LinkObject(NiStream& kStream)
{
    NiSwitchNode::LinkObject(kStream);
    m_spLODData = kStream.GetObjectFromLinkIDAs<NiLODData>();
}

bool NiLODNode::RegisterStreamables(NiStream& kStream)
{
    if (!NiSwitchNode::RegisterStreamables(kStream))
        return false;
    // Registering the data lets the stream write it along with the node, so the link ID saved in
    // SaveBinary has an object to refer to.
    if (m_spLODData)
        m_spLODData->RegisterStreamables(kStream);
    return true;
}

void NiLODNode::SaveBinary(NiStream& kStream)
{
    NiSwitchNode::SaveBinary(kStream);
    // Written at the same position where LoadBinary reads the link ID.
    kStream.SaveLinkID(m_spLODData);
}

bool NiRangeLODData::LoadBinary(NiStream& kStream)
{
    if (!NiLODData::LoadBinary(kStream))
        return false;
    m_kCenter.LoadBinary(kStream);
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // Each range takes two floats, 8 bytes. The count is checked against what the file can still
    // hold before anything is allocated, so a count too large for the file fails the load instead
    // of sizing the array.
    if (!kStream.CanReadCount(uiCount, 8))
    {
        kStream.SetLoadFailed("a range count runs past the end of the file");
        return false;
    }
    // Each range is read as near then far, the order SaveBinary writes them.
    SetNumRanges(uiCount);
    for (Range& kRange : m_kRanges)
    {
        NiStreamLoadBinary(kStream, kRange.m_fNear);
        NiStreamLoadBinary(kStream, kRange.m_fFar);
    }
    return !kStream.GetLoadFailed();
}

void NiRangeLODData::LinkObject(NiStream& kStream)
{
    NiLODData::LinkObject(kStream);
}

bool NiRangeLODData::RegisterStreamables(NiStream& kStream)
{
    return NiLODData::RegisterStreamables(kStream);
}

void NiRangeLODData::SaveBinary(NiStream& kStream)
{
    NiLODData::SaveBinary(kStream);
    m_kCenter.SaveBinary(kStream);
    // The count is written as 32 bits, as LoadBinary reads it.
    NiStreamSaveBinary(kStream, (uint32_t)m_kRanges.size());
    for (const Range& kRange : m_kRanges)
    {
        NiStreamSaveBinary(kStream, kRange.m_fNear);
        NiStreamSaveBinary(kStream, kRange.m_fFar);
    }
}

bool NiScreenLODData::LoadBinary(NiStream& kStream)
{
    if (!NiLODData::LoadBinary(kStream))
        return false;
    m_kBound.LoadBinary(kStream);
    // The saved world bound is loaded too, though the next UpdateWorldData replaces it.
    m_kWorldBound.LoadBinary(kStream);
    uint32_t uiCount = 0;
    NiStreamLoadBinary(kStream, uiCount);
    // Each proportion is one float, 4 bytes.
    if (!kStream.CanReadCount(uiCount, 4))
    {
        kStream.SetLoadFailed("a proportion count runs past the end of the file");
        return false;
    }
    // A zero count leaves the array empty and skips the block read.
    m_kProportions.assign(uiCount, 0.0f);
    if (uiCount)
        NiStreamLoadBinary(kStream, m_kProportions.data(), uiCount);
    return !kStream.GetLoadFailed();
}

void NiScreenLODData::LinkObject(NiStream& kStream)
{
    NiLODData::LinkObject(kStream);
}

bool NiScreenLODData::RegisterStreamables(NiStream& kStream)
{
    return NiLODData::RegisterStreamables(kStream);
}

void NiScreenLODData::SaveBinary(NiStream& kStream)
{
    NiLODData::SaveBinary(kStream);
    m_kBound.SaveBinary(kStream);
    m_kWorldBound.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, (uint32_t)m_kProportions.size());
    // Written as one block, matching the single read in LoadBinary.
    if (!m_kProportions.empty())
        NiStreamSaveBinary(kStream, m_kProportions.data(), m_kProportions.size());
}
