/*
 * Resolves shader constant map keys and ids against two constant tables. One table holds names of
 * the predefined per-draw values, where synonyms share an id. The other holds the properties of
 * dynamic effects, with float count, register count, attribute type and valid object-type range.
 * Key lookups strip an optional "_N" element-count suffix with ParseMappingName and then search
 * case-insensitively. Id-to-name lookups return the first row with that id.
 * GetDynamicEffectForObject walks a dynamic effect state to find the uiIndex-th switched-on light
 * or texture effect of an object type, and nothing here keeps state beyond the tables.
 */
#include "engine/core/shader/NiShaderConstantMap.h"

#include <cstring>
#include <strings.h>

#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiTextureEffect.h"

namespace
{
// One name of a predefined id; several rows may carry the same id, so ids are not row indices.
struct PredefinedRow
{
    uint32_t m_uiId;
    const char* m_pcName;
};

// The names of the predefined values in lookup order: a name found first
// wins, and the first name of an id is its name.
constexpr PredefinedRow g_akPredefinedRows[] = {
    {0, "Invalid"},
    {1, "Proj"},
    {1, "Projection"},
    {2, "InvProj"},
    {2, "InvProjection"},
    {3, "View"},
    {4, "InvView"},
    {5, "World"},
    {6, "InvWorld"},
    {7, "WorldView"},
    {8, "InvWorldView"},
    {9, "ViewProj"},
    {9, "ViewProjection"},
    {10, "InvViewProj"},
    {10, "InvViewProjection"},
    {11, "WorldViewProj"},
    {11, "WorldViewProjection"},
    {12, "InvWorldViewProj"},
    {12, "InvWorldViewProjection"},
    {13, "ProjTranspose"},
    {13, "ProjectionTranspose"},
    {14, "InvProjTranspose"},
    {14, "InvProjectionTranspose"},
    {15, "ViewTranspose"},
    {16, "InvViewTranspose"},
    {17, "WorldTranspose"},
    {18, "InvWorldTranspose"},
    {19, "WorldViewTranspose"},
    {20, "InvWorldViewTranspose"},
    {21, "ViewProjTranspose"},
    {21, "ViewProjectionTranspose"},
    {22, "InvViewProjTranspose"},
    {22, "InvViewProjectionTranspose"},
    {23, "WorldViewProjTranspose"},
    {23, "WorldViewProjectionTranspose"},
    {24, "InvWorldViewProjTranspose"},
    {24, "InvWorldViewProjectionTranspose"},
    {25, "SkinWorldView"},
    {26, "InvSkinWorldView"},
    {27, "SkinWorldViewTranspose"},
    {28, "InvSkinWorldViewTranspose"},
    {29, "SkinWorldViewProj"},
    {29, "SkinWorldViewProjection"},
    {30, "InvSkinWorldViewProj"},
    {30, "InvSkinWorldViewProjection"},
    {31, "SkinWorldViewProjTranspose"},
    {31, "SkinWorldViewProjectionTranspose"},
    {32, "InvSkinWorldViewProjTranspose"},
    {32, "InvSkinWorldViewProjectionTranspose"},
    {33, "BoneMatrix3"},
    {34, "BoneMatrix4"},
    {35, "SkinBoneMatrix3"},
    {36, "SkinBoneMatrix4"},
    {37, "TexTransformBase"},
    {38, "InvTexTransformBase"},
    {39, "TexTransformBaseTranspose"},
    {40, "InvTexTransformBaseTranspose"},
    {41, "TexTransformDark"},
    {42, "InvTexTransformDark"},
    {43, "TexTransformDarkTranspose"},
    {44, "InvTexTransformDarkTranspose"},
    {45, "TexTransformDetail"},
    {46, "InvTexTransformDetail"},
    {47, "TexTransformDetailTranspose"},
    {48, "InvTexTransformDetailTranspose"},
    {49, "TexTransformGloss"},
    {50, "InvTexTransformGloss"},
    {51, "TexTransformGlossTranspose"},
    {52, "InvTexTransformGlossTranspose"},
    {53, "TexTransformGlow"},
    {54, "InvTexTransformGlow"},
    {55, "TexTransformGlowTranspose"},
    {56, "InvTexTransformGlowTranspose"},
    {57, "TexTransformBump"},
    {58, "InvTexTransformBump"},
    {59, "TexTransformBumpTranspose"},
    {60, "InvTexTransformBumpTranspose"},
    {61, "TexTransformDecal"},
    {62, "InvTexTransformDecal"},
    {63, "TexTransformDecalTranspose"},
    {64, "InvTexTransformDecalTranspose"},
    {65, "TexTransformShader"},
    {66, "InvTexTransformShader"},
    {67, "TexTransformShaderTranspose"},
    {68, "InvTexTransformShaderTranspose"},
    {69, "LightPosWS"},
    {70, "LightDirWS"},
    {71, "LightPosOS"},
    {72, "LightDirOS"},
    {73, "MaterialDiffuse"},
    {73, "Diffuse"},
    {74, "MaterialAmbient"},
    {74, "Ambient"},
    {75, "MaterialSpecular"},
    {75, "Specular"},
    {76, "MaterialEmissive"},
    {77, "MaterialPower"},
    {77, "SpecularPower"},
    {78, "EyePos"},
    {79, "EyeDir"},
    {80, "TaylorSin"},
    {81, "TaylorCos"},
    {82, "time"},
    {83, "sin_time"},
    {84, "cos_time"},
    {85, "tan_time"},
    {86, "time_sin_cos_tan"},
    {87, "AmbientLight"},
    {92, "TexTransformParallax"},
    {93, "InvTexTransformParallax"},
    {94, "TexTransformParallaxTranspose"},
    {95, "InvTexTransformParallaxTranspose"},
    {88, "TexTransformNormal"},
    {89, "InvTexTransformNormal"},
    {90, "TexTransformNormalTranspose"},
    {91, "InvTexTransformNormalTranspose"},
    {96, "SkinWorld"},
    {97, "InvSkinWorld"},
    {98, "SkinWorldTranspose"},
    {99, "InvSkinWorldTranspose"},
    {100, "FogDensity"},
    {101, "FogNearFar"},
    {102, "FogColor"},
    {103, "BumpMatrix"},
    {104, "BumpLumaAndScale"},
    {105, "ParallaxOffset"},
    {106, "TexSizeBase"},
    {107, "TexSizeDark"},
    {108, "TexSizeDetail"},
    {109, "TexSizeGloss"},
    {110, "TexSizeGlow"},
    {111, "TexSizeBump"},
    {112, "TexSizeNormal"},
    {113, "TexSizeParallax"},
    {114, "TexSizeDecal"},
    {115, "TexSizeShader"},
    {116, "AlphaTestFunction"},
    {117, "AlphaTestRef"},
};
// Breaks the build when a row is added or removed without updating the count.
static_assert(sizeof(g_akPredefinedRows) / sizeof(g_akPredefinedRows[0]) == 138);

// Layout and applicability of one object property; its position in g_akObjectRows is its
// ObjectMapping id.
struct ObjectRow
{
    const char* m_pcName;
    // Floats of the value and the registers they fill, e.g. "WorldTransform" has 16 floats in 4
    // registers and "Dimmer" has 1 float in 1 register.
    uint8_t m_ucFloats;
    uint8_t m_ucRegisters;
    uint8_t m_ucType;
    // Object types the property is valid for: [first, last], 0 = none.
    uint8_t m_ucFirstType;
    // Inclusive upper bound, e.g. "WorldPosition" (1, 11) fits every object type while "Dimmer"
    // (1, 7) fits only the light types.
    uint8_t m_ucLastType;
};

// Indexed by the ObjectMapping enum, so rows must stay in that enum's order.
constexpr ObjectRow g_akObjectRows[NiShaderConstantMap::SCM_OBJDEF_COUNT] = {
    {"Invalid", 4, 1, 0, 0, 0},
    {"Dimmer", 1, 1, 4, 1, 7},
    {"UndimmedAmbient", 4, 1, 7, 1, 7},
    {"UndimmedDiffuse", 4, 1, 7, 1, 7},
    {"UndimmedSpecular", 4, 1, 7, 1, 7},
    {"Ambient", 4, 1, 7, 1, 7},
    {"Diffuse", 4, 1, 7, 1, 7},
    {"Specular", 4, 1, 7, 1, 7},
    {"WorldPosition", 4, 1, 7, 1, 11},
    {"ModelPosition", 4, 1, 7, 1, 11},
    {"WorldDirection", 4, 1, 7, 1, 7},
    {"ModelDirection", 4, 1, 7, 1, 7},
    {"WorldTransform", 16, 4, 9, 1, 11},
    {"ModelTransform", 16, 4, 9, 1, 11},
    {"SpotAttenuation", 4, 1, 7, 1, 7},
    {"Attenuation", 4, 1, 7, 1, 7},
    {"WorldProjectionMatrix", 12, 3, 13, 8, 11},
    {"ModelProjectionMatrix", 12, 3, 13, 8, 11},
    {"WorldProjectionTranslation", 4, 1, 7, 8, 11},
    {"ModelProjectionTranslation", 4, 1, 7, 8, 11},
    {"WorldClippingPlane", 4, 1, 7, 8, 11},
    {"ModelClippingPlane", 4, 1, 7, 8, 11},
    {"TexCoordGen", 1, 1, 4, 8, 11},
    {"WorldProjectionTransform", 16, 4, 9, 8, 11},
    {"ModelProjectionTransform", 16, 4, 9, 8, 11},
    {"WorldToShadowMapMatrix", 16, 4, 9, 1, 7},
    {"ShadowMap", 4, 1, 0, 0, 0},
    {"TexSizeShadow", 4, 1, 5, 1, 7},
    {"ShadowBias", 4, 1, 4, 1, 7},
    {"ShadowVSMPowerEpsilon", 4, 1, 5, 1, 7},
};

// Out-of-range ids fall back to row 0, so the getters give 4 floats, 1 register and type 0 rather
// than reading past the table.
const ObjectRow& ObjectRowOf(uint32_t uiId)
{
    return g_akObjectRows[uiId < NiShaderConstantMap::SCM_OBJDEF_COUNT ? uiId : 0];
}

// Indexed by ObjectType; 0 and the shadow light types 5 to 7 have no name.
const char* const g_apcObjectTypeNames[NiShaderConstantMap::SCM_OBJ_COUNT] = {
    nullptr, "GeneralLight", "PointLight",     "DirectionalLight",   "SpotLight",         nullptr,
    nullptr, nullptr,        "EnvironmentMap", "ProjectedShadowMap", "ProjectedLightMap", "FogMap",
};

// Counts switched-on lights of the list for which bMatch holds and returns
// the one the count passes the index at.
template <class Match>
NiDynamicEffect* NthSwitchedOnLight(const NiDynamicEffectState& kState, uint32_t uiIndex,
                                    Match bMatch)
{
    // Counts only lights that pass every filter, so skipped entries do not use up indices.
    uint32_t uiCount = 0;
    for (NiDynamicEffect* pkLight : kState.GetLightList())
    {
        // Null entries, switched-off lights and lights whose effect type fails bMatch are all
        // passed over.
        if (!pkLight || !pkLight->GetSwitch() || !bMatch(pkLight->GetEffectType()))
            continue;
        // Post-increment makes index 0 the first match; with lights [off point, on point, on
        // point] and index 1, the third light is returned.
        if (uiCount++ == uiIndex)
            return pkLight;
    }
    return nullptr;
}

// Same counting as NthSwitchedOnLight over a list of texture effects, with no type filter.
template <class List>
NiDynamicEffect* NthSwitchedOnEffect(const List& kList, uint32_t uiIndex)
{
    uint32_t uiCount = 0;
    for (NiTextureEffect* pkEffect : kList)
    {
        if (!pkEffect || !pkEffect->GetSwitch())
            continue;
        if (uiCount++ == uiIndex)
            return pkEffect;
    }
    return nullptr;
}
} // namespace

