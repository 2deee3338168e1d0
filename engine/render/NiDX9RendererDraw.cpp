// Drawing: how the renderer finds the shader of an object, runs its passes,
// issues the draw calls, batches objects that share a shader and a render
// state, draws skinned objects partition by partition, turns particles and
// lines into device vertices, and supplies bone matrices and model
// transforms to the shaders.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiSkinData.h"
#include "engine/core/geometry/NiSkinInstance.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9IndexBufferManager.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9VertexBufferPacker.h"

using namespace d3d9;

namespace
{
// Returns the geometry's name, or an empty string when there is no geometry or no name, so the
// debug messages that print it with %s never receive a null pointer.
const char* DrawObjectName(NiGeometry* pkGeometry)
{
    const char* pcName = pkGeometry ? (const char*)pkGeometry->GetName() : nullptr;
    return pcName ? pcName : "";
}

// A colour as A8R8G8B8, each channel times 255 to the nearest integer
// (clamped first, so out-of-range colours cannot spill into other bytes).
uint32_t DrawPackColor(const NiColorA& kColor)
{
    // The test !(f > 0.0f) sends negative values and NaN to 0, and values of 1 or more go to 255.
    // In between, lround rounds halves away from zero, so 0.5 gives 127.5, which becomes 128.
    auto channel = [](float f) -> uint32_t
    {
        if (!(f > 0.0f))
            return 0;
        return f >= 1.0f ? 255u : (uint32_t)std::lround(f * 255.0f);
    };
    // Alpha goes in the top byte, then red, green and blue. Opaque red (r=1, g=0, b=0, a=1)
    // therefore packs to 0xFFFF0000.
    return (channel(kColor.a) << 24) | (channel(kColor.r) << 16) | (channel(kColor.g) << 8) |
           channel(kColor.b);
}

// Particles per draw: their quads' vertex indices must stay within 16 bits.
constexpr uint32_t DRAW_PARTICLES_PER_CHUNK = 0x4000;
// Each particle vertex has a position (12 bytes), a normal (12), a packed diffuse colour (4) and
// one pair of texture coordinates (8). That makes the 36-byte stride below, and Do_RenderPoints
// writes the fields in this order.
constexpr uint32_t DRAW_PARTICLE_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t DRAW_PARTICLE_STRIDE = 36;
} // namespace

// ---------------------------------------------------------------- shaders

NiShader* NiDX9Renderer::FindShader(NiGeometry* pkGeometry)
{
    // The search has two stages. A shader already on the geometry is used if it is a D3D shader
    // interface. Otherwise the renderer's default material is applied so that it produces one. A
    // null geometry or a missing default material gives null, and callers then fall back to the
    // error shader.
    if (!pkGeometry)
        return nullptr;
    NiShader* pkShader = pkGeometry->GetShader();
    if (pkShader && NiIsKindOf(NiD3DShaderInterface, pkShader))
        return pkShader;
    NiMaterial* pkDefault = GetDefaultMaterial();
    if (!pkDefault)
        return nullptr;
    // The active material is saved before the default is applied and selected again afterwards, so
    // finding the shader leaves the geometry's chosen material unchanged. The shader is read
    // before that restore.
    NiMaterial* pkActive = pkGeometry->GetActiveMaterial();
    pkGeometry->ApplyAndSetActiveMaterial(pkDefault, NiMaterialInstance::DEFAULT_EXTRA_DATA);
    pkShader = pkGeometry->GetShader();
    pkGeometry->SelectActiveMaterial(pkActive);
    return pkShader && NiIsKindOf(NiD3DShaderInterface, pkShader) ? pkShader : nullptr;
}

// The tests run in a fixed order. A whole-object record on the model data means the object was
// packed unpartitioned, so it counts as not hardware skinned, even if it has a skin. A record on
// the first partition means it was already packed per partition. After that, the device capability
// flag decides, and then the shader's own skinning support.
bool NiDX9Renderer::IsHardwareSkinned(NiGeometry* pkGeometry, NiShader* pkShader)
{
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    NiSkinInstance* pkSkin = pkGeometry ? pkGeometry->GetSkinInstance() : nullptr;
    if (!pkData || pkData->GetRendererData() || !pkSkin)
        return false;
    NiSkinPartition* pkPartition = pkSkin->GetSkinPartition();
    if (!pkPartition || !pkPartition->GetPartitionCount())
        return false;
    if (pkPartition->GetPartitions()[0].m_pkRendererData)
        return true;
    if (GetFlags() & CAPS_HARDWARESKINNING)
        return true;
    if (!pkShader)
    {
        // Callers that have no shader yet, such as DrawTriangleGeometry, pass null. In that case
        // the geometry's cached shader is consulted instead.
        NiShader* pkCached = pkGeometry->GetCachedShader();
        if (pkCached && NiIsKindOf(NiD3DShaderInterface, pkCached))
            pkShader = pkCached;
    }
    auto* pkD3DShader = pkShader && NiIsKindOf(NiD3DShaderInterface, pkShader)
                            ? static_cast<NiD3DShaderInterface*>(pkShader)
                            : nullptr;
    if (!pkD3DShader)
        return false;
    // Hardware skinning is accepted here only when the vertex shader version value is above this
    // threshold and the shader itself reports hardware skinning.
    if (m_uiMaxVertexShaderVersion > 0xFFFE0000u && pkD3DShader->GetHardwareSkinning())
        return true;
    // The last route needs a device created with mixed vertex processing and a shader that can
    // skin in its vertex program.
    return (m_uiBehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) &&
           pkD3DShader->GetVertexProgramSkinning();
}

