/*
 * Tests the screen-element helpers and NiScreenElementsData. The fixture creates the screen
 * metrics, then the chip table, then the node through CreateScreenElements, and tears them down in
 * reverse after releasing the node. The tests cover the node's default properties and the
 * conversion of pixel rectangles to quad vertices and texture coordinates and back. They also
 * cover chip grids and single chip quads built from chip-table records, and the polygon table's
 * insert, fan indexing, removal, validity and growth rules.
 */
#include <gtest/gtest.h>

#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "ui/framework/ScreenElements.h"
#include "ui/framework/text/ScreenMetrics.h"

namespace
{

class ScreenElements : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateScreenMetrics();
        CUIChipUVMT::Create();
        node = CreateScreenElements();
    }
    void TearDown() override
    {
        // The node is released first, while the chip table and metrics it was built with still
        // exist.
        node = nullptr;
        CUIChipUVMT::Destroy();
        DestroyScreenMetrics();
    }
    NiScreenElementsPtr node;
};

TEST_F(ScreenElements, StandardRenderState)
{
    auto* pkColor =
        static_cast<NiVertexColorProperty*>(node->GetProperty(NiProperty::VERTEX_COLOR));
    auto* pkAlpha = static_cast<NiAlphaProperty*>(node->GetProperty(NiProperty::ALPHA));
    auto* pkDepth = static_cast<NiZBufferProperty*>(node->GetProperty(NiProperty::ZBUFFER));
    ASSERT_TRUE(pkColor && pkAlpha && pkDepth);
    // Only the bits under the mask are compared.
    EXPECT_EQ(pkColor->GetFlags() & 0x38, 0x10);
    EXPECT_EQ(pkAlpha->GetFlags(), 0x2ED);
    EXPECT_FALSE(pkDepth->GetZBufferTest());
    EXPECT_FALSE(pkDepth->GetZBufferWrite());
    EXPECT_EQ(node->GetTranslate().z, 1.0f);
    SetAlphaBlending(node, false);
    // Turning blending off detaches the alpha property, after which SetAlphaBlendModes has none to
    // change and returns null.
    EXPECT_EQ(node->GetProperty(NiProperty::ALPHA), nullptr);
    EXPECT_EQ(SetAlphaBlendModes(node, 6, 7), nullptr);
}

TEST_F(ScreenElements, PixelsToScreenUnitsAndBack)
{
    const int32_t iQuad = AddPolygon(node, 4);
    // A full 1280 × 720 rectangle reads back unchanged.
    SetQuadRect(node, iQuad, 0.0f, 0.0f, 1280.0f, 720.0f);
    UIEdgeRect kRect = GetQuadRect(node, iQuad);
    EXPECT_EQ(kRect.fLeft, 0.0f);
    EXPECT_EQ(kRect.fRight, 1280.0f);
    EXPECT_EQ(kRect.fTop, 0.0f);
    EXPECT_EQ(kRect.fBottom, 720.0f);

    // SetQuadRect takes left, top, width and height. Moving to (200, 100) and then by (10, 20)
    // gives left 210, right 210 + 64 = 274 and top 120, with the height still 32.
    SetQuadRect(node, iQuad, 100.0f, 50.0f, 64.0f, 32.0f);
    SetQuadPosition(node, iQuad, 200.0f, 100.0f);
    MoveQuads(node, 10.0f, 20.0f);
    kRect = GetQuadRect(node, iQuad);
    EXPECT_FLOAT_EQ(kRect.fLeft, 210.0f);
    EXPECT_FLOAT_EQ(kRect.fRight, 274.0f);
    EXPECT_FLOAT_EQ(kRect.fTop, 120.0f);
    EXPECT_FLOAT_EQ(GetRectHeight(kRect), 32.0f);

    // Angle 0 reproduces the rectangle exactly.
    SetQuadRotated(node, iQuad, 0.0f, UIEdgeRect{100.0f, 164.0f, 50.0f, 82.0f});
    kRect = GetQuadRect(node, iQuad);
    EXPECT_FLOAT_EQ(kRect.fLeft, 100.0f);
    EXPECT_FLOAT_EQ(kRect.fBottom, 82.0f);

    const NiPoint2 kSize(512.0f, 256.0f);
    // The 256 × 128 region of a 512 × 256 texture spans half of each axis, so the largest u and v
    // are 0.5.
    SetQuadTextureRect(node, iQuad, UITextureRect{0, 0, 256, 128}, &kSize);
    NiPoint2 akUV[4];
    ASSERT_TRUE(node->GetData()->GetTextures(iQuad, 0, akUV));
    EXPECT_EQ(akUV[1].y, 0.5f);
    EXPECT_EQ(akUV[2].x, 0.5f);
    EXPECT_EQ(akUV[3].y, 0.0f);

    SetNodeScreenPosition(node, NiPoint2(640.0f, 360.0f));
    NiPoint2 kBack;
    CopyScreenPosition(node, kBack);
    EXPECT_EQ(kBack.x, 640.0f);
    EXPECT_EQ(kBack.y, 360.0f);
}

