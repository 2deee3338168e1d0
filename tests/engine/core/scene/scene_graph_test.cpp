// Transforms, bounds, update passes, children, properties and effects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiShadowGenerator.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{
// Builds a transform from a rotation about z in radians, a translation and a uniform scale, so the
// tests can compose transforms with distinct parts.
NiTransform MakeTransform(float fAngleZ, const NiPoint3& kT, float fScale)
{
    NiTransform k;
    k.m_Rotate.MakeZRotation(fAngleZ);
    k.m_Translate = kT;
    k.m_fScale = fScale;
    return k;
}
} // namespace

// Checks the leaf's world transform against the product of the three local transforms, root first,
// that Update derives by passing each parent's world transform down.
TEST(SceneGraph, WorldTransformIsParentTimesLocalDownTheTree)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkMid = new NiNode;
    TestGeometry* pkLeaf = new TestGeometry(NiBound(NiPoint3(0, 0, 0), 1.0f));
    spRoot->AttachChild(pkMid);
    pkMid->AttachChild(pkLeaf);

    spRoot->SetLocalTransform(MakeTransform(0.5f, NiPoint3(1, 2, 3), 2.0f));
    pkMid->SetLocalTransform(MakeTransform(-1.25f, NiPoint3(0, 1, 0), 3.0f));
    pkLeaf->SetLocalTransform(MakeTransform(0.75f, NiPoint3(4, 0, -1), 0.5f));
    // A single Update on the root runs the downward pass over all three levels, so no child needs
    // its own Update call.
    spRoot->Update(0.0f);

    NiTransform kExpected =
        spRoot->GetLocalTransform() * pkMid->GetLocalTransform() * pkLeaf->GetLocalTransform();
    const NiTransform& kWorld = pkLeaf->GetWorldTransform();
    EXPECT_TRUE(NearlyEqual(kWorld.m_Translate, kExpected.m_Translate));
    // The scales multiply down the chain: 2 * 3 * 0.5 = 3.
    EXPECT_FLOAT_EQ(kWorld.m_fScale, 3.0f);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kWorld.m_Rotate.GetEntry(r, c), kExpected.m_Rotate.GetEntry(r, c), 1e-6f);

    // The leaf's bound follows its world transform; the ancestors take it.
    EXPECT_FLOAT_EQ(pkLeaf->GetWorldBound().GetRadius(), 3.0f);
    // The leaf is the only geometry, so each ancestor's merged bound equals it exactly: a unit
    // sphere scaled by the world scale 3 gives radius 3.
    EXPECT_EQ(spRoot->GetWorldBound(), pkLeaf->GetWorldBound());
    EXPECT_EQ(pkMid->GetWorldBound(), pkLeaf->GetWorldBound());
}

// Spheres at x = -5 and x = 5, each of radius 1, merge into one centred at 0 with radius 5 + 1 =
// 6; the radius-0 child in between adds nothing.
TEST(SceneGraph, BoundsMergeAndEmptyChildrenAreSkipped)
{
    NiNodePtr spRoot = new NiNode;
    spRoot->AttachChild(new TestGeometry(-5, 0, 0, 1));
    spRoot->AttachChild(new TestGeometry(NiBound(NiPoint3(0, 0, 0), 0.0f)));
    spRoot->AttachChild(new TestGeometry(5, 0, 0, 1));
    spRoot->Update(0.0f);
    EXPECT_TRUE(NearlyEqual(spRoot->GetWorldBound().GetCenter(), NiPoint3(0, 0, 0)));
    EXPECT_FLOAT_EQ(spRoot->GetWorldBound().GetRadius(), 6.0f);

    // Only radius-0 children: the node stays empty.
    NiNodePtr spEmpty = new NiNode;
    spEmpty->AttachChild(new TestGeometry(NiBound(NiPoint3(1, 1, 1), 0.0f)));
    spEmpty->AttachChild(new NiNode);
    spEmpty->Update(0.0f);
    // Neither the radius-0 geometry nor the childless node has a bound to give, so the parent
    // keeps radius 0 instead of taking the point (1, 1, 1).
    EXPECT_EQ(spEmpty->GetWorldBound().GetRadius(), 0.0f);
}

