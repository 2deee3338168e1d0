#pragma once
// The engine geometry that tree models are made of: strips and triangle
// lists that know the tree instance owning them (none for the shared
// per-model objects) and their geometry kind, and the conventions every
// tree geometry builder shares (the alpha property, the extra vertex
// streams the tree shader reads, the packing of wind influences).
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/core/geometry/NiAdditionalGeometryData.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/property/NiAlphaProperty.h"

class SpeedTreeInstance;

// Geometry kinds the instance and cull code give tree geometry.
enum SpeedTreeGeometryKind : int32_t
{
    SPEEDTREE_BRANCH = 0,
    SPEEDTREE_FROND = 1,
    SPEEDTREE_LEAF_CARD = 2,
    SPEEDTREE_LEAF_MESH = 3,
    SPEEDTREE_BILLBOARD = 4,
    SPEEDTREE_SHADOW_STRIP = 5,
    SPEEDTREE_SHADOW_CARD = 6
};

class SpeedTreeTriStrips : public NiTriStrips
{
    NiDeclareRTTI;
    NiDeclareClone(SpeedTreeTriStrips);

public:
    SpeedTreeTriStrips() = default;
    explicit SpeedTreeTriStrips(NiTriStripsData* pkData) : NiTriStrips(pkData) {}
    SpeedTreeTriStrips(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                       NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                       uint16_t usNBTMethod, uint16_t usTriangles, uint16_t usStrips,
                       uint16_t* pusStripLengths, uint16_t* pusStripLists)
        : NiTriStrips(usVertices, pkVertex, pkNormal, pkColor, pkTexture, ucTextureSets,
                      usNBTMethod, usTriangles, usStrips, pusStripLengths, pusStripLists)
    {
    }
    ~SpeedTreeTriStrips() override { m_pkOwner = nullptr; }

    SpeedTreeInstance* GetOwner() const { return m_pkOwner; }
    void SetOwner(SpeedTreeInstance* pkOwner) { m_pkOwner = pkOwner; }
    int32_t GetKind() const { return m_iKind; }
    void SetKind(int32_t iKind) { m_iKind = iKind; }

private:
    SpeedTreeInstance* m_pkOwner = nullptr;
    int32_t m_iKind = 0;
};

using SpeedTreeTriStripsPtr = NiPointer<SpeedTreeTriStrips>;

class SpeedTreeTriShape : public NiTriShape
{
    NiDeclareRTTI;
    NiDeclareClone(SpeedTreeTriShape);

public:
    SpeedTreeTriShape() = default;
    explicit SpeedTreeTriShape(NiTriShapeData* pkData) : NiTriShape(pkData) {}
    SpeedTreeTriShape(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                      NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                      uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList)
        : NiTriShape(usVertices, pkVertex, pkNormal, pkColor, pkTexture, ucTextureSets, usNBTMethod,
                     usTriangles, pusTriList)
    {
    }
    ~SpeedTreeTriShape() override { m_pkOwner = nullptr; }

    SpeedTreeInstance* GetOwner() const { return m_pkOwner; }
    void SetOwner(SpeedTreeInstance* pkOwner) { m_pkOwner = pkOwner; }
    int32_t GetKind() const { return m_iKind; }
    void SetKind(int32_t iKind) { m_iKind = iKind; }

private:
    SpeedTreeInstance* m_pkOwner = nullptr;
    int32_t m_iKind = 0;
};

using SpeedTreeTriShapePtr = NiPointer<SpeedTreeTriShape>;

// Every piece of tree geometry is cut out by the alpha test (reference 84,
// passing above it) and drawn without blending: flag word 0x12EC.
NiAlphaProperty* MakeTreeAlphaProperty();

// The packed wind influence the tree shader unpacks: the matrix index
// scaled to 0-10 and cut to a whole number, plus 0.98 times the weight.
// Without wind matrices nothing sways (0).
float PackWindInfluence(uint32_t uiWindMatrices, uint8_t ucMatrix, float fWeight);

// Gathers the extra per-vertex streams of one geometry data object, vertex
// by vertex, and hands them over as one copied data block a stream (block
// index = stream index), each described as floats of its width.
class SpeedTreeStreams
{
public:
    // One entry a stream: the floats a vertex (1 to 4).
    explicit SpeedTreeStreams(std::initializer_list<uint32_t> kWidths);

    void Add(uint32_t uiStream, std::initializer_list<float> kValues);
    uint32_t GetStreamCount() const { return uint32_t(m_kStreams.size()); }
    const std::vector<float>& GetStream(uint32_t uiStream) const { return m_kStreams[uiStream]; }
    // The extra-stream object for a vertex count; every stream must hold
    // that many vertices.
    NiAdditionalGeometryData* Build(uint16_t usVertices) const;

private:
    std::vector<uint32_t> m_kWidths;
    std::vector<std::vector<float>> m_kStreams;
};
