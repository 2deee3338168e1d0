/*
 * Tests the transform interpolator: sampling of keyed channels with fallback to the pose, reuse of
 * the last result for a repeated time, collapsing constant channels into the pose, stream round
 * trips, cutting out a sequence, padding a time range, and loading an older file layout. PosKeys
 * and RotKeys build key arrays through AnimationKey's per-type create function and fill them by
 * stepping with the per-type key size. The tests then hand those arrays to NiTransformData. Each
 * interpolator is built over that data.
 */
#include "engine/anim/NiTransformInterpolator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

using namespace animtest;
using AK = AnimationKey;

namespace
{
// Builds a position-key array of type eType from (time, position) pairs. Only time and position
// are written; any other per-type fields keep whatever the create function gave them.
AnimationKey* PosKeys(KeyType eType, std::initializer_list<std::pair<float, NiPoint3>> kKeys)
{
    // Key structs differ in size by interpolation type, so this size is the stride that GetKeyAt
    // needs; plain PosKey pointer arithmetic would be wrong for larger key types.
    unsigned char ucSize = AK::GetKeySize(AK::POSKEY, eType);
    AnimationKey* pk =
        AK::GetCreateFunction(AK::POSKEY, eType)(static_cast<unsigned int>(kKeys.size()));
    unsigned int i = 0;
    for (const auto& k : kKeys)
    {
        PosKey* p = static_cast<PosKey*>(pk->GetKeyAt(i++, ucSize));
        p->m_fTime = k.first;
        p->m_kPos = k.second;
    }
    return pk;
}

// Rotation counterpart of PosKeys: the same stride walk, writing time and quaternion per key.
AnimationKey* RotKeys(KeyType eType, std::initializer_list<std::pair<float, NiQuaternion>> kKeys)
{
    unsigned char ucSize = AK::GetKeySize(AK::ROTKEY, eType);
    AnimationKey* pk =
        AK::GetCreateFunction(AK::ROTKEY, eType)(static_cast<unsigned int>(kKeys.size()));
    unsigned int i = 0;
    for (const auto& k : kKeys)
    {
        RotKey* p = static_cast<RotKey*>(pk->GetKeyAt(i++, ucSize));
        p->m_fTime = k.first;
        p->m_quat = k.second;
    }
    return pk;
}
} // namespace

// Position keys span 0..2 and scale keys span 1..3, so the active range is their union, 0..3. At t
// = 1 the linear position lies halfway from (0,0,0) to (4,0,0), giving (2,0,0), and scale is
// clamped to its first key, 1.
TEST(TransformInterpolator, SamplesChannelsAndFallsBackToThePose)
{
    NiTransformDataPtr spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys(AK::LINKEY, {{0, NiPoint3(0, 0, 0)}, {2, NiPoint3(4, 0, 0)}}), 2,
                           AK::LINKEY);
    spData->ReplaceScaleKeys(FloatKeys(AK::LINKEY, {{1, 1}, {3, 3}}), 2, AK::LINKEY);
    NiPointer<NiTransformInterpolator> sp = new NiTransformInterpolator(spData);
    float fBegin, fEnd;
    sp->GetActiveTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 3.0f);

    NiQuatTransform k;
    EXPECT_TRUE(sp->Update(1.0f, nullptr, k));
    EXPECT_EQ(k.m_kTranslate, NiPoint3(2, 0, 0));
    EXPECT_EQ(k.m_fScale, 1.0f);
    EXPECT_FALSE(k.IsRotateValid()); // no keys and no pose rotation
    // The pose is reached through a reference and set to identity here; the rotation channel has
    // no keys, so it counts as constant while the keyed position channel does not.
    sp->GetPoseValue().SetRotate(NiQuaternion::IDENTITY);
    EXPECT_TRUE(sp->IsChannelConstant(NiTransformInterpolator::ROTATION));
    EXPECT_FALSE(sp->IsChannelConstant(NiTransformInterpolator::POSITION));
    // Index 3 is not reported constant.
    EXPECT_FALSE(sp->IsChannelConstant(3));
    // Channel 2 reports float key content, matching the scale keys; an out-of-range index such as
    // 7 yields the NUMKEYCONTENTS sentinel.
    EXPECT_EQ(sp->GetChannelKeyContent(2), AK::FLOATKEY);
    EXPECT_EQ(sp->GetChannelKeyContent(7), AK::NUMKEYCONTENTS);
    // The same time again copies the cached pose without sampling.
    static_cast<PosKey*>(spData->GetPosChannel().m_pkKeys)->m_kPos = NiPoint3(100, 0, 0);
    // Had it sampled again, the first key moved to x = 100 would give x = (100 + 4) / 2 = 52 at t
    // = 1, not 2.
    EXPECT_TRUE(sp->Update(1.0f, nullptr, k));
    EXPECT_EQ(k.m_kTranslate, NiPoint3(2, 0, 0));

    // No data and an invalid pose: no value.
    NiPointer<NiTransformInterpolator> spNone = new NiTransformInterpolator;
    EXPECT_FALSE(spNone->Update(0.0f, nullptr, k));
}

