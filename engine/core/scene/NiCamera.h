#pragma once

// The scene object a scene is viewed through. Its world rotation carries the
// view direction, up and right vectors in columns 0, 1 and 2; its frustum and
// viewport define the projection kept in its world-to-clip matrix.

#include "engine/core/math/NiFrustum.h"
#include "engine/core/scene/NiAVObject.h"

// A viewport in fractions of the render target, y upwards.
class NiRect
{
public:
    float m_left = 0.0f;
    float m_right = 1.0f;
    float m_top = 1.0f;
    float m_bottom = 0.0f;

    NiRect() = default;
    NiRect(float fLeft, float fRight, float fTop, float fBottom)
        : m_left(fLeft), m_right(fRight), m_top(fTop), m_bottom(fBottom)
    {
    }
    bool operator==(const NiRect& k) const
    {
        return m_left == k.m_left && m_right == k.m_right && m_top == k.m_top &&
               m_bottom == k.m_bottom;
    }
    bool operator!=(const NiRect& k) const { return !(*this == k); }
};

class NiCamera : public NiAVObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiCamera();

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    void UpdateWorldData() override;
    void UpdateWorldBound() override;

    // Turns the camera (local rotation only) to look at the target.
    bool LookAtWorldPoint(const NiPoint3& kWorldPt, const NiPoint3& kWorldUp);

    bool WorldPtToScreenPt(const NiPoint3& kPt, float& fX, float& fY,
                           float fZeroTolerance = 1e-5f) const;
    bool WorldPtToScreenPt3(const NiPoint3& kPt, float& fX, float& fY, float& fZ,
                            float fZeroTolerance = 1e-5f) const;
    // Size of the bound on the screen in the matrix's [-1, 1] units.
    void GetBoundScreenSize(const NiBound& kBound, float& fSizeX, float& fSizeY,
                            float fEpsilon = 1e-5f) const;

    // Stores the frustum, raising its near distance to respect the limits.
    void SetViewFrustum(const NiFrustum& kFrustum);
    const NiFrustum& GetViewFrustum() const { return m_kViewFrustum; }
    // Stores the frustum unchanged (as loading does).
    void SetViewFrustumUnchecked(const NiFrustum& kFrustum) { m_kViewFrustum = kFrustum; }

    const NiRect& GetViewPort() const { return m_kPort; }
    void SetViewPort(const NiRect& kPort) { m_kPort = kPort; }
    float GetMinNearPlaneDist() const { return m_fMinNearPlaneDist; }
    void SetMinNearPlaneDist(float f) { m_fMinNearPlaneDist = f; }
    float GetMaxFarNearRatio() const { return m_fMaxFarNearRatio; }
    void SetMaxFarNearRatio(float f) { m_fMaxFarNearRatio = f; }
    float GetLODAdjust() const { return m_fLODAdjust; }
    void SetLODAdjust(float f) { m_fLODAdjust = f; }

    NiPoint3 GetWorldLocation() const { return m_kWorld.m_Translate; }
    NiPoint3 GetWorldDirection() const { return m_kWorld.m_Rotate.GetCol(0); }
    NiPoint3 GetWorldUpVector() const { return m_kWorld.m_Rotate.GetCol(1); }
    NiPoint3 GetWorldRightVector() const { return m_kWorld.m_Rotate.GetCol(2); }

    // Row-by-row world-to-clip matrix.
    const float* GetWorldToCameraMatrix() const { return &m_aafWorldToCam[0][0]; }

protected:
    void CopyMembers(NiCamera* pkDest, NiCloningProcess& kCloning);
    void WorldToCameraMatrix();

    float m_aafWorldToCam[4][4];
    NiFrustum m_kViewFrustum = NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 2.0f, false);
    float m_fMinNearPlaneDist = 0.1f;
    float m_fMaxFarNearRatio = 10000.0f;
    NiRect m_kPort;
    float m_fLODAdjust = 1.0f;
};

using NiCameraPtr = NiPointer<NiCamera>;
