#pragma once
// One triangle's shape data (three corners at the origin and on the x and
// y axes), for tests that need geometry to draw, sort or cull.
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/system/NiAllocator.h"

namespace vytest
{

inline NiTriShapeData* TriangleData()
{
    NiPoint3* pkPoints = new NiPoint3[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    unsigned short* pusIndices = NiAllocArray<unsigned short>(3);
    for (unsigned short i = 0; i < 3; i++)
        pusIndices[i] = i;
    return new NiTriShapeData(3, pkPoints, nullptr, nullptr, nullptr, 0, 0, 1, pusIndices);
}

} // namespace vytest
