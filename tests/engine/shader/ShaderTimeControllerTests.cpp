/*
 * Tests for the shader time controllers: their default key ranges, flags and type information, and
 * how the sync controller writes an unscaled update time into a float extra-data item named
 * "NI_UpdateTime" on its target. Controllers on the same geometry share that item, and an item of
 * another class under that name is replaced. A stream round trip checks that the sync controller
 * is left out of the saved controller chain while the controller behind it is kept. The small
 * classes in the anonymous namespace exist only so that the abstract bases can be instantiated,
 * and so that the stream can create objects by class name.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiObjectNET.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/shader/NiShaderTimeController.h"

namespace
{

// A shader time controller that keeps the base's key range.
class PlainShaderController : public NiShaderTimeController
{
public:
    NiObject* CreateClone(NiCloningProcess&) override { return nullptr; }
    void Update(float) override {}
    bool TargetIsRequiredType() const override { return true; }
};

// A named object and a saved controller for the file round trip.
class SyncTestNode : public NiObjectNET
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new SyncTestNode; }
    NiObject* CreateClone(NiCloningProcess&) override { return nullptr; }
};
NiImplementRTTI(SyncTestNode, NiObjectNET);

class SavedController : public NiTimeController
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject() { return new SavedController; }
    NiObject* CreateClone(NiCloningProcess&) override { return nullptr; }
    void Update(float) override {}
    bool TargetIsRequiredType() const override { return true; }
};
NiImplementRTTI(SavedController, NiTimeController);

// Returns -1 when the item is missing or is not a float item, so an absent item can never pass as
// the 0 the controller writes on attach.
float UpdateTimeOf(NiObjectNET* pkObject)
{
    auto* pkFloat = NiDynamicCast(NiFloatExtraData, pkObject->GetExtraData("NI_UpdateTime"));
    return pkFloat ? pkFloat->GetValue() : -1.0f;
}

} // namespace

TEST(ShaderTimeController, KeyRangesAndFlags)
{
    NiPointer<PlainShaderController> spPlain = new PlainShaderController;
    // Without its own keys, the base range covers the whole float range.
    EXPECT_EQ(spPlain->GetBeginKeyTime(), -FLT_MAX);
    EXPECT_EQ(spPlain->GetEndKeyTime(), FLT_MAX);

    NiPointer<NiTimeSyncController> spSync = new NiTimeSyncController;
    EXPECT_EQ(spSync->GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(spSync->GetEndKeyTime(), 0.0f);
    // The scaled-time flag is clear, so Update receives the raw time; this is what the frequency
    // and phase check below depends on.
    EXPECT_EQ(spSync->GetFlags() & NiTimeController::COMPUTESCALEDTIME_MASK, 0);
    EXPECT_TRUE(spSync->GetActive());
    EXPECT_FALSE(spSync->IsStreamable());
    EXPECT_TRUE(NiIsKindOf(NiShaderTimeController, spSync));
    EXPECT_STREQ(spSync->GetRTTI()->GetName(), "NiTimeSyncController");
}

TEST(ShaderTimeController, SyncWritesTheUpdateTimeUnscaled)
{
    NiPointer<NiTriShape> spShape = new NiTriShape;
    NiPointer<NiTimeSyncController> spSync = new NiTimeSyncController;
    spSync->SetTarget(spShape);
    EXPECT_TRUE(spSync->TargetIsRequiredType());
    ASSERT_NE(spShape->GetExtraData("NI_UpdateTime"), nullptr);
    // Setting the target already creates the item with 0, before any Update.
    EXPECT_EQ(UpdateTimeOf(spShape), 0.0f);

    // A second controller on the same geometry shares the item.
    NiPointer<NiTimeSyncController> spOther = new NiTimeSyncController;
    spOther->SetTarget(spShape);
    EXPECT_EQ(spOther->GetUpdateTimeData(), spSync->GetUpdateTimeData());
    // The second SetTarget found and reused the existing item instead of adding another one.
    EXPECT_EQ(spShape->GetExtraDataSize(), 1u);

    spSync->SetFrequency(2.0f);
    spSync->SetPhase(1.0f);
    // Scaled, this would be 2 * 12.5 + 1 = 26; the item gets 12.5 because the scaled-time flag is
    // off.
    spSync->Update(12.5f);
    EXPECT_EQ(UpdateTimeOf(spShape), 12.5f);

    spSync->SetActive(false);
    // An inactive controller leaves the stored 12.5 as it is.
    spSync->Update(20.0f);
    EXPECT_EQ(UpdateTimeOf(spShape), 12.5f);

    // Not a geometry: the controller still writes, but reports the wrong target.
    NiPointer<SyncTestNode> spNode = new SyncTestNode;
    spOther->SetTarget(spNode);
    EXPECT_FALSE(spOther->TargetIsRequiredType());
    spOther->SetTarget(nullptr);
    EXPECT_NE(spOther->GetUpdateTimeData(), nullptr); // keeps what it held
}

TEST(ShaderTimeController, AnItemOfAnotherClassUnderTheNameIsReplaced)
{
    NiPointer<NiTriShape> spShape = new NiTriShape;
    NiExtraData* pkOld = new NiIntegerExtraData(7);
    pkOld->SetName("NI_UpdateTime");
    // An integer item holding 7 takes the name first; after Update the count is still 1 and the
    // name resolves to the controller's float item.
    ASSERT_TRUE(spShape->AddExtraData(pkOld));

    NiPointer<NiTimeSyncController> spSync = new NiTimeSyncController;
    spSync->SetTarget(spShape);
    spSync->Update(3.0f);
    EXPECT_EQ(spShape->GetExtraDataSize(), 1u);
    EXPECT_EQ(spShape->GetExtraData("NI_UpdateTime"), spSync->GetUpdateTimeData());
    EXPECT_EQ(UpdateTimeOf(spShape), 3.0f);
}

TEST(ShaderTimeController, NeverSavedButTheChainBehindItIs)
{
    // The loaders must be registered before Load so that the stream can rebuild each object from
    // its saved class name.
    NiRegisterExtraDataLoaders();
    NiStream::RegisterLoader("SyncTestNode", SyncTestNode::CreateObject);
    NiStream::RegisterLoader("SavedController", SavedController::CreateObject);

    NiPointer<SyncTestNode> spNode = new SyncTestNode;
    NiPointer<SavedController> spSaved = new SavedController;
    NiPointer<NiTimeSyncController> spSync = new NiTimeSyncController;
    spSaved->SetTarget(spNode);
    spSync->SetTarget(spNode);
    // The sync controller was attached last and heads the chain, with the saved controller behind
    // it.
    ASSERT_EQ(spNode->GetControllers(), spSync.data());

    NiStream kOut;
    kOut.InsertObject(spNode);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    ASSERT_TRUE(kOut.Save(pcBuffer, uiSize));
    // The bytes are copied into a string so that the save buffer can be released before loading.
    std::string kBytes(pcBuffer, uiSize);
    NiFree(pcBuffer);

    NiStream kIn;
    ASSERT_TRUE(kIn.Load(kBytes.data(), kBytes.size()));
    auto* pkNode = NiDynamicCast(SyncTestNode, kIn.GetObjectAt(0));
    ASSERT_NE(pkNode, nullptr);
    NiTimeController* pkFirst = pkNode->GetControllers();
    ASSERT_NE(pkFirst, nullptr);
    // After loading, the chain starts at the saved controller and ends there, so the sync
    // controller was skipped but its successor was written.
    EXPECT_TRUE(NiIsKindOf(SavedController, pkFirst));
    EXPECT_EQ(pkFirst->GetNext(), nullptr);

    // A clone is a sync controller of its own.
    NiCloningProcess kCloning;
    // Cloning still yields a sync controller, even though the controller is never streamed.
    NiPointer<NiObject> spClone = spSync->CreateClone(kCloning);
    EXPECT_TRUE(NiIsKindOf(NiTimeSyncController, spClone));
}
