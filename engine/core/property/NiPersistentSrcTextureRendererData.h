#pragma once

// The platform-ready pixel block a source texture may carry in a file
// instead of plain pixel data: a pixel format, an optional palette, the
// level tables and the pixels of every face.

#include <cstdint>
#include <vector>

#include "engine/core/image/NiPalette.h"
#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiPersistentSrcTextureRendererData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    enum PlatformID : uint32_t
    {
        NI_ANY = 0,
        NI_XENON = 1,
        NI_PS3 = 2,
        NI_DX9 = 3,
        NI_NUM_PLATFORMS = 4
    };

    NiPersistentSrcTextureRendererData() = default;

    // Sizes the block for the levels and faces; the tables start at 0.
    virtual bool AllocateData(uint32_t uiLevels, uint32_t uiFaces, uint32_t uiFaceSize);
    virtual void FreeData();

    const NiPixelFormat& GetPixelFormat() const { return m_kPixelFormat; }
    void SetPixelFormat(const NiPixelFormat& kFormat) { m_kPixelFormat = kFormat; }
    NiPalette* GetPalette() const { return m_spPalette; }
    uint32_t GetNumMipmapLevels() const { return m_uiLevels; }
    uint32_t GetNumFaces() const { return m_uiFaces; }
    uint32_t GetBytesPerPixel() const { return m_uiBytesPerPixel; }
    void SetBytesPerPixel(uint32_t ui) { m_uiBytesPerPixel = ui; }
    uint32_t GetWidth(uint32_t uiLevel = 0) const
    {
        return uiLevel < m_kWidths.size() ? m_kWidths[uiLevel] : 0;
    }
    uint32_t GetHeight(uint32_t uiLevel = 0) const
    {
        return uiLevel < m_kHeights.size() ? m_kHeights[uiLevel] : 0;
    }
    uint32_t GetFaceSize() const { return m_kOffsets.empty() ? 0 : m_kOffsets.back(); }
    uint32_t GetAuxFaceSize() const { return m_uiAuxFaceSize; }
    uint32_t GetTargetPlatform() const { return m_uiPlatform; }
    // Level tables and pixels, for whoever fills a block.
    std::vector<uint32_t>& Widths() { return m_kWidths; }
    std::vector<uint32_t>& Heights() { return m_kHeights; }
    std::vector<uint32_t>& Offsets() { return m_kOffsets; }
    std::vector<uint8_t>& Pixels() { return m_kPixels; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiPixelFormat m_kPixelFormat;
    NiPalettePtr m_spPalette;
    std::vector<uint8_t> m_kPixels;
    std::vector<uint32_t> m_kWidths;
    std::vector<uint32_t> m_kHeights;
    // One more than the levels: the last is the face size.
    std::vector<uint32_t> m_kOffsets;
    uint32_t m_uiLevels = 0;
    uint32_t m_uiBytesPerPixel = 0;
    uint32_t m_uiFaces = 0;
    uint32_t m_uiAuxFaceSize = 0;
    uint32_t m_uiPlatform = NI_ANY;
};

NiSmartPointer(NiPersistentSrcTextureRendererData);
