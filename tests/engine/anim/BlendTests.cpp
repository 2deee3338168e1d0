/*
 * Tests the blend interpolators. Each holds a growable array of weighted, prioritised slots, each
 * slot pointing to a source interpolator, and Update combines the sources' values. Weight
 * normalisation is checked against a table of two-slot cases, random runs, and the threshold and
 * highest-weight rules. Then come slot growth, the single-item shortcut, each value kind, records,
 * clones, and older file layouts built byte by byte. The accumulating transform kind is driven
 * with looping walk sources to show that motion carries on across wraps, and across adding or
 * removing sources, without jumps.
 */
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace animtest;
using AK = AnimationKey;

namespace
{
// A constant float source that yields f.
NiInterpolatorPtr Float(float f)
{
    return new NiFloatInterpolator(f);
}

// A float source that never has a value.
NiInterpolatorPtr NoFloat()
{
    return new NiFloatInterpolator;
}
} // namespace

TEST(BlendInterpolator, PrioritiesAndNormalisedWeights)
{
    // Constructor arguments are the manager-controlled flag, the weight threshold and the starting
    // slot count.
    NiPointer<NiBlendFloatInterpolator> sp = new NiBlendFloatInterpolator(false, 0.0f, 4);
    // AddInterpItem returns the slot index. Its arguments are source, weight, priority and an
    // optional fourth factor.
    uint8_t a = sp->AddInterpItem(Float(1), 1.0f, 5);
    uint8_t b = sp->AddInterpItem(Float(2), 1.0f, 3);
    uint8_t c = sp->AddInterpItem(Float(3), 1.0f, 5);
    EXPECT_EQ(sp->GetHighestPriority(), 5);
    EXPECT_EQ(sp->GetNextHighestPriority(), 3);
    sp->RemoveInterpItem(b);
    // With b gone no lower priority remains, which is reported as -128, the int8 minimum.
    EXPECT_EQ(sp->GetNextHighestPriority(), -128);
    EXPECT_EQ(sp->GetInterpCount(), 2);
    // An empty or out-of-range slot: null, nothing changes.
    EXPECT_EQ(sp->RemoveInterpItem(b), nullptr);
    EXPECT_EQ(sp->RemoveInterpItem(200), nullptr);
    EXPECT_EQ(sp->GetInterpCount(), 2);
    (void)a;
    (void)c;

    // Two slots A and B, each with weight, fourth factor and priority, then the threshold, the
    // highest-only flag and the expected normalised weights.
    struct TwoCase
    {
        float wA, eA;
        int8_t pA;
        float wB, eB;
        int8_t pB;
        float fThreshold;
        bool bHighest;
        float nA, nB;
    } akCases[] = {
        {1, 1, 0, 3, 1, 0, 0, false, 0.25f, 0.75f},
        {1, 0.5f, 2, 1, 1, 1, 0, false, 1.0f / 3, 2.0f / 3},
        {1, 1, 2, 1, 1, 1, 0, false, 1, 0},
        {0, 1, 0, 1, 0, 0, 0.3f, true, 0, 0},
        {1, 1, 0, 3, 1, 0, 0.3f, false, 0, 1},
        {3, 1, 0, 1, 1, 0, 0.3f, false, 1, 0},
        {1, 1, 0, 1, 1, 0, 0, true, 1, 0},
    };
    // Equal-priority weights 1 and 3 give 0.25 and 0.75. A, at higher priority with factor 0.5,
    // leaves room for B, and 1/3 against 2/3 matches 1 x 0.5 against 1; factor 1 shuts B out.
    // Weight 0 on A with factor 0 on B gives zeros. A 0.3 threshold drops the 0.25 share and
    // renormalises the other to 1, either way round. Highest-only with a tie keeps the first.
    for (const TwoCase& k : akCases)
    {
        NiPointer<NiBlendFloatInterpolator> sp2 = new NiBlendFloatInterpolator(false, 0.0f, 2);
        sp2->SetWeightThreshold(k.fThreshold);
        sp2->SetOnlyUseHighestWeight(k.bHighest);
        uint8_t ia = sp2->AddInterpItem(Float(1), k.wA, k.pA, k.eA);
        uint8_t ib = sp2->AddInterpItem(Float(2), k.wB, k.pB, k.eB);
        sp2->NormalizeWeights();
        EXPECT_NEAR(sp2->GetNormalizedWeight(ia), k.nA, 1e-6f) << k.wA << " " << k.pA;
        EXPECT_NEAR(sp2->GetNormalizedWeight(ib), k.nB, 1e-6f) << k.wA << " " << k.pA;
    }

    // Three equal items 1, 1, 2 with threshold 0.3: 0, 0, 1.
    NiPointer<NiBlendFloatInterpolator> sp3 = new NiBlendFloatInterpolator(false, 0.3f, 3);
    for (float w : {1.0f, 1.0f, 2.0f})
        sp3->AddInterpItem(Float(w), w, 0);
    sp3->NormalizeWeights();
    EXPECT_EQ(sp3->GetNormalizedWeight(0), 0.0f);
    EXPECT_EQ(sp3->GetNormalizedWeight(2), 1.0f);
    EXPECT_EQ(sp3->FindHighestWeightIndex(), 2);
    // Only the highest among 0.4, 0.4, 0.2: the first.
    NiPointer<NiBlendFloatInterpolator> sp4 = new NiBlendFloatInterpolator(false, 0.0f, 3);
    sp4->SetOnlyUseHighestWeight(true);
    for (float w : {2.0f, 2.0f, 1.0f})
        sp4->AddInterpItem(Float(w), w, 0);
    // Ties for the highest weight go to the lowest slot.
    sp4->NormalizeWeights();
    EXPECT_EQ(sp4->GetNormalizedWeight(0), 1.0f);
    EXPECT_EQ(sp4->GetNormalizedWeight(1), 0.0f);
}

