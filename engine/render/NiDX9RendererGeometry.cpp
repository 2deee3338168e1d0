// The renderer's geometry packing: records and buffers of geometry data and
// skin partitions, packing for drawing and ahead of time (the precache
// queue, packed at the start of the next frame), and the purges.

#include <algorithm>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiLinesData.h"
#include "engine/core/geometry/NiParticlesData.h"
#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriShapeData.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/geometry/NiTriStripsData.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiD3DShaderDeclaration.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9IndexBufferManager.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9ShaderDeclaration.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

namespace
{
// Connectivity of a data object or a partition, as the record takes it.
struct NiDX9Connectivity
{
    // 16-bit counts copied straight into the record; for skin partitions the active counts equal
    // the totals.
    uint16_t m_usVertices = 0;
    uint16_t m_usActiveVertices = 0;
    uint16_t m_usTriangles = 0;
    uint16_t m_usActiveTriangles = 0;
    uint16_t m_usStrips = 0;
    // Strip lengths stay null for triangle lists, which count as one strip.
    const uint16_t* m_pusStripLengths = nullptr;
    const uint16_t* m_pusIndices = nullptr;
    // Indices drawn now, and the room the buffer needs for all.
    uint32_t m_uiIndexCount = 0;
    uint32_t m_uiIndexCapacity = 0;
};

// Handles strips and triangle-list shapes; any other data type leaves every triangle and index
// field at zero, so PackBuffers packs no index buffer for it.
void GetDataConnectivity(NiGeometryData* pkData, NiDX9Connectivity& k)
{
    k.m_usVertices = pkData->GetVertexCount();
    k.m_usActiveVertices = pkData->GetActiveVertexCount();
    if (auto* pkStrips = NiDynamicCast(NiTriStripsData, pkData))
    {
        k.m_usTriangles = pkStrips->GetTriangleCount();
        k.m_usActiveTriangles = pkStrips->GetActiveTriangleCount();
        k.m_usStrips = pkStrips->GetStripCount();
        k.m_pusStripLengths = pkStrips->GetStripLengths();
        k.m_pusIndices = pkStrips->GetStripLists();
        uint32_t uiSum = 0;
        // Each strip of n indices draws n - 2 triangles, so strips of 6 and 5 indices hold 11
        // indices for 7 triangles; with 5 active triangles the count is min(11, 5 + 2*2) = 9. A
        // null length array gives sum 0.
        for (uint16_t s = 0; s < k.m_usStrips && k.m_pusStripLengths; s++)
            uiSum += k.m_pusStripLengths[s];
        k.m_uiIndexCapacity = uiSum;
        k.m_uiIndexCount = std::min<uint32_t>(uiSum, k.m_usActiveTriangles + 2u * k.m_usStrips);
    }
    else if (auto* pkShape = NiDynamicCast(NiTriShapeData, pkData))
    {
        k.m_usTriangles = pkShape->GetTriangleCount();
        k.m_usActiveTriangles = pkShape->GetActiveTriangleCount();
        k.m_usStrips = 1;
        k.m_pusIndices = pkShape->GetTriList();
        // Three indices per triangle, capped by the list actually held: 100 triangles with 80
        // active and a 300-entry list give capacity 300 and count 240.
        k.m_uiIndexCapacity = std::min<uint32_t>(3u * k.m_usTriangles, pkShape->GetTriListLength());
        k.m_uiIndexCount = std::min<uint32_t>(3u * k.m_usActiveTriangles, k.m_uiIndexCapacity);
    }
}

void GetPartitionConnectivity(const NiSkinPartition::Partition* pkPart, NiDX9Connectivity& k)
{
    k.m_usVertices = k.m_usActiveVertices = pkPart->m_usVertices;
    k.m_usTriangles = k.m_usActiveTriangles = pkPart->m_usTriangles;
    k.m_pusIndices = pkPart->m_pusTriList;
    // A partition with no strips is a triangle list, carried as one strip of 3 indices per
    // triangle; partitions have no active subset, so active counts equal the totals.
    if (pkPart->m_usStrips == 0)
    {
        k.m_usStrips = 1;
        k.m_uiIndexCount = k.m_uiIndexCapacity = 3u * pkPart->m_usTriangles;
    }
    else
    {
        k.m_usStrips = pkPart->m_usStrips;
        k.m_pusStripLengths = pkPart->m_pusStripLengths;
        k.m_uiIndexCount = k.m_uiIndexCapacity = pkPart->GetIndexCount();
    }
}

} // namespace

