/*
 * Implements the four light kinds: cloning, equality, viewer strings, world-data updates and
 * scene-file streaming. Each kind streams its base first and then its own fields, so NiLight's
 * dimmer and colours precede the point light's three attenuation terms, which precede the spot
 * light's angles and exponent. Clones copy members up the hierarchy and then receive their own
 * copy of any shadow generator. Spot lights cache the cosines of their angles, and these are
 * refreshed by the setters and after loading.
 */
#include "engine/core/property/NiLight.h"

#include <cmath>

#include "engine/core/scene/NiRenderer.h"
#include "engine/core/scene/NiSceneViewerStrings.h"
#include "engine/core/scene/NiShadowGenerator.h"
#include "engine/core/scene/NiShadowSystem.h"

NiImplementRTTI(NiLight, NiDynamicEffect);
NiImplementRTTI(NiAmbientLight, NiLight);
NiImplementRTTI(NiDirectionalLight, NiLight);
NiImplementRTTI(NiPointLight, NiLight);
NiImplementRTTI(NiSpotLight, NiPointLight);

NiLight::~NiLight()
{
    // The renderer is told the light is going away so it can drop whatever it keeps for this
    // effect.
    NiRenderer::PurgeEffectStatic(this);
}

// Only the dimmer and the three colours are copied here. Renderer data is not copied, and the
// shadow generator is handled separately by CloneShadowGenerator.
void NiLight::CopyMembers(NiLight* pkDest, NiCloningProcess& kCloning)
{
    NiDynamicEffect::CopyMembers(pkDest, kCloning);
    pkDest->m_fDimmer = m_fDimmer;
    pkDest->m_kAmb = m_kAmb;
    pkDest->m_kDiff = m_kDiff;
    pkDest->m_kSpec = m_kSpec;
}

void NiLight::CloneShadowGenerator(NiLight* pkDest, NiCloningProcess& kCloning)
{
    // A light without a generator produces a clone without one.
    if (!m_pkShadowGenerator)
        return;
    NiObject* pkCloneObject = m_pkShadowGenerator->CreateClone(kCloning);
    NiShadowGenerator* pkGenerator = NiDynamicCast(NiShadowGenerator, pkCloneObject);
    // If the cloned object is not a shadow generator, the new light simply gets none.
    if (!pkGenerator)
        return;
    // The cloned generator is tied to the new light, not to this one.
    pkGenerator->SetAssignedDynamicEffect(pkDest);
    // A switched-off clone gets a generator with only the ACTIVE bit cleared and every other flag
    // bit kept, so the generator is not marked active for a light that is off.
    if (!pkDest->GetSwitch())
        pkGenerator->SetFlags((uint16_t)(pkGenerator->GetFlags() & ~NiShadowGenerator::ACTIVE));
    // When a shadow system exists, the generator is handed to it. Only when there is none is the
    // generator stored straight in the clone.
    if (NiShadowSystem* pkSystem = NiShadowSystem::GetShadowSystem())
        pkSystem->AddShadowGenerator(pkGenerator);
    else
        pkDest->m_pkShadowGenerator = pkGenerator;
}

bool NiLight::IsEqual(NiObject* pkObject)
{
    if (!NiDynamicEffect::IsEqual(pkObject))
        return false;
    NiLight* pkOther = static_cast<NiLight*>(pkObject);
    // Only the dimmer and the three colours decide equality. Renderer data and the shadow
    // generator are not compared.
    return m_fDimmer == pkOther->m_fDimmer && m_kAmb == pkOther->m_kAmb &&
           m_kDiff == pkOther->m_kDiff && m_kSpec == pkOther->m_kSpec;
}

void NiLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiDynamicEffect::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringFloat("m_fDimmer", m_fDimmer));
    pkStrings->Add(m_kAmb.GetViewerString("m_kAmb"));
    pkStrings->Add(m_kDiff.GetViewerString("m_kDiff"));
    pkStrings->Add(m_kSpec.GetViewerString("m_kSpec"));
}

//--------------------------------------------------------------------------

