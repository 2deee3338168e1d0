// The UI's sample data: the game font (glyph pages rendered from a freely
// licensed font of the machine, with its licence beside them), the
// key-icon atlas, the chip table and the texture banks read at start-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "tools/sampledata/GlyphRaster.h"
#include "tools/sampledata/SampleData.h"
#include "ui/framework/text/GlyphRecord.h"

namespace sampledata
{
namespace
{

constexpr int kFontPixelSize = 22;
constexpr uint32_t kFontPage = 512;
// The key-icon atlas is laid out for 4096 by 2048; ours is a quarter of
// that in each direction (coordinates are taken relative to the layout).
constexpr uint32_t kAtlasScale = 4;
constexpr uint32_t kChipCount = 839;

// An RGBA image being drawn.
struct Image
{
    Image(uint32_t w, uint32_t h) : uiWidth(w), uiHeight(h), kPixels(size_t(w) * h * 4, 0) {}
    void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        if (x < 0 || y < 0 || x >= int(uiWidth) || y >= int(uiHeight))
            return;
        uint8_t* p = &kPixels[(size_t(y) * uiWidth + size_t(x)) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    // A white glyph whose alpha is its coverage, pen at (x, baseline).
    void Blit(const GlyphRaster::Glyph& kGlyph, int iPenX, int iBaseline, int iClipRight,
              int iClipBottom)
    {
        for (int y = 0; y < kGlyph.iRows; ++y)
            for (int x = 0; x < kGlyph.iWidth; ++x)
            {
                const int iX = iPenX + kGlyph.iLeft + x;
                const int iY = iBaseline - kGlyph.iTop + y;
                const uint8_t ucCoverage = kGlyph.kCoverage[size_t(y) * kGlyph.iWidth + x];
                if (iX < iClipRight && iY < iClipBottom && ucCoverage)
                    Put(iX, iY, 255, 255, 255, ucCoverage);
            }
    }
    uint32_t uiWidth, uiHeight;
    std::vector<uint8_t> kPixels;
};

NiSourceTexture* ToTexture(const Image& kImage)
{
    auto* pkPixels = new NiPixelData(kImage.uiWidth, kImage.uiHeight, NiPixelFormat::RGBA32);
    std::memcpy(pkPixels->GetPixels(), kImage.kPixels.data(), kImage.kPixels.size());
    // Screen pictures are drawn at their own size: no mipmap levels to make
    // at every start.
    NiTexture::FormatPrefs kPrefs;
    kPrefs.m_eMipMapped = 0;
    return NiSourceTexture::Create(pkPixels, kPrefs);
}

// A scene file whose top-level objects are the images as textures.
Bytes TextureScene(const std::vector<Image>& kImages)
{
    NiStream kStream;
    for (const Image& kImage : kImages)
        kStream.InsertObject(ToTexture(kImage));
    return SaveScene(kStream);
}

void PutU16(Bytes& kBytes, uint32_t uiValue)
{
    kBytes.push_back(uint8_t(uiValue));
    kBytes.push_back(uint8_t(uiValue >> 8));
}

void PutF32(Bytes& kBytes, float fValue)
{
    uint32_t uiBits;
    std::memcpy(&uiBits, &fValue, 4);
    for (int i = 0; i < 4; ++i)
        kBytes.push_back(uint8_t(uiBits >> (8 * i)));
}

// The characters of the font: ASCII, Latin-1, the general punctuation the
// texts use, the button marks, the circled numbers and the fallback.
std::vector<uint32_t> FontCharacters()
{
    std::vector<uint32_t> kCodes;
    for (uint32_t c = 0x20; c <= 0x7E; ++c)
        kCodes.push_back(c);
    for (uint32_t c = 0xA0; c <= 0xFF; ++c)
        kCodes.push_back(c);
    for (uint32_t c : {0x2013u, 0x2014u, 0x2015u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u,
                       0x2212u, 0x25B2u, 0x25BCu, 0x25CFu, 0x25CBu, 0x2605u, 0x2606u})
        kCodes.push_back(c);
    for (uint32_t c = 0x2460; c <= 0x2473; ++c)
        kCodes.push_back(c);
    return kCodes;
}

void WriteFont(Output& kOut, GlyphRaster& kRaster)
{
    kRaster.SetPixelSize(kFontPixelSize);
    const int iLine = kRaster.GetLineHeight();
    Image kPage(kFontPage, kFontPage);
    Bytes kRecords;
    uint32_t uiCount = 0;
    int iX = 0, iY = 0;
    for (uint32_t uiCode : FontCharacters())
    {
        const GlyphRaster::Glyph kGlyph = kRaster.Render(uiCode);
        if (!kGlyph.bPresent)
            continue;
        const int iWidth = std::clamp(kGlyph.iAdvance, 1, 255);
        if (iX + iWidth > int(kFontPage))
        {
            iX = 0;
            iY += iLine;
        }
        if (iY + iLine > int(kFontPage))
            break;
        kPage.Blit(kGlyph, iX, iY + kRaster.GetAscender(), iX + iWidth, iY + iLine);
        PutU16(kRecords, uiCode);
        PutU16(kRecords, uint32_t(iX));
        PutU16(kRecords, uint32_t(iY));
        kRecords.push_back(uint8_t(iWidth));
        kRecords.push_back(0);
        ++uiCount;
        iX += iWidth;
    }
    Bytes kDatabase;
    PutU16(kDatabase, uiCount);
    kDatabase.push_back(uint8_t(iLine));
    kDatabase.push_back(1); // one page
    kDatabase.insert(kDatabase.end(), 4, 0);
    kDatabase.insert(kDatabase.end(), kRecords.begin(), kRecords.end());
    kOut.WriteData("$/Font/FontDatabase.l", kDatabase);
    kOut.WriteData("$/Font/FontTexture.nif", TextureScene({kPage}));
    for (const std::string& kFolder : Output::LanguageFolders())
        kOut.Copy(kFolder + "Font/DejaVuSans-LICENSE.txt", VY_SAMPLE_FONT_LICENCE);
}

// The label drawn on a key icon.
std::string IconLabel(uint32_t n)
{
    static const char* const kTop[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    static const char* const kMid[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    static const char* const kLow[] = {"Z", "X", "C", "V", "B", "N", "M"};
    if (n == 1)
        return "Esc";
    if (n >= 2 && n <= 11)
        return std::to_string((n - 1) % 10);
    if (n >= 16 && n <= 25)
        return kTop[n - 16];
    if (n >= 30 && n <= 38)
        return kMid[n - 30];
    if (n >= 44 && n <= 50)
        return kLow[n - 44];
    switch (n)
    {
    case 14: return "BS";
    case 15: return "Tab";
    case 28: return "Ent";
    case 29: return "Ctl";
    case 42: return "Sh";
    case 57: return "Spc";
    case 200: return "Up";
    case 208: return "Dn";
    case 203: return "Lt";
    case 205: return "Rt";
    default: break;
    }
    if (n >= 240 && n <= 247)
        return "M" + std::to_string(n - 239);
    if (n >= 250 && n <= 281)
        return "B" + std::to_string(n - 249);
    if (n >= 282 && n <= 285)
        return "D" + std::to_string(n - 281);
    if (n >= 290 && n <= 301)
        return "A" + std::to_string(n - 289);
    return std::to_string(n);
}

void WriteKeyIcons(Output& kOut, GlyphRaster& kRaster)
{
    Image kAtlas(4096 / kAtlasScale, 2048 / kAtlasScale);
    kRaster.SetPixelSize(12);
    for (uint32_t n = 0; n < kKeyIconCount; ++n)
    {
        const KeyIconRect* pkRect = GetKeyIconRect(n);
        if (!pkRect)
            continue;
        const int iL = pkRect->iLeft / int(kAtlasScale), iT = pkRect->iTop / int(kAtlasScale);
        const int iR = pkRect->iRight / int(kAtlasScale), iB = pkRect->iBottom / int(kAtlasScale);
        for (int y = iT; y < iB; ++y)
            for (int x = iL; x < iR; ++x)
            {
                const bool bEdge = x == iL || y == iT || x == iR - 1 || y == iB - 1;
                kAtlas.Put(x, y, bEdge ? 230 : 40, bEdge ? 230 : 40, bEdge ? 230 : 48,
                           bEdge ? 255 : 220);
            }
        const std::string kLabel = IconLabel(n);
        int iWidth = 0;
        for (char c : kLabel)
            iWidth += kRaster.Render(uint8_t(c)).iAdvance;
        int iPen = iL + std::max(1, (iR - iL - iWidth) / 2);
        const int iBaseline = iT + (iB - iT + kRaster.GetAscender()) / 2 - 1;
        for (char c : kLabel)
        {
            const GlyphRaster::Glyph kGlyph = kRaster.Render(uint8_t(c));
            kAtlas.Blit(kGlyph, iPen, iBaseline, iR - 1, iB - 1);
            iPen += kGlyph.iAdvance;
        }
    }
    kOut.WriteData("Keyboard.nif", TextureScene({kAtlas}));
}

// Chip i is a 32 by 32 cell of a 1024-pixel sheet, row-major, authored at
// its place on a 1280 by 720 screen.
void WriteChipTable(Output& kOut)
{
    Bytes kFile;
    for (uint32_t i = 0; i < kChipCount; ++i)
    {
        const float fCell = 32.0f / 1024.0f;
        const float fLeft = float(i % 32) * fCell, fTop = float((i / 32) % 32) * fCell;
        PutF32(kFile, 32.0f);                     // width
        PutF32(kFile, 32.0f);                     // height
        PutF32(kFile, fLeft);                     // left
        PutF32(kFile, fTop);                      // top
        PutF32(kFile, fLeft + fCell);             // right
        PutF32(kFile, fTop + fCell);              // bottom
        PutF32(kFile, float((i % 40) * 32));      // x
        PutF32(kFile, float((i / 40) % 22 * 32)); // y
    }
    kOut.WriteData("$/UI/UV/UIChipUVMT.l", kFile);
}

// A bank of four 256-pixel textures: a checker of the bank's colour, so a
// texture shows which bank and index it came from.
Bytes Bank(uint8_t ucHue)
{
    std::vector<Image> kImages;
    for (int t = 0; t < 4; ++t)
    {
        Image kImage(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                const bool bLight = ((x / 32) + (y / 32) + t) % 2 == 0;
                kImage.Put(x, y, bLight ? ucHue : 32, bLight ? uint8_t(64 * t) : 32,
                           bLight ? uint8_t(255 - ucHue) : 32, 255);
            }
        kImages.push_back(std::move(kImage));
    }
    return TextureScene(kImages);
}

} // namespace

void WriteUIData(Output& kOut)
{
    NiPropertyStartup();
    NiImageStartup();
    GlyphRaster kRaster;
    if (!kRaster.Open(VY_SAMPLE_FONT, kFontPixelSize))
    {
        kOut.Fail("cannot open the font " VY_SAMPLE_FONT);
    }
    else
    {
        WriteFont(kOut, kRaster);
        WriteKeyIcons(kOut, kRaster);
    }
    WriteChipTable(kOut);
    kOut.WriteData("$/UI/SystemUI.nif", Bank(200));
    kOut.WriteData("$/UI/StatusUI.nif", Bank(150));
    kOut.WriteData("$/UI/HomeUI.nif", Bank(100));
    kOut.WriteData("Sprites.nif", Bank(60));
    kOut.WriteData("$/LangSprites.nif", Bank(20));
    NiImageShutdown();
    NiPropertyShutdown();
}

} // namespace sampledata
