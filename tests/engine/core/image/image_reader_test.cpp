/*
 * Checks the TGA, BMP, DDS, SGI and NIF readers against small files built in memory by the
 * ImageFixtures builders, with the bytes given straight through an NiMemStream. Read and Info wrap
 * a byte vector for ReadImage and ReadImageInfo. Pixel pulls the bytes of one pixel from a level
 * and face, and ExpectTruncationsFail feeds a reader every shorter prefix of a file. For each
 * format the tests trace row order, channel order, palette size, run-length packets, mipmap and
 * cube-face counts, and the headers each reader must refuse. A worked byte layout beside each
 * check shows how the expected values follow from the file bytes.
 */
#include "engine/core/image/NiBMPFileReader.h"
#include "engine/core/image/NiDDSFileReader.h"
#include "engine/core/image/NiImageFileConverter.h"
#include "engine/core/image/NiNIFFileReader.h"
#include "engine/core/image/NiSGIFileReader.h"
#include "engine/core/image/NiTGAFileReader.h"
#include "engine/core/system/NiMemStream.h"
#include "tests/engine/core/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using PF = NiPixelFormat;
using namespace imagetest;

namespace
{
// The stream reads the vector's bytes, which stay alive for the whole call.
NiPixelDataPtr Read(NiImageFileReader& reader, const std::vector<uint8_t>& bytes,
                    NiPixelData* destination = nullptr)
{
    NiMemStream stream(bytes.data(), uint32_t(bytes.size()));
    return reader.ReadImage(stream, destination);
}

bool Info(NiImageFileReader& reader, const std::vector<uint8_t>& bytes, uint32_t& w, uint32_t& h,
          PF& format, bool& mipmapped, uint32_t& faces)
{
    NiMemStream stream(bytes.data(), uint32_t(bytes.size()));
    return reader.ReadImageInfo(stream, w, h, format, mipmapped, faces);
}

// Finds the offset as (y * level width + x) * pixel stride, which assumes no row padding. In a
// 2-wide RGB24 image, pixel (1,1) starts at byte 9.
std::vector<uint8_t> Pixel(const NiPixelData& d, uint32_t x, uint32_t y, uint32_t level = 0,
                           uint32_t face = 0)
{
    const uint32_t b = d.GetPixelStride();
    const uint8_t* p = d.GetPixels(level, face) + (size_t(y) * d.GetWidth(level) + x) * b;
    return std::vector<uint8_t>(p, p + b);
}
using V8 = std::vector<uint8_t>;

// Every proper prefix of a file fails; none crashes.
void ExpectTruncationsFail(NiImageFileReader& reader, const std::vector<uint8_t>& bytes)
{
    // Lengths run from 0 to size-1, so the empty input is tried too.
    for (size_t n = 0; n < bytes.size(); n++)
    {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(Read(reader, cut)) << n << " of " << bytes.size();
    }
}
} // namespace

TEST(TGAReader, TrueColourRows)
{
    NiTGAFileReader reader;
    EXPECT_TRUE(reader.AcceptsExtension(".TGA"));
    EXPECT_TRUE(reader.AcceptsExtension(".Targa"));
    EXPECT_FALSE(reader.AcceptsExtension(".bmp"));

    Tga t;
    // The file holds BGR and lists the bottom row first. File bytes {1,2,3} are therefore pixel
    // (0,1) read back as {3,2,1}, and {10,11,12} are pixel (1,0).
    t.width = 2, t.height = 2, t.depth = 24, t.descriptor = 0; // bottom row first
    t.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    NiPixelDataPtr d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGB24);
    EXPECT_EQ(Pixel(*d, 0, 1), (V8{3, 2, 1}));
    EXPECT_EQ(Pixel(*d, 1, 0), (V8{12, 11, 10}));
    ExpectTruncationsFail(reader, t.Build());

    // Descriptor 0x20 puts the top row first. BGRA {1,2,3,4} becomes RGBA {3,2,1,4}.
    t.depth = 32, t.descriptor = 0x20;
    t.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGBA32);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{3, 2, 1, 4}));

    // 5-5-5: the top bit is dropped, channels are shifted only.
    t.depth = 16, t.width = 1, t.height = 1;
    t.pixels = {0xFF, 0xFF};
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGB24);
    // Each 5-bit channel of 31 becomes 31<<3 = 248, and the result has no alpha channel.
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{248, 248, 248}));

    // Grey becomes equal red, green and blue.
    t.imageType = 3, t.depth = 8, t.pixels = {77};
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{77, 77, 77}));
}

