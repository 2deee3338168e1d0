/*
 * Implements extra per-vertex data as raw byte blocks held by index in m_kDataBlocks, plus a fixed
 * array of stream descriptors that each name a block, an offset, a stride and an element type.
 * Callers store bytes with SetDataBlock and then describe views with SetDataStream; GetDataStream
 * hands back a pointer only when the view's whole extent fits inside its block. Removing a block
 * nulls its slot instead of erasing it, so the block indices held by streams keep their meaning.
 * Saving writes each block as regions of per-vertex component sizes derived from its streams, and
 * loading rebuilds the bytes region by region into a zero-filled block.
 */
#include "engine/core/geometry/NiAdditionalGeometryData.h"

#include "engine/core/system/NiAllocator.h"

#include <algorithm>
#include <cstring>

NiImplementRTTI(NiAdditionalGeometryData, NiObject);
NiImplementCreateObject(NiAdditionalGeometryData);

namespace
{
// Indexed directly by type value, from INVALID at 0 up to COUNT, so its order must follow the Type
// enum.
const char* const s_apcTypeNames[] = {
    "AGD_NITYPE_INVALID", "AGD_NITYPE_FLOAT1",  "AGD_NITYPE_FLOAT2",  "AGD_NITYPE_FLOAT3",
    "AGD_NITYPE_FLOAT4",  "AGD_NITYPE_LONG1",   "AGD_NITYPE_LONG2",   "AGD_NITYPE_LONG3",
    "AGD_NITYPE_LONG4",   "AGD_NITYPE_ULONG1",  "AGD_NITYPE_ULONG2",  "AGD_NITYPE_ULONG3",
    "AGD_NITYPE_ULONG4",  "AGD_NITYPE_SHORT1",  "AGD_NITYPE_SHORT2",  "AGD_NITYPE_SHORT3",
    "AGD_NITYPE_SHORT4",  "AGD_NITYPE_USHORT1", "AGD_NITYPE_USHORT2", "AGD_NITYPE_USHORT3",
    "AGD_NITYPE_USHORT4", "AGD_NITYPE_BYTE1",   "AGD_NITYPE_BYTE2",   "AGD_NITYPE_BYTE3",
    "AGD_NITYPE_BYTE4",   "AGD_NITYPE_UBYTE1",  "AGD_NITYPE_UBYTE2",  "AGD_NITYPE_UBYTE3",
    "AGD_NITYPE_UBYTE4",  "AGD_NITYPE_BLEND1",  "AGD_NITYPE_BLEND2",  "AGD_NITYPE_BLEND3",
    "AGD_NITYPE_BLEND4",  "AGD_NITYPE_COUNT"};

// The part of a block that one file region covers.
struct Region
{
    // Byte offset in the block where the region's first vertex starts.
    uint32_t uiStart = 0;
    // Byte size of each component of one vertex, across all streams the region merges; one vertex
    // takes their sum.
    std::vector<uint32_t> kComponents;
};
} // namespace

// With zero streams the array stays null, and the stream accessors in this file then return false.
NiAdditionalGeometryData::NiAdditionalGeometryData(uint16_t usVertexCount, uint32_t uiStreamCount)
    : m_usVertexCount(usVertexCount), m_uiDataStreamCount(uiStreamCount),
      m_pkDataStreams(uiStreamCount ? new NiAGDDataStream[uiStreamCount] : nullptr)
{
}

NiAdditionalGeometryData::~NiAdditionalGeometryData()
{
    // Each present block's bytes and the block itself are freed; null slots are skipped by
    // RemoveDataBlock.
    for (uint32_t i = 0; i < m_kDataBlocks.size(); i++)
        RemoveDataBlock(i, true);
    delete[] m_pkDataStreams;
}

NiObject* NiAdditionalGeometryData::CreateClone(NiCloningProcess&)
{
    // A clone is this same object, so cloned geometry shares it.
    return this;
}

uint32_t NiAdditionalGeometryData::GetComponentCount(uint32_t uiType)
{
    if (uiType < AGD_NITYPE_FLOAT1 || uiType > AGD_NITYPE_BLEND4)
        return 0;
    // Types come in groups of four, so the position in the group is the count: FLOAT3 = 3 gives 2
    // % 4 + 1 = 3, and LONG1 = 5 gives 4 % 4 + 1 = 1.
    return (uiType - 1) % 4 + 1;
}

