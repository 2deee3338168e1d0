/*
 * Turns a texture effect's model-space projection and clipping plane into world space, and
 * streams, clones, compares and describes its model-space settings. UpdateWorldData lets the base
 * class refresh m_kWorld first, and UpdateProjection then reads it, so that order matters. The
 * kind names sit in a file-scope handle table that CreateTypeNames fills and ReleaseTypeNames
 * empties; both name lookups depend on it being filled. Loading reads a texture link that
 * LinkObject resolves later, and saving writes the fields in the same order that loading reads
 * them.
 */
#include "engine/core/property/NiTextureEffect.h"

#include <strings.h>

#include "engine/core/math/NiPlaneStream.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/object/NiViewerStrings.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(NiTextureEffect, NiDynamicEffect);
NiImplementCreateObject(NiTextureEffect);
NiImplementCreateClone(NiTextureEffect);

namespace
{
// Empty handles until CreateTypeNames runs; indexed by TextureType.
NiFixedString s_akTypeNames[NiTextureEffect::TEXTURE_TYPE_MAX];
const char* const s_apcTypeNames[NiTextureEffect::TEXTURE_TYPE_MAX] = {
    "ProjectedLight", "ProjectedShadow", "EnvironmentMap", "FogMap"};
// Viewer-string names; each table's order must match its enum's values.
const char* const s_apcTypeEnums[] = {"PROJECTED_LIGHT", "PROJECTED_SHADOW", "ENVIRONMENT_MAP",
                                      "FOG_MAP"};
const char* const s_apcCoordEnums[] = {"WORLD_PARALLEL", "WORLD_PERSPECTIVE", "SPHERE_MAP",
                                       "SPECULAR_CUBE_MAP", "DIFFUSE_CUBE_MAP"};
const char* const s_apcFilterEnums[] = {"FILTER_NEAREST",         "FILTER_BILERP",
                                        "FILTER_TRILERP",         "FILTER_NEAREST_MIPNEAREST",
                                        "FILTER_NEAREST_MIPLERP", "FILTER_BILERP_MIPNEAREST"};
const char* const s_apcClampEnums[] = {"CLAMP_S_CLAMP_T", "CLAMP_S_WRAP_T", "WRAP_S_CLAMP_T",
                                       "WRAP_S_WRAP_T"};
} // namespace

NiTextureEffect::NiTextureEffect()
{
    m_ucEffectType = TEXTURE_EFFECT;
}

NiTextureEffect::~NiTextureEffect()
{
    // The renderer is told while the effect still holds its texture; the reference is released
    // only afterwards.
    NiRenderer::PurgeEffectStatic(this);
    m_spTexture = nullptr;
}

void NiTextureEffect::UpdateProjection()
{
    const NiMatrix3& kR = m_kWorld.m_Rotate;
    const NiPoint3& kT = m_kWorld.m_Translate;
    const float fScale = m_kWorld.m_fScale;
    switch (m_eCoordMode)
    {
    // Uses only the rotation's second and third columns; translation and scale are ignored. With
    // an identity rotation, row 0 is (0, 0, 0.5) and row 1 is (0, -0.5, 0), so a direction (x, y,
    // z) maps to u = 0.5 + 0.5z and v = 0.5 - 0.5y.
    case SPHERE_MAP:
        m_kWorldProjTrans = NiPoint3(0.5f, 0.5f, 0.0f);
        m_kWorldProjMat.SetRow(0, 0.5f * kR.GetEntry(0, 2), 0.5f * kR.GetEntry(1, 2),
                               0.5f * kR.GetEntry(2, 2));
        m_kWorldProjMat.SetRow(1, -0.5f * kR.GetEntry(0, 1), -0.5f * kR.GetEntry(1, 1),
                               -0.5f * kR.GetEntry(2, 1));
        m_kWorldProjMat.SetRow(2, 0.0f, 0.0f, 0.0f);
        break;
    // Cube maps follow rotation alone, so the translation is zero and the scale is not applied.
    case SPECULAR_CUBE_MAP:
    case DIFFUSE_CUBE_MAP:
        m_kWorldProjTrans = NiPoint3(0.0f, 0.0f, 0.0f);
        m_kWorldProjMat = m_kModelProjMat * kR.Transpose();
        break;
    default:
        // Chosen so that a world point gives the same coordinates its model point did. With an
        // identity model projection, scale 2 and translation (4, 0, 0), the matrix is 0.5I and the
        // translation is (-2, 0, 0), so the world point (6, 0, 0) maps to (1, 0, 0), the model
        // point it came from.
        m_kWorldProjMat = (m_kModelProjMat * kR.Transpose()) * (1.0f / fScale);
        m_kWorldProjTrans = m_kModelProjTrans - m_kWorldProjMat * kT;
        break;
    }
    // A model plane n·q = c becomes Rn·p = s·c + Rn·T for world points p = sRq + T, hence the
    // scaled constant plus the dot product with the translation.
    const NiPoint3 kNormal = kR * m_kModelPlane.GetNormal();
    m_kWorldPlane = NiPlane(kNormal, fScale * m_kModelPlane.GetConstant() + kNormal * kT);
    IncRevisionID();
}

