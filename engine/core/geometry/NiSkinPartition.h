#pragma once

// A skinned mesh cut into partitions, each drawable with a small set of
// bones: per partition its bones, per-vertex weights (and optionally bone
// palette indices), the geometry vertex each partition vertex stands for,
// and its triangles as a list or as strips. Shared, never copied, between
// clones of a model.

#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiGeometryData;
class NiGeometryRendererData;
class NiSkinData;

class NiSkinPartition : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    class Partition : public NiMemObject
    {
    public:
        Partition() = default;
        virtual ~Partition();
        Partition(const Partition&) = delete;
        Partition& operator=(const Partition&) = delete;

        // Indices in the list (three per triangle) or in all strips.
        uint32_t GetIndexCount() const;
        bool IsEqual(const Partition& kOther) const;

        uint16_t* m_pusBones = nullptr;
        float* m_pfWeights = nullptr;
        uint16_t* m_pusVertexMap = nullptr;
        uint8_t* m_pucBonePalette = nullptr;
        uint16_t* m_pusTriList = nullptr;
        uint16_t* m_pusStripLengths = nullptr;
        uint16_t m_usVertices = 0;
        uint16_t m_usTriangles = 0;
        uint16_t m_usBones = 0;
        uint16_t m_usStrips = 0;
        uint16_t m_usBonesPerVertex = 0;
        NiGeometryRendererData* m_pkRendererData = nullptr;
    };

    NiSkinPartition() = default;
    ~NiSkinPartition() override;

    // Shared between clones.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;

    uint32_t GetPartitionCount() const { return m_uiPartitions; }
    Partition* GetPartitions() const { return m_pkPartitions; }
    // Takes over the array (made with new[]).
    void SetPartitions(Partition* pkPartitions, uint32_t uiCount);

    // Cuts the mesh into partitions of at most ucBonesPerPartition bones
    // with at most ucBonesPerVertex weights per vertex. False (and nothing
    // built) when keeping to the bone limit would leave a vertex without a
    // bone.
    bool MakePartitions(const NiGeometryData* pkData, const NiSkinData* pkSkinData,
                        uint8_t ucBonesPerPartition, uint8_t ucBonesPerVertex, bool bWantPalette);

protected:
    bool LoadPartition(NiStream& kStream, Partition& kPartition);

    uint32_t m_uiPartitions = 0;
    Partition* m_pkPartitions = nullptr;
};

using NiSkinPartitionPtr = NiPointer<NiSkinPartition>;
