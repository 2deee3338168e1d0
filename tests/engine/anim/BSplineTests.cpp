/*
 * Checks the cubic B-spline code of the animation engine. NiBSplineBasis is compared with an exact
 * double-precision Cox-de Boor reference. NiBSplineData is sampled at its ends and with channels
 * or bases that do not fit. The transform, float, point and compact interpolators are then run
 * through time ranges, pose channels, records and clones. The Curve fixture appends three channels
 * to one shared data object and pairs it with a 5-point basis, so each test reads channels through
 * the handles that the append calls return. Basis evaluation counts show that channels sharing one
 * basis, or a repeated time, cost a single evaluation.
 */
#include "engine/anim/NiBSplineInterpolator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace animtest;

namespace
{
// Exact Cox-de Boor recursion in double on the clamped uniform knots.
double Knot(int j, int n)
{
    // Clamped uniform knot j for n control points is j - 3 held to [0, n - 3]. So n = 4 gives
    // knots 0,0,0,0,1,1,1,1 and n = 7 gives 0,0,0,0,1,2,3,4,4,4,4.
    return std::min(std::max(j - 3, 0), n - 3);
}
// Degree-p basis function i at knot parameter u in [0, n - 3]. A term whose knot span is empty is
// dropped rather than divided by zero, which the repeated end knots need.
double Basis(int i, int p, double u, int n)
{
    if (p == 0)
    {
        double a = Knot(i, n), b = Knot(i + 1, n);
        // The last non-empty span is closed on the right.
        if (u == n - 3 && b == n - 3 && a < b)
            return 1.0;
        // Elsewhere spans are half-open, so an inner knot belongs only to the span that starts
        // there and the weights stay a partition of unity.
        return (u >= a && u < b) ? 1.0 : 0.0;
    }
    double fLeft = 0.0, fRight = 0.0;
    double d1 = Knot(i + p, n) - Knot(i, n);
    double d2 = Knot(i + p + 1, n) - Knot(i + 1, n);
    if (d1 > 0)
        fLeft = (u - Knot(i, n)) / d1 * Basis(i, p - 1, u, n);
    if (d2 > 0)
        fRight = (Knot(i + p + 1, n) - u) / d2 * Basis(i + 1, p - 1, u, n);
    return fLeft + fRight;
}
} // namespace

TEST(BSplineBasis, MatchesCoxDeBoor)
{
    for (int n = 4; n <= 8; n++)
    {
        NiBSplineBasis kBasis;
        // The point count is the only input set before Evaluate.
        kBasis.m_iPointCount = n;
        for (int s = 0; s <= 40; s++)
        {
            // 41 evenly spaced normalised times from 0 to 1, both ends included.
            float t = s / 40.0f;
            int iMin = -1, iMax = -1;
            ASSERT_TRUE(kBasis.Evaluate(t, iMin, iMax));
            // A cubic span touches four control points, iMin through iMax.
            EXPECT_EQ(iMax - iMin, 3);
            // Evaluate takes normalised time while the reference takes the knot parameter, so t is
            // scaled by the n - 3 spans: n = 7 and t = 0.5 give u = 2.
            double u = double(t) * (n - 3);
            float fSum = 0.0f;
            for (int j = 0; j < n; j++)
            {
                double fExact = Basis(j, 3, u, n);
                // Points outside the reported four must have zero weight in the reference; inside,
                // m_afValues is indexed from iMin.
                float fGot = (j >= iMin && j <= iMax) ? kBasis.m_afValues[j - iMin] : 0.0f;
                EXPECT_NEAR(fGot, fExact, 2e-6) << "n " << n << " t " << t << " j " << j;
            }
            for (float v : kBasis.m_afValues)
                fSum += v;
            // The four weights must add to 1 at every time.
            EXPECT_NEAR(fSum, 1.0f, 2e-6f);
        }
    }
    // The examples: n = 4 at one half, n = 7 at both ends and in the middle.
    NiBSplineBasis k4;
    k4.m_iPointCount = 4;
    int iMin, iMax;
    // With four points the knots are those of one Bezier segment, so t = 0.5 gives (1-t)^3 = 0.125
    // and 3t(1-t)^2 = 0.375.
    k4.Evaluate(0.5f, iMin, iMax);
    EXPECT_EQ(iMin, 0);
    EXPECT_FLOAT_EQ(k4.m_afValues[0], 0.125f);
    EXPECT_FLOAT_EQ(k4.m_afValues[1], 0.375f);
    NiBSplineBasis k7;
    k7.m_iPointCount = 7;
    // t = 1 lands on the closed right end of the last span: points 3 to 6, with all the weight on
    // point 6, stored at index 3.
    k7.Evaluate(1.0f, iMin, iMax);
    EXPECT_EQ(iMin, 3);
    EXPECT_EQ(iMax, 6);
    EXPECT_FLOAT_EQ(k7.m_afValues[3], 1.0f);
    // Here u = 2 and the span starts at point 2; the weights for points 2 and 3 are expected to be
    // 1/6 and 2/3.
    k7.Evaluate(0.5f, iMin, iMax);
    EXPECT_EQ(iMin, 2);
    EXPECT_NEAR(k7.m_afValues[0], 1.0f / 6, 1e-6f);
    EXPECT_NEAR(k7.m_afValues[1], 2.0f / 3, 1e-6f);
    // Clamped outside [0, 1]; the cache answers a repeated time.
    uint32_t uiCount = k7.GetEvaluationCount();
    k7.Evaluate(0.5f, iMin, iMax);
    EXPECT_EQ(k7.GetEvaluationCount(), uiCount);
    // A time below 0 clamps to 0, where point 0 takes the whole weight.
    k7.Evaluate(-3.0f, iMin, iMax);
    EXPECT_EQ(iMin, 0);
    EXPECT_FLOAT_EQ(k7.m_afValues[0], 1.0f);
    // Fewer than 4 points evaluate nothing.
    NiBSplineBasis k3;
    k3.m_iPointCount = 3;
    EXPECT_FALSE(k3.Evaluate(0.5f, iMin, iMax));
}

