// Cutting a skinned mesh into partitions that each need few bones.

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/geometry/NiTriBasedGeomData.h"
#include "engine/core/system/NiAllocator.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace
{
// One bone's influence on one vertex.
struct Weight
{
    uint16_t usBone;
    float fWeight;
};
using WeightList = std::vector<Weight>;

// Scales the weights so they sum to 1; for example, 2 and 6 become 0.25 and 0.75.
void Normalize(WeightList& kList)
{
    float fSum = 0.0f;
    for (const Weight& k : kList)
        fSum += k.fWeight;
    // All-zero weights stay as they are.
    if (fSum == 0.0f)
        return;
    float fInv = 1.0f / fSum;
    for (Weight& k : kList)
        k.fWeight *= fInv;
}

// Compares bone indices position by position and ignores the weights. Two lists with the same
// bones in a different order do not match.
bool SameBones(const WeightList& a, const WeightList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].usBone != b[i].usBone)
            return false;
    return true;
}

// The bones of one triangle with the largest weight each vertex gives
// them: 37 buckets by bone index, new entries at the head of their bucket.
class TriangleBoneMap
{
public:
    // Rebuilds the map from the three corner lists. A bone found in several corners keeps its
    // largest weight, and m_uiCount counts distinct bones. For example, corners {3:0.2}, {3:0.7,
    // 5:0.3} and {5:0.1} give bone 3 at 0.7 and bone 5 at 0.3, a count of 2.
    void Build(const WeightList* const apkLists[3])
    {
        for (auto& kBucket : m_akBuckets)
            kBucket.clear();
        m_uiCount = 0;
        for (int c = 0; c < 3; c++)
        {
            for (const Weight& k : *apkLists[c])
            {
                std::vector<Weight>& kBucket = m_akBuckets[k.usBone % 37];
                auto it = std::find_if(kBucket.begin(), kBucket.end(),
                                       [&](const Weight& e) { return e.usBone == k.usBone; });
                if (it != kBucket.end())
                {
                    it->fWeight = std::max(it->fWeight, k.fWeight);
                    continue;
                }
                kBucket.insert(kBucket.begin(), k);
                m_uiCount++;
            }
        }
    }
    uint32_t GetCount() const { return m_uiCount; }
    // The first bone, in bucket and chain order, of strictly smallest weight.
    uint16_t GetWeakestBone() const
    {
        // On a tie the earlier bone stays chosen. An empty map returns bone 0.
        const Weight* pkMin = nullptr;
        for (const auto& kBucket : m_akBuckets)
            for (const Weight& k : kBucket)
                if (!pkMin || k.fWeight < pkMin->fWeight)
                    pkMin = &k;
        return pkMin ? pkMin->usBone : 0;
    }

private:
    std::vector<Weight> m_akBuckets[37];
    uint32_t m_uiCount = 0;
};

