/*
 * Checks NiTimeController timing rules through TestController, which only records update times.
 * The tests cover the default flags and key range, and how each cycle type, playback direction,
 * frequency, phase and APP_INIT map a time to a scaled time. They also cover starting and stopping
 * a target's chain, how loading rewrites flag bits by file version, cutting a controller chain
 * that loops back, and when DontDoUpdate skips a call. Make sets only the cycle type and key
 * range, so each expected value traces from those three numbers.
 */
#include "tests/engine/core/NifBuilder.h"
#include "tests/engine/core/object/StreamFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace niftest;

namespace
{
// Every setting other than the cycle type and key range keeps its default.
NiPointer<TestController> Make(NiTimeController::CycleType eCycle, float fLo, float fHi)
{
    NiPointer<TestController> sp = new TestController;
    sp->SetCycleType(eCycle);
    sp->SetBeginKeyTime(fLo);
    sp->SetEndKeyTime(fHi);
    return sp;
}
} // namespace

TEST(TimeController, Defaults)
{
    NiPointer<TestController> sp = new TestController;
    EXPECT_EQ(sp->GetFlags(), 0x4C);
    EXPECT_EQ(sp->GetCycleType(), NiTimeController::CLAMP);
    EXPECT_TRUE(sp->GetActive());
    EXPECT_EQ(sp->GetFrequency(), 1.0f);
    // Begin above end is an empty key range.
    EXPECT_EQ(sp->GetBeginKeyTime(), FLT_MAX);
    EXPECT_EQ(sp->GetEndKeyTime(), -FLT_MAX);
    // Without a key range every result is -FLT_MAX.
    EXPECT_EQ(sp->ComputeScaledTime(3.0f), -FLT_MAX);
}