TEST(BlendInterpolator, WeightsSumToOneOrZero)
{
    // A fixed seed keeps the 200 runs repeatable.
    std::mt19937 kRandom(7);
    std::uniform_real_distribution<float> kWeight(0.0f, 2.0f);
    std::uniform_int_distribution<int> kPriority(0, 3), kCount(3, 9);
    for (int iRun = 0; iRun < 200; iRun++)
    {
        NiPointer<NiBlendFloatInterpolator> sp = new NiBlendFloatInterpolator(false, 0.0f, 2);
        int n = kCount(kRandom);
        for (int i = 0; i < n; i++)
            sp->AddInterpItem(Float(1), iRun % 5 == 0 ? 0.0f : kWeight(kRandom),
                              int8_t(kPriority(kRandom)), kWeight(kRandom) / 2);
        // Emptying slots 0, 3, 6 leaves gaps among the occupied slots.
        for (int i = 0; i < n; i += 3)
            sp->RemoveInterpItem(uint8_t(i));
        sp->NormalizeWeights();
        float fSum = 0.0f;
        for (uint8_t i = 0; i < sp->GetArraySize(); i++)
            fSum += sp->GetInterpolator(i) ? sp->GetNormalizedWeight(i) : 0.0f;
        EXPECT_TRUE(std::fabs(fSum - 1.0f) < 1e-5f || fSum == 0.0f) << iRun << " " << fSum;
    }
}

