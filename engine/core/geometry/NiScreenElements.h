#pragma once

// Screen polygons: every flat thing drawn over the scene (UI panels, icons,
// gauges, the text renderer's glyph quads, fades) is a set of polygons kept
// in one NiScreenElementsData and drawn through one NiScreenElements. The
// data is a triangle list whose arrays grow on demand; a polygon table on
// top of it addresses each polygon, a run of consecutive vertices and
// triangle indices, by a small integer handle.
//
// Scene files carry the polygon table and handle map after the triangle
// list; a loaded object's tables are checked against its arrays, and its
// capacities become the loaded counts.

#include <cstdint>

#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"

struct NiScreenElementPolygon
{
    uint16_t m_usNumVertices = 0;
    uint16_t m_usFirstVertex = 0;
    uint16_t m_usNumTriangles = 0;
    uint16_t m_usFirstIndex = 0;
};

class NiScreenElementsData : public NiTriShapeData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    // Values below 1 count as 1; the triangle values are kept as indices
    // (three per triangle). Capacities stay below 65536.
    NiScreenElementsData(bool bWantNormals, bool bWantColors, uint16_t usNumTextureSets,
                         int iMaxPQuantity = 1, int iPGrowBy = 1, int iMaxVQuantity = 1,
                         int iVGrowBy = 1, int iMaxTQuantity = 1, int iTGrowBy = 1);
    ~NiScreenElementsData() override;

    // A polygon of n vertices (at least 3) and t triangles whose list counts
    // vertices from 0 within the polygon; t = 0 makes a fan. -1 when refused
    // (fewer than 3 vertices, a triangle count without a list, or growth
    // that would pass 16-bit capacities).
    int Insert(uint16_t usNumVertices, uint16_t usNumTriangles = 0,
               const uint16_t* pusTriList = nullptr);
    // Every polygon removed; capacities and the handle map are kept.
    void RemoveAll();

    bool IsValid(int iPolygon) const;
    int GetNumPolygons() const { return m_usPQuantity; }
    int GetNumVertices(int iPolygon) const;

    bool SetVertex(int iPolygon, int iVertex, const NiPoint2& kValue);
    bool GetVertex(int iPolygon, int iVertex, NiPoint2& kValue) const;
    bool SetVertices(int iPolygon, const NiPoint2* pkValues);
    bool GetVertices(int iPolygon, NiPoint2* pkValues) const;
    bool SetRectangle(int iPolygon, float fLeft, float fTop, float fWidth, float fHeight);
    bool GetRectangle(int iPolygon, float& fLeft, float& fTop, float& fWidth, float& fHeight) const;

    bool SetColor(int iPolygon, int iVertex, const NiColorA& kValue);
    bool GetColor(int iPolygon, int iVertex, NiColorA& kValue) const;
    bool SetColorArray(int iPolygon, const NiColorA* pkValues);
    bool SetColors(int iPolygon, const NiColorA& kValue);
    bool SetRectangleColors(int iPolygon, const NiColorA& kTopLeft, const NiColorA& kBottomLeft,
                            const NiColorA& kBottomRight, const NiColorA& kTopRight);
    NiColorA* GetColors(int iPolygon) const;

    bool SetTexture(int iPolygon, int iVertex, uint16_t usSet, const NiPoint2& kValue);
    bool SetTextures(int iPolygon, uint16_t usSet, const NiPoint2* pkValues);
    bool GetTextures(int iPolygon, uint16_t usSet, NiPoint2* pkValues) const;
    bool SetTextureRectangle(int iPolygon, uint16_t usSet, float fLeft, float fTop, float fRight,
                             float fBottom);

    void UpdateBound();
    void CalculateNormals() override {}
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    uint16_t GetMaxPQuantity() const { return m_usMaxPQuantity; }
    uint16_t GetMaxVQuantity() const { return m_usMaxVQuantity; }
    uint16_t GetMaxIQuantity() const { return m_usMaxIQuantity; }
    const NiScreenElementPolygon& GetPolygon(int iIndex) const { return m_akPolygon[iIndex]; }

protected:
    // What the scene-file loader makes: no arrays, no table, all counts 0.
    NiScreenElementsData() = default;

private:
    // A loaded object's arrays are made anew at capacities equal to the
    // loaded counts (at least one vertex and one triangle), so that growth
    // finds every array it copies.
    void AdoptLoadedArrays();
    // The table entry of a valid handle, or null.
    NiScreenElementPolygon* Find(int iPolygon) const;
    bool GrowVertices(uint32_t uiNeeded);
    bool GrowIndices(uint32_t uiNeeded);
    NiPoint2* TextureSet(uint16_t usSet) const;

    NiScreenElementPolygon* m_akPolygon = nullptr;
    uint16_t* m_ausPIndexer = nullptr;
    uint16_t m_usMaxPQuantity = 0;
    uint16_t m_usPGrowBy = 0;
    uint16_t m_usPQuantity = 0;
    uint16_t m_usMaxVQuantity = 0;
    uint16_t m_usVGrowBy = 0;
    uint16_t m_usMaxIQuantity = 0;
    uint16_t m_usIGrowBy = 0;
};

using NiScreenElementsDataPtr = NiPointer<NiScreenElementsData>;

class NiScreenElements : public NiTriShape
{
    NiDeclareRTTI;
    NiDeclareClone(NiScreenElements);

public:
    static NiObject* CreateObject();

    explicit NiScreenElements(NiScreenElementsData* pkData);
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    NiScreenElementsData* GetData() const
    {
        return static_cast<NiScreenElementsData*>(GetModelData());
    }
    // Draws at once through RenderImmediate (callers draw inside a frame
    // with the screen-space camera set).
    void Draw(NiRenderer* pkRenderer);

    // The polygon operations of the data, for the callers that hold the node.
    int Insert(uint16_t usNumVertices) { return GetData()->Insert(usNumVertices); }
    void RemoveAll() { GetData()->RemoveAll(); }
    int GetNumPolygons() const { return GetData()->GetNumPolygons(); }

protected:
    NiScreenElements() = default;
};

using NiScreenElementsPtr = NiPointer<NiScreenElements>;
