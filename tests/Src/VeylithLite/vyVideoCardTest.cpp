/*
 * Tests vyVideoCard and PIXEL_FORMAT against a test Direct3D 9 layer; each test sets that layer's
 * adapters, desktop sizes, modes and accepted depth formats through d3d9::test. The VideoCardTest
 * fixture installs the adapters, runs RefreshModes on a new IDirect3D9 and returns the kept modes
 * as width x height @ refresh strings. Each test therefore reads as the mode list it expects.
 * Settings tests write the ini through SettingsFolderTest before constructing a card, whose
 * settings then reflect the file. The deferred release and free lists are checked by counting
 * AgeDeferredLists calls.
 */
#include "Src/VeylithLite/vyVideoCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Src/VeylithLite/FatalText.h"
#include "tests/Src/VeylithLite/SettingsFolder.h"

using namespace d3d9;

namespace
{

class VideoCardTest : public SettingsFolderTest
{
protected:
    // Adapters are shared test state, so they are cleared before the settings folder is torn down.
    void TearDown() override
    {
        d3d9::test::ResetAdapters();
        SettingsFolderTest::TearDown();
    }

    // One adapter on a desktop of that size offering exactly these modes.
    static d3d9::test::AdapterConfig Adapter(win32::LONG width, win32::LONG height,
                                             std::vector<D3DDISPLAYMODE> modes)
    {
        d3d9::test::AdapterConfig adapter;
        adapter.monitor = {0, 0, width, height};
        adapter.modes = std::move(modes);
        return adapter;
    }

    // Returns card.modes in the card's own order, so the tests also check sorting.
    std::vector<std::string> Refresh(const std::vector<d3d9::test::AdapterConfig>& adapters)
    {
        d3d9::test::SetAdapters(adapters);
        // Each refresh gets its own interface, released once RefreshModes has read it.
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        card.RefreshModes(d3d);
        d3d->Release();
        std::vector<std::string> out;
        for (const vyDisplayMode& m : card.modes)
            out.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
                          std::to_string(m.refreshRate));
        return out;
    }

    vyVideoCard card;
};

constexpr D3DFORMAT X = D3DFMT_X8R8G8B8;

} // namespace

TEST(PixelFormat, TableEntriesAndInvalidCode)
{
    PIXEL_FORMAT pf;
    pf.Init(D3DFMT_X8R8G8B8);
    // Colour formats report kind 1 and depth formats kind 2. X8R8G8B8 counts 24 bits while taking
    // 4 bytes.
    EXPECT_EQ(pf.kind, 1u);
    EXPECT_EQ(pf.bitsPerPixel, 24);
    EXPECT_EQ(pf.bytesPerPixel, 4);
    EXPECT_EQ(pf.redMask, 0xFF0000u);
    pf.Init(D3DFMT_A1R5G5B5);
    EXPECT_EQ(pf.alphaMask, 0x8000u);
    EXPECT_EQ(pf.alphaBits, 1);
    EXPECT_EQ(pf.greenMask, 0x3E0u);
    pf.Init(D3DFMT_X1R5G5B5);
    EXPECT_EQ(pf.bitsPerPixel, 15);
    pf.Init(D3DFMT_D24S8);
    EXPECT_EQ(pf.kind, 2u);
    EXPECT_EQ(pf.depthBits, 24);
    EXPECT_EQ(pf.stencilBits, 8);
    EXPECT_EQ(pf.depthBytes, 4);
    pf.Init(D3DFMT_D16_LOCKABLE);
    EXPECT_EQ(pf.depthBits, 16);
    // An unknown format code is fatal, and the message includes the number.
    EXPECT_EQ(FatalText([] { PIXEL_FORMAT().Init(99); }),
              "PIXEL_FORMAT::Init, Invalid Pixel Format 99");
}

TEST_F(VideoCardTest, WidthRunKeepsTallestShapeAtLeastAsWideAsDesktop)
{
    // All four modes share width 1280, so one height is kept. A 16:9 desktop (1.78) keeps 720, the
    // only shape at least that wide. A 4:3 desktop (1.33) admits 720, 768 and 960 and keeps the
    // tallest, 960. Given only 1024 (1.25) and 960 (1.33), none is as wide as 16:9, and 960 is
    // kept.
    std::vector<D3DDISPLAYMODE> modes = {
        {1280, 1024, 60, X}, {1280, 768, 60, X}, {1280, 720, 60, X}, {1280, 960, 60, X}};
    EXPECT_EQ(Refresh({Adapter(1920, 1080, modes)}), std::vector<std::string>{"1280x720@60"});
    EXPECT_EQ(Refresh({Adapter(1600, 1200, modes)}), std::vector<std::string>{"1280x960@60"});
    EXPECT_EQ(Refresh({Adapter(1920, 1080, {{1280, 1024, 60, X}, {1280, 960, 60, X}})}),
              std::vector<std::string>{"1280x960@60"});
}

TEST_F(VideoCardTest, RefreshNearest60AndSortedByWidth)
{
    // Per size, the rate closest to 60 is kept: 60 over 75, and 59 over 75. A size with only 75
    // keeps 75. Output is ordered by width.
    EXPECT_EQ(Refresh({Adapter(1920, 1080,
                               {{1920, 1080, 75, X},
                                {1280, 720, 75, X},
                                {1920, 1080, 60, X},
                                {800, 600, 59, X},
                                {800, 600, 75, X}})}),
              (std::vector<std::string>{"800x600@59", "1280x720@75", "1920x1080@60"}));
}

