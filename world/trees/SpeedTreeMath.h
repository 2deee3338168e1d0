#pragma once
// The small maths of the tree code. The square roots are the quick
// estimates the tree code was tuned with, not exact roots: distances and
// radii come out a little long, and the culling and level-of-detail bands
// are set with that in mind.
#include <bit>
#include <cstdint>

#include "engine/core/math/NiPoint3.h"

class NiCamera;
class NiCullingPlanes;

// The float whose bit pattern is the bits of x shifted right by one
// (arithmetic shift) plus 0x1FC00000: within about 6% of the root for
// positive x. ApproxSqrt(9) is 3.125.
inline float SpeedTreeApproxSqrt(float x)
{
    int32_t iBits = std::bit_cast<int32_t>(x) >> 1;
    return std::bit_cast<float>(uint32_t(iBits) + 0x1FC00000u);
}

// The reciprocal-root estimate refined once: 1 / sqrt(x) to about 0.2%.
inline float ReciprocalSqrtEstimate(float x)
{
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

// x times the refined reciprocal-root estimate.
inline float FastSqrt(float x)
{
    return x * ReciprocalSqrtEstimate(x);
}

inline void Point3Add(const NiPoint3& a, const NiPoint3& b, NiPoint3& kOut)
{
    kOut = NiPoint3(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline void Point3Subtract(const NiPoint3& a, const NiPoint3& b, NiPoint3& kOut)
{
    kOut = NiPoint3(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline void Point3Scale(const NiPoint3& a, float s, NiPoint3& kOut)
{
    kOut = NiPoint3(a.x * s, a.y * s, a.z * s);
}

// The six culling planes of a camera in world space, all active.
void FrustumPlanesFromCamera(const NiCamera& kCamera, NiCullingPlanes& kPlanes);