void NiDX9Renderer::UseDefaultShaderMaterial()
{
    // Does nothing when no default shader material has been set, so the current default material
    // stays in place.
    if (m_pkDefaultShaderMaterial)
        SetDefaultMaterial(m_pkDefaultShaderMaterial);
}

// ---------------------------------------------------------------- draw calls

void NiDX9Renderer::BindGeometryStreams(NiDX9GeometryStreamData* pkRecord)
{
    if (!pkRecord || !m_pkD3DDevice)
        return;
    if (m_pkRenderState)
    {
        // A vertex declaration takes precedence; the record's FVF is used only when there is none.
        if (pkRecord->GetVertexDeclaration())
            m_pkRenderState->SetVertexDeclaration(pkRecord->GetVertexDeclaration());
        else
            m_pkRenderState->SetFVF(pkRecord->GetFVF());
    }
    for (uint32_t s = 0; s < pkRecord->GetStreamCount(); s++)
    {
        NiDX9VBBlock* pkBlock = pkRecord->GetStream(s);
        const uint32_t uiStride = pkRecord->GetStride(s);
        // A stream slot with no block is skipped, and whatever was bound to that slot before stays
        // bound.
        if (!pkBlock)
            continue;
        // The draw adds the base vertex; a stream placed elsewhere in its
        // buffer is bound at its own offset less that base.
        const uint64_t uiBase = uint64_t(pkRecord->m_uiBaseVertex) * uiStride;
        const uint32_t uiOffset =
            pkBlock->m_uiOffset >= uiBase ? pkBlock->m_uiOffset - (uint32_t)uiBase : 0;
        m_pkD3DDevice->SetStreamSource(s, pkBlock->m_pkVB, uiOffset, uiStride);
    }
    // The record's index buffer is always set, even when it is null, so a non-indexed record does
    // not leave an earlier object's indices bound.
    m_pkD3DDevice->SetIndices(pkRecord->GetIndexBuffer());
}

void NiDX9Renderer::DrawPackedRecord(NiGeometryRendererData* pkBuffers)
{
    // A record that is not a DX9 stream record fails the cast and is not drawn.
    auto* pkRecord = dynamic_cast<NiDX9GeometryStreamData*>(pkBuffers);
    if (!pkRecord || !m_pkD3DDevice)
        return;
    const auto eType = (D3DPRIMITIVETYPE)pkRecord->GetPrimitiveType();
    const uint32_t uiPrimitives = pkRecord->m_usActiveTriangles;
    // Without indices, the active-triangle count is used directly as the primitive count, starting
    // at the base vertex.
    if (!pkRecord->GetIndexBuffer())
    {
        if (uiPrimitives)
            m_pkD3DDevice->DrawPrimitive(eType, pkRecord->m_uiBaseVertex, uiPrimitives);
        return;
    }
    // Each strip length L of at least 2 draws L - 2 triangles, and the start index then moves past
    // all L indices. For lengths {5, 4}, 3 triangles are drawn from index 0 and then 2 from index
    // 5. With no lengths and a strip count of 0 or 1, there is one draw of all active primitives
    // from index 0.
    const uint16_t* pusLengths = pkRecord->GetStripLengths();
    const uint32_t uiStrips = std::max<uint32_t>(pkRecord->m_usStrips, 1);
    uint32_t uiStart = 0;
    for (uint32_t k = 0; k < uiStrips; k++)
    {
        const uint32_t uiCount =
            pusLengths ? (pusLengths[k] >= 2 ? pusLengths[k] - 2u : 0u) : uiPrimitives;
        if (uiCount)
            m_pkD3DDevice->DrawIndexedPrimitive(eType, (int32_t)pkRecord->m_uiBaseVertex, 0,
                                                pkRecord->m_usActiveVertices, uiStart, uiCount);
        uiStart += uiCount + 2;
    }
}

void NiDX9Renderer::CommitBeforeDraw()
{
    if (!m_pkRenderState)
        return;
    // This runs just before each draw, so constants changed by the pass setup, the transforms or
    // the programs reach the device. The software-vertex-processing state is passed along with
    // them.
    if (NiD3DShaderConstantShadow* pkShadow = m_pkRenderState->GetShaderConstantShadow())
        pkShadow->CommitShaderConstants(m_pkRenderState->GetSoftwareVertexProcessing());
}

// ---------------------------------------------------------------- pass protocol

