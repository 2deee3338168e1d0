#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiDrawScene.h"
#include "engine/core/scene/NiLODData.h"
#include "engine/core/scene/NiLODNode.h"
#include "engine/core/scene/NiPortal.h"
#include "engine/core/scene/NiSwitchNode.h"
#include "tests/engine/render/RendererFixture.h"

namespace
{

// The Direct3D 9 renderer with its draws recorded (the drawing code's own
// draws are no part of this test).
class RecordingRenderer : public NiDX9Renderer
{
public:
    void Do_BatchRenderShape(NiTriShape* pkShape) override { m_kDrawn.push_back(pkShape); }
    std::vector<NiGeometry*> m_kDrawn;
};

NiTriShapeData* UnitTriangle()
{
    // Bound centred on the origin with radius 1.
    NiPoint3* pkPoints = new NiPoint3[3]{{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    unsigned short* pusIndices = NiAllocArray<unsigned short>(3);
    for (unsigned short i = 0; i < 3; i++)
        pusIndices[i] = i;
    NiTriShapeData* pkData =
        new NiTriShapeData(3, pkPoints, nullptr, nullptr, nullptr, 0, 0, 1, pusIndices);
    pkData->SetBound(NiBound(NiPoint3(0, 0, 0), 1.0f));
    return pkData;
}

// What a shape is for the brute-force reference: where it is, and whether
// the scene's switches, levels of detail and portals leave it active.
struct Leaf
{
    NiTriShape* pkShape;
    bool bActive;
};

class SceneDrawTest : public vytest::RendererTest
{
protected:
    // A room's shapes are its fixtures, not children it is given.
    NiTriShape* Add(NiNode* pkParent, const NiPoint3& kAt, bool bActive = true,
                    NiRoom* pkRoom = nullptr, bool bBlend = false)
    {
        NiTriShape* pkShape = new NiTriShape(m_spData);
        pkShape->SetTranslate(kAt);
        if (bBlend)
        {
            NiPropertyStatePtr spState = new NiPropertyState;
            NiAlphaProperty* pkAlpha = new NiAlphaProperty;
            pkAlpha->SetAlphaBlending(true);
            spState->SetProperty(pkAlpha);
            pkShape->SetPropertyState(spState);
        }
        if (pkRoom)
            pkRoom->AddFixture(pkShape);
        else
            pkParent->AttachChild(pkShape);
        m_kLeaves.push_back({pkShape, bActive});
        return pkShape;
    }

    // Sphere against the six planes of the camera's frustum, in double.
    static bool InFrustum(const NiCamera& kCamera, const NiBound& kBound)
    {
        const NiTransform& kWorld = kCamera.GetWorldTransform();
        const NiFrustum& f = kCamera.GetViewFrustum();
        const NiPoint3 kLoc = kWorld.m_Translate;
        const NiPoint3 d = kWorld.m_Rotate.GetCol(0), u = kWorld.m_Rotate.GetCol(1),
                       r = kWorld.m_Rotate.GetCol(2);
        const NiPoint3 kRel = kBound.GetCenter() - kLoc;
        const double x = kRel.Dot(r), y = kRel.Dot(u), z = kRel.Dot(d), rad = kBound.GetRadius();
        if (z < f.m_fNear - rad || z > f.m_fFar + rad)
            return false;
        auto Outside = [&](double lateral, double tangent, bool bUpper)
        {
            // Distance to the plane through the eye with that tangent.
            const double n = std::sqrt(1.0 + tangent * tangent);
            const double dist = bUpper ? (tangent * z - lateral) / n : (lateral - tangent * z) / n;
            return dist <= -rad;
        };
        return !Outside(x, f.m_fLeft, false) && !Outside(x, f.m_fRight, true) &&
               !Outside(y, f.m_fBottom, false) && !Outside(y, f.m_fTop, true);
    }

    NiPointer<NiTriShapeData> m_spData = UnitTriangle();
    std::vector<Leaf> m_kLeaves;
};

} // namespace

// A scene of nodes, a switch, a level of detail and two rooms joined by a
// portal, culled and drawn through the renderer: the visible set is what a
// brute-force test of every active leaf finds, drawn in the culler's order,
// or, through an alpha sorter, opaque first and blended farthest first.
TEST_F(SceneDrawTest, VisibleSetAndDrawOrderMatchABruteForceReference)
{
    NiPointer<NiDX9Renderer> spMade =
        NiDX9Renderer::Create(NiDX9Renderer::CreationParameters{640, 480}, new RecordingRenderer);
    m_spRenderer = spMade;
    ASSERT_NE(m_spRenderer, nullptr);
    auto* pkRenderer = static_cast<RecordingRenderer*>(spMade.data());

    NiPointer<NiNode> spScene = new NiNode;
    // A grid in front of the camera (which looks along +x from the origin),
    // some of it outside the frustum, some blended.
    NiNode* pkGrid = new NiNode;
    spScene->AttachChild(pkGrid);
    for (int i = 0; i < 6; i++)
        for (int j = -4; j <= 4; j++)
            Add(pkGrid, NiPoint3(8.0f + 9.0f * i + 0.05f * j, 2.5f * j, 1.5f * (j % 3)), true,
                nullptr, (i + j) % 3 == 0);
    // Behind the camera and beyond the far plane.
    Add(pkGrid, NiPoint3(-10, 0, 0));
    Add(pkGrid, NiPoint3(600, 0, 0));

    NiSwitchNode* pkSwitch = new NiSwitchNode;
    spScene->AttachChild(pkSwitch);
    for (int i = 0; i < 3; i++)
        Add(pkSwitch, NiPoint3(20, -3.0f + 3.0f * i, 0), i == 1);
    pkSwitch->SetIndex(1);

    NiLODNode* pkLOD = new NiLODNode;
    NiRangeLODData* pkRanges = new NiRangeLODData;
    pkRanges->SetNumRanges(2);
    pkRanges->SetRange(0, 0.0f, 50.0f);
    pkRanges->SetRange(1, 50.0f, 1000.0f);
    pkRanges->SetCenter(NiPoint3(70, 0, 0));
    pkLOD->SetLODData(pkRanges);
    spScene->AttachChild(pkLOD);
    Add(pkLOD, NiPoint3(70, 0, 4), false); // near version: the camera is 70 away
    Add(pkLOD, NiPoint3(70, 0, -4), true);

    // Two rooms beyond the grid: the camera looks through the portal at
    // x = 100 into the second room.
    NiRoomGroup* pkRooms = new NiRoomGroup;
    spScene->AttachChild(pkRooms);
    NiRoom* pkA = new NiRoom;
    NiRoom* pkB = new NiRoom;
    const NiPoint3 akToB[4] = {{100, -3, -3}, {100, -3, 3}, {100, 3, 3}, {100, 3, -3}};
    NiPortal* pkAtoB = new NiPortal(akToB, 4, pkB);
    pkA->AddWall(NiPlane(NiPoint3(1, 0, 0), -200.0f));
    pkA->AddWall(NiPlane(NiPoint3(-1, 0, 0), -100.0f));
    pkB->AddWall(NiPlane(NiPoint3(1, 0, 0), 100.0f));
    pkB->AddWall(NiPlane(NiPoint3(-1, 0, 0), -200.0f));
    pkA->AttachOutPortal(pkAtoB);
    pkB->AttachInPortal(pkAtoB);
    pkRooms->AttachChild(pkA);
    pkRooms->AttachChild(pkB);
    pkRooms->AddRoom(pkA);
    pkRooms->AddRoom(pkB);
    Add(pkA, NiPoint3(90, 10, 0), true, pkA);
    // In the frustum, inside the portal's view, and outside it.
    NiTriShape* pkSeen = Add(pkB, NiPoint3(140, 0, 0), true, pkB);
    NiTriShape* pkHidden = Add(pkB, NiPoint3(140, 30, 0), false, pkB);

    spScene->Update(0.0f);
    NiPointer<NiCamera> spCamera = new NiCamera;
    spCamera->SetViewFrustumUnchecked(NiFrustum(-0.5f, 0.5f, 0.4f, -0.4f, 1.0f, 500.0f));
    spCamera->Update(0.0f);

    NiVisibleArray kVisible;
    NiCullingProcess kCuller(&kVisible);
    for (bool bSorted : {false, true})
    {
        SCOPED_TRACE(bSorted ? "alpha sorter" : "no sorter");
        pkRenderer->SetSorter(bSorted ? new NiAlphaAccumulator : nullptr);
        pkRenderer->m_kDrawn.clear();
        pkRenderer->BeginFrame();
        ASSERT_TRUE(pkRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL));
        DrawScene(spCamera, spScene, kCuller, &kVisible);
        pkRenderer->FinishUsingRenderTargetGroup();
        pkRenderer->EndFrame();
        pkRenderer->DisplayFrame();

        // The brute-force visible set.
        std::vector<NiGeometry*> kExpected;
        for (const Leaf& k : m_kLeaves)
            if (k.bActive && InFrustum(*spCamera, k.pkShape->GetWorldBound()))
                kExpected.push_back(k.pkShape);
        std::vector<NiGeometry*> kCulled;
        for (uint32_t i = 0; i < kVisible.GetCount(); i++)
            kCulled.push_back(&kVisible.GetAt(i));
        std::vector<NiGeometry*> kSortedCulled = kCulled, kSortedExpected = kExpected;
        std::sort(kSortedCulled.begin(), kSortedCulled.end());
        std::sort(kSortedExpected.begin(), kSortedExpected.end());
        EXPECT_EQ(kSortedCulled, kSortedExpected);
        EXPECT_TRUE(std::find(kCulled.begin(), kCulled.end(), pkSeen) != kCulled.end());
        EXPECT_TRUE(std::find(kCulled.begin(), kCulled.end(), pkHidden) == kCulled.end());

        // The draw order.
        std::vector<NiGeometry*> kOrder;
        if (!bSorted)
        {
            kOrder = kCulled;
        }
        else
        {
            std::vector<NiGeometry*> kBlended;
            for (NiGeometry* pkGeometry : kCulled)
            {
                const NiPropertyState* pkState = pkGeometry->GetPropertyState();
                const auto* pkAlpha = pkState ? static_cast<const NiAlphaProperty*>(
                                                    pkState->GetProperty(NiProperty::ALPHA))
                                              : nullptr;
                if (pkAlpha && pkAlpha->GetAlphaBlending())
                    kBlended.push_back(pkGeometry);
                else
                    kOrder.push_back(pkGeometry);
            }
            std::stable_sort(
                kBlended.begin(), kBlended.end(),
                [&](NiGeometry* a, NiGeometry* b)
                { return a->GetWorldBound().GetCenter().x > b->GetWorldBound().GetCenter().x; });
            kOrder.insert(kOrder.end(), kBlended.begin(), kBlended.end());
            EXPECT_GT(kBlended.size(), 3u);
        }
        EXPECT_EQ(pkRenderer->m_kDrawn, kOrder);
    }
    pkRenderer->SetSorter(nullptr);
}
