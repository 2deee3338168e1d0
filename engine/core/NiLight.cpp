/*
 * Gives the light classes their cloning, equality, viewer output and world-space refresh. Each
 * concrete CreateClone allocates its own class, copies fields down the CopyMembers chain
 * (NiDynamicEffect, NiLight, then NiPointLight) and then clones the shadow generator. The
 * directional and spot lights take their world direction from the first column of the world
 * rotation. Spot angles are kept in degrees together with their cosines.
 */
#include "engine/core/NiLight.h"

#include <cmath>

#include "engine/core/NiSceneViewerStrings.h"
#include "engine/render/NiRenderer.h"
#include "engine/render/NiShadowGenerator.h"
#include "engine/render/NiShadowSystem.h"

NiImplementRTTI(NiLight, NiDynamicEffect);
NiImplementRTTI(NiAmbientLight, NiLight);
NiImplementRTTI(NiDirectionalLight, NiLight);
NiImplementRTTI(NiPointLight, NiLight);
// The spot light's parent is the point light, so it inherits attenuation and its per-update
// handling.
NiImplementRTTI(NiSpotLight, NiPointLight);

NiLight::~NiLight()
{
    // Removes renderer references to this effect before the light goes away.
    NiRenderer::PurgeEffectStatic(this);
}

void NiLight::CopyMembers(NiLight* pkDest, NiCloningProcess& kCloning)
{
    NiDynamicEffect::CopyMembers(pkDest, kCloning);
    pkDest->m_fDimmer = m_fDimmer;
    pkDest->m_kAmb = m_kAmb;
    pkDest->m_kDiff = m_kDiff;
    pkDest->m_kSpec = m_kSpec;
}

// Runs only when the source has a shadow generator. It clones that generator and attaches the copy
// to pkDest. If the destination light is switched off, the ACTIVE flag is cleared on the copy. The
// copy goes to the shadow system when one exists, otherwise it is stored directly on pkDest. A
// clone that is not an NiShadowGenerator is not attached.
void NiLight::CloneShadowGenerator(NiLight* pkDest, NiCloningProcess& kCloning)
{
    if (!m_pkShadowGenerator)
        return;
    NiObject* pkCloneObject = m_pkShadowGenerator->CreateClone(kCloning);
    NiShadowGenerator* pkGenerator = NiDynamicCast(NiShadowGenerator, pkCloneObject);
    if (!pkGenerator)
        return;
    pkGenerator->SetAssignedDynamicEffect(pkDest);
    if (!pkDest->GetSwitch())
        pkGenerator->SetFlags((uint16_t)(pkGenerator->GetFlags() & ~NiShadowGenerator::ACTIVE));
    if (NiShadowSystem* pkSystem = NiShadowSystem::GetShadowSystem())
        pkSystem->AddShadowGenerator(pkGenerator);
    else
        pkDest->m_pkShadowGenerator = pkGenerator;
}

bool NiLight::IsEqual(NiObject* pkObject)
{
    if (!NiDynamicEffect::IsEqual(pkObject))
        return false;
    // Precondition: pkObject must be an NiLight, since the cast is unchecked.
    NiLight* pkOther = static_cast<NiLight*>(pkObject);
    return m_fDimmer == pkOther->m_fDimmer && m_kAmb == pkOther->m_kAmb &&
           m_kDiff == pkOther->m_kDiff && m_kSpec == pkOther->m_kSpec;
}

void NiLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiDynamicEffect::GetViewerStrings(pkStrings);
    // Each level adds its own title after its base's strings, so output runs from base class to
    // most-derived.
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringFloat("m_fDimmer", m_fDimmer));
    pkStrings->Add(NiViewerColor("m_kAmb", m_kAmb));
    pkStrings->Add(NiViewerColor("m_kDiff", m_kDiff));
    pkStrings->Add(NiViewerColor("m_kSpec", m_kSpec));
}

//--------------------------------------------------------------------------

NiObject* NiAmbientLight::CreateClone(NiCloningProcess& kCloning)
{
    NiAmbientLight* pkClone = new NiAmbientLight;
    CopyMembers(pkClone, kCloning);
    CloneShadowGenerator(pkClone, kCloning);
    return pkClone;
}

void NiAmbientLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiLight::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

//--------------------------------------------------------------------------

NiObject* NiDirectionalLight::CreateClone(NiCloningProcess& kCloning)
{
    NiDirectionalLight* pkClone = new NiDirectionalLight;
    CopyMembers(pkClone, kCloning);
    CloneShadowGenerator(pkClone, kCloning);
    return pkClone;
}

