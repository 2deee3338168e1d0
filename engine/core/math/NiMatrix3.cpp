/*
 * Builds and combines row-major 3-by-3 matrices: the Make functions overwrite every entry, the
 * operators write into fresh matrices, and the Euler functions compose elementary rotations or
 * read the angles back from chosen entries. Positive angles give the transpose of the usual
 * right-handed rotation, so MakeZRotation(pi/2) times (1,0,0) gives (0,-1,0). Inverse and the
 * angle recovery depend on exact thresholds, 1e-6 for the determinant and plus or minus pi/2 for a
 * pole.
 */
#include "engine/core/math/NiMatrix3.h"

#include <cmath>

namespace
{
// ClampedAsin returns this at its clamp limits, and Decompose compares the middle angle against it
// to detect a pole.
constexpr float HALF_PI = 1.5707964f;

// Arcsine with its argument clamped to [-1, 1].
float ClampedAsin(float f)
{
    // Clamping stops rounding that pushes an entry just past plus or minus 1 from making std::asin
    // return NaN.
    if (f <= -1.0f)
        return -HALF_PI;
    if (f >= 1.0f)
        return HALF_PI;
    return std::asin(f);
}
} // namespace

// ZERO relies on the default member initializer, which zeroes all nine entries.
const NiMatrix3 NiMatrix3::ZERO;
const NiMatrix3 NiMatrix3::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);

void NiMatrix3::MakeZero()
{
    for (auto& row : m_pEntry)
        row[0] = row[1] = row[2] = 0.0f;
}

void NiMatrix3::MakeIdentity()
{
    MakeDiagonal(1.0f, 1.0f, 1.0f);
}

void NiMatrix3::MakeDiagonal(float fA, float fB, float fC)
{
    SetRow(0, fA, 0.0f, 0.0f);
    SetRow(1, 0.0f, fB, 0.0f);
    SetRow(2, 0.0f, 0.0f, fC);
}

void NiMatrix3::MakeXRotation(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    SetRow(0, 1.0f, 0.0f, 0.0f);
    SetRow(1, 0.0f, c, s);
    SetRow(2, 0.0f, -s, c);
}

void NiMatrix3::MakeYRotation(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    SetRow(0, c, 0.0f, -s);
    SetRow(1, 0.0f, 1.0f, 0.0f);
    SetRow(2, s, 0.0f, c);
}

void NiMatrix3::MakeZRotation(float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    SetRow(0, c, s, 0.0f);
    SetRow(1, -s, c, 0.0f);
    SetRow(2, 0.0f, 0.0f, 1.0f);
}

// The axis must be unit length, since nothing normalises it; with axis (0,0,1) the terms reduce to
// rows (c,s,0), (-s,c,0), (0,0,1), matching MakeZRotation.
void NiMatrix3::MakeRotation(float fAngle, float x, float y, float z)
{
    float c = std::cos(fAngle), s = std::sin(fAngle);
    float k = 1.0f - c;
    float xyk = x * y * k, xzk = x * z * k, yzk = y * z * k;
    SetRow(0, x * x * k + c, s * z + xyk, xzk - s * y);
    SetRow(1, xyk - s * z, y * y * k + c, s * x + yzk);
    SetRow(2, s * y + xzk, yzk - s * x, z * z * k + c);
}

bool NiMatrix3::operator==(const NiMatrix3& k) const
{
    // A NaN entry makes a matrix compare unequal even to itself.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (!(m_pEntry[r][c] == k.m_pEntry[r][c]))
                return false;
    return true;
}

NiMatrix3 NiMatrix3::operator+(const NiMatrix3& k) const
{
    NiMatrix3 kR;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kR.m_pEntry[r][c] = m_pEntry[r][c] + k.m_pEntry[r][c];
    return kR;
}

NiMatrix3 NiMatrix3::operator-(const NiMatrix3& k) const
{
    NiMatrix3 kR;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kR.m_pEntry[r][c] = m_pEntry[r][c] - k.m_pEntry[r][c];
    return kR;
}

NiMatrix3 NiMatrix3::operator*(const NiMatrix3& k) const
{
    // Writing into a fresh kR means the operands are read unchanged even when k is this matrix.
    NiMatrix3 kR;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kR.m_pEntry[r][c] = m_pEntry[r][0] * k.m_pEntry[0][c] +
                                m_pEntry[r][1] * k.m_pEntry[1][c] +
                                m_pEntry[r][2] * k.m_pEntry[2][c];
    return kR;
}

