#pragma once
// The screen-element functions: every flat picture of the UI is an
// NiScreenElements node whose polygons (mostly quads) are placed, sized,
// coloured and textured in pixels of the 1280 by 720 design space. These
// are the one place where design pixels meet the engine's normalised screen
// units and where chip identifiers become quads.
//
// Quad vertices run top-left, bottom-left, bottom-right, top-right. Edge
// rectangles are (left, right, top, bottom); texture rectangles (left, top,
// right, bottom).
#include <cstdint>

#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiPoint2.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "ui/framework/widgets/UIChipUVMT.h"

struct UIEdgeRect
{
    float fLeft = 0.0f;
    float fRight = 0.0f;
    float fTop = 0.0f;
    float fBottom = 0.0f;
};

struct UITextureRect
{
    float fLeft = 0.0f;
    float fTop = 0.0f;
    float fRight = 0.0f;
    float fBottom = 0.0f;
};

// Creation and render state.
NiScreenElementsPtr CreateScreenElements(NiScreenElementsData* pkData = nullptr);
void SetVertexColorEmissive(NiAVObject* pkNode, bool bOn);
void SetAlphaBlending(NiAVObject* pkNode, bool bOn);
void SetZBufferModes(NiAVObject* pkNode, bool bTest, bool bWrite);
NiAlphaProperty* SetAlphaBlendModes(NiAVObject* pkNode, uint32_t uiSource, uint32_t uiDest);
void SetNodeTexture(NiAVObject* pkNode, NiTexture* pkTexture);
void SetBaseTexture(NiTexturingProperty* pkProperty, NiTexture* pkTexture);
void SetBaseTextureClampMode(NiTexturingProperty* pkProperty, uint32_t uiMode);
void SetTextureFilterMode(NiAVObject* pkNode, uint32_t uiMode);
void UpdateScreenNode(NiAVObject* pkNode);

// Polygons.
void AddQuads(NiScreenElements* pkNode, int32_t iCount);
int32_t AddPolygon(NiScreenElements* pkNode, uint16_t usVertices);
void AddChipQuad(NiScreenElements* pkNode, NiTexture* pkTexture, const NiColorA& kColor,
                 int32_t iChip, const NiPoint2* pkPosition);
void AddChipGrid(NiScreenElements* pkNode, const NiPoint2& kOrigin, int32_t iColumns, int32_t iRows,
                 const int32_t* piChips);

// Placing and reading back (pixels).
void SetQuadRect(NiScreenElements* pkNode, int32_t iQuad, float fX, float fY, float fWidth,
                 float fHeight);
void SetQuadRectNormalized(NiScreenElements* pkNode, int32_t iQuad, float fLeft, float fTop,
                           float fWidth, float fHeight);
void SetQuadRectFromCorners(NiScreenElements* pkNode, int32_t iQuad, const NiPoint2& kTopLeft,
                            const NiPoint2& kBottomRight);
void SetQuadRects(NiScreenElements* pkNode, int32_t iFirst, int32_t iEnd,
                  const UISizedRect* pkRects);
void SetQuadPosition(NiScreenElements* pkNode, int32_t iQuad, float fX, float fY);
void MoveQuads(NiScreenElements* pkNode, float fDX, float fDY);
UIEdgeRect GetQuadRect(NiScreenElements* pkNode, int32_t iQuad);
UIEdgeRect GetGridRect(NiScreenElements* pkNode, int32_t iColumns, int32_t iRows);
float GetRectHeight(const UIEdgeRect& kRect);
void SetQuadVertexPixel(NiScreenElements* pkNode, int32_t iQuad, int32_t iVertex, float fX,
                        float fY);
void SetQuadRotated(NiScreenElements* pkNode, int32_t iQuad, float fAngle, const UIEdgeRect& kRect);
void SetQuadTextureRect(NiScreenElements* pkNode, int32_t iQuad, const UITextureRect& kRect,
                        const NiPoint2* pkSize);
void SetQuadUV(NiScreenElements* pkNode, int32_t iQuad, float fLeft, float fTop, float fRight,
               float fBottom);
void SetQuadColor(NiScreenElements* pkNode, int32_t iQuad, const NiColorA& kColor);

// Node position.
void SetNodeScreenPosition(NiAVObject* pkNode, const NiPoint2& kPixel);
void CopyScreenPosition(NiAVObject* pkNode, NiPoint2& kPixel);
void ScaleToScreenPixels(NiPoint2& kPoint);
