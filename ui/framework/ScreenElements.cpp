/*
 * Helpers that build and edit screen-element nodes for the UI. CreateScreenElements makes a node
 * with default render properties, and the Set* property helpers attach, change or detach vertex
 * colour, alpha, depth and texturing properties. The quad helpers insert polygons and then set
 * their rectangles, texture coordinates and colours by polygon index. Callers give pixels, which
 * are turned into fractions of the screen through GetScreenMetrics, and chip-based quads take
 * their UVs and sizes from the CUIChipUVMT table. A quad must be inserted before any Set* call
 * uses its index, and helpers that reach the data through DataOf do nothing for a null node.
 */
#include "ui/framework/ScreenElements.h"

#include <cmath>
#include <vector>

#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "ui/framework/text/ScreenMetrics.h"

namespace
{
// Width and height as whole numbers, for node positions and vertices.
float WholeWidth()
{
    // Truncates toward zero, so a width of 1280.6 gives 1280.0. Vertex, grid and node-position
    // conversions use this value, while SetQuadRect, SetQuadPosition, MoveQuads and GetQuadRect
    // use the metrics' values directly.
    return static_cast<float>(static_cast<int>(GetScreenMetrics().GetWidth()));
}
float WholeHeight()
{
    return static_cast<float>(static_cast<int>(GetScreenMetrics().GetHeight()));
}

NiScreenElementsData* DataOf(NiScreenElements* pkNode)
{
    // A null node yields null data, which turns every helper built on DataOf into a no-op for that
    // node.
    return pkNode ? pkNode->GetData() : nullptr;
}

const NiColorA kWhite(1.0f, 1.0f, 1.0f, 1.0f);
} // namespace

NiScreenElementsPtr CreateScreenElements(NiScreenElementsData* pkData)
{
    // Without data, a fresh data object is made with fixed arguments. The node then gets emissive
    // vertex colours and alpha blending, and depth test and depth write are both turned off.
    if (!pkData)
        pkData = new NiScreenElementsData(false, true, 1, 1, 1, 4, 1, 2, 1);
    NiScreenElementsPtr spNode = new NiScreenElements(pkData);
    SetVertexColorEmissive(spNode, true);
    SetAlphaBlending(spNode, true);
    SetZBufferModes(spNode, false, false);
    spNode->SetTranslate(0.0f, 0.0f, 1.0f);
    spNode->SetDefaultMaterialNeedsUpdateFlag(false);
    return spNode;
}

void SetVertexColorEmissive(NiAVObject* pkNode, bool bOn)
{
    if (!pkNode)
        return;
    auto* pkProperty =
        static_cast<NiVertexColorProperty*>(pkNode->GetProperty(NiProperty::VERTEX_COLOR));
    if (!bOn)
    {
        if (pkProperty)
            pkNode->DetachProperty(pkProperty);
        return;
    }
    if (!pkProperty)
    {
        pkProperty = new NiVertexColorProperty;
        pkNode->AttachProperty(pkProperty);
    }
    // Clears bits 0x08 and 0x20, sets 0x10 and keeps every other flag bit. Turning the property
    // off detaches it instead.
    pkProperty->SetFlags(static_cast<uint16_t>((pkProperty->GetFlags() & 0xFFD7) | 0x10));
}

void SetAlphaBlending(NiAVObject* pkNode, bool bOn)
{
    if (!pkNode)
        return;
    auto* pkProperty = static_cast<NiAlphaProperty*>(pkNode->GetProperty(NiProperty::ALPHA));
    if (!bOn)
    {
        if (pkProperty)
            pkNode->DetachProperty(pkProperty);
        return;
    }
    if (!pkProperty)
    {
        pkProperty = new NiAlphaProperty;
        pkNode->AttachProperty(pkProperty);
    }
    // The mask clears 0x02, 0x10 and 0x100 and the OR sets every bit of 0x2ED. SetAlphaBlendModes
    // later rewrites bits 1–8 of these same flags.
    pkProperty->SetFlags(static_cast<uint16_t>((pkProperty->GetFlags() & 0xFEED) | 0x2ED));
}