// uiElementCount is written only when a suffix is cut. The cut happens only at the first
// underscore, so "WorldViewProj_3" becomes "WorldViewProj" with count 3, while "sin_time_3" stays
// whole because its first underscore is followed by 't'.
bool NiShaderConstantMap::ParseMappingName(const char* pcKey, char* pcBaseName, uint32_t uiCapacity,
                                           uint32_t& uiElementCount)
{
    // The buffer must hold MAX_MAPPING_NAME bytes whatever the key's length.
    if (!pcKey || !pcBaseName || uiCapacity < MAX_MAPPING_NAME)
        return false;
    const size_t uiLength = std::strlen(pcKey);
    // A 259-character key fits with its terminator; 260 or more is rejected.
    if (uiLength >= MAX_MAPPING_NAME)
        return false;
    std::memcpy(pcBaseName, pcKey, uiLength + 1);
    char* pcUnderscore = std::strchr(pcBaseName, '_');
    // pcUnderscore[2] is only read once pcUnderscore[1] is a digit, so it never lies past the
    // terminator.
    if (pcUnderscore && pcUnderscore[1] >= '0' && pcUnderscore[1] <= '9' && pcUnderscore[2] == '\0')
    {
        uiElementCount = uint32_t(pcUnderscore[1] - '0');
        *pcUnderscore = '\0';
    }
    return true;
}

