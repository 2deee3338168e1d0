#pragma once
// Helpers the tree geometry builders share.
#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStripsData.h"

// The vertices one strip of a vertex pool draws and its indices into them.
// A pool that 16-bit indices reach is taken whole, as it stands; a larger
// one keeps only the strip's own vertices, renumbered, so that no index is
// ever cut to 16 bits. False (logged) for a strip that cannot be drawn: too
// short, longer than 65535 indices, or with an index beyond the pool.
bool SelectStripVertices(int32_t iPoolSize, const uint32_t* puiStrip, int32_t iLength,
                         std::vector<uint32_t>& kVertices, std::vector<uint16_t>& kIndices,
                         const char* pcWhat);

// One-strip data over arrays it takes over (texture coordinates: one set,
// or none when null).
NiTriStripsData* MakeStripData(const std::vector<uint16_t>& kIndices, uint16_t usVertices,
                               NiPoint3* pkPositions, NiPoint3* pkNormals, NiPoint2* pkTexCoords);

// Triangle-list data over arrays it takes over.
NiTriShapeData* MakeShapeData(const std::vector<uint16_t>& kTriangles, uint16_t usVertices,
                              NiPoint3* pkPositions, NiPoint3* pkNormals, NiPoint2* pkTexCoords);
