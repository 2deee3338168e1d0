/*
 * Exercises NiControllerSequence and NiControllerManager: scaled-time cycles, the ease and
 * transition states, the offset kept across stops, activation callbacks, morph-key time sync,
 * binding to a skeleton and reading sequence files of several layouts. Helpers in the anonymous
 * namespace build clips of constant transform channels, text keys, a three-node skeleton with its
 * manager on the root, and a one-entry sequence wired by hand into its own float blend. Tests move
 * time through Activate, Deactivate and Update on a sequence, or through Update on the root, and
 * read results from blend items and node positions. File tests build records per version with
 * NifBuilder and can write them out as fuzz seeds.
 */
#include "engine/anim/NiBlendAccumTransformInterpolator.h"
#include "engine/anim/NiBlendInterpolators.h"
#include "engine/anim/NiControllerManager.h"
#include "engine/anim/NiControllerSequence.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace animtest;
using Seq = NiControllerSequence;

namespace
{
// Controller type every loaded tag below must carry.
const NiFixedString TRANSFORM("NiTransformController");

// An id tag naming only an object and a controller type; the other three fields stay null.
Seq::IdTag Tag(const char* pcObject, const char* pcCtlrType = "NiTransformController")
{
    return Seq::IdTag(pcObject, nullptr, pcCtlrType, nullptr, nullptr);
}

// A constant transform at (x, 0, 0) with identity rotation and scale 1, so a node's position shows
// which channel won, or how two were mixed.
NiInterpolatorPtr At(float x)
{
    return new NiTransformInterpolator(
        NiQuatTransform(NiPoint3(x, 0, 0), NiQuaternion::IDENTITY, 1));
}

// A sequence over a key range whose transform channels hold the nodes at
// x positions.
NiControllerSequencePtr Clip(const char* pcName,
                             std::initializer_list<std::pair<const char*, float>> k,
                             float fEnd = 2.0f)
{
    NiControllerSequencePtr sp = new Seq(pcName, 2, 2);
    for (const auto& [pcObject, x] : k)
        sp->AddInterpolator(At(x), Tag(pcObject));
    // Begin and end bound the key range that the sequence's scaled time falls in.
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(fEnd);
    return sp;
}

NiTextKeyExtraDataPtr Keys(std::initializer_list<std::pair<float, const char*>> k)
{
    std::vector<NiTextKey> kKeys;
    for (const auto& [t, pc] : k)
        kKeys.emplace_back(t, NiFixedString(pc));
    NiTextKeyExtraDataPtr sp = new NiTextKeyExtraData;
    sp->SetKeys(kKeys.data(), uint32_t(kKeys.size()));
    return sp;
}

// "root" > "spine" > "head" under a manager on the root.
struct Skeleton
{
    // The three nodes exist before the constructor runs; the constructor only names and links
    // them.
    NiPointer<NiNode> spRoot = new NiNode;
    NiPointer<NiNode> spSpine = new NiNode;
    NiPointer<NiNode> spHead = new NiNode;
    NiControllerManagerPtr spManager;

    explicit Skeleton(bool bCumulative = false)
    {
        spRoot->SetName("root");
        spSpine->SetName("spine");
        spHead->SetName("head");
        spRoot->AttachChild(spSpine);
        spSpine->AttachChild(spHead);
        // The manager goes on the root; with bCumulative true the root's channel gets an
        // accumulating blend, as the accumulation test checks.
        spManager = new NiControllerManager(spRoot, bCumulative);
    }
    // Updating the root at t runs the root's controllers, so this one call advances the manager
    // and the multi-target controller together.
    void Frame(float t) { spRoot->Update(t); }
    // Looks the controller up by the multi-target RTTI, so the cast matches what the lookup asked
    // for.
    NiMultiTargetTransformController* Multi() const
    {
        return static_cast<NiMultiTargetTransformController*>(
            spRoot->GetControllerOfType(&NiMultiTargetTransformController::ms_RTTI));
    }
};

// A blend with one other item, so that the sequence's item is not the
// single one and keeps its own weight and spinner.
struct LoneEntry
{
    NiPointer<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(true, 0.0f, 4);
    NiControllerSequencePtr spSeq = new Seq("one", 1, 1);

    LoneEntry(float fBegin, float fEnd)
    {
        // Priority 0 and weight 1; this second item means the sequence's entry is never the
        // blend's only one.
        spBlend->AddInterpItem(new NiFloatInterpolator(0.0f), 1.0f, 0);
        spSeq->AddInterpolator(new NiFloatInterpolator(1.0f), Tag("x", "ctl"));
        // The blend is set by hand instead of through a manager binding, so Activate puts the
        // entry into this blend and Index() then reads its slot there.
        spSeq->GetInterpArray()[0].m_pkBlendInterp = spBlend;
        spSeq->SetBeginKeyTime(fBegin);
        spSeq->SetEndKeyTime(fEnd);
    }
    uint8_t Index() const { return spSeq->GetInterpArray()[0].m_ucBlendIdx; }
};
} // namespace

// ---------------------------------------------------------------------------
// Timing

TEST(ControllerSequence, ScaledTimeCycles)
{
    // With the range 0 to 2, LOOP keeps 2.0 at the end but maps 2.5 to 0.5, -0.5 to 1.5 and 4.25
    // to 0.25. A zero-length range 1 to 1 gives 1 for any input. CLAMP holds -1 at 0 and leaves
    // 1.5 as it is, and REVERSE is expected to map 3.0 to 2.0.
    struct Case
    {
        float fBegin, fEnd;
        uint32_t uiCycle;
        float fIn, fOut;
    } akCases[] = {
        {0, 2, Seq::LOOP, 2.0f, 2.0f},    {0, 2, Seq::LOOP, 2.5f, 0.5f},
        {0, 2, Seq::LOOP, -0.5f, 1.5f},   {0, 2, Seq::LOOP, 4.25f, 0.25f},
        {1, 1, Seq::LOOP, 7.0f, 1.0f},    {1, 1, Seq::LOOP, -3.0f, 1.0f},
        {0, 2, Seq::REVERSE, 3.0f, 2.0f}, {0, 2, Seq::CLAMP, -1.0f, 0.0f},
        {0, 2, Seq::CLAMP, 1.5f, 1.5f},
    };
    for (const Case& k : akCases)
    {
        NiControllerSequencePtr sp = new Seq("t", 0, 1);
        sp->SetBeginKeyTime(k.fBegin);
        sp->SetEndKeyTime(k.fEnd);
        sp->SetCycleType(Seq::CycleType(k.uiCycle));
        EXPECT_EQ(sp->ComputeScaledTime(k.fIn, false), k.fOut) << k.fIn << " cycle " << k.uiCycle;
        // ComputeScaledTime leaves the last time untouched, so it stays at -FLT_MAX.
        EXPECT_EQ(sp->GetLastTime(), -FLT_MAX);
    }
}

