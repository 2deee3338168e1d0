#pragma once
// Drives one image reader over in-memory files: every input must give
// pixel data or null, never a crash, a hang or an out-of-bounds access;
// whatever decodes is converted as a texture would be.
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/system/NiMemStream.h"

#include <cstddef>
#include <cstdint>

template <class Reader>
int FuzzImageReader(const uint8_t* data, size_t size)
{
    static Reader s_kReader;
    static NiImageFileConverter s_kConverter;
    // Small inputs keep run-length images (up to 128 pixels a packet) small.
    if (size > 65536)
        return 0;
    NiMemStream stream(data, uint32_t(size));
    NiPixelDataPtr pixels = s_kReader.ReadImage(stream, nullptr);
    if (!pixels)
        return 0;
    NiPixelDataPtr rgba =
        s_kConverter.ConvertPixelData(*pixels, NiPixelFormat::RGBA32, nullptr, true);
    NiPixelDataPtr packed =
        s_kConverter.ConvertPixelData(*pixels, NiPixelFormat::BGR565, nullptr, false);
    if (rgba)
        NiPixelDataPtr bump = s_kConverter.ConvertToBumpMap(*rgba, NiPixelFormat::BUMPLUMA32);
    return 0;
}
