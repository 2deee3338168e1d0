/*
 * Tests the multi-target transform controller and the animation library's class registration. The
 * first three tests hang children under a root node, attach the controller to the root and add the
 * children as slot targets. They then check slot assignment, name lookup, updates, streaming,
 * cloning, and how target links behave when targets or controllers are released. The library tests
 * check that start-up registers every loader in a fixed order, that old class names load as their
 * replacements, that shut-down unregisters them, and that each class's base chain matches the
 * class tree table.
 */
#include "engine/anim/NiAnimationLibrary.h"
#include "engine/anim/NiKeyData.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/object/NiStaticData.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace animtest;

namespace
{
// Makes a named node with selective update turned on, since the update test expects the controller
// to leave alone a target whose flag is cleared.
NiPointer<NiNode> Node(const char* pcName)
{
    NiPointer<NiNode> sp = new NiNode;
    sp->SetName(pcName);
    sp->SetSelectiveUpdate(true);
    return sp;
}

// Builds a constant transform interpolator with identity rotation; the first test passes scale -2
// and expects the node to end up with scale 2.
NiInterpolatorPtr Pose(const NiPoint3& kT, float fScale)
{
    return new NiTransformInterpolator(NiQuatTransform(kT, NiQuaternion::IDENTITY, fScale));
}
} // namespace