void SetZBufferModes(NiAVObject* pkNode, bool bTest, bool bWrite)
{
    if (!pkNode)
        return;
    auto* pkProperty = static_cast<NiZBufferProperty*>(pkNode->GetProperty(NiProperty::ZBUFFER));
    // Unlike the vertex colour and alpha helpers, this one never detaches. It always leaves a
    // depth property on the node.
    if (!pkProperty)
    {
        pkProperty = new NiZBufferProperty;
        pkNode->AttachProperty(pkProperty);
    }
    pkProperty->SetZBufferTest(bTest);
    pkProperty->SetZBufferWrite(bWrite);
}

// Changes only an alpha property that is already attached, such as one made by SetAlphaBlending,
// and returns null when there is none. Source and destination are each masked to 4 bits: source 6
// becomes 0x0C in bits 1–4, and destination 7 becomes 0xE0 in bits 5–8.
NiAlphaProperty* SetAlphaBlendModes(NiAVObject* pkNode, uint32_t uiSource, uint32_t uiDest)
{
    auto* pkProperty =
        pkNode ? static_cast<NiAlphaProperty*>(pkNode->GetProperty(NiProperty::ALPHA)) : nullptr;
    if (!pkProperty)
        return nullptr;
    uint16_t usFlags = pkProperty->GetFlags();
    usFlags = static_cast<uint16_t>((usFlags & ~0x001E) | ((uiSource & 0xF) << 1));
    usFlags = static_cast<uint16_t>((usFlags & ~0x01E0) | ((uiDest & 0xF) << 5));
    pkProperty->SetFlags(usFlags);
    return pkProperty;
}

void SetBaseTexture(NiTexturingProperty* pkProperty, NiTexture* pkTexture)
{
    if (!pkProperty)
        return;
    NiTexturingProperty::Map* pkMap = pkProperty->GetBaseMap();
    if (!pkMap)
    {
        pkMap = new NiTexturingProperty::Map();
        pkProperty->SetBaseMap(pkMap);
    }
    // Calls SetTexture only when the texture differs from the map's current one.
    if (pkMap->GetTexture() != pkTexture)
        pkMap->SetTexture(pkTexture);
}

void SetBaseTextureClampMode(NiTexturingProperty* pkProperty, uint32_t uiMode)
{
    if (!pkProperty)
        return;
    if (!pkProperty->GetBaseMap())
        pkProperty->SetBaseMap(new NiTexturingProperty::Map());
    NiTexturingProperty::Map* pkMap = pkProperty->GetBaseMap();
    // The clamp mode sits in bits 12–13: mode 5 is masked to 1 and gives 0x1000.
    pkMap->SetFlags(static_cast<uint16_t>((pkMap->GetFlags() & ~0x3000) | ((uiMode & 3) << 12)));
}

void SetNodeTexture(NiAVObject* pkNode, NiTexture* pkTexture)
{
    if (!pkNode)
        return;
    auto* pkProperty =
        static_cast<NiTexturingProperty*>(pkNode->GetProperty(NiProperty::TEXTURING));
    // A null texture removes the whole texturing property, not just its base map.
    if (!pkTexture)
    {
        if (pkProperty)
            pkNode->DetachProperty(pkProperty);
        return;
    }
    // Only a newly made property gets modulate apply mode and clamp mode 0. An existing property
    // keeps its own settings and has only its texture replaced.
    if (!pkProperty)
    {
        pkProperty = new NiTexturingProperty;
        pkNode->AttachProperty(pkProperty);
        pkProperty->SetApplyMode(NiTexturingProperty::APPLY_MODULATE);
        SetBaseTextureClampMode(pkProperty, 0);
    }
    SetBaseTexture(pkProperty, pkTexture);
}

