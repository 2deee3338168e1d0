/*
 * Tests the path interpolator's curve and the look-at interpolator by building small key sets and
 * scenes, then checking geometry and bookkeeping. The helpers make position keys at times 0, 1, 2
 * and so on, a linear time-to-percentage map and a five-key curve that bends in x, y and z. The
 * path tests compare arc-length tables with a double-precision chord sum, require every follow
 * frame to be a proper rotation, and check banking, smoothing and inputs with no data, one key or
 * no motion. The look-at tests aim a child under a turned, scaled parent and cover name links,
 * scene clones, streaming and a target that goes away.
 */
#include "engine/anim/NiLookAtInterpolator.h"
#include "engine/anim/NiPathInterpolator.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace animtest;

namespace
{
// Position keys of one type through the points, at times 0, 1, 2, ...
NiPosDataPtr PathData(KeyType eType, std::initializer_list<NiPoint3> kPoints, float fTension = 0.0f)
{
    // The key size is the stride for GetKeyAt, because each key type has its own struct size and
    // the array holds those structs rather than plain PosKey.
    const unsigned char ucSize = AnimationKey::GetKeySize(AnimationKey::POSKEY, eType);
    const unsigned int uiCount = unsigned(kPoints.size());
    // The create function allocates uiCount keys of the struct that matches eType; the array is
    // not freed here but passed to the data object below.
    AnimationKey* pkKeys = AnimationKey::GetCreateFunction(AnimationKey::POSKEY, eType)(uiCount);
    unsigned int i = 0;
    for (const NiPoint3& k : kPoints)
    {
        // Keys are reached by index and size rather than by PosKey pointer arithmetic, which would
        // use the wrong stride for derived key structs.
        auto* pkKey = static_cast<PosKey*>(pkKeys->GetKeyAt(i, ucSize));
        // Times are the key indices, so n points give segments [0,1], [1,2] and so on up to n-1.
        pkKey->m_fTime = float(i++);
        pkKey->m_kPos = k;
        // Only TCB key structs have a tension field; casting any other key type to TCBPosKey would
        // address memory it does not own.
        if (eType == AnimationKey::TCBKEY)
            static_cast<TCBPosKey*>(pkKey)->m_fTension = fTension;
    }
    // Runs after the loop so that whatever it derives from the keys sees every final position and
    // tension.
    AnimationKey::GetFillDerivedFunction(AnimationKey::POSKEY, eType)(pkKeys, uiCount, ucSize);
    NiPosDataPtr spData = new NiPosData;
    spData->ReplaceAnim(pkKeys, uiCount, eType);
    return spData;
}

// Time 0..1 maps to the percentage 0..1.
NiFloatDataPtr Percentages()
{
    NiFloatDataPtr spData = new NiFloatData;
    // Two linear keys, (0, 0) and (1, 1), make the percentage equal to the time, so Update(0.4)
    // asks for 40% of the path.
    spData->ReplaceAnim(FloatKeys(AnimationKey::LINKEY, {{0.0f, 0.0f}, {1.0f, 1.0f}}), 2,
                        AnimationKey::LINKEY);
    return spData;
}

// A curve that bends in all three directions.
NiPosDataPtr Bendy()
{
    // Five points give four segments, 0 to 3, which the tests below iterate over.
    return PathData(AnimationKey::TCBKEY,
                    {NiPoint3(0, 0, 0), NiPoint3(4, 1, 0), NiPoint3(5, 5, 2), NiPoint3(1, 6, 3),
                     NiPoint3(-2, 3, 1)},
                    0.2f);
}

// Passes only for a proper rotation: KᵀK must equal the identity within 2e-5, and the determinant
// must be +1, which rules out reflections.
void ExpectRotation(const NiMatrix3& k, const char* pcWhat)
{
    const NiMatrix3 kProduct = k.TransposeTimes(k);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kProduct.GetEntry(r, c), r == c ? 1.0f : 0.0f, 2e-5f) << pcWhat;
    // The scalar triple product col0 · (col1 × col2) is the determinant.
    const float fDet = k.GetCol(0).Dot(k.GetCol(1).Cross(k.GetCol(2)));
    EXPECT_NEAR(fDet, 1.0f, 2e-5f) << pcWhat;
}

