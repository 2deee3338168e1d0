#pragma once

// Where the renderer's geometry streams live. The manager is the renderer's
// one entry point to the geometry groups:
// - a shared group (kind 0, a new one per request) places streams in large
//   vertex buffers, chunks, that many geometries of one vertex format share;
// - the unshared group (kind 1, one per process) gives every stream a
//   vertex buffer of its own;
// - the dynamic group (kind 2, one per process) writes streams into ring
//   buffers rewritten every frame (default pool: given up around a device
//   reset).
// A group makes the packed record (NiDX9GeometryStreamData) of every object
// added to it and lists it; a group that goes before its objects releases
// their buffers and clears their links, so no object keeps a record whose
// group is gone. Rendering thread only.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "sdk/d3d9/d3d9.h"

class NiGeometryData;
class NiSkinInstance;

class NiGeometryGroup : public NiMemObject
{
public:
    NiGeometryGroup() = default;
    // Releases the device. The derived groups first release the streams of
    // the records still in them, delete the records and clear their
    // owners' links.
    virtual ~NiGeometryGroup();

    NiGeometryGroup(const NiGeometryGroup&) = delete;
    NiGeometryGroup& operator=(const NiGeometryGroup&) = delete;

    // Releases every device buffer the group keeps for itself.
    virtual void Purge() {}
    // Makes the record of a screen-space object in the slot (colours, one
    // texture set, triangle list).
    virtual void AddScreenGeometry(NiGeometryRendererData*& rpkSlot);
    // Makes the record of the data (or of the partition) when it has none.
    virtual void AddGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                             NiSkinPartition::Partition* pkPartition);
    virtual void RemoveScreenGeometry(NiGeometryRendererData*& rpkSlot);
    virtual void RemovePartition(NiSkinPartition::Partition* pkPartition);
    virtual void RemoveGeometry(NiGeometryData* pkData);
    // The block of stream uiStream of the record, or null.
    virtual NiDX9VBBlock* AllocateStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) = 0;
    virtual void ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) = 0;
    virtual bool IsDynamic() const { return false; }

    // Number of records in the group.
    uint32_t GetRecordCount() const { return m_uiRefCount; }
    bool IsEmpty() const { return m_uiRefCount == 0; }
    d3d9::IDirect3DDevice9* GetDevice() const { return m_pkD3DDevice; }
    // Holds the device (one reference; the old one released).
    void SetDevice(d3d9::IDirect3DDevice9* pkDevice);

protected:
    void AddRecord(NiDX9GeometryStreamData* pkRecord);
    // Out of the group: streams released, then the record's own data.
    virtual void RemoveRecord(NiDX9GeometryStreamData* pkRecord);
    // Removes the record from the group and deletes it.
    void DestroyRecord(NiDX9GeometryStreamData* pkRecord);
    // Called by RemoveRecord before the streams go.
    virtual void ForgetRecordStreams(NiDX9GeometryStreamData*) {}

    uint32_t m_uiRefCount = 0;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    NiDX9GeometryStreamData* m_pkFirstRecord = nullptr;
};

// One vertex buffer of a shared group, carved into blocks from the bottom.
class NiDX9VBChunkList;
class NiDX9VBChunk
{
public:
    NiDX9VBChunkList* m_pkList = nullptr;
    uint16_t m_usSlot = 0;
    d3d9::IDirect3DVertexBuffer9* m_pkVB = nullptr;
    uint32_t m_uiSize = 0;
    uint32_t m_uiFormatKey = 0;
    uint32_t m_uiFlags = 0;
    uint32_t m_uiUsage = 0;
    uint32_t m_uiPool = 0;
    // End of the highest block.
    uint32_t m_uiHighWaterMark = 0;
    uint32_t m_uiFreeAtEnd = 0;
    uint32_t m_uiFreeTotal = 0;
    std::vector<NiDX9VBBlock*> m_kBlocks;
    // Room list links.
    NiDX9VBChunk* m_pkRoomNext = nullptr;
    NiDX9VBChunk* m_pkRoomPrev = nullptr;
    // Pool link.
    NiDX9VBChunk* m_pkPoolNext = nullptr;
};

// The chunks of one vertex format of a shared group, with the list of
// chunks that still have room at their end (ascending by that room, so the
// first that fits is the tightest).
class NiDX9VBChunkList : public NiMemObject
{
public:
    static constexpr uint32_t DEFAULT_CHUNK_SIZE = 65536;
    static constexpr uint32_t ROOM_THRESHOLD = 128;
    // Flags: bit 31 software vertex processing; bit 28 chunks sized exactly
    // as asked.
    enum : uint32_t
    {
        SOFTWARE_VP = 0x80000000u,
        EXACT_SIZE = 0x10000000u
    };

