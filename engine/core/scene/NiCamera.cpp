/*
 * Implements the camera. Its world transform yields a 4x4 world-to-clip matrix, rebuilt on each
 * UpdateWorldData from the world rotation columns (direction, up, right), the translation and the
 * view frustum. WorldPtToScreenPt3 projects through that matrix and maps the result to the
 * viewport. GetBoundScreenSize and LookAtWorldPoint work from the world transform directly.
 * SetViewFrustum clamps the near distance but leaves the matrix to the next UpdateWorldData. The
 * scene-file form carries the frustum, port and LOD adjust, plus a reserved word and three link
 * fields that are read and discarded.
 */
#include "engine/core/scene/NiCamera.h"

#include <cfloat>
#include <cmath>

#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneViewerStrings.h"

NiImplementRTTI(NiCamera, NiAVObject);

NiCamera::NiCamera()
{
    // Builds the matrix from the default transform and frustum so that projection works before the
    // first update.
    UpdateWorldData();
    m_kWorldBound.SetCenter(m_kWorld.m_Translate);
}

void NiCamera::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    WorldToCameraMatrix();
}

void NiCamera::UpdateWorldBound()
{
    // Only the centre follows the camera; the radius is left as it is.
    m_kWorldBound.SetCenter(m_kWorld.m_Translate);
}

void NiCamera::WorldToCameraMatrix()
{
    const NiPoint3& kLoc = m_kWorld.m_Translate;
    NiPoint3 kDir = m_kWorld.m_Rotate.GetCol(0);
    NiPoint3 kUp = m_kWorld.m_Rotate.GetCol(1);
    NiPoint3 kRight = m_kWorld.m_Rotate.GetCol(2);
    // The negated dot products are the camera-space coordinates of the world origin, the
    // translation part of each row.
    float fDD = -(kLoc * kDir);
    float fDU = -(kLoc * kUp);
    float fDR = -(kLoc * kRight);

    const NiFrustum& kF = m_kViewFrustum;
    float fRmL = kF.m_fRight - kF.m_fLeft;
    float fRpL = kF.m_fRight + kF.m_fLeft;
    float fTmB = kF.m_fTop - kF.m_fBottom;
    float fTpB = kF.m_fTop + kF.m_fBottom;
    float fFmN = kF.m_fFar - kF.m_fNear;

    float fX = 2.0f / fRmL;
    float fY = 2.0f / fTmB;
    float(*m)[4] = m_aafWorldToCam;

    if (!kF.m_bOrtho)
    {
        float fCX = fRpL / fRmL;
        float fCY = fTpB / fTmB;
        // Perspective rows use w = depth along the direction. x/w runs from −1 at the left frustum
        // edge to +1 at the right, and y likewise from bottom to top.
        m[0][0] = fX * kRight.x - fCX * kDir.x;
        m[0][1] = fX * kRight.y - fCX * kDir.y;
        m[0][2] = fX * kRight.z - fCX * kDir.z;
        m[0][3] = fX * fDR - fCX * fDD;
        m[1][0] = fY * kUp.x - fCY * kDir.x;
        m[1][1] = fY * kUp.y - fCY * kDir.y;
        m[1][2] = fY * kUp.z - fCY * kDir.z;
        m[1][3] = fY * fDU - fCY * fDD;
        float fZ = kF.m_fFar / fFmN;
        m[2][0] = fZ * kDir.x;
        m[2][1] = fZ * kDir.y;
        m[2][2] = fZ * kDir.z;
        // z/w maps depth near to 0 and far to 1. With near 1 and far 11, depth 1 gives 11/10 −
        // 11/10 = 0 and depth 11 gives 11/10 − 1/10 = 1.
        m[2][3] = fZ * fDD - kF.m_fNear * kF.m_fFar / fFmN;
        m[3][0] = kDir.x;
        m[3][1] = kDir.y;
        m[3][2] = kDir.z;
        m[3][3] = fDD;
    }
    else
    {
        // The centring terms are subtracted, as in the perspective rows, so
        // that the volume is the slab from left to right and bottom to top
        // that the renderer and the culler use.
        m[0][0] = fX * kRight.x;
        m[0][1] = fX * kRight.y;
        m[0][2] = fX * kRight.z;
        m[0][3] = fX * fDR - fRpL / fRmL;
        m[1][0] = fY * kUp.x;
        m[1][1] = fY * kUp.y;
        m[1][2] = fY * kUp.z;
        m[1][3] = fY * fDU - fTpB / fTmB;
        // Orthographic rows keep w at 1, and z is (depth − near)/(far − near), which again runs
        // from 0 to 1.
        float fZ = 1.0f / fFmN;
        m[2][0] = fZ * kDir.x;
        m[2][1] = fZ * kDir.y;
        m[2][2] = fZ * kDir.z;
        m[2][3] = fZ * fDD - kF.m_fNear / fFmN;
        m[3][0] = 0.0f;
        m[3][1] = 0.0f;
        m[3][2] = 0.0f;
        m[3][3] = 1.0f;
    }
}

