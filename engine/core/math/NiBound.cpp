/*
 * Bounding-sphere arithmetic that rewrites the centre and radius in place: a sphere is fitted
 * around a point set, grown to enclose a second sphere, carried through a transform, or tested
 * against a plane. Apart from ComputeFromData's point array, the methods read only another
 * sphere's fields, a transform or a plane, and keep no state of their own.
 */
#include "engine/core/math/NiBound.h"

#include "engine/core/math/NiPlane.h"
#include "engine/core/math/NiTransform.h"

#include <cmath>

void NiBound::ComputeFromData(int iCount, const NiPoint3* pkData)
{
    // An empty or null input gives the empty bound, a zero centre with radius 0.
    if (iCount < 1 || !pkData)
    {
        m_kCenter = NiPoint3::ZERO;
        m_fRadius = 0.0f;
        return;
    }
    // The centre is the middle of the axis-aligned box, not the mean: points (0,0,0), (2,0,0) and
    // (10,0,0) give centre (5,0,0) and radius 5.
    NiPoint3 kMin = pkData[0];
    NiPoint3 kMax = pkData[0];
    for (int i = 1; i < iCount; i++)
    {
        const NiPoint3& p = pkData[i];
        if (p.x < kMin.x)
            kMin.x = p.x;
        if (p.x > kMax.x)
            kMax.x = p.x;
        if (p.y < kMin.y)
            kMin.y = p.y;
        if (p.y > kMax.y)
            kMax.y = p.y;
        if (p.z < kMin.z)
            kMin.z = p.z;
        if (p.z > kMax.z)
            kMax.z = p.z;
    }
    m_kCenter =
        NiPoint3((kMin.x + kMax.x) * 0.5f, (kMin.y + kMax.y) * 0.5f, (kMin.z + kMax.z) * 0.5f);
    float fMaxSqr = 0.0f;
    // Squared distances are compared so that only one square root is taken.
    for (int i = 0; i < iCount; i++)
    {
        float fSqr = (pkData[i] - m_kCenter).SqrLength();
        if (fSqr > fMaxSqr)
            fMaxSqr = fSqr;
    }
    m_fRadius = std::sqrt(fMaxSqr);
}

void NiBound::Merge(const NiBound* pkBound)
{
    // fDiffRadius is the other radius minus this one; when the centres are no farther apart than
    // that difference, the larger sphere already holds the smaller.
    NiPoint3 kDiff = m_kCenter - pkBound->m_kCenter;
    float fSqrDist = kDiff.SqrLength();
    float fDiffRadius = pkBound->m_fRadius - m_fRadius;
    float fSqrDiffRadius = fDiffRadius * fDiffRadius;

    if (fDiffRadius < 0.0f)
    {
        if (fSqrDist <= fSqrDiffRadius)
            return;
    }
    else if (fSqrDist <= fSqrDiffRadius)
    {
        *this = *pkBound;
        return;
    }

    float fDist = std::sqrt(fSqrDist);
    // Two unit spheres at (0,0,0) and (4,0,0) give fDist 4, centre (4,0,0) + (-4,0,0) * 0.5 =
    // (2,0,0), and radius (4+1+1)/2 = 3.
    if (fDist > 1e-6f)
        m_kCenter = pkBound->m_kCenter + kDiff * ((fDist - fDiffRadius) / (2.0f * fDist));
    m_fRadius = (fDist + pkBound->m_fRadius + m_fRadius) * 0.5f;
}

void NiBound::Update(const NiBound& kBound, const NiTransform& kXform)
{
    // Only m_fScale changes the radius; the matrix part moves the centre alone.
    m_kCenter = kXform * kBound.m_kCenter;
    m_fRadius = kBound.m_fRadius * kXform.m_fScale;
}

int NiBound::WhichSide(const NiPlane& kPlane) const
{
    // Ties at exactly plus or minus the radius count as wholly on that side, so a radius of 0 puts
    // a centre lying on the plane on the negative side.
    float fDist = kPlane.GetNormal() * m_kCenter - kPlane.GetConstant();
    if (fDist <= -m_fRadius)
        return NEGATIVE_SIDE;
    if (fDist >= m_fRadius)
        return POSITIVE_SIDE;
    return NO_SIDE;
}