TEST(ControllerSequence, EaseInEaseOutAndStates)
{
    LoneEntry k(0.0f, 100.0f);
    Seq* pk = k.spSeq;
    // A sequence that is not active refuses to deactivate.
    EXPECT_FALSE(pk->Deactivate(0.0f, false));
    // Arguments: priority 3, start over, weight 0.5, a 0.5-second ease-in, no time-sync partner,
    // no transition.
    ASSERT_TRUE(pk->Activate(3, true, 0.5f, 0.5f, nullptr, false));
    // A second Activate while already active is refused; the state stays EASINGIN.
    EXPECT_FALSE(pk->Activate(3, true, 0.5f, 0.0f, nullptr, false));
    EXPECT_EQ(pk->GetState(), Seq::EASINGIN);
    EXPECT_EQ(k.spBlend->GetPriority(k.Index()), 3);
    // The first update fixes the start at 10, so spinner and item time begin at 0, and the weight
    // is the 0.5 given.
    pk->Update(10.0f, true);
    EXPECT_EQ(k.spBlend->GetEaseSpinner(k.Index()), 0.0f);
    EXPECT_EQ(k.spBlend->GetWeight(k.Index()), 0.5f);
    EXPECT_EQ(k.spBlend->GetItemTime(k.Index()), 0.0f);
    // At 10.25 a quarter second of the half-second ease has passed: spinner 0.25 / 0.5 = 0.5.
    pk->Update(10.25f, true);
    EXPECT_EQ(k.spBlend->GetEaseSpinner(k.Index()), 0.5f);
    EXPECT_EQ(k.spBlend->GetItemTime(k.Index()), 0.25f);
    // At 10.5 the ease is over: the state becomes ANIMATING and the spinner 1.
    pk->Update(10.5f, true);
    EXPECT_EQ(pk->GetState(), Seq::ANIMATING);
    EXPECT_EQ(k.spBlend->GetEaseSpinner(k.Index()), 1.0f);

    // Without interpolator updates the state machine moves, the clock not.
    ASSERT_TRUE(pk->Deactivate(1.0f, false));
    // Deactivate asks for a one-second ease-out; this update passes false, so it changes state
    // only.
    pk->Update(11.0f, false);
    EXPECT_EQ(pk->GetState(), Seq::EASINGOUT);
    // The last time is still 0.5, from the storing update at 10.5.
    EXPECT_EQ(pk->GetLastTime(), 0.5f);
    EXPECT_EQ(k.spBlend->GetItemTime(k.Index()), 0.5f);
    // The ease-out began at 11.0, so at 11.5 the spinner is 1 - 0.5 / 1 = 0.5; the item time 1.5
    // is 11.5 less the start at 10.
    pk->Update(11.5f, true);
    EXPECT_EQ(k.spBlend->GetEaseSpinner(k.Index()), 0.5f);
    EXPECT_EQ(k.spBlend->GetItemTime(k.Index()), 1.5f); // from the last storing update
    // The ease-out ends INACTIVE and pushes nothing more.
    pk->Update(12.0f, true);
    // At 12.0 the ease-out is over: the entry leaves the blend, which keeps only its other item,
    // and the last time stays 1.5.
    EXPECT_EQ(pk->GetState(), Seq::INACTIVE);
    EXPECT_EQ(k.spBlend->GetInterpCount(), 1);
    EXPECT_EQ(pk->GetLastTime(), 1.5f);

    // Transitions weigh instead of spinning.
    ASSERT_TRUE(pk->Activate(0, true, 1.0f, 1.0f, nullptr, true));
    // A one-second transition at weight 1 enters TRANSDEST instead of EASINGIN.
    EXPECT_EQ(pk->GetState(), Seq::TRANSDEST);
    pk->Update(20.0f, true);
    pk->Update(20.25f, true);
    // 20.0 starts the transition; at 20.25 a quarter of it has passed, so the weight is 0.25 while
    // the spinner stays at 1.
    EXPECT_EQ(k.spBlend->GetWeight(k.Index()), 0.25f);
    EXPECT_EQ(k.spBlend->GetEaseSpinner(k.Index()), 1.0f);
    pk->Update(21.0f, true);
    EXPECT_EQ(pk->GetState(), Seq::ANIMATING);
    ASSERT_TRUE(pk->Deactivate(1.0f, true));
    EXPECT_EQ(pk->GetState(), Seq::TRANSSOURCE);
    pk->Update(21.0f, true);
    pk->Update(21.75f, true);
    // Going out, 0.75 of the second has passed at 21.75, leaving weight 1 - 0.75 = 0.25.
    EXPECT_EQ(k.spBlend->GetWeight(k.Index()), 0.25f);
    pk->Update(22.0f, true);
    EXPECT_EQ(pk->GetState(), Seq::INACTIVE);
}

TEST(ControllerSequence, OffsetCarriesOverAnImmediateStop)
{
    LoneEntry k(0.0f, 100.0f);
    Seq* pk = k.spSeq;
    // Frequency 2 makes the scaled time run twice as fast as the clock.
    pk->SetFrequency(2.0f);
    ASSERT_TRUE(pk->Activate(0, true, 1.0f, 0.0f, nullptr, false));
    // Start over makes the first update, at 5, time 0.
    pk->Update(5.0f, true);
    EXPECT_EQ(pk->GetLastSequenceTime(), 0.0f); // start over: time 0
    pk->Update(7.0f, true);
    // Two seconds later at frequency 2: (7 - 5) x 2 = 4.
    EXPECT_EQ(pk->GetLastScaledTime(), 4.0f);
    ASSERT_TRUE(pk->Deactivate(0.0f, false));
    // The immediate stop stores an offset that carries the time on: 4 / 2 - 7 = -5.
    EXPECT_EQ(pk->GetOffset(), 4.0f / 2.0f - 7.0f);

    // Reactivated without start over at a new frequency: 1 x (4 / 2 + 3).
    pk->SetFrequency(1.0f);
    ASSERT_TRUE(pk->Activate(0, false, 1.0f, 0.0f, nullptr, false));
    // With the stored offset -5 at frequency 1, time 10 gives 10 - 5 = 5.
    pk->Update(10.0f, true);
    EXPECT_EQ(pk->GetLastSequenceTime(), 5.0f);
    // Start over gives 0 again.
    ASSERT_TRUE(pk->Deactivate(0.0f, false));
    ASSERT_TRUE(pk->Activate(0, true, 1.0f, 0.0f, nullptr, false));
    pk->Update(30.0f, true);
    EXPECT_EQ(pk->GetLastSequenceTime(), 0.0f);

    // Without a frequency the offset is left as it is.
    pk->SetFrequency(0.0f);
    // The frequency is now 0 when this update and the deactivation run; the stored offset must
    // stay finite and unchanged.
    pk->Update(31.0f, true);
    const float fOffset = pk->GetOffset();
    ASSERT_TRUE(pk->Deactivate(0.0f, false));
    EXPECT_EQ(pk->GetOffset(), fOffset);
    EXPECT_FALSE(std::isnan(pk->GetOffset()));
}

