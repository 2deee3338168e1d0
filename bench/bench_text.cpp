// The text pipeline's speed: layout of single lines and of wrapped
// paragraphs, glyph quads built per millisecond, and a UI frame of 20 text
// items drawn through the font into a renderer that counts its batches,
// with the allocations of a frame in steady state.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "engine/core/image/NiImageStartup.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/scene/NiRenderer.h"
#include "ui/framework/text/ScreenMetrics.h"
#include "ui/framework/text/TextRenderer.h"

namespace
{

// ASCII 10 wide on a 256 by 128 page, lines 20 high.
std::vector<uint8_t> FontBytes()
{
    std::vector<uint8_t> kBytes = {0, 0, 20, 1, 0, 0, 0, 0};
    uint16_t usCount = 0;
    for (uint16_t c = 0x20; c < 0x7F; ++c, ++usCount)
    {
        const uint16_t usX = uint16_t((usCount % 16) * 16), usY = uint16_t((usCount / 16) * 20);
        const uint8_t aucRecord[8] = {
            uint8_t(c), 0, uint8_t(usX), uint8_t(usX >> 8), uint8_t(usY), uint8_t(usY >> 8), 10, 0};
        kBytes.insert(kBytes.end(), aucRecord, aucRecord + 8);
    }
    kBytes[0] = uint8_t(usCount);
    return kBytes;
}

// A renderer that only counts: batches, geometries drawn.
class CountingRenderer : public NiRenderer
{
public:
    CountingRenderer() { ms_pkRenderer = this; }
    ~CountingRenderer() override { ms_pkRenderer = nullptr; }
    void PurgeMaterial(NiProperty*) override {}
    void PurgeEffect(NiDynamicEffect*) override {}
    void PurgeGeometryData(NiGeometryData*) override {}
    void PurgeSkinPartitionRendererData(NiSkinPartition*) override {}
    void PurgeSkinInstance(NiSkinInstance*) override {}
    uint32_t GetFlags() const override { return 0; }
    bool IsInsideFrame() const override { return true; }
    bool CanUseGroup() const override { return true; }
    void Do_BeginBatch(NiPropertyState* p, NiDynamicEffectState* e) override
    {
        NiRenderer::Do_BeginBatch(p, e);
        ++batches;
    }
    void Do_BatchRenderShape(NiTriShape*) override { ++geometries; }
    void Do_BatchRenderStrips(NiTriStrips*) override {}
    void Do_RenderPoints(NiParticles*) override {}
    void Do_RenderLines(NiLines*) override {}
    long batches = 0;
    long geometries = 0;
};

struct TextWorld
{
    TextWorld()
    {
        NiPropertyStartup();
        NiImageStartup();
        CreateScreenMetrics();
        renderer = CreateTextRenderer();
        renderer->LoadFontsFromMemory(FontBytes());
    }
    ~TextWorld()
    {
        DestroyTextRenderer();
        DestroyScreenMetrics();
        NiImageShutdown();
        NiPropertyShutdown();
    }
    CTextRenderer* renderer;
};

// The font with its page built from a scene file, for the drawing benches.
CEngineFontTexture* BuildPages(TextWorld& kWorld)
{
    NiStream kOut;
    auto* pkPixels = new NiPixelData(256, 128, NiPixelFormat::RGBA32);
    kOut.InsertObject(NiSourceTexture::Create(pkPixels, NiTexture::FormatPrefs{}));
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    kOut.Save(pcBuffer, uiSize);
    NiStream kIn;
    kIn.Load(pcBuffer, uiSize);
    NiFree(pcBuffer);
    // Drawing goes to the font data's texture: give it one.
    CFontDataManager* pkData = kWorld.renderer->GetFontData();
    return pkData->UsePages(kIn);
}

void BM_LayoutSingleLines(benchmark::State& state)
{
    TextWorld kWorld;
    std::vector<std::u16string> kLines;
    for (int i = 0; i < 1000; ++i)
        kLines.push_back(u"Item " + std::u16string(1, char16_t(u'A' + i % 26)) +
                         u" costs 1200 gold and weighs 3");
    TextLines kOut;
    for (auto _ : state)
        for (const std::u16string& kLine : kLines)
            kWorld.renderer->LayoutText(0.0f, 0.0f, kLine.c_str(), kOut);
}
BENCHMARK(BM_LayoutSingleLines)->Unit(benchmark::kMicrosecond);

void BM_LayoutWrappedParagraphs(benchmark::State& state)
{
    TextWorld kWorld;
    std::u16string kParagraph;
    for (int i = 0; i < 10; ++i)
        kParagraph += u"The smith tempers the blade twice before dawn, then rests. ";
    kWorld.renderer->SetWrapWidth(600); // ten lines of about 60 glyphs
    TextLines kOut;
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            kWorld.renderer->LayoutText(0.0f, 0.0f, kParagraph.c_str(), kOut);
    state.counters["lines"] = double(kOut.GetCount());
}
BENCHMARK(BM_LayoutWrappedParagraphs)->Unit(benchmark::kMicrosecond);

// Twenty text items of 25 to 40 glyphs, drawn and flushed once a frame.
void BM_UIFrameOfTwentyTexts(benchmark::State& state)
{
    TextWorld kWorld;
    CountingRenderer kRenderer;
    BuildPages(kWorld);
    std::vector<std::u16string> kTexts;
    for (int i = 0; i < 20; ++i)
        kTexts.push_back(u"Menu entry number " + std::u16string(1, char16_t(u'a' + i)) +
                         std::u16string(size_t(7 + i % 15), u'.'));
    auto frame = [&]
    {
        for (int i = 0; i < 20; ++i)
            kWorld.renderer->DrawText(100.0f, 30.0f * float(i), kTexts[size_t(i)].c_str());
        kWorld.renderer->Flush();
    };
    frame(); // warm: pools and lists reach their size
    const long lBatches = kRenderer.batches;
    const long lAllocations = BenchAllocations();
    long lGlyphs = 0;
    for (const auto& kText : kTexts)
        lGlyphs += long(kText.size());
    for (auto _ : state)
        frame();
    const double dFrames = double(state.iterations());
    state.counters["batches_per_frame"] = double(kRenderer.batches - lBatches) / dFrames;
    state.counters["allocations_per_frame"] = double(BenchAllocations() - lAllocations) / dFrames;
    state.counters["glyph_quads_per_ms"] =
        benchmark::Counter(double(lGlyphs) * dFrames / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UIFrameOfTwentyTexts)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
