/*
 * Tests CCullingSorter, an NiAlphaAccumulator that draws opaque geometry as soon as a visible
 * array is added and holds blended geometry until EndAccumulation. Also tests
 * CustomNiCullingProcess, which flags what passes the frustum. The fixture's Shape helper
 * registers each shape in m_kShapes, so a shape's index there is its creation order, and Drawn
 * turns the fake renderer's draw log into those indices. All shapes share one triangle data object
 * and differ only in the centre of their bound and in blending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TriangleData.h"
#include "world/engine/CullingSorter.h"

namespace
{

class CullingSorterTest : public ::testing::Test
{
protected:
    // A blended (or opaque) shape whose bound's centre is at x on the
    // camera's view line.
    NiTriShape* Shape(float x, bool bBlend = true)
    {
        NiTriShape* pkShape = new NiTriShape(m_spData);
        pkShape->SetWorldBound(NiBound(NiPoint3(x, 0.0f, 0.0f), 1.0f));
        NiPropertyStatePtr spState = new NiPropertyState;
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetAlphaBlending(bBlend);
        spState->SetProperty(pkAlpha);
        pkShape->SetPropertyState(spState);
        // Holding the shape here keeps it alive for the test and fixes its index for Drawn.
        m_kShapes.push_back(pkShape);
        return pkShape;
    }
    std::vector<int> Drawn() const
    {
        std::vector<int> kOrder;
        for (const vytest::FakeRenderer::Draw& kDraw : m_spRenderer->m_kDraws)
        {
            auto it = std::find(m_kShapes.begin(), m_kShapes.end(), kDraw.pvObject);
            kOrder.push_back(int(it - m_kShapes.begin()));
        }
        return kOrder;
    }

    NiPointer<vytest::FakeRenderer> m_spRenderer = new vytest::FakeRenderer;
    NiPointer<NiTriShapeData> m_spData = vytest::TriangleData();
    NiPointer<NiCamera> m_spCamera = new NiCamera; // looks along +x
    std::vector<NiTriShapePtr> m_kShapes;
};

TEST_F(CullingSorterTest, FarthestFirstAfterTheUnsortedOnes)
{
    NiPointer<CCullingSorter> spSorter = new CCullingSorter;
    // A new sorter starts with room for 1000 entries; the second pass below makes it grow past
    // that.
    EXPECT_EQ(spSorter->GetCapacity(), 1000);
    EXPECT_TRUE(NiIsKindOf(NiAlphaAccumulator, spSorter.data()));

    // The camera stands at x = 7: depth is measured from it.
    m_spCamera->SetTranslate(NiPoint3(7.0f, 0.0f, 0.0f));
    m_spCamera->Update(0.0f);
    NiTriShape* pkNear = Shape(12.0f); // depth 5
    NiTriShape* pkFar = Shape(17.0f);  // depth 10
    NiTriShape* pkOpaque = Shape(30.0f, false);
    NiTriShape* pkNoSort = Shape(100.0f);
    NiStringExtraData* pkMark = new NiStringExtraData(NiFixedString("x"));
    pkMark->SetName(CCullingSorter::kNoSortName);
    pkNoSort->AddExtraData(pkMark);
    NiTriShape* pkBehind = Shape(0.0f); // depth -7

    spSorter->BeginAccumulation(m_spCamera);
    NiVisibleArray kArray;
    for (NiTriShape* p : {pkNear, pkFar, pkOpaque, pkNoSort, pkBehind})
        kArray.Add(*p);
    spSorter->AddVisibleArray(&kArray);
    // Opaque geometry is drawn as it registers.
    EXPECT_EQ(Drawn(), (std::vector<int>{2}));
    spSorter->EndAccumulation();
    // At the end, the shape carrying kNoSortName comes first. The sorted ones follow farthest
    // first: 1 at depth 10, then 0 at depth 5, then 4, behind the camera at depth -7, last.
    EXPECT_EQ(Drawn(), (std::vector<int>{2, 3, 1, 0, 4}));
    // Ending the accumulation releases the camera.
    EXPECT_EQ(spSorter->GetCamera(), nullptr);

    // More than the arrays hold: they grow, and every one is drawn once.
    m_spRenderer->m_kDraws.clear();
    spSorter->BeginAccumulation(m_spCamera);
    NiVisibleArray kMany;
    // The centres repeat over 0 to 96, so many shapes share a depth. The check below only needs
    // each draw to be no nearer than the one before.
    for (int i = 0; i < 1500; i++)
        kMany.Add(*Shape(float(i % 97)));
    spSorter->AddVisibleArray(&kMany);
    spSorter->EndAccumulation();
    EXPECT_EQ(spSorter->GetCapacity(), 1500);
    ASSERT_EQ(m_spRenderer->m_kDraws.size(), 1500u);
    float fLast = 1e9f;
    for (const vytest::FakeRenderer::Draw& kDraw : m_spRenderer->m_kDraws)
    {
        const float x =
            static_cast<const NiTriShape*>(kDraw.pvObject)->GetWorldBound().GetCenter().x;
        EXPECT_LE(x, fLast);
        fLast = x;
    }
}

TEST_F(CullingSorterTest, TheCullingProcessMarksWhatPassed)
{
    // A frustum of half-width 0.5 from 1 to 100 along +x keeps the shape at x = 10 and leaves out
    // the one at x = -10.
    m_spCamera->SetViewFrustumUnchecked(NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 100.0f, false));
    m_spCamera->Update(0.0f);
    NiNodePtr spRoot = new NiNode;
    NiTriShapePtr spAhead = new NiTriShape(m_spData), spBehind = new NiTriShape(m_spData);
    spAhead->SetTranslate(NiPoint3(10.0f, 0.0f, 0.0f));
    spBehind->SetTranslate(NiPoint3(-10.0f, 0.0f, 0.0f));
    // The shape behind is flagged in advance, so the test shows that the process clears the flag
    // on culled objects rather than just leaving it unset.
    spBehind->SetFlags(uint16_t(spBehind->GetFlags() | CustomNiCullingProcess::kVisibleFlag));
    spRoot->AttachChild(spAhead);
    spRoot->AttachChild(spBehind);
    spRoot->Update(0.0f);

    NiVisibleArray kVisible;
    CustomNiCullingProcess kCuller(&kVisible);
    kCuller.Process(m_spCamera, spRoot, &kVisible);
    ASSERT_EQ(kVisible.GetCount(), 1u);
    EXPECT_EQ(&kVisible.GetAt(0), spAhead.data());
    EXPECT_TRUE(spAhead->GetFlags() & CustomNiCullingProcess::kVisibleFlag);
    // The root is flagged too, along with the shape that passed.
    EXPECT_TRUE(spRoot->GetFlags() & CustomNiCullingProcess::kVisibleFlag);
    EXPECT_FALSE(spBehind->GetFlags() & CustomNiCullingProcess::kVisibleFlag);
}

} // namespace
