/*
 * Checks how NiImageFileConverter converts pixel data and reads image files, and compares it with
 * the base NiPixelConverter, which the tests expect to refuse the same work. Most tests build tiny
 * images in memory with Make, run one conversion and compare whole levels as byte vectors from
 * LevelBytes, so each expectation can be traced by hand. The cases cover which format pairs
 * convert, channel repacking, palettes, DXT decompression, mipmap chains, bump maps and the choice
 * of a format per platform. Later tests read real files from a temporary folder, use the
 * process-wide converter and image directory, and share one converter across threads. Each test
 * builds its own converter, and the test that replaces the shared converter releases it before it
 * ends.
 */
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiNIFFileReader.h"
#include "engine/core/image/NiTGAFileReader.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/core/system/NiMemStream.h"
#include "tests/engine/core/image/ImageFiles.h"
#include "tests/engine/core/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using PF = NiPixelFormat;
using namespace imagetest;
using V8 = std::vector<uint8_t>;

namespace
{
// Allocates a w x h image with the given number of levels and copies no more than
// GetTotalSizeInBytes from bytes. A longer vector is cut, and a shorter one fills only the start,
// so callers can pass level 0 bytes alone.
NiPixelDataPtr Make(uint32_t w, uint32_t h, const PF& f, const V8& bytes, uint32_t levels = 1)
{
    NiPixelDataPtr d = new NiPixelData(w, h, f, levels);
    std::memcpy(d->GetPixels(), bytes.data(),
                std::min<size_t>(bytes.size(), d->GetTotalSizeInBytes()));
    return d;
}
// Copies exactly one level, so an expectation covers that level's bytes and nothing from the
// levels after it.
V8 LevelBytes(const NiPixelData& d, uint32_t level = 0)
{
    return V8(d.GetPixels(level), d.GetPixels(level) + d.GetSizeInBytes(level));
}
} // namespace

TEST(PixelConversion, CanConvertPairs)
{
    NiImageFileConverter c;
    // A 24-bit layout whose red, green and blue masks match no named format. RGB24 is expected not
    // to convert to it even though the bit count matches.
    PF rgbWrongMasks = PF::CreateFromRGBAMasks(24, 0xFF00, 0xFF, 0xFF0000, 0);
    struct Case
    {
        // The references bind to the static PF constants, which outlive the cases array.
        const PF& s;
        const PF& d;
        bool expected;
    };
    const Case cases[] = {
        {PF::RGBA5551, PF::BGRA5551, true},  {PF::RGBA5551, PF::BGR565, false},
        {PF::RGB24, PF::BGR888, true},       {PF::RGB24, rgbWrongMasks, false},
        {PF::RGB24, PF::DXT1, false},        {PF::DXT5, PF::RGBA32, true},
        {PF::DXT1, PF::DXT1, true},          {PF::PAL4, PF::RGB24, true},
        {PF::PAL4, PF::BGR565, false},       {PF::PAL4, PF::PALA4, true},
        {PF::PAL8, PF::BGR565, true},        {PF::PAL8, PF::PAL4, false},
        {PF::RGBA64H, PF::RGBA64H_BE, true}, {PF::RGBA64H, PF::RGBA128F_BE, false},
        {PF::BGRA8888, PF::ARGB8888, true},  {PF::BGR565, PF::RGBA32, false},
        {PF::BUMP16, PF::BUMPLUMA32, true},  {PF::BUMP16, PF::RGBA32, false},
        {PF::RGBA32, PF::BUMP16, true},
    };
    // On failure the message prints the format and bits per pixel of both sides, so the failing
    // pair can be named.
    for (const Case& k : cases)
        EXPECT_EQ(c.CanConvertPixelData(k.s, k.d), k.expected)
            << k.s.GetFormat() << "/" << int(k.s.GetBitsPerPixel()) << " -> " << k.d.GetFormat()
            << "/" << int(k.d.GetBitsPerPixel());
    // The base converter has no conversions of its own and refuses even RGB24 to RGBA32.
    NiPixelConverter minimal;
    EXPECT_FALSE(minimal.CanConvertPixelData(PF::RGB24, PF::RGBA32));
}

