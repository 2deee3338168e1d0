#pragma once
// An image in memory: a pixel format, one or more faces (six for a cube
// map), a chain of mipmap levels per face and the pixels, in one engine
// block that also holds the per-level widths, heights and offsets.
#include <cstdint>

#include "engine/core/image/NiPalette.h"
#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiPixelData : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPixelData);
    NiDeclareStream;

public:
    // Image sizes the readers and the file loader accept.
    static constexpr uint32_t MAX_DIMENSION = 16384;
    static constexpr uint32_t MAX_FACES = 6;
    static constexpr uint32_t MAX_LEVELS = 32;

    // Mipmap levels 0 asks for the full chain. The pixels are left
    // uninitialised. An image too large to address (over 2 GiB) is left
    // empty: no block, no levels.
    NiPixelData(uint32_t width, uint32_t height, const NiPixelFormat& format,
                uint32_t mipmapLevels = 1, uint32_t faces = 1);
    NiPixelData(const NiPixelData& other);
    NiPixelData& operator=(const NiPixelData&) = delete;
    ~NiPixelData() override;

    const NiPixelFormat& GetPixelFormat() const { return m_kPixelFormat; }
    NiPalette* GetPalette() const { return m_spPalette; }
    void SetPalette(NiPalette* palette) { m_spPalette = palette; }

    uint32_t GetWidth(uint32_t level = 0) const
    {
        return level < m_uiMipmapLevels ? m_puiWidth[level] : 0;
    }
    uint32_t GetHeight(uint32_t level = 0) const
    {
        return level < m_uiMipmapLevels ? m_puiHeight[level] : 0;
    }
    uint32_t GetNumMipmapLevels() const { return m_uiMipmapLevels; }
    uint32_t GetNumFaces() const { return m_uiFaces; }
    uint32_t GetPixelStride() const { return m_uiPixelStride; }
    // Bytes of one face (all its levels).
    uint32_t GetFaceSizeInBytes() const
    {
        return m_uiMipmapLevels ? m_puiOffsetInBytes[m_uiMipmapLevels] : 0;
    }
    uint32_t GetTotalSizeInBytes() const { return GetFaceSizeInBytes() * m_uiFaces; }
    uint32_t GetSizeInBytes(uint32_t level = 0) const
    {
        return level < m_uiMipmapLevels ? m_puiOffsetInBytes[level + 1] - m_puiOffsetInBytes[level]
                                        : 0;
    }
    uint32_t GetOffsetInBytes(uint32_t level) const
    {
        return level <= m_uiMipmapLevels && m_puiOffsetInBytes ? m_puiOffsetInBytes[level] : 0;
    }
    // Bytes of one row of a level: ceil(width / 2) for 4-bit formats.
    uint32_t GetRowStride(uint32_t level = 0) const;
    uint8_t* GetPixels(uint32_t level = 0, uint32_t face = 0);
    const uint8_t* GetPixels(uint32_t level = 0, uint32_t face = 0) const;
    uint32_t GetRevisionID() const { return m_uiRevID; }
    void MarkAsChanged() { m_uiRevID++; }

    // Reverses every component of every pixel and flips the format's byte
    // order; false (nothing changed) when the components differ in width
    // or are not 16, 32 or 64 bits wide.
    bool ByteSwap();

    // Kind 4 to 6 decoded into new RGBA32 data of the same size, levels and
    // faces; null for any other kind.
    static NiPixelData* DecompressDXT(const NiPixelData& source);

    // Bytes of one level of the format (4-bit rows are ceil(w / 2) bytes).
    static uint64_t ComputeLevelSize(const NiPixelFormat& format, uint32_t width, uint32_t height);
    // 1 + floor(log2(max(w, h))); 0 when either is 0.
    static uint32_t ComputeMipmapLevels(uint32_t width, uint32_t height);
    // Bytes per pixel of a format: 0 for block-compressed and sub-byte ones.
    static uint32_t ComputePixelStride(const NiPixelFormat& format);
    // Whether level tables read from outside data describe a sound image:
    // 1 to 6 faces, 1 to 32 levels, sizes within bounds, offsets rising
    // from 0 to the face size with every level large enough for its format
    // and size, and all faces within the bytes available.
    static bool ValidateLevels(const NiPixelFormat& format, uint32_t levels, const uint32_t* widths,
                               const uint32_t* heights, const uint32_t* offsets, uint32_t faces,
                               uint64_t bytesAvailable);

    void GetViewerStrings(NiViewerStringsArray* strings) override;

protected:
    NiPixelData();
    // Allocates the block for the current level count and face count with
    // the given face size; null pixels on failure.
    bool AllocateBlock(uint32_t faceSize);
    void FreeBlock();

    NiPixelFormat m_kPixelFormat;
    NiPalettePtr m_spPalette;
    uint8_t* m_pucPixels = nullptr;
    uint32_t* m_puiWidth = nullptr;
    uint32_t* m_puiHeight = nullptr;
    uint32_t* m_puiOffsetInBytes = nullptr;
    uint32_t m_uiMipmapLevels = 0;
    uint32_t m_uiPixelStride = 0;
    uint32_t m_uiRevID = 1;
    uint32_t m_uiFaces = 0;
};
NiSmartPointer(NiPixelData);
