/*
 * Keeps a list of image file readers and tries them by file extension to read images or image
 * headers. Pixel data is converted between formats by choosing a route, then reading each pixel
 * into red, green, blue and alpha bytes and packing them with channel records for the target.
 * ConvertPixelData chains byte swapping, DXT decompression, mipmap generation, bump-map building
 * and a final format conversion, and deletes the data it made along the way. Mipmaps can be
 * box-filtered from level 0 or gathered from one file per level, and a destination format is
 * chosen per platform number from texture preferences.
 */
#include "engine/core/image/NiImageFileConverter.h"

#include "engine/core/image/NiBMPFileReader.h"
#include "engine/core/image/NiDDSFileReader.h"
#include "engine/core/image/NiSGIFileReader.h"
#include "engine/core/image/NiTGAFileReader.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiPath.h"

#include <algorithm>
#include <cstring>
#include <vector>

using PF = NiPixelFormat;

namespace
{

// Zero is not a power of two.
bool IsPow2(uint32_t v)
{
    return v && !(v & (v - 1));
}
bool IsColourKind(const PF& f)
{
    return f.GetFormat() == PF::FORMAT_RGB || f.GetFormat() == PF::FORMAT_RGBA;
}
bool IsBumpKind(const PF& f)
{
    return f.GetFormat() == PF::FORMAT_BUMP || f.GetFormat() == PF::FORMAT_BUMPLUMA;
}
bool Is16_24_32(const PF& f)
{
    const uint32_t b = f.GetBitsPerPixel();
    return b == 16 || b == 24 || b == 32;
}
bool IsPal4(const PF& f)
{
    return f == PF::PAL4 || f == PF::PALA4;
}
bool IsPal8(const PF& f)
{
    return f == PF::PAL8 || f == PF::PALA8;
}
// A 24-bit layout must have green in the middle byte and red at either end, so only red-first and
// blue-first byte orders pass.
bool Has24BitMasks(const PF& f)
{
    const uint32_t red = f.GetMask(PF::COMP_RED);
    return f.GetMask(PF::COMP_GREEN) == 0x00FF00 && (red == 0x0000FF || red == 0xFF0000);
}
// Compressed formats count as having alpha and plain palettes as not; any other format has alpha
// when it has alpha bits.
bool HasAlpha(const PF& f)
{
    if (f.GetFormat() == PF::FORMAT_PALALPHA || f.IsCompressed())
        return true;
    if (f.GetFormat() == PF::FORMAT_PAL)
        return false;
    return f.GetBits(PF::COMP_ALPHA) != 0;
}

// Where each 8-bit channel sits in a pixel of a format. Bump formats put
// their U and V offsets at the red and green positions and their luminance
// at the alpha position, so that offsets reach the pixel through the same
// record.
struct ChannelRecord
{
    // Fields stay 0 for a component the format lacks, so Expand and Pack give 0 for it.
    uint32_t mask[4] = {}, shift[4] = {}, bits[4] = {};
    explicit ChannelRecord(const PF& f)
    {
        static const uint32_t s_bump[4] = {PF::COMP_OFFSET_U, PF::COMP_OFFSET_V, PF::COMP_EMPTY,
                                           PF::COMP_LUMA};
        for (uint32_t c = 0; c < 4; c++)
        {
            uint32_t type = c;
            // Only a component with no mask of its own falls back to the bump type; blue maps to
            // COMP_EMPTY and keeps its own, possibly zero, mask.
            if (f.GetMask(type) == 0 && IsBumpKind(f) && s_bump[c] != PF::COMP_EMPTY)
                type = s_bump[c];
            mask[c] = f.GetMask(type);
            shift[c] = f.GetShift(type);
            bits[c] = f.GetBits(type);
        }
    }
    // Channels wider than 8 bits keep their top 8 bits.
    uint8_t Expand(uint32_t pixel, uint32_t c) const
    {
        if (!mask[c])
            return 0;
        const uint32_t v = (pixel & mask[c]) >> shift[c];
        // A narrower channel is shifted up with its low bits zero: a 5-bit 31 gives 248.
        return bits[c] >= 8 ? uint8_t(v >> (bits[c] - 8)) : uint8_t(v << (8 - bits[c]));
    }
    // The inverse of Expand: 200 into a 5-bit channel keeps 200 >> 3 = 25, which is then shifted
    // into place and masked; the 64-bit intermediate keeps a wide shift from overflowing.
    uint32_t Pack(uint8_t value, uint32_t c) const
    {
        if (!mask[c])
            return 0;
        const uint64_t v =
            bits[c] >= 8 ? uint64_t(value) << (bits[c] - 8) : uint64_t(value >> (8 - bits[c]));
        return uint32_t((v << shift[c]) & mask[c]);
    }
};

// Pixels of 1 to 4 bytes are assembled and stored low byte first.
uint32_t LoadPixel(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; i++)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void StorePixel(uint8_t* p, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// The source palette padded to 256 entries with opaque black.
void BuildPaletteTable(const NiPalette* palette, NiPalette::PaletteEntry table[256])
{
    for (uint32_t i = 0; i < 256; i++)
        table[i] = palette->GetEntryOrBlack(i);
}

// Picks how ConvertPixelDataFormat reads a source pixel; NONE means the pair is refused.
enum class Route
{
    NONE,
    PALETTE_TO_COLOUR,
    COLOUR_TO_COLOUR,
    BUMP_TO_BUMP,
    PALETTE_TO_PALETTE
};

// A 4-bit palette converts to 24- or 32-bit colour, an 8-bit one also to 16-bit, and either only
// to the alpha or opaque palette of the same width. RGB24 and RGBA32 convert to any non-palette
// 16-, 24- or 32-bit format. Other colour formats convert only to RGBA32 or RGB24, and a 24-bit
// source needs red-first or blue-first bytes.
Route ChooseRoute(const PF& s, const PF& t)
{
    const uint32_t tb = t.GetBitsPerPixel();
    if (IsPal4(s))
    {
        if (IsColourKind(t) && (tb == 24 || tb == 32))
            return Route::PALETTE_TO_COLOUR;
        if ((s == PF::PAL4 && t == PF::PALA4) || (s == PF::PALA4 && t == PF::PAL4))
            return Route::PALETTE_TO_PALETTE;
        return Route::NONE;
    }
    if (IsPal8(s))
    {
        if (IsColourKind(t) && Is16_24_32(t))
            return Route::PALETTE_TO_COLOUR;
        if ((s == PF::PAL8 && t == PF::PALA8) || (s == PF::PALA8 && t == PF::PAL8))
            return Route::PALETTE_TO_PALETTE;
        return Route::NONE;
    }
    if (s == PF::RGB24 || s == PF::RGBA32)
        return Is16_24_32(t) && !t.IsPalettized() ? Route::COLOUR_TO_COLOUR : Route::NONE;
    if (s == PF::BUMP16 || s == PF::BUMPLUMA32)
        return IsBumpKind(t) && (tb == 16 || tb == 32) ? Route::BUMP_TO_BUMP : Route::NONE;
    if ((s == PF::RGBA5551 || s == PF::BGRA5551) && (t == PF::RGBA5551 || t == PF::BGRA5551))
        return Route::COLOUR_TO_COLOUR;
    if (IsColourKind(s) && Is16_24_32(s) && (t == PF::RGBA32 || t == PF::RGB24))
    {
        if (s.GetBitsPerPixel() == 24 && !Has24BitMasks(s))
            return Route::NONE;
        return Route::COLOUR_TO_COLOUR;
    }
    return Route::NONE;
}
} // namespace

// AddHead puts each reader at the front, so the walk tries them in reverse order, with the NIF
// reader first and the BMP reader last. The converter owns them and deletes them on destruction.
NiImageFileConverter::NiImageFileConverter()
{
    m_kReaders.AddHead(new NiBMPFileReader);
    m_kReaders.AddHead(new NiDDSFileReader);
    m_kReaders.AddHead(new NiSGIFileReader);
    m_kReaders.AddHead(new NiTGAFileReader);
    m_kReaders.AddHead(new NiNIFFileReader);
}

NiImageFileConverter::~NiImageFileConverter()
{
    for (NiTListIterator pos = m_kReaders.GetHeadPos(); pos;)
        delete m_kReaders.GetNext(pos);
    m_kReaders.RemoveAll();
}

// A reader added later is tried before the built-in ones and is deleted with the converter; null
// is ignored.
void NiImageFileConverter::AddReader(NiImageFileReader* reader)
{
    if (reader)
        m_kReaders.AddHead(reader);
}

// ---------------------------------------------------------------------------
// Reading

template <class Visit>
bool NiImageFileConverter::WalkReaders(const char* fileName, Visit visit)
{
    // Each reader that accepts the extension gets an opened file. An accepted file that fails to
    // open ends the whole walk with false. The file is deleted after each visit, and the walk
    // stops at the first visit that returns true.
    char name[NI_MAX_PATH], extension[256];
    if (!SplitName(fileName, name, extension))
        return false;
    for (NiTListIterator pos = m_kReaders.GetHeadPos(); pos;)
    {
        NiImageFileReader* reader = m_kReaders.GetNext(pos);
        OpenResult open = OpenFor(*reader, name, extension);
        if (!open.m_bAccepted)
            continue;
        if (!open.m_pkFile)
            return false;
        const bool done = visit(*reader, *open.m_pkFile);
        delete open.m_pkFile;
        if (done)
            return true;
    }
    return false;
}

bool NiImageFileConverter::ReadImageFileInfo(const char* fileName, NiPixelFormat& format,
                                             bool& mipmapped, uint32_t& width, uint32_t& height,
                                             uint32_t& faces)
{
    return WalkReaders(
        fileName, [&](NiImageFileReader& reader, NiFile& file)
        { return reader.ReadImageInfo(file, width, height, format, mipmapped, faces); });
}

NiPixelData* NiImageFileConverter::ReadImageFile(const char* fileName, NiPixelData* reuse)
{
    NiPixelData* data = nullptr;
    // A reader that returns null passes the file on to the next accepting reader, each being given
    // the same reuse data; data ends up as the last reader's result.
    WalkReaders(fileName,
                [&](NiImageFileReader& reader, NiFile& file)
                {
                    data = reader.ReadImage(file, reuse);
                    return data != nullptr;
                });
    return data;
}

bool NiImageFileConverter::CanReadImageFile(const char* fileName)
{
    // The first accepting reader's file opens: the walk ends there.
    return WalkReaders(fileName, [](NiImageFileReader&, NiFile&) { return true; });
}

bool NiImageFileConverter::IsStandardFormat(const NiPixelFormat& f) const
{
    return IsStandardAlphaFormat(f) || IsStandardOpaqueFormat(f);
}

// These six formats are the ones GenerateMipmaps accepts: alpha ones map to RGBA32 and opaque ones
// to RGB24.
bool NiImageFileConverter::IsStandardAlphaFormat(const NiPixelFormat& f) const
{
    return f == PF::PALA4 || f == PF::PALA8 || f == PF::RGBA32;
}

bool NiImageFileConverter::IsStandardOpaqueFormat(const NiPixelFormat& f) const
{
    return f == PF::PAL4 || f == PF::PAL8 || f == PF::RGB24;
}

// ---------------------------------------------------------------------------
// Conversion

bool NiImageFileConverter::CanConvertPixelData(const NiPixelFormat& s, const NiPixelFormat& d) const
{
    // Equal formats always convert, and a compressed destination never does unless it equals the
    // source.
    if (s == d)
        return true;
    if (d.IsCompressed())
        return false;
    // A byte-order difference is allowed only between formats that are otherwise identical, as
    // ConvertPixelData handles it by byte swapping.
    if (s.GetLittleEndian() != d.GetLittleEndian())
        return s.IsEqualIgnoringByteOrder(d);
    const uint32_t db = d.GetBitsPerPixel();
    if (db == 24 && !Has24BitMasks(d))
        return false;
    if (IsPal4(s))
        return IsColourKind(d) ? (db == 24 || db == 32) : IsPal4(d);
    if (IsPal8(s))
        return IsColourKind(d) ? Is16_24_32(d) : IsPal8(d);
    if (s == PF::RGB24 || s == PF::RGBA32 || s.IsCompressed())
        return (IsColourKind(d) || IsBumpKind(d)) && Is16_24_32(d);
    if (s == PF::BUMP16 || s == PF::BUMPLUMA32)
        return IsBumpKind(d) && Is16_24_32(d);
    // 5551 sources go only to 16-bit layouts with green at 0x03E0, alpha at the top bit, and red
    // and blue at opposite ends.
    if (s == PF::RGBA5551 || s == PF::BGRA5551)
    {
        const uint32_t r = d.GetMask(PF::COMP_RED), b = d.GetMask(PF::COMP_BLUE);
        return db == 16 && d.GetMask(PF::COMP_GREEN) == 0x03E0 &&
               d.GetMask(PF::COMP_ALPHA) == 0x8000 &&
               ((r == 0x001F && b == 0x7C00) || (r == 0x7C00 && b == 0x001F));
    }
    // The remaining formats convert only among these three 32-bit 8-bit-per-channel layouts.
    auto isWide = [](const PF& f)
    { return f == PF::BGRA8888 || f == PF::ARGB8888 || f == PF::RGBA32; };
    return isWide(s) && isWide(d);
}

bool NiImageFileConverter::ConvertPixelDataFormat(NiPixelData& t, const NiPixelData& s,
                                                  int32_t level)
{
    // Both images must have the same size, faces and allocated pixels. A negative level converts
    // every target level, and the source needs at least as many; otherwise only that one level
    // converts.
    if (t.GetWidth() != s.GetWidth() || t.GetHeight() != s.GetHeight() ||
        t.GetNumFaces() != s.GetNumFaces() || !t.GetPixels() || !s.GetPixels())
        return false;
    uint32_t first, last;
    if (level < 0)
    {
        if (s.GetNumMipmapLevels() < t.GetNumMipmapLevels())
            return false;
        first = 0;
        last = t.GetNumMipmapLevels();
    }
    else
    {
        if (uint32_t(level) >= t.GetNumMipmapLevels() || uint32_t(level) >= s.GetNumMipmapLevels())
            return false;
        first = uint32_t(level);
        last = first + 1;
    }
    const PF& sf = s.GetPixelFormat();
    const PF& tf = t.GetPixelFormat();

    // A same-format copy takes the smaller level size of the two. The palette is copied into the
    // target's own palette when it has a different one, or duplicated when it has none, so the
    // target never ends up sharing the source's palette object.
    if (sf == tf)
    {
        for (uint32_t f = 0; f < t.GetNumFaces(); f++)
            for (uint32_t l = first; l < last; l++)
                std::memcpy(t.GetPixels(l, f), s.GetPixels(l, f),
                            std::min(t.GetSizeInBytes(l), s.GetSizeInBytes(l)));
        if (s.GetPalette())
        {
            if (t.GetPalette() && t.GetPalette() != s.GetPalette())
                *t.GetPalette() = *s.GetPalette();
            else if (!t.GetPalette())
                t.SetPalette(new NiPalette(*s.GetPalette()));
        }
        t.MarkAsChanged();
        return true;
    }
    if (tf.IsCompressed())
        return false;
    // A 24-bit target must also be red-first or blue-first, the same rule CanConvertPixelData
    // keeps.
    if (tf.GetBitsPerPixel() == 24 && !Has24BitMasks(tf))
        return false;
    const Route route = ChooseRoute(sf, tf);
    if (route == Route::NONE)
        return false;
    if (sf.IsPalettized() && !s.GetPalette())
        return false;

    // The table pads the source palette to 256 entries, so any 4- or 8-bit index finds an entry.
    NiPalette::PaletteEntry table[256];
    if (sf.IsPalettized())
        BuildPaletteTable(s.GetPalette(), table);

    // Indices are copied unchanged. Going to an alpha palette copies the source palette with alpha
    // on and entry 0 opaque; going to an opaque palette keeps the first 16 or 256 table entries.
    if (route == Route::PALETTE_TO_PALETTE)
    {
        for (uint32_t f = 0; f < t.GetNumFaces(); f++)
            for (uint32_t l = first; l < last; l++)
                std::memcpy(t.GetPixels(l, f), s.GetPixels(l, f),
                            std::min(t.GetSizeInBytes(l), s.GetSizeInBytes(l)));
        const uint32_t entries = sf.GetBitsPerPixel() == 4 ? 16 : 256;
        if (tf.GetFormat() == PF::FORMAT_PALALPHA)
        {
            NiPalettePtr copy = new NiPalette(*s.GetPalette());
            copy->SetAlpha(true);
            if (copy->GetNumEntries())
                copy->GetEntries()[0].m_ucAlpha = 255;
            t.SetPalette(copy);
        }
        else
        {
            t.SetPalette(new NiPalette(false, entries, table));
        }
        t.MarkAsChanged();
        return true;
    }

    // Every other route reads a source pixel into red, green, blue and alpha bytes, and then packs
    // them through the target's channel record.
    const ChannelRecord sr(sf), tr(tf);
    const uint32_t sBytes = sf.GetBitsPerPixel() / 8, tBytes = tf.GetBitsPerPixel() / 8;
    const bool sAlpha = sr.mask[3] != 0;
    const bool paletteAlpha = sf.GetFormat() == PF::FORMAT_PALALPHA;
    const bool fourBit = sf.GetBitsPerPixel() == 4;
    for (uint32_t f = 0; f < t.GetNumFaces(); f++)
    {
        for (uint32_t l = first; l < last; l++)
        {
            const uint32_t w = s.GetWidth(l), h = s.GetHeight(l);
            const uint32_t sRow = s.GetRowStride(l), tRow = t.GetRowStride(l);
            const uint8_t* sp = s.GetPixels(l, f);
            uint8_t* tp = t.GetPixels(l, f);
            for (uint32_t y = 0; y < h; y++)
            {
                const uint8_t* srow = sp + size_t(y) * sRow;
                uint8_t* trow = tp + size_t(y) * tRow;
                for (uint32_t x = 0; x < w; x++)
                {
                    uint8_t rgba[4];
                    if (route == Route::PALETTE_TO_COLOUR)
                    {
                        // With 4-bit indices the high nibble is the even pixel: a byte 0x3C gives
                        // index 3 at x = 0 and 12 at x = 1.
                        const uint32_t index =
                            fourBit ? ((x & 1) ? srow[x / 2] & 0x0F : srow[x / 2] >> 4) : srow[x];
                        const NiPalette::PaletteEntry& e = table[index];
                        rgba[0] = e.m_ucRed, rgba[1] = e.m_ucGreen, rgba[2] = e.m_ucBlue;
                        rgba[3] = paletteAlpha ? e.m_ucAlpha : 255;
                    }
                    else if (route == Route::BUMP_TO_BUMP)
                    {
                        // U and V are the first two source bytes; BUMPLUMA32 takes luminance from
                        // byte 2, and BUMP16, having none, uses 255.
                        const uint8_t* p = srow + size_t(x) * sBytes;
                        rgba[0] = p[0], rgba[1] = p[1], rgba[2] = 0;
                        rgba[3] = sf == PF::BUMPLUMA32 ? p[2] : 255;
                    }
                    else
                    {
                        const uint32_t v = LoadPixel(srow + size_t(x) * sBytes, sBytes);
                        for (uint32_t c = 0; c < 3; c++)
                            rgba[c] = sr.Expand(v, c);
                        rgba[3] = sAlpha ? sr.Expand(v, 3) : 255;
                    }
                    uint32_t out = 0;
                    for (uint32_t c = 0; c < 4; c++)
                        out |= tr.Pack(rgba[c], c);
                    // A BUMP16 source then sets every bit of the target's luminance field, not
                    // only the 8 bits that Pack gives for 255.
                    if (route == Route::BUMP_TO_BUMP && sf == PF::BUMP16)
                        out |= tr.mask[3];
                    StorePixel(trow + size_t(x) * tBytes, tBytes, out);
                }
            }
        }
    }
    t.MarkAsChanged();
    return true;
}

namespace
{
// Pixel data made along the way; all but the result are deleted.
struct Temporaries
{
    // Every pixel data made along the way; the destructor deletes all except m_pkKeep, so an early
    // return frees them all.
    std::vector<NiPixelData*> m_kMade;
    NiPixelData* m_pkKeep = nullptr;
    ~Temporaries()
    {
        for (NiPixelData* p : m_kMade)
            if (p != m_pkKeep)
                delete p;
    }
    const NiPixelData* Add(NiPixelData* p)
    {
        m_kMade.push_back(p);
        return p;
    }
    // Tells whether src points to data made here, as opposed to the caller's source or reuse.
    bool Owns(const NiPixelData* p) const
    {
        return std::find(m_kMade.begin(), m_kMade.end(), p) != m_kMade.end();
    }
};
} // namespace

// Steps run in order: byte swap, DXT decompression, mipmap generation, an attempt into reuse,
// bump-map building, and then a final conversion into new data. Each step replaces src, and a
// failed optional step leaves src as it was.
NiPixelData* NiImageFileConverter::ConvertPixelData(const NiPixelData& source,
                                                    const NiPixelFormat& d, NiPixelData* reuse,
                                                    bool mipmaps)
{
    Temporaries temps;
    const NiPixelData* src = &source;
    if (src->GetPixelFormat().GetLittleEndian() != d.GetLittleEndian())
    {
        if (!src->GetPixelFormat().IsEqualIgnoringByteOrder(d))
            return nullptr;
        // When reuse is the source itself it is swapped in place; otherwise a copy is swapped, so
        // the caller's source stays unchanged.
        NiPixelData* swapped =
            reuse == src ? reuse : const_cast<NiPixelData*>(temps.Add(new NiPixelData(*src)));
        if (!swapped->ByteSwap())
            return nullptr;
        src = swapped;
    }
    // Compressed data is expanded only when the destination is a different format kind; a
    // compressed destination of the same kind passes on unchanged.
    if (src->GetPixelFormat().IsCompressed() && src->GetPixelFormat().GetFormat() != d.GetFormat())
    {
        NiPixelData* expanded = NiPixelData::DecompressDXT(*src);
        if (!expanded)
            return nullptr;
        src = temps.Add(expanded);
    }
    // Mipmaps are made only for single-level power-of-two images going to colour or bump formats;
    // if GenerateMipmaps refuses the format, conversion goes on with one level.
    if (mipmaps && src->GetNumMipmapLevels() == 1 && IsPow2(src->GetWidth()) &&
        IsPow2(src->GetHeight()) && (IsColourKind(d) || IsBumpKind(d)))
    {
        NiPixelData* chain = GenerateMipmaps(*src, nullptr);
        if (chain)
            src = temps.Add(chain);
    }
    // reuse is used only when it already has the destination format and, if mipmaps are wanted, at
    // least two levels; if converting into it fails, new data is made instead.
    if (reuse && reuse->GetPixelFormat() == d && (!mipmaps || reuse->GetNumMipmapLevels() >= 2))
    {
        if (reuse == src || ConvertPixelDataFormat(*reuse, *src, -1))
            return reuse;
    }
    if (IsBumpKind(d))
    {
        NiPixelData* bump = ConvertToBumpMap(*src, d);
        if (bump)
            src = temps.Add(bump);
    }
    // A result made along the way in the destination format is the answer.
    if (temps.Owns(src) && src->GetPixelFormat() == d)
    {
        temps.m_pkKeep = const_cast<NiPixelData*>(src);
        return temps.m_pkKeep;
    }
    // If this conversion fails, m_pkKeep stays unset and the Temporaries destructor deletes result
    // along with the rest.
    NiPixelData* result = new NiPixelData(src->GetWidth(), src->GetHeight(), d,
                                          src->GetNumMipmapLevels(), src->GetNumFaces());
    temps.Add(result);
    if (!ConvertPixelDataFormat(*result, *src, -1))
        return nullptr;
    temps.m_pkKeep = result;
    return result;
}

// Only the six standard formats are accepted. Level 0 is converted to RGB24 or RGBA32, then each
// further level is box-filtered from the one above it, face by face. reuse is used only if it
// matches in format, size and face count and has at least two levels; otherwise new data is
// allocated and, on failure, deleted again.
NiPixelData* NiImageFileConverter::GenerateMipmaps(const NiPixelData& source, NiPixelData* reuse)
{
    const PF& sf = source.GetPixelFormat();
    const PF* target = IsStandardOpaqueFormat(sf)  ? &PF::RGB24
                       : IsStandardAlphaFormat(sf) ? &PF::RGBA32
                                                   : nullptr;
    if (!target || !source.GetPixels())
        return nullptr;
    NiPixelData* dest = nullptr;
    if (reuse && reuse->GetPixelFormat() == *target && reuse->GetNumMipmapLevels() >= 2 &&
        reuse->GetNumFaces() == source.GetNumFaces() && reuse->GetWidth() == source.GetWidth() &&
        reuse->GetHeight() == source.GetHeight())
        dest = reuse;
    else
        dest = new NiPixelData(source.GetWidth(), source.GetHeight(), *target, 0,
                               source.GetNumFaces());
    auto fail = [&]() -> NiPixelData*
    {
        if (dest != reuse)
            delete dest;
        return nullptr;
    };
    if (!dest->GetPixels())
        return fail();
    // When reuse is the source itself, level 0 already holds the pixels and is not converted.
    if (dest != &source && !ConvertPixelDataFormat(*dest, source, 0))
        return fail();

    const uint32_t bpp = target->GetBitsPerPixel() / 8;
    for (uint32_t f = 0; f < dest->GetNumFaces(); f++)
    {
        for (uint32_t l = 1; l < dest->GetNumMipmapLevels(); l++)
        {
            const uint32_t pw = dest->GetWidth(l - 1), ph = dest->GetHeight(l - 1);
            const uint32_t w = dest->GetWidth(l), h = dest->GetHeight(l);
            const uint8_t* above = dest->GetPixels(l - 1, f);
            uint8_t* out = dest->GetPixels(l, f);
            const size_t prow = size_t(pw) * bpp;
            for (uint32_t y = 0; y < h; y++)
            {
                // Rows are addressed as tightly packed width × bytes per pixel.
                uint8_t* o = out + size_t(y) * w * bpp;
                // A level one pixel wide or tall above is halved along its other axis only, each
                // output being the mean of two neighbours: 10 and 21 give 31 >> 1 = 15.
                if (pw == 1 || ph == 1)
                {
                    // One row or one column above: pairs of neighbours.
                    for (uint32_t x = 0; x < w; x++)
                    {
                        const uint8_t* a =
                            pw == 1 ? above + size_t(2 * y) * prow : above + size_t(2 * x) * bpp;
                        const uint8_t* b = pw == 1 ? a + prow : a + bpp;
                        for (uint32_t c = 0; c < bpp; c++)
                            o[x * bpp + c] = uint8_t((a[c] + b[c]) >> 1);
                    }
                    continue;
                }
                // Each output is the truncated mean of a 2×2 block: 10, 20, 30 and 41 give 101 >>
                // 2 = 25.
                const uint8_t* r0 = above + size_t(2 * y) * prow;
                const uint8_t* r1 = r0 + prow;
                for (uint32_t x = 0; x < w; x++)
                {
                    const uint8_t* a = r0 + size_t(2 * x) * bpp;
                    const uint8_t* b = r1 + size_t(2 * x) * bpp;
                    for (uint32_t c = 0; c < bpp; c++)
                        o[x * bpp + c] = uint8_t((a[c] + a[c + bpp] + b[c] + b[c + bpp]) >> 2);
                }
            }
        }
    }
    dest->MarkAsChanged();
    return dest;
}

// Takes the height from the first byte of each source pixel and writes the forward differences
// along x and y as U and V. RGBA32 sources, or RGB24 sources when d asks for BUMPLUMA32, give
// BUMPLUMA32 with the height as luminance; other RGB24 sources give BUMP16. Only face 0 is read.
NiPixelData* NiImageFileConverter::ConvertToBumpMap(const NiPixelData& source,
                                                    const NiPixelFormat& d)
{
    const PF& sf = source.GetPixelFormat();
    const PF* target;
    if (sf == PF::RGBA32 || (sf == PF::RGB24 && d == PF::BUMPLUMA32))
        target = &PF::BUMPLUMA32;
    else if (sf == PF::RGB24)
        target = &PF::BUMP16;
    else
        return nullptr;
    if (!source.GetPixels())
        return nullptr;
    NiPixelData* dest = new NiPixelData(source.GetWidth(), source.GetHeight(), *target,
                                        source.GetNumMipmapLevels(), 1);
    if (!dest->GetPixels())
    {
        delete dest;
        return nullptr;
    }
    const uint32_t sb = sf.GetBitsPerPixel() / 8, db = target->GetBitsPerPixel() / 8;
    // Level sizes read from a file need not follow the halving chain the
    // new image is laid out by: such a source is refused rather than read or
    // written past a level.
    for (uint32_t l = 0; l < dest->GetNumMipmapLevels(); l++)
    {
        const uint32_t w = source.GetWidth(l), h = source.GetHeight(l);
        if (w != dest->GetWidth(l) || h != dest->GetHeight(l) ||
            uint64_t(w) * h * sb > source.GetSizeInBytes(l))
        {
            delete dest;
            return nullptr;
        }
    }
    for (uint32_t l = 0; l < dest->GetNumMipmapLevels(); l++)
    {
        const uint32_t w = source.GetWidth(l), h = source.GetHeight(l);
        const uint8_t* s = source.GetPixels(l);
        uint8_t* o = dest->GetPixels(l);
        auto height = [&](uint32_t x, uint32_t y) { return s[(size_t(y) * w + x) * sb]; };
        for (uint32_t y = 0; y < h; y++)
        {
            for (uint32_t x = 0; x < w; x++)
            {
                const uint8_t here = height(x, y);
                uint8_t u = 0, v = 0;
                // The last column and row use the backward difference instead. Differences wrap in
                // 8 bits: a height of 100 next to 90 gives uint8(-10) = 246.
                if (w > 1)
                    u = x + 1 < w ? uint8_t(height(x + 1, y) - here)
                                  : uint8_t(here - height(x - 1, y));
                if (h > 1)
                    v = y + 1 < h ? uint8_t(height(x, y + 1) - here)
                                  : uint8_t(here - height(x, y - 1));
                uint8_t* p = o + (size_t(y) * w + x) * db;
                p[0] = u;
                p[1] = v;
                if (db == 4)
                {
                    // Byte 2 takes the source alpha from 4-byte pixels and 255 otherwise, and byte
                    // 3 takes the height.
                    p[2] = sb == 4 ? s[(size_t(y) * w + x) * sb + 3] : 255;
                    p[3] = here;
                }
            }
        }
    }
    return dest;
}

// Each name gives one mip level, sized and formatted from the header of names[0], which must have
// a single face. If first is given it stands in for level 0. Every level image must match the
// format exactly and have a level 0 of the same byte size as the slot it fills. A count the chain
// cannot hold, or any missing or unreadable level, deletes the result and returns null.
NiPixelData* NiImageFileConverter::ReadMipmapFiles(const char* const* names, uint32_t count,
                                                   NiPixelData* first)
{
    if (!names || count == 0 || !names[0])
        return nullptr;
    NiPixelFormat format;
    bool mipmapped;
    uint32_t width, height, faces;
    if (!ReadImageFileInfo(names[0], format, mipmapped, width, height, faces) || faces != 1)
        return nullptr;
    NiPixelData* result = new NiPixelData(width, height, format, count, 1);
    if (!result->GetPixels() || result->GetNumMipmapLevels() != count)
    {
        delete result;
        return nullptr;
    }
    for (uint32_t l = 0; l < count; l++)
    {
        // held keeps a level read from a file alive until the end of its iteration.
        NiPixelDataPtr held;
        const NiPixelData* level = nullptr;
        if (l == 0 && first)
            level = first;
        else if (names[l])
            level = held = ReadImageFile(names[l], nullptr);
        if (!level || level->GetSizeInBytes(0) != result->GetSizeInBytes(l) ||
            level->GetPixelFormat() != format)
        {
            delete result;
            return nullptr;
        }
        std::memcpy(result->GetPixels(l), level->GetPixels(0), result->GetSizeInBytes(l));
        // The level-0 image's palette is attached to the result.
        if (l == 0 && format.IsPalettized() && level->GetPalette())
            result->SetPalette(level->GetPalette());
    }
    return result;
}

// ---------------------------------------------------------------------------
// Destination formats

namespace
{
// Maps any DXT1, DXT3 or DXT5 kind to its standard format, and gives null for all other formats.
const PF* ByCompressedKind(const PF& s)
{
    switch (s.GetFormat())
    {
    case PF::FORMAT_DXT1: return &PF::DXT1;
    case PF::FORMAT_DXT3: return &PF::DXT3;
    case PF::FORMAT_DXT5: return &PF::DXT5;
    default: return nullptr;
    }
}
} // namespace

const NiPixelFormat* NiImageFileConverter::FindDestinationFormat(
    uint32_t platform, const NiTexture::FormatPrefs& prefs, const NiPixelFormat& current,
    const NiPixelFormat& source) const
{
    // Platform 0 keeps the source format, except that layout 4 turns a palettized or 16-bit source
    // into RGBA32; an unknown platform gives null. The returned pointer can be &source itself,
    // which ConvertForPlatform checks first.
    switch (platform)
    {
    case 0:
        if (prefs.m_ePixelLayout == 4 && (source.IsPalettized() || source.GetBitsPerPixel() == 16))
            return &PF::RGBA32;
        return &source;
    case 4: return FindDestinationFormatPlatform4(prefs, current, source);
    case 5: return FindDestinationFormatPlatform5(prefs, current, source);
    case 6: return FindDestinationFormatPlatform6(prefs, current, source);
    default: return nullptr;
    }
}

const NiPixelFormat* NiImageFileConverter::FindDestinationFormatPlatform6(
    const NiTexture::FormatPrefs& prefs, const NiPixelFormat&, const NiPixelFormat& s) const
{
    const uint32_t a = prefs.m_eAlphaFmt;
    // Here the alpha preference drives the choice: 2 picks DXT5, 4444 or BGRA8888; 1 picks 5551; 0
    // picks the opaque layouts.
    const PF* dxt = a == 2 ? &PF::DXT5 : &PF::DXT1;
    switch (prefs.m_ePixelLayout)
    {
    case 0:
    case 5: return dxt;
    case 1: return a == 1 ? &PF::BGRA5551B : a == 2 ? &PF::BGRA4444 : &PF::BGR565;
    case 2: return a == 0 ? &PF::BGRX8888 : &PF::BGRA8888;
    // A source already compressed keeps its DXT kind; other sources get the compressed format
    // chosen from the alpha preference.
    case 3: return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
    case 4: return &PF::BUMPLUMA32;
    case 6:
        if (s.IsPalettized() || s.IsCompressed())
            return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
        if (s.GetBitsPerPixel() == 16)
        {
            if (a == 1)
                return &PF::BGRA5551B;
            if (a == 2)
                return &PF::BGRA4444;
            if (a == 0)
                return &PF::BGR565;
            // With an alpha preference other than 0 to 2, the source's own alpha decides.
            return HasAlpha(s) ? &PF::BGRA4444 : &PF::BGR565;
        }
        if (s.GetBitsPerPixel() == 32)
        {
            if (a == 0)
                return &PF::BGRX8888;
            if (a == 1 || a == 2)
                return &PF::BGRA8888;
            if (s.GetFormat() == PF::FORMAT_RGB)
                return &PF::BGRX8888;
            if (s.GetFormat() == PF::FORMAT_RGBA)
                return &PF::BGRA8888;
            return &s;
        }
        return &s;
    case 7: return a == 0 ? &PF::LUM8 : &PF::ALPHA8;
    case 8: return &PF::R16H;
    case 9: return &PF::R32F;
    case 10: return &PF::RG32H;
    case 11: return &PF::RG64F;
    case 12:
    case 13: return &PF::RGBA64H;
    case 14: return &PF::RGBA128F;
    default: return &s;
    }
}

const NiPixelFormat* NiImageFileConverter::FindDestinationFormatPlatform4(
    const NiTexture::FormatPrefs& prefs, const NiPixelFormat& current, const NiPixelFormat& s) const
{
    // Here alpha follows whether the current data has alpha, not the preferences.
    const bool h = HasAlpha(current);
    const PF* dxt = h ? &PF::DXT5 : &PF::DXT1;
    switch (prefs.m_ePixelLayout)
    {
    case 0:
    case 5: return dxt;
    case 1: return h ? &PF::BGRA4444 : &PF::BGR565;
    case 3: return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
    case 4: return &PF::BUMPLUMA32;
    case 6:
        if (s.IsPalettized() || s.IsCompressed())
            return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
        if (s.GetBitsPerPixel() == 16)
            return h ? &PF::BGRA4444 : &PF::BGR565;
        if (s.GetBitsPerPixel() == 64)
            return &PF::RGBA64H;
        if (s.GetBitsPerPixel() == 128)
            return &PF::RGBA128F;
        return &PF::BGRA8888;
    case 13: return &PF::RGBA64H;
    case 14: return &PF::RGBA128F;
    default: return &PF::BGRA8888;
    }
}

const NiPixelFormat* NiImageFileConverter::FindDestinationFormatPlatform5(
    const NiTexture::FormatPrefs& prefs, const NiPixelFormat& current, const NiPixelFormat& s) const
{
    // The compressed choice follows the alpha preference, while layout 1 follows the current
    // data's alpha; float sources map to the big-endian float formats.
    const uint32_t a = prefs.m_eAlphaFmt;
    const bool h = HasAlpha(current);
    const PF* dxt = a == 2 ? &PF::DXT5 : &PF::DXT1;
    switch (prefs.m_ePixelLayout)
    {
    case 0:
    case 5: return dxt;
    case 1: return h ? &PF::BGRA4444 : &PF::BGR565;
    case 3: return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
    case 4: return &PF::BUMPLUMA32;
    case 6:
        if (s.IsPalettized() || s.IsCompressed())
            return ByCompressedKind(s) ? ByCompressedKind(s) : dxt;
        if (s.GetBitsPerPixel() == 16)
        {
            if (a == 1 || a == 2)
                return &PF::BGRA4444;
            if (a == 0)
                return &PF::BGR565;
            return HasAlpha(s) ? &PF::BGRA4444 : &PF::BGR565;
        }
        if (s == PF::RGBA64H || s == PF::RGBA64H_BE)
            return &PF::RGBA64H_BE;
        if (s == PF::RGBA128F || s == PF::RGBA128F_BE)
            return &PF::RGBA128F_BE;
        return &PF::ARGB8888;
    case 12:
    case 13: return &PF::RGBA64H_BE;
    case 14: return &PF::RGBA128F_BE;
    default: return &PF::ARGB8888;
    }
}

// Returns data itself when the chosen format is unchanged, or otherwise new pixel data with the
// same size, levels and faces, leaving data as it is. Null comes back on a null input, when no
// format is found, or when conversion is refused or fails, in which case the new data is deleted.
NiPixelData* NiImageFileConverter::ConvertForPlatform(uint32_t platform,
                                                      const NiTexture::FormatPrefs& prefs,
                                                      NiPixelData* data,
                                                      const NiPixelFormat& source)
{
    if (!data)
        return nullptr;
    const PF* d = FindDestinationFormat(platform, prefs, data->GetPixelFormat(), source);
    if (d == &data->GetPixelFormat() || (d && *d == data->GetPixelFormat()))
        return data;
    if (!d || !CanConvertPixelData(data->GetPixelFormat(), *d))
        return nullptr;
    NiPixelData* result = new NiPixelData(data->GetWidth(), data->GetHeight(), *d,
                                          data->GetNumMipmapLevels(), data->GetNumFaces());
    if (!ConvertPixelDataFormat(*result, *data, -1))
    {
        delete result;
        return nullptr;
    }
    return result;
}