// Update called on one leaf refreshes that leaf and the bounds of its ancestors, but leaves its
// siblings' subtrees alone.
TEST(SceneGraph, UpdateOnAChildRefreshesAncestorsOnly)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkA = new NiNode;
    NiNode* pkB = new NiNode;
    TestGeometry* pkLeafA = new TestGeometry(0, 0, 0, 1);
    TestGeometry* pkLeafB = new TestGeometry(0, 0, 0, 1);
    spRoot->AttachChild(pkA);
    spRoot->AttachChild(pkB);
    pkA->AttachChild(pkLeafA);
    pkB->AttachChild(pkLeafB);
    // The first full Update puts both leaves at the origin; the later world values are compared
    // against these.
    spRoot->Update(0.0f);

    pkLeafA->SetTranslate(10, 0, 0);
    pkLeafB->SetTranslate(-10, 0, 0); // not updated: keeps its old world data
    // Only leaf A's Update runs, so leaf B's new local translation of -10 never reaches its world
    // data.
    pkLeafA->Update(0.0f);

    EXPECT_TRUE(NearlyEqual(pkLeafA->GetWorldTranslate(), NiPoint3(10, 0, 0)));
    EXPECT_TRUE(NearlyEqual(pkLeafB->GetWorldTranslate(), NiPoint3(0, 0, 0)));
    EXPECT_TRUE(NearlyEqual(pkA->GetWorldBound().GetCenter(), NiPoint3(10, 0, 0)));
    // The root merges A's bound (centre 10, radius 1) with B's old bound (centre 0, radius 1): the
    // merged sphere spans -1..11, giving centre 5 and radius 6.
    EXPECT_TRUE(NearlyEqual(spRoot->GetWorldBound().GetCenter(), NiPoint3(5, 0, 0)));
    EXPECT_FLOAT_EQ(spRoot->GetWorldBound().GetRadius(), 6.0f);
}

// SetSelectiveUpdateFlags marks the objects on the path from the root down to an animated object,
// so that a selective update can later skip the still branches.
TEST(SceneGraph, SelectiveFlagsMarkTheAnimatedPath)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkAnimatedParent = new NiNode;
    NiNode* pkStillNode = new NiNode;
    TestGeometry* pkAnimated = new TestGeometry;
    TestGeometry* pkStill = new TestGeometry;
    spRoot->AttachChild(pkAnimatedParent);
    spRoot->AttachChild(pkStillNode);
    pkAnimatedParent->AttachChild(pkAnimated);
    pkStillNode->AttachChild(pkStill);
    // The controller on this leaf makes it the one animated object, and that marks its chain of
    // ancestors.
    pkAnimated->PrependController(new TestController(true));

    bool bSelective = false, bRigid = true;
    // bSelective and bRigid are outputs of the pass: bSelective comes back true because something
    // below is animated, and bRigid comes back false for the root.
    spRoot->SetSelectiveUpdateFlags(bSelective, false, bRigid);

    const uint16_t SEL = NiAVObject::SELECTIVE_UPDATE_MASK;
    const uint16_t XF = NiAVObject::SELECTIVE_XFORMS_MASK;
    const uint16_t RIGID = NiAVObject::SELECTIVE_RIGID_MASK;
    EXPECT_TRUE(bSelective);
    EXPECT_TRUE(pkAnimated->GetFlags() & SEL);
    EXPECT_TRUE(pkAnimated->GetFlags() & XF);
    EXPECT_TRUE(pkAnimatedParent->GetFlags() & SEL);
    // Nodes above an animated transform lose the rigid bit, since their bounds change whenever the
    // child moves.
    EXPECT_FALSE(pkAnimatedParent->GetFlags() & RIGID);
    EXPECT_TRUE(spRoot->GetFlags() & SEL);
    EXPECT_FALSE(spRoot->GetFlags() & RIGID);

    // The still leaf: not selective, bits 1-3 clear, rigid.
    EXPECT_EQ(pkStill->GetFlags() & (SEL | XF | NiAVObject::SELECTIVE_PROP_CONTROLLER_MASK), 0);
    // A branch with no controller stays rigid at both the leaf and its parent node, and neither is
    // marked selective.
    EXPECT_TRUE(pkStill->GetFlags() & RIGID);
    EXPECT_FALSE(pkStillNode->GetFlags() & SEL);
    EXPECT_TRUE(pkStillNode->GetFlags() & RIGID);
}

