#pragma once

// The vertex data of every renderable leaf: positions, normals (optionally
// followed by binormals and tangents), colours and texture coordinates, the
// model-space bound, the flags that tell the renderer what changed and what
// it may keep, and a link to extra per-vertex streams. Geometry objects hold
// their data through a smart pointer; clones share it.
//
// Arrays either come from the heap (vertex arrays with new[], which the
// object frees) or are carved from the allocation group the scene-file
// reader hands to the objects of one file. An array that does not fit in
// what is left of its group comes from the heap; each array remembers
// where it came from, and the object holds a reference on its group while
// it lives.

#include <cstdint>

#include "engine/core/geometry/NiAllocationGroup.h"
#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiPoint2.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiAdditionalGeometryData;
class NiGeometryRendererData;

class NiGeometryData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    // Change bits (low twelve) and consistency (top four) of the dirty word.
    enum : uint16_t
    {
        VERTEX_MASK = 0x0001,
        NORMAL_MASK = 0x0002,
        COLOR_MASK = 0x0004,
        TEXTURE_MASK = 0x0008,
        DIRTY_MASK = 0x0FFF,
        MUTABLE = 0x0000,
        STATIC = 0x4000,
        VOLATILE = 0x8000,
        CONSISTENCY_MASK = 0xF000
    };
    // Data flags: texture set count in bits 0-5, binormal/tangent method in
    // bits 12-15.
    enum : uint16_t
    {
        TEXTURE_SET_MASK = 0x003F,
        NBT_METHOD_MASK = 0xF000
    };
    // What the renderer keeps after packing static data.
    enum : uint8_t
    {
        KEEP_XYZ = 0x01,
        KEEP_NORM = 0x02,
        KEEP_COLOR = 0x04,
        KEEP_UV = 0x08,
        KEEP_INDICES = 0x10,
        KEEP_BONEDATA = 0x20
    };
    // Vertex semantics of ContainsVertexData.
    enum : uint32_t
    {
        SEMANTIC_POSITION = 0,
        SEMANTIC_NORMAL = 3,
        SEMANTIC_COLOR = 4,
        SEMANTIC_TEXCOORD0 = 5,
        SEMANTIC_TEXCOORD7 = 12,
        SEMANTIC_BINORMAL = 13,
        SEMANTIC_TANGENT = 14
    };
    // Fields of CompareVertices and GetVertexSortOrder.
    enum : uint32_t
    {
        COMPARE_POSITION = 0x1,
        COMPARE_NORMAL = 0x2,
        COMPARE_COLOR = 0x4,
        COMPARE_TEXTURE = 0x8
    };

    ~NiGeometryData() override;

    // Clones share geometry data.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    uint32_t GetBlockAllocationSize() const override;
    NiAllocationGroup* GetGroup() const override { return m_spGroup; }
    void SetGroup(NiAllocationGroup* pkGroup) override { m_spGroup = pkGroup; }

    virtual void SetActiveVertexCount(uint16_t uiActive);
    // Whether the data (or the renderer's packed form) holds the semantic.
    virtual bool ContainsVertexData(uint32_t uiSemantic) const;
    virtual void CalculateNormals() = 0;
    // Sets both the vertex count and the active count; arrays are untouched.
    virtual void SetVertexCount(uint16_t usVertices);

    uint16_t GetVertexCount() const { return m_usVertices; }
    uint16_t GetActiveVertexCount() const { return m_usActiveVertices; }
    uint16_t GetID() const { return m_usID; }
    const NiBound& GetBound() const { return m_kBound; }
    void SetBound(const NiBound& kBound) { m_kBound = kBound; }

    NiPoint3* GetVertices() const { return m_pkVertex; }
    NiPoint3* GetNormals() const { return m_pkNormal; }
    NiColorA* GetColors() const { return m_pkColor; }
    NiPoint2* GetTextures() const { return m_pkTexture; }
    // Texture set uiSet, or null beyond the set count.
    NiPoint2* GetTextureSet(uint16_t uiSet) const;

    uint16_t GetDataFlags() const { return m_usDataFlags; }
    uint16_t GetTextureSets() const { return m_usDataFlags & TEXTURE_SET_MASK; }
    uint16_t GetNormalBinormalTangentMethod() const { return m_usDataFlags & NBT_METHOD_MASK; }
    // Number of vectors the normal array holds (three blocks with a method).
    uint32_t GetNormalArrayLength() const
    {
        return GetNormalBinormalTangentMethod() ? 3u * m_usVertices : m_usVertices;
    }

    uint16_t GetDirtyFlags() const { return m_usDirtyFlags; }
    void MarkAsChanged(uint16_t usFlags) { m_usDirtyFlags |= (usFlags & DIRTY_MASK); }
    void ClearRevisionID() { m_usDirtyFlags &= CONSISTENCY_MASK; }
    uint16_t GetConsistency() const { return m_usDirtyFlags & CONSISTENCY_MASK; }
    void SetConsistency(uint16_t usConsistency)
    {
        m_usDirtyFlags =
            (uint16_t)((m_usDirtyFlags & DIRTY_MASK) | (usConsistency & CONSISTENCY_MASK));
    }
    uint8_t GetKeepFlags() const { return m_ucKeepFlags; }
    void SetKeepFlags(uint8_t ucFlags) { m_ucKeepFlags = ucFlags; }
    uint8_t GetCompressFlags() const { return m_ucCompressFlags; }
    void SetCompressFlags(uint8_t ucFlags) { m_ucCompressFlags = ucFlags; }

    // Makes the array when there is none; zero-fills it (new or not) when
    // asked.
    void CreateVertices(bool bZero);
    void CreateNormals(bool bZero);

    // Replaces all arrays at once; an array passed in equal to the present
    // one is kept. The bound is recomputed over the active vertices when
    // there are positions. Changes are not marked.
    void Replace(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                 NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod);

    NiAdditionalGeometryData* GetAdditionalGeometryData() const;
    void SetAdditionalGeometryData(NiAdditionalGeometryData* pkData);

    NiGeometryRendererData* GetRendererData() const { return m_pkRendererData; }
    void SetRendererData(NiGeometryRendererData* pkData) { m_pkRendererData = pkData; }

    // Two arrays of GetVertexCount() entries made with NiAlloc (the caller
    // frees both with NiFree): the vertex indices in ascending order of
    // CompareVertices, and the position of each vertex in that order.
    void GetVertexSortOrder(uint16_t*& pusSorted, uint16_t*& pusInverse, uint32_t uiFields) const;
    // -1, 0 or 1, comparing the selected fields lexicographically; a NaN
    // compares equal.
    int CompareVertices(uint16_t usA, uint16_t usB, uint32_t uiFields) const;