// Two children share the name "bone" so that name lookup can be checked against duplicates.
TEST(MultiTargetTransformController, DrivesSelectedTargets)
{
    NiPointer<NiNode> spRoot = Node("root");
    NiPointer<NiNode> spA = Node("bone"), spB = Node("bone"), spC = Node("other");
    spRoot->AttachChild(spA);
    spRoot->AttachChild(spB);
    spRoot->AttachChild(spC);
    NiPointer<NiMultiTargetTransformController> sp = new NiMultiTargetTransformController;
    sp->SetTarget(spRoot);
    sp->SetNumInterps(3);
    // Slots are handed out in order, 0, 1 and 2, as targets are added.
    EXPECT_EQ(sp->AddInterpolatorTarget(spA), 0);
    EXPECT_EQ(sp->AddInterpolatorTarget(spB), 1);
    EXPECT_EQ(sp->AddInterpolatorTarget(spC), 2);
    // All three slots are taken, so adding spC again returns 0xFFFF rather than a slot.
    EXPECT_EQ(sp->AddInterpolatorTarget(spC), 0xFFFF);
    // Adding a target sets the node's selective-update transforms override.
    EXPECT_TRUE(spA->GetSelectiveUpdateTransformsOverride());
    // Lookup is case-sensitive and gives the first matching slot, so both "bone" nodes resolve to
    // 0, "Bone" finds nothing and a null name gives 0xFFFF.
    EXPECT_EQ(sp->GetInterpolatorIndex("bone"), 0);
    EXPECT_EQ(sp->GetInterpolatorIndex("Bone"), 0xFFFF);
    EXPECT_EQ(sp->GetInterpolatorIndex(nullptr), 0xFFFF);
    EXPECT_STREQ(sp->GetInterpolatorID(2), "other");
    // The root node passes the target type check, yet the controller does not report itself as a
    // transform controller.
    EXPECT_TRUE(sp->TargetIsRequiredType());
    EXPECT_FALSE(sp->IsTransformController());

    // Slot i gets one item posing the node at (i, 0, 0) with scale -2.
    for (unsigned short i = 0; i < 3; i++)
        sp->GetBlendInterpolator(i)->AddInterpItem(Pose(NiPoint3(float(i), 0, 0), -2.0f), 1, 0);
    // spB is still in slot 1 but has selective update cleared, so the update must not overwrite
    // its hand-set (9, 9, 9).
    spB->SetSelectiveUpdate(false);
    spB->SetTranslate(NiPoint3(9, 9, 9));
    // At time 0 spA gets (0, 0, 0) from slot 0 and spC gets (2, 0, 0) from slot 2.
    sp->Update(0.0f);
    EXPECT_EQ(spA->GetTranslate(), NiPoint3(0, 0, 0));
    EXPECT_EQ(spA->GetScale(), 2.0f);                  // |scale|
    EXPECT_EQ(spB->GetTranslate(), NiPoint3(9, 9, 9)); // not selected: untouched
    EXPECT_EQ(spC->GetTranslate(), NiPoint3(2, 0, 0));

    // A pose interpolator from a target's local transform.
    spC->SetScale(3.0f);
    // The pose interpolator reads spC's current local transform: translate (2, 0, 0) from the
    // update and the scale of 3 set just before.
    NiInterpolatorPtr spPose = sp->CreatePoseInterpolator(2);
    NiQuatTransform k;
    ASSERT_TRUE(spPose->Update(0.0f, nullptr, k));
    EXPECT_EQ(k.m_fScale, 3.0f);
    EXPECT_EQ(k.m_kTranslate, NiPoint3(2, 0, 0));
    // Slot 1 already has a blend interpolator, so creating one hands back that same object.
    EXPECT_EQ(sp->CreateBlendInterpolator(1), sp->GetBlendInterpolator(1));
    EXPECT_TRUE(sp->InterpolatorIsCorrectType(spPose, 0));

    // Key range: no keys gives 0 to 0; keyed sources give their span.
    sp->ResetTimeExtrema();
    EXPECT_EQ(sp->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(sp->GetEndKeyTime(), 0.0f);
    sp->SetManagerControlled(true);
    sp->SetBeginKeyTime(4.0f);
    // Under manager control the reset keeps the begin time set by hand, so 4 is still reported.
    sp->ResetTimeExtrema();
    EXPECT_EQ(sp->GetBeginKeyTime(), 4.0f);
}

// Checks that a saved and loaded controller keeps its slot count and relinks its targets to loaded
// objects, and that a clone gets its own targets and blends.
TEST(MultiTargetTransformController, RecordsAndClones)
{
    NiPointer<NiNode> spRoot = Node("root");
    NiPointer<NiNode> spA = Node("a");
    spRoot->AttachChild(spA);
    NiPointer<NiMultiTargetTransformController> sp = new NiMultiTargetTransformController;
    sp->SetTarget(spRoot);
    sp->SetNumInterps(2);
    sp->AddInterpolatorTarget(spA);
    // RoundTrip saves the listed objects and gives back the loaded top objects, here just the
    // root.
    std::vector<NiObjectPtr> kLoaded = RoundTrip({spRoot});
    ASSERT_EQ(kLoaded.size(), 1u);
    auto* pkRoot = NiDynamicCast(NiNode, kLoaded[0]);
    ASSERT_TRUE(pkRoot);
    auto* pkCtlr = NiDynamicCast(NiMultiTargetTransformController, pkRoot->GetControllers());
    ASSERT_TRUE(pkCtlr);
    EXPECT_EQ(pkCtlr->GetNumInterps(), 2);
    // The loaded target is the loaded child, not the original spA.
    EXPECT_EQ(pkCtlr->GetInterpolatorTarget(0), pkRoot->GetAt(0));
    // Slot 1 never got a target, yet it still comes back with a blend interpolator.
    EXPECT_EQ(pkCtlr->GetInterpolatorTarget(1), nullptr);
    EXPECT_TRUE(pkCtlr->GetBlendInterpolator(1));
    EXPECT_TRUE(sp->IsEqual(pkCtlr));

    NiPointer<NiNode> spClone = static_cast<NiNode*>(spRoot->Clone());
    auto* pkClonedCtlr = NiDynamicCast(NiMultiTargetTransformController, spClone->GetControllers());
    ASSERT_TRUE(pkClonedCtlr);
    // The clone's slot 0 points at the cloned child, not at spA.
    EXPECT_EQ(pkClonedCtlr->GetInterpolatorTarget(0), spClone->GetAt(0));
    // Blend interpolators are copied, not shared, with the clone.
    EXPECT_NE(pkClonedCtlr->GetBlendInterpolator(0), sp->GetBlendInterpolator(0));

    // The manager byte of 10.1.0.104 to 10.1.0.108.
    niftest::NifBuilder kFile;
    // Version 106 falls inside the range that carries the manager byte.
    kFile.version = niftest::V(10, 1, 0, 106);
    niftest::Bytes kBody = kFile.Body();
    kBody.U32(0).U32(0xFFFFFFFF).U16(0x48).F32(1).F32(0).F32(0).F32(1).U32(0xFFFFFFFF);
    // The byte 1 and count 1 written here are read back below as manager control on and one slot.
    kBody.U8(1).U16(1).U32(0xFFFFFFFF);
    kFile.Add("NiMultiTargetTransformController", kBody);
    // Record 0 is listed as the top object so the stream returns it from GetObjectAt(0).
    kFile.top.push_back(0);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << kStream.GetLastErrorMessage();
    auto* pkOld = NiDynamicCast(NiMultiTargetTransformController, kStream.GetObjectAt(0));
    ASSERT_TRUE(pkOld);
    EXPECT_TRUE(pkOld->GetManagerControlled());
    EXPECT_EQ(pkOld->GetNumInterps(), 1);
}

// The targets are links, not references: a target that goes leaves an
// empty slot, and a controller that goes leaves no link behind.
TEST(MultiTargetTransformController, TargetsThatGoLeaveEmptySlots)
{
    // Only spKept is attached under the root; spGone has no parent, so the test's pointer is its
    // last strong reference.
    NiPointer<NiNode> spRoot = Node("root");
    NiPointer<NiNode> spKept = Node("kept");
    NiPointer<NiNode> spGone = Node("gone");
    spRoot->AttachChild(spKept);
    NiPointer<NiMultiTargetTransformController> sp = new NiMultiTargetTransformController;
    sp->SetTarget(spRoot);
    // Three slots with two filled leaves slot 2 empty throughout.
    sp->SetNumInterps(3);
    sp->AddInterpolatorTarget(spKept);
    sp->AddInterpolatorTarget(spGone);
    for (unsigned short i = 0; i < 2; i++)
        sp->GetBlendInterpolator(i)->AddInterpItem(Pose(NiPoint3(1, 2, 3), 1.0f), 1, 0);
    // The controller's slot holds exactly one link to spGone, counted by NiObjectLink.
    EXPECT_EQ(NiObjectLink::GetCount(spGone), 1u);

    // Releasing the last strong pointer destroys spGone, which empties slot 1: no target, no name
    // match and no ID.
    spGone = nullptr;
    EXPECT_EQ(sp->GetInterpolatorTarget(1), nullptr);
    EXPECT_EQ(sp->GetInterpolatorIndex("gone"), 0xFFFF);
    EXPECT_EQ(sp->GetInterpolatorID(1), nullptr);
    // The update skips the empty slot and still poses spKept at (1, 2, 3).
    sp->Update(0.0f);
    EXPECT_EQ(spKept->GetTranslate(), NiPoint3(1, 2, 3));
    EXPECT_EQ(sp->AddInterpolatorTarget(spRoot), 1) << "the freed slot is free again";

    // A clone's targets are links of their own.
    NiPointer<NiNode> spClone = static_cast<NiNode*>(spRoot->Clone());
    auto* pkClonedCtlr = NiDynamicCast(NiMultiTargetTransformController, spClone->GetControllers());
    ASSERT_TRUE(pkClonedCtlr);
    // Holding the cloned child in a local pointer keeps it alive after it is detached and the
    // clone is released.
    NiPointer<NiAVObject> spClonedKept = spClone->GetAt(0);
    ASSERT_EQ(pkClonedCtlr->GetInterpolatorTarget(0), spClonedKept);
    EXPECT_EQ(NiObjectLink::GetCount(spClonedKept), 1u);
    spClone->DetachChild(spClonedKept);
    spClone = nullptr;
    // Once the cloned controller is gone with its root, no link to the cloned child remains.
    EXPECT_EQ(NiObjectLink::GetCount(spClonedKept), 0u);

    // Resizing releases every target link, slot 0's included, so spKept's count falls to 0.
    sp->SetNumInterps(1);
    EXPECT_EQ(NiObjectLink::GetCount(spKept), 0u);
    sp->AddInterpolatorTarget(spKept);
    // With the root no longer holding the controller, clearing sp leaves no link to spKept behind.
    spRoot->RemoveController(sp);
    sp = nullptr;
    EXPECT_EQ(NiObjectLink::GetCount(spKept), 0u);
}

// Checks start-up state, loading of old class names, and what shut-down removes.
TEST(AnimationLibrary, LoadersAndStartUp)
{
    // The test expects the library to be started before it runs.
    EXPECT_TRUE(NiIsAnimationLibraryStarted());
    EXPECT_EQ(NiAnimationStartName(), NiFixedString("start"));
    // Older names load as the classes that replaced them.
    for (auto [pcName, pcClass] :
         {std::pair{"NiVisData", "NiBoolData"}, {"NiKeyframeData", "NiTransformData"}})
    {
        niftest::NifBuilder kFile;
        niftest::Bytes kBody = kFile.Body();
        kBody.U32(0);
        // NiTransformData records carry two more 32-bit values, written as zero, after the first.
        if (std::string(pcClass) == "NiTransformData")
            kBody.U32(0).U32(0);
        kFile.Add(pcName, kBody);
        kFile.top.push_back(0);
        NiStream kStream;
        ASSERT_TRUE(LoadBytes(kStream, kFile.Build())) << pcName;
        // The object loads under the replacing class name, not the name in the file.
        EXPECT_STREQ(kStream.GetObjectAt(0)->GetClassName(), pcClass);
    }
    // Start-up twice registers once; after shut-down the names are unknown.
    NiAnimationLibraryStartup();
    NiAnimationLibraryShutdown();
    EXPECT_FALSE(NiIsAnimationLibraryStarted());
    // Each loader name the library lists is unknown to the stream after shut-down.
    for (unsigned int i = 0; i < NiAnimationLoaderCount(); i++)
        EXPECT_EQ(NiStream::GetLoader(NiAnimationLoaderName(i)), nullptr)
            << NiAnimationLoaderName(i);
    NiPointer<NiFloatData> spData = new NiFloatData;
    NiStream kWriter;
    kWriter.InsertObject(spData);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    // Saving needs no loader, so a float data object still writes.
    ASSERT_TRUE(kWriter.Save(pcBuffer, uiSize));
    NiStream kReader;
    EXPECT_FALSE(kReader.Load(pcBuffer, uiSize));
    // Loading the same bytes fails because no create function is registered for the class.
    EXPECT_EQ(kReader.GetLastError(), NiStream::ERR_NO_CREATE_FUNCTION);
    // Save hands back a buffer that the caller frees with NiFree.
    NiFree(pcBuffer);
    // Restarts the library so later tests find the loaders again.
    NiAnimationLibraryStartup();
    EXPECT_TRUE(NiStream::GetLoader("NiTransformInterpolator"));
}

// The library loads every one of its classes, in this order.
TEST(AnimationLibrary, LoaderListIsComplete)
{
    // The expected names in the order the library reports them.
    static const char* const s_apcNames[] = {"NiAlphaController",
                                             "NiBlendAccumTransformInterpolator",
                                             "NiBlendBoolInterpolator",
                                             "NiBlendColorInterpolator",
                                             "NiBlendFloatInterpolator",
                                             "NiBlendPoint3Interpolator",
                                             "NiBlendQuaternionInterpolator",
                                             "NiBlendTransformInterpolator",
                                             "NiBoneLODController",
                                             "NiBoolData",
                                             "NiBoolInterpolator",
                                             "NiBoolTimelineInterpolator",
                                             "NiBSplineBasisData",
                                             "NiBSplineData",
                                             "NiBSplineColorInterpolator",
                                             "NiBSplineCompColorInterpolator",
                                             "NiBSplineCompFloatInterpolator",
                                             "NiBSplineCompPoint3Interpolator",
                                             "NiBSplineCompTransformInterpolator",
                                             "NiBSplineFloatInterpolator",
                                             "NiBSplinePoint3Interpolator",
                                             "NiBSplineTransformInterpolator",
                                             "NiColorData",
                                             "NiColorExtraDataController",
                                             "NiColorInterpolator",
                                             "NiControllerManager",
                                             "NiControllerSequence",
                                             "NiFlipController",
                                             "NiFloatData",
                                             "NiFloatExtraDataController",
                                             "NiFloatInterpolator",
                                             "NiFloatsExtraDataController",
                                             "NiFloatsExtraDataPoint3Controller",
                                             "NiGeomMorpherController",
                                             "NiKeyframeController",
                                             "NiKeyframeData",
                                             "NiLightColorController",
                                             "NiLightDimmerController",
                                             "NiLookAtController",
                                             "NiLookAtInterpolator",
                                             "NiMaterialColorController",
                                             "NiMorphData",
                                             "NiMultiTargetTransformController",
                                             "NiPathController",
                                             "NiPathInterpolator",
                                             "NiPoint3Interpolator",
                                             "NiPosData",
                                             "NiQuaternionInterpolator",
                                             "NiRollController",
                                             "NiRotData",
                                             "NiStringPalette",
                                             "NiTextKeyExtraData",
                                             "NiTextureTransformController",
                                             "NiTransformController",
                                             "NiTransformData",
                                             "NiTransformInterpolator",
                                             "NiVisController",
                                             "NiVisData"};
    // The library reports exactly as many loaders as this list holds.
    ASSERT_EQ(NiAnimationLoaderCount(), sizeof(s_apcNames) / sizeof(s_apcNames[0]));
    for (unsigned int i = 0; i < NiAnimationLoaderCount(); i++)
    {
        EXPECT_STREQ(NiAnimationLoaderName(i), s_apcNames[i]);
        EXPECT_TRUE(NiStream::GetLoader(s_apcNames[i])) << s_apcNames[i];
    }
    // An index one past the end gives null rather than a name.
    EXPECT_EQ(NiAnimationLoaderName(NiAnimationLoaderCount()), nullptr);
}

// Every loader makes an object of its class (or the class that replaced an
// old name) whose class records follow the engine's class tree.
TEST(AnimationLibrary, ClassesFollowTheClassTree)
{
    // Old names whose loaders create an object of the replacing class.
    const std::map<std::string, std::string> kAliases = {
        {"NiVisData", "NiBoolData"},
        {"NiKeyframeData", "NiTransformData"},
        {"NiKeyframeController", "NiTransformController"}};
    for (unsigned int i = 0; i < NiAnimationLoaderCount(); i++)
    {
        std::string kName = NiAnimationLoaderName(i);
        // GetLoader gives a create function, which is called with no arguments.
        NiObjectPtr sp = NiStream::GetLoader(kName.c_str())();
        ASSERT_TRUE(sp) << kName;
        auto it = kAliases.find(kName);
        EXPECT_EQ(sp->GetClassName(), it == kAliases.end() ? kName : it->second);
        // Walks from the object's class up to the root class, which has no base, so the root
        // itself is never looked up.
        for (const NiRTTI* pk = sp->GetRTTI(); pk->GetBaseRTTI(); pk = pk->GetBaseRTTI())
        {
            const NiClassTreeEntry* pkEntry = NiFindClassTreeEntry(pk->GetName());
            ASSERT_TRUE(pkEntry) << pk->GetName();
            // Each class's entry in the class tree names the same base as its runtime type record.
            EXPECT_STREQ(pkEntry->m_pcBase, pk->GetBaseRTTI()->GetName()) << pk->GetName();
        }
    }
}