// UpdateSelected walks only objects that carry the selective bit, so an unmarked sibling keeps its
// old world data even after its local data changes.
TEST(SceneGraph, SelectedPassVisitsOnlyMarkedObjects)
{
    NiNodePtr spRoot = new NiNode;
    TestGeometry* pkAnimated = new TestGeometry(0, 0, 0, 1);
    TestGeometry* pkStill = new TestGeometry(0, 0, 0, 1);
    spRoot->AttachChild(pkAnimated);
    spRoot->AttachChild(pkStill);
    TestController* pkCtlr = new TestController(true);
    pkAnimated->PrependController(pkCtlr);
    // The first full Update gives both leaves world data at the origin before the selective flags
    // are computed.
    spRoot->Update(0.0f);

    bool bSelective = false, bRigid = true;
    spRoot->SetSelectiveUpdateFlags(bSelective, false, bRigid);

    pkAnimated->SetTranslate(3, 0, 0);
    pkStill->SetTranslate(-3, 0, 0);
    spRoot->UpdateSelected(1.0f);

    // The controller receives the time passed to UpdateSelected, which shows the animated leaf was
    // visited.
    EXPECT_EQ(pkCtlr->m_fLastTime, 1.0f);
    EXPECT_TRUE(NearlyEqual(pkAnimated->GetWorldTranslate(), NiPoint3(3, 0, 0)));
    // The still leaf was not visited, so its translation of -3 never reached its world data.
    EXPECT_TRUE(NearlyEqual(pkStill->GetWorldTranslate(), NiPoint3(0, 0, 0)));
    // Every child's current bound is merged, visited or not.
    EXPECT_TRUE(NearlyEqual(spRoot->GetWorldBound().GetCenter(), NiPoint3(1.5f, 0, 0)));
}

// With the rigid and transform bits set, UpdateRigidDownwardPass moves the node's stored model
// bound by the new world transform instead of rebuilding it from its children.
TEST(SceneGraph, RigidPassMovesTheStoredModelBound)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkRigid = new NiNode;
    TestGeometry* pkLeaf = new TestGeometry(2, 0, 0, 1);
    spRoot->AttachChild(pkRigid);
    pkRigid->AttachChild(pkLeaf);
    spRoot->Update(0.0f);
    // Stores the node's model bound (the leaf's sphere at x = 2) for the rigid pass to reuse.
    pkRigid->UpdateModelBound();

    pkRigid->SetSelectiveUpdate(true);
    pkRigid->SetSelectiveUpdateTransforms(true);
    pkRigid->SetSelectiveUpdateRigid(true);
    // Clearing all flags drops the leaf's selective bit, so the rigid pass never descends into it.
    pkLeaf->SetFlags(0); // bit 1 clear: never visited
    pkRigid->SetTranslate(0, 10, 0);
    pkRigid->UpdateRigidDownwardPass(0.0f);

    // The stored bound at (2, 0, 0) moved by the node's new translation of (0, 10, 0) gives (2,
    // 10, 0), although the leaf itself was never updated.
    EXPECT_TRUE(NearlyEqual(pkRigid->GetWorldBound().GetCenter(), NiPoint3(2, 10, 0)));
    EXPECT_TRUE(NearlyEqual(pkLeaf->GetWorldTranslate(), NiPoint3(2, 0, 0)));
}

// The child array keeps empty slots: detaching leaves a hole, the array count counts slots and the
// child count counts occupied ones.
TEST(SceneGraph, ChildSlotsFollowAttachDetachRules)
{
    NiNodePtr spNode = new NiNode;
    NiAVObjectPtr spA = new TestGeometry, spB = new TestGeometry, spC = new TestGeometry;
    NiAVObjectPtr spD = new TestGeometry, spE = new TestGeometry;
    spNode->AttachChild(spA);
    spNode->AttachChild(spB);
    spNode->AttachChild(spC);

    EXPECT_EQ(spNode->DetachChild(spB), spB.data());
    EXPECT_EQ(spB->GetParent(), nullptr);
    EXPECT_EQ(spNode->GetArrayCount(), 3u);
    EXPECT_EQ(spNode->GetChildCount(), 2u);

    // With true, AttachChild fills the first empty slot, here the one B left at index 1.
    spNode->AttachChild(spD, true);
    EXPECT_EQ(spNode->GetAt(1), spD.data());
    spNode->DetachChild(spD);
    // With false, AttachChild appends past the last slot even though slot 1 is empty.
    spNode->AttachChild(spE, false);
    EXPECT_EQ(spNode->GetAt(3), spE.data());
    EXPECT_EQ(spNode->GetAt(1), nullptr);

    // Only the last slot trims the size, by one.
    spNode->DetachChildAt(3);
    // Slot 3 was the last, so detaching it trims the array from 4 slots to 3; slot 2 is then last
    // and trims it to 2, while the empty slot 1 stays.
    EXPECT_EQ(spNode->GetArrayCount(), 3u);
    spNode->DetachChildAt(2);
    EXPECT_EQ(spNode->GetArrayCount(), 2u);
    // An index past the end returns null and changes nothing.
    EXPECT_EQ(spNode->DetachChildAt(7), nullptr);

    // Attaching to a second node leaves the first.
    NiNodePtr spOther = new NiNode;
    // AttachChild first detaches A from its old parent, leaving slot 0 of spNode empty.
    spOther->AttachChild(spA);
    EXPECT_EQ(spNode->GetAt(0), nullptr);
    EXPECT_EQ(spA->GetParent(), spOther.data());

    // SetAt returns the previous occupant and grows past the end.
    EXPECT_EQ(spOther->SetAt(0, spC), spA.data());
    EXPECT_EQ(spA->GetParent(), nullptr);
    // Slot 5 lies past the end, so the array grows to 6 slots, filling the gap with empty ones.
    EXPECT_EQ(spOther->SetAt(5, spB), nullptr);
    EXPECT_EQ(spOther->GetArrayCount(), 6u);
    EXPECT_EQ(spB->GetParent(), spOther.data());
}