TEST(ControllerSequence, ActivationCallbacks)
{
    // Records each state passed to ActivationChanged, in the order it arrives.
    struct Recorder : Seq::ActivationCallback
    {
        std::vector<Seq::AnimState> kStates;
        void ActivationChanged(Seq*, Seq::AnimState e) override { kStates.push_back(e); }
    } kRecorder;
    LoneEntry k(0.0f, 1.0f);
    k.spSeq->GetActivationCallbacks().push_back(&kRecorder);
    // A 0.5-second ease-in reports EASINGIN, deactivating with a transition reports TRANSSOURCE,
    // and the immediate stop reports INACTIVE: one report per change.
    k.spSeq->Activate(0, true, 1, 0.5f, nullptr, false);
    k.spSeq->Deactivate(0.5f, true);
    k.spSeq->Deactivate(0.0f, false);
    EXPECT_EQ(kRecorder.kStates,
              (std::vector<Seq::AnimState>{Seq::EASINGIN, Seq::TRANSSOURCE, Seq::INACTIVE}));
}

// ---------------------------------------------------------------------------
// Morph time-sync

TEST(ControllerSequence, MorphFrames)
{
    // The partner: 0..2 with morph keys a at 0 and b at 1; this: 0..4 with
    // a at 0 and b at 2.
    NiControllerSequencePtr spP = new Seq("p", 0, 1);
    spP->SetBeginKeyTime(0.0f);
    spP->SetEndKeyTime(2.0f);
    spP->SetTextKeys(Keys({{0.0f, "morph:a"}, {0.5f, "hit"}, {1.0f, "morph:b"}}));
    NiControllerSequencePtr spS = new Seq("s", 0, 1);
    spS->SetBeginKeyTime(0.0f);
    spS->SetEndKeyTime(4.0f);
    spS->SetTextKeys(Keys({{0.0f, "morph:a"}, {2.0f, "morph:b"}}));

    // The partner's hit key is not a morph key and does not keep the keys from matching.
    EXPECT_TRUE(spS->VerifyMatchingMorphKeys(spP));
    // 0.5 lies half way from a at 0 to b at 1 in the partner, which here is half way from 0 to 2:
    // 1. For 1.5 the span after b runs to a at 0 + 2, fraction 0.5, mapped from b at 2 to a at 0 +
    // 4: 3.
    EXPECT_FLOAT_EQ(spS->FindCorrespondingMorphFrame(spP, 0.5f), 1.0f);
    // Past the last key: the next key wraps to the first.
    EXPECT_FLOAT_EQ(spS->FindCorrespondingMorphFrame(spP, 1.5f), 3.0f);
    // Before the first key: the previous key wraps to the last.
    spP->SetTextKeys(Keys({{0.5f, "morph:a"}, {1.0f, "morph:b"}}));
    // At 0.25 the previous key is b at 1 - 2 = -1 and the next is a at 0.5, a fraction of 1.25 /
    // 1.5, mapped from b at 2 to a at 4.
    EXPECT_FLOAT_EQ(spS->FindCorrespondingMorphFrame(spP, 0.25f), 2.0f + 2.0f * (1.25f / 1.5f));
    // One morph key: both ends are that key, a span apart.
    spP->SetTextKeys(Keys({{0.5f, "morph:a"}}));
    spS->SetTextKeys(Keys({{1.0f, "morph:a"}}));
    // From a at 0.5 to a again at 2.5, time 1 is a quarter of the way; from 1 to 5 here that is 2.
    EXPECT_FLOAT_EQ(spS->FindCorrespondingMorphFrame(spP, 1.0f), 2.0f);
    // Keys at one time: no division by zero.
    spP->SetEndKeyTime(0.0f);
    const float r = spS->FindCorrespondingMorphFrame(spP, 0.0f);
    EXPECT_FALSE(std::isnan(r));
    // With the partner's range 0 to 0 its key stands alone, and the result is this sequence's key
    // time, 1.
    EXPECT_EQ(r, 1.0f);

    // Matching needs morph keys on both sides with the same texts.
    spP->SetTextKeys(Keys({{0.0f, "morph:a"}, {1.0f, "morph:c"}}));
    EXPECT_FALSE(spS->VerifyMatchingMorphKeys(spP));
    spP->SetTextKeys(Keys({{0.0f, "start"}}));
    EXPECT_FALSE(spS->VerifyMatchingMorphKeys(spP));
    spP->SetTextKeys(nullptr);
    EXPECT_FALSE(spS->VerifyMatchingMorphKeys(spP));
}

TEST(ControllerSequence, TimeSyncFollowsThePartnerAndRefusesCycles)
{
    LoneEntry kA(0.0f, 4.0f), kP(0.0f, 2.0f);
    kA.spSeq->SetTextKeys(Keys({{0.0f, "morph:a"}, {2.0f, "morph:b"}}));
    kP.spSeq->SetTextKeys(Keys({{0.0f, "morph:a"}, {1.0f, "morph:b"}}));
    ASSERT_TRUE(kP.spSeq->Activate(0, true, 1, 0, nullptr, false));
    // P starts at time 0 here, so when A updates at 0.5, P's time is 0.5.
    kP.spSeq->Update(0.0f, true);
    ASSERT_TRUE(kA.spSeq->Activate(0, true, 1, 0, kP.spSeq, false));
    EXPECT_EQ(kA.spSeq->GetTimeSyncSequence(), kP.spSeq);
    kA.spSeq->Update(0.5f, true);
    // P at 0.5 lies half way from a to b, which in A's keys at 0 and 2 is 1.
    EXPECT_FLOAT_EQ(kA.spSeq->GetLastSequenceTime(), 1.0f);

    // P following A, which follows P, is refused; so is following oneself.
    ASSERT_TRUE(kP.spSeq->Deactivate(0, false));
    // A already follows P, so P following A is refused and P stays inactive.
    EXPECT_FALSE(kP.spSeq->Activate(0, true, 1, 0, kA.spSeq, false));
    EXPECT_EQ(kP.spSeq->GetState(), Seq::INACTIVE);
    ASSERT_TRUE(kA.spSeq->Deactivate(0, false));
    // Deactivating A drops its partner.
    EXPECT_EQ(kA.spSeq->GetTimeSyncSequence(), nullptr);
    EXPECT_FALSE(kA.spSeq->Activate(0, true, 1, 0, kA.spSeq, false));
    // Non-matching keys are refused.
    kP.spSeq->SetTextKeys(Keys({{0.0f, "morph:z"}}));
    EXPECT_FALSE(kA.spSeq->Activate(0, true, 1, 0, kP.spSeq, false));

    // A partner sequence without a frequency holds the follower's time.
    kP.spSeq->SetTextKeys(Keys({{0.0f, "morph:a"}, {1.0f, "morph:b"}}));
    ASSERT_TRUE(kP.spSeq->Activate(0, true, 1, 0, nullptr, false));
    ASSERT_TRUE(kA.spSeq->Activate(0, true, 1, 0, kP.spSeq, false));
    // A's own frequency is set to 0 after activation; the two updates must leave its time at 0,
    // not NaN.
    kA.spSeq->SetFrequency(0.0f);
    kA.spSeq->Update(1.0f, true);
    kA.spSeq->Update(1.5f, true);
    EXPECT_FALSE(std::isnan(kA.spSeq->GetLastSequenceTime()));
    EXPECT_EQ(kA.spSeq->GetLastSequenceTime(), 0.0f);
}