// Arc length from the start of the path to (segment, u), by fine chords in
// double precision.
double ReferenceLength(const NiPathCurve& kCurve, unsigned int uiSegment, double dU)
{
    // Points are sampled with the curve's own segment evaluation and widened to double, so summing
    // thousands of chords adds little rounding.
    auto Point = [&](unsigned int i, double u)
    {
        NiPoint3 k = kCurve.SegmentPosition(i, i + 1, float(u));
        return std::array<double, 3>{k.x, k.y, k.z};
    };
    double dLength = 0.0;
    constexpr int STEPS = 4000;
    // Whole segments before uiSegment, then the last one only up to dU. For segment 2 and u = 0.5,
    // that is segments 0 and 1 in full plus the first half of segment 2's parameter range.
    for (unsigned int i = 0; i <= uiSegment; i++)
    {
        const double dEnd = i == uiSegment ? dU : 1.0;
        auto kPrev = Point(i, 0.0);
        for (int s = 1; s <= STEPS; s++)
        {
            // The 4000 steps are equal in u, not in distance; fine enough that the chord sum
            // serves as the true arc length within the tolerances below.
            auto kNext = Point(i, dEnd * s / STEPS);
            dLength += std::sqrt((kNext[0] - kPrev[0]) * (kNext[0] - kPrev[0]) +
                                 (kNext[1] - kPrev[1]) * (kNext[1] - kPrev[1]) +
                                 (kNext[2] - kPrev[2]) * (kNext[2] - kPrev[2]));
            kPrev = kNext;
        }
    }
    return dLength;
}
} // namespace

// With linear keys each segment is a straight chord: (0,0,0) to (3,4,0) is 5, then 12 along z,
// giving 5 + 12 = 17 in total.
TEST(PathInterpolator, StraightPathLengthIsTheChord)
{
    NiPathCurve kCurve;
    kCurve.SetFlag(NiPathCurve::CONSTANT_SPEED_MASK, true);
    kCurve.SetPathData(
        PathData(AnimationKey::LINKEY, {NiPoint3(0, 0, 0), NiPoint3(3, 4, 0), NiPoint3(3, 4, 12)}));
    // The arc-length table has one entry per key, and entry 1 is the distance up to the second
    // key.
    ASSERT_EQ(kCurve.m_kArcLengths.size(), 3u);
    EXPECT_NEAR(kCurve.m_kArcLengths[1], 5.0f, 1e-5f);
    EXPECT_NEAR(kCurve.m_fTotalLength, 17.0f, 1e-5f);
    EXPECT_FALSE(kCurve.GetFlag(NiPathCurve::OUT_OF_DATE_MASK));
    // Straight segments have no curvature, so the maximum stays exactly zero.
    EXPECT_EQ(kCurve.m_fMaxCurvature, 0.0f);
}

