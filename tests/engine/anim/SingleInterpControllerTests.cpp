/*
 * Tests the single-interpolator controllers, the text-key extra data and the string palette, both
 * in memory and as loaded from hand-built file bytes. Two local test doubles stand in for real
 * parts: an interpolator that records the times it is asked for and returns a preset answer, and a
 * float controller that keeps its target value in a member. File tests assemble bodies with
 * NifBuilder and Bytes, load them through NiStream, then save and reload with RoundTrip and
 * compare with IsEqual. Many checks depend on earlier steps in the same test, so statements within
 * a test cannot be reordered freely.
 */
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiStringPalette.h"
#include "engine/anim/NiTextKeyExtraData.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace animtest;

namespace
{
// Answers a fixed transform (or nothing) and records the times it saw.
class RecordingInterpolator : public NiInterpolator
{
public:
    using NiInterpolator::Update;
    // The output is written even when bAnswer is false, so the "gives nothing" check can prove
    // that the controller ignores the value on a false return.
    bool Update(float fTime, NiObjectNET*, NiQuatTransform& kValue) override
    {
        kTimes.push_back(fTime);
        kValue = kAnswer;
        return bAnswer;
    }
    // Claims transform support to match the transform Update overload above.
    bool IsTransformValueSupported() const override { return true; }
    // The test sets this to reach the path where an inactive controller still updates a look-at
    // dependent interpolator.
    bool IsLookAtDependent() const override { return bLookAt; }

    // Every time passed to Update, in call order; the test clears it between phases.
    std::vector<float> kTimes;
    NiQuatTransform kAnswer;
    bool bAnswer = true;
    bool bLookAt = false;
};

// A float controller over a float member, to reach the kind base.
class FloatTestController : public NiFloatInterpController
{
public:
    void GetTargetFloatValue(float& f) override { f = fValue; }
    // Accepts any non-null target, so a plain NiNode is enough here.
    bool InterpTargetIsCorrectType(NiObjectNET* pk) const override { return pk != nullptr; }
    // The starting 4.0f is what the pose interpolator must capture in the KindBase test.
    float fValue = 4.0f;

protected:
    void SetTargetFloatValue(const float& f) override { fValue = f; }
};
} // namespace

TEST(TransformController, UpdateStepAndWriteBack)
{
    NiPointer<NiNode> spNode = new NiNode;
    NiPointer<NiTransformController> sp = new NiTransformController;
    sp->SetTarget(spNode);
    NiPointer<RecordingInterpolator> spInterp = new RecordingInterpolator;
    sp->SetInterpolator(spInterp);
    EXPECT_TRUE(sp->TargetIsRequiredType());
    EXPECT_TRUE(sp->IsTransformController());

    // Manager-controlled: every call updates, handing the unset time on.
    sp->SetManagerControlled(true);
    // Both calls reach the interpolator even with the same time, and each passes -FLT_MAX rather
    // than 1.0f.
    sp->Update(1.0f);
    sp->Update(1.0f);
    ASSERT_EQ(spInterp->kTimes.size(), 2u);
    EXPECT_EQ(spInterp->kTimes[0], -FLT_MAX);
    EXPECT_EQ(spInterp->kTimes[1], -FLT_MAX);

    // Inactive: nothing, unless the interpolator follows another object.
    sp->SetManagerControlled(false);
    sp->SetActive(false);
    spInterp->kTimes.clear();
    sp->Update(2.0f);
    EXPECT_TRUE(spInterp->kTimes.empty());
    // The update at 3.0f then reaches the interpolator although the controller is still inactive.
    spInterp->bLookAt = true;
    sp->Update(3.0f);
    EXPECT_EQ(spInterp->kTimes.size(), 1u);

    // Only the rotation set: only the rotation changes; |scale|.
    sp->SetActive(true);
    // These values are set beforehand so the checks below prove that a rotation-only answer leaves
    // them untouched.
    spNode->SetTranslate(NiPoint3(1, 2, 3));
    spNode->SetScale(2.0f);
    spInterp->kAnswer = NiQuatTransform();
    // A quarter turn, pi/2 radians about z.
    spInterp->kAnswer.SetRotate(NiQuaternion(1.5707964f, NiPoint3(0, 0, 1)));
    sp->Update(4.0f);
    NiMatrix3 kExpected;
    spInterp->kAnswer.m_kRotate.ToRotation(kExpected);
    EXPECT_EQ(spNode->GetRotate(), kExpected);
    EXPECT_EQ(spNode->GetTranslate(), NiPoint3(1, 2, 3));
    EXPECT_EQ(spNode->GetScale(), 2.0f);
    // The scale of -3.0f is written to the node as 3.0f.
    spInterp->kAnswer = NiQuatTransform(NiPoint3(7, 8, 9), NiQuaternion::IDENTITY, -3.0f);
    sp->Update(5.0f);
    EXPECT_EQ(spNode->GetTranslate(), NiPoint3(7, 8, 9));
    EXPECT_EQ(spNode->GetScale(), 3.0f);

    // An interpolator that gives nothing leaves the target exactly as it was.
    const NiTransform kBefore = spNode->GetLocalTransform();
    spInterp->bAnswer = false;
    // This identity answer differs from the node's current translate (7, 8, 9) and scale 3, so any
    // write would show in the comparison.
    spInterp->kAnswer = NiQuatTransform(NiPoint3(0, 0, 0), NiQuaternion::IDENTITY, 1.0f);
    sp->Update(6.0f);
    EXPECT_FALSE(spNode->GetLocalTransform() != kBefore);

    // No target of the right kind.
    NiPointer<NiTransformController> spOther = new NiTransformController;
    // A controller with no target fails the type check.
    EXPECT_FALSE(spOther->TargetIsRequiredType());
    spOther->Update(1.0f); // neither target nor interpolator: nothing
}