NiObject* NiAmbientLight::CreateClone(NiCloningProcess& kCloning)
{
    NiAmbientLight* pkClone = new NiAmbientLight;
    // Members are copied first and the shadow generator second, because CloneShadowGenerator reads
    // the clone's switch.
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
    // The light points along the first column of its world rotation. With an identity rotation
    // that column is (1, 0, 0), which matches the default direction.
    m_kWorldDir = m_kWorld.m_Rotate.GetCol(0);
    // Counting a revision lets code holding derived data tell that the world data has moved on.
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
    // A point light has no direction to cache, so only the revision moves.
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
    // Converts degrees to radians using a float pi and takes the cosine. For example, 60 degrees
    // gives about 0.5 and 0 degrees gives 1.
    return std::cos(fDegrees * 3.1415927f / 180.0f);
}

void NiSpotLight::SetSpotAngle(float fDegrees)
{
    m_fOuterSpotAngle = fDegrees;
    // The angle and its cached cosine change together, so GetCosOuterSpotAngle stays in step with
    // the degrees value set here.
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
    // The spot light has no CopyMembers of its own. Its direction, angles, exponent and cached
    // cosines are therefore copied here, after the point-light members and before the shadow
    // generator.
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
    // NiPointLight's update already counts one revision, and this line counts another. One update
    // therefore raises a spot light's revision by two.
    m_kWorldDir = m_kWorld.m_Rotate.GetCol(0);
    m_uiRevID++;
}

bool NiSpotLight::IsEqual(NiObject* pkObject)
{
    if (!NiPointLight::IsEqual(pkObject))
        return false;
    NiSpotLight* pkOther = static_cast<NiSpotLight*>(pkObject);
    // Only the degree values and the exponent are compared. The cosines follow from the angles,
    // and the world direction is not compared.
    return m_fOuterSpotAngle == pkOther->m_fOuterSpotAngle &&
           m_fSpotExponent == pkOther->m_fSpotExponent &&
           m_fInnerSpotAngle == pkOther->m_fInnerSpotAngle;
}

void NiSpotLight::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiPointLight::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kWorldDir.GetViewerString("m_kWorldDir"));
    pkStrings->Add(MakeViewerStringFloat("m_fOuterSpotAngle", m_fOuterSpotAngle));
    pkStrings->Add(MakeViewerStringFloat("m_fInnerSpotAngle", m_fInnerSpotAngle));
    pkStrings->Add(MakeViewerStringFloat("m_fSpotExponent", m_fSpotExponent));
}

//--------------------------------------------------------------------------
// Scene-file bodies
//--------------------------------------------------------------------------

NiImplementCreateObject(NiAmbientLight);
NiImplementCreateObject(NiDirectionalLight);
NiImplementCreateObject(NiPointLight);
NiImplementCreateObject(NiSpotLight);

namespace
{
void LoadColor(NiStream& kStream, NiColor& kColor)
{
    float af[3] = {0.0f, 0.0f, 0.0f};
    // Reads the three channels as one 12-byte block of 4-byte elements, in the order red, green,
    // blue.
    kStream.ReadRaw(af, sizeof(af), 4);
    kColor = NiColor(af[0], af[1], af[2]);
}

void SaveColor(NiStream& kStream, const NiColor& kColor)
{
    // Mirrors LoadColor: the same 12 bytes in the same channel order.
    float af[3] = {kColor.r, kColor.g, kColor.b};
    kStream.WriteRaw(af, sizeof(af), 4);
}
} // namespace

bool NiLight::LoadBinary(NiStream& kStream)
{
    if (!NiDynamicEffect::LoadBinary(kStream))
        return false;
    // After the base fields come the dimmer, then ambient, diffuse and specular, which is the
    // order SaveBinary writes.
    NiStreamLoadBinary(kStream, m_fDimmer);
    LoadColor(kStream, m_kAmb);
    LoadColor(kStream, m_kDiff);
    LoadColor(kStream, m_kSpec);
    return !kStream.GetLoadFailed();
}

void NiLight::LinkObject(NiStream& kStream)
{
    NiDynamicEffect::LinkObject(kStream);
}