void NiDX9Renderer::RunPasses(NiShader* pkShader, NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                              NiGeometryRendererData* pkBuffers, const NiTransform& kWorld,
                              const NiBound& kWorldBound)
{
    NiPropertyState* pkState = GetCurrentPropertyState();
    NiDynamicEffectState* pkEffects = GetCurrentEffectState();
    // A nonzero result from PreProcessPipeline skips every pass and the post-processing, but the
    // non-unit-scale skinning flag is still reset below.
    if (pkShader->PreProcessPipeline(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld,
                                     kWorldBound) == 0)
    {
        pkShader->UpdatePipeline(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld,
                                 kWorldBound);
        // Within each pass the order is: pass state, transforms, prepare the geometry, shader
        // programs, commit constants, draw, post-render. The prepare step may return a different
        // record from the one passed in, and that returned record is the one drawn.
        for (uint32_t uiMore = pkShader->FirstPass(); uiMore; uiMore = pkShader->NextPass())
        {
            pkShader->SetupRenderingPass(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld,
                                         kWorldBound);
            pkShader->SetupTransformations(pkGeometry, pkSkin, nullptr, pkBuffers, pkState,
                                           pkEffects, kWorld, kWorldBound);
            NiGeometryRendererData* pkDraw =
                pkShader->PrepareGeometryForRendering(pkGeometry, nullptr, pkBuffers, pkState);
            // A null prepared record skips only this pass, and the remaining passes still run.
            if (!pkDraw)
                continue;
            pkShader->SetupShaderPrograms(pkGeometry, pkSkin, nullptr, pkDraw, pkState, pkEffects,
                                          kWorld, kWorldBound);
            CommitBeforeDraw();
            DrawPackedRecord(pkDraw);
            pkShader->PostRender(pkGeometry, pkSkin, nullptr, pkDraw, pkState, pkEffects, kWorld,
                                 kWorldBound);
        }
        pkShader->PostProcessPipeline(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld,
                                      kWorldBound);
    }
    // The flag is reset after every object, drawn or not, so it never carries over to the next
    // draw.
    if (m_pkRenderState)
        m_pkRenderState->SetNonUnitScaleSkinning(false);
}

void NiDX9Renderer::DrawPrimitive(NiGeometry* pkGeometry, NiGeometryData*, NiSkinInstance* pkSkin,
                                  const NiTransform& kWorld, const NiBound& kWorldBound,
                                  NiGeometryRendererData* pkBuffers)
{
    // A null geometry is drawn with the default shader. Otherwise the object's own shader is used,
    // or the error shader after a debug message.
    NiShader* pkShader = m_spDefaultShader;
    if (pkGeometry)
    {
        pkShader = FindShader(pkGeometry);
        if (!pkShader)
        {
            NiDebugOutput("DrawPrimitive> No shader found for object %s!\nUsing Error Shader!\n",
                          DrawObjectName(pkGeometry));
            pkShader = GetErrorShader();
        }
    }
    if (pkShader)
        RunPasses(pkShader, pkGeometry, pkSkin, pkBuffers, kWorld, kWorldBound);
}

void NiDX9Renderer::DrawSkinnedPrimitive(NiGeometry* pkGeometry, NiGeometryData* pkData,
                                         NiSkinInstance* pkSkin)
{
    NiSkinPartition* pkSkinPartition = pkSkin ? pkSkin->GetSkinPartition() : nullptr;
    if (!pkGeometry || !pkData || !pkSkinPartition || !pkSkinPartition->GetPartitionCount())
        return;
    NiShader* pkShader = FindShader(pkGeometry);
    if (!pkShader)
    {
        NiDebugOutput("DrawSkinnedPrimitive> No shader found for object %s!\nUsing Error "
                      "Shader!\n",
                      DrawObjectName(pkGeometry));
        pkShader = GetErrorShader();
        if (!pkShader)
            return;
    }
    NiSkinPartition::Partition* pkParts = pkSkinPartition->GetPartitions();
    const uint32_t uiParts = pkSkinPartition->GetPartitionCount();
    const NiTransform& kWorld = pkGeometry->GetWorldTransform();
    const NiBound& kBound = pkGeometry->GetWorldBound();
    NiPropertyState* pkState = GetCurrentPropertyState();
    NiDynamicEffectState* pkEffects = GetCurrentEffectState();
    // The whole-object pipeline calls receive the first partition's record, while each partition's
    // own record is used for its transforms and draw.
    NiGeometryRendererData* pkFirst = pkParts[0].m_pkRendererData;
    const bool bDefault = pkShader == m_spDefaultShader;

    if (pkShader->PreProcessPipeline(pkGeometry, pkSkin, pkFirst, pkState, pkEffects, kWorld,
                                     kBound) == 0)
    {
        pkShader->UpdatePipeline(pkGeometry, pkSkin, pkFirst, pkState, pkEffects, kWorld, kBound);
        for (uint32_t uiMore = pkShader->FirstPass(); uiMore; uiMore = pkShader->NextPass())
        {
            pkShader->SetupRenderingPass(pkGeometry, pkSkin, pkFirst, pkState, pkEffects, kWorld,
                                         kBound);
            for (uint32_t i = 0; i < uiParts; i++)
            {
                NiSkinPartition::Partition& kPart = pkParts[i];
                // The default shader cannot draw a partition with more bones than the renderer's
                // limit, so such a partition is skipped, with a message, on every pass.
                if (bDefault && kPart.m_usBones > m_uiMaxBonesPerPartition)
                {
                    NiDebugOutput("DrawSkinnedPrimitive> Cannot render partition with %d bones "
                                  "without a shader!\n",
                                  (int)kPart.m_usBones);
                    continue;
                }
                pkShader->SetupTransformations(pkGeometry, pkSkin, &kPart, kPart.m_pkRendererData,
                                               pkState, pkEffects, kWorld, kBound);
                NiGeometryRendererData* pkDraw = pkShader->PrepareGeometryForRendering(
                    pkGeometry, &kPart, kPart.m_pkRendererData, pkState);
                if (!pkDraw)
                {
                    // Nothing more of this object can be drawn.
                    if (m_pkRenderState)
                        m_pkRenderState->SetNonUnitScaleSkinning(false);
                    return;
                }
                pkShader->SetupShaderPrograms(pkGeometry, pkSkin, &kPart, pkDraw, pkState,
                                              pkEffects, kWorld, kBound);
                CommitBeforeDraw();
                DrawPackedRecord(pkDraw);
                pkShader->PostRender(pkGeometry, pkSkin, &kPart, pkDraw, pkState, pkEffects, kWorld,
                                     kBound);
            }
            // The revision is cleared after all partitions of each pass have been drawn, so every
            // later pass sees it already cleared.
            pkData->ClearRevisionID();
        }
        pkShader->PostProcessPipeline(pkGeometry, pkSkin, pkFirst, pkState, pkEffects, kWorld,
                                      kBound);
    }
    if (m_pkRenderState)
        m_pkRenderState->SetNonUnitScaleSkinning(false);
}