uint32_t NiAdditionalGeometryData::GetComponentSize(uint32_t uiType)
{
    if (uiType < AGD_NITYPE_FLOAT1 || uiType > AGD_NITYPE_BLEND4)
        return 0;
    // FLOAT, LONG and ULONG (1-12) use 4 bytes per component, SHORT and USHORT (13-20) use 2, and
    // BYTE, UBYTE and BLEND (21-32) use 1.
    if (uiType <= AGD_NITYPE_ULONG4)
        return 4;
    if (uiType <= AGD_NITYPE_USHORT4)
        return 2;
    return 1;
}

const char* NiAdditionalGeometryData::GetTypeName(uint32_t uiType)
{
    // Values past AGD_NITYPE_COUNT would index beyond the table, so they get a fixed placeholder.
    return uiType <= AGD_NITYPE_COUNT ? s_apcTypeNames[uiType] : "UNKNOWN!!!";
}

bool NiAdditionalGeometryData::SetDataBlock(uint32_t uiIndex, unsigned char* pucData,
                                            uint32_t uiSize, bool bCopy)
{
    NiAGDDataBlock* pkBlock = uiIndex < m_kDataBlocks.size() ? m_kDataBlocks[uiIndex] : nullptr;
    // A resize frees the old bytes, and nulling the pointer makes the branch below attach new
    // ones; a block of unchanged size keeps its bytes and pucData goes unused.
    if (pkBlock && pkBlock->m_uiDataBlockSize != uiSize)
    {
        NiFree(pkBlock->m_pucDataBlock);
        pkBlock->m_pucDataBlock = nullptr;
    }
    if (!pkBlock)
        pkBlock = new NiAGDDataBlock;
    if (!pkBlock->m_pucDataBlock)
    {
        if (bCopy)
        {
            // At least one byte is allocated, so a copied block has storage even at size 0; with
            // null pucData the bytes are left unfilled.
            pkBlock->m_pucDataBlock = NiAllocArray<unsigned char>(uiSize ? uiSize : 1);
            if (pucData && uiSize)
                std::memcpy(pkBlock->m_pucDataBlock, pucData, uiSize);
        }
        else
        {
            // The block takes ownership and later releases the pointer with NiFree.
            pkBlock->m_pucDataBlock = pucData;
        }
    }
    pkBlock->m_uiDataBlockSize = uiSize;
    if (uiIndex >= m_kDataBlocks.size())
        m_kDataBlocks.resize((size_t)uiIndex + 1, nullptr);
    m_kDataBlocks[uiIndex] = pkBlock;
    return true;
}

unsigned char* NiAdditionalGeometryData::GetDataBlock(uint32_t uiIndex, uint32_t& uiSize) const
{
    uiSize = 0;
    if (uiIndex >= m_kDataBlocks.size() || !m_kDataBlocks[uiIndex])
        return nullptr;
    uiSize = m_kDataBlocks[uiIndex]->m_uiDataBlockSize;
    return m_kDataBlocks[uiIndex]->m_pucDataBlock;
}

bool NiAdditionalGeometryData::RemoveDataBlock(uint32_t uiIndex, bool bClearStreams)
{
    if (uiIndex >= m_kDataBlocks.size() || !m_kDataBlocks[uiIndex])
        return false;
    NiFree(m_kDataBlocks[uiIndex]->m_pucDataBlock);
    delete m_kDataBlocks[uiIndex];
    // The slot is nulled, not erased, so later blocks keep their indices.
    m_kDataBlocks[uiIndex] = nullptr;
    if (bClearStreams)
    {
        for (uint32_t i = 0; i < m_uiDataStreamCount; i++)
        {
            NiAGDDataStream& kStream = m_pkDataStreams[i];
            if (kStream.m_uiBlockIndex != uiIndex)
                continue;
            // A stream on the removed block is reset to the default descriptor, whose invalid type
            // makes GetDataStream fail; only its flags survive.
            uint8_t ucFlags = kStream.m_ucFlags;
            kStream = NiAGDDataStream();
            kStream.m_ucFlags = ucFlags;
        }
    }
    return true;
}

