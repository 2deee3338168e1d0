/*
 * Hands out vertex-buffer storage for geometry records through three kinds of group. The shared
 * group packs streams of one format into large managed buffers carved up by chunk lists. The
 * unshared group gives each stream its own managed buffer, and the dynamic group reuses write-only
 * ring buffers and tells the caller how to lock them. A record joins one group through a doubly
 * linked list; removing it returns its streams through that group's ReleaseStream, and the removal
 * functions purge a group once it has no records. Blocks and chunks come from process-wide pools
 * that the manager's destructor frees.
 */
#include "engine/render/NiDX9GeometryGroupManager.h"

#include <algorithm>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStripsData.h"
#include "engine/render/NiDX9Renderer.h"

namespace
{
// Process-wide free pools of blocks and chunks, grown 32 records at a time
// and freed with the manager.
template <class T>
class NiDX9GroupPool
{
public:
    // When the free list is empty, a batch of 32 is allocated and pushed in reverse, so the first
    // Take returns element 0.
    T* Take()
    {
        if (m_kFree.empty())
        {
            T* pkBatch = new T[32];
            m_kBatches.push_back(pkBatch);
            for (int i = 31; i >= 0; i--)
                m_kFree.push_back(&pkBatch[i]);
        }
        T* pk = m_kFree.back();
        m_kFree.pop_back();
        *pk = T();
        return pk;
    }
    void Give(T* pk) { m_kFree.push_back(pk); }
    // Deletes every batch, so no record taken earlier may still be in use. The manager's
    // destructor calls this after deleting its groups.
    void FreeAll()
    {
        for (T* pkBatch : m_kBatches)
            delete[] pkBatch;
        m_kBatches.clear();
        m_kFree.clear();
        m_kFree.shrink_to_fit();
    }

private:
    std::vector<T*> m_kBatches;
    std::vector<T*> m_kFree;
};

NiDX9GroupPool<NiDX9VBBlock>& BlockPool()
{
    static NiDX9GroupPool<NiDX9VBBlock> s_kPool;
    return s_kPool;
}

NiDX9GroupPool<NiDX9VBChunk>& ChunkPool()
{
    static NiDX9GroupPool<NiDX9VBChunk> s_kPool;
    return s_kPool;
}
} // namespace

// Picks a chunk list or ring. The key is the vertex format when there is one, otherwise the stride
// with bit 31 set, with bit 30 added for software processing. A stride-24 stream with no format
// gives 0x80000018, or 0xC0000018 under software processing.
uint32_t NiDX9StreamFormatKey(const NiDX9GeometryStreamData* pkRecord, uint32_t uiStream)
{
    uint32_t uiKey = pkRecord->GetFVF();
    if (uiKey == 0)
        uiKey = pkRecord->GetStride(uiStream) | 0x80000000u;
    if (pkRecord->m_bSoftwareVP)
        uiKey |= 0x40000000u;
    return uiKey;
}

// ---------------------------------------------------------------- groups

