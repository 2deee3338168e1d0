#pragma once
// The grown form of one tree, private to the kit. Its arrays live in the
// kit's counted memory.
#include <cstdint>
#include <vector>

#include "sdk/speedtree/speedtree.h"

namespace speedtree
{

template <class T>
struct KitAllocator
{
    using value_type = T;
    KitAllocator() = default;
    template <class U>
    KitAllocator(const KitAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw CSpeedTreeAllocationError();
        return static_cast<T*>(CSpeedTreeRT::Allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t) { CSpeedTreeRT::Release(p); }
    template <class U>
    bool operator==(const KitAllocator<U>&) const
    {
        return true;
    }
};

template <class T>
using KitVector = std::vector<T, KitAllocator<T>>;

// Branches or fronds: one vertex pool, strips per level of detail.
struct StripKind
{
    KitVector<int32_t> m_kStripCounts;
    KitVector<KitVector<int32_t>> m_kStripLengths;
    KitVector<KitVector<KitVector<uint32_t>>> m_kStrips;
    // The pointer tables the record hands out.
    KitVector<const int32_t*> m_kLengthTable;
    KitVector<KitVector<const uint32_t*>> m_kStripTables;
    KitVector<const uint32_t* const*> m_kStripTable;

    KitVector<float> m_kPositions;
    KitVector<float> m_kNormals;
    KitVector<float> m_kTangents;
    KitVector<float> m_akWindWeights[2];
    KitVector<uint8_t> m_akWindMatrices[2];
    KitVector<float> m_kShading;
    KitVector<float> m_akTexCoords[8];
    float m_fLodValue = 0.0f;
    bool m_bHasTangents = false;

    uint32_t VertexCount() const { return uint32_t(m_kPositions.size() / 3); }
    void BuildTables();
    void Fill(SpeedTreeStripGeometry& kRecord) const;
};

struct LeafLodData
{
    float m_afValues[2] = {};
    KitVector<uint8_t> m_kCardTypes;
    KitVector<float> m_kPositions;
    KitVector<float> m_kLeafValues;
    KitVector<float> m_kCornerNormals;
    KitVector<float> m_akFrame[3];
    KitVector<float> m_akWindWeights[2];
    KitVector<uint8_t> m_akWindMatrices[2];
};

struct TreeModel
{
    StripKind m_kBranches;
    StripKind m_kFronds;

    KitVector<LeafLodData> m_kLeafLods;
    KitVector<SpeedTreeLeafLod> m_kLeafRecords;
    KitVector<SpeedTreeLeafMesh> m_kMeshes;
    KitVector<SpeedTreeLeafCardType> m_kCardTypes;

    float m_fBillboardWidth = 0.0f;
    float m_fBillboardHeight = 0.0f;
    float m_fBillboardBottom = 0.0f;
    KitVector<float> m_kBillboardImages;

    float m_afBox[6] = {};

    // Kept only while the tree is being grown and set up.
    KitVector<float> m_kAnchors;

    void BuildLeafRecords();
};

// Grows the tree of a description; false with the reason in kWhy.
bool GrowTree(const TreeDescription& kTree, const float* pfTransform, int32_t iSeed,
              bool bCompositeStrips, float fSize, float fVariance, bool bWindData,
              TreeModel& kModel, std::string& kWhy);

} // namespace speedtree
