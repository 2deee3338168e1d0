// Loading scene files of properties and shared textures. A file of 2,000
// source textures naming 500 external images through one palette, at 1x
// and 4x that size (4x the content should take at most 5x the time: no
// search grows with the palette or the file); and a file of property bodies
// against decoding the same bytes straight into plain records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiDefaultTexturePalette.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiFile.h"
#include "sdk/crt/byte_order.h"
#include "tests/engine/core/NifBuilder.h"

using niftest::Bytes;
using niftest::NifBuilder;

namespace
{
void EnsureEngine()
{
    static bool s_bStarted = []
    {
        NiRegisterMainLibrary();
        NiEngineStartup(nullptr);
        // Every named image exists; no disk is touched.
        NiFile::SetFileExistsFunc([](const char*, NiFile::OpenMode) { return true; });
        NiSourceTexture::SetUsePreloading(false);
        return true;
    }();
    (void)s_bStarted;
}

void NetPart(NifBuilder& kFile, Bytes& b)
{
    kFile.Name(b, "");
    b.U32(0).U32(0xFFFFFFFF);
}

// uiTextures source textures naming uiImages images, four per image.
std::vector<uint8_t> TextureFile(uint32_t uiTextures, uint32_t uiImages)
{
    NifBuilder kFile;
    for (uint32_t i = 0; i < uiTextures; ++i)
    {
        Bytes b = kFile.Body();
        NetPart(kFile, b);
        const std::string kName = "textures/image" + std::to_string(i % uiImages) + ".dds";
        b.U8(1).U32(kFile.String(kName)).U32(0xFFFFFFFF);
        b.U32(6).U32(2).U32(3).U8(1).U8(0).U8(0);
        kFile.Add("NiSourceTexture", b);
        kFile.top.push_back(i);
    }
    return kFile.Build();
}

void BM_LoadSharedTextures(benchmark::State& kState)
{
    EnsureEngine();
    const uint32_t uiScale = uint32_t(kState.range(0));
    const std::vector<uint8_t> kBytes = TextureFile(2000 * uiScale, 500 * uiScale);
    for (auto _ : kState)
    {
        NiDefaultTexturePalettePtr spPalette = new NiDefaultTexturePalette;
        NiStream kStream;
        kStream.SetTexturePalette(spPalette);
        const bool bOk = kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
        benchmark::DoNotOptimize(bOk);
        if (!bOk || spPalette->GetCount() != 500 * uiScale)
            kState.SkipWithError("the textures were not shared");
    }
    kState.counters["textures"] = double(2000 * uiScale);
}
BENCHMARK(BM_LoadSharedTextures)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

constexpr uint32_t PROPERTY_COUNT = 3000;

// Alpha, material and z-buffer bodies in turn.
std::vector<uint8_t> PropertyFile(std::vector<size_t>* pkBodyStarts)
{
    NifBuilder kFile;
    for (uint32_t i = 0; i < PROPERTY_COUNT; ++i)
    {
        Bytes b = kFile.Body();
        NetPart(kFile, b);
        switch (i % 3)
        {
        case 0:
            b.U16(0x00ED).U8(uint8_t(i));
            kFile.Add("NiAlphaProperty", b);
            break;
        case 1:
            for (int k = 0; k < 14; ++k)
                b.F32(0.25f * float(k));
            kFile.Add("NiMaterialProperty", b);
            break;
        default:
            b.U16(0x000F);
            kFile.Add("NiZBufferProperty", b);
            break;
        }
        kFile.top.push_back(i);
    }
    if (pkBodyStarts)
    {
        pkBodyStarts->clear();
        size_t uiOffset = 0;
        for (const auto& kObject : kFile.objects)
        {
            pkBodyStarts->push_back(uiOffset);
            uiOffset += kObject.body.size();
        }
        pkBodyStarts->push_back(uiOffset);
    }
    return kFile.Build();
}

void BM_LoadPropertyBodies(benchmark::State& kState)
{
    EnsureEngine();
    const std::vector<uint8_t> kBytes = PropertyFile(nullptr);
    for (auto _ : kState)
    {
        NiStream kStream;
        const bool bOk = kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
        benchmark::DoNotOptimize(bOk);
    }
}
BENCHMARK(BM_LoadPropertyBodies)->Unit(benchmark::kMicrosecond);

// The same bodies decoded field by field into plain records, each in a
// fresh allocation as the stream makes one object per body.
struct RawRecord
{
    uint32_t uiName, uiExtra, uiController;
    uint16_t usFlags;
    uint8_t ucRef;
    float afMaterial[14];
};

void BM_DecodePropertyBodiesRaw(benchmark::State& kState)
{
    std::vector<size_t> kStarts;
    const std::vector<uint8_t> kWhole = PropertyFile(&kStarts);
    // The bodies stand just before the top-object list (a count and one
    // index per object); kStarts ends with their total size.
    const size_t uiTopBytes = 4 + 4 * size_t(PROPERTY_COUNT);
    const uint8_t* pucBodies = kWhole.data() + kWhole.size() - uiTopBytes - kStarts.back();
    for (auto _ : kState)
    {
        std::vector<RawRecord*> kRecords;
        kRecords.reserve(PROPERTY_COUNT);
        for (uint32_t i = 0; i < PROPERTY_COUNT; ++i)
        {
            const uint8_t* p = pucBodies + kStarts[i];
            auto* pkRecord = new RawRecord{};
            pkRecord->uiName = crt::ReadLe32(p);
            pkRecord->uiExtra = crt::ReadLe32(p + 4);
            pkRecord->uiController = crt::ReadLe32(p + 8);
            p += 12;
            if (i % 3 == 1)
            {
                for (int k = 0; k < 14; ++k)
                {
                    const uint32_t uiBits = crt::ReadLe32(p + 4 * k);
                    std::memcpy(&pkRecord->afMaterial[k], &uiBits, 4);
                }
            }
            else
            {
                pkRecord->usFlags = crt::ReadLe16(p);
                if (i % 3 == 0)
                    pkRecord->ucRef = p[2];
            }
            kRecords.push_back(pkRecord);
        }
        benchmark::DoNotOptimize(kRecords.data());
        for (RawRecord* pk : kRecords)
            delete pk;
    }
}
BENCHMARK(BM_DecodePropertyBodiesRaw)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