bool NiAdditionalGeometryData::SetDataStream(uint32_t uiStream, uint32_t uiBlockIndex,
                                             uint32_t uiBlockOffset, uint32_t uiType,
                                             uint16_t usVertexCount, uint32_t uiUnitSize,
                                             uint32_t uiStride)
{
    // The extent is not checked here; GetDataStream checks it against the block.
    if (usVertexCount != m_usVertexCount || uiStream >= m_uiDataStreamCount || !m_pkDataStreams ||
        uiBlockIndex >= m_kDataBlocks.size())
        return false;
    NiAGDDataStream& kStream = m_pkDataStreams[uiStream];
    kStream.m_uiType = uiType;
    kStream.m_uiBlockIndex = uiBlockIndex;
    kStream.m_uiBlockOffset = uiBlockOffset;
    kStream.m_uiUnitSize = uiUnitSize;
    kStream.m_uiStride = uiStride;
    // Counts unit bytes only, so 100 vertices of 12-byte units give 1200 whatever the stride.
    kStream.m_uiTotalSize = (uint32_t)usVertexCount * uiUnitSize;
    return true;
}

bool NiAdditionalGeometryData::GetDataStream(uint32_t uiStream, unsigned char*& pucData,
                                             uint32_t& uiType, uint16_t& usVertexCount,
                                             uint32_t& uiTotalSize, uint32_t& uiUnitSize,
                                             uint32_t& uiStride) const
{
    if (uiStream >= m_uiDataStreamCount || !m_pkDataStreams)
        return false;
    const NiAGDDataStream& kStream = m_pkDataStreams[uiStream];
    // Outputs are written as checks pass, so on a false return earlier out-parameters may already
    // be set while pucData is left untouched.
    uiType = kStream.m_uiType;
    if (uiType == AGD_NITYPE_INVALID)
        return false;
    usVertexCount = m_usVertexCount;
    uiTotalSize = kStream.m_uiTotalSize;
    uiUnitSize = kStream.m_uiUnitSize;
    uiStride = kStream.m_uiStride;
    if (kStream.m_uiBlockIndex >= m_kDataBlocks.size())
        return false;
    const NiAGDDataBlock* pkBlock = m_kDataBlocks[kStream.m_uiBlockIndex];
    if (!pkBlock)
        return false;
    // The last element must end inside the block too.
    uint64_t uiEnd = kStream.m_uiBlockOffset;
    // Summed in 64 bits so no term can wrap: offset 8, 100 vertices, stride 24 and unit 12 give 8
    // + 99 x 24 + 12 = 2396, which must not exceed the block size. With no vertices, only the
    // offset must lie within the block.
    if (m_usVertexCount)
        uiEnd += (uint64_t)(m_usVertexCount - 1) * kStream.m_uiStride + kStream.m_uiUnitSize;
    if (uiEnd > pkBlock->m_uiDataBlockSize)
        return false;
    pucData = pkBlock->m_pucDataBlock + kStream.m_uiBlockOffset;
    return true;
}

bool NiAdditionalGeometryData::SetConsistency(uint32_t uiStream, uint16_t usConsistency)
{
    if (uiStream >= m_uiDataStreamCount || !m_pkDataStreams)
        return false;
    uint8_t& ucFlags = m_pkDataStreams[uiStream].m_ucFlags;
    uint8_t ucBits = 0;
    // Only 0 and 0x8000 set a bit; any other value, 0x4000 included, leaves bits 1-2 clear, which
    // reads back as static.
    if (usConsistency == 0x0000)
        ucBits = AGD_MUTABLE;
    else if (usConsistency == 0x8000)
        ucBits = AGD_VOLATILE;
    // Bits outside the mask, such as the keep bit, are preserved.
    ucFlags = (uint8_t)((ucFlags & ~AGD_CONSISTENCY_MASK) | ucBits);
    return true;
}

bool NiAdditionalGeometryData::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    NiAdditionalGeometryData* pkOther = static_cast<NiAdditionalGeometryData*>(pkObject);
    if (m_usVertexCount != pkOther->m_usVertexCount ||
        m_uiDataStreamCount != pkOther->m_uiDataStreamCount)
        return false;
    for (uint32_t i = 0; i < m_uiDataStreamCount; i++)
    {
        const NiAGDDataStream& a = m_pkDataStreams[i];
        const NiAGDDataStream& b = pkOther->m_pkDataStreams[i];
        if (a.m_uiType != b.m_uiType || a.m_uiUnitSize != b.m_uiUnitSize ||
            a.m_uiTotalSize != b.m_uiTotalSize || a.m_uiStride != b.m_uiStride ||
            a.m_uiBlockIndex != b.m_uiBlockIndex || a.m_uiBlockOffset != b.m_uiBlockOffset ||
            a.m_ucFlags != b.m_ucFlags)
            return false;
    }
    if (m_kDataBlocks.size() != pkOther->m_kDataBlocks.size())
        return false;
    for (size_t i = 0; i < m_kDataBlocks.size(); i++)
    {
        const NiAGDDataBlock* a = m_kDataBlocks[i];
        const NiAGDDataBlock* b = pkOther->m_kDataBlocks[i];
        // A null slot matches only a null slot; present blocks must agree in size and, when
        // non-empty, byte for byte.
        if ((a == nullptr) != (b == nullptr))
            return false;
        if (!a)
            continue;
        if (a->m_uiDataBlockSize != b->m_uiDataBlockSize)
            return false;
        if (a->m_uiDataBlockSize &&
            std::memcmp(a->m_pucDataBlock, b->m_pucDataBlock, a->m_uiDataBlockSize) != 0)
            return false;
    }
    return true;
}