TEST(TimeController, ScaledTimeOfEachCycle)
{
    // Loop over keys 0..2: first update at 0, then 0.5 and 2.5 both give 0.5.
    auto spLoop = Make(NiTimeController::LOOP, 0, 2);
    EXPECT_EQ(spLoop->ComputeScaledTime(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(spLoop->ComputeScaledTime(0.5f), 0.5f);
    // 2.5 wraps back by the span 2 onto 0.5.
    EXPECT_FLOAT_EQ(spLoop->ComputeScaledTime(2.5f), 0.5f);
    // A loop whose keys start above 0 wraps within its range.
    auto spLoop2 = Make(NiTimeController::LOOP, 1, 3);
    spLoop2->ComputeScaledTime(0.0f);
    // 3.5 is above the range 1..3 and drops by the span 2 to 1.5.
    EXPECT_FLOAT_EQ(spLoop2->ComputeScaledTime(3.5f), 1.5f);
    // 0.5 lies below the low key 1 and rises by the span 2 to 2.5.
    EXPECT_FLOAT_EQ(spLoop2->ComputeScaledTime(0.5f), 2.5f);

    // Reverse over keys 0..2: scaled 2.5 -> 1.5, 3.5 -> 0.5.
    auto spReverse = Make(NiTimeController::REVERSE, 0, 2);
    spReverse->ComputeScaledTime(0.0f);
    // Past the high key the time runs back: 2.5 is 0.5 past key 2, giving 1.5, and 3.5 is 1.5
    // past, giving 0.5.
    EXPECT_FLOAT_EQ(spReverse->ComputeScaledTime(2.5f), 1.5f);
    EXPECT_FLOAT_EQ(spReverse->ComputeScaledTime(3.5f), 0.5f);
    // Inside the range the time passes unchanged.
    EXPECT_FLOAT_EQ(spReverse->ComputeScaledTime(1.0f), 1.0f);

    // Clamp over keys 1..2.
    auto spClamp = Make(NiTimeController::CLAMP, 1, 2);
    spClamp->ComputeScaledTime(0.0f);
    // Clamp pins 0.5 to the low key 1, and 7 to the high key 2.
    EXPECT_EQ(spClamp->ComputeScaledTime(0.5f), 1.0f);
    EXPECT_EQ(spClamp->ComputeScaledTime(7.0f), 2.0f);
    EXPECT_FLOAT_EQ(spClamp->ComputeScaledTime(1.25f), 1.25f);

    // A zero span gives the low key.
    auto spZero = Make(NiTimeController::LOOP, 4, 4);
    EXPECT_EQ(spZero->ComputeScaledTime(9.0f), 4.0f);
}

TEST(TimeController, BackwardsFrequencyPhaseAndAppInit)
{
    auto spBack = Make(NiTimeController::CLAMP, 0, 2);
    spBack->SetPlayBackwards(true);
    spBack->ComputeScaledTime(0.0f);
    // Played backwards over 0..2, 0.5 maps to 2 − 0.5 = 1.5.
    EXPECT_FLOAT_EQ(spBack->ComputeScaledTime(0.5f), 1.5f);

    auto spFast = Make(NiTimeController::CLAMP, 0, 10);
    spFast->SetFrequency(2.0f);
    spFast->SetPhase(1.0f);
    EXPECT_FLOAT_EQ(spFast->ComputeScaledTime(1.0f), 3.0f); // first step is the time itself
    // Each time is multiplied by the frequency and shifted by the phase: 1 × 2 + 1 = 3, then 2 × 2
    // + 1 = 5.
    EXPECT_FLOAT_EQ(spFast->ComputeScaledTime(2.0f), 5.0f);

    // APP_INIT started at 10 and first updated at 10 begins at its phase.
    auto spInit = Make(NiTimeController::CLAMP, 0, 10);
    spInit->SetAnimType(NiTimeController::APP_INIT);
    spInit->SetPhase(0.5f);
    spInit->Start(10.0f);
    EXPECT_EQ(spInit->GetStartTime(), 10.0f);
    // APP_INIT measures from the start time: (10 − 10) + 0.5 = 0.5, then (11 − 10) + 0.5 = 1.5.
    EXPECT_FLOAT_EQ(spInit->ComputeScaledTime(10.0f), 0.5f);
    EXPECT_FLOAT_EQ(spInit->ComputeScaledTime(11.0f), 1.5f);
    spInit->Stop();
    EXPECT_FALSE(spInit->GetActive());
    // Stop clears both times back to -FLT_MAX as well as deactivating the controller.
    EXPECT_EQ(spInit->GetStartTime(), -FLT_MAX);
    EXPECT_EQ(spInit->GetLastTime(), -FLT_MAX);
}

TEST(TimeController, StartAndStopAnimationsWalkTheChain)
{
    RegisterTestLoaders();
    NiPointer<TestNode> spNode = new TestNode;
    NiPointer<TestController> spA = new TestController, spB = new TestController;
    spA->SetTarget(spNode);
    spB->SetTarget(spNode);
    // Both controllers target spNode, so the static helpers reach them through the node's
    // controller chain.
    NiTimeController::StopAnimations(spNode);
    EXPECT_FALSE(spA->GetActive());
    EXPECT_FALSE(spB->GetActive());
    spB->SetAnimType(NiTimeController::APP_INIT);
    NiTimeController::StartAnimations(spNode, 4.0f);
    EXPECT_TRUE(spA->GetActive());
    // The APP_INIT controller takes 4 as its start time.
    EXPECT_EQ(spB->GetStartTime(), 4.0f);
}

TEST(TimeController, LoadingSetsAndClearsFlagBits)
{
    RegisterTestLoaders();
    NiPointer<TestNode> spNode = new TestNode;
    NiPointer<TestController> spControl = new TestController;
    spControl->SetFlags(0x00A0 | 0x0008); // bits 5 and 7 set, bit 6 clear
    spControl->SetTarget(spNode);
    NiStream w;
    w.InsertObject(spNode);
    NiStream r;
    ASSERT_TRUE(LoadFromBytes(r, SaveToBytes(w)));
    auto* pkNode = NiDynamicCast(TestNode, r.GetObjectAt(0));
    ASSERT_TRUE(pkNode);
    // Saved as 0xA8: clearing bit 7 (0x80) and setting bit 6 (0x40) gives 0x28 | 0x40 = 0x68,
    // while bits 3 and 5 survive.
    EXPECT_EQ(pkNode->GetControllers()->GetFlags(), 0x0068); // bit 7 cleared, bit 6 set
}

TEST(TimeController, ChainThatRunsIntoItselfIsCut)
{
    RegisterTestLoaders();
    NifBuilder b;
    Bytes node = b.Body();
    b.Name(node, "n");
    node.U32(0).U32(1); // no extra data, controller 1
    b.Add("TestNode", node);
    // Links 1 → 2 → 3 → 2, so the last link points back into the chain.
    for (uint32_t uiNext : {2u, 3u, 2u}) // 1 -> 2 -> 3 -> 2
    {
        Bytes c = b.Body();
        c.U32(uiNext).U16(0x4C).F32(1).F32(0).F32(0).F32(1).U32(0);
        b.Add("TestController", c);
    }
    b.top = {0};
    std::vector<uint8_t> kBytes = b.Build();
    NiStream s;
    ASSERT_TRUE(s.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
        << s.GetLastErrorMessage();
    auto* pkNode = NiDynamicCast(TestNode, s.GetObjectAt(0));
    int iLength = 0;
    // The cap of 10 keeps the walk finite even if a loop remained; a length of 3 means the link
    // back to 2 was cut.
    for (NiTimeController* p = pkNode->GetControllers(); p && iLength < 10; p = p->GetNext())
        iLength++;
    EXPECT_EQ(iLength, 3);
    EXPECT_TRUE(pkNode->IsEqual(pkNode));
}

TEST(TimeController, OldFilesClearTheManagerBit)
{
    RegisterTestLoaders();
    for (uint32_t uiVersion : {V(10, 1, 0, 108), V(10, 1, 0, 109)})
    {
        NifBuilder b;
        b.version = uiVersion;
        Bytes node = b.Body();
        node.U32(0); // group index: these versions begin every body with it
        b.Name(node, "n");
        node.U32(0).U32(1);
        b.Add("TestNode", node);
        Bytes c = b.Body();
        // Group index 0, a null next link, then flags 0xA8, which has bits 7, 5 and 3 set.
        c.U32(0).U32(0xFFFFFFFF).U16(0x00A8).F32(1).F32(0).F32(0).F32(1).U32(0);
        b.Add("TestController", c);
        b.top = {0};
        std::vector<uint8_t> kBytes = b.Build();
        NiStream s;
        ASSERT_TRUE(s.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
            << s.GetLastErrorMessage();
        auto* pkNode = NiDynamicCast(TestNode, s.GetObjectAt(0));
        ASSERT_TRUE(pkNode && pkNode->GetControllers());
        // Bit 7 always cleared and bit 6 set; bit 5 cleared only before 10.1.0.109.
        uint16_t usExpected = uiVersion < V(10, 1, 0, 109) ? 0x0048 : 0x0068;
        EXPECT_EQ(pkNode->GetControllers()->GetFlags(), usExpected) << std::hex << uiVersion;
    }
}

TEST(TimeController, UpdateGate)
{
    auto sp = Make(NiTimeController::LOOP, 0, 2);
    sp->SetActive(false);
    EXPECT_TRUE(sp->DontDoUpdate(0.5f)); // inactive
    sp->SetActive(true);
    EXPECT_FALSE(sp->DontDoUpdate(0.5f));
    // The previous call stored 0.5 as the last time, so an equal time is skipped.
    EXPECT_TRUE(sp->DontDoUpdate(0.5f)); // same time
    // 2.5 loops back onto the scaled time 0.5 stored last time: skipped.
    EXPECT_TRUE(sp->DontDoUpdate(2.5f));
    // 2.75 scales to 0.75, which differs from the stored 0.5.
    EXPECT_FALSE(sp->DontDoUpdate(2.75f));
    // A forced update runs once and clears the force flag.
    sp->SetFlags(sp->GetFlags() | NiTimeController::FORCEUPDATE_MASK);
    // 2.75 again would be skipped as the same time, but it runs because the force bit is set.
    EXPECT_FALSE(sp->DontDoUpdate(2.75f));
    EXPECT_EQ(sp->GetFlags() & NiTimeController::FORCEUPDATE_MASK, 0);
    // Without scaled time only the time itself is compared.
    sp->SetFlags(sp->GetFlags() & ~NiTimeController::COMPUTESCALEDTIME_MASK);
    // 4.75 differs from the last time, so the update runs.
    EXPECT_FALSE(sp->DontDoUpdate(4.75f));
}