TEST(PixelConversion, ChannelRepacking)
{
    NiImageFileConverter c;
    NiPixelDataPtr rgb = Make(2, 1, PF::RGB24, {1, 2, 3, 4, 5, 6});
    NiPixelDataPtr bgr = c.ConvertPixelData(*rgb, PF::BGR888, nullptr, false);
    ASSERT_TRUE(bgr);
    // Trace: RGB24 pixel {1,2,3} becomes BGR888 {3,2,1}, and converting back restores the source
    // bytes exactly.
    EXPECT_EQ(LevelBytes(*bgr), (V8{3, 2, 1, 6, 5, 4}));
    NiPixelDataPtr back = c.ConvertPixelData(*bgr, PF::RGB24, nullptr, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(LevelBytes(*back), LevelBytes(*rgb));

    NiPixelDataPtr rgba = Make(2, 1, PF::RGBA32, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x80, 0x00, 0xC0});
    NiPixelDataPtr b4 = c.ConvertPixelData(*rgba, PF::BGRA4444, nullptr, false);
    ASSERT_TRUE(b4);
    // Each channel keeps its top nibble. Pixel 0 gives a=4, r=1, g=2, b=3, packed as 0x4123 and
    // stored low byte first as {0x23,0x41}. Pixel 1 gives a=C, r=F, g=8, b=0, packed as 0xCF80,
    // which gives {0x80,0xCF}.
    EXPECT_EQ(LevelBytes(*b4), (V8{0x23, 0x41, 0x80, 0xCF}));
    NiPixelDataPtr argb = c.ConvertPixelData(*rgba, PF::ARGB8888, nullptr, false);
    ASSERT_TRUE(argb);
    // ARGB8888 is expected to put alpha, 0x40 here, in the first byte.
    EXPECT_EQ(LevelBytes(*argb)[0], 0x40);
    NiPixelDataPtr again = c.ConvertPixelData(*argb, PF::RGBA32, nullptr, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(LevelBytes(*again), LevelBytes(*rgba));

    // 16-bit sources expand by shifting; no alpha mask gives 255.
    NiPixelDataPtr b565 = Make(1, 1, PF::BGR565, {0xFF, 0xFF});
    NiPixelDataPtr wide = c.ConvertPixelData(*b565, PF::RGBA32, nullptr, false);
    ASSERT_TRUE(wide);
    // For 0xFFFF, the 5-bit channels give 31<<3 = 248 and the 6-bit green gives 63<<2 = 252. Low
    // bits are not refilled, so white does not reach 255.
    EXPECT_EQ(LevelBytes(*wide), (V8{248, 252, 248, 255}));

    // Wider-than-8-bit channels keep their top bits.
    PF r10 = PF::RGBA1010102;
    // The little-endian value is 0xC00003FF: a 10-bit red of 0x3FF and a 2-bit alpha of 3.
    NiPixelDataPtr deep = Make(1, 1, r10, {0xFF, 0x03, 0x00, 0xC0});
    NiImageFileConverter conv;
    // Writes into the existing wide image: the destination comes first and the source second. Red
    // 0x3FF keeps its top 8 bits, 0xFF, and alpha 3 shifted up gives 0xC0.
    ASSERT_TRUE(conv.ConvertPixelDataFormat(*wide, *deep, -1));
    EXPECT_EQ(LevelBytes(*wide), (V8{255, 0, 0, 0xC0}));

    // Byte order: equal layouts swap; others are refused.
    NiPixelDataPtr half = Make(1, 1, PF::RGBA64H, {1, 2, 3, 4, 5, 6, 7, 8});
    NiPixelDataPtr big = c.ConvertPixelData(*half, PF::RGBA64H_BE, nullptr, false);
    ASSERT_TRUE(big);
    // Each 16-bit half-float channel has its two bytes swapped into a new image. The check on the
    // next line shows the source is left as it was.
    EXPECT_EQ(LevelBytes(*big), (V8{2, 1, 4, 3, 6, 5, 8, 7}));
    EXPECT_EQ(LevelBytes(*half)[0], 1);
    // The float layout differs from the half-float one, so no conversion is offered.
    EXPECT_FALSE(c.ConvertPixelData(*half, PF::RGBA128F_BE, nullptr, false));
}

TEST(PixelConversion, Palettes)
{
    NiImageFileConverter c;
    NiPalette::PaletteEntry e[16];
    // Entry i is (10i, 10i+1, 10i+2) with alpha i, so index 3 maps to red 30.
    for (uint8_t i = 0; i < 16; i++)
        e[i] = {uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2), uint8_t(i)};
    // Width 5: three bytes a row, high nibble first, the last pixel kept.
    NiPixelDataPtr pal4 = Make(5, 1, PF::PAL4, {0x12, 0x34, 0x50});
    pal4->SetPalette(new NiPalette(false, 16, e));
    NiPixelDataPtr rgb = c.ConvertPixelData(*pal4, PF::RGB24, nullptr, false);
    ASSERT_TRUE(rgb);
    // The bytes 0x12 0x34 0x50 hold the indices 1,2,3,4,5. The low nibble of the last byte is
    // padding, and each index picks its palette entry's RGB.
    EXPECT_EQ(LevelBytes(*rgb), (V8{10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52}));

    // A short palette: indices past it read opaque black, never past it.
    NiPixelDataPtr pal8 = Make(2, 1, PF::PALA8, {1, 200});
    // A three-entry palette with alpha. Index 1 gives (10,11,12,1), and index 200 lies past the
    // palette, so it gives opaque black.
    pal8->SetPalette(new NiPalette(true, 3, e));
    NiPixelDataPtr rgba = c.ConvertPixelData(*pal8, PF::RGBA32, nullptr, false);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(LevelBytes(*rgba), (V8{10, 11, 12, 1, 0, 0, 0, 255}));
    NiPixelDataPtr b565 = c.ConvertPixelData(*pal8, PF::BGR565, nullptr, false);
    // Paletted sources are expected to convert to a 16-bit format too.
    EXPECT_TRUE(b565);

    // Converting PALA8 to PAL8 keeps the index bytes unchanged but gives a palette of 256 entries,
    // not the source's 3.
    NiPixelDataPtr opaque = c.ConvertPixelData(*pal8, PF::PAL8, nullptr, false);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->GetPalette()->GetNumEntries(), 256u);
    EXPECT_EQ(LevelBytes(*opaque), (V8{1, 200}));

    NiPixelDataPtr noPalette = Make(1, 1, PF::PAL8, {0});
    // A paletted image with no palette attached cannot be expanded, so it is refused.
    EXPECT_FALSE(c.ConvertPixelData(*noPalette, PF::RGB24, nullptr, false));
}