// Moving a child whose only reference is its parent's slot must not release it along the way;
// after the move the new parent holds the single reference.
TEST(SceneGraph, ReparentingTheLastReferenceKeepsTheChildAlive)
{
    NiNodePtr spFirst = new NiNode;
    NiNodePtr spSecond = new NiNode;
    TestGeometry* pkOnlyHeldByParent = new TestGeometry;
    spFirst->AttachChild(pkOnlyHeldByParent);
    spSecond->AttachChild(pkOnlyHeldByParent);
    EXPECT_EQ(spSecond->GetAt(0), pkOnlyHeldByParent);
    EXPECT_EQ(pkOnlyHeldByParent->GetRefCount(), 1u);
}

// Children are searched depth first in slot order, so the match under pkA in slot 0 is found
// before the later sibling with the same name.
TEST(SceneGraph, GetObjectByNameSearchesDepthFirst)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkA = new NiNode;
    TestGeometry* pkDeep = new TestGeometry;
    TestGeometry* pkLater = new TestGeometry;
    spRoot->AttachChild(pkA);
    spRoot->AttachChild(pkLater);
    pkA->AttachChild(pkDeep);
    pkDeep->SetName("target");
    pkLater->SetName("target");

    EXPECT_EQ(spRoot->GetObjectByName("target"), pkDeep);
    EXPECT_EQ(spRoot->GetObjectByName("missing"), nullptr);
    // An empty name matches nothing and returns null.
    EXPECT_EQ(spRoot->GetObjectByName(NiFixedString()), nullptr);
}

// UpdateProperties gives each geometry a state holding, for each property type, the property from
// its nearest ancestor, with the registered defaults for types nobody set.
TEST(PropertyState, NearestPropertyWinsAndDefaultsFillTheRest)
{
    ScopedDefaultProperties kDefaults;
    NiNodePtr spRoot = new NiNode;
    NiNode* pkMid = new NiNode;
    TestGeometry* pkLeaf = new TestGeometry;
    TestGeometry* pkBare = new TestGeometry;
    spRoot->AttachChild(pkMid);
    spRoot->AttachChild(pkBare);
    pkMid->AttachChild(pkLeaf);

    NiPropertyPtr spRootAlpha = new TestProperty(NiProperty::ALPHA, 1);
    NiPropertyPtr spMidAlpha = new TestProperty(NiProperty::ALPHA, 2);
    NiPropertyPtr spMidMaterial = new TestProperty(NiProperty::MATERIAL, 3);
    spRoot->AttachProperty(spRootAlpha);
    pkMid->AttachProperty(spMidAlpha);
    pkMid->AttachProperty(spMidMaterial);
    // Running from the root gathers properties down the tree into each leaf's state.
    spRoot->UpdateProperties();

    NiPropertyState* pkState = pkLeaf->GetPropertyState();
    ASSERT_NE(pkState, nullptr);
    EXPECT_EQ(pkState->GetProperty(NiProperty::ALPHA), spMidAlpha.data());
    EXPECT_EQ(pkState->GetProperty(NiProperty::MATERIAL), spMidMaterial.data());
    // The bare leaf sits beside pkMid, not under it, so it sees only the root's alpha.
    EXPECT_EQ(pkBare->GetPropertyState()->GetProperty(NiProperty::ALPHA), spRootAlpha.data());
    for (unsigned int i = 0; i < NiProperty::MAX_TYPES; i++)
    {
        if (i != NiProperty::ALPHA && i != NiProperty::MATERIAL)
        {
            EXPECT_EQ(pkState->GetProperty(i), kDefaults.m_aspDefaults[i].data()) << i;
        }
    }

    // Updating a subtree takes the ancestors' properties along.
    pkLeaf->SetPropertyState(nullptr);
    pkLeaf->UpdateProperties();
    EXPECT_EQ(pkLeaf->GetPropertyState()->GetProperty(NiProperty::ALPHA), spMidAlpha.data());
}

