/*
 * Implements quaternion arithmetic, conversion to and from angle-axis and rotation matrices,
 * logarithm and exponential, exact and approximate normalisation, and the interpolators. Slerp
 * blends linearly with a corrected weight and then calls FastNormalize instead of using
 * trigonometry. Squad nests three Slerp calls, and Intermediate builds Squad's inner control
 * points with Log and Exp. FastNormalize's two coefficients are computed once, on first use, and
 * FastNormalizeK0 and FastNormalizeK1 return the same values.
 */
#include "engine/core/math/NiQuaternion.h"

#include "engine/core/math/NiMatrix3.h"

#include <cfloat>
#include <cmath>

const NiQuaternion NiQuaternion::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// Not commutative: for rotations, a * b applies b first and then a; IDENTITY on either side
// returns the other operand.
NiQuaternion NiQuaternion::operator*(const NiQuaternion& b) const
{
    const NiQuaternion& a = *this;
    return {a.m_fW * b.m_fW - a.m_fX * b.m_fX - a.m_fY * b.m_fY - a.m_fZ * b.m_fZ,
            a.m_fW * b.m_fX + a.m_fX * b.m_fW + a.m_fY * b.m_fZ - a.m_fZ * b.m_fY,
            a.m_fW * b.m_fY + a.m_fY * b.m_fW + a.m_fZ * b.m_fX - a.m_fX * b.m_fZ,
            a.m_fW * b.m_fZ + a.m_fZ * b.m_fW + a.m_fX * b.m_fY - a.m_fY * b.m_fX};
}

void NiQuaternion::FromAngleAxis(float fAngle, const NiPoint3& kAxis)
{
    // The axis is used as given, so it must be unit length for a unit result; an angle of pi about
    // z gives about (0, 0, 0, 1).
    float fHalf = 0.5f * fAngle;
    float fSin = std::sin(fHalf);
    m_fW = std::cos(fHalf);
    m_fX = fSin * kAxis.x;
    m_fY = fSin * kAxis.y;
    m_fZ = fSin * kAxis.z;
}

namespace
{
// acos(w) with the argument clamped to [-1, 1].
float ClampedHalfAngle(float fW)
{
    // Keeps acos defined when w lands just outside [-1, 1] after rounding.
    if (fW <= -1.0f)
        return 3.1415927f;
    if (fW >= 1.0f)
        return 0.0f;
    return std::acos(fW);
}
} // namespace

void NiQuaternion::ToAngleAxis(float& fAngle, NiPoint3& kAxis) const
{
    float fLength = std::sqrt(m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ);
    // A vector part shorter than 0.001 is treated as no rotation with a zero axis, so the division
    // below never sees a near-zero length.
    if (fLength < 0.001f)
    {
        fAngle = 0.0f;
        kAxis = NiPoint3(0.0f, 0.0f, 0.0f);
        return;
    }
    fAngle = 2.0f * ClampedHalfAngle(m_fW);
    float fInv = 1.0f / fLength;
    kAxis = NiPoint3(m_fX * fInv, m_fY * fInv, m_fZ * fInv);
}

NiQuaternion NiQuaternion::Log() const
{
    // Log gives (0, angle/sin(angle) x v); when the sine is below 0.001 the factor falls back to 1
    // and the vector part is returned unchanged. Exp below reverses this.
    float fAngle = ClampedHalfAngle(m_fW);
    float fSin = std::sin(fAngle);
    float fFactor = std::fabs(fSin) < 0.001f ? 1.0f : fAngle / fSin;
    return {0.0f, m_fX * fFactor, m_fY * fFactor, m_fZ * fFactor};
}

NiQuaternion NiQuaternion::Exp() const
{
    float fAngle = std::sqrt(m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ);
    float fSin = std::sin(fAngle);
    float fFactor = std::fabs(fSin) < 0.001f ? 1.0f : fSin / fAngle;
    return {std::cos(fAngle), m_fX * fFactor, m_fY * fFactor, m_fZ * fFactor};
}

