/*
 * Tests that old animation controllers (path, look-at, keyframe and roll) read from old-version
 * files are turned into a transform controller with a matching interpolator. Each conversion test
 * builds the old file and a hand-written file in the new form from the same key records, loads
 * both, and compares the node's local transforms at fixed times. Other tests drive the old
 * controllers directly: the roll controller's turn per update and its save and load, look-at
 * aiming checked against the look-at interpolator, and the look-at link clearing when its object
 * is destroyed.
 */
#include "engine/anim/NiLegacyControllers.h"
#include "engine/anim/NiLookAtInterpolator.h"
#include "engine/anim/NiSingleInterpController.h"
#include "engine/anim/NiTransformInterpolator.h"
#include "engine/anim/NiValueInterpolators.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiNode.h"
#include "tests/engine/anim/AnimTestUtil.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace animtest;
using niftest::Bytes;
using niftest::NifBuilder;

namespace
{
// Written wherever a record links to nothing, such as a node with no controller or a controller
// with no interpolator.
constexpr uint32_t NONE = 0xFFFFFFFF;
// Version stamped on the old-form builders only; the new-form builders keep the builder's default
// version.
constexpr uint32_t OLD = niftest::V(10, 1, 0, 0);

// Linear float keys (time, value) as a key-data record.
void FloatDataRecord(NifBuilder& kFile, std::initializer_list<std::pair<float, float>> kKeys)
{
    // The record is the key count, then the key type, then one (time, value) pair per linear key.
    Bytes b = RecordHead(kFile);
    b.U32(uint32_t(kKeys.size())).U32(AnimationKey::LINKEY);
    for (auto [fTime, fValue] : kKeys)
        b.F32(fTime).F32(fValue);
    kFile.Add("NiFloatData", b);
}

// A curved path of TCB keys and time -> percentage.
void PathRecords(NifBuilder& kFile)
{
    // Four TCB position keys at times 0, 1, 2 and 3, each a point followed by three TCB parameters
    // (0.2, 0, 0).
    Bytes b = RecordHead(kFile);
    b.U32(4).U32(AnimationKey::TCBKEY);
    const float af[4][3] = {{0, 0, 0}, {4, 1, 0}, {5, 5, 2}, {1, 6, 3}};
    for (int i = 0; i < 4; i++)
        b.F32(float(i)).F32(af[i][0]).F32(af[i][1]).F32(af[i][2]).F32(0.2f).F32(0).F32(0);
    kFile.Add("NiPosData", b);
    // The percentage record comes straight after the position record, so PathFields can link the
    // pair as uiPath and uiPath + 1.
    FloatDataRecord(kFile, {{0.0f, 0.0f}, {1.0f, 1.0f}});
}

// The settings both forms of the path share, then the two data links.
void PathFields(Bytes& b, uint32_t uiPath)
{
    // These values are written the same way in both forms, so only the record that holds them
    // differs between the two files.
    b.U16(0x02 | 0x04 | 0x08 | 0x10 | 0x20).I32(-1).F32(0.4f).F32(0.1f).U16(1);
    // The position data link comes first, then the percentage data link, in the order PathRecords
    // adds those records.
    b.U32(uiPath).U32(uiPath + 1);
}

// The local transforms the node takes at a few times.
std::vector<NiTransform> Play(NiStream& kStream, const char* pcNode)
{
    std::vector<NiTransform> kResult;
    // Object 0 is the root. Returning an empty vector on any failure makes ExpectSameMotion fail
    // on its non-empty check.
    auto* pkRoot = NiDynamicCast(NiNode, kStream.GetObjectAt(0));
    if (!pkRoot)
        return kResult;
    NiAVObject* pkNode = pkRoot->GetObjectByName(pcNode);
    if (!pkNode)
        return kResult;
    // Controllers are started at time 0 before sampling, so both files animate from the same
    // start.
    NiTimeController::StartAnimations(pkRoot, 0.0f);
    // The second result holds the transform after the update at 0.2, the third after 0.55, and so
    // on.
    for (float fTime : {0.0f, 0.2f, 0.55f, 0.9f})
    {
        pkRoot->Update(fTime);
        kResult.push_back(pkNode->GetLocalTransform());
    }
    return kResult;
}

// Compares translation, all nine rotation entries and scale for each sample within 1e-6. The
// streamed index names the sample that failed.
void ExpectSameMotion(const std::vector<NiTransform>& kA, const std::vector<NiTransform>& kB)
{
    ASSERT_EQ(kA.size(), kB.size());
    ASSERT_FALSE(kA.empty());
    for (size_t i = 0; i < kA.size(); i++)
    {
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kA[i].m_Translate[c], kB[i].m_Translate[c], 1e-6f) << i;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(kA[i].m_Rotate.GetEntry(r, c), kB[i].m_Rotate.GetEntry(r, c), 1e-6f)
                    << i;
        EXPECT_NEAR(kA[i].m_fScale, kB[i].m_fScale, 1e-6f) << i;
    }
}
} // namespace