void NiAdditionalGeometryData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    // Indexed by flag bits 1-2, so 0 is static, 1 mutable and 2 volatile, and 3 (both bits set) is
    // also shown as static.
    static const char* const s_apcConsistency[] = {"STATIC", "MUTABLE", "VOLATILE", "STATIC"};
    NiObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringUShort("m_usVertexCount", m_usVertexCount));
    pkStrings->Add(MakeViewerStringUInt("m_uiDataStreamCount", m_uiDataStreamCount));
    for (uint32_t i = 0; i < m_uiDataStreamCount; i++)
    {
        const NiAGDDataStream& k = m_pkDataStreams[i];
        pkStrings->Add(MakeViewerStringUInt("    DataStream Index", i));
        pkStrings->Add(MakeViewerStringText("        m_uiType", GetTypeName(k.m_uiType)));
        pkStrings->Add(MakeViewerStringUInt("        m_uiUnitSize", k.m_uiUnitSize));
        pkStrings->Add(MakeViewerStringUInt("        m_uiTotalSize", k.m_uiTotalSize));
        pkStrings->Add(MakeViewerStringUInt("        m_uiStride", k.m_uiStride));
        pkStrings->Add(MakeViewerStringUInt("        m_uiBlockIndex", k.m_uiBlockIndex));
        pkStrings->Add(MakeViewerStringUInt("        m_uiBlockOffset", k.m_uiBlockOffset));
        pkStrings->Add(MakeViewerStringBool("        Keep", (k.m_ucFlags & AGD_KEEP) != 0));
        pkStrings->Add(
            MakeViewerStringText("        Consistency", s_apcConsistency[(k.m_ucFlags >> 1) & 3]));
    }
    pkStrings->Add(MakeViewerStringUInt("m_aDataBlocks.GetSize()", (uint32_t)m_kDataBlocks.size()));
    for (uint32_t i = 0; i < m_kDataBlocks.size(); i++)
    {
        pkStrings->Add(MakeViewerStringUInt("    DataBlock Index", i));
        if (const NiAGDDataBlock* pkBlock = m_kDataBlocks[i])
        {
            pkStrings->Add(
                MakeViewerStringUInt("        m_uiDataBlockSize", pkBlock->m_uiDataBlockSize));
            pkStrings->Add(
                MakeViewerStringPointer("        m_pucDataBlock", pkBlock->m_pucDataBlock));
        }
        else
        {
            // Empty slots are still listed, so every index appears.
            pkStrings->Add(MakeViewerStringInt("        m_uiDataBlockSize", 0));
            pkStrings->Add(MakeViewerStringText("        m_pucDataBlock", "NULL"));
        }
    }
}