void SetTextureFilterMode(NiAVObject* pkNode, uint32_t uiMode)
{
    // Does nothing when the node has no texturing property, so call it after SetNodeTexture has
    // made one. The filter mode goes in bits 8–11.
    auto* pkProperty =
        pkNode ? static_cast<NiTexturingProperty*>(pkNode->GetProperty(NiProperty::TEXTURING))
               : nullptr;
    if (!pkProperty)
        return;
    if (!pkProperty->GetBaseMap())
        pkProperty->SetBaseMap(new NiTexturingProperty::Map());
    NiTexturingProperty::Map* pkMap = pkProperty->GetBaseMap();
    pkMap->SetFlags(static_cast<uint16_t>((pkMap->GetFlags() & ~0x0F00) | ((uiMode & 0xF) << 8)));
}

void UpdateScreenNode(NiAVObject* pkNode)
{
    if (!pkNode)
        return;
    // Updates the transforms at time 0, then the properties and effects, so properties attached by
    // the helpers above reach the node's render state.
    pkNode->Update(0.0f);
    pkNode->UpdateProperties();
    pkNode->UpdateEffects();
}

void AddQuads(NiScreenElements* pkNode, int32_t iCount)
{
    // Inserts iCount four-vertex polygons without setting their colours. AddPolygon, by contrast,
    // colours its polygon white.
    if (NiScreenElementsData* pkData = DataOf(pkNode))
        for (int32_t i = 0; i < iCount; ++i)
            pkData->Insert(4);
}

int32_t AddPolygon(NiScreenElements* pkNode, uint16_t usVertices)
{
    NiScreenElementsData* pkData = DataOf(pkNode);
    if (!pkData)
        return -1;
    // Returns the index that Insert gives the new polygon. A null node returns -1.
    const int32_t iPolygon = pkData->Insert(usVertices);
    pkData->SetColors(iPolygon, kWhite);
    return iPolygon;
}

void AddChipQuad(NiScreenElements* pkNode, NiTexture* pkTexture, const NiColorA& kColor,
                 int32_t iChip, const NiPoint2* pkPosition)
{
    // Holds the node in a smart pointer for the length of the call.
    NiScreenElementsPtr spHold = pkNode;
    NiScreenElementsData* pkData = DataOf(pkNode);
    if (!pkData)
        return;
    const int32_t iQuad = pkData->Insert(4);
    pkData->SetColors(iQuad, kWhite);
    if (pkTexture)
        SetNodeTexture(pkNode, pkTexture);
    // A negative chip skips the UV and rectangle setup, so the quad keeps whatever Insert gave it.
    // Without a chip table, the zero record gives all-zero UVs and a zero-sized rectangle.
    if (iChip >= 0)
    {
        const CUIChipUVMT* pkTable = CUIChipUVMT::GetInstance();
        static const UIChipRecord kZero{};
        const UIChipRecord* pkChip = pkTable ? pkTable->GetRecord(iChip) : &kZero;
        SetQuadUV(pkNode, iQuad, pkChip->fLeft, pkChip->fTop, pkChip->fRight, pkChip->fBottom);
        // A given position replaces the record's own x and y, but the record's size is still used.
        if (pkPosition)
            SetQuadRect(pkNode, iQuad, pkPosition->x, pkPosition->y, pkChip->fWidth,
                        pkChip->fHeight);
        else
            SetQuadRect(pkNode, iQuad, pkChip->fX, pkChip->fY, pkChip->fWidth, pkChip->fHeight);
    }
    SetQuadColor(pkNode, iQuad, kColor);
    // Each chip quad refreshes the whole node. AddChipGrid does not, so its caller must call
    // UpdateScreenNode.
    UpdateScreenNode(pkNode);
}