// An old path controller becomes a transform controller with a path
// interpolator, and moves its node as the same path in the new form does.
TEST(LegacyControllers, OldPathConvertsToTheNewForm)
{
    NifBuilder kOld;
    kOld.version = OLD;
    // Record 0 is the root with child 1. Record 1 is the mover with its controller at record 2.
    // The path controller links data records 3 and 4.
    kOld.top.push_back(kOld.Add("NiNode", NodeRecord(kOld, "Root", NONE, {1})));
    kOld.Add("NiNode", NodeRecord(kOld, "Mover", 2, {}));
    Bytes c = ControllerRecord(kOld, 1, Ctlr::Time);
    PathFields(c, 3);
    kOld.Add("NiPathController", c);
    PathRecords(kOld);

    NifBuilder kNew;
    kNew.top.push_back(kNew.Add("NiNode", NodeRecord(kNew, "Root", NONE, {1})));
    kNew.Add("NiNode", NodeRecord(kNew, "Mover", 2, {}));
    // In the new form, record 2 is the transform controller with its interpolator at 3. The
    // interpolator links data records 4 and 5.
    kNew.Add("NiTransformController", ControllerRecord(kNew, 1, Ctlr::SingleInterp, 3));
    Bytes i = RecordHead(kNew);
    PathFields(i, 4);
    kNew.Add("NiPathInterpolator", i);
    PathRecords(kNew);

    NiStream kOldStream, kNewStream;
    ASSERT_TRUE(LoadBytes(kOldStream, kOld.Build())) << kOldStream.GetLastErrorMessage();
    ASSERT_TRUE(LoadBytes(kNewStream, kNew.Build())) << kNewStream.GetLastErrorMessage();
    // The first child of the root is the mover.
    auto* pkMover = static_cast<NiNode*>(kOldStream.GetObjectAt(0))->GetAt(0);
    auto* pkCtlr = NiDynamicCast(NiTransformController, pkMover->GetControllers());
    ASSERT_TRUE(pkCtlr);
    // The conversion replaces the path controller rather than chaining a second controller after
    // it.
    EXPECT_EQ(pkCtlr->GetNext(), nullptr);
    EXPECT_EQ(pkCtlr->GetTarget(), pkMover);
    auto* pkInterp = NiDynamicCast(NiPathInterpolator, pkCtlr->GetInterpolator());
    ASSERT_TRUE(pkInterp);
    // The path length is computed from the converted TCB curve, so a positive value shows the
    // curve data arrived.
    EXPECT_GT(pkInterp->GetTotalPathLength(), 0.0f);
    ExpectSameMotion(Play(kOldStream, "Mover"), Play(kNewStream, "Mover"));

    // The old controller itself moves the node the same way too.
    NiPointer<NiPathController> spPath = new NiPathController;
    // A fresh old-style controller gets the converted curve, so its own update can be checked
    // against the interpolator at the same time.
    spPath->GetCurve() = pkInterp->GetCurve();
    NiNodePtr spNode = new NiNode;
    spPath->SetBeginKeyTime(0.0f);
    spPath->SetEndKeyTime(1.0f);
    spPath->SetTarget(spNode);
    spPath->Start(0.0f);
    spPath->Update(0.55f);
    NiQuatTransform kValue;
    // The interpolator is updated with no target object; the result's quaternion is turned into a
    // matrix for the comparison.
    ASSERT_TRUE(pkInterp->Update(0.55f, nullptr, kValue));
    EXPECT_EQ(spNode->GetTranslate(), kValue.m_kTranslate);
    NiMatrix3 kRotate;
    kValue.m_kRotate.ToRotation(kRotate);
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(spNode->GetRotate().GetEntry(r, k), kRotate.GetEntry(r, k), 1e-6f);

    // A clone keeps the largest curvature and banks as its source.
    NiPointer<NiPathController> spClone = static_cast<NiPathController*>(spPath->Clone());
    // The largest curvature is compared on its own as well as through IsEqual.
    EXPECT_EQ(spClone->GetCurve().m_fMaxCurvature, spPath->GetCurve().m_fMaxCurvature);
    EXPECT_TRUE(spPath->GetCurve().IsEqual(spClone->GetCurve()));
    EXPECT_EQ(spClone->GetPathData(), spPath->GetPathData());
}

