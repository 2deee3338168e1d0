/*
 * Keeps the renderer's packed record of one drawable: its vertex streams, held as two parallel
 * arrays of strides and buffer blocks sized by the stream count, its index buffer and its vertex
 * layout. Blocks go back through the record's geometry group whenever streams are dropped,
 * recreated or destroyed. The index buffer and the vertex declaration are reference-counted while
 * held. The layout takes one of two forms: setting a format code drops the declaration, and
 * setting a declaration zeroes the code. Layout flags pack the texture-set count into the top byte
 * and single bits for colours, normals and binormals with tangents, and HasComponent reads them
 * back by semantic.
 */
#include "engine/render/NiDX9GeometryStreamData.h"

#include <cstring>

#include "engine/core/geometry/NiGeometryData.h"
#include "engine/render/NiDX9GeometryGroupManager.h"
#include "engine/render/NiDX9Renderer.h"

NiDX9GeometryStreamData::NiDX9GeometryStreamData() = default;

NiDX9GeometryStreamData::~NiDX9GeometryStreamData()
{
    // Each stream is handed back to the group before the arrays are freed. A record with no group
    // only has its block pointers cleared.
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
    {
        if (m_pkGroup)
            m_pkGroup->ReleaseStream(this, i);
        m_ppkStreams[i] = nullptr;
    }
    ReleaseIndexBuffer();
    if (m_pkDeclaration)
        m_pkDeclaration->Release();
    m_pkDeclaration = nullptr;
    delete[] m_puiStrides;
    delete[] m_ppkStreams;
    delete[] m_pusStripLengths;
}

void NiDX9GeometryStreamData::SetStrips(uint16_t usStrips, const uint16_t* pusLengths)
{
    m_usStrips = usStrips;
    // Passing the stored array back keeps it as it is and updates only the count. Deleting first
    // would otherwise copy from freed memory.
    if (pusLengths == m_pusStripLengths)
        return;
    delete[] m_pusStripLengths;
    m_pusStripLengths = nullptr;
    // A null array or a zero strip count leaves no lengths stored.
    if (pusLengths && usStrips)
    {
        m_pusStripLengths = new uint16_t[usStrips];
        std::memcpy(m_pusStripLengths, pusLengths, usStrips * sizeof(uint16_t));
    }
}

uint32_t NiDX9GeometryStreamData::LayoutFlagsOf(const NiGeometryData* pkData)
{
    uint32_t uiSets = pkData->GetTextureSets();
    // The count is clamped to the blend-stage limit. For example, 10 sets with a limit of 8 store
    // 8.
    if (uiSets > NiDX9Renderer::GetMaxTextureBlendStages())
        uiSets = NiDX9Renderer::GetMaxTextureBlendStages();
    // The count sits in bits 24 and up, and GetTextureSetCount shifts it back down. For example, 2
    // sets give 0x02000000.
    uint32_t uiFlags = (uiSets & 0x3F) << TEXTURE_SET_SHIFT;
    if (pkData->GetColors())
        uiFlags |= COLORS;
    if (pkData->GetNormals())
    {
        uiFlags |= NORMALS;
        // Binormals and tangents are flagged only when the data also has normals.
        if (pkData->GetNormalBinormalTangentMethod())
            uiFlags |= BINORMALS_TANGENTS;
    }
    return uiFlags;
}

bool NiDX9GeometryStreamData::HasComponent(uint32_t uiSemantic) const
{
    switch (uiSemantic)
    {
    case 3: return (m_uiFlags & NORMALS) != 0;
    case 4: return (m_uiFlags & COLORS) != 0;
    case 13:
    case 14: return (m_uiFlags & BINORMALS_TANGENTS) != 0;
    default:
        // Semantics 5 to 12 are texture sets 0 to 7. For example, semantic 7 with 2 sets gives 7 -
        // 5 = 2, which is not below 2, so the answer is false.
        if (uiSemantic >= 5 && uiSemantic <= 12)
            return uiSemantic - 5 < GetTextureSetCount();
        return false;
    }
}

void NiDX9GeometryStreamData::SetFVF(uint32_t uiFVF)
{
    m_uiFVF = uiFVF;
    if (m_pkDeclaration)
        m_pkDeclaration->Release();
    m_pkDeclaration = nullptr;
}