NiGeometryGroup::~NiGeometryGroup()
{
    // The derived groups give their records up first (their streams go
    // back through them).
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

// The new device is referenced before the old one is released, so setting the same device again
// never drops its last reference.
void NiGeometryGroup::SetDevice(d3d9::IDirect3DDevice9* pkDevice)
{
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
}

void NiGeometryGroup::AddRecord(NiDX9GeometryStreamData* pkRecord)
{
    m_uiRefCount++;
    pkRecord->SetGroup(this);
    pkRecord->m_pkGroupPrev = nullptr;
    pkRecord->m_pkGroupNext = m_pkFirstRecord;
    if (m_pkFirstRecord)
        m_pkFirstRecord->m_pkGroupPrev = pkRecord;
    m_pkFirstRecord = pkRecord;
}

void NiGeometryGroup::RemoveRecord(NiDX9GeometryStreamData* pkRecord)
{
    if (pkRecord->GetGroup() != this)
        return;
    // Streams are forgotten before they are released. In the dynamic group this clears the
    // record's pointers to blocks the group keeps, so the loop below gives nothing back.
    ForgetRecordStreams(pkRecord);
    m_uiRefCount--;
    if (pkRecord->m_pkGroupPrev)
        pkRecord->m_pkGroupPrev->m_pkGroupNext = pkRecord->m_pkGroupNext;
    else
        m_pkFirstRecord = pkRecord->m_pkGroupNext;
    if (pkRecord->m_pkGroupNext)
        pkRecord->m_pkGroupNext->m_pkGroupPrev = pkRecord->m_pkGroupPrev;
    pkRecord->m_pkGroupNext = pkRecord->m_pkGroupPrev = nullptr;
    // Each stream goes back through the group's own ReleaseStream. The record is then left with no
    // group, streams or index buffer.
    for (uint32_t i = 0; i < pkRecord->GetStreamCount(); i++)
        ReleaseStream(pkRecord, i);
    pkRecord->SetGroup(nullptr);
    pkRecord->SetStreamCount(0);
    pkRecord->ReleaseIndexBuffer();
}

// The record is unlinked, then detached from its owner, then deleted. The destructors loop on this
// while the head is non-null, because RemoveRecord moves the head on.
void NiGeometryGroup::DestroyRecord(NiDX9GeometryStreamData* pkRecord)
{
    RemoveRecord(pkRecord);
    pkRecord->DetachFromOwner();
    delete pkRecord;
}

void NiGeometryGroup::AddScreenGeometry(NiGeometryRendererData*& rpkSlot)
{
    // An empty slot gets a new record that keeps the slot's address; an existing record is reused.
    NiDX9GeometryStreamData* pkRecord = static_cast<NiDX9GeometryStreamData*>(rpkSlot);
    if (!pkRecord)
    {
        pkRecord = new NiDX9GeometryStreamData;
        rpkSlot = pkRecord;
        pkRecord->m_ppkOwnerSlot = &rpkSlot;
    }
    // Screen geometry always has vertex colours and one texture-coordinate set, drawn as a
    // triangle list.
    pkRecord->SetFlags(NiDX9GeometryStreamData::COLORS |
                       (1u << NiDX9GeometryStreamData::TEXTURE_SET_SHIFT));
    pkRecord->SetPrimitiveType(d3d9::D3DPT_TRIANGLELIST);
    AddRecord(pkRecord);
}

void NiGeometryGroup::AddGeometry(NiGeometryData* pkData, NiSkinInstance*,
                                  NiSkinPartition::Partition* pkPartition)
{
    if (!pkData)
        return;
    // A partition's record lives on the partition, otherwise on the geometry data; a new record is
    // hung on that owner.
    NiDX9GeometryStreamData* pkRecord = static_cast<NiDX9GeometryStreamData*>(
        pkPartition ? pkPartition->m_pkRendererData : pkData->GetRendererData());
    if (!pkRecord)
    {
        pkRecord = new NiDX9GeometryStreamData;
        if (pkPartition)
        {
            pkPartition->m_pkRendererData = pkRecord;
            pkRecord->m_ppkOwnerSlot = &pkPartition->m_pkRendererData;
        }
        else
        {
            pkData->SetRendererData(pkRecord);
            pkRecord->m_pkOwnerData = pkData;
        }
    }

    // A partition is drawn as strips when it has any strips; whole data is drawn as strips only
    // when it is strips data and not shape data.
    bool bStrips;
    if (pkPartition)
        bStrips = pkPartition->m_usStrips != 0;
    else
        bStrips = !NiIsKindOf(NiTriShapeData, pkData) && NiIsKindOf(NiTriStripsData, pkData);
    pkRecord->SetPrimitiveType(bStrips ? d3d9::D3DPT_TRIANGLESTRIP : d3d9::D3DPT_TRIANGLELIST);

    // The layout comes from the data; no stream storage is allocated here.
    pkRecord->SetFlags(NiDX9GeometryStreamData::LayoutFlagsOf(pkData));
    AddRecord(pkRecord);
}

void NiGeometryGroup::RemoveScreenGeometry(NiGeometryRendererData*& rpkSlot)
{
    NiDX9GeometryStreamData* pkRecord = static_cast<NiDX9GeometryStreamData*>(rpkSlot);
    if (!pkRecord)
        return;
    RemoveRecord(pkRecord);
    pkRecord->DetachFromOwner();
    rpkSlot = nullptr;
    delete pkRecord;
}

void NiGeometryGroup::RemovePartition(NiSkinPartition::Partition* pkPartition)
{
    if (!pkPartition || !pkPartition->m_pkRendererData)
        return;
    NiDX9GeometryStreamData* pkRecord =
        static_cast<NiDX9GeometryStreamData*>(pkPartition->m_pkRendererData);
    RemoveRecord(pkRecord);
    pkRecord->DetachFromOwner();
    pkPartition->m_pkRendererData = nullptr;
    delete pkRecord;
}

void NiGeometryGroup::RemoveGeometry(NiGeometryData* pkData)
{
    if (!pkData || !pkData->GetRendererData())
        return;
    NiDX9GeometryStreamData* pkRecord =
        static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    RemoveRecord(pkRecord);
    pkRecord->DetachFromOwner();
    pkData->SetRendererData(nullptr);
    delete pkRecord;
}

// ---------------------------------------------------------------- chunks

NiDX9VBChunkList::NiDX9VBChunkList(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiFormatKey,
                                   uint32_t uiFlags, uint32_t uiChunkSize)
    : m_uiFormatKey(uiFormatKey), m_uiFlags(uiFlags), m_uiChunkSize(uiChunkSize),
      m_pkD3DDevice(pkDevice),
      m_uiUsage(d3d9::D3DUSAGE_WRITEONLY |
                ((uiFlags & SOFTWARE_VP) ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0)),
      m_uiPool(d3d9::D3DPOOL_MANAGED)
{
    // The list keeps one device reference, released in its destructor. Its buffers are write-only
    // and managed, with software-processing usage for SOFTWARE_VP lists.
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

NiDX9VBChunkList::~NiDX9VBChunkList()
{
    while (!m_kChunks.empty())
        ReleaseChunk(m_kChunks.back());
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

void NiDX9VBChunkList::ReleaseChunk(NiDX9VBChunk* pkChunk)
{
    // Leaving the room list and returning the blocks come first. The chunk is then swap-removed,
    // the last chunk taking its slot and index.
    UnlinkRoom(pkChunk);
    for (NiDX9VBBlock* pkBlock : pkChunk->m_kBlocks)
        BlockPool().Give(pkBlock);
    pkChunk->m_kBlocks.clear();
    pkChunk->m_kBlocks.shrink_to_fit();
    uint16_t usSlot = pkChunk->m_usSlot;
    m_kChunks[usSlot] = m_kChunks.back();
    m_kChunks[usSlot]->m_usSlot = usSlot;
    m_kChunks.pop_back();
    if (pkChunk->m_pkVB)
        pkChunk->m_pkVB->Release();
    pkChunk->m_pkVB = nullptr;
    ChunkPool().Give(pkChunk);
}

void NiDX9VBChunkList::UnlinkRoom(NiDX9VBChunk* pkChunk)
{
    // A chunk alone in the room list has no neighbours, so being the head also counts as linked.
    bool bLinked = pkChunk->m_pkRoomPrev || pkChunk->m_pkRoomNext || m_pkRoomHead == pkChunk;
    if (!bLinked)
        return;
    if (pkChunk->m_pkRoomPrev)
        pkChunk->m_pkRoomPrev->m_pkRoomNext = pkChunk->m_pkRoomNext;
    else
        m_pkRoomHead = pkChunk->m_pkRoomNext;
    if (pkChunk->m_pkRoomNext)
        pkChunk->m_pkRoomNext->m_pkRoomPrev = pkChunk->m_pkRoomPrev;
    pkChunk->m_pkRoomNext = pkChunk->m_pkRoomPrev = nullptr;
}

void NiDX9VBChunkList::InsertRoom(NiDX9VBChunk* pkChunk)
{
    // Only chunks with more than ROOM_THRESHOLD bytes free after their last block are listed;
    // AllocateBlock never searches the others.
    if (pkChunk->m_uiFreeAtEnd <= ROOM_THRESHOLD)
        return;
    // After every chunk whose room is not larger.
    NiDX9VBChunk* pkPrev = nullptr;
    NiDX9VBChunk* pkNext = m_pkRoomHead;
    // The list rises in free space, so the first fit is also the tightest. With rooms of 100 and
    // 300 listed, a 200-byte block goes into the 300 one.
    while (pkNext && pkNext->m_uiFreeAtEnd <= pkChunk->m_uiFreeAtEnd)
    {
        pkPrev = pkNext;
        pkNext = pkNext->m_pkRoomNext;
    }
    pkChunk->m_pkRoomPrev = pkPrev;
    pkChunk->m_pkRoomNext = pkNext;
    if (pkPrev)
        pkPrev->m_pkRoomNext = pkChunk;
    else
        m_pkRoomHead = pkChunk;
    if (pkNext)
        pkNext->m_pkRoomPrev = pkChunk;
}

NiDX9VBBlock* NiDX9VBChunkList::AllocateBlock(uint32_t uiBytes, bool bNewChunk)
{
    // Zero-byte requests are refused, as is any request once 0xFFFF chunks exist, since chunk
    // slots are 16-bit.
    if (uiBytes == 0 || m_kChunks.size() >= 0xFFFF)
        return nullptr;
    NiDX9VBChunk* pkChunk = nullptr;
    if (!bNewChunk)
    {
        // Unless a fresh chunk is asked for, the first listed chunk with enough end space is used.
        // Gaps left by freed blocks in the middle are never reused.
        for (NiDX9VBChunk* pk = m_pkRoomHead; pk; pk = pk->m_pkRoomNext)
        {
            if (pk->m_uiFreeAtEnd >= uiBytes)
            {
                pkChunk = pk;
                break;
            }
        }
        if (pkChunk)
            UnlinkRoom(pkChunk);
    }
    if (!pkChunk)
    {
        // A new chunk is at least m_uiChunkSize bytes so later blocks can share it; EXACT_SIZE
        // lists use just the requested size.
        uint32_t uiSize = uiBytes;
        if (!(m_uiFlags & EXACT_SIZE) && uiSize < m_uiChunkSize)
            uiSize = m_uiChunkSize;
        if (!m_pkD3DDevice)
            return nullptr;
        // A format key that is a stride (bit 31) is no vertex format: such
        // a chunk is made without one.
        uint32_t uiFVF = (m_uiFormatKey & 0x80000000u) ? 0 : (m_uiFormatKey & ~0x40000000u);
        d3d9::IDirect3DVertexBuffer9* pkVB = nullptr;
        if (m_pkD3DDevice->CreateVertexBuffer(uiSize, m_uiUsage, uiFVF, (d3d9::D3DPOOL)m_uiPool,
                                              &pkVB, nullptr) != d3d9::D3D_OK ||
            !pkVB)
            return nullptr;
        pkChunk = ChunkPool().Take();
        pkChunk->m_pkList = this;
        pkChunk->m_pkVB = pkVB;
        pkChunk->m_uiSize = uiSize;
        pkChunk->m_uiFormatKey = m_uiFormatKey;
        pkChunk->m_uiFlags = m_uiFlags;
        pkChunk->m_uiUsage = m_uiUsage;
        pkChunk->m_uiPool = m_uiPool;
        pkChunk->m_uiHighWaterMark = 0;
        pkChunk->m_uiFreeAtEnd = uiSize;
        pkChunk->m_uiFreeTotal = uiSize;
        pkChunk->m_usSlot = (uint16_t)m_kChunks.size();
        m_kChunks.push_back(pkChunk);
    }

    NiDX9VBBlock* pkBlock = BlockPool().Take();
    pkBlock->m_pkChunk = pkChunk;
    pkBlock->m_pkVB = pkChunk->m_pkVB;
    // Blocks go at the high-water mark. In an empty 65536-byte chunk, a 960-byte block gets offset
    // 0 and a following 1920-byte block offset 960, leaving 62656 free.
    pkBlock->m_uiOffset = pkChunk->m_uiHighWaterMark;
    pkBlock->m_uiSize = uiBytes;
    pkBlock->m_usSlot = (uint16_t)pkChunk->m_kBlocks.size();
    pkChunk->m_kBlocks.push_back(pkBlock);
    pkChunk->m_uiHighWaterMark += uiBytes;
    pkChunk->m_uiFreeAtEnd -= uiBytes;
    pkChunk->m_uiFreeTotal -= uiBytes;
    // The chunk rejoins the room list only while it still has more than ROOM_THRESHOLD free.
    InsertRoom(pkChunk);
    return pkBlock;
}

void NiDX9VBChunkList::FreeBlock(NiDX9VBBlock* pkBlock)
{
    NiDX9VBChunk* pkChunk = pkBlock ? pkBlock->m_pkChunk : nullptr;
    // A block is freed only if its chunk belongs to this list and holds this very block at the
    // block's slot; anything else is ignored.
    if (!pkChunk || pkChunk->m_pkList != this || pkBlock->m_usSlot >= pkChunk->m_kBlocks.size() ||
        pkChunk->m_kBlocks[pkBlock->m_usSlot] != pkBlock)
        return;
    uint32_t uiOldFree = pkChunk->m_uiFreeAtEnd;
    uint16_t usSlot = pkBlock->m_usSlot;
    pkChunk->m_kBlocks[usSlot] = pkChunk->m_kBlocks.back();
    pkChunk->m_kBlocks[usSlot]->m_usSlot = usSlot;
    pkChunk->m_kBlocks.pop_back();
    // Only freeing the topmost block lowers the mark, to the largest end among the rest. With
    // blocks [0, 960) and [960, 2880), freeing the first changes nothing; freeing the second drops
    // the mark to 960.
    if (pkBlock->m_uiOffset + pkBlock->m_uiSize == pkChunk->m_uiHighWaterMark)
    {
        uint32_t uiMark = 0;
        for (NiDX9VBBlock* pk : pkChunk->m_kBlocks)
            uiMark = std::max(uiMark, pk->m_uiOffset + pk->m_uiSize);
        pkChunk->m_uiHighWaterMark = uiMark;
    }
    pkChunk->m_uiFreeAtEnd = pkChunk->m_uiSize - pkChunk->m_uiHighWaterMark;
    // The total counts every freed byte, gaps below the mark included.
    pkChunk->m_uiFreeTotal += pkBlock->m_uiSize;
    BlockPool().Give(pkBlock);

    // The room list is touched only when the end space changed; a chunk emptied by that change is
    // released with its buffer.
    if (pkChunk->m_uiFreeAtEnd != uiOldFree)
    {
        UnlinkRoom(pkChunk);
        if (pkChunk->m_kBlocks.empty())
            ReleaseChunk(pkChunk);
        else
            InsertRoom(pkChunk);
    }
}

// ---------------------------------------------------------------- rings

NiDX9DynamicVBRing::NiDX9DynamicVBRing(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiFVF,
                                       uint32_t uiCapacity)
    : m_uiFVF(uiFVF), m_uiCapacity(uiCapacity), m_pkD3DDevice(pkDevice)
{
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

NiDX9DynamicVBRing::~NiDX9DynamicVBRing()
{
    ReleaseBuffer();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

void NiDX9DynamicVBRing::ReleaseBuffer()
{
    if (m_pkVB)
        m_pkVB->Release();
    m_pkVB = nullptr;
}

bool NiDX9DynamicVBRing::Allocate(uint32_t uiBytes, bool bDiscard, bool bSoftwareVP,
                                  d3d9::IDirect3DVertexBuffer9*& rpkVB, uint32_t& ruiOffset,
                                  uint32_t& ruiLockFlags)
{
    // Zero and sizes near the top of the 32-bit range are refused, so the rounding below cannot
    // overflow.
    if (uiBytes == 0 || uiBytes > 0x7FFFFF00u)
        return false;
    // A larger request drops the buffer and grows the capacity. A multiple of 16 is kept as it is;
    // anything else is rounded down and has 32 added, so 100 bytes give 128.
    if (uiBytes > m_uiCapacity)
    {
        ReleaseBuffer();
        m_uiCapacity = (uiBytes % 16 == 0) ? uiBytes : (uiBytes & ~15u) + 32;
    }
    // The buffer is made lazily with the software-processing choice of the call that makes it, and
    // the position restarts at 0.
    if (!m_pkVB)
    {
        if (!m_pkD3DDevice)
            return false;
        uint32_t uiUsage = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY |
                           (bSoftwareVP ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0);
        if (m_pkD3DDevice->CreateVertexBuffer(m_uiCapacity, uiUsage, m_uiFVF, d3d9::D3DPOOL_DEFAULT,
                                              &m_pkVB, nullptr) != d3d9::D3D_OK)
        {
            m_pkVB = nullptr;
            return false;
        }
        m_uiPosition = 0;
    }
    // A request that fits is appended. Its lock is a discard only at offset 0, and otherwise
    // no-overwrite, so data already handed out is left alone.
    if (!bDiscard && m_uiCapacity - m_uiPosition >= uiBytes)
    {
        ruiOffset = m_uiPosition;
        m_uiPosition += uiBytes;
        ruiLockFlags = ruiOffset == 0 ? d3d9::D3DLOCK_DISCARD : d3d9::D3DLOCK_NOOVERWRITE;
    }
    else
    {
        // Discards and requests that no longer fit start over at 0. At capacity 128 and position
        // 100, a 40-byte request gets offset 0 and leaves the position at 40.
        ruiOffset = 0;
        m_uiPosition = uiBytes;
        ruiLockFlags = d3d9::D3DLOCK_DISCARD;
    }
    rpkVB = m_pkVB;
    return true;
}

// ---------------------------------------------------------------- shared

NiDX9SharedGeometryGroup::~NiDX9SharedGeometryGroup()
{
    // Records give their blocks back through the chunk lists before Purge deletes the lists.
    while (m_pkFirstRecord)
        DestroyRecord(m_pkFirstRecord);
    Purge();
}

NiDX9VBChunkList* NiDX9SharedGeometryGroup::GetChunkList(uint32_t uiFormatKey) const
{
    auto kIter = m_kLists.find(uiFormatKey);
    return kIter == m_kLists.end() ? nullptr : kIter->second;
}

uint32_t NiDX9SharedGeometryGroup::GetChunkCount() const
{
    uint32_t uiCount = 0;
    for (const auto& kEntry : m_kLists)
        uiCount += kEntry.second->GetChunkCount();
    return uiCount;
}

NiDX9VBBlock* NiDX9SharedGeometryGroup::AllocateStream(NiDX9GeometryStreamData* pkRecord,
                                                       uint32_t uiStream)
{
    uint32_t uiStride = pkRecord->GetStride(uiStream);
    uint32_t uiKey = NiDX9StreamFormatKey(pkRecord, uiStream);
    // One chunk list per key, made on first use; the first record of the key decides software
    // processing.
    NiDX9VBChunkList*& rpkList = m_kLists[uiKey];
    if (!rpkList)
    {
        uint32_t uiFlags = pkRecord->m_bSoftwareVP ? (uint32_t)NiDX9VBChunkList::SOFTWARE_VP : 0u;
        rpkList = new NiDX9VBChunkList(m_pkD3DDevice, uiKey, uiFlags);
    }
    // A record with several streams gets a fresh chunk per stream, so every stream starts at
    // offset 0 and one base vertex fits them all.
    NiDX9VBBlock* pkBlock =
        rpkList->AllocateBlock(uiStride * pkRecord->m_usVertices, pkRecord->GetStreamCount() > 1);
    // Offset 960 with a 32-byte stride gives base vertex 30.
    if (pkBlock && uiStride)
        pkRecord->m_uiBaseVertex = pkBlock->m_uiOffset / uiStride;
    return pkBlock;
}

void NiDX9SharedGeometryGroup::ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream)
{
    NiDX9VBBlock* pkBlock = pkRecord->GetStream(uiStream);
    if (!pkBlock)
        return;
    if (pkBlock->m_pkChunk && pkBlock->m_pkChunk->m_pkList)
        pkBlock->m_pkChunk->m_pkList->FreeBlock(pkBlock);
    pkRecord->SetStream(uiStream, nullptr);
}

void NiDX9SharedGeometryGroup::Purge()
{
    for (auto& kEntry : m_kLists)
        delete kEntry.second;
    m_kLists.clear();
}

// ---------------------------------------------------------------- unshared

NiDX9UnsharedGeometryGroup::~NiDX9UnsharedGeometryGroup()
{
    while (m_pkFirstRecord)
        DestroyRecord(m_pkFirstRecord);
}

NiDX9VBBlock* NiDX9UnsharedGeometryGroup::AllocateStream(NiDX9GeometryStreamData* pkRecord,
                                                         uint32_t uiStream)
{
    // Each stream gets a managed buffer of exactly stride times vertex count bytes; a zero size or
    // no device gives null.
    uint32_t uiBytes = pkRecord->GetStride(uiStream) * pkRecord->m_usVertices;
    if (!m_pkD3DDevice || uiBytes == 0)
        return nullptr;
    uint32_t uiUsage = d3d9::D3DUSAGE_WRITEONLY |
                       (pkRecord->m_bSoftwareVP ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0);
    d3d9::IDirect3DVertexBuffer9* pkVB = nullptr;
    if (m_pkD3DDevice->CreateVertexBuffer(uiBytes, uiUsage, pkRecord->GetFVF(),
                                          d3d9::D3DPOOL_MANAGED, &pkVB, nullptr) != d3d9::D3D_OK ||
        !pkVB)
        return nullptr;
    // The block has no chunk and keeps offset 0, so the base vertex is 0.
    NiDX9VBBlock* pkBlock = BlockPool().Take();
    pkBlock->m_pkVB = pkVB;
    pkBlock->m_uiSize = uiBytes;
    pkRecord->m_uiBaseVertex = 0;
    return pkBlock;
}

void NiDX9UnsharedGeometryGroup::ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream)
{
    NiDX9VBBlock* pkBlock = pkRecord->GetStream(uiStream);
    if (!pkBlock)
        return;
    if (pkBlock->m_pkVB)
        pkBlock->m_pkVB->Release();
    BlockPool().Give(pkBlock);
    pkRecord->SetStream(uiStream, nullptr);
}

// ---------------------------------------------------------------- dynamic

NiDX9DynamicGeometryGroup::~NiDX9DynamicGeometryGroup()
{
    while (m_pkFirstRecord)
        DestroyRecord(m_pkFirstRecord);
    Purge();
}

NiDX9DynamicVBRing* NiDX9DynamicGeometryGroup::GetRing(uint32_t uiFormatKey) const
{
    auto kIter = m_kRings.find(uiFormatKey);
    return kIter == m_kRings.end() ? nullptr : kIter->second;
}

NiDX9VBBlock* NiDX9DynamicGeometryGroup::AllocateStream(NiDX9GeometryStreamData* pkRecord,
                                                        uint32_t uiStream)
{
    uint32_t uiStride = pkRecord->GetStride(uiStream);
    uint32_t uiBytes = uiStride * pkRecord->m_usVertices;
    NiDX9DynamicVBRing* pkRing = nullptr;
    NiDX9VBBlock* pkBlock = nullptr;
    bool bDiscard;
    // Single-stream records share one ring and one block per key, so the block describes only the
    // latest allocation of that format.
    if (pkRecord->GetStreamCount() <= 1)
    {
        uint32_t uiKey = NiDX9StreamFormatKey(pkRecord, uiStream);
        NiDX9DynamicVBRing*& rpkRing = m_kRings[uiKey];
        if (!rpkRing)
            rpkRing = new NiDX9DynamicVBRing(m_pkD3DDevice, pkRecord->GetFVF());
        NiDX9VBBlock*& rpkBlock = m_kBlocks[uiKey];
        if (!rpkBlock)
            rpkBlock = BlockPool().Take();
        pkRing = rpkRing;
        pkBlock = rpkBlock;
        bDiscard = false;
    }
    else
    {
        // Multi-stream records rotate through format-less rings with a discard each call. The
        // rotation grows to the largest stream count seen, so one record's streams land in
        // distinct rings at offset 0.
        uint32_t uiNeeded = pkRecord->GetStreamCount();
        if (m_kRotationRings.size() < uiNeeded)
        {
            m_kRotationRings.resize(uiNeeded, nullptr);
            m_kRotationBlocks.resize(uiNeeded, nullptr);
        }
        if (m_uiRotation >= m_kRotationRings.size())
            m_uiRotation = 0;
        NiDX9DynamicVBRing*& rpkRing = m_kRotationRings[m_uiRotation];
        if (!rpkRing)
            rpkRing = new NiDX9DynamicVBRing(m_pkD3DDevice, 0);
        NiDX9VBBlock*& rpkBlock = m_kRotationBlocks[m_uiRotation];
        if (!rpkBlock)
            rpkBlock = BlockPool().Take();
        pkRing = rpkRing;
        pkBlock = rpkBlock;
        bDiscard = true;
        m_uiRotation = (m_uiRotation + 1) % (uint32_t)m_kRotationRings.size();
    }
    d3d9::IDirect3DVertexBuffer9* pkVB = nullptr;
    uint32_t uiOffset = 0;
    uint32_t uiLockFlags = 0;
    // On failure, null is returned and the shared block keeps its earlier contents.
    if (!pkRing->Allocate(uiBytes, bDiscard, pkRecord->m_bSoftwareVP, pkVB, uiOffset, uiLockFlags))
        return nullptr;
    pkBlock->m_pkRing = pkRing;
    pkBlock->m_pkVB = pkVB;
    pkBlock->m_uiOffset = uiOffset;
    pkBlock->m_uiSize = uiBytes;
    pkBlock->m_uiLockFlags = uiLockFlags;
    // A ring append's base vertex is its offset in vertices; a discard always starts at 0.
    pkRecord->m_uiBaseVertex = (bDiscard || !uiStride) ? 0 : uiOffset / uiStride;
    return pkBlock;
}

void NiDX9DynamicGeometryGroup::ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream)
{
    // The group owns its blocks, so releasing only clears the record's pointer.
    pkRecord->SetStream(uiStream, nullptr);
}

void NiDX9DynamicGeometryGroup::ForgetRecordStreams(NiDX9GeometryStreamData* pkRecord)
{
    for (uint32_t i = 0; i < pkRecord->GetStreamCount(); i++)
        pkRecord->SetStream(i, nullptr);
}

void NiDX9DynamicGeometryGroup::Purge()
{
    // Records still pointing at the blocks lose them.
    for (NiDX9GeometryStreamData* pk = m_pkFirstRecord; pk; pk = pk->m_pkGroupNext)
        ForgetRecordStreams(pk);
    // Rings and their buffers are deleted, every block returns to the pool, and the rotation
    // restarts at 0.
    for (auto& kEntry : m_kRings)
        delete kEntry.second;
    m_kRings.clear();
    for (auto& kEntry : m_kBlocks)
        BlockPool().Give(kEntry.second);
    m_kBlocks.clear();
    for (NiDX9DynamicVBRing* pkRing : m_kRotationRings)
        delete pkRing;
    for (NiDX9VBBlock* pkBlock : m_kRotationBlocks)
    {
        if (pkBlock)
            BlockPool().Give(pkBlock);
    }
    m_kRotationRings.clear();
    m_kRotationBlocks.clear();
    m_uiRotation = 0;
}

// ---------------------------------------------------------------- manager

NiDX9GeometryGroupManager::NiDX9GeometryGroupManager(d3d9::IDirect3DDevice9* pkDevice,
                                                     bool bUseSkinPartitions)
    : m_pkD3DDevice(pkDevice), m_bUseSkinPartitions(bUseSkinPartitions)
{
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

NiDX9GeometryGroupManager::~NiDX9GeometryGroupManager()
{
    // Groups are deleted before the pools are freed, because their destructors still give blocks
    // and chunks back.
    for (NiGeometryGroup* pkGroup : m_kGroups)
        delete pkGroup;
    m_kGroups.clear();
    BlockPool().FreeAll();
    ChunkPool().FreeAll();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = nullptr;
}

NiGeometryGroup* NiDX9GeometryGroupManager::GetGroup(uint32_t uiKind)
{
    NiGeometryGroup* pkGroup = nullptr;
    switch (uiKind)
    {
    // Each shared request makes a new group; the unshared and dynamic groups are single instances.
    case SHARED: pkGroup = new NiDX9SharedGeometryGroup; break;
    case UNSHARED:
        if (!m_pkUnsharedGroup)
            m_pkUnsharedGroup = new NiDX9UnsharedGeometryGroup;
        pkGroup = m_pkUnsharedGroup;
        break;
    case DYNAMIC:
        if (!m_pkDynamicGroup)
            m_pkDynamicGroup = new NiDX9DynamicGeometryGroup;
        pkGroup = m_pkDynamicGroup;
        break;
    default: return nullptr;
    }
    // A group is registered and given the device only once.
    if (std::find(m_kGroups.begin(), m_kGroups.end(), pkGroup) == m_kGroups.end())
    {
        m_kGroups.push_back(pkGroup);
        pkGroup->SetDevice(m_pkD3DDevice);
    }
    return pkGroup;
}

bool NiDX9GeometryGroupManager::IsGroupEmpty(NiGeometryGroup* pkGroup) const
{
    return !pkGroup || pkGroup->IsEmpty();
}

bool NiDX9GeometryGroupManager::ReleaseGroup(NiGeometryGroup* pkGroup)
{
    // Only an empty registered group is deleted. A cleared single-instance pointer makes the next
    // request build a new one.
    if (!pkGroup || !pkGroup->IsEmpty())
        return false;
    auto kIter = std::find(m_kGroups.begin(), m_kGroups.end(), pkGroup);
    if (kIter == m_kGroups.end())
        return false;
    *kIter = m_kGroups.back();
    m_kGroups.pop_back();
    if (pkGroup == m_pkUnsharedGroup)
        m_pkUnsharedGroup = nullptr;
    if (pkGroup == m_pkDynamicGroup)
        m_pkDynamicGroup = nullptr;
    delete pkGroup;
    return true;
}

bool NiDX9GeometryGroupManager::AddScreenGeometry(NiGeometryGroup* pkGroup,
                                                  NiGeometryRendererData*& rpkSlot)
{
    if (!pkGroup || rpkSlot)
        return false;
    pkGroup->AddScreenGeometry(rpkSlot);
    return true;
}

bool NiDX9GeometryGroupManager::AddGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                            NiGeometryGroup* pkGroup)
{
    if (!pkData || !pkGroup)
        return false;
    NiSkinPartition* pkPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    // Every partition gets its own record; only the first is checked for an existing one.
    if (pkPartition && pkPartition->GetPartitionCount() && m_bUseSkinPartitions)
    {
        NiSkinPartition::Partition* pkParts = pkPartition->GetPartitions();
        if (pkParts[0].m_pkRendererData)
            return false;
        for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
            pkGroup->AddGeometry(pkData, pkSkin, &pkParts[i]);
        return true;
    }
    if (pkData->GetRendererData())
        return false;
    pkGroup->AddGeometry(pkData, pkSkin, nullptr);
    return true;
}

bool NiDX9GeometryGroupManager::RemoveScreenGeometry(NiGeometryRendererData*& rpkSlot)
{
    NiDX9GeometryStreamData* pkRecord = static_cast<NiDX9GeometryStreamData*>(rpkSlot);
    if (!pkRecord)
        return false;
    NiGeometryGroup* pkGroup = pkRecord->GetGroup();
    if (!pkGroup)
    {
        pkRecord->DetachFromOwner();
        rpkSlot = nullptr;
        delete pkRecord;
        return true;
    }
    pkGroup->RemoveScreenGeometry(rpkSlot);
    // A group left empty is purged but stays registered.
    if (pkGroup->IsEmpty())
        pkGroup->Purge();
    return true;
}

bool NiDX9GeometryGroupManager::RemoveGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin)
{
    if (!pkData)
        return false;
    NiSkinPartition* pkPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    // Partition records are sought whatever m_bUseSkinPartitions says; a groupless one is deleted.
    if (pkPartition && pkPartition->GetPartitionCount())
    {
        NiSkinPartition::Partition* pkParts = pkPartition->GetPartitions();
        NiGeometryGroup* pkFirstGroup = nullptr;
        bool bAny = false;
        for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
        {
            NiDX9GeometryStreamData* pkRecord =
                static_cast<NiDX9GeometryStreamData*>(pkParts[i].m_pkRendererData);
            if (!pkRecord)
                continue;
            bAny = true;
            NiGeometryGroup* pkGroup = pkRecord->GetGroup();
            if (i == 0)
                pkFirstGroup = pkGroup;
            if (pkGroup)
                pkGroup->RemovePartition(&pkParts[i]);
            else
            {
                pkRecord->DetachFromOwner();
                delete pkRecord;
            }
        }
        // Only the first partition's group is checked and purged.
        if (pkFirstGroup && pkFirstGroup->IsEmpty())
            pkFirstGroup->Purge();
        // The data's own record is handled only when no partition held one.
        if (bAny)
            return true;
    }
    NiDX9GeometryStreamData* pkRecord =
        static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    if (!pkRecord)
        return false;
    NiGeometryGroup* pkGroup = pkRecord->GetGroup();
    if (!pkGroup)
    {
        pkRecord->DetachFromOwner();
        delete pkRecord;
        return true;
    }
    pkGroup->RemoveGeometry(pkData);
    if (pkGroup->IsEmpty())
        pkGroup->Purge();
    return true;
}

// ---------------------------------------------------------------- releases

void NiDX9ReleaseGeometryRecord(NiGeometryData* pkData)
{
    // Removes the data's record without the manager, purging its group if left empty.
    auto* pkRecord =
        pkData ? static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData()) : nullptr;
    if (!pkRecord)
        return;
    NiGeometryGroup* pkGroup = pkRecord->GetGroup();
    if (!pkGroup)
    {
        pkRecord->DetachFromOwner();
        pkData->SetRendererData(nullptr);
        delete pkRecord;
        return;
    }
    pkGroup->RemoveGeometry(pkData);
    if (pkGroup->IsEmpty())
        pkGroup->Purge();
}

