#pragma once

// Fills the vertex buffers of the renderer's geometry in the fixed-function
// layouts: plain vertices (position, normal, colour, texture sets), skin
// partitions with three blend weights, and pre-transformed screen vertices.
// A buffer is filled through one staging copy: LockVertexBuffer locks the
// device range and hands out the staging bytes (with the old contents read
// back unless the lock discards or does not overwrite), UnlockVertexBuffer
// copies them into the locked range. The packer's lock is held from the one
// to the other, so one buffer at a time is filled. One per renderer; it also
// keeps the frame counter skinned geometry compares its packed frame with.

#include <cstdint>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/system/NiCriticalSection.h"
#include "sdk/d3d9/d3d9.h"

class NiColorA;
class NiGeometryData;
class NiDX9GeometryStreamData;
class NiPoint2;
class NiPoint3;
class NiSkinInstance;
struct NiDX9VBBlock;

// Offsets of the fixed-function layout of a geometry (or of one of its
// partitions).
struct NiDX9FixedLayout
{
    uint32_t m_uiFVF = 0;
    uint32_t m_uiStride = 0;
    uint32_t m_uiWeightOffset = 12;
    bool m_bWeights = false;
    uint32_t m_uiNormalOffset = 0;
    bool m_bNormals = false;
    uint32_t m_uiColorOffset = 0;
    bool m_bColors = false;
    uint32_t m_uiTextureOffset = 0;
    uint32_t m_uiTextureSets = 0;
};

class NiDX9VertexBufferPacker : public NiRefObject
{
public:
    // Change bits of the packers (the screen packer takes bit 1 for texture
    // coordinates and bit 2 for colours).
    enum : uint32_t
    {
        DIRTY_POSITIONS = 0x1,
        DIRTY_NORMALS = 0x2,
        DIRTY_COLORS = 0x4,
        DIRTY_TEXTURES = 0x8,
        DIRTY_ALL = 0xFFF
    };

    explicit NiDX9VertexBufferPacker(d3d9::IDirect3DDevice9* pkDevice);
    ~NiDX9VertexBufferPacker() override;

    NiDX9VertexBufferPacker(const NiDX9VertexBufferPacker&) = delete;
    NiDX9VertexBufferPacker& operator=(const NiDX9VertexBufferPacker&) = delete;

    uint32_t GetFrameID() const { return m_uiFrameID; }
    void IncrementFrameID() { m_uiFrameID++; }

    // The layout of the data (with a partition: three blend weights when it
    // has bones); the stage limit caps the texture sets, and data without
    // sets still reserves one.
    static void ComputeFixedLayout(const NiGeometryData* pkData,
                                   const NiSkinPartition::Partition* pkPartition,
                                   NiDX9FixedLayout& kLayout);

    // The staging bytes standing for the locked range, or null when the
    // lock fails (then the packer's lock is not taken). A caller that
    // writes every byte of the range passes bKeepContents false: nothing is
    // kept that a merge through the staging bytes would need, so it is
    // handed the locked range itself (no read-back, no copy at unlock).
    uint8_t* LockVertexBuffer(d3d9::IDirect3DVertexBuffer9* pkVB, uint32_t uiOffset,
                              uint32_t uiSize, uint32_t uiFlags, bool bKeepContents = true);
    // Copies the staging bytes into the locked range and unlocks; true when
    // the unlock succeeds.
    bool UnlockVertexBuffer(d3d9::IDirect3DVertexBuffer9* pkVB);
    // Locked now (between the two calls).
    bool IsLocked() const { return m_pucLocked != nullptr; }
    // Successful locks so far.
    uint64_t GetLockCount() const { return m_uiLockCount; }

    // Packs into pucDestination when given (no lock), else into the
    // record's buffer (recreated when it does not fit). The buffer record
    // used, or null (nothing to pack, no buffer, a refused geometry).
    NiDX9VBBlock* PackVertices(NiGeometryData* pkData, NiSkinInstance* pkSkin, uint32_t uiDirty,
                               NiDX9VBBlock* pkRecord, uint8_t* pucDestination);
    NiDX9VBBlock* PackSkinPartition(NiGeometryData* pkData,
                                    const NiSkinPartition::Partition* pkPartition, uint32_t uiDirty,
                                    NiDX9VBBlock* pkRecord, uint8_t* pucDestination);
    NiDX9VBBlock* PackScreenVertices(NiDX9GeometryStreamData* pkStreamData, uint16_t usCount,
                                     const NiPoint3* pkPositions, const NiColorA* pkColors,
                                     const NiPoint2* pkTextures, uint32_t uiDirty,
                                     NiDX9VBBlock* pkRecord, uint8_t* pucDestination);

    // The partition can be packed from the data: its vertex map names
    // vertices of the data, its palette bones of the partition, and it has
    // weights for its bones. A refusal is reported once per record. The
    // highest vertex the map names comes back through pusHighest.
    static bool CheckPartition(const NiGeometryData* pkData,
                               const NiSkinPartition::Partition* pkPartition,
                               NiDX9GeometryStreamData* pkStreamData,
                               uint16_t* pusHighest = nullptr);

    // The largest of n values (0 for none): a plain reduction without an
    // early exit, so that the compiler vectorises it (this runs on every
    // pack of a skinned partition).
    template <class T>
    static T HighestOf(const T* p, uint32_t n)
    {
        T tHighest = 0;
        for (uint32_t i = 0; i < n; i++)
            tHighest = p[i] > tHighest ? p[i] : tHighest;
        return tHighest;
    }

    // ARGB word of an engine colour, each channel clamped to [0, 1] and
    // rounded to the nearest step (ties to even).
    static uint32_t PackColor(const NiColorA& kColor);

    // Before a device reset.
    virtual void ReleaseDeviceBuffers() {}

protected:
    // The block to write for uiBytes of the layout: the given one when its
    // buffer fits, else stream 0 recreated. Sets the record's layout.
    NiDX9VBBlock* ChooseBuffer(NiDX9GeometryStreamData* pkStreamData, NiDX9VBBlock* pkRecord,
                               uint32_t uiFVF, uint32_t uiStride, uint16_t usVertices,
                               bool bVolatile);
    // The bytes to write: the destination when given, else the chosen
    // buffer's range locked (rpkRecord becomes the block used).
    uint8_t* BeginPack(NiDX9GeometryStreamData* pkStreamData, NiDX9VBBlock*& rpkRecord,
                       uint8_t* pucDestination, uint32_t uiFVF, uint32_t uiStride,
                       uint16_t usVertices, bool bVolatile, uint32_t& ruiDirty);
    // Reports (once per record) a geometry that cannot be packed.
    static void Refuse(NiDX9GeometryStreamData* pkStreamData, const char* pcWhy);

    d3d9::IDirect3DDevice9* m_pkD3DDevice;
    uint32_t m_uiFrameID = 0;
    uint8_t* m_pucStaging = nullptr;
    uint32_t m_uiStagingSize = 0;
    uint8_t* m_pucLocked = nullptr;
    uint32_t m_uiLockedSize = 0;
    // The caller writes the locked range itself.
    bool m_bLockedDirect = false;
    uint64_t m_uiLockCount = 0;
    NiCriticalSection m_kLock;
};