// ---------------------------------------------------------------- immediate drawing

void NiDX9Renderer::PrepareForDraw(NiGeometry* pkGeometry, bool bHardwareSkinned)
{
    // The shaders' passes are planned from the packed records, so a record
    // must exist before the first pass (the shader's prepare step keeps it
    // up to date afterwards).
    NiGeometryData* pkData = pkGeometry->GetModelData();
    // The caller must pass a geometry with model data, and for the hardware case a skin instance
    // with a partition; this function checks neither.
    if (!bHardwareSkinned)
    {
        // An unskinned or software-skinned object is packed once as a whole when it has no record
        // yet.
        if (!pkData->GetRendererData())
            PackGeometryForDraw(pkGeometry, nullptr);
        return;
    }
    // For a hardware-skinned object, each partition without a record is packed separately and gets
    // its own record.
    NiSkinPartition* pkPartition = pkGeometry->GetSkinInstance()->GetSkinPartition();
    for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
        if (!pkPartition->GetPartitions()[i].m_pkRendererData)
            PackGeometryForDraw(pkGeometry, &pkPartition->GetPartitions()[i]);
}

void NiDX9Renderer::Do_BatchRenderShape(NiTriShape* pkShape)
{
    // The Do_ variants draw right away, while BatchRenderShape and BatchRenderStrips below only
    // queue the object for Do_EndBatch.
    DrawTriangleGeometry(pkShape);
}

void NiDX9Renderer::Do_BatchRenderStrips(NiTriStrips* pkStrips)
{
    DrawTriangleGeometry(pkStrips);
}

void NiDX9Renderer::BatchRenderShape(NiTriShape* pkShape)
{
    AddToBatch(pkShape);
}

void NiDX9Renderer::BatchRenderStrips(NiTriStrips* pkStrips)
{
    AddToBatch(pkStrips);
}

void NiDX9Renderer::DrawTriangleGeometry(NiGeometry* pkGeometry)
{
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // Nothing is drawn while the device is lost or when the data has no active vertices.
    if (m_bDeviceLost || !pkData || pkData->GetActiveVertexCount() == 0)
        return;
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    // The skin check comes first, so unskinned objects skip IsHardwareSkinned. A null shader makes
    // that function fall back to the cached shader.
    const bool bHardware = pkSkin && IsHardwareSkinned(pkGeometry, nullptr);
    PrepareForDraw(pkGeometry, bHardware);
    if (bHardware)
    {
        DrawSkinnedPrimitive(pkGeometry, pkData, pkSkin);
        return;
    }
    // Unskinned or software-skinned: the shader's prepare step packs the
    // data (deforming a software skin) into the manager its consistency
    // selects.
    DrawPrimitive(pkGeometry, pkData, nullptr, pkGeometry->GetWorldTransform(),
                  pkGeometry->GetWorldBound(), pkData->GetRendererData());
}

// ---------------------------------------------------------------- batches

void NiDX9Renderer::Do_BeginBatch(NiPropertyState* pkPropertyState,
                                  NiDynamicEffectState* pkEffectState)
{
    // Both states are kept as plain pointers until ReleaseBatch clears them. Every object in the
    // batch is drawn with them, whatever states the objects carry.
    m_pkBatchProperties = pkPropertyState;
    m_pkBatchEffects = pkEffectState;
}