// Collapse folds a channel into the pose only when it can be replaced by one value. Here that
// holds for the position channel, whose two keys are equal. The Bezier scale channel and the
// single Euler key stay. The data object survives because those channels still have keys.
TEST(TransformInterpolator, Collapse)
{
    NiTransformDataPtr spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys(AK::LINKEY, {{0, NiPoint3(1, 2, 3)}, {1, NiPoint3(1, 2, 3)}}), 2,
                           AK::LINKEY);
    AnimationKey* pkBez = AK::GetCreateFunction(AK::FLOATKEY, AK::BEZKEY)(2);
    for (unsigned int i = 0; i < 2; i++)
    {
        // The stride of 16 is passed literally here instead of coming from GetKeySize.
        static_cast<BezierFloatKey*>(pkBez->GetKeyAt(i, 16))->m_fTime = float(i);
        static_cast<BezierFloatKey*>(pkBez->GetKeyAt(i, 16))->m_fValue = 2.0f;
    }
    spData->ReplaceScaleKeys(pkBez, 2, AK::BEZKEY);
    AnimationKey* pkEuler = AK::GetCreateFunction(AK::ROTKEY, AK::EULERKEY)(1);
    // The Euler key carries per-axis float tracks; only the first axis gets one linear key of
    // value 1, and the other two are null with zero keys and BASEKEY type.
    static_cast<EulerRotKey*>(pkEuler)->SetAxes(FloatKeys(AK::LINKEY, {{0, 1}}), 1, AK::LINKEY,
                                                nullptr, 0, AK::BASEKEY, nullptr, 0, AK::BASEKEY);
    spData->ReplaceRotKeys(pkEuler, 1, AK::EULERKEY);
    NiPointer<NiTransformInterpolator> sp = new NiTransformInterpolator(spData);
    sp->Collapse();
    EXPECT_EQ(spData->GetNumPosKeys(), 0u);
    EXPECT_EQ(sp->GetPoseValue().m_kTranslate, NiPoint3(1, 2, 3));
    EXPECT_EQ(spData->GetNumScaleKeys(), 2u); // Bezier keys stay
    EXPECT_EQ(spData->GetNumRotKeys(), 1u);   // a lone Euler key stays
    // The same data object stays attached, now without position keys.
    EXPECT_EQ(sp->GetTransformData(), spData);

    // All channels constant: the data goes.
    NiTransformDataPtr spConst = new NiTransformData;
    // A single step rotation key leaves every channel constant, so Collapse moves the quaternion
    // into the pose and drops the data entirely.
    spConst->ReplaceRotKeys(RotKeys(AK::STEPKEY, {{0, NiQuaternion(0, 0, 1, 0)}}), 1, AK::STEPKEY);
    sp = new NiTransformInterpolator(spConst);
    sp->Collapse();
    EXPECT_EQ(sp->GetTransformData(), nullptr);
    EXPECT_EQ(sp->GetPoseValue().m_kRotate, NiQuaternion(0, 0, 1, 0));
}