void AddChipGrid(NiScreenElements* pkNode, const NiPoint2& kOrigin, int32_t iColumns, int32_t iRows,
                 const int32_t* piChips)
{
    NiScreenElementsPtr spHold = pkNode;
    NiScreenElementsData* pkData = DataOf(pkNode);
    if (!pkData || iColumns <= 0 || iRows <= 0 || !piChips)
        return;
    // A 3 by 2 grid appends 6 quads starting at the current polygon count, so earlier quads keep
    // their indices. piChips must hold iCount entries.
    const int32_t iCount = iColumns * iRows;
    const int32_t iFirst = pkData->GetNumPolygons();
    AddQuads(pkNode, iCount);
    std::vector<UISizedRect> kRects(static_cast<size_t>(iCount));
    LayoutChipGrid(kRects.data(), kOrigin.x, kOrigin.y, iColumns, iRows, piChips);
    SetQuadRects(pkNode, iFirst, iFirst + iCount, kRects.data());
    const CUIChipUVMT* pkTable = CUIChipUVMT::GetInstance();
    for (int32_t k = 0; k < iCount; ++k)
    {
        // Without a chip table the grid quads keep the UVs Insert gave them, but they are still
        // coloured white.
        if (pkTable)
        {
            const UIChipRecord* pkChip = pkTable->GetRecord(piChips[k]);
            SetQuadUV(pkNode, iFirst + k, pkChip->fLeft, pkChip->fTop, pkChip->fRight,
                      pkChip->fBottom);
        }
        SetQuadColor(pkNode, iFirst + k, kWhite);
    }
}

void SetQuadRect(NiScreenElements* pkNode, int32_t iQuad, float fX, float fY, float fWidth,
                 float fHeight)
{
    const CScreenMetrics& kMetrics = GetScreenMetrics();
    // Turns pixels into fractions of the screen. On a 1280 by 720 screen, x 640 and width 32
    // become 0.5 and 0.025.
    SetQuadRectNormalized(pkNode, iQuad, fX * kMetrics.GetInvWidth(), fY * kMetrics.GetInvHeight(),
                          fWidth * kMetrics.GetInvWidth(), fHeight * kMetrics.GetInvHeight());
}

void SetQuadRectNormalized(NiScreenElements* pkNode, int32_t iQuad, float fLeft, float fTop,
                           float fWidth, float fHeight)
{
    if (NiScreenElementsData* pkData = DataOf(pkNode))
        pkData->SetRectangle(iQuad, fLeft, fTop, fWidth, fHeight);
}

void SetQuadRectFromCorners(NiScreenElements* pkNode, int32_t iQuad, const NiPoint2& kTopLeft,
                            const NiPoint2& kBottomRight)
{
    SetQuadRect(pkNode, iQuad, kTopLeft.x, kTopLeft.y, kBottomRight.x - kTopLeft.x,
                kBottomRight.y - kTopLeft.y);
}

void SetQuadRects(NiScreenElements* pkNode, int32_t iFirst, int32_t iEnd,
                  const UISizedRect* pkRects)
{
    for (int32_t i = iFirst; i < iEnd; ++i)
    {
        // The rectangles are read from index 0 while the quads are counted from iFirst.
        const UISizedRect& kRect = pkRects[i - iFirst];
        SetQuadRect(pkNode, i, kRect.fX, kRect.fY, kRect.fWidth, kRect.fHeight);
    }
}

void SetQuadPosition(NiScreenElements* pkNode, int32_t iQuad, float fX, float fY)
{
    NiScreenElementsData* pkData = DataOf(pkNode);
    float fLeft, fTop, fWidth, fHeight;
    // Keeps the stored width and height and moves only the top-left corner.
    if (!pkData || !pkData->GetRectangle(iQuad, fLeft, fTop, fWidth, fHeight))
        return;
    const CScreenMetrics& kMetrics = GetScreenMetrics();
    pkData->SetRectangle(iQuad, fX * kMetrics.GetInvWidth(), fY * kMetrics.GetInvHeight(), fWidth,
                         fHeight);
}

