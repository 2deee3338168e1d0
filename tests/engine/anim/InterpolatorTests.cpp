/*
 * Tests keyed animation data and the value interpolators built on it. Helpers make float data from
 * (time, value) pairs of one key type and bool data from step keys. The key data tests stream
 * every data class through a save and load, tell key types apart, cut sub-ranges and insert keys
 * at the ends of a range. The interpolator tests cover constant values, the per-time cache, a lone
 * key, missing data, pulses caught by the bool timeline, collapsing keys that never change, and
 * streaming, cloning and sequence extraction.
 */
#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiValueInterpolators.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace animtest;
using AK = AnimationKey;

namespace
{
// Hands the keys to the data object together with their count and key type.
NiFloatDataPtr FloatData(KeyType eType, std::initializer_list<std::pair<float, float>> kKeys)
{
    NiFloatDataPtr sp = new NiFloatData;
    sp->ReplaceAnim(FloatKeys(eType, kKeys), static_cast<unsigned int>(kKeys.size()), eType);
    return sp;
}

// The key-filling callback ignores the index it is given and walks the list with its own counter,
// so keys are filled in list order.
NiBoolDataPtr BoolData(std::initializer_list<std::pair<float, bool>> kKeys)
{
    NiBoolDataPtr sp = new NiBoolData;
    unsigned int i = 0;
    AnimationKey* pk =
        MakeKeys<StepBoolKey>(AK::BOOLKEY, AK::STEPKEY, static_cast<unsigned int>(kKeys.size()),
                              [&](StepBoolKey& k, unsigned int)
                              {
                                  k.m_fTime = (kKeys.begin() + i)->first;
                                  k.m_bBool = (kKeys.begin() + i)->second;
                                  i++;
                              });
    sp->ReplaceAnim(pk, static_cast<unsigned int>(kKeys.size()), AK::STEPKEY);
    return sp;
}
} // namespace

