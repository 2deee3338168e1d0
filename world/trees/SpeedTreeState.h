#pragma once
// Visibility states of a tree instance. Each instance owns one culled, one
// visible and one fade-effect state and points at one of them for the main
// pass and one for the shadow pass; every frame the cull engine has the
// current state update itself, which tests the instance against the frustum
// planes and, in the main pass, whether the tree stands between the camera
// and the player. A tree that hides the player fades out (the fade value
// goes to the tree shader) and fades back in once it no longer does.
#include <cstdint>

class NiCamera;
class SpeedTreeInstance;

// Six planes (a, b, c, d); a point passes a plane when a x + b y + c z + d
// is at least 0.
using SpeedTreePlanes = float[6][4];

// Where the player stands: foot position, height and radius of the body.
struct SpeedTreePlayerMarker
{
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    float m_fHeight = 0.0f;
    float m_fRadius = 0.0f;
};

namespace SpeedTreeState
{

enum Kind : int32_t
{
    CULLED = 0,
    VISIBLE = 1,
    FADING = 2
};

class CSpeedTreeBaseState
{
public:
    // a x + b (centre height) + c z + d for the instance's position.
    virtual float DistanceToPlane(const SpeedTreeInstance& kInstance, const float* pfPlane) const;
    virtual ~CSpeedTreeBaseState() = default;
    // Points the pass's state of the instance at its next state. The base
    // form is the sphere test alone.
    virtual void Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                        const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker* pkMarker,
                        bool bForce, bool bShadowPass);
    virtual int32_t GetKind() const = 0;

    // The bounding sphere (base tree radius times the instance scale)
    // against the planes: false as soon as it lies wholly outside one.
    static bool SphereInside(const SpeedTreeInstance& kInstance, const SpeedTreePlanes& kPlanes);
    // Whether the tree stands between the camera and the player: the
    // player's foot and head project inside the screen span of the tree's
    // branch and leaf extents, and the tree is nearer than the foot.
    static bool HidesPlayer(const SpeedTreeInstance& kInstance, const NiCamera& kCamera,
                            const SpeedTreePlayerMarker& kMarker);

protected:
    // The sphere test: the pass's state becomes culled or visible.
    void SphereTest(SpeedTreeInstance& kInstance, const SpeedTreePlanes& kPlanes,
                    bool bShadowPass) const;
    static void Point(SpeedTreeInstance& kInstance, CSpeedTreeBaseState* pkState, bool bShadowPass);
};

class CSpeedTreeStateCulled : public CSpeedTreeBaseState
{
public:
    void Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker* pkMarker, bool bForce,
                bool bShadowPass) override;
    int32_t GetKind() const override { return CULLED; }
};

class CSpeedTreeStateVisible : public CSpeedTreeBaseState
{
public:
    void Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker* pkMarker, bool bForce,
                bool bShadowPass) override;
    int32_t GetKind() const override { return VISIBLE; }
};

class CSpeedTreeFadeEffect : public CSpeedTreeBaseState
{
public:
    void Update(SpeedTreeInstance& kInstance, const NiCamera* pkCamera,
                const SpeedTreePlanes& kPlanes, const SpeedTreePlayerMarker* pkMarker, bool bForce,
                bool bShadowPass) override;
    int32_t GetKind() const override { return FADING; }
    // Kept for the caller; the fade steps are one a frame whatever it says.
    virtual void SetFrameCount(int32_t iCount) { m_iFrameCount = iCount; }
    virtual float GetFadeValue() const { return m_fFadeValue; }

    float GetFadeTime() const { return m_fFadeTime; }
    int32_t GetFrameCount() const { return m_iFrameCount; }
    void SetFade(float fValue, float fTime)
    {
        m_fFadeValue = fValue;
        m_fFadeTime = fTime;
    }

private:
    float m_fFadeValue = 1.0f;
    float m_fFadeTime = 0.0f;
    int32_t m_iFrameCount = 30;
};

} // namespace SpeedTreeState
