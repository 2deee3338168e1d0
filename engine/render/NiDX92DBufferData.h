#pragma once

// The device side of every 2-D buffer the renderer draws into: the Direct3D
// surface behind the buffer, its pixel format and its multisample setting.
// It binds the surface as a render target or as the depth/stencil surface
// (remembering what is bound, so a rebind costs no device call), presents
// the frame for the back buffer, and drops and remakes the surface around a
// device reset.
//
// The multisample setting is a 16-bit code: the high byte 1 for none, 0xFF
// for the non-maskable type, n (2 to 16) for n samples; the low byte the
// quality level.

#include <cstdint>

#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/object/NiRTTI.h"
#include "engine/core/scene/Ni2DBuffer.h"
#include "sdk/d3d9/d3d9.h"

class NiDX92DBufferData : public Ni2DBuffer::RendererData
{
    NiDeclareRootRTTI(NiDX92DBufferData);

public:
    static constexpr uint32_t MAX_RENDER_TARGETS = 4;
    static constexpr uint16_t NO_MULTISAMPLE = 0x0100;

    ~NiDX92DBufferData() override;

    const NiPixelFormat* GetPixelFormat() const override { return m_pkPixelFormat; }
    uint16_t GetMultiSample() const override { return m_usMultiSample; }
    d3d9::IDirect3DSurface9* GetSurface() const { return m_pkSurface; }

    // Shown on screen (the back buffer).
    virtual bool CanDisplayFrame() const { return false; }
    virtual bool DisplayFrame() { return false; }
    // Gives up the device objects (before a reset); true.
    virtual bool Shutdown();
    // Takes or makes the surface again on the device (after a reset).
    virtual bool Recreate(d3d9::IDirect3DDevice9* pkDevice);
    // Binds the surface as render target i: false without a surface, for an
    // index past the device's simultaneous targets, or when the device
    // refuses; no device call when it is already bound there.
    virtual bool SetRenderTarget(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiIndex);
    virtual bool SetDepthTarget(d3d9::IDirect3DDevice9* pkDevice) { return false; }

    // Depth and stencil parts of the pixel format (false without a pixel
    // format or a surface).
    bool HasValidDepthBuffer() const;
    bool HasValidStencilBuffer() const;

    // The bound-target record shared by every buffer: unbinds target i
    // (never target 0) when the record shows a surface there; unbinds the
    // depth/stencil surface (false only when the device refuses).
    static void ClearRenderTarget(d3d9::IDirect3DDevice9* pkDevice, uint32_t uiIndex);
    static bool ClearDepthStencilTarget(d3d9::IDirect3DDevice9* pkDevice);
    static d3d9::IDirect3DSurface9* GetBoundRenderTarget(uint32_t uiIndex)
    {
        return uiIndex < MAX_RENDER_TARGETS ? ms_apkBoundTargets[uiIndex] : nullptr;
    }
    static d3d9::IDirect3DSurface9* GetBoundDepthStencil() { return ms_pkBoundDepthStencil; }
    // Forgets every bound surface (the device lost its bindings).
    static void ForgetBoundTargets();

    static uint16_t GetMultiSampleCode(uint32_t uiType, uint32_t uiQuality);
    static void GetD3DMultiSample(uint16_t usCode, uint32_t& uiType, uint32_t& uiQuality);

    // The device limits the first back buffer copies from the renderer.
    static uint32_t GetMaxSimultaneousRenderTargets() { return ms_uiMaxSimultaneousRTs; }
    static bool GetIndependentBitDepths() { return ms_bIndependentBitDepths; }
    static void SetDeviceLimits(uint32_t uiMaxTargets, bool bIndependent)
    {
        ms_uiMaxSimultaneousRTs = uiMaxTargets;
        ms_bIndependentBitDepths = bIndependent;
    }

protected:
    NiDX92DBufferData() = default;

    // Releases the surface and deletes the pixel format.
    virtual void ReleaseReferences();
    // Takes a surface (its reference) and describes it: pixel format,
    // multisample code and the owning buffer's size (a new buffer of the
    // surface's size when none is given). False when the surface cannot be
    // described (the surface is then released).
    bool TakeSurface(d3d9::IDirect3DSurface9* pkSurface, Ni2DBuffer*& pkBuffer, bool bDepthBuffer);
    // The surface's format becomes the pixel format; size and multisample
    // are read again.
    bool DescribeSurface(d3d9::D3DSURFACE_DESC& kDesc);

    NiPixelFormat* m_pkPixelFormat = nullptr;
    uint16_t m_usMultiSample = NO_MULTISAMPLE;
    d3d9::IDirect3DSurface9* m_pkSurface = nullptr;

    static inline d3d9::IDirect3DSurface9* ms_apkBoundTargets[MAX_RENDER_TARGETS] = {};
    static inline d3d9::IDirect3DSurface9* ms_pkBoundDepthStencil = nullptr;
    static inline uint32_t ms_uiMaxSimultaneousRTs = 0;
    static inline bool ms_bIndependentBitDepths = false;
};

