/*
 * Tests the per-content, per-type key function records (sizes, interpolation, derived-data
 * filling, insertion, curvature, copying and equality) on small hand-built key arrays, then loads
 * hand-made key-data bodies through NiStream to check rejected and legacy blocks. Each test builds
 * keys with the shared MakeKeys or FloatKeys helpers and releases them with the delete record of
 * the same content and type. The cached-index search is exercised both segment by segment and over
 * sequences of times. LoadData wraps every stream test: build a one-object file, read it, and hand
 * back the object and the last error.
 */
#include "engine/anim/NiAnimationKey.h"
#include "engine/anim/NiKeyData.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace animtest;
using AK = AnimationKey;

namespace
{
// Releases an array through the delete record looked up for the same content and type that created
// it.
void FreeKeys(KeyContent c, KeyType t, AnimationKey* pk)
{
    AK::GetDeleteFunction(c, t)(pk);
}

// Evaluates one float segment directly: u is the position between k0 and k1, and the record writes
// its result through the out pointer.
float Interp(KeyType t, float u, AnimationKey* k0, AnimationKey* k1)
{
    float f = 0.0f;
    AK::GetInterpFunction(AK::FLOATKEY, t)(u, k0, k1, &f);
    return f;
}
} // namespace

TEST(AnimationKeys, KeySizesAndEmptyEntries)
{
    EXPECT_EQ(AK::GetKeySize(AK::FLOATKEY, AK::LINKEY), sizeof(LinearFloatKey));
    EXPECT_EQ(AK::GetKeySize(AK::ROTKEY, AK::EULERKEY), sizeof(EulerRotKey));
    // No records for Bezier/TCB colours, non-step booleans, float Euler keys or content 4.
    for (auto [c, t] : {std::pair{AK::COLORKEY, AK::BEZKEY},
                        {AK::COLORKEY, AK::TCBKEY},
                        {AK::BOOLKEY, AK::LINKEY},
                        {AK::FLOATKEY, AK::EULERKEY},
                        {KeyContent(4), AK::LINKEY},
                        {AK::FLOATKEY, KeyType(6)}})
    {
        // An absent record reports size 0 and a null interpolator, so callers must test before
        // calling through it.
        EXPECT_EQ(AK::GetKeySize(c, t), 0u);
        EXPECT_EQ(AK::GetInterpFunction(c, t), nullptr);
    }
    EXPECT_STREQ(AK::GetKeyTypeName(AK::BEZKEY), "BEZKEY");
    // Only some types have names here; STEPKEY falls through to the generic name.
    EXPECT_STREQ(AK::GetKeyTypeName(AK::STEPKEY), "Unknown");
}

TEST(AnimationKeys, SegmentFormulas)
{
    // Pairs are (time, value): 2 at time 0, 6 at time 1.
    AnimationKey* pkLin = FloatKeys(AK::LINKEY, {{0, 2}, {1, 6}});
    // Linear at u = 0.25: 2 + 0.25 * (6 - 2) = 3.
    EXPECT_FLOAT_EQ(Interp(AK::LINKEY, 0.25f, pkLin, pkLin->GetKeyAt(1, sizeof(LinearFloatKey))),
                    3.0f);
    FreeKeys(AK::FLOATKEY, AK::LINKEY, pkLin);

    // Hermite at one half: (P0 + P1) / 2 + (T0 - T1) / 8.
    AnimationKey* pkBez = MakeKeys<BezierFloatKey>(AK::FLOATKEY, AK::BEZKEY, 2,
                                                   [](BezierFloatKey& k, unsigned int i)
                                                   {
                                                       k.m_fTime = float(i);
                                                       k.m_fValue = i ? 5.0f : 1.0f;
                                                       k.m_fOutTan = i ? 0.0f : 3.0f;
                                                       k.m_fInTan = i ? -1.0f : 0.0f;
                                                   });
    // P0 = 1, P1 = 5, T0 = key 0's out tangent 3, T1 = key 1's in tangent -1: 3 + 4 / 8 = 3.5.
    EXPECT_FLOAT_EQ(Interp(AK::BEZKEY, 0.5f, pkBez, pkBez->GetKeyAt(1, sizeof(BezierFloatKey))),
                    3.0f + (3.0f - -1.0f) / 8.0f);
    FreeKeys(AK::FLOATKEY, AK::BEZKEY, pkBez);

    // Steps hold until the next key is reached.
    AnimationKey* pkStep = FloatKeys(AK::STEPKEY, {{0, 1}, {1, 2}});
    AnimationKey* pkStep1 = pkStep->GetKeyAt(1, sizeof(StepFloatKey));
    // At u = 0.99 the value is still key 0's; only u = 1 switches to key 1's.
    EXPECT_EQ(Interp(AK::STEPKEY, 0.99f, pkStep, pkStep1), 1.0f);
    EXPECT_EQ(Interp(AK::STEPKEY, 1.0f, pkStep, pkStep1), 2.0f);
    FreeKeys(AK::FLOATKEY, AK::STEPKEY, pkStep);
}

