// The built-in shaders as the renderer makes them through the Direct3D 9
// library's hooks, drawn through the renderer on the stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/system/NiAllocator.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3D9Library.h"
#include "engine/shader/NiD3DDefaultShader.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DTextureStage.h"
#include "engine/shader/NiDX9ErrorShader.h"
#include "sdk/crt/crt_rand.h"
#include "sdk/d3d9/d3d9_draw.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/support/TriangleData.h"

namespace
{
// Each test gets a new 64 by 32 renderer with a stencil buffer. SetUp leaves a frame begun, the
// default render target group bound and cleared, and the device call log on, so a test can draw at
// once and inspect the device calls. TearDown closes these in the reverse order.
class BuiltInShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ReleaseD3D9 is called before startup and again after shutdown, so every test brings the
        // library up from a released state.
        NiDX9Renderer::ReleaseD3D9();
        NiD3D9LibraryStartup();
        // The 64 by 32 size matters to the picture tests, whose pixel coordinates are worked out
        // against it.
        m_spRenderer = NiDX9Renderer::Create(64, 32, NiDX9Renderer::USE_STENCIL, nullptr, nullptr);
        ASSERT_TRUE(m_spRenderer);
        // The fixture's shared property state is made current before the frame begins, so draws
        // that bring no state of their own still have one.
        m_spRenderer->SetCurrentPropertyState(m_spState);
        m_spRenderer->BeginFrame();
        m_spRenderer->BeginUsingDefaultRenderTargetGroup(NiRenderer::CLEAR_ALL);
        // Logging starts only after the frame is begun and cleared; tests still clear the log
        // right before the draw they inspect.
        d3d9::test::SetCallLog(Device(), true);
    }
    void TearDown() override
    {
        // The renderer is null if creation failed the assertion, or if a derived fixture skipped
        // before calling this SetUp; then no frame is closed, and only the library shutdown and
        // D3D9 release below run.
        if (m_spRenderer)
        {
            // The group is finished before the frame ends, and the frame ends before it is
            // displayed, mirroring the begin calls in SetUp.
            m_spRenderer->FinishUsingRenderTargetGroup();
            m_spRenderer->EndFrame();
            m_spRenderer->DisplayFrame();
        }
        // Both smart pointers are dropped before NiD3D9LibraryShutdown, so the shape and renderer
        // go away while the library is still started.
        m_spShape = nullptr;
        m_spRenderer = nullptr;
        NiD3D9LibraryShutdown();
        NiDX9Renderer::ReleaseD3D9();
    }
    // This needs a renderer, so it is only valid after SetUp succeeded.
    d3d9::IDirect3DDevice9* Device() const { return m_spRenderer->GetD3DDevice(); }

    // The values of a device call logged since the last look, in order.
    std::vector<std::string> Logged(const std::string& kCall)
    {
        // The test rfind(kCall, 0) == 0 keeps entries that start with kCall. For example,
        // "SetRenderState" matches every "SetRenderState(state, value)" line, while
        // "DrawPrimitive" does not match "DrawIndexedPrimitive".
        std::vector<std::string> kFound;
        for (const std::string& k : d3d9::test::CallLog(Device()))
            if (k.rfind(kCall, 0) == 0)
                kFound.push_back(k);
        return kFound;
    }

    // This is declared first, so it is destroyed last, after the shape, state and renderer
    // pointers below have been released.
    vytest::D3D9LeakCheck m_kLeaks;
    // Tests query this with Contains for messages the engine logs during the test.
    vytest::DebugLog m_kLog;
    NiPointer<NiDX9Renderer> m_spRenderer;
    // This state is made current in SetUp and can be handed to shapes; tests add properties to it.
    NiPropertyStatePtr m_spState = new NiPropertyState;
    // A triangle from vytest::TriangleData. TearDown nulls it explicitly before the renderer is
    // released.
    NiTriShapePtr m_spShape = new NiTriShape(vytest::TriangleData());
};

