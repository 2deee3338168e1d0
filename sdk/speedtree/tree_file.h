#pragma once
// The tree file: the parameters from which the tree kit grows one tree model
// (trunk, branches, fronds, leaf cards and leaf meshes, billboard images,
// light and material values, texture names, levels of detail). The byte
// layout is described in sdk/speedtree/FORMAT.md. Files are untrusted:
// every count is checked against the limits below before anything is made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace speedtree
{

// Limits a file must keep; a file beyond them is refused.
inline constexpr uint32_t kMaxSides = 256;
inline constexpr uint32_t kMaxSegments = 1024;
inline constexpr uint32_t kMaxBranches = 1024;
inline constexpr uint32_t kMaxLods = 16;
inline constexpr uint32_t kMaxFronds = 4096;
inline constexpr uint32_t kMaxLeavesPerLod = 1u << 20;
inline constexpr uint32_t kMaxCardTypes = 255;
inline constexpr uint32_t kMaxMeshes = 64;
inline constexpr uint32_t kMaxMeshVertices = 65535;
inline constexpr uint32_t kMaxMeshIndices = 3u * 65535u;
inline constexpr uint32_t kMaxBillboardImages = 4096;
inline constexpr uint32_t kMaxMapLists = 8;
inline constexpr uint32_t kMaxMapsPerList = 16;
inline constexpr uint32_t kMaxNameLength = 255;

struct TreeTrunk
{
    float m_fHeight = 10.0f;
    float m_fBaseRadius = 0.5f;
    float m_fTopRadius = 0.1f;
};

// Branches grow out of the trunk between the start height (a fraction of the
// trunk) and its top, evenly spaced, turned about the trunk by the seed.
struct TreeBranches
{
    uint16_t m_usCount = 0;
    float m_fLength = 3.0f;
    float m_fRadius = 0.15f;
    float m_fStart = 0.4f;
    // Degrees above the horizontal.
    float m_fElevation = 30.0f;
};

// One branch level of detail: the tube detail of the trunk and of the first
// m_usBranches branches, and into how many strips the joined tubes are cut
// (0: none; a level of detail that is meant to be drawn has 1).
struct TreeBranchLod
{
    uint16_t m_usSides = 8;
    uint16_t m_usSegments = 4;
    uint16_t m_usBranches = 0;
    uint16_t m_usStrips = 1;
};

// Fronds are flat ribbons hung at the branch tips (at the trunk top without
// branches).
struct TreeFronds
{
    float m_fWidth = 1.0f;
    float m_fLength = 2.0f;
};

struct TreeFrondLod
{
    uint16_t m_usFronds = 0;
    uint16_t m_usSegments = 2;
    uint16_t m_usStrips = 1;
};

// What a leaf of a given type looks like: a camera-facing card, or the mesh
// m_sMesh (an index into the meshes) copied once a leaf.
struct TreeLeafCardType
{
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    float m_fPivotX = 0.5f;
    float m_fPivotY = 0.5f;
    // Degrees.
    float m_fAngle1 = 0.0f;
    float m_fAngle2 = 0.0f;
    // (u, v) of the four corners.
    float m_afTexCoords[8] = {1, 0, 0, 0, 0, 1, 1, 1};
    int16_t m_sMesh = -1;
};

struct TreeLeafMesh
{
    std::vector<float> m_kPositions; // 3 a vertex
    std::vector<float> m_kTexCoords; // 2 a vertex
    std::vector<float> m_kNormals;   // 3 a vertex
    std::vector<uint32_t> m_kIndices;
};

// One leaf level of detail: the leaf count, two values the kit hands back
// unchanged, and the card types the leaves take in turn (empty: all types in
// turn).
struct TreeLeafLod
{
    uint32_t m_uiLeaves = 0;
    float m_afValues[2] = {0.0f, 0.0f};
    std::vector<uint8_t> m_kCardTypes;
};

struct TreeBillboards
{
    uint16_t m_usImages = 0;
    // Images a row in the texture atlas (0: all in one row).
    uint16_t m_usColumns = 0;
};

struct TreeDescription
{
    int32_t m_iSeed = 1;
    // Height the tree is scaled to (0: as authored) and its variance.
    float m_fSize = 0.0f;
    float m_fSizeVariance = 0.0f;
    // Level-of-detail values below this show the billboard (0: never).
    float m_fBillboardStart = 0.25f;
    // Radius of the leaf crowns around the branch tips.
    float m_fCrownRadius = 1.5f;
    // Pinned bounds (minimum x, y, z, maximum x, y, z) at size 1; without
    // them the bounds follow the grown geometry.
    bool m_bHasBounds = false;
    float m_afBounds[6] = {};
    float m_afLightScalars[8] = {1, 1, 1, 1, 0.5f, 1, 1, 0.5f};
    // Branch, frond and leaf: diffuse red, green, blue, ambient red, green,
    // blue.
    float m_aafMaterials[3][6] = {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
    // Texture names; list 0 holds the branch textures.
    std::vector<std::vector<std::string>> m_kMapBank;
    TreeTrunk m_kTrunk;
    TreeBranches m_kBranches;
    std::vector<TreeBranchLod> m_kBranchLods;
    TreeFronds m_kFronds;
    std::vector<TreeFrondLod> m_kFrondLods;
    std::vector<TreeLeafCardType> m_kCardTypes;
    std::vector<TreeLeafMesh> m_kMeshes;
    std::vector<TreeLeafLod> m_kLeafLods;
    TreeBillboards m_kBillboards;
};

// Reads a tree file; false (with the reason in *error when given) for a file
// that is damaged or beyond the limits. The description is complete only on
// success.
bool ReadTreeFile(const uint8_t* data, size_t size, TreeDescription& tree,
                  std::string* error = nullptr);
// The file of a description (the reader gives it back unchanged).
std::vector<uint8_t> WriteTreeFile(const TreeDescription& tree);

} // namespace speedtree