NiShaderDeclaration* NiDX9Renderer::CreateShaderDeclaration(uint32_t uiEntriesPerStream,
                                                            uint32_t uiStreams)
{
    // A registered hook replaces the default DX9 declaration factory.
    if (ms_kShaderHooks.m_pfnCreateShaderDeclaration)
        return ms_kShaderHooks.m_pfnCreateShaderDeclaration(this, uiEntriesPerStream, uiStreams);
    return NiDX9ShaderDeclaration::Create(this, uiEntriesPerStream, uiStreams);
}

bool NiDX9Renderer::PackBuffers(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                                NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                                NiShaderDeclaration* pkDeclaration, bool bForce)
{
    if (!pkRecord || !pkData)
        return false;
    // Static data whose streams are all valid is already on the device, unless bForce asks for a
    // repack.
    if (!bForce && pkData->GetConsistency() == NiGeometryData::STATIC &&
        pkRecord->AllStreamsValid())
        return true;

    pkRecord->SetFlags(NiDX9GeometryStreamData::LayoutFlagsOf(pkData));
    NiDX9Connectivity kConn;
    if (pkPartition)
        GetPartitionConnectivity(pkPartition, kConn);
    else
        GetDataConnectivity(pkData, kConn);

    auto* pkD3DDecl = dynamic_cast<NiD3DShaderDeclaration*>(pkDeclaration);
    uint32_t uiStreams = pkD3DDecl ? pkD3DDecl->GetStreamCount() : 1;
    // Starts from the data's own dirty bits and widens them below; any single reason for a full
    // repack sets DIRTY_ALL.
    uint32_t uiMask = pkData->GetDirtyFlags() & NiGeometryData::DIRTY_MASK;
    // Software skinning (a skin without a partition) repacks positions and normals once per frame:
    // a skin stamped 5 while the manager is at 6 is marked dirty and stamped 6, so later draws in
    // frame 6 skip this.
    if (pkSkin && !pkPartition && m_pkVBManager &&
        pkSkin->m_iFrameID != (int32_t)m_pkVBManager->GetFrameID())
    {
        uiMask |= NiDX9VertexBufferPacker::DIRTY_POSITIONS | NiDX9VertexBufferPacker::DIRTY_NORMALS;
        pkSkin->m_iFrameID = (int32_t)m_pkVBManager->GetFrameID();
    }
    if (pkData->GetConsistency() == NiGeometryData::VOLATILE || bForce)
        uiMask = NiDX9VertexBufferPacker::DIRTY_ALL;
    if (!pkRecord->AllStreamsValid())
        uiMask = NiDX9VertexBufferPacker::DIRTY_ALL;
    // A change in stream count resizes the record's streams, whose contents must then be written
    // in full.
    if (pkRecord->GetStreamCount() != uiStreams)
    {
        pkRecord->SetStreamCount(uiStreams);
        uiMask = NiDX9VertexBufferPacker::DIRTY_ALL;
    }

    // Counts are refreshed even when nothing is repacked, so a change in active vertices or
    // triangles takes effect on the next draw.
    pkRecord->m_usVertices = kConn.m_usVertices;
    pkRecord->m_usActiveVertices = kConn.m_usActiveVertices;
    pkRecord->m_usTriangles = kConn.m_usTriangles;
    pkRecord->m_usActiveTriangles = kConn.m_usActiveTriangles;
    pkRecord->SetStrips(kConn.m_usStrips, kConn.m_pusStripLengths);

    // Vertex streams are rewritten only for a mask bit other than 0x10; a mask of just 0x10
    // reaches only the index step below.
    if (uiMask & ~0x10u)
    {
        for (uint32_t s = 0; s < uiStreams; s++)
        {
            // The declaration's own packer goes first per stream; the vertex-buffer manager is the
            // fallback and only handles a single stream, so a multi-stream declaration that fails
            // returns false with earlier streams already written.
            if (pkD3DDecl && pkD3DDecl->PackUntransformedVB(pkData, pkSkin, pkPartition, uiMask,
                                                            pkRecord->GetStream(s), s, nullptr))
                continue;
            if (uiStreams != 1 || !m_pkVBManager)
                return false;
            NiDX9VBBlock* pkPacked =
                pkPartition ? m_pkVBManager->PackSkinPartition(pkData, pkPartition, uiMask,
                                                               pkRecord->GetStream(0), nullptr)
                            : m_pkVBManager->PackVertices(pkData, pkSkin, uiMask,
                                                          pkRecord->GetStream(0), nullptr);
            if (!pkPacked)
                return false;
        }
    }

    // The buffer is sized for every index (capacity) while the record draws only the current
    // count; it is rewritten for mask bits 0x10 or 0x20, in the managed pool, with software
    // processing added when the record uses software vertex processing.
    if (kConn.m_pusIndices && kConn.m_uiIndexCapacity && (uiMask & 0x30) && m_pkIBManager)
    {
        uint32_t uiUsage = d3d9::D3DUSAGE_WRITEONLY |
                           (pkRecord->m_bSoftwareVP ? d3d9::D3DUSAGE_SOFTWAREPROCESSING : 0);
        uint32_t uiSize = pkRecord->GetIndexBufferSize();
        d3d9::IDirect3DIndexBuffer9* pkIB = m_pkIBManager->PackBuffer(
            kConn.m_pusIndices, kConn.m_uiIndexCapacity, kConn.m_uiIndexCapacity,
            pkRecord->GetIndexBuffer(), uiSize, d3d9::D3DPOOL_MANAGED, uiUsage);
        if (!pkIB)
            return false;
        // A different buffer from PackBuffer is handed to the record and this function's reference
        // released; when the same buffer comes back it keeps its stored size.
        if (pkIB != pkRecord->GetIndexBuffer())
        {
            pkRecord->SetIndexBuffer(pkIB, uiSize, kConn.m_uiIndexCount);
            pkIB->Release();
        }
        else
        {
            pkRecord->SetIndexBuffer(pkIB, pkRecord->GetIndexBufferSize(), kConn.m_uiIndexCount);
        }
    }
    else if (pkRecord->GetIndexBuffer())
    {
        pkRecord->SetIndexBuffer(pkRecord->GetIndexBuffer(), pkRecord->GetIndexBufferSize(),
                                 kConn.m_uiIndexCount);
    }
    return true;
}