TEST(TGAReader, ColourMaps)
{
    NiTGAFileReader reader;
    Tga t;
    t.colourMapType = 1, t.imageType = 1, t.depth = 8, t.entrySize = 24;
    // The map starts at index 1 and holds two BGR entries. A file index i is stored as i - 1.
    t.firstIndex = 1, t.mapLength = 2;
    t.map = {10, 20, 30, 40, 50, 60};
    t.width = 3, t.height = 1;
    t.pixels = {1, 2, 9};
    NiPixelDataPtr d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::PAL8);
    EXPECT_EQ(Pixel(*d, 0, 0), V8{0});
    EXPECT_EQ(Pixel(*d, 1, 0), V8{1});
    // File index 9 becomes stored index 8, which lies past the two palette entries.
    EXPECT_EQ(Pixel(*d, 2, 0), V8{8});
    // The palette has the colour map's length; an index past it reads as
    // opaque black, as out-of-range 16-bit indices do.
    ASSERT_TRUE(d->GetPalette());
    EXPECT_EQ(d->GetPalette()->GetNumEntries(), 2u);
    // Map entry (40,50,60) in BGR becomes red 60.
    EXPECT_EQ(d->GetPalette()->GetEntries()[1].m_ucRed, 60);
    NiImageFileConverter converter;
    NiPixelDataPtr rgba = converter.ConvertPixelData(*d, PF::RGBA32, nullptr, false);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(Pixel(*rgba, 1, 0), (V8{60, 50, 40, 255}));
    EXPECT_EQ(Pixel(*rgba, 2, 0), (V8{0, 0, 0, 255}));

    // 8-bit indices with a 16-entry map stay 8-bit.
    t.firstIndex = 0, t.mapLength = 16;
    t.map.assign(16 * 3, 9);
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::PAL8);

    // 4-bit indices: odd widths keep their last pixel.
    t.depth = 4, t.width = 5, t.height = 2;
    t.pixels = {0x12, 0x34, 0x50, 0x67, 0x89, 0xA0};
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::PAL4);
    // Five 4-bit pixels need 3 bytes a row. The third byte, 0x50, keeps the fifth pixel in its
    // high nibble.
    EXPECT_EQ(d->GetRowStride(), 3u);
    EXPECT_EQ(d->GetPixels()[2], 0x50);
    // With 4-bit pixels, a 16-entry map gives a 16-entry palette, and a 3-entry map gives just 3.
    EXPECT_EQ(d->GetPalette()->GetNumEntries(), 16u);
    t.mapLength = 3;
    t.map.assign(3 * 3, 9);
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetPalette()->GetNumEntries(), 3u);

    // 16-bit indices decode through the map; indices past it are black.
    t.depth = 16, t.width = 3, t.height = 1, t.entrySize = 32;
    t.firstIndex = 2, t.mapLength = 2;
    t.map = {1, 2, 3, 4, 5, 6, 7, 8};
    t.pixels = {3, 0, 2, 0, 9, 0};
    d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    // 16-bit indices are decoded to true colour rather than kept as a palette.
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGBA32);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{7, 6, 5, 8}));
    EXPECT_EQ(Pixel(*d, 1, 0), (V8{3, 2, 1, 4}));
    EXPECT_EQ(Pixel(*d, 2, 0), (V8{0, 0, 0, 255}));
}