bool NiShaderConstantMap::LookUpPredefinedMapping(const char* pcKey, uint32_t& uiMappingId,
                                                  uint32_t& uiElementCount)
{
    char acBase[MAX_MAPPING_NAME];
    // Parses into a copy so the caller's count changes only when a row is found.
    uint32_t uiCount = uiElementCount;
    if (!ParseMappingName(pcKey, acBase, MAX_MAPPING_NAME, uiCount))
        return false;
    for (const PredefinedRow& kRow : g_akPredefinedRows)
    {
        if (strcasecmp(kRow.m_pcName, acBase) == 0)
        {
            uiMappingId = kRow.m_uiId;
            uiElementCount = uiCount;
            return true;
        }
    }
    return false;
}

// Picks the attribute type by id range; every id from 1 to 117 is covered and 0 or 118 and above
// give 0. For the matrix ranges an element count of 3 selects 8, so "WorldViewProj_3" gives 8 and
// "WorldViewProj_4" gives 9.
uint32_t NiShaderConstantMap::GetPredefinedMappingType(uint32_t uiId, uint32_t uiElementCount)
{
    const bool bMatrixRange =
        (uiId >= 1 && uiId <= 24) || (uiId >= 37 && uiId <= 68) || (uiId >= 88 && uiId <= 95);
    if (bMatrixRange)
        return uiElementCount == 3 ? 8 : 9;
    if ((uiId >= 25 && uiId <= 32) || uiId == 34 || uiId == 36 || (uiId >= 96 && uiId <= 99))
        return 9;
    if (uiId == 33 || uiId == 35)
        return 8;
    if ((uiId >= 69 && uiId <= 87) || (uiId >= 100 && uiId <= 103))
        return 7;
    if (uiId == 104 || (uiId >= 106 && uiId <= 115))
        return 5;
    if (uiId == 105 || uiId == 117)
        return 4;
    if (uiId == 116)
        return 6;
    return 0;
}