void NiDX9Renderer::AddToBatch(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return;
    // Only the first object that yields a shader decides the batch's shader, and all later objects
    // reuse it.
    if (!m_spBatchShader)
    {
        // The shader is found as the batch's states would draw it.
        NiPointer<NiPropertyState> spState = pkGeometry->GetPropertyState();
        // The NiPointer holders keep the object's own states alive while the batch's states are
        // swapped in, and they restore them afterwards.
        NiPointer<NiDynamicEffectState> spEffects = pkGeometry->GetEffectState();
        pkGeometry->SetPropertyState(m_pkBatchProperties);
        pkGeometry->SetEffectState(m_pkBatchEffects);
        m_spBatchShader = FindShader(pkGeometry);
        pkGeometry->SetPropertyState(spState);
        pkGeometry->SetEffectState(spEffects);
        if (!m_spBatchShader)
        {
            NiDebugOutput("AddToBatch> No shader found for object %s!\n",
                          DrawObjectName(pkGeometry));
            // When no shader is found, the object is dropped and the batch shader stays null, so
            // the next object added tries again.
            return;
        }
    }
    NiGeometryData* pkData = pkGeometry->GetModelData();
    // The shader is chosen before this check, so an object with no active vertices can still
    // decide the batch shader without being added.
    if (!pkData || pkData->GetActiveVertexCount() == 0)
        return;

    auto append = [this](NiGeometry* pkGeom, NiSkinPartition::Partition* pkPart,
                         NiGeometryRendererData* pkBuffers)
    {
        // Entries come first from the shared free list that ReleaseBatch refills, and are
        // allocated only when that list is empty.
        BatchEntry* pkEntry = ms_pkFreeBatchEntries;
        if (pkEntry)
            ms_pkFreeBatchEntries = pkEntry->m_pkNext;
        else
            pkEntry = new BatchEntry;
        pkEntry->m_pkGeometry = pkGeom;
        pkEntry->m_pkPartition = pkPart;
        pkEntry->m_pkBuffers = pkBuffers;
        pkEntry->m_pkNext = nullptr;
        // Entries go on the tail, so Do_EndBatch draws them in the order they were added.
        if (m_pkBatchTail)
            m_pkBatchTail->m_pkNext = pkEntry;
        else
            m_pkBatchHead = pkEntry;
        m_pkBatchTail = pkEntry;
    };
    NiSkinInstance* pkSkin = pkGeometry->GetSkinInstance();
    // A hardware-skinned object adds one entry per partition, each with its own record. Any other
    // object adds a single entry with its whole-object record.
    const bool bHardware = pkSkin && IsHardwareSkinned(pkGeometry, m_spBatchShader);
    PrepareForDraw(pkGeometry, bHardware);
    if (bHardware)
    {
        NiSkinPartition* pkPartition = pkSkin->GetSkinPartition();
        for (uint32_t i = 0; i < pkPartition->GetPartitionCount(); i++)
        {
            NiSkinPartition::Partition& kPart = pkPartition->GetPartitions()[i];
            append(pkGeometry, &kPart, kPart.m_pkRendererData);
        }
    }
    else
    {
        append(pkGeometry, nullptr, pkData->GetRendererData());
    }
}

void NiDX9Renderer::ReleaseBatch()
{
    // The whole batch list is spliced onto the front of the free list in one step: the tail points
    // at the old free head, and the head becomes the new free head. Entries are never deleted
    // here.
    if (m_pkBatchTail)
    {
        m_pkBatchTail->m_pkNext = ms_pkFreeBatchEntries;
        ms_pkFreeBatchEntries = m_pkBatchHead;
    }
    // Clearing the shader means the next batch picks its shader afresh from its first object.
    m_pkBatchHead = m_pkBatchTail = nullptr;
    m_spBatchShader = nullptr;
    m_pkBatchProperties = nullptr;
    m_pkBatchEffects = nullptr;
}