TEST(AnimationKeys, TCBWithZeroParametersIsCatmullRom)
{
    const float afValues[] = {0.0f, 1.0f, 4.0f, 9.0f};
    AnimationKey* pk = MakeKeys<TCBFloatKey>(AK::FLOATKEY, AK::TCBKEY, 4,
                                             [&](TCBFloatKey& k, unsigned int i)
                                             {
                                                 k.m_fTime = float(i);
                                                 k.m_fValue = afValues[i];
                                             });
    // With tension, continuity and bias left zero, the fill pass must produce equal incoming and
    // outgoing tangents.
    AK::GetFillDerivedFunction(AK::FLOATKEY, AK::TCBKEY)(pk, 4, sizeof(TCBFloatKey));
    // Only interior keys have two neighbours, so the end keys are not checked.
    for (unsigned int i = 1; i < 3; i++)
    {
        auto* k = static_cast<TCBFloatKey*>(pk->GetKeyAt(i, sizeof(TCBFloatKey)));
        // Key 1: 0.5 * (4 - 0) = 2; key 2: 0.5 * (9 - 1) = 4.
        float fCatmullRom = 0.5f * (afValues[i + 1] - afValues[i - 1]);
        EXPECT_FLOAT_EQ(k->m_fDS, fCatmullRom);
        EXPECT_FLOAT_EQ(k->m_fDD, fCatmullRom);
    }
    FreeKeys(AK::FLOATKEY, AK::TCBKEY, pk);
}

TEST(AnimationKeys, RotationsSlerpEulerAndHemisphere)
{
    const float fHalfSqrt = std::sqrt(0.5f);
    AnimationKey* pk = MakeKeys<LinearRotKey>(
        AK::ROTKEY, AK::LINKEY, 2,
        [&](LinearRotKey& k, unsigned int i)
        {
            k.m_fTime = float(i);
            k.m_quat = i ? NiQuaternion(fHalfSqrt, 0, 0, fHalfSqrt) : NiQuaternion(1, 0, 0, 0);
        });
    unsigned int uiLast = 0;
    // Halfway from identity to a 90-degree turn about z is 45 degrees, a quaternion of half angle
    // 22.5 degrees.
    NiQuaternion q = RotKey::GenInterp(0.5f, pk, AK::LINKEY, 2, uiLast, sizeof(LinearRotKey));
    const float fAngle = 22.5f * 3.14159265f / 180.0f;
    EXPECT_NEAR(q.m_fW, std::cos(fAngle), 1e-3f);
    EXPECT_NEAR(q.m_fZ, std::sin(fAngle), 1e-3f);
    // Neither key has an x part, so the blend keeps x exactly zero.
    EXPECT_EQ(q.m_fX, 0.0f);
    FreeKeys(AK::ROTKEY, AK::LINKEY, pk);

    // Loading rewrites each quaternion into its predecessor's hemisphere.
    pk = MakeKeys<StepRotKey>(AK::ROTKEY, AK::STEPKEY, 3,
                              [](StepRotKey& k, unsigned int i)
                              {
                                  k.m_fTime = float(i);
                                  // Key 1 is the negated identity, the same rotation on the
                                  // opposite hemisphere; the fill pass must flip it to w = 1.
                                  k.m_quat =
                                      i == 1 ? NiQuaternion(-1, 0, 0, 0) : NiQuaternion(1, 0, 0, 0);
                              });
    AK::GetFillDerivedFunction(AK::ROTKEY, AK::STEPKEY)(pk, 3, sizeof(StepRotKey));
    for (unsigned int i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<RotKey*>(pk->GetKeyAt(i, sizeof(StepRotKey)))->m_quat.m_fW, 1.0f);
    FreeKeys(AK::ROTKEY, AK::STEPKEY, pk);

    // Euler keys: q = qz * qy * qx of the three axis angles.
    AnimationKey* pkEuler = AK::GetCreateFunction(AK::ROTKEY, AK::EULERKEY)(1);
    // At time 0.5 the x axis gives 0.3 (linear 0 to 0.6), y gives -0.5 (linear 0 to -1) and z
    // keeps its single step value 1.4.
    static_cast<EulerRotKey*>(pkEuler)->SetAxes(
        FloatKeys(AK::LINKEY, {{0, 0}, {1, 0.6f}}), 2, AK::LINKEY,
        FloatKeys(AK::LINKEY, {{0, 0}, {1, -1.0f}}), 2, AK::LINKEY,
        FloatKeys(AK::STEPKEY, {{0, 1.4f}}), 1, AK::STEPKEY);
    uiLast = 0;
    // The count is 1: a single Euler key carries all three axis arrays.
    q = RotKey::GenInterp(0.5f, pkEuler, AK::EULERKEY, 1, uiLast, sizeof(EulerRotKey));
    NiQuaternion qx(0.3f, NiPoint3(1, 0, 0)), qy(-0.5f, NiPoint3(0, 1, 0)),
        qz(1.4f, NiPoint3(0, 0, 1));
    NiQuaternion kExpected = qz * qy * qx;
    EXPECT_NEAR(q.m_fW, kExpected.m_fW, 1e-5f);
    EXPECT_NEAR(q.m_fX, kExpected.m_fX, 1e-5f);
    EXPECT_NEAR(q.m_fY, kExpected.m_fY, 1e-5f);
    EXPECT_NEAR(q.m_fZ, kExpected.m_fZ, 1e-5f);
    FreeKeys(AK::ROTKEY, AK::EULERKEY, pkEuler);
}