NiMatrix3 NiMatrix3::operator*(float fScalar) const
{
    NiMatrix3 kR;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kR.m_pEntry[r][c] = m_pEntry[r][c] * fScalar;
    return kR;
}

NiPoint3 NiMatrix3::operator*(const NiPoint3& p) const
{
    return {m_pEntry[0][0] * p.x + m_pEntry[0][1] * p.y + m_pEntry[0][2] * p.z,
            m_pEntry[1][0] * p.x + m_pEntry[1][1] * p.y + m_pEntry[1][2] * p.z,
            m_pEntry[2][0] * p.x + m_pEntry[2][1] * p.y + m_pEntry[2][2] * p.z};
}

// Each output sums down a column, the same result as Transpose() times p.
NiPoint3 operator*(const NiPoint3& p, const NiMatrix3& m)
{
    return {p.x * m.m_pEntry[0][0] + p.y * m.m_pEntry[1][0] + p.z * m.m_pEntry[2][0],
            p.x * m.m_pEntry[0][1] + p.y * m.m_pEntry[1][1] + p.z * m.m_pEntry[2][1],
            p.x * m.m_pEntry[0][2] + p.y * m.m_pEntry[1][2] + p.z * m.m_pEntry[2][2]};
}

NiPoint3 MultiplyPointByMatrix(const NiPoint3& kP, const NiMatrix3& kM)
{
    return kP * kM;
}