// ---------------------------------------------------------------------------
// A skeleton under a manager

TEST(ControllerManager, CrossFadeBlendsTheSkeleton)
{
    Skeleton k;
    NiControllerSequencePtr spA = Clip("walk", {{"spine", 1.0f}, {"head", 10.0f}});
    NiControllerSequencePtr spB = Clip("run", {{"spine", 3.0f}, {"head", 30.0f}});
    ASSERT_TRUE(k.spManager->AddSequence(spA));
    ASSERT_TRUE(k.spManager->AddSequence(spB));
    NiMultiTargetTransformController* pkMulti = k.Multi();
    ASSERT_TRUE(pkMulti);
    // The multi-target controller is sized from the first sequence's two channels, spine and head.
    EXPECT_EQ(pkMulti->GetNumInterps(), 2); // sized by the first sequence
    // The manager runs first, the multi-target controller right behind it.
    EXPECT_EQ(k.spRoot->GetControllers(), k.spManager);
    EXPECT_EQ(k.spManager->GetNext(), pkMulti);

    // Walk alone at full weight: both nodes take its positions.
    ASSERT_TRUE(spA->Activate(0, true, 1.0f, 0.0f, nullptr, false));
    k.Frame(0.0f);
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(1, 0, 0));
    EXPECT_EQ(k.spHead->GetTranslate(), NiPoint3(10, 0, 0));

    ASSERT_TRUE(spA->Deactivate(0.5f, true));
    // Walk goes out and run comes in over the same half second, as one cross-fade.
    ASSERT_TRUE(spB->Activate(0, true, 1.0f, 0.5f, nullptr, true));
    // 1.0 starts the transition, so walk still holds full weight.
    k.Frame(1.0f);
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(1, 0, 0));
    k.Frame(1.25f);
    // A quarter second into the half-second fade, each clip weighs 0.5.
    EXPECT_FLOAT_EQ(k.spSpine->GetTranslate().x, 0.5f * 1.0f + 0.5f * 3.0f);
    EXPECT_FLOAT_EQ(k.spHead->GetTranslate().x, 0.5f * 10.0f + 0.5f * 30.0f);
    k.Frame(1.4f);
    // At 1.4, 0.4 / 0.5 = 0.8 of the fade is done: run weighs 0.8 and walk 0.2.
    EXPECT_FLOAT_EQ(k.spSpine->GetTranslate().x, 0.2f * 1.0f + 0.8f * 3.0f);
    k.Frame(1.5f);
    EXPECT_EQ(spA->GetState(), Seq::INACTIVE);
    EXPECT_EQ(spB->GetState(), Seq::ANIMATING);
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(3, 0, 0));
    // The head is a child of the spine, so with the root at the origin its world position adds
    // spine 3 and head 30.
    EXPECT_EQ(k.spHead->GetWorldTranslate(), NiPoint3(33, 0, 0));

    // A higher priority overrides while it eases in.
    NiControllerSequencePtr spC = Clip("jump", {{"spine", 7.0f}});
    ASSERT_TRUE(k.spManager->AddSequence(spC));
    // Priority 5 with a one-second ease-in; jump has no head channel.
    ASSERT_TRUE(spC->Activate(5, true, 1.0f, 1.0f, nullptr, false));
    k.Frame(2.0f);
    // 2.0 starts the ease-in at spinner 0, so run still sets the spine.
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(3, 0, 0));
    k.Frame(2.5f);
    // Half eased in: between the two, by the blend's weight for the jump.
    const Seq::InterpArrayItem* pkJump = nullptr;
    // The jump's single entry is found by its interpolator, skipping empty slots in the array.
    for (uint32_t i = 0; i < spC->GetArraySize(); i++)
        if (spC->GetInterpArray()[i].m_spInterpolator)
            pkJump = &spC->GetInterpArray()[i];
    ASSERT_TRUE(pkJump && pkJump->m_pkBlendInterp);
    const NiInterpolatorPtr spJumpInterp = pkJump->m_spInterpolator;
    const float w = pkJump->m_pkBlendInterp->GetNormalizedWeight(pkJump->m_ucBlendIdx);
    EXPECT_GT(w, 0.0f);
    EXPECT_LT(w, 1.0f);
    EXPECT_FLOAT_EQ(k.spSpine->GetTranslate().x, w * 7.0f + (1.0f - w) * 3.0f);
    k.Frame(3.0f);
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(7, 0, 0));
    // Fully eased in at 3.0, the spine takes jump's 7, while the head, which jump does not touch,
    // keeps run's 30.
    EXPECT_EQ(k.spHead->GetTranslate(), NiPoint3(30, 0, 0));

    // Removing an active sequence takes its items out of every blend.
    NiControllerSequencePtr spRemoved = k.spManager->RemoveSequence(spC);
    // RemoveSequence returns the sequence it took out, now stopped and without an owner.
    ASSERT_EQ(spRemoved, spC);
    EXPECT_EQ(spC->GetState(), Seq::INACTIVE);
    EXPECT_EQ(spC->GetOwner(), nullptr);
    // Every item of every blend in the multi-target controller is checked for the jump's
    // interpolator.
    for (unsigned short i = 0; i < pkMulti->GetNumInterps(); i++)
    {
        NiBlendInterpolator* pkBlend = pkMulti->GetBlendInterpolator(i);
        for (uint8_t j = 0; j < pkBlend->GetArraySize(); j++)
            EXPECT_NE(pkBlend->GetInterpolator(j), spJumpInterp);
    }
    k.Frame(4.0f);
    // With jump gone, run's 3 is back on the spine.
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(3, 0, 0));

    // With the manager stopped, sequences keep their times.
    const float fLast = spB->GetLastTime();
    // Stopping the manager freezes the sequences' clocks: the frame at 9.0 leaves run's last time
    // as it was.
    k.spManager->Stop();
    k.Frame(9.0f);
    EXPECT_EQ(spB->GetLastTime(), fLast);
}

