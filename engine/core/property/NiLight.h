/*
 * Declares NiLight, an abstract effect holding a dimmer and ambient, diffuse and specular colours,
 * plus its four concrete kinds, each of which sets its effect type in its constructor. Ambient
 * lights add nothing. Directional and spot lights cache a world direction refreshed by
 * UpdateWorldData. Point lights add three attenuation terms, and spot lights extend point lights
 * with outer and inner angles in degrees, an exponent and cached cosines.
 */
#pragma once

// Base of the four light kinds: a dimmer and three colours.

#include "engine/core/math/NiColor.h"
#include "engine/core/property/NiDynamicEffect.h"

class NiLight : public NiDynamicEffect
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    ~NiLight() override;

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    float GetDimmer() const { return m_fDimmer; }
    void SetDimmer(float fDimmer) { m_fDimmer = fDimmer; }
    const NiColor& GetAmbientColor() const { return m_kAmb; }
    // Each colour setter counts one revision, so code that derives data from the light can see the
    // change.
    void SetAmbientColor(const NiColor& kColor)
    {
        m_kAmb = kColor;
        m_uiRevID++;
    }
    const NiColor& GetDiffuseColor() const { return m_kDiff; }
    void SetDiffuseColor(const NiColor& kColor)
    {
        m_kDiff = kColor;
        m_uiRevID++;
    }
    const NiColor& GetSpecularColor() const { return m_kSpec; }
    void SetSpecularColor(const NiColor& kColor)
    {
        m_kSpec = kColor;
        m_uiRevID++;
    }

    // The renderer's per-light record; the light only keeps the pointer.
    void* GetRendererData() const { return m_pvRendererData; }
    // The light neither allocates nor frees this pointer, and it is neither copied to clones nor
    // streamed.
    void SetRendererData(void* pvData) { m_pvRendererData = pvData; }

protected:
    // The constructor is protected, so only the concrete kinds can be constructed.
    NiLight() = default;
    void CopyMembers(NiLight* pkDest, NiCloningProcess& kCloning);
    // Gives the clone a clone of this light's shadow generator.
    void CloneShadowGenerator(NiLight* pkDest, NiCloningProcess& kCloning);

    // The dimmer starts at 1 and all three colours start at white.
    float m_fDimmer = 1.0f;
    NiColor m_kAmb = NiColor(1.0f, 1.0f, 1.0f);
    NiColor m_kDiff = NiColor(1.0f, 1.0f, 1.0f);
    NiColor m_kSpec = NiColor(1.0f, 1.0f, 1.0f);
    void* m_pvRendererData = nullptr;
};

using NiLightPtr = NiPointer<NiLight>;

class NiAmbientLight : public NiLight
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    // The effect type set here tells code holding a plain NiDynamicEffect which kind of light it
    // has.
    NiAmbientLight() { m_ucEffectType = AMBIENT_LIGHT; }

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
};

class NiDirectionalLight : public NiLight
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiDirectionalLight() { m_ucEffectType = DIR_LIGHT; }

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void UpdateWorldData() override;

    const NiPoint3& GetWorldDirection() const { return m_kWorldDir; }

protected:
    // The default direction matches an identity world rotation, whose first column is (1, 0, 0).
    NiPoint3 m_kWorldDir = NiPoint3(1.0f, 0.0f, 0.0f);
};

class NiPointLight : public NiLight
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiPointLight() { m_ucEffectType = POINT_LIGHT; }

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void UpdateWorldData() override;

    float GetConstantAttenuation() const { return m_fAtten0; }
    void SetConstantAttenuation(float f) { m_fAtten0 = f; }
    float GetLinearAttenuation() const { return m_fAtten1; }
    void SetLinearAttenuation(float f) { m_fAtten1 = f; }
    float GetQuadraticAttenuation() const { return m_fAtten2; }
    void SetQuadraticAttenuation(float f) { m_fAtten2 = f; }

protected:
    void CopyMembers(NiPointLight* pkDest, NiCloningProcess& kCloning);

    // By default only the linear term is nonzero: constant 0, linear 1, quadratic 0.
    float m_fAtten0 = 0.0f;
    float m_fAtten1 = 1.0f;
    float m_fAtten2 = 0.0f;
};

class NiSpotLight : public NiPointLight
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    NiSpotLight() { m_ucEffectType = SPOT_LIGHT; }

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void UpdateWorldData() override;

    const NiPoint3& GetWorldDirection() const { return m_kWorldDir; }
    // Angles in degrees; the cached cosines follow them.
    float GetSpotAngle() const { return m_fOuterSpotAngle; }
    void SetSpotAngle(float fDegrees);
    float GetInnerSpotAngle() const { return m_fInnerSpotAngle; }
    void SetInnerSpotAngle(float fDegrees);
    float GetSpotExponent() const { return m_fSpotExponent; }
    void SetSpotExponent(float fExponent) { m_fSpotExponent = fExponent; }
    float GetCosOuterSpotAngle() const { return m_fCosOuterSpotAngle; }
    float GetCosInnerSpotAngle() const { return m_fCosInnerSpotAngle; }

protected:
    // Shared by both angle setters and by LoadBinary, so every path that sets an angle rebuilds
    // its cosine the same way.
    static float DegreesCos(float fDegrees);

    NiPoint3 m_kWorldDir = NiPoint3(1.0f, 0.0f, 0.0f);
    // Both angles start at 0 degrees, so both cached cosines start at cos 0, which is 1.
    float m_fOuterSpotAngle = 0.0f;
    float m_fInnerSpotAngle = 0.0f;
    float m_fSpotExponent = 1.0f;
    float m_fCosOuterSpotAngle = 1.0f;
    float m_fCosInnerSpotAngle = 1.0f;
};

using NiAmbientLightPtr = NiPointer<NiAmbientLight>;
using NiDirectionalLightPtr = NiPointer<NiDirectionalLight>;
using NiPointLightPtr = NiPointer<NiPointLight>;
using NiSpotLightPtr = NiPointer<NiSpotLight>;
