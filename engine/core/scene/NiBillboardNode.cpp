/*
 * Implements the camera-facing node. The update passes save the time and, in the full pass,
 * whether controllers run, then widen the world bound so it covers every facing. When the node is
 * culled, OnVisible builds the facing rotation from the camera and runs the children through a
 * downward update with the saved time so they take up the new world rotation. It then culls them
 * as a normal node does. The mode and the controller bit share one 16-bit flag word, which is
 * cloned and streamed.
 */
#include "engine/core/scene/NiBillboardNode.h"

#include <cmath>

#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiBillboardNode, NiNode);

NiBillboardNode::NiBillboardNode() : NiNode(0) {}

void NiBillboardNode::UpdateDownwardPass(float fTime, bool bUpdateControllers)
{
    // Saves the controller choice in the flag word so that the child update in OnVisible repeats
    // it.
    m_usBillboardFlags = bUpdateControllers ? (uint16_t)(m_usBillboardFlags | UPDATE_CONTROLLERS)
                                            : (uint16_t)(m_usBillboardFlags & ~UPDATE_CONTROLLERS);
    m_fSavedTime = fTime;
    NiNode::UpdateDownwardPass(fTime, bUpdateControllers);
    // The bound is widened after the children update, because it is built from their merged bound.
    UpdateWorldBound();
}

void NiBillboardNode::UpdateSelectedDownwardPass(float fTime)
{
    m_fSavedTime = fTime;
    NiNode::UpdateSelectedDownwardPass(fTime);
    UpdateWorldBound();
}

void NiBillboardNode::UpdateRigidDownwardPass(float fTime)
{
    m_fSavedTime = fTime;
    NiNode::UpdateRigidDownwardPass(fTime);
    UpdateWorldBound();
}

void NiBillboardNode::UpdateWorldBound()
{
    // The children's merged bound, then widened about the node's position so
    // that it covers the subtree in any facing.
    NiNode::UpdateWorldBound();
    // With no children the merged bound is left as it is.
    if (m_uiChildCount == 0)
        return;
    // Children at any rotation about the node position stay inside a sphere at that position whose
    // radius is the old radius plus the centre offset. A centre 2 away with radius 1 becomes
    // radius 3 centred on the node.
    float fDist = (m_kWorldBound.GetCenter() - m_kWorld.m_Translate).Length();
    m_kWorldBound.SetRadius(m_kWorldBound.GetRadius() + fDist);
    m_kWorldBound.SetCenter(m_kWorld.m_Translate);
}

void NiBillboardNode::RotateToCamera(const NiCamera* pkCamera)
{
    NiTransform kW;
    // The world transform is rebuilt from the parent and the local transform here, so that the
    // facing rotation is applied to the current placement.
    if (m_pkParent)
        kW = m_pkParent->GetWorldTransform() * m_kLocal;
    else
        kW = m_kLocal;
    m_kWorld = kW;

    const NiPoint3 kCamLoc = pkCamera->GetWorldTranslate();
    const NiPoint3 kDir = pkCamera->GetWorldDirection();
    const NiPoint3 kUp = pkCamera->GetWorldUpVector();
    const NiPoint3 kRight = pkCamera->GetWorldRightVector();

    NiMatrix3 kFace = NiMatrix3::IDENTITY;
    FaceMode eMode = GetMode();
    NiMatrix3 kWRotT = kW.m_Rotate.Transpose();

    if (eMode == ROTATE_ABOUT_UP)
    {
        // The camera position in the node's model frame, with the scale divided out.
        NiPoint3 kD = (kWRotT * (kCamLoc - kW.m_Translate)) / kW.m_fScale;
        float fL = std::sqrt(kD.x * kD.x + kD.z * kD.z);
        // A camera straight above or below leaves no horizontal direction, so the facing stays
        // identity.
        if (fL >= 1e-12f)
        {
            float fX = kD.x / fL;
            float fZ = kD.z / fL;
            // Turns about the model y axis toward the camera's direction in the model xz plane.
            kFace = NiMatrix3(fZ, 0.0f, fX, 0.0f, 1.0f, 0.0f, -fX, 0.0f, fZ);
        }
    }
    else if (eMode <= RIGID_FACE_CENTER)
    {
        bool bCenter = (eMode == ALWAYS_FACE_CENTER || eMode == RIGID_FACE_CENTER);
        bool bIdentity = false;
        NiPoint3 kA = -kDir;
        NiPoint3 kUc = kUp;
        NiPoint3 kRc = kRight;
        if (bCenter)
        {
            NiPoint3 kToCam = kCamLoc - kW.m_Translate;
            // A camera within about 0.03 of the node gives no usable direction, so the facing
            // stays identity.
            if (kToCam.SqrLength() < 0.001f)
            {
                bIdentity = true;
            }
            else
            {
                NormalizeVector3(kToCam);
                float fCos = -kDir * kToCam;
                // Unless the direction to the camera is almost the view axis, the camera's frame
                // is turned by the angle between them so the facing axis points at the camera.
                if (fCos < 0.999999f)
                {
                    NiMatrix3 kRot;
                    kRot.MakeRotation(ClampedAcos(fCos), UnitCrossProduct(-kDir, kToCam));
                    kA = kToCam;
                    kUc = kRot * kUp;
                    kRc = kRot * kRight;
                }
            }
        }

        if (!bIdentity)
        {
            // Brings the axes into the node's frame, because the result is multiplied onto the
            // world rotation.
            kA = kWRotT * kA;
            kUc = kWRotT * kUc;
            kRc = kWRotT * kRc;
            if (eMode == RIGID_FACE_CAMERA || eMode == RIGID_FACE_CENTER)
            {
                kFace = NiMatrix3(kRc, kUc, kA);
            }
            else
            {
                // Keeps the model's x axis horizontal.
                float fS = std::sqrt(kRc.y * kRc.y + kUc.y * kUc.y);
                // Right and up both have no vertical part, so no roll is defined and the negated
                // axes are used.
                if (fS <= 1e-6f)
                {
                    kFace = NiMatrix3(-kRc, -kUc, kA);
                }
                else
                {
                    // fC and fN are the cosine and sine of the roll that zeroes the vertical part
                    // of the first axis. With kRc.y=0.6 and kUc.y=0.8, fS is 1, fC is 0.8 and fN
                    // is −0.6, and the first axis gets 0.8·(−0.6) + 0.6·0.8 = 0.
                    float fC = kUc.y / fS;
                    float fN = -kRc.y / fS;
                    kFace = NiMatrix3(kUc * fN + kRc * fC, kUc * fC - kRc * fN, kA);
                }
            }
        }
    }

    // Only the world rotation changes. The local transform is untouched, so the next update
    // recomputes the unfaced world rotation.
    m_kWorld.m_Rotate = kW.m_Rotate * kFace;
}