bool NiAdditionalGeometryData::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_usVertexCount);
    uint32_t uiStreams = 0;
    NiStreamLoadBinary(kStream, uiStreams);
    // Each stream record below takes 25 bytes (six 32-bit fields and the flag byte), and the count
    // is checked against that before the array is allocated.
    if (!kStream.CanReadCount(uiStreams, 25))
        return false;
    delete[] m_pkDataStreams;
    m_pkDataStreams = uiStreams ? new NiAGDDataStream[uiStreams] : nullptr;
    m_uiDataStreamCount = uiStreams;
    for (uint32_t i = 0; i < uiStreams; i++)
    {
        NiAGDDataStream& k = m_pkDataStreams[i];
        NiStreamLoadBinary(kStream, k.m_uiType);
        NiStreamLoadBinary(kStream, k.m_uiUnitSize);
        NiStreamLoadBinary(kStream, k.m_uiTotalSize);
        NiStreamLoadBinary(kStream, k.m_uiStride);
        NiStreamLoadBinary(kStream, k.m_uiBlockIndex);
        NiStreamLoadBinary(kStream, k.m_uiBlockOffset);
        NiStreamLoadBinary(kStream, k.m_ucFlags);
    }
    uint32_t uiBlocks = 0;
    NiStreamLoadBinary(kStream, uiBlocks);
    // Each block entry takes at least its 1-byte presence flag.
    if (!kStream.CanReadCount(uiBlocks, 1))
        return false;
    m_kDataBlocks.assign(uiBlocks, nullptr);
    for (uint32_t i = 0; i < uiBlocks && !kStream.GetLoadFailed(); i++)
    {
        bool bPresent = false;
        NiStreamLoadBinary(kStream, bPresent);
        if (!bPresent)
            continue;
        NiAGDDataBlock* pkBlock = new NiAGDDataBlock;
        // The block goes into its slot before it is read, so if LoadBlock fails it is still held
        // by the array and freed by the destructor.
        m_kDataBlocks[i] = pkBlock;
        if (!LoadBlock(kStream, *pkBlock))
            return false;
    }
    return !kStream.GetLoadFailed();
}

bool NiAdditionalGeometryData::LoadBlock(NiStream& kStream, NiAGDDataBlock& kBlock)
{
    uint32_t uiSize = 0;
    NiStreamLoadBinary(kStream, uiSize);
    // The regions that fill the block follow in the file, so a block larger
    // than the rest of the file cannot be real.
    if (!kStream.CanRead(uiSize))
        return false;
    kBlock.m_uiDataBlockSize = uiSize;
    // Zero-filling leaves bytes that no region covers at zero.
    kBlock.m_pucDataBlock = NiAllocArray<unsigned char>(uiSize ? uiSize : 1);
    std::memset(kBlock.m_pucDataBlock, 0, uiSize ? uiSize : 1);

    uint32_t uiRegions = 0;
    NiStreamLoadBinary(kStream, uiRegions);
    if (!kStream.CanReadCount(uiRegions, 4))
        return false;
    // All region starts come first, then, for each region, its component sizes and its vertex
    // bytes.
    std::vector<uint32_t> kStarts(uiRegions);
    for (uint32_t& uiStart : kStarts)
        NiStreamLoadBinary(kStream, uiStart);
    for (uint32_t r = 0; r < uiRegions; r++)
    {
        uint32_t uiComponents = 0;
        NiStreamLoadBinary(kStream, uiComponents);
        if (!kStream.CanReadCount(uiComponents, 4))
            return false;
        std::vector<uint32_t> kSizes(uiComponents);
        uint64_t uiVertexBytes = 0;
        for (uint32_t& uiComponentSize : kSizes)
        {
            NiStreamLoadBinary(kStream, uiComponentSize);
            uiVertexBytes += uiComponentSize;
        }
        // One vertex spans the sum of the component sizes; three 4-byte components over 10
        // vertices take 120 bytes, so a start of 16 needs a block of at least 136. The 64-bit
        // arithmetic keeps large sizes from wrapping past this check.
        uint64_t uiBytes = uiVertexBytes * m_usVertexCount;
        if ((uint64_t)kStarts[r] + uiBytes > uiSize)
        {
            kStream.SetLoadFailed("NiAdditionalGeometryData: a region lies outside its block");
            return false;
        }
        if (!kStream.CanRead(uiBytes))
            return false;
        unsigned char* puc = kBlock.m_pucDataBlock + kStarts[r];
        // Vertices are packed with no gap, so the region's stride is the sum of its component
        // sizes; each component is read separately at its own size.
        for (uint32_t v = 0; v < m_usVertexCount; v++)
        {
            for (uint32_t uiComponentSize : kSizes)
            {
                kStream.ReadRaw(puc, uiComponentSize, uiComponentSize ? uiComponentSize : 1);
                puc += uiComponentSize;
            }
        }
    }
    return !kStream.GetLoadFailed();
}

void NiAdditionalGeometryData::LinkObject(NiStream& kStream)
{
    // No references to other objects are held, so linking and registration add nothing to the base
    // class.
    NiObject::LinkObject(kStream);
}

