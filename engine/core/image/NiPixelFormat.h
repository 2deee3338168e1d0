#pragma once
// The layout of one pixel: kind, size, byte order and up to four channel
// descriptors, lowest bits first. Image data, the image readers, the pixel
// converter, textures and the renderer all describe pixels with it.
#include <cstdint>

class NiStream;

class NiPixelFormat
{
public:
    enum Format : uint32_t
    {
        FORMAT_RGB = 0,
        FORMAT_RGBA = 1,
        FORMAT_PAL = 2,
        FORMAT_PALALPHA = 3,
        FORMAT_DXT1 = 4,
        FORMAT_DXT3 = 5,
        FORMAT_DXT5 = 6,
        FORMAT_BUMP = 8,
        FORMAT_BUMPLUMA = 9,
        FORMAT_RENDERERSPECIFIC = 10,
        FORMAT_ONE_CHANNEL = 11,
        FORMAT_TWO_CHANNEL = 12,
        FORMAT_FOUR_CHANNEL = 14,
        FORMAT_DEPTH_STENCIL = 15,
        FORMAT_UNKNOWN = 16
    };
    enum Component : uint32_t
    {
        COMP_RED = 0,
        COMP_GREEN = 1,
        COMP_BLUE = 2,
        COMP_ALPHA = 3,
        COMP_COMPRESSED = 4,
        COMP_OFFSET_U = 5,
        COMP_OFFSET_V = 6,
        COMP_OFFSET_W = 7,
        COMP_OFFSET_Q = 8,
        COMP_LUMA = 9,
        COMP_PADDING = 14,
        COMP_INTENSITY = 15,
        COMP_INDEX = 16,
        COMP_DEPTH = 17,
        COMP_STENCIL = 18,
        COMP_EMPTY = 19
    };
    enum Representation : uint32_t
    {
        REP_NORM_INT = 0,
        REP_HALF = 1,
        REP_FLOAT = 2,
        REP_INDEX = 3,
        REP_COMPRESSED = 4,
        REP_UNKNOWN = 5,
        REP_INT = 6
    };
    enum Tiling : uint32_t
    {
        TILE_NONE = 0
    };
    static constexpr uint8_t FLAG_LITTLE_ENDIAN = 0x01;
    static constexpr uint32_t NO_RENDERER_CODE = 0xFFFFFFFF;
    static constexpr uint32_t NUM_COMPS = 4;

    struct Channel
    {
        uint32_t m_eType = COMP_EMPTY;
        uint32_t m_eRep = REP_UNKNOWN;
        uint8_t m_ucBits = 0;
        uint8_t m_ucSigned = 0;
        constexpr bool operator==(const Channel&) const = default;
    };

    // The 8-bit palette format.
    constexpr NiPixelFormat()
        : m_ucFlags(FLAG_LITTLE_ENDIAN), m_ucBitsPerPixel(8), m_ucSRGB(0), m_eFormat(FORMAT_PAL),
          m_eTiling(TILE_NONE), m_uiRendererHint(NO_RENDERER_CODE),
          m_uiExtraData(0), m_akChannels{{COMP_INDEX, REP_INDEX, 8, 0}, {}, {}, {}}
    {
    }
    constexpr NiPixelFormat(uint32_t format, uint8_t bitsPerPixel, uint32_t tiling, uint8_t flags,
                            uint32_t rendererCode, bool srgb, uint32_t type0, uint32_t rep0,
                            uint8_t bits0, bool signed0, uint32_t type1, uint32_t rep1,
                            uint8_t bits1, bool signed1, uint32_t type2, uint32_t rep2,
                            uint8_t bits2, bool signed2, uint32_t type3, uint32_t rep3,
                            uint8_t bits3, bool signed3)
        : m_ucFlags(flags), m_ucBitsPerPixel(bitsPerPixel), m_ucSRGB(srgb ? 1 : 0),
          m_eFormat(format), m_eTiling(tiling), m_uiRendererHint(rendererCode),
          m_uiExtraData(0), m_akChannels{{type0, rep0, bits0, uint8_t(signed0)},
                                         {type1, rep1, bits1, uint8_t(signed1)},
                                         {type2, rep2, bits2, uint8_t(signed2)},
                                         {type3, rep3, bits3, uint8_t(signed3)}}
    {
    }

