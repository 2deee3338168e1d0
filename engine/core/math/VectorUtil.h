#pragma once

// Small vector routines the engine and the game share: normalising a point in
// place, an arc cosine that tolerates arguments just outside [-1, 1], a unit
// cross product, a point sum and the decoder of 16-bit compact values.

#include <cmath>
#include <cstdint>

#include "engine/core/math/NiPoint3.h"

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

// The cross product a x b divided by its length, in single precision; a
// length of 1e-6 or less gives the zero point. The operands are not changed.
inline NiPoint3 UnitCrossProduct(const NiPoint3& kA, const NiPoint3& kB)
{
    NiPoint3 kCross(kA.y * kB.z - kA.z * kB.y, kA.z * kB.x - kA.x * kB.z,
                    kA.x * kB.y - kA.y * kB.x);
    float fLength = std::sqrt(kCross.x * kCross.x + kCross.y * kCross.y + kCross.z * kCross.z);
    if (fLength <= 1e-6f)
        return NiPoint3(0.0f, 0.0f, 0.0f);
    return NiPoint3(kCross.x / fLength, kCross.y / fLength, kCross.z / fLength);
}

// Component-wise sum a + b into the output (which may be either operand).
inline void Point3Add(const NiPoint3& kA, const NiPoint3& kB, NiPoint3& kOut)
{
    kOut = NiPoint3(kA.x + kB.x, kA.y + kB.y, kA.z + kB.z);
}

// Output point j += weight x input point j for every j below the count,
// four points a step (the morph blend's inner loop).
inline void AddScaledPointArray(NiPoint3* pkOut, float fWeight, const NiPoint3* pkIn,
                                unsigned int uiCount)
{
    unsigned int j = 0;
    for (; j + 4 <= uiCount; j += 4)
    {
        pkOut[j].x += fWeight * pkIn[j].x;
        pkOut[j].y += fWeight * pkIn[j].y;
        pkOut[j].z += fWeight * pkIn[j].z;
        pkOut[j + 1].x += fWeight * pkIn[j + 1].x;
        pkOut[j + 1].y += fWeight * pkIn[j + 1].y;
        pkOut[j + 1].z += fWeight * pkIn[j + 1].z;
        pkOut[j + 2].x += fWeight * pkIn[j + 2].x;
        pkOut[j + 2].y += fWeight * pkIn[j + 2].y;
        pkOut[j + 2].z += fWeight * pkIn[j + 2].z;
        pkOut[j + 3].x += fWeight * pkIn[j + 3].x;
        pkOut[j + 3].y += fWeight * pkIn[j + 3].y;
        pkOut[j + 3].z += fWeight * pkIn[j + 3].z;
    }
    for (; j < uiCount; j++)
    {
        pkOut[j].x += fWeight * pkIn[j].x;
        pkOut[j].y += fWeight * pkIn[j].y;
        pkOut[j].z += fWeight * pkIn[j].z;
    }
}

// Decodes 16-bit compact values: destination[k] = offset + source[k] x
// (half range x c) for k below the destination count, c being 1/32767 in
// single precision, so the products round as the stored data expects. The
// source is never read past its own count.
inline void DecodeCompactValues(const int16_t* psSource, unsigned int uiSourceCount, float fOffset,
                                float fHalfRange, float* pfDest, unsigned int uiDestCount)
{
    const float fScale = fHalfRange * (1.0f / 32767.0f);
    const unsigned int uiCount = uiSourceCount < uiDestCount ? uiSourceCount : uiDestCount;
    for (unsigned int k = 0; k < uiCount; k++)
        pfDest[k] = fOffset + static_cast<float>(psSource[k]) * fScale;
}

// Normalises the point in place with the table-driven fast square root, as
// NiPoint3::UnitizeVectors does for each of its vectors; a squared length
// that is exactly zero leaves the zero point.
inline void NormalizeVectorFast(NiPoint3& kPoint)
{
    NiPoint3::UnitizeVectors(&kPoint, 1, sizeof(NiPoint3));
}