void NiQuaternion::Normalize()
{
    float fLength = std::sqrt(m_fW * m_fW + m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ);
    m_fW /= fLength;
    m_fX /= fLength;
    m_fY /= fLength;
    m_fZ /= fLength;
}

namespace
{
constexpr float FAST_NORMALIZE_C0 = 0.9590660f;

struct FastNormalizeCoefficients
{
    float k0;
    float k1;
    FastNormalizeCoefficients()
    {
        float fRoot = std::sqrt(FAST_NORMALIZE_C0);
        k0 = 1.000311f / fRoot;
        k1 = -0.5f * 1.000311f / (fRoot * FAST_NORMALIZE_C0);
    }
};

const FastNormalizeCoefficients& Coefficients()
{
    // A function-local static, initialised on the first call from FastNormalize, FastNormalizeK0
    // or FastNormalizeK1.
    static const FastNormalizeCoefficients s_kCoefficients;
    return s_kCoefficients;
}
} // namespace

float NiQuaternion::FastNormalizeK0()
{
    return Coefficients().k0;
}

float NiQuaternion::FastNormalizeK1()
{
    return Coefficients().k1;
}

void NiQuaternion::FastNormalize()
{
    const FastNormalizeCoefficients& c = Coefficients();
    float s = m_fW * m_fW + m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ;
    // f starts as the tangent-line estimate of 1/sqrt(s) at FAST_NORMALIZE_C0; for s = 1 it is
    // about 0.9996. Shorter quaternions lie farther from the tangent point, so they get one
    // refinement step below 0.9152120 and a second one below 0.6521197.
    float f = (s - FAST_NORMALIZE_C0) * c.k1 + c.k0;
    if (s <= 0.9152120f)
    {
        f = f * ((f * f * s - FAST_NORMALIZE_C0) * c.k1 + c.k0);
        if (s <= 0.6521197f)
            f = f * ((f * f * s - FAST_NORMALIZE_C0) * c.k1 + c.k0);
    }
    m_fW *= f;
    m_fX *= f;
    m_fY *= f;
    m_fZ *= f;
}

void NiQuaternion::Snap()
{
    const float fEpsilon = 1e-8f;
    if (std::fabs(m_fW) < fEpsilon)
        m_fW = 0.0f;
    if (std::fabs(m_fX) < fEpsilon)
        m_fX = 0.0f;
    if (std::fabs(m_fY) < fEpsilon)
        m_fY = 0.0f;
    if (std::fabs(m_fZ) < fEpsilon)
        m_fZ = 0.0f;
}

void NiQuaternion::ToRotation(NiMatrix3& kRot) const
{
    float tx = 2.0f * m_fX;
    float ty = 2.0f * m_fY;
    float tz = 2.0f * m_fZ;
    float w = m_fW, x = m_fX, y = m_fY, z = m_fZ;
    // Assumes a unit quaternion; the identity quaternion gives the identity matrix.
    kRot.SetRow(0, 1.0f - (tz * z + ty * y), ty * x - w * tz, tz * x + w * ty);
    kRot.SetRow(1, ty * x + w * tz, 1.0f - (tz * z + tx * x), ty * z - w * tx);
    kRot.SetRow(2, tz * x - w * ty, ty * z + w * tx, 1.0f - (tx * x + ty * y));
}

