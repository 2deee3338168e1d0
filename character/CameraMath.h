#pragma once

// Vector routine the cameras share with the engine's camera and billboards.

#include <cmath>

#include "engine/core/NiPoint3.h"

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
