// Links between scene objects that hold no reference (a portal's adjoiner, a
// palette's scene and entries, a controller's target, an effect's unaffected
// nodes, a collision object's owner) are cleared when the object they name
// goes, so nothing is used through them after it was freed.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/object/NiObjectLink.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/scene/NiAVObjectPalette.h"
#include "engine/core/scene/NiPortal.h"
#include "tests/engine/core/scene/SceneTestUtil.h"

namespace
{

TEST(SceneLinks, PortalAdjoinerIsClearedWhenTheAdjoinerGoes)
{
    const NiPoint3 akSquare[4] = {{0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1}};
    NiNodePtr spRoom = new NiNode;
    NiPointer<NiPortal> spPortal = new NiPortal(akSquare, 4, spRoom);
    NiObjectPtr spClone = spPortal->Clone();
    auto* pkClone = NiDynamicCast(NiPortal, spClone.operator->());
    ASSERT_NE(pkClone, nullptr);
    EXPECT_EQ(pkClone->GetAdjoiner(), spRoom);
    EXPECT_EQ(NiObjectLink::GetCount(spRoom), 2u);

    spRoom = nullptr;
    EXPECT_EQ(spPortal->GetAdjoiner(), nullptr);
    EXPECT_EQ(pkClone->GetAdjoiner(), nullptr);

    // A portal that goes first takes its link with it; so does a changed one.
    NiNodePtr spOther = new NiNode;
    spPortal->SetAdjoiner(spOther);
    pkClone->SetAdjoiner(spOther);
    pkClone->SetAdjoiner(spPortal);
    EXPECT_EQ(NiObjectLink::GetCount(spOther), 1u);
    spPortal->SetAdjoiner(spPortal); // leads to itself: still cleared safely
    EXPECT_EQ(NiObjectLink::GetCount(spOther), 0u);
    spClone = nullptr;
    EXPECT_EQ(NiObjectLink::GetCount(spPortal), 1u);
    spPortal = nullptr;
}

TEST(SceneLinks, PaletteDropsTheSceneAndEntriesOfGoneObjects)
{
    NiNodePtr spScene = new NiNode;
    NiNodePtr spChild = new NiNode;
    NiPointer<NiDefaultAVObjectPalette> spPalette = new NiDefaultAVObjectPalette(spScene);
    spPalette->SetAVObject("child", spChild);
    spPalette->SetAVObject("again", spChild);
    spPalette->SetAVObject("scene", spScene);
    EXPECT_EQ(spPalette->GetCount(), 3u);

    spChild = nullptr;
    EXPECT_EQ(spPalette->GetCount(), 1u);
    EXPECT_EQ(spPalette->GetAVObject("child"), nullptr);
    spScene = nullptr;
    EXPECT_EQ(spPalette->GetScene(), nullptr);
    EXPECT_EQ(spPalette->GetCount(), 0u);

    // Replaced and removed entries give their links back.
    NiNodePtr spA = new NiNode, spB = new NiNode;
    spPalette->SetAVObject("x", spA);
    spPalette->SetAVObject("x", spB);
    EXPECT_EQ(NiObjectLink::GetCount(spA), 0u);
    spPalette->SetAVObject("x", nullptr);
    EXPECT_EQ(NiObjectLink::GetCount(spB), 0u);
    spPalette->SetAVObject("y", spB);
    spPalette = nullptr;
    EXPECT_EQ(NiObjectLink::GetCount(spB), 0u);
}

TEST(SceneLinks, ControllerTargetIsClearedWhenTheTargetGoes)
{
    NiPointer<TestController> spControl = new TestController;
    NiNodePtr spTarget = new NiNode;
    spControl->SetTarget(spTarget);
    EXPECT_EQ(spControl->GetTarget(), spTarget);
    spTarget = nullptr; // drops its controller list, but the controller lives on
    EXPECT_EQ(spControl->GetTarget(), nullptr);
}

TEST(SceneLinks, EffectForgetsUnaffectedNodesThatGo)
{
    NiPointer<NiTextureEffect> spEffect = new NiTextureEffect;
    NiNodePtr spNode = new NiNode;
    NiNode* pkNode = spNode;
    spEffect->AttachUnaffectedNode(spNode);
    EXPECT_TRUE(spEffect->IsUnaffectedNode(pkNode));
    spNode = nullptr;
    EXPECT_FALSE(spEffect->IsUnaffectedNode(pkNode));
    NiNodePtr spKept = new NiNode;
    spEffect->AttachUnaffectedNode(spKept);
    spEffect = nullptr;
    EXPECT_EQ(NiObjectLink::GetCount(spKept), 0u);
}

} // namespace

class LinkTestCollision : public NiCollisionObject
{
public:
    void SetSceneGraphObject(NiAVObject* pkSceneObject) override
    {
        m_pkSceneObject = pkSceneObject;
    }
    void UpdateWorldData() override {}
    void LinkNotify(unsigned int, unsigned int) override {}
};

TEST(SceneLinks, CollisionObjectKeptElsewhereForgetsItsGoneOwner)
{
    NiPointer<LinkTestCollision> spCollision = new LinkTestCollision;
    NiNodePtr spOwner = new NiNode;
    spOwner->SetCollisionObject(spCollision);
    EXPECT_EQ(spCollision->GetSceneGraphObject(), spOwner);
    spOwner = nullptr;
    EXPECT_EQ(spCollision->GetSceneGraphObject(), nullptr);
}