TEST(TGAReader, RunLengthPacketsCrossRows)
{
    NiTGAFileReader reader;
    Tga t;
    t.imageType = 10, t.depth = 24, t.width = 3, t.height = 2;
    // A run of 4 pixels, then a raw packet of 2.
    t.pixels = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    NiPixelDataPtr d = Read(reader, t.Build());
    ASSERT_TRUE(d);
    // The run fills the first four pixels in read order, (0,0) through (0,1), so it carries on
    // from one row into the next.
    EXPECT_EQ(Pixel(*d, 2, 0), (V8{3, 2, 1}));
    EXPECT_EQ(Pixel(*d, 0, 1), (V8{3, 2, 1}));
    EXPECT_EQ(Pixel(*d, 1, 1), (V8{6, 5, 4}));
    EXPECT_EQ(Pixel(*d, 2, 1), (V8{9, 8, 7}));
    ExpectTruncationsFail(reader, t.Build());
}

TEST(TGAReader, RefusedHeaders)
{
    NiTGAFileReader reader;
    uint32_t w, h, faces;
    PF f;
    bool mip;
    Tga t;
    t.pixels = {1, 2, 3};
    // Image types 0, 32 and 4 are refused.
    for (uint8_t type : {0, 32, 4})
    {
        t.imageType = type;
        EXPECT_FALSE(Info(reader, t.Build(), w, h, f, mip, faces)) << int(type);
    }
    t.imageType = 2;
    ASSERT_TRUE(Info(reader, t.Build(), w, h, f, mip, faces));
    EXPECT_FALSE(mip);
    EXPECT_EQ(faces, 1u);

    Tga m;
    m.colourMapType = 1, m.imageType = 1, m.depth = 8, m.entrySize = 24;
    // A map starting at 16000 with 400 entries is refused, while one starting at 0 with 256
    // entries reads.
    m.firstIndex = 16000, m.mapLength = 400;
    m.map.assign(400 * 3, 0);
    m.pixels = {0};
    EXPECT_FALSE(Read(reader, m.Build()));
    m.firstIndex = 0, m.mapLength = 256;
    m.map.assign(256 * 3, 0);
    EXPECT_TRUE(Read(reader, m.Build()));
    // An entry size of 20 bits is refused.
    m.entrySize = 20;
    EXPECT_FALSE(Read(reader, m.Build()));
    // A colour-mapped type without a colour map.
    m.entrySize = 24, m.colourMapType = 0;
    EXPECT_FALSE(Read(reader, m.Build()));
    // 4-bit pixels without a colour map; depth 12 is not decoded.
    Tga g;
    // With no colour map, 4-bit pixels are refused.
    g.depth = 4;
    EXPECT_FALSE(Read(reader, g.Build()));
    // Depth 12 passes the header check in Info but fails when the pixels are read.
    g.depth = 12;
    g.pixels = {1, 2};
    EXPECT_TRUE(Info(reader, g.Build(), w, h, f, mip, faces));
    EXPECT_FALSE(Read(reader, g.Build()));
    // Pixels the file does not hold are refused before allocating them.
    Tga big;
    big.width = 16000, big.height = 16000;
    EXPECT_FALSE(Read(reader, big.Build()));
}

TEST(TGAReader, DestinationReuse)
{
    NiTGAFileReader reader;
    Tga t;
    t.width = 2, t.height = 1, t.depth = 32;
    t.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    NiPixelDataPtr same = new NiPixelData(2, 1, PF::RGBA32);
    // A destination that matches in size and format is filled and returned as the same object.
    EXPECT_EQ(Read(reader, t.Build(), same), same);
    NiPixelDataPtr other = new NiPixelData(2, 1, PF::RGB24);
    // A destination of another format is not used: a new RGBA32 image comes back.
    NiPixelDataPtr fresh = Read(reader, t.Build(), other);
    EXPECT_NE(fresh, other);
    EXPECT_TRUE(fresh->GetPixelFormat() == PF::RGBA32);
}

