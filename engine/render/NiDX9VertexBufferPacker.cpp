/*
 * Packs engine geometry into Direct3D vertex buffers in fixed-function layouts: plain meshes
 * (optionally deformed by a skin), skin partitions with blend weights, and pretransformed screen
 * vertices. Each pack works out a stride and FVF, picks or recreates a buffer through the stream
 * data, locks it or writes into a caller-given pointer, writes the attributes flagged dirty and
 * unlocks. A lock hands out either the buffer memory itself or a staging copy that is written back
 * on unlock. The member lock is held between those two calls, so every successful lock needs
 * exactly one unlock.
 */
#include "engine/render/NiDX9VertexBufferPacker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiPoint2.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"

NiDX9VertexBufferPacker::NiDX9VertexBufferPacker(d3d9::IDirect3DDevice9* pkDevice)
    : m_pkD3DDevice(pkDevice)
{
    // The packer holds its own reference to the device for its whole lifetime and releases it in
    // the destructor.
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

NiDX9VertexBufferPacker::~NiDX9VertexBufferPacker()
{
    delete[] m_pucStaging;
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

uint32_t NiDX9VertexBufferPacker::PackColor(const NiColorA& kColor)
{
    auto Channel = [](float f) -> uint32_t
    {
        // NaN and values out of range are clamped before the scaling, so
        // one channel never spills into the next.
        if (!(f > 0.0f))
            return 0;
        if (f >= 1.0f)
            return 255;
        return (uint32_t)std::nearbyint(f * 255.0f);
    };
    // Packs as A8R8G8B8 with alpha highest: (r 1, g 0.5, b 0, a 1) gives 0xFFFF8000, since 0.5 *
    // 255 = 127.5 rounds to 128 under the default round-to-nearest-even mode.
    return (Channel(kColor.a) << 24) | (Channel(kColor.r) << 16) | (Channel(kColor.g) << 8) |
           Channel(kColor.b);
}

void NiDX9VertexBufferPacker::ComputeFixedLayout(const NiGeometryData* pkData,
                                                 const NiSkinPartition::Partition* pkPartition,
                                                 NiDX9FixedLayout& kLayout)
{
    // The layout is reset first, so attributes that end up absent keep a default-constructed
    // layout's values; a 12-byte position always starts the vertex.
    kLayout = NiDX9FixedLayout();
    kLayout.m_uiStride = 12;
    kLayout.m_uiWeightOffset = 12;
    if (pkPartition && pkPartition->m_usBones)
    {
        // Any partition with bones gets three blend-weight floats right after the position,
        // whatever its bones per vertex.
        kLayout.m_uiFVF = d3d9::D3DFVF_XYZB3;
        kLayout.m_bWeights = true;
        kLayout.m_uiStride += 12;
    }
    else
    {
        kLayout.m_uiFVF = d3d9::D3DFVF_XYZ;
    }
    if (pkData->GetNormals())
    {
        kLayout.m_uiFVF |= d3d9::D3DFVF_NORMAL;
        kLayout.m_bNormals = true;
        kLayout.m_uiNormalOffset = kLayout.m_uiStride;
        kLayout.m_uiStride += 12;
    }
    if (pkData->GetColors())
    {
        kLayout.m_uiFVF |= d3d9::D3DFVF_DIFFUSE;
        kLayout.m_bColors = true;
        kLayout.m_uiColorOffset = kLayout.m_uiStride;
        kLayout.m_uiStride += 4;
    }
    uint32_t uiSets = pkData->GetTextureSets();
    if (uiSets > 0)
    {
        uiSets = std::min(uiSets, NiDX9Renderer::GetMaxTextureBlendStages());
        // A device without stages takes no texture coordinates at all.
        if (uiSets == 0)
            return;
    }
    else
    {
        // Geometry without texture sets still reserves one 8-byte coordinate set.
        uiSets = 1;
    }
    // At most 8 sets fit in the FVF texture count.
    uiSets = std::min(uiSets, 8u);
    kLayout.m_uiFVF |= uiSets << d3d9::D3DFVF_TEXCOUNT_SHIFT;
    kLayout.m_uiTextureOffset = kLayout.m_uiStride;
    kLayout.m_uiTextureSets = uiSets;
    // Example: a skinned partition with normals, colors and two sets puts weights at 12, normals
    // at 24, color at 36 and coordinates at 40, for a stride of 56.
    kLayout.m_uiStride += 8 * uiSets;
}

uint8_t* NiDX9VertexBufferPacker::LockVertexBuffer(d3d9::IDirect3DVertexBuffer9* pkVB,
                                                   uint32_t uiOffset, uint32_t uiSize,
                                                   uint32_t uiFlags, bool bKeepContents)
{
    // A zero size is refused, because to Direct3D a size of 0 would lock the whole buffer.
    if (!pkVB || uiSize == 0)
        return nullptr;
    void* pvLocked = nullptr;
    if (pkVB->Lock(uiOffset, uiSize, &pvLocked, uiFlags) != d3d9::D3D_OK || !pvLocked)
        return nullptr;
    // The member lock is taken only after the device lock succeeds and stays held until
    // UnlockVertexBuffer. A failed lock therefore leaves nothing to release.
    m_kLock.Lock();
    m_uiLockCount++;
    m_pucLocked = static_cast<uint8_t*>(pvLocked);
    m_uiLockedSize = uiSize;
    // Without bKeepContents the caller writes straight into the locked memory; otherwise it gets a
    // staging copy.
    m_bLockedDirect = !bKeepContents;
    if (m_bLockedDirect)
        return m_pucLocked;
    // The staging buffer only grows: a 960-byte lock after a 1200-byte one reuses the 1200-byte
    // allocation.
    if (m_uiStagingSize < uiSize)
    {
        delete[] m_pucStaging;
        m_pucStaging = new uint8_t[uiSize];
        m_uiStagingSize = uiSize;
    }
    // With DISCARD or NOOVERWRITE the old contents are not read back, so the staging bytes start
    // with whatever an earlier lock left there.
    if (!(uiFlags & (d3d9::D3DLOCK_DISCARD | d3d9::D3DLOCK_NOOVERWRITE)))
        std::memcpy(m_pucStaging, m_pucLocked, uiSize);
    return m_pucStaging;
}

bool NiDX9VertexBufferPacker::UnlockVertexBuffer(d3d9::IDirect3DVertexBuffer9* pkVB)
{
    // When nothing is locked this returns false without touching the member lock, since
    // LockVertexBuffer never took it.
    if (!m_pucLocked)
        return false;
    // The whole staged range is written back, including bytes the caller did not change.
    if (!m_bLockedDirect)
        std::memcpy(m_pucLocked, m_pucStaging, m_uiLockedSize);
    m_bLockedDirect = false;
    m_pucLocked = nullptr;
    m_uiLockedSize = 0;
    // The member lock is released before the device unlock, and the state is reset even when that
    // unlock then fails.
    m_kLock.Unlock();
    return pkVB && pkVB->Unlock() == d3d9::D3D_OK;
}

void NiDX9VertexBufferPacker::Refuse(NiDX9GeometryStreamData* pkStreamData, const char* pcWhy)
{
    // Each stream data logs only its first refusal; with no stream data, every refusal is logged.
    if (pkStreamData && pkStreamData->m_bRefusalLogged)
        return;
    if (pkStreamData)
        pkStreamData->m_bRefusalLogged = true;
    NiDebugOutput("NiDX9VertexBufferPacker> geometry not packed: %s\n", pcWhy);
}

NiDX9VBBlock* NiDX9VertexBufferPacker::ChooseBuffer(NiDX9GeometryStreamData* pkStreamData,
                                                    NiDX9VBBlock* pkRecord, uint32_t uiFVF,
                                                    uint32_t uiStride, uint16_t usVertices,
                                                    bool bVolatile)
{
    if (!pkStreamData)
        return nullptr;
    bool bReuse = false;
    // Volatile geometry always gets a recreated buffer. Otherwise the recorded buffer is kept when
    // its FVF matches and it holds enough bytes; e.g. 40 vertices at stride 24 need 960.
    if (pkRecord && pkRecord->m_pkVB && !bVolatile)
    {
        d3d9::D3DVERTEXBUFFER_DESC kDesc;
        if (pkRecord->m_pkVB->GetDesc(&kDesc) == d3d9::D3D_OK &&
            kDesc.Format == d3d9::D3DFMT_VERTEXDATA && kDesc.FVF == uiFVF &&
            pkRecord->m_uiSize >= (uint32_t)usVertices * uiStride)
            bReuse = true;
    }
    // The layout first: the group sizes and formats the new buffer by it.
    pkStreamData->SetFVF(uiFVF);
    if (pkStreamData->GetStreamCount() == 0)
        pkStreamData->SetStreamCount(1);
    pkStreamData->SetStride(0, uiStride);
    // The stream's vertex count only grows, so it never drops below the largest count packed into
    // it.
    if (pkStreamData->m_usVertices < usVertices)
        pkStreamData->m_usVertices = usVertices;
    if (bReuse)
        return pkRecord;
    // Otherwise stream 0 is recreated from the settings just made and its block is returned; null
    // when that fails.
    if (!pkStreamData->RecreateStream(0))
        return nullptr;
    return pkStreamData->GetStream(0);
}

uint8_t* NiDX9VertexBufferPacker::BeginPack(NiDX9GeometryStreamData* pkStreamData,
                                            NiDX9VBBlock*& rpkRecord, uint8_t* pucDestination,
                                            uint32_t uiFVF, uint32_t uiStride, uint16_t usVertices,
                                            bool bVolatile, uint32_t& ruiDirty)
{
    // A caller-given destination is used as is: no buffer is chosen or locked, rpkRecord and
    // ruiDirty stay untouched, and the pack functions leave unlocking to the caller.
    if (pucDestination)
        return pucDestination;
    NiDX9VBBlock* pkUsed =
        ChooseBuffer(pkStreamData, rpkRecord, uiFVF, uiStride, usVertices, bVolatile);
    if (!pkUsed)
        return nullptr;
    // A new buffer is filled whole.
    if (pkUsed != rpkRecord)
        ruiDirty = DIRTY_ALL;
    rpkRecord = pkUsed;
    // The lock covers exactly the vertices being packed, from the block's offset, with the block's
    // own lock flags.
    return LockVertexBuffer(pkUsed->m_pkVB, pkUsed->m_uiOffset, (uint32_t)usVertices * uiStride,
                            pkUsed->m_uiLockFlags);
}

namespace
{
// Writes the plain attributes of usCount vertices; vertex i reads source
// vertex pusMap[i] (or i without a map).
void WriteFixedAttributes(uint8_t* pucDest, const NiDX9FixedLayout& kLayout,
                          const NiGeometryData* pkData, const uint16_t* pusMap, uint16_t usCount,
                          uint32_t uiDirty, bool bPositions, bool bNormals)
{
    const NiPoint3* pkVerts = pkData->GetVertices();
    const NiPoint3* pkNorms = pkData->GetNormals();
    const NiColorA* pkColors = pkData->GetColors();
    const uint32_t uiStride = kLayout.m_uiStride;
    for (uint16_t i = 0; i < usCount; i++)
    {
        // With a map, slot i reads source vertex pusMap[i]; e.g. the map {7, 2} writes data
        // vertices 7 and 2 into slots 0 and 1.
        uint32_t uiSrc = pusMap ? pusMap[i] : i;
        uint8_t* pucVertex = pucDest + (size_t)i * uiStride;
        if (bPositions && (uiDirty & NiDX9VertexBufferPacker::DIRTY_POSITIONS))
        {
            if (pkVerts)
                std::memcpy(pucVertex, &pkVerts[uiSrc], 12);
            else
                std::memset(pucVertex, 0, 12);
        }
        // Normals and colors are read without a null check; the layout sets these flags only when
        // the data it was computed from has the arrays.
        if (bNormals && kLayout.m_bNormals && (uiDirty & NiDX9VertexBufferPacker::DIRTY_NORMALS))
            std::memcpy(pucVertex + kLayout.m_uiNormalOffset, &pkNorms[uiSrc], 12);
        if (kLayout.m_bColors && (uiDirty & NiDX9VertexBufferPacker::DIRTY_COLORS))
        {
            uint32_t uiColor = NiDX9VertexBufferPacker::PackColor(pkColors[uiSrc]);
            std::memcpy(pucVertex + kLayout.m_uiColorOffset, &uiColor, 4);
        }
        if (kLayout.m_uiTextureSets && (uiDirty & NiDX9VertexBufferPacker::DIRTY_TEXTURES))
        {
            for (uint32_t uiSet = 0; uiSet < kLayout.m_uiTextureSets; uiSet++)
            {
                uint8_t* pucTex = pucVertex + kLayout.m_uiTextureOffset + 8 * uiSet;
                // A missing set is written as zeros rather than skipped, so every vertex is filled
                // for its whole stride.
                const NiPoint2* pkSet = pkData->GetTextureSet((uint16_t)uiSet);
                if (pkSet)
                    std::memcpy(pucTex, &pkSet[uiSrc], 8);
                else
                    std::memset(pucTex, 0, 8);
            }
        }
    }
}
} // namespace

NiDX9VBBlock* NiDX9VertexBufferPacker::PackVertices(NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                                    uint32_t uiDirty, NiDX9VBBlock* pkRecord,
                                                    uint8_t* pucDestination)
{
    if (!pkData)
        return nullptr;
    NiDX9GeometryStreamData* pkStreamData =
        static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    // Only the active vertices are packed; more active vertices than stored ones, or no positions
    // at all, is refused.
    uint16_t usCount = pkData->GetActiveVertexCount();
    if (usCount == 0)
        return nullptr;
    if (usCount > pkData->GetVertexCount() || !pkData->GetVertices())
    {
        Refuse(pkStreamData, "its arrays are shorter than its vertex count");
        return nullptr;
    }
    NiDX9FixedLayout kLayout;
    // No partition is passed here, so the layout carries no weights.
    ComputeFixedLayout(pkData, nullptr, kLayout);

    NiDX9VBBlock* pkUsed = pkRecord;
    uint8_t* pucDest =
        BeginPack(pkStreamData, pkUsed, pucDestination, kLayout.m_uiFVF, kLayout.m_uiStride,
                  usCount, pkData->GetConsistency() == NiGeometryData::VOLATILE, uiDirty);
    if (!pucDest)
        return nullptr;

    // The skin deforms only when positions are dirty. It then writes positions and normals
    // straight into the buffer at the vertex stride, and the plain writer skips both.
    bool bDeform = pkSkin && (uiDirty & DIRTY_POSITIONS);
    if (bDeform)
    {
        pkSkin->Deform(pkData->GetVertices(), pkData->GetNormals(), usCount,
                       reinterpret_cast<NiPoint3*>(pucDest),
                       kLayout.m_bNormals
                           ? reinterpret_cast<NiPoint3*>(pucDest + kLayout.m_uiNormalOffset)
                           : nullptr,
                       nullptr, nullptr, kLayout.m_uiStride);
    }
    WriteFixedAttributes(pucDest, kLayout, pkData, nullptr, usCount, uiDirty, !bDeform, !bDeform);

    // Only a buffer locked by this call is unlocked; a caller-given destination stays the caller's
    // to unlock.
    if (!pucDestination && !UnlockVertexBuffer(pkUsed->m_pkVB))
        return nullptr;
    return pkUsed;
}

bool NiDX9VertexBufferPacker::CheckPartition(const NiGeometryData* pkData,
                                             const NiSkinPartition::Partition* pkPartition,
                                             NiDX9GeometryStreamData* pkStreamData,
                                             uint16_t* pusHighest)
{
    const uint16_t usCount = pkPartition->m_usVertices;
    // Every partition vertex must name a vertex of the data, and weights
    // must exist for a partition with bones.
    const uint16_t* pusMap = pkPartition->m_pusVertexMap;
    // Bones per vertex must be 1 to 4, the range that the weight packing in PackSkinPartition
    // handles.
    if (!pusMap || !pkData->GetVertices() ||
        (pkPartition->m_usBones &&
         (!pkPartition->m_pfWeights || pkPartition->m_usBonesPerVertex < 1 ||
          pkPartition->m_usBonesPerVertex > 4)))
    {
        Refuse(pkStreamData, "its skin partition lacks a vertex map or weights");
        return false;
    }
    const uint16_t usHighestVertex = HighestOf(pusMap, usCount);
    if (pusHighest)
        *pusHighest = usHighestVertex;
    // An empty partition skips this range check; otherwise the value taken from the map must be
    // below the data's vertex count, so an entry of 100 in 100-vertex data is refused.
    if (usCount && usHighestVertex >= pkData->GetVertexCount())
    {
        Refuse(pkStreamData, "its skin partition names a vertex outside the data");
        return false;
    }
    if (pkPartition->m_pucBonePalette)
    {
        const uint8_t* pucPalette = pkPartition->m_pucBonePalette;
        // The palette has bones-per-vertex entries for each vertex, e.g. 50 vertices at 4 bones
        // gives 200 entries; each must be below the partition's bone count.
        const uint32_t uiEntries = (uint32_t)usCount * pkPartition->m_usBonesPerVertex;
        const uint8_t ucHighestBone = HighestOf(pucPalette, uiEntries);
        if (uiEntries && ucHighestBone >= pkPartition->m_usBones)
        {
            Refuse(pkStreamData, "its skin partition names a bone outside the palette");
            return false;
        }
    }

    return true;
}

NiDX9VBBlock* NiDX9VertexBufferPacker::PackSkinPartition(
    NiGeometryData* pkData, const NiSkinPartition::Partition* pkPartition, uint32_t uiDirty,
    NiDX9VBBlock* pkRecord, uint8_t* pucDestination)
{
    if (!pkData || !pkPartition)
        return nullptr;
    NiDX9GeometryStreamData* pkStreamData =
        static_cast<NiDX9GeometryStreamData*>(pkPartition->m_pkRendererData);
    uint16_t usCount = pkPartition->m_usVertices;
    if (usCount == 0)
        return nullptr;
    if (!CheckPartition(pkData, pkPartition, pkStreamData))
        return nullptr;
    const uint16_t* pusMap = pkPartition->m_pusVertexMap;

    NiDX9FixedLayout kLayout;
    ComputeFixedLayout(pkData, pkPartition, kLayout);

    NiDX9VBBlock* pkUsed = pkRecord;
    uint8_t* pucDest =
        BeginPack(pkStreamData, pkUsed, pucDestination, kLayout.m_uiFVF, kLayout.m_uiStride,
                  usCount, pkData->GetConsistency() == NiGeometryData::VOLATILE, uiDirty);
    if (!pucDest)
        return nullptr;

    // Positions and normals are copied undeformed through the vertex map.
    WriteFixedAttributes(pucDest, kLayout, pkData, pusMap, usCount, uiDirty, true, true);

    if (kLayout.m_bWeights)
    {
        const uint32_t uiBones = pkPartition->m_usBonesPerVertex;
        // Written: the first (bones - 1) weights (the device infers the
        // last), all of them with one or three bones; the remaining floats
        // of the three are zero.
        const uint32_t uiWrite = (uiBones == 1 || uiBones == 3) ? uiBones : uiBones - 1;
        for (uint16_t i = 0; i < usCount; i++)
        {
            const float* pfWeights = pkPartition->m_pfWeights + (size_t)i * uiBones;
            float fSum = 0.0f;
            for (uint32_t b = 0; b < uiBones; b++)
                fSum += pfWeights[b];
            // The sum is checked but never corrected: weights 0.5 and 0.4 log a rest of 0.1 and
            // are still packed as they are.
            float fRest = 1.0f - fSum;
            if (std::fabs(fRest) > 0.00001f)
            {
                char acMessage[256];
                std::snprintf(acMessage, sizeof(acMessage),
                              "ILLEGAL WEIGHTS! Vertex %4d - Weight Sum %8.5f  (%8.5f)\n", (int)i,
                              (double)fSum, (double)fRest);
                NiDebugOutput("%s", acMessage);
            }
            float afOut[3] = {0.0f, 0.0f, 0.0f};
            // Unwritten slots stay zero, so 2 bones give (w0, 0, 0) and 4 bones give (w0, w1, w2).
            for (uint32_t b = 0; b < uiWrite && b < 3; b++)
                afOut[b] = pfWeights[b];
            std::memcpy(pucDest + (size_t)i * kLayout.m_uiStride + kLayout.m_uiWeightOffset, afOut,
                        12);
        }
    }

    if (!pucDestination && !UnlockVertexBuffer(pkUsed->m_pkVB))
        return nullptr;
    return pkUsed;
}

NiDX9VBBlock* NiDX9VertexBufferPacker::PackScreenVertices(
    NiDX9GeometryStreamData* pkStreamData, uint16_t usCount, const NiPoint3* pkPositions,
    const NiColorA* pkColors, const NiPoint2* pkTextures, uint32_t uiDirty, NiDX9VBBlock* pkRecord,
    uint8_t* pucDestination)
{
    if (usCount == 0 || !pkPositions)
        return nullptr;
    // Screen vertices are pretransformed: x and y come from the positions, with z 0 and rhw 1, in
    // 16 bytes; a position's own z is not used.
    uint32_t uiFVF = d3d9::D3DFVF_XYZRHW;
    uint32_t uiStride = 16;
    uint32_t uiColorOffset = 0;
    uint32_t uiTextureOffset = 0;
    if (pkColors)
    {
        uiFVF |= d3d9::D3DFVF_DIFFUSE;
        uiColorOffset = uiStride;
        uiStride += 4;
    }
    if (pkTextures)
    {
        uiFVF |= d3d9::D3DFVF_TEX1;
        uiTextureOffset = uiStride;
        // With both colors and coordinates the stride is 28, with the color at 16 and the
        // coordinates at 20.
        uiStride += 8;
    }

    NiDX9VBBlock* pkUsed = pkRecord;
    uint8_t* pucDest =
        BeginPack(pkStreamData, pkUsed, pucDestination, uiFVF, uiStride, usCount, false, uiDirty);
    if (!pucDest)
        return nullptr;
    for (uint16_t i = 0; i < usCount; i++)
    {
        uint8_t* pucVertex = pucDest + (size_t)i * uiStride;
        // Raw bits choose what is written here: 0x1 positions, 0x4 colors, 0x2 coordinates.
        if (uiDirty & 0x1)
        {
            float afPos[4] = {pkPositions[i].x, pkPositions[i].y, 0.0f, 1.0f};
            std::memcpy(pucVertex, afPos, 16);
        }
        if (pkColors && (uiDirty & 0x4))
        {
            uint32_t uiColor = PackColor(pkColors[i]);
            std::memcpy(pucVertex + uiColorOffset, &uiColor, 4);
        }
        if (pkTextures && (uiDirty & 0x2))
            std::memcpy(pucVertex + uiTextureOffset, &pkTextures[i], 8);
    }
    if (!pucDestination && !UnlockVertexBuffer(pkUsed->m_pkVB))
        return nullptr;
    return pkUsed;
}