// Two properties of one type on one node: the node reports the later one, yet the state pushed to
// its children holds the earlier one.
TEST(PropertyState, EarlierAttachedPropertyOfOneTypeIsPushed)
{
    ScopedDefaultProperties kDefaults;
    NiNodePtr spNode = new NiNode;
    TestGeometry* pkLeaf = new TestGeometry;
    spNode->AttachChild(pkLeaf);
    NiPropertyPtr spFirst = new TestProperty(NiProperty::ALPHA, 1);
    NiPropertyPtr spSecond = new TestProperty(NiProperty::ALPHA, 2);
    spNode->AttachProperty(spFirst);
    spNode->AttachProperty(spSecond);

    EXPECT_EQ(spNode->GetProperty(NiProperty::ALPHA), spSecond.data());
    spNode->UpdateProperties();
    EXPECT_EQ(pkLeaf->GetPropertyState()->GetProperty(NiProperty::ALPHA), spFirst.data());
}

// PushLocalProperties returns the incoming state unchanged when the node has no properties, and a
// new copy once it has one, so the parent's state is never changed.
TEST(PropertyState, ObjectWithoutPropertiesPassesTheSameState)
{
    ScopedDefaultProperties kDefaults;
    NiNodePtr spNode = new NiNode;
    NiPropertyStatePtr spState = new NiPropertyState;
    EXPECT_EQ(spNode->PushLocalProperties(spState, true), spState.data());

    spNode->AttachProperty(new TestProperty(NiProperty::FOG));
    NiPropertyStatePtr spCopy = spNode->PushLocalProperties(spState, true);
    EXPECT_NE(spCopy.data(), spState.data());
    // The original state still holds the default fog, which shows the node's fog went into the
    // copy only.
    EXPECT_EQ(spState->GetProperty(NiProperty::FOG),
              kDefaults.m_aspDefaults[NiProperty::FOG].data());

    // Releasing the last state releases its entries; defaults survive.
    NiPropertyPtr spFog = spNode->GetProperty(NiProperty::FOG);
    // The copy holds one reference to the node's fog; releasing the copy releases that reference,
    // while the node's own reference and the defaults stay.
    uint32_t uiRefs = spFog->GetRefCount();
    spCopy = nullptr;
    EXPECT_EQ(spFog->GetRefCount(), uiRefs - 1);
}

namespace
{
// Minimal shadow generator that only sets or clears the ACTIVE flag bit and counts the calls that
// mark its shadow maps dirty.
class TestShadowGenerator : public NiShadowGenerator
{
public:
    // The two remaining flags are ignored; the call always reports success.
    bool SetActive(bool bActive, bool, bool) override
    {
        m_usFlags = bActive ? (uint16_t)(m_usFlags | ACTIVE) : (uint16_t)(m_usFlags & ~ACTIVE);
        return true;
    }
    void MarkShadowMapsDirty() override { m_iDirtyMarks++; }
    int m_iDirtyMarks = 0;
};
} // namespace

// Each new effect takes the next index; attaching a shadow generator switches a point light to the
// shadowed type; and node-effect links are kept on both sides without duplicates.
TEST(DynamicEffects, IndicesTypesAndNodeLists)
{
    NiPointLightPtr spA = new NiPointLight;
    NiPointLightPtr spB = new NiPointLight;
    EXPECT_EQ(spB->GetIndex(), spA->GetIndex() + 1);
    EXPECT_EQ(spA->GetEffectType(), NiDynamicEffect::POINT_LIGHT);

    TestShadowGenerator kGenerator;
    spA->SetShadowGenerator(&kGenerator);
    EXPECT_EQ(spA->GetEffectType(), NiDynamicEffect::SHADOWPOINT_LIGHT);
    spA->SetShadowGenerator(nullptr);
    EXPECT_EQ(spA->GetEffectType(), NiDynamicEffect::POINT_LIGHT);

    NiNodePtr spNode = new NiNode;
    spA->AttachAffectedNode(spNode);
    // Attaching the same node twice keeps a single entry, and AttachEffect links the node on the
    // effect's side as well.
    spA->AttachAffectedNode(spNode);
    spNode->AttachEffect(spA);
    EXPECT_EQ(spA->GetAffectedNodeList().size(), 1u);
    EXPECT_EQ(spNode->GetEffectList().size(), 1u);

    // Detaching from the node side also clears the effect's list of affected nodes.
    spNode->DetachEffect(spA);
    EXPECT_TRUE(spA->GetAffectedNodeList().empty());

    // A dying node leaves the effect's list; a dying effect the node's.
    spNode->AttachEffect(spB);
    // spB's last reference goes away here, so its destruction must remove it from the node's
    // effect list.
    spB = nullptr;
    EXPECT_TRUE(spNode->GetEffectList().empty());
    spNode->AttachEffect(spA);
    spNode = nullptr;
    EXPECT_TRUE(spA->GetAffectedNodeList().empty());
}