TEST(BMPReader, RowsPaddingAndOrder)
{
    NiBMPFileReader reader;
    Bmp b;
    b.width = 3, b.heightField = 2;
    // Rows are listed top row first. Each holds 9 bytes padded to 12, hence 54 + 2 x 12 bytes.
    b.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    const std::vector<uint8_t> bottomUp = b.Build();
    EXPECT_EQ(bottomUp.size(), 54u + 24u);
    NiPixelDataPtr d = Read(reader, bottomUp);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGB24);
    // The file is BGR, so {1,2,3} reads as {3,2,1}. Pixel (2,1) comes from the second listed row's
    // last three bytes.
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{3, 2, 1}));
    EXPECT_EQ(Pixel(*d, 2, 1), (V8{18, 17, 16}));
    // A negative height field changes only the stored row order. The 18 pixel bytes are expected
    // to match the positive case.
    b.heightField = -2;
    NiPixelDataPtr top = Read(reader, b.Build());
    ASSERT_TRUE(top);
    EXPECT_EQ(std::memcmp(top->GetPixels(), d->GetPixels(), 18), 0);
    ExpectTruncationsFail(reader, b.Build());

    uint32_t w, h, faces;
    PF f;
    bool mip = false;
    // The BMP reader is expected to report the mipmap flag as true here.
    ASSERT_TRUE(Info(reader, b.Build(), w, h, f, mip, faces));
    EXPECT_EQ(h, 2u);
    EXPECT_TRUE(mip);

    // A 32-bit bitmap keeps its fourth byte as alpha.
    Bmp a;
    a.bitCount = 32, a.width = 1, a.heightField = 1;
    a.rows = {{1, 2, 3, 0}};
    d = Read(reader, a.Build());
    ASSERT_TRUE(d);
    // The fourth byte, 0, is kept as alpha and is not forced opaque.
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{3, 2, 1, 0}));
}

TEST(BMPReader, PalettesAndHeaders)
{
    NiBMPFileReader reader;
    Bmp b;
    b.bitCount = 4, b.width = 5, b.heightField = -1;
    for (uint32_t i = 0; i < 16; i++)
        b.colourTable.insert(b.colourTable.end(),
                             {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200), 0});
    // Nibbles are read high first: 0x3A 0x12 0xF0 give the indices 3,10,1,2,15. The trailing
    // nibble is padding.
    b.rows = {{0x3A, 0x12, 0xF0}};
    NiPixelDataPtr d = Read(reader, b.Build());
    ASSERT_TRUE(d);
    // 4-bit BMP indices are widened to PAL8, with the palette padded to 256 entries.
    EXPECT_TRUE(d->GetPixelFormat() == PF::PAL8);
    EXPECT_EQ(std::vector<uint8_t>(d->GetPixels(), d->GetPixels() + 5), (V8{3, 10, 1, 2, 15}));
    ASSERT_TRUE(d->GetPalette());
    EXPECT_EQ(d->GetPalette()->GetNumEntries(), 256u);
    const NiPalette::PaletteEntry e = d->GetPalette()->GetEntries()[10];
    // The table is BGRX, so entry 10 is blue 10, green 110 and red 210. The fourth byte is
    // ignored, and alpha reads 255.
    EXPECT_EQ(e.m_ucRed, 210);
    EXPECT_EQ(e.m_ucBlue, 10);
    EXPECT_EQ(e.m_ucAlpha, 255);
    // Entries past the 16 in the file read red 0.
    EXPECT_EQ(d->GetPalette()->GetEntries()[16].m_ucRed, 0);

    // A longer (later) information header is skipped before the table.
    Bmp v5 = b;
    v5.infoSize = 124;
    d = Read(reader, v5.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetPalette()->GetEntries()[10].m_ucRed, 210);

    // More colours than an index reaches: 256 read, the rest skipped.
    Bmp many;
    many.bitCount = 8, many.width = 1, many.heightField = 1, many.coloursUsed = 300;
    many.colourTable.assign(300 * 4, 0);
    many.colourTable[299 * 4] = 0x55;
    // Entry 255's red is at byte 255 * 4 + 2 in BGRX order. Entry 299 is among the 44 skipped
    // entries.
    many.colourTable[255 * 4 + 2] = 0x66;
    many.rows = {{255}};
    d = Read(reader, many.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetPalette()->GetEntries()[255].m_ucRed, 0x66);

    // Widths of 0, -3 and 20000 are each refused.
    for (int32_t width : {0, -3, 20000})
    {
        Bmp bad = b;
        bad.width = width;
        EXPECT_FALSE(Read(reader, bad.Build())) << width;
    }
    Bmp bad = b;
    bad.heightField = 0;
    EXPECT_FALSE(Read(reader, bad.Build()));
    bad = b;
    bad.infoSize = 4;
    EXPECT_FALSE(Read(reader, bad.Build()));
    // Bit counts of 1 and 16 are refused, as are compression 2 and a wrong second magic byte.
    for (uint16_t bits : {1, 16})
    {
        bad = b;
        bad.bitCount = bits;
        EXPECT_FALSE(Read(reader, bad.Build())) << bits;
    }
    bad = b;
    bad.compression = 2;
    EXPECT_FALSE(Read(reader, bad.Build()));
    std::vector<uint8_t> wrongMagic = b.Build();
    wrongMagic[1] = 'A';
    EXPECT_FALSE(Read(reader, wrongMagic));
}

