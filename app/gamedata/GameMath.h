#pragma once
// Small vector and angle routines the game's subsystems share, in single
// precision as the game computes them (the normalising and clamped arc
// cosine routines are the engine's, in engine/core/math/VectorUtil.h).
#include <cmath>

#include "engine/core/math/NiPoint3.h"
#include "engine/core/math/VectorUtil.h"

// The smaller of hi and the larger of x and lo.
inline float ClampFloat(float fX, float fLo, float fHi)
{
    const float fAtLeast = fX > fLo ? fX : fLo;
    return fHi < fAtLeast ? fHi : fAtLeast;
}

// a := a + b, component-wise.
inline void AddVector3(NiPoint3& kA, const NiPoint3& kB)
{
    kA.x += kB.x;
    kA.y += kB.y;
    kA.z += kB.z;
}

// a := a x s.
inline void ScaleVector3(NiPoint3& kA, float fScale)
{
    kA.x *= fScale;
    kA.y *= fScale;
    kA.z *= fScale;
}

// The length, with the sum of squares rounded to a float first.
inline float Vector3Length(const NiPoint3& kA)
{
    const float fSum = kA.x * kA.x + kA.y * kA.y + kA.z * kA.z;
    return std::sqrt(fSum);
}

// The angle between two unit vectors. A dot product that rounds beyond 1 or
// below -1 gives 0 (not pi): only a direction within the range is trusted.
inline float AngleBetweenUnitVectors(const NiPoint3& kA, const NiPoint3& kB)
{
    const float fDot = kA.x * kB.x + kA.y * kB.y + kA.z * kB.z;
    if (fDot > 1.0f || fDot < -1.0f)
        return 0.0f;
    return ClampedAcos(fDot);
}

// The distance from the point p to the segment from a to b: the distance to
// an end when p lies beyond it, else the distance to the line.
inline float PointSegmentDistance(const NiPoint3& kA, const NiPoint3& kB, const NiPoint3& kP)
{
    // The right angle as the comparisons use it.
    constexpr double dRightAngle = 1.5707963146269321;

    NiPoint3 kToP = kP - kB;
    NiPoint3 kToA = kA - kB;
    NormalizeVector3IfNonZero(kToP);
    NormalizeVector3IfNonZero(kToA);
    if (std::fabs(double(AngleBetweenUnitVectors(kToP, kToA))) >= dRightAngle)
        return Vector3Length(kP - kB);

    NiPoint3 kFromA = kP - kA;
    NiPoint3 kToB = kB - kA;
    NormalizeVector3IfNonZero(kFromA);
    NormalizeVector3IfNonZero(kToB);
    const float fTheta = AngleBetweenUnitVectors(kFromA, kToB);
    const float fToA = Vector3Length(kP - kA);
    if (std::fabs(double(fTheta)) >= dRightAngle)
        return fToA;
    return std::fabs(std::sin(fTheta)) * fToA;
}
