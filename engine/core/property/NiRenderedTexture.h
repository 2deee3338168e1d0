#pragma once

// Textures the renderer draws into: a rendered texture holds one 2-D
// buffer, a rendered cube map six face buffers. Both are made through
// their Create functions, which ask the renderer for their device data and
// give null when there is no renderer, the size breaks the power-of-two
// rule or the renderer refuses.

#include <cstdint>

#include "engine/core/property/NiTexture.h"
#include "engine/core/scene/Ni2DBuffer.h"

class NiRenderer;

class NiRenderedTexture : public NiTexture
{
    NiDeclareRTTI;

public:
    // Sizes that are not powers of two need capability bit 0x4 or 0x8.
    static NiRenderedTexture* Create(uint32_t uiWidth, uint32_t uiHeight, NiRenderer* pkRenderer,
                                     const FormatPrefs& kPrefs = FormatPrefs(),
                                     uint32_t uiUsage = 0);

    ~NiRenderedTexture() override;

    // From the buffer; 0 without one.
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    virtual Ni2DBuffer* GetBuffer() const { return m_spBuffer; }

    // Whether a size suits a renderer with the capability flags.
    static bool IsSizeAllowed(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRendererFlags);

protected:
    NiRenderedTexture() = default;

    Ni2DBufferPtr m_spBuffer;
};

class NiRenderedCubeMap : public NiRenderedTexture
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t FACE_COUNT = 6;

    // The size must be a power of two whatever the renderer supports.
    static NiRenderedCubeMap* Create(uint32_t uiSize, NiRenderer* pkRenderer,
                                     const FormatPrefs& kPrefs = FormatPrefs());

    ~NiRenderedCubeMap() override;

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    Ni2DBuffer* GetFaceBuffer(uint32_t uiFace) const
    {
        return uiFace < FACE_COUNT ? (Ni2DBuffer*)m_aspFaceBuffers[uiFace] : nullptr;
    }

protected:
    NiRenderedCubeMap() = default;

    uint32_t m_uiCurrentFace = 0;
    Ni2DBufferPtr m_aspFaceBuffers[FACE_COUNT];
};

// A texture the application locks and writes (every frame, say).
class NiDynamicTexture : public NiTexture
{
    NiDeclareRTTI;

public:
    static NiDynamicTexture* Create(uint32_t uiWidth, uint32_t uiHeight,
                                    const FormatPrefs& kPrefs = FormatPrefs(), bool bFlag = false);

    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }
    bool GetFlag() const { return m_bFlag; }

    // The pixels and the row pitch, or null; the pitch is 0 until the
    // renderer sets it.
    virtual void* Lock(int32_t& iPitch);
    virtual bool UnLock();

protected:
    NiDynamicTexture() = default;

    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    bool m_bFlag = false;
};

NiSmartPointer(NiRenderedTexture);
NiSmartPointer(NiRenderedCubeMap);
NiSmartPointer(NiDynamicTexture);