TEST(DDSReader, CompressedMipmapsAndCubes)
{
    NiDDSFileReader reader;
    Dds d;
    d.fourCC = Dds::FourCC("DXT5");
    // A 256 x 256 image has 9 levels: 256, 128, 64, 32, 16, 8, 4, 2 and 1.
    d.width = 256, d.height = 256, d.caps1 = 0x401008, d.mipCount = 9;
    NiPixelDataPtr probe = new NiPixelData(256, 256, PF::DXT5, 9);
    // The probe's face size gives exactly the bytes a full DXT5 chain needs.
    d.data.assign(probe->GetFaceSizeInBytes(), 0xAB);
    uint32_t w, h, faces;
    PF f;
    bool mip;
    ASSERT_TRUE(Info(reader, d.Build(), w, h, f, mip, faces));
    EXPECT_TRUE(mip);
    EXPECT_TRUE(f == PF::DXT5);
    NiPixelDataPtr data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetNumMipmapLevels(), 9u);
    // Level 8 reads 0xAB, showing the data for all nine levels was read.
    EXPECT_EQ(data->GetPixels(8)[0], 0xAB);

    d.mipCount = 1;
    ASSERT_TRUE(Info(reader, d.Build(), w, h, f, mip, faces));
    EXPECT_FALSE(mip);
    EXPECT_EQ(Read(reader, d.Build())->GetNumMipmapLevels(), 1u);
    // 0 means one level; a count past the full chain is cut to it.
    d.mipCount = 0;
    EXPECT_EQ(Read(reader, d.Build())->GetNumMipmapLevels(), 1u);
    d.mipCount = 40;
    EXPECT_EQ(Read(reader, d.Build())->GetNumMipmapLevels(), 9u);

    Dds cube;
    cube.fourCC = Dds::FourCC("DXT1");
    // Six 4 x 4 faces of 3 levels each. Each face is filled with its own index, so level 2 of face
    // 5 reads 5.
    cube.caps1 = 0x401008, cube.mipCount = 3, cube.caps2 = 0x200 | 0xFC00;
    NiPixelDataPtr face = new NiPixelData(4, 4, PF::DXT1, 3);
    for (uint32_t i = 0; i < 6; i++)
        cube.data.insert(cube.data.end(), face->GetFaceSizeInBytes(), uint8_t(i));
    data = Read(reader, cube.Build());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetNumFaces(), 6u);
    EXPECT_EQ(data->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(data->GetPixels(2, 5)[0], 5);
    ExpectTruncationsFail(reader, cube.Build());
    // The two other caps2 values are each refused.
    cube.caps2 = 0x200 | 0x7C00;
    EXPECT_FALSE(Read(reader, cube.Build()));
    cube.caps2 = 0x200000;
    EXPECT_FALSE(Read(reader, cube.Build()));
}

