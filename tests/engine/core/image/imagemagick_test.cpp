// Our decoders against an independent one: ImageMagick writes files from
// generated pixels, and its own decode of each file is compared with ours.
#include "engine/core/image/NiImageFileConverter.h"
#include "tests/engine/core/image/ImageFiles.h"
#include "tests/engine/core/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using PF = NiPixelFormat;
using namespace imagetest;

namespace
{
// The Debian package's program; scripts/setup.sh installs it.
const char* const CONVERT = "/usr/bin/convert";

constexpr uint32_t W = 13, H = 7;

struct Output
{
    const char* name;    // file name in the folder
    const char* options; // convert options for this file
    const char* prefix;  // a format prefix such as "BMP3:"
};
// One input picture and the files made from it.
struct Input
{
    uint32_t width, height;
    bool opaque;
    int depth;
    std::vector<Output> outputs;
};
const Input s_akInputs[] = {
    {W,
     H,
     true,
     8,
     {{"plain.tga", "-type TrueColor", ""},
      {"rle24.tga", "-type TrueColor -compress RLE", ""},
      {"palette.tga", "-type Palette", ""},
      {"grey.tga", "-type Grayscale", ""},
      {"palette.bmp", "-type Palette -compress None", "BMP3:"},
      {"true.bmp", "-type TrueColor", "BMP3:"},
      {"grey.sgi", "-type Grayscale -alpha off", ""},
      {"dxt1.dds", "-define dds:compression=dxt1", ""}}},
    {W,
     H,
     false,
     8,
     {{"alpha.tga", "", ""},
      {"rle.tga", "-compress RLE", ""},
      // The default writer uses a longer (V5) information header.
      {"v5.bmp", "", ""},
      {"rle.sgi", "-compress RLE", ""},
      {"none.dds", "-define dds:compression=none", ""},
      {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=2", ""}}},
    // 16-bit samples of value h * 257: keeping the high byte is exact.
    {W, H, false, 16, {{"deep.sgi", "-depth 16", ""}}},
    {16, 8, false, 8, {{"mips.dds", "-define dds:compression=none -define dds:mipmaps=3", ""}}},
};

// Every file is made once, and ImageMagick's decode of all of them is read
// in one run, to keep the number of programs started small.
struct Oracle : ::testing::Test
{
    static void SetUpTestSuite()
    {
        s_dir = MakeTempFolder();
        if (access(CONVERT, X_OK) != 0)
            return;
        std::string decode = CONVERT;
        for (const Input& in : s_akInputs)
        {
            std::vector<uint8_t> rgba = MakeRGBA(in.width, in.height, in.opaque);
            if (in.depth == 16)
            {
                std::vector<uint8_t> wide;
                for (uint8_t v : rgba)
                    wide.insert(wide.end(), {v, v});
                rgba = wide;
            }
            const std::string raw = s_dir + "/" + in.outputs[0].name + ".rgba";
            WriteBytes(raw, rgba);
            std::string command = std::string(CONVERT) + " -size " + std::to_string(in.width) +
                                  "x" + std::to_string(in.height) + " -depth " +
                                  std::to_string(in.depth) + " -respect-parentheses rgba:" + raw;
            for (const Output& o : in.outputs)
            {
                command += std::string(" \\( +clone ") + o.options + " -write " + o.prefix + s_dir +
                           "/" + o.name + " +delete \\)";
                decode += " " + s_dir + "/" + o.name + "[0]";
            }
            command += " null:";
            if (std::system(command.c_str()) != 0)
                return;
        }
        // Level 0 of each, as 8-bit RGBA in the orientation the file declares.
        decode += " -auto-orient -depth 8 rgba:-";
        std::vector<uint8_t> bytes;
        if (FILE* pipe = popen(decode.c_str(), "r"))
        {
            uint8_t chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            pclose(pipe);
        }
        size_t at = 0;
        for (const Input& in : s_akInputs)
            for (const Output& o : in.outputs)
            {
                const size_t size = size_t(in.width) * in.height * 4;
                if (at + size <= bytes.size())
                    s_kTheirs[o.name].assign(bytes.begin() + at, bytes.begin() + at + size);
                at += size;
            }
    }
    static void TearDownTestSuite()
    {
        if (s_dir != "/tmp")
            std::filesystem::remove_all(s_dir);
    }
    void SetUp() override
    {
        ASSERT_EQ(access(CONVERT, X_OK), 0)
            << "ImageMagick's convert is missing: run scripts/setup.sh imagemagick";
    }

    // Our decode (read in the format given, then as RGBA32) against the
    // oracle's, within the tolerance per channel.
    static void Compare(const char* name, const PF& expected, int tolerance)
    {
        const std::string path = s_dir + "/" + name;
        NiImageFileConverter converter;
        NiPixelDataPtr data = converter.ReadImageFile(path.c_str(), nullptr);
        ASSERT_TRUE(data) << path;
        EXPECT_TRUE(data->GetPixelFormat() == expected) << path;
        NiPixelDataPtr rgba = converter.ConvertPixelData(*data, PF::RGBA32, nullptr, false);
        ASSERT_TRUE(rgba) << path;
        const std::vector<uint8_t>& theirs = s_kTheirs[name];
        ASSERT_EQ(rgba->GetSizeInBytes(), theirs.size()) << path;
        int worst = 0;
        for (size_t k = 0; k < theirs.size(); k++)
            worst = std::max(worst, std::abs(int(rgba->GetPixels()[k]) - int(theirs[k])));
        EXPECT_LE(worst, tolerance) << path;
    }
    static std::string s_dir;
    static std::map<std::string, std::vector<uint8_t>> s_kTheirs;
};
std::string Oracle::s_dir;
std::map<std::string, std::vector<uint8_t>> Oracle::s_kTheirs;
} // namespace

TEST_F(Oracle, Targa)
{
    Compare("plain.tga", PF::RGB24, 0);
    Compare("rle24.tga", PF::RGB24, 0);
    Compare("palette.tga", PF::PAL8, 0);
    Compare("grey.tga", PF::RGB24, 0);
    Compare("alpha.tga", PF::RGBA32, 0);
    Compare("rle.tga", PF::RGBA32, 0);
}

TEST_F(Oracle, Bitmap)
{
    Compare("palette.bmp", PF::PAL8, 0);
    Compare("true.bmp", PF::RGB24, 0);
    Compare("v5.bmp", PF::RGBA32, 0);
}

TEST_F(Oracle, SGI)
{
    Compare("rle.sgi", PF::RGBA32, 0);
    Compare("grey.sgi", PF::RGB24, 0);
    Compare("deep.sgi", PF::RGBA32, 0);
}

TEST_F(Oracle, DDS)
{
    Compare("none.dds", PF::RGBA32, 0);
    Compare("mips.dds", PF::RGBA32, 0);
    // Our endpoints are shifted, the oracle's replicated: within 8 a channel.
    Compare("dxt1.dds", PF::DXT1, 8);
    Compare("dxt5.dds", PF::DXT5, 8);

    NiImageFileConverter converter;
    NiPixelDataPtr chain = converter.ReadImageFile((s_dir + "/mips.dds").c_str(), nullptr);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->GetNumMipmapLevels(), 4u);
}