void NiQuaternion::FromRotation(const NiMatrix3& kRot)
{
    float fTrace = kRot.GetEntry(0, 0) + kRot.GetEntry(1, 1) + kRot.GetEntry(2, 2);
    if (fTrace > 0.0f)
    {
        float r = std::sqrt(fTrace + 1.0f);
        m_fW = 0.5f * r;
        r = 0.5f / r;
        m_fX = (kRot.GetEntry(2, 1) - kRot.GetEntry(1, 2)) * r;
        m_fY = (kRot.GetEntry(0, 2) - kRot.GetEntry(2, 0)) * r;
        m_fZ = (kRot.GetEntry(1, 0) - kRot.GetEntry(0, 1)) * r;
        return;
    }

    // With a trace of zero or less, the largest diagonal entry picks the component computed first,
    // which keeps the square root's argument large; j and k follow it cyclically. For a half turn
    // about x, diag(1, -1, -1) gives i = 0 and r = 2, so the result is (0, 1, 0, 0).
    static const int s_aiNext[3] = {1, 2, 0};
    int i = 0;
    if (kRot.GetEntry(1, 1) > kRot.GetEntry(0, 0))
        i = 1;
    if (kRot.GetEntry(2, 2) > kRot.GetEntry(i, i))
        i = 2;
    int j = s_aiNext[i];
    int k = s_aiNext[j];

    float r = std::sqrt(kRot.GetEntry(i, i) - kRot.GetEntry(j, j) - kRot.GetEntry(k, k) + 1.0f);
    float* apfComponent[3] = {&m_fX, &m_fY, &m_fZ};
    *apfComponent[i] = 0.5f * r;
    r = 0.5f / r;
    m_fW = (kRot.GetEntry(k, j) - kRot.GetEntry(j, k)) * r;
    *apfComponent[j] = (kRot.GetEntry(j, i) + kRot.GetEntry(i, j)) * r;
    *apfComponent[k] = (kRot.GetEntry(k, i) + kRot.GetEntry(i, k)) * r;
}

float NiQuaternion::SlerpAdjustT(float fT, float fCos)
{
    const float fAlpha = 0.5854922f;
    const float fBeta = 0.8227969f;
    float fBase = 1.0f - fBeta * fCos;
    float fK = fAlpha * fBase * fBase;
    auto f = [fK](float t) { return t * (1.0f + fK + fK * t * (2.0f * t - 3.0f)); };
    // f maps 0 to 0 and 0.5 to 0.5 (f(0.5) = 0.5(1 + fK - fK)), and the mirrored branch maps 1 to
    // 1, so the blend's endpoints and midpoint keep their weights whatever the cosine.
    if (fT <= 0.5f)
        return f(fT);
    return 1.0f - f(1.0f - fT);
}

NiQuaternion NiQuaternion::Slerp(float fT, const NiQuaternion& p, const NiQuaternion& q)
{
    float fCos = Dot(p, q);
    float fWeight = SlerpAdjustT(fT, fCos);
    // The adjusted weight blends component by component; FastNormalize then brings the result back
    // to about unit length.
    NiQuaternion kResult(p.m_fW + fWeight * (q.m_fW - p.m_fW), p.m_fX + fWeight * (q.m_fX - p.m_fX),
                         p.m_fY + fWeight * (q.m_fY - p.m_fY),
                         p.m_fZ + fWeight * (q.m_fZ - p.m_fZ));
    kResult.FastNormalize();
    return kResult;
}

NiQuaternion NiQuaternion::Squad(float fT, const NiQuaternion& p, const NiQuaternion& a,
                                 const NiQuaternion& b, const NiQuaternion& q)
{
    // The outer weight 2t(1 - t) is 0 at both ends, so Squad returns p at t = 0 and q at t = 1, up
    // to FastNormalize's approximation.
    return Slerp(2.0f * fT * (1.0f - fT), Slerp(fT, p, q), Slerp(fT, a, b));
}

NiQuaternion NiQuaternion::Intermediate(const NiQuaternion& q0, const NiQuaternion& q1,
                                        const NiQuaternion& q2)
{
    // UnitInverse is the conjugate, so q1 must be unit length; the result is q1 x exp(-(log(q1^-1
    // q2) + log(q1^-1 q0)) / 4).
    NiQuaternion kInv = q1.UnitInverse();
    NiQuaternion kSum = (kInv * q2).Log() + (kInv * q0).Log();
    NiQuaternion kArg = kSum * -0.25f;
    return q1 * kArg.Exp();
}