TEST(DDSReader, ByteReversedFileAndFloatCodes)
{
    NiDDSFileReader reader;
    Dds d;
    d.bigEndian = true;
    // With the byte-reversed header, this code is expected to select RGBA128F: 2 pixels x 16 bytes
    // = 32 bytes of data.
    d.fourCC = 116;
    d.width = 2, d.height = 1;
    for (uint32_t i = 0; i < 32; i++)
        d.data.push_back(uint8_t(i));
    NiPixelDataPtr data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->GetPixelFormat() == PF::RGBA128F);
    EXPECT_EQ(data->GetWidth(), 2u);
    // Pixels are taken as stored.
    EXPECT_EQ(data->GetPixels()[1], 1);

    // The DXT2, DXT4 and ATI1 codes are each refused.
    for (const char* code : {"DXT2", "DXT4", "ATI1"})
    {
        Dds bad;
        bad.fourCC = Dds::FourCC(code);
        bad.data.assign(16, 0);
        EXPECT_FALSE(Read(reader, bad.Build())) << code;
    }
    Dds volume;
    // A volume texture with a depth is refused, as is a header whose caps1 is 0.
    volume.flags |= 0x800000;
    volume.depth = 2;
    volume.data.assign(8, 0);
    EXPECT_FALSE(Read(reader, volume.Build()));
    Dds noCaps;
    noCaps.caps1 = 0;
    noCaps.data.assign(8, 0);
    EXPECT_FALSE(Read(reader, noCaps.Build()));
}

TEST(DDSReader, UncompressedLayouts)
{
    NiDDSFileReader reader;
    Dds d;
    d.pfFlags = 0x40, d.width = 2, d.height = 1, d.bitCount = 16;
    d.masks[0] = 0xF800, d.masks[1] = 0x07E0, d.masks[2] = 0x001F;
    // The 565 value 0xFFFF expands to full 255 per channel, unlike the shift-only expansion
    // elsewhere. 0xF800 is pure red.
    d.data = {0xFF, 0xFF, 0x00, 0xF8};
    NiPixelDataPtr data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->GetPixelFormat() == PF::RGB24);
    EXPECT_EQ(Pixel(*data, 0, 0), (V8{255, 255, 255}));
    EXPECT_EQ(Pixel(*data, 1, 0), (V8{255, 0, 0}));

    d.pfFlags = 0x41;
    d.masks[0] = 0x0F00, d.masks[1] = 0x00F0, d.masks[2] = 0x000F, d.masks[3] = 0xF000;
    // 0x4321 under these masks gives a=4, r=3, g=2 and b=1. Each 4-bit value is scaled by 17, so 3
    // becomes 51.
    d.data = {0x21, 0x43, 0, 0};
    data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->GetPixelFormat() == PF::RGBA32);
    EXPECT_EQ(Pixel(*data, 0, 0), (V8{3 * 17, 2 * 17, 1 * 17, 4 * 17}));

    d.pfFlags = 0x40, d.bitCount = 24;
    d.masks[0] = 0xFF0000, d.masks[1] = 0xFF00, d.masks[2] = 0xFF, d.masks[3] = 0;
    // Bytes {1,2,3} form the little-endian value 0x030201. Red mask 0xFF0000 picks 3, and with the
    // masks swapped red becomes 1.
    d.data = {1, 2, 3, 4, 5, 6};
    data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_EQ(Pixel(*data, 0, 0), (V8{3, 2, 1}));
    d.masks[0] = 0xFF, d.masks[2] = 0xFF0000;
    EXPECT_EQ(Pixel(*Read(reader, d.Build()), 0, 0), (V8{1, 2, 3}));

    // 32 bits without alpha pixels: opaque.
    d.bitCount = 32;
    d.masks[0] = 0xFF0000, d.masks[1] = 0xFF00, d.masks[2] = 0xFF, d.masks[3] = 0xFF000000;
    d.data = {1, 2, 3, 4, 5, 6, 7, 8};
    data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_EQ(Pixel(*data, 0, 0), (V8{3, 2, 1, 255}));

    // 10-bit channels keep their top 8 bits.
    d.pfFlags = 0x41;
    d.masks[0] = 0x3FF00000, d.masks[1] = 0x000FFC00, d.masks[2] = 0x000003FF,
    d.masks[3] = 0xC0000000;
    // Red 0x3FC>>2 = 0xFF, green 0x004>>2 = 0x01 and blue 0x155>>2 = 0x55. A 2-bit alpha of 3
    // becomes 0xFF.
    const uint32_t v = (3u << 30) | (0x3FCu << 20) | (0x004u << 10) | 0x155u;
    d.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0, 0, 0, 0};
    data = Read(reader, d.Build());
    ASSERT_TRUE(data);
    EXPECT_EQ(Pixel(*data, 0, 0), (V8{0xFF, 0x01, 0x55, 0xFF}));

    // An 8-bit masked layout is refused.
    d.bitCount = 8;
    EXPECT_FALSE(Read(reader, d.Build()));
    d.pfFlags = 0x20000; // luminance
    d.bitCount = 8;
    EXPECT_FALSE(Read(reader, d.Build()));
}