// The shape has no material and no default material is set, so the draw falls to the error shader,
// which the test checks from both its device calls and its log message.
TEST_F(BuiltInShaderTest, ErrorShaderDrawsUnmissableGeometryWithoutAShader)
{
    // NiDynamicCast gives null if the renderer's error shader is not an NiDX9ErrorShader; the
    // assertion then ends the test.
    auto* pkError = NiDynamicCast(NiDX9ErrorShader, m_spRenderer->GetErrorShader());
    ASSERT_TRUE(pkError);
    EXPECT_TRUE(pkError->IsInitialized());
    EXPECT_TRUE(pkError->IsDefaultImplementation());
    // Its declaration is made once: positions alone.
    NiShaderDeclaration* pkDeclaration = pkError->GetShaderDeclaration();
    ASSERT_TRUE(pkDeclaration);
    // A second Initialize succeeds and keeps the same declaration pointer, so initializing again
    // does not build a new declaration.
    EXPECT_TRUE(pkError->Initialize());
    EXPECT_EQ(pkError->GetShaderDeclaration(), pkDeclaration);

    // No material and no default material: the error shader draws, in a
    // new colour each time, every channel at least 128, alpha 255.
    crt::srand(7);
    // The translation only takes effect in the world transform after Update, which must run before
    // RenderImmediate.
    m_spShape->SetTranslate(NiPoint3(0, 0, 5));
    m_spShape->Update(0.0f);
    std::vector<uint32_t> kColors;
    // Three draws give three colours to compare for variation.
    for (int i = 0; i < 3; i++)
    {
        // The log is cleared before each draw, so Logged sees only this draw's calls.
        d3d9::test::ClearCallLog(Device());
        m_spShape->RenderImmediate(m_spRenderer);
        // Each RenderImmediate should issue exactly one indexed draw.
        EXPECT_EQ(Logged("DrawIndexedPrimitive").size(), 1u);
        const uint32_t uiColor = pkError->GetLastColor();
        // The top byte holds alpha and must be 0xFF.
        EXPECT_EQ(uiColor >> 24, 0xFFu);
        // s takes 0, 8 and 16, checking the blue, green and red bytes. For example, 0xFF80C0FF
        // passes, since 0xFF, 0xC0 and 0x80 are all at least 128.
        for (int s = 0; s < 24; s += 8)
            EXPECT_GE((uiColor >> s) & 0xFF, 128u);
        // Set on the device for the pass (and put back after it).
        const std::string kFactor = "SetRenderState(" + std::to_string(d3d9::D3DRS_TEXTUREFACTOR) +
                                    ", " + std::to_string(uiColor) + ")";
        // kFactor is an exact text match, so both the state number and the decimal colour value
        // must appear as the log writes them.
        const std::vector<std::string> kStates = Logged("SetRenderState");
        EXPECT_NE(std::find(kStates.begin(), kStates.end(), kFactor), kStates.end()) << kFactor;
        kColors.push_back(uiColor);
    }
    // This passes unless all three colours are equal, so two equal neighbours are allowed.
    EXPECT_TRUE(kColors[0] != kColors[1] || kColors[1] != kColors[2]);
    // The log message shows that the draw found no shader for the object before falling back.
    EXPECT_TRUE(m_kLog.Contains("DrawPrimitive> No shader found for object"));
}

// Row 3 of the D3D world matrix holds the translation. With an identity world, the shake offset is
// all there is, so it must stay exactly 0 for radius 0 and within 1 (a tenth of 10) for radius 10.
// Twenty calls per radius sample several random offsets.
TEST_F(BuiltInShaderTest, ErrorShaderShakesByATenthOfTheRadius)
{
    auto* pkError = NiDynamicCast(NiDX9ErrorShader, m_spRenderer->GetErrorShader());
    ASSERT_TRUE(pkError);
    // A default NiTransform is used as the identity, so the only translation in the result comes
    // from the shake.
    const NiTransform kWorld;
    for (float fRadius : {0.0f, 10.0f})
    {
        for (int i = 0; i < 20; i++)
        {
            // Only the geometry, property state, world transform and bound are given; the other
            // arguments are null.
            pkError->SetupTransformations(m_spShape, nullptr, nullptr, nullptr, m_spState, nullptr,
                                          kWorld, NiBound(NiPoint3(0, 0, 0), fRadius));
            const d3d9::D3DMATRIX& kMatrix = m_spRenderer->GetWorldMatrix();
            for (int c = 0; c < 3; c++)
            {
                // Radius 0 is compared exactly, with no tolerance.
                if (fRadius == 0.0f)
                    EXPECT_EQ(kMatrix.m[3][c], 0.0f);
                else
                    EXPECT_LE(std::abs(kMatrix.m[3][c]), 1.0f + 1e-5f);
            }
        }
    }
}
} // namespace