TEST(TransformController, InterpolatorSlotsAndKinds)
{
    NiPointer<NiNode> spNode = new NiNode;
    spNode->SetTranslate(NiPoint3(1, 2, 3));
    spNode->SetScale(0.5f);
    NiPointer<NiTransformController> sp = new NiTransformController;
    sp->SetTarget(spNode);

    // There is one slot: any name, including null, maps to index 0, and an out-of-range ID gives
    // null.
    EXPECT_EQ(sp->GetInterpolatorCount(), 1);
    EXPECT_EQ(sp->GetInterpolatorIndex("anything"), 0);
    EXPECT_EQ(sp->GetInterpolatorIndex(nullptr), 0);
    EXPECT_EQ(sp->GetInterpolatorID(3), nullptr);
    // With no interpolator set, both key times reset to 0.
    sp->ResetTimeExtrema();
    EXPECT_EQ(sp->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(sp->GetEndKeyTime(), 0.0f);

    // The pose copies the node's translate (1, 2, 3) and scale 0.5 and carries no key data.
    NiInterpolatorPtr spPose = sp->CreatePoseInterpolator();
    auto* pkPose = NiDynamicCast(NiTransformInterpolator, spPose);
    ASSERT_TRUE(pkPose);
    EXPECT_EQ(pkPose->GetPoseValue().m_kTranslate, NiPoint3(1, 2, 3));
    EXPECT_EQ(pkPose->GetPoseValue().m_fScale, 0.5f);
    EXPECT_EQ(pkPose->GetTransformData(), nullptr);
    sp->SetInterpolator(spPose);
    // Index 5 still returns the single interpolator.
    EXPECT_EQ(sp->GetInterpolator(5), spPose);
    spNode->SetTranslate(NiPoint3(4, 5, 6));
    // Synchronizing re-reads the target, so the pose moves from (1, 2, 3) to (4, 5, 6).
    sp->SynchronizePoseInterpolator(spPose);
    EXPECT_EQ(pkPose->GetPoseValue().m_kTranslate, NiPoint3(4, 5, 6));
    sp->SynchronizePoseInterpolator(nullptr);                    // nothing
    sp->SynchronizePoseInterpolator(new NiFloatInterpolator(1)); // other kind: nothing

    // The manager flag, weight threshold 0.25 and array size 3 carry into the blend; the third
    // argument is false, giving the plain transform blend.
    NiBlendInterpolatorPtr spBlend = sp->CreateBlendInterpolator(0, true, false, 0.25f, 3);
    EXPECT_TRUE(NiIsExactKindOf(NiBlendTransformInterpolator, spBlend));
    EXPECT_TRUE(spBlend->GetManagerControlled());
    EXPECT_EQ(spBlend->GetWeightThreshold(), 0.25f);
    EXPECT_EQ(spBlend->GetArraySize(), 3);
    // Only the third argument changes to true here, and the result is the accumulating variant.
    spBlend = sp->CreateBlendInterpolator(0, true, true, 0.0f, 2);
    EXPECT_TRUE(NiIsExactKindOf(NiBlendAccumTransformInterpolator, spBlend));
    EXPECT_TRUE(sp->InterpolatorIsCorrectType(spPose, 0));
    EXPECT_FALSE(sp->InterpolatorIsCorrectType(new NiFloatInterpolator(1), 0));

    // The range follows the interpolator unless a manager drives it.
    NiPointer<NiTransformData> spData = new NiTransformData;
    NiInterpolatorPtr spKeyed = new NiTransformInterpolator(spData);
    // Two linear keys with i = 0 and 1 sit at times 1.0 and 2.0, so the reset range becomes 1 to
    // 2.
    spData->ReplacePosKeys(MakeKeys<LinearPosKey>(AnimationKey::POSKEY, AnimationKey::LINKEY, 2,
                                                  [](LinearPosKey& k, unsigned int i)
                                                  {
                                                      k.m_fTime = 1.0f + i;
                                                      k.m_kPos = NiPoint3(float(i), 0, 0);
                                                  }),
                           2, AnimationKey::LINKEY);
    sp->SetInterpolator(spKeyed);
    sp->ResetTimeExtrema();
    EXPECT_EQ(sp->GetBeginKeyTime(), 1.0f);
    EXPECT_EQ(sp->GetEndKeyTime(), 2.0f);
    sp->SetManagerControlled(true);
    sp->SetInterpolator(nullptr);
    // Under manager control, resetting with no interpolator keeps the end time of 2.0 found
    // earlier.
    sp->ResetTimeExtrema();
    EXPECT_EQ(sp->GetEndKeyTime(), 2.0f);

    // A clone gets its own interpolator.
    sp->SetInterpolator(spKeyed);
    // The clone holds a distinct interpolator object that still compares equal to the original.
    NiPointer<NiTransformController> spClone = NiDynamicCast(NiTransformController, sp->Clone());
    ASSERT_TRUE(spClone && spClone->GetInterpolator());
    EXPECT_NE(spClone->GetInterpolator(), spKeyed);
    EXPECT_TRUE(spClone->GetInterpolator()->IsEqual(spKeyed));
}

TEST(FloatInterpController, KindBase)
{
    NiPointer<NiNode> spNode = new NiNode;
    NiPointer<FloatTestController> sp = new FloatTestController;
    sp->SetTarget(spNode);
    NiInterpolatorPtr spPose = sp->CreatePoseInterpolator(0);
    auto* pkPose = NiDynamicCast(NiFloatInterpolator, spPose);
    ASSERT_TRUE(pkPose);
    EXPECT_EQ(pkPose->GetValue(), 4.0f);
    sp->fValue = 6.0f;
    sp->SynchronizePoseInterpolator(spPose);
    EXPECT_EQ(pkPose->GetValue(), 6.0f);
    // Default arguments give a float blend.
    EXPECT_TRUE(NiIsExactKindOf(NiBlendFloatInterpolator, sp->CreateBlendInterpolator()));
    EXPECT_TRUE(sp->InterpolatorIsCorrectType(spPose, 0));

    sp->SetInterpolator(new NiFloatInterpolator(9.0f));
    sp->ResetTimeExtrema();
    // An unmanaged update writes the interpolator's 9.0f into the target.
    sp->Update(1.0f);
    EXPECT_EQ(sp->fValue, 9.0f);
    // An empty blend gives no value: the target keeps its value.
    sp->SetManagerControlled(true);
    // A default-built blend has no entries to blend, so the update leaves fValue at 9.0f.
    sp->SetInterpolator(sp->CreateBlendInterpolator());
    sp->Update(2.0f);
    EXPECT_EQ(sp->fValue, 9.0f);
}

namespace
{
// Appends the shared time-controller fields in order: a 0xFFFFFFFF link, a 16-bit value, four
// floats and the given target link.
void TimeControllerRecord(niftest::Bytes& k, uint32_t uiTarget)
{
    k.U32(0xFFFFFFFF).U16(0x48).F32(1.0f).F32(0.0f).F32(0.0f).F32(2.0f).U32(uiTarget);
}
} // namespace

// An old file: the controller links its key data; linking collapses it into
// an interpolator, and saving writes the interpolator link instead.
TEST(TransformController, OldKeyframeControllerWithKeyframeData)
{
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 103);
    // The key data becomes object 0, and the controller added below becomes object 1, the only
    // top-level object.
    AddOldKeyframeData(kFile);
    niftest::Bytes kCtlr = kFile.Body();
    kCtlr.U32(0);
    TimeControllerRecord(kCtlr, 0xFFFFFFFF);
    // Links to object 0, the key data.
    kCtlr.U32(0); // key data
    kFile.Add("NiKeyframeController", kCtlr);
    kFile.top.push_back(1);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
    // Index 0 of the loaded objects is the top-level controller, not the key data.
    auto* pk = NiDynamicCast(NiTransformController, kStream.GetObjectAt(0));
    ASSERT_TRUE(pk);
    // The old class name loads as NiTransformController.
    EXPECT_STREQ(pk->GetClassName(), "NiTransformController");
    auto* pkInterp = NiDynamicCast(NiTransformInterpolator, pk->GetInterpolator());
    ASSERT_TRUE(pkInterp);
    // One position key collapses into the pose.
    EXPECT_EQ(pkInterp->GetPoseValue().m_kTranslate, NiPoint3(1, 2, 3));

    // After saving and reloading, the interpolator link stands in for the key data and the result
    // compares equal.
    NiObjectPtr spLoaded = RoundTrip(pk);
    auto* pkLoaded = NiDynamicCast(NiTransformController, spLoaded);
    ASSERT_TRUE(pkLoaded && pkLoaded->GetInterpolator());
    EXPECT_TRUE(pk->IsEqual(pkLoaded));

    // A key-data link of another class leaves the controller without one.
    niftest::NifBuilder kBad = kFile;
    kBad.objects.clear();
    kBad.classes.clear();
    kBad.top = {0};
    niftest::Bytes kSelf = kBad.Body();
    kSelf.U32(0);
    TimeControllerRecord(kSelf, 0xFFFFFFFF);
    // Object 0 is the controller itself, so the key-data link names an object of the wrong class;
    // the load still succeeds.
    kSelf.U32(0); // itself
    kBad.Add("NiKeyframeController", kSelf);
    NiStream kBadStream;
    ASSERT_TRUE(LoadBytes(kBadStream, kBad.Build()));
    auto* pkBad = NiDynamicCast(NiTransformController, kBadStream.GetObjectAt(0));
    ASSERT_TRUE(pkBad);
    EXPECT_EQ(pkBad->GetInterpolator(), nullptr);
}

