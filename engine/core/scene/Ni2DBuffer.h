#pragma once

// A 2-D surface the renderer draws into: its size and the renderer's data
// for it (the device surface, its pixel format and its multisample setting).
// Depth/stencil buffers and render-target groups are the renderer's; the
// core knows the buffer because rendered textures hold one.

#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiRefObject.h"

class NiPixelFormat;

class Ni2DBuffer : public NiObject
{
    NiDeclareRTTI;

public:
    // The renderer's side of a buffer. The buffer holds one reference on it;
    // it points back at the buffer without one.
    class RendererData : public NiRefObject
    {
    public:
        // Null until the data has a device surface to describe.
        virtual const NiPixelFormat* GetPixelFormat() const = 0;
        // The multisample setting: the device's sample type shifted left by
        // 8, or-ed with the quality level (no multisampling is 0x0100).
        virtual uint16_t GetMultiSample() const = 0;

        Ni2DBuffer* GetBuffer() const { return m_pkBuffer; }
        void SetBuffer(Ni2DBuffer* pkBuffer) { m_pkBuffer = pkBuffer; }

    protected:
        Ni2DBuffer* m_pkBuffer = nullptr;
    };

    Ni2DBuffer(uint32_t uiWidth, uint32_t uiHeight) : m_uiWidth(uiWidth), m_uiHeight(uiHeight) {}
    ~Ni2DBuffer() override;

    // A buffer without renderer data.
    static Ni2DBuffer* Create(uint32_t uiWidth, uint32_t uiHeight);
    // A buffer over existing renderer data; null when the data is null or
    // has no pixel format.
    static Ni2DBuffer* Create(uint32_t uiWidth, uint32_t uiHeight, RendererData* pkData);

    uint32_t GetWidth() const { return m_uiWidth; }
    uint32_t GetHeight() const { return m_uiHeight; }
    // The renderer data calls it whenever it takes a new device surface.
    void SetSize(uint32_t uiWidth, uint32_t uiHeight)
    {
        m_uiWidth = uiWidth;
        m_uiHeight = uiHeight;
    }

    RendererData* GetRendererData() const { return m_spRendererData; }
    // Holds a reference on the new data (and makes it point back here).
    void SetRendererData(RendererData* pkData);
    // The pixel format and multisample setting of the renderer data; null
    // and 0x0100 without data.
    const NiPixelFormat* GetPixelFormat() const;
    uint16_t GetMultiSample() const;

    // Makes the buffer's renderer data; a plain buffer cannot.
    virtual bool CreateRendererData(const NiPixelFormat& kFormat, uint16_t usMultiSample);

protected:
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    NiPointer<RendererData> m_spRendererData;
};

NiSmartPointer(Ni2DBuffer);