TEST(KeyData, RoundTripsAndEquality)
{
    NiFloatDataPtr spFloat = FloatData(AK::TCBKEY, {{0, 1}, {1, 3}, {2, 2}});
    // Only the first key gets a bias; the fill-derived function then runs over the three keys so
    // the data is consistent before it is compared with the loaded copy.
    static_cast<TCBFloatKey*>(spFloat->GetKeys())->m_fBias = 0.25f;
    AK::GetFillDerivedFunction(AK::FLOATKEY, AK::TCBKEY)(spFloat->GetKeys(), 3, 28);
    NiPosDataPtr spPos = new NiPosData;
    spPos->ReplaceAnim(MakeKeys<BezierPosKey>(AK::POSKEY, AK::BEZKEY, 2,
                                              [](BezierPosKey& k, unsigned int i)
                                              {
                                                  k.m_fTime = float(i);
                                                  k.m_kPos = NiPoint3(1, float(i), 2);
                                                  k.m_kInTan = NiPoint3(0, 1, 0);
                                              }),
                       2, AK::BEZKEY);
    AK::GetFillDerivedFunction(AK::POSKEY, AK::BEZKEY)(spPos->GetKeys(), 2, 56);
    NiRotDataPtr spRot = new NiRotData;
    spRot->ReplaceAnim(MakeKeys<TCBRotKey>(AK::ROTKEY, AK::TCBKEY, 3,
                                           [](TCBRotKey& k, unsigned int i)
                                           {
                                               k.m_fTime = float(i);
                                               k.m_quat = NiQuaternion(0.4f * i, NiPoint3(0, 1, 0));
                                               k.m_fTension = 0.5f;
                                           }),
                       3, AK::TCBKEY);
    // Same step for rotation keys, with the key size taken from the data itself.
    AK::GetFillDerivedFunction(AK::ROTKEY, AK::TCBKEY)(spRot->GetKeys(), 3, spRot->GetKeySize());
    NiColorDataPtr spColor = new NiColorData;
    spColor->ReplaceAnim(MakeKeys<LinearColorKey>(AK::COLORKEY, AK::LINKEY, 2,
                                                  [](LinearColorKey& k, unsigned int i)
                                                  {
                                                      k.m_fTime = float(i);
                                                      k.m_kColor = NiColorA(1, 0.5f, 0, float(i));
                                                  }),
                         2, AK::LINKEY);
    NiBoolDataPtr spBool = BoolData({{0, true}, {1, false}});
    // Data with no keys is in the list as well, to check that an empty object loads back equal.
    NiFloatDataPtr spEmpty = new NiFloatData;

    for (NiObject* pk : {static_cast<NiObject*>(spFloat), static_cast<NiObject*>(spPos),
                         static_cast<NiObject*>(spRot), static_cast<NiObject*>(spColor),
                         static_cast<NiObject*>(spBool), static_cast<NiObject*>(spEmpty)})
    {
        NiObjectPtr spLoaded = RoundTrip(pk);
        ASSERT_TRUE(spLoaded) << pk->GetClassName();
        // Each object must compare equal to its loaded copy.
        EXPECT_TRUE(pk->IsEqual(spLoaded)) << pk->GetClassName();
    }
    // Equal keys of different types are not equal data.
    NiPosDataPtr spStep = new NiPosData;
    spStep->ReplaceAnim(MakeKeys<StepPosKey>(AK::POSKEY, AK::STEPKEY, 2,
                                             [](StepPosKey& k, unsigned int i)
                                             {
                                                 k.m_fTime = float(i);
                                                 k.m_kPos = NiPoint3(1, float(i), 2);
                                             }),
                        2, AK::STEPKEY);
    NiPosDataPtr spLin = new NiPosData;
    spLin->ReplaceAnim(MakeKeys<LinearPosKey>(AK::POSKEY, AK::LINKEY, 2,
                                              [](LinearPosKey& k, unsigned int i)
                                              {
                                                  k.m_fTime = float(i);
                                                  k.m_kPos = NiPoint3(1, float(i), 2);
                                              }),
                       2, AK::LINKEY);
    // Step and linear data with the same times and positions are not equal.
    EXPECT_FALSE(spStep->IsEqual(spLin));
    // An empty data object writes only its count.
    NiStream kWriter;
    kWriter.InsertObject(spEmpty);
    // Empty data loads back equal to the original.
    EXPECT_TRUE(spEmpty->IsEqual(RoundTrip(spEmpty)));
    NiViewerStringsArray kStrings;
    spFloat->GetViewerStrings(&kStrings);
    // The last viewer string reports the key count, here 3.
    EXPECT_STREQ(kStrings.GetAt(kStrings.GetSize() - 1), "m_uiNumKeys = 3");
    NiFreeViewerStrings(&kStrings);
}

TEST(KeyData, ReplaceGuaranteeAndSequenceData)
{
    // Values are ten times the time, so every cut and inserted key can be checked by hand.
    NiFloatDataPtr sp = FloatData(AK::LINKEY, {{0, 0}, {1, 10}, {1.5f, 15}, {2, 20}, {3, 30}});
    // Cutting 1 to 2 keeps the keys at 1, 1.5 and 2, re-timed to 0, 0.5 and 1, and leaves the
    // source with all five.
    NiFloatDataPtr spCut = sp->GetSequenceData(1.0f, 2.0f);
    ASSERT_EQ(spCut->GetNumKeys(), 3u);
    EXPECT_EQ(spCut->GetKeys()->GetKeyAt(1, 8)->m_fTime, 0.5f);
    EXPECT_EQ(spCut->GetKeys()->GetKeyAt(2, 8)->m_fTime, 1.0f);
    EXPECT_EQ(sp->GetNumKeys(), 5u);

    // Keys are added at 0.5 and 2.5, making seven; the one at 0.5 gets 5, linear between (0, 0)
    // and (1, 10).
    sp->GuaranteeKeysAtStartAndEnd(0.5f, 2.5f);
    EXPECT_EQ(sp->GetNumKeys(), 7u);
    EXPECT_EQ(static_cast<FloatKey*>(sp->GetKeys()->GetKeyAt(1, 8))->m_fValue, 5.0f);

    // A null key array with a count of 4 still leaves the data empty, with no keys and the base
    // key type.
    sp->ReplaceAnim(nullptr, 4, AK::LINKEY);
    EXPECT_EQ(sp->GetNumKeys(), 0u);
    EXPECT_EQ(sp->GetKeys(), nullptr);
    EXPECT_EQ(sp->GetType(), AK::BASEKEY);
}