// ---------------------------------------------------------------------------
// Text keys and the string palette

TEST(TextKeyExtraData, InlineAndIndexedRecords)
{
    for (uint32_t uiVersion : {niftest::V(10, 1, 0, 106), niftest::V(20, 3, 0, 9)})
    {
        niftest::NifBuilder kFile;
        kFile.version = uiVersion;
        niftest::Bytes k = kFile.Body();
        if (uiVersion < niftest::V(10, 1, 0, 114))
            k.U32(0);
        kFile.Name(k, "keys");
        // A key count of 3, then each key as a time followed by its text.
        k.U32(3).F32(0.0f);
        kFile.Name(k, "start");
        k.F32(0.5f);
        if (kFile.HasStrings())
            k.U32(0xFFFFFFFF); // no text
        else
            k.U32(0);
        k.F32(1.0f);
        kFile.Name(k, "end");
        kFile.Add("NiTextKeyExtraData", k);
        kFile.top.push_back(0);
        NiStream kStream;
        ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
        auto* pk = NiDynamicCast(NiTextKeyExtraData, kStream.GetObjectAt(0));
        ASSERT_TRUE(pk);
        ASSERT_EQ(pk->GetNumKeys(), 3u);
        EXPECT_EQ(pk->GetKeyAt(0)->GetText(), "start");
        EXPECT_FALSE(pk->GetKeyAt(1)->GetText().Exists());
        EXPECT_EQ(pk->GetKeyAt(1)->GetTime(), 0.5f);
        EXPECT_EQ(pk->GetKeyAt(2)->GetText(), "end");

        NiObjectPtr spLoaded = RoundTrip(pk);
        ASSERT_TRUE(spLoaded);
        EXPECT_TRUE(pk->IsEqual(spLoaded));
        NiObjectPtr spClone = pk->Clone();
        EXPECT_TRUE(pk->IsEqual(spClone));
        // The clone owns its own key storage, so its first key is a different object.
        EXPECT_NE(static_cast<NiTextKeyExtraData*>(spClone.data())->GetKeyAt(0), pk->GetKeyAt(0));

        NiViewerStringsArray kStrings;
        // At least one viewer string must name the text key and contain "start";
        // NiFreeViewerStrings releases the array afterwards.
        pk->GetViewerStrings(&kStrings);
        bool bFound = false;
        for (unsigned int i = 0; i < kStrings.GetSize(); i++)
            bFound = bFound || std::strstr(kStrings.GetAt(i), "TextKey") &&
                                   std::strstr(kStrings.GetAt(i), "start");
        EXPECT_TRUE(bFound);
        NiFreeViewerStrings(&kStrings);
    }

    // A key count beyond the bytes of the file fails the load.
    std::vector<uint8_t> kBytes = OneObjectFile(niftest::V(20, 3, 0, 9), "NiTextKeyExtraData",
                                                niftest::Bytes().U32(0xFFFFFFFF).U32(0x10000000));
    NiStream kStream;
    EXPECT_FALSE(LoadBytes(kStream, kBytes));
}