bool NiDX9Renderer::PackGeometryBuffer(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                                       NiSkinInstance* pkSkin, NiShaderDeclaration* pkDeclaration,
                                       bool bForce)
{
    // Only the unpartitioned path clears the revision ID after packing; PerformPrecache clears it
    // for static data of either kind.
    if (!PackBuffers(pkRecord, pkData, pkSkin, nullptr, pkDeclaration, bForce))
        return false;
    pkData->ClearRevisionID();
    return true;
}

bool NiDX9Renderer::PackSkinnedGeometryBuffer(NiDX9GeometryStreamData* pkRecord,
                                              NiGeometryData* pkData, NiSkinInstance* pkSkin,
                                              NiSkinPartition::Partition* pkPartition,
                                              NiShaderDeclaration* pkDeclaration, bool bForce)
{
    // A null partition fails here rather than falling back to the unpartitioned path.
    if (!pkPartition)
        return false;
    return PackBuffers(pkRecord, pkData, pkSkin, pkPartition, pkDeclaration, bForce);
}

bool NiDX9Renderer::PrepareGeometryStreams(NiDX9GeometryStreamData* pkRecord,
                                           NiGeometryData* pkData,
                                           const NiSkinPartition::Partition* pkPartition,
                                           NiShaderDeclaration* pkDeclaration)
{
    if (!pkRecord || !pkData)
        return false;
    // With a D3D vertex declaration the record takes its streams and strides from it; otherwise it
    // gets a single fixed-function stream described by an FVF.
    auto* pkD3DDecl = dynamic_cast<NiD3DShaderDeclaration*>(pkDeclaration);
    d3d9::IDirect3DVertexDeclaration9* pkVertexDecl =
        pkD3DDecl ? pkD3DDecl->GetD3DDeclaration() : nullptr;
    if (pkVertexDecl)
    {
        uint32_t uiStreams = pkD3DDecl->GetStreamCount();
        pkRecord->SetStreamCount(uiStreams);
        pkRecord->SetVertexDeclaration(pkVertexDecl);
        for (uint32_t s = 0; s < uiStreams; s++)
            pkRecord->SetStride(s, pkD3DDecl->GetVertexStride(s));
        // The declaration's software-processing choice applies only when the device was not
        // created for hardware vertex processing.
        if (!(m_uiBehaviorFlags & d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING))
            pkRecord->m_bSoftwareVP = pkD3DDecl->GetSoftwareVertexProcessing();
    }
    else
    {
        // The fixed-function path takes at most 4 bones per vertex; a partition with more cannot
        // be laid out.
        if (pkPartition && pkPartition->m_usBonesPerVertex > 4)
            return false;
        NiDX9FixedLayout kLayout;
        NiDX9VertexBufferPacker::ComputeFixedLayout(pkData, pkPartition, kLayout);
        pkRecord->SetStreamCount(1);
        pkRecord->SetFVF(kLayout.m_uiFVF);
        pkRecord->SetStride(0, kLayout.m_uiStride);
    }
    pkRecord->SetFlags(NiDX9GeometryStreamData::LayoutFlagsOf(pkData));
    // Every stream is recreated for the new layout; the first failure stops and returns false,
    // leaving later streams as they were.
    for (uint32_t s = 0; s < pkRecord->GetStreamCount(); s++)
    {
        if (!pkRecord->RecreateStream(s))
            return false;
    }
    return true;
}