TEST(TransformInterpolator, RecordsAndSequences)
{
    NiTransformDataPtr spData = new NiTransformData;
    spData->ReplacePosKeys(
        PosKeys(AK::STEPKEY,
                {{0, NiPoint3(0, 0, 0)}, {1, NiPoint3(1, 0, 0)}, {2, NiPoint3(2, 0, 0)}}),
        3, AK::STEPKEY);
    spData->ReplaceRotKeys(
        RotKeys(AK::BEZKEY, {{0, NiQuaternion(1, 0, 0, 0)}, {2, NiQuaternion(0, 0, 0, 1)}}), 2,
        AK::BEZKEY);
    // Computes the derived fields of the two Bezier rotation keys, which RotKeys does not write,
    // before the interpolator or the stream uses them.
    AK::GetFillDerivedFunction(AK::ROTKEY, AK::BEZKEY)(spData->GetRotChannel().m_pkKeys, 2,
                                                       spData->GetRotChannel().m_ucKeySize);
    NiPointer<NiTransformInterpolator> sp = new NiTransformInterpolator(spData);
    sp->GetPoseValue().SetScale(2.0f);
    // Saves and reloads through a stream; IsEqual then compares the loaded copy, including the
    // pose scale set just above.
    NiObjectPtr spLoaded = RoundTrip(sp);
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(sp->IsEqual(spLoaded));

    // A sequence over [1, 2] is expected to keep two of the three step position keys and one
    // rotation key, and to carry over the pose scale of 2.
    NiInterpolatorPtr spSeq = sp->GetSequenceInterpolator(1.0f, 2.0f);
    auto* pkSeq = NiDynamicCast(NiTransformInterpolator, spSeq);
    ASSERT_TRUE(pkSeq);
    EXPECT_EQ(pkSeq->GetTransformData()->GetNumPosKeys(), 2u);
    EXPECT_EQ(pkSeq->GetTransformData()->GetNumRotKeys(), 1u);
    EXPECT_EQ(pkSeq->GetPoseValue().m_fScale, 2.0f);

    // Padding the range to [0.5, 1.5] is expected to add two keys to each keyed channel: 3 to 5
    // position keys and 2 to 4 rotation keys.
    sp->GuaranteeTimeRange(0.5f, 1.5f);
    EXPECT_EQ(spData->GetNumPosKeys(), 5u);
    EXPECT_EQ(spData->GetNumRotKeys(), 4u);

    // A legacy file: an empty channel has no type; the pose carries
    // validity bytes before 10.1.0.110.
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 106);
    niftest::Bytes kData = kFile.Body();
    // The test expects this keyframe body to load with exactly one position key, the linear key
    // given here, while the empty counts carry no key type.
    kData.U32(0).U32(0).U32(1).U32(AK::LINKEY).F32(0).F32(1).F32(2).F32(3).U32(0);
    kFile.Add("NiKeyframeData", kData);
    niftest::Bytes kInterp = kFile.Body();
    // Translation (9,9,9), a rotation and scale 5 are followed by three validity bytes; the third
    // is 0, so the loaded scale is marked invalid (-FLT_MAX) despite its stored 5, while the
    // translation keeps (9,9,9).
    kInterp.U32(0).F32(9).F32(9).F32(9).F32(1).F32(0).F32(0).F32(0).F32(5).U8(1).U8(1).U8(0).U32(0);
    kFile.Add("NiTransformInterpolator", kInterp);
    // Object 1, the interpolator, is the only top object; GetObjectAt(0) below therefore yields
    // it.
    kFile.top.push_back(1);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
    auto* pkLoaded = NiDynamicCast(NiTransformInterpolator, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkLoaded && pkLoaded->GetTransformData());
    EXPECT_EQ(pkLoaded->GetTransformData()->GetNumPosKeys(), 1u);
    EXPECT_EQ(pkLoaded->GetPoseValue().m_fScale, -FLT_MAX);
    EXPECT_EQ(pkLoaded->GetPoseValue().m_kTranslate, NiPoint3(9, 9, 9));
}