    bool operator==(const NiPixelFormat& other) const;
    bool operator!=(const NiPixelFormat& other) const { return !(*this == other); }
    // As ==, but the byte order is ignored and the sRGB flags must agree.
    bool IsEqualIgnoringByteOrder(const NiPixelFormat& other) const;

    uint32_t GetFormat() const { return m_eFormat; }
    void SetFormat(uint32_t format) { m_eFormat = format; }
    uint8_t GetBitsPerPixel() const { return m_ucBitsPerPixel; }
    void SetBitsPerPixel(uint8_t bits) { m_ucBitsPerPixel = bits; }
    uint8_t GetFlags() const { return m_ucFlags; }
    void SetFlags(uint8_t flags) { m_ucFlags = flags; }
    bool GetLittleEndian() const { return (m_ucFlags & FLAG_LITTLE_ENDIAN) != 0; }
    void SetLittleEndian(bool little);
    bool GetSRGBSpace() const { return m_ucSRGB != 0; }
    void SetSRGBSpace(bool srgb) { m_ucSRGB = srgb ? 1 : 0; }
    uint32_t GetTiling() const { return m_eTiling; }
    uint32_t GetRendererHint() const { return m_uiRendererHint; }
    void SetRendererHint(uint32_t code) { m_uiRendererHint = code; }
    uint32_t GetExtraData() const { return m_uiExtraData; }
    void SetExtraData(uint32_t extra) { m_uiExtraData = extra; }
    const Channel& GetChannel(uint32_t index) const { return m_akChannels[index & 3]; }
    void SetChannel(uint32_t index, const Channel& channel) { m_akChannels[index & 3] = channel; }

    bool IsPalettized() const { return m_eFormat == FORMAT_PAL || m_eFormat == FORMAT_PALALPHA; }
    bool IsCompressed() const { return m_eFormat >= FORMAT_DXT1 && m_eFormat <= FORMAT_DXT5; }

    // Of the first descriptor with the channel type; 0 when none has it.
    uint8_t GetBits(uint32_t type) const;
    uint8_t GetShift(uint32_t type) const;
    // 0 as well for a channel whose mask does not fit 32 bits.
    uint32_t GetMask(uint32_t type) const;

    // The descriptors up to the first empty one.
    uint32_t GetNumComponents() const;
    // False for an empty descriptor or an index past the components.
    bool GetComponent(uint32_t index, uint32_t& type, uint32_t& rep, uint8_t& bits,
                      bool& isSigned) const;

    static NiPixelFormat CreateFromRGBAMasks(uint8_t bitsPerPixel, uint32_t red, uint32_t green,
                                             uint32_t blue, uint32_t alpha);
    static NiPixelFormat CreateFromLegacyMasks(uint32_t format, uint8_t bitsPerPixel, uint32_t red,
                                               uint32_t green, uint32_t blue, uint32_t alpha);

    // The scene-file form; the writer always writes the newest layout.
    void LoadBinary(NiStream& stream);
    void SaveBinary(NiStream& stream) const;

    // The constants keyed by DXGI format number, 1 to 88; null outside.
    static const NiPixelFormat* GetDXGIFormat(uint32_t dxgiNumber);
    static constexpr uint32_t NUM_DXGI_FORMATS = 88;