void NiDirectionalLight::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    // Column 0 of the world rotation is taken as the light's direction.
    m_kWorldDir = m_kWorld.m_Rotate.GetCol(0);
    // Increments the revision so anything comparing revision numbers sees the moved light.
    m_uiRevID++;
}

void NiDirectionalLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiLight::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
}

//--------------------------------------------------------------------------

NiObject* NiPointLight::CreateClone(NiCloningProcess& kCloning)
{
    NiPointLight* pkClone = new NiPointLight;
    CopyMembers(pkClone, kCloning);
    CloneShadowGenerator(pkClone, kCloning);
    return pkClone;
}

void NiPointLight::CopyMembers(NiPointLight* pkDest, NiCloningProcess& kCloning)
{
    NiLight::CopyMembers(pkDest, kCloning);
    pkDest->m_fAtten0 = m_fAtten0;
    pkDest->m_fAtten1 = m_fAtten1;
    pkDest->m_fAtten2 = m_fAtten2;
}

void NiPointLight::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    // A point light has no direction, but its new position still increments the revision.
    m_uiRevID++;
}

bool NiPointLight::IsEqual(NiObject* pkObject)
{
    if (!NiLight::IsEqual(pkObject))
        return false;
    NiPointLight* pkOther = static_cast<NiPointLight*>(pkObject);
    return m_fAtten0 == pkOther->m_fAtten0 && m_fAtten1 == pkOther->m_fAtten1 &&
           m_fAtten2 == pkOther->m_fAtten2;
}

void NiPointLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiLight::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringFloat("m_fAtten0", m_fAtten0));
    pkStrings->Add(MakeViewerStringFloat("m_fAtten1", m_fAtten1));
    pkStrings->Add(MakeViewerStringFloat("m_fAtten2", m_fAtten2));
}

//--------------------------------------------------------------------------

float NiSpotLight::DegreesCos(float fDegrees)
{
    // Converts degrees to radians before the cosine; for example, 60 degrees gives cos(1.0472) =
    // 0.5.
    return std::cos(fDegrees * 3.1415927f / 180.0f);
}

void NiSpotLight::SetSpotAngle(float fDegrees)
{
    m_fOuterSpotAngle = fDegrees;
    // Setting the angle and its cosine together keeps them in step; writing m_fOuterSpotAngle
    // directly would leave the cosine stale.
    m_fCosOuterSpotAngle = DegreesCos(fDegrees);
}

void NiSpotLight::SetInnerSpotAngle(float fDegrees)
{
    m_fInnerSpotAngle = fDegrees;
    m_fCosInnerSpotAngle = DegreesCos(fDegrees);
}

NiObject* NiSpotLight::CreateClone(NiCloningProcess& kCloning)
{
    NiSpotLight* pkClone = new NiSpotLight;
    // Copies through NiPointLight::CopyMembers, then the spot fields, including both cached
    // cosines.
    NiPointLight::CopyMembers(pkClone, kCloning);
    pkClone->m_kWorldDir = m_kWorldDir;
    pkClone->m_fOuterSpotAngle = m_fOuterSpotAngle;
    pkClone->m_fInnerSpotAngle = m_fInnerSpotAngle;
    pkClone->m_fSpotExponent = m_fSpotExponent;
    pkClone->m_fCosOuterSpotAngle = m_fCosOuterSpotAngle;
    pkClone->m_fCosInnerSpotAngle = m_fCosInnerSpotAngle;
    CloneShadowGenerator(pkClone, kCloning);
    return pkClone;
}

void NiSpotLight::UpdateWorldData()
{
    NiPointLight::UpdateWorldData();
    // Same direction rule as the directional light, applied after the point light's update.
    m_kWorldDir = m_kWorld.m_Rotate.GetCol(0);
    m_uiRevID++;
}

bool NiSpotLight::IsEqual(NiObject* pkObject)
{
    if (!NiPointLight::IsEqual(pkObject))
        return false;
    NiSpotLight* pkOther = static_cast<NiSpotLight*>(pkObject);
    // The cosines and the world direction are not compared; the cosines follow from the angles
    // when these are set through the setters.
    return m_fOuterSpotAngle == pkOther->m_fOuterSpotAngle &&
           m_fSpotExponent == pkOther->m_fSpotExponent &&
           m_fInnerSpotAngle == pkOther->m_fInnerSpotAngle;
}

void NiSpotLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiPointLight::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(NiViewerPoint3("m_kWorldDir", m_kWorldDir));
    pkStrings->Add(MakeViewerStringFloat("m_fOuterSpotAngle", m_fOuterSpotAngle));
    pkStrings->Add(MakeViewerStringFloat("m_fInnerSpotAngle", m_fInnerSpotAngle));
    pkStrings->Add(MakeViewerStringFloat("m_fSpotExponent", m_fSpotExponent));
}