void NiDX9GeometryStreamData::SetVertexDeclaration(d3d9::IDirect3DVertexDeclaration9* pkDecl)
{
    // The new reference is taken before the old one is released, so passing the declaration
    // already held cannot drop its last reference early.
    if (pkDecl)
        pkDecl->AddRef();
    if (m_pkDeclaration)
        m_pkDeclaration->Release();
    m_pkDeclaration = pkDecl;
    m_uiFVF = 0;
}

void NiDX9GeometryStreamData::SetStreamCount(uint32_t uiCount)
{
    if (uiCount == m_uiStreamCount)
        return;
    // When the count shrinks, streams at or past the new count go back to the group before the
    // arrays are rebuilt.
    for (uint32_t i = uiCount; i < m_uiStreamCount; i++)
    {
        if (m_pkGroup)
            m_pkGroup->ReleaseStream(this, i);
        m_ppkStreams[i] = nullptr;
    }
    // The new arrays are value-initialised, so any added stream starts with stride 0 and a null
    // block.
    uint32_t* puiStrides = uiCount ? new uint32_t[uiCount]() : nullptr;
    NiDX9VBBlock** ppkStreams = uiCount ? new NiDX9VBBlock*[uiCount]() : nullptr;
    // For example, going from 3 streams to 5 copies 3 entries, and going from 5 to 2 copies 2.
    uint32_t uiKeep = uiCount < m_uiStreamCount ? uiCount : m_uiStreamCount;
    for (uint32_t i = 0; i < uiKeep; i++)
    {
        puiStrides[i] = m_puiStrides[i];
        ppkStreams[i] = m_ppkStreams[i];
    }
    delete[] m_puiStrides;
    delete[] m_ppkStreams;
    m_puiStrides = puiStrides;
    m_ppkStreams = ppkStreams;
    m_uiStreamCount = uiCount;
}

bool NiDX9GeometryStreamData::AllStreamsValid() const
{
    if (m_uiStreamCount == 0)
        return false;
    for (uint32_t i = 0; i < m_uiStreamCount; i++)
    {
        if (!m_ppkStreams[i] || !m_ppkStreams[i]->m_pkVB)
            return false;
    }
    return true;
}

bool NiDX9GeometryStreamData::RecreateStream(uint32_t uiStream)
{
    if (!m_pkGroup)
        return false;
    // The old block is given up before a new one is asked for. If no block comes back, false is
    // returned after that release.
    m_pkGroup->ReleaseStream(this, uiStream);
    NiDX9VBBlock* pkBlock = m_pkGroup->AllocateStream(this, uiStream);
    if (!pkBlock)
        return false;
    SetStream(uiStream, pkBlock);
    return true;
}

void NiDX9GeometryStreamData::SetIndexBuffer(d3d9::IDirect3DIndexBuffer9* pkIB, uint32_t uiSize,
                                             uint32_t uiIndexCount)
{
    // Passing the buffer already held keeps its single reference, and only the size and count
    // change.
    if (pkIB != m_pkIB)
    {
        if (pkIB)
            pkIB->AddRef();
        if (m_pkIB)
            m_pkIB->Release();
        m_pkIB = pkIB;
    }
    // A null buffer zeroes both the size and the count.
    m_uiIBSize = pkIB ? uiSize : 0;
    m_uiIndexCount = pkIB ? uiIndexCount : 0;
}

void NiDX9GeometryStreamData::ReleaseIndexBuffer()
{
    if (m_pkIB)
        m_pkIB->Release();
    m_pkIB = nullptr;
    m_uiIBSize = 0;
    m_uiIndexCount = 0;
}

void NiDX9GeometryStreamData::DetachFromOwner()
{
    // The owner's link is cleared only while it still points at this record, so a record that has
    // been replaced leaves the link of the record now in its place alone.
    if (m_pkOwnerData && m_pkOwnerData->GetRendererData() == this)
        m_pkOwnerData->SetRendererData(nullptr);
    if (m_ppkOwnerSlot && *m_ppkOwnerSlot == this)
        *m_ppkOwnerSlot = nullptr;
    m_pkOwnerData = nullptr;
    m_ppkOwnerSlot = nullptr;
}