TEST(ControllerManager, SlotsAndNames)
{
    Skeleton k;
    // Empty clips: only slots and names matter here.
    NiControllerSequencePtr aspSeqs[3] = {Clip("a", {}), Clip("b", {}), Clip("c", {})};
    for (auto& sp : aspSeqs)
        ASSERT_TRUE(k.spManager->AddSequence(sp));
    // Without a name of its own, the accumulation root takes the name of the manager's target,
    // root.
    EXPECT_EQ(aspSeqs[0]->GetAccumRootName(), "root");
    EXPECT_FALSE(k.spManager->AddSequence(aspSeqs[0])); // already owned
    NiControllerManagerPtr spOther = new NiControllerManager(k.spSpine);
    // A sequence owned by one manager is refused by another, which cannot remove it either.
    EXPECT_FALSE(spOther->AddSequence(aspSeqs[1]));
    EXPECT_EQ(spOther->RemoveSequence(aspSeqs[1]), nullptr);

    // Removing b leaves a hole: the count stays 3, slot 1 is null and the name no longer resolves.
    EXPECT_EQ(k.spManager->RemoveSequence(aspSeqs[1]), aspSeqs[1]);
    EXPECT_EQ(k.spManager->GetSequenceCount(), 3u);
    EXPECT_EQ(k.spManager->GetSequenceAt(1), nullptr);
    EXPECT_EQ(k.spManager->GetSequenceByName("b"), nullptr);
    NiControllerSequencePtr spD = Clip("d", {});
    // The next sequence added fills the hole at slot 1.
    ASSERT_TRUE(k.spManager->AddSequence(spD));
    EXPECT_EQ(k.spManager->GetSequenceAt(1), spD);

    // Saving writes the present sequences; they come back in order.
    NiObjectPtr spLoaded = RoundTrip(k.spRoot);
    auto* pkRoot = NiDynamicCast(NiNode, spLoaded);
    ASSERT_TRUE(pkRoot);
    auto* pkManager = NiDynamicCast(NiControllerManager, pkRoot->GetControllers());
    ASSERT_TRUE(pkManager);
    EXPECT_EQ(pkManager->GetSequenceCount(), 3u);
    EXPECT_EQ(pkManager->GetSequenceAt(1)->GetName(), "d");
    // The loaded sequences are owned by the loaded manager, not by the one that saved them.
    EXPECT_EQ(pkManager->GetSequenceAt(1)->GetOwner(), pkManager);
    EXPECT_TRUE(k.spManager->IsEqual(pkManager));

    // Removing the last slot shrinks the array by one.
    k.spManager->RemoveSequence(aspSeqs[2]);
    // c sat in the last slot, so the array shrinks from 3 to 2 instead of leaving a hole.
    EXPECT_EQ(k.spManager->GetSequenceCount(), 2u);

    // A later sequence under the same name takes the name; both update.
    NiControllerSequencePtr spE = Clip("e", {});
    NiControllerSequencePtr spE2 = Clip("x", {});
    ASSERT_TRUE(k.spManager->AddSequence(spE));
    // spE2 is added under the name e, so lookups by e now return it instead of spE.
    ASSERT_TRUE(k.spManager->AddSequence(spE2, "e"));
    EXPECT_EQ(k.spManager->GetSequenceByName("e"), spE2);
    spE->Activate(0, true, 1, 0, nullptr, false);
    spE2->Activate(0, true, 1, 0, nullptr, false);
    // Both were activated with start over, so the first frame gives each a last time of 0.
    k.Frame(1.0f);
    EXPECT_EQ(spE->GetLastTime(), 0.0f);
    EXPECT_EQ(spE2->GetLastTime(), 0.0f);

    // No sequence keeps a removed one as its time-sync partner.
    spE->SetTextKeys(Keys({{0.0f, "morph:a"}}));
    spE2->SetTextKeys(Keys({{0.0f, "morph:a"}}));
    spE2->Deactivate(0, false);
    // spE2 now follows spE; removing spE from the manager clears that link.
    ASSERT_TRUE(spE2->Activate(0, true, 1, 0, spE, false));
    k.spManager->RemoveSequence(spE);
    EXPECT_EQ(spE2->GetTimeSyncSequence(), nullptr);

    // RemoveAllSequences also stops each sequence and clears its owner.
    k.spManager->RemoveAllSequences();
    EXPECT_EQ(k.spManager->GetSequenceCount(), 0u);
    EXPECT_EQ(spE2->GetOwner(), nullptr);
    EXPECT_EQ(spE2->GetState(), Seq::INACTIVE);
}

