#pragma once

// Per-vertex data streams that the fixed arrays of geometry data have no
// place for (extra texture coordinates, wind parameters, packed colours).
// The bytes live in raw blocks; each stream is a typed view into one block
// (offset, stride, element type), so several streams can be interleaved in
// one block. In files each block is written as regions of per-component
// sizes, so that a reader of the other byte order can swap every component.

#include <cstdint>
#include <vector>

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiAdditionalGeometryData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    // Element types; within each group of four the position gives the
    // component count.
    enum Type : uint32_t
    {
        AGD_NITYPE_INVALID = 0,
        AGD_NITYPE_FLOAT1 = 1,
        AGD_NITYPE_FLOAT2,
        AGD_NITYPE_FLOAT3,
        AGD_NITYPE_FLOAT4,
        AGD_NITYPE_LONG1,
        AGD_NITYPE_LONG2,
        AGD_NITYPE_LONG3,
        AGD_NITYPE_LONG4,
        AGD_NITYPE_ULONG1,
        AGD_NITYPE_ULONG2,
        AGD_NITYPE_ULONG3,
        AGD_NITYPE_ULONG4,
        AGD_NITYPE_SHORT1,
        AGD_NITYPE_SHORT2,
        AGD_NITYPE_SHORT3,
        AGD_NITYPE_SHORT4,
        AGD_NITYPE_USHORT1,
        AGD_NITYPE_USHORT2,
        AGD_NITYPE_USHORT3,
        AGD_NITYPE_USHORT4,
        AGD_NITYPE_BYTE1,
        AGD_NITYPE_BYTE2,
        AGD_NITYPE_BYTE3,
        AGD_NITYPE_BYTE4,
        AGD_NITYPE_UBYTE1,
        AGD_NITYPE_UBYTE2,
        AGD_NITYPE_UBYTE3,
        AGD_NITYPE_UBYTE4,
        AGD_NITYPE_BLEND1,
        AGD_NITYPE_BLEND2,
        AGD_NITYPE_BLEND3,
        AGD_NITYPE_BLEND4,
        AGD_NITYPE_COUNT
    };

    // Stream flags: bit 0 keep, bits 1-2 consistency.
    enum : uint8_t
    {
        AGD_KEEP = 0x01,
        AGD_MUTABLE = 0x02,
        AGD_VOLATILE = 0x04,
        AGD_CONSISTENCY_MASK = 0x06
    };

    struct NiAGDDataStream
    {
        uint8_t m_ucFlags = 0;
        uint32_t m_uiType = 0;
        uint32_t m_uiUnitSize = 0;
        uint32_t m_uiTotalSize = 0;
        uint32_t m_uiStride = 0;
        uint32_t m_uiBlockIndex = 0;
        uint32_t m_uiBlockOffset = 0;
    };

    struct NiAGDDataBlock : public NiMemObject
    {
        uint32_t m_uiDataBlockSize = 0;
        // Owned; NiAlloc/NiFree.
        unsigned char* m_pucDataBlock = nullptr;
    };

    NiAdditionalGeometryData() = default;
    NiAdditionalGeometryData(uint16_t usVertexCount, uint32_t uiStreamCount);
    ~NiAdditionalGeometryData() override;

    // Shared like geometry data.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    uint16_t GetVertexCount() const { return m_usVertexCount; }
    uint32_t GetDataStreamCount() const { return m_uiDataStreamCount; }
    uint32_t GetBlockCount() const { return (uint32_t)m_kDataBlocks.size(); }
    const NiAGDDataStream* GetStreamDescription(uint32_t uiStream) const
    {
        return uiStream < m_uiDataStreamCount ? &m_pkDataStreams[uiStream] : nullptr;
    }

    // Stores a block at the index (growing the block array). An existing
    // block of the same size keeps its bytes; otherwise the bytes are
    // copied, or, without copy, the block takes over pucData (from NiAlloc).
    bool SetDataBlock(uint32_t uiIndex, unsigned char* pucData, uint32_t uiSize, bool bCopy);
    unsigned char* GetDataBlock(uint32_t uiIndex, uint32_t& uiSize) const;
    bool RemoveDataBlock(uint32_t uiIndex, bool bClearStreams);
    bool SetDataStream(uint32_t uiStream, uint32_t uiBlockIndex, uint32_t uiBlockOffset,
                       uint32_t uiType, uint16_t usVertexCount, uint32_t uiUnitSize,
                       uint32_t uiStride);
    // False unless the stream's whole extent (offset + (vertices - 1) x
    // stride + unit size) lies inside its block.
    bool GetDataStream(uint32_t uiStream, unsigned char*& pucData, uint32_t& uiType,
                       uint16_t& usVertexCount, uint32_t& uiTotalSize, uint32_t& uiUnitSize,
                       uint32_t& uiStride) const;
    // A geometry consistency value (0 mutable, 0x4000 static, 0x8000
    // volatile); static is stored as 0 in bits 1-2, keeping the keep bit.
    bool SetConsistency(uint32_t uiStream, uint16_t usConsistency);

    // Components of a type and the bytes of each; 0 for types without.
    static uint32_t GetComponentCount(uint32_t uiType);
    static uint32_t GetComponentSize(uint32_t uiType);
    static const char* GetTypeName(uint32_t uiType);

protected:
    void SaveBlock(NiStream& kStream, uint32_t uiBlock) const;
    bool LoadBlock(NiStream& kStream, NiAGDDataBlock& kBlock);

    uint16_t m_usVertexCount = 0;
    uint32_t m_uiDataStreamCount = 0;
    NiAGDDataStream* m_pkDataStreams = nullptr;
    std::vector<NiAGDDataBlock*> m_kDataBlocks;
};

using NiAdditionalGeometryDataPtr = NiPointer<NiAdditionalGeometryData>;