void NiTextureEffect::UpdateWorldData()
{
    // The base updates the world transform that UpdateProjection reads.
    NiDynamicEffect::UpdateWorldData();
    UpdateProjection();
}

const NiFixedString& NiTextureEffect::GetTextureTypeName(uint32_t uiType)
{
    static const NiFixedString s_kNone;
    // An out-of-range kind gets an empty handle rather than reading past the table.
    return uiType < TEXTURE_TYPE_MAX ? s_akTypeNames[uiType] : s_kNone;
}

bool NiTextureEffect::GetTextureTypeFromName(const char* pcName, uint32_t& uiType)
{
    if (!pcName)
        return false;
    for (uint32_t i = 0; i < TEXTURE_TYPE_MAX; ++i)
    {
        // A pointer taken from the table matches by identity without a string compare; any other
        // text is compared ignoring case, so "fogmap" gives 3.
        if (pcName == s_akTypeNames[i].c_str() || strcasecmp(pcName, s_apcTypeNames[i]) == 0)
        {
            uiType = i;
            return true;
        }
    }
    return false;
}

void NiTextureEffect::CreateTypeNames()
{
    // Must run before either name lookup can find anything.
    for (uint32_t i = 0; i < TEXTURE_TYPE_MAX; ++i)
        s_akTypeNames[i] = s_apcTypeNames[i];
}

void NiTextureEffect::ReleaseTypeNames()
{
    // Assigning null lets each handle go; afterwards the lookups match only by text.
    for (NiFixedString& kName : s_akTypeNames)
        kName = nullptr;
}

void NiTextureEffect::CopyMembers(NiTextureEffect* pkDest, NiCloningProcess& kCloning)
{
    NiDynamicEffect::CopyMembers(pkDest, kCloning);
    // The clone shares the same texture object. The world projection matrix and translation are
    // not copied and keep the clone's defaults until UpdateProjection runs on it.
    pkDest->m_spTexture = m_spTexture;
    pkDest->m_kModelProjMat = m_kModelProjMat;
    pkDest->m_kModelProjTrans = m_kModelProjTrans;
    pkDest->m_eFilter = m_eFilter;
    pkDest->m_eClamp = m_eClamp;
    pkDest->m_eTextureType = m_eTextureType;
    pkDest->m_eCoordMode = m_eCoordMode;
    pkDest->m_bPlaneEnable = m_bPlaneEnable;
    pkDest->m_kModelPlane = m_kModelPlane;
    pkDest->m_kWorldPlane = m_kWorldPlane;
}