TEST(AnimationKeys, SearchEdgesAreSound)
{
    // Times 0, 1, 1, 2 put a zero-length segment between keys 1 and 2.
    AnimationKey* pk = FloatKeys(AK::LINKEY, {{0, 0}, {1, 10}, {1, 20}, {2, 30}});
    const unsigned char s = sizeof(LinearFloatKey);
    struct Case
    {
        float t;
        unsigned int uiStart;
        float fExpected;
        unsigned int uiEnd;
    } akCases[] = {
        {0.5f, 0, 5.0f, 0},    // plain segment
        {5.0f, 0, 30.0f, 3},   // past the last key: last value, no key 4 read
        {-1.0f, 2, -10.0f, 0}, // before the first key: extrapolated first segment
        {1.0f, 1, 20.0f, 1},   // zero-length segment (1, 2): key 2's value, not 0/0
        {1.5f, 9, 25.0f, 2},   // a stale cached index restarts at 0
    };
    for (const Case& c : akCases)
    {
        unsigned int uiLast = c.uiStart;
        // uiLast is read as the starting segment and rewritten to the segment used; before time 0
        // the first segment's slope of 10 gives -10 at -1.
        EXPECT_FLOAT_EQ(FloatKey::GenInterp(c.t, pk, AK::LINKEY, 4, uiLast, s), c.fExpected) << c.t;
        EXPECT_EQ(uiLast, c.uiEnd) << c.t;
    }
    // The ranged form and an empty array.
    EXPECT_EQ(FloatKey::GenInterpDefault(-1.0f, pk, AK::LINKEY, 4, s), 0.0f);
    // The ranged form clamps instead of extrapolating: -1 above gave the first value 0, and 9
    // gives the last value 30.
    EXPECT_EQ(FloatKey::GenInterpDefault(9.0f, pk, AK::LINKEY, 4, s), 30.0f);
    unsigned int uiLast = 0;
    // With no keys each type returns its own default: 0, the identity rotation, or opaque black.
    EXPECT_EQ(FloatKey::GenInterp(1.0f, nullptr, AK::LINKEY, 0, uiLast, s), 0.0f);
    EXPECT_EQ(RotKey::GenInterpDefault(1.0f, nullptr, AK::LINKEY, 0, s), NiQuaternion::IDENTITY);
    EXPECT_EQ(ColorKey::GenInterpDefault(1.0f, nullptr, AK::LINKEY, 0, 20), NiColorA(0, 0, 0, 1));
    FreeKeys(AK::FLOATKEY, AK::LINKEY, pk);
}