namespace
{
// Data with one 3-d channel of 5 points along x (and a compact copy), a
// 1-d channel, and a basis of 5 points.
struct Curve
{
    // One data object holds every channel, in one float array and one compact array; the handles
    // say where each channel sits.
    NiBSplineDataPtr spData = new NiBSplineData;
    NiBSplineBasisDataPtr spBasis = new NiBSplineBasisData(5);
    uint32_t uiPoints = 0, uiScale = 0, uiCompact = 0;
    Curve()
    {
        std::vector<float> kPoints;
        for (int j = 0; j < 5; j++)
            kPoints.insert(kPoints.end(), {float(j), 1.0f, 2.0f});
        // Points (j, 1, 2) for j = 0 to 4, interleaved as 15 floats into a 3-d channel.
        uiPoints = spData->AppendControlPoints(kPoints.data(), 15);
        const float afScale[5] = {1, 1, 2, 3, 3};
        // Five 1-d values, read as the scale or float channel: the curve starts at 1 and ends at
        // 3.
        uiScale = spData->AppendControlPoints(afScale, 5);
        std::vector<int16_t> kCompact;
        for (int j = 0; j < 5; j++)
            kCompact.insert(kCompact.end(), {int16_t(-32767 + j * 16383), 0, 32767});
        uiCompact = spData->AppendCompactControlPoints(kCompact.data(), 15);
    }
};
} // namespace