void NiDX9Renderer::Do_EndBatch()
{
    NiShader* pkShader = m_spBatchShader;
    // An empty batch, a lost device or a missing shader discards the queued entries without
    // drawing them.
    if (!m_pkBatchHead || m_bDeviceLost || !pkShader)
    {
        ReleaseBatch();
        return;
    }
    NiPropertyState* pkState = m_pkBatchProperties;
    NiDynamicEffectState* pkEffects = m_pkBatchEffects;
    BatchEntry* pkFirst = m_pkBatchHead;
    NiGeometry* pkFirstGeometry = pkFirst->m_pkGeometry;
    // Only partition entries pass the skin instance. Whole-object entries are unskinned or
    // software skinned and get null, as in DrawTriangleGeometry.
    auto skinOf = [](const BatchEntry* pk)
    { return pk->m_pkPartition ? pk->m_pkGeometry->GetSkinInstance() : nullptr; };

    // The pipeline-level calls use the first entry's geometry, record, transform and bound for the
    // whole batch.
    if (pkShader->PreProcessPipeline(pkFirstGeometry, skinOf(pkFirst), pkFirst->m_pkBuffers,
                                     pkState, pkEffects, pkFirstGeometry->GetWorldTransform(),
                                     pkFirstGeometry->GetWorldBound()) != 0)
    {
        ReleaseBatch();
        return;
    }
    pkShader->UpdatePipeline(pkFirstGeometry, skinOf(pkFirst), pkFirst->m_pkBuffers, pkState,
                             pkEffects, pkFirstGeometry->GetWorldTransform(),
                             pkFirstGeometry->GetWorldBound());
    const bool bDefault = pkShader == m_spDefaultShader;
    for (uint32_t uiMore = pkShader->FirstPass(); uiMore; uiMore = pkShader->NextPass())
    {
        pkShader->SetupRenderingPass(pkFirstGeometry, skinOf(pkFirst), pkFirst->m_pkBuffers,
                                     pkState, pkEffects, pkFirstGeometry->GetWorldTransform(),
                                     pkFirstGeometry->GetWorldBound());
        // Every entry is drawn in every pass. Unlike DrawSkinnedPrimitive, a null prepared record
        // skips only that entry.
        for (BatchEntry* pk = m_pkBatchHead; pk; pk = pk->m_pkNext)
        {
            NiGeometry* pkGeometry = pk->m_pkGeometry;
            if (bDefault && pk->m_pkPartition &&
                pk->m_pkPartition->m_usBones > m_uiMaxBonesPerPartition)
            {
                NiDebugOutput("EndBatch> Cannot render partition with %d bones without a "
                              "shader!\n",
                              (int)pk->m_pkPartition->m_usBones);
                continue;
            }
            NiSkinInstance* pkSkin = skinOf(pk);
            const NiTransform& kWorld = pkGeometry->GetWorldTransform();
            const NiBound& kBound = pkGeometry->GetWorldBound();
            pkShader->SetupTransformations(pkGeometry, pkSkin, pk->m_pkPartition, pk->m_pkBuffers,
                                           pkState, pkEffects, kWorld, kBound);
            NiGeometryRendererData* pkDraw = pkShader->PrepareGeometryForRendering(
                pkGeometry, pk->m_pkPartition, pk->m_pkBuffers, pkState);
            if (!pkDraw)
                continue;
            pkShader->SetupShaderPrograms(pkGeometry, pkSkin, pk->m_pkPartition, pkDraw, pkState,
                                          pkEffects, kWorld, kBound);
            CommitBeforeDraw();
            DrawPackedRecord(pkDraw);
            pkShader->PostRender(pkGeometry, pkSkin, pk->m_pkPartition, pkDraw, pkState, pkEffects,
                                 kWorld, kBound);
        }
    }
    // Revisions are cleared only after all passes. An object with several partition entries has
    // its data cleared more than once.
    for (BatchEntry* pk = m_pkBatchHead; pk; pk = pk->m_pkNext)
        if (NiGeometryData* pkData = pk->m_pkGeometry->GetModelData())
            pkData->ClearRevisionID();
    pkShader->PostProcessPipeline(pkFirstGeometry, skinOf(pkFirst), pkFirst->m_pkBuffers, pkState,
                                  pkEffects, pkFirstGeometry->GetWorldTransform(),
                                  pkFirstGeometry->GetWorldBound());
    if (m_pkRenderState)
        m_pkRenderState->SetNonUnitScaleSkinning(false);
    // The batch is released on every path out of this function, so the entries return to the free
    // list.
    ReleaseBatch();
}

// ---------------------------------------------------------------- particles and lines

uint8_t* NiDX9Renderer::LockDynamicVertices(NiGeometryData* pkData, uint32_t uiFVF,
                                            uint32_t uiStride, uint32_t uiVertices,
                                            NiDX9GeometryStreamData*& rpkRecord)
{
    // The output record is cleared first, so every early return leaves it null.
    rpkRecord = nullptr;
    // The vertex count must be between 1 and 0xFFFF, because it is stored in the record's 16-bit
    // vertex fields.
    if (!m_pkDynamicGroup || !pkData || !uiVertices || uiVertices > 0xFFFF)
        return nullptr;
    auto* pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
    if (!pkRecord)
    {
        // On first use the data is given a record through the dynamic group. If none appears,
        // nothing is locked.
        m_pkDynamicGroup->AddGeometry(pkData, nullptr, nullptr);
        pkRecord = static_cast<NiDX9GeometryStreamData*>(pkData->GetRendererData());
        if (!pkRecord)
            return nullptr;
    }
    // The record is reconfigured on every call to a single stream with the caller's FVF and
    // stride, because particles and lines reuse one record per data.
    pkRecord->SetFVF(uiFVF);
    if (pkRecord->GetStreamCount() != 1)
        pkRecord->SetStreamCount(1);
    pkRecord->SetStride(0, uiStride);
    pkRecord->m_usVertices = pkRecord->m_usActiveVertices = (uint16_t)uiVertices;
    // The stream is allocated from the record's own group when it has one, and otherwise from the
    // dynamic group.
    NiGeometryGroup* pkGroup = pkRecord->GetGroup() ? pkRecord->GetGroup() : m_pkDynamicGroup;
    NiDX9VBBlock* pkBlock = pkGroup->AllocateStream(pkRecord, 0);
    if (!pkBlock || !pkBlock->m_pkVB)
        return nullptr;
    pkRecord->SetStream(0, pkBlock);
    void* pvLocked = nullptr;
    // Only the allocated range is locked, from the block's offset for stride × vertices bytes,
    // with the block's lock flags. The caller writes there and must unlock stream 0's buffer.
    if (pkBlock->m_pkVB->Lock(pkBlock->m_uiOffset, uiStride * uiVertices, &pvLocked,
                              pkBlock->m_uiLockFlags) != D3D_OK ||
        !pvLocked)
        return nullptr;
    rpkRecord = pkRecord;
    return static_cast<uint8_t*>(pvLocked);
}