TEST(AnimationKeys, CachedAndFreshSearchAgree)
{
    // Bezier positions with tangents; forward, backward and repeated times.
    const unsigned int n = 6;
    // Times are 0, 0.5, 1, 1.5, 2.25, 2.75; the last two are shifted by 0.25, so segments are
    // uneven.
    AnimationKey* pk = MakeKeys<BezierPosKey>(AK::POSKEY, AK::BEZKEY, n,
                                              [](BezierPosKey& k, unsigned int i)
                                              {
                                                  k.m_fTime = 0.5f * i + (i > 3 ? 0.25f : 0.0f);
                                                  k.m_kPos = NiPoint3(float(i), float(i * i), 1);
                                                  k.m_kInTan = NiPoint3(1, float(i), 0);
                                                  k.m_kOutTan = NiPoint3(0.5f, -float(i), 2);
                                              });
    AK::GetFillDerivedFunction(AK::POSKEY, AK::BEZKEY)(pk, n, sizeof(BezierPosKey));
    // uiCached carries over between times while uiFresh restarts at 0, so any stale-cache error
    // shows as a mismatch.
    unsigned int uiCached = 0;
    // The list repeats 0.5, runs past the last key at 3.0 and jumps back to 0.2 and 1.0.
    for (float t : {0.0f, 0.1f, 0.5f, 0.5f, 1.3f, 2.7f, 0.2f, 2.0f, 3.0f, 1.0f})
    {
        unsigned int uiFresh = 0;
        NiPoint3 a = PosKey::GenInterp(t, pk, AK::BEZKEY, n, uiCached, sizeof(BezierPosKey));
        NiPoint3 b = PosKey::GenInterp(t, pk, AK::BEZKEY, n, uiFresh, sizeof(BezierPosKey));
        EXPECT_NEAR(a.x, b.x, 1e-5f) << t;
        EXPECT_NEAR(a.y, b.y, 1e-5f) << t;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << t;
    }
    FreeKeys(AK::POSKEY, AK::BEZKEY, pk);
}

TEST(AnimationKeys, BezierInsertKeepsTheCurve)
{
    unsigned int n = 3;
    // Keys at times 0, 2, 4 with values 1, 4, 1; in tangents 1.5, 0.5, -0.5 and out tangents 2, 1,
    // 0.
    AnimationKey* pk = MakeKeys<BezierFloatKey>(AK::FLOATKEY, AK::BEZKEY, n,
                                                [](BezierFloatKey& k, unsigned int i)
                                                {
                                                    k.m_fTime = 2.0f * i;
                                                    k.m_fValue = i == 1 ? 4.0f : 1.0f;
                                                    k.m_fInTan = 1.5f - i;
                                                    k.m_fOutTan = 2.0f - i;
                                                });
    std::vector<float> kBefore;
    // 81 samples at 0.05 spacing cover the full range 0 to 4.
    for (int s = 0; s <= 80; s++)
        kBefore.push_back(FloatKey::GenInterpDefault(s * 0.05f, pk, AK::BEZKEY, n, 16));
    auto pfnInsert = AK::GetInsertFunction(AK::FLOATKEY, AK::BEZKEY);
    // The insert record takes the count by reference and bumps it on success.
    ASSERT_TRUE(pfnInsert(0.7f, pk, n));
    ASSERT_TRUE(pfnInsert(3.1f, pk, n));
    // Time 2 already holds key 1, so nothing is added and n stays unchanged.
    EXPECT_FALSE(pfnInsert(2.0f, pk, n)); // a key already stands there
    // Three keys plus the two successful inserts.
    ASSERT_EQ(n, 5u);
    for (int s = 0; s <= 80; s++)
        EXPECT_NEAR(FloatKey::GenInterpDefault(s * 0.05f, pk, AK::BEZKEY, n, 16), kBefore[s], 1e-4f)
            << s;
    // Past the last key: tangents 0, neighbours untouched.
    ASSERT_TRUE(pfnInsert(9.0f, pk, n));
    // Key 5 is the one inserted at 9, past the old last key at 4; it repeats the last value 1 with
    // flat tangents.
    auto* pkLast = static_cast<BezierFloatKey*>(pk->GetKeyAt(5, 16));
    EXPECT_EQ(pkLast->m_fValue, 1.0f);
    EXPECT_EQ(pkLast->m_fInTan, 0.0f);
    EXPECT_EQ(static_cast<BezierFloatKey*>(pk->GetKeyAt(4, 16))->m_fOutTan, 0.0f);
    FreeKeys(AK::FLOATKEY, AK::BEZKEY, pk);
}