TEST_F(ScreenElements, ChipsBecomeQuads)
{
    // 10 by 20 pixel chips; a negative chip leaves rectangle and
    // coordinates alone.
    for (int i = 0; i < 2; ++i)
        CUIChipUVMT::GetInstance()->AddRecord(i, 0.0f, 0.0f, 0.5f, 0.25f, 10.0f, 20.0f);
    const int32_t aiChips[6] = {0, 1, 0, 1, 0, 1};
    // 3 columns by 2 rows of 10 × 20 chips cover 30 × 40 pixels: 100 to 130 across and 50 to 90
    // down.
    AddChipGrid(node, NiPoint2(100.0f, 50.0f), 3, 2, aiChips);
    ASSERT_EQ(node->GetData()->GetNumPolygons(), 6);
    const UIEdgeRect kGrid = GetGridRect(node, 3, 2);
    EXPECT_FLOAT_EQ(kGrid.fLeft, 100.0f);
    EXPECT_FLOAT_EQ(kGrid.fRight, 130.0f);
    EXPECT_FLOAT_EQ(kGrid.fTop, 50.0f);
    EXPECT_FLOAT_EQ(kGrid.fBottom, 90.0f);

    const NiPoint2 kAt(300.0f, 400.0f);
    // The seventh quad (handle 6) is chip 1 placed at (300, 400), so its bottom is 400 + 20. Its
    // vertices take the red colour, so green is 0.
    AddChipQuad(node, nullptr, NiColorA(1, 0, 0, 1), 1, &kAt);
    const UIEdgeRect kQuad = GetQuadRect(node, 6);
    EXPECT_FLOAT_EQ(kQuad.fLeft, 300.0f);
    EXPECT_FLOAT_EQ(kQuad.fBottom, 420.0f);
    NiColorA kColor;
    ASSERT_TRUE(node->GetData()->GetColor(6, 2, kColor));
    EXPECT_EQ(kColor.g, 0.0f);

    // Chip -1 still adds a quad (handle 7) carrying the colour.
    AddChipQuad(node, nullptr, NiColorA(0, 0, 1, 1), -1, nullptr);
    ASSERT_TRUE(node->GetData()->GetColor(7, 0, kColor));
    EXPECT_EQ(kColor.b, 1.0f);
    EXPECT_EQ(node->GetProperty(NiProperty::TEXTURING), nullptr);
    SetNodeTexture(node, nullptr); // nothing to remove: nothing happens
    EXPECT_EQ(node->GetProperty(NiProperty::TEXTURING), nullptr);
}

TEST(ScreenElementsData, PolygonTable)
{
    NiScreenElementsDataPtr spData = new NiScreenElementsData(false, true, 1, 1, 1, 4, 1, 2, 1);
    // Fewer than four vertices are refused with -1 and add no vertices.
    EXPECT_EQ(spData->Insert(2), -1);
    EXPECT_EQ(spData->Insert(3, 1, nullptr), -1);
    EXPECT_EQ(spData->GetVertexCount(), 0);
    // Handles count up from 0 in insert order.
    EXPECT_EQ(spData->Insert(4), 0);
    EXPECT_EQ(spData->Insert(4), 1);
    EXPECT_EQ(spData->Insert(5), 2);
    EXPECT_EQ(spData->GetMaxPQuantity(), 3);
    // The pentagon is a fan from its first vertex (8).
    const uint16_t* pusList = spData->GetTriList() + spData->GetPolygon(2).m_usFirstIndex;
    const uint16_t ausFan[9] = {8, 9, 10, 8, 10, 11, 8, 11, 12};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pusList[i], ausFan[i]);
    EXPECT_FALSE(spData->SetRectangle(2, 0, 0, 1, 1)); // five vertices
    // Set as left, top, width, height and read back in the same order.
    ASSERT_TRUE(spData->SetRectangle(1, 10, 20, 30, 40));
    float fL, fT, fW, fH;
    ASSERT_TRUE(spData->GetRectangle(1, fL, fT, fW, fH));
    EXPECT_EQ(fL, 10.0f);
    EXPECT_EQ(fH, 40.0f);

    spData->RemoveAll();
    EXPECT_EQ(spData->GetVertexCount(), 0);
    // After RemoveAll, handles and vertices restart from 0.
    EXPECT_EQ(spData->Insert(4), 0);
    EXPECT_EQ(spData->GetPolygon(0).m_usFirstVertex, 0);
    // A handle of the removed set names an empty polygon.
    EXPECT_EQ(spData->GetNumVertices(2), 0);
    EXPECT_FALSE(spData->SetColors(2, NiColorA(1, 1, 1, 1)));
    // With one polygon left, -1 and 3 are both out of range.
    EXPECT_FALSE(spData->IsValid(-1));
    EXPECT_FALSE(spData->IsValid(3));

    // Built with different arguments from the tables above. On it, colours and texture rectangles
    // cannot be set and GetColors is null.
    NiScreenElementsDataPtr spPlain = new NiScreenElementsData(false, false, 0, 1, 1, 4, 1, 2, 1);
    const int32_t iQuad = spPlain->Insert(4);
    EXPECT_FALSE(spPlain->SetColors(iQuad, NiColorA(1, 1, 1, 1)));
    EXPECT_EQ(spPlain->GetColors(iQuad), nullptr);
    EXPECT_FALSE(spPlain->SetTextureRectangle(iQuad, 0, 0, 0, 1, 1));
    // Growth: 5 vertices into room for 4 growing by 1 gives 6.
    NiScreenElementsDataPtr spGrow = new NiScreenElementsData(false, true, 1, 1, 1, 4, 1, 2, 1);
    spGrow->Insert(5);
    EXPECT_EQ(spGrow->GetMaxVQuantity(), 6);
}

} // namespace