// A look-at controller and a keyframe controller on one node, and a roll
// controller after them, end as one transform controller whose look-at
// interpolator carries the position, scale and roll keys.
TEST(LegacyControllers, OldLookAtKeyframeAndRollConvert)
{
    NifBuilder kOld;
    kOld.version = OLD;
    // The root has children Eye (record 1) and Head (record 2). Head's controller chain starts at
    // record 3.
    kOld.top.push_back(kOld.Add("NiNode", NodeRecord(kOld, "Root", NONE, {1, 2})));
    kOld.Add("NiNode", NodeRecord(kOld, "Eye", NONE, {}, NiPoint3(0, 10, 5)));
    kOld.Add("NiNode", NodeRecord(kOld, "Head", 3, {}));
    // The look-at controller targets Head and chains to the keyframe controller at record 4. The
    // keyframe controller chains to the roll controller at 5.
    Bytes l = ControllerRecord(kOld, 2, Ctlr::Time, NONE, 4);
    l.U16(0x01 | (2 << 1)).U32(1); // flip, Z; looks at the eye
    kOld.Add("NiLookAtController", l);
    Bytes k = ControllerRecord(kOld, 2, Ctlr::SingleInterp, NONE, 5);
    // Link to the keyframe data at record 6; the roll controller links its float data at record 7.
    k.U32(6);
    kOld.Add("NiKeyframeController", k);
    Bytes r = ControllerRecord(kOld, 2, Ctlr::Time);
    r.U32(7);
    kOld.Add("NiRollController", r);
    Bytes d = RecordHead(kOld);
    d.U32(0); // rotation
    // Two linear position keys: time 0 at (0, 0, 0) and time 1 at (2, 0, 0).
    d.U32(2).U32(AnimationKey::LINKEY).F32(0).F32(0).F32(0).F32(0).F32(1).F32(2).F32(0).F32(0);
    // Two linear scale keys rising from 1 at time 0 to 3 at time 1.
    d.U32(2).U32(AnimationKey::LINKEY).F32(0).F32(1).F32(1).F32(3); // scale
    kOld.Add("NiKeyframeData", d);
    // Roll keys going from 0 to 0.5 over one time unit.
    FloatDataRecord(kOld, {{0.0f, 0.0f}, {1.0f, 0.5f}});

    NifBuilder kNew;
    kNew.top.push_back(kNew.Add("NiNode", NodeRecord(kNew, "Root", NONE, {1, 2})));
    kNew.Add("NiNode", NodeRecord(kNew, "Eye", NONE, {}, NiPoint3(0, 10, 5)));
    kNew.Add("NiNode", NodeRecord(kNew, "Head", 3, {}));
    kNew.Add("NiTransformController", ControllerRecord(kNew, 2, Ctlr::SingleInterp, 4));
    Bytes i = RecordHead(kNew);
    // Same flags and look-at link as the old controller, then a NONE link and eight -FLT_MAX
    // floats.
    i.U16(0x01 | (2 << 1)).U32(1).U32(NONE);
    for (int n = 0; n < 8; n++)
        i.F32(-FLT_MAX);
    // Links to the translate, roll and scale interpolators, in that order, at records 5, 6 and 7.
    i.U32(5).U32(6).U32(7);
    kNew.Add("NiLookAtInterpolator", i);
    Bytes p = RecordHead(kNew);
    // Point interpolator with three -FLT_MAX floats and its position data at record 8.
    p.F32(-FLT_MAX).F32(-FLT_MAX).F32(-FLT_MAX).U32(8);
    kNew.Add("NiPoint3Interpolator", p);
    // Roll interpolator reads record 9 and scale interpolator reads record 10, matching the float
    // data records added below.
    for (uint32_t uiData : {9u, 10u})
    {
        Bytes f = RecordHead(kNew);
        f.F32(-FLT_MAX).U32(uiData);
        kNew.Add("NiFloatInterpolator", f);
    }
    Bytes pos = RecordHead(kNew);
    pos.U32(2).U32(AnimationKey::LINKEY).F32(0).F32(0).F32(0).F32(0).F32(1).F32(2).F32(0).F32(0);
    kNew.Add("NiPosData", pos);
    FloatDataRecord(kNew, {{0.0f, 0.0f}, {1.0f, 0.5f}});
    FloatDataRecord(kNew, {{0.0f, 1.0f}, {1.0f, 3.0f}});

    NiStream kOldStream, kNewStream;
    ASSERT_TRUE(LoadBytes(kOldStream, kOld.Build())) << kOldStream.GetLastErrorMessage();
    ASSERT_TRUE(LoadBytes(kNewStream, kNew.Build())) << kNewStream.GetLastErrorMessage();
    // The second child of the root is Head.
    NiAVObject* pkHead = static_cast<NiNode*>(kOldStream.GetObjectAt(0))->GetAt(1);
    auto* pkCtlr = NiDynamicCast(NiTransformController, pkHead->GetControllers());
    ASSERT_TRUE(pkCtlr);
    EXPECT_EQ(pkCtlr->GetNext(), nullptr);
    auto* pkLookAt = NiDynamicCast(NiLookAtInterpolator, pkCtlr->GetInterpolator());
    ASSERT_TRUE(pkLookAt);
    EXPECT_TRUE(pkLookAt->GetFlip());
    EXPECT_EQ(pkLookAt->GetAxis(), 2u);
    // The position keys moved over (not copied) from the transform data.
    auto* pkPosition = NiDynamicCast(NiPoint3Interpolator, pkLookAt->GetTranslateInterpolator());
    ASSERT_TRUE(pkPosition && pkPosition->GetData());
    // Both position keys from the keyframe data reach the look-at interpolator's translate data.
    EXPECT_EQ(pkPosition->GetData()->GetNumKeys(), 2u);
    EXPECT_TRUE(pkLookAt->GetRollInterpolator());
    EXPECT_TRUE(pkLookAt->GetScaleInterpolator());
    ExpectSameMotion(Play(kOldStream, "Head"), Play(kNewStream, "Head"));

    // A roll controller with no look-at before it stays as it is.
    NifBuilder kRoll;
    kRoll.version = OLD;
    // The root itself carries the roll controller, at record 1, whose float data is record 2.
    kRoll.top.push_back(kRoll.Add("NiNode", NodeRecord(kRoll, "Root", 1, {})));
    Bytes rr = ControllerRecord(kRoll, 0, Ctlr::Time);
    rr.U32(2);
    kRoll.Add("NiRollController", rr);
    FloatDataRecord(kRoll, {{0.0f, 0.1f}});
    NiStream kRollStream;
    ASSERT_TRUE(LoadBytes(kRollStream, kRoll.Build())) << kRollStream.GetLastErrorMessage();
    auto* pkRoot = NiDynamicCast(NiNode, kRollStream.GetObjectAt(0));
    ASSERT_TRUE(pkRoot);
    // The controller is an exact roll controller, not a converted transform controller.
    EXPECT_TRUE(NiIsExactKindOf(NiRollController, pkRoot->GetControllers()));
}