bool NiCamera::WorldPtToScreenPt(const NiPoint3& kPt, float& fX, float& fY,
                                 float fZeroTolerance) const
{
    float fZ;
    return WorldPtToScreenPt3(kPt, fX, fY, fZ, fZeroTolerance);
}

bool NiCamera::WorldPtToScreenPt3(const NiPoint3& kPt, float& fX, float& fY, float& fZ,
                                  float fZeroTolerance) const
{
    // A negative tolerance is raised to zero, so points at or behind the camera plane are always
    // rejected.
    if (fZeroTolerance < 0.0f)
        fZeroTolerance = 0.0f;
    const float(*m)[4] = m_aafWorldToCam;
    float fW = m[3][0] * kPt.x + m[3][1] * kPt.y + m[3][2] * kPt.z + m[3][3];
    // For rejected points all three outputs are FLT_MAX and the result is false. Orthographic rows
    // give w = 1, so they are rejected only when the tolerance is at least 1.
    if (fW <= fZeroTolerance)
    {
        fX = fY = fZ = FLT_MAX;
        return false;
    }
    fX = (m[0][0] * kPt.x + m[0][1] * kPt.y + m[0][2] * kPt.z + m[0][3]) / fW;
    fY = (m[1][0] * kPt.x + m[1][1] * kPt.y + m[1][2] * kPt.z + m[1][3]) / fW;
    fZ = (m[2][0] * kPt.x + m[2][1] * kPt.y + m[2][2] * kPt.z + m[2][3]) / fW;

    // Maps −1..1 onto the port range. With left 0 and right 1, −1 becomes 0, 0 becomes 0.5 and 1
    // becomes 1.
    fX = fX * (m_kPort.m_right - m_kPort.m_left) * 0.5f + (m_kPort.m_right + m_kPort.m_left) * 0.5f;
    fY = fY * (m_kPort.m_top - m_kPort.m_bottom) * 0.5f + (m_kPort.m_top + m_kPort.m_bottom) * 0.5f;

    // The coordinates are written even when the point falls outside the port. The return value
    // only reports whether it lies inside.
    return m_kPort.m_left <= fX && fX <= m_kPort.m_right && m_kPort.m_bottom <= fY &&
           fY <= m_kPort.m_top;
}

void NiCamera::GetBoundScreenSize(const NiBound& kBound, float& fSizeX, float& fSizeY,
                                  float fEpsilon) const
{
    // Depth of the bound centre along the view direction, column 0 of the world rotation.
    float fDepth = (kBound.GetCenter() - m_kWorld.m_Translate) * m_kWorld.m_Rotate.GetCol(0);
    if (std::fabs(fDepth) < fEpsilon)
    {
        fSizeX = fSizeY = FLT_MAX;
        return;
    }
    if (fDepth < 0.0f)
        fDepth = -fDepth;
    float fS = m_kViewFrustum.m_bOrtho ? kBound.GetRadius() : kBound.GetRadius() / fDepth;
    // The size is the bound's projected diameter as a fraction of the frustum extent. Radius 1 at
    // depth 10 with R − L = 0.2 gives 2·0.1/0.2 = 1, the full view width.
    fSizeX = 2.0f * fS / (m_kViewFrustum.m_fRight - m_kViewFrustum.m_fLeft);
    fSizeY = 2.0f * fS / (m_kViewFrustum.m_fTop - m_kViewFrustum.m_fBottom);
}