// The inner angle starts at 0, whose cosine is 1; an outer angle of 60 degrees gives cos 60 = 0.5.
TEST(DynamicEffects, SpotLightCosinesFollowTheAngles)
{
    NiSpotLightPtr spSpot = new NiSpotLight;
    EXPECT_EQ(spSpot->GetCosInnerSpotAngle(), 1.0f);
    spSpot->SetSpotAngle(60.0f);
    EXPECT_NEAR(spSpot->GetCosOuterSpotAngle(), 0.5f, 1e-6f);

    unsigned int uiRev = spSpot->GetRevisionID();
    spSpot->UpdateWorldData();
    // UpdateWorldData raises the revision ID by 2 and a colour change by 1.
    EXPECT_EQ(spSpot->GetRevisionID(), uiRev + 2);
    spSpot->SetDiffuseColor(NiColor(1, 0, 0));
    EXPECT_EQ(spSpot->GetRevisionID(), uiRev + 3);
}

// AddEffect keeps lights ordered by index and drops repeats: adding 7, 3, 5, 3 yields 3, 5, 7.
TEST(DynamicEffectState, LightsSortedByIndexWithoutDuplicates)
{
    NiPointLightPtr aspLights[8];
    for (auto& sp : aspLights)
        sp = new NiPointLight;
    NiDynamicEffectStatePtr spState = new NiDynamicEffectState;
    for (int i : {7, 3, 5, 3})
        spState->AddEffect(aspLights[i]);
    std::vector<int> kIndices;
    for (NiDynamicEffect* pk : spState->GetLightList())
        kIndices.push_back(pk->GetIndex());
    int iBase = aspLights[0]->GetIndex();
    EXPECT_EQ(kIndices, (std::vector<int>{iBase + 3, iBase + 5, iBase + 7}));

    NiTextureEffect* pkEnv = new NiTextureEffect;
    // spHoldEnv keeps the texture effect alive after it is removed from the state.
    NiDynamicEffectPtr spHoldEnv = pkEnv;
    pkEnv->SetTextureType(NiTextureEffect::ENVIRONMENT_MAP);
    // An environment-map texture effect turns multi-texture on; removing it turns it off and
    // clears the environment map.
    spState->AddEffect(pkEnv);
    EXPECT_TRUE(spState->GetMultiTexture());
    EXPECT_EQ(spState->GetEnvironmentMap(), pkEnv);
    spState->RemoveEffect(pkEnv);
    EXPECT_FALSE(spState->GetMultiTexture());
    EXPECT_EQ(spState->GetEnvironmentMap(), nullptr);
}

// UpdateEffects hands each geometry the effects of the nodes above it, minus any light that lists
// an ancestor of the geometry as unaffected.
TEST(DynamicEffectState, EffectsReachGeometryBelowTheirNodesExceptUnaffected)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkLit = new NiNode;
    NiNode* pkExcluded = new NiNode;
    TestGeometry* pkLitLeaf = new TestGeometry;
    TestGeometry* pkExcludedLeaf = new TestGeometry;
    TestGeometry* pkOutside = new TestGeometry;
    spRoot->AttachChild(pkLit);
    spRoot->AttachChild(pkOutside);
    pkLit->AttachChild(pkLitLeaf);
    pkLit->AttachChild(pkExcluded);
    pkExcluded->AttachChild(pkExcludedLeaf);

    NiDirectionalLightPtr spSun = new NiDirectionalLight;
    NiPointLightPtr spLamp = new NiPointLight;
    pkLit->AttachEffect(spSun);
    pkLit->AttachEffect(spLamp);
    spLamp->AttachUnaffectedNode(pkExcluded);

    TestShadowGenerator kGenerator;
    spSun->SetShadowGenerator(&kGenerator);
    spRoot->UpdateEffects();

    ASSERT_NE(pkLitLeaf->GetEffectState(), nullptr);
    EXPECT_EQ(pkLitLeaf->GetEffectState()->GetLightList().size(), 2u);
    ASSERT_NE(pkExcludedLeaf->GetEffectState(), nullptr);
    // The lamp excludes pkExcluded, so the leaf beneath it keeps only the sun.
    ASSERT_EQ(pkExcludedLeaf->GetEffectState()->GetLightList().size(), 1u);
    EXPECT_EQ(pkExcludedLeaf->GetEffectState()->GetLightList().front(), spSun.data());
    // pkOutside is not below the node the lights are attached to, so it gets no effect state.
    EXPECT_EQ(pkOutside->GetEffectState(), nullptr);
    // The shadowed light's views were marked for rebuilding below the node.
    EXPECT_TRUE(kGenerator.GetFlags() & NiShadowGenerator::DIRTY_RENDERVIEWS);
    EXPECT_GT(kGenerator.m_iDirtyMarks, 0);
    // Detaches the stack-allocated generator before it goes out of scope while the light may still
    // hold it.
    spSun->SetShadowGenerator(nullptr);
}