TEST(StringPalette, RecordsAndOffsets)
{
    NiPointer<NiStringPalette> sp = new NiStringPalette;
    sp->Reserve(64);
    // Each string takes its length plus a terminator: "Bip01" uses 6 bytes at offset 0, the
    // controller name 22 at offset 6, and the last 12, for 40 in all.
    const uint32_t uiA = sp->AddString("Bip01");
    const uint32_t uiB = sp->AddString("NiTransformController");
    sp->AddString("12345678901"); // 40 bytes used
    EXPECT_EQ(sp->GetAllocatedSize(), 64u);
    EXPECT_EQ(sp->GetUsedSize(), 40u);
    EXPECT_STREQ(sp->GetString(uiA), "Bip01");
    // Offset uiB + 2 = 8 skips "Ni" inside the stored name.
    EXPECT_STREQ(sp->GetString(uiB + 2), "TransformController");
    // Offset 40 is the end of the used bytes, and any offset past it reads as empty.
    EXPECT_STREQ(sp->GetString(40), "");
    EXPECT_STREQ(sp->GetString(0xFFFFFFFF), "");

    NiObjectPtr spLoaded = RoundTrip(sp);
    auto* pkLoaded = NiDynamicCast(NiStringPalette, spLoaded);
    ASSERT_TRUE(pkLoaded);
    // Only the used bytes are saved, so the reloaded buffer is 40 bytes rather than 64.
    EXPECT_EQ(pkLoaded->GetAllocatedSize(), 40u);
    EXPECT_EQ(pkLoaded->GetUsedSize(), 40u);
    EXPECT_STREQ(pkLoaded->GetString(uiB), "NiTransformController");
    EXPECT_FALSE(sp->IsEqual(pkLoaded)); // allocated sizes differ

    // A used size beyond the bytes read is cut to them; a text without its
    // terminator inside the used bytes reads as empty.
    niftest::Bytes kBody;
    // Buffer length 6 with bytes "ab", 0, "cde", then a used size of 1000, which is cut to 6;
    // "cde" at offset 3 has no terminator inside those 6 bytes.
    kBody.U32(6).Raw("ab").U8(0).Raw("cde").U32(1000);
    NiStream kStream;
    ASSERT_TRUE(
        LoadBytes(kStream, OneObjectFile(niftest::V(20, 3, 0, 9), "NiStringPalette", kBody)));
    auto* pkBad = NiDynamicCast(NiStringPalette, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkBad);
    EXPECT_EQ(pkBad->GetUsedSize(), 6u);
    EXPECT_STREQ(pkBad->GetString(0), "ab");
    EXPECT_STREQ(pkBad->GetString(3), "");
    EXPECT_STREQ(pkBad->GetString(6), "");
}
