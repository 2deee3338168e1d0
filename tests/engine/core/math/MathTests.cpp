/*
 * Tests the core math types against closed-form values, round trips and specific branches.
 * Quaternion tests cover the Hamilton product, matrix conversion, log/exp, fast normalisation and
 * interpolation. Matrix tests cover elementary rotations, inverse, snapping and Euler angles,
 * including pole handling. Further tests cover point helpers, the fast sqrt and atan2
 * approximations, transforms, bounding spheres, planes and frustums. Two helpers compare matrices
 * entry by entry and measure a quaternion's length through Dot.
 */
#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiFrustum.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPlane.h"
#include "engine/core/math/NiQuaternion.h"
#include "engine/core/math/NiTransform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The atan2 test compares exactly against these, so they must equal the values NiFastATan2 returns
// on the axes.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// The tolerance applies per entry; a tolerance of 0 demands exact equality.
void ExpectMatrixNear(const NiMatrix3& a, const NiMatrix3& b, float fTol)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(a.GetEntry(r, c), b.GetEntry(r, c), fTol) << r << "," << c;
}

float QuatLength(const NiQuaternion& q)
{
    return std::sqrt(NiQuaternion::Dot(q, q));
}
} // namespace

// Constructor arguments are w, x, y, z. The product's w is 1·5 − 2·6 − 3·7 − 4·8 = −60 and its z
// is 1·8 + 2·7 − 3·6 + 4·5 = 24.
TEST(Quaternion, HamiltonProductAndInverse)
{
    NiQuaternion a(1, 2, 3, 4), b(5, 6, 7, 8);
    NiQuaternion p = NiQuaternion::Multiply(a, b);
    EXPECT_EQ(p, NiQuaternion(-60, 12, 30, 24));
    NiQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    // q has length 1 (four times 0.25 squared components), so q times its unit inverse is the
    // identity.
    NiQuaternion r = q * q.UnitInverse();
    EXPECT_FLOAT_EQ(r.m_fW, 1.0f);
    EXPECT_FLOAT_EQ(r.m_fX, 0.0f);
}

TEST(Quaternion, RotationMatrixRoundTrips)
{
    NiMatrix3 m;
    NiQuaternion::IDENTITY.ToRotation(m);
    EXPECT_EQ(m, NiMatrix3::IDENTITY);
    // Seeded with junk to show FromRotation overwrites every component.
    NiQuaternion q(0, 9, 9, 9);
    q.FromRotation(NiMatrix3::IDENTITY);
    EXPECT_EQ(q, NiQuaternion(1, 0, 0, 0));

    // Half turn about X: the trace is -1, so the diagonal branch with i = 0.
    NiMatrix3 kHalfX;
    kHalfX.MakeDiagonal(1, -1, -1);
    q.FromRotation(kHalfX);
    EXPECT_EQ(q, NiQuaternion(0, 1, 0, 0));
    // And about Y and Z, which pick i = 1 and i = 2.
    kHalfX.MakeDiagonal(-1, 1, -1);
    q.FromRotation(kHalfX);
    EXPECT_EQ(q, NiQuaternion(0, 0, 1, 0));
    kHalfX.MakeDiagonal(-1, -1, 1);
    q.FromRotation(kHalfX);
    EXPECT_EQ(q, NiQuaternion(0, 0, 0, 1));

    // A general rotation survives matrix -> quaternion -> matrix.
    NiMatrix3 kRot;
    // The round trip can differ only by floating-point error, hence the 1e-5 per-entry tolerance.
    kRot.FromEulerAnglesXYZ(0.3f, -1.1f, 2.5f);
    q.FromRotation(kRot);
    NiMatrix3 kBack;
    q.ToRotation(kBack);
    ExpectMatrixNear(kRot, kBack, 1e-5f);

    // The elementary matrices turn the other way from the quaternion of the
    // same angle: a quaternion of angle t is the matrix rotation of -t.
    NiQuaternion kAbout(0.7f, NiPoint3::UNIT_Z);
    NiMatrix3 kFromQ, kDirect;
    kAbout.ToRotation(kFromQ);
    kDirect.MakeRotation(-0.7f, NiPoint3::UNIT_Z);
    ExpectMatrixNear(kFromQ, kDirect, 1e-6f);
}

