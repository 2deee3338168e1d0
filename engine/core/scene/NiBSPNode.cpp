/*
 * Implements the plane-split node. UpdateWorldData carries the model plane into world space,
 * OnVisible tests the camera against that world plane to choose which child to cull first, and
 * ApplyTransform folds an applied transform into the model plane as well as into the node. The
 * model plane is cloned, compared and streamed. The world plane is only derived, in
 * UpdateWorldData.
 */
#include "engine/core/scene/NiBSPNode.h"

#include "engine/core/math/NiPlaneStream.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiBSPNode, NiNode);

// Sized for the two children, one per side of the plane.
NiBSPNode::NiBSPNode() : NiNode(2)
{
    m_uiGrowBy = 0;
}

int NiBSPNode::WhichSide(const NiPlane& kPlane, const NiPoint3& kPoint)
{
    // Signed distance n·p − c. With normal (0,1,0), constant 2 and a point at y=5 the result is 3,
    // so the point is on side 1.
    float fD = kPlane.GetNormal() * kPoint - kPlane.GetConstant();
    if (fD > 0.0f)
        return 1;
    if (fD < 0.0f)
        return 2;
    return 0;
}

void NiBSPNode::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    // A model point p maps to s·R·p + t. The rotated normal R·n then meets that point at s·c +
    // (R·n)·t, which gives the new constant.
    NiPoint3 kNormal = m_kWorld.m_Rotate * m_kModelPlane.GetNormal();
    m_kWorldPlane.SetNormal(kNormal);
    m_kWorldPlane.SetConstant(m_kWorld.m_fScale * m_kModelPlane.GetConstant() +
                              kNormal * m_kWorld.m_Translate);
}

void NiBSPNode::OnVisible(NiCullingProcess& kCuller)
{
    const NiCamera* pkCamera = kCuller.GetCamera();
    int iSide = 0;
    if (pkCamera)
    {
        iSide = WhichSide(m_kWorldPlane, pkCamera->GetWorldTranslate());
        if (iSide == 0)
            iSide = WhichSide(m_kWorldPlane, pkCamera->GetWorldDirection());
    }

    // Side 0 covers both no camera and a camera on the plane, and slot 0 is culled first in that
    // case. Null slots are skipped.
    NiAVObject* pkFirst = GetAt(iSide == 2 ? 1 : 0);
    NiAVObject* pkSecond = GetAt(iSide == 2 ? 0 : 1);
    if (pkFirst)
        pkFirst->Cull(kCuller);
    if (pkSecond)
        pkSecond->Cull(kCuller);
}

void NiBSPNode::ApplyTransform(const NiMatrix3& kMat, const NiPoint3& kTrn, bool bOnLeft)
{
    NiNode::ApplyTransform(kMat, kTrn, bOnLeft);

    NiMatrix3 kM = kMat;
    NiPoint3 kT = kTrn;
    if (bOnLeft)
    {
        // For a transform applied on the left, the matrix and translation are rewritten in the
        // node's model frame by conjugating with the local rotation and taking out the local
        // translation and scale.
        const NiMatrix3& kRot = m_kLocal.m_Rotate;
        const NiPoint3& kLocalT = m_kLocal.m_Translate;
        NiMatrix3 kRotT = kRot.Transpose();
        kM = kRotT * kMat * kRot;
        kT = (kRotT * (kMat * kLocalT + kTrn - kLocalT)) / m_kLocal.m_fScale;
    }
    // Normals are carried by the inverse transpose so that they stay perpendicular to the moved
    // plane. The shifted origin then adds n·t to the constant.
    NiPoint3 kNormal = kM.Inverse().Transpose() * m_kModelPlane.GetNormal();
    m_kModelPlane.SetNormal(kNormal);
    m_kModelPlane.SetConstant(m_kModelPlane.GetConstant() + kNormal * kT);
}

NiObject* NiBSPNode::CreateClone(NiCloningProcess& kCloning)
{
    NiBSPNode* pkClone = new NiBSPNode;
    NiNode::CopyMembers(pkClone, kCloning);
    // The world plane is not copied. The clone gets it on its next UpdateWorldData.
    pkClone->m_kModelPlane = m_kModelPlane;
    return pkClone;
}

bool NiBSPNode::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    return m_kModelPlane == static_cast<NiBSPNode*>(pkObject)->m_kModelPlane;
}

void NiBSPNode::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiNode::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kModelPlane.GetViewerString("m_kModelPlane"));
    pkStrings->Add(m_kWorldPlane.GetViewerString("m_kWorldPlane"));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiBSPNode);

bool NiBSPNode::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    // The plane follows the node data, in the same order SaveBinary writes it.
    NiLoadPlane(kStream, m_kModelPlane);
    return !kStream.GetLoadFailed();
}

void NiBSPNode::LinkObject(NiStream& kStream)
{
    NiNode::LinkObject(kStream);
}

bool NiBSPNode::RegisterStreamables(NiStream& kStream)
{
    return NiNode::RegisterStreamables(kStream);
}

void NiBSPNode::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    NiSavePlane(kStream, m_kModelPlane);
}