void NiDX9Renderer::Do_RenderPoints(NiParticles* pkParticles)
{
    NiGeometry* pkGeometry = pkParticles;
    auto* pkData =
        pkGeometry ? NiDynamicCast(NiParticlesData, pkGeometry->GetModelData()) : nullptr;
    if (m_bDeviceLost || !pkData || pkData->GetActiveVertexCount() == 0 || !m_pkIBManager)
        return;
    NiShader* pkShader = FindShader(pkGeometry);
    if (!pkShader)
    {
        NiDebugOutput("Do_RenderPoints> No shader found for object %s!\nUsing Error Shader!\n",
                      DrawObjectName(pkGeometry));
        pkShader = GetErrorShader();
        if (!pkShader)
            return;
    }

    // The quads face the camera: its axes taken into model space.
    const NiTransform& kWorld = pkGeometry->GetWorldTransform();
    // The model transform is set for this object before the camera right and up axes are read.
    SetModelTransform(kWorld, true);
    const NiPoint3 kR = m_kModelCamRight;
    const NiPoint3 kU = m_kModelCamUp;
    // R × U gives one normal shared by every vertex of every quad.
    const NiPoint3 kN = kR.Cross(kU);
    const NiPoint3* pkCentres = pkData->GetVertices();
    const float* pfRadii = pkData->GetRadii();
    const float* pfSizes = pkData->GetSizes();
    const float* pfAngles = pkData->GetRotationAngles();
    const NiColorA* pkColors = pkData->GetColors();
    const uint32_t uiActive = pkData->GetActiveVertexCount();
    if (!pkCentres)
        return;

    // More particles than 16-bit indices reach are drawn in chunks.
    for (uint32_t uiFirst = 0; uiFirst < uiActive; uiFirst += DRAW_PARTICLES_PER_CHUNK)
    {
        const uint32_t uiCount = std::min(uiActive - uiFirst, DRAW_PARTICLES_PER_CHUNK);
        NiDX9GeometryStreamData* pkRecord = nullptr;
        uint8_t* pucOut = LockDynamicVertices(pkData, DRAW_PARTICLE_FVF, DRAW_PARTICLE_STRIDE,
                                              4 * uiCount, pkRecord);
        if (!pucOut)
            return;
        for (uint32_t i = uiFirst; i < uiFirst + uiCount; i++)
        {
            const NiPoint3& c = pkCentres[i];
            // The half-extent is radius times size, and a missing array counts as 1. Radius 2 with
            // size 0.5 gives 1.
            const float s = (pfRadii ? pfRadii[i] : 1.0f) * (pfSizes ? pfSizes[i] : 1.0f);
            NiPoint3 akCorner[4];
            if (pfAngles)
            {
                const float a = pfAngles[i];
                // With angle 0, p = q = s, so kA = s(R + U) and kB = s(U − R). The four corners
                // then match the unrotated branch exactly.
                const float p = s * (std::cos(a) + std::sin(a));
                const float q = s * (std::cos(a) - std::sin(a));
                const NiPoint3 kA = kR * p + kU * q;
                const NiPoint3 kB = kU * p - kR * q;
                akCorner[0] = c - kA;
                akCorner[1] = c - kB;
                akCorner[2] = c + kA;
                akCorner[3] = c + kB;
            }
            else
            {
                akCorner[0] = c - (kR + kU) * s;
                akCorner[1] = c + (kR - kU) * s;
                akCorner[2] = c + (kR + kU) * s;
                akCorner[3] = c - (kR - kU) * s;
            }
            // Particles without colours are drawn opaque white.
            const uint32_t uiColor = pkColors ? DrawPackColor(pkColors[i]) : 0xFFFFFFFFu;
            // The coordinates follow the corners: (0,1) at −R−U, (1,1) at +R−U, (1,0) at +R+U and
            // (0,0) at −R+U.
            static const float s_afUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int v = 0; v < 4; v++)
            {
                // The seventh float is a placeholder. The packed colour's bits are copied over it,
                // so they are stored as they are and not converted to a float.
                float afVertex[9] = {akCorner[v].x, akCorner[v].y, akCorner[v].z, kN.x,        kN.y,
                                     kN.z,          0.0f,          s_afUV[v][0],  s_afUV[v][1]};
                std::memcpy(&afVertex[6], &uiColor, 4);
                std::memcpy(pucOut, afVertex, DRAW_PARTICLE_STRIDE);
                pucOut += DRAW_PARTICLE_STRIDE;
            }
        }
        // The buffer is unlocked before the indices are set and any pass draws from it.
        pkRecord->GetStream(0)->m_pkVB->Unlock();
        // The flags mark the stream as carrying colours, normals and one texture set, matching
        // DRAW_PARTICLE_FVF.
        pkRecord->SetFlags(NiDX9GeometryStreamData::COLORS | NiDX9GeometryStreamData::NORMALS |
                           (1u << NiDX9GeometryStreamData::TEXTURE_SET_SHIFT));
        // The index buffer comes from the temporary point connectivity for uiCount quads.
        IDirect3DIndexBuffer9* pkIB = m_pkIBManager->ResizeTempPointConnectivity(
            uiCount, false, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
        if (!pkIB)
            return;
        // Each quad takes 6 indices of 2 bytes, 12 bytes in all. A chunk of 100 particles
        // therefore has 400 vertices, 600 indices and a 1200-byte index buffer.
        pkRecord->SetIndexBuffer(pkIB, uiCount * 12, uiCount * 6);
        pkRecord->SetPrimitiveType(D3DPT_TRIANGLELIST);
        // Two triangles per quad, so 200 for that chunk.
        pkRecord->m_usTriangles = pkRecord->m_usActiveTriangles = (uint16_t)(2 * uiCount);
        // One strip with no lengths makes DrawPackedRecord issue a single indexed draw of all the
        // triangles.
        pkRecord->SetStrips(1, nullptr);
        // Each chunk relocks the same record and runs every pass before the next chunk overwrites
        // it.
        RunPasses(pkShader, pkGeometry, nullptr, pkRecord, kWorld, pkGeometry->GetWorldBound());
    }
}