bool NiLight::RegisterStreamables(NiStream& kStream)
{
    return NiDynamicEffect::RegisterStreamables(kStream);
}

void NiLight::SaveBinary(NiStream& kStream)
{
    NiDynamicEffect::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fDimmer);
    SaveColor(kStream, m_kAmb);
    SaveColor(kStream, m_kDiff);
    SaveColor(kStream, m_kSpec);
}

// Generates the five stream and equality methods for light kinds that add no streamed or compared
// fields. Each generated method passes straight to the base class.
#define NI_LIGHT_PASSTHROUGH_STREAM(classname, base)                                               \
    bool classname::LoadBinary(NiStream& kStream)                                                  \
    {                                                                                              \
        return base::LoadBinary(kStream);                                                          \
    }                                                                                              \
    void classname::LinkObject(NiStream& kStream)                                                  \
    {                                                                                              \
        base::LinkObject(kStream);                                                                 \
    }                                                                                              \
    bool classname::RegisterStreamables(NiStream& kStream)                                         \
    {                                                                                              \
        return base::RegisterStreamables(kStream);                                                 \
    }                                                                                              \
    void classname::SaveBinary(NiStream& kStream)                                                  \
    {                                                                                              \
        base::SaveBinary(kStream);                                                                 \
    }                                                                                              \
    bool classname::IsEqual(NiObject* pkObject)                                                    \
    {                                                                                              \
        return base::IsEqual(pkObject);                                                            \
    }

// Ambient and directional lights store nothing beyond NiLight's fields. The directional light's
// world direction is not streamed; only UpdateWorldData sets it.
NI_LIGHT_PASSTHROUGH_STREAM(NiAmbientLight, NiLight)
NI_LIGHT_PASSTHROUGH_STREAM(NiDirectionalLight, NiLight)

bool NiPointLight::LoadBinary(NiStream& kStream)
{
    if (!NiLight::LoadBinary(kStream))
        return false;
    // Constant, linear and quadratic attenuation follow NiLight's fields in that order.
    NiStreamLoadBinary(kStream, m_fAtten0);
    NiStreamLoadBinary(kStream, m_fAtten1);
    NiStreamLoadBinary(kStream, m_fAtten2);
    return !kStream.GetLoadFailed();
}

void NiPointLight::LinkObject(NiStream& kStream)
{
    NiLight::LinkObject(kStream);
}

bool NiPointLight::RegisterStreamables(NiStream& kStream)
{
    return NiLight::RegisterStreamables(kStream);
}

void NiPointLight::SaveBinary(NiStream& kStream)
{
    NiLight::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fAtten0);
    NiStreamSaveBinary(kStream, m_fAtten1);
    NiStreamSaveBinary(kStream, m_fAtten2);
}

bool NiSpotLight::LoadBinary(NiStream& kStream)
{
    if (!NiPointLight::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_fOuterSpotAngle);
    if (kStream.GetFileVersion() >= NiStream::GetVersion(20, 2, 0, 5))
        NiStreamLoadBinary(kStream, m_fInnerSpotAngle);
    NiStreamLoadBinary(kStream, m_fSpotExponent);
    // Only the angles are stored, so the cached cosines are rebuilt from the degree values just
    // read.
    m_fCosOuterSpotAngle = DegreesCos(m_fOuterSpotAngle);
    m_fCosInnerSpotAngle = DegreesCos(m_fInnerSpotAngle);
    m_uiRevID += 2;
    return !kStream.GetLoadFailed();
}

void NiSpotLight::LinkObject(NiStream& kStream)
{
    NiPointLight::LinkObject(kStream);
}

bool NiSpotLight::RegisterStreamables(NiStream& kStream)
{
    return NiPointLight::RegisterStreamables(kStream);
}

void NiSpotLight::SaveBinary(NiStream& kStream)
{
    NiPointLight::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fOuterSpotAngle);
    NiStreamSaveBinary(kStream, m_fInnerSpotAngle);
    NiStreamSaveBinary(kStream, m_fSpotExponent);
}
