#pragma once

// A 2-D buffer that holds depth and stencil values. Its renderer data is
// made by the renderer; the device's own depth/stencil surface is wrapped
// by one at device creation.

#include <cstdint>

#include "engine/core/scene/Ni2DBuffer.h"

class NiPixelFormat;
class NiRenderer;

class NiDepthStencilBuffer : public Ni2DBuffer
{
    NiDeclareRTTI;

public:
    NiDepthStencilBuffer(uint32_t uiWidth, uint32_t uiHeight) : Ni2DBuffer(uiWidth, uiHeight) {}

    // A buffer with new renderer data in the format (which must be a
    // depth/stencil format); null when the renderer cannot make it.
    static NiDepthStencilBuffer* Create(uint32_t uiWidth, uint32_t uiHeight, NiRenderer* pkRenderer,
                                        const NiPixelFormat& kFormat, uint16_t usMultiSample);
    // A buffer over existing renderer data.
    static NiDepthStencilBuffer* Create(uint32_t uiWidth, uint32_t uiHeight, RendererData* pkData);
    // A buffer that suits the colour buffer: the renderer's closest
    // depth/stencil format, the colour buffer's size and multisample setting.
    static NiDepthStencilBuffer* CreateCompatible(Ni2DBuffer* pkColour, NiRenderer* pkRenderer);

    // True when the buffer already has renderer data or no renderer exists;
    // otherwise what the renderer's depth/stencil data creation answers.
    bool CreateRendererData(const NiPixelFormat& kFormat, uint16_t usMultiSample) override;
};

NiSmartPointer(NiDepthStencilBuffer);
