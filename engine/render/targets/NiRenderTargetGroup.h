#pragma once

// The surfaces drawing writes to: up to eight colour buffers written at the
// same time and one optional depth/stencil buffer. The back buffer made at
// device creation forms the renderer's default group; rendered textures and
// shadow maps form groups over their own buffers. A group may carry an
// owned renderer-specific object, which any change of its buffers deletes.

#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/scene/Ni2DBuffer.h"
#include "engine/render/targets/NiDepthStencilBuffer.h"

class NiPixelFormat;
class NiRenderer;

class NiRenderTargetGroup : public NiObject
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t MAX_BUFFERS = 8;

    // The renderer's object for a group; deleted with it.
    class RendererData : public NiMemObject
    {
    public:
        virtual ~RendererData() = default;
    };

    ~NiRenderTargetGroup() override;

    // An empty group of that many buffers; null without a renderer or for
    // more buffers than it (or eight) allows.
    static NiRenderTargetGroup* Create(uint32_t uiNumBuffers, NiRenderer* pkRenderer);
    // One buffer and an optional depth/stencil buffer, which must fit it.
    static NiRenderTargetGroup* Create(Ni2DBuffer* pkBuffer, NiRenderer* pkRenderer,
                                       NiDepthStencilBuffer* pkDepthBuffer);
    // One buffer with the renderer's default depth/stencil buffer when asked
    // for and it fits, else a new compatible one when asked for, else none.
    static NiRenderTargetGroup* Create(Ni2DBuffer* pkBuffer, NiRenderer* pkRenderer,
                                       bool bUseDefaultDepthStencil, bool bCreateDepthStencil);

    // Size and format of buffer i (0 or null out of range or empty).
    virtual uint32_t GetWidth(uint32_t uiIndex) const;
    virtual uint32_t GetHeight(uint32_t uiIndex) const;
    virtual uint32_t GetDepthStencilWidth() const;
    virtual uint32_t GetDepthStencilHeight() const;
    virtual const NiPixelFormat* GetPixelFormat(uint32_t uiIndex) const;
    virtual const NiPixelFormat* GetDepthStencilPixelFormat() const;
    virtual uint32_t GetBufferCount() const { return m_uiNumBuffers; }
    // False (storing nothing) at or above the count; the group's renderer
    // data goes either way.
    virtual bool AttachBuffer(Ni2DBuffer* pkBuffer, uint32_t uiIndex);
    virtual bool AttachDepthStencilBuffer(NiDepthStencilBuffer* pkDepthBuffer);
    virtual Ni2DBuffer* GetBuffer(uint32_t uiIndex) const;
    virtual NiDepthStencilBuffer* GetDepthStencilBuffer() const { return m_spDepthStencilBuffer; }
    virtual RendererData* GetRendererData() const { return m_pkRendererData; }
    // Deletes the previous object.
    virtual void SetRendererData(RendererData* pkData);
    virtual Ni2DBuffer::RendererData* GetBufferRendererData(uint32_t uiIndex) const;
    virtual Ni2DBuffer::RendererData* GetDepthStencilBufferRendererData() const;

protected:
    explicit NiRenderTargetGroup(uint32_t uiNumBuffers) : m_uiNumBuffers(uiNumBuffers) {}

    Ni2DBufferPtr m_aspBuffers[MAX_BUFFERS];
    uint32_t m_uiNumBuffers;
    NiDepthStencilBufferPtr m_spDepthStencilBuffer;
    RendererData* m_pkRendererData = nullptr;
};

NiSmartPointer(NiRenderTargetGroup);