TEST(ValueInterpolators, ConstantsKeysAndTheSameTime)
{
    NiPointer<NiFloatInterpolator> spConst = new NiFloatInterpolator(4.0f);
    float f = 0.0f;
    // A constant interpolator gives its value at any time.
    EXPECT_TRUE(spConst->Update(7.0f, nullptr, f));
    EXPECT_EQ(f, 4.0f);
    EXPECT_TRUE(spConst->IsChannelConstant(0));

    NiPointer<NiFloatInterpolator> spKeys =
        new NiFloatInterpolator(FloatData(AK::LINKEY, {{0, 0}, {1, 10}}));
    // The last time starts at -FLT_MAX, so the first update is never served from the cache.
    EXPECT_EQ(spKeys->GetLastTime(), -FLT_MAX);
    // 0.5 lies halfway from 0 to 10, giving 5.
    EXPECT_TRUE(spKeys->Update(0.5f, nullptr, f));
    EXPECT_EQ(f, 5.0f);
    // The same time again answers from the cache, even after the keys change.
    static_cast<FloatKey*>(spKeys->GetData()->GetKeys())->m_fValue = 100.0f;
    // Had the keys been read again, the first key's new 100 would give 55 at 0.5; the cached 5 is
    // returned instead.
    EXPECT_TRUE(spKeys->Update(0.5f, nullptr, f));
    EXPECT_EQ(f, 5.0f);

    // A lone key at time 5 answers every time.
    NiPointer<NiFloatInterpolator> spOne = new NiFloatInterpolator(FloatData(AK::LINKEY, {{5, 3}}));
    for (float t : {-1.0f, 5.0f, 9.0f})
    {
        EXPECT_TRUE(spOne->Update(t, nullptr, f));
        EXPECT_EQ(f, 3.0f);
    }

    // No data and no value: false, and the invalid marker is handed out.
    NiPointer<NiPoint3Interpolator> spNone = new NiPoint3Interpolator;
    NiPoint3 k(1, 1, 1);
    // No data and no value: the update fails and leaves k as it was.
    EXPECT_FALSE(spNone->Update(1.0f, nullptr, k));
    EXPECT_EQ(k, NiPoint3(1, 1, 1));
    bool b = true;
    NiPointer<NiBoolInterpolator> spBool = new NiBoolInterpolator;
    // A bool interpolator without a value also fails, and writes false into b.
    EXPECT_FALSE(spBool->Update(1.0f, nullptr, b));
    EXPECT_FALSE(b);
    // Unsupported value types keep the base answer.
    EXPECT_FALSE(spConst->Update(1.0f, nullptr, k));
    EXPECT_TRUE(spConst->IsFloatValueSupported());
    EXPECT_FALSE(spConst->IsPoint3ValueSupported());
}

