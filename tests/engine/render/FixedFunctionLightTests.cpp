/*
 * Checks the fixed-function light manager that a renderer owns: how engine lights become Direct3D
 * lights, how many are enabled and which, how ambient lights combine, when lighting is switched
 * off for texturing or vertex colours, and that a destroyed light releases its device slot. The
 * fixture builds a renderer and borrows its light manager, along with a vertex colour property in
 * lighting mode 1 that most tests pass to SetState. Keep holds lights alive and updates them, and
 * Enabled reads back how many device lights the fake device has switched on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiSourceTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/render/NiDX9FixedFunctionLights.h"
#include "tests/engine/render/RendererFixture.h"

using namespace d3d9;

namespace
{

class FixedFunctionLightTest : public vytest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        // Borrowed from the renderer and never released here.
        m_pkLights = m_spRenderer->GetLightManager();
        m_spColors = new NiVertexColorProperty;
        m_spColors->SetLightingMode(NiVertexColorProperty::LightingMode(1));
    }
    void TearDown() override
    {
        // Lights and the property are released before the base fixture tears down the renderer,
        // since a light's destruction purges it from the renderer.
        m_kKeep.clear();
        m_spColors = nullptr;
        RendererTest::TearDown();
    }
    template <class T>
    T* Keep(T* pkLight)
    {
        // The stored pointer keeps the light alive for the test, and Update(0) gives it world data
        // before conversion or SetState.
        m_kKeep.push_back(pkLight);
        pkLight->Update(0.0f);
        return pkLight;
    }
    uint32_t Enabled() const
    {
        uint32_t uiCount = 0;
        // Counts the enabled slots in the fake device's state, not the manager's bookkeeping.
        for (BOOL b : test::State(Device()).lightEnabled)
            uiCount += b ? 1 : 0;
        return uiCount;
    }

    NiDX9FixedFunctionLights* m_pkLights = nullptr;
    NiPointer<NiVertexColorProperty> m_spColors;
    std::vector<NiPointer<NiLight>> m_kKeep;
};

TEST_F(FixedFunctionLightTest, EachLightKindConvertsToItsDeviceLight)
{
    NiPointLight* pkPoint = Keep(new NiPointLight);
    pkPoint->SetDimmer(0.5f);
    pkPoint->SetDiffuseColor(NiColor(1.0f, 0.5f, 0.25f));
    pkPoint->SetSpecularColor(NiColor(0.2f, 0.2f, 0.2f));
    pkPoint->SetConstantAttenuation(1.0f);
    pkPoint->SetLinearAttenuation(0.5f);
    pkPoint->SetQuadraticAttenuation(0.25f);
    pkPoint->SetTranslate(NiPoint3(1, 2, 3));
    // Updated again after the translate, so the converted position is the world one, with y = 2.
    pkPoint->Update(0.0f);
    D3DLIGHT9 kD3D;
    NiDX9FixedFunctionLights::ConvertLight(*pkPoint, kD3D);
    EXPECT_EQ(kD3D.Type, D3DLIGHT_POINT);
    // Diffuse is the colour times the dimmer: (1, 0.5, 0.25) × 0.5 = (0.5, 0.25, 0.125), and
    // specular 0.2 × 0.5 = 0.1.
    EXPECT_FLOAT_EQ(kD3D.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(kD3D.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(kD3D.Diffuse.b, 0.125f);
    EXPECT_FLOAT_EQ(kD3D.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(kD3D.Specular.r, 0.1f);
    EXPECT_FLOAT_EQ(kD3D.Position.y, 2.0f);
    EXPECT_FLOAT_EQ(kD3D.Attenuation1, 0.5f);
    EXPECT_FLOAT_EQ(kD3D.Range, 1.8446743e19f);

    NiDirectionalLight* pkSun = Keep(new NiDirectionalLight);
    NiDX9FixedFunctionLights::ConvertLight(*pkSun, kD3D);
    EXPECT_EQ(kD3D.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(kD3D.Direction.x, pkSun->GetWorldDirection().x);
    EXPECT_FLOAT_EQ(kD3D.Range, 0.0f);

    NiSpotLight* pkSpot = Keep(new NiSpotLight);
    pkSpot->SetSpotAngle(30.0f);
    pkSpot->SetSpotExponent(2.0f);
    NiDX9FixedFunctionLights::ConvertLight(*pkSpot, kD3D);
    EXPECT_EQ(kD3D.Type, D3DLIGHT_SPOT);
    // Phi is the spot angle times pi/90, twice the angle in radians: 30 gives pi/3. Theta stays 0,
    // and the exponent becomes Falloff.
    EXPECT_FLOAT_EQ(kD3D.Phi, 30.0f * 3.14159265f / 90.0f);
    EXPECT_FLOAT_EQ(kD3D.Theta, 0.0f);
    EXPECT_FLOAT_EQ(kD3D.Falloff, 2.0f);

    NiAmbientLight* pkAmbient = Keep(new NiAmbientLight);
    NiDX9FixedFunctionLights::ConvertLight(*pkAmbient, kD3D);
    // An ambient light gives no device light type, only 0.
    EXPECT_EQ(kD3D.Type, 0u);
}

TEST_F(FixedFunctionLightTest, AtMostEightLightsAreEnabledAndDimOnesAreSkipped)
{
    NiDynamicEffectState kState;
    // Ten point lights, but only the first eight in list order get an entry and an enabled slot.
    for (int i = 0; i < 10; i++)
        kState.AddEffect(Keep(new NiPointLight));
    m_pkLights->BeginFrame();
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    EXPECT_EQ(Enabled(), 8u);
    uint32_t uiIndex = 0;
    for (NiDynamicEffect* pkEffect : kState.GetLightList())
    {
        const auto* pkEntry = m_pkLights->GetEntry(static_cast<NiLight*>(pkEffect));
        EXPECT_EQ(pkEntry != nullptr, uiIndex < 8) << uiIndex; // the first eight in order
        uiIndex++;
    }

    // The same state again assigns nothing.
    const uint64_t uiSets = test::Calls(Device(), test::Call::SetLight);
    const uint64_t uiEnables = test::Calls(Device(), test::Call::LightEnable);
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    EXPECT_EQ(test::Calls(Device(), test::Call::SetLight), uiSets);
    EXPECT_EQ(test::Calls(Device(), test::Call::LightEnable), uiEnables);

    NiDynamicEffectState kDim;
    NiPointLight* pkFaint = Keep(new NiPointLight);
    // A dimmer of 0.005 is skipped and 0.01 is kept. The eight earlier lights are switched off,
    // leaving 1 enabled.
    pkFaint->SetDimmer(0.005f);
    NiPointLight* pkJustOn = Keep(new NiPointLight);
    pkJustOn->SetDimmer(0.01f);
    kDim.AddEffect(pkFaint);
    kDim.AddEffect(pkJustOn);
    m_pkLights->SetState(&kDim, nullptr, m_spColors);
    EXPECT_EQ(m_pkLights->GetEntry(pkFaint), nullptr);
    EXPECT_NE(m_pkLights->GetEntry(pkJustOn), nullptr);
    EXPECT_EQ(Enabled(), 1u);
}

TEST_F(FixedFunctionLightTest, AmbientLightsAreSummedAndCapped)
{
    NiDynamicEffectState kState;
    for (int i = 0; i < 2; i++)
    {
        NiAmbientLight* pkAmbient = Keep(new NiAmbientLight);
        // Two ambients of 0.6 sum to 1.2 per channel, which is capped at 1, so the packed ambient
        // is 0xFFFFFFFF.
        pkAmbient->SetAmbientColor(NiColor(0.6f, 0.6f, 0.6f));
        kState.AddEffect(pkAmbient);
    }
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_AMBIENT], 0xFFFFFFFFu);
    // Each channel is packed separately with alpha full: 0.5 gives 0x80, 0 gives 0x00, and −1 is
    // clamped to 0x00.
    EXPECT_EQ(NiDX9FixedFunctionLights::PackAmbient(0.5f, 0.0f, -1.0f), 0xFF800000u);
}

TEST_F(FixedFunctionLightTest, ReplacedTexturesAndEmissiveColoursTurnLightingOff)
{
    NiDynamicEffectState kState;
    kState.AddEffect(Keep(new NiPointLight));
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_LIGHTING], 1u);

    NiPointer<NiTexturingProperty> spTexturing = new NiTexturingProperty;
    NiPixelData* pkPixels = new NiPixelData(4, 4, NiPixelFormat::RGBA32);
    spTexturing->SetBaseMap(new NiTexturingProperty::Map(
        NiSourceTexture::Create(pkPixels, NiTexture::FormatPrefs()), 0));
    // A base-mapped texturing property with apply mode 0 turns lighting off even with a light
    // present.
    spTexturing->SetApplyMode(NiTexturingProperty::ApplyMode(0));
    m_pkLights->SetState(&kState, spTexturing, m_spColors);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_LIGHTING], 0u);

    // Emissive-only lighting with colours as emissive: off.
    NiPointer<NiVertexColorProperty> spEmissive = new NiVertexColorProperty;
    spEmissive->SetLightingMode(NiVertexColorProperty::LightingMode(0));
    spEmissive->SetSourceMode(NiVertexColorProperty::SourceVertexMode(1));
    // Reapplying the fixture's property first turns lighting back on, so the 0 that follows comes
    // from spEmissive alone.
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_LIGHTING], 1u);
    m_pkLights->SetState(&kState, nullptr, spEmissive);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_LIGHTING], 0u);

    // Colours as ambient and diffuse under full lighting.
    NiPointer<NiVertexColorProperty> spDiffuse = new NiVertexColorProperty;
    spDiffuse->SetLightingMode(NiVertexColorProperty::LightingMode(1));
    spDiffuse->SetSourceMode(NiVertexColorProperty::SourceVertexMode(2));
    m_pkLights->SetState(&kState, nullptr, spDiffuse);
    // In lighting mode 1 with source mode 2, diffuse comes from the vertex colour while emissive
    // stays with the material.
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_DIFFUSEMATERIALSOURCE], D3DMCS_COLOR1);
    EXPECT_EQ(test::State(Device()).renderStates[D3DRS_EMISSIVEMATERIALSOURCE], D3DMCS_MATERIAL);
}

TEST_F(FixedFunctionLightTest, AGoneLightGivesUpItsDeviceLight)
{
    NiDynamicEffectState kState;
    NiPointer<NiPointLight> spLight = new NiPointLight;
    kState.AddEffect(spLight);
    m_pkLights->SetState(&kState, nullptr, m_spColors);
    ASSERT_EQ(Enabled(), 1u);
    // The light leaves the state first, so dropping the pointer next releases the last reference.
    kState.RemoveEffect(spLight);
    spLight = nullptr; // the light's destruction purges it from the renderer
    EXPECT_EQ(Enabled(), 0u);
    // The manager's active count also drops to 0, not just the device's enabled slots.
    EXPECT_EQ(m_pkLights->GetActiveCount(), 0u);
}

} // namespace