TEST(SGIReader, VerbatimChannels)
{
    NiSGIFileReader reader;
    for (const char* ext : {".sgi", ".RGB", ".rgba", ".int", ".inta"})
        EXPECT_TRUE(reader.AcceptsExtension(ext)) << ext;
    Sgi s;
    s.width = 2, s.height = 2, s.channels = 1;
    // For one channel, pixel (0,0) comes from the top row, which is the second pair of stored
    // bytes: 3. The grey value fills red, green and blue.
    s.data = {1, 2, 3, 4}; // bottom row first
    NiPixelDataPtr d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGB24);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{3, 3, 3}));
    EXPECT_EQ(Pixel(*d, 1, 1), (V8{2, 2, 2}));

    s.channels = 2;
    // The channels are stored one plane after another. Plane 0 is grey and plane 1 is alpha, so
    // pixel (0,0) is (3,3,3,13).
    s.data = {1, 2, 3, 4, 11, 12, 13, 14};
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GetPixelFormat() == PF::RGBA32);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{3, 3, 3, 13}));

    // 16-bit samples keep their high byte.
    s.channels = 3, s.bytesPerChannel = 2, s.width = 1, s.height = 1;
    // Two-byte samples are big-endian, and only the high byte of each is kept: 0x12, 0x56 and
    // 0x9A.
    s.data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 0, 0), (V8{0x12, 0x56, 0x9A}));
    ExpectTruncationsFail(reader, s.Build());

    // Storage 2, channel counts of 5 and 0, and sample widths of 3 and 0 are each refused.
    for (auto change : {+[](Sgi& x) { x.storage = 2; }, +[](Sgi& x) { x.channels = 5; },
                        +[](Sgi& x) { x.channels = 0; }, +[](Sgi& x) { x.bytesPerChannel = 3; },
                        +[](Sgi& x) { x.bytesPerChannel = 0; }})
    {
        Sgi bad = s;
        change(bad);
        EXPECT_FALSE(Read(reader, bad.Build()));
    }
}

