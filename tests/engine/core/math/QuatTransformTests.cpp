/*
 * Tests NiQuatTransform's per-part validity, composition and inversion, then two VectorUtil
 * helpers. Translation, rotation and scale are each marked valid or invalid separately, and the
 * tests trace how that marking passes through HierApply and operator+.
 */
#include "engine/core/math/NiQuatTransform.h"
#include "engine/core/math/VectorUtil.h"

#include <gtest/gtest.h>

#include <cmath>

// QuatTransformIsInvalid is true only while all three parts are invalid; setting just the scale
// clears it.
TEST(QuatTransform, StartsInvalidPartByPart)
{
    NiQuatTransform k;
    EXPECT_TRUE(QuatTransformIsInvalid(k));
    EXPECT_EQ(k.m_kTranslate.y, -3.4028235e38f);
    k.SetScale(2.0f);
    EXPECT_FALSE(QuatTransformIsInvalid(k));
    EXPECT_FALSE(k.IsTranslateValid());
    EXPECT_FALSE(k.IsRotateValid());
}

TEST(QuatTransform, HierApplyScalesTheChildTranslationByBothScales)
{
    NiQuatTransform kParent(NiPoint3(1, 0, 0), NiQuaternion::IDENTITY, 2.0f);
    NiQuatTransform kChild(NiPoint3(1, 0, 0), NiQuaternion::IDENTITY, 3.0f);
    NiQuatTransform k = kParent.HierApply(kChild);
    EXPECT_EQ(k.m_fScale, 6.0f);
    // 1 + 2 × 3 × 1 = 7: the parent translation plus the child translation scaled by both scales.
    EXPECT_EQ(k.m_kTranslate, NiPoint3(7, 0, 0));

    // An invalid rotation stays invalid and counts as the identity.
    kParent.m_kRotate = NiQuaternion(0.5f, NiPoint3(0, 0, 1));
    kChild.InvalidateRotate();
    k = kParent.HierApply(kChild);
    EXPECT_FALSE(k.IsRotateValid());
    EXPECT_EQ(k.m_kTranslate, NiPoint3(7, 0, 0));
}

TEST(QuatTransform, InversesUndoTheTransform)
{
    // With unit scale (HierApply scales the child translation by both
    // scales, so only then is it a true composition).
    NiQuatTransform k(NiPoint3(1, 2, 3), NiQuaternion(0.7f, NiPoint3(0, 0, 1)), 1.0f);
    NiQuatTransform kInv;
    k.HierInvert(kInv);
    NiQuatTransform kId = k.HierApply(kInv);
    EXPECT_NEAR(kId.m_kTranslate.Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(kId.m_kRotate.m_fW), 1.0f, 1e-6f);

    k.m_fScale = 2.0f;
    k.HierInvert(kInv);
    EXPECT_EQ(kInv.m_fScale, 0.5f);
    k.Invert(kInv);
    EXPECT_EQ(kInv.m_kTranslate, NiPoint3(-1, -2, -3));
    EXPECT_EQ(kInv.m_fScale, 0.5f);
    NiQuatTransform kSum = k + kInv;
    EXPECT_EQ(kSum.m_kTranslate, NiPoint3(0, 0, 0));
    EXPECT_EQ(kSum.m_fScale, 1.0f);
    kInv.InvalidateScale();
    EXPECT_FALSE((k + kInv).IsScaleValid());
}

TEST(VectorUtil, PointSumAndCompactDecoding)
{
    NiPoint3 k;
    Point3Add(NiPoint3(1, 2, 3), NiPoint3(4, 5, 6), k);
    EXPECT_EQ(k, NiPoint3(5, 7, 9));
    const int16_t as[] = {32767, -32767, 0};
    float af[4] = {9, 9, 9, 9};
    // Values are scaled by s / 32767 with offset 1 and half-range 2: 32767 gives 3, −32767 gives
    // −1 and 0 gives 1. Only three entries are written.
    DecodeCompactValues(as, 3, 1.0f, 2.0f, af, 4);
    EXPECT_NEAR(af[0], 3.0f, 1e-6f);
    EXPECT_NEAR(af[1], -1.0f, 1e-6f);
    EXPECT_EQ(af[2], 1.0f);
    EXPECT_EQ(af[3], 9.0f); // never read past the source
}
