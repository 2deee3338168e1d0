/*
 * Tests the Direct3D 9 format tables and the system description built over configurable test
 * adapters. The description is checked for display modes and their refresh rates, device
 * descriptions, windowed support, default frame-buffer formats, depth-stencil choice and
 * multisample quality levels. For each fixture test, Describe installs the adapter configs,
 * creates a Direct3D object and builds NiDX9SystemDesc over it with the five display formats. It
 * then drops its own Direct3D reference. TearDown resets the adapters so one test's configuration
 * never reaches the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/image/NiPixelFormat.h"
#include "engine/render/NiDX9SystemDesc.h"
#include "sdk/d3d9/d3d9.h"
#include "tests/support/D3D9Check.h"

using namespace d3d9;

namespace
{

// These are the candidate display formats handed to every description that Describe builds.
const std::vector<uint32_t> kDisplayFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5,
                                               D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};

// A system description over the adapters a test configures.
class SystemDescTest : public ::testing::Test
{
protected:
    void TearDown() override { test::ResetAdapters(); }

    std::unique_ptr<NiDX9SystemDesc> Describe(const std::vector<test::AdapterConfig>& kAdapters)
    {
        test::SetAdapters(kAdapters);
        IDirect3D9* pkD3D = Direct3DCreate9(D3D_SDK_VERSION);
        auto spDesc = std::make_unique<NiDX9SystemDesc>(pkD3D, kDisplayFormats);
        // Only this function's reference is released, after the description has been built from
        // the object.
        pkD3D->Release();
        return spDesc;
    }

    vytest::D3D9LeakCheck m_kLeaks;
};

} // namespace

TEST(DX9FormatTables, BitsNamesAndDepthBits)
{
    EXPECT_EQ(GetD3DFormatBitsPerPixel(D3DFMT_G16R16), 32u);
    EXPECT_EQ(GetD3DFormatBitsPerPixel(D3DFMT_DXT1), 0u);
    // A format missing from the table answers all ones, which keeps it apart from the 0 given for
    // the block-compressed DXT1.
    EXPECT_EQ(GetD3DFormatBitsPerPixel(37), 0xFFFFFFFFu);
    EXPECT_EQ(GetD3DFormatBitsPerPixel(D3DFMT_A32B32G32R32F), 128u);
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_UNKNOWN), "UNKNOWN");
    // A format that has no entry in the name table is also named "UNKNOWN".
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_A1), "UNKNOWN");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_MULTI2_ARGB8), "D3DFMT_MULTI2_ARGB8");
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
    // Both outputs start at 1, so the zeros expected for D24FS8 show that the call writes them.
    uint32_t uiDepth = 1, uiStencil = 1;
    GetDepthStencilBits(D3DFMT_D24FS8, &uiDepth, &uiStencil);
    EXPECT_EQ(uiDepth, 0u);
    EXPECT_EQ(uiStencil, 0u);
    GetDepthStencilBits(D3DFMT_D24X4S4, &uiDepth, &uiStencil);
    EXPECT_EQ(uiDepth, 24u);
    EXPECT_EQ(uiStencil, 4u);
}

TEST_F(SystemDescTest, ModesMergeTheirRefreshRatesAndAnswerTheClosest)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // The three 800x600 X8R8G8B8 entries merge into one mode. With the 640x480 mode and the R5G6B5
    // one, that gives the three modes checked below.
    kAdapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8},
                      {800, 600, 75, D3DFMT_X8R8G8B8},
                      {640, 480, 60, D3DFMT_X8R8G8B8},
                      {800, 600, 85, D3DFMT_X8R8G8B8},
                      {800, 600, 60, D3DFMT_R5G6B5}};
    auto spDesc = Describe({kAdapter, test::StandardAdapter(1280, 1024)});
    ASSERT_EQ(spDesc->GetAdapterCount(), 2u);
    const NiDX9AdapterDesc* pkAdapter = spDesc->GetAdapter(0);
    ASSERT_EQ(pkAdapter->GetModeCount(), 3u);
    EXPECT_STREQ(pkAdapter->GetIdentifier().Description, "Stand-in Display Adapter");
    // The desktop mode comes from the adapter config, not from its mode list, which has nothing
    // 1920 wide.
    EXPECT_EQ(pkAdapter->GetDesktopMode().Width, 1920u);

    struct Case
    {
        uint32_t uiAsked;
        uint32_t uiGiven;
    };
    // Traced cases: asking 72 gets the nearer 75, and 50, below every rate, gets 60. Asking 80 is
    // 5 from both 75 and 85 and gets 75, so a tie goes to the lower rate. Asking 200 gets the
    // highest, 85, and 0 comes back as 0.
    for (const Case& k : {Case{72, 75}, Case{50, 60}, Case{0, 0}, Case{80, 75}, Case{200, 85}})
    {
        uint32_t uiRefresh = k.uiAsked;
        const NiDX9AdapterDesc::ModeDesc* pkMode =
            pkAdapter->FindMode(D3DFMT_X8R8G8B8, 800, 600, &uiRefresh);
        ASSERT_NE(pkMode, nullptr);
        // Bits per pixel follow from the format, which is 32 for X8R8G8B8.
        EXPECT_EQ(pkMode->m_uiBitsPerPixel, 32u);
        EXPECT_EQ(uiRefresh, k.uiGiven) << k.uiAsked;
    }
    uint32_t uiRefresh = 60;
    // There is no 1024x768 mode, so the answer is null and the refresh rate passed in is left at
    // 60.
    EXPECT_EQ(pkAdapter->FindMode(D3DFMT_X8R8G8B8, 1024, 768, &uiRefresh), nullptr);
    EXPECT_EQ(uiRefresh, 60u);
    // The 800x600 R5G6B5 mode is found separately from the X8R8G8B8 ones of the same size.
    EXPECT_NE(pkAdapter->FindMode(D3DFMT_R5G6B5, 800, 600, &uiRefresh), nullptr);
}

TEST_F(SystemDescTest, DeviceDescriptionsAndFrameBufferFormats)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    kAdapter.modes.push_back({800, 600, 60, D3DFMT_R5G6B5});
    // Refusing REF leaves its description present but invalid. SW is not described at all, so its
    // lookup answers null.
    kAdapter.refusedDeviceTypes = {D3DDEVTYPE_REF};
    auto spDesc = Describe({kAdapter});
    const NiDX9AdapterDesc* pkAdapter = spDesc->GetAdapter(0);
    const NiDX9DeviceDesc* pkHAL = pkAdapter->GetDeviceDesc(D3DDEVTYPE_HAL);
    ASSERT_TRUE(pkHAL->IsValid());
    EXPECT_FALSE(pkAdapter->GetDeviceDesc(D3DDEVTYPE_REF)->IsValid());
    EXPECT_EQ(pkAdapter->GetDeviceDesc(D3DDEVTYPE_SW), nullptr);

    // The R5G6B5 modes cannot be shown windowed on a 32-bit desktop.
    ASSERT_EQ(pkHAL->GetDisplayFormatCount(), 3u);
    EXPECT_EQ(pkHAL->GetDisplayFormat(0)->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_TRUE(pkHAL->GetDisplayFormat(0)->IsFullscreen());
    EXPECT_TRUE(pkHAL->GetDisplayFormat(0)->IsWindowed());
    EXPECT_TRUE(pkHAL->IsWindowedCapable());
    EXPECT_FALSE(pkHAL->FindDisplayFormat(D3DFMT_R5G6B5)->IsWindowed());

    // The first argument selects windowed. Windowed 32-bit gives A8R8G8B8 and fullscreen 16-bit
    // gives R5G6B5 from the added mode. Windowed 16-bit and any 24-bit request find nothing and
    // answer 0.
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(true, 32), NiFrameBufferFormats::FBFMT_A8R8G8B8);
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(false, 16), NiFrameBufferFormats::FBFMT_R5G6B5);
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(true, 16), 0u);
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(true, 24), 0u);
}

TEST_F(SystemDescTest, DepthStencilChoiceFollowsTheCandidateOrder)
{
    struct Case
    {
        std::vector<D3DFORMAT> kSupported;
        uint32_t uiDepth;
        uint32_t uiStencil;
        uint32_t uiChosen;
    };
    const std::vector<D3DFORMAT> kFour = {D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D24S8,
                                          D3DFMT_D24X8};
    const std::vector<D3DFORMAT> kNoD32 = {D3DFMT_D16_LOCKABLE, D3DFMT_D24S8, D3DFMT_D24X8};
    // Each case gives the adapter's supported depth formats, the depth and stencil bits asked for,
    // and the format expected. A 0 means nothing fits, as with the empty list.
    const Case akCases[] = {
        {kFour, 32, 0, D3DFMT_D32},
        // D24S8 is closer in depth than D16 but farther in stencil.
        {kNoD32, 32, 0, D3DFMT_D24X8},
        // A stencil request of 8 asks for 24/8 whatever the colour depth.
        {kFour, 16, 8, D3DFMT_D24S8},
        {kFour, 32, 8, D3DFMT_D24S8},
        // Stencil 1 below 17 bits asks for 15/1: D16_LOCKABLE ties D16 and
        // loses to the later one.
        {{D3DFMT_D16_LOCKABLE, D3DFMT_D16, D3DFMT_D24S8}, 16, 1, D3DFMT_D16},
        {{D3DFMT_D15S1, D3DFMT_D24S8}, 16, 1, D3DFMT_D15S1},
        // 24/1 is nearer no stencil than 8 bits of it.
        {{D3DFMT_D24X8, D3DFMT_D24S8}, 32, 1, D3DFMT_D24X8},
        {{}, 32, 0, 0u},
    };
    for (const Case& k : akCases)
    {
        test::AdapterConfig kAdapter = test::StandardAdapter();
        kAdapter.depthFormats = k.kSupported;
        auto spDesc = Describe({kAdapter});
        const NiDX9DeviceDesc* pkHAL = spDesc->GetAdapter(0)->GetDeviceDesc(D3DDEVTYPE_HAL);
        // Every case asks with an X8R8G8B8 display format and an A8R8G8B8 render target.
        EXPECT_EQ(
            pkHAL->GetDepthStencilFormat(D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, k.uiDepth, k.uiStencil),
            k.uiChosen)
            << k.uiDepth << "/" << k.uiStencil;
    }

    // A render target the device refuses to pair, and a display format it
    // does not describe.
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // D24S8, the only depth format, matches a 16/8 request but cannot be paired with an R5G6B5
    // target, so that request answers 0.
    kAdapter.depthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}};
    kAdapter.depthFormats = {D3DFMT_D24S8};
    auto spDesc = Describe({kAdapter});
    const NiDX9DeviceDesc* pkHAL = spDesc->GetAdapter(0)->GetDeviceDesc(D3DDEVTYPE_HAL);
    EXPECT_EQ(pkHAL->GetDepthStencilFormat(D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 16, 8), 0u);
    // R5G6B5 is no display format this device describes, so no record is found and the answer is
    // 0.
    EXPECT_EQ(pkHAL->GetDepthStencilFormat(D3DFMT_R5G6B5, D3DFMT_R5G6B5, 16, 0), 0u);
}

TEST_F(SystemDescTest, MultisampleQualityLevelsPerDepthFormat)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    // The adapter allows up to four samples, each with three quality levels, and accepts only
    // D24S8 as a depth format.
    kAdapter.maxSamples = 4;
    kAdapter.qualityLevels = 3;
    kAdapter.depthFormats = {D3DFMT_D24S8};
    auto spDesc = Describe({kAdapter});
    const NiDX9DeviceDesc* pkHAL = spDesc->GetAdapter(0)->GetDeviceDesc(D3DDEVTYPE_HAL);
    const NiDX9DeviceDesc::DepthStencilRecord* pkRecord =
        pkHAL->FindDisplayFormat(D3DFMT_X8R8G8B8)->GetRecord(D3DFMT_A8R8G8B8);
    ASSERT_NE(pkRecord, nullptr);
    // In the fullscreen entries, slot 3 belongs to D24S8 and slot 0 to D16_LOCKABLE.
    const NiDX9DeviceDesc::DepthEntry& kD24S8 = pkRecord->m_akFullscreen[3];
    EXPECT_EQ(kD24S8.m_ucSupported, 1);
    // Quality levels are indexed by sample count, with slot 0 for the non-maskable type. Counts
    // above maxSamples keep 0.
    EXPECT_EQ(kD24S8.m_aucQualityLevels[0], 3);              // non-maskable
    EXPECT_EQ(kD24S8.m_aucQualityLevels[1], 3);              // two samples
    EXPECT_EQ(kD24S8.m_aucQualityLevels[3], 3);              // four
    EXPECT_EQ(kD24S8.m_aucQualityLevels[4], 0);              // five: not offered
    EXPECT_EQ(pkRecord->m_akFullscreen[0].m_ucSupported, 0); // D16_LOCKABLE refused
}

TEST_F(SystemDescTest, AnAdapterWithoutModesIsOfferedWindowedOnly)
{
    auto spDesc = Describe({test::HeadlessAdapter()});
    const NiDX9AdapterDesc* pkAdapter = spDesc->GetAdapter(0);
    EXPECT_EQ(pkAdapter->GetModeCount(), 0u);
    const NiDX9DeviceDesc* pkHAL = pkAdapter->GetDeviceDesc(D3DDEVTYPE_HAL);
    ASSERT_EQ(pkHAL->GetDisplayFormatCount(), 1u);
    EXPECT_TRUE(pkHAL->IsWindowedCapable());
    // Its only display format is offered windowed, never fullscreen.
    EXPECT_FALSE(pkHAL->GetDisplayFormat(0)->IsFullscreen());
    // The windowed 32-bit default is X8R8G8B8 rather than A8R8G8B8, and there is no fullscreen
    // default at all.
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(true, 32), NiFrameBufferFormats::FBFMT_X8R8G8B8);
    EXPECT_EQ(pkHAL->GetDefaultFrameBufferFormat(false, 32), 0u);
    // A 32/8 request still finds D24S8 without any display modes.
    EXPECT_EQ(pkHAL->GetDepthStencilFormat(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 32, 8), D3DFMT_D24S8);
}