TEST(PixelConversion, DecompressAndReuse)
{
    NiImageFileConverter c;
    // A DXT1 block whose first colour is 0xFFFF, whose second is 0 and whose indices are all 0.
    // Every pixel decodes to the first colour, 565 white.
    NiPixelDataPtr dxt = Make(4, 4, PF::DXT1, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    NiPixelDataPtr rgba = c.ConvertPixelData(*dxt, PF::RGBA32, nullptr, false);
    ASSERT_TRUE(rgba);
    // Byte 1 is green: 63<<2 = 252. In the RGB24 result, byte 3 is pixel 1's red: 31<<3 = 248.
    EXPECT_EQ(LevelBytes(*rgba)[1], 252);
    NiPixelDataPtr rgb = c.ConvertPixelData(*dxt, PF::RGB24, nullptr, false);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(LevelBytes(*rgb)[3], 248);

    NiPixelDataPtr reuse = new NiPixelData(4, 4, PF::RGBA32);
    // A destination of matching size and format is filled in place and returned as the same
    // object.
    EXPECT_EQ(c.ConvertPixelData(*dxt, PF::RGBA32, reuse, false), reuse);
    EXPECT_EQ(LevelBytes(*reuse)[1], 252);
}

TEST(PixelConversion, Mipmaps)
{
    NiImageFileConverter c;
    NiPixelDataPtr row =
        Make(4, 1, PF::RGBA32, {0, 10, 20, 30, 2, 12, 22, 32, 100, 0, 0, 0, 201, 1, 1, 1});
    NiPixelDataPtr mips = c.GenerateMipmaps(*row, nullptr);
    ASSERT_TRUE(mips);
    ASSERT_EQ(mips->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(LevelBytes(*mips, 1), (V8{1, 11, 21, 31, 150, 0, 0, 0}));
    EXPECT_EQ(LevelBytes(*mips, 2), (V8{75, 5, 10, 15}));

    NiPixelDataPtr square = Make(2, 2, PF::RGB24, {0, 0, 0, 4, 4, 4, 8, 8, 8, 13, 13, 13});
    // With mipmaps requested, the 2 x 2 image gains a 1 x 1 level. Its value is (0+4+8+13)/4 =
    // 25/4, rounded down to 6, and the absent alpha becomes 255.
    NiPixelDataPtr chain = c.ConvertPixelData(*square, PF::RGBA32, nullptr, true);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->GetNumMipmapLevels(), 2u);
    EXPECT_EQ(LevelBytes(*chain, 1), (V8{6, 6, 6, 255}));
    NiPixelDataPtr odd = Make(3, 2, PF::RGB24, V8(18, 1));
    // A width of 3 does not halve, so no mipmaps are built and the conversion still succeeds with
    // one level.
    NiPixelDataPtr flat = c.ConvertPixelData(*odd, PF::RGBA32, nullptr, true);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->GetNumMipmapLevels(), 1u);
    // GenerateMipmaps is expected to refuse BGR565.
    EXPECT_FALSE(c.GenerateMipmaps(*Make(2, 2, PF::BGR565, V8(8, 0)), nullptr));
}