TEST(BlendInterpolator, GrowthSingleItemAndLimits)
{
    NiPointer<NiBlendFloatInterpolator> sp = new NiBlendFloatInterpolator(false, 0.0f, 2);
    NiInterpolatorPtr sp0 = Float(0), sp1 = Float(1);
    // A lone item is the single item, used without blending. Adding a second resets the single
    // index to 255.
    EXPECT_EQ(sp->AddInterpItem(sp0, 1, 0), 0);
    EXPECT_EQ(sp->GetSingleIdx(), 0);
    EXPECT_EQ(sp->GetSingleInterpolator(), sp0);
    EXPECT_EQ(sp->AddInterpItem(sp1, 1, 0), 1);
    EXPECT_EQ(sp->GetSingleIdx(), 255);
    // The third item does not fit in two slots, so the array grows to 4 and the earlier slots keep
    // their sources.
    EXPECT_EQ(sp->AddInterpItem(Float(2), 1, 0), 2);
    EXPECT_EQ(sp->GetArraySize(), 4);
    EXPECT_EQ(sp->GetInterpolator(0), sp0);
    EXPECT_EQ(sp->GetInterpolator(1), sp1);

    // Removing one of two in a 2-slot array: the other becomes single and
    // brings its time.
    NiPointer<NiBlendFloatInterpolator> spTwo = new NiBlendFloatInterpolator(true, 0.0f, 2);
    spTwo->AddInterpItem(sp0, 1, 0);
    spTwo->AddInterpItem(sp1, 1, 0);
    spTwo->SetItemTime(1, 0.75f);
    spTwo->RemoveInterpItem(0);
    EXPECT_EQ(spTwo->GetSingleIdx(), 1);
    EXPECT_EQ(spTwo->GetSingleTime(), 0.75f);
    float f = 0;
    // Update at 5 goes straight to the single source, which is a constant 1.
    EXPECT_TRUE(spTwo->Update(5.0f, nullptr, f));
    EXPECT_EQ(f, 1.0f);

    // Growth stops at 255 slots.
    NiPointer<NiBlendFloatInterpolator> spFull = new NiBlendFloatInterpolator(false, 0.0f, 253);
    NiInterpolatorPtr spSource = Float(1);
    for (int i = 0; i < 255; i++)
        ASSERT_NE(spFull->AddInterpItem(spSource, 1, 0), 255) << i;
    EXPECT_EQ(spFull->GetArraySize(), 255);
    EXPECT_EQ(spFull->AddInterpItem(spSource, 1, 0), 255);
    EXPECT_EQ(spFull->GetInterpCount(), 255);
    // The grow step is static and shared by all blend interpolators, so the test puts it back
    // afterwards.
    uint8_t ucGrow = NiBlendInterpolator::GetArrayGrowBy();
    NiBlendInterpolator::SetArrayGrowBy(0);
    NiPointer<NiBlendFloatInterpolator> spNoGrow = new NiBlendFloatInterpolator(false, 0.0f, 0);
    // With no slots and no growth the add fails with 255.
    EXPECT_EQ(spNoGrow->AddInterpItem(spSource, 1, 0), 255);
    NiBlendInterpolator::SetArrayGrowBy(ucGrow);
}