void NiCamera::SetViewFrustum(const NiFrustum& kFrustum)
{
    m_kViewFrustum = kFrustum;
    float fNear = kFrustum.m_fNear;
    // Near is raised to at least far/m_fMaxFarNearRatio and to at least m_fMinNearPlaneDist. Far
    // 1000 with ratio 100 turns near 1 into 10.
    float fRatioNear = kFrustum.m_fFar / m_fMaxFarNearRatio;
    if (fRatioNear > fNear)
        fNear = fRatioNear;
    if (m_fMinNearPlaneDist > fNear)
        fNear = m_fMinNearPlaneDist;
    // m_aafWorldToCam is not rebuilt here. It follows on the next UpdateWorldData.
    m_kViewFrustum.m_fNear = fNear;
}

bool NiCamera::LookAtWorldPoint(const NiPoint3& kWorldPt, const NiPoint3& kWorldUp)
{
    // kView points from the target back to the camera. A target on the camera position is refused.
    NiPoint3 kView = m_kWorld.m_Translate - kWorldPt;
    if (kView.SqrLength() < 1e-10f)
        return false;
    NormalizeVector3(kView);

    NiPoint3 kRight = UnitCrossProduct(kWorldUp, kView);
    // A short cross product means the up vector is nearly parallel to the view, so no frame is
    // built and the rotation is left unchanged.
    if (kRight.SqrLength() < 0.5f)
        return false;
    NiPoint3 kUp = UnitCrossProduct(kView, kRight);
    if (kUp.SqrLength() < 0.5f)
        return false;

    // The columns follow the layout WorldToCameraMatrix reads: direction toward the target, up,
    // then right.
    NiMatrix3 kWorldRot(-kView, kUp, kRight);
    if (m_pkParent)
        m_kLocal.m_Rotate = m_pkParent->GetWorldRotate().TransposeTimes(kWorldRot);
    else
        m_kLocal.m_Rotate = kWorldRot;

    // Recomputes the world transform, the matrix and the bound from the new local rotation.
    UpdateWorldData();
    UpdateWorldBound();
    return true;
}

//--------------------------------------------------------------------------
// Object model
//--------------------------------------------------------------------------

NiObject* NiCamera::CreateClone(NiCloningProcess& kCloning)
{
    NiCamera* pkClone = new NiCamera;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiCamera::CopyMembers(NiCamera* pkDest, NiCloningProcess& kCloning)
{
    NiAVObject::CopyMembers(pkDest, kCloning);
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
            pkDest->m_aafWorldToCam[r][c] = m_aafWorldToCam[r][c];
    }
    // Copying the matrix and world position lets the clone project like the source until its own
    // first update.
    pkDest->m_kWorld.m_Translate = m_kWorld.m_Translate;
    pkDest->m_kViewFrustum = m_kViewFrustum;
    pkDest->m_kPort = m_kPort;
    pkDest->m_fLODAdjust = m_fLODAdjust;
    pkDest->m_fMinNearPlaneDist = m_fMinNearPlaneDist;
    pkDest->m_fMaxFarNearRatio = m_fMaxFarNearRatio;
}

bool NiCamera::IsEqual(NiObject* pkObject)
{
    if (!NiAVObject::IsEqual(pkObject))
        return false;
    NiCamera* pkOther = static_cast<NiCamera*>(pkObject);
    const NiFrustum& a = m_kViewFrustum;
    const NiFrustum& b = pkOther->m_kViewFrustum;
    // Equality covers the six frustum extents, the port and the LOD adjust.
    return a.m_fLeft == b.m_fLeft && a.m_fRight == b.m_fRight && a.m_fTop == b.m_fTop &&
           a.m_fBottom == b.m_fBottom && a.m_fNear == b.m_fNear && a.m_fFar == b.m_fFar &&
           m_kPort == pkOther->m_kPort && m_fLODAdjust == pkOther->m_fLODAdjust;
}