    static const NiPixelFormat PAL4;
    static const NiPixelFormat PALA4;
    static const NiPixelFormat PAL8;
    static const NiPixelFormat PALA8;
    static const NiPixelFormat RGBA32;
    static const NiPixelFormat RGB24;
    static const NiPixelFormat RGBA5551;
    static const NiPixelFormat BGRA5551;
    static const NiPixelFormat BUMP16;
    static const NiPixelFormat BUMPLUMA32;
    static const NiPixelFormat DXT1;
    static const NiPixelFormat DXT3;
    static const NiPixelFormat DXT5;
    static const NiPixelFormat RGBA128F;
    static const NiPixelFormat RGBA64H;
    static const NiPixelFormat RG64F;
    static const NiPixelFormat RG32H;
    static const NiPixelFormat R32F;
    static const NiPixelFormat R16H;
    static const NiPixelFormat RGBA128F_BE;
    static const NiPixelFormat RGBA64H_BE;
    static const NiPixelFormat R32F_BE;
    static const NiPixelFormat RG32H_BE;
    static const NiPixelFormat RG64F_BE;
    static const NiPixelFormat R16H_BE;
    static const NiPixelFormat RGBA5551_BE;
    static const NiPixelFormat BGRA5551_BE;
    static const NiPixelFormat BGR565_BE;
    static const NiPixelFormat BGRA4444_BE;
    static const NiPixelFormat GREY8;
    static const NiPixelFormat ALPHA8;
    static const NiPixelFormat BGR332;
    static const NiPixelFormat BGRA2338;
    static const NiPixelFormat RGBX5551;
    static const NiPixelFormat BGRX5551;
    static const NiPixelFormat BGR565;
    static const NiPixelFormat RGBA5551B;
    static const NiPixelFormat BGRA5551B;
    static const NiPixelFormat BGRX5551B;
    static const NiPixelFormat BGRA4444;
    static const NiPixelFormat BGRX4444;
    static const NiPixelFormat BGR888;
    static const NiPixelFormat BGRA8888;
    static const NiPixelFormat ARGB8888;
    static const NiPixelFormat BGRX8888;
    static const NiPixelFormat RGBX8888;
    static const NiPixelFormat RGBA1010102;
    static const NiPixelFormat BGRA1010102;
    static const NiPixelFormat RGBA101010F2;
    static const NiPixelFormat GR1616;
    static const NiPixelFormat UVL556;
    static const NiPixelFormat PA88;
    static const NiPixelFormat LUM8;
    static const NiPixelFormat LUM16;
    static const NiPixelFormat LA88;
    static const NiPixelFormat LA44;
    static const NiPixelFormat UVWQ8888;
    static const NiPixelFormat UV1616;
    static const NiPixelFormat UVW101111;
    static const NiPixelFormat UVLX8888;
    static const NiPixelFormat UVWA1010102;
    static const NiPixelFormat UNKNOWN_FORMAT;
    static const NiPixelFormat UNTYPED16;
    static const NiPixelFormat UNTYPED32;
    static const NiPixelFormat UNTYPED64;
    static const NiPixelFormat DEPTH16;
    static const NiPixelFormat DEPTH32;
    static const NiPixelFormat DEPTH15_STENCIL1;
    static const NiPixelFormat DEPTH24_STENCIL8;
    static const NiPixelFormat DEPTH24F_STENCIL8;
    static const NiPixelFormat DEPTH24_X8;
    static const NiPixelFormat DEPTH24_X4_STENCIL4;

private:
    // Sum of the bits of the descriptors before the first with the type;
    // -1 when none has it.
    int FindChannel(uint32_t type, uint32_t& offsetBits) const;

    uint8_t m_ucFlags;
    uint8_t m_ucBitsPerPixel;
    uint8_t m_ucSRGB;
    uint32_t m_eFormat;
    uint32_t m_eTiling;
    uint32_t m_uiRendererHint;
    uint32_t m_uiExtraData;
    Channel m_akChannels[NUM_COMPS];
};

// The frame-buffer format codes the Direct3D 9 renderer uses in its
// creation parameters and for the back buffer, with the device format
// numbers they stand for.
class NiFrameBufferFormats
{
public:
    enum : uint32_t
    {
        FBFMT_UNKNOWN = 0,
        FBFMT_R8G8B8 = 1,
        FBFMT_A8R8G8B8 = 2,
        FBFMT_X8R8G8B8 = 3,
        FBFMT_R5G6B5 = 4,
        FBFMT_X1R5G5B5 = 5,
        FBFMT_A1R5G5B5 = 6,
        FBFMT_A4R4G4B4 = 7,
        FBFMT_R3G3B2 = 8,
        FBFMT_A8 = 9,
        FBFMT_A8R3G3B2 = 10,
        FBFMT_X4R4G4B4 = 11,
        FBFMT_R16F = 12,
        FBFMT_G16R16F = 13,
        FBFMT_A16B16G16R16F = 14,
        FBFMT_R32F = 15,
        FBFMT_G32R32F = 16,
        FBFMT_A32B32G32R32F = 17
    };
    // Device format number of a code; 0 for code 0 and unknown codes.
    static uint32_t GetD3DFormatFromCode(uint32_t code);
    // Code of a device format number; 0 for every number without one.
    static uint32_t MapD3DFormatToPixelFormatIndex(uint32_t d3dFormat);
    // The adapter format used for full-screen modes and format checks.
    static uint32_t GetDisplayFormat(uint32_t code);
};