TEST(ValueInterpolators, BoolTimelineReportsPassedPulses)
{
    // Keys are false at 0, true at 0.1 and false at 0.2, so the true pulse lies between two sample
    // times.
    NiPointer<NiBoolTimelineInterpolator> sp = new NiBoolTimelineInterpolator(
        BoolData({{0, false}, {0.1f, true}, {0.2f, false}, {1, false}}));
    bool b = true;
    EXPECT_TRUE(sp->Update(0.05f, nullptr, b));
    EXPECT_FALSE(b);
    // Stepping from 0.05 to 0.25 passes over the pulse, so the timeline reports true.
    EXPECT_TRUE(sp->Update(0.25f, nullptr, b));
    EXPECT_TRUE(b); // the pulse at 0.1 was passed over
    // No pulse lies between 0.25 and 0.3, so it is false again.
    EXPECT_TRUE(sp->Update(0.3f, nullptr, b));
    EXPECT_FALSE(b);
    // The plain bool interpolator misses it.
    NiPointer<NiBoolInterpolator> spPlain =
        new NiBoolInterpolator(BoolData({{0, false}, {0.1f, true}, {0.2f, false}, {1, false}}));
    spPlain->Update(0.05f, nullptr, b);
    spPlain->Update(0.25f, nullptr, b);
    // The plain interpolator samples only 0.25, where the key at 0.2 gives false.
    EXPECT_FALSE(b);
}

TEST(ValueInterpolators, Collapse)
{
    NiPointer<NiFloatInterpolator> sp =
        new NiFloatInterpolator(FloatData(AK::LINKEY, {{0, 2}, {1, 2}, {2, 2}}));
    // Every key holds 2, so the data is dropped and the constant 2 kept.
    sp->Collapse();
    EXPECT_EQ(sp->GetData(), nullptr);
    EXPECT_EQ(sp->GetValue(), 2.0f);
    NiFloatDataPtr spStep = FloatData(AK::STEPKEY, {{0, 2}, {1, 3}});
    sp = new NiFloatInterpolator(spStep);
    // Step keys 2 and 3 differ, so the data stays.
    sp->Collapse();
    EXPECT_EQ(sp->GetData(), spStep);
    // Bezier keys are never collapsed when there are several.
    NiFloatDataPtr spBez = new NiFloatData;
    spBez->ReplaceAnim(MakeKeys<BezierFloatKey>(AK::FLOATKEY, AK::BEZKEY, 2,
                                                [](BezierFloatKey& k, unsigned int i)
                                                {
                                                    k.m_fTime = float(i);
                                                    k.m_fValue = 1.0f;
                                                }),
                       2, AK::BEZKEY);
    sp = new NiFloatInterpolator(spBez);
    sp->Collapse();
    EXPECT_EQ(sp->GetData(), spBez);

    // An Euler rotation is never collapsed.
    NiRotDataPtr spRot = new NiRotData;
    // An Euler key with X keys at 0 and 2, no Y keys and one Z key at -1.
    AnimationKey* pkEuler = AK::GetCreateFunction(AK::ROTKEY, AK::EULERKEY)(1);
    static_cast<EulerRotKey*>(pkEuler)->SetAxes(FloatKeys(AK::LINKEY, {{0, 0}, {2, 1}}), 2,
                                                AK::LINKEY, nullptr, 0, AK::BASEKEY,
                                                FloatKeys(AK::LINKEY, {{-1, 0}}), 1, AK::LINKEY);
    spRot->ReplaceAnim(pkEuler, 1, AK::EULERKEY);
    NiPointer<NiQuaternionInterpolator> spQuat = new NiQuaternionInterpolator(spRot);
    spQuat->Collapse();
    EXPECT_EQ(spQuat->GetData(), spRot);
    float fBegin, fEnd;
    // The active range spans all axes, from the Z key at -1 to the X key at 2.
    spQuat->GetActiveTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, -1.0f);
    EXPECT_EQ(fEnd, 2.0f);

    // With data but no keys the value becomes the marker.
    sp = new NiFloatInterpolator(new NiFloatData);
    // With no keys to take a value from, the value becomes the -FLT_MAX marker and the active
    // range is 0 to 0.
    sp->Collapse();
    EXPECT_EQ(sp->GetData(), nullptr);
    EXPECT_EQ(sp->GetValue(), -FLT_MAX);
    sp->GetActiveTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);
}

