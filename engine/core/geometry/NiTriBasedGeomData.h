#pragma once

// Geometry data made of triangles: a triangle count on top of the vertex
// data, and the small interface through which the renderer and other users
// read any triangle mesh the same way, whatever its storage (lists,
// strips, dynamic lists).

#include <cstdint>

#include "engine/core/geometry/NiGeometryData.h"

class NiTriBasedGeomData : public NiGeometryData
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    uint16_t GetTriangleCount() const { return m_usTriangles; }
    uint16_t GetActiveTriangleCount() const { return m_usActiveTriangles; }

    virtual void SetActiveTriangleCount(uint16_t usActive);
    // The three vertex indices of triangle usTriangle (below the triangle
    // count); outputs stay as they are when the data has no such triangle.
    virtual void GetTriangleIndices(uint16_t usTriangle, uint16_t& i0, uint16_t& i1,
                                    uint16_t& i2) const;
    // The connectivity as strips: a list reports one "strip" per triangle,
    // no lengths and three indices each.
    virtual void GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                              const uint16_t*& pusTriList, uint32_t& uiIndexCount) const;
    virtual void SetTriangleCount(uint16_t usTriangles);

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiTriBasedGeomData() = default;
    NiTriBasedGeomData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                       NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                       uint16_t usNBTMethod, uint16_t usTriangles);

    // Adds a face normal (made unit length) of the triangle to its three
    // vertices; degenerate triangles add nothing.
    NiPoint3 FaceNormal(uint16_t i0, uint16_t i1, uint16_t i2) const;
    // Checks every index of a list against the vertex count; fails the
    // load when one is out of range.
    bool CheckIndices(NiStream& kStream, const uint16_t* pusIndices, uint32_t uiCount,
                      const char* pcWhat) const;

    uint16_t m_usTriangles = 0;
    uint16_t m_usActiveTriangles = 0;
};

using NiTriBasedGeomDataPtr = NiPointer<NiTriBasedGeomData>;