NiDX9GeometryStreamData* NiDX9Renderer::PackGeometryForDraw(NiGeometry* pkGeometry,
                                                            NiSkinPartition::Partition* pkPartition)
{
    // Returns the record to draw from, or nullptr when there is no data, no group manager, or
    // creating or packing the record fails.
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    if (!pkData || !m_pkGeometryGroupManager)
        return nullptr;
    // Particles and lines are written into their record by the drawing
    // itself (quads and line vertices); there is nothing to pack.
    if (NiIsKindOf(NiParticlesData, pkData) || NiIsKindOf(NiLinesData, pkData))
        return static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    // Precaching from a loading thread touches the same records and groups.
    struct DataLock
    {
        // Scoped lock, so every return below releases the source-data critical section.
        NiRenderer* m_pkRenderer;
        explicit DataLock(NiRenderer* pk) : m_pkRenderer(pk)
        {
            pk->LockSourceDataCriticalSection();
        }
        ~DataLock() { m_pkRenderer->UnlockSourceDataCriticalSection(); }
    } kLock(this);
    // Both pack paths take the declaration, so one is made for geometry that has none.
    if (!pkGeometry->GetShaderDeclaration())
        NiShaderDeclaration::CreateForGeometry(pkGeometry);
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(
        pkPartition ? pkPartition->m_pkRendererData : pkData->GetRendererData());
    if (!pkRecord)
    {
        // Volatile data and software-skinned data are rewritten every frame and go to the dynamic
        // group; everything else, partitions included, goes to the static one.
        bool bDynamic =
            pkData->GetConsistency() == NiGeometryData::VOLATILE || (pkSkin && !pkPartition);
        NiGeometryGroup* pkGroup = bDynamic ? m_pkDynamicGroup : m_pkStaticGroup;
        if (!pkGroup)
            return nullptr;
        if (pkPartition)
            pkGroup->AddGeometry(pkData, pkSkin, pkPartition);
        else
            pkGroup->AddGeometry(pkData, pkSkin, nullptr);
        // AddGeometry is expected to attach the record to the partition or data; if it did not,
        // there is nothing to draw from.
        pkRecord = static_cast<NiDX9GeometryStreamData*>(pkPartition ? pkPartition->m_pkRendererData
                                                                     : pkData->GetRendererData());
        if (!pkRecord)
            return nullptr;
    }
    // bForce is false, so static data with valid streams is not repacked here.
    bool bPacked = pkPartition
                       ? PackSkinnedGeometryBuffer(pkRecord, pkData, pkSkin, pkPartition,
                                                   pkGeometry->GetShaderDeclaration(), false)
                       : PackGeometryBuffer(pkRecord, pkData, pkSkin,
                                            pkGeometry->GetShaderDeclaration(), false);
    return bPacked ? pkRecord : nullptr;
}

