#pragma once
// Reads DDS files: block-compressed, floating-point and uncompressed 16-,
// 24- and 32-bit images, with mipmap levels, single images or complete cube
// maps. Uncompressed data becomes RGB24 or RGBA32.
#include <cstdint>

#include "engine/core/image/NiImageFileReader.h"

class NiDDSFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* extension) const override;
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override;
    bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                       NiPixelFormat& format, bool& mipmapped, uint32_t& faces) override;

    static bool IsSupportedBitCount(uint32_t bits)
    {
        return bits == 16 || bits == 24 || bits == 32;
    }
    static NiPixelFormat GetOutputFormat(const NiPixelFormat& fileFormat);
    // A channel's bits widened (or narrowed, keeping the top 8) to 8 bits.
    static uint8_t WidenChannel(uint32_t pixel, uint32_t mask, uint32_t shift, uint32_t bits);

private:
    bool ReadLevel16(NiBinaryStream& file, NiPixelData& data, uint32_t level, uint32_t face);
    bool ReadLevel24(NiBinaryStream& file, NiPixelData& data, uint32_t level, uint32_t face);
    bool ReadLevel32(NiBinaryStream& file, NiPixelData& data, uint32_t level, uint32_t face);
    // The file bytes of one level.
    uint64_t FileLevelSize(uint32_t width, uint32_t height) const;

    uint32_t m_uiHeight = 0;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiLevels = 0;
    uint32_t m_uiFaces = 1;
    NiPixelFormat m_kFileFormat = NiPixelFormat::DXT1;
    NiPixelFormat m_kOutputFormat = NiPixelFormat::DXT1;
};