TEST(Quaternion, AngleAxisLogExp)
{
    float fAngle = -1;
    NiPoint3 kAxis(9, 9, 9);
    // An x of 1e-4 is small enough that ToAngleAxis reports no rotation: angle 0 and a zero axis,
    // overwriting the seeded values.
    NiQuaternion(1, 0.0001f, 0, 0).ToAngleAxis(fAngle, kAxis);
    EXPECT_EQ(fAngle, 0.0f);
    EXPECT_EQ(kAxis, NiPoint3::ZERO);

    // The angle-axis constructor and ToAngleAxis agree, so 1.2 about Y comes back as 1.2.
    NiQuaternion q(1.2f, NiPoint3(0, 1, 0));
    q.ToAngleAxis(fAngle, kAxis);
    EXPECT_NEAR(fAngle, 1.2f, 1e-5f);
    EXPECT_NEAR(kAxis.y, 1.0f, 1e-6f);

    // Log keeps half the angle on the axis, 1.2 / 2 = 0.6 in y, with w exactly 0; Exp maps it
    // back.
    NiQuaternion l = q.Log();
    EXPECT_EQ(l.m_fW, 0.0f);
    EXPECT_NEAR(l.m_fY, 0.6f, 1e-5f);
    NiQuaternion e = l.Exp();
    EXPECT_NEAR(e.m_fW, q.m_fW, 1e-6f);
    EXPECT_NEAR(e.m_fY, q.m_fY, 1e-6f);
    // Near-identity: both use a factor of 1.
    EXPECT_EQ(NiQuaternion(1, 0, 0, 0).Log(), NiQuaternion(0, 0, 0, 0));
}

TEST(Quaternion, FastNormalizeCoefficients)
{
    // Pinned to 2e-6 because the single-step and two-step results below depend on them.
    EXPECT_NEAR(NiQuaternion::FastNormalizeK0(), 1.0214351f, 2e-6f);
    EXPECT_NEAR(NiQuaternion::FastNormalizeK1(), -0.53251559f, 2e-6f);

    // s = 1: a single tangent step, within 0.1 percent of exact.
    NiQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    q.FastNormalize();
    EXPECT_NEAR(q.m_fW, 0.5f, 0.0005f);
    EXPECT_NE(q.m_fW, 0.5f);

    // s = 0.5: two refinements bring it near unit length.
    NiQuaternion h(0.5f, 0.5f, 0.0f, 0.0f);
    const float k0 = NiQuaternion::FastNormalizeK0(), k1 = NiQuaternion::FastNormalizeK1();
    const float c0 = 0.9590660f, s = 0.5f;
    // This repeats the refinement for s = 0.5. The exact EXPECT_EQ below holds only while this
    // sequence matches FastNormalize's float operations step for step.
    float f = (s - c0) * k1 + k0;
    f = f * ((f * f * s - c0) * k1 + k0);
    f = f * ((f * f * s - c0) * k1 + k0);
    h.FastNormalize();
    EXPECT_EQ(h.m_fW, 0.5f * f);
    EXPECT_NEAR(QuatLength(h), 1.0f, 0.002f);
}

