// Screen elements: a screen of twenty polygons placed by hand, its
// scene-file round trip, and loaded tables that do not fit their arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

namespace
{
class ScreenElements : public ::testing::Test
{
protected:
    void SetUp() override { NiGeometryStartup(); }
    void TearDown() override { NiGeometryShutdown(); }

    // Twenty polygons: quads at even handles, pentagon fans at odd ones.
    static NiScreenElementsDataPtr MakeScreen()
    {
        NiScreenElementsDataPtr spData = new NiScreenElementsData(false, true, 1, 1, 1, 4, 4, 2, 2);
        for (int i = 0; i < 20; ++i)
        {
            const int h = spData->Insert(i % 2 ? 5 : 4);
            EXPECT_EQ(h, i);
            if (i % 2 == 0)
            {
                spData->SetRectangle(h, 10.0f * i, 5.0f * i, 8.0f, 4.0f);
                spData->SetTextureRectangle(h, 0, 0.0f, 0.0f, 1.0f, 0.5f);
            }
            spData->SetColors(h, NiColorA(0.1f * (i % 10), 0.5f, 1.0f, 1.0f));
        }
        return spData;
    }

    static std::vector<uint8_t> Save(NiObject* pkObject)
    {
        NiStream kStream;
        kStream.InsertObject(pkObject);
        char* pcBuffer = nullptr;
        size_t uiSize = 0;
        EXPECT_TRUE(kStream.Save(pcBuffer, uiSize));
        std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uiSize);
        NiFree(pcBuffer);
        return kBytes;
    }

    static NiScreenElementsDataPtr Load(const std::vector<uint8_t>& kBytes)
    {
        NiStream kStream;
        if (!kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()))
            return nullptr;
        return NiDynamicCast(NiScreenElementsData, kStream.GetObjectAt(0));
    }
};

TEST_F(ScreenElements, ScreenOfTwentyPolygonsMatchesHandWorkedLayout)
{
    NiScreenElementsDataPtr spData = MakeScreen();
    // 10 quads and 10 pentagons: 90 vertices, 50 triangles.
    EXPECT_EQ(spData->GetVertexCount(), 90);
    EXPECT_EQ(spData->GetTriangleCount(), 50);
    EXPECT_EQ(spData->GetTriListLength(), 150u);
    EXPECT_EQ(spData->GetMaxPQuantity(), 20);
    EXPECT_GE(spData->GetMaxVQuantity(), 90);

    // Quad 2 follows quad 0 (vertices 0-3) and pentagon 1 (4-8).
    const NiScreenElementPolygon& kQuad2 = spData->GetPolygon(2);
    EXPECT_EQ(kQuad2.m_usFirstVertex, 9);
    EXPECT_EQ(kQuad2.m_usFirstIndex, 15);
    const NiPoint3* pkV = static_cast<NiGeometryData*>(spData)->GetVertices() + 9;
    const float afExpected[4][2] = {{20, 10}, {20, 14}, {28, 14}, {28, 10}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(pkV[i].x, afExpected[i][0]);
        EXPECT_EQ(pkV[i].y, afExpected[i][1]);
        EXPECT_EQ(pkV[i].z, 0.0f);
    }
    const NiPoint2* pkT = static_cast<NiGeometryData*>(spData)->GetTextures() + 9;
    EXPECT_EQ(pkT[1].y, 0.5f);
    EXPECT_EQ(pkT[2].x, 1.0f);
    // Its two triangles, then pentagon 3's fan at vertex 13, index 21.
    const uint16_t* pus = spData->GetTriList();
    const uint16_t ausQuad[] = {9, 10, 11, 9, 11, 12};
    const uint16_t ausFan[] = {13, 14, 15, 13, 15, 16, 13, 16, 17};
    EXPECT_EQ(std::memcmp(pus + 15, ausQuad, sizeof(ausQuad)), 0);
    EXPECT_EQ(std::memcmp(pus + 21, ausFan, sizeof(ausFan)), 0);
    NiColorA kColor;
    ASSERT_TRUE(spData->GetColor(3, 4, kColor));
    EXPECT_FLOAT_EQ(kColor.r, 0.3f);

    // Rebuilt: handles restart at 0 from the start of the arrays; a handle
    // past the new polygons names an empty polygon.
    spData->RemoveAll();
    EXPECT_EQ(spData->Insert(4), 0);
    EXPECT_EQ(spData->GetPolygon(0).m_usFirstVertex, 0);
    EXPECT_EQ(spData->GetNumVertices(7), 0);
    EXPECT_FALSE(spData->SetRectangle(7, 0, 0, 1, 1));
    EXPECT_EQ(spData->GetVertexCount(), 4);
}

