// Rotation keys and the curvature measure against references worked out
// here in double precision from the formulas, independent of the key code.

#include "engine/anim/NiAnimationKey.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace animtest;
using AK = AnimationKey;

namespace
{
struct Q
{
    double w, x, y, z;
};

Q Mul(const Q& a, const Q& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Q Conj(const Q& q)
{
    return {q.w, -q.x, -q.y, -q.z};
}
Q Add(const Q& a, const Q& b)
{
    return {a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}
Q Scale(const Q& q, double s)
{
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}
double Dot(const Q& a, const Q& b)
{
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
// Log of a unit quaternion: (0, axis * half angle).
Q Log(const Q& q)
{
    const double fAngle = std::acos(std::fmax(-1.0, std::fmin(1.0, q.w)));
    const double fSin = std::sin(fAngle);
    const double f = fSin == 0.0 ? 1.0 : fAngle / fSin;
    return {0.0, q.x * f, q.y * f, q.z * f};
}
Q Exp(const Q& q)
{
    const double fAngle = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const double f = fAngle == 0.0 ? 1.0 : std::sin(fAngle) / fAngle;
    return {std::cos(fAngle), q.x * f, q.y * f, q.z * f};
}
// The engine's spherical interpolation: a blend whose weight is corrected
// by a cubic in t, then a normalisation by the tangent of 1/sqrt(s) at
// c0 = 0.959066, refined once below s = 0.915212 and again below 0.6521197.
Q Slerp(double t, const Q& p, const Q& q)
{
    const double c = Dot(p, q);
    const double k = double(0.5854922f) * std::pow(1.0 - double(0.8227969f) * c, 2.0);
    auto f = [k](double u) { return u * (1.0 + k + k * u * (2.0 * u - 3.0)); };
    const double fWeight = t <= 0.5 ? f(t) : 1.0 - f(1.0 - t);
    Q r = Add(p, Scale(Add(q, Scale(p, -1.0)), fWeight));
    const double c0 = double(0.9590660f);
    const double k0 = 1.000311 / std::sqrt(c0);
    const double k1 = -0.5 * 1.000311 / (std::sqrt(c0) * c0);
    const double s = Dot(r, r);
    double g = (s - c0) * k1 + k0;
    if (s <= 0.9152120)
    {
        g *= (g * g * s - c0) * k1 + k0;
        if (s <= 0.6521197)
            g *= (g * g * s - c0) * k1 + k0;
    }
    return Scale(r, g);
}
Q Squad(double t, const Q& p, const Q& a, const Q& b, const Q& q)
{
    return Slerp(2.0 * t * (1.0 - t), Slerp(t, p, q), Slerp(t, a, b));
}
// Rotation by an angle (radians) about a unit axis.
Q AxisAngle(double fAngle, double x, double y, double z)
{
    const double s = std::sin(fAngle / 2.0);
    return {std::cos(fAngle / 2.0), x * s, y * s, z * s};
}
NiQuaternion ToFloat(const Q& q)
{
    return NiQuaternion(float(q.w), float(q.x), float(q.y), float(q.z));
}
Q ToDouble(const NiQuaternion& q)
{
    return {q.m_fW, q.m_fX, q.m_fY, q.m_fZ};
}

void ExpectNear(const NiQuaternion& kActual, const Q& kExpected, double fTolerance,
                const std::string& kWhat)
{
    EXPECT_NEAR(kActual.m_fW, kExpected.w, fTolerance) << kWhat;
    EXPECT_NEAR(kActual.m_fX, kExpected.x, fTolerance) << kWhat;
    EXPECT_NEAR(kActual.m_fY, kExpected.y, fTolerance) << kWhat;
    EXPECT_NEAR(kActual.m_fZ, kExpected.z, fTolerance) << kWhat;
}

// Four keys at uneven times, each a turn about its own axis, each within the
// hemisphere of the one before (no sign flips on load).
const double kTimes[] = {0.0, 1.0, 3.0, 3.5};
const Q kQuats[] = {AxisAngle(0.3, 1, 0, 0), AxisAngle(1.1, 0, 0.6, 0.8),
                    AxisAngle(-0.7, 0.48, 0.6, 0.64), AxisAngle(0.4, 0, 0, 1)};
const double kTension[] = {0.2, -0.4, 0.3, 0.0};
const double kContinuity[] = {-0.3, 0.6, 0.1, 0.0};
const double kBias[] = {0.5, -0.2, 0.4, 0.0};
constexpr unsigned int N = 4;

// Values along every segment, from the engine's cached search, against
// the reference of the segment.
template <class Fn>
void ExpectSegments(AnimationKey* pkKeys, KeyType eType, unsigned char ucSize, Fn fnReference)
{
    unsigned int uiLast = 0;
    for (unsigned int i = 0; i + 1 < N; i++)
    {
        for (double u : {0.1, 0.37, 0.5, 0.8})
        {
            const double t = kTimes[i] + u * (kTimes[i + 1] - kTimes[i]);
            const NiQuaternion q = RotKey::GenInterp(float(t), pkKeys, eType, N, uiLast, ucSize);
            // The engine's u comes from float times: the reference uses it too.
            const float fU = (float(t) - float(kTimes[i])) / float(kTimes[i + 1] - kTimes[i]);
            ExpectNear(q, fnReference(i, double(fU)), 2e-6,
                       "segment " + std::to_string(i) + " u " + std::to_string(u));
        }
    }
}
} // namespace

TEST(AnimationKeyReferences, TCBRotationControlsAndValues)
{
    AnimationKey* pk = MakeKeys<TCBRotKey>(AK::ROTKEY, AK::TCBKEY, N,
                                           [](TCBRotKey& k, unsigned int i)
                                           {
                                               k.m_fTime = float(kTimes[i]);
                                               k.m_quat = ToFloat(kQuats[i]);
                                               k.m_fTension = float(kTension[i]);
                                               k.m_fContinuity = float(kContinuity[i]);
                                               k.m_fBias = float(kBias[i]);
                                           });
    AK::GetFillDerivedFunction(AK::ROTKEY, AK::TCBKEY)(pk, N, sizeof(TCBRotKey));

    // The controls: the first key is its own previous key and the last its
    // own next key; the outgoing control is weighted by the previous
    // interval's share and the incoming one by the next interval's.
    std::vector<Q> kA(N), kB(N);
    for (unsigned int i = 0; i < N; i++)
    {
        const unsigned int p = i == 0 ? 0 : i - 1, n = i == N - 1 ? i : i + 1;
        const Q q = ToDouble(ToFloat(kQuats[i]));
        const Q qp = ToDouble(ToFloat(kQuats[p])), qn = ToDouble(ToFloat(kQuats[n]));
        const Q L0 = Log(Mul(Conj(qp), q)), L1 = Log(Mul(Conj(q), qn));
        const double fTimes[] = {double(float(kTimes[p])), double(float(kTimes[i])),
                                 double(float(kTimes[n]))};
        const double fSpan = fTimes[2] - fTimes[0];
        const double rp = (fTimes[1] - fTimes[0]) / fSpan, rn = (fTimes[2] - fTimes[1]) / fSpan;
        const double T = 1.0 - double(float(kTension[i])), C = double(float(kContinuity[i])),
                     B = double(float(kBias[i]));
        const Q O =
            Add(Scale(L0, rp * T * (1 + C) * (1 + B)), Scale(L1, rp * T * (1 - C) * (1 - B)));
        const Q I =
            Add(Scale(L0, rn * T * (1 - C) * (1 + B)), Scale(L1, rn * T * (1 + C) * (1 - B)));
        kA[i] = Mul(q, Exp(Scale(Add(O, Scale(L1, -1.0)), 0.5)));
        kB[i] = Mul(q, Exp(Scale(Add(L0, Scale(I, -1.0)), 0.5)));
        const auto& k = static_cast<const TCBRotKey&>(*pk->GetKeyAt(i, sizeof(TCBRotKey)));
        ExpectNear(k.m_A, kA[i], 1e-6, "outgoing control of key " + std::to_string(i));
        ExpectNear(k.m_B, kB[i], 1e-6, "incoming control of key " + std::to_string(i));
    }
    ExpectSegments(pk, AK::TCBKEY, sizeof(TCBRotKey),
                   [&](unsigned int i, double u)
                   {
                       return Squad(u, ToDouble(ToFloat(kQuats[i])), kA[i], kB[i + 1],
                                    ToDouble(ToFloat(kQuats[i + 1])));
                   });
    AK::GetDeleteFunction(AK::ROTKEY, AK::TCBKEY)(pk);
}

TEST(AnimationKeyReferences, BezierRotationIntermediatesAndValues)
{
    AnimationKey* pk = MakeKeys<BezierRotKey>(AK::ROTKEY, AK::BEZKEY, N,
                                              [](BezierRotKey& k, unsigned int i)
                                              {
                                                  k.m_fTime = float(kTimes[i]);
                                                  k.m_quat = ToFloat(kQuats[i]);
                                              });
    AK::GetFillDerivedFunction(AK::ROTKEY, AK::BEZKEY)(pk, N, sizeof(BezierRotKey));

    // s_i = q_i exp(-(log(q_i^-1 q_next) + log(q_i^-1 q_prev)) / 4), the ends
    // standing in for their missing neighbour.
    std::vector<Q> kS(N);
    for (unsigned int i = 0; i < N; i++)
    {
        const Q q = ToDouble(ToFloat(kQuats[i]));
        const Q qp = ToDouble(ToFloat(kQuats[i == 0 ? 0 : i - 1]));
        const Q qn = ToDouble(ToFloat(kQuats[i == N - 1 ? i : i + 1]));
        kS[i] = Mul(q, Exp(Scale(Add(Log(Mul(Conj(q), qn)), Log(Mul(Conj(q), qp))), -0.25)));
        const auto& k = static_cast<const BezierRotKey&>(*pk->GetKeyAt(i, sizeof(BezierRotKey)));
        ExpectNear(k.m_IntQuat, kS[i], 1e-6, "intermediate of key " + std::to_string(i));
    }
    ExpectSegments(pk, AK::BEZKEY, sizeof(BezierRotKey),
                   [&](unsigned int i, double u)
                   {
                       return Squad(u, ToDouble(ToFloat(kQuats[i])), kS[i], kS[i + 1],
                                    ToDouble(ToFloat(kQuats[i + 1])));
                   });
    AK::GetDeleteFunction(AK::ROTKEY, AK::BEZKEY)(pk);
}

// Two Bezier segments whose curves are known: x = 2u, y = u^2 (measure
// |D1 x D2| / |D1|^2 = 4 / (4 + 4u^2), largest 1 at u = 0) and
// x = 2 + 3u, y = 1 + 3u^2 (18 / (9 + 36u^2), largest 2 at u = 0).
TEST(AnimationKeyReferences, MaxCurvatureOfKnownCurves)
{
    struct Key
    {
        NiPoint3 kPos, kIn, kOut;
    };
    const Key kKeys[] = {{NiPoint3(0, 0, 0), NiPoint3(0, 0, 0), NiPoint3(2, 0, 0)},
                         {NiPoint3(2, 1, 0), NiPoint3(2, 2, 0), NiPoint3(3, 0, 0)},
                         {NiPoint3(5, 4, 0), NiPoint3(3, 6, 0), NiPoint3(0, 0, 0)}};
    AnimationKey* pk = MakeKeys<BezierPosKey>(AK::POSKEY, AK::BEZKEY, 3,
                                              [&](BezierPosKey& k, unsigned int i)
                                              {
                                                  k.m_fTime = float(i);
                                                  k.m_kPos = kKeys[i].kPos;
                                                  k.m_kInTan = kKeys[i].kIn;
                                                  k.m_kOutTan = kKeys[i].kOut;
                                              });
    AK::GetFillDerivedFunction(AK::POSKEY, AK::BEZKEY)(pk, 3, sizeof(BezierPosKey));
    auto pfnCurvature = AK::GetCurvatureFunction(AK::POSKEY, AK::BEZKEY);
    EXPECT_NEAR(pfnCurvature(pk, 3), 2.0f, 1e-6f);
    EXPECT_NEAR(pfnCurvature(pk, 2), 1.0f, 1e-6f); // the first segment alone
    EXPECT_EQ(pfnCurvature(pk, 1), 0.0f);

    // The frame of a segment reports the same measure.
    NiPoint3 kTangent, kNormal, kBinormal;
    float fCurvature = 0.0f;
    PosKey::CoordinateFrame(0.5f, pk, pk->GetKeyAt(1, sizeof(BezierPosKey)), AK::BEZKEY, kTangent,
                            kNormal, kBinormal, fCurvature);
    EXPECT_NEAR(fCurvature, 4.0 / 5.0, 1e-6);
    AK::GetDeleteFunction(AK::POSKEY, AK::BEZKEY)(pk);
}