// A set of bones as a bit set, with its size.
class BoneSet
{
public:
    // Holds uiWords 64-bit words, so bone indices must be below 64 × uiWords. Contains, UnionSize
    // and Merge walk this set's word count and expect k to have the same number of words.
    explicit BoneSet(size_t uiWords = 0) : m_kWords(uiWords, 0) {}
    void Add(uint16_t usBone)
    {
        uint64_t& u = m_kWords[usBone / 64];
        uint64_t uBit = uint64_t(1) << (usBone % 64);
        if (!(u & uBit))
        {
            u |= uBit;
            m_uiSize++;
        }
    }
    uint32_t Size() const { return m_uiSize; }
    bool Contains(const BoneSet& k) const
    {
        // True when every bone of k is also in this set.
        for (size_t i = 0; i < m_kWords.size(); i++)
            if ((k.m_kWords[i] & ~m_kWords[i]) != 0)
                return false;
        return true;
    }
    uint32_t UnionSize(const BoneSet& k) const
    {
        uint32_t uiSize = 0;
        // Counts the bits of the OR; for example, {1,2} with {2,3} gives 3.
        for (size_t i = 0; i < m_kWords.size(); i++)
            uiSize += (uint32_t)std::popcount(m_kWords[i] | k.m_kWords[i]);
        return uiSize;
    }
    void Merge(const BoneSet& k)
    {
        // The size is recounted from the merged bits, because bones in both sets would be counted
        // twice if the sizes were added.
        m_uiSize = 0;
        for (size_t i = 0; i < m_kWords.size(); i++)
        {
            m_kWords[i] |= k.m_kWords[i];
            m_uiSize += (uint32_t)std::popcount(m_kWords[i]);
        }
    }
    // The bones in ascending order.
    std::vector<uint16_t> Bones() const
    {
        std::vector<uint16_t> kBones;
        for (size_t i = 0; i < m_kWords.size(); i++)
        {
            uint64_t u = m_kWords[i];
            while (u)
            {
                // countr_zero gives the lowest set bit, and u &= u - 1 then clears it, so bones
                // come out in ascending order.
                int iBit = std::countr_zero(u);
                kBones.push_back((uint16_t)(i * 64 + (size_t)iBit));
                u &= u - 1;
            }
        }
        return kBones;
    }

private:
    std::vector<uint64_t> m_kWords;
    uint32_t m_uiSize = 0;
};

// Removes entry i of a list of sets: the last set moves into its place.
template <class T>
void RemoveMovingLast(std::vector<T>& kItems, size_t i)
{
    // Order is not kept, and a loop calling this must look at index i again because it now holds
    // the former last entry. The check avoids moving the last entry onto itself.
    if (i + 1 != kItems.size())
        kItems[i] = std::move(kItems.back());
    kItems.pop_back();
}
} // namespace

