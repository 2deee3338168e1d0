#pragma once

// Small vector routines the game and the engine share: normalising a point in
// place and an arc cosine that tolerates arguments just outside [-1, 1].

#include <cmath>

#include "engine/core/NiPoint3.h"

// Normalises the point in place and returns its former length. A length of
// 1e-6 or less leaves the zero point and returns 0.
inline float NormalizeVector3(NiPoint3& kPoint)
{
    float fLength = std::sqrt(kPoint.x * kPoint.x + kPoint.y * kPoint.y + kPoint.z * kPoint.z);
    if (fLength <= 1e-6f)
    {
        kPoint = NiPoint3(0.0f, 0.0f, 0.0f);
        return 0.0f;
    }
    float fInv = 1.0f / fLength;
    kPoint.x *= fInv;
    kPoint.y *= fInv;
    kPoint.z *= fInv;
    return fLength;
}

// The same without a result; a length of 0 or less leaves the point as it is.
inline void NormalizeVector3IfNonZero(NiPoint3& kPoint)
{
    float fLength = std::sqrt(kPoint.x * kPoint.x + kPoint.y * kPoint.y + kPoint.z * kPoint.z);
    if (fLength > 0.0f)
    {
        float fInv = 1.0f / fLength;
        kPoint.x *= fInv;
        kPoint.y *= fInv;
        kPoint.z *= fInv;
    }
}

// Arc cosine clamped to its domain: pi for arguments <= -1, 0 for >= 1.
// A NaN passes through to the arc cosine.
inline float ClampedAcos(float fCos)
{
    if (fCos <= -1.0f)
        return 3.1415927f;
    if (fCos >= 1.0f)
        return 0.0f;
    return std::acos(fCos);
}