// ---------------------------------------------------------------- precache

bool NiDX9Renderer::PrecacheGeometry(NiGeometry* pkGeometry, uint32_t uiBonesPerPartition,
                                     uint32_t uiBonesPerVertex)
{
    // Only tri-based geometry is precached; anything else returns false.
    if (!pkGeometry || !NiIsKindOf(NiTriBasedGeom, pkGeometry))
        return false;
    NiShader* pkShader = pkGeometry->GetShader();
    // Without a shader the default material is applied if there is one; geometry still without a
    // shader is reported and skipped.
    if (!pkShader && GetDefaultMaterial())
    {
        ApplyDefaultMaterial(pkGeometry);
        pkShader = pkGeometry->GetShader();
    }
    if (!pkShader)
    {
        NiDebugOutput("PrecacheGeometry> No shader found for object %s!\n",
                      (const char*)pkGeometry->GetName() ? (const char*)pkGeometry->GetName() : "");
        return false;
    }
    NiGeometryData* pkData = pkGeometry->GetModelData();
    if (!pkData)
        return false;
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    // Hardware skinning needs a skin, a group manager that uses skin partitions, and skin data to
    // partition.
    bool bHardwareSkinning = pkSkin && m_pkGeometryGroupManager &&
                             m_pkGeometryGroupManager->GetUseSkinPartitions() &&
                             pkSkin->GetSkinData();
    // A skin that cannot be hardware-skinned is made volatile, and volatile data is packed at draw
    // time, so precaching stops here with success.
    if (pkSkin && !bHardwareSkinning)
        pkData->SetConsistency(NiGeometryData::VOLATILE);
    if (pkData->GetConsistency() == NiGeometryData::VOLATILE)
        return true;

    // Renderer lock first, then the source-data section, released in reverse; PerformPrecache and
    // the purges take them in the same order.
    LockRenderer();
    LockSourceDataCriticalSection();
    bool bResult = true;
    if (!pkGeometry->GetShaderDeclaration())
        NiShaderDeclaration::CreateForGeometry(pkGeometry);
    NiShaderDeclaration* pkDecl = pkGeometry->GetShaderDeclaration();

    // Partitions are built on first use, bones per partition clamped to 255 and per vertex to 4,
    // the fixed-function limit in PrepareGeometryStreams. If MakePartitions fails, no partition is
    // set and the geometry goes through the unpartitioned branch.
    if (bHardwareSkinning && !pkSkin->GetSkinPartition())
    {
        NiSkinPartitionPtr spPartition = new NiSkinPartition;
        if (spPartition->MakePartitions(pkData, pkSkin->GetSkinData(),
                                        (uint8_t)std::min(uiBonesPerPartition, 255u),
                                        (uint8_t)std::min(uiBonesPerVertex, 4u), true))
            pkSkin->SetSkinPartition(spPartition);
    }
    NiSkinPartition* pkPartitions = pkSkin ? pkSkin->GetSkinPartition() : nullptr;

    if (!bHardwareSkinning || !pkPartitions)
    {
        // Only shapes and strips are packed unpartitioned; data whose record has all streams valid
        // needs no precache.
        if (!NiIsKindOf(NiTriShape, pkGeometry) && !NiIsKindOf(NiTriStrips, pkGeometry))
            bResult = false;
        else if (!pkData->GetRendererData() ||
                 !static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData())
                      ->AllStreamsValid())
        {
            if (!pkData->GetRendererData() && m_pkStaticGroup)
                m_pkStaticGroup->AddGeometry(pkData, nullptr, nullptr);
            auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
            NiDX9Connectivity kConn;
            // The counts go into the record before its streams are recreated and queued.
            if (pkRecord)
            {
                GetDataConnectivity(pkData, kConn);
                pkRecord->m_usVertices = kConn.m_usVertices;
                pkRecord->m_usActiveVertices = kConn.m_usActiveVertices;
                pkRecord->m_usTriangles = kConn.m_usTriangles;
                pkRecord->m_usActiveTriangles = kConn.m_usActiveTriangles;
                pkRecord->SetStrips(kConn.m_usStrips, kConn.m_pusStripLengths);
            }
            if (!pkRecord || !PrepareGeometryStreams(pkRecord, pkData, nullptr, pkDecl))
                bResult = false;
            else
                QueuePrecache(pkRecord, pkData, nullptr, nullptr, pkDecl, 0, 0);
        }
    }
    else
    {
        NiSkinPartition::Partition* pkParts = pkPartitions->GetPartitions();
        // Each partition has its own record; ones already valid are skipped, and a failing
        // partition marks the result false without stopping the others.
        for (uint32_t i = 0; i < pkPartitions->GetPartitionCount(); i++)
        {
            auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkParts[i].m_pkRendererData);
            if (pkRecord && pkRecord->AllStreamsValid())
                continue;
            if (!pkRecord && m_pkStaticGroup)
                m_pkStaticGroup->AddGeometry(pkData, pkSkin, &pkParts[i]);
            pkRecord = static_cast<NiDX9GeometryStreamData*>(pkParts[i].m_pkRendererData);
            if (!pkRecord)
            {
                bResult = false;
                continue;
            }
            NiDX9Connectivity kConn;
            GetPartitionConnectivity(&pkParts[i], kConn);
            pkRecord->m_usVertices = pkRecord->m_usActiveVertices = kConn.m_usVertices;
            pkRecord->m_usTriangles = pkRecord->m_usActiveTriangles = kConn.m_usTriangles;
            pkRecord->SetStrips(kConn.m_usStrips, kConn.m_pusStripLengths);
            if (!PrepareGeometryStreams(pkRecord, pkData, &pkParts[i], pkDecl))
            {
                bResult = false;
                continue;
            }
            // Only partition entries carry the bone limits.
            QueuePrecache(pkRecord, pkData, pkSkin, &pkParts[i], pkDecl, uiBonesPerPartition,
                          uiBonesPerVertex);
        }
    }
    UnlockSourceDataCriticalSection();
    UnlockRenderer();
    return bResult;
}