uint32_t NiShaderConstantMap::GetPredefinedMappingType(const char* pcKey)
{
    uint32_t uiId = 0;
    // Starts at 4 so a key without suffix takes the non-3 branch of the matrix types.
    uint32_t uiCount = 4;
    // "Invalid" resolves to id 0 and is treated like an unknown key.
    if (!LookUpPredefinedMapping(pcKey, uiId, uiCount) || uiId == 0)
        return 0;
    return GetPredefinedMappingType(uiId, uiCount);
}

// The linear scan returns the first row with the id, e.g. id 1 gives "Proj" and never
// "Projection"; kName is left untouched when no row matches.
bool NiShaderConstantMap::LookUpPredefinedMappingName(uint32_t uiMappingId, NiFixedString& kName)
{
    for (const PredefinedRow& kRow : g_akPredefinedRows)
    {
        if (kRow.m_uiId == uiMappingId)
        {
            kName = kRow.m_pcName;
            return true;
        }
    }
    return false;
}

// Matches the whole key case-insensitively with no suffix parsing. "Invalid" matches and yields id
// 0 with true. Names such as "Diffuse" also appear among predefined values, but the two tables
// have separate id spaces.
bool NiShaderConstantMap::LookUpObjectMapping(const char* pcKey, uint32_t& uiMappingId)
{
    if (!pcKey)
        return false;
    for (uint32_t i = 0; i < SCM_OBJDEF_COUNT; i++)
    {
        if (strcasecmp(g_akObjectRows[i].m_pcName, pcKey) == 0)
        {
            uiMappingId = i;
            return true;
        }
    }
    return false;
}

bool NiShaderConstantMap::LookUpObjectMappingName(uint32_t uiMappingId, NiFixedString& kName)
{
    if (uiMappingId >= SCM_OBJDEF_COUNT)
        return false;
    kName = g_akObjectRows[uiMappingId].m_pcName;
    return true;
}

