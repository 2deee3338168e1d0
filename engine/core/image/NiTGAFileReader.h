#pragma once
// Reads Targa files: colour-mapped, true-colour and grey images, plain or
// run-length encoded, stored bottom-up or top-down.
#include <cstdint>
#include <vector>

#include "engine/core/image/NiImageFileReader.h"

class NiTGAFileReader : public NiImageFileReader
{
public:
    bool AcceptsExtension(const char* extension) const override;
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override;
    bool ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                       NiPixelFormat& format, bool& mipmapped, uint32_t& faces) override;

private:
    struct Header
    {
        uint8_t m_ucIDLength = 0;
        uint8_t m_ucColorMapType = 0;
        uint8_t m_ucImageType = 0;
        uint16_t m_usColorMapFirstIndex = 0;
        uint16_t m_usColorMapLength = 0;
        uint8_t m_ucColorMapEntrySize = 0;
        uint16_t m_usXOrigin = 0;
        uint16_t m_usYOrigin = 0;
        uint16_t m_usWidth = 0;
        uint16_t m_usHeight = 0;
        uint8_t m_ucPixelDepth = 0;
        uint8_t m_ucImageDescriptor = 0;
    };
    using RowDecoder = void (NiTGAFileReader::*)(const uint8_t* source, uint8_t* dest);

    bool ReadColourMap(NiBinaryStream& file);
    // Fills the row buffer with one row of run-length pixels; the packet
    // state carries over between rows.
    bool DecodeRunLengthRow(NiBinaryStream& file);
    bool FillInput(NiBinaryStream& file, uint32_t bytes);

    void Unpack4BitIndices(const uint8_t* source, uint8_t* dest);
    void Unpack8BitIndices(const uint8_t* source, uint8_t* dest);
    void UnpackGreyToRGB(const uint8_t* source, uint8_t* dest);
    void Unpack555ToRGB(const uint8_t* source, uint8_t* dest);
    // Index through the colour map; indices past it give opaque black.
    void Unpack16BitIndices(const uint8_t* source, uint8_t* dest, uint32_t outBytes);
    void Unpack16BitIndicesToRGB(const uint8_t* source, uint8_t* dest);
    void Unpack16BitIndicesToRGBA(const uint8_t* source, uint8_t* dest);
    void UnpackBGRToRGB(const uint8_t* source, uint8_t* dest);
    void UnpackBGRAToRGBA(const uint8_t* source, uint8_t* dest);

    Header m_kHeader;
    uint8_t m_ucBytesPerPixel = 0;
    bool m_bAlpha = false;
    bool m_bColorMapped = false;
    bool m_bBottomUp = false;
    bool m_bRunLength = false;
    NiPixelFormat m_kFormat = NiPixelFormat::RGB24;
    std::vector<uint8_t> m_kRow;
    std::vector<NiPalette::PaletteEntry> m_kPalette;
    RowDecoder m_pfnDecoder = nullptr;
    uint32_t m_uiPixelsLeftInPacket = 0;
    bool m_bRunPacket = false;
    uint8_t m_aucRunValue[4] = {};
    // Buffered input of the run-length decoder.
    std::vector<uint8_t> m_kInput;
    uint32_t m_uiInputPos = 0;
    uint32_t m_uiInputEnd = 0;
};