void MoveQuads(NiScreenElements* pkNode, float fDX, float fDY)
{
    NiScreenElementsData* pkData = DataOf(pkNode);
    if (!pkData)
        return;
    const CScreenMetrics& kMetrics = GetScreenMetrics();
    // Adds the same pixel offset to every polygon that has a rectangle. A dx of 128 on a 1280-wide
    // screen adds 0.1 to each left edge.
    for (int32_t i = 0; i < pkData->GetNumPolygons(); ++i)
    {
        float fLeft, fTop, fWidth, fHeight;
        if (pkData->GetRectangle(i, fLeft, fTop, fWidth, fHeight))
            pkData->SetRectangle(i, fLeft + fDX * kMetrics.GetInvWidth(),
                                 fTop + fDY * kMetrics.GetInvHeight(), fWidth, fHeight);
    }
}

UIEdgeRect GetQuadRect(NiScreenElements* pkNode, int32_t iQuad)
{
    UIEdgeRect kRect;
    NiScreenElementsData* pkData = DataOf(pkNode);
    float fLeft, fTop, fWidth, fHeight;
    // Returns a default-constructed rectangle when the node has no data or the quad has no
    // rectangle.
    if (!pkData || !pkData->GetRectangle(iQuad, fLeft, fTop, fWidth, fHeight))
        return kRect;
    const float fW = GetScreenMetrics().GetWidth();
    const float fH = GetScreenMetrics().GetHeight();
    kRect.fLeft = fW * fLeft;
    kRect.fTop = fH * fTop;
    kRect.fRight = fW * fWidth + kRect.fLeft;
    kRect.fBottom = fH * fHeight + kRect.fTop;
    return kRect;
}

UIEdgeRect GetGridRect(NiScreenElements* pkNode, int32_t iColumns, int32_t iRows)
{
    UIEdgeRect kRect;
    NiScreenElementsData* pkData = DataOf(pkNode);
    float fLeft, fTop, fWidth, fHeight;
    if (!pkData || !pkData->GetRectangle(0, fLeft, fTop, fWidth, fHeight))
        return kRect;
    // Sums the widths of quads 0 to iColumns-1 and the heights of quads 0, iColumns, 2×iColumns
    // and so on, which treats the quads as row-major. For 3 columns and 2 rows it reads widths
    // from 0, 1, 2 and heights from 0 and 3.
    float fTotalWidth = 0.0f, fTotalHeight = 0.0f;
    for (int32_t c = 0; c < iColumns; ++c)
        if (pkData->GetRectangle(c, fLeft, fTop, fWidth, fHeight))
            fTotalWidth += fWidth;
    for (int32_t r = 0; r < iRows; ++r)
        if (pkData->GetRectangle(r * iColumns, fLeft, fTop, fWidth, fHeight))
            fTotalHeight += fHeight;
    // The loops overwrote fLeft and fTop, so quad 0 is read again to get the grid's origin.
    pkData->GetRectangle(0, fLeft, fTop, fWidth, fHeight);
    const float fW = WholeWidth();
    const float fH = WholeHeight();
    kRect.fLeft = fLeft * fW;
    kRect.fRight = fTotalWidth * fW + kRect.fLeft;
    kRect.fTop = fTop * fH;
    kRect.fBottom = fTotalHeight * fH + kRect.fTop;
    return kRect;
}

float GetRectHeight(const UIEdgeRect& kRect)
{
    // Uses the absolute value, so a rectangle whose bottom is above its top still gives a positive
    // height.
    return std::fabs(kRect.fBottom - kRect.fTop);
}

void SetQuadVertexPixel(NiScreenElements* pkNode, int32_t iQuad, int32_t iVertex, float fX,
                        float fY)
{
    if (NiScreenElementsData* pkData = DataOf(pkNode))
        pkData->SetVertex(iQuad, iVertex, NiPoint2(fX / WholeWidth(), fY / WholeHeight()));
}