TEST(AnimationKeys, PositionDerivativesAndFrame)
{
    AnimationKey* pk = MakeKeys<StepPosKey>(AK::POSKEY, AK::STEPKEY, 2,
                                            [](StepPosKey& k, unsigned int i)
                                            {
                                                k.m_fTime = float(i);
                                                // Step keys at x = 0 and x = 2, one time unit apart.
                                                k.m_kPos = NiPoint3(float(i) * 2, 0, 0);
                                            });
    NiPoint3 d;
    // The step record's derivative points from key 1 back to key 0: -2 along x.
    AK::GetFirstDerivativeFunction(AK::POSKEY, AK::STEPKEY)(0.5f, pk, pk->GetKeyAt(1, 16), &d);
    EXPECT_EQ(d, NiPoint3(-2, 0, 0)); // the reverse of the linear key's
    // The linear record on the same two keys gives the slope (2 - 0) / 1 = 2.
    AK::GetFirstDerivativeFunction(AK::POSKEY, AK::LINKEY)(0.5f, pk, pk->GetKeyAt(1, 16), &d);
    EXPECT_EQ(d, NiPoint3(2, 0, 0));
    NiPoint3 kT, kN, kB;
    // Starts at 1 so the zero check proves the frame call wrote it.
    float fCurvature = 1.0f;
    // A straight segment along x: tangent +x, zero curvature, and the fixed normal and binormal
    // checked below.
    PosKey::CoordinateFrame(0.5f, pk, pk->GetKeyAt(1, 16), AK::LINKEY, kT, kN, kB, fCurvature);
    EXPECT_EQ(fCurvature, 0.0f);
    EXPECT_EQ(kT, NiPoint3(1, 0, 0));
    EXPECT_EQ(kN, NiPoint3(0, -1, 0));
    EXPECT_EQ(kB, NiPoint3(0, 0, -1));
    EXPECT_EQ(AK::GetCurvatureFunction(AK::POSKEY, AK::LINKEY)(pk, 2), 0.0f);
    FreeKeys(AK::POSKEY, AK::STEPKEY, pk);

    // A quarter circle of Bezier positions has a positive curvature.
    pk = MakeKeys<BezierPosKey>(AK::POSKEY, AK::BEZKEY, 2,
                                [](BezierPosKey& k, unsigned int i)
                                {
                                    // Ends at (1, 0, 0) and (0, 1, 0) with perpendicular tangents
                                    // of length 1.5, approximating a quarter circle.
                                    k.m_fTime = float(i);
                                    k.m_kPos = i ? NiPoint3(0, 1, 0) : NiPoint3(1, 0, 0);
                                    k.m_kOutTan = k.m_kInTan =
                                        i ? NiPoint3(-1.5f, 0, 0) : NiPoint3(0, 1.5f, 0);
                                });
    AK::GetFillDerivedFunction(AK::POSKEY, AK::BEZKEY)(pk, 2, sizeof(BezierPosKey));
    float fMax = AK::GetCurvatureFunction(AK::POSKEY, AK::BEZKEY)(pk, 2);
    // Only a loose range is checked: positive, and not blown up.
    EXPECT_GT(fMax, 0.5f);
    EXPECT_LT(fMax, 5.0f);
    FreeKeys(AK::POSKEY, AK::BEZKEY, pk);
}