TEST_F(ScreenElements, SceneFileRoundTripKeepsTablesAndGrowsAfterLoading)
{
    NiScreenElementsDataPtr spData = MakeScreen();
    std::vector<uint8_t> kBytes = Save(spData);
    NiScreenElementsDataPtr spLoaded = Load(kBytes);
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(spLoaded->IsEqual(spData));
    EXPECT_EQ(spLoaded->GetNumPolygons(), 20);
    float fLeft, fTop, fWidth, fHeight;
    ASSERT_TRUE(spLoaded->GetRectangle(4, fLeft, fTop, fWidth, fHeight));
    EXPECT_EQ(fLeft, 40.0f);
    EXPECT_EQ(fHeight, 4.0f);
    // One more polygon grows every array without losing what was loaded.
    const int h = spLoaded->Insert(4);
    EXPECT_EQ(h, 20);
    EXPECT_TRUE(spLoaded->SetRectangle(h, 1, 2, 3, 4));
    EXPECT_EQ(spLoaded->GetVertexCount(), 94);
    EXPECT_EQ(static_cast<NiGeometryData*>(spLoaded)->GetVertices()[92].y, 6.0f);
    ASSERT_TRUE(spLoaded->GetRectangle(4, fLeft, fTop, fWidth, fHeight));
    EXPECT_EQ(fLeft, 40.0f);
    NiColorA kColor;
    ASSERT_TRUE(spLoaded->GetColor(19, 0, kColor));
    EXPECT_FLOAT_EQ(kColor.r, 0.9f);

    // Saved again unchanged, the loaded object compares equal to itself
    // reloaded, and the geometry object loads under its own class.
    NiScreenElementsDataPtr spAgain = Load(Save(spLoaded));
    ASSERT_TRUE(spAgain);
    EXPECT_TRUE(spAgain->IsEqual(spLoaded));
    NiScreenElements* pkNode = new NiScreenElements(spLoaded);
    NiObjectPtr spHold = pkNode;
    NiStream kStream;
    std::vector<uint8_t> kNode = Save(pkNode);
    ASSERT_TRUE(kStream.Load(reinterpret_cast<const char*>(kNode.data()), kNode.size()));
    EXPECT_TRUE(NiIsExactKindOf(NiScreenElements, kStream.GetObjectAt(0)));
}

TEST_F(ScreenElements, LoadedTablesOutsideTheirArraysAreRefused)
{
    NiScreenElementsDataPtr spData = new NiScreenElementsData(false, false, 0, 2, 1, 8, 1, 4, 1);
    spData->Insert(4);
    spData->Insert(3);
    const std::vector<uint8_t> kGood = Save(spData);
    ASSERT_TRUE(Load(kGood));

    // The body ends with: max polygons, 2 table entries (8 bytes each),
    // 2 handles, then six 16-bit fields.
    const size_t uiTail = 2 + 2 * 8 + 2 * 2 + 6 * 2;
    size_t uiBody = kGood.size();
    // Find the body: the last occurrence of the table size 2 followed by
    // polygon 0's (4, 0, 2, 0).
    const uint8_t aucTable[] = {2, 0, 4, 0, 0, 0, 2, 0, 0, 0};
    for (size_t i = kGood.size() - uiTail; i-- > 0;)
        if (std::memcmp(kGood.data() + i, aucTable, sizeof(aucTable)) == 0)
        {
            uiBody = i;
            break;
        }
    ASSERT_LT(uiBody, kGood.size());
    struct Damage
    {
        const char* pcWhat;
        size_t uiOffset;
        uint16_t usValue;
    };
    const Damage akCases[] = {
        {"polygon 1 past the vertices", 2 + 8 + 2, 5}, // first vertex 5 + 3 > 7
        {"polygon 0 past the list", 2 + 6, 4},         // first index 4 + 6 > 9
        {"handle past the table", 2 + 16 + 2, 2},      // handle 1 names entry 2
        {"more polygons than the table", 2 + 16 + 4 + 2, 3},
    };
    for (const Damage& k : akCases)
    {
        std::vector<uint8_t> kBad = kGood;
        std::memcpy(kBad.data() + uiBody + k.uiOffset, &k.usValue, 2);
        EXPECT_FALSE(Load(kBad)) << k.pcWhat;
    }
}
} // namespace