TEST(BSplineData, ValuesEndsAndBounds)
{
    Curve c;
    float af[3];
    // A clamped curve passes through its first and last control points, so t = 0 gives x = 0 and t
    // = 1 gives x = 4.
    ASSERT_TRUE(c.spData->GetValue(0.0f, af, 3, c.spBasis, c.uiPoints));
    EXPECT_EQ(af[0], 0.0f);
    ASSERT_TRUE(c.spData->GetValue(1.0f, af, 3, c.spBasis, c.uiPoints));
    EXPECT_FLOAT_EQ(af[0], 4.0f);
    EXPECT_FLOAT_EQ(af[1], 1.0f);
    // Compact: offset 1, half range 2 maps -32767..32767 onto -1..3.
    ASSERT_TRUE(c.spData->GetCompactValue(1.0f, af, 3, c.spBasis, c.uiCompact, 1.0f, 2.0f));
    // At t = 1 the last compact x, 32765, decodes to 1 + 2 * 32765 / 32767, about 2.9999. The
    // expression here is the same number written as -1 plus four steps of 16383.
    EXPECT_NEAR(af[0], -1.0f + 4 * 16383 * 2.0f / 32767, 1e-5f);
    // z = 32767 decodes to the top of the range, 1 + 2 = 3.
    EXPECT_NEAR(af[2], 3.0f, 1e-5f);
    // A channel reaching past the array, or a basis of 3 points, gives nothing.
    af[0] = 42.0f;
    // The scale channel holds only 5 floats. Reading it as a 3-d channel of 5 points needs 15
    // floats and reaches past the 20-float array.
    EXPECT_FALSE(c.spData->GetValue(0.5f, af, 3, c.spBasis, c.uiScale));
    // A 3-d compact read from handle 3 over the 15 stored shorts is refused as well.
    EXPECT_FALSE(c.spData->GetCompactValue(0.5f, af, 3, c.spBasis, 3, 1.0f, 2.0f));
    NiBSplineBasisDataPtr spSmall = new NiBSplineBasisData(3);
    // Three points cannot carry a cubic span, so the basis refuses before any value is written.
    EXPECT_FALSE(c.spData->GetValue(0.5f, af, 3, spSmall, c.uiPoints));
    // Every refusal leaves the output array as it was.
    EXPECT_EQ(af[0], 42.0f);

    // Records: counts, values, and equality of values.
    NiObjectPtr spLoaded = RoundTrip(c.spData);
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(c.spData->IsEqual(spLoaded));
    Curve d;
    const float fOther = 7.0f;
    // Same element counts as c (20 floats, 15 shorts) but all zero, so only the values differ.
    d.spData = new NiBSplineData;
    std::vector<float> kSame(20, 0.0f);
    d.spData->AppendControlPoints(kSame.data(), 20);
    std::vector<int16_t> kCompact(15, 0);
    d.spData->AppendCompactControlPoints(kCompact.data(), 15);
    EXPECT_FALSE(c.spData->IsEqual(d.spData)); // same counts, other values
    (void)fOther;
}

TEST(BSplineInterpolators, TransformSamplesOncePerTime)
{
    Curve c;
    // Translation and scale read from the curve. Rotation has neither a channel nor a pose, so it
    // stays invalid.
    NiPointer<NiBSplineTransformInterpolator> sp = new NiBSplineTransformInterpolator(
        c.spData, c.uiPoints, NiBSplineInterpolator::INVALID_HANDLE, c.uiScale, c.spBasis);
    // The time range is mapped onto normalised 0..1, so time 1 of the range 0..2 is 0.5.
    sp->SetTimeRange(0.0f, 2.0f);
    NiQuatTransform k;
    ASSERT_TRUE(sp->Update(1.0f, nullptr, k));
    EXPECT_FLOAT_EQ(k.m_kTranslate.x, 2.0f); // normalised time 0.5
    EXPECT_FALSE(k.IsRotateValid());
    // Both channels shared one basis evaluation; a repeat samples nothing.
    EXPECT_EQ(c.spBasis->GetBasis().GetEvaluationCount(), 1u);
    ASSERT_TRUE(sp->Update(1.0f, nullptr, k));
    EXPECT_EQ(c.spBasis->GetBasis().GetEvaluationCount(), 1u);
    // A pose translation replaces the channel.
    sp->SetPoseTranslate(NiPoint3(5, 5, 5));
    EXPECT_EQ(sp->GetControlHandle(0), NiBSplineInterpolator::INVALID_HANDLE);
    EXPECT_TRUE(sp->UsesChannelPose(0));
    ASSERT_TRUE(sp->Update(1.5f, nullptr, k));
    EXPECT_EQ(k.m_kTranslate, NiPoint3(5, 5, 5));
    // Times outside the curve clamp; equal start and end give time 0.
    ASSERT_TRUE(sp->Update(9.0f, nullptr, k));
    EXPECT_FLOAT_EQ(k.m_fScale, 3.0f);
    // An empty range normalises every time to 0, which gives the first scale value, 1.
    sp->SetTimeRange(1.0f, 1.0f);
    ASSERT_TRUE(sp->Update(4.0f, nullptr, k));
    EXPECT_FLOAT_EQ(k.m_fScale, 1.0f);

    NiPointer<NiBSplineCompTransformInterpolator> spComp =
        new NiBSplineCompTransformInterpolator(c.spData, c.uiCompact, 0xFFFF, 0xFFFF, c.spBasis);
    // A channel whose offset was never set reports FLT_MAX.
    EXPECT_EQ(spComp->GetOffset(3), FLT_MAX);
    spComp->SetOffset(1.0f, 0);
    spComp->SetHalfRange(2.0f, 0);
    // Allocated size is points times dimensions times element size: 5 x 3 x 2 bytes for compact
    // translation and 5 x 1 x 4 bytes for float scale.
    EXPECT_EQ(spComp->GetAllocatedSize(0), 5u * 3 * 2);
    EXPECT_EQ(sp->GetAllocatedSize(2), 5u * 1 * 4);
    spComp->SetTimeRange(0.0f, 1.0f);
    // At the end of 0..1, z decodes to 1 + 2 * 32767 / 32767 = 3.
    ASSERT_TRUE(spComp->Update(1.0f, nullptr, k));
    EXPECT_NEAR(k.m_kTranslate.z, 3.0f, 1e-5f);

    // A default-made interpolator has no data and a 0..0 range. It produces no value and no
    // sequence interpolator.
    NiPointer<NiBSplineTransformInterpolator> spMade = static_cast<NiBSplineTransformInterpolator*>(
        NiBSplineTransformInterpolator::CreateObject());
    float fBegin = 1, fEnd = 1;
    spMade->GetActiveTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);
    EXPECT_FALSE(spMade->Update(0.0f, nullptr, k));
    EXPECT_EQ(spMade->GetSequenceInterpolator(0.0f, 1.0f), nullptr);
}

