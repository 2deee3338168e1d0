#pragma once
// Reads ".nif" files that hold exactly one pixel-data object.
#include "engine/core/image/NiImageFileReader.h"
#include "engine/core/object/NiStream.h"

class NiNIFFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* extension) const override;
    // The destination is not used. The pixel data stays referenced (by the
    // stream, and for the calling thread) until that thread's next read.
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override;
    bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                       NiPixelFormat& format, bool& mipmapped, uint32_t& faces) override;

private:
    NiStream m_kStream;
};
