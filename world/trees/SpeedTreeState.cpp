/*
 * Moves each tree instance between a culled state, a visible state and a fade effect, separately
 * for the main pass and the shadow pass. Each update either sphere-tests the instance against the
 * culling planes or, when not forced, also checks whether the tree stands between the camera and
 * the player marker. A tree that hides the player is pointed at its fade effect. The fade effect
 * then steps its value down towards 0.5 while the tree still hides the player, and back up to 3
 * afterwards before it hands the instance back to the visible state.
 */
#include "world/trees/SpeedTreeState.h"

#include <cfloat>

#include "engine/core/scene/NiCamera.h"
#include "world/trees/SpeedTreeInstance.h"
#include "world/trees/SpeedTreeWrapper.h"

namespace SpeedTreeState
{
namespace
{

// Signed distance from the instance's centre point (x, centre height, z) to the plane a·x + b·y +
// c·z + d.
float PlaneDistance(const SpeedTreeInstance& kInstance, const float* pfPlane)
{
    return pfPlane[0] * kInstance.GetX() + pfPlane[1] * kInstance.GetCentreHeight() +
           pfPlane[2] * kInstance.GetZ() + pfPlane[3];
}

// The 3x3 block of a 4x4 (rows) applied to a column vector, then moved.
NiPoint3 Apply(const float* m, const NiPoint3& v, const NiPoint3& kAt)
{
    return NiPoint3(m[0] * v.x + m[1] * v.y + m[2] * v.z + kAt.x,
                    m[4] * v.x + m[5] * v.y + m[6] * v.z + kAt.y,
                    m[8] * v.x + m[9] * v.y + m[10] * v.z + kAt.z);
}

// An extent counts as empty when its minimum x is greater than its maximum x.
bool Empty(const SpeedTreeCornerBox& kBox)
{
    return kBox.m_afMin[0] > kBox.m_afMax[0];
}

// One fade step each way, a thirtieth of the way from 3 (clear) to 0.5.
constexpr double kFadeStep = 1.0 / 30.0;

float FadeValueAt(float fTime)
{
    // Linear in time: time 0 gives 3 and time 1 gives 0.5, so thirty steps of kFadeStep span the
    // whole fade.
    return float(3.0 - 2.5 * double(fTime));
}

} // namespace

float CSpeedTreeBaseState::DistanceToPlane(const SpeedTreeInstance& kInstance,
                                           const float* pfPlane) const
{
    return PlaneDistance(kInstance, pfPlane);
}

bool CSpeedTreeBaseState::SphereInside(const SpeedTreeInstance& kInstance,
                                       const SpeedTreePlanes& kPlanes)
{
    // The tree's bounding radius is scaled by the instance scale; an instance without a tree is
    // tested as a point.
    float fRadius = (kInstance.GetTree() ? kInstance.GetTree()->GetBoundingRadius() : 0.0f) *
                    kInstance.GetScale();
    for (const float* pfPlane : kPlanes)
    {
        // The instance is outside when, on any one plane, its centre lies further behind the plane
        // than the radius; for example, a radius of 5 culls the instance at a distance of -6 but
        // not at -4.
        if (PlaneDistance(kInstance, pfPlane) < -fRadius)
            return false;
    }
    return true;
}

bool CSpeedTreeBaseState::HidesPlayer(const SpeedTreeInstance& kInstance, const NiCamera& kCamera,
                                      const SpeedTreePlayerMarker& kMarker)
{
    const CSpeedTreeWrapper* pkTree = kInstance.GetTree();
    if (!pkTree)
        return false;
    const float* B = kInstance.GetRotationScaleMatrix();
    // Leaf meshes keep their own space, so with leaf meshes the leaf extent is turned by rotation
    // only, while branches use rotation and scale.
    const float* L = pkTree->HasLeafMeshes() ? kInstance.GetRotationMatrix() : B;
    NiPoint3 kAt(kInstance.GetX(), kInstance.GetY(), kInstance.GetZ());
    const SpeedTreeCornerBox& kBranches = pkTree->GetBranchExtent();
    const SpeedTreeCornerBox& kLeaves = pkTree->GetLeafExtent();

    // The span the tree covers on the screen. A hull point behind the
    // camera takes its leaf point with it; an extent the tree does not have
    // adds nothing.
    float fMin = FLT_MAX, fMax = -FLT_MAX;
    auto Widen = [&](float x)
    {
        if (x < fMin)
            fMin = x;
        if (x > fMax)
            fMax = x;
    };
    // All eight corners of each box are projected, and only the screen x values widen the span.
    for (int i = 0; i < 8; i++)
    {
        float x, y, z;
        if (!Empty(kBranches))
        {
            kCamera.WorldPtToScreenPt3(Apply(B, kBranches.GetCorner(i), kAt), x, y, z, 1e-5f);
            // A branch corner that projects to FLT_MAX is behind the camera; continue also skips
            // that index's leaf corner.
            if (x == FLT_MAX)
                continue;
            Widen(x);
        }
        if (!Empty(kLeaves))
        {
            kCamera.WorldPtToScreenPt3(Apply(L, kLeaves.GetCorner(i), kAt), x, y, z, 1e-5f);
            if (x != FLT_MAX)
                Widen(x);
        }
    }
    float fTreeX, fTreeY, fTreeDepth;
    kCamera.WorldPtToScreenPt3(kAt, fTreeX, fTreeY, fTreeDepth, 1e-5f);
    float fFootX, fFootY, fFootDepth;
    kCamera.WorldPtToScreenPt3(NiPoint3(kMarker.m_fX, kMarker.m_fY, kMarker.m_fZ), fFootX, fFootY,
                               fFootDepth, 1e-5f);
    float fHeadX, fHeadY, fHeadDepth;
    kCamera.WorldPtToScreenPt3(
        NiPoint3(kMarker.m_fX, kMarker.m_fY + kMarker.m_fHeight, kMarker.m_fZ), fHeadX, fHeadY,
        fHeadDepth, 1e-5f);
    // The player counts as hidden only when both the foot and the head fall strictly inside the
    // tree's x span and the tree's origin is nearer in depth than the foot.
    return fMin < fFootX && fFootX < fMax && fMin < fHeadX && fHeadX < fMax &&
           fTreeDepth < fFootDepth;
}

void CSpeedTreeBaseState::Point(SpeedTreeInstance& kInstance, CSpeedTreeBaseState* pkState,
                                bool bShadowPass)
{
    if (bShadowPass)
        kInstance.SetShadowState(pkState);
    else
        kInstance.SetMainState(pkState);
}

void CSpeedTreeBaseState::SphereTest(SpeedTreeInstance& kInstance, const SpeedTreePlanes& kPlanes,
                                     bool bShadowPass) const
{
    CSpeedTreeBaseState* pkNext =
        SphereInside(kInstance, kPlanes)
            ? static_cast<CSpeedTreeBaseState*>(kInstance.GetVisibleState())
            : kInstance.GetCulledState();
    Point(kInstance, pkNext, bShadowPass);
}

// The base state ignores the camera, the marker and the force flag, and only sphere-tests the
// instance.
void CSpeedTreeBaseState::Update(SpeedTreeInstance& kInstance, const NiCamera*,
                                 const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker*, bool,
                                 bool bShadowPass)
{
    SphereTest(kInstance, kPlanes, bShadowPass);
}

namespace
{
// Culled and visible move alike when not forced: outside is culled,
// inside and hiding the player fades, inside otherwise is visible.
void SettleOutsideFade(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                       const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker* pkMarker,
                       bool bShadowPass)
{
    CSpeedTreeBaseState* pkNext;
    if (!CSpeedTreeBaseState::SphereInside(kInstance, kPlanes))
        pkNext = kInstance.GetCulledState();
    else if (pkCamera && pkMarker &&
             CSpeedTreeBaseState::HidesPlayer(kInstance, *pkCamera, *pkMarker))
        pkNext = kInstance.GetFadeEffect();
    else
        pkNext = kInstance.GetVisibleState();
    if (bShadowPass)
        kInstance.SetShadowState(pkNext);
    else
        kInstance.SetMainState(pkNext);
}
} // namespace

void CSpeedTreeStateCulled::Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                                   const SpeedTreePlanes& kPlanes,
                                   const SpeedTreePlayerMarker* pkMarker, bool bForce,
                                   bool bShadowPass)
{
    // A forced update skips the player check and yields only visible or culled.
    if (bForce)
        SphereTest(kInstance, kPlanes, bShadowPass);
    else
        SettleOutsideFade(kInstance, pkCamera, kPlanes, pkMarker, bShadowPass);
}

