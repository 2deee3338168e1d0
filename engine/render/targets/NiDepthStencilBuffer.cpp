/*
 * Builds depth/stencil buffers in three ways: with new device data in a given depth/stencil
 * format, over existing renderer data, or matched to a colour buffer. A matched buffer takes the
 * colour buffer's size and multisample setting and the renderer's closest format. New device data
 * comes through CreateRendererData.
 */
#include "engine/render/targets/NiDepthStencilBuffer.h"

#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiDepthStencilBuffer, Ni2DBuffer);

NiDepthStencilBuffer* NiDepthStencilBuffer::Create(uint32_t uiWidth, uint32_t uiHeight, NiRenderer*,
                                                   const NiPixelFormat& kFormat,
                                                   uint16_t usMultiSample)
{
    // Any format other than a depth/stencil one is refused before a buffer is allocated.
    if (kFormat.GetFormat() != NiPixelFormat::FORMAT_DEPTH_STENCIL)
        return nullptr;
    NiDepthStencilBuffer* pkBuffer = new NiDepthStencilBuffer(uiWidth, uiHeight);
    // The data is made by whichever renderer NiRenderer::GetRenderer returns, not by the pointer
    // passed in.
    if (pkBuffer->CreateRendererData(kFormat, usMultiSample))
        return pkBuffer;
    // The half-made buffer goes before the answer.
    NiDepthStencilBufferPtr spGone = pkBuffer;
    // spGone's reference is released as it leaves scope here, which frees the buffer since nothing
    // else holds it.
    return nullptr;
}

NiDepthStencilBuffer* NiDepthStencilBuffer::Create(uint32_t uiWidth, uint32_t uiHeight,
                                                   RendererData* pkData)
{
    NiDepthStencilBuffer* pkBuffer = new NiDepthStencilBuffer(uiWidth, uiHeight);
    pkBuffer->SetRendererData(pkData);
    return pkBuffer;
}

NiDepthStencilBuffer* NiDepthStencilBuffer::CreateCompatible(Ni2DBuffer* pkColour,
                                                             NiRenderer* pkRenderer)
{
    if (!pkColour || !pkRenderer)
        return nullptr;
    const NiPixelFormat* pkFormat =
        pkRenderer->FindClosestDepthStencilFormat(pkColour->GetPixelFormat());
    if (!pkFormat)
        return nullptr;
    // A colour buffer without device data counts as not multisampled.
    const uint16_t usMultiSample =
        pkColour->GetRendererData() ? pkColour->GetRendererData()->GetMultiSample() : 0x0100;
    return Create(pkColour->GetWidth(), pkColour->GetHeight(), pkRenderer, *pkFormat,
                  usMultiSample);
}

bool NiDepthStencilBuffer::CreateRendererData(const NiPixelFormat& kFormat, uint16_t usMultiSample)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    // Existing data is kept and a missing renderer counts as success, so Create can return a
    // buffer that has no device data.
    if (GetRendererData() || !pkRenderer)
        return true;
    return pkRenderer->CreateDepthStencilRendererData(this, &kFormat, usMultiSample);
}
