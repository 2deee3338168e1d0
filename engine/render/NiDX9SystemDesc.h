#pragma once

// What every adapter can do, enumerated once per process before a device is
// made: its display modes with their refresh rates, and for the hardware and
// the reference device which display formats work windowed and full screen,
// which render-target formats each display format supports and which
// depth-stencil formats and multisample levels go with each render target.
// The renderer asks it for a frame-buffer format, a depth-stencil format and
// a full-screen mode. Also the format tables used across the renderer.

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/d3d9/d3d9.h"

// Bits per pixel of a device format: 0 for the unknown, vertex-data and
// four-character-code formats, 0xFFFFFFFF for a number that is no format.
uint32_t GetD3DFormatBitsPerPixel(uint32_t uiFormat);
// Depth and stencil bits of a depth-stencil format (0 and 0 for any other
// format, the floating-point depth formats included).
void GetDepthStencilBits(uint32_t uiFormat, uint32_t* puiDepth, uint32_t* puiStencil);
// The format's enumerator name ("D3DFMT_A8R8G8B8"), or "UNKNOWN".
const char* GetD3DFormatName(uint32_t uiFormat);

class NiDX9DeviceDesc
{
public:
    // The depth-stencil formats a render target is matched against, in the
    // order they are tried.
    static constexpr uint32_t DEPTH_FORMAT_COUNT = 9;
    static const uint32_t ms_auiDepthFormats[DEPTH_FORMAT_COUNT];
    static constexpr uint32_t MULTISAMPLE_TYPES = 16;

    // What one depth-stencil format gives with one render target, windowed
    // or full screen: whether it works, and the quality levels per
    // multisample type 1 to 16 (0 where the type is not offered).
    struct DepthEntry
    {
        uint8_t m_ucSupported = 0;
        uint8_t m_aucQualityLevels[MULTISAMPLE_TYPES] = {};
    };
    struct DepthStencilRecord
    {
        DepthEntry m_akWindowed[DEPTH_FORMAT_COUNT];
        DepthEntry m_akFullscreen[DEPTH_FORMAT_COUNT];
    };

    class DisplayFormatInfo
    {
    public:
        DisplayFormatInfo(d3d9::IDirect3D9* pkD3D, uint32_t uiAdapter, uint32_t uiDeviceType,
                          uint32_t uiFormat, bool bFullscreen, bool bWindowed);

        uint32_t GetFormat() const { return m_uiFormat; }
        bool IsWindowed() const { return m_bWindowed; }
        bool IsFullscreen() const { return m_bFullscreen; }
        // The depth-stencil record of a render-target format, or null when
        // no depth-stencil format goes with it.
        const DepthStencilRecord* GetRecord(uint32_t uiRenderTarget) const;
        // The depth-stencil format closest to the depth and stencil bits
        // asked for; 0 when none goes with the render target.
        uint32_t FindClosestDepthStencil(uint32_t uiRenderTarget, uint32_t uiDepth,
                                         uint32_t uiStencil) const;

    private:
        uint32_t m_uiFormat;
        bool m_bWindowed;
        bool m_bFullscreen;
        std::vector<std::pair<uint32_t, DepthStencilRecord>> m_kRenderTargets;
    };

    NiDX9DeviceDesc(d3d9::IDirect3D9* pkD3D, uint32_t uiAdapter, uint32_t uiDeviceType,
                    uint32_t uiDesktopFormat, const std::vector<uint32_t>& kDisplayFormats);

    uint32_t GetDeviceType() const { return m_uiDeviceType; }
    // False when the capabilities could not be read (the device type is
    // not offered): the description is then empty.
    bool IsValid() const { return m_kCaps.DeviceType != 0; }
    const d3d9::D3DCAPS9& GetCaps() const { return m_kCaps; }
    bool IsWindowedCapable() const { return m_bWindowedCapable; }
    size_t GetDisplayFormatCount() const { return m_kDisplayFormats.size(); }
    const DisplayFormatInfo* GetDisplayFormat(size_t uiIndex) const
    {
        return uiIndex < m_kDisplayFormats.size() ? m_kDisplayFormats[uiIndex].get() : nullptr;
    }
    const DisplayFormatInfo* FindDisplayFormat(uint32_t uiFormat) const;