void NiBillboardNode::OnVisible(NiCullingProcess& kCuller)
{
    if (const NiCamera* pkCamera = kCuller.GetCamera())
    {
        // The rotation must be set before the children update, and they must update before
        // NiNode::OnVisible culls them, or they would be culled at their old placement.
        RotateToCamera(pkCamera);
        bool bControllers = (m_usBillboardFlags & UPDATE_CONTROLLERS) != 0;
        for (unsigned int i = 0; i < m_uiChildSize; i++)
        {
            NiAVObject* pkChild = m_kChildren[i];
            if (pkChild)
                pkChild->UpdateDownwardPass(m_fSavedTime, bControllers);
        }
    }
    NiNode::OnVisible(kCuller);
}

NiObject* NiBillboardNode::CreateClone(NiCloningProcess& kCloning)
{
    NiBillboardNode* pkClone = new NiBillboardNode;
    NiNode::CopyMembers(pkClone, kCloning);
    // The saved time is not copied. It is set by the clone's own next update.
    pkClone->m_usBillboardFlags = m_usBillboardFlags;
    return pkClone;
}

bool NiBillboardNode::IsEqual(NiObject* pkObject)
{
    if (!NiNode::IsEqual(pkObject))
        return false;
    // Only the mode is compared, not the controller bit.
    return GetMode() == static_cast<NiBillboardNode*>(pkObject)->GetMode();
}

void NiBillboardNode::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    static const char* const s_apcModes[] = {"ALWAYS_FACE_CAMERA", "ROTATE_ABOUT_UP",
                                             "RIGID_FACE_CAMERA", "ALWAYS_FACE_CENTER",
                                             "RIGID_FACE_CENTER"};
    NiNode::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    // The five names are indexed by the mode value.
    pkStrings->Add(MakeViewerStringEnum("m_eMode", GetMode(), s_apcModes, 5));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiBillboardNode);

bool NiBillboardNode::LoadBinary(NiStream& kStream)
{
    if (!NiNode::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usBillboardFlags);
    // The controller bit is always set after loading, whatever the file holds.
    m_usBillboardFlags |= UPDATE_CONTROLLERS;
    return !kStream.GetLoadFailed();
}

void NiBillboardNode::LinkObject(NiStream& kStream)
{
    NiNode::LinkObject(kStream);
}

bool NiBillboardNode::RegisterStreamables(NiStream& kStream)
{
    return NiNode::RegisterStreamables(kStream);
}

void NiBillboardNode::SaveBinary(NiStream& kStream)
{
    NiNode::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usBillboardFlags);
}