// Each update that passes the gate turns the node a further -angle about
// its local Z axis.
TEST(LegacyControllers, RollTurnsFurtherEachUpdate)
{
    NiNodePtr spNode = new NiNode;
    NiPointer<NiRollController> sp = new NiRollController;
    NiFloatDataPtr spData = new NiFloatData;
    // A single linear key, so every sample reads 0.1 whatever the time.
    spData->ReplaceAnim(FloatKeys(AnimationKey::LINKEY, {{0.0f, 0.1f}}), 1, AnimationKey::LINKEY);
    sp->SetFloatData(spData);
    sp->SetBeginKeyTime(0.0f);
    sp->SetEndKeyTime(10.0f);
    sp->SetTarget(spNode);
    sp->Start(0.0f);
    // The two distinct update times (1 and 2) each add a turn of -0.1, and the repeated time adds
    // none: -0.2 in all.
    sp->Update(1.0f);
    sp->Update(1.0f); // the same time: no further turn
    sp->Update(2.0f);
    NiMatrix3 kExpected;
    kExpected.MakeZRotation(-0.2f);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(spNode->GetRotate().GetEntry(r, c), kExpected.GetEntry(r, c), 1e-6f);
    // The target is cleared before the controller is saved on its own.
    sp->SetTarget(nullptr);
    NiObjectPtr spLoaded = RoundTrip(sp);
    // The loaded copy must compare equal to the controller, data included.
    EXPECT_TRUE(sp->IsEqual(spLoaded));
}

