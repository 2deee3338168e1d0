#pragma once

// The renderer's packed form of one geometry data object (or of one skin
// partition). The renderer makes it the first time it packs the data and
// keeps it in the data's renderer-data field; the data tells the renderer
// to purge it when the data dies. The core only asks it which vertex
// semantics the packed data holds.

#include <cstdint>

#include "engine/core/system/NiMemObject.h"

class NiGeometryRendererData : public NiMemObject
{
public:
    virtual ~NiGeometryRendererData() = default;

    // Vertex semantic numbers: 0 position, 3 normal, 4 colour, 5 to 12
    // texture sets 0 to 7, 13 binormal, 14 tangent. True when the packed
    // data holds that semantic.
    virtual bool ContainsVertexData(uint32_t uiSemantic) const = 0;
};