TEST_F(VideoCardTest, RecordsDepthFormatAndBits)
{
    d3d9::test::AdapterConfig adapter =
        Adapter(1920, 1080, {{1280, 720, 60, X}, {1024, 768, 60, D3DFMT_A8R8G8B8}});
    // Depth formats are tried in this order. D32 is refused with X8R8G8B8, so that mode falls to
    // D24S8, while the A8R8G8B8 mode keeps D32.
    adapter.depthFormats = {D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D16};
    adapter.depthMismatches = {{X, D3DFMT_D32}};
    Refresh({adapter});
    ASSERT_EQ(card.modes.Count(), 2);
    EXPECT_EQ(card.modes[0].width, 1024u);
    EXPECT_EQ(card.modes[0].bitsPerPixel, 32u);
    EXPECT_EQ(card.modes[0].depthFormat, D3DFMT_D32);
    EXPECT_EQ(card.modes[1].bitsPerPixel, 24u); // X8R8G8B8 counts 24
    EXPECT_EQ(card.modes[1].depthFormat, D3DFMT_D24S8);

    // A mode whose formats accept no depth buffer is left out.
    adapter.depthFormats = {D3DFMT_D24X8};
    // With an empty list, FindClosestMode returns -1.
    EXPECT_TRUE(Refresh({adapter}).empty());
    EXPECT_EQ(card.FindClosestMode(1280, 720, 32, 60), -1);
}

TEST_F(VideoCardTest, AdapterNumberOutOfRangeUsesAdapterZeroAndItsMonitor)
{
    // AdapterNumber=3 is read as written; RefreshModes finds one adapter, resets it to 0 and takes
    // adapter 0's monitor handle and rectangle.
    WriteIni("[Graphics]\nAdapterNumber=3\n");
    vyVideoCard fromFile;
    EXPECT_EQ(fromFile.settings.adapterNumber, 3);
    d3d9::test::SetAdapters({Adapter(1600, 1200, {{1024, 768, 60, X}})});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    fromFile.RefreshModes(d3d);
    EXPECT_EQ(fromFile.settings.adapterNumber, 0);
    EXPECT_EQ(fromFile.monitor, d3d->GetAdapterMonitor(0));
    EXPECT_EQ(fromFile.monitorInfo.rcMonitor.right, 1600);
    d3d->Release();
}

TEST_F(VideoCardTest, FailingModeQueryIsFatal)
{
    d3d9::test::SetAdapters({Adapter(1920, 1080, {{1280, 720, 60, X}})});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The next mode enumeration fails, and RefreshModes reports it as a fatal DXFAIL naming the
    // error.
    win32::test::FailNext("EnumAdapterModes", win32::DWORD(D3DERR_INVALIDCALL));
    EXPECT_EQ(FatalText([&] { card.RefreshModes(d3d); }),
              "vyVideoCard.cpp (724) : DXFAIL : D3DERR_INVALIDCALL");
    d3d->Release();
}

TEST_F(VideoCardTest, FindClosestMode)
{
    Refresh({Adapter(1920, 1080, {{1360, 768, 60, X}, {1400, 1050, 60, X}, {1024, 768, 60, X}})});
    // 1366x768 is nearest to 1360x768. Requests below or beyond every mode get the smallest (1024)
    // or largest (1400).
    int32_t index = card.FindClosestMode(1366, 768, 32, 60);
    ASSERT_GE(index, 0);
    EXPECT_EQ(card.modes[index].width, 1360u);
    EXPECT_EQ(card.modes[card.FindClosestMode(1, 1, 0, 0)].width, 1024u);
    EXPECT_EQ(card.modes[card.FindClosestMode(5000, 5000, 0, 0)].width, 1400u);
}

TEST_F(VideoCardTest, SizeOfMinusOneMeansDefault)
{
    // -1 sizes fall back to the 1280x720 defaults.
    WriteIni("[Graphics]\nWidth=-1\nHeight=-1\n");
    vyVideoCard fromFile;
    EXPECT_EQ(fromFile.settings.width, 1280);
    EXPECT_EQ(fromFile.settings.height, 720);
}

namespace
{
// Release only counts down and never deletes, so a stack object can go to ReleaseLater and its
// count can be read afterwards.
struct CountedInterface : win32::IUnknown
{
    win32::ULONG AddRef() override { return ++refs; }
    win32::ULONG Release() override { return --refs; }
    int refs = 1;
};
} // namespace

TEST_F(VideoCardTest, DeferredListsReleaseOnFifthFrameStep)
{
    CountedInterface object;
    card.ReleaseLater(&object);
    card.FreeLater(vyMalloc(16));
    // Four ageing steps keep both entries; the fifth releases the interface once and frees the
    // block.
    for (int step = 1; step <= 4; ++step)
    {
        card.AgeDeferredLists();
        EXPECT_EQ(object.refs, 1) << step;
        EXPECT_EQ(card.freeLater.Count(), 1) << step;
    }
    card.AgeDeferredLists();
    EXPECT_EQ(object.refs, 0);
    EXPECT_EQ(card.releaseLater.Count(), 0);
    EXPECT_EQ(card.freeLater.Count(), 0);

    // Entries still waiting when the display object goes are let go then.
    CountedInterface late;
    {
        // Destroying the card with entries pending releases them, so late drops to 0.
        vyVideoCard other;
        other.ReleaseLater(&late);
        other.FreeLater(vyMalloc(8));
    }
    EXPECT_EQ(late.refs, 0);
}
