/*
 * Tests controllers that animate named extra data on a node: one float, a color, and one or three
 * consecutive elements of a float array. Helpers build a node with a five-element array named
 * "Glow" and drive a controller through a single update with a constant interpolator, so the array
 * can be compared before and after. The tests cover index bounds, lookup by name and class on the
 * target, lookup again after a new target, equality, and that loaded and cloned controllers hold
 * the data of their own node.
 */
#include "engine/anim/NiExtraDataController.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace animtest;

namespace
{
// Sets the name and returns the same object so it can be passed straight to AddExtraData.
NiExtraData* Named(NiExtraData* pkData, const char* pcName)
{
    pkData->SetName(pcName);
    return pkData;
}

// A node with an array of five floats 0..4 named "Glow".
NiNodePtr GlowNode()
{
    NiNodePtr spNode = new NiNode;
    NiFloatsExtraData* pkFloats = new NiFloatsExtraData;
    const float af[5] = {0, 1, 2, 3, 4};
    pkFloats->SetArray(5, af);
    spNode->AddExtraData(Named(pkFloats, "Glow"));
    return spNode;
}

// Sets a key range of 0 to 10, starts at 0 and updates at 1; the interpolators passed in are
// constant, so that one update writes their value.
template <class C>
void Animate(C* pkController, NiInterpolator* pkInterp)
{
    pkController->SetInterpolator(pkInterp);
    pkController->SetBeginKeyTime(0.0f);
    pkController->SetEndKeyTime(10.0f);
    pkController->Start(0.0f);
    pkController->Update(1.0f);
}

// Copies the "Glow" array out for comparison; the cast is not checked, so the data must be a
// floats extra data.
std::vector<float> Floats(NiObjectNET* pkNode)
{
    auto* pk = NiDynamicCast(NiFloatsExtraData, pkNode->GetExtraData("Glow"));
    return std::vector<float>(pk->GetArray(), pk->GetArray() + pk->GetSize());
}
} // namespace

// Elements outside the array read 0 and are never written; a negative
// index reaches no element at all.
TEST(ExtraDataControllers, FloatsIndexRules)
{
    // Whether the three-element controller is used, the index given, the value read back before
    // animating, and the whole array expected afterwards.
    struct Case
    {
        bool bPoint3;
        int32_t iIndex;
        float fRead;
        std::vector<float> kAfter;
    };
    // For example, the three-element controller at index 3 reads 3, writes 9 and 8 into elements 3
    // and 4 and drops the 7 that falls past the end; index 5 on the one-element controller reads 0
    // and changes nothing.
    const Case akCases[] = {
        {false, 4, 4.0f, {0, 1, 2, 3, 9}},  {false, 5, 0.0f, {0, 1, 2, 3, 4}},
        {false, -1, 0.0f, {0, 1, 2, 3, 4}}, {true, 3, 3.0f, {0, 1, 2, 9, 8}},
        {true, -1, 0.0f, {0, 1, 2, 3, 4}},  {true, 0, 0.0f, {9, 8, 7, 3, 4}},
    };
    for (const Case& k : akCases)
    {
        NiNodePtr spNode = GlowNode();
        if (k.bPoint3)
        {
            NiPointer<NiFloatsExtraDataPoint3Controller> sp =
                new NiFloatsExtraDataPoint3Controller("Glow", k.iIndex);
            sp->SetTarget(spNode);
            // Preset to -1 so a read of 0 shows the controller wrote 0 rather than leaving the
            // value alone.
            NiPoint3 kRead(-1, -1, -1);
            sp->GetTargetValue(kRead);
            EXPECT_EQ(kRead.x, k.fRead) << k.iIndex;
            Animate(sp.data(), new NiPoint3Interpolator(NiPoint3(9, 8, 7)));
        }
        else
        {
            NiPointer<NiFloatsExtraDataController> sp =
                new NiFloatsExtraDataController("Glow", k.iIndex);
            sp->SetTarget(spNode);
            float fRead = -1.0f;
            sp->GetTargetValue(fRead);
            EXPECT_EQ(fRead, k.fRead) << k.iIndex;
            Animate(sp.data(), new NiFloatInterpolator(9.0f));
        }
        EXPECT_EQ(Floats(spNode), k.kAfter) << k.bPoint3 << " " << k.iIndex;
    }

    NiPointer<NiFloatsExtraDataController> sp = new NiFloatsExtraDataController("Glow", 2);
    // The ID is the data name followed by the index in brackets, a negative index included; a
    // controller with no name has no ID.
    EXPECT_STREQ(sp->GetCtlrID(), "Glow[2]");
    sp->SetFloatsExtraDataIndex(-3);
    EXPECT_STREQ(sp->GetCtlrID(), "Glow[-3]");
    NiPointer<NiFloatsExtraDataController> spNameless = new NiFloatsExtraDataController;
    EXPECT_EQ(spNameless->GetCtlrID(), nullptr);
}