    // The frame-buffer code (the renderer's code for a back-buffer format)
    // of the first display format usable that way with that many bits per
    // pixel; 0 when there is none.
    uint32_t GetDefaultFrameBufferFormat(bool bWindowed, uint32_t uiBitsPerPixel) const;
    // The depth-stencil format for a display format and render target:
    // stencil 0 asks for the depth as given; stencil 1 for 15/1 bits below
    // 17 depth bits, else 24/1; more stencil for 24/8. 0 when the display
    // format is not described or nothing fits.
    uint32_t GetDepthStencilFormat(uint32_t uiDisplayFormat, uint32_t uiRenderTarget,
                                   uint32_t uiDepth, uint32_t uiStencil) const;

private:
    uint32_t m_uiDeviceType;
    d3d9::D3DCAPS9 m_kCaps;
    bool m_bWindowedCapable = false;
    std::vector<std::unique_ptr<DisplayFormatInfo>> m_kDisplayFormats;
};

class NiDX9AdapterDesc
{
public:
    class ModeDesc
    {
    public:
        uint32_t m_uiWidth = 0;
        uint32_t m_uiHeight = 0;
        uint32_t m_uiBitsPerPixel = 0;
        uint32_t m_uiFormat = 0;
        // In the order the adapter listed them.
        std::vector<uint32_t> m_kRefreshRates;

        // 0 for 0; otherwise the listed rate nearest to the one asked for
        // (the earlier one on a tie).
        uint32_t GetClosestRefreshRate(uint32_t uiRequested) const;
    };

    NiDX9AdapterDesc(d3d9::IDirect3D9* pkD3D, uint32_t uiAdapter,
                     const std::vector<uint32_t>& kDisplayFormats);

    uint32_t GetAdapterIndex() const { return m_uiAdapter; }
    const d3d9::D3DADAPTER_IDENTIFIER9& GetIdentifier() const { return m_kIdentifier; }
    const d3d9::D3DDISPLAYMODE& GetDesktopMode() const { return m_kDesktop; }
    size_t GetModeCount() const { return m_kModes.size(); }
    const ModeDesc* GetMode(size_t uiIndex) const
    {
        return uiIndex < m_kModes.size() ? m_kModes[uiIndex].get() : nullptr;
    }
    // The hardware (1) or reference (2) device description; null for any
    // other type.
    const NiDX9DeviceDesc* GetDeviceDesc(uint32_t uiDeviceType) const;

    // The last mode of that format and size, or null. The refresh rate
    // becomes the closest one the mode offers (0 stays 0).
    const ModeDesc* FindMode(uint32_t uiFormat, uint32_t uiWidth, uint32_t uiHeight,
                             uint32_t* puiRefreshRate) const;

private:
    uint32_t m_uiAdapter;
    d3d9::D3DADAPTER_IDENTIFIER9 m_kIdentifier;
    d3d9::D3DDISPLAYMODE m_kDesktop;
    std::vector<std::unique_ptr<ModeDesc>> m_kModes;
    std::unique_ptr<NiDX9DeviceDesc> m_spHAL;
    std::unique_ptr<NiDX9DeviceDesc> m_spREF;
};

class NiDX9SystemDesc
{
public:
    // Enumerates every adapter of the Direct3D object with the display
    // formats given.
    NiDX9SystemDesc(d3d9::IDirect3D9* pkD3D, const std::vector<uint32_t>& kDisplayFormats);

    uint32_t GetAdapterCount() const { return m_uiAdapterCount; }
    const NiDX9AdapterDesc* GetAdapter(uint32_t uiIndex) const
    {
        return uiIndex < m_kAdapters.size() ? m_kAdapters[uiIndex].get() : nullptr;
    }

private:
    uint32_t m_uiAdapterCount = 0;
    std::vector<std::unique_ptr<NiDX9AdapterDesc>> m_kAdapters;
};
