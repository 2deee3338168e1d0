#include <gtest/gtest.h>

#include "engine/core/geometry/NiTriShape.h"
#include "tests/support/TriangleData.h"
#include "world/engine/CustomUpdateNiNode.h"

namespace
{

TEST(CustomUpdateNiNode, KeepsABoundAroundItsOwnPosition)
{
    // Alone: radius 0.5 at its world position (a plain node would have 0).
    CustomUpdateNiNodePtr spMarker = new CustomUpdateNiNode;
    spMarker->SetTranslate(NiPoint3(3, 4, 5));
    spMarker->Update(0.0f);
    EXPECT_EQ(spMarker->GetWorldBound().GetCenter(), NiPoint3(3, 4, 5));
    EXPECT_EQ(spMarker->GetWorldBound().GetRadius(), 0.5f);
    NiNodePtr spPlain = new NiNode;
    spPlain->Update(0.0f);
    EXPECT_EQ(spPlain->GetWorldBound().GetRadius(), 0.0f);

    // Under a parent: the parent's radius as it stands when the marker
    // updates; a child's bound is taken in.
    NiNodePtr spParent = new NiNode;
    spParent->SetWorldBound(NiBound(NiPoint3(0, 0, 0), 2.0f));
    spParent->AttachChild(spMarker);
    spMarker->UpdateDownwardPass(0.0f, false);
    EXPECT_EQ(spMarker->GetWorldBound().GetRadius(), 2.0f);
    NiTriShapePtr spShape = new NiTriShape(vytest::TriangleData());
    spShape->SetTranslate(NiPoint3(20, 0, 0));
    spMarker->AttachChild(spShape);
    spMarker->UpdateDownwardPass(0.0f, false);
    EXPECT_GT(spMarker->GetWorldBound().GetRadius(), 10.0f);

    // The selective pass does the same with a child that is not updated.
    spShape->SetSelectiveUpdate(false);
    spMarker->SetSelectiveUpdateTransforms(true);
    spMarker->UpdateSelectedDownwardPass(0.0f);
    EXPECT_GT(spMarker->GetWorldBound().GetRadius(), 10.0f);

    EXPECT_TRUE(NiIsKindOf(NiNode, spMarker.data()));
    NiCloningProcess kCloning;
    NiObjectPtr spClone = spMarker->CreateClone(kCloning);
    EXPECT_TRUE(NiIsKindOf(CustomUpdateNiNode, spClone.data()));
}

} // namespace