TEST(SGIReader, RunLengthScanLines)
{
    NiSGIFileReader reader;
    Sgi s;
    s.storage = 1, s.width = 5, s.height = 1, s.channels = 1;
    // 0x05 has the high bit clear: a run of 5 copies of 0x40. The 0x00 byte ends the scan line.
    s.data = Sgi::RunLengthData({{0x05, 0x40, 0x00}});
    NiPixelDataPtr d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 4, 0), (V8{0x40, 0x40, 0x40}));

    s.width = 2;
    // 0x82 has the high bit set: 2 literal bytes follow.
    s.data = Sgi::RunLengthData({{0x82, 0x10, 0x20, 0x00}});
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 0, 0)[0], 0x10);
    EXPECT_EQ(Pixel(*d, 1, 0)[0], 0x20);

    // 255 wide: packets of at most 127 cover the row.
    s.width = 255;
    // 127 + 127 + 1 = 255 pixels. Pixel 126 ends the first run and pixel 253 ends the second.
    s.data = Sgi::RunLengthData({{0x7F, 1, 0x7F, 2, 0x01, 3, 0x00}});
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 126, 0)[0], 1);
    EXPECT_EQ(Pixel(*d, 253, 0)[0], 2);
    EXPECT_EQ(Pixel(*d, 254, 0)[0], 3);

    // A packet longer than the row, or than its scan line, stops at the end.
    s.width = 3;
    // A run of 127 into a 3-wide row stops after 3 pixels.
    s.data = Sgi::RunLengthData({{0x7F, 9}});
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 2, 0)[0], 9);
    // A literal packet of 127 with only one byte in the scan line writes pixel 0 and leaves pixel
    // 1 at 0.
    s.data = Sgi::RunLengthData({{0xFF, 7}});
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 0, 0)[0], 7);
    EXPECT_EQ(Pixel(*d, 1, 0)[0], 0);

    // 16-bit words: count and flag in the low byte, values keep the high byte.
    s.bytesPerChannel = 2, s.width = 2;
    // The word 0x0002 is a run of 2 copies of the word 0xABCD, stored as its high byte 0xAB.
    s.data = Sgi::RunLengthData({{0x00, 0x02, 0xAB, 0xCD, 0x00, 0x00}});
    d = Read(reader, s.Build());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixel(*d, 1, 0)[0], 0xAB);

    // Offsets outside the data are refused.
    s.bytesPerChannel = 1;
    std::vector<uint8_t> data = Sgi::RunLengthData({{0x01, 5, 0x00}});
    data[3] = 0x10; // start offset 512 + 8 - 0x..10 below the tables
    s.data = data;
    EXPECT_FALSE(Read(reader, s.Build()));
    data = Sgi::RunLengthData({{0x01, 5, 0x00}});
    data[7] = 200; // a length past the end of the file
    s.data = data;
    EXPECT_FALSE(Read(reader, s.Build()));
}

TEST(NIFReader, OnePixelDataObject)
{
    // A NIF stream can build these objects only after their loaders are registered.
    NiStream::RegisterLoader("NiPalette", &NiPalette::CreateObject);
    NiStream::RegisterLoader("NiPixelData", &NiPixelData::CreateObject);
    NiNIFFileReader reader;
    EXPECT_TRUE(reader.AcceptsExtension(".NIF"));

    auto save = [](std::vector<NiObject*> objects)
    {
        NiStream out;
        for (NiObject* o : objects)
            out.InsertObject(o);
        // Save allocates the buffer, and the lambda frees it with NiFree after copying the bytes.
        char* buffer = nullptr;
        size_t size = 0;
        EXPECT_TRUE(out.Save(buffer, size));
        std::vector<uint8_t> bytes(buffer, buffer + size);
        NiFree(buffer);
        return bytes;
    };
    // The image is built with a level count of 0, and Info afterwards reports the mipmap flag as
    // true.
    NiPixelDataPtr data = new NiPixelData(4, 2, PF::RGBA32, 0);
    std::memset(data->GetPixels(), 7, data->GetTotalSizeInBytes());
    const std::vector<uint8_t> one = save({data});
    NiPixelDataPtr read = Read(reader, one);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEqual(data));
    uint32_t w, h, faces;
    PF f;
    bool mip;
    ASSERT_TRUE(Info(reader, one, w, h, f, mip, faces));
    EXPECT_EQ(w, 4u);
    EXPECT_TRUE(mip);
    EXPECT_TRUE(f == PF::RGBA32);

    NiPixelDataPtr second = new NiPixelData(1, 1, PF::RGB24);
    // A file with two pixel data objects is refused, as is one holding only a palette.
    EXPECT_FALSE(Read(reader, save({data, second})));
    NiPalettePtr palette = new NiPalette;
    EXPECT_FALSE(Read(reader, save({palette})));
}
