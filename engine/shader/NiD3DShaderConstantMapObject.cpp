// Object entries: a property of one light, texture effect or shadow that
// affects the geometry being drawn, found in its dynamic-effect state.

#include <cmath>
#include <cstring>

#include "engine/core/math/NiBound.h"
#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiD3DShaderConstantMapMath.h"
#include "engine/shader/NiD3DShaderProgram.h"

namespace
{

// How far along its direction a directional light counts as lying.
constexpr float g_fDirectionalFarDistance = -1048576.0f;

// Each type test accepts a light kind and its shadow-casting counterpart alike, so shadow lights
// take the same branches as plain ones below.
bool IsDirectionalType(uint8_t ucType)
{
    return ucType == NiDynamicEffect::DIR_LIGHT || ucType == NiDynamicEffect::SHADOWDIR_LIGHT;
}

bool IsPointType(uint8_t ucType)
{
    return ucType == NiDynamicEffect::POINT_LIGHT || ucType == NiDynamicEffect::SHADOWPOINT_LIGHT;
}

bool IsSpotType(uint8_t ucType)
{
    return ucType == NiDynamicEffect::SPOT_LIGHT || ucType == NiDynamicEffect::SHADOWSPOT_LIGHT;
}

// The light's world direction (directional and spot lights), else null.
const NiPoint3* ObjectWorldDirection(NiDynamicEffect* pkEffect)
{
    // Spot lights are tried before directional lights; an effect that is neither gives null, which
    // callers read as having no stored direction.
    if (const auto* pkSpot = NiDynamicCastObject<NiSpotLight>(pkEffect))
        return &pkSpot->GetWorldDirection();
    if (const auto* pkDirectional = NiDynamicCastObject<NiDirectionalLight>(pkEffect))
        return &pkDirectional->GetWorldDirection();
    return nullptr;
}

// The effect's world transform, a directional light's translation being
// its far point.
NiTransform ObjectEffectTransform(NiDynamicEffect* pkEffect)
{
    NiTransform kTransform = pkEffect->GetWorldTransform();
    // Only a directional type whose cast yields a direction is moved: a direction (0, 0, 1) puts
    // the light at (0, 0, -1048576), far back against the way it shines, while every other effect
    // keeps its world translation.
    if (IsDirectionalType(pkEffect->GetEffectType()))
        if (const NiPoint3* pkDirection = ObjectWorldDirection(pkEffect))
            kTransform.m_Translate = *pkDirection * g_fDirectionalFarDistance;
    return kTransform;
}
} // namespace

// Stores the mapping id as the entry's internal value, which SetObjectConstant reads back on each
// draw, so this must run first; a null entry, an unknown key or the invalid id gives
// SCMERR_INVALID_MAPPING and leaves the entry untouched.
uint32_t NiD3DShaderConstantMap::SetupObjectEntry(NiShaderConstantMapEntry* pkEntry)
{
    uint32_t uiId = 0;
    if (!pkEntry || !LookUpObjectMapping(pkEntry->GetKey(), uiId) || uiId == SCM_OBJDEF_INVALID)
        return SCMERR_INVALID_MAPPING;
    pkEntry->SetAttributeType(GetObjectMappingType(uiId));
    pkEntry->SetRegisterCount(GetObjectMappingRegisterCount(uiId));
    pkEntry->SetInternal(uiId);
    return SCMERR_OK;
}

