/*
 * Builds a grid mesh and skin data for it. A seeded linear congruential generator supplies the
 * bone positions. The grid's vertex and index arrays go into NiTriShapeData. Each vertex's planar
 * distance to every bone is then measured and the nearest bones receive unnormalised
 * inverse-distance weights. Those per-bone lists become NiSkinData bone records. Vertex indices
 * are 16-bit, so (uiCells + 1)^2 must stay below 65536.
 */
#pragma once
// A skinned grid for tests, benchmarks and fuzz seeds: (n + 1)^2 vertices in
// the unit square, two triangles per cell, and bones scattered over the
// square, each vertex weighted by its nearest bones (closer is heavier).
// Deterministic for a given seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/system/NiAllocator.h"

namespace geomtest
{
struct SkinnedGrid
{
    NiTriShapeDataPtr spData;
    NiSkinDataPtr spSkin;
};

inline SkinnedGrid MakeSkinnedGrid(uint32_t uiCells, uint32_t uiBones, uint32_t uiBonesPerVertex,
                                   uint32_t uiSeed = 1)
{
    uint32_t uiState = uiSeed;
    // Each call advances a 32-bit linear congruential state; unsigned overflow supplies the modulo
    // 2^32.
    auto Random = [&uiState]()
    {
        uiState = uiState * 1664525u + 1013904223u;
        // The top 24 bits fit a float mantissa exactly, so dividing by 2^24 gives a value in [0,
        // 1).
        return (float)(uiState >> 8) / 16777216.0f;
    };
    const uint32_t uiSide = uiCells + 1;
    const uint32_t uiVerts = uiSide * uiSide;
    NiPoint3* pkVerts = new NiPoint3[uiVerts];
    for (uint32_t y = 0; y < uiSide; y++)
        for (uint32_t x = 0; x < uiSide; x++)
            pkVerts[y * uiSide + x] = NiPoint3((float)x / uiCells, (float)y / uiCells, 0.0f);
    const uint32_t uiTriangles = 2 * uiCells * uiCells;
    uint16_t* pusList = NiAllocArray<uint16_t>(3 * (size_t)uiTriangles);
    uint32_t i = 0;
    for (uint32_t y = 0; y < uiCells; y++)
    {
        for (uint32_t x = 0; x < uiCells; x++)
        {
            // a is the cell's lower-left vertex, b its right neighbour, c the one above, d the
            // diagonal; with uiCells = 2 (side 3) cell (0,0) gives a=0, b=1, c=3, d=4 and
            // triangles {0,1,4} and {0,4,3}.
            uint16_t a = (uint16_t)(y * uiSide + x), b = (uint16_t)(a + 1);
            uint16_t c = (uint16_t)(a + uiSide), d = (uint16_t)(c + 1);
            const uint16_t aus[6] = {a, b, d, a, d, c};
            for (uint16_t us : aus)
                pusList[i++] = us;
        }
    }
    SkinnedGrid kGrid;
    // The counts are narrowed to 16 bits, so grids past that limit wrap.
    kGrid.spData = new NiTriShapeData((uint16_t)uiVerts, pkVerts, nullptr, nullptr, nullptr, 0, 0,
                                      (uint16_t)uiTriangles, pusList);

    std::vector<NiPoint3> kBonePos(uiBones);
    for (NiPoint3& k : kBonePos)
        k = NiPoint3(Random(), Random(), 0.0f);
    std::vector<std::vector<NiSkinData::BoneVertData>> kWeights(uiBones);
    for (uint32_t v = 0; v < uiVerts; v++)
    {
        std::vector<std::pair<float, uint32_t>> kNear;
        for (uint32_t b = 0; b < uiBones; b++)
        {
            NiPoint3 kD = pkVerts[v] - kBonePos[b];
            // Distance is measured in the xy plane only; all points lie at z = 0.
            kNear.push_back({std::sqrt(kD.x * kD.x + kD.y * kD.y), b});
        }
        // Never keeps more bones than exist.
        size_t uiKeep = std::min<size_t>(uiBonesPerVertex, kNear.size());
        // Only the first uiKeep pairs end up ordered by distance, with ties broken by bone index;
        // the rest stay unordered and unused.
        std::partial_sort(kNear.begin(), kNear.begin() + (long)uiKeep, kNear.end());
        for (size_t k = 0; k < uiKeep; k++)
            kWeights[kNear[k].second].push_back({(uint16_t)v, 1.0f / (kNear[k].first + 0.05f)});
    }
    NiSkinData::BoneData* pkBones = new NiSkinData::BoneData[uiBones];
    for (uint32_t b = 0; b < uiBones; b++)
    {
        pkBones[b].m_kBound = NiBound(kBonePos[b], 0.2f);
        // The skin-to-bone transform only translates by the bone's negated position.
        pkBones[b].m_kSkinToBone.m_Translate = -kBonePos[b];
        pkBones[b].m_usVerts = (uint16_t)kWeights[b].size();
        pkBones[b].m_pkBoneVertData =
            new NiSkinData::BoneVertData[kWeights[b].size() ? kWeights[b].size() : 1];
        std::copy(kWeights[b].begin(), kWeights[b].end(), pkBones[b].m_pkBoneVertData);
    }
    kGrid.spSkin = new NiSkinData(uiBones, pkBones, NiTransform());
    return kGrid;
}
} // namespace geomtest
