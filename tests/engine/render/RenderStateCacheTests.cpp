/*
 * Checks that the Direct3D 9 render-state cache puts the device in a known state and then, on each
 * property state applied, sends only the calls that change something. The fixture starts the
 * property defaults, makes a renderer and turns on the device's call log only after that. Tests
 * apply property states and compare logged calls or recorded device state with what they expect.
 * Material tests drive the cache's material colour cache directly and count the material commits
 * that reach the device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiStencilProperty.h"
#include "engine/core/property/NiSwitchProperties.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

// A renderer with the property defaults in place; the device's calls are
// logged from the end of the set-up on.
class RenderStateCacheTest : public vytest::RendererTest
{
protected:
    // Set-up order matters: property defaults exist before the renderer is made, and the call log
    // is switched on and cleared only after the cache is fetched, so calls made while building the
    // renderer never show in a test's log.
    void SetUp() override
    {
        RendererTest::SetUp();
        NiPropertyStartup();
        ASSERT_NE(Make(), nullptr);
        m_pkCache = m_spRenderer->GetRenderState();
        ASSERT_NE(m_pkCache, nullptr);
        test::SetCallLog(Device(), true);
        test::ClearCallLog(Device());
    }
    void TearDown() override
    {
        // The cache pointer is dropped before the renderer it was fetched from, and the renderer
        // is released before the property defaults are shut down.
        m_pkCache = nullptr;
        m_spRenderer = nullptr;
        NiPropertyShutdown();
        RendererTest::TearDown();
    }
    // Returns every logged call since the last take and empties the log, so each check sees only
    // the calls made by the step just before it.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> kLog = test::CallLog(Device());
        test::ClearCallLog(Device());
        return kLog;
    }
    // Builds one log line in the same text form the device logs, so whole call lists can be
    // compared as vectors of strings.
    static std::string RS(uint32_t uiState, uint32_t uiValue)
    {
        return "SetRenderState(" + std::to_string(uiState) + ", " + std::to_string(uiValue) + ")";
    }
    // Float render states are kept as their raw 32-bit pattern, so a float is copied bit for bit
    // to compare it with a stored state.
    static uint32_t Bits(float f)
    {
        uint32_t ui;
        std::memcpy(&ui, &f, 4);
        return ui;
    }

    NiD3DRenderStateCache* m_pkCache = nullptr;
};

TEST_F(RenderStateCacheTest, InitializePutsTheDeviceInTheKnownStateEveryTime)
{
    uint32_t uiCount = 0;
    // Only the count is used here; the states are then checked on the device itself.
    NiD3DRenderStateCache::GetDefaultRenderStates(uiCount);
    EXPECT_EQ(uiCount, 103u); // every render state the device knows
    // Runs twice to show that Initialize restores the same state again after states were changed
    // since the last Initialize.
    for (int iRun = 0; iRun < 2; iRun++)
    {
        // Something off the defaults first.
        m_pkCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        m_pkCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pkCache->Initialize();
        const test::DeviceState& kState = test::State(Device());
        EXPECT_EQ(kState.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
        EXPECT_EQ(kState.stageStates[0][D3DTSS_ALPHAOP], D3DTOP_SELECTARG1);
        EXPECT_EQ(kState.stageStates[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
        EXPECT_EQ(kState.stageStates[1][D3DTSS_ALPHAOP], D3DTOP_DISABLE);
        EXPECT_EQ(kState.stageStates[1][D3DTSS_TEXCOORDINDEX], 1u);
        EXPECT_EQ(kState.samplerStates[0][D3DSAMP_DMAPOFFSET], 256u);
        EXPECT_EQ(kState.renderStates[D3DRS_CULLMODE], D3DCULL_CW);
        EXPECT_EQ(kState.renderStates[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
        EXPECT_EQ(kState.renderStates[D3DRS_ZFUNC], D3DCMP_ALWAYS);
        EXPECT_EQ(kState.renderStates[D3DRS_ZENABLE], 1u);
        EXPECT_EQ(kState.renderStates[D3DRS_POINTSIZE_MAX], Bits(64.0f));
        // The cache agrees with the device.
        EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_CULLMODE), D3DCULL_CW);
        EXPECT_EQ(m_pkCache->GetTextureStageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
        EXPECT_EQ(m_pkCache->GetFogColor(), 0xFF000000u);
    }
}

TEST_F(RenderStateCacheTest, AnUnchangedPropertyStateMakesNoDeviceCall)
{
    // A state with blending, testing, fog and a material, so the second apply has several kinds of
    // property to compare and skip.
    NiPropertyStatePtr spState = new NiPropertyState;
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(true);
    pkAlpha->SetAlphaTesting(true);
    pkAlpha->SetTestRef(128);
    spState->SetProperty(pkAlpha);
    NiFogProperty* pkFog = new NiFogProperty;
    pkFog->SetFog(true);
    spState->SetProperty(pkFog);
    spState->SetProperty(new NiMaterialProperty);

    m_pkCache->ApplyPropertyState(spState);
    // The first apply must reach the device; the second, with identical properties, must send
    // nothing at all.
    EXPECT_FALSE(TakeLog().empty());
    m_pkCache->ApplyPropertyState(spState);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// Each change, applied after a neutral state, makes exactly these calls.
TEST_F(RenderStateCacheTest, PropertyChangesMakeExactlyTheirDeviceCalls)
{
    struct Case
    {
        const char* pcName;
        void (*pfnChange)(NiPropertyState&);
        std::vector<std::string> kCalls;
    };
    // Each case lists only the calls that differ from what the neutral state left on the device,
    // in the order the cache sends them.
    const std::vector<Case> kCases = {
        {"blending on (source alpha, inverse source alpha)",
         [](NiPropertyState& k)
         {
             auto* p = new NiAlphaProperty;
             p->SetAlphaBlending(true);
             p->SetSrcBlendMode(NiAlphaProperty::AlphaFunction(6));
             p->SetDestBlendMode(NiAlphaProperty::AlphaFunction(7));
             k.SetProperty(p);
         },
         {RS(D3DRS_ALPHABLENDENABLE, 1)}},
        {"blending on (one, one)",
         [](NiPropertyState& k)
         {
             auto* p = new NiAlphaProperty;
             p->SetAlphaBlending(true);
             p->SetSrcBlendMode(NiAlphaProperty::AlphaFunction(0));
             p->SetDestBlendMode(NiAlphaProperty::AlphaFunction(0));
             k.SetProperty(p);
         },
         {RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, D3DBLEND_ONE),
          RS(D3DRS_DESTBLEND, D3DBLEND_ONE)}},
        {"alpha test greater than 100",
         [](NiPropertyState& k)
         {
             auto* p = new NiAlphaProperty;
             p->SetAlphaTesting(true);
             p->SetTestMode(NiAlphaProperty::TestFunction(4));
             p->SetTestRef(100);
             k.SetProperty(p);
         },
         {RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
          RS(D3DRS_ALPHAREF, 100)}},
        {"depth write without test",
         [](NiPropertyState& k)
         {
             auto* p = new NiZBufferProperty;
             p->SetZBufferTest(false);
             p->SetZBufferWrite(true);
             k.SetProperty(p);
         },
         {RS(D3DRS_ZFUNC, D3DCMP_ALWAYS)}}, // depth on and written already
        {"depth off",
         [](NiPropertyState& k)
         {
             auto* p = new NiZBufferProperty;
             p->SetZBufferTest(false);
             p->SetZBufferWrite(false);
             k.SetProperty(p);
         },
         {RS(D3DRS_ZENABLE, 0), RS(D3DRS_ZWRITEENABLE, 0)}},
        {"stencil off, draw both sides",
         [](NiPropertyState& k)
         {
             auto* p = new NiStencilProperty;
             p->SetDrawMode(NiStencilProperty::DrawMode(3));
             k.SetProperty(p);
         },
         {RS(D3DRS_CULLMODE, D3DCULL_NONE)}},
        {"stencil on",
         [](NiPropertyState& k)
         {
             auto* p = new NiStencilProperty;
             p->SetStencilOn(true);
             p->SetStencilFunction(NiStencilProperty::TestFunc(2));
             p->SetStencilReference(5);
             p->SetStencilMask(0xFF);
             p->SetStencilPassAction(NiStencilProperty::Action(2));
             k.SetProperty(p);
         },
         {RS(D3DRS_STENCILENABLE, 1), RS(D3DRS_STENCILFUNC, D3DCMP_EQUAL), RS(D3DRS_STENCILREF, 5),
          RS(D3DRS_STENCILMASK, 0xFF), RS(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE)}},
        {"wireframe, flat, dither, specular",
         [](NiPropertyState& k)
         {
             auto* w = new NiWireframeProperty;
             w->SetWireframe(true);
             k.SetProperty(w);
             auto* s = new NiShadeProperty;
             s->SetSmooth(false);
             k.SetProperty(s);
             auto* d = new NiDitherProperty;
             d->SetDithering(true);
             k.SetProperty(d);
             auto* p = new NiSpecularProperty;
             p->SetSpecular(true);
             k.SetProperty(p);
         },
         {RS(D3DRS_FILLMODE, D3DFILL_WIREFRAME), RS(D3DRS_SHADEMODE, D3DSHADE_FLAT),
          RS(D3DRS_DITHERENABLE, 1), RS(D3DRS_SPECULARENABLE, 1)}},
        {"another material",
         [](NiPropertyState& k) { k.SetProperty(new NiMaterialProperty); },
         {"SetMaterial()"}},
    };
    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(kCase.pcName);
        // A fresh, empty state is applied first so every case starts from the same device state,
        // whatever the previous case left.
        NiPropertyStatePtr spNeutral = new NiPropertyState;
        m_pkCache->ApplyPropertyState(spNeutral);
        // Drops the calls made by the neutral apply so only the case's own calls are compared.
        TakeLog();
        NiPropertyStatePtr spChanged = new NiPropertyState;
        kCase.pfnChange(*spChanged);
        m_pkCache->ApplyPropertyState(spChanged);
        EXPECT_EQ(TakeLog(), kCase.kCalls);
    }
}

TEST_F(RenderStateCacheTest, BlendingOffLeavesTheBlendFactors)
{
    NiPropertyStatePtr spBlended = new NiPropertyState;
    auto* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(true);
    pkAlpha->SetSrcBlendMode(NiAlphaProperty::AlphaFunction(0));
    pkAlpha->SetDestBlendMode(NiAlphaProperty::AlphaFunction(0));
    spBlended->SetProperty(pkAlpha);
    m_pkCache->ApplyPropertyState(spBlended);
    TakeLog();
    NiPropertyStatePtr spNeutral = new NiPropertyState;
    m_pkCache->ApplyPropertyState(spNeutral);
    // Turning blending off sends only the disable; the factors set by the blended state stay
    // cached as ONE rather than being reset.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{RS(D3DRS_ALPHABLENDENABLE, 0)});
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
}

TEST_F(RenderStateCacheTest, FieldsWithoutATableRowUseTheDeviceDefaultAndAreReportedOnce)
{
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    // Mode values with no row in the cache's lookup tables are packed in on purpose, to see what
    // the cache falls back to.
    pkAlpha->SetFlags(0x0001 | (15 << 1) | (12 << 5)); // blending, modes 15 and 12
    NiZBufferProperty* pkZ = new NiZBufferProperty;
    pkZ->SetFlags(0x0003 | (13 << 2)); // test function 13
    NiStencilProperty* pkStencil = new NiStencilProperty;
    // Every stencil field here is given a value outside its table, as the expected results below
    // show: function ALWAYS, fail and depth-fail KEEP.
    pkStencil->SetFlags(0x0001 | (7 << 1) | (6 << 4) | (7 << 7) | (9 << 12));
    NiPropertyStatePtr spState = new NiPropertyState;
    spState->SetProperty(pkAlpha);
    spState->SetProperty(pkZ);
    spState->SetProperty(pkStencil);
    m_pkCache->ApplyPropertyState(spState);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_DESTBLEND), D3DBLEND_ZERO);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_ZFUNC), D3DCMP_LESSEQUAL);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_STENCILFUNC), D3DCMP_ALWAYS);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_STENCILFAIL), D3DSTENCILOP_KEEP);
    EXPECT_EQ(m_pkCache->GetRenderState(D3DRS_STENCILZFAIL), D3DSTENCILOP_KEEP);
    // The debug log length is taken after the first apply, which reports the unknown fields;
    // applying the same state again must add no new lines.
    const size_t uiLines = vytest::DebugLog::Lines().size();
    m_pkCache->ApplyPropertyState(spState);
    EXPECT_EQ(vytest::DebugLog::Lines().size(), uiLines);
}

TEST_F(RenderStateCacheTest, FogStatesFollowTheCameraAndTheProperty)
{
    m_pkCache->SetCameraNearAndFar(1.0f, 101.0f);
    m_spRenderer->SetMaxFogValue(0.5f); // k = 1
    NiFogProperty* pkFog = new NiFogProperty;
    pkFog->SetFog(true);
    // With near 1 and far 101 the range is 100 units; at depth 0.5 the test expects fog to start
    // at 51 and end at 151, with density 0.02.
    pkFog->SetDepth(0.5f);
    pkFog->SetFogColor(NiColor(1.0f, 0.5f, 0.0f));
    NiPropertyStatePtr spState = new NiPropertyState;
    spState->SetProperty(pkFog);
    m_pkCache->ApplyPropertyState(spState);
    const test::DeviceState& kState = test::State(Device());
    EXPECT_EQ(kState.renderStates[D3DRS_FOGENABLE], 1u);
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(&kState.renderStates[D3DRS_FOGDENSITY]), 0.02f);
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(&kState.renderStates[D3DRS_FOGSTART]), 51.0f);
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(&kState.renderStates[D3DRS_FOGEND]), 151.0f);
    // The colour is packed with alpha forced to 0xFF, and 0.5 of green gives 0x7F.
    EXPECT_EQ(kState.renderStates[D3DRS_FOGCOLOR], 0xFFFF7F00u);

    // Function 2 leaves fog off while the colour still follows.
    pkFog->SetFogFunction(NiFogProperty::FogFunction(2));
    pkFog->SetFogColor(NiColor(0.0f, 0.0f, 1.0f));
    m_pkCache->ApplyPropertyState(spState);
    // kState is a reference to the device's recorded state, so it reflects the second apply
    // without being fetched again.
    EXPECT_EQ(kState.renderStates[D3DRS_FOGENABLE], 0u);
    EXPECT_EQ(kState.renderStates[D3DRS_FOGCOLOR], 0xFF0000FFu);

    m_spRenderer->SetMaxFogValue(0.0f);
    // A zero maximum is not stored as given; the cache keeps a small positive floor instead.
    EXPECT_FLOAT_EQ(m_pkCache->GetMaxFogValue(), 0.00001f);
}

TEST_F(RenderStateCacheTest, PackedColoursAreClampedBeforeScaling)
{
    // Each channel is scaled to a byte with the fraction dropped (0.5 gives 0x7F), and alpha is
    // always 0xFF.
    EXPECT_EQ(NiD3DRenderStateCache::PackColor(1.0f, 0.5f, 0.0f), 0xFFFF7F00u);
    // An overbright red stays in its byte; negatives are black.
    EXPECT_EQ(NiD3DRenderStateCache::PackColor(1.5f, -0.5f, 2.0f), 0xFFFF00FFu);
}

TEST_F(RenderStateCacheTest, NormalizeNormalsFollowsTheScaleUnlessSkinningScales)
{
    const struct
    {
        float fScale;
        bool bSkinning;
        uint32_t uiExpected;
    } akCases[] = {{1.0f, false, 0},  {1.005f, false, 0}, {0.99f, false, 0},
                   {1.02f, false, 1}, {0.5f, false, 1},   {1.0f, true, 1}};
    for (const auto& k : akCases)
    {
        m_pkCache->SetNonUnitScaleSkinning(k.bSkinning);
        m_pkCache->UpdateNormalizeNormals(k.fScale);
        EXPECT_EQ(test::State(Device()).renderStates[D3DRS_NORMALIZENORMALS], k.uiExpected)
            << k.fScale << " " << k.bSkinning;
    }
    // One bone maps to one-weight blending and four bones to three weights, as the checks expect.
    m_pkCache->SetBoneCount(1);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_VERTEXBLEND], D3DVBF_1WEIGHTS);
    m_pkCache->SetBoneCount(4);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_VERTEXBLEND], D3DVBF_3WEIGHTS);
}

TEST_F(RenderStateCacheTest, SoftwareVertexProcessingSwitchesOnlyOnAMixedDevice)
{
    // The fixture's device is not switchable, so the setter must neither change the cached flag
    // nor call the device.
    ASSERT_FALSE(m_spRenderer->GetSWVertexSwitchable());
    const bool bBefore = m_pkCache->GetSoftwareVertexProcessing();
    m_pkCache->SetSoftwareVertexProcessing(!bBefore);
    EXPECT_EQ(m_pkCache->GetSoftwareVertexProcessing(), bBefore);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetSoftwareVertexProcessing), 0u);
}

// ---------------------------------------------------------------- materials

TEST_F(RenderStateCacheTest, MaterialRecordsAreRebuiltOnlyWhenThePropertyChanges)
{
    NiMaterialColorCache& kColors = m_pkCache->GetMaterialColorCache();
    NiMaterialPropertyPtr spA = new NiMaterialProperty;
    NiMaterialPropertyPtr spB = new NiMaterialProperty;
    // Commits the current record to the device and returns the running count of material calls,
    // compared against the count taken before the test.
    auto Commits = [&]
    {
        kColors.Commit(Device());
        return test::Calls(Device(), test::Call::SetMaterial);
    };
    const uint64_t uiStart = test::Calls(Device(), test::Call::SetMaterial);

    kColors.SetMaterial(spA);
    EXPECT_EQ(Commits(), uiStart + 1);
    // SetMaterial returns true only when the record is rebuilt; the same unchanged property
    // neither rebuilds nor makes a new device call.
    EXPECT_FALSE(kColors.SetMaterial(spA)); // unchanged: no rebuild, no commit
    EXPECT_EQ(Commits(), uiStart + 1);

    spA->SetDiffuseColor(NiColor(1.0f, 0.25f, 0.0f));
    spA->SetAlpha(0.5f);
    // Changing colour or alpha marks the property changed, so the record is rebuilt and committed
    // again.
    EXPECT_TRUE(kColors.SetMaterial(spA));
    EXPECT_EQ(Commits(), uiStart + 2);
    const D3DMATERIAL9& kDevice = test::State(Device()).material;
    EXPECT_FLOAT_EQ(kDevice.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(kDevice.Diffuse.a, 0.5f);
    // The property's alpha goes into both the diffuse and ambient alpha; the power of 4 comes from
    // the property's defaults.
    EXPECT_FLOAT_EQ(kDevice.Ambient.a, 0.5f);
    EXPECT_FLOAT_EQ(kDevice.Power, 4.0f);

    // Switching commits every time without rebuilding.
    EXPECT_FALSE(kColors.SetMaterial(spB));
    EXPECT_EQ(Commits(), uiStart + 3);
    EXPECT_FALSE(kColors.SetMaterial(spA));
    EXPECT_EQ(Commits(), uiStart + 4);

    // A released record is made again.
    m_pkCache->PurgeMaterial(spA);
    EXPECT_EQ(spA->GetRendererData(), nullptr);
    EXPECT_EQ(kColors.GetCurrent(), nullptr);
    kColors.SetMaterial(spA);
    EXPECT_NE(spA->GetRendererData(), nullptr);
    EXPECT_EQ(Commits(), uiStart + 5);
}

// Materials that outlive the renderer keep no record of it.
TEST_F(RenderStateCacheTest, RecordsGoWithTheRenderer)
{
    NiMaterialPropertyPtr spKept = new NiMaterialProperty;
    m_pkCache->GetMaterialColorCache().SetMaterial(spKept);
    ASSERT_NE(spKept->GetRendererData(), nullptr);
    // The raw cache pointer is cleared before the renderer goes, so nothing in the fixture points
    // into the released renderer.
    m_pkCache = nullptr;
    m_spRenderer = nullptr;
    // The material outlives the renderer, yet its record is gone once the renderer is released.
    EXPECT_EQ(spKept->GetRendererData(), nullptr);
}

} // namespace