// Cloning the root clones its whole tree: the shared property is cloned once and shared between
// the cloned nodes, and the light, a child and an effect at once, is cloned once.
TEST(Cloning, TreeWithSharedPropertyAndEffect)
{
    NiNodePtr spRoot = new NiNode;
    NiNode* pkA = new NiNode;
    NiNode* pkB = new NiNode;
    spRoot->AttachChild(pkA);
    spRoot->AttachChild(pkB);
    NiPropertyPtr spShared = new TestProperty(NiProperty::WIREFRAME, 9);
    pkA->AttachProperty(spShared);
    pkB->AttachProperty(spShared);
    NiPointLight* pkLight = new NiPointLight;
    spRoot->AttachChild(pkLight);
    spRoot->AttachEffect(pkLight);
    pkLight->SetLinearAttenuation(0.25f);

    NiCloningProcess kCloning;
    NiObject* pkCloneObject = spRoot->Clone(kCloning);
    NiNodePtr spClone = NiDynamicCast(NiNode, pkCloneObject);
    ASSERT_NE(spClone, nullptr);
    EXPECT_TRUE(spRoot->IsEqual(spClone));

    NiNode* pkCloneA = NiDynamicCast(NiNode, spClone->GetAt(0));
    NiNode* pkCloneB = NiDynamicCast(NiNode, spClone->GetAt(1));
    ASSERT_TRUE(pkCloneA && pkCloneB);
    EXPECT_EQ(pkCloneA->GetProperty(NiProperty::WIREFRAME),
              pkCloneB->GetProperty(NiProperty::WIREFRAME));
    // Both cloned nodes point to one new property, not to the original.
    EXPECT_NE(pkCloneA->GetProperty(NiProperty::WIREFRAME), spShared.data());

    // The clone's effect list holds the cloned light, not the original.
    ASSERT_EQ(spClone->GetEffectList().size(), 1u);
    NiDynamicEffect* pkClonedLight = spClone->GetEffectList().front();
    EXPECT_EQ(pkClonedLight, spClone->GetAt(2));
    EXPECT_NE(pkClonedLight, pkLight);
    // The cloned light is a new effect, so it takes a new index.
    EXPECT_NE(pkClonedLight->GetIndex(), pkLight->GetIndex());
    EXPECT_EQ(pkClonedLight->GetAffectedNodeList().front(), spClone.data());
}

