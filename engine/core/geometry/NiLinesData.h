#pragma once

// Polylines: positions with one connection flag per vertex; a non-zero flag
// joins the vertex to the next one.

#include <cstdint>

#include "engine/core/geometry/NiGeometryData.h"

class NiLinesData : public NiGeometryData
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiLinesData() = default;
    // Takes over the arrays; without flags consecutive pairs of vertices
    // form separate segments (1, 0, 1, 0, ...). Flags come from NiAlloc.
    NiLinesData(uint16_t usVertices, NiPoint3* pkVertex, NiColorA* pkColor, NiPoint2* pkTexture,
                uint8_t ucTextureSets, uint16_t usNBTMethod, uint8_t* pucFlags);
    ~NiLinesData() override;

    void CalculateNormals() override {}
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    uint8_t* GetFlags() const { return m_pucFlags; }

protected:
    uint8_t* m_pucFlags = nullptr;
};

using NiLinesDataPtr = NiPointer<NiLinesData>;