TEST(Quaternion, SlerpEndsAndMidpoint)
{
    NiQuaternion p(1, 0, 0, 0);
    NiQuaternion q(0.0f, NiPoint3::UNIT_X);
    q = NiQuaternion(std::cos(0.6f), std::sin(0.6f), 0, 0);
    // Slerp is approximate, so even the end points are checked only to 5e-4.
    NiQuaternion a = NiQuaternion::Slerp(0.0f, p, q);
    NiQuaternion b = NiQuaternion::Slerp(1.0f, p, q);
    EXPECT_NEAR(a.m_fW, 1.0f, 5e-4f);
    EXPECT_NEAR(b.m_fW, q.m_fW, 5e-4f);
    EXPECT_NEAR(b.m_fX, q.m_fX, 5e-4f);
    // Both branches agree at one half.
    float c = NiQuaternion::Dot(p, q);
    // Exact equality of x and 1 − x means SlerpAdjustT returns exactly 0.5 at t = 0.5.
    EXPECT_EQ(NiQuaternion::SlerpAdjustT(0.5f, c), 1.0f - NiQuaternion::SlerpAdjustT(0.5f, c));
    NiQuaternion m = NiQuaternion::Slerp(0.5f, p, q);
    // q is a rotation of 1.2 about X (half-angle 0.6), so the midpoint has half-angle 0.3.
    EXPECT_NEAR(m.m_fW, std::cos(0.3f), 2e-3f);
    EXPECT_NEAR(m.m_fX, std::sin(0.3f), 2e-3f);

    // Squad with equal inner and outer pairs is the slerp.
    NiQuaternion sq = NiQuaternion::Squad(0.25f, p, p, q, q);
    NiQuaternion sl = NiQuaternion::Slerp(0.25f, p, q);
    EXPECT_NEAR(sq.m_fW, sl.m_fW, 2e-3f);
    // Intermediate of three equal rotations is that rotation.
    NiQuaternion in = NiQuaternion::Intermediate(q, q, q);
    EXPECT_NEAR(in.m_fW, q.m_fW, 1e-6f);
    EXPECT_NEAR(in.m_fX, q.m_fX, 1e-6f);
}

TEST(Quaternion, Snap)
{
    // Snap zeroes components of magnitude 5e-9 but keeps 2e-8, so its threshold lies between them;
    // w = 1 is untouched.
    NiQuaternion q(1, 5e-9f, -5e-9f, 2e-8f);
    q.Snap();
    EXPECT_EQ(q, NiQuaternion(1, 0, 0, 2e-8f));
}

TEST(Point3, NotANumberIsNeverEqual)
{
    float fNaN = std::numeric_limits<float>::quiet_NaN();
    NiPoint3 a(1, fNaN, 3), b(1, fNaN, 3);
    // A NaN component makes != true even when a point is compared with itself.
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != a);
    // 1 + 4 + 9 = 14.
    EXPECT_EQ(NiPoint3(1, 2, 3).SqrLength(), 14.0f);
}