void NiDX9Renderer::Do_RenderLines(NiLines* pkLines)
{
    NiGeometry* pkGeometry = pkLines;
    auto* pkData = pkGeometry ? NiDynamicCast(NiLinesData, pkGeometry->GetModelData()) : nullptr;
    // Lines use the full vertex count rather than the active count, and they need positions.
    if (m_bDeviceLost || !pkData || pkData->GetVertexCount() == 0 || !m_pkIBManager ||
        !pkData->GetVertices())
        return;
    NiShader* pkShader = FindShader(pkGeometry);
    if (!pkShader)
    {
        NiDebugOutput("Do_RenderLines> No shader found for object %s!\nUsing Error Shader!\n",
                      DrawObjectName(pkGeometry));
        pkShader = GetErrorShader();
        if (!pkShader)
            return;
    }
    const uint32_t uiVertices = pkData->GetVertexCount();
    const NiColorA* pkColors = pkData->GetColors();
    // Texture coordinates are used only when the data reports at least one texture set.
    const NiPoint2* pkUV = pkData->GetTextureSets() ? pkData->GetTextures() : nullptr;
    const uint32_t uiFVF = D3DFVF_XYZ | (pkColors ? D3DFVF_DIFFUSE : 0) | (pkUV ? D3DFVF_TEX1 : 0);
    // The stride adds the optional parts in FVF order: position 12, diffuse 4, texture 8. Colours
    // without coordinates give 16 bytes, and both give 24.
    const uint32_t uiStride = 12 + (pkColors ? 4 : 0) + (pkUV ? 8 : 0);

    IDirect3DIndexBuffer9* pkIB = m_pkIBManager->ResizeTempLineConnectivity(
        uiVertices, pkData->GetFlags(), D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    // Fewer than two indices cannot form a single segment, so nothing is drawn.
    const uint32_t uiIndices = pkIB ? m_pkIBManager->GetLineIndexCount() : 0;
    if (!pkIB || uiIndices < 2)
        return;

    NiDX9GeometryStreamData* pkRecord = nullptr;
    uint8_t* pucOut = LockDynamicVertices(pkData, uiFVF, uiStride, uiVertices, pkRecord);
    if (!pucOut)
        return;
    const NiPoint3* pkPositions = pkData->GetVertices();
    for (uint32_t i = 0; i < uiVertices; i++)
    {
        std::memcpy(pucOut, &pkPositions[i], 12);
        uint8_t* puc = pucOut + 12;
        if (pkColors)
        {
            const uint32_t uiColor = DrawPackColor(pkColors[i]);
            std::memcpy(puc, &uiColor, 4);
            puc += 4;
        }
        if (pkUV)
            std::memcpy(puc, &pkUV[i], 8);
        pucOut += uiStride;
    }
    pkRecord->GetStream(0)->m_pkVB->Unlock();
    // The record is given the manager's index count, so only the connectivity the manager built is
    // drawn.
    pkRecord->SetIndexBuffer(pkIB, (uiVertices + 1) * 4, uiIndices);
    pkRecord->SetPrimitiveType(D3DPT_LINELIST);
    // A line list has two indices per segment, so 6 indices give 3 lines. The count is stored in
    // the triangle fields because DrawPackedRecord uses those as the primitive count.
    pkRecord->m_usTriangles = pkRecord->m_usActiveTriangles = (uint16_t)(uiIndices / 2);
    pkRecord->SetStrips(1, nullptr);
    // Unlike particles, lines keep their model-space positions, and RunPasses receives the
    // object's own world transform and bound.
    RunPasses(pkShader, pkGeometry, nullptr, pkRecord, pkGeometry->GetWorldTransform(),
              pkGeometry->GetWorldBound());
}