bool NiMatrix3::Inverse(NiMatrix3& kInv) const
{
    const auto& m = m_pEntry;
    // Cofactors of row 0 first; they give the determinant.
    kInv.m_pEntry[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    kInv.m_pEntry[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    kInv.m_pEntry[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    // Determinant by expansion along row 0, reusing the three cofactors already stored in column 0
    // of kInv.
    float fDet = m[0][0] * kInv.m_pEntry[0][0] + m[0][1] * kInv.m_pEntry[1][0] +
                 m[0][2] * kInv.m_pEntry[2][0];
    // The limit is absolute, so diag(0.01,0.01,0.01), determinant 1e-6, already counts as singular
    // and leaves unscaled cofactors in column 0 of kInv.
    if (std::fabs(fDet) <= 1e-6f)
        return false;

    kInv.m_pEntry[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    kInv.m_pEntry[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    kInv.m_pEntry[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    kInv.m_pEntry[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    kInv.m_pEntry[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    kInv.m_pEntry[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];

    // One division, then nine multiplications: diag(2,4,5) has determinant 40 and adjugate
    // diag(20,10,8), giving diag(0.5,0.25,0.2).
    float fInvDet = 1.0f / fDet;
    for (auto& row : kInv.m_pEntry)
        for (float& f : row)
            f *= fInvDet;
    return true;
}

NiMatrix3 NiMatrix3::Inverse() const
{
    NiMatrix3 kInv;
    // ZERO comes back with no signal, so callers that must detect a singular matrix need the bool
    // overload.
    if (!Inverse(kInv))
        return ZERO;
    return kInv;
}

NiMatrix3 NiMatrix3::Transpose() const
{
    NiMatrix3 kT;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kT.m_pEntry[r][c] = m_pEntry[c][r];
    return kT;
}

NiMatrix3 NiMatrix3::TransposeTimes(const NiMatrix3& k) const
{
    // Avoids building the transpose: entry [r][c] is the dot product of column r of this with
    // column c of k.
    NiMatrix3 kR;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kR.m_pEntry[r][c] = m_pEntry[0][r] * k.m_pEntry[0][c] +
                                m_pEntry[1][r] * k.m_pEntry[1][c] +
                                m_pEntry[2][r] * k.m_pEntry[2][c];
    return kR;
}

void NiMatrix3::FromEulerAnglesXYZ(float fX, float fY, float fZ)
{
    // Applied to a column vector, the Z rotation acts first, then Y, then X.
    NiMatrix3 kX, kY, kZ;
    kX.MakeXRotation(fX);
    kY.MakeYRotation(fY);
    kZ.MakeZRotation(fZ);
    *this = kX * (kY * kZ);
}

void NiMatrix3::FromEulerAnglesYXZ(float fY, float fX, float fZ)
{
    NiMatrix3 kX, kY, kZ;
    kY.MakeYRotation(fY);
    kX.MakeXRotation(fX);
    kZ.MakeZRotation(fZ);
    *this = kY * (kX * kZ);
}

void NiMatrix3::FromEulerAnglesZXY(float fZ, float fX, float fY)
{
    NiMatrix3 kX, kY, kZ;
    kZ.MakeZRotation(fZ);
    kX.MakeXRotation(fX);
    kY.MakeYRotation(fY);
    *this = kZ * (kX * kY);
}

namespace
{
// Shared shape of the four decompositions: the middle angle comes from one
// element; the general case takes two arctangents, a pole one.
bool Decompose(float fMiddle, float& fFirst, float& fMiddleOut, float& fThird, float fGenFirst,
               float fGenThird, float fPlusPole, float fMinusPole)
{
    // fMiddle comes from ClampedAsin, so it lies in [-pi/2, pi/2]; reaching either end is a pole,
    // where the first and third angles cannot be separated and the whole twist goes to the first.
    fMiddleOut = fMiddle;
    if (fMiddle < HALF_PI)
    {
        if (fMiddle > -HALF_PI)
        {
            fFirst = fGenFirst;
            fThird = fGenThird;
            return true;
        }
        // Every caller passes pole values that differ only in sign, one for each pole.
        fFirst = fMinusPole;
        fThird = 0.0f;
        return false;
    }
    fFirst = fPlusPole;
    fThird = 0.0f;
    return false;
}
} // namespace

bool NiMatrix3::ToEulerAnglesXYZ(float& fX, float& fY, float& fZ) const
{
    const auto& m = m_pEntry;
    // For a matrix from FromEulerAnglesXYZ, row 0 is (cos y cos z, cos y sin z, -sin y), so the Y
    // angle is -asin of [0][2] and the Z angle is the arctangent of [0][1] over [0][0].
    return Decompose(-ClampedAsin(m[0][2]), fX, fY, fZ, NiFastATan2(m[1][2], m[2][2]),
                     NiFastATan2(m[0][1], m[0][0]), -NiFastATan2(m[1][0], m[1][1]),
                     NiFastATan2(m[1][0], m[1][1]));
}

bool NiMatrix3::ToEulerAnglesXZY(float& fX, float& fZ, float& fY) const
{
    const auto& m = m_pEntry;
    return Decompose(ClampedAsin(m[0][1]), fX, fZ, fY, -NiFastATan2(m[2][1], m[1][1]),
                     -NiFastATan2(m[0][2], m[0][0]), -NiFastATan2(-m[2][0], m[2][2]),
                     NiFastATan2(-m[2][0], m[2][2]));
}

bool NiMatrix3::ToEulerAnglesYXZ(float& fY, float& fX, float& fZ) const
{
    const auto& m = m_pEntry;
    // Row 1 of Y times (X times Z) is row 1 of X times Z, so [1][2] is sin x and needs no
    // negation.
    return Decompose(ClampedAsin(m[1][2]), fY, fX, fZ, -NiFastATan2(m[0][2], m[2][2]),
                     -NiFastATan2(m[1][0], m[1][1]), -NiFastATan2(-m[0][1], m[0][0]),
                     NiFastATan2(-m[0][1], m[0][0]));
}

bool NiMatrix3::ToEulerAnglesZXY(float& fZ, float& fX, float& fY) const
{
    const auto& m = m_pEntry;
    // Row 2 of Z times (X times Y) is row 2 of X times Y, so [2][1] is -sin x.
    return Decompose(-ClampedAsin(m[2][1]), fZ, fX, fY, NiFastATan2(m[0][1], m[1][1]),
                     NiFastATan2(m[2][0], m[2][2]), -NiFastATan2(m[0][2], m[0][0]),
                     NiFastATan2(m[0][2], m[0][0]));
}

void NiMatrix3::Snap()
{
    // The non-zero test leaves negative zeros as they are; any other value within 1e-8 becomes +0.
    for (auto& row : m_pEntry)
        for (float& f : row)
            if (f != 0.0f && std::fabs(f) <= 1e-8f)
                f = 0.0f;
}