bool NiTextureEffect::LoadBinary(NiStream& kStream)
{
    if (!NiDynamicEffect::LoadBinary(kStream))
        return false;
    m_kModelProjMat.LoadBinary(kStream);
    m_kModelProjTrans.LoadBinary(kStream);
    // Filter, clamp, texture type and coordinate mode are stored in that order as four 32-bit
    // values.
    uint32_t auiModes[4] = {0, 0, 0, 0};
    NiStreamLoadBinary(kStream, auiModes, 4);
    m_eFilter = NiTexturingProperty::FilterMode(auiModes[0]);
    m_eClamp = NiTexturingProperty::ClampMode(auiModes[1]);
    m_eTextureType = TextureType(auiModes[2]);
    m_eCoordMode = CoordGenType(auiModes[3]);
    // The texture's link is read here and turned into an object in LinkObject.
    kStream.ReadLinkID();
    NiStreamLoadBinary(kStream, m_bPlaneEnable);
    NiLoadPlane(kStream, m_kModelPlane);
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 3, 0, 4))
    {
        uint16_t ausIgnored[2];
        NiStreamLoadBinary(kStream, ausIgnored, 2);
    }
    // The single reads report nothing, so success is the stream's failure state after all of them.
    return !kStream.GetLoadFailed();
}

void NiTextureEffect::LinkObject(NiStream& kStream)
{
    NiDynamicEffect::LinkObject(kStream);
    // A link to an object that is not a texture leaves the effect without one.
    m_spTexture = kStream.GetObjectFromLinkIDAs<NiTexture>();
}

bool NiTextureEffect::RegisterStreamables(NiStream& kStream)
{
    if (!NiDynamicEffect::RegisterStreamables(kStream))
        return false;
    // Registers the texture so that it is written along with the effect.
    if (m_spTexture)
        m_spTexture->RegisterStreamables(kStream);
    return true;
}

void NiTextureEffect::SaveBinary(NiStream& kStream)
{
    NiDynamicEffect::SaveBinary(kStream);
    m_kModelProjMat.SaveBinary(kStream);
    m_kModelProjTrans.SaveBinary(kStream);
    // Same order as LoadBinary reads: filter, clamp, type, coordinate mode.
    const uint32_t auiModes[4] = {m_eFilter, m_eClamp, m_eTextureType, m_eCoordMode};
    NiStreamSaveBinary(kStream, auiModes, 4);
    kStream.SaveLinkID(m_spTexture);
    NiStreamSaveBinary(kStream, m_bPlaneEnable);
    NiSavePlane(kStream, m_kModelPlane);
}

bool NiTextureEffect::IsEqual(NiObject* pkObject)
{
    if (!NiDynamicEffect::IsEqual(pkObject))
        return false;
    // The texture and the world-space values are not compared, so effects with different textures
    // can still compare equal.
    const auto* pkOther = static_cast<NiTextureEffect*>(pkObject);
    return m_kModelProjMat == pkOther->m_kModelProjMat &&
           m_kModelProjTrans == pkOther->m_kModelProjTrans && m_eFilter == pkOther->m_eFilter &&
           m_eClamp == pkOther->m_eClamp && m_eTextureType == pkOther->m_eTextureType &&
           m_eCoordMode == pkOther->m_eCoordMode && m_bPlaneEnable == pkOther->m_bPlaneEnable &&
           m_kModelPlane == pkOther->m_kModelPlane;
}

void NiTextureEffect::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiDynamicEffect::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(m_kModelProjMat.GetViewerString("m_kModelProjMat"));
    pkStrings->Add(m_kModelProjTrans.GetViewerString("m_kModelProjTrans"));
    // Labelled "m_eTextureMode" although the field is m_eTextureType.
    pkStrings->Add(
        MakeViewerStringEnum("m_eTextureMode", m_eTextureType, s_apcTypeEnums, TEXTURE_TYPE_MAX));
    pkStrings->Add(MakeViewerStringEnum("m_eFilter", m_eFilter, s_apcFilterEnums,
                                        NiTexturingProperty::FILTER_MAX_MODES));
    pkStrings->Add(MakeViewerStringEnum("m_eClamp", m_eClamp, s_apcClampEnums,
                                        NiTexturingProperty::CLAMP_MAX_MODES));
    pkStrings->Add(
        MakeViewerStringEnum("m_eCoordMode", m_eCoordMode, s_apcCoordEnums, NUM_COORD_GEN));
    pkStrings->Add(MakeViewerStringBool("m_bPlaneEnable", m_bPlaneEnable));
    pkStrings->Add(m_kModelPlane.GetViewerString("m_kModelPlane"));
}
