/*
 * Tests the alpha and back-to-front accumulators, and the scene cull and draw functions, against a
 * fake renderer that records each draw. The fixture makes triangle shapes whose world bound centre
 * sits at x = depth, gives each an alpha property, and has the camera look along +x. Drawn maps
 * the recorded draws back to the order in which the shapes were made. A test calls
 * BeginAccumulation with a camera and hands visible arrays to the sorter. EndAccumulation then
 * draws what was held, farthest first, so depth 10 comes before depth 5.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAccumulator.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "engine/core/scene/NiDrawScene.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TriangleData.h"

namespace
{

// Geometry placed by its world bound, with an alpha property when asked.
class AccumulatorTest : public ::testing::Test
{
protected:
    NiTriShape* Shape(float fDepth, float fRadius = 1.0f, bool bBlend = true,
                      bool bNoSorter = false)
    {
        // All shapes share one triangle data object; only the world bound and the property state
        // differ.
        NiTriShape* pkShape = new NiTriShape(m_spData);
        // Setting the world bound directly skips any update pass. x is the depth the camera sees,
        // while y and z stay fixed.
        pkShape->SetWorldBound(NiBound(NiPoint3(fDepth, 3.0f, -2.0f), fRadius));
        NiPropertyStatePtr spState = new NiPropertyState;
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetAlphaBlending(bBlend);
        pkAlpha->SetNoSorter(bNoSorter);
        spState->SetProperty(pkAlpha);
        pkShape->SetPropertyState(spState);
        // m_kShapes keeps each shape referenced and fixes its index: the n-th shape made is index
        // n in Drawn.
        m_kShapes.push_back(pkShape);
        return pkShape;
    }
    // The draws the renderer saw, as indices into the shapes made.
    std::vector<int> Drawn() const
    {
        std::vector<int> kOrder;
        for (const vytest::FakeRenderer::Draw& kDraw : m_spRenderer->m_kDraws)
        {
            // A draw of an object not in m_kShapes maps to m_kShapes.size().
            auto it = std::find(m_kShapes.begin(), m_kShapes.end(), kDraw.pvObject);
            kOrder.push_back(int(it - m_kShapes.begin()));
        }
        return kOrder;
    }
    void Add(NiAccumulator& kSorter, std::initializer_list<NiTriShape*> kShapes)
    {
        // The array is local and gone when Add returns, so anything drawn later at EndAccumulation
        // must have been kept by the sorter itself.
        NiVisibleArray kArray;
        for (NiTriShape* pkShape : kShapes)
            kArray.Add(*pkShape);
        kSorter.AddVisibleArray(&kArray);
    }

    // Once built, the fake renderer is the one the accumulators draw through, and its m_kDraws
    // list grows with each draw.
    NiPointer<vytest::FakeRenderer> m_spRenderer = new vytest::FakeRenderer;
    NiPointer<NiTriShapeData> m_spData = vytest::TriangleData();
    NiPointer<NiCamera> m_spCamera = new NiCamera; // looks along +x
    std::vector<NiTriShapePtr> m_kShapes;
};

} // namespace

TEST_F(AccumulatorTest, BlendedGeometryIsHeldAndDrawnBackToFront)
{
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    spSorter->BeginAccumulation(m_spCamera);
    spSorter->EndAccumulation(); // empty: nothing
    EXPECT_TRUE(m_spRenderer->m_kDraws.empty());

    spSorter->BeginAccumulation(m_spCamera);
    // Indices 0 to 4 in creation order: near at 5, far at 10, opaque at 7, sorting disabled at 20,
    // and the no-sorter hint at 30.
    NiTriShape* pkNear = Shape(5.0f);
    NiTriShape* pkFar = Shape(10.0f);
    NiTriShape* pkOpaque = Shape(7.0f, 1.0f, false);
    NiTriShape* pkUnsorted = Shape(20.0f);
    pkUnsorted->SetSortingDisabled(true);
    NiTriShape* pkHinted = Shape(30.0f, 1.0f, true, true);
    Add(*spSorter, {pkNear, pkFar, pkOpaque, pkUnsorted, pkHinted});
    // What is not held is drawn during registration, in array order.
    EXPECT_EQ(Drawn(), (std::vector<int>{2, 3, 4}));
    // Only near and far, blended and with no opt-out, are held.
    EXPECT_EQ(spSorter->GetHeldCount(), 2u);
    spSorter->EndAccumulation();
    // The held pair follows the immediate draws, far at 10 before near at 5.
    EXPECT_EQ(Drawn(), (std::vector<int>{2, 3, 4, 1, 0}));
    // EndAccumulation clears the camera that BeginAccumulation set.
    EXPECT_EQ(spSorter->GetCamera(), nullptr);
    // A held draw passes the shape's own property state to the renderer.
    EXPECT_EQ(m_spRenderer->m_kDraws[3].pkProperties, pkFar->GetPropertyState());

    // Observing no-sorter hints off: the hinted object is held too.
    m_spRenderer->m_kDraws.clear();
    spSorter->SetObserveNoSortHint(false);
    spSorter->BeginAccumulation(m_spCamera);
    Add(*spSorter, {pkHinted, pkNear});
    spSorter->EndAccumulation();
    // The hinted shape at 30 now sorts together with near at 5 and is drawn first.
    EXPECT_EQ(Drawn(), (std::vector<int>{4, 0}));
}

TEST_F(AccumulatorTest, ClosestPointKeysAndTheBackToFrontAccumulator)
{
    // Centre 10, radius 6 (key 4) draws after centre 5, radius 0 (key 5).
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    spSorter->SetSortByClosestPoint(true);
    spSorter->BeginAccumulation(m_spCamera);
    Add(*spSorter, {Shape(10.0f, 6.0f), Shape(5.0f, 0.0f)});
    spSorter->EndAccumulation();
    // By centre depth the order would be 0 then 1; the closest-point keys reverse it.
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 0}));

    // The back-to-front accumulator holds everything, blended or not.
    m_spRenderer->m_kDraws.clear();
    NiPointer<NiBackToFrontAccumulator> spAll = new NiBackToFrontAccumulator;
    spAll->BeginAccumulation(m_spCamera);
    // These are indices 2, 3 and 4 at depths 1, 3 and 2; the first and last are not blended.
    Add(*spAll, {Shape(1.0f, 1.0f, false), Shape(3.0f), Shape(2.0f, 1.0f, false)});
    EXPECT_TRUE(m_spRenderer->m_kDraws.empty());
    spAll->EndAccumulation();
    // Depths 3, 2, 1: farthest first, whether blended or not.
    EXPECT_EQ(Drawn(), (std::vector<int>{3, 4, 2}));
}

TEST_F(AccumulatorTest, SortMatchesAReferenceOrderAndKeepsItsArrays)
{
    // A fixed seed gives the same depths, and so the same outcome, on every run.
    std::mt19937 kRandom(7);
    std::uniform_real_distribution<float> kDepth(-100.0f, 100.0f);
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    for (int iRound = 0; iRound < 3; iRound++)
    {
        m_spRenderer->m_kDraws.clear();
        // Clearing the shapes each round makes the drawn indices start at 0 again, so they match
        // kReference.
        m_kShapes.clear();
        // Rounds of 300, 40 and 300 shapes; the middle round shows that a smaller batch leaves the
        // arrays at their grown size.
        const int iCount = iRound == 1 ? 40 : 300;
        NiVisibleArray kArray;
        std::vector<std::pair<float, int>> kReference;
        for (int i = 0; i < iCount; i++)
        {
            // A few equal keys as well.
            const float fDepth = (i % 10 == 0) ? 12.5f : kDepth(kRandom);
            kArray.Add(*Shape(fDepth));
            kReference.emplace_back(fDepth, i);
        }
        spSorter->BeginAccumulation(m_spCamera);
        spSorter->AddVisibleArray(&kArray);
        spSorter->EndAccumulation();
        const std::vector<int> kOrder = Drawn();
        ASSERT_EQ(int(kOrder.size()), iCount);
        // Farthest first: the keys never increase along the draw order.
        for (size_t i = 1; i < kOrder.size(); i++)
            EXPECT_GE(kReference[kOrder[i - 1]].first, kReference[kOrder[i]].first);
        // Once sorted, the drawn indices must be exactly 0 to iCount - 1, so each shape is drawn
        // exactly once.
        std::vector<int> kSorted = kOrder;
        std::sort(kSorted.begin(), kSorted.end());
        for (int i = 0; i < iCount; i++)
            EXPECT_EQ(kSorted[i], i);
        // The arrays grow to the largest count and never shrink.
        EXPECT_EQ(spSorter->GetCapacity(), 300);
    }
}

TEST_F(AccumulatorTest, WithoutARendererNothingIsDrawnAndObjectsStay)
{
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    spSorter->SetSortByClosestPoint(true);
    spSorter->SetObserveNoSortHint(false);
    // The clone carries over both settings.
    NiAlphaAccumulatorPtr spClone = static_cast<NiAlphaAccumulator*>(spSorter->Clone());
    EXPECT_TRUE(spClone->GetSortByClosestPoint());
    EXPECT_FALSE(spClone->GetObserveNoSortHint());

    // Dropping the fixture's renderer leaves none to draw through.
    m_spRenderer = nullptr;
    spSorter->BeginAccumulation(m_spCamera);
    Add(*spSorter, {Shape(1.0f), Shape(2.0f)});
    spSorter->EndAccumulation();
    // With nothing to draw through, EndAccumulation keeps both held shapes rather than discarding
    // them.
    EXPECT_EQ(spSorter->GetHeldCount(), 2u);
    m_spRenderer = new vytest::FakeRenderer;
    // A second EndAccumulation, now with a renderer, draws the kept pair: depth 2 (index 1) before
    // depth 1 (index 0).
    spSorter->EndAccumulation();
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 0}));

    // Scene files create the alpha accumulator by name, the old cluster
    // name included.
    NiSceneGraphStartup();
    for (const char* pcName : {"NiAlphaAccumulator", "NiClusterAccumulator"})
    {
        // Each name gives a create function whose object reports NiAlphaAccumulator as its class.
        NiStreamCreateFunction pfnCreate = NiStream::GetLoader(pcName);
        ASSERT_NE(pfnCreate, nullptr) << pcName;
        NiObjectPtr spObject = pfnCreate();
        EXPECT_STREQ(spObject->GetClassName(), "NiAlphaAccumulator");
    }
}

// The scene functions: culling adds to the array, drawing goes through the
// sorter when there is one and in array order when there is none.
TEST_F(AccumulatorTest, CullAndDrawScenes)
{
    NiPointer<NiNode> spScene = new NiNode;
    // Three shapes at x = 5, 15 and -15. With the camera looking along +x, only the one at -15
    // lies behind it.
    for (float fX : {5.0f, 15.0f, -15.0f})
    {
        NiTriShape* pkShape = new NiTriShape(m_spData);
        pkShape->SetTranslate(fX, 0.0f, 0.0f);
        spScene->AttachChild(pkShape);
    }
    spScene->Update(0.0f);
    m_spCamera->SetViewFrustumUnchecked(NiFrustum(-1, 1, 1, -1, 1, 100));
    m_spCamera->Update(0.0f);

    NiVisibleArray kArray;
    NiCullingProcess kCuller(&kArray);
    // Five leftover entries, added before culling, show whether CullScene empties the array first.
    for (int i = 0; i < 5; i++)
        kArray.Add(*Shape(1.0f));
    // The last argument picks reset. False appends the two visible shapes after the five, giving
    // 7; true empties the array first, giving 2. Either way the return is the number culled in.
    EXPECT_EQ(CullScene(m_spCamera, spScene, kCuller, kArray, false), 2u);
    EXPECT_EQ(kArray.GetCount(), 7u);
    EXPECT_EQ(CullScene(m_spCamera, spScene, kCuller, kArray, true), 2u);
    EXPECT_EQ(kArray.GetCount(), 2u);

    // No sorter: array order.
    EXPECT_EQ(DrawVisibleArray(m_spCamera, kArray), 2u);
    // Without a sorter the first draw is array entry 0.
    ASSERT_EQ(m_spRenderer->m_kDraws.size(), 2u);
    EXPECT_EQ(m_spRenderer->m_kDraws[0].pvObject, &kArray.GetAt(0));

    // With a sorter: farthest first.
    m_spRenderer->m_kDraws.clear();
    // With a sorter installed on the renderer, DrawScene draws through it.
    m_spRenderer->SetSorter(new NiBackToFrontAccumulator);
    EXPECT_EQ(DrawScene(m_spCamera, spScene, kCuller, &kArray), 2u);
    ASSERT_EQ(m_spRenderer->m_kDraws.size(), 2u);
    // Child 1 is the shape at x = 15, the farther of the two visible ones.
    EXPECT_EQ(m_spRenderer->m_kDraws[0].pvObject, spScene->GetAt(1));

    // A null scene still draws what the array holds.
    m_spRenderer->m_kDraws.clear();
    // With no scene to cull, the two entries already in the array are still drawn.
    EXPECT_EQ(DrawScene(m_spCamera, nullptr, kCuller, &kArray), 2u);
    EXPECT_EQ(m_spRenderer->m_kDraws.size(), 2u);
    m_spRenderer->SetSorter(nullptr);
}