TEST(PixelConversion, BumpMaps)
{
    NiImageFileConverter c;
    // Heights in the red bytes of a 3 x 2 image.
    NiPixelDataPtr heights =
        Make(3, 2, PF::RGB24, {10, 0, 0, 30, 0, 0, 25, 0, 0, 12, 0, 0, 40, 0, 0, 20, 0, 0});
    NiPixelDataPtr bump = c.ConvertToBumpMap(*heights, PF::BUMP16);
    ASSERT_TRUE(bump);
    EXPECT_TRUE(bump->GetPixelFormat() == PF::BUMP16);
    // (u, v) per pixel; the last column and row look backwards.
    EXPECT_EQ(LevelBytes(*bump), (V8{20, 2, uint8_t(-5), 10, uint8_t(-5), uint8_t(-5), 28, 2,
                                     uint8_t(-20), 10, uint8_t(-20), uint8_t(-5)}));
    // A source with alpha gives four bytes a pixel. A lone pixel has zero differences, followed by
    // 77 from the alpha byte and 9 from the red height.
    NiPixelDataPtr luma = c.ConvertToBumpMap(*Make(1, 1, PF::RGBA32, {9, 0, 0, 77}), PF::BUMP16);
    ASSERT_TRUE(luma);
    EXPECT_EQ(LevelBytes(*luma), (V8{0, 0, 77, 9}));
    // BGR565 is refused as a height source.
    EXPECT_FALSE(c.ConvertToBumpMap(*Make(1, 1, PF::BGR565, {0, 0}), PF::BUMP16));

    // ConvertPixelData routes a bump destination through the same conversion. Byte 0 is u = 20,
    // and byte 2 is 255 because RGB24 has no alpha.
    NiPixelDataPtr viaConvert = c.ConvertPixelData(*heights, PF::BUMPLUMA32, nullptr, false);
    ASSERT_TRUE(viaConvert);
    EXPECT_EQ(LevelBytes(*viaConvert)[0], 20);
    EXPECT_EQ(LevelBytes(*viaConvert)[2], 255);
}