    NiDX9VBChunkList(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiFormatKey, uint32_t uiFlags,
                     uint32_t uiChunkSize = DEFAULT_CHUNK_SIZE);
    // Releases every chunk.
    ~NiDX9VBChunkList();

    NiDX9VBChunkList(const NiDX9VBChunkList&) = delete;
    NiDX9VBChunkList& operator=(const NiDX9VBChunkList&) = delete;

    // A block of uiBytes: the tightest chunk with room at its end, or a new
    // chunk (always one when asked). Null when no buffer can be made.
    NiDX9VBBlock* AllocateBlock(uint32_t uiBytes, bool bNewChunk);
    // Gives the block back; a chunk left empty is released.
    void FreeBlock(NiDX9VBBlock* pkBlock);

    uint32_t GetChunkCount() const { return (uint32_t)m_kChunks.size(); }
    NiDX9VBChunk* GetChunk(uint32_t uiIndex) const
    {
        return uiIndex < m_kChunks.size() ? m_kChunks[uiIndex] : nullptr;
    }
    NiDX9VBChunk* GetFirstRoom() const { return m_pkRoomHead; }
    uint32_t GetFormatKey() const { return m_uiFormatKey; }
    uint32_t GetUsage() const { return m_uiUsage; }

private:
    void InsertRoom(NiDX9VBChunk* pkChunk);
    void UnlinkRoom(NiDX9VBChunk* pkChunk);
    void ReleaseChunk(NiDX9VBChunk* pkChunk);

    uint32_t m_uiUnused = 0;
    uint32_t m_uiFormatKey;
    uint32_t m_uiFlags;
    uint32_t m_uiChunkSize;
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    uint32_t m_uiUsage;
    uint32_t m_uiPool;
    std::vector<NiDX9VBChunk*> m_kChunks;
    NiDX9VBChunk* m_pkRoomHead = nullptr;
};

// A ring buffer of one vertex format in the default pool.
class NiDX9DynamicVBRing : public NiMemObject
{
public:
    static constexpr uint32_t DEFAULT_CAPACITY = 2048;

    NiDX9DynamicVBRing(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiFVF,
                       uint32_t uiCapacity = DEFAULT_CAPACITY);
    ~NiDX9DynamicVBRing();

    NiDX9DynamicVBRing(const NiDX9DynamicVBRing&) = delete;
    NiDX9DynamicVBRing& operator=(const NiDX9DynamicVBRing&) = delete;

    // Room for uiBytes: the buffer, the offset and the lock flags to write
    // with (no-overwrite while the ring has room, discard when it wraps or
    // when asked). False when no buffer can be made.
    bool Allocate(uint32_t uiBytes, bool bDiscard, bool bSoftwareVP,
                  d3d9::IDirect3DVertexBuffer9*& rpkVB, uint32_t& ruiOffset,
                  uint32_t& ruiLockFlags);
    // Drops the device buffer (made again on the next request).
    void ReleaseBuffer();

    uint32_t GetCapacity() const { return m_uiCapacity; }
    uint32_t GetWritePosition() const { return m_uiPosition; }
    d3d9::IDirect3DVertexBuffer9* GetVB() const { return m_pkVB; }

private:
    uint32_t m_uiUnused = 0;
    uint32_t m_uiFVF;
    uint32_t m_uiCapacity;
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    d3d9::IDirect3DVertexBuffer9* m_pkVB = nullptr;
    uint32_t m_uiPosition = 0;
};

class NiDX9SharedGeometryGroup : public NiGeometryGroup
{
public:
    ~NiDX9SharedGeometryGroup() override;
    NiDX9VBBlock* AllocateStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
    void ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
    // Every chunk list and its chunks go.
    void Purge() override;

    NiDX9VBChunkList* GetChunkList(uint32_t uiFormatKey) const;
    uint32_t GetChunkCount() const;

private:
    std::unordered_map<uint32_t, NiDX9VBChunkList*> m_kLists;
};

class NiDX9UnsharedGeometryGroup : public NiGeometryGroup
{
public:
    ~NiDX9UnsharedGeometryGroup() override;
    NiDX9VBBlock* AllocateStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
    void ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
};

class NiDX9DynamicGeometryGroup : public NiGeometryGroup
{
public:
    ~NiDX9DynamicGeometryGroup() override;
    NiDX9VBBlock* AllocateStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
    // Only the stream's slot is cleared: the block belongs to the group.
    void ReleaseStream(NiDX9GeometryStreamData* pkRecord, uint32_t uiStream) override;
    bool IsDynamic() const override { return true; }
    // Every ring and block record goes.
    void Purge() override;

