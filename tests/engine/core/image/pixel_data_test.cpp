/*
 * Tests NiPixelData and NiPalette: level and face size arithmetic, byte swapping of multi-byte
 * channels, DXT1/3/5 block decoding to RGBA32, saving and loading through NiStream, and the older
 * scene file layouts. PixelDataFile builds a one-object file with NifBuilder: a pixel format
 * written by a callback, a level table taken from LevelTable, then counting bytes. LoadPixelData
 * reads that buffer back. RegisterImageLoaders must run before any load so the stream can create
 * both classes by name. The palette tests watch an engine-wide list of palettes and the current
 * renderer's change notifications.
 */
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiAllocator.h"
#include "tests/engine/core/NifBuilder.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using PF = NiPixelFormat;
using niftest::Bytes;
using niftest::NifBuilder;
using niftest::V;

namespace
{
// Each test that loads calls this itself, since tests do not run in a fixed order.
void RegisterImageLoaders()
{
    NiStream::RegisterLoader("NiPalette", &NiPalette::CreateObject);
    NiStream::RegisterLoader("NiPixelData", &NiPixelData::CreateObject);
}

// Byte i gets (i * 7 + 3) mod 256, e.g. 0 -> 3, 1 -> 10, 37 -> 6, so neighbouring bytes differ and
// a swap is visible; the loop covers every face and level.
void FillPattern(NiPixelData& data)
{
    uint8_t* p = data.GetPixels();
    for (uint32_t i = 0; i < data.GetTotalSizeInBytes(); i++)
        p[i] = uint8_t(i * 7 + 3);
}

// The current layout of a pixel format.
void PutFormat(Bytes& b, const PF& f, bool srgbByte = true)
{
    b.U32(f.GetFormat()).U8(f.GetBitsPerPixel()).U32(f.GetRendererHint()).U32(f.GetExtraData());
    b.U8(f.GetFlags()).U32(f.GetTiling());
    if (srgbByte)
        b.U8(f.GetSRGBSpace());
    for (uint32_t i = 0; i < 4; i++)
    {
        const PF::Channel& c = f.GetChannel(i);
        b.U32(c.m_eType).U32(c.m_eRep).U8(c.m_ucBits).U8(c.m_ucSigned);
    }
}

// With triples {2, 2, 0} the defaults describe one 2 x 2 level of RGBA32: stride 4 and 16 bytes
// per face.
struct LevelTable
{
    uint32_t levels = 1;
    uint32_t stride = 4;
    std::vector<uint32_t> triples; // width, height, offset per level
    uint32_t faceSize = 16;
    uint32_t faces = 1;
    uint32_t pixelBytes = 16;
};

std::vector<uint8_t> PixelDataFile(uint32_t version, const LevelTable& t,
                                   void (*putFormat)(Bytes&, uint32_t))
{
    NifBuilder b;
    b.version = version;
    Bytes body = b.Body();
    putFormat(body, version);
    body.I32(-1).U32(t.levels).U32(t.stride);
    for (uint32_t v : t.triples)
        body.U32(v);
    body.U32(t.faceSize);
    if (version >= V(10, 3, 0, 6))
        body.U32(t.faces);
    for (uint32_t i = 0; i < t.pixelBytes; i++)
        body.U8(uint8_t(i));
    b.Add("NiPixelData", body);
    b.top = {0};
    return b.Build();
}

// Null when the load fails or object 0 is not an NiPixelData; the caller keeps the stream so it
// can print GetLastErrorMessage.
NiPixelDataPtr LoadPixelData(const std::vector<uint8_t>& bytes, NiStream& s)
{
    if (!s.Load(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return nullptr;
    return NiDynamicCast(NiPixelData, s.GetObjectAt(0));
}
} // namespace

TEST(PixelData, LevelSizes)
{
    // A mip argument of 0 gives a full chain: the longer side 256 reaches 1 after 8 halvings, so 9
    // levels, while the height 128 reaches 1 at level 7. Face size is 4 x (32768 + 8192 + 2048 +
    // 512 + 128 + 32 + 8 + 2 + 1) = 174764.
    NiPixelDataPtr full = new NiPixelData(256, 128, PF::RGBA32, 0);
    EXPECT_EQ(full->GetNumMipmapLevels(), 9u);
    EXPECT_EQ(full->GetWidth(8), 1u);
    EXPECT_EQ(full->GetHeight(7), 1u);
    EXPECT_EQ(full->GetWidth(7), 2u);
    EXPECT_EQ(full->GetFaceSizeInBytes(), 174764u);
    EXPECT_EQ(full->GetPixelStride(), 4u);

    // 10 x 10 rounds up to 3 x 3 blocks of 8 bytes = 72; level 2 is 2 x 2 yet still one whole
    // block. Block formats report a pixel stride of 0.
    NiPixelDataPtr dxt = new NiPixelData(10, 10, PF::DXT1, 0);
    EXPECT_EQ(dxt->GetSizeInBytes(0), 72u);
    EXPECT_EQ(dxt->GetWidth(2), 2u);
    EXPECT_EQ(dxt->GetSizeInBytes(2), 8u);
    EXPECT_EQ(dxt->GetPixelStride(), 0u);
    NiPixelDataPtr dxt5 = new NiPixelData(10, 10, PF::DXT5, 1);
    // The same 9 blocks at 16 bytes each give 144.
    EXPECT_EQ(dxt5->GetSizeInBytes(0), 144u);

    // Odd 4-bit rows keep their last pixel.
    NiPixelDataPtr pal4 = new NiPixelData(5, 3, PF::PAL4);
    // Five 4-bit pixels need 2.5 bytes, rounded up to 3, times 3 rows gives 9.
    EXPECT_EQ(pal4->GetRowStride(), 3u);
    EXPECT_EQ(pal4->GetSizeInBytes(0), 9u);

    // 4 x 4 gives levels of 4, 2 and 1; faces lie back to back one face size apart, and face index
    // 6 of six is out of range.
    NiPixelDataPtr cube = new NiPixelData(4, 4, PF::RGB24, 0, 6);
    EXPECT_EQ(cube->GetNumMipmapLevels(), 3u);
    EXPECT_EQ(cube->GetPixels(0, 1) - cube->GetPixels(0, 0), ptrdiff_t(cube->GetFaceSizeInBytes()));
    EXPECT_EQ(cube->GetPixels(0, 6), nullptr);

    EXPECT_EQ(NiPixelData::ComputeMipmapLevels(0, 5), 0u);
    NiPixelDataPtr empty = new NiPixelData(0, 5, PF::RGB24, 0);
    EXPECT_EQ(empty->GetNumMipmapLevels(), 0u);
    EXPECT_EQ(empty->GetPixels(), nullptr);
    // Too large to address: left empty rather than wrapped.
    NiPixelDataPtr huge = new NiPixelData(16384, 16384, PF::RGBA128F, 1, 6);
    // If each pixel is 128 bits, one level of one face is already 16384 x 16384 x 16 = 2^32 bytes.
    EXPECT_EQ(huge->GetPixels(), nullptr);
}

TEST(PixelData, ByteSwap)
{
    // RGBA64H has 2-byte channels: a swap exchanges bytes 0 and 1 and turns the format into
    // RGBA64H_BE, and a second swap restores bytes and format.
    NiPixelDataPtr half = new NiPixelData(3, 2, PF::RGBA64H, 0);
    FillPattern(*half);
    std::vector<uint8_t> before(half->GetPixels(), half->GetPixels() + half->GetTotalSizeInBytes());
    ASSERT_TRUE(half->ByteSwap());
    EXPECT_FALSE(half->GetPixelFormat().GetLittleEndian());
    EXPECT_TRUE(half->GetPixelFormat() == PF::RGBA64H_BE);
    EXPECT_EQ(half->GetPixels()[0], before[1]);
    EXPECT_EQ(half->GetPixels()[1], before[0]);
    ASSERT_TRUE(half->ByteSwap());
    EXPECT_TRUE(half->GetPixelFormat() == PF::RGBA64H);
    EXPECT_EQ(std::memcmp(half->GetPixels(), before.data(), before.size()), 0);

    // A 4-byte channel is reversed whole, so byte 0 ends up at byte 3.
    NiPixelDataPtr f32 = new NiPixelData(2, 2, PF::R32F);
    FillPattern(*f32);
    const uint8_t first = f32->GetPixels()[0];
    ASSERT_TRUE(f32->ByteSwap());
    EXPECT_EQ(f32->GetPixels()[3], first);

    // One-byte channels have nothing to swap: ByteSwap fails and the flags stay as they were,
    // while the packed 16-bit BGR565 can be swapped.
    NiPixelDataPtr rgb = new NiPixelData(2, 2, PF::RGB24);
    const uint8_t flags = rgb->GetPixelFormat().GetFlags();
    EXPECT_FALSE(rgb->ByteSwap());
    EXPECT_EQ(rgb->GetPixelFormat().GetFlags(), flags);
    NiPixelDataPtr packed = new NiPixelData(2, 2, PF::BGR565);
    EXPECT_TRUE(packed->ByteSwap());
}

namespace
{
// Decodes one block of the kind into a 4 x 4 image.
NiPixelDataPtr DecodeOne(const PF& format, const std::vector<uint8_t>& block, uint32_t w = 4,
                         uint32_t h = 4)
{
    // The block fills the start of a w x h image; DecompressDXT returns a new RGBA32 image.
    NiPixelDataPtr src = new NiPixelData(w, h, format);
    std::memcpy(src->GetPixels(), block.data(), block.size());
    return NiPixelData::DecompressDXT(*src);
}
// Pixel i of a 4-byte-per-pixel image; with width 4, pixels 0 to 3 form the first row.
const uint8_t* Px(NiPixelData& d, uint32_t i)
{
    return d.GetPixels() + i * 4;
}
} // namespace

TEST(PixelData, DXT1Decoding)
{
    // c0 = 0xFFFF, c1 = 0x0000: four colours, shift-only endpoints.
    NiPixelDataPtr four = DecodeOne(PF::DXT1, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4});
    ASSERT_TRUE(four);
    EXPECT_TRUE(four->GetPixelFormat() == PF::RGBA32);
    // Endpoints expand by shifting: 31 -> 248, 63 -> 252. The thirds truncate: 2 x 248 / 3 = 165,
    // 2 x 252 / 3 = 168, and 248 / 3 = 82, 252 / 3 = 84.
    const uint8_t expect[4][4] = {
        {248, 252, 248, 255}, {0, 0, 0, 255}, {165, 168, 165, 255}, {82, 84, 82, 255}};
    // Index byte 0xE4 gives pixels 0 to 3 the colours 0 to 3.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(std::memcmp(Px(*four, i), expect[i], 4), 0) << i;

    // c0 = c1: index 2 is the average, index 3 transparent.
    NiPixelDataPtr three = DecodeOne(PF::DXT1, {0x1F, 0x00, 0x1F, 0x00, 0xE4, 0, 0, 0});
    // 0x001F is blue 31, i.e. 248 in byte 2; pixel 3 gets alpha 0 but keeps that blue rather than
    // going black.
    EXPECT_EQ(Px(*three, 3)[3], 0);
    EXPECT_EQ(Px(*three, 3)[2], 248);
    EXPECT_EQ(Px(*three, 2)[3], 255);
    EXPECT_EQ(Px(*three, 0)[2], 248);

    // A source that is not a DXT format gives a null result.
    EXPECT_FALSE(NiPixelData::DecompressDXT(NiPixelData(4, 4, PF::RGBA32)));
}

TEST(PixelData, DXT3AndDXT5Alpha)
{
    // Alpha comes first as 4-bit values, low nibble first: 0x10 gives 0 and 1, 0xF2 gives 2 and
    // 15, each times 17 = 0, 17, 34, 255. The colour half's c0 = 0xF800 is full red, 248.
    std::vector<uint8_t> dxt3 = {0x10, 0xF2, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    NiPixelDataPtr d3 = DecodeOne(PF::DXT3, dxt3);
    EXPECT_EQ(Px(*d3, 0)[3], 0);
    EXPECT_EQ(Px(*d3, 1)[3], 17);
    EXPECT_EQ(Px(*d3, 2)[3], 34);
    EXPECT_EQ(Px(*d3, 3)[3], 255);
    EXPECT_EQ(Px(*d3, 0)[0], 248);

    // a0 > a1: eight values; indices 0..7 for pixels 0..7 (3 bits each).
    std::vector<uint8_t> dxt5 = {200, 60, 0x88, 0xC6, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // bits: 0,1,2,3,4,5,6,7 -> 000 001 010 011 100 101 110 111 = 0xFAC688
    NiPixelDataPtr d5 = DecodeOne(PF::DXT5, dxt5);
    // Between the endpoints each value is (k x a0 + (7 - k) x a1) / 7, e.g. (6 x 200 + 60) / 7 =
    // 180.
    const uint8_t eight[8] = {200, 60, 180, 160, 140, 120, 100, 80};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(Px(*d5, i)[3], eight[i]) << i;
    // With a0 <= a1 only four values are interpolated in fifths, e.g. (4 x 50 + 150) / 5 = 70;
    // indices 6 and 7 are fixed at 0 and 255.
    dxt5[0] = 50;
    dxt5[1] = 150;
    d5 = DecodeOne(PF::DXT5, dxt5);
    const uint8_t six[8] = {50, 150, 70, 90, 110, 130, 0, 255};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(Px(*d5, i)[3], six[i]) << i;

    // A 2 x 2 level writes only its four pixels.
    NiPixelDataPtr small = DecodeOne(PF::DXT5, dxt5, 2, 2);
    // The result is 2 x 2 RGBA32, 16 bytes; its pixel 2 starts the second row, which is block
    // pixel 4, so alpha six[4] = 110.
    ASSERT_TRUE(small);
    EXPECT_EQ(small->GetSizeInBytes(0), 16u);
    EXPECT_EQ(Px(*small, 2)[3], six[4]);
}

TEST(PixelData, SceneFileRoundTrip)
{
    RegisterImageLoaders();
    NiPalette::PaletteEntry entries[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // A full chain of 5 x 3, 3 levels, on six faces with a three-entry palette, so the save has to
    // carry faces and palette.
    NiPixelDataPtr data = new NiPixelData(5, 3, PF::PAL8, 0, 6);
    FillPattern(*data);
    data->SetPalette(new NiPalette(true, 3, entries));

    NiStream out;
    out.InsertObject(data);
    char* buffer = nullptr;
    size_t size = 0;
    ASSERT_TRUE(out.Save(buffer, size));
    NiStream in;
    ASSERT_TRUE(in.Load(buffer, size)) << in.GetLastErrorMessage();
    // Save allocates the buffer, and the test frees it with NiFree.
    NiFree(buffer);
    NiPixelData* loaded = NiDynamicCast(NiPixelData, in.GetObjectAt(0));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->IsEqual(data));
    EXPECT_EQ(loaded->GetNumFaces(), 6u);
    ASSERT_TRUE(loaded->GetPalette());
    EXPECT_EQ(loaded->GetPalette()->GetEntries()[2].m_ucBlue, 11);
    EXPECT_EQ(
        std::memcmp(loaded->GetPixels(0, 5), data->GetPixels(0, 5), data->GetFaceSizeInBytes()), 0);

    NiPixelDataPtr clone = NiDynamicCast(NiPixelData, data->Clone());
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->IsEqual(data));
    NiPixelDataPtr copy = new NiPixelData(*data);
    EXPECT_TRUE(copy->IsEqual(data));
    // The copy holds a palette of its own rather than sharing the original's.
    EXPECT_NE(copy->GetPalette(), data->GetPalette());
}

TEST(PixelData, OlderFileVersions)
{
    RegisterImageLoaders();
    LevelTable t;
    t.triples = {2, 2, 0};
    // Before 10.3.0.3 the format is a kind with masks; 10.2.0.0 has no faces.
    std::vector<uint8_t> old = PixelDataFile(V(10, 2, 0, 0), t,
                                             [](Bytes& b, uint32_t) {
                                                 b.U32(1)
                                                     .U32(0xFF0000)
                                                     .U32(0xFF00)
                                                     .U32(0xFF)
                                                     .U32(0xFF000000)
                                                     .U32(32)
                                                     .U32(0)
                                                     .U32(0)
                                                     .U32(0);
                                             });
    NiStream s1;
    NiPixelDataPtr a = LoadPixelData(old, s1);
    ASSERT_TRUE(a) << s1.GetLastErrorMessage();
    // The loader maps the kind-and-masks header to BGRA8888; with no face count stored, one face
    // is assumed.
    EXPECT_TRUE(a->GetPixelFormat() == PF::BGRA8888);
    EXPECT_EQ(a->GetNumFaces(), 1u);
    EXPECT_EQ(a->GetPixels()[15], 15);

    // Before 20.3.0.4 the signed flag follows the channel type and
    // representation, whatever byte is stored.
    t.stride = 8;
    // RGBA64H is 8 bytes a pixel: 2 x 2 x 8 = 32 bytes for both the face and the pixel run.
    t.faceSize = t.pixelBytes = 32;
    std::vector<uint8_t> mid = PixelDataFile(V(20, 2, 0, 7), t,
                                             [](Bytes& b, uint32_t)
                                             {
                                                 PF unsignedHalf = PF::RGBA64H;
                                                 for (uint32_t i = 0; i < 4; i++)
                                                 {
                                                     PF::Channel c = unsignedHalf.GetChannel(i);
                                                     // Every channel is stored unsigned and the sRGB byte
                                                     // is left out; the loader still reports signed
                                                     // channels.
                                                     c.m_ucSigned = 0;
                                                     unsignedHalf.SetChannel(i, c);
                                                 }
                                                 PutFormat(b, unsignedHalf, false);
                                             });
    NiStream s2;
    NiPixelDataPtr m = LoadPixelData(mid, s2);
    ASSERT_TRUE(m) << s2.GetLastErrorMessage();
    EXPECT_TRUE(m->GetPixelFormat() == PF::RGBA64H);
    EXPECT_EQ(m->GetPixelFormat().GetChannel(0).m_ucSigned, 1);

    // From 20.3.0.4 the stored byte counts, and the sRGB byte is read.
    std::vector<uint8_t> cur = PixelDataFile(V(20, 3, 0, 9), t,
                                             [](Bytes& b, uint32_t)
                                             {
                                                 PF f = PF::RGBA64H;
                                                 PF::Channel c = f.GetChannel(0);
                                                 c.m_ucSigned = 0;
                                                 f.SetChannel(0, c);
                                                 // Only channel 0 is made unsigned, and the sRGB flag
                                                 // is set, so both must survive the load.
                                                 f.SetSRGBSpace(true);
                                                 PutFormat(b, f);
                                             });
    NiStream s3;
    NiPixelDataPtr c = LoadPixelData(cur, s3);
    ASSERT_TRUE(c) << s3.GetLastErrorMessage();
    EXPECT_EQ(c->GetPixelFormat().GetChannel(0).m_ucSigned, 0);
    EXPECT_TRUE(c->GetPixelFormat().GetSRGBSpace());
}

TEST(PixelData, LoadRefusesTablesThatDoNotDescribeThePixels)
{
    RegisterImageLoaders();
    struct Case
    {
        const char* what;
        LevelTable table;
    };
    // Two RGBA32 levels: 2 x 2 at offset 0 (16 bytes) and 1 x 1 at 16 (4 bytes), 20 bytes a face.
    // Each case below changes one field of this.
    auto base = []
    {
        LevelTable t;
        t.levels = 2;
        t.triples = {2, 2, 0, 1, 1, 16};
        t.faceSize = t.pixelBytes = 20;
        return t;
    };
    std::vector<Case> cases;
    cases.push_back({"sound", base()});
    {
        LevelTable t = base();
        t.triples = {2, 2, 4, 1, 1, 16};
        cases.push_back({"first offset not 0", t});
    }
    {
        LevelTable t = base();
        // Offset 8 would overlap level 0's 16 bytes.
        t.triples = {2, 2, 0, 1, 1, 8};
        cases.push_back({"level 0 too small", t});
    }
    {
        LevelTable t = base();
        // Level 1 ends at 20, past a face size of 18.
        t.faceSize = 18;
        cases.push_back({"last level too small", t});
    }
    {
        LevelTable t = base();
        t.faces = 7;
        // 140 = 7 x 20 bytes are present, yet more than six faces is refused.
        t.pixelBytes = 140;
        cases.push_back({"seven faces", t});
    }
    {
        LevelTable t = base();
        t.faces = 2;
        // Two faces need 40 bytes, but only 20 follow.
        cases.push_back({"pixels missing", t});
    }
    {
        LevelTable t = base();
        t.stride = 3;
        cases.push_back({"stride of another format", t});
    }
    {
        LevelTable t = base();
        t.triples = {0, 2, 0, 1, 1, 16};
        cases.push_back({"zero width", t});
    }
    {
        LevelTable t = base();
        t.levels = 0;
        t.triples.clear();
        t.faceSize = 0;
        t.pixelBytes = 0;
        cases.push_back({"no levels", t});
    }
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = PixelDataFile(
            V(20, 3, 0, 9), c.table, [](Bytes& b, uint32_t) { PutFormat(b, PF::RGBA32); });
        NiStream s;
        // Only the case named "sound" is expected to load.
        const bool sound = std::strcmp(c.what, "sound") == 0;
        EXPECT_EQ(bool(LoadPixelData(bytes, s)), sound) << c.what;
    }
}

TEST(Palette, EngineWideListAndAssignment)
{
    const uint32_t before = NiPalette::GetListCount();
    NiPalette::PaletteEntry e[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    {
        NiPalettePtr a = new NiPalette(false, 2, e);
        NiPalettePtr b = new NiPalette;
        // Each live palette is on the list; the count drops back once both pointers leave the
        // scope.
        EXPECT_EQ(NiPalette::GetListCount(), before + 2);
        b->MarkAsChanged();
        *b = *a;
        // The one MarkAsChanged leaves revision 1, and the assignment is expected not to change
        // it.
        EXPECT_EQ(b->GetRevisionID(), 1u);
        EXPECT_TRUE(b->IsEqual(a));
        // Index 7 is past two entries and yields an entry with alpha 255.
        EXPECT_EQ(b->GetEntryOrBlack(7).m_ucAlpha, 255);
        bool found = false;
        for (NiPalette* p = NiPalette::GetListHead(); p; p = p->GetNext())
            found = found || p == b;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(NiPalette::GetListCount(), before);
}

namespace
{
// Records every palette passed to PaletteChanged, in order.
class PaletteWatcher : public vytest::FakeRenderer
{
public:
    void PaletteChanged(NiPalette* palette) override { m_kChanged.push_back(palette); }
    std::vector<NiPalette*> m_kChanged;
};
} // namespace

TEST(Palette, ConstructionWithEntriesNotifiesTheRenderer)
{
    NiPalette::PaletteEntry e[1] = {{1, 2, 3, 4}};
    NiPalettePtr quiet = new NiPalette(false, 1, e);
    PaletteWatcher watcher;
    NiPalettePtr empty = new NiPalette;
    NiPalettePtr made = new NiPalette(false, 1, e);
    NiPalettePtr copied = new NiPalette(*made);
    *empty = *made;
    // Only construction with entries and copy construction after the watcher exists are reported;
    // the palette made before it, the default one and the assignment are not.
    EXPECT_EQ(watcher.m_kChanged, (std::vector<NiPalette*>{made, copied}));
}

TEST(PixelData, ViewerStrings)
{
    NiPixelDataPtr data = new NiPixelData(8, 4, PF::RGB24, 0, 6);
    NiViewerStringsArray strings;
    data->GetViewerStrings(&strings);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < strings.GetSize(); i++)
        texts.push_back(strings.GetAt(i));
    NiFreeViewerStrings(&strings);
    // The last seven strings belong to NiPixelData. 8 x 4 gives 4 levels of 32, 8, 2 and 1 pixels:
    // 43 x 3 bytes = 129 a face, times 6 faces = 774.
    const std::vector<std::string> tail(texts.end() - 7, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--- NiPixelData ---", "Width = 8", "Height = 4",
                                              "m_uiMipmapLevels = 4", "m_uiFaces = 6",
                                              "TotalSizeInBytes = 774", "FaceSizeInBytes = 129"}));
}
