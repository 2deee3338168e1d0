#pragma once

// Indexed triangle lists (three vertex indices per triangle), with optional
// shared-normal groups that smooth normals across vertices split for other
// reasons; and the dynamic kind whose active vertex and triangle counts can
// shrink below the allocated counts from frame to frame.

#include <cstdint>

#include "engine/core/geometry/NiTriBasedGeomData.h"

// The vertices whose normals receive the face normals that one vertex
// receives. The indices live in the owner's index pool.
struct NiSharedNormalGroup
{
    uint16_t m_usCount = 0;
    uint16_t* m_pusIndices = nullptr;
};

// One block of the shared-normal index pool; the chain's head is the newest
// block.
struct NiSharedNormalIndexBlock
{
    uint16_t* m_pusBlock = nullptr;
    uint16_t* m_pusNext = nullptr;
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiRemaining = 0;
    NiSharedNormalIndexBlock* m_pkNext = nullptr;
};

class NiTriShapeData : public NiTriBasedGeomData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiTriShapeData() = default;
    // Takes over the arrays; the triangle list comes from NiAlloc.
    NiTriShapeData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                   NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod,
                   uint16_t usTriangles, uint16_t* pusTriList);
    ~NiTriShapeData() override;

    void CalculateNormals() override;
    void GetTriangleIndices(uint16_t usTriangle, uint16_t& i0, uint16_t& i1,
                            uint16_t& i2) const override;
    void GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                      const uint16_t*& pusTriList, uint32_t& uiIndexCount) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    using NiGeometryData::Replace;
    // Frees the present list when the new one differs.
    void Replace(uint16_t usTriangles, uint16_t* pusTriList);

    uint32_t GetTriListLength() const { return m_uiTriListLength; }
    uint16_t* GetTriList() const { return m_pusTriList; }
    uint16_t GetSharedNormalGroupCount() const { return m_usSharedNormalGroupCount; }
    const NiSharedNormalGroup* GetSharedNormalGroups() const { return m_pkSharedNormalGroups; }
    const NiSharedNormalIndexBlock* GetSharedNormalIndexPool() const
    {
        return m_pkSharedNormalIndexPool;
    }

protected:
    void FreeSharedNormals();
    // n entries of the index pool, taking a new head block when no block
    // has room.
    uint16_t* TakeSharedNormalIndices(uint16_t usCount);
    // The list's normal pass over the first uiTriangles triangles.
    void CalculateListNormals(uint32_t uiTriangles, uint16_t usUnitize);

    uint32_t m_uiTriListLength = 0;
    uint16_t* m_pusTriList = nullptr;
    NiSharedNormalGroup* m_pkSharedNormalGroups = nullptr;
    uint16_t m_usSharedNormalGroupCount = 0;
    NiSharedNormalIndexBlock* m_pkSharedNormalIndexPool = nullptr;
};

using NiTriShapeDataPtr = NiPointer<NiTriShapeData>;

class NiTriShapeDynamicData : public NiTriShapeData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiTriShapeDynamicData() = default;
    NiTriShapeDynamicData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                          NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                          uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList,
                          uint16_t usActiveVertices, uint16_t usActiveTriangles);

    void SetActiveVertexCount(uint16_t usActive) override;
    void SetVertexCount(uint16_t usVertices) override;
    void SetActiveTriangleCount(uint16_t usActive) override;
    void SetTriangleCount(uint16_t usTriangles) override;
    void CalculateNormals() override;
    void GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                      const uint16_t*& pusTriList, uint32_t& uiIndexCount) const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

using NiTriShapeDynamicDataPtr = NiPointer<NiTriShapeDynamicData>;
