#pragma once
// Helpers of the geometry tests: arrays in the allocation families the data
// classes take over, loading built files, and scene-file bodies.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/core/NifBuilder.h"

namespace geomtest
{
inline NiPoint3* Points(std::initializer_list<NiPoint3> k)
{
    NiPoint3* pk = new NiPoint3[k.size()];
    std::copy(k.begin(), k.end(), pk);
    return pk;
}

inline uint16_t* Indices(std::initializer_list<uint16_t> k)
{
    uint16_t* pus = NiAllocArray<uint16_t>(k.size() ? k.size() : 1);
    std::copy(k.begin(), k.end(), pus);
    return pus;
}

inline bool LoadFile(NiStream& kStream, const niftest::NifBuilder& kFile)
{
    std::vector<uint8_t> kBytes = kFile.Build();
    return kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
}

// The NiObject part and the geometry-data body up to the texture block.
inline niftest::Bytes DataBody(niftest::NifBuilder& kFile, std::vector<NiPoint3> kVerts,
                               uint16_t usDataFlags = 0, uint32_t uiGroup = 0)
{
    niftest::Bytes b = kFile.Body();
    b.U32(uiGroup); // group index (object part before 10.1.0.114, data part after)
    b.U16((uint16_t)kVerts.size());
    b.U8(0).U8(0); // keep, compress
    b.U8(1);
    for (const NiPoint3& k : kVerts)
        b.F32(k.x).F32(k.y).F32(k.z);
    b.U16(usDataFlags);
    b.U8(0);                       // no normals
    b.F32(0).F32(0).F32(0).F32(5); // bound
    b.U8(0);                       // no colours
    for (uint32_t i = 0; i < (usDataFlags & 0x3Fu) * kVerts.size(); i++)
        b.F32(0.5f).F32(0.25f);
    b.U16(0x4000); // consistency (static)
    if (kFile.version >= niftest::V(10, 3, 0, 7))
        b.U32(0xFFFFFFFF);
    return b;
}
} // namespace geomtest