void NiCamera::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAVObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kViewFrustum.GetViewerString("m_kViewFrustum"));
    // The port is formatted into a buffer of at most 160 characters.
    pkStrings->Add(NiSceneViewerFormat(160, "%s = (L=%g,R=%g,T=%g,B=%g)", "m_kPort", m_kPort.m_left,
                                       m_kPort.m_right, m_kPort.m_top, m_kPort.m_bottom));
    pkStrings->Add((GetWorldDirection()).GetViewerString("m_kWorldDir"));
    pkStrings->Add((GetWorldUpVector()).GetViewerString("m_kWorldUp"));
    pkStrings->Add((GetWorldRightVector()).GetViewerString("m_kWorldRight"));
    pkStrings->Add(MakeViewerStringFloat("m_fMinNearPlaneDist", m_fMinNearPlaneDist));
    pkStrings->Add(MakeViewerStringFloat("m_fMaxFarNearRatio", m_fMaxFarNearRatio));
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

NiImplementCreateObject(NiCamera);

bool NiCamera::LoadBinary(NiStream& kStream)
{
    if (!NiAVObject::LoadBinary(kStream))
        return false;
    uint16_t usReserved = 0;
    // A 16-bit word read and discarded. SaveBinary writes it as zero.
    NiStreamLoadBinary(kStream, usReserved);
    // Fields are read straight into the frustum, in SaveBinary's order, without going through
    // SetViewFrustum's near clamp.
    NiFrustum& kF = m_kViewFrustum;
    NiStreamLoadBinary(kStream, kF.m_fLeft);
    NiStreamLoadBinary(kStream, kF.m_fRight);
    NiStreamLoadBinary(kStream, kF.m_fTop);
    NiStreamLoadBinary(kStream, kF.m_fBottom);
    NiStreamLoadBinary(kStream, kF.m_fNear);
    NiStreamLoadBinary(kStream, kF.m_fFar);
    NiStreamLoadBinary(kStream, kF.m_bOrtho);
    NiStreamLoadBinary(kStream, m_kPort.m_left);
    NiStreamLoadBinary(kStream, m_kPort.m_right);
    NiStreamLoadBinary(kStream, m_kPort.m_top);
    NiStreamLoadBinary(kStream, m_kPort.m_bottom);
    NiStreamLoadBinary(kStream, m_fLODAdjust);
    // A scene link and two object lists that the camera does not keep.
    kStream.ReadLinkID();
    kStream.ReadMultipleLinkIDs();
    kStream.ReadMultipleLinkIDs();
    return !kStream.GetLoadFailed();
}

void NiCamera::LinkObject(NiStream& kStream)
{
    NiAVObject::LinkObject(kStream);
    // The scene link and both lists are taken off the queue so that later
    // objects link their own ids; the camera keeps none of these objects,
    // so a link of any class (a wrong one included) ends up as null here.
    kStream.SkipLinkID();
    for (int iList = 0; iList < 2; iList++)
    {
        // Each list carries its count before its ids, so every id of both lists is skipped.
        uint32_t uiCount = kStream.GetNumberOfLinkIDs();
        for (uint32_t i = 0; i < uiCount; i++)
            kStream.SkipLinkID();
    }
}

bool NiCamera::RegisterStreamables(NiStream& kStream)
{
    return NiAVObject::RegisterStreamables(kStream);
}

void NiCamera::SaveBinary(NiStream& kStream)
{
    NiAVObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, (uint16_t)0);
    const NiFrustum& kF = m_kViewFrustum;
    NiStreamSaveBinary(kStream, kF.m_fLeft);
    NiStreamSaveBinary(kStream, kF.m_fRight);
    NiStreamSaveBinary(kStream, kF.m_fTop);
    NiStreamSaveBinary(kStream, kF.m_fBottom);
    NiStreamSaveBinary(kStream, kF.m_fNear);
    NiStreamSaveBinary(kStream, kF.m_fFar);
    NiStreamSaveBinary(kStream, kF.m_bOrtho);
    NiStreamSaveBinary(kStream, m_kPort.m_left);
    NiStreamSaveBinary(kStream, m_kPort.m_right);
    NiStreamSaveBinary(kStream, m_kPort.m_top);
    NiStreamSaveBinary(kStream, m_kPort.m_bottom);
    NiStreamSaveBinary(kStream, m_fLODAdjust);
    // A null scene link and two empty lists keep the layout that LoadBinary and LinkObject
    // consume.
    NiStreamSaveBinary(kStream, NiStream::NULL_LINKID);
    NiStreamSaveBinary(kStream, (uint32_t)0);
    NiStreamSaveBinary(kStream, (uint32_t)0);
}