void CSpeedTreeStateVisible::Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                                    const SpeedTreePlanes& kPlanes,
                                    const SpeedTreePlayerMarker* pkMarker, bool bForce,
                                    bool bShadowPass)
{
    if (bForce)
        SphereTest(kInstance, kPlanes, bShadowPass);
    else
        SettleOutsideFade(kInstance, pkCamera, kPlanes, pkMarker, bShadowPass);
}

void CSpeedTreeFadeEffect::Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                                  const SpeedTreePlanes& kPlanes,
                                  const SpeedTreePlayerMarker* pkMarker, bool bForce,
                                  bool bShadowPass)
{
    if (bForce)
    {
        // Forcing resets the fade before the sphere test moves the instance off this effect.
        m_fFadeValue = 1.0f;
        m_fFadeTime = 0.0f;
        SphereTest(kInstance, kPlanes, bShadowPass);
        return;
    }
    // A fading tree is judged by whether it still hides the player; the
    // frustum only matters once it no longer does.
    if (pkCamera && pkMarker && HidesPlayer(kInstance, *pkCamera, *pkMarker))
    {
        // Each update while hiding adds 1/30 to the time until the value reaches 0.5 or below; one
        // step from 3 gives about 2.917.
        if (m_fFadeValue > 0.5f)
        {
            m_fFadeTime = float(double(m_fFadeTime) + kFadeStep);
            m_fFadeValue = FadeValueAt(m_fFadeTime);
        }
        return;
    }
    // This test always writes the main state, whichever pass is running.
    SphereTest(kInstance, kPlanes, false);
    // If the tree was culled, it stays culled, and the fade value is kept as it is.
    if (kInstance.GetMainState() != kInstance.GetVisibleState())
        return;
    // Fully clear: the time and value are reset, and the instance stays on the visible state that
    // SphereTest chose.
    if (m_fFadeValue >= 3.0f)
    {
        m_fFadeTime = 0.0f;
        m_fFadeValue = 3.0f;
        return;
    }
    // Not yet clear: the time steps back and the value rises, and the instance is pointed back at
    // this effect so the fade continues; from time 1/30 one step gives time 0 and value 3, and the
    // next update ends the fade.
    m_fFadeTime = float(double(m_fFadeTime) - kFadeStep);
    m_fFadeValue = FadeValueAt(m_fFadeTime);
    kInstance.SetMainState(this);
}

} // namespace SpeedTreeState