TEST(PixelConversion, DestinationFormats)
{
    NiImageFileConverter c;
    // Builds FormatPrefs holding only the layout and alpha choices that the cases vary.
    auto prefs = [](uint32_t layout, uint32_t alpha)
    {
        NiTexture::FormatPrefs p;
        p.m_ePixelLayout = layout;
        p.m_eAlphaFmt = alpha;
        return p;
    };
    struct Case
    {
        uint32_t platform, layout, alpha;
        const PF& current;
        const PF& source;
        const PF* expected;
    };
    // Each row gives platform, layout and alpha values with the current and source formats, and
    // the expected choice. A nullptr means no format is found.
    const Case cases[] = {
        {4, 0, 0, PF::RGBA32, PF::RGBA32, &PF::DXT5},
        {4, 0, 2, PF::RGB24, PF::RGB24, &PF::DXT1},
        {5, 0, 0, PF::RGBA32, PF::RGBA32, &PF::DXT1},
        {5, 0, 2, PF::RGB24, PF::RGB24, &PF::DXT5},
        {2, 0, 0, PF::RGB24, PF::RGB24, nullptr},
        {7, 0, 0, PF::RGB24, PF::RGB24, nullptr},
        {5, 6, 3, PF::RGBA64H, PF::RGBA64H, &PF::RGBA64H_BE},
        {5, 6, 3, PF::RGBA32, PF::RGBA32, &PF::ARGB8888},
        {6, 6, 1, PF::BGR565, PF::BGR565, &PF::BGRA5551B},
        {6, 6, 3, PF::BGRA4444, PF::BGRA4444, &PF::BGRA4444},
        {6, 6, 3, PF::BGRX8888, PF::BGRX8888, &PF::BGRX8888},
        {6, 6, 0, PF::PAL8, PF::PAL8, &PF::DXT1},
        {6, 6, 0, PF::DXT3, PF::DXT3, &PF::DXT3},
        {6, 2, 0, PF::RGBA32, PF::RGBA32, &PF::BGRX8888},
        {6, 7, 1, PF::RGBA32, PF::RGBA32, &PF::ALPHA8},
        {4, 6, 3, PF::RGBA128F, PF::RGBA128F, &PF::RGBA128F},
        {4, 12, 3, PF::RGB24, PF::RGB24, &PF::BGRA8888},
        {4, 1, 0, PF::PALA8, PF::PALA8, &PF::BGRA4444},
        {0, 4, 0, PF::PAL8, PF::PAL8, &PF::RGBA32},
        {0, 2, 0, PF::PAL8, PF::PAL8, &PF::PAL8},
    };
    for (const Case& k : cases)
    {
        const PF* got =
            c.FindDestinationFormat(k.platform, prefs(k.layout, k.alpha), k.current, k.source);
        if (!k.expected)
            EXPECT_EQ(got, nullptr) << k.platform << "/" << k.layout;
        else
            EXPECT_TRUE(got && *got == *k.expected) << k.platform << "/" << k.layout;
    }

    NiPixelDataPtr rgba = Make(2, 2, PF::RGBA32, V8(16, 0x80));
    // Platform 0 with these prefs is expected to return the input object itself, with no copy.
    EXPECT_EQ(c.ConvertForPlatform(0, prefs(2, 0), rgba, PF::RGBA32), rgba);
    // On platform 4 the same prefs choose BGRA8888, so a new image is built in that format.
    NiPixelDataPtr bgra = c.ConvertForPlatform(4, prefs(2, 0), rgba, PF::RGBA32);
    ASSERT_TRUE(bgra);
    EXPECT_TRUE(bgra->GetPixelFormat() == PF::BGRA8888);
    // Where FindDestinationFormat finds nothing, ConvertForPlatform is expected to return null
    // rather than the input.
    EXPECT_FALSE(c.ConvertForPlatform(2, prefs(2, 0), rgba, PF::RGBA32));
    EXPECT_FALSE(c.ConvertForPlatform(4, prefs(0, 0), rgba, PF::RGBA32));
}

namespace
{
// Counts ReadImage calls through a shared atomic and passes each call to the TGA reader unchanged.
// The calls pointer has no initializer, so it must be set before the reader is used.
class CountingTGAReader : public NiTGAFileReader
{
public:
    std::atomic<int>* calls;
    NiPixelData* ReadImage(NiBinaryStream& file, NiPixelData* destination) override
    {
        ++*calls;
        return NiTGAFileReader::ReadImage(file, destination);
    }
};

// Builds a w x h 32-bit TGA in which every pixel byte equals value, so the first byte read back
// identifies the file.
std::vector<uint8_t> SmallTga(uint16_t w, uint16_t h, uint8_t value)
{
    Tga t;
    t.width = w, t.height = h, t.depth = 32;
    t.pixels.assign(size_t(w) * h * 4, value);
    return t.Build();
}
} // namespace