// Equal percentage steps cover equal distances along a curved path.
TEST(PathInterpolator, ConstantSpeedStepsCoverEqualArcLengths)
{
    NiPathCurve kCurve;
    kCurve.SetFlag(NiPathCurve::CONSTANT_SPEED_MASK, true);
    kCurve.SetPathData(Bendy());
    // Segment 3 up to u = 1 is the whole four-segment curve.
    const double dTotal = ReferenceLength(kCurve, 3, 1.0);
    EXPECT_NEAR(kCurve.m_fTotalLength, dTotal, 1e-4 * dTotal);
    // For 5%, 10%, …, 95%, GetPercentLoc must return a segment and local u whose reference arc
    // length equals that share of the total, within 0.1% of the total.
    for (int k = 1; k < 20; k++)
    {
        const float fPercent = k / 20.0f;
        unsigned int i0 = 0, i1 = 0;
        float u = 0.0f;
        kCurve.GetPercentLoc(fPercent, i0, i1, u);
        EXPECT_EQ(i1, i0 + 1);
        EXPECT_NEAR(ReferenceLength(kCurve, i0, u), fPercent * dTotal, 1e-3 * dTotal) << k;
    }

    // The ends are the end keys exactly; percentages wrap into [0, 1].
    NiPointer<NiPathInterpolator> sp = new NiPathInterpolator(
        PathData(AnimationKey::LINKEY,
                 {NiPoint3(0, 0, 0), NiPoint3(4, 1, 0), NiPoint3(5, 5, 2), NiPoint3(-2, 3, 1)}),
        Percentages());
    // SetFlags replaces the curve's flags in one call, turning on constant speed here without the
    // follow flag.
    sp->SetFlags(NiPathCurve::CONSTANT_SPEED_MASK | NiPathCurve::OPEN_CURVE_MASK);
    auto Sample = [&](float fPercent)
    {
        unsigned int i0 = 0, i1 = 0;
        float u = 0.0f;
        sp->GetCurve().GetPercentLoc(fPercent, i0, i1, u);
        return sp->GetCurve().SegmentPosition(i0, i1, u);
    };
    EXPECT_EQ(Sample(0.0f), NiPoint3(0, 0, 0));
    EXPECT_EQ(Sample(1.0f), NiPoint3(-2, 3, 1));
    // Percentages outside [0, 1] wrap: 1.25 lands where 0.25 does and -0.25 where 0.75 does.
    EXPECT_EQ(Sample(1.25f), Sample(0.25f));
    EXPECT_EQ(Sample(-0.25f), Sample(0.75f));
    NiQuatTransform kValue;
    // Time 1 maps through the percentage data to 100%, so the translation is the last key exactly.
    ASSERT_TRUE(sp->Update(1.0f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, NiPoint3(-2, 3, 1));
    // Without the follow flag the rotation is left unset.
    EXPECT_FALSE(kValue.IsRotateValid()); // no follow: rotation untouched
}

// Every combination of frame options gives a proper rotation.
TEST(PathInterpolator, FollowFramesAreRotations)
{
    using C = NiPathCurve;
    // The "+ 0" turns an enum operand into int, so every element of the braced list has one type
    // for the range-for to deduce.
    for (int iFlags :
         {0, C::CURVE_FRAME_MASK + 0, C::CURVE_FRAME_MASK | C::OPEN_CURVE_MASK, C::FLIP_MASK + 0,
          C::CURVE_FRAME_MASK | C::FLIP_MASK | C::BANK_MASK, C::BANK_MASK + 0})
    {
        for (uint16_t usAxis : {0, 1, 2})
        {
            NiPathCurve kCurve;
            kCurve.SetPathData(Bendy());
            const uint16_t usFlags = uint16_t(iFlags);
            // Flags go straight into the field; 6 flag sets × 3 axes × 4 segments × 5 values of u,
            // segment ends included, must each give a proper rotation.
            kCurve.m_usFlags = usFlags;
            kCurve.m_usFollowAxis = usAxis;
            kCurve.m_fSmoothing = 0.1f;
            kCurve.m_fMaxBankAngle = 0.6f;
            for (unsigned int i = 0; i < 4; i++)
                for (float u : {0.0f, 0.05f, 0.3f, 0.95f, 1.0f})
                    ExpectRotation(kCurve.FollowMatrix(i, i + 1, u),
                                   ("flags " + std::to_string(usFlags) + " axis " +
                                    std::to_string(usAxis) + " u " + std::to_string(u))
                                       .c_str());
        }
    }

    // World up with a vertical tangent: the side comes from world Y.
    NiPathCurve kVertical;
    // A single vertical segment makes the tangent parallel to world Z, the case where world up
    // cannot give the side direction.
    kVertical.SetPathData(PathData(AnimationKey::LINKEY, {NiPoint3(0, 0, 0), NiPoint3(0, 0, 5)}));
    ExpectRotation(kVertical.FollowMatrix(0, 1, 0.5f), "vertical");
    // Column 0 of the follow matrix is the tangent, here exactly +Z.
    EXPECT_EQ(kVertical.FollowMatrix(0, 1, 0.5f).GetCol(0), NiPoint3(0, 0, 1));
}

// Banking reaches the full bank limit where the curvature is largest.
TEST(PathInterpolator, BankAndSmoothing)
{
    NiPathCurve kCurve;
    kCurve.SetPathData(Bendy());
    kCurve.m_usFlags = NiPathCurve::CURVE_FRAME_MASK;
    // A raw pointer is enough, since the curve keeps the data alive for the whole test.
    NiPosData* pkData = kCurve.m_spPathData;
    // The sample of the largest curvature, as the curvature search takes it.
    unsigned int uiBest = 0;
    float fBestU = 0.0f, fBest = -1.0f;
    // 21 samples per segment at u = s/20. The strict > keeps the first sample on ties, which is
    // what lets the curve's stored maximum match to a relative 1e-6.
    for (unsigned int i = 0; i < 4; i++)
        for (int s = 0; s <= 20; s++)
        {
            NiPoint3 kT, kN, kB;
            float k = 0.0f;
            PosKey::CoordinateFrame(s / 20.0f, pkData->GetKeys()->GetKeyAt(i, pkData->GetKeySize()),
                                    pkData->GetKeys()->GetKeyAt(i + 1, pkData->GetKeySize()),
                                    pkData->GetType(), kT, kN, kB, k);
            if (k > fBest)
            {
                fBest = k;
                uiBest = i;
                fBestU = s / 20.0f;
            }
        }
    ASSERT_GT(kCurve.m_fMaxCurvature, 0.0f);
    EXPECT_NEAR(fBest, kCurve.m_fMaxCurvature, 1e-6f * kCurve.m_fMaxCurvature);

    // Takes the frame without and with banking and clears the flag again, so each call leaves the
    // curve as it found it. The roll between the two frames is banked × flatᵀ, and its angle is
    // acos((trace − 1)/2); for 0.5 rad the trace is 1 + 2cos 0.5 ≈ 2.755. fmin keeps rounding
    // above 1 away from acos, which would return NaN.
    auto BankAngle = [&](unsigned int i, float u)
    {
        const NiMatrix3 kFlat = kCurve.FollowMatrix(i, i + 1, u);
        kCurve.SetFlag(NiPathCurve::BANK_MASK, true);
        const NiMatrix3 kBanked = kCurve.FollowMatrix(i, i + 1, u);
        kCurve.SetFlag(NiPathCurve::BANK_MASK, false);
        const NiMatrix3 kRoll = kBanked * kFlat.Transpose();
        const float fTrace = kRoll.GetEntry(0, 0) + kRoll.GetEntry(1, 1) + kRoll.GetEntry(2, 2);
        return std::acos(std::fmin(1.0f, (fTrace - 1.0f) * 0.5f));
    };
    kCurve.m_fMaxBankAngle = 0.5f;
    // At the sample of largest curvature the bank reaches the full limit of 0.5.
    EXPECT_NEAR(BankAngle(uiBest, fBestU), 0.5f, 1e-3f);
    // Where the curvature is lower, the bank stays below the limit.
    EXPECT_LT(BankAngle(0, 0.5f), 0.5f);

    // Smoothing 0.1 on a closed curve: at u = 0.05 of the first segment the
    // normal is 0.25 of the last segment's at 0.9 and 0.75 of the first's at
    // 0.1, made perpendicular to the tangent, which stays the one at 0.05.
    kCurve.m_fSmoothing = 0.1f;
    // Frames taken straight from one key pair, without smoothing, as the reference for the
    // smoothed frame.
    auto Frame = [&](unsigned int i, float u, NiPoint3& kT, NiPoint3& kN)
    {
        NiPoint3 kB;
        float k;
        PosKey::CoordinateFrame(u, pkData->GetKeys()->GetKeyAt(i, pkData->GetKeySize()),
                                pkData->GetKeys()->GetKeyAt(i + 1, pkData->GetKeySize()),
                                pkData->GetType(), kT, kN, kB, k);
    };
    NiPoint3 kT, kNFirst, kNLast, kIgnored;
    Frame(0, 0.05f, kT, kIgnored);
    Frame(0, 0.1f, kIgnored, kNFirst);
    Frame(3, 0.9f, kIgnored, kNLast);
    // The blend weights 0.25 and 0.75 are the ones stated above for smoothing 0.1 at u = 0.05.
    NiPoint3 kExpected = kNLast * 0.25f + kNFirst * 0.75f;
    // Removes the tangent component, then scales to unit length, so the expected normal is
    // perpendicular to the unsmoothed tangent.
    kExpected = kExpected - kT * kT.Dot(kExpected);
    kExpected.Unitize();
    const NiMatrix3 kM = kCurve.FollowMatrix(0, 1, 0.05f);
    const NiPoint3 kCol0 = kM.GetCol(0), kCol1 = kM.GetCol(1);
    for (int c = 0; c < 3; c++)
    {
        EXPECT_NEAR(kCol0[c], kT[c], 1e-6f);
        // Column 0 is the unsmoothed tangent and column 1 the negated smoothed normal.
        EXPECT_NEAR(kCol1[c], -kExpected[c], 1e-5f);
    }
}

TEST(PathInterpolator, MissingDataAndSingleKey)
{
    // Prefilled values show which fields Update leaves alone: translation (7, 7, 7) and scale 2.
    NiQuatTransform kValue(NiPoint3(7, 7, 7), NiQuaternion::IDENTITY, 2.0f);
    NiPointer<NiPathInterpolator> sp = new NiPathInterpolator(nullptr, Percentages());
    // Without path data Update fails and the translation keeps its 7s.
    EXPECT_FALSE(sp->Update(0.5f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, NiPoint3(7, 7, 7));

    // One key: the object stands at it, facing nowhere in particular.
    sp->SetPathData(PathData(AnimationKey::LINKEY, {NiPoint3(1, 2, 3)}));
    // Follow turns on rotation output, so the single-key case must also produce a rotation.
    sp->SetFlags(NiPathCurve::FOLLOW_MASK | NiPathCurve::CONSTANT_SPEED_MASK);
    ASSERT_TRUE(sp->Update(0.5f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, NiPoint3(1, 2, 3));
    EXPECT_EQ(kValue.m_kRotate, NiQuaternion::IDENTITY);
    EXPECT_EQ(kValue.m_fScale, 2.0f); // the scale is never touched

    // A path that stands still has no speed to follow: finite all the same.
    sp->SetPathData(PathData(AnimationKey::STEPKEY, {NiPoint3(1, 1, 1), NiPoint3(1, 1, 1)}));
    ASSERT_TRUE(sp->Update(0.25f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, NiPoint3(1, 1, 1));
    // Only w is checked, as evidence that the zero-length case did not produce NaN.
    EXPECT_TRUE(std::isfinite(kValue.m_kRotate.m_fW));
}

TEST(PathInterpolator, RecordCloneAndSequence)
{
    NiPointer<NiPathInterpolator> sp = new NiPathInterpolator(Bendy(), Percentages());
    NiPathCurve& kCurve = sp->GetCurve();
    kCurve.m_usFlags = NiPathCurve::CONSTANT_SPEED_MASK | NiPathCurve::FOLLOW_MASK |
                       NiPathCurve::BANK_MASK | NiPathCurve::CURVE_FRAME_MASK;
    // The flags are written to the field directly, then the arc lengths are set up explicitly for
    // constant speed.
    kCurve.SetUpArcLengths();
    kCurve.m_iBankDir = -1;
    kCurve.m_fMaxBankAngle = 0.3f;
    kCurve.m_fSmoothing = 0.2f;
    kCurve.m_usFollowAxis = 2;
    // After a save and load the record must compare equal and give the same maximum curvature
    // exactly.
    NiObjectPtr spLoaded = RoundTrip(sp);
    auto* pkLoaded = NiDynamicCast(NiPathInterpolator, spLoaded);
    ASSERT_TRUE(pkLoaded);
    EXPECT_TRUE(sp->IsEqual(pkLoaded));
    EXPECT_EQ(pkLoaded->GetCurve().m_fMaxCurvature, kCurve.m_fMaxCurvature);

    // A clone shares the data and banks as its source does.
    NiPointer<NiPathInterpolator> spClone = static_cast<NiPathInterpolator*>(sp->Clone());
    EXPECT_EQ(spClone->GetPathData(), sp->GetPathData());
    EXPECT_EQ(spClone->GetCurve().m_fMaxCurvature, kCurve.m_fMaxCurvature);
    NiQuatTransform kA, kB;
    ASSERT_TRUE(sp->Update(0.4f, nullptr, kA));
    ASSERT_TRUE(spClone->Update(0.4f, nullptr, kB));
    // Same data and settings at the same time must give identical transforms, rotation and bank
    // included.
    EXPECT_EQ(kA, kB);

    float fBegin = 0.0f, fEnd = 0.0f;
    sp->GetActiveTimeRange(fBegin, fEnd);
    EXPECT_EQ(fEnd, 1.0f);
    // The window 0.5 to 1 gets new percentage data holding one key, the original key at 1 now at
    // time 0.5.
    NiInterpolatorPtr spSequence = sp->GetSequenceInterpolator(0.5f, 1.0f);
    auto* pkSequence = NiDynamicCast(NiPathInterpolator, spSequence);
    ASSERT_TRUE(pkSequence);
    EXPECT_NE(pkSequence->GetPercentData(), sp->GetPercentData());
    ASSERT_EQ(pkSequence->GetPercentData()->GetNumKeys(), 1u); // the key at 1, now at 0.5
    EXPECT_EQ(pkSequence->GetPercentData()->GetKeys()->m_fTime, 0.5f);
    // Channel 0 holds the path positions, channel 1 the percentages, and channel 2 has no keys.
    EXPECT_EQ(sp->GetChannelKeyContent(0), AnimationKey::POSKEY);
    EXPECT_EQ(sp->GetChannelKeyContent(1), AnimationKey::FLOATKEY);
    EXPECT_EQ(sp->GetChannelKeyCount(2), 0u);
}

namespace
{
// A parent turned, scaled and moved; the animated child below it; a target
// elsewhere. Updating the roots makes the world transforms.
struct LookAtScene
{
    // The parent and target are roots; only the child is attached, under the parent.
    NiNodePtr spParent = new NiNode;
    NiNodePtr spChild = new NiNode;
    NiNodePtr spTarget = new NiNode;

    // The target sits at the child's world position plus the offset.
    explicit LookAtScene(const NiPoint3& kOffset)
    {
        // Turns 0.7 rad about (0.48, 0.6, 0.64), a unit axis: 0.2304 + 0.36 + 0.4096 = 1.
        NiMatrix3 kTurn;
        kTurn.MakeRotation(0.7f, NiPoint3(0.48f, 0.6f, 0.64f));
        spParent->SetRotate(kTurn);
        spParent->SetScale(2.0f);
        spParent->SetTranslate(NiPoint3(1, -2, 0.5f));
        spChild->SetTranslate(NiPoint3(0.5f, 0.25f, -1.0f));
        spParent->AttachChild(spChild);
        // The parent must be updated first so that the child's world translation exists when the
        // target is placed.
        spParent->Update(0.0f);
        // The target is a root, so after its Update its world position equals this local one.
        spTarget->SetTranslate(spChild->GetWorldTranslate() + kOffset);
        spTarget->SetName("Target");
        spTarget->Update(0.0f);
    }
    // The child's world rotation when its local rotation is the value's.
    NiMatrix3 World(const NiQuatTransform& kValue) const
    {
        // Scale is left out: the world rotation is the parent's world rotation times the local
        // one, so the parent's scale of 2 cannot spoil the rotation check.
        NiMatrix3 kLocal;
        kValue.m_kRotate.ToRotation(kLocal);
        return spParent->GetWorldRotate() * kLocal;
    }
};
} // namespace

// For each offset, each axis value 0 to 3 and both flip settings, the chosen world axis must point
// along the offset direction.
TEST(LookAtInterpolator, AxisPointsAtTheTarget)
{
    // Straight up and straight down choose another up reference.
    for (const NiPoint3& kOffset : {NiPoint3(8, 6, -3), NiPoint3(0, 0, 30), NiPoint3(0, 0, -30)})
    {
        LookAtScene kScene(kOffset);
        NiPoint3 kDir = kOffset;
        kDir.Unitize();
        for (unsigned int uiAxis : {0u, 1u, 2u, 3u})
        {
            for (bool bFlip : {false, true})
            {
                NiPointer<NiLookAtInterpolator> sp =
                    new NiLookAtInterpolator(kScene.spTarget, NiLookAtInterpolator::X, bFlip);
                sp->SetAxis(uiAxis);
                NiQuatTransform kValue;
                ASSERT_TRUE(sp->Update(0.0f, kScene.spChild, kValue));
                const NiMatrix3 kWorld = kScene.World(kValue);
                ExpectRotation(kWorld, "look-at");
                // Axis value 3 is checked against column 2, the same column as axis 2.
                const NiPoint3 kAxis = kWorld.GetCol(uiAxis == 3 ? 2 : int(uiAxis));
                // Without flip the axis points away from the target (−dir); with flip it points
                // toward it.
                const float fSign = bFlip ? 1.0f : -1.0f;
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(kAxis[c], fSign * kDir[c], 1e-4f)
                        << "axis " << uiAxis << " flip " << bFlip << " z " << kOffset.z;
                // With no translation child the translation is left unset.
                EXPECT_FALSE(kValue.IsTranslateValid()); // no position child
            }
        }
    }

    // At the target itself: the identity, and no roll.
    LookAtScene kScene(NiPoint3(0, 0, 0));
    NiPointer<NiLookAtInterpolator> sp =
        new NiLookAtInterpolator(kScene.spTarget, NiLookAtInterpolator::Z, true);
    sp->SetRollInterpolator(new NiFloatInterpolator(0.5f));
    NiQuatTransform kValue;
    ASSERT_TRUE(sp->Update(0.0f, kScene.spChild, kValue));
    NiMatrix3 kLocal;
    kValue.m_kRotate.ToRotation(kLocal);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kLocal.GetEntry(r, c), r == c ? 1.0f : 0.0f, 1e-6f);
}

TEST(LookAtInterpolator, ChildrenGivePositionRollAndScale)
{
    // The animated node has no parent, so its local rotation is also its world rotation.
    NiNodePtr spAnimated = new NiNode;
    NiNodePtr spTarget = new NiNode;
    spTarget->SetTranslate(NiPoint3(0, 10, 0));
    spTarget->Update(0.0f);
    NiPointer<NiLookAtInterpolator> sp =
        new NiLookAtInterpolator(spTarget, NiLookAtInterpolator::Z, true);
    NiPointer<NiPoint3Interpolator> spPosition = new NiPoint3Interpolator(NiPoint3(0, 0, 0));
    sp->SetTranslateInterpolator(spPosition);
    // Constant children: position stays at the origin and scale comes out as 3.
    sp->SetScaleInterpolator(new NiFloatInterpolator(3.0f));
    NiQuatTransform kPlain;
    ASSERT_TRUE(sp->Update(0.0f, spAnimated, kPlain));
    EXPECT_EQ(kPlain.m_kTranslate, NiPoint3(0, 0, 0));
    EXPECT_EQ(kPlain.m_fScale, 3.0f);

    // The roll turns about the object's own Z after aiming.
    sp->SetRollInterpolator(new NiFloatInterpolator(0.4f));
    NiQuatTransform kRolled;
    ASSERT_TRUE(sp->Update(1.0f, spAnimated, kRolled));
    NiMatrix3 kA, kB, kRoll;
    kPlain.m_kRotate.ToRotation(kA);
    kRolled.m_kRotate.ToRotation(kB);
    // The roll goes on the right of the aimed rotation, so it turns about the object's own Z. With
    // this MakeZRotation the expected factor uses −0.4.
    kRoll.MakeZRotation(-0.4f);
    const NiMatrix3 kExpected = kA * kRoll;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kB.GetEntry(r, c), kExpected.GetEntry(r, c), 1e-5f);

    // A child that gives nothing fails the update and marks the value.
    spPosition->SetValue(NiInterpolator::INVALID_POINT3);
    NiQuatTransform kFailed;
    EXPECT_FALSE(sp->Update(2.0f, spAnimated, kFailed));
    // After the failed update the stored transform value has neither translation nor scale marked
    // valid.
    EXPECT_FALSE(sp->GetTransformValue().IsTranslateValid());
    EXPECT_FALSE(sp->GetTransformValue().IsScaleValid());
}

// The looked-at object is a registered link; sequences carry its name.
TEST(LookAtInterpolator, LinksNamesAndClones)
{
    NiNodePtr spRoot = new NiNode;
    NiNodePtr spTarget = new NiNode;
    spTarget->SetName("Eye");
    spRoot->AttachChild(spTarget);
    NiPointer<NiLookAtInterpolator> sp =
        new NiLookAtInterpolator(spTarget, NiLookAtInterpolator::Y, false);
    // Constructing the interpolator registers exactly one link to the target.
    EXPECT_EQ(NiObjectLink::GetCount(spTarget), 1u);

    // The sequence copy keeps only the target's name, with no pointer, until it is resolved.
    NiInterpolatorPtr spSequence = sp->GetSequenceInterpolator(0.0f, 1.0f);
    auto* pkSequence = NiDynamicCast(NiLookAtInterpolator, spSequence);
    ASSERT_TRUE(pkSequence);
    EXPECT_EQ(pkSequence->GetLookAt(), nullptr);
    EXPECT_STREQ(pkSequence->GetLookAtName(), "Eye");
    // A copy of the copy still knows the name.
    NiPointer<NiLookAtInterpolator> spCopy =
        static_cast<NiLookAtInterpolator*>(pkSequence->Clone());
    EXPECT_STREQ(spCopy->GetLookAtName(), "Eye");
    // The palette built from the root finds "Eye" by name. Once resolved, the pointer is set and
    // the stored name is cleared.
    NiDefaultAVObjectPalette kPalette(spRoot);
    EXPECT_TRUE(spCopy->ResolveDependencies(&kPalette));
    EXPECT_EQ(spCopy->GetLookAt(), spTarget.data());
    EXPECT_FALSE(spCopy->GetLookAtName().Exists());

    // An unnamed object cannot be stored by name: the pointer stays.
    NiNodePtr spNameless = new NiNode;
    NiPointer<NiLookAtInterpolator> spUnnamed =
        new NiLookAtInterpolator(spNameless, NiLookAtInterpolator::X, false);
    // A node without a name cannot be stored by name, so the call fails and the pointer is kept.
    EXPECT_FALSE(spUnnamed->StoreDependencyNames());
    EXPECT_EQ(spUnnamed->GetLookAt(), spNameless.data());

    // Cloning a scene with the object points the clone at the clone.
    NiNodePtr spHolder = new NiNode;
    spRoot->AttachChild(spHolder);
    NiPointer<NiTransformController> spCtlr = new NiTransformController;
    spCtlr->SetInterpolator(sp);
    spCtlr->SetTarget(spHolder);
    // The root's children are the target at 0 and the holder at 1. The cloned controller on the
    // cloned holder must look at the cloned target, not the original.
    NiNodePtr spRootClone = static_cast<NiNode*>(spRoot->Clone());
    auto* pkCtlrClone = NiDynamicCast(
        NiTransformController, static_cast<NiNode*>(spRootClone->GetAt(1))->GetControllers());
    ASSERT_TRUE(pkCtlrClone);
    auto* pkInterpClone = NiDynamicCast(NiLookAtInterpolator, pkCtlrClone->GetInterpolator());
    ASSERT_TRUE(pkInterpClone);
    EXPECT_EQ(pkInterpClone->GetLookAt(), spRootClone->GetAt(0));

    // Saved and loaded with its object.
    std::vector<NiObjectPtr> kLoaded = RoundTrip({sp.data(), spTarget.data()});
    ASSERT_EQ(kLoaded.size(), 2u);
    auto* pkLoaded = NiDynamicCast(NiLookAtInterpolator, kLoaded[0]);
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(pkLoaded->GetLookAt(), kLoaded[1].data());
    EXPECT_TRUE(sp->IsEqual(pkLoaded));

    // When the object goes, the interpolator forgets it and gives nothing.
    spRoot->DetachChild(spTarget);
    spTarget = nullptr;
    EXPECT_EQ(sp->GetLookAt(), nullptr);
    NiQuatTransform kValue;
    EXPECT_FALSE(sp->Update(0.0f, spHolder, kValue));
}
