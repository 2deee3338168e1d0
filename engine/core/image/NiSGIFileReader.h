#pragma once
// Reads SGI image files: one to four channels of 8 or 16 bits, verbatim or
// run-length encoded, channel after channel and bottom row first. Every
// image comes out as RGB24 or RGBA32.
#include <cstdint>

#include "engine/core/image/NiImageFileReader.h"

class NiSGIFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* extension) const override;
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override;
    bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                       NiPixelFormat& format, bool& mipmapped, uint32_t& faces) override;

    // Decode one scan line of `length` bytes into every `step`-th byte of
    // dest, at most `width` values; never reads or writes outside either.
    static void DecodeRunLengthRow8(uint8_t* dest, const uint8_t* line, uint32_t length,
                                    uint32_t step, uint32_t width);
    static void DecodeRunLengthRow16(uint8_t* dest, const uint8_t* line, uint32_t length,
                                     uint32_t step, uint32_t width);

private:
    uint16_t m_usWidth = 0;
    uint16_t m_usHeight = 0;
    uint16_t m_usChannels = 0;
    uint8_t m_ucBytesPerChannel = 0;
    bool m_bRunLength = false;
    NiPixelFormat m_kFormat = NiPixelFormat::RGB24;
};