TEST(BlendKinds, Values)
{
    // Bool: 0.5 true and 0.5 false is true; 0.6 false and 0.4 true false.
    for (auto [wTrue, bExpected] : {std::pair{1.0f, true}, {0.4f / 0.6f, false}})
    {
        NiPointer<NiBlendBoolInterpolator> sp = new NiBlendBoolInterpolator(false, 0.0f, 2);
        sp->AddInterpItem(new NiBoolInterpolator(true), wTrue, 0);
        sp->AddInterpItem(new NiBoolInterpolator(false), 1.0f, 0);
        bool b = !bExpected;
        EXPECT_TRUE(sp->Update(0.0f, nullptr, b));
        EXPECT_EQ(b, bExpected);
    }
    // Float: slots 0.25 (value 4) and 0.75 whose source fails give 4.
    NiPointer<NiBlendFloatInterpolator> spFloat = new NiBlendFloatInterpolator(false, 0.0f, 2);
    spFloat->AddInterpItem(Float(4), 1.0f, 0);
    // Weights 1 and 3 normalise to 0.25 and 0.75. The failing source's share is dropped, so the
    // result is 4 rather than 0.25 x 4 = 1.
    spFloat->AddInterpItem(NoFloat(), 3.0f, 0);
    float f = 0;
    EXPECT_TRUE(spFloat->Update(0.0f, nullptr, f));
    EXPECT_FLOAT_EQ(f, 4.0f);
    EXPECT_EQ(spFloat->GetLastTime(), 0.0f);
    // Quaternion: (1,0,0,0) and (-1,0,0,0) halves give (1,0,0,0).
    NiPointer<NiBlendQuaternionInterpolator> spQuat =
        new NiBlendQuaternionInterpolator(false, 0.0f, 2);
    spQuat->AddInterpItem(new NiQuaternionInterpolator(NiQuaternion(1, 0, 0, 0)), 1, 0);
    // (1,0,0,0) and its negation are the same rotation, and blending them must not cancel to zero.
    spQuat->AddInterpItem(new NiQuaternionInterpolator(NiQuaternion(-1, 0, 0, 0)), 1, 0);
    NiQuaternion q;
    EXPECT_TRUE(spQuat->Update(0.0f, nullptr, q));
    EXPECT_EQ(q, NiQuaternion(1, 0, 0, 0));
    // Transform: each channel from its own contributors; the scale stays
    // invalid.
    NiPointer<NiBlendTransformInterpolator> spT = new NiBlendTransformInterpolator(false, 0, 2);
    NiQuatTransform kOnlyT, kOnlyR;
    kOnlyT.SetTranslate(NiPoint3(2, 0, 0));
    kOnlyR.SetRotate(NiQuaternion(0, 0, 0, 1));
    // One source has only a translation and the other only a rotation. Each output channel is
    // taken from the sources that have it, so neither value is halved.
    spT->AddInterpItem(new NiTransformInterpolator(kOnlyT), 1, 0);
    spT->AddInterpItem(new NiTransformInterpolator(kOnlyR), 1, 0);
    NiQuatTransform k;
    EXPECT_TRUE(spT->Update(0.0f, nullptr, k));
    EXPECT_EQ(k.m_kTranslate, NiPoint3(2, 0, 0));
    EXPECT_EQ(k.m_kRotate, NiQuaternion(0, 0, 0, 1));
    EXPECT_FALSE(k.IsScaleValid());
    // Point: weighted average; colour likewise.
    NiPointer<NiBlendPoint3Interpolator> spP = new NiBlendPoint3Interpolator(false, 0, 2);
    spP->AddInterpItem(new NiPoint3Interpolator(NiPoint3(0, 0, 0)), 1, 0);
    // Weights 1 and 3 give 0.25 x 0 + 0.75 x 4 = 3.
    spP->AddInterpItem(new NiPoint3Interpolator(NiPoint3(4, 0, 0)), 3, 0);
    NiPoint3 p;
    EXPECT_TRUE(spP->Update(0.0f, nullptr, p));
    EXPECT_EQ(p, NiPoint3(3, 0, 0));
    // No items: false and the output untouched.
    NiPointer<NiBlendColorInterpolator> spC = new NiBlendColorInterpolator(false, 0, 2);
    NiColorA c(9, 9, 9, 9);
    EXPECT_FALSE(spC->Update(0.0f, nullptr, c));
    EXPECT_EQ(c, NiColorA(9, 9, 9, 9));
    // Acceptance depends on the source's value kind.
    EXPECT_TRUE(spC->AcceptsInterpolator(new NiColorInterpolator(NiColorA(1, 1, 1, 1))));
    EXPECT_FALSE(spC->AcceptsInterpolator(Float(1)));
}

TEST(BlendKinds, RecordsAndClones)
{
    // A 0.1 threshold, a factor of 0.5, priority -3 and highest-only set, so the record carries
    // values other than the defaults.
    NiPointer<NiBlendFloatInterpolator> sp = new NiBlendFloatInterpolator(false, 0.1f, 3);
    sp->AddInterpItem(Float(1), 0.5f, 2, 0.5f);
    sp->AddInterpItem(Float(2), 0.25f, -3);
    sp->SetOnlyUseHighestWeight(true);
    NiPointer<NiBlendPoint3Interpolator> spManaged = new NiBlendPoint3Interpolator(true, 0.2f, 3);
    spManaged->AddInterpItem(new NiPoint3Interpolator(NiPoint3(1, 1, 1)), 1, 0);
    std::vector<NiObjectPtr> kLoaded = RoundTrip({sp, spManaged});
    ASSERT_EQ(kLoaded.size(), 2u);
    EXPECT_TRUE(sp->IsEqual(kLoaded[0]));
    auto* pkManaged = static_cast<NiBlendPoint3Interpolator*>(kLoaded[1].data());
    // The manager-controlled blend comes back with its slot count and threshold, but no items and
    // no valid value.
    EXPECT_EQ(pkManaged->GetArraySize(), 3);
    EXPECT_EQ(pkManaged->GetInterpCount(), 0);
    EXPECT_EQ(pkManaged->GetWeightThreshold(), 0.2f);
    EXPECT_FALSE(pkManaged->GetValidValue());

    // Clones copy the slots with clones of the sources.
    NiPointer<NiBlendFloatInterpolator> spClone =
        static_cast<NiBlendFloatInterpolator*>(sp->Clone());
    EXPECT_TRUE(sp->IsEqual(spClone));
    // Clone gives each slot a cloned source, not the original.
    EXPECT_NE(spClone->GetInterpolator(0), sp->GetInterpolator(0));
    NiPointer<NiBlendFloatInterpolator> spOne = new NiBlendFloatInterpolator(false, 0, 2);
    spOne->AddInterpItem(Float(3), 1, 0);
    NiPointer<NiBlendFloatInterpolator> spOneClone =
        static_cast<NiBlendFloatInterpolator*>(spOne->Clone());
    // The clone's single-item pointer names its own slot's cloned source.
    EXPECT_EQ(spOneClone->GetSingleInterpolator(), spOneClone->GetInterpolator(0));
}