// The old look-at controller aims as the look-at interpolator does, also
// looking straight down, and forgets its object when the object goes.
TEST(LegacyControllers, LookAtControllerAims)
{
    // Offsets cover a general direction, an eye straight below the child (0, 0, -6), and an eye at
    // the child's own position.
    for (const NiPoint3& kOffset : {NiPoint3(3, -4, 1), NiPoint3(0, 0, -6), NiPoint3(0, 0, 0)})
    {
        for (unsigned int uiAxis : {0u, 1u, 3u})
        {
            NiNodePtr spParent = new NiNode;
            NiNodePtr spChild = new NiNode;
            NiMatrix3 kTurn;
            // The parent is rotated about X and moved, so the child's local and world frames
            // differ.
            kTurn.MakeXRotation(0.3f);
            spParent->SetRotate(kTurn);
            spParent->SetTranslate(NiPoint3(1, 2, 3));
            spChild->SetTranslate(NiPoint3(0, 1, 0));
            spParent->AttachChild(spChild);
            spParent->Update(0.0f);
            NiNodePtr spEye = new NiNode;
            // The eye is placed in world space relative to the child's world position, which needs
            // the parent update above.
            spEye->SetTranslate(spChild->GetWorldTranslate() + kOffset);
            spEye->Update(0.0f);

            NiPointer<NiLookAtController> sp = new NiLookAtController;
            sp->SetAxis(uiAxis);
            sp->SetLookAt(spEye);
            sp->SetTarget(spChild);
            sp->Update(0.0f);
            NiPointer<NiLookAtInterpolator> spInterp =
                new NiLookAtInterpolator(spEye, NiLookAtInterpolator::X, false);
            spInterp->SetAxis(uiAxis);
            NiQuatTransform kValue;
            // The interpolator is given the child as its target, the same node the controller
            // aims.
            ASSERT_TRUE(spInterp->Update(0.0f, spChild, kValue));
            NiMatrix3 kExpected;
            kValue.m_kRotate.ToRotation(kExpected);
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(spChild->GetRotate().GetEntry(r, c), kExpected.GetEntry(r, c),
                                1e-5f)
                        << "axis " << uiAxis << " z " << kOffset.z;
        }
    }

    NiNodePtr spTarget = new NiNode;
    NiNodePtr spEye = new NiNode;
    NiPointer<NiLookAtController> sp = new NiLookAtController;
    sp->SetLookAt(spEye);
    sp->SetTarget(spTarget);
    // Setting the look-at registers one link on the eye object.
    EXPECT_EQ(NiObjectLink::GetCount(spEye), 1u);
    NiPointer<NiLookAtController> spClone = static_cast<NiLookAtController*>(sp->Clone());
    EXPECT_EQ(spClone->GetLookAt(), spEye.data()); // not cloned: the same object
    // Dropping the last reference destroys the eye, and both the controller's link and the clone's
    // link read null afterwards.
    spEye = nullptr;
    EXPECT_EQ(sp->GetLookAt(), nullptr);
    EXPECT_EQ(spClone->GetLookAt(), nullptr);
    // A zero matrix acts as a marker, so any rotation written by the update would show.
    spTarget->SetRotate(NiMatrix3::ZERO);
    sp->Update(1.0f); // nothing to look at: the node is left alone
    EXPECT_EQ(spTarget->GetRotate(), NiMatrix3::ZERO);
}
