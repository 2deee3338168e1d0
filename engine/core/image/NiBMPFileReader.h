/*
 * The private fields carry the header results from ReadImageInfo to ReadImage.
 */
#pragma once
// Reads uncompressed Windows bitmaps of 4, 8, 24 or 32 bits per pixel,
// stored bottom-up or top-down.
#include <cstdint>

#include "engine/core/image/NiImageFileReader.h"

class NiBMPFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* extension) const override;
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override;
    bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                       NiPixelFormat& format, bool& mipmapped, uint32_t& faces) override;

private:
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    NiPixelFormat m_kFormat = NiPixelFormat::RGB24;
    uint16_t m_usBitCount = 0;
    // Palette entries stored in the file; a header value of 0 is replaced by the full count for
    // the depth.
    uint32_t m_uiColorsUsed = 0;
    uint32_t m_uiDataOffset = 0;
    uint32_t m_uiInfoSize = 0;
    // True when the stored height was positive, so the first row in the file is the image's bottom
    // row.
    bool m_bBottomUp = false;
};
