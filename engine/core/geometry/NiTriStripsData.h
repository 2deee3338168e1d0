#pragma once

// Triangle strips: the strip lengths and all strips' vertex indices, strip
// after strip. Triangle t of a strip is (p[t], p[t+1], p[t+2]) for even t
// and (p[t+1], p[t], p[t+2]) for odd t, so every triangle keeps the same
// winding.

#include <cstdint>

#include "engine/core/geometry/NiTriBasedGeomData.h"

class NiTriStripsData : public NiTriBasedGeomData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiTriStripsData() = default;
    // Takes over the arrays; the strip arrays come from NiAlloc.
    NiTriStripsData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                    NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod,
                    uint16_t usTriangles, uint16_t usStrips, uint16_t* pusStripLengths,
                    uint16_t* pusStripLists);
    ~NiTriStripsData() override;

    void CalculateNormals() override;
    void GetTriangleIndices(uint16_t usTriangle, uint16_t& i0, uint16_t& i1,
                            uint16_t& i2) const override;
    void GetStripData(uint16_t& usStrips, const uint16_t*& pusStripLengths,
                      const uint16_t*& pusTriList, uint32_t& uiIndexCount) const override;
    uint32_t GetBlockAllocationSize() const override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    using NiGeometryData::Replace;
    // Replaces the strip arrays (freeing those that differ); the triangle
    // count stays.
    void Replace(uint16_t usStrips, uint16_t* pusStripLengths, uint16_t* pusStripLists);

    uint16_t GetStripCount() const { return m_usStrips; }
    uint16_t* GetStripLengths() const { return m_pusStripLengths; }
    uint16_t* GetStripLists() const { return m_pusStripLists; }
    // Indices in all strips: the triangle count plus two per strip.
    uint32_t GetStripLengthSum() const { return (uint32_t)m_usTriangles + 2u * m_usStrips; }

protected:
    enum : uint8_t
    {
        FROM_GROUP_LENGTHS = 0x10,
        FROM_GROUP_LISTS = 0x20
    };
    uint16_t* AllocateIndices(size_t uiCount, uint8_t ucOriginBit);
    void FreeIndices(uint16_t*& pusArray, uint8_t ucOriginBit);

    uint16_t m_usStrips = 0;
    uint16_t* m_pusStripLengths = nullptr;
    uint16_t* m_pusStripLists = nullptr;
};

using NiTriStripsDataPtr = NiPointer<NiTriStripsData>;