TEST(BlendKinds, LegacyRecords)
{
    using niftest::Bytes;
    NiObjectPtr sp;
    // Builds a two-record file. Record 0 is a float source of value 3 with no data, or with
    // bFirstIsData a keyless NiFloatData. Record 1 is the blend class with the given body. Record
    // 1 is the top object and is returned in sp.
    auto Load =
        [&](uint32_t v, const std::string& kClass, const Bytes& kBody, bool bFirstIsData = false)
    {
        NiStream kStream;
        niftest::NifBuilder kFile;
        kFile.version = v;
        const bool bGroup = v < niftest::V(10, 1, 0, 114);
        Bytes kData = kFile.Body();
        if (bGroup)
            kData.U32(0);
        if (bFirstIsData)
            kData.U32(0); // no keys
        else
            kData.F32(3).U32(0xFFFFFFFF); // value, no data
        kFile.Add(bFirstIsData ? "NiFloatData" : "NiFloatInterpolator", kData);
        Bytes kFull = kFile.Body();
        if (bGroup)
            kFull.U32(0);
        kFull.Append(kBody.data);
        kFile.Add(kClass, kFull);
        kFile.top.push_back(1);
        bool b = LoadBytes(kStream, kFile.Build());
        sp = b ? kStream.GetObjectAt(0) : nullptr;
        return b;
    };
    // 10.1.0.106: u16 size and grow step, i32 priorities (0x80000000 is
    // -128), u16 count and single index that disagree with the slots, no
    // single link.
    Bytes k106;
    // Size 2 and grow step 9, then slot 0 linking record 0 with priority 0x80000000, then an empty
    // slot 1.
    k106.U16(2).U16(9);
    k106.U32(0).F32(1).F32(1).I32(int32_t(0x80000000)).F32(1);
    k106.U32(0xFFFFFFFF).F32(0).F32(0).I32(0).F32(0);
    // The i32 priority 0x105 keeps its low byte, 5. The count 5 and single index 7 give way to
    // what the slots hold: one item, in slot 0.
    k106.U8(0).F32(0).U8(0).U16(5).U16(7).I32(int32_t(0x80000000)).I32(0x105);
    k106.F32(0); // the float kind's value
    ASSERT_TRUE(Load(niftest::V(10, 1, 0, 106), "NiBlendFloatInterpolator", k106));
    auto* pk = NiDynamicCast(NiBlendFloatInterpolator, sp);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->GetPriority(0), -128);
    EXPECT_EQ(pk->GetHighestPriority(), -128);
    EXPECT_EQ(pk->GetNextHighestPriority(), 5);
    EXPECT_EQ(pk->GetInterpCount(), 1);
    EXPECT_EQ(pk->GetSingleIdx(), 0);
    ASSERT_TRUE(pk->GetSingleInterpolator());
    float f = 0;
    // With slot 0 as the single item, Update returns record 0's value, 3.
    EXPECT_TRUE(pk->Update(1.0f, nullptr, f));
    EXPECT_EQ(f, 3.0f);

    // 10.1.0.108: with the single link and time; the transform kind's extra
    // value record is read and dropped.
    Bytes k108;
    k108.U16(1).U16(2).U32(0).F32(1).F32(1).I32(4).F32(1);
    k108.U8(1).F32(0).U8(0).U16(1).U16(0).U32(0).F32(0.5f).I32(4).I32(-128);
    // The trailing bytes are the transform kind's value record, which is read and dropped.
    k108.F32(1).F32(2).F32(3).F32(1).F32(0).F32(0).F32(0).F32(1).U8(1).U8(1).U8(1);
    ASSERT_TRUE(Load(niftest::V(10, 1, 0, 108), "NiBlendTransformInterpolator", k108));
    auto* pkT = NiDynamicCast(NiBlendTransformInterpolator, sp);
    ASSERT_TRUE(pkT);
    EXPECT_TRUE(pkT->GetManagerControlled());
    EXPECT_EQ(pkT->GetSingleTime(), 0.5f);
    // A link to a non-interpolator becomes an empty slot.
    Bytes k112;
    k112.U8(0).U8(1).F32(0).U8(1).U8(0).U8(1).U8(0x80).F32(0).F32(0).F32(0).F32(0);
    k112.U32(0).F32(1).F32(1).U8(1).F32(1).U32(0).F32(0);
    // Record 0 is NiFloatData here, so slot 0 links a non-interpolator.
    ASSERT_TRUE(Load(niftest::V(10, 1, 0, 112), "NiBlendFloatInterpolator", k112, true));
    pk = NiDynamicCast(NiBlendFloatInterpolator, sp);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->GetInterpolator(0), nullptr);
    EXPECT_EQ(pk->GetInterpCount(), 0);
    EXPECT_EQ(pk->GetSingleInterpolator(), nullptr);

    // A slot that leads back to its own blend interpolator is emptied: an
    // update would never end.
    Bytes kSelf;
    kSelf.U8(0).U8(2).F32(0).U8(2).U8(255).U8(0).U8(0x80).F32(0).F32(0).F32(0).F32(0);
    // Slot 0 links record 1, the blend itself.
    kSelf.U32(1).F32(1).F32(1).U8(0).F32(1);
    // Slot 1 links the float source, which survives as the only item.
    kSelf.U32(0).F32(1).F32(1).U8(0).F32(1).U32(0xFFFFFFFF).F32(0);
    ASSERT_TRUE(Load(niftest::V(20, 3, 0, 9), "NiBlendFloatInterpolator", kSelf));
    pk = NiDynamicCast(NiBlendFloatInterpolator, sp);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->GetInterpolator(0), nullptr);
    EXPECT_EQ(pk->GetInterpCount(), 1);
    // With the self-link gone, Update ends and returns the source's 3.
    EXPECT_TRUE(pk->Update(1.0f, nullptr, f));
    EXPECT_EQ(f, 3.0f);
}