TEST(ImageFileConverter, ReaderWalkByExtension)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    // The upper-case and mixed-case extensions show that extension matching ignores case.
    ASSERT_TRUE(WriteBytes(dir + "/upper.TGA", SmallTga(2, 2, 5)));
    ASSERT_TRUE(WriteBytes(dir + "/mixed.Tga", SmallTga(2, 2, 6)));
    ASSERT_TRUE(WriteBytes(dir + "/noext", SmallTga(2, 2, 7)));
    ASSERT_TRUE(WriteBytes(dir + "/bad.tga", {1, 2, 3}));

    NiImageFileConverter c;
    NiPixelDataPtr a = c.ReadImageFile((dir + "/upper.TGA").c_str(), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetPixels()[0], 5);
    NiPixelDataPtr b = c.ReadImageFile((dir + "/mixed.Tga").c_str(), nullptr);
    ASSERT_TRUE(b);
    // A file with no extension matches no reader, even though its contents are a valid TGA.
    EXPECT_FALSE(c.ReadImageFile((dir + "/noext").c_str(), nullptr));
    EXPECT_FALSE(c.ReadImageFile((dir + "/missing.tga").c_str(), nullptr));
    EXPECT_FALSE(c.ReadImageFile((dir + "/bad.tga").c_str(), nullptr));
    // CanReadImageFile is true for an existing .tga with bad contents and false for a missing one,
    // so it does not depend on the contents decoding.
    EXPECT_TRUE(c.CanReadImageFile((dir + "/bad.tga").c_str()));
    EXPECT_FALSE(c.CanReadImageFile((dir + "/missing.tga").c_str()));
    // A 300-character name is refused.
    EXPECT_FALSE(c.ReadImageFile(std::string(300, 'a').c_str(), nullptr));

    PF f;
    bool mip;
    uint32_t w = 0, h = 0, faces = 0;
    // Gets the header facts without the pixels. A 32-bit TGA reports RGBA32 and one face.
    ASSERT_TRUE(c.ReadImageFileInfo((dir + "/upper.TGA").c_str(), f, mip, w, h, faces));
    EXPECT_EQ(w, 2u);
    EXPECT_TRUE(f == PF::RGBA32);
    EXPECT_EQ(faces, 1u);

    // A reader added later is tried first.
    std::atomic<int> calls{0};
    // The counting reader wraps the same TGA code. Since it is tried first and succeeds, calls is
    // expected to reach exactly 1.
    CountingTGAReader* counting = new CountingTGAReader;
    counting->calls = &calls;
    c.AddReader(counting);
    EXPECT_TRUE(c.ReadImageFile((dir + "/upper.TGA").c_str(), nullptr));
    EXPECT_EQ(calls.load(), 1);

    // The minimal converter reads only NIF files.
    NiPixelConverter minimal;
    EXPECT_FALSE(minimal.ReadImageFile((dir + "/upper.TGA").c_str(), nullptr));
    EXPECT_FALSE(minimal.ConvertPixelData(*a, PF::RGB24, nullptr, false));

    const char* names[3];
    const std::string n0 = dir + "/m0.tga", n1 = dir + "/m1.tga", n2 = dir + "/m2.tga";
    ASSERT_TRUE(WriteBytes(n0, SmallTga(4, 4, 1)));
    ASSERT_TRUE(WriteBytes(n1, SmallTga(2, 2, 2)));
    ASSERT_TRUE(WriteBytes(n2, SmallTga(1, 1, 3)));
    names[0] = n0.c_str(), names[1] = n1.c_str(), names[2] = n2.c_str();
    // Levels of 4 x 4, 2 x 2 and 1 x 1 form a chain. Level 2 comes from m2.tga, so its first byte
    // is 3.
    NiPixelDataPtr chain = c.ReadMipmapFiles(names, 3, nullptr);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(chain->GetPixels(2)[0], 3);
    // A 2 x 2 file in the third slot breaks the halving, so the chain is refused.
    names[2] = n1.c_str();
    EXPECT_FALSE(c.ReadMipmapFiles(names, 3, nullptr));
    // A null name anywhere in the list is expected to refuse the whole chain.
    names[2] = nullptr;
    EXPECT_FALSE(c.ReadMipmapFiles(names, 3, nullptr));
}

TEST(ImageFileConverter, EngineWideConverterAndImageDirectory)
{
    // The converter is process-wide state. Create, replace and release must leave it null so that
    // later tests start clean.
    NiPixelConverter::CreateDefaultPixelConverter();
    NiPixelConverterPtr held = NiPixelConverter::GetPixelConverter();
    ASSERT_TRUE(held);
    NiPixelConverter::SetPixelConverter(new NiImageFileConverter);
    EXPECT_NE(NiPixelConverter::GetPixelConverter(), held);
    NiPixelConverter::ReleasePixelConverter();
    EXPECT_EQ(NiPixelConverter::GetPixelConverter(), nullptr);

    // The returned name is a new allocation that the caller frees with NiFree. With no image
    // directory set, it equals the input.
    char* same = NiPixelConverter::ConvertImageFileName("data\\tex\\a.tga");
    ASSERT_TRUE(same);
    EXPECT_STREQ(same, "data\\tex\\a.tga");
    NiFree(same);
    NiPixelConverter::SetImageDirectory("low");
    // With "low" set, the directory is put between the path and the file name: data\tex\a.tga
    // becomes data\tex\low\a.tga.
    char* moved = NiPixelConverter::ConvertImageFileName("data\\tex\\a.tga");
    ASSERT_TRUE(moved);
    EXPECT_STREQ(moved, "data\\tex\\low\\a.tga");
    NiFree(moved);
    // A name with no path part gains just the directory prefix: b.dds becomes low\b.dds.
    NiString text = NiPixelConverter::ConvertImageFileName(NiString("b.dds"));
    EXPECT_STREQ(static_cast<const char*>(text), "low\\b.dds");
    NiPixelConverter::SetImageDirectory(std::string(300, 'd').c_str());
    // A 300-character directory makes the conversion fail with nullptr.
    EXPECT_EQ(NiPixelConverter::ConvertImageFileName("a.tga"), nullptr);
    // Clears the process-wide directory so that later file name conversions are unchanged.
    NiPixelConverter::SetImageDirectory(nullptr);
}