// Level 0 of a render-target texture, or one face of a cube texture.
class NiDX9TextureBufferData : public NiDX92DBufferData
{
    NiDeclareRTTI;

public:
    ~NiDX9TextureBufferData() override { ReleaseReferences(); }

    static NiDX9TextureBufferData* Create(d3d9::IDirect3DTexture9* pkTexture,
                                          Ni2DBuffer*& pkBuffer);
    static NiDX9TextureBufferData* CreateCubeFace(d3d9::IDirect3DCubeTexture9* pkTexture,
                                                  uint32_t uiFace, Ni2DBuffer*& pkBuffer);

    d3d9::IDirect3DBaseTexture9* GetD3DTexture() const { return m_pkD3DTexture; }

protected:
    // Level 0 (or a face's) surface, as the texture gave it.
    static NiDX9TextureBufferData* FromLevel(d3d9::IDirect3DBaseTexture9* pkTexture,
                                             d3d9::HRESULT hr, d3d9::IDirect3DSurface9* pkSurface,
                                             Ni2DBuffer*& pkBuffer);
    void ReleaseReferences() override;

    d3d9::IDirect3DBaseTexture9* m_pkD3DTexture = nullptr;
};

class NiDX9Direct3DBufferData : public NiDX92DBufferData
{
    NiDeclareRTTI;
};

class NiDX9DepthStencilBufferData : public NiDX92DBufferData
{
    NiDeclareRTTI;

public:
    // Unbinds its surface when it is the device's depth/stencil surface.
    ~NiDX9DepthStencilBufferData() override;

    bool SetDepthTarget(d3d9::IDirect3DDevice9* pkDevice) override;
};

// The device's own depth/stencil surface.
class NiDX9ImplicitDepthStencilBufferData : public NiDX9DepthStencilBufferData
{
    NiDeclareRTTI;

public:
    // A null buffer gets a new depth/stencil buffer of the surface's size.
    static NiDX9ImplicitDepthStencilBufferData* Create(d3d9::IDirect3DDevice9* pkDevice,
                                                       Ni2DBuffer*& pkBuffer);
    bool Recreate(d3d9::IDirect3DDevice9* pkDevice) override;
};

class NiDX9Direct3DDepthStencilBufferData : public NiDX9DepthStencilBufferData
{
    NiDeclareRTTI;
};

class NiDX9SwapChainDepthStencilBufferData : public NiDX9DepthStencilBufferData
{
    NiDeclareRTTI;
};

// A depth/stencil surface made on request. Every live one is listed, so
// that a device reset can drop and remake them all.
class NiDX9AdditionalDepthStencilBufferData : public NiDX9DepthStencilBufferData
{
    NiDeclareRTTI;

public:
    ~NiDX9AdditionalDepthStencilBufferData() override;

    // A surface of the buffer's size in the format; null when the format has
    // no device equivalent or the device refuses it.
    static NiDX9AdditionalDepthStencilBufferData* Create(d3d9::IDirect3DDevice9* pkDevice,
                                                         Ni2DBuffer*& pkBuffer,
                                                         const NiPixelFormat* pkFormat,
                                                         uint16_t usMultiSample);
    bool Recreate(d3d9::IDirect3DDevice9* pkDevice) override;

    // Shutdown or Recreate on every listed one, holding the list's lock.
    static void ShutdownAll();
    static void RecreateAll(d3d9::IDirect3DDevice9* pkDevice);
    static uint32_t GetLiveCount();

protected:
    NiDX9AdditionalDepthStencilBufferData();

    uint32_t m_eD3DFormat = 0;
    NiDX9AdditionalDepthStencilBufferData* m_pkPrev = nullptr;
    NiDX9AdditionalDepthStencilBufferData* m_pkNext = nullptr;
};

class NiDX9OnscreenBufferData : public NiDX92DBufferData
{
    NiDeclareRTTI;

public:
    bool CanDisplayFrame() const override { return true; }
    // The presentation parameters the device uses (kept with the back
    // buffer); null for a kind that has none.
    virtual d3d9::D3DPRESENT_PARAMETERS* GetPresentParams() { return nullptr; }
};

// The device's back buffer; it keeps the device's presentation parameters.
class NiDX9ImplicitBufferData : public NiDX9OnscreenBufferData
{
    NiDeclareRTTI;

public:
    ~NiDX9ImplicitBufferData() override { ReleaseReferences(); }

    static NiDX9ImplicitBufferData* Create(d3d9::IDirect3DDevice9* pkDevice,
                                           const d3d9::D3DPRESENT_PARAMETERS& kParams,
                                           Ni2DBuffer*& pkBuffer);

    // Presents through the device; true when it succeeded.
    bool DisplayFrame() override;
    bool Recreate(d3d9::IDirect3DDevice9* pkDevice) override;
    d3d9::D3DPRESENT_PARAMETERS* GetPresentParams() override { return &m_kPresentParams; }

protected:
    void ReleaseReferences() override;

    d3d9::D3DPRESENT_PARAMETERS m_kPresentParams;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
};

class NiDX9SwapChainBufferData : public NiDX9OnscreenBufferData
{
    NiDeclareRTTI;
};