bool NiAdditionalGeometryData::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiAdditionalGeometryData::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_usVertexCount);
    NiStreamSaveBinary(kStream, m_uiDataStreamCount);
    // The field order must match LoadBinary's reads exactly.
    for (uint32_t i = 0; i < m_uiDataStreamCount; i++)
    {
        const NiAGDDataStream& k = m_pkDataStreams[i];
        NiStreamSaveBinary(kStream, k.m_uiType);
        NiStreamSaveBinary(kStream, k.m_uiUnitSize);
        NiStreamSaveBinary(kStream, k.m_uiTotalSize);
        NiStreamSaveBinary(kStream, k.m_uiStride);
        NiStreamSaveBinary(kStream, k.m_uiBlockIndex);
        NiStreamSaveBinary(kStream, k.m_uiBlockOffset);
        NiStreamSaveBinary(kStream, k.m_ucFlags);
    }
    NiStreamSaveBinary(kStream, (uint32_t)m_kDataBlocks.size());
    for (uint32_t i = 0; i < m_kDataBlocks.size(); i++)
    {
        // A presence flag per slot lets null slots survive a save and load at the same index.
        NiStreamSaveBinary(kStream, m_kDataBlocks[i] != nullptr);
        if (m_kDataBlocks[i])
            SaveBlock(kStream, i);
    }
}

void NiAdditionalGeometryData::SaveBlock(NiStream& kStream, uint32_t uiBlock) const
{
    const NiAGDDataBlock& kBlock = *m_kDataBlocks[uiBlock];

    // The streams of this block by offset; a stream that starts beyond the
    // end of the current region's opening stream opens a new region.
    std::vector<const NiAGDDataStream*> kStreams;
    for (uint32_t i = 0; i < m_uiDataStreamCount; i++)
        if (m_pkDataStreams[i].m_uiBlockIndex == uiBlock)
            kStreams.push_back(&m_pkDataStreams[i]);
    // The stable sort keeps streams with equal offsets in stream-index order, which fixes their
    // component order within a region.
    std::stable_sort(kStreams.begin(), kStreams.end(),
                     [](const NiAGDDataStream* a, const NiAGDDataStream* b)
                     { return a->m_uiBlockOffset < b->m_uiBlockOffset; });
    std::vector<Region> kRegions;
    const NiAGDDataStream* pkOpening = nullptr;
    for (const NiAGDDataStream* pkStream : kStreams)
    {
        // A stream joins the open region unless it starts past the opening stream's offset plus
        // its total size. With the opening stream at 0 over 100 vertices of 12 bytes (1200), a
        // stream at 12 joins it, while one at 2400 opens a new region.
        if (!pkOpening || (uint64_t)pkStream->m_uiBlockOffset >
                              (uint64_t)pkOpening->m_uiBlockOffset + pkOpening->m_uiTotalSize)
        {
            kRegions.push_back(Region{pkStream->m_uiBlockOffset, {}});
            pkOpening = pkStream;
        }
        // A stream of an invalid or unknown type adds no components and so no bytes.
        uint32_t uiCount = GetComponentCount(pkStream->m_uiType);
        uint32_t uiComponentSize = GetComponentSize(pkStream->m_uiType);
        for (uint32_t c = 0; c < uiCount; c++)
            kRegions.back().kComponents.push_back(uiComponentSize);
    }

    // A block that no stream refers to gets zero regions, so it reloads as zeros of the saved
    // size.
    NiStreamSaveBinary(kStream, kBlock.m_uiDataBlockSize);
    NiStreamSaveBinary(kStream, (uint32_t)kRegions.size());
    for (const Region& kRegion : kRegions)
        NiStreamSaveBinary(kStream, kRegion.uiStart);
    for (const Region& kRegion : kRegions)
    {
        NiStreamSaveBinary(kStream, (uint32_t)kRegion.kComponents.size());
        for (uint32_t uiComponentSize : kRegion.kComponents)
            NiStreamSaveBinary(kStream, uiComponentSize);
        // Bytes a region claims beyond the block are written as zeros.
        uint64_t uiPos = kRegion.uiStart;
        // Components are written vertex by vertex from the region start with no gap, in the layout
        // LoadBlock reads back.
        for (uint32_t v = 0; v < m_usVertexCount; v++)
        {
            for (uint32_t uiComponentSize : kRegion.kComponents)
            {
                // Four zero bytes cover the largest size GetComponentSize returns.
                unsigned char aucZero[4] = {};
                const unsigned char* puc = aucZero;
                if (uiPos + uiComponentSize <= kBlock.m_uiDataBlockSize)
                    puc = kBlock.m_pucDataBlock + uiPos;
                kStream.WriteRaw(puc, uiComponentSize, uiComponentSize);
                uiPos += uiComponentSize;
            }
        }
    }
}
