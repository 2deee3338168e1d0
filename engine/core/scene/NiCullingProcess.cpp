/*
 * Builds world-space culling planes from a camera's frustum and world transform, and runs the
 * per-object test of a cull. Process stores the camera first, because SetFrustum does nothing
 * without one, and then lets the scene's Cull reach ProcessObject for each object. ProcessObject
 * narrows the active-plane mask for whatever lies below a visible object. It puts the saved mask
 * back before returning, so siblings start from the mask their parent saw.
 */
#include "engine/core/scene/NiCullingProcess.h"

#include <cmath>

#include "engine/core/scene/NiAVObject.h"
#include "engine/core/scene/NiCamera.h"

void NiCullingPlanes::Set(const NiFrustum& kFrustum, const NiTransform& kWorld)
{
    const NiPoint3& kLoc = kWorld.m_Translate;
    NiPoint3 kDir = kWorld.m_Rotate.GetCol(0);
    NiPoint3 kUp = kWorld.m_Rotate.GetCol(1);
    NiPoint3 kRight = kWorld.m_Rotate.GetCol(2);

    m_akPlanes[NEAR_PLANE] = NiPlane(kDir, kLoc + kDir * kFrustum.m_fNear);
    m_akPlanes[FAR_PLANE] = NiPlane(-kDir, kLoc + kDir * kFrustum.m_fFar);

    if (!kFrustum.m_bOrtho)
    {
        float fL = kFrustum.m_fLeft, fR = kFrustum.m_fRight;
        float fT = kFrustum.m_fTop, fB = kFrustum.m_fBottom;
        // Each side plane passes through the eye. For a point at unit depth and right offset x,
        // (right - dir*fL)·(dir + right*x) = x - fL, which is positive inside when x > fL.
        // Dividing by sqrt(1 + fL*fL), the length of that vector in an orthonormal frame, makes
        // the normal unit length. With fL = -0.5 the normal is (right + 0.5*dir) / 1.118.
        m_akPlanes[LEFT_PLANE] = NiPlane((kRight - kDir * fL) / std::sqrt(1.0f + fL * fL), kLoc);
        m_akPlanes[RIGHT_PLANE] = NiPlane((kDir * fR - kRight) / std::sqrt(1.0f + fR * fR), kLoc);
        m_akPlanes[TOP_PLANE] = NiPlane((kDir * fT - kUp) / std::sqrt(1.0f + fT * fT), kLoc);
        m_akPlanes[BOTTOM_PLANE] = NiPlane((kUp - kDir * fB) / std::sqrt(1.0f + fB * fB), kLoc);
    }
    else
    {
        // Orthographic sides are parallel to the view direction, offset from the camera along
        // right and up by the frustum values.
        m_akPlanes[LEFT_PLANE] = NiPlane(kRight, kLoc + kRight * kFrustum.m_fLeft);
        m_akPlanes[RIGHT_PLANE] = NiPlane(-kRight, kLoc + kRight * kFrustum.m_fRight);
        m_akPlanes[TOP_PLANE] = NiPlane(-kUp, kLoc + kUp * kFrustum.m_fTop);
        m_akPlanes[BOTTOM_PLANE] = NiPlane(kUp, kLoc + kUp * kFrustum.m_fBottom);
    }
}

void NiCullingPlanes::SetFromCamera(const NiCamera& kCamera)
{
    Set(kCamera.GetViewFrustum(), kCamera.GetWorldTransform());
}

NiCullingProcess::NiCullingProcess(NiVisibleArray* pkVisibleSet, bool bUseVirtualAppend)
    : m_bUseVirtualAppend(bUseVirtualAppend), m_pkVisibleSet(pkVisibleSet)
{
}

void NiCullingProcess::ProcessObject(NiAVObject* pkObject)
{
    uint32_t uiSaved = m_kPlanes.GetActivePlaneState();
    // A zero mask means an ancestor already lay inside all six planes, so the bound is not even
    // read.
    if (uiSaved != 0)
    {
        const NiBound& kBound = pkObject->GetWorldBound();
        for (uint32_t i = 0; i < NiCullingPlanes::MAX_PLANES; i++)
        {
            if (!m_kPlanes.IsPlaneActive(i))
                continue;
            int iSide = kBound.WhichSide(m_kPlanes.GetPlane(i));
            // A bound wholly outside one plane is outside the volume, so the object is dropped
            // without OnVisible. A bound wholly inside a plane means nothing below this object can
            // cross that plane.
            if (iSide == NiBound::NEGATIVE_SIDE)
            {
                m_kPlanes.SetActivePlaneState(uiSaved);
                return;
            }
            if (iSide == NiBound::POSITIVE_SIDE)
                m_kPlanes.DisablePlane(i);
        }
    }
    pkObject->OnVisible(*this);
    m_kPlanes.SetActivePlaneState(uiSaved);
}

void NiCullingProcess::Process(const NiCamera* pkCamera, NiAVObject* pkScene,
                               NiVisibleArray* pkVisibleSet)
{
    if (!pkCamera || !pkScene)
        return;

    // SetFrustum reads the camera's world transform, so the camera must be set before it. Clearing
    // the camera afterwards makes SetFrustum calls outside Process do nothing.
    m_pkCamera = pkCamera;
    SetFrustum(pkCamera->GetViewFrustum());

    // A given array replaces the member one only for this pass.
    NiVisibleArray* pkSaved = m_pkVisibleSet;
    if (pkVisibleSet)
        m_pkVisibleSet = pkVisibleSet;
    if (m_pkVisibleSet)
        pkScene->Cull(*this);

    m_pkVisibleSet = pkSaved;
    m_pkCamera = nullptr;
}

void NiCullingProcess::AppendVirtual(NiGeometry&) {}

void NiCullingProcess::SetFrustum(const NiFrustum& kFrustum)
{
    if (!m_pkCamera)
        return;
    m_kFrustum = kFrustum;
    m_kPlanes.Set(kFrustum, m_pkCamera->GetWorldTransform());
    m_kPlanes.EnableAllPlanes();
}