TEST(AnimationKeys, CopyKeysInRange)
{
    AnimationKey* pk = FloatKeys(AK::LINKEY, {{0, 10}, {1, 11}, {2, 12}, {3, 13}});
    AnimationKey* pkOut = nullptr;
    unsigned int n = 0;
    // The inclusive range [1, 2] keeps the keys at times 1 and 2, rebased so the first sits at
    // time 0.
    AK::CopyKeysInRange(AK::FLOATKEY, AK::LINKEY, pk, 4, 1.0f, 2.0f, pkOut, n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(pkOut->m_fTime, 0.0f);
    EXPECT_EQ(static_cast<FloatKey*>(pkOut)->m_fValue, 11.0f);
    EXPECT_EQ(pkOut->GetKeyAt(1, 8)->m_fTime, 1.0f);
    EXPECT_EQ(static_cast<FloatKey*>(pkOut->GetKeyAt(1, 8))->m_fValue, 12.0f);
    FreeKeys(AK::FLOATKEY, AK::LINKEY, pkOut);
    // No key lies in [1.2, 1.8]: the output is null with count 0, and the earlier copy was freed
    // first since it is overwritten.
    AK::CopyKeysInRange(AK::FLOATKEY, AK::LINKEY, pk, 4, 1.2f, 1.8f, pkOut, n);
    EXPECT_EQ(pkOut, nullptr);
    EXPECT_EQ(n, 0u);
    FreeKeys(AK::FLOATKEY, AK::LINKEY, pk);

    AnimationKey* pkEuler = AK::GetCreateFunction(AK::ROTKEY, AK::EULERKEY)(1);
    static_cast<EulerRotKey*>(pkEuler)->SetAxes(
        FloatKeys(AK::LINKEY, {{0, 0}, {1, 1}, {2, 2}}), 3, AK::LINKEY,
        FloatKeys(AK::LINKEY, {{0, 0}, {1, 1}, {2, 2}}), 3, AK::LINKEY,
        FloatKeys(AK::LINKEY, {{0, 0}, {1, 1}, {2, 2}}), 3, AK::LINKEY);
    // One Euler key is copied; each axis keeps its keys at 1 and 2, rebased to 0 and 1.
    AK::CopyKeysInRange(AK::ROTKEY, AK::EULERKEY, pkEuler, 1, 1.0f, 2.0f, pkOut, n);
    ASSERT_EQ(n, 1u);
    auto* pkCopy = static_cast<EulerRotKey*>(pkOut);
    for (int a = 0; a < 3; a++)
    {
        ASSERT_EQ(pkCopy->m_uiNumKeys[a], 2u);
        EXPECT_EQ(pkCopy->m_apkKeys[a]->GetKeyAt(1, 8)->m_fTime, 1.0f);
    }
    // A copy equals itself but not the original, whose axes still hold three keys each.
    EXPECT_TRUE(AK::GetEqualFunction(AK::ROTKEY, AK::EULERKEY)(*pkCopy, *pkCopy));
    EXPECT_FALSE(AK::GetEqualFunction(AK::ROTKEY, AK::EULERKEY)(*pkCopy, *pkEuler));
    FreeKeys(AK::ROTKEY, AK::EULERKEY, pkOut);
    FreeKeys(AK::ROTKEY, AK::EULERKEY, pkEuler);
}

// ---------------------------------------------------------------------------
// Key blocks in files

namespace
{
// A float-data file (or another key-data class) with a hand-made body.
bool LoadData(uint32_t uiVersion, const std::string& kClass, const niftest::Bytes& kBody,
              NiObjectPtr& spOut, std::string* pkError = nullptr)
{
    NiStream kStream;
    // Builds a file holding one object of the given class and version, with the body as its data,
    // and reads it.
    bool b = LoadBytes(kStream, OneObjectFile(uiVersion, kClass, kBody));
    // The object is returned only on success; on failure the output is null.
    spOut = b ? kStream.GetObjectAt(0) : nullptr;
    // The last error text is captured on success too.
    if (pkError)
        *pkError = kStream.GetLastErrorMessage();
    return b;
}
} // namespace

TEST(AnimationKeys, FaultyKeyBlocksFailCleanly)
{
    using niftest::Bytes;
    // A recent version for the rejection cases.
    const uint32_t v = niftest::V(20, 3, 0, 9);
    NiObjectPtr sp;
    std::string kError;
    // Bezier colours, type 6 and a non-float Euler axis have no records.
    EXPECT_FALSE(
        LoadData(v, "NiColorData", Bytes().U32(1).U32(AK::BEZKEY).F32(0).F32(1), sp, &kError));
    // The message has to name the rejected key type number.
    EXPECT_NE(kError.find("key type 2"), std::string::npos) << kError;
    // Type 6 has no record, so the block fails.
    EXPECT_FALSE(LoadData(v, "NiFloatData", Bytes().U32(1).U32(6).F32(0).F32(1), sp));
    EXPECT_FALSE(LoadData(
        v, "NiRotData",
        Bytes().U32(1).U32(AK::EULERKEY).U32(1).U32(AK::EULERKEY).F32(0).U32(0).U32(0), sp));
    // A count the data cannot hold fails before anything is allocated.
    EXPECT_FALSE(LoadData(v, "NiPosData", Bytes().U32(0x10000000).U32(AK::LINKEY).F32(0), sp));
    // A BASEKEY block with keys leaves the data empty.
    ASSERT_TRUE(LoadData(v, "NiFloatData", Bytes().U32(3).U32(AK::BASEKEY), sp));
    // Three keys of BASEKEY type: the load succeeds, but nothing is kept.
    NiFloatData* pkFloat = NiDynamicCast(NiFloatData, sp);
    ASSERT_TRUE(pkFloat);
    EXPECT_EQ(pkFloat->GetNumKeys(), 0u);
    EXPECT_EQ(pkFloat->GetKeys(), nullptr);
    // An Euler axis of BASEKEY keys is left empty; the other axes load.
    ASSERT_TRUE(LoadData(v, "NiRotData",
                         Bytes()
                             .U32(1)
                             .U32(AK::EULERKEY)
                             .U32(2)
                             .U32(AK::BASEKEY)
                             .U32(1)
                             .U32(AK::LINKEY)
                             .F32(0)
                             .F32(0.5f)
                             .U32(0),
                         sp));
    // Body: one Euler key; axis 0 has two BASEKEY keys, axis 1 one linear key (time 0, value 0.5),
    // axis 2 none.
    NiRotData* pkRot = NiDynamicCast(NiRotData, sp);
    ASSERT_TRUE(pkRot && pkRot->GetKeys());
    auto* pkEuler = static_cast<EulerRotKey*>(pkRot->GetKeys());
    EXPECT_EQ(pkEuler->m_uiNumKeys[0], 0u);
    EXPECT_EQ(pkEuler->m_apkKeys[0], nullptr);
    EXPECT_EQ(pkEuler->m_uiNumKeys[1], 1u);
}

TEST(AnimationKeys, LegacyBlocks)
{
    using niftest::Bytes;
    NiObjectPtr sp;
    // Before 10.1.0.104 an Euler key starts with an ignored word.
    ASSERT_TRUE(LoadData(niftest::V(10, 1, 0, 103), "NiRotData",
                         Bytes()
                             .U32(1)
                             .U32(AK::EULERKEY)
                             .U32(77)
                             .U32(0)
                             .U32(0)
                             .U32(1)
                             .U32(AK::LINKEY)
                             .F32(0)
                             .F32(1.5f),
                         sp));
    // Body: one Euler key, the ignored word 77, axes 0 and 1 with count 0 and no type word, then
    // axis 2 with one linear key at (0, 1.5).
    auto* pkEuler = static_cast<EulerRotKey*>(NiDynamicCast(NiRotData, sp)->GetKeys());
    EXPECT_EQ(pkEuler->m_uiNumKeys[2], 1u);
    EXPECT_EQ(static_cast<FloatKey*>(pkEuler->m_apkKeys[2])->m_fValue, 1.5f);
    // An old visibility record has no type: step keys; a byte of 2 reads as true.
    ASSERT_TRUE(LoadData(niftest::V(10, 1, 0, 103), "NiVisData",
                         Bytes().U32(3).F32(0).U8(0).F32(1).U8(2).F32(2).U8(1), sp));
    // Three (time, byte) records with no type word, bytes 0, 2 and 1.
    NiBoolData* pkBool = NiDynamicCast(NiBoolData, sp);
    ASSERT_TRUE(pkBool);
    EXPECT_EQ(pkBool->GetType(), AK::STEPKEY);
    ASSERT_EQ(pkBool->GetNumKeys(), 3u);
    // The byte 2 of key 1 is stored as 1.
    EXPECT_EQ(static_cast<BoolKey*>(pkBool->GetKeys()->GetKeyAt(1, pkBool->GetKeySize()))->m_bBool,
              1);
}