// ---------------------------------------------------------------------------
// Accumulation

namespace
{
// A source looping over [0, 1] that moves by (0, 0, 10) per cycle.
NiInterpolatorPtr Walk(float fDistance = 10.0f)
{
    // Two linear keys move z from 0 to fDistance over times 0 to 1.
    NiTransformDataPtr spData = new NiTransformData;
    AnimationKey* pk = AK::GetCreateFunction(AK::POSKEY, AK::LINKEY)(2);
    static_cast<PosKey*>(pk)->m_fTime = 0.0f;
    static_cast<PosKey*>(pk)->m_kPos = NiPoint3(0, 0, 0);
    // The second argument is the key size, as in MakeKeys.
    static_cast<PosKey*>(pk->GetKeyAt(1, 16))->m_fTime = 1.0f;
    static_cast<PosKey*>(pk->GetKeyAt(1, 16))->m_kPos = NiPoint3(0, 0, fDistance);
    spData->ReplacePosKeys(pk, 2, AK::LINKEY);
    NiPointer<NiTransformInterpolator> sp = new NiTransformInterpolator(spData);
    // Pose rotation and scale make those channels give values as well.
    sp->GetPoseValue().SetRotate(NiQuaternion::IDENTITY);
    sp->GetPoseValue().SetScale(1.0f);
    return sp;
}

float Z(NiBlendAccumTransformInterpolator* pk, float t)
{
    NiQuatTransform k;
    EXPECT_TRUE(pk->Update(t, nullptr, k)) << t;
    return k.m_kTranslate.z;
}
} // namespace