TEST(Point3, FastSqrtTableAndUnitize)
{
    const unsigned int* pTable = NiFastSqrtTable();
    EXPECT_EQ(pTable[0], 0u);          // sqrt(1) has a zero mantissa
    EXPECT_EQ(pTable[128], 0x3504F3u); // sqrt(2) = 1.41421354
    // Exact for 4, and within the stated tolerances for a non-square and for negative exponents,
    // both even (0.25) and odd (0.125).
    EXPECT_EQ(NiFastSqrt(4.0f), 2.0f);
    EXPECT_NEAR(NiFastSqrt(2.0f), 1.41421f, 1e-4f);
    EXPECT_NEAR(NiFastSqrt(0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(NiFastSqrt(0.125f), 0.35355f, 1e-4f);

    // Interleaved with a float so the stride is not sizeof(NiPoint3).
    struct Vertex
    {
        NiPoint3 n;
        float pad;
    } av[6] = {{{3, 0, 4}, 7}, {{0, 0, 0}, 7},  {{0, 2, 0}, 7},
               {{1, 1, 1}, 7}, {{0, 0, -9}, 7}, {{-0.0f, 0, 0}, 7}};
    // The third argument is the byte stride between points. Zero vectors, including negative zero,
    // stay zero rather than being divided by their length. The unchanged pad values show only the
    // point bytes are written.
    NiPoint3::UnitizeVectors(&av[0].n, 6, sizeof(Vertex));
    // (3, 0, 4) has length 5, giving (0.6, 0, 0.8); (1, 1, 1) gives 1/√3 ≈ 0.57735 in each
    // component.
    EXPECT_NEAR(av[0].n.x, 0.6f, 1e-4f);
    EXPECT_NEAR(av[0].n.z, 0.8f, 1e-4f);
    EXPECT_EQ(av[1].n, NiPoint3::ZERO);
    EXPECT_NEAR(av[2].n.y, 1.0f, 1e-4f);
    EXPECT_NEAR(av[3].n.x, 0.57735f, 1e-4f);
    EXPECT_NEAR(av[4].n.z, -1.0f, 1e-4f); // the fifth goes through the remainder loop
    EXPECT_EQ(av[5].n, NiPoint3::ZERO);
    for (auto& v : av)
        EXPECT_EQ(v.pad, 7.0f);

    NiPoint3 dst[2] = {{1, 1, 1}, {0, 0, 0}};
    NiPoint3 src[2] = {{1, 2, 3}, {4, 5, 6}};
    // Adds 2 × src into dst element by element: (1, 1, 1) + 2·(1, 2, 3) = (3, 5, 7).
    NiPoint3::AddScaledArray(dst, 2.0f, src, 2);
    EXPECT_EQ(dst[0], NiPoint3(3, 5, 7));
    EXPECT_EQ(dst[1], NiPoint3(8, 10, 12));
}

TEST(FastATan2, QuadrantsAndSpecialCases)
{
    // Arguments are (y, x) like std::atan2. The origin gives 0, and the negative x axis gives +π.
    EXPECT_EQ(NiFastATan2(0, 0), 0.0f);
    EXPECT_EQ(NiFastATan2(0, -1), kPi);
    EXPECT_EQ(NiFastATan2(5, 0), kHalfPi);
    EXPECT_EQ(NiFastATan2(-5, 0), -kHalfPi);
    EXPECT_NEAR(NiFastATan2(1, -1), 3 * kPi / 4, 1e-4f);
    EXPECT_NEAR(NiFastATan2(-1, -1), -3 * kPi / 4, 1e-4f);
    // One case per octant plus near-axis inputs, each within 2e-5 of std::atan2.
    const float afCases[][2] = {{1, 2},  {2, 1},     {2, -1},     {-2, -1},  {-2, 1},
                                {-1, 2}, {0.3f, -4}, {-0.3f, -4}, {7, 0.01f}};
    for (auto& c : afCases)
        EXPECT_NEAR(NiFastATan2(c[0], c[1]), std::atan2(c[0], c[1]), 2e-5f) << c[0] << "," << c[1];
}

TEST(Matrix3, ElementaryRotationsAndProducts)
{
    NiMatrix3 x, y, z;
    x.MakeXRotation(kHalfPi);
    // Rows multiply the point: (0, 1, 0) about X by half pi.
    NiPoint3 p = x * NiPoint3(0, 1, 0);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, -1.0f, 1e-6f);
    NiPoint3 rp = NiPoint3(0, 1, 0) * x;
    EXPECT_NEAR(rp.z, 1.0f, 1e-6f);
    EXPECT_EQ(MultiplyPointByMatrix(NiPoint3(0, 1, 0), x), x.Transpose() * NiPoint3(0, 1, 0));

    NiMatrix3 a, b;
    a.FromEulerAnglesXYZ(0.1f, 0.2f, 0.3f);
    b.FromEulerAnglesZXY(-0.4f, 0.5f, 1.6f);
    // A tolerance of 0 makes TransposeTimes match the explicit transpose product exactly.
    ExpectMatrixNear(a.TransposeTimes(b), a.Transpose() * b, 0.0f);
    ExpectMatrixNear(a.Transpose() * a, NiMatrix3::IDENTITY, 1e-6f);

    // This constructor takes three columns, so entry (1, 0) is the second component of the first
    // point.
    NiMatrix3 cols(NiPoint3(1, 2, 3), NiPoint3(4, 5, 6), NiPoint3(7, 8, 9));
    EXPECT_EQ(cols.GetEntry(1, 0), 2.0f);
    EXPECT_EQ(cols.GetEntry(0, 2), 7.0f);
    EXPECT_EQ((cols + cols).GetEntry(2, 2), 18.0f);
    EXPECT_EQ((cols - cols), NiMatrix3::ZERO);
    // Entry (0, 1) is 4, halved to 2.
    EXPECT_EQ(cols.MultiplyScalar(0.5f).GetEntry(0, 1), 2.0f);
}

TEST(Matrix3, InverseAndSnap)
{
    // Determinant 2·4·1 = 8, so an inverse exists.
    NiMatrix3 m(2, 0, 0, 0, 4, 0, 1, 0, 1);
    NiMatrix3 inv;
    ASSERT_TRUE(m.Inverse(inv));
    ExpectMatrixNear(m * inv, NiMatrix3::IDENTITY, 1e-6f);

    // The second row is twice the first; Inverse returns false, and the no-argument Inverse
    // returns ZERO.
    NiMatrix3 singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    EXPECT_FALSE(singular.Inverse(inv));
    EXPECT_EQ(singular.Inverse(), NiMatrix3::ZERO);
    NiMatrix3 tiny;
    // Inverse rejects a determinant of 1e-6, so its cut-off is above that.
    tiny.MakeDiagonal(1e-2f, 1e-2f, 1e-2f); // determinant 1e-6: still singular
    EXPECT_FALSE(tiny.Inverse(inv));

    // The float constructor is row-major: the first three arguments are row 0. Snap zeroes 1e-9
    // and −1e-8 and keeps 2e-8.
    NiMatrix3 s(1e-9f, -1e-8f, 2e-8f, 1, 0, 0, 0, 0, 1);
    s.Snap();
    EXPECT_EQ(s.GetEntry(0, 0), 0.0f);
    EXPECT_EQ(s.GetEntry(0, 1), 0.0f);
    EXPECT_EQ(s.GetEntry(0, 2), 2e-8f);
}

TEST(Matrix3, EulerRoundTripsAndPoles)
{
    // Middle angles stay inside ±π/2, where each decomposition is unique; −1.5 comes near a pole
    // without reaching it.
    const float afAngles[][3] = {
        {0.3f, -0.7f, 1.1f}, {-2.5f, 1.2f, 0.4f}, {1.0f, 0.0f, -3.0f}, {0.0f, -1.5f, 0.0f}};
    for (auto& a : afAngles)
    {
        NiMatrix3 m;
        float f0, f1, f2;
        m.FromEulerAnglesXYZ(a[0], a[1], a[2]);
        EXPECT_TRUE(m.ToEulerAnglesXYZ(f0, f1, f2));
        EXPECT_NEAR(f0, a[0], 1e-4f);
        EXPECT_NEAR(f1, a[1], 1e-4f);
        EXPECT_NEAR(f2, a[2], 1e-4f);

        m.FromEulerAnglesYXZ(a[0], a[1], a[2]);
        EXPECT_TRUE(m.ToEulerAnglesYXZ(f0, f1, f2));
        EXPECT_NEAR(f0, a[0], 1e-4f);
        EXPECT_NEAR(f1, a[1], 1e-4f);
        EXPECT_NEAR(f2, a[2], 1e-4f);

        m.FromEulerAnglesZXY(a[0], a[1], a[2]);
        EXPECT_TRUE(m.ToEulerAnglesZXY(f0, f1, f2));
        EXPECT_NEAR(f0, a[0], 1e-4f);
        EXPECT_NEAR(f1, a[1], 1e-4f);
        EXPECT_NEAR(f2, a[2], 1e-4f);

        // XZY has no From counterpart in use, so the matrix is built as the product of the three
        // elementary rotations.
        NiMatrix3 rx, ry, rz;
        rx.MakeXRotation(a[0]);
        rz.MakeZRotation(a[1]);
        ry.MakeYRotation(a[2]);
        m = rx * rz * ry;
        EXPECT_TRUE(m.ToEulerAnglesXZY(f0, f1, f2));
        EXPECT_NEAR(f0, a[0], 1e-4f);
        EXPECT_NEAR(f1, a[1], 1e-4f);
        EXPECT_NEAR(f2, a[2], 1e-4f);
    }

    // Through the poles: the middle angle saturates, the third becomes 0.
    float f0, f1, f2 = 5;
    NiMatrix3 m;
    m.FromEulerAnglesXYZ(0.4f, kHalfPi, 0.0f);
    // Setting entry (0, 2) to −1 places the matrix exactly on a pole. ToEulerAnglesXYZ returns
    // false, pins the middle angle to +π/2 and the third to 0, and takes the first from row 1
    // through NiFastATan2. f2 starts at 5 to prove it is written.
    m.SetEntry(0, 2, -1.0f);
    EXPECT_FALSE(m.ToEulerAnglesXYZ(f0, f1, f2));
    EXPECT_EQ(f1, kHalfPi);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(f0, -NiFastATan2(m.GetEntry(1, 0), m.GetEntry(1, 1)));

    // 1.5 lies outside [−1, 1]; the arcsine is clamped, and the pole flips to −π/2, reversing the
    // sign of the first angle.
    m.SetEntry(0, 2, 1.5f); // clamped arcsine, minus pole
    f2 = 5;
    EXPECT_FALSE(m.ToEulerAnglesXYZ(f0, f1, f2));
    EXPECT_EQ(f1, -kHalfPi);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(f0, NiFastATan2(m.GetEntry(1, 0), m.GetEntry(1, 1)));

    NiMatrix3 y;
    y.FromEulerAnglesYXZ(0.2f, kHalfPi, 0.0f);
    y.SetEntry(1, 2, 1.0f);
    f2 = 5;
    EXPECT_FALSE(y.ToEulerAnglesYXZ(f0, f1, f2));
    EXPECT_EQ(f1, kHalfPi);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(f0, -NiFastATan2(-y.GetEntry(0, 1), y.GetEntry(0, 0)));

    NiMatrix3 z;
    z.FromEulerAnglesZXY(0.2f, -kHalfPi, 0.0f);
    z.SetEntry(2, 1, 1.0f);
    f2 = 5;
    EXPECT_FALSE(z.ToEulerAnglesZXY(f0, f1, f2));
    EXPECT_EQ(f1, -kHalfPi);
    EXPECT_EQ(f0, NiFastATan2(z.GetEntry(0, 2), z.GetEntry(0, 0)));

    NiMatrix3 xz;
    // An identity with entry (0, 1) set to −1 is a pole for XZY, giving −π/2 and a zero third
    // angle.
    xz.MakeIdentity();
    xz.SetEntry(0, 1, -1.0f);
    f2 = 5;
    EXPECT_FALSE(xz.ToEulerAnglesXZY(f0, f1, f2));
    EXPECT_EQ(f1, -kHalfPi);
    EXPECT_EQ(f2, 0.0f);
}

TEST(Transform, ApplyComposeInvert)
{
    NiTransform t;
    // A default transform has the identity rotation and unit scale.
    EXPECT_EQ(t.m_Rotate, NiMatrix3::IDENTITY);
    EXPECT_EQ(t.m_fScale, 1.0f);
    t.m_Rotate.MakeZRotation(0.8f);
    t.m_Translate = NiPoint3(1, 2, 3);
    t.m_fScale = 2.0f;
    NiPoint3 p(4, -1, 0.5f);
    NiPoint3 q = t * p;
    // Applying a transform scales the rotated point and then translates it.
    NiPoint3 kExpect = NiPoint3(1, 2, 3) + 2.0f * (t.m_Rotate * p);
    EXPECT_EQ(q, kExpect);

    NiTransform inv;
    t.Invert(inv);
    NiPoint3 back = inv * q;
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);
    // The inverse carries the reciprocal scale, 1 / 2 = 0.5.
    EXPECT_EQ(inv.m_fScale, 0.5f);

    NiTransform u;
    u.m_Rotate.MakeXRotation(-0.3f);
    u.m_Translate = NiPoint3(0, 5, 0);
    u.m_fScale = 0.5f;
    // Composing first and then applying matches applying twice, to within 1e-5.
    NiPoint3 c1 = (t * u) * p, c2 = t * (u * p);
    EXPECT_NEAR(c1.x, c2.x, 1e-5f);
    EXPECT_NEAR(c1.y, c2.y, 1e-5f);
    EXPECT_NEAR(c1.z, c2.z, 1e-5f);

    NiTransform v = t;
    EXPECT_FALSE(v != t);
    // != is exact, so a change of about one unit in the last place of the scale is detected.
    v.m_fScale = 2.0000002f;
    EXPECT_TRUE(v != t);
}

