/*
 * Builds groups of colour buffers and an optional depth/stencil buffer, all held through smart
 * pointers, plus an owned renderer object. The Create overloads check buffer limits and depth
 * compatibility against the renderer. The boolean overload picks the default depth buffer or a new
 * one, then defers to the single-buffer overload. Every attach deletes the renderer object, so the
 * renderer must build a new one for the new buffers. Slot getters return 0 or null for an index at
 * or above the count or an empty slot.
 */
#include "engine/render/targets/NiRenderTargetGroup.h"

#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiRenderTargetGroup, NiObject);

NiRenderTargetGroup::~NiRenderTargetGroup()
{
    // Only the renderer object is deleted by hand; the buffers go with their smart pointers.
    delete m_pkRendererData;
}

NiRenderTargetGroup* NiRenderTargetGroup::Create(uint32_t uiNumBuffers, NiRenderer* pkRenderer)
{
    // Both the renderer's own limit and the array size cap the count; e.g. a renderer allowing 4
    // refuses 5 even though the array holds 8.
    if (!pkRenderer || uiNumBuffers > pkRenderer->GetMaxBuffersPerRenderTargetGroup() ||
        uiNumBuffers > MAX_BUFFERS)
        return nullptr;
    return new NiRenderTargetGroup(uiNumBuffers);
}

NiRenderTargetGroup* NiRenderTargetGroup::Create(Ni2DBuffer* pkBuffer, NiRenderer* pkRenderer,
                                                 NiDepthStencilBuffer* pkDepthBuffer)
{
    // A renderer that allows no buffers per group cannot take even this one buffer.
    if (!pkBuffer || !pkRenderer || pkRenderer->GetMaxBuffersPerRenderTargetGroup() == 0)
        return nullptr;
    if (pkDepthBuffer && !pkRenderer->IsDepthBufferCompatible(pkBuffer, pkDepthBuffer))
        return nullptr;
    NiRenderTargetGroup* pkGroup = new NiRenderTargetGroup(1);
    pkGroup->AttachBuffer(pkBuffer, 0);
    pkGroup->AttachDepthStencilBuffer(pkDepthBuffer);
    return pkGroup;
}

NiRenderTargetGroup* NiRenderTargetGroup::Create(Ni2DBuffer* pkBuffer, NiRenderer* pkRenderer,
                                                 bool bUseDefaultDepthStencil,
                                                 bool bCreateDepthStencil)
{
    if (!pkBuffer || !pkRenderer)
        return nullptr;
    NiDepthStencilBufferPtr spDepth;
    NiDepthStencilBuffer* pkDefault = pkRenderer->GetDefaultDepthStencilBuffer();
    // The default buffer is used only when asked for and compatible. Otherwise a new one is made
    // if bCreateDepthStencil is set, and if that fails spDepth stays null and the group has no
    // depth buffer.
    if (bUseDefaultDepthStencil && pkDefault &&
        pkRenderer->IsDepthBufferCompatible(pkBuffer, pkDefault))
        spDepth = pkDefault;
    else if (bCreateDepthStencil)
        spDepth = NiDepthStencilBuffer::CreateCompatible(pkBuffer, pkRenderer);
    // If this Create refuses, spDepth's release at scope end frees a newly created depth buffer;
    // on success the group holds its own reference.
    return Create(pkBuffer, pkRenderer, spDepth);
}

uint32_t NiRenderTargetGroup::GetWidth(uint32_t uiIndex) const
{
    const Ni2DBuffer* pkBuffer = GetBuffer(uiIndex);
    return pkBuffer ? pkBuffer->GetWidth() : 0;
}

uint32_t NiRenderTargetGroup::GetHeight(uint32_t uiIndex) const
{
    const Ni2DBuffer* pkBuffer = GetBuffer(uiIndex);
    return pkBuffer ? pkBuffer->GetHeight() : 0;
}

uint32_t NiRenderTargetGroup::GetDepthStencilWidth() const
{
    return m_spDepthStencilBuffer ? m_spDepthStencilBuffer->GetWidth() : 0;
}

uint32_t NiRenderTargetGroup::GetDepthStencilHeight() const
{
    return m_spDepthStencilBuffer ? m_spDepthStencilBuffer->GetHeight() : 0;
}

const NiPixelFormat* NiRenderTargetGroup::GetPixelFormat(uint32_t uiIndex) const
{
    const Ni2DBuffer* pkBuffer = GetBuffer(uiIndex);
    return pkBuffer ? pkBuffer->GetPixelFormat() : nullptr;
}

const NiPixelFormat* NiRenderTargetGroup::GetDepthStencilPixelFormat() const
{
    return m_spDepthStencilBuffer ? m_spDepthStencilBuffer->GetPixelFormat() : nullptr;
}

bool NiRenderTargetGroup::AttachBuffer(Ni2DBuffer* pkBuffer, uint32_t uiIndex)
{
    // The renderer object is deleted even when the index is then refused.
    SetRendererData(nullptr);
    if (uiIndex >= m_uiNumBuffers)
        return false;
    m_aspBuffers[uiIndex] = pkBuffer;
    return true;
}

bool NiRenderTargetGroup::AttachDepthStencilBuffer(NiDepthStencilBuffer* pkDepthBuffer)
{
    SetRendererData(nullptr);
    m_spDepthStencilBuffer = pkDepthBuffer;
    return true;
}

Ni2DBuffer* NiRenderTargetGroup::GetBuffer(uint32_t uiIndex) const
{
    // Bounds are checked against the group's own count, not MAX_BUFFERS, so slots past it read as
    // null.
    return uiIndex < m_uiNumBuffers ? (Ni2DBuffer*)m_aspBuffers[uiIndex] : nullptr;
}

void NiRenderTargetGroup::SetRendererData(RendererData* pkData)
{
    // Passing the current object again must not delete it; passing null just deletes the current
    // one.
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

Ni2DBuffer::RendererData* NiRenderTargetGroup::GetBufferRendererData(uint32_t uiIndex) const
{
    const Ni2DBuffer* pkBuffer = GetBuffer(uiIndex);
    return pkBuffer ? pkBuffer->GetRendererData() : nullptr;
}

Ni2DBuffer::RendererData* NiRenderTargetGroup::GetDepthStencilBufferRendererData() const
{
    return m_spDepthStencilBuffer ? m_spDepthStencilBuffer->GetRendererData() : nullptr;
}