TEST(BlendAccumTransform, LoopingSourceTravelsOn)
{
    NiPointer<NiBlendAccumTransformInterpolator> sp =
        new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    sp->AddInterpItem(Walk(), 1.0f, 0);
    // Accumulated z: the first sample at 0.5 sets the start. 0.5 to 0.9 adds 4. 0.9 to 0.1 wraps,
    // adding 1 before the end and 1 after, for 6. 0.1 to 0.6 adds 5, for 11.
    EXPECT_NEAR(Z(sp, 0.5f), 0.0f, 1e-5f); // the first source starts where the root is
    EXPECT_NEAR(Z(sp, 0.9f), 4.0f, 1e-5f);
    EXPECT_NEAR(Z(sp, 0.1f), 6.0f, 1e-5f); // wrapped: on past the end, no jump back
    EXPECT_NEAR(Z(sp, 0.6f), 11.0f, 1e-5f);
}

TEST(BlendAccumTransform, AddingAndRemovingSourcesKeepsTheOutput)
{
    NiPointer<NiBlendAccumTransformInterpolator> sp =
        new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    sp->AddInterpItem(Walk(), 1.0f, 0);
    Z(sp, 0.2f);
    float fBefore = Z(sp, 0.6f);
    // The second source walks twice as far per cycle.
    uint8_t ucSecond = sp->AddInterpItem(Walk(20.0f), 1.0f, 0);
    NiQuatTransform kAccum;
    // Adding a source leaves the accumulated transform at the last output.
    ASSERT_TRUE(sp->GetAccumulatedTransform(kAccum));
    EXPECT_NEAR(kAccum.m_kTranslate.z, fBefore, 1e-5f);
    // The first update after the change re-bases: no jump.
    float fAfter = Z(sp, 0.6f);
    EXPECT_NEAR(fAfter, fBefore, 1e-5f);
    // Then both move on, each at half weight.
    EXPECT_NEAR(Z(sp, 0.7f), fBefore + 0.5f * 1.0f + 0.5f * 2.0f, 1e-4f);
    float fLast = Z(sp, 0.8f);
    // Removal sets the rebase flag, so the next update starts from the current output.
    sp->RemoveInterpItem(ucSecond);
    EXPECT_TRUE(sp->GetRebase());
    EXPECT_NEAR(Z(sp, 0.85f), fLast, 1e-4f);
    // The first source runs alone again: 0.85 to 0.95 adds 1.
    EXPECT_NEAR(Z(sp, 0.95f), fLast + 1.0f, 1e-4f);

    // A slot whose time did not change adds the identity movement.
    NiPointer<NiBlendAccumTransformInterpolator> spManaged =
        new NiBlendAccumTransformInterpolator(true, 0.0f, 2);
    uint8_t a = spManaged->AddInterpItem(Walk(), 1.0f, 0);
    uint8_t b = spManaged->AddInterpItem(Walk(), 1.0f, 0);
    // Both slots keep time 0.1 whatever time Update is given, so their movement stays identity and
    // z does not change.
    spManaged->SetItemTime(a, 0.1f);
    spManaged->SetItemTime(b, 0.1f);
    float fStart = Z(spManaged, 1.0f);
    float fSame = Z(spManaged, 2.0f);
    EXPECT_NEAR(fSame, fStart, 1e-5f);
    EXPECT_EQ(spManaged->GetAccumItem(a).m_kDeltaValue.m_kTranslate, NiPoint3(0, 0, 0));

    // The accumulation state survives a round trip and a clone.
    std::vector<NiObjectPtr> kLoaded = RoundTrip({sp});
    ASSERT_EQ(kLoaded.size(), 1u);
    EXPECT_TRUE(sp->IsEqual(kLoaded[0]));
    NiObjectPtr spClone = sp->Clone();
    EXPECT_TRUE(sp->IsEqual(spClone));
}
