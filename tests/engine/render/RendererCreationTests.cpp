/*
 * Table-driven checks of NiDX9Renderer::Create: each case describes the adapters test::SetAdapters
 * offers and the request passed through Create, then reads back the device type, driver string,
 * formats, presentation parameters, error text or shader-hook calls that result. Most cases first
 * call NiDX9Renderer::ReleaseD3D9 so the next Create starts without the previous case's Direct3D
 * object. Failure cases can make one named call fail through win32::test::FailNext, then read the
 * static last-error string. Hooks, the standard-material builder and program-cache settings are
 * static, so each test that sets them clears them again before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/geometry/NiMaterial.h"
#include "engine/render/NiDX92DBufferData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9SystemDesc.h"
#include "sdk/win32/win32_base.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/support/FakeMaterial.h"

using namespace d3d9;

namespace
{

using CreationTest = vytest::RendererTest;

// Arguments for one Create call. The defaults ask for a 320x240 windowed renderer on adapter 0
// with a pure device, a lockable frame buffer, one back buffer and interval one, and each case
// overrides only the fields it tests.
struct Request
{
    uint32_t uiWidth = 320;
    uint32_t uiHeight = 240;
    uint32_t uiFlags = 0;
    uint32_t uiAdapter = 0;
    // Held as a plain integer rather than the enumeration, so a case can pass a code that names no
    // device description, as the "device type 7" failure does.
    uint32_t eDeviceDesc = NiDX9Renderer::DEVDESC_PURE;
    uint32_t uiInterval = NiDX9Renderer::PRESENT_INTERVAL_ONE;
    uint32_t uiFrameBufferMode = NiDX9Renderer::FBMODE_LOCKABLE;
    uint32_t uiBackBuffers = 1;
    uint32_t uiRefresh = 0;
};

// Passes the request in Create's parameter order; the two null pointers and three zeros fill
// parameters that no case here varies.
NiDX9Renderer* Create(const Request& k)
{
    return NiDX9Renderer::Create(k.uiWidth, k.uiHeight, k.uiFlags, nullptr, nullptr, k.uiAdapter,
                                 k.eDeviceDesc, 0, 0, k.uiInterval, 0, k.uiFrameBufferMode,
                                 k.uiBackBuffers, k.uiRefresh);
}

// A standard adapter whose CreateDevice refuses the given behavior flags, so Create has to fall
// back. For example, refusing only D3DCREATE_PUREDEVICE ends on the "HAL- HWVP" driver string in
// the first test.
test::AdapterConfig Refusing(DWORD uiBehavior)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    kAdapter.refusedBehavior = uiBehavior;
    return kAdapter;
}

// A standard adapter that reports the given caps instead of the standard ones.
test::AdapterConfig WithCaps(const D3DCAPS9& kCaps)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    kAdapter.caps = kCaps;
    return kAdapter;
}

} // namespace

// What each adapter and request gives: the device type and vertex
// processing the fallbacks end on, and the formats and parameters chosen.
TEST_F(CreationTest, AdaptersAndRequestsGiveTheirDevicesAndFormats)
{
    // One adapter and request, with the device type, driver string, back-buffer and depth formats,
    // and renderer flags word expected from them.
    struct Case
    {
        const char* pcName;
        test::AdapterConfig kAdapter;
        Request kRequest;
        uint32_t uiDeviceType;
        const char* pcDriver;
        D3DFORMAT uiBackBuffer;
        D3DFORMAT uiDepth;
        uint32_t uiFlags;
    };
    // Two blend matrices, together with pure, hardware and mixed processing all refused, is the
    // "software" case; the driver string then ends in SWVP.
    D3DCAPS9 kTwoBlend = test::StandardCaps();
    kTwoBlend.MaxVertexBlendMatrices = 2;
    D3DCAPS9 kPowerOfTwo = test::StandardCaps();
    // The only change from the standard caps is these texture flags, and the expected flags word
    // changes from 0x0A to 0x06.
    kPowerOfTwo.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    test::AdapterConfig kTwoBlendAdapter = WithCaps(kTwoBlend);
    kTwoBlendAdapter.refusedBehavior = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                       D3DCREATE_MIXED_VERTEXPROCESSING;
    // Asking for stencil turns the depth format from D24X8 into D24S8.
    Request kStencil;
    kStencil.uiFlags = NiDX9Renderer::USE_STENCIL;
    Request k16Bit;
    // Sixteen-bit buffers at full screen need an 800x600 R5G6B5 mode, which the adapter gets just
    // below. The back buffer is then R5G6B5 and the depth buffer D16.
    k16Bit.uiFlags = NiDX9Renderer::USE_16BIT_BUFFERS | NiDX9Renderer::USE_FULLSCREEN;
    k16Bit.uiWidth = 800;
    k16Bit.uiHeight = 600;
    test::AdapterConfig k16BitAdapter = test::StandardAdapter();
    k16BitAdapter.modes.push_back({800, 600, 60, D3DFMT_R5G6B5});
    Request kMultithreaded;
    kMultithreaded.uiFlags = NiDX9Renderer::USE_MULTITHREADED;
    Request kReference;
    // A reference device request ends on D3DDEVTYPE_REF with software vertex processing, even on
    // an adapter that refuses nothing.
    kReference.eDeviceDesc = NiDX9Renderer::DEVDESC_REF;

    // From pure hardware down to software, each refused behavior moves the driver string one step:
    // "HAL-PURE HWVP", "HAL- HWVP", "HAL- MIXVP", "HAL- SWVP". The headless adapter still
    // succeeds, but with an X8R8G8B8 back buffer.
    const Case akCases[] = {
        {"pure hardware",
         test::StandardAdapter(),
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE HWVP)",
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X8,
         0x0A},
        {"stencil wanted", test::StandardAdapter(), kStencil, D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE HWVP)", D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0x0A},
        {"no pure device",
         Refusing(D3DCREATE_PUREDEVICE),
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL- HWVP)",
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X8,
         0x0A},
        {"mixed",
         Refusing(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING),
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL- MIXVP)",
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X8,
         0x0A},
        // Software processing counts four blend matrices whatever the
        // device reports.
        {"software",
         kTwoBlendAdapter,
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL- SWVP)",
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X8,
         0x0A},
        {"power-of-two textures",
         WithCaps(kPowerOfTwo),
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE HWVP)",
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X8,
         0x06},
        {"16-bit full screen", k16BitAdapter, k16Bit, D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE HWVP)", D3DFMT_R5G6B5, D3DFMT_D16, 0x0A},
        {"multithreaded", test::StandardAdapter(), kMultithreaded, D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE MT HWVP)", D3DFMT_A8R8G8B8, D3DFMT_D24X8, 0x0A},
        {"reference", test::StandardAdapter(), kReference, D3DDEVTYPE_REF,
         "Stand-in Display Adapter (REF- SWVP)", D3DFMT_A8R8G8B8, D3DFMT_D24X8, 0x0A},
        {"headless",
         test::HeadlessAdapter(),
         {},
         D3DDEVTYPE_HAL,
         "Stand-in Display Adapter (HAL-PURE HWVP)",
         D3DFMT_X8R8G8B8,
         D3DFMT_D24X8,
         0x0A},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.pcName);
        // Drops the previous case's Direct3D object before the adapter list is replaced.
        NiDX9Renderer::ReleaseD3D9();
        test::SetAdapters({k.kAdapter});
        NiPointer<NiDX9Renderer> spRenderer = Create(k.kRequest);
        ASSERT_NE(spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
        // Create registers the new renderer as the global one; the checks at the end of the loop
        // show that releasing it clears that again.
        EXPECT_EQ(NiRenderer::GetRenderer(), spRenderer);
        EXPECT_EQ(spRenderer->GetDeviceType(), k.uiDeviceType);
        EXPECT_STREQ(spRenderer->GetDriverInfo(), k.pcDriver);
        EXPECT_EQ(spRenderer->GetFlags(), k.uiFlags);
        // Reads the parameters the device was actually created with, not the ones the renderer
        // asked for.
        const D3DPRESENT_PARAMETERS kParams = test::PresentParameters(spRenderer->GetD3DDevice());
        EXPECT_EQ(kParams.BackBufferFormat, k.uiBackBuffer);
        EXPECT_EQ(kParams.AutoDepthStencilFormat, k.uiDepth);
        EXPECT_EQ(kParams.BackBufferWidth, k.kRequest.uiWidth);
        // The default group holds the back buffer and the depth buffer.
        NiRenderTargetGroup* pkGroup = spRenderer->GetDefaultRenderTargetGroup();
        ASSERT_NE(pkGroup, nullptr);
        // Buffer 0 of the default group is the back buffer, and its pixel format's renderer hint
        // holds the D3DFORMAT chosen.
        EXPECT_EQ(pkGroup->GetWidth(0), k.kRequest.uiWidth);
        EXPECT_EQ(pkGroup->GetPixelFormat(0)->GetRendererHint(), k.uiBackBuffer);
        ASSERT_NE(pkGroup->GetDepthStencilPixelFormat(), nullptr);
        EXPECT_EQ(pkGroup->GetDepthStencilPixelFormat()->GetRendererHint(), k.uiDepth);
        // This is the last reference, so the renderer is destroyed here rather than at the next
        // loop pass.
        spRenderer = nullptr;
        EXPECT_EQ(NiRenderer::GetRenderer(), nullptr);
    }
}

// Each failing Create must return null, leave exactly the given error text and leave no global
// renderer behind.
TEST_F(CreationTest, FailuresLeaveTheirTextAndNoRenderer)
{
    struct Case
    {
        const char* pcName;
        test::AdapterConfig kAdapter;
        Request kRequest;
        // Name of the call made to fail once with D3DERR_NOTAVAILABLE; null means no failure is
        // injected.
        const char* pcFailNext;
        const char* pcError;
    };
    Request kCode7;
    kCode7.eDeviceDesc = 7;
    Request kAdapter3;
    // Only one adapter is configured, so index 3 is out of range.
    kAdapter3.uiAdapter = 3;
    Request kReference;
    kReference.eDeviceDesc = NiDX9Renderer::DEVDESC_REF;
    Request kRefHw;
    kRefHw.eDeviceDesc = NiDX9Renderer::DEVDESC_REF_HWVERTEX;
    Request kOddMode;
    kOddMode.uiFlags = NiDX9Renderer::USE_FULLSCREEN;
    // The standard adapter has no 1000x700 full-screen mode.
    kOddMode.uiWidth = 1000;
    kOddMode.uiHeight = 700;
    Request kFullScreen;
    kFullScreen.uiFlags = NiDX9Renderer::USE_FULLSCREEN;
    Request k16Bit;
    k16Bit.uiFlags = NiDX9Renderer::USE_16BIT_BUFFERS;
    test::AdapterConfig kNoDepth = test::StandardAdapter();
    // With no depth formats left, the depth/stencil search has nothing to match.
    kNoDepth.depthFormats.clear();
    test::AdapterConfig kNoRef = test::StandardAdapter();
    // The adapter refuses to make a reference device at all, which gives the same text as an
    // unknown device code.
    kNoRef.refusedDeviceTypes = {D3DDEVTYPE_REF};
    D3DCAPS9 kOneStage = test::StandardCaps();
    // A single texture stage is below what the renderer needs for single-pass multi-texture.
    kOneStage.MaxSimultaneousTextures = 1;
    test::AdapterConfig kOneStageAdapter = test::StandardAdapter();
    kOneStageAdapter.caps = kOneStage;

    const Case akCases[] = {
        {"no Direct3D",
         test::StandardAdapter(),
         {},
         "Direct3DCreate9",
         "Creation failed: Could not initialize DirectX9"},
        {"device type 7", test::StandardAdapter(), kCode7, nullptr,
         "Creation failed: Invalid 3D device type"},
        {"adapter 3 of 1", test::StandardAdapter(), kAdapter3, nullptr,
         "Creation failed: Invalid Adapter"},
        {"no reference device", kNoRef, kReference, nullptr,
         "Creation failed: Invalid 3D device type"},
        {"reference refused", test::StandardAdapter(), kReference, "CreateDevice",
         "Creation failed: Could not create reference device"},
        // Code 5 falls back to 6, then to a code that does not exist.
        {"reference fallbacks",
         Refusing(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING), kRefHw,
         nullptr, "Creation failed: Invalid 3D device type"},
        {"no hardware device",
         Refusing(0xF0),
         {},
         nullptr,
         "Creation failed: Could not create hardware device"},
        {"no mode of that size", test::StandardAdapter(), kOddMode, nullptr,
         "Creation failed: Could not match desired fullscreen mode"},
        {"headless full screen", test::HeadlessAdapter(), kFullScreen, nullptr,
         "Creation failed: Could not find desired framebuffer format"},
        {"no 16-bit display format", test::StandardAdapter(), k16Bit, nullptr,
         "Creation failed: Could not find desired framebuffer format"},
        {"no depth format",
         kNoDepth,
         {},
         nullptr,
         "Creation failed: Could not find desired depth/stencil format"},
        {"caps unreadable",
         test::StandardAdapter(),
         {},
         "DeviceGetDeviceCaps",
         "Creation failed: Could not query device caps"},
        {"one texture",
         kOneStageAdapter,
         {},
         nullptr,
         "Creation failed: Device does not support single-pass multi-texture"},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.pcName);
        NiDX9Renderer::ReleaseD3D9();
        test::SetAdapters({k.kAdapter});
        // Clears the static message, so text left by an earlier case cannot satisfy this case's
        // check.
        NiDX9Renderer::SetLastErrorString(nullptr);
        if (k.pcFailNext)
            win32::test::FailNext(k.pcFailNext, DWORD(D3DERR_NOTAVAILABLE));
        EXPECT_EQ(Create(k.kRequest), nullptr);
        EXPECT_STREQ(NiDX9Renderer::GetLastErrorString(), k.pcError);
        EXPECT_EQ(NiRenderer::GetRenderer(), nullptr);
        // Removes any injected failure this case did not use up, so it cannot hit the next case.
        win32::test::ClearFailures();
    }
}

// The adapter's sample limit and quality-level count vary per case; the rest of each case is the
// request and the presentation parameters expected from it.
TEST_F(CreationTest, PresentationParametersFollowTheRequest)
{
    struct Case
    {
        const char* pcName;
        Request kRequest;
        UINT uiMaxSamples;
        DWORD uiQualityLevels;
        D3DMULTISAMPLE_TYPE uiType;
        DWORD uiQuality;
        UINT uiBackBuffers;
        UINT uiInterval;
        DWORD uiFlags;
    };
    // A request that differs from the default only in frame-buffer mode, back-buffer count and
    // interval.
    auto Mode = [](uint32_t uiMode, uint32_t uiBackBuffers = 1,
                   uint32_t uiInterval = NiDX9Renderer::PRESENT_INTERVAL_ONE)
    {
        Request k;
        k.uiFrameBufferMode = uiMode;
        k.uiBackBuffers = uiBackBuffers;
        k.uiInterval = uiInterval;
        return k;
    };
    // With three quality levels offered, a quality of 5 is lowered to 2, the highest index, while
    // 1 is kept. With only 4 samples offered, the five-sample request falls back to no
    // multisampling. Back-buffer counts are held to 1..3, so 0 gives 1 and 7 gives 3.
    const Case akCases[] = {
        {"five samples, quality 5 lowered", Mode(0x00040005), 8, 3, 5, 2, 1,
         D3DPRESENT_INTERVAL_ONE, 0},
        {"five samples, quality kept", Mode(0x00040001), 8, 3, 5, 1, 1, D3DPRESENT_INTERVAL_ONE, 0},
        {"samples not offered", Mode(0x00040005), 4, 3, D3DMULTISAMPLE_NONE, 0, 1,
         D3DPRESENT_INTERVAL_ONE, 0},
        {"non-maskable", Mode(NiDX9Renderer::FBMODE_MULTISAMPLES_NONMASKABLE), 4, 2,
         D3DMULTISAMPLE_NONMASKABLE, 0, 1, D3DPRESENT_INTERVAL_ONE, 0},
        {"lockable", Mode(NiDX9Renderer::FBMODE_LOCKABLE), 4, 1, D3DMULTISAMPLE_NONE, 0, 1,
         D3DPRESENT_INTERVAL_ONE, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
        {"no back buffers asked", Mode(0, 0), 4, 1, D3DMULTISAMPLE_NONE, 0, 1,
         D3DPRESENT_INTERVAL_ONE, 0},
        {"seven back buffers", Mode(0, 7), 4, 1, D3DMULTISAMPLE_NONE, 0, 3, D3DPRESENT_INTERVAL_ONE,
         0},
        // Windowed, only default, immediate and one are kept.
        {"interval two windowed", Mode(0, 1, NiDX9Renderer::PRESENT_INTERVAL_TWO), 4, 1,
         D3DMULTISAMPLE_NONE, 0, 1, D3DPRESENT_INTERVAL_IMMEDIATE, 0},
        {"interval immediate", Mode(0, 1, NiDX9Renderer::PRESENT_INTERVAL_IMMEDIATE), 4, 1,
         D3DMULTISAMPLE_NONE, 0, 1, D3DPRESENT_INTERVAL_IMMEDIATE, 0},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(k.pcName);
        NiDX9Renderer::ReleaseD3D9();
        test::AdapterConfig kAdapter = test::StandardAdapter();
        kAdapter.maxSamples = k.uiMaxSamples;
        kAdapter.qualityLevels = k.uiQualityLevels;
        test::SetAdapters({kAdapter});
        NiPointer<NiDX9Renderer> spRenderer = Create(k.kRequest);
        ASSERT_NE(spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
        const D3DPRESENT_PARAMETERS kParams = test::PresentParameters(spRenderer->GetD3DDevice());
        EXPECT_EQ(kParams.MultiSampleType, k.uiType);
        EXPECT_EQ(kParams.MultiSampleQuality, k.uiQuality);
        EXPECT_EQ(kParams.BackBufferCount, k.uiBackBuffers);
        EXPECT_EQ(kParams.PresentationInterval, k.uiInterval);
        EXPECT_EQ(kParams.Flags, k.uiFlags);
        // Multisampling always discards.
        if (k.uiType != D3DMULTISAMPLE_NONE)
            EXPECT_EQ(kParams.SwapEffect, D3DSWAPEFFECT_DISCARD);
        // The default back buffer stores type and quality combined by GetMultiSampleCode.
        EXPECT_EQ(spRenderer->GetDefaultBackBuffer()->GetMultiSample(),
                  NiDX92DBufferData::GetMultiSampleCode(k.uiType, k.uiQuality));
    }
}

// Asking for 72 Hz in an 800x600 X8R8G8B8 mode offered at 60, 75 and 85 picks 75: it is 3 away,
// against 12 for 60 and 13 for 85. The mismatch is reported through debug output, which the
// fixture's DebugLog collects.
TEST_F(CreationTest, FullScreenRefreshIsTheClosestTheModeOffers)
{
    test::AdapterConfig kAdapter = test::StandardAdapter();
    kAdapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8},
                      {800, 600, 75, D3DFMT_X8R8G8B8},
                      {800, 600, 85, D3DFMT_X8R8G8B8},
                      {800, 600, 60, D3DFMT_A8R8G8B8}};
    test::SetAdapters({kAdapter});
    Request k;
    k.uiWidth = 800;
    k.uiHeight = 600;
    k.uiFlags = NiDX9Renderer::USE_FULLSCREEN;
    k.uiRefresh = 72;
    NiPointer<NiDX9Renderer> spRenderer = Create(k);
    ASSERT_NE(spRenderer, nullptr) << NiDX9Renderer::GetLastErrorString();
    EXPECT_EQ(test::PresentParameters(spRenderer->GetD3DDevice()).FullScreen_RefreshRateInHz, 75u);
    EXPECT_TRUE(m_kLog.Contains("Could not match requested fullscreen refresh rate"));
}

TEST_F(CreationTest, CapabilityCopiesAndStageLimits)
{
    struct Limits
    {
        uint32_t uiStages, uiTextures, uiSamplers;
        bool bProjected;
    };
    // The hook lambdas capture nothing, so they can only pass their results out through this
    // static.
    static Limits s_kLimits;
    NiDX9Renderer::ShaderHooks kHooks;
    kHooks.m_pfnSetStageLimits = [](uint32_t uiStages, uint32_t uiTextures, uint32_t uiSamplers,
                                    bool bProjected) {
        s_kLimits = {uiStages, uiTextures, uiSamplers, bProjected};
    };
    NiDX9Renderer::SetShaderHooks(kHooks);

    struct Case
    {
        D3DCAPS9 kCaps;
        Limits kLimits;
    };
    // Standard caps give 8 stages, 8 textures and 16 samplers with projected textures, shader
    // model 1 caps give 4/4/4, and fixed-function caps give 2/2/2 without projection.
    const Case akCases[] = {{test::StandardCaps(), {8, 8, 16, true}},
                            {test::ShaderModel1Caps(), {4, 4, 4, true}},
                            {test::FixedFunctionCaps(), {2, 2, 2, false}}};
    for (const Case& k : akCases)
    {
        NiDX9Renderer::ReleaseD3D9();
        test::SetAdapters({WithCaps(k.kCaps)});
        NiPointer<NiDX9Renderer> spRenderer = Create({});
        ASSERT_NE(spRenderer, nullptr);
        EXPECT_EQ(s_kLimits.uiStages, k.kLimits.uiStages);
        EXPECT_EQ(s_kLimits.uiTextures, k.kLimits.uiTextures);
        EXPECT_EQ(s_kLimits.uiSamplers, k.kLimits.uiSamplers);
        EXPECT_EQ(s_kLimits.bProjected, k.kLimits.bProjected);
        EXPECT_EQ(NiDX9Renderer::GetMaxSamplers(), k.kLimits.uiSamplers);
        // Word 0 of the version words is the pixel shader version from the caps, and word 3 is the
        // vertex shader version.
        const uint32_t* puiWords = spRenderer->GetShaderVersionWords();
        EXPECT_EQ(puiWords[0], k.kCaps.PixelShaderVersion);
        EXPECT_EQ(puiWords[1], 0xFFFF0000u);
        EXPECT_EQ(puiWords[3], k.kCaps.VertexShaderVersion);
        EXPECT_EQ(puiWords[9], 2u);
        // The render-target group limit comes straight from NumSimultaneousRTs.
        EXPECT_EQ(spRenderer->GetMaxBuffersPerRenderTargetGroup(), k.kCaps.NumSimultaneousRTs);
    }
    // Clears the hooks so later tests do not call into this test's lambdas.
    NiDX9Renderer::SetShaderHooks({});
}

// The standard material needs shader model 2 on both sides; without it the
// default material is none. The shader library's hooks make the default and
// error shaders.
TEST_F(CreationTest, StandardMaterialDefaultAndErrorShaders)
{
    // The registry is created before the builder is installed and destroyed only after the builder
    // is removed again.
    NiMaterial::CreateRegistry();
    NiRenderer::SetStandardMaterialBuilder([]() -> NiMaterial*
                                           { return new vytest::FakeMaterial("Standard"); });
    NiDX9Renderer::ShaderHooks kHooks;
    kHooks.m_pfnCreateDefaultShader = [](NiDX9Renderer*) -> NiShader*
    { return new vytest::FakeShader; };
    kHooks.m_pfnCreateErrorShader = [](NiDX9Renderer*) -> NiShader*
    { return new vytest::FakeShader; };
    NiDX9Renderer::SetShaderHooks(kHooks);

    // Runs once on shader model 2 caps, where a standard material is made, and once on model 1
    // caps, where it is not.
    for (bool bShaderModel2 : {true, false})
    {
        NiDX9Renderer::ReleaseD3D9();
        test::SetAdapters(
            {WithCaps(bShaderModel2 ? test::ShaderModel2Caps() : test::ShaderModel1Caps())});
        NiPointer<NiDX9Renderer> spRenderer = Create({});
        ASSERT_NE(spRenderer, nullptr);
        EXPECT_EQ(spRenderer->GetStandardMaterial() != nullptr, bShaderModel2);
        EXPECT_EQ(spRenderer->GetDefaultMaterial(), spRenderer->GetStandardMaterial());
        ASSERT_NE(spRenderer->GetDefaultShader(), nullptr);
        ASSERT_NE(spRenderer->GetDefaultShaderMaterial(), nullptr);
        EXPECT_NE(spRenderer->GetErrorShader(), nullptr);
        // Null keeps the error shader there is.
        NiShader* pkError = spRenderer->GetErrorShader();
        spRenderer->SetErrorShader(nullptr);
        EXPECT_EQ(spRenderer->GetErrorShader(), pkError);
        // Null selects the standard material again.
        spRenderer->SetDefaultMaterial(spRenderer->GetDefaultShaderMaterial());
        spRenderer->SetDefaultMaterial(nullptr);
        EXPECT_EQ(spRenderer->GetDefaultMaterial(), spRenderer->GetStandardMaterial());
    }
    NiDX9Renderer::SetShaderHooks({});
    NiRenderer::SetStandardMaterialBuilder(nullptr);
    NiMaterial::DestroyRegistry();
}

// A material's program caches are made for the device's best profiles (a
// vertex model 3 without pixel model 3 compiles for "vs_2_a"), in the given
// directory or the engine's, with the engine's settings.
TEST_F(CreationTest, ProgramCachesFollowTheDeviceProfiles)
{
    // What the program-cache hook last received, and how many times it ran.
    struct Made
    {
        std::string kVertex, kPixel, kDirectory;
        bool bLocked = false;
        int iCount = 0;
    };
    static Made s_kMade;
    NiDX9Renderer::ShaderHooks kHooks;
    kHooks.m_pfnCreateProgramCaches = [](NiDX9Renderer*, NiMaterial*, const char* pcVertex,
                                         const char* pcPixel, const char* pcDirectory,
                                         const NiMaterial::ProgramCacheSettings& kSettings)
    {
        s_kMade.kVertex = pcVertex;
        s_kMade.kPixel = pcPixel;
        // A null directory is recorded as "(none)", because building a std::string from a null
        // pointer is undefined.
        s_kMade.kDirectory = pcDirectory ? pcDirectory : "(none)";
        s_kMade.bLocked = kSettings.m_bLocked;
        s_kMade.iCount++;
    };
    NiDX9Renderer::SetShaderHooks(kHooks);
    NiMaterial::CreateRegistry();
    vytest::FakeMaterial kMaterial("Fragments");

    D3DCAPS9 kMixed = test::StandardCaps();
    // The standard caps with the pixel side lowered to 2.0.
    kMixed.PixelShaderVersion = D3DPS_VERSION(2, 0);
    struct Case
    {
        D3DCAPS9 kCaps;
        const char* pcVertex;
        const char* pcPixel;
    };
    for (const Case& k :
         {Case{test::StandardCaps(), "vs_3_0", "ps_3_0"}, Case{kMixed, "vs_2_a", "ps_2_a"},
          Case{test::ShaderModel2Caps(), "vs_2_0", "ps_2_0"}})
    {
        NiDX9Renderer::ReleaseD3D9();
        test::SetAdapters({WithCaps(k.kCaps)});
        NiPointer<NiDX9Renderer> spRenderer = Create({});
        ASSERT_NE(spRenderer, nullptr);
        // Cleared before each PrepareMaterial, so the count shows calls from this case only.
        s_kMade = Made();
        spRenderer->PrepareMaterial(&kMaterial);
        EXPECT_EQ(s_kMade.iCount, 1);
        EXPECT_EQ(s_kMade.kVertex, k.pcVertex);
        EXPECT_EQ(s_kMade.kPixel, k.pcPixel);
        EXPECT_EQ(s_kMade.kDirectory, "(none)");
    }

    // A device without programs gets no caches; a directory given is used.
    NiDX9Renderer::ReleaseD3D9();
    test::SetAdapters({WithCaps(test::FixedFunctionCaps())});
    NiPointer<NiDX9Renderer> spRenderer = Create({});
    ASSERT_NE(spRenderer, nullptr);
    s_kMade = Made();
    spRenderer->PrepareMaterial(&kMaterial);
    // Fixed-function caps lead PrepareMaterial to skip the cache hook.
    EXPECT_EQ(s_kMade.iCount, 0);
    NiDX9Renderer::ReleaseD3D9();
    // Restores the default adapters for the renderer that checks the directory and settings.
    test::ResetAdapters();
    spRenderer = Create({});
    NiMaterial::ProgramCacheSettings kSettings;
    kSettings.m_bLocked = true;
    NiMaterial::SetDefaultWorkingDirectory("Shaders\\Cache");
    // The directory and settings are static NiMaterial state, read by the next PrepareMaterial and
    // reset again just after it.
    NiMaterial::SetProgramCacheSettings(kSettings);
    spRenderer->PrepareMaterial(&kMaterial);
    EXPECT_EQ(s_kMade.kDirectory, "Shaders\\Cache");
    EXPECT_TRUE(s_kMade.bLocked);
    NiMaterial::SetProgramCacheSettings(NiMaterial::ProgramCacheSettings());
    NiMaterial::SetDefaultWorkingDirectory(nullptr);
    spRenderer = nullptr;
    NiDX9Renderer::SetShaderHooks({});
    NiMaterial::DestroyRegistry();
}