void NiDX9ReleasePartitionRecords(NiSkinPartition* pkPartition)
{
    if (!pkPartition)
        return;
    NiSkinPartition::Partition* pkParts = pkPartition->GetPartitions();
    // Each group left empty by a partition's removal is purged.
    for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
    {
        auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkParts[i].m_pkRendererData);
        if (!pkRecord)
            continue;
        NiGeometryGroup* pkGroup = pkRecord->GetGroup();
        if (!pkGroup)
        {
            pkRecord->DetachFromOwner();
            pkParts[i].m_pkRendererData = nullptr;
            delete pkRecord;
            continue;
        }
        pkGroup->RemovePartition(&pkParts[i]);
        if (pkGroup->IsEmpty())
            pkGroup->Purge();
    }
}

void NiDX9ReleaseScreenRecord(NiGeometryRendererData*& rpkSlot)
{
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(rpkSlot);
    if (!pkRecord)
        return;
    NiGeometryGroup* pkGroup = pkRecord->GetGroup();
    if (!pkGroup)
    {
        pkRecord->DetachFromOwner();
        rpkSlot = nullptr;
        delete pkRecord;
        return;
    }
    pkGroup->RemoveScreenGeometry(rpkSlot);
    if (pkGroup->IsEmpty())
        pkGroup->Purge();
}
