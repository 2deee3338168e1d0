/*
 * Angle and string helpers for the level physics. Angles are read from (sine, cosine) component
 * pairs with atan2(a, b), and RotatePair, ScaleAlongAxis and HeightAlongAxis all turn vectors in
 * that convention. The two axis functions bring the axis onto +y in two turns: first in the x–z
 * plane by the axis heading, then in the z–y plane by its tilt from y.
 */
#include "physics/level/PhysXMath.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <strings.h>

float NormalizeAngle(float fAngle)
{
    // Hundredths of a degree, truncated toward zero; the remainder keeps the
    // angle's sign.
    const float fHundredths = fAngle * 57.29578f * 100.0f;
    // Beyond about 2.0e9 hundredths the int32_t cast would be undefined, so such angles,
    // infinities and NaN all give 0.
    if (!std::isfinite(fHundredths) || std::fabs(fHundredths) > 2.0e9f)
        return 0.0f;
    // Example: 190 degrees is 19000 hundredths; 19000 % 36000 = 19000, which is above 18000, so it
    // becomes -17000, that is -170 degrees. 180 degrees stays 18000.
    int32_t iValue = static_cast<int32_t>(fHundredths) % 36000;
    if (iValue > 18000)
        iValue -= 36000;
    else if (iValue < -18000)
        iValue += 36000;
    return static_cast<float>(iValue) * 0.01f * 0.0174533f;
}

float SafeAtan2(float fA, float fB)
{
    // std::atan2 gives pi for (+0, -0); here both zeros, of either sign, give 0.
    if (fA == 0.0f && fB == 0.0f)
        return 0.0f;
    return std::atan2(fA, fB);
}

void RotatePair(float& fA, float& fB, float fAngle)
{
    if (fA == 0.0f && fB == 0.0f)
        return;
    // Example: (0, 1) has heading 0; turned by pi/2 it becomes (1, about 0), its length kept.
    const float fHeading = std::atan2(fA, fB) + fAngle;
    const float fLength = std::sqrt(fA * fA + fB * fB);
    fA = fLength * std::sin(fHeading);
    fB = fLength * std::cos(fHeading);
}

void ScaleAlongAxis(NxVec3& kVector, const NxVec3& kAxis, float fFactor)
{
    // After the first turn the axis has x = 0 and z >= 0; after the second it lies on +y. The
    // turns are undone in reverse order. An axis (0, 1, 0) gives heading and tilt 0, so only y is
    // scaled.
    const float fHeading = SafeAtan2(kAxis.x, kAxis.z);
    const float fTilt = SafeAtan2(std::sqrt(kAxis.x * kAxis.x + kAxis.z * kAxis.z), kAxis.y);
    RotatePair(kVector.x, kVector.z, -fHeading);
    RotatePair(kVector.z, kVector.y, -fTilt);
    kVector.y *= fFactor;
    RotatePair(kVector.z, kVector.y, fTilt);
    RotatePair(kVector.x, kVector.z, fHeading);
}

float HeightAlongAxis(const NxVec3& kPoint, const NxVec3& kAxis)
{
    NxVec3 kTurned = kPoint;
    const float fHeading = SafeAtan2(kAxis.x, kAxis.z);
    const float fTilt = SafeAtan2(std::sqrt(kAxis.x * kAxis.x + kAxis.z * kAxis.z), kAxis.y);
    RotatePair(kTurned.x, kTurned.z, -fHeading);
    RotatePair(kTurned.z, kTurned.y, -fTilt);
    return kTurned.y;
}

float PointLineDistance2D(const NxVec3& kA, const NxVec3& kB, const NxVec3& kC)
{
    const float fCx = kC.x - kA.x, fCy = kC.y - kA.y;
    const float fBx = kB.x - kA.x, fBy = kB.y - kA.y;
    const float fLength = std::sqrt(fCx * fCx + fCy * fCy);
    return fLength * std::fabs(std::sin(SafeAtan2(fCx, fCy) - SafeAtan2(fBx, fBy)));
}

void CopyMatrix3(NxMat33& kTo, const NxMat33& kFrom)
{
    kTo = kFrom;
}

bool EqualsIgnoreCase(const char* pcHeld, const char* pcText)
{
    if (pcHeld == pcText)
        return true;
    if (!pcHeld || !pcText)
        return false;
    return strcasecmp(pcHeld, pcText) == 0;
}

bool ContainsIgnoreCase(const char* pcString, const char* pcText)
{
    // Unlike strstr, an empty text is never found.
    if (!pcString || !pcText || !*pcText || !*pcString)
        return false;
    for (const char* pcStart = pcString; *pcStart; ++pcStart)
    {
        const char* pcS = pcStart;
        const char* pcT = pcText;
        while (*pcS && *pcT &&
               std::tolower(static_cast<unsigned char>(*pcS)) ==
                   std::tolower(static_cast<unsigned char>(*pcT)))
        {
            ++pcS;
            ++pcT;
        }
        if (!*pcT)
            return true;
    }
    return false;
}