namespace
{
// The same drawing through Vulkan: the pixels the error shader leaves.
class BuiltInPictureTest : public BuiltInShaderTest
{
protected:
    // The suite switches the device mode once for all its tests. TearDownTestSuite restores the
    // default mode and shuts Vulkan down, so later suites run in the default mode.
    static void SetUpTestSuite() { d3d9::test::SetMode(d3d9::test::Mode::Vulkan); }
    static void TearDownTestSuite()
    {
        d3d9::test::SetMode(d3d9::test::Mode::Default);
        d3d9::test::ShutDownVulkan();
    }
    void SetUp() override
    {
        // The skip happens before the base SetUp, so no renderer exists; TearDown then only shuts
        // the library down and releases D3D9.
        if (!d3d9::test::VulkanAvailable())
            GTEST_SKIP() << "no Vulkan device";
        BuiltInShaderTest::SetUp();
    }
};

// A square at x = 10 facing the camera, both windings.
NiTriShape* FacingSquare(float fHalf)
{
    // The four corners lie in the plane x = 10, at plus or minus fHalf in y and z.
    NiPoint3* pkPoints = new NiPoint3[4]{
        {10, -fHalf, -fHalf}, {10, fHalf, -fHalf}, {10, fHalf, fHalf}, {10, -fHalf, fHalf}};
    // The twelve indices are copied into an NiAllocArray buffer, which is handed to the triangle
    // data below.
    uint16_t* pus = NiAllocArray<uint16_t>(12);
    // The triangles (0,1,2) and (0,2,3) are followed by the same two triangles reversed, (0,2,1)
    // and (0,3,2), so one pair faces the camera whichever winding is culled.
    const uint16_t aus[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    std::copy(aus, aus + 12, pus);
    // The data is built with 4 vertices, no normals, colours or texture sets, and 4 triangles,
    // which matches the twelve indices.
    return new NiTriShape(new NiTriShapeData(4, pkPoints, nullptr, nullptr, nullptr, 0, 0, 4, pus));
}

TEST_F(BuiltInPictureTest, ErrorShaderSquareIsDrawnInItsColour)
{
    auto* pkError = NiDynamicCast(NiDX9ErrorShader, m_spRenderer->GetErrorShader());
    ASSERT_TRUE(pkError);
    NiPointer<NiCamera> spCamera = new NiCamera;
    // The frustum is symmetric with half extents of 0.5, near 1 and far 100, and is not
    // orthographic.
    spCamera->SetViewFrustum(NiFrustum(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 100.0f, false));
    spCamera->Update(0.0f);
    m_spRenderer->SetCameraData(spCamera);
    NiTriShapePtr spSquare = FacingSquare(2.0f);
    spSquare->Update(0.0f);
    spSquare->RenderImmediate(m_spRenderer);

    // The capture is taken inside the frame, before TearDown ends and displays it.
    NiPointer<NiPixelData> spPixels = m_spRenderer->CaptureToPixelData();
    ASSERT_TRUE(spPixels);
    const uint32_t uiWidth = spPixels->GetWidth();
    auto pixel = [&](uint32_t x, uint32_t y)
    {
        // The byte offset is (y times width plus x) times the stride. Bytes 2, 1 and 0 are read as
        // red, green and blue into 0xRRGGBB, so the expected colour words are masked to their low
        // 24 bits.
        const uint8_t* puc = spPixels->GetPixels() + (y * uiWidth + x) * spPixels->GetPixelStride();
        return uint32_t(puc[2]) << 16 | uint32_t(puc[1]) << 8 | puc[0];
    };
    // The square covers the middle two fifths of the 64 x 32 target.
    EXPECT_EQ(pixel(32, 16), pkError->GetLastColor() & 0xFFFFFF);
    EXPECT_EQ(pixel(28, 14), pkError->GetLastColor() & 0xFFFFFF);
    // Points near the corners must keep the clear colour, which shows the square did not spread
    // over the target.
    EXPECT_EQ(pixel(2, 2), m_spRenderer->GetBackgroundColorWord() & 0xFFFFFF);
    EXPECT_EQ(pixel(61, 29), m_spRenderer->GetBackgroundColorWord() & 0xFFFFFF);
}
} // namespace

namespace
{
// The default shader's passes for a triangle with two texture sets,
// planned from the maps, apply mode and alpha.
struct PlanCase
{
    // The case name is written into every failure message of its case.
    const char* pcName;
    // These flags choose which maps are set. Dark and detail maps use texture set 1; base and glow
    // maps use set 0.
    bool bBase, bDark, bDetail, bGlow;
    // This many decal maps are set, in slots 0 upward.
    uint32_t uiDecals;
    NiTexturingProperty::ApplyMode eApply;
    // When true, an alpha property with blending on is added.
    bool bAlphaBlend;
    // When true, a fog property with fog on is added.
    bool bFog;
    // Per pass: the colour operations of its stages, in order.
    std::vector<std::vector<uint32_t>> kColorOps;
    // Per pass after the first: (source, destination) blend, or none.
    std::vector<std::pair<uint32_t, uint32_t>> kBlends;
};

class DefaultShaderPlanTest : public BuiltInShaderTest
{
protected:
    // This returns a new 4 by 4 RGBA32 source texture; its contents do not matter to the pass
    // plan.
    NiSourceTexture* Texture()
    {
        NiPointer<NiPixelData> spPixels = new NiPixelData(4, 4, NiPixelFormat::RGBA32);
        NiTexture::FormatPrefs kPrefs;
        return NiSourceTexture::Create(spPixels, kPrefs);
    }
};

// Each case builds a new property state, asks the default shader to plan its passes for one packed
// triangle, and compares the planned passes with the table: their number, each stage's colour
// operation, and the blend of every pass after the first.
TEST_F(DefaultShaderPlanTest, PassesFollowTheMapsApplyModeAndAlpha)
{
    using namespace d3d9;
    auto* pkDefault = NiDynamicCast(NiD3DDefaultShader, m_spRenderer->GetDefaultShader());
    ASSERT_TRUE(pkDefault);
    EXPECT_STREQ((const char*)pkDefault->GetName(), "Default Shader From Engine 2.1");
    // The test stops unless the device reports at least four simultaneous textures.
    ASSERT_GE(NiDX9Renderer::GetMaxSimultaneousTextures(), 4u);
    // These are short names for the D3D texture operations used in the table.
    const uint32_t M = D3DTOP_MODULATE, S1 = D3DTOP_SELECTARG1, M2 = D3DTOP_MODULATE2X,
                   ADD = D3DTOP_ADD;
    const auto MOD = NiTexturingProperty::APPLY_MODULATE;
    const auto REP = NiTexturingProperty::APPLY_REPLACE;
    // Decal passes blend by source alpha; the fog pass adds one to one.
    const std::pair<uint32_t, uint32_t> kDecalBlend = {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};
    const std::pair<uint32_t, uint32_t> kAddBlend = {D3DBLEND_ONE, D3DBLEND_ONE};
    // clang-format off
    const std::vector<PlanCase> kCases = {
        // name                                    base   dark   detail glow   decals apply alpha  fog
        {"nothing, modulate: a vertex-colour stage", false, false, false, false, 0, MOD, false, false, {{S1}}, {}},
        {"base, modulate: texture times vertex colour", true, false, false, false, 0, MOD, false, false, {{M}}, {}},
        {"base, replace: texture alone",            true,  false, false, false, 0, REP, false, false, {{S1}}, {}},
        {"dark and base",                           true,  true,  false, false, 0, MOD, false, false, {{M, M}}, {}},
        {"base and detail",                         true,  false, true,  false, 0, MOD, false, false, {{M, M2}}, {}},
        {"base and glow",                           true,  false, false, true,  0, MOD, false, false, {{M, ADD}}, {}},
        {"base and a decal: a decal pass",          true,  false, false, false, 1, MOD, false, false, {{M}, {M}}, {kDecalBlend}},
        {"base with fog in one pass: no fog pass",  true,  false, false, false, 0, MOD, false, true,  {{M}}, {}},
        {"base, a decal and fog: a fog pass last",  true,  false, false, false, 1, MOD, false, true,  {{M}, {M}, {S1}}, {kDecalBlend, kAddBlend}},
    };
    // clang-format on
    NiTriShapeData* pkData = vytest::TriangleData();
    // Six zeroed coordinates give 3 vertices times 2 texture sets, so maps on set 1 have
    // coordinates to use.
    NiPoint2* pkUV = new NiPoint2[6]();
    // The NiGeometryData version of Replace is called with 3 vertices, the existing positions, the
    // new coordinates and 2 texture sets.
    static_cast<NiGeometryData*>(pkData)->Replace(3, pkData->GetVertices(), nullptr, nullptr, pkUV,
                                                  2, 0);
    NiTriShapePtr spShape = new NiTriShape(pkData);
    // The geometry is packed once, and the same stream record is reused for every case.
    NiDX9GeometryStreamData* pkRecord = m_spRenderer->PackGeometryForDraw(spShape, nullptr);
    ASSERT_TRUE(pkRecord);
    for (const PlanCase& k : kCases)
    {
        // A new state per case keeps the properties of earlier cases out of later plans.
        NiPropertyStatePtr spState = new NiPropertyState;
        NiTexturingProperty* pkTexturing = new NiTexturingProperty;
        pkTexturing->SetApplyMode(k.eApply);
        if (k.bBase)
            pkTexturing->SetBaseMap(new NiTexturingProperty::Map(Texture(), 0));
        if (k.bDark)
            pkTexturing->SetDarkMap(new NiTexturingProperty::Map(Texture(), 1));
        if (k.bDetail)
            pkTexturing->SetDetailMap(new NiTexturingProperty::Map(Texture(), 1));
        if (k.bGlow)
            pkTexturing->SetGlowMap(new NiTexturingProperty::Map(Texture(), 0));
        for (uint32_t d = 0; d < k.uiDecals; d++)
            pkTexturing->SetDecalMap(d, new NiTexturingProperty::Map(Texture(), 0));
        spState->SetProperty(pkTexturing);
        if (k.bAlphaBlend)
        {
            NiAlphaProperty* pkAlpha = new NiAlphaProperty;
            pkAlpha->SetAlphaBlending(true);
            spState->SetProperty(pkAlpha);
        }
        if (k.bFog)
        {
            NiFogProperty* pkFog = new NiFogProperty;
            pkFog->SetFog(true);
            spState->SetProperty(pkFog);
        }
        spShape->SetPropertyState(spState);
        // UpdatePipeline must return 0 for each case before its passes are read.
        ASSERT_EQ(pkDefault->UpdatePipeline(spShape, nullptr, pkRecord, spState, nullptr,
                                            NiTransform(), NiBound()),
                  0u)
            << k.pcName;
        // The pass count must equal the number of stage lists in the case, for example 3 for base,
        // a decal and fog.
        ASSERT_EQ(pkDefault->GetPassCount(), k.kColorOps.size()) << k.pcName;
        for (uint32_t p = 0; p < pkDefault->GetPassCount(); p++)
        {
            NiD3DPass* pkPass = pkDefault->GetPass(p);
            ASSERT_EQ(pkPass->GetActiveStageCount(), k.kColorOps[p].size()) << k.pcName;
            for (uint32_t st = 0; st < pkPass->GetActiveStageCount(); st++)
            {
                uint32_t uiOp = 0;
                bool bSaved = false;
                // GetStageState returns false when the stage's state set has no colour operation,
                // which stops the test.
                ASSERT_TRUE(pkPass->GetStage(st)->GetStateSet()->GetStageState(D3DTSS_COLOROP, uiOp,
                                                                               bSaved));
                EXPECT_EQ(uiOp, k.kColorOps[p][st]) << k.pcName << " pass " << p << " stage " << st;
            }
            // Pass 0 has no blend in the table; pass p is checked against kBlends[p - 1].
            if (p == 0)
                continue;
            uint32_t uiSrc = 0, uiDest = 0;
            bool bSaved = false;
            ASSERT_TRUE(pkPass->GetRenderStateGroup());
            // The results of GetRenderState are not checked. A missing state leaves 0 in its
            // variable, and the pair comparison then fails.
            pkPass->GetRenderStateGroup()->GetRenderState(D3DRS_SRCBLEND, uiSrc, bSaved);
            pkPass->GetRenderStateGroup()->GetRenderState(D3DRS_DESTBLEND, uiDest, bSaved);
            EXPECT_EQ(std::make_pair(uiSrc, uiDest), k.kBlends[p - 1]) << k.pcName;
        }
    }
}

// Without UseDefaultShaderMaterial the shape would have no material and would fall to the error
// shader, as in the first test; here one indexed draw and no "No shader found" message show the
// default shader took it.
TEST_F(DefaultShaderPlanTest, TexturedGeometryDrawsThroughTheDefaultMaterial)
{
    // With the default shader's material as the default material, a
    // geometry without a material of its own is drawn by it.
    m_spRenderer->UseDefaultShaderMaterial();
    NiTexturingProperty* pkTexturing = new NiTexturingProperty;
    pkTexturing->SetBaseMap(new NiTexturingProperty::Map(Texture(), 0));
    m_spState->SetProperty(pkTexturing);
    m_spShape->SetPropertyState(m_spState);
    // The log is cleared so that only this draw's calls are counted.
    d3d9::test::ClearCallLog(Device());
    m_spShape->RenderImmediate(m_spRenderer);
    EXPECT_EQ(Logged("DrawIndexedPrimitive").size(), 1u);
    EXPECT_FALSE(m_kLog.Contains("No shader found"));
}
} // namespace

namespace
{
// The quad covers x from 0 to 0.5 of the 64 pixel width, that is pixels 0 to 32, so (8,16) and
// (30,4) must be red and (40,16) must keep the clear colour.
TEST_F(BuiltInPictureTest, ScreenElementQuadIsDrawnInItsVertexColour)
{
    // A screen quad over the left half of the target, emissive vertex
    // colour, drawn by the default shader with the screen-space camera.
    m_spRenderer->UseDefaultShaderMaterial();
    NiScreenElementsDataPtr spData = new NiScreenElementsData(false, true, 0);
    // Insert(4) returns the handle of a new four-vertex polygon, which the calls below use to set
    // its rectangle and colour.
    const int h = spData->Insert(4);
    // The whole height is covered, so any row inside the left half is red.
    spData->SetRectangle(h, 0.0f, 0.0f, 0.5f, 1.0f);
    spData->SetColors(h, NiColorA(1.0f, 0.0f, 0.0f, 1.0f));
    spData->UpdateBound();
    NiPointer<NiScreenElements> spQuad = new NiScreenElements(spData);
    NiPropertyStatePtr spState = new NiPropertyState;
    NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
    // An emissive source with emissive lighting makes the vertex colour decide the output without
    // any lights, which the exact 0xFF0000 check depends on.
    pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    spState->SetProperty(pkVertexColor);
    // Depth test and depth write are both off, so the quad is drawn over the cleared target
    // whatever its depth value.
    NiZBufferProperty* pkDepth = new NiZBufferProperty;
    pkDepth->SetZBufferTest(false);
    pkDepth->SetZBufferWrite(false);
    spState->SetProperty(pkDepth);
    spQuad->SetPropertyState(spState);
    spQuad->Update(0.0f);
    // The screen-space camera must be set before Draw, so the rectangle's coordinates map onto the
    // target.
    m_spRenderer->SetScreenSpaceCameraData();
    spQuad->Draw(m_spRenderer);

    NiPointer<NiPixelData> spPixels = m_spRenderer->CaptureToPixelData();
    ASSERT_TRUE(spPixels);
    const uint32_t uiWidth = spPixels->GetWidth();
    auto pixel = [&](uint32_t x, uint32_t y)
    {
        const uint8_t* puc = spPixels->GetPixels() + (y * uiWidth + x) * spPixels->GetPixelStride();
        return uint32_t(puc[2]) << 16 | uint32_t(puc[1]) << 8 | puc[0];
    };
    // Red in the top byte of 0xRRGGBB, as assembled by the pixel lambda.
    EXPECT_EQ(pixel(8, 16), 0xFF0000u);
    EXPECT_EQ(pixel(30, 4), 0xFF0000u);
    EXPECT_EQ(pixel(40, 16), m_spRenderer->GetBackgroundColorWord() & 0xFFFFFF);
}
} // namespace