// Queues one entry per stream; the key is the stream's vertex buffer address when its block has a
// chunk, else 0, so entries without a buffer sort first.
void NiDX9Renderer::QueuePrecache(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                                  NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                                  NiShaderDeclaration* pkDecl, uint32_t uiBonesPerPartition,
                                  uint32_t uiBonesPerVertex)
{
    for (uint32_t s = 0; s < pkRecord->GetStreamCount(); s++)
    {
        NiDX9VBBlock* pkBlock = pkRecord->GetStream(s);
        PrecacheRecord kEntry;
        kEntry.m_uiKey = (pkBlock && pkBlock->m_pkChunk) ? (uintptr_t)pkBlock->m_pkVB : 0;
        kEntry.m_pkData = pkData;
        kEntry.m_pkSkin = pkSkin;
        kEntry.m_pkPartition = pkPartition;
        kEntry.m_spDeclaration = pkDecl;
        kEntry.m_uiBonesPerPartition = uiBonesPerPartition;
        kEntry.m_uiBonesPerVertex = uiBonesPerVertex;
        kEntry.m_pkRecord = pkRecord;
        kEntry.m_uiStream = s;
        m_kPrecacheQueue.push_back(kEntry);
    }
}

void NiDX9Renderer::PerformPrecache()
{
    LockRenderer();
    LockSourceDataCriticalSection();
    // Records of one device buffer together, in the order they came.
    std::stable_sort(m_kPrecacheQueue.begin(), m_kPrecacheQueue.end(),
                     [](const PrecacheRecord& a, const PrecacheRecord& b)
                     { return a.m_uiKey < b.m_uiKey; });
    // Only stream-0 entries pack, and each packs all of its record's streams, so a record with two
    // streams is packed once; bForce makes the mask DIRTY_ALL. Unpartitioned entries pack without
    // a skin.
    for (PrecacheRecord& kEntry : m_kPrecacheQueue)
    {
        if (kEntry.m_uiStream != 0)
            continue;
        // Each record of stream 0 packs its whole data (every stream).
        if (kEntry.m_pkPartition)
            PackSkinnedGeometryBuffer(kEntry.m_pkRecord, kEntry.m_pkData, kEntry.m_pkSkin,
                                      kEntry.m_pkPartition, kEntry.m_spDeclaration, true);
        else
            PackGeometryBuffer(kEntry.m_pkRecord, kEntry.m_pkData, nullptr, kEntry.m_spDeclaration,
                               true);
    }
    // Freeing runs as a second pass so that data shared by several entries, such as the partitions
    // of one skinned mesh, is fully packed before any source array goes.
    for (PrecacheRecord& kEntry : m_kPrecacheQueue)
    {
        if (kEntry.m_uiStream != 0)
            continue;
        NiGeometryData* pkData = kEntry.m_pkData;
        if (pkData->GetConsistency() != NiGeometryData::STATIC)
            continue;
        // Static data gives up what it does not keep.
        pkData->ClearRevisionID();
        uint8_t ucKeep = pkData->GetKeepFlags();
        // For partition entries only the skin's vertex weights can be freed; the geometry arrays
        // are left alone.
        if (kEntry.m_pkPartition)
        {
            if (!(ucKeep & NiGeometryData::KEEP_BONEDATA) && kEntry.m_pkSkin &&
                kEntry.m_pkSkin->GetSkinData())
                kEntry.m_pkSkin->GetSkinData()->FreeVertexWeights();
            continue;
        }
        // Replace keeps the vertex count and texture set count but passes null for each array not
        // flagged in the keep bits; keep bits with only KEEP_XYZ keep positions and drop normals,
        // colours and texture coordinates.
        pkData->Replace(pkData->GetVertexCount(),
                        (ucKeep & NiGeometryData::KEEP_XYZ) ? pkData->GetVertices() : nullptr,
                        (ucKeep & NiGeometryData::KEEP_NORM) ? pkData->GetNormals() : nullptr,
                        (ucKeep & NiGeometryData::KEEP_COLOR) ? pkData->GetColors() : nullptr,
                        (ucKeep & NiGeometryData::KEEP_UV) ? pkData->GetTextures() : nullptr,
                        (uint8_t)pkData->GetTextureSets(),
                        pkData->GetNormalBinormalTangentMethod());
        // Without KEEP_INDICES strips keep their lengths but lose the index list, and shapes keep
        // their triangle count but lose the triangle list.
        if (!(ucKeep & NiGeometryData::KEEP_INDICES))
        {
            if (auto* pkStrips = NiDynamicCast(NiTriStripsData, pkData))
                pkStrips->Replace(pkStrips->GetStripCount(), pkStrips->GetStripLengths(), nullptr);
            else if (auto* pkShape = NiDynamicCast(NiTriShapeData, pkData))
                pkShape->Replace(pkShape->GetTriangleCount(), nullptr);
        }
    }
    // The queue is emptied, so each queued entry is packed at most once.
    m_kPrecacheQueue.clear();
    UnlockSourceDataCriticalSection();
    UnlockRenderer();
}