TEST(BSplineInterpolators, ValueKindsRecordsAndClones)
{
    Curve c;
    NiPointer<NiBSplineFloatInterpolator> spFloat =
        new NiBSplineFloatInterpolator(c.spData, c.uiScale, c.spBasis);
    spFloat->SetTimeRange(0.0f, 1.0f);
    float f = 0.0f;
    ASSERT_TRUE(spFloat->Update(1.0f, nullptr, f));
    EXPECT_FLOAT_EQ(f, 3.0f);
    // Point and float values start without a value: a pose channel answers
    // false until one is set.
    NiPointer<NiBSplinePoint3Interpolator> spPoint = new NiBSplinePoint3Interpolator;
    NiPoint3 k;
    EXPECT_FALSE(spPoint->Update(0.0f, nullptr, k));
    spPoint->SetValue(NiPoint3(1, 2, 3));
    EXPECT_TRUE(spPoint->Update(0.0f, nullptr, k));
    EXPECT_TRUE(spPoint->UsesChannelPose(0));
    NiPointer<NiBSplineCompColorInterpolator> spColor =
        new NiBSplineCompColorInterpolator(c.spData, 0, c.spBasis);
    spColor->SetOffset(0.5f);
    spColor->SetHalfRange(0.25f);
    spColor->SetTimeRange(0.0f, 1.0f);
    NiColorA kColor;
    EXPECT_TRUE(spColor->Update(0.0f, nullptr, kColor)); // colours start at (0, 0, 0, 0)

    // All three are saved in one stream, so the data object they share comes back as one object.
    std::vector<NiObjectPtr> kLoaded = RoundTrip({spFloat, spPoint, spColor});
    ASSERT_EQ(kLoaded.size(), 3u);
    EXPECT_TRUE(spFloat->IsEqual(kLoaded[0]));
    EXPECT_TRUE(spPoint->IsEqual(kLoaded[1]));
    EXPECT_TRUE(spColor->IsEqual(kLoaded[2]));
    // The exact class, not only a base class, must survive the load.
    EXPECT_TRUE(NiIsExactKindOf(NiBSplineCompColorInterpolator, kLoaded[2]));
    // Loaded interpolators share one data and one basis.
    auto* pkFloat = static_cast<NiBSplineInterpolator*>(kLoaded[0].data());
    auto* pkColor = static_cast<NiBSplineInterpolator*>(kLoaded[2].data());
    EXPECT_EQ(pkFloat->GetData(), pkColor->GetData());

    // Cloning shares the data and clones the basis once per operation.
    NiCloningProcess kCloning;
    auto* pkA = static_cast<NiBSplineInterpolator*>(spFloat->Clone(kCloning));
    auto* pkB = static_cast<NiBSplineInterpolator*>(spColor->Clone(kCloning));
    NiObjectPtr spA = pkA, spB = pkB;
    EXPECT_EQ(pkA->GetData(), c.spData);
    EXPECT_NE(pkA->GetBasisData(), c.spBasis);
    EXPECT_EQ(pkA->GetBasisData(), pkB->GetBasisData());
    EXPECT_TRUE(NiIsExactKindOf(NiBSplineCompColorInterpolator, pkB));
    EXPECT_TRUE(spColor->IsEqual(pkB));
}