bool NiSkinPartition::MakePartitions(const NiGeometryData* pkGeometry, const NiSkinData* pkSkin,
                                     uint8_t ucBonesPerPartition, uint8_t ucBonesPerVertex,
                                     bool bWantPalette)
{
    // Only triangle-based geometry data can be partitioned; anything else, or missing skin data,
    // returns false before anything is built.
    const NiTriBasedGeomData* pkData = NiObject::IsKindOf(&NiTriBasedGeomData::ms_RTTI, pkGeometry)
                                           ? static_cast<const NiTriBasedGeomData*>(pkGeometry)
                                           : nullptr;
    if (!pkData || !pkSkin)
        return false;
    const uint32_t uiVertices = pkData->GetVertexCount();
    const uint32_t uiTriangles = pkData->GetTriangleCount();
    const uint32_t uiBones = pkSkin->GetBoneCount();
    // At least one word is used, so a BoneSet still has storage when there are no bones.
    const size_t uiWords = (uiBones + 63) / 64 ? (uiBones + 63) / 64 : 1;

    // 1. Each vertex's bones in ascending bone order, normalised. Weights
    //    naming vertices the mesh does not have are skipped; a freed weight
    //    array reads as empty.
    std::vector<WeightList> kLists(uiVertices);
    const NiSkinData::BoneData* pkBoneData = pkSkin->GetBoneData();
    // Bones are visited in ascending index order, so each vertex's list comes out in ascending
    // bone order.
    for (uint32_t b = 0; b < uiBones; b++)
    {
        const NiSkinData::BoneData& kBone = pkBoneData[b];
        if (!kBone.m_pkBoneVertData)
            continue;
        for (uint16_t w = 0; w < kBone.m_usVerts; w++)
        {
            uint16_t v = kBone.m_pkBoneVertData[w].m_usVert;
            if (v < uiVertices)
                kLists[v].push_back({(uint16_t)b, kBone.m_pkBoneVertData[w].m_fWeight});
        }
    }
    for (WeightList& kList : kLists)
        Normalize(kList);

    std::vector<uint16_t> kTriangles(3 * (size_t)uiTriangles);
    std::vector<bool> kDegenerate(uiTriangles);
    for (uint32_t t = 0; t < uiTriangles; t++)
    {
        uint16_t i0 = 0, i1 = 0, i2 = 0;
        pkData->GetTriangleIndices((uint16_t)t, i0, i1, i2);
        // A triangle with any index outside the mesh becomes (0,0,0). It is then degenerate,
        // skipped by every later step and left unassigned to any partition.
        if (i0 >= uiVertices || i1 >= uiVertices || i2 >= uiVertices)
            i0 = i1 = i2 = 0;
        kTriangles[3 * t] = i0;
        kTriangles[3 * t + 1] = i1;
        kTriangles[3 * t + 2] = i2;
        kDegenerate[t] = i0 == i1 || i1 == i2 || i0 == i2;
    }

    // 2. At most ucBonesPerPartition bones per triangle. Vertices at one
    //    position lie together in the sort, so the co-located copies of a
    //    corner are one run.
    std::vector<uint32_t> kRunStart(uiVertices), kRunEnd(uiVertices);
    std::vector<uint16_t> kSorted(uiVertices);
    // The sort groups vertices at equal positions. kRunStart and kRunEnd give, for each vertex,
    // its run's range in kSorted. For example, if the sorted order is [4,1,7] and 4 and 1 share a
    // position, vertices 4 and 1 get the range 0 to 2 and vertex 7 gets 2 to 3.
    if (uiVertices && pkData->GetVertices())
    {
        uint16_t *pusSorted = nullptr, *pusInverse = nullptr;
        pkData->GetVertexSortOrder(pusSorted, pusInverse, NiGeometryData::COMPARE_POSITION);
        std::copy(pusSorted, pusSorted + uiVertices, kSorted.begin());
        // The sort arrays returned by GetVertexSortOrder are freed with NiFree once copied.
        NiFree(pusSorted);
        NiFree(pusInverse);
        uint32_t uiStart = 0;
        // The loop goes up to i == uiVertices so that the last run is also closed.
        for (uint32_t i = 1; i <= uiVertices; i++)
        {
            if (i < uiVertices && pkData->CompareVertices(kSorted[i - 1], kSorted[i],
                                                          NiGeometryData::COMPARE_POSITION) == 0)
                continue;
            for (uint32_t k = uiStart; k < i; k++)
            {
                kRunStart[kSorted[k]] = uiStart;
                kRunEnd[kSorted[k]] = i;
            }
            uiStart = i;
        }
    }
    else
    {
        // Without positions, each vertex is a run of its own.
        for (uint32_t v = 0; v < uiVertices; v++)
        {
            kSorted[v] = (uint16_t)v;
            kRunStart[v] = v;
            kRunEnd[v] = v + 1;
        }
    }

    TriangleBoneMap kMap;
    for (uint32_t t = 0; t < uiTriangles; t++)
    {
        if (kDegenerate[t])
            continue;
        const uint16_t* pus = &kTriangles[3 * t];
        const WeightList* apkLists[3] = {&kLists[pus[0]], &kLists[pus[1]], &kLists[pus[2]]};
        kMap.Build(apkLists);
        // While the triangle needs too many bones, its weakest bone is removed from each corner.
        // It is also removed from the corner's co-located copies that have the same bone list, so
        // copies at one position keep matching weights.
        while (kMap.GetCount() > ucBonesPerPartition)
        {
            uint16_t usBone = kMap.GetWeakestBone();
            for (int c = 0; c < 3; c++)
            {
                // A copy is needed because the corner's own list lies in its run and changes
                // inside the loop. The copy keeps the bone list as it was, for comparing with the
                // others.
                const WeightList kCorner = kLists[pus[c]];
                for (uint32_t k = kRunStart[pus[c]]; k < kRunEnd[pus[c]]; k++)
                {
                    WeightList& kList = kLists[kSorted[k]];
                    if (!SameBones(kList, kCorner))
                        continue;
                    auto it = std::find_if(kList.begin(), kList.end(),
                                           [&](const Weight& e) { return e.usBone == usBone; });
                    if (it == kList.end())
                        continue;
                    kList.erase(it);
                    // A vertex left with no bone fails the whole build, and the partitions already
                    // installed remain.
                    if (kList.empty())
                        return false;
                    Normalize(kList);
                }
            }
            // The corner lists have changed, so the map is rebuilt before the count is checked
            // again.
            kMap.Build(apkLists);
        }
    }

    // 3. At most ucBonesPerVertex bones per vertex, the strongest kept.
    for (WeightList& kList : kLists)
    {
        if (kList.size() <= ucBonesPerVertex)
            continue;
        // The sort is stable, so among equal weights the lower bone index stays first and is the
        // one kept.
        std::stable_sort(kList.begin(), kList.end(),
                         [](const Weight& a, const Weight& b) { return a.fWeight > b.fWeight; });
        kList.resize(ucBonesPerVertex);
        Normalize(kList);
    }

    // 4. The triangles' bone sets, none contained in another.
    auto TriangleSet = [&](uint32_t t)
    {
        // A triangle's bone set is the union of its corners' bones after steps 2 and 3.
        BoneSet kSet(uiWords);
        for (int c = 0; c < 3; c++)
            for (const Weight& k : kLists[kTriangles[3 * t + c]])
                kSet.Add(k.usBone);
        return kSet;
    };
    std::vector<BoneSet> kSets;
    for (uint32_t t = 0; t < uiTriangles; t++)
    {
        if (kDegenerate[t])
            continue;
        BoneSet kSet = TriangleSet(t);
        bool bDropped = false;
        // No set in kSets contains another. A new set inside an existing one, including an exact
        // duplicate, is dropped. Existing sets inside the new one are removed, and since removal
        // moves another set into slot i, i is not advanced.
        for (size_t i = 0; i < kSets.size();)
        {
            if (kSets[i].Contains(kSet))
            {
                bDropped = true;
                break;
            }
            if (kSet.Contains(kSets[i]))
            {
                RemoveMovingLast(kSets, i);
                continue;
            }
            i++;
        }
        if (!bDropped)
            kSets.push_back(std::move(kSet));
    }

    // 5. Merge the pair sharing the most bones while the union fits.
    for (;;)
    {
        // Greedy merging picks the fitting pair with the most shared bones, the first pair in (i,
        // j) order winning ties. Sharing 0 still beats -1, so disjoint sets merge whenever their
        // union fits, and the loop ends when no pair fits.
        int64_t iBestShared = -1;
        size_t uiBestI = 0, uiBestJ = 0;
        for (size_t i = 0; i < kSets.size(); i++)
        {
            for (size_t j = i + 1; j < kSets.size(); j++)
            {
                uint32_t uiUnion = kSets[i].UnionSize(kSets[j]);
                if (uiUnion > ucBonesPerPartition)
                    continue;
                // Shared bones are |A| + |B| - |A ∪ B|; for example, 3 + 2 - 4 = 1.
                int64_t iShared = (int64_t)kSets[i].Size() + kSets[j].Size() - uiUnion;
                if (iShared > iBestShared)
                {
                    iBestShared = iShared;
                    uiBestI = i;
                    uiBestJ = j;
                }
            }
        }
        if (iBestShared < 0)
            break;
        kSets[uiBestI].Merge(kSets[uiBestJ]);
        RemoveMovingLast(kSets, uiBestJ);
        // Sets now inside the merged set are removed. uiUnion follows the merged set's index,
        // because when it is last, RemoveMovingLast moves it into slot k.
        size_t uiUnion = uiBestI;
        for (size_t k = 0; k < kSets.size();)
        {
            if (k != uiUnion && kSets[uiUnion].Contains(kSets[k]))
            {
                if (uiUnion == kSets.size() - 1)
                    uiUnion = k;
                RemoveMovingLast(kSets, k);
                continue;
            }
            k++;
        }
    }

    // 6. Each triangle goes to the first used set that holds its bones, else
    //    to the first unused one; unused sets go.
    const uint32_t NONE = 0xFFFFFFFF;
    std::vector<uint32_t> kAssigned(uiTriangles, NONE);
    std::vector<bool> kUsed(kSets.size(), false);
    // Steps 4 and 5 only ever drop a set when a kept set holds it, so each triangle's set fits
    // some remaining set. Trying sets already in use first keeps the number of partitions down.
    for (uint32_t t = 0; t < uiTriangles; t++)
    {
        if (kDegenerate[t])
            continue;
        BoneSet kSet = TriangleSet(t);
        uint32_t uiFound = NONE;
        for (size_t s = 0; s < kSets.size() && uiFound == NONE; s++)
            if (kUsed[s] && kSets[s].Contains(kSet))
                uiFound = (uint32_t)s;
        for (size_t s = 0; s < kSets.size() && uiFound == NONE; s++)
            if (!kUsed[s] && kSets[s].Contains(kSet))
                uiFound = (uint32_t)s;
        if (uiFound == NONE)
            return false;
        kUsed[uiFound] = true;
        kAssigned[t] = uiFound;
    }
    // Each unused set is replaced by the last set, and triangles assigned to that last index are
    // renumbered to s. s is not advanced, so the moved set is checked as well.
    for (size_t s = 0; s < kSets.size();)
    {
        if (kUsed[s])
        {
            s++;
            continue;
        }
        uint32_t uiLast = (uint32_t)kSets.size() - 1;
        for (uint32_t& uiSet : kAssigned)
            if (uiSet == uiLast)
                uiSet = (uint32_t)s;
        kUsed[s] = kUsed[uiLast];
        kUsed.pop_back();
        RemoveMovingLast(kSets, s);
    }

    // 7. Build the partitions.
    const uint32_t uiPartitions = (uint32_t)kSets.size();
    std::vector<std::vector<uint32_t>> kPartTriangles(uiPartitions);
    // Each partition's triangles are listed in ascending triangle order.
    for (uint32_t t = 0; t < uiTriangles; t++)
        if (kAssigned[t] != NONE)
            kPartTriangles[kAssigned[t]].push_back(t);

    Partition* pkPartitions = uiPartitions ? new Partition[uiPartitions] : nullptr;
    // kVertexSlot gives a mesh vertex's index within the current partition. It is reset to NONE
    // after each partition, so a vertex used by several partitions gets a slot in each.
    std::vector<uint32_t> kVertexSlot(uiVertices, NONE);
    for (uint32_t p = 0; p < uiPartitions; p++)
    {
        Partition& kPart = pkPartitions[p];
        std::vector<uint16_t> kBones = kSets[p].Bones();
        // When a set has fewer bones than ucBonesPerVertex, it is padded with bone 0 up to that
        // count.
        while (kBones.size() < ucBonesPerVertex)
            kBones.push_back(0);
        kPart.m_usBones = (uint16_t)kBones.size();
        kPart.m_pusBones = NiAllocArray<uint16_t>(kBones.size() ? kBones.size() : 1);
        std::copy(kBones.begin(), kBones.end(), kPart.m_pusBones);

        std::vector<uint16_t> kVertexMap;
        const std::vector<uint32_t>& kTris = kPartTriangles[p];
        kPart.m_usTriangles = (uint16_t)kTris.size();
        kPart.m_pusTriList = NiAllocArray<uint16_t>(kTris.size() ? 3 * kTris.size() : 1);
        for (size_t i = 0; i < kTris.size(); i++)
        {
            for (int c = 0; c < 3; c++)
            {
                uint16_t v = kTriangles[3 * kTris[i] + c];
                // A vertex's first use in the partition appends it to the vertex map, and the
                // index list stores its local slot. For example, triangles (9,4,2) and (4,2,7)
                // give the map [9,4,2,7] and the indices 0,1,2,1,2,3.
                if (kVertexSlot[v] == NONE)
                {
                    kVertexSlot[v] = (uint32_t)kVertexMap.size();
                    kVertexMap.push_back(v);
                }
                kPart.m_pusTriList[3 * i + c] = (uint16_t)kVertexSlot[v];
            }
        }
        for (uint16_t v : kVertexMap)
            kVertexSlot[v] = NONE;
        kPart.m_usVertices = (uint16_t)kVertexMap.size();
        kPart.m_pusVertexMap = NiAllocArray<uint16_t>(kVertexMap.size() ? kVertexMap.size() : 1);
        std::copy(kVertexMap.begin(), kVertexMap.end(), kPart.m_pusVertexMap);

        // Returns the bone's first position in kBones, or 0 when the bone is absent.
        auto PaletteIndex = [&](uint16_t usBone) -> uint8_t
        {
            for (size_t i = 0; i < kBones.size(); i++)
                if (kBones[i] == usBone)
                    return (uint8_t)i;
            return 0;
        };

        // When the per-partition and per-vertex limits differ, the palette form is used. Step 3
        // left at most ucBonesPerVertex weights per vertex, so padding with zero weights on
        // palette 0 always reaches exactly that many entries, which are then sorted strongest
        // first.
        if (ucBonesPerPartition != ucBonesPerVertex)
        {
            // Palette form: each vertex's strongest weights first.
            kPart.m_usBonesPerVertex = ucBonesPerVertex;
            size_t uiEntries = kVertexMap.size() * ucBonesPerVertex;
            kPart.m_pfWeights = NiAllocArray<float>(uiEntries ? uiEntries : 1);
            kPart.m_pucBonePalette = NiAllocArray<uint8_t>(uiEntries ? uiEntries : 1);
            for (size_t i = 0; i < kVertexMap.size(); i++)
            {
                WeightList kList = kLists[kVertexMap[i]];
                std::vector<std::pair<float, uint8_t>> kEntries;
                for (const Weight& k : kList)
                    kEntries.push_back({k.fWeight, PaletteIndex(k.usBone)});
                while (kEntries.size() < ucBonesPerVertex)
                    kEntries.push_back({0.0f, 0});
                std::stable_sort(kEntries.begin(), kEntries.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                for (size_t w = 0; w < ucBonesPerVertex; w++)
                {
                    kPart.m_pfWeights[i * ucBonesPerVertex + w] = kEntries[w].first;
                    kPart.m_pucBonePalette[i * ucBonesPerVertex + w] = kEntries[w].second;
                }
            }
        }
        else
        {
            // Full form: one weight per partition bone.
            const size_t uiPerVertex = kBones.size();
            // Each vertex gets one weight slot per partition bone, zero where it does not use that
            // bone. The palette, when asked for, just counts slots; with 4 bones it reads
            // 0,1,2,3,0,1,2,3 and so on.
            kPart.m_usBonesPerVertex = (uint16_t)uiPerVertex;
            size_t uiEntries = kVertexMap.size() * uiPerVertex;
            kPart.m_pfWeights = NiAllocArray<float>(uiEntries ? uiEntries : 1);
            std::fill(kPart.m_pfWeights, kPart.m_pfWeights + uiEntries, 0.0f);
            for (size_t i = 0; i < kVertexMap.size(); i++)
                for (const Weight& k : kLists[kVertexMap[i]])
                    kPart.m_pfWeights[i * uiPerVertex + PaletteIndex(k.usBone)] = k.fWeight;
            if (bWantPalette)
            {
                kPart.m_pucBonePalette = NiAllocArray<uint8_t>(uiEntries ? uiEntries : 1);
                for (size_t i = 0; i < uiEntries; i++)
                    kPart.m_pucBonePalette[i] = (uint8_t)(i % uiPerVertex);
            }
        }
    }
    // The new partitions replace the old ones only here, once every triangle has been assigned.
    SetPartitions(pkPartitions, uiPartitions);
    return true;
}
