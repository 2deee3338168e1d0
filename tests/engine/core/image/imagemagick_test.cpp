// Our decoders against an independent one: ImageMagick writes files from
// generated pixels, and its own decode of each file is compared with ours.
#include "engine/core/image/NiImageFileConverter.h"
#include "tests/engine/core/image/ImageFiles.h"
#include "tests/engine/core/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using PF = NiPixelFormat;
using namespace imagetest;

namespace
{
// The Debian package's program; scripts/setup.sh installs it.
const char* const CONVERT = "/usr/bin/convert";

struct Oracle : ::testing::Test
{
    static void SetUpTestSuite() { s_dir = MakeTempFolder(); }
    void SetUp() override
    {
        ASSERT_EQ(access(CONVERT, X_OK), 0)
            << "ImageMagick's convert is missing: run scripts/setup.sh imagemagick";
    }

    struct Output
    {
        std::string name;    // file name in the folder
        std::string options; // convert options for this file
        std::string prefix;  // a format prefix such as "BMP3:"
    };
    // Writes the pixels (8 or 16 bits a channel) and has one convert run
    // make every output from them.
    static void Make(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                     const std::vector<Output>& outputs, int depth = 8)
    {
        const std::string raw = s_dir + "/" + outputs[0].name + ".rgba";
        ASSERT_TRUE(WriteBytes(raw, rgba));
        std::string command = std::string(CONVERT) + " -size " + std::to_string(w) + "x" +
                              std::to_string(h) + " -depth " + std::to_string(depth) +
                              " rgba:" + raw;
        for (const Output& o : outputs)
            command += " \\( +clone " + o.options + " -write " + o.prefix + s_dir + "/" + o.name +
                       " +delete \\)";
        command += " null:";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The oracle's decode of every file, level 0 as 8-bit RGBA in the
    // orientation the file declares, one frame after the other.
    static std::vector<uint8_t> Decode(const std::vector<Output>& outputs)
    {
        std::string command = CONVERT;
        for (const Output& o : outputs)
            command += " " + s_dir + "/" + o.name + "[0]";
        command += " -auto-orient -depth 8 rgba:-";
        std::vector<uint8_t> bytes;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return bytes;
        uint8_t chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        pclose(pipe);
        return bytes;
    }
    // Ours: read through the converter, level 0 as RGBA32.
    static std::vector<uint8_t> Ours(const std::string& path, const PF& expected)
    {
        NiImageFileConverter converter;
        NiPixelDataPtr data = converter.ReadImageFile(path.c_str(), nullptr);
        if (!data)
            return {};
        EXPECT_TRUE(data->GetPixelFormat() == expected) << path;
        NiPixelDataPtr rgba = converter.ConvertPixelData(*data, PF::RGBA32, nullptr, false);
        if (!rgba)
            return {};
        return std::vector<uint8_t>(rgba->GetPixels(), rgba->GetPixels() + rgba->GetSizeInBytes());
    }
    // Each output decoded by us (in the format given) and by the oracle,
    // within the tolerance per channel.
    static void Compare(const std::vector<Output>& outputs, const std::vector<const PF*>& formats,
                        int tolerance)
    {
        const std::vector<uint8_t> theirs = Decode(outputs);
        size_t at = 0;
        for (size_t i = 0; i < outputs.size(); i++)
        {
            const std::string path = s_dir + "/" + outputs[i].name;
            const std::vector<uint8_t> ours = Ours(path, *formats[i]);
            ASSERT_FALSE(ours.empty()) << path;
            ASSERT_LE(at + ours.size(), theirs.size()) << path;
            int worst = 0;
            for (size_t k = 0; k < ours.size(); k++)
                worst = std::max(worst, std::abs(int(ours[k]) - int(theirs[at + k])));
            EXPECT_LE(worst, tolerance) << path;
            at += ours.size();
        }
        EXPECT_EQ(at, theirs.size());
    }
    static std::string s_dir;
};
std::string Oracle::s_dir;

constexpr uint32_t W = 13, H = 7;
} // namespace

TEST_F(Oracle, Targa)
{
    const std::vector<Output> opaque = {{"plain.tga", "-type TrueColor", ""},
                                        {"rle24.tga", "-type TrueColor -compress RLE", ""},
                                        {"palette.tga", "-type Palette", ""},
                                        {"grey.tga", "-type Grayscale", ""}};
    Make(W, H, MakeRGBA(W, H, true), opaque);
    Compare(opaque, {&PF::RGB24, &PF::RGB24, &PF::PAL8, &PF::RGB24}, 0);
    const std::vector<Output> alpha = {{"alpha.tga", "", ""}, {"rle.tga", "-compress RLE", ""}};
    Make(W, H, MakeRGBA(W, H, false), alpha);
    Compare(alpha, {&PF::RGBA32, &PF::RGBA32}, 0);
}

TEST_F(Oracle, Bitmap)
{
    const std::vector<Output> opaque = {{"palette.bmp", "-type Palette -compress None", "BMP3:"},
                                        {"true.bmp", "-type TrueColor", "BMP3:"}};
    Make(W, H, MakeRGBA(W, H, true), opaque);
    Compare(opaque, {&PF::PAL8, &PF::RGB24}, 0);
    // The default writer uses a longer (V5) information header.
    const std::vector<Output> v5 = {{"v5.bmp", "", ""}};
    Make(W, H, MakeRGBA(W, H, false), v5);
    Compare(v5, {&PF::RGBA32}, 0);
}

TEST_F(Oracle, SGI)
{
    const std::vector<Output> eight = {{"rle.sgi", "-compress RLE", ""},
                                       {"grey.sgi", "-type Grayscale -alpha off", ""}};
    Make(W, H, MakeRGBA(W, H, false), eight);
    Compare(eight, {&PF::RGBA32, &PF::RGB24}, 0);
    // 16-bit samples of value h * 257: keeping the high byte is exact.
    std::vector<uint8_t> wide;
    for (uint8_t v : MakeRGBA(W, H, false))
        wide.insert(wide.end(), {v, v});
    const std::vector<Output> deep = {{"deep.sgi", "-depth 16", ""}};
    Make(W, H, wide, deep, 16);
    Compare(deep, {&PF::RGBA32}, 0);
}

TEST_F(Oracle, DDS)
{
    const std::vector<Output> plain = {{"none.dds", "-define dds:compression=none", ""}};
    Make(W, H, MakeRGBA(W, H, false), plain);
    Compare(plain, {&PF::RGBA32}, 0);
    const std::vector<Output> mips = {
        {"mips.dds", "-define dds:compression=none -define dds:mipmaps=3", ""}};
    Make(16, 8, MakeRGBA(16, 8, false), mips);
    Compare(mips, {&PF::RGBA32}, 0);
    // Our endpoints are shifted, the oracle's replicated: within 8 a channel.
    const std::vector<Output> opaque = {{"dxt1.dds", "-define dds:compression=dxt1", ""}};
    Make(W, H, MakeRGBA(W, H, true), opaque);
    Compare(opaque, {&PF::DXT1}, 8);
    const std::vector<Output> alpha = {
        {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=2", ""}};
    Make(W, H, MakeRGBA(W, H, false), alpha);
    Compare(alpha, {&PF::DXT5}, 8);

    NiImageFileConverter converter;
    NiPixelDataPtr chain = converter.ReadImageFile((s_dir + "/mips.dds").c_str(), nullptr);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->GetNumMipmapLevels(), 4u);
}