bool NiD3DShaderConstantMap::ComputeObjectValue(uint32_t uiId, NiDynamicEffect* pkEffect,
                                                const DrawState& kDraw, float afOut[16])
{
    // Every lane not written below stays zero, so even a failing case leaves a defined value to
    // send.
    std::memset(afOut, 0, 16 * sizeof(float));
    // Without a world transform the model space is the world itself; Inverse returns a
    // default-constructed transform when the scale is zero.
    const NiTransform kModel = kDraw.m_pkWorld ? *kDraw.m_pkWorld : NiTransform();
    const NiTransform kModelInverse = NiSCMMath::Inverse(kModel);
    const auto* pkLight = NiDynamicCastObject<NiLight>(pkEffect);
    const auto* pkTextureEffect = NiDynamicCastObject<NiTextureEffect>(pkEffect);
    // A null effect gets UNSET, which none of the type tests accept.
    const uint8_t ucType = pkEffect ? pkEffect->GetEffectType() : NiDynamicEffect::UNSET;

    switch (uiId)
    {
    case SCM_OBJDEF_DIMMER:
        if (!pkLight)
            return false;
        afOut[0] = pkLight->GetDimmer();
        return true;
    case SCM_OBJDEF_UNDIMMED_AMBIENT:
    case SCM_OBJDEF_UNDIMMED_DIFFUSE:
    case SCM_OBJDEF_UNDIMMED_SPECULAR:
    case SCM_OBJDEF_AMBIENT:
    case SCM_OBJDEF_DIFFUSE:
    case SCM_OBJDEF_SPECULAR:
    {
        afOut[3] = 1.0f;
        if (!pkLight)
            return false;
        // The colour is picked by its offset from SCM_OBJDEF_UNDIMMED_AMBIENT modulo 3, and the
        // next step treats ids from SCM_OBJDEF_AMBIENT on as dimmed. The six ids must therefore
        // stay consecutive: undimmed ambient, diffuse, specular, then dimmed ambient, diffuse,
        // specular. For example, an offset of 4 gives 4 % 3 = 1, the diffuse colour scaled by the
        // dimmer.
        const uint32_t uiWhich = (uiId - SCM_OBJDEF_UNDIMMED_AMBIENT) % 3;
        const NiColor& kColor = uiWhich == 0   ? pkLight->GetAmbientColor()
                                : uiWhich == 1 ? pkLight->GetDiffuseColor()
                                               : pkLight->GetSpecularColor();
        const float fScale = uiId >= SCM_OBJDEF_AMBIENT ? pkLight->GetDimmer() : 1.0f;
        NiSCMMath::SetVector(afOut, kColor.r * fScale, kColor.g * fScale, kColor.b * fScale, 1.0f);
        return true;
    }
    case SCM_OBJDEF_WORLD_POSITION:
    case SCM_OBJDEF_MODEL_POSITION:
    {
        afOut[3] = 1.0f;
        if (!pkEffect)
            return false;
        // Positions come from ObjectEffectTransform, so directional lights report their far point;
        // the model variant maps that point through the inverse model transform.
        NiPoint3 kPoint = ObjectEffectTransform(pkEffect).m_Translate;
        if (uiId == SCM_OBJDEF_MODEL_POSITION)
            kPoint = kModelInverse * kPoint;
        NiSCMMath::SetVector(afOut, kPoint.x, kPoint.y, kPoint.z, 1.0f);
        return true;
    }
    case SCM_OBJDEF_WORLD_DIRECTION:
    case SCM_OBJDEF_MODEL_DIRECTION:
    {
        // A missing light yields (1, 0, 0, 1) and false; a light with no direction of its own
        // keeps this x axis.
        NiSCMMath::SetVector(afOut, 1.0f, 0.0f, 0.0f, 1.0f);
        if (!pkLight)
            return false;
        NiPoint3 kDirection(1.0f, 0.0f, 0.0f);
        // A point light uses the unit vector from the light to the centre of the drawn geometry's
        // world bound, or to the origin without a bound. For example, a light at (0, 0, 10) with
        // the centre at the origin gives (0, 0, -10) / 10 = (0, 0, -1). A light exactly at the
        // centre leaves the zero vector.
        if (IsPointType(ucType))
        {
            const NiPoint3 kCentre =
                kDraw.m_pkWorldBound ? kDraw.m_pkWorldBound->GetCenter() : NiPoint3::ZERO;
            kDirection = kCentre - pkLight->GetWorldTranslate();
            const float fLength = kDirection.Length();
            if (fLength > 0.0f)
                kDirection = kDirection / fLength;
        }
        else if (const NiPoint3* pkDirection = ObjectWorldDirection(pkEffect))
        {
            kDirection = *pkDirection;
        }
        // Directions ignore translation: the model variant multiplies by the transposed model
        // rotation, leaving scale out as well.
        if (uiId == SCM_OBJDEF_MODEL_DIRECTION)
            kDirection = NiSCMMath::TransposeTimes(kModel.m_Rotate, kDirection);
        NiSCMMath::SetVector(afOut, kDirection.x, kDirection.y, kDirection.z, 1.0f);
        return true;
    }
    case SCM_OBJDEF_WORLD_TRANSFORM:
    case SCM_OBJDEF_MODEL_TRANSFORM:
    {
        if (!pkEffect)
        {
            NiSCMMath::Store(NiSCMMath::Identity(), afOut);
            return false;
        }
        NiTransform kTransform = ObjectEffectTransform(pkEffect);
        if (uiId == SCM_OBJDEF_MODEL_TRANSFORM)
            kTransform = kModelInverse * kTransform;
        NiSCMMath::Store(NiSCMMath::FromTransform(kTransform.m_Rotate, kTransform.m_Translate,
                                                  kTransform.m_fScale),
                         afOut);
        return true;
    }
    case SCM_OBJDEF_SPOT_ATTENUATION:
    {
        // These defaults stay, with success, for any light that is not a spot type; only a missing
        // light returns false.
        NiSCMMath::SetVector(afOut, -1.0f, -1.0f, 0.0f, 0.0f);
        if (!pkLight)
            return false;
        if (const auto* pkSpot = NiDynamicCastObject<NiSpotLight>(pkEffect);
            pkSpot && IsSpotType(ucType))
            NiSCMMath::SetVector(afOut, pkSpot->GetCosInnerSpotAngle(),
                                 pkSpot->GetCosOuterSpotAngle(), pkSpot->GetSpotExponent(), 0.0f);
        return true;
    }
    case SCM_OBJDEF_ATTENUATION:
    {
        // Constant attenuation 1 with no linear or quadratic term is what non-point lights report,
        // with true.
        NiSCMMath::SetVector(afOut, 1.0f, 0.0f, 0.0f, 0.0f);
        if (!pkLight)
            return false;
        // Spot types qualify as well as point types, provided the effect casts to NiPointLight.
        if (const auto* pkPoint = NiDynamicCastObject<NiPointLight>(pkEffect);
            pkPoint && (IsPointType(ucType) || IsSpotType(ucType)))
            NiSCMMath::SetVector(afOut, pkPoint->GetConstantAttenuation(),
                                 pkPoint->GetLinearAttenuation(),
                                 pkPoint->GetQuadraticAttenuation(), 0.0f);
        return true;
    }
    case SCM_OBJDEF_WORLD_PROJECTION_MATRIX:
    case SCM_OBJDEF_MODEL_PROJECTION_MATRIX:
    case SCM_OBJDEF_WORLD_PROJECTION_TRANSFORM:
    case SCM_OBJDEF_MODEL_PROJECTION_TRANSFORM:
    {
        if (!pkTextureEffect)
        {
            NiSCMMath::Store(NiSCMMath::Identity(), afOut);
            return false;
        }
        // The four ids split on two flags, model or world space and whether the translation fills
        // the last row; WORLD_PROJECTION_MATRIX clears both and gets the world projection with a
        // zero translation.
        const bool bModel = uiId == SCM_OBJDEF_MODEL_PROJECTION_MATRIX ||
                            uiId == SCM_OBJDEF_MODEL_PROJECTION_TRANSFORM;
        const bool bTranslate = uiId == SCM_OBJDEF_WORLD_PROJECTION_TRANSFORM ||
                                uiId == SCM_OBJDEF_MODEL_PROJECTION_TRANSFORM;
        NiMatrix3 kProjection = pkTextureEffect->GetWorldProjectionMatrix();
        NiPoint3 kTranslation = pkTextureEffect->GetWorldProjectionTranslation();
        if (bModel)
        {
            // In model space the projection is premultiplied by the transposed model rotation, and
            // the translation point goes through the full inverse model transform.
            kProjection = kModel.m_Rotate.Transpose() * kProjection;
            kTranslation = kModelInverse * kTranslation;
        }
        NiSCMMath::Store(
            NiSCMMath::FromTransform(kProjection, bTranslate ? kTranslation : NiPoint3::ZERO, 1.0f),
            afOut);
        return true;
    }
    case SCM_OBJDEF_WORLD_PROJECTION_TRANSLATION:
    case SCM_OBJDEF_MODEL_PROJECTION_TRANSLATION:
    {
        afOut[3] = 1.0f;
        if (!pkTextureEffect)
            return false;
        NiPoint3 kTranslation = pkTextureEffect->GetWorldProjectionTranslation();
        if (uiId == SCM_OBJDEF_MODEL_PROJECTION_TRANSLATION)
            kTranslation = kModelInverse * kTranslation;
        NiSCMMath::SetVector(afOut, kTranslation.x, kTranslation.y, kTranslation.z, 1.0f);
        return true;
    }
    case SCM_OBJDEF_WORLD_CLIPPING_PLANE:
    case SCM_OBJDEF_MODEL_CLIPPING_PLANE:
    {
        // A missing effect yields (1, 0, 0, 0) and false; an effect with clipping off yields all
        // zeros and true.
        afOut[0] = 1.0f;
        if (!pkTextureEffect)
            return false;
        afOut[0] = 0.0f;
        if (!pkTextureEffect->GetClippingPlaneEnable())
            return true;
        const NiPlane& kPlane = pkTextureEffect->GetWorldClippingPlane();
        NiPoint3 kNormal = kPlane.GetNormal();
        float fConstant = kPlane.GetConstant();
        if (uiId == SCM_OBJDEF_MODEL_CLIPPING_PLANE)
        {
            // A point on the plane, the normal times the constant, goes to model space with the
            // normal, and the constant is recomputed from both. For example, normal (0, 1, 0) with
            // constant 5, and a model translated by (0, 2, 0) with no rotation or scale, gives the
            // point (0, 3, 0) and the constant 3.
            const NiPoint3 kPoint = kModelInverse * (kNormal * fConstant);
            kNormal = kModelInverse.m_Rotate * kNormal;
            fConstant = kNormal.Dot(kPoint);
        }
        NiSCMMath::SetVector(afOut, kNormal.x, kNormal.y, kNormal.z, fConstant);
        return true;
    }
    case SCM_OBJDEF_TEXCOORD_GEN:
    {
        if (!pkTextureEffect)
            return false;
        // Modes outside these five leave the zero and still return true.
        switch (pkTextureEffect->GetTextureCoordGen())
        {
        case NiTextureEffect::WORLD_PARALLEL:
        case NiTextureEffect::WORLD_PERSPECTIVE: afOut[0] = 2.0f; break;
        case NiTextureEffect::SPHERE_MAP:
        case NiTextureEffect::SPECULAR_CUBE_MAP: afOut[0] = 3.0f; break;
        case NiTextureEffect::DIFFUSE_CUBE_MAP: afOut[0] = 1.0f; break;
        default: break;
        }
        return true;
    }
    case SCM_OBJDEF_WORLD_TO_SHADOW_MAP_MATRIX:
        // Shadow maps reach the constants through the shadow generator's
        // callbacks, which the shadow system supplies; until a generator
        // answers, every shadow property counts as missing.
        NiSCMMath::Store(NiSCMMath::Identity(), afOut);
        return false;
    // These three and any unknown id return false with the zeroed output.
    case SCM_OBJDEF_SHADOWMAP_TEX_SIZE:
    case SCM_OBJDEF_SHADOW_BIAS:
    case SCM_OBJDEF_SHADOW_VSM_POWER_EPSILON: return false;
    default: return false;
    }
}

// Computes into m_afImage, the map's shared register image, and sends it. A mapping of type 0
// sends nothing. A missing effect still sends the defaults and returns SCMERR_EFFECT_MISSING,
// unless sending fails, which gives SCMERR_NOT_SET instead.
uint32_t NiD3DShaderConstantMap::SetObjectConstant(NiD3DShaderProgram* pkProgram,
                                                   NiShaderConstantMapEntry* pkEntry,
                                                   const DrawState& kDraw)
{
    NiDynamicEffect* pkEffect =
        GetDynamicEffectForObject(kDraw.m_pkEffects, pkEntry->GetObjectType(), pkEntry->GetExtra());
    const uint32_t uiId = pkEntry->GetInternal();
    if (GetObjectMappingType(uiId) == 0)
        return SCMERR_UNKNOWN_ENTRY;
    uint32_t uiResult = SCMERR_OK;
    if (!ComputeObjectValue(uiId, pkEffect, kDraw, m_afImage))
        uiResult = SCMERR_EFFECT_MISSING;
    if (!pkProgram->SetShaderConstant(pkEntry, m_afImage, 0))
        uiResult = SCMERR_NOT_SET;
    return uiResult;
}