TEST(ValueInterpolators, StreamsClonesAndSequences)
{
    NiFloatDataPtr spData = FloatData(AK::LINKEY, {{0, 0}, {1, 10}, {2, 20}});
    NiPointer<NiFloatInterpolator> spFloat = new NiFloatInterpolator(spData);
    NiPointer<NiColorInterpolator> spColor = new NiColorInterpolator(NiColorA(1, 0, 0, 1));
    NiPointer<NiQuaternionInterpolator> spQuat =
        new NiQuaternionInterpolator(NiQuaternion(1, 1e-9f, 0, 0));
    NiPointer<NiPoint3Interpolator> spPoint = new NiPoint3Interpolator(NiPoint3(1, 2, 3));
    NiPointer<NiBoolTimelineInterpolator> spBool = new NiBoolTimelineInterpolator(true);
    // The loaded objects come back in the order they were listed.
    std::vector<NiObjectPtr> kLoaded =
        RoundTrip({spFloat, spColor, spQuat, spPoint, spBool, spData});
    ASSERT_EQ(kLoaded.size(), 6u);
    EXPECT_TRUE(spFloat->IsEqual(kLoaded[0]));
    EXPECT_TRUE(spColor->IsEqual(kLoaded[1]));
    // The quaternion is snapped when saved.
    EXPECT_EQ(static_cast<NiQuaternionInterpolator*>(kLoaded[2].data())->GetValue(),
              NiQuaternion(1, 0, 0, 0));
    EXPECT_TRUE(spPoint->IsEqual(kLoaded[3]));
    // The timeline loads as its own class, not as the plain bool interpolator.
    EXPECT_TRUE(NiIsExactKindOf(NiBoolTimelineInterpolator, kLoaded[4]));
    EXPECT_TRUE(spBool->IsEqual(kLoaded[4]));
    // The data is shared within the file.
    EXPECT_EQ(static_cast<NiFloatInterpolator*>(kLoaded[0].data())->GetData(), kLoaded[5]);

    // Clones share the data.
    float f;
    // Updating at 1.5 sets the key index cache before cloning, so the clone can be checked for a
    // copied index.
    spFloat->Update(1.5f, nullptr, f);
    NiPointer<NiFloatInterpolator> spClone = static_cast<NiFloatInterpolator*>(spFloat->Clone());
    EXPECT_EQ(spClone->GetData(), spData);
    EXPECT_EQ(spClone->GetLastIndex(), spFloat->GetLastIndex());

    // A sequence interpolator holds only its span, re-timed, with a fresh cache.
    NiInterpolatorPtr spSeq = spFloat->GetSequenceInterpolator(1.0f, 2.0f);
    auto* pkSeq = NiDynamicCast(NiFloatInterpolator, spSeq);
    ASSERT_TRUE(pkSeq);
    EXPECT_NE(pkSeq->GetData(), spData);
    EXPECT_EQ(pkSeq->GetData()->GetNumKeys(), 2u);
    EXPECT_EQ(pkSeq->GetLastIndex(), 0u);
    EXPECT_TRUE(pkSeq->Update(0.5f, nullptr, f));
    EXPECT_EQ(f, 15.0f);
}

TEST(ValueInterpolators, LegacyAndOddRecords)
{
    using niftest::Bytes;
    // A bool value byte other than 0 or 1 means "no value"; a link to data of
    // another class is dropped.
    niftest::NifBuilder kFile;
    niftest::Bytes kData = kFile.Body();
    // An empty float data record: the key count 0 alone.
    kData.U32(0);
    kFile.Add("NiFloatData", kData);
    niftest::Bytes kInterp = kFile.Body();
    // The bool value byte 7, then a link to record 0, which is float data and not bool data.
    kInterp.U8(7).U32(0);
    kFile.Add("NiBoolInterpolator", kInterp);
    // Only record 1, the interpolator, is a top object, so GetObjectAt(0) returns it.
    kFile.top.push_back(1);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build()));
    auto* pk = NiDynamicCast(NiBoolInterpolator, kStream.GetObjectAt(0));
    ASSERT_TRUE(pk);
    // The out-of-range byte 7 is stored as 2, the no-value marker.
    EXPECT_EQ(pk->GetValue(), 2u);
    EXPECT_EQ(pk->GetData(), nullptr);
}