// ---------------------------------------------------------------- purges

void NiDX9Renderer::PurgeGeometryData(NiGeometryData* pkData)
{
    // Data without a record has nothing queued or packed to purge.
    if (!pkData || !pkData->GetRendererData())
        return;
    LockRenderer();
    LockSourceDataCriticalSection();
    // Queued entries for this data are dropped before its record is released, so the next
    // PerformPrecache does not pack into a released record.
    std::erase_if(m_kPrecacheQueue,
                  [pkData](const PrecacheRecord& k) { return k.m_pkData == pkData; });
    UnlockSourceDataCriticalSection();
    UnlockRenderer();
    NiDX9ReleaseGeometryRecord(pkData);
}

void NiDX9Renderer::PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition)
{
    if (!pkPartition)
        return;
    NiSkinPartition::Partition* pkParts = pkPartition->GetPartitions();
    // Each partition's queued entries are dropped under the locks before all partition records are
    // released together.
    for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
    {
        NiSkinPartition::Partition* pkPart = &pkParts[i];
        LockRenderer();
        LockSourceDataCriticalSection();
        std::erase_if(m_kPrecacheQueue,
                      [pkPart](const PrecacheRecord& k) { return k.m_pkPartition == pkPart; });
        UnlockSourceDataCriticalSection();
        UnlockRenderer();
    }
    NiDX9ReleasePartitionRecords(pkPartition);
}
