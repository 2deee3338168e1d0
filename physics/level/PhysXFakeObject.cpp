/*
 * Moves a ball-like point through the level without a physics actor. Each Update adds gravity,
 * damps, adds the velocity, bounces off any shape a ray finds along the move, and uses a short
 * downward ray to hold the point on the ground. Start must run first, because Update does nothing
 * until m_iActive is set; a pinned object only has its node placed once and never simulates. After
 * five simulated frames with moves under 0.05 the object settles and is then simulated only every
 * fifth frame, until Collide wakes it.
 */
#include "physics/level/PhysXFakeObject.h"

#include "physics/level/PhysXMath.h"

CPhysXFakeObject::CPhysXFakeObject(NxScene* pkScene) : m_pkScene(pkScene) {}

CPhysXFakeObject::~CPhysXFakeObject()
{
    if (m_pkCallback)
        m_pkCallback->OnReleased(m_uiUser);
}

bool CPhysXFakeObject::Start(NiAVObject* pkNode, float fRadius, float fGravity, float fDamping,
                             float fBounce, bool bPinned)
{
    // m_kPosition is not set here, so a pinned object's node goes to whatever position was stored
    // before Start.
    if (m_iActive || !m_pkScene || !pkNode)
        return false;
    m_pkNode = pkNode;
    m_fRadius = fRadius;
    m_fGravity = fGravity;
    m_fDamping = fDamping;
    m_fBounce = fBounce;
    m_bPinned = bPinned;
    m_fBottomOffset = -fRadius;
    m_iActive = 1;
    if (bPinned)
        SyncNode();
    return true;
}

void CPhysXFakeObject::SyncNode()
{
    if (!m_pkNode)
        return;
    m_pkNode->SetTranslate(m_kPosition.x, m_kPosition.y, m_kPosition.z);
    m_pkNode->Update(0.0f, false);
}

bool CPhysXFakeObject::GroundStep(const NxVec3& kFrom)
{
    NxRaycastHit kHit;
    // The ray starts half a radius above kFrom and reaches 1.5 radii, so with radius 2 it spans
    // from y+1 down to y-2.
    const NxRay kRay(NxVec3(kFrom.x, kFrom.y + 0.5f * m_fRadius, kFrom.z), NxVec3(0, -1, 0));
    if (!m_pkScene->raycastClosestShape(kRay, NX_ALL_SHAPES, kHit, ms_uiGroundGroups,
                                        1.5f * m_fRadius, NX_RAYCAST_IMPACT))
        return false;
    m_kVelocity.y = (m_kVelocity.y - 1.5f * m_fGravity) * 0.5f;
    // The height moves halfway to rest each call: y 10, impact 8, radius 1 gives rest 9.05 and a
    // new y of 9.525.
    m_kPosition.y = 0.5f * (m_kPosition.y + (kHit.worldImpact.y + 0.05f + m_fRadius));
    return true;
}

void CPhysXFakeObject::Update(float fTime)
{
    if (!m_iActive)
        return;
    // A pinned object never simulates, and a settled one simulates only on frames divisible by
    // five.
    const bool bSimulate = !m_bPinned && (!m_bSettled || m_iFrame % 5 == 0);
    if (bSimulate)
    {
        const NxVec3 kFrom = m_kPosition;
        m_kVelocity.y += m_fGravity;
        m_kVelocity *= m_fDamping;
        m_kPosition += m_kVelocity;
        const NxVec3 kMove = m_kPosition - kFrom;
        NxVec3 kDirection = kMove;
        const float fLength = kDirection.normalize();
        NxRaycastHit kHit;
        bool bHit = false;
        if (fLength > 0.0f)
            bHit = m_pkScene->raycastClosestShape(
                       NxRay(NxVec3(kFrom.x, kFrom.y + m_fBottomOffset, kFrom.z), kDirection),
                       NX_ALL_SHAPES, kHit, ms_uiPathGroups, fLength,
                       NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_NORMAL) != nullptr;
        if (bHit)
        {
            m_kPosition = NxVec3(kHit.worldImpact.x, kHit.worldImpact.y + 0.05f + m_fRadius,
                                 kHit.worldImpact.z);
            if (m_pkCallback)
                m_pkCallback->OnBounce(m_kPosition, -HeightAlongAxis(m_kVelocity, kHit.worldNormal),
                                       m_uiUser);
            ScaleAlongAxis(m_kVelocity, kHit.worldNormal, -1.0f);
            m_kVelocity *= m_fBounce;
            if (m_iFrame % 5 == 0)
                GroundStep(kFrom);
        }
        else
        {
            GroundStep(kFrom);
        }
        // A move shorter than 0.05 is undone and counts toward settling, and a longer move resets
        // the count.
        if ((m_kPosition - kFrom).magnitude() >= 0.05f)
        {
            if (m_pkNode)
            {
                m_pkNode->SetTranslate(m_kPosition.x, m_kPosition.y, m_kPosition.z);
                m_pkNode->Update(fTime, false);
            }
            m_bSettled = false;
            m_iStillCount = 0;
        }
        else
        {
            m_kPosition = kFrom;
            if (!m_bSettled && ++m_iStillCount >= 5)
                m_bSettled = true;
        }
    }
    ++m_iFrame;
    // The timer fires once, when the frame count equals m_iTimer; the default of -1 never matches
    // a count that starts at 0.
    if (m_pkCallback && m_iFrame == m_iTimer)
        m_pkCallback->OnTimer(m_uiUser);
}

void CPhysXFakeObject::Collide(CPhysXFakeObject& kOther)
{
    if (m_bSettled && kOther.m_bSettled)
        return;
    NxVec3 kD = m_kPosition - kOther.m_kPosition;
    const float fDistance = kD.magnitude();
    const float fSum = m_fRadius + kOther.m_fRadius;
    if (fDistance >= fSum)
        return;
    // Half the overlap times the mean bounce: radii 1 and 1, distance 1.5, bounces 0.5 and 0.3
    // give a push of 0.1 on each object.
    const float fPush = (fSum - fDistance) * 0.5f * (m_fBounce + kOther.m_fBounce) * 0.5f;
    kD.normalize();
    m_kVelocity += kD * fPush;
    kOther.m_kVelocity -= kD * fPush;
    m_bSettled = false;
    kOther.m_bSettled = false;
}