// The effect and node relation settings decide which effects a cloned node keeps and how a cloned
// light relinks to cloned nodes.
TEST(Cloning, EffectAndNodeRelationSettings)
{
    // A light that is not part of the cloned subtree.
    NiPointLightPtr spOutside = new NiPointLight;
    NiNodePtr spRoot = new NiNode;
    NiNode* pkExcluded = new NiNode;
    spRoot->AttachChild(pkExcluded);
    NiPointLight* pkInside = new NiPointLight;
    spRoot->AttachChild(pkInside);
    spRoot->AttachEffect(spOutside);
    spRoot->AttachEffect(pkInside);
    pkInside->AttachUnaffectedNode(pkExcluded);

    // The cloned light also attaches itself to the cloned nodes it affects
    // (node relation), so setting 0 alone on the node side still links it.
    struct Case
    {
        uint32_t uiEffects, uiNodes;
        size_t uiExpectedEffects;
        bool bOutsideKept;
        size_t uiUnaffected;
    };
    // Rows: with both settings 0 nothing is linked; node relation 1 alone already links the cloned
    // inside light; effect relation 2 also keeps the outside light, which was never cloned.
    for (const Case& c : {Case{0, 0, 0, false, 0}, Case{0, 1, 1, false, 1}, Case{1, 1, 1, false, 1},
                          Case{2, 1, 2, true, 1}})
    {
        NiCloningProcess kCloning;
        kCloning.m_uiEffectRelationBehavior = c.uiEffects;
        kCloning.m_uiNodeRelationBehavior = c.uiNodes;
        NiObject* pkCloneObject = spRoot->Clone(kCloning);
        NiNodePtr spClone = NiDynamicCast(NiNode, pkCloneObject);
        ASSERT_NE(spClone, nullptr);
        const std::list<NiDynamicEffect*>& kEffects = spClone->GetEffectList();
        EXPECT_EQ(kEffects.size(), c.uiExpectedEffects) << c.uiEffects;
        bool bHasOutside = false;
        for (NiDynamicEffect* pkEffect : kEffects)
            bHasOutside |= (pkEffect == spOutside.data());
        EXPECT_EQ(bHasOutside, c.bOutsideKept) << c.uiEffects;

        // With node relation 1 the cloned light excludes the cloned node.
        NiDynamicEffect* pkClonedLight = NiDynamicCast(NiDynamicEffect, spClone->GetAt(1));
        ASSERT_NE(pkClonedLight, nullptr);
        ASSERT_EQ(pkClonedLight->GetUnaffectedNodeList().size(), c.uiUnaffected);
        if (c.uiUnaffected)
        {
            EXPECT_EQ(pkClonedLight->GetUnaffectedNodeList().front(), spClone->GetAt(0));
        }
        // Unlinks the clone from its effects, including the outside light that outlives it, before
        // the next case.
        spClone->DetachAllEffects();
    }
    // spOutside outlives spRoot, so the root's link to it is removed by hand.
    spRoot->DetachAllEffects();
}

// GetViewerStrings appends one text per field for each class in the object's hierarchy; the checks
// look for exact texts.
TEST(ViewerStrings, NodeAndCameraTexts)
{
    NiNodePtr spNode = new NiNode;
    spNode->AttachChild(new TestGeometry(0, 0, 0, 1));
    NiPointLightPtr spLight = new NiPointLight;
    spNode->AttachEffect(spLight);
    spNode->Update(0.0f);

    NiViewerStringsArray kStrings;
    spNode->GetViewerStrings(&kStrings);
    std::vector<std::string> kTexts;
    // Slots can be null, so only filled entries are copied before the array is freed.
    for (unsigned int i = 0; i < kStrings.GetSize(); i++)
        if (char* pc = kStrings.GetAt(i))
            kTexts.push_back(pc);
    // NiFreeViewerStrings frees the texts, which is why they are copied into std::string first.
    NiFreeViewerStrings(&kStrings);
    auto Has = [&](const std::string& s)
    { return std::find(kTexts.begin(), kTexts.end(), s) != kTexts.end(); };
    EXPECT_TRUE(Has("--- NiAVObject ---"));
    EXPECT_TRUE(Has("--- NiNode ---"));
    EXPECT_TRUE(Has("m_bVisual = true"));
    EXPECT_TRUE(Has("m_bAppCulled = false"));
    EXPECT_TRUE(Has("m_localTranslate = (0,0,0)"));
    EXPECT_TRUE(Has("m_kWorldBound = (0, 0, 0) , 1"));
    EXPECT_TRUE(Has("SelUpdateRigid = true"));

    NiCameraPtr spCamera = new NiCamera;
    // NiRect is given as left, right, top, bottom, matching the L, R, T, B order of the printed
    // port.
    spCamera->SetViewPort(NiRect(0.25f, 0.75f, 0.75f, 0.25f));
    spCamera->GetViewerStrings(&kStrings);
    kTexts.clear();
    for (unsigned int i = 0; i < kStrings.GetSize(); i++)
        if (char* pc = kStrings.GetAt(i))
            kTexts.push_back(pc);
    NiFreeViewerStrings(&kStrings);
    EXPECT_TRUE(Has("m_kPort = (L=0.25,R=0.75,T=0.75,B=0.25)"));
    // These are the camera's default frustum, world direction and far/near ratio, since only the
    // viewport was set.
    EXPECT_TRUE(Has("m_kViewFrustum = (N=1,F=2,L=-0.5,R=0.5,T=0.5,B=-0.5,O=0)"));
    EXPECT_TRUE(Has("m_kWorldDir = (1,0,0)"));
    EXPECT_TRUE(Has("m_fMaxFarNearRatio = 10000"));
}