TEST(Bound, ComputeFromData)
{
    NiBound b;
    b.SetCenterAndRadius(NiPoint3(1, 1, 1), 5);
    // Zero points reset the bound to a zero centre and radius, overwriting what was set before.
    b.ComputeFromData(0, nullptr);
    EXPECT_EQ(b, NiBound(NiPoint3::ZERO, 0.0f));
    NiPoint3 one(3, 4, 5);
    b.ComputeFromData(1, &one);
    EXPECT_EQ(b, NiBound(one, 0.0f));
    NiPoint3 pts[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    // The centre (1, 2, 0) is the middle of the points' axis-aligned box. Each point lies √(1 + 4)
    // = √5 from it, which sets the radius.
    b.ComputeFromData(3, pts);
    EXPECT_EQ(b.m_kCenter, NiPoint3(1, 2, 0));
    EXPECT_FLOAT_EQ(b.m_fRadius, std::sqrt(5.0f));
}

TEST(Bound, MergeCases)
{
    // Other inside this: this stays exactly.
    NiBound big(NiPoint3(0, 0, 0), 10), small(NiPoint3(1, 1, 1), 2);
    NiBound b = big;
    // Merge accepts a pointer as well as a reference.
    b.Merge(&small);
    EXPECT_EQ(b, big);
    // This inside other: becomes a copy of other.
    b = small;
    b.Merge(big);
    EXPECT_EQ(b, big);
    // Coincident centres, equal radii: this inside other (dr = 0).
    NiBound c1(NiPoint3(2, 2, 2), 3), c2(NiPoint3(2, 2, 2), 3);
    c1.Merge(c2);
    EXPECT_EQ(c1, c2);
    // Disjoint spheres along X.
    NiBound l(NiPoint3(-5, 0, 0), 1), r(NiPoint3(5, 0, 0), 3);
    l.Merge(r);
    EXPECT_FLOAT_EQ(l.m_fRadius, 7.0f);
    EXPECT_FLOAT_EQ(l.m_kCenter.x, 1.0f); // spans -6 to 8
    EXPECT_EQ(l.m_kCenter.y, 0.0f);
}

TEST(Bound, UpdateAndWhichSide)
{
    NiTransform t;
    t.m_Translate = NiPoint3(0, 0, 10);
    t.m_fScale = 3;
    NiBound b;
    // The centre becomes (0, 0, 10) + 3·(1, 0, 0) = (3, 0, 10), and the radius scales to 2·3 = 6.
    b.Update(NiBound(NiPoint3(1, 0, 0), 2), t);
    EXPECT_EQ(b, NiBound(NiPoint3(3, 0, 10), 6));

    // Signed distance is z − 4. A zero-radius sphere on the plane counts as negative. A sphere
    // touching from above at distance equal to its radius counts as positive, and only true
    // overlap gives NO_SIDE.
    NiPlane plane(NiPoint3(0, 0, 1), 4.0f);
    EXPECT_EQ(NiBound(NiPoint3(0, 0, 4), 0).WhichSide(plane), NiBound::NEGATIVE_SIDE);
    EXPECT_EQ(NiBound(NiPoint3(0, 0, 5), 1).WhichSide(plane), NiBound::POSITIVE_SIDE);
    EXPECT_EQ(NiBound(NiPoint3(0, 0, 3), 1).WhichSide(plane), NiBound::NEGATIVE_SIDE);
    EXPECT_EQ(NiBound(NiPoint3(0, 0, 4.5f), 1).WhichSide(plane), NiBound::NO_SIDE);
}

TEST(PlaneAndFrustum, Construction)
{
    NiPlane p;
    EXPECT_EQ(p.GetNormal(), NiPoint3::ZERO);
    EXPECT_EQ(p.GetConstant(), 0.0f);
    // The constant is normal · point = 3, so the distance of (0, 5, 0) is 5 − 3 = 2.
    NiPlane q(NiPoint3(0, 1, 0), NiPoint3(7, 3, 2));
    EXPECT_EQ(q.GetConstant(), 3.0f);
    EXPECT_EQ(q.Distance(NiPoint3(0, 5, 0)), 2.0f);

    NiFrustum f;
    EXPECT_EQ(f, NiFrustum(0, 0, 0, 0, 0, 0, false));
    // The six-argument constructor leaves the ortho flag false.
    NiFrustum g(-0.5f, 0.5f, 0.5f, -0.5f, 1, 2);
    EXPECT_FALSE(g.GetOrthoFlag());
    g.SetOrthoFlag(true);
    EXPECT_TRUE(g.m_bOrtho);
}