    NiDX9DynamicVBRing* GetRing(uint32_t uiFormatKey) const;

protected:
    void ForgetRecordStreams(NiDX9GeometryStreamData* pkRecord) override;

private:
    std::unordered_map<uint32_t, NiDX9DynamicVBRing*> m_kRings;
    std::unordered_map<uint32_t, NiDX9VBBlock*> m_kBlocks;
    // Several streams of one record: rings and blocks used in rotation.
    std::vector<NiDX9DynamicVBRing*> m_kRotationRings;
    std::vector<NiDX9VBBlock*> m_kRotationBlocks;
    uint32_t m_uiRotation = 0;
};

class NiGeometryGroupManager : public NiMemObject
{
public:
    enum : uint32_t
    {
        SHARED = 0,
        UNSHARED = 1,
        DYNAMIC = 2
    };

    NiGeometryGroupManager() { ms_pkManager = this; }
    virtual ~NiGeometryGroupManager()
    {
        if (ms_pkManager == this)
            ms_pkManager = nullptr;
    }

    NiGeometryGroupManager(const NiGeometryGroupManager&) = delete;
    NiGeometryGroupManager& operator=(const NiGeometryGroupManager&) = delete;

    virtual NiGeometryGroup* GetGroup(uint32_t) { return nullptr; }
    virtual bool ReleaseGroup(NiGeometryGroup*) { return false; }
    virtual bool IsGroupEmpty(NiGeometryGroup*) const { return true; }
    virtual bool AddScreenGeometry(NiGeometryGroup*, NiGeometryRendererData*&) { return false; }
    virtual bool AddGeometry(NiGeometryData*, NiSkinInstance*, NiGeometryGroup*) { return false; }
    virtual bool RemoveScreenGeometry(NiGeometryRendererData*&) { return false; }
    virtual bool RemoveGeometry(NiGeometryData*, NiSkinInstance*) { return false; }

    static NiGeometryGroupManager* GetManager() { return ms_pkManager; }

private:
    static inline NiGeometryGroupManager* ms_pkManager = nullptr;
};

class NiDX9GeometryGroupManager : public NiGeometryGroupManager
{
public:
    // Told whether skinned geometry is drawn by partition (hardware
    // skinning).
    NiDX9GeometryGroupManager(d3d9::IDirect3DDevice9* pkDevice, bool bUseSkinPartitions);
    // Every group goes, then the process-wide block and chunk pools.
    ~NiDX9GeometryGroupManager() override;

    // Kind 0: a new shared group; 1 and 2: the one unshared or dynamic group.
    NiGeometryGroup* GetGroup(uint32_t uiKind) override;
    // Destroys an empty group of this manager.
    bool ReleaseGroup(NiGeometryGroup* pkGroup) override;
    bool IsGroupEmpty(NiGeometryGroup* pkGroup) const override;
    bool AddScreenGeometry(NiGeometryGroup* pkGroup, NiGeometryRendererData*& rpkSlot) override;
    // Per partition when the skin has partitions and partitions are used.
    bool AddGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                     NiGeometryGroup* pkGroup) override;
    bool RemoveScreenGeometry(NiGeometryRendererData*& rpkSlot) override;
    bool RemoveGeometry(NiGeometryData* pkData, NiSkinInstance* pkSkin) override;

    bool GetUseSkinPartitions() const { return m_bUseSkinPartitions; }
    void SetUseSkinPartitions(bool bUse) { m_bUseSkinPartitions = bUse; }
    bool GetHardwareSkinning() const { return m_bUseSkinPartitions; }
    uint32_t GetGroupCount() const { return (uint32_t)m_kGroups.size(); }

protected:
    std::vector<NiGeometryGroup*> m_kGroups;
    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    uint32_t m_uiUnused = 0;
    bool m_bUseSkinPartitions;
    NiGeometryGroup* m_pkUnsharedGroup = nullptr;
    NiGeometryGroup* m_pkDynamicGroup = nullptr;
};

// The record of the data (of every partition) leaves its group and is
// deleted; the object's link is cleared. A group left empty is purged.
void NiDX9ReleaseGeometryRecord(NiGeometryData* pkData);
void NiDX9ReleasePartitionRecords(NiSkinPartition* pkPartition);
void NiDX9ReleaseScreenRecord(NiGeometryRendererData*& rpkSlot);

// The stream's format key: its vertex format code, or its stride with bit
// 31 set; bit 30 for software vertex processing.
uint32_t NiDX9StreamFormatKey(const NiDX9GeometryStreamData* pkRecord, uint32_t uiStream);
