#include "engine/anim/NiBSplineInterpolator.h"
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

using namespace animtest;

// One object of every kind not round-tripped elsewhere, with values that
// are not the defaults: saved, loaded and compared field by field.
TEST(AnimationRecords, EveryKindRoundTrips)
{
    // Each append returns a handle into this one data object: h addresses the float points and hc
    // the 16-bit compact ones. Every spline interpolator below reads through one of the two.
    NiBSplineDataPtr spData = new NiBSplineData;
    const float af[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int16_t as[8] = {-5, 4, 3, 2, 1, 0, -1, -2};
    uint32_t h = spData->AppendControlPoints(af, 8);
    uint32_t hc = spData->AppendCompactControlPoints(as, 8);
    NiBSplineBasisDataPtr spBasis = new NiBSplineBasisData(4);

    NiPointer<NiBSplineTransformInterpolator> spBT =
        new NiBSplineTransformInterpolator(spData, h, 0xFFFF, h, spBasis);
    spBT->SetTimeRange(0.5f, 2.5f);
    spBT->SetPoseRotate(NiQuaternion(0, 1, 0, 0));
    NiPointer<NiBSplineCompTransformInterpolator> spBCT =
        new NiBSplineCompTransformInterpolator(spData, hc, hc, 0xFFFF, spBasis);
    // Channels 0, 1 and 2 get offsets 0, 0.5 and 1 and half ranges 2, 3 and 4, so no channel
    // matches another or the defaults.
    for (unsigned short c = 0; c < 3; c++)
    {
        spBCT->SetOffset(0.5f * c, c);
        spBCT->SetHalfRange(2.0f + c, c);
    }
    NiPointer<NiBSplineCompPoint3Interpolator> spBCP =
        new NiBSplineCompPoint3Interpolator(spData, hc, spBasis);
    spBCP->SetOffset(1.0f);
    spBCP->SetHalfRange(3.0f);
    NiPointer<NiBSplineCompFloatInterpolator> spBCF =
        new NiBSplineCompFloatInterpolator(spData, hc, spBasis);
    NiPointer<NiBSplineColorInterpolator> spBC = new NiBSplineColorInterpolator(spData, h, spBasis);
    spBC->SetValue(NiColorA(0.1f, 0.2f, 0.3f, 0.4f));

    NiPointer<NiBlendBoolInterpolator> spBB = new NiBlendBoolInterpolator(false, 0.25f, 2);
    spBB->AddInterpItem(new NiBoolInterpolator(true), 0.5f, 3, 0.75f);
    // The blend is updated once before saving, so whatever state that update leaves is part of
    // what is saved and compared.
    bool b;
    spBB->Update(0.0f, nullptr, b);
    NiPointer<NiBlendColorInterpolator> spBCol = new NiBlendColorInterpolator(false, 0.0f, 3);
    spBCol->AddInterpItem(new NiColorInterpolator(NiColorA(1, 0, 0, 1)), 1, 0);
    spBCol->AddInterpItem(new NiColorInterpolator(NiColorA(0, 1, 0, 1)), 2, 1);
    NiColorA c;
    spBCol->Update(0.0f, nullptr, c);
    // Left without items, so an empty blend also goes through the stream.
    NiPointer<NiBlendQuaternionInterpolator> spBQ = new NiBlendQuaternionInterpolator(true, 0, 4);
    NiPointer<NiBlendTransformInterpolator> spBTr = new NiBlendTransformInterpolator(false, 0, 2);
    spBTr->AddInterpItem(new NiTransformInterpolator(1, 2, 3, 1, 0, 0, 0, 2), 1, -7);

    // Stream order follows this list: the loop below compares loaded object i with kObjects[i],
    // and index 2 further down is spBCP.
    std::vector<NiObject*> kObjects = {spBT, spBCT, spBCP, spBCF, spBC, spBB, spBCol, spBQ, spBTr};
    NiStream kWriter;
    for (NiObject* pk : kObjects)
        kWriter.InsertObject(pk);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    // Save allocates the buffer and reports its size; the buffer is released with NiFree once Load
    // has read it.
    ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
    NiStream kReader;
    ASSERT_TRUE(kReader.Load(pcBuffer, uiSize)) << kReader.GetLastErrorMessage();
    NiFree(pcBuffer);
    ASSERT_EQ(kReader.GetObjectCount(), kObjects.size());
    for (size_t i = 0; i < kObjects.size(); i++)
    {
        NiObject* pkLoaded = kReader.GetObjectAt(unsigned(i));
        ASSERT_TRUE(pkLoaded);
        EXPECT_STREQ(pkLoaded->GetClassName(), kObjects[i]->GetClassName());
        EXPECT_TRUE(kObjects[i]->IsEqual(pkLoaded)) << kObjects[i]->GetClassName();
    }
    // Equality looks at the values: another offset is another object.
    spBCP->SetOffset(9.0f);
    EXPECT_FALSE(spBCP->IsEqual(kReader.GetObjectAt(2)));

    // Viewer strings end with each class's own lines.
    NiViewerStringsArray kStrings;
    spBCT->GetViewerStrings(&kStrings);
    EXPECT_STREQ(kStrings.GetAt(kStrings.GetSize() - 1),
                 "--- NiBSplineCompTransformInterpolator ---");
    NiFreeViewerStrings(&kStrings);
}

TEST(AnimationRecords, BlendLayoutOf101_0_110)
{
    // From 10.1.0.110: u8 size, i8 priorities, u8 count and single index,
    // still no flag byte.
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 110);
    niftest::Bytes kSource = kFile.Body();
    // Record 0, the source float interpolator, holds the value 2 that Update returns at the end,
    // with no data link.
    kSource.U32(0).F32(2).U32(0xFFFFFFFF);
    kFile.Add("NiFloatInterpolator", kSource);
    niftest::Bytes kBlend = kFile.Body();
    kBlend.U32(0).U8(2);
    // Both items link record 0; this first one carries priority byte 0xFD, which read as a signed
    // byte is the -3 checked below, and the next one carries priority 4.
    kBlend.U32(0).F32(1).F32(0).U8(0xFD).F32(1);
    kBlend.U32(0).F32(1).F32(1).U8(4).F32(1);
    // This run ends with the bytes 4 and 0xFD, the highest and next-highest priorities the test
    // expects.
    kBlend.U8(0).F32(0).U8(1).U8(2).U8(255).U32(0xFFFFFFFF).F32(0).U8(4).U8(0xFD);
    kBlend.F32(7);
    kFile.Add("NiBlendFloatInterpolator", kBlend);
    // Record 1, the blend, is the only top object, so GetObjectAt(0) returns it.
    kFile.top.push_back(1);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
    auto* pk = NiDynamicCast(NiBlendFloatInterpolator, kStream.GetObjectAt(0));
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->GetPriority(0), -3);
    EXPECT_EQ(pk->GetHighestPriority(), 4);
    EXPECT_EQ(pk->GetNextHighestPriority(), -3);
    EXPECT_TRUE(pk->GetOnlyUseHighestWeight());
    EXPECT_EQ(pk->GetInterpCount(), 2);
    EXPECT_EQ(pk->GetValue(), 7.0f);
    float f = 0;
    // Both items share the source holding 2, so the blended result is 2 whichever item wins.
    EXPECT_TRUE(pk->Update(0.0f, nullptr, f));
    EXPECT_EQ(f, 2.0f);
}