// Data of the name but of another class counts as none.
TEST(ExtraDataControllers, FindsDataOfItsClassOnItsTarget)
{
    NiNodePtr spNode = new NiNode;
    // The "Glow" data on this node is a color, not a float.
    spNode->AddExtraData(Named(new NiColorExtraData(1, 0, 0, 1), "Glow"));
    NiPointer<NiFloatExtraDataController> spFloat = new NiFloatExtraDataController("Glow");
    spFloat->SetTarget(spNode);
    EXPECT_EQ(spFloat->GetExtraData(), nullptr);
    EXPECT_FALSE(spFloat->InterpTargetIsCorrectType(spNode));
    Animate(spFloat.data(), new NiFloatInterpolator(0.5f));
    // The float controller found no data, so the color keeps its red of 1 after the update.
    EXPECT_EQ(NiDynamicCast(NiColorExtraData, spNode->GetExtraData("Glow"))->GetValue()[0], 1.0f);

    NiPointer<NiColorExtraDataController> spColor = new NiColorExtraDataController("Glow");
    spColor->SetTarget(spNode);
    EXPECT_TRUE(spColor->InterpTargetIsCorrectType(spNode));
    EXPECT_STREQ(spColor->GetCtlrID(), "Glow");
    // The pose interpolator reports the color currently stored on the target, (1, 0, 0, 1).
    NiInterpolatorPtr spPose = spColor->CreatePoseInterpolator(0);
    NiColorA kPose;
    ASSERT_TRUE(spPose->Update(0.0f, nullptr, kPose));
    EXPECT_EQ(kPose, NiColorA(1, 0, 0, 1));
    Animate(spColor.data(), new NiColorInterpolator(NiColorA(0.25f, 0.5f, 0.75f, 1.0f)));
    const float* pf = NiDynamicCast(NiColorExtraData, spNode->GetExtraData("Glow"))->GetValue();
    EXPECT_EQ(NiColorA(pf[0], pf[1], pf[2], pf[3]), NiColorA(0.25f, 0.5f, 0.75f, 1.0f));

    // A new target is searched again; one without the data leaves it idle.
    NiNodePtr spOther = new NiNode;
    spOther->AddExtraData(Named(new NiFloatExtraData(3.0f), "Glow"));
    // Setting a target searches it again, and the update writes the 0.5 of the interpolator set
    // earlier over the stored 3.
    spFloat->SetTarget(spOther);
    EXPECT_TRUE(spFloat->GetExtraData());
    spFloat->Update(2.0f);
    EXPECT_EQ(NiDynamicCast(NiFloatExtraData, spOther->GetExtraData("Glow"))->GetValue(), 0.5f);
    NiNodePtr spBare = new NiNode;
    spFloat->SetTarget(spBare);
    EXPECT_EQ(spFloat->GetExtraData(), nullptr);

    // Equal only when both found their data (or neither did) and it is equal.
    NiPointer<NiFloatExtraDataController> spA = new NiFloatExtraDataController("Glow");
    NiPointer<NiFloatExtraDataController> spB = new NiFloatExtraDataController("Glow");
    spA->SetTarget(spOther);
    spB->SetTarget(spBare);
    // spA found its data and spB found none, so they differ.
    EXPECT_FALSE(spA->IsEqual(spB));
    NiNodePtr spTwin = new NiNode;
    spTwin->AddExtraData(Named(new NiFloatExtraData(0.5f), "Glow"));
    spB->SetTarget(spTwin);
    // Both now hold float data of value 0.5, since the update above set spOther's value to 0.5, so
    // they are equal.
    EXPECT_TRUE(spA->IsEqual(spB));
}

// After loading and after cloning, the controller holds the data of its own
// target.
TEST(ExtraDataControllers, LoadedAndClonedControllersFindTheirData)
{
    NiNodePtr spNode = GlowNode();
    NiPointer<NiFloatsExtraDataController> sp = new NiFloatsExtraDataController("Glow", 1);
    sp->SetInterpolator(new NiFloatInterpolator(6.0f));
    sp->SetTarget(spNode);

    // Round-tripping the node carries its controller and extra data with it.
    NiObjectPtr spLoaded = RoundTrip(spNode);
    auto* pkNode = NiDynamicCast(NiNode, spLoaded);
    ASSERT_TRUE(pkNode);
    auto* pkCtlr = NiDynamicCast(NiFloatsExtraDataController, pkNode->GetControllers());
    ASSERT_TRUE(pkCtlr);
    // The loaded controller points at the loaded node's array, not the original.
    EXPECT_EQ(pkCtlr->GetExtraData(), pkNode->GetExtraData("Glow"));
    EXPECT_TRUE(sp->IsEqual(pkCtlr));

    NiNodePtr spClone = static_cast<NiNode*>(spNode->Clone());
    auto* pkCloned = NiDynamicCast(NiFloatsExtraDataController, spClone->GetControllers());
    ASSERT_TRUE(pkCloned);
    EXPECT_EQ(pkCloned->GetExtraData(), spClone->GetExtraData("Glow"));
    // The clone keeps the element index and points at the clone's own array.
    EXPECT_EQ(pkCloned->GetFloatsExtraDataIndex(), 1);
}