void SetQuadRotated(NiScreenElements* pkNode, int32_t iQuad, float fAngle, const UIEdgeRect& kRect)
{
    const float fHalfW = std::fabs(kRect.fRight - kRect.fLeft) / 2.0f;
    const float fHalfH = std::fabs(kRect.fBottom - kRect.fTop) / 2.0f;
    const float fCX = kRect.fLeft + fHalfW;
    const float fCY = kRect.fTop + fHalfH;
    // Corner order is top-left, bottom-left, bottom-right, top-right, the same order
    // SetQuadTextureRect uses for UVs. An angle of 0 reproduces the rectangle unchanged.
    const float afOffsets[4][2] = {
        {-fHalfW, -fHalfH}, {-fHalfW, fHalfH}, {fHalfW, fHalfH}, {fHalfW, -fHalfH}};
    const float fCos = std::cos(fAngle);
    const float fSin = std::sin(fAngle);
    for (int32_t v = 0; v < 4; ++v)
    {
        const float fX = afOffsets[v][0];
        const float fY = afOffsets[v][1];
        const float fRX = fX * fCos + fY * fSin;
        const float fRY = -fX * fSin + fY * fCos;
        SetQuadVertexPixel(pkNode, iQuad, v, fCX + fRX, fCY + fRY);
    }
}

void SetQuadTextureRect(NiScreenElements* pkNode, int32_t iQuad, const UITextureRect& kRect,
                        const NiPoint2* pkSize)
{
    NiScreenElementsData* pkData = DataOf(pkNode);
    if (!pkData)
        return;
    // With no size the rectangle is already in UV units. With a size, pixels are divided by it, so
    // a left edge of 64 on a 256-wide texture gives 0.25.
    const float fSX = pkSize ? pkSize->x : 1.0f;
    const float fSY = pkSize ? pkSize->y : 1.0f;
    const NiPoint2 akUV[4] = {{kRect.fLeft / fSX, kRect.fTop / fSY},
                              {kRect.fLeft / fSX, kRect.fBottom / fSY},
                              {kRect.fRight / fSX, kRect.fBottom / fSY},
                              {kRect.fRight / fSX, kRect.fTop / fSY}};
    // Writes the four UVs into texture set 0 of the quad.
    pkData->SetTextures(iQuad, 0, akUV);
}

void SetQuadUV(NiScreenElements* pkNode, int32_t iQuad, float fLeft, float fTop, float fRight,
               float fBottom)
{
    SetQuadTextureRect(pkNode, iQuad, UITextureRect{fLeft, fTop, fRight, fBottom}, nullptr);
}

void SetQuadColor(NiScreenElements* pkNode, int32_t iQuad, const NiColorA& kColor)
{
    if (NiScreenElementsData* pkData = DataOf(pkNode))
        pkData->SetColors(iQuad, kColor);
}

void SetNodeScreenPosition(NiAVObject* pkNode, const NiPoint2& kPixel)
{
    if (!pkNode)
        return;
    const NiPoint3& kOld = pkNode->GetTranslate();
    // Keeps the node's z and sets only x and y as fractions of the whole screen size.
    pkNode->SetTranslate(kPixel.x / WholeWidth(), kPixel.y / WholeHeight(), kOld.z);
}

void CopyScreenPosition(NiAVObject* pkNode, NiPoint2& kPixel)
{
    if (!pkNode)
        return;
    const NiPoint3& kT = pkNode->GetTranslate();
    // The inverse of SetNodeScreenPosition: fractions are scaled back to pixels with the same
    // whole-number screen size.
    kPixel = NiPoint2(kT.x * WholeWidth(), kT.y * WholeHeight());
}

void ScaleToScreenPixels(NiPoint2& kPoint)
{
    kPoint.x *= WholeWidth();
    kPoint.y *= WholeHeight();
}