protected:
    NiGeometryData();
    // Takes over the arrays; only the low six bits of the set count count.
    NiGeometryData(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal, NiColorA* pkColor,
                   NiPoint2* pkTexture, uint8_t ucTextureSets, uint16_t usNBTMethod);

    // Where each array came from: a set bit means the allocation group.
    enum : uint8_t
    {
        FROM_GROUP_VERTEX = 0x01,
        FROM_GROUP_NORMAL = 0x02,
        FROM_GROUP_COLOR = 0x04,
        FROM_GROUP_TEXTURE = 0x08
    };

    // An array of uiCount values from the object's group when it fits
    // there (setting ucOriginBit in ruiOrigin), else from the heap.
    template <class T>
    T* AllocateArray(size_t uiCount, uint8_t ucOriginBit, uint8_t& ucOrigin);
    template <class T>
    static void FreeArray(T*& pkArray, uint8_t ucOriginBit, uint8_t& ucOrigin);

    // Reads and saves a presence byte and, when present, the array.
    void ComputeBound(uint16_t usCount);

    NiAllocationGroupPtr m_spGroup;
    uint16_t m_usVertices = 0;
    uint16_t m_usID = 0;
    NiBound m_kBound;
    NiPoint3* m_pkVertex = nullptr;
    NiPoint3* m_pkNormal = nullptr;
    NiColorA* m_pkColor = nullptr;
    NiPoint2* m_pkTexture = nullptr;
    uint16_t m_usActiveVertices = 0;
    uint16_t m_usDataFlags = 0;
    uint16_t m_usDirtyFlags = 0;
    uint8_t m_ucKeepFlags = 0;
    uint8_t m_ucCompressFlags = 0;
    uint8_t m_ucArrayOrigin = 0;
    NiPointer<NiAdditionalGeometryData> m_spAdditionalGeomData;
    NiGeometryRendererData* m_pkRendererData = nullptr;

    static uint16_t NextID();
};

using NiGeometryDataPtr = NiPointer<NiGeometryData>;

template <class T>
T* NiGeometryData::AllocateArray(size_t uiCount, uint8_t ucOriginBit, uint8_t& ucOrigin)
{
    ucOrigin = (uint8_t)(ucOrigin & ~ucOriginBit);
    if (uiCount == 0)
        return nullptr;
    if (NiAllocationGroup* pkGroup = GetGroup())
    {
        if (void* pv = pkGroup->Allocate(sizeof(T) * uiCount))
        {
            T* pk = static_cast<T*>(pv);
            for (size_t i = 0; i < uiCount; i++)
                new (&pk[i]) T();
            ucOrigin |= ucOriginBit;
            return pk;
        }
    }
    return new T[uiCount];
}

template <class T>
void NiGeometryData::FreeArray(T*& pkArray, uint8_t ucOriginBit, uint8_t& ucOrigin)
{
    // Arrays carved from a group go with the group's block.
    if (pkArray && !(ucOrigin & ucOriginBit))
        delete[] pkArray;
    pkArray = nullptr;
    ucOrigin = (uint8_t)(ucOrigin & ~ucOriginBit);
}
