/*
 * Checks NiPixelFormat's predefined formats and factories against hand-written expectations.
 * Table-driven cases pair a format with the mask, shift or padding representation it should
 * report. Formats built from RGBA masks or legacy mask tables are matched against named formats
 * with operator==. Another group of tests pins which fields operator== and
 * IsEqualIgnoringByteOrder compare. Each DXGI-keyed format is rendered by Describe into a compact
 * text layout and matched against s_akDXGI. The frame-buffer code mappings are also checked in
 * both directions.
 */
#include "engine/core/image/NiPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using PF = NiPixelFormat;

// Masks and shifts follow from bit count and position. BGR565 red has 5 bits at shift 11, so its
// mask is 0x1F << 11 = 0xF800. Green has 6 bits at shift 5, giving 0x3F << 5 = 0x07E0, which
// matches GetBits at the end of the test.
TEST(PixelFormat, MasksAndShifts)
{
    struct Case
    {
        const char* name;
        // A reference to a static predefined format, so each case stays valid for the whole loop
        // without copying the format.
        const PF& format;
        uint32_t type;
        uint32_t mask;
        uint8_t shift;
    };
    // For channels wider than 32 bits, or absent ones, the mask is 0 while the shift still reports
    // the position. In the big-endian formats the first channel sits highest: RGBA128F_BE red is
    // at 96, above three 32-bit channels, and RGBA64H_BE alpha lands at 0.
    const Case cases[] = {
        {"BGR565 red", PF::BGR565, PF::COMP_RED, 0xF800, 11},
        {"BGR565 green", PF::BGR565, PF::COMP_GREEN, 0x07E0, 5},
        {"RGB24 red", PF::RGB24, PF::COMP_RED, 0x0000FF, 0},
        {"BGRA8888 alpha", PF::BGRA8888, PF::COMP_ALPHA, 0xFF000000, 24},
        {"RGBA5551_BE red", PF::RGBA5551_BE, PF::COMP_RED, 0x1F00, 11},
        // A 32-bit channel fills the word; channels past 32 bits have none.
        {"R32F red", PF::R32F, PF::COMP_RED, 0xFFFFFFFF, 0},
        {"RG64F green", PF::RG64F, PF::COMP_GREEN, 0, 32},
        {"RGBA128F_BE red", PF::RGBA128F_BE, PF::COMP_RED, 0, 96},
        {"RGBA64H_BE alpha", PF::RGBA64H_BE, PF::COMP_ALPHA, 0, 0},
        {"missing channel", PF::RGB24, PF::COMP_ALPHA, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Streaming the case name labels any failure with the row that produced it.
        EXPECT_EQ(c.format.GetMask(c.type), c.mask) << c.name;
        EXPECT_EQ(c.format.GetShift(c.type), c.shift) << c.name;
    }
    // A channel the format lacks reports zero bits, just as it reports a zero mask and shift in
    // the table.
    EXPECT_EQ(PF::RGB24.GetBits(PF::COMP_ALPHA), 0);
    EXPECT_EQ(PF::BGR565.GetBits(PF::COMP_GREEN), 6);
}

// operator== ignores the sRGB flag but does compare byte order, while IsEqualIgnoringByteOrder
// does the reverse on both. A renderer hint of 21 still compares equal to plain RGBA32, yet two
// formats whose hints are 21 and 32 compare unequal.
TEST(PixelFormat, EqualityRules)
{
    PF srgb = PF::RGBA32;
    srgb.SetSRGBSpace(true);
    EXPECT_TRUE(srgb == PF::RGBA32);
    EXPECT_FALSE(srgb.IsEqualIgnoringByteOrder(PF::RGBA32));

    PF big = PF::RGBA32;
    big.SetLittleEndian(false);
    EXPECT_FALSE(big == PF::RGBA32);
    EXPECT_TRUE(big.IsEqualIgnoringByteOrder(PF::RGBA32));

    PF coded = PF::RGBA32;
    coded.SetRendererHint(21);
    EXPECT_TRUE(coded == PF::RGBA32);
    PF other = PF::RGBA32;
    other.SetRendererHint(32);
    EXPECT_FALSE(coded == other);

    // A default-constructed format compares equal to PAL8.
    EXPECT_TRUE(PF() == PF::PAL8);
    // Channel order counts, so the same channels in a different order are not equal.
    EXPECT_FALSE(PF::RGBA5551 == PF::BGRA5551);
}

TEST(PixelFormat, CreateFromRGBAMasks)
{
    // Channels come out lowest bit first, and each one's bit count is the population of its mask.
    // Here blue 0x001F sits at bits 0 to 4, green 0x03E0 at 5 to 9, red 0x7C00 at 10 to 14 and
    // alpha 0x8000 at bit 15, which gives 5, 5, 5, 1, the same layout as BGRA5551.
    const PF f = PF::CreateFromRGBAMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    EXPECT_EQ(f.GetFormat(), PF::FORMAT_RGBA);
    const uint32_t types[] = {PF::COMP_BLUE, PF::COMP_GREEN, PF::COMP_RED, PF::COMP_ALPHA};
    const uint8_t bits[] = {5, 5, 5, 1};
    for (uint32_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(f.GetChannel(i).m_eType, types[i]);
        EXPECT_EQ(f.GetChannel(i).m_ucBits, bits[i]);
        EXPECT_EQ(f.GetChannel(i).m_eRep, PF::REP_NORM_INT);
    }
    EXPECT_TRUE(f == PF::BGRA5551);
    // Byte masks rising from red to alpha yield RGBA32.
    EXPECT_TRUE(PF::CreateFromRGBAMasks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000) == PF::RGBA32);
    // A zero alpha mask selects FORMAT_RGB, and red in the high byte makes the layout BGR888.
    const PF rgb = PF::CreateFromRGBAMasks(24, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(rgb.GetFormat(), PF::FORMAT_RGB);
    EXPECT_TRUE(rgb == PF::BGR888);
}

// The first field of each row chooses how the masks are read. Rows with 0 and 1 match masks at a
// given width, while the other kinds listed map to one format whatever masks are passed. The DXT3
// row passes 7 bits, which shows the bit count is ignored for that kind.
TEST(PixelFormat, LegacyMaskTable)
{
    struct Case
    {
        uint32_t kind;
        uint8_t bits;
        uint32_t r, g, b, a;
        const PF& expected;
    };
    const Case cases[] = {
        {0, 16, 0xF800, 0x07E0, 0x001F, 0, PF::BGR565},
        {0, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, PF::RGB24},
        {0, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0, PF::BGR888},
        {1, 16, 0x001F, 0x03E0, 0x7C00, 0x8000, PF::RGBA5551},
        {1, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, PF::BGRA5551},
        {1, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, PF::BGRA4444},
        {1, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, PF::BGRA8888},
        {1, 32, 1, 2, 3, 4, PF::RGBA32},
        {2, 8, 0, 0, 0, 0, PF::PAL8},
        {3, 8, 0, 0, 0, 0, PF::PALA8},
        {4, 0, 0, 0, 0, 0, PF::DXT1},
        {5, 7, 0, 0, 0, 0, PF::DXT3},
        {6, 0, 0, 0, 0, 0, PF::DXT5},
        {8, 16, 0, 0, 0, 0, PF::BUMP16},
        {9, 32, 0, 0, 0, 0, PF::BUMPLUMA32},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(PF::CreateFromLegacyMasks(c.kind, c.bits, c.r, c.g, c.b, c.a) == c.expected)
            << c.kind << "/" << int(c.bits);
    // Masks matching no layout at 16 bits give FORMAT_UNKNOWN, but the requested bits per pixel
    // are kept.
    const PF unknown = PF::CreateFromLegacyMasks(0, 16, 1, 2, 3, 0);
    EXPECT_EQ(unknown.GetFormat(), PF::FORMAT_UNKNOWN);
    EXPECT_EQ(unknown.GetBitsPerPixel(), 16);
    // The kind that yields PAL8 at 8 bits yields FORMAT_UNKNOWN at 4 bits.
    EXPECT_EQ(PF::CreateFromLegacyMasks(2, 4, 0, 0, 0, 0).GetFormat(), PF::FORMAT_UNKNOWN);
}

TEST(PixelFormat, ComponentQueries)
{
    EXPECT_EQ(PF::RGB24.GetNumComponents(), 3u);
    EXPECT_EQ(PF::RGBA128F.GetNumComponents(), 4u);
    // Left uninitialised; they are read only after ASSERT_TRUE confirms GetComponent filled them.
    uint32_t type, rep;
    uint8_t bits;
    bool isSigned;
    ASSERT_TRUE(PF::R16H.GetComponent(0, type, rep, bits, isSigned));
    EXPECT_EQ(type, PF::COMP_RED);
    EXPECT_EQ(rep, PF::REP_HALF);
    EXPECT_EQ(bits, 16);
    // A half-float channel is reported as signed.
    EXPECT_TRUE(isSigned);
    // GetComponent returns false for an index past the last channel; R16H has only one.
    EXPECT_FALSE(PF::R16H.GetComponent(1, type, rep, bits, isSigned));
}

// A padding channel written without a representation word is a normalised
// integer like any other channel; the ones written "untyped" are untyped.
TEST(PixelFormat, PaddingChannelRepresentations)
{
    struct Case
    {
        const char* name;
        const PF& format;
        uint32_t rep;
    };
    const Case cases[] = {
        {"BGRX4444", PF::BGRX4444, PF::REP_NORM_INT},
        {"DEPTH24_X8", PF::DEPTH24_X8, PF::REP_NORM_INT},
        {"DEPTH24_X4_STENCIL4", PF::DEPTH24_X4_STENCIL4, PF::REP_NORM_INT},
        {"BUMPLUMA32", PF::BUMPLUMA32, PF::REP_UNKNOWN},
        {"RGBX5551", PF::RGBX5551, PF::REP_UNKNOWN},
        {"BGRX5551B", PF::BGRX5551B, PF::REP_UNKNOWN},
        {"BGRX8888", PF::BGRX8888, PF::REP_UNKNOWN},
        {"UVLX8888", PF::UVLX8888, PF::REP_UNKNOWN},
        {"UNTYPED32", PF::UNTYPED32, PF::REP_UNKNOWN},
    };
    // Scans every channel and checks each padding channel for the expected representation and a
    // zero signed flag. The count must come to exactly one, so a format with no padding channel
    // cannot pass.
    for (const Case& c : cases)
    {
        int padding = 0;
        for (uint32_t i = 0; i < c.format.GetNumComponents(); i++)
        {
            const PF::Channel& ch = c.format.GetChannel(i);
            if (ch.m_eType != PF::COMP_PADDING)
                continue;
            ++padding;
            EXPECT_EQ(ch.m_eRep, c.rep) << c.name;
            EXPECT_EQ(ch.m_ucSigned, 0) << c.name;
        }
        EXPECT_EQ(padding, 1) << c.name;
    }
}

// Expected layouts written from the DXGI numbering: kind, bits per pixel,
// sRGB and channels lowest first as <type><bits><rep>, where the type is
// R G B A D S or X (padding) and the rep is t typeless, f float, u unorm,
// s snorm, i uint, j sint; "C" is the single compressed descriptor.
struct DXGICase
{
    // The key passed to GetDXGIFormat, and also the renderer hint that format must report.
    uint32_t number;
    uint32_t kind;
    uint32_t bpp;
    bool srgb;
    // Space-separated channel codes in the grammar described above, compared as a whole string
    // against Describe's output.
    const char* channels;
};
// The entry count must equal NUM_DXGI_FORMATS, which the test asserts before the loop, so adding a
// keyed format needs a row here too.
const DXGICase s_akDXGI[] = {
    {1, 1, 128, 0, "R32t G32t B32t A32t"},
    {2, 1, 128, 0, "R32f G32f B32f A32f"},
    {3, 1, 128, 0, "R32i G32i B32i A32i"},
    {4, 1, 128, 0, "R32j G32j B32j A32j"},
    {5, 0, 96, 0, "R32t G32t B32t"},
    {6, 0, 96, 0, "R32f G32f B32f"},
    {7, 0, 96, 0, "R32i G32i B32i"},
    {8, 0, 96, 0, "R32j G32j B32j"},
    {9, 1, 64, 0, "R16t G16t B16t A16t"},
    {10, 1, 64, 0, "R16f G16f B16f A16f"},
    {11, 1, 64, 0, "R16u G16u B16u A16u"},
    {12, 1, 64, 0, "R16i G16i B16i A16i"},
    {13, 8, 64, 0, "R16s G16s B16s A16s"},
    {14, 1, 64, 0, "R16j G16j B16j A16j"},
    {15, 0, 64, 0, "R32t G32t"},
    {16, 0, 64, 0, "R32f G32f"},
    {17, 0, 64, 0, "R32i G32i"},
    {18, 0, 64, 0, "R32j G32j"},
    {19, 0, 64, 0, "R32t G8t X24"},
    {20, 15, 64, 0, "D32f S8i X24"},
    {21, 0, 64, 0, "R32f X8 X24"},
    {22, 0, 64, 0, "X32 G8i X24"},
    {23, 1, 32, 0, "R10t G10t B10t A2t"},
    {24, 1, 32, 0, "R10u G10u B10u A2u"},
    {25, 1, 32, 0, "R10i G10i B10i A2i"},
    {26, 0, 32, 0, "R11f G11f B10f"},
    {27, 1, 32, 0, "R8t G8t B8t A8t"},
    {28, 1, 32, 0, "R8u G8u B8u A8u"},
    {29, 1, 32, 1, "R8u G8u B8u A8u"},
    {30, 1, 32, 0, "R8i G8i B8i A8i"},
    {31, 8, 32, 0, "R8s G8s B8s A8s"},
    {32, 1, 32, 0, "R8j G8j B8j A8j"},
    {33, 0, 32, 0, "R16t G16t"},
    {34, 0, 32, 0, "R16f G16f"},
    {35, 0, 32, 0, "R16u G16u"},
    {36, 0, 32, 0, "R16i G16i"},
    {37, 8, 32, 0, "R16s G16s"},
    {38, 0, 32, 0, "R16j G16j"},
    {39, 0, 32, 0, "R32t"},
    {40, 15, 32, 0, "D32f"},
    {41, 0, 32, 0, "R32f"},
    {42, 0, 32, 0, "R32i"},
    {43, 0, 32, 0, "R32j"},
    {44, 0, 32, 0, "R24t G8t"},
    {45, 15, 32, 0, "D24u S8i"},
    {46, 0, 32, 0, "R24u X8"},
    {47, 0, 32, 0, "X24 G8i"},
    {48, 0, 16, 0, "R8t G8t"},
    {49, 0, 16, 0, "R8u G8u"},
    {50, 0, 16, 0, "R8i G8i"},
    {51, 8, 16, 0, "R8s G8s"},
    {52, 0, 16, 0, "R8j G8j"},
    {53, 0, 16, 0, "R16t"},
    {54, 0, 16, 0, "R16f"},
    {55, 15, 16, 0, "D16u"},
    {56, 0, 16, 0, "R16u"},
    {57, 0, 16, 0, "R16i"},
    {58, 8, 16, 0, "R16s"},
    {59, 0, 16, 0, "R16j"},
    {60, 0, 8, 0, "R8t"},
    {61, 0, 8, 0, "R8u"},
    {62, 0, 8, 0, "R8i"},
    {63, 8, 8, 0, "R8s"},
    {64, 0, 8, 0, "R8j"},
    {65, 1, 8, 0, "A8u"},
    {66, 0, 1, 0, "R1u"},
    {67, 10, 0, 0, "C"},
    {68, 10, 0, 0, "C"},
    {69, 10, 0, 0, "C"},
    {70, 4, 0, 0, "C"},
    {71, 4, 0, 0, "C"},
    {72, 4, 0, 1, "C"},
    {73, 5, 0, 0, "C"},
    {74, 5, 0, 0, "C"},
    {75, 5, 0, 1, "C"},
    {76, 6, 0, 0, "C"},
    {77, 6, 0, 0, "C"},
    {78, 6, 0, 1, "C"},
    {79, 10, 0, 0, "C"},
    {80, 10, 0, 0, "C"},
    {81, 10, 0, 0, "C"},
    {82, 10, 0, 0, "C"},
    {83, 10, 0, 0, "C"},
    {84, 10, 0, 0, "C"},
    {85, 0, 16, 0, "B5u G6u R5u"},
    {86, 1, 16, 0, "B5u G5u R5u A1u"},
    {87, 1, 32, 0, "B8u G8u R8u A8u"},
    {88, 0, 32, 0, "B8u G8u R8u X8"},
};

// Renders a format in the same grammar as s_akDXGI, writing '?' for any combination the grammar
// has no code for, so a mismatch shows in the failure text. A 32-bit signed REP_FLOAT channel and
// a 16-bit signed REP_HALF channel both read "f", so "R32f" and "R16f" each also pin the
// representation.
std::string Describe(const PF& f)
{
    std::string out;
    for (uint32_t i = 0; i < f.GetNumComponents(); i++)
    {
        const PF::Channel& c = f.GetChannel(i);
        if (!out.empty())
            out += ' ';
        // A compressed channel is "C" only with REP_COMPRESSED and zero bits; anything else there
        // is "C?".
        if (c.m_eType == PF::COMP_COMPRESSED)
        {
            out += (c.m_eRep == PF::REP_COMPRESSED && c.m_ucBits == 0) ? "C" : "C?";
            continue;
        }
        const char* letters = "RGBA";
        // Type values below 4 index "RGBA", so the letters are right only while red, green, blue
        // and alpha are the enum values 0 to 3 in that order.
        char type = c.m_eType < 4                   ? letters[c.m_eType]
                    : c.m_eType == PF::COMP_DEPTH   ? 'D'
                    : c.m_eType == PF::COMP_STENCIL ? 'S'
                    : c.m_eType == PF::COMP_PADDING ? 'X'
                                                    : '?';
        out += type + std::to_string(c.m_ucBits);
        // Padding gets no representation letter, and a padding channel carrying a representation
        // or a sign becomes "X24?" and the like.
        if (type == 'X')
        {
            if (c.m_eRep != PF::REP_UNKNOWN || c.m_ucSigned)
                out += '?';
            continue;
        }
        const bool s = c.m_ucSigned != 0;
        switch (c.m_eRep)
        {
        // Typeless channels must be unsigned, and float letters require the signed flag, with half
        // only at 16 bits and float at any other width.
        case PF::REP_UNKNOWN: out += s ? "?" : "t"; break;
        case PF::REP_HALF: out += (s && c.m_ucBits == 16) ? "f" : "?"; break;
        case PF::REP_FLOAT: out += (s && c.m_ucBits != 16) ? "f" : "?"; break;
        case PF::REP_NORM_INT: out += s ? "s" : "u"; break;
        case PF::REP_INT: out += s ? "j" : "i"; break;
        default: out += '?';
        }
    }
    return out;
}

TEST(PixelFormat, DXGIKeyedFormats)
{
    // Keys outside 1 to NUM_DXGI_FORMATS, here 0 and 89, return nullptr.
    EXPECT_EQ(PF::GetDXGIFormat(0), nullptr);
    EXPECT_EQ(PF::GetDXGIFormat(89), nullptr);
    ASSERT_EQ(sizeof(s_akDXGI) / sizeof(s_akDXGI[0]), size_t(PF::NUM_DXGI_FORMATS));
    for (const DXGICase& c : s_akDXGI)
    {
        const PF* f = PF::GetDXGIFormat(c.number);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetFormat(), c.kind) << c.number;
        EXPECT_EQ(f->GetBitsPerPixel(), c.bpp) << c.number;
        EXPECT_EQ(f->GetSRGBSpace(), c.srgb) << c.number;
        // Each keyed format is also checked to be little-endian with zero extra data.
        EXPECT_EQ(f->GetRendererHint(), c.number);
        EXPECT_TRUE(f->GetLittleEndian());
        EXPECT_EQ(f->GetExtraData(), 0u);
        EXPECT_EQ(Describe(*f), c.channels) << c.number;
    }
}

TEST(PixelFormat, FrameBufferCodes)
{
    // Codes 1 to 11 map to 19 + code and codes 12 to 17 to 99 + code, each mapping back to the
    // same code. For example, code 1 maps to 20 and code 12 to 111.
    for (uint32_t code = 1; code <= 11; code++)
    {
        EXPECT_EQ(NiFrameBufferFormats::GetD3DFormatFromCode(code), 19 + code);
        EXPECT_EQ(NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(19 + code), code);
    }
    for (uint32_t code = 12; code <= 17; code++)
    {
        EXPECT_EQ(NiFrameBufferFormats::GetD3DFormatFromCode(code), 99 + code);
        EXPECT_EQ(NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(99 + code), code);
    }
    // Codes 0 and 18 have no mapping and give 0.
    EXPECT_EQ(NiFrameBufferFormats::GetD3DFormatFromCode(0), 0u);
    EXPECT_EQ(NiFrameBufferFormats::GetD3DFormatFromCode(18), 0u);
    // Values 31 and 110, just outside the two ranges (20 to 30 and 111 to 116), map back to 0, so
    // the gap between them is unmapped.
    EXPECT_EQ(NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(31), 0u);
    EXPECT_EQ(NiFrameBufferFormats::MapD3DFormatToPixelFormatIndex(110), 0u);
    // Expected display format for each code from 0 to 17, several codes sharing a value and the
    // rest giving 0.
    const uint32_t display[18] = {0, 20, 22, 22, 23, 24, 24, 30, 27, 0, 0, 30, 0, 0, 0, 0, 0, 0};
    for (uint32_t code = 0; code < 18; code++)
        EXPECT_EQ(NiFrameBufferFormats::GetDisplayFormat(code), display[code]) << code;
}
