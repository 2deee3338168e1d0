#pragma once

// The renderer's packed form of one geometry data object, one skin
// partition or one screen-space object: its vertex layout (a vertex format
// code or a vertex declaration), its vertex streams (each a block of a
// device vertex buffer that a geometry group handed out), its index buffer
// and the counts the draw code reads. The geometry groups make and own
// these records; the object they belong to holds the pointer.

#include <cstdint>

#include "engine/core/geometry/NiGeometryRendererData.h"
#include "sdk/d3d9/d3d9.h"

class NiGeometryData;
class NiGeometryGroup;
class NiDX9VBChunk;
class NiDX9DynamicVBRing;

// Answers which vertex semantics a packed layout holds.
class NiDX9VertexLayoutQuery : public NiGeometryRendererData
{
public:
    virtual bool HasComponent(uint32_t uiSemantic) const = 0;
    bool ContainsVertexData(uint32_t uiSemantic) const override { return HasComponent(uiSemantic); }
};

// One stream's place in a device vertex buffer (32 bytes of bookkeeping):
// the buffer, the byte offset and size of the stream's vertices in it and
// the lock flags to fill it with. Shared chunks and dynamic rings hand
// these out from a process-wide pool.
struct NiDX9VBBlock
{
    uint16_t m_usSlot = 0;
    NiDX9VBChunk* m_pkChunk = nullptr;
    NiDX9DynamicVBRing* m_pkRing = nullptr;
    d3d9::IDirect3DVertexBuffer9* m_pkVB = nullptr;
    uint32_t m_uiOffset = 0;
    uint32_t m_uiLockFlags = 0;
    uint32_t m_uiSize = 0;
    NiDX9VBBlock* m_pkNext = nullptr;
    NiDX9VBBlock* m_pkPrev = nullptr;
};

class NiDX9GeometryStreamData : public NiDX9VertexLayoutQuery
{
public:
    // Layout flags.
    enum : uint32_t
    {
        BINORMALS_TANGENTS = 0x00200000,
        COLORS = 0x00400000,
        NORMALS = 0x00800000,
        TEXTURE_SET_SHIFT = 24,
        TEXTURE_SET_MASK = 0xFF000000
    };

    NiDX9GeometryStreamData();
    // Every stream goes back through the group; the index buffer and the
    // declaration are released.
    ~NiDX9GeometryStreamData() override;

    NiDX9GeometryStreamData(const NiDX9GeometryStreamData&) = delete;
    NiDX9GeometryStreamData& operator=(const NiDX9GeometryStreamData&) = delete;

    // 3 normal, 4 colour, 5 to 12 texture sets 0 to 7, 13 and 14 binormal
    // and tangent.
    bool HasComponent(uint32_t uiSemantic) const override;

    // The layout flags of the data: colours, normals, binormals and
    // tangents, and its texture sets up to the texture-stage limit.
    static uint32_t LayoutFlagsOf(const NiGeometryData* pkData);

    uint32_t GetFlags() const { return m_uiFlags; }
    void SetFlags(uint32_t uiFlags) { m_uiFlags = uiFlags; }
    uint32_t GetTextureSetCount() const { return m_uiFlags >> TEXTURE_SET_SHIFT; }

    NiGeometryGroup* GetGroup() const { return m_pkGroup; }
    void SetGroup(NiGeometryGroup* pkGroup) { m_pkGroup = pkGroup; }

    uint32_t GetFVF() const { return m_uiFVF; }
    // Stores the code and releases the declaration.
    void SetFVF(uint32_t uiFVF);
    d3d9::IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return m_pkDeclaration; }
    // Holds the declaration and clears the vertex format code.
    void SetVertexDeclaration(d3d9::IDirect3DVertexDeclaration9* pkDeclaration);

    uint32_t GetStreamCount() const { return m_uiStreamCount; }
    // A different count keeps the first streams and zeroes new ones;
    // dropped streams go back through the group first.
    void SetStreamCount(uint32_t uiCount);
    uint32_t GetStride(uint32_t uiStream) const
    {
        return uiStream < m_uiStreamCount ? m_puiStrides[uiStream] : 0;
    }
    void SetStride(uint32_t uiStream, uint32_t uiStride)
    {
        if (uiStream < m_uiStreamCount)
            m_puiStrides[uiStream] = uiStride;
    }
    NiDX9VBBlock* GetStream(uint32_t uiStream) const
    {
        return uiStream < m_uiStreamCount ? m_ppkStreams[uiStream] : nullptr;
    }
    void SetStream(uint32_t uiStream, NiDX9VBBlock* pkBlock)
    {
        if (uiStream < m_uiStreamCount)
            m_ppkStreams[uiStream] = pkBlock;
    }
    // False without streams; true when every stream has a vertex buffer.
    bool AllStreamsValid() const;
    // The group gives the stream up and hands out a new block; false when
    // none comes.
    bool RecreateStream(uint32_t uiStream);

    uint32_t GetIndexCount() const { return m_uiIndexCount; }
    d3d9::IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_pkIB; }
    uint32_t GetIndexBufferSize() const { return m_uiIBSize; }
    // Holds the buffer (the old one released) with its size and count.
    void SetIndexBuffer(d3d9::IDirect3DIndexBuffer9* pkIB, uint32_t uiSize, uint32_t uiIndexCount);
    void ReleaseIndexBuffer();

    // The strips the draw code walks (lengths copied; none for one list).
    void SetStrips(uint16_t usStrips, const uint16_t* pusLengths);
    const uint16_t* GetStripLengths() const { return m_pusStripLengths; }

    uint32_t GetPrimitiveType() const { return m_uiPrimitiveType; }
    void SetPrimitiveType(uint32_t uiType) { m_uiPrimitiveType = uiType; }

    // Counts the draw code reads.
    uint32_t m_uiBaseVertex = 0;
    uint16_t m_usVertices = 0;
    uint16_t m_usActiveVertices = 0;
    uint16_t m_usTriangles = 0;
    uint16_t m_usActiveTriangles = 0;
    uint16_t m_usStrips = 0;
    // The layout is meant for software vertex processing.
    bool m_bSoftwareVP = false;
    // A refusal to pack this record was reported.
    bool m_bRefusalLogged = false;

    // Where the record is kept, so that a group that goes before the
    // object can clear the link: the data's renderer-data field, or a plain
    // pointer field (skin partitions, screen objects).
    NiGeometryData* m_pkOwnerData = nullptr;
    NiGeometryRendererData** m_ppkOwnerSlot = nullptr;
    // The group's list of its records.
    NiDX9GeometryStreamData* m_pkGroupNext = nullptr;
    NiDX9GeometryStreamData* m_pkGroupPrev = nullptr;

    // Clears the owner's link to this record.
    void DetachFromOwner();

protected:
    uint32_t m_uiFlags = 0;
    NiGeometryGroup* m_pkGroup = nullptr;
    uint32_t m_uiFVF = 0;
    d3d9::IDirect3DVertexDeclaration9* m_pkDeclaration = nullptr;
    uint32_t m_uiStreamCount = 0;
    uint32_t* m_puiStrides = nullptr;
    NiDX9VBBlock** m_ppkStreams = nullptr;
    uint32_t m_uiIndexCount = 0;
    d3d9::IDirect3DIndexBuffer9* m_pkIB = nullptr;
    uint32_t m_uiIBSize = 0;
    uint32_t m_uiPrimitiveType = d3d9::D3DPT_TRIANGLELIST;
    uint16_t* m_pusStripLengths = nullptr;
};