TEST(ControllerManager, ClonedManagerAnimatesTheClone)
{
    Skeleton k;
    NiControllerSequencePtr spA = Clip("walk", {{"spine", 1.0f}, {"head", 10.0f}});
    ASSERT_TRUE(k.spManager->AddSequence(spA));
    NiCloningProcess kCloning;
    // An exact copy of the tree, manager and sequences included.
    kCloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    NiPointer<NiNode> spClone = NiDynamicCast(NiNode, k.spRoot->Clone(kCloning));
    ASSERT_TRUE(spClone);
    auto* pkManager = NiDynamicCast(NiControllerManager, spClone->GetControllers());
    ASSERT_TRUE(pkManager && pkManager != k.spManager);
    NiControllerSequence* pkSeq = pkManager->GetSequenceByName("walk");
    // The clone's sequence is a new object, owned by the cloned manager.
    ASSERT_TRUE(pkSeq && pkSeq != spA);
    EXPECT_EQ(pkSeq->GetOwner(), pkManager);
    ASSERT_TRUE(pkSeq->Activate(0, true, 1, 0, nullptr, false));
    spClone->Update(0.0f);
    EXPECT_EQ(spClone->GetObjectByName("spine")->GetTranslate(), NiPoint3(1, 0, 0));
    // Only the clone's spine moves; the original skeleton stays at the origin.
    EXPECT_EQ(k.spSpine->GetTranslate(), NiPoint3(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Binding

TEST(SequenceBinding, MultiTargetSlotsAndRebinding)
{
    Skeleton k;
    NiPointer<NiNode> spTail = new NiNode;
    spTail->SetName("tail");
    k.spRoot->AttachChild(spTail);
    NiPointer<NiNode> spExtra = new NiNode;
    spExtra->SetName("extra");
    k.spRoot->AttachChild(spExtra);
    // A controller already on the root stays behind the new ones.
    NiPointer<NiTransformController> spOld = new NiTransformController;
    spOld->SetTarget(k.spRoot);
    NiControllerManagerPtr spManager = new NiControllerManager(k.spRoot);
    // The skeleton's own manager is taken off, so only the new one drives the root.
    k.spRoot->RemoveController(k.spManager);

    // The first sequence names a node the scene lacks: one slot stays free.
    NiControllerSequencePtr spA = Clip("a", {{"spine", 1}, {"missing", 2}, {"head", 3}});
    ASSERT_TRUE(spManager->AddSequence(spA));
    NiMultiTargetTransformController* pkMulti = k.Multi();
    ASSERT_TRUE(pkMulti);
    // Three slots: spine, head and one kept for missing, which has no node.
    EXPECT_EQ(pkMulti->GetNumInterps(), 3);
    EXPECT_TRUE(pkMulti->GetManagerControlled());
    EXPECT_EQ(k.spRoot->GetControllers(), spManager);
    EXPECT_EQ(spManager->GetNext(), pkMulti);
    EXPECT_EQ(pkMulti->GetNext(), spOld);
    // Unbound entries come first after sorting.
    bool bSeenBound = false;
    for (uint32_t i = 0; i < spA->GetArraySize(); i++)
    {
        const bool bBound = spA->GetInterpArray()[i].m_pkBlendInterp != nullptr;
        EXPECT_TRUE(bBound || !bSeenBound) << i;
        bSeenBound = bSeenBound || bBound;
        if (spA->GetIdTag(i)->m_kAVObjectName == "missing")
            EXPECT_FALSE(bBound);
    }

    // A later sequence gets the free slot for a new node, then no more.
    NiControllerSequencePtr spB = Clip("b", {{"tail", 4}, {"extra", 5}});
    // Tail takes the free slot; extra finds none, since all three are now used, and stays unbound.
    ASSERT_TRUE(spManager->AddSequence(spB));
    EXPECT_EQ(pkMulti->GetNumInterps(), 3);
    int iBound = 0;
    for (uint32_t i = 0; i < spB->GetArraySize(); i++)
        iBound += spB->GetInterpArray()[i].m_pkBlendInterp != nullptr;
    EXPECT_EQ(iBound, 1);
    // Only the node that was bound gets the selective-update override.
    EXPECT_TRUE(spTail->GetSelectiveUpdateTransformsOverride());
    EXPECT_FALSE(spExtra->GetSelectiveUpdateTransformsOverride());

    // Binding again leaves the bound entries alone.
    std::vector<NiBlendInterpolator*> kBefore;
    for (uint32_t i = 0; i < spA->GetArraySize(); i++)
        kBefore.push_back(spA->GetInterpArray()[i].m_pkBlendInterp);
    // Binding a second time returns true and keeps every blend pointer and the same multi-target
    // controller.
    EXPECT_TRUE(spA->BindToManagerTarget(k.spRoot));
    for (uint32_t i = 0; i < spA->GetArraySize(); i++)
        EXPECT_EQ(spA->GetInterpArray()[i].m_pkBlendInterp, kBefore[i]);
    EXPECT_EQ(k.Multi(), pkMulti);

    // Clearing the targets drops every connection.
    spA->ClearTargets();
    // After ClearTargets each entry has neither a controller nor a blend.
    for (uint32_t i = 0; i < spA->GetArraySize(); i++)
    {
        EXPECT_FALSE(spA->GetInterpArray()[i].m_spInterpCtlr);
        EXPECT_FALSE(spA->GetInterpArray()[i].m_pkBlendInterp);
    }
}

namespace
{
// A float controller that always reports 0, accepts any non-null target and ignores what is
// written, just enough for a sequence to bind.
class ZeroFloatController : public NiFloatInterpController
{
public:
    void GetTargetFloatValue(float& f) override { f = 0.0f; }
    bool InterpTargetIsCorrectType(NiObjectNET* pk) const override { return pk != nullptr; }

protected:
    void SetTargetFloatValue(const float&) override {}
};
} // namespace

TEST(SequenceBinding, OwnControllersPropertiesAndAccumulation)
{
    Skeleton k(true);
    // The root's own transform controller carries the accumulated channel.
    NiPointer<NiTransformController> spRootCtlr = new NiTransformController;
    // The root's own transform controller is created before the sequence is added.
    spRootCtlr->SetTarget(k.spRoot);
    NiControllerSequencePtr sp = Clip("walk", {{"root", 1}, {"spine", 2}});
    // A float channel whose property is missing binds to the object itself,
    // through the entry's own controller.
    NiPointer<ZeroFloatController> spFloat = new ZeroFloatController;
    spFloat->SetInterpolator(new NiFloatInterpolator(2.0f));
    // The description splits at line feeds into object head, the word PROP and the property type;
    // head carries no material property.
    ASSERT_TRUE(sp->AddInterpolatorsOfController("head\nPROP\nNiMaterialProperty", spFloat));
    ASSERT_TRUE(k.spManager->AddSequence(sp));
    // The accumulation root resolves to the root node, whose name the sequence took by default.
    EXPECT_EQ(sp->GetAccumRoot(), k.spRoot);

    bool bAccum = false, bFloat = false;
    for (uint32_t i = 0; i < sp->GetArraySize(); i++)
    {
        const Seq::InterpArrayItem& kItem = sp->GetInterpArray()[i];
        const Seq::IdTag& kTag = *sp->GetIdTag(i);
        if (kTag.m_kAVObjectName == "root")
        {
            // The root entry uses the root's own transform controller rather than a multi-target
            // slot, with an accumulating blend.
            EXPECT_EQ(kItem.m_spInterpCtlr.data(), spRootCtlr.data());
            bAccum = NiIsExactKindOf(NiBlendAccumTransformInterpolator, kItem.m_pkBlendInterp);
        }
        if (kTag.m_kAVObjectName == "head")
        {
            EXPECT_EQ(kTag.m_kPropertyType, "NiMaterialProperty");
            // The head entry keeps the float controller it was added with, behind a float blend.
            EXPECT_EQ(kItem.m_spInterpCtlr.data(), spFloat.data());
            bFloat = NiIsExactKindOf(NiBlendFloatInterpolator, kItem.m_pkBlendInterp);
        }
    }
    EXPECT_TRUE(bAccum);
    EXPECT_TRUE(bFloat);
    EXPECT_EQ(spFloat->GetTarget(), k.spHead);
    EXPECT_TRUE(spFloat->GetManagerControlled());
    EXPECT_TRUE(spRootCtlr->GetManagerControlled());
    EXPECT_EQ(k.Multi()->GetNumInterps(), 2); // the root is not among its targets
    // No multi-target slot holds the root, so the lookup returns 0xFFFF.
    EXPECT_EQ(k.Multi()->GetInterpolatorIndex("root"), 0xFFFF);

    // A description without line feeds names only the object.
    NiControllerSequencePtr spPlain = new Seq("plain", 0, 4);
    ASSERT_TRUE(spPlain->AddInterpolatorsOfController("head", spFloat));
    EXPECT_EQ(spPlain->GetIdTag(0)->m_kAVObjectName, "head");
    EXPECT_FALSE(spPlain->GetIdTag(0)->m_kPropertyType.Exists());
    // The recorded controller type is NiFloatInterpController, not ZeroFloatController.
    EXPECT_EQ(spPlain->GetIdTag(0)->m_kCtlrType, "NiFloatInterpController");
    NiControllerSequencePtr spFull = new Seq("full", 0, 0);
    // A sequence built with both sizes zero takes no entries: adding by description fails, as does
    // a null description, and AddInterpolator returns INVALID_INDEX.
    EXPECT_FALSE(spFull->AddInterpolatorsOfController("head", spFloat));
    EXPECT_FALSE(spFull->AddInterpolatorsOfController(nullptr, spFloat));
    EXPECT_EQ(spFull->AddInterpolator(At(1), Tag("x")), Seq::INVALID_INDEX);
}

// ---------------------------------------------------------------------------
// Files

namespace
{
void Group(niftest::NifBuilder& kFile, niftest::Bytes& k)
{
    if (kFile.version < niftest::V(10, 1, 0, 114))
        k.U32(0);
}

// An empty name is written as 0xFFFFFFFF where the file has a string table and as a zero length
// where it does not.
void EmptyName(niftest::NifBuilder& kFile, niftest::Bytes& k)
{
    k.U32(kFile.HasStrings() ? 0xFFFFFFFF : 0);
}

// A sequence file of one of the layouts from 10.1.0.104 on: a float
// interpolator, text keys, a string palette (where the layout names targets
// by palette offset) and the sequence.
std::vector<uint8_t> SequenceFile(uint32_t v)
{
    niftest::NifBuilder kFile;
    kFile.version = v;
    const bool bPalette = v >= niftest::V(10, 1, 0, 113) && v < niftest::V(20, 1, 0, 1);
    niftest::Bytes kInterp = kFile.Body();
    Group(kFile, kInterp);
    // Value 1.5 with no data link, the value checked after loading.
    kInterp.F32(1.5f).U32(0xFFFFFFFF);
    kFile.Add("NiFloatInterpolator", kInterp);
    niftest::Bytes kKeys = kFile.Body();
    Group(kFile, kKeys);
    kFile.Name(kKeys, "keys");
    kKeys.U32(1).F32(0.0f);
    kFile.Name(kKeys, "start");
    kFile.Add("NiTextKeyExtraData", kKeys);
    niftest::Bytes kPalette = kFile.Body();
    Group(kFile, kPalette);
    // 28 bytes: spine and its terminator (6), then NiTransformController and its terminator (22),
    // so spine sits at offset 0 and the controller type at 6.
    kPalette.U32(28).Raw("spine").U8(0).Raw("NiTransformController").U8(0).U32(28);
    kFile.Add("NiStringPalette", kPalette);

    niftest::Bytes k = kFile.Body();
    Group(kFile, k);
    kFile.Name(k, "walk");
    k.U32(1).U32(4).U32(0).U32(0xFFFFFFFF);
    if (v < niftest::V(10, 1, 0, 111))
        k.U32(0xFFFFFFFF).U16(0);
    // The palette layout writes a palette link and offsets; the other layouts write the names
    // inline.
    if (bPalette)
    {
        // The last offset lies beyond the palette: an empty text.
        k.U32(2).U32(0).U32(0xFFFFFFFF).U32(6).U32(0xFFFFFFFF).U32(99);
    }
    else
    {
        kFile.Name(k, "spine");
        EmptyName(kFile, k);
        kFile.Name(k, "NiTransformController");
        EmptyName(kFile, k);
        EmptyName(kFile, k);
    }
    // Weight 0.5, text keys at record 1 and a cycle value of 2, which reads back as CLAMP.
    k.F32(0.5f).U32(1).U32(2);
    if (v < niftest::V(10, 3, 0, 1))
        k.U32(0);
    // Frequency 1.5; the begin and end key times below are 0 and 3.
    k.F32(1.5f);
    if (v < niftest::V(10, 3, 0, 1))
        k.U32(0);
    k.F32(0.0f).F32(3.0f);
    if (v < niftest::V(10, 1, 0, 107))
        k.U8(0);
    k.U32(0xFFFFFFFF);
    kFile.Name(k, "root");
    if (v >= niftest::V(20, 3, 0, 8))
        k.U32(77);
    if (bPalette)
        k.U32(2);
    kFile.Add("NiControllerSequence", k);
    // Record 3, the sequence, is the only top object.
    kFile.top.push_back(3);
    return kFile.Build();
}

// A file older than 10.1.0.104: the entries name controllers, which
// conversion turns into interpolator entries. The second entry's link is no
// controller.
std::vector<uint8_t> OldSequenceFile()
{
    niftest::NifBuilder kFile;
    kFile.version = niftest::V(10, 1, 0, 103);
    AddOldKeyframeData(kFile);
    niftest::Bytes kCtlr = kFile.Body();
    // Controller flags with REVERSE shifted in; the converted sequence is expected to come out as
    // LOOP.
    kCtlr.U32(0).U32(0xFFFFFFFF).U16(0x4C | (NiTimeController::REVERSE << 1));
    // Frequency 2 and the range 0.5 to 3, which the converted sequence takes over.
    kCtlr.F32(2.0f).F32(0.0f).F32(0.5f).F32(3.0f).U32(0xFFFFFFFF).U32(0);
    kFile.Add("NiKeyframeController", kCtlr);
    niftest::Bytes kKeys = kFile.Body();
    kKeys.U32(0);
    kFile.Name(kKeys, "keys");
    kKeys.U32(0);
    kFile.Add("NiTextKeyExtraData", kKeys);
    niftest::Bytes k = kFile.Body();
    k.U32(0);
    kFile.Name(k, "walk");
    kFile.Name(k, "root");
    k.U32(2).U32(2);
    kFile.Name(k, "spine");
    // Spine links record 1, the keyframe controller; head links record 2, the text keys, and is
    // the entry dropped on conversion.
    k.U32(1);
    kFile.Name(k, "head");
    k.U32(2);
    kFile.Add("NiControllerSequence", k);
    kFile.top.push_back(3);
    return kFile.Build();
}

// Writes a seed only when VY_ANIM_SEED_DIR is set; a file that cannot be opened is skipped
// silently.
void WriteSeed(const char* pcName, const std::vector<uint8_t>& kBytes)
{
    const char* pcDir = std::getenv("VY_ANIM_SEED_DIR");
    if (!pcDir)
        return;
    std::string kPath = std::string(pcDir) + "/" + pcName;
    if (FILE* pf = std::fopen(kPath.c_str(), "wb"))
    {
        std::fwrite(kBytes.data(), 1, kBytes.size(), pf);
        std::fclose(pf);
    }
}
} // namespace

TEST(ControllerSequence, LegacyLayouts)
{
    for (uint32_t v :
         {niftest::V(10, 1, 0, 106), niftest::V(10, 1, 0, 110), niftest::V(10, 1, 0, 113),
          niftest::V(10, 2, 0, 0), niftest::V(20, 1, 0, 1), niftest::V(20, 3, 0, 8)})
    {
        const std::vector<uint8_t> kBytes = SequenceFile(v);
        // 32 bytes hold "sequence-", eight hex digits and ".kf" with room to spare.
        char acSeed[32];
        std::snprintf(acSeed, sizeof(acSeed), "sequence-%08x.kf", v);
        WriteSeed(acSeed, kBytes);
        NiStream kStream;
        ASSERT_TRUE(LoadBytes(kStream, kBytes))
            << std::hex << v << " " << kStream.GetLastErrorMessage();
        // Index 0 finds the sequence; there is no second one, so index 1 gives null.
        NiControllerSequencePtr sp = Seq::GetSequenceFromStream(kStream, 0);
        ASSERT_TRUE(sp) << std::hex << v;
        EXPECT_EQ(Seq::GetSequenceFromStream(kStream, 1), nullptr);
        EXPECT_EQ(sp->GetName(), "walk");
        ASSERT_EQ(sp->GetArraySize(), 1u);
        auto* pkInterp = NiDynamicCast(NiFloatInterpolator, sp->GetInterpolator(0u));
        ASSERT_TRUE(pkInterp);
        EXPECT_EQ(pkInterp->GetValue(), 1.5f);
        const Seq::IdTag& kTag = *sp->GetIdTag(0);
        EXPECT_EQ(kTag.m_kAVObjectName, "spine") << std::hex << v;
        EXPECT_EQ(kTag.m_kCtlrType, TRANSFORM);
        EXPECT_FALSE(kTag.m_kPropertyType.Exists());
        EXPECT_FALSE(kTag.m_kInterpolatorID.Exists());
        EXPECT_EQ(sp->GetWeight(), 0.5f);
        ASSERT_TRUE(sp->GetTextKeys());
        EXPECT_EQ(sp->GetTextKeys()->GetKeyAt(0)->GetText(), "start");
        EXPECT_EQ(sp->GetCycleType(), Seq::CLAMP);
        EXPECT_EQ(sp->GetFrequency(), 1.5f);
        EXPECT_EQ(sp->GetBeginKeyTime(), 0.0f);
        EXPECT_EQ(sp->GetEndKeyTime(), 3.0f);
        EXPECT_EQ(sp->GetAccumRootName(), "root");
        EXPECT_EQ(sp->GetExtraWord(), v >= niftest::V(20, 3, 0, 8) ? 77u : 0u);
        EXPECT_EQ(sp->GetOwner(), nullptr);

        // Written in the newest layout, it reads back equal.
        NiObjectPtr spLoaded = RoundTrip(sp);
        ASSERT_TRUE(spLoaded);
        EXPECT_TRUE(sp->IsEqual(spLoaded));
    }

    const std::vector<uint8_t> kOld = OldSequenceFile();
    WriteSeed("sequence-old.kf", kOld);
    NiStream kStream;
    ASSERT_TRUE(LoadBytes(kStream, kOld)) << kStream.GetLastErrorMessage();
    NiControllerSequencePtr sp = Seq::GetSequenceFromStream(kStream, 0);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->GetAccumRootName(), "root");
    EXPECT_EQ(sp->GetBeginKeyTime(), 0.5f);
    EXPECT_EQ(sp->GetEndKeyTime(), 3.0f);
    EXPECT_EQ(sp->GetCycleType(), Seq::LOOP); // REVERSE becomes LOOP
    EXPECT_EQ(sp->GetFrequency(), 2.0f);
    ASSERT_TRUE(sp->GetTextKeys());
    uint32_t uiEntries = 0;
    for (uint32_t i = 0; i < sp->GetArraySize(); i++)
    {
        const Seq::InterpArrayItem& kItem = sp->GetInterpArray()[i];
        // Entries without an interpolator are skipped; only the spine entry from the keyframe
        // controller should remain.
        if (!kItem.m_spInterpolator)
            continue;
        uiEntries++;
        EXPECT_EQ(sp->GetIdTag(i)->m_kAVObjectName, "spine");
        EXPECT_EQ(sp->GetIdTag(i)->m_kCtlrType, TRANSFORM);
        auto* pkCtlr = NiDynamicCast(NiTransformController, kItem.m_spInterpCtlr);
        ASSERT_TRUE(pkCtlr);
        // The converted entry keeps the controller and shares its interpolator; the controller's
        // own cycle becomes LOOP too.
        EXPECT_EQ(kItem.m_spInterpolator, pkCtlr->GetInterpolator());
        EXPECT_EQ(pkCtlr->GetCycleType(), NiTimeController::LOOP);
    }
    EXPECT_EQ(uiEntries, 1u);

    // Counts beyond the file fail the load.
    for (uint32_t v : {niftest::V(10, 1, 0, 103), niftest::V(20, 3, 0, 9)})
    {
        niftest::NifBuilder kFile;
        kFile.version = v;
        niftest::Bytes k = kFile.Body();
        Group(kFile, k);
        kFile.Name(k, "x");
        if (v < niftest::V(10, 1, 0, 104))
            kFile.Name(k, "root"), k.U32(0xFFFFFFFF);
        // An entry count of 0x7FFFFFFF with almost nothing behind it must make Load fail.
        k.U32(0x7FFFFFFF).U32(1);
        kFile.Add("NiControllerSequence", k);
        kFile.top.push_back(0);
        NiStream kBad;
        EXPECT_FALSE(LoadBytes(kBad, kFile.Build())) << std::hex << v;
    }
}

TEST(ControllerSequence, KfRoundTripsThroughMemoryAndFiles)
{
    NiControllerSequencePtr sp = Clip("walk", {{"spine", 1.0f}, {"head", 2.0f}});
    sp->SetTextKeys(Keys({{0.0f, "start"}, {2.0f, "end"}}));
    sp->SetWeight(0.75f);
    sp->SetFrequency(1.25f);
    sp->SetCycleType(Seq::CLAMP);
    sp->SetAccumRootName("root");
    sp->SetExtraWord(5);
    NiObjectPtr spLoaded = RoundTrip(sp);
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(sp->IsEqual(spLoaded));
    // Equality notices a changed weight; the weight is set back so that the file comparison below
    // sees the saved value.
    sp->SetWeight(0.5f);
    EXPECT_FALSE(sp->IsEqual(spLoaded));
    sp->SetWeight(0.75f);

    char acPath[] = "/tmp/vy_kf_XXXXXX";
    // mkstemp creates a unique file; its descriptor is closed because the stream opens the path
    // itself.
    const int iFd = mkstemp(acPath);
    ASSERT_GE(iFd, 0);
    close(iFd);
    NiStream kWriter;
    kWriter.InsertObject(sp);
    // A text-key object is saved alongside; the loader returns only sequences, so one comes back.
    kWriter.InsertObject(Keys({{1.0f, "other"}}));
    ASSERT_TRUE(kWriter.Save(acPath));
    std::vector<NiControllerSequencePtr> kSequences = {Clip("stale", {})};
    // The stale entry is replaced, not appended to.
    ASSERT_TRUE(Seq::LoadSequencesFromFile(acPath, kSequences));
    ASSERT_EQ(kSequences.size(), 1u);
    EXPECT_TRUE(sp->IsEqual(kSequences[0]));
    std::remove(acPath);
    // Once the file is gone, the load fails and leaves the vector empty.
    EXPECT_FALSE(Seq::LoadSequencesFromFile(acPath, kSequences));
    EXPECT_TRUE(kSequences.empty());

    // A clone without a manager shares the text keys, not the interpolators.
    NiControllerSequencePtr spClone = NiDynamicCast(Seq, sp->Clone());
    ASSERT_TRUE(spClone);
    EXPECT_TRUE(sp->IsEqual(spClone));
    EXPECT_EQ(spClone->GetTextKeys(), sp->GetTextKeys());
    EXPECT_NE(spClone->GetInterpolator(0u), sp->GetInterpolator(0u));
}

TEST(ControllerManager, LoadedWithoutPaletteGetsOneAndBinds)
{
    Skeleton k;
    ASSERT_TRUE(k.spManager->AddSequence(Clip("walk", {{"spine", 4.0f}})));
    // The palette is removed before saving, so the loaded manager must build its own for binding.
    k.spManager->SetObjectPalette(nullptr);
    // Saved before any binding happened on the loading side.
    NiObjectPtr spLoaded = RoundTrip(k.spRoot);
    auto* pkRoot = NiDynamicCast(NiNode, spLoaded);
    ASSERT_TRUE(pkRoot);
    auto* pkManager = NiDynamicCast(NiControllerManager, pkRoot->GetControllers());
    ASSERT_TRUE(pkManager);
    ASSERT_TRUE(pkManager->GetObjectPalette());
    NiControllerSequence* pkSeq = pkManager->GetSequenceByName("walk");
    ASSERT_TRUE(pkSeq);
    ASSERT_TRUE(pkSeq->Activate(0, true, 1, 0, nullptr, false));
    pkRoot->Update(0.0f);
    // Activating on the loaded tree moves the loaded spine to walk's 4.
    EXPECT_EQ(pkRoot->GetObjectByName("spine")->GetTranslate(), NiPoint3(4, 0, 0));
}