// E.g. "Dimmer" (1, 7) holds for SpotLight 4 but not EnvironmentMap 8; rows with first type 0
// ("Invalid", "ShadowMap") hold for no type.
bool NiShaderConstantMap::IsObjectMappingValidForType(uint32_t uiMappingId, uint32_t uiObjectType)
{
    if (uiMappingId >= SCM_OBJDEF_COUNT)
        return false;
    const ObjectRow& kRow = g_akObjectRows[uiMappingId];
    return kRow.m_ucFirstType != 0 && uiObjectType >= kRow.m_ucFirstType &&
           uiObjectType <= kRow.m_ucLastType;
}

uint32_t NiShaderConstantMap::GetObjectMappingFloatCount(uint32_t uiMappingId)
{
    return ObjectRowOf(uiMappingId).m_ucFloats;
}

uint32_t NiShaderConstantMap::GetObjectMappingRegisterCount(uint32_t uiMappingId)
{
    return ObjectRowOf(uiMappingId).m_ucRegisters;
}

uint32_t NiShaderConstantMap::GetObjectMappingType(uint32_t uiMappingId)
{
    return ObjectRowOf(uiMappingId).m_ucType;
}

// In-range types 0 and 5 to 7 also return null, from the table's null slots.
const char* NiShaderConstantMap::GetObjectTypeAsString(uint32_t uiObjectType)
{
    return uiObjectType < SCM_OBJ_COUNT ? g_apcObjectTypeNames[uiObjectType] : nullptr;
}

// Effects that are switched off are never returned, and null means no effect of that type at that
// index.
NiDynamicEffect* NiShaderConstantMap::GetDynamicEffectForObject(const NiDynamicEffectState* pkState,
                                                                uint32_t uiObjectType,
                                                                uint32_t uiIndex)
{
    // Rejects types 0 and 12 and above before the switch.
    if (!pkState || uiObjectType < SCM_OBJ_GENERALLIGHT || uiObjectType > SCM_OBJ_FOGMAP)
        return nullptr;
    switch (uiObjectType)
    {
    case SCM_OBJ_GENERALLIGHT:
        // A general light counts every light with a nonzero effect type, shadowed kinds included.
        return NthSwitchedOnLight(*pkState, uiIndex, [](uint8_t t) { return t >= 1; });
    case SCM_OBJ_POINTLIGHT:
    case SCM_OBJ_DIRECTIONALLIGHT:
    case SCM_OBJ_SPOTLIGHT:
    {
        // The plain kind first, then a fresh count over the shadowed kind.
        NiDynamicEffect* pkLight = NthSwitchedOnLight(
            *pkState, uiIndex, [uiObjectType](uint8_t t) { return t == uiObjectType; });
        // The second search restarts its count at 0, so uiIndex is not carried over. With one
        // plain point light and two shadow point lights switched on, index 1 misses the plain kind
        // and returns the second shadow point light.
        if (pkLight)
            return pkLight;
        return NthSwitchedOnLight(*pkState, uiIndex,
                                  [uiObjectType](uint8_t t) { return t == uiObjectType + 3; });
    }
    // Shadowed kinds are looked up only under their own type.
    case SCM_OBJ_SHADOWPOINTLIGHT:
    case SCM_OBJ_SHADOWDIRECTIONALLIGHT:
    case SCM_OBJ_SHADOWSPOTLIGHT:
        return NthSwitchedOnLight(*pkState, uiIndex,
                                  [uiObjectType](uint8_t t) { return t == uiObjectType; });
    case SCM_OBJ_ENVIRONMENTMAP:
    {
        // Environment and fog maps are single effects, so uiIndex is ignored.
        NiTextureEffect* pkEffect = pkState->GetEnvironmentMap();
        return pkEffect && pkEffect->GetSwitch() ? pkEffect : nullptr;
    }
    case SCM_OBJ_FOGMAP:
    {
        NiTextureEffect* pkEffect = pkState->GetFogMap();
        return pkEffect && pkEffect->GetSwitch() ? pkEffect : nullptr;
    }
    // Projected maps are counted among the switched-on entries of their own list.
    case SCM_OBJ_PROJECTEDSHADOWMAP:
        return NthSwitchedOnEffect(pkState->GetProjShadowList(), uiIndex);
    case SCM_OBJ_PROJECTEDLIGHTMAP:
        return NthSwitchedOnEffect(pkState->GetProjLightList(), uiIndex);
    default: return nullptr;
    }
}