TEST(ImageFileConverter, ThreadsShareOneConverter)
{
    const TempFolder folder;
    const std::string& dir = folder.path;
    ASSERT_TRUE(WriteBytes(dir + "/t.tga", SmallTga(8, 8, 9)));
    Bmp b;
    b.width = 4, b.heightField = 4;
    // Each of the 4 rows holds 12 bytes of value 4, which is 4 pixels of 3 bytes.
    b.rows.assign(4, V8(12, 4));
    ASSERT_TRUE(WriteBytes(dir + "/b.bmp", b.Build()));
    // The NIF file can be saved and read back only after the NiPixelData loader is registered.
    NiStream::RegisterLoader("NiPixelData", &NiPixelData::CreateObject);
    NiPixelDataPtr image = new NiPixelData(4, 4, PF::RGBA32);
    std::memset(image->GetPixels(), 3, image->GetTotalSizeInBytes());
    NiStream out;
    out.InsertObject(image);
    ASSERT_TRUE(out.Save((dir + "/p.nif").c_str()));
    NiImageFileConverter c;
    std::atomic<int> good{0};
    // Each call reads and converts, with mipmaps, 20 times on one shared converter.
    auto work = [&](const std::string& name)
    {
        for (int i = 0; i < 20; i++)
        {
            NiPixelDataPtr d = c.ReadImageFile(name.c_str(), nullptr);
            if (d && c.ConvertPixelData(*d, PF::RGB24, nullptr, true))
                ++good;
        }
    };
    // Two threads share the TGA file, two share the NIF file and one reads the BMP file.
    std::thread t1(work, dir + "/t.tga"), t2(work, dir + "/t.tga"), t3(work, dir + "/b.bmp"),
        t4(work, dir + "/p.nif"), t5(work, dir + "/p.nif");
    t1.join(), t2.join(), t3.join(), t4.join(), t5.join();
    // 5 threads x 20 iterations means every read and conversion must succeed: 100.
    EXPECT_EQ(good.load(), 100);
}

// An image file whose mipmap levels do not halve as the bump map's do: the
// conversion is refused instead of reading and writing past a level.
TEST(ImageConverter, BumpMapOfUnevenLevelsIsRefused)
{
    std::ifstream kIn(std::string(VY_IMAGE_FIXTURES) + "/bump-uneven-levels.nif", std::ios::binary);
    std::vector<uint8_t> kFile((std::istreambuf_iterator<char>(kIn)), {});
    // An empty vector means the fixture file was missing or unreadable.
    ASSERT_FALSE(kFile.empty());
    NiImageStartup();
    NiNIFFileReader kReader;
    NiMemStream kStream(kFile.data(), uint32_t(kFile.size()));
    NiPixelDataPtr spPixels = kReader.ReadImage(kStream, nullptr);
    ASSERT_TRUE(spPixels);
    NiImageFileConverter kConverter;
    NiPixelDataPtr spRgba =
        kConverter.ConvertPixelData(*spPixels, NiPixelFormat::RGBA32, nullptr, true);
    ASSERT_TRUE(spRgba);
    // Confirms the input really has several levels, so the refusal that follows is due to the
    // uneven levels and not to a single-level image.
    ASSERT_GT(spRgba->GetNumMipmapLevels(), 1u);
    EXPECT_FALSE(kConverter.ConvertToBumpMap(*spRgba, NiPixelFormat::BUMPLUMA32));
}
