/*
 * Drives the current map's lights, clip distance and fog from the game clock. UpdateEnvironment
 * reads the clock's time band, blend weight and alternate-environment flag once, packs them with
 * the managers into an EnvironmentFrame, and runs six steps in a fixed order. Each step blends
 * four-band tables from the light or map data and writes the results to the scene's lights, the
 * camera or the fog. Each light and fog write is skipped when the value has not changed. The fog
 * property comes from outside through SetEnvironmentFog and may be null.
 */
#include "app/WorldEnvironment.h"

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/WorldClock.h"
#include "character/CharacterManager.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiRenderer.h"
#include "world/EffectManager.h"
#include "world/MapManager.h"
#include "world/lights/GameLight.h"
#include "world/lights/LightDataManager.h"

namespace
{
NiFogProperty* s_pkEnvironmentFog = nullptr;
// The renderer's maximum fog value last written by the environment.
bool s_bMaxFogWritten = false;
// The flag exists because 0.0f is a real value, so the first update always writes the maximum fog
// value.
float s_fMaxFogWritten = 0.0f;

// The blend of a four-band colour table, as the clock blends every table.
NiColor BlendBands(const NiColor* pkTable, int32_t iBand, float fWeight)
{
    // Turns the colour table into the float layout BlendBandColour takes; pkTable must hold four
    // entries, one per band.
    float afTable[4][3];
    for (int b = 0; b < 4; ++b)
    {
        afTable[b][0] = pkTable[b].r;
        afTable[b][1] = pkTable[b].g;
        afTable[b][2] = pkTable[b].b;
    }
    float afRgb[3];
    BlendBandColour(afRgb, afTable, iBand, fWeight);
    return NiColor(afRgb[0], afRgb[1], afRgb[2]);
}

void SetAmbientIfChanged(NiLight* pkLight, const NiColor& kColour)
{
    if (pkLight && pkLight->GetAmbientColor() != kColour)
        pkLight->SetAmbientColor(kColour);
}

void SetDimmerIfChanged(NiLight* pkLight, float fDimmer)
{
    if (pkLight && pkLight->GetDimmer() != fDimmer)
    {
        pkLight->SetDimmer(fDimmer);
        // The revision is bumped only when the dimmer actually changes.
        pkLight->IncRevisionID();
    }
}

// The state every step shares.
struct EnvironmentFrame
{
    int32_t iBand;
    float fWeight;
    // 0 or 1 from the alternate-environment flag; it picks the first index of every akColour and
    // afValue table.
    int32_t iSet;
    int32_t iMapId;
    CLightManager* pkLights;
    const CLightDataManager* pkData;
    // May be null when the map has no record; the steps that use it then return early or skip that
    // part.
    const LightDataMapRecord* pkMapRecord;
};

bool IsAmbientWrapper(const CLightBase* pkLight)
{
    // The type is a bit mask, so a light can be ambient as well as another type.
    return pkLight && (pkLight->GetType() & CLightBase::TYPE_AMBIENT) != 0;
}

void ApplyMainLightColour(const EnvironmentFrame& f)
{
    CLightBase* pkSun = f.pkLights->GetSunLight();
    if (!pkSun || !f.pkMapRecord)
        return;
    // The sun's diffuse comes from the map record, not from the set-indexed tables.
    const NiColor kColour = BlendBands(f.pkMapRecord->akSunDiffuse, f.iBand, f.fWeight);
    if (pkSun->GetDiffuseColor() != kColour)
        pkSun->SetDiffuseColor(kColour);
}

void ApplyAmbientLights(const EnvironmentFrame& f)
{
    if (f.pkMapRecord)
    {
        const NiColor kColour = BlendBands(f.pkMapRecord->akAmbient, f.iBand, f.fWeight);
        // Among the other lights only ambient-flagged ones take the map's ambient colour.
        for (uint32_t i = 0; i < f.pkLights->GetOtherLightCount(); ++i)
        {
            CLightBase* pkLight = f.pkLights->GetOtherLight(i);
            if (IsAmbientWrapper(pkLight) && pkLight->GetAmbientColor() != kColour)
                pkLight->SetAmbientColor(kColour);
        }
    }
    // Each area takes its colour and dimmer from its own record's set; areas with no record or
    // light are skipped.
    for (int16_t sArea = 0; sArea < f.pkData->GetAreaCount(); ++sArea)
    {
        const LightDataAreaRecord* pkRecord = f.pkData->GetAreaRecord(sArea);
        NiAmbientLight* pkLight = f.pkLights->GetAreaLight(sArea);
        if (!pkRecord || !pkLight)
            continue;
        SetAmbientIfChanged(pkLight,
                            BlendBands(pkRecord->kSets.akColour[f.iSet], f.iBand, f.fWeight));
        SetDimmerIfChanged(pkLight,
                           BlendBandValue(pkRecord->kSets.afValue[f.iSet], f.iBand, f.fWeight));
    }
    const LightDataBandSets* pkGlobal = f.pkData->GetEffectAmbientBlock();
    NiAmbientLight* pkGlobalLight = f.pkLights->GetEffectAmbientLight();
    if (pkGlobal && pkGlobalLight)
    {
        SetAmbientIfChanged(pkGlobalLight,
                            BlendBands(pkGlobal->akColour[f.iSet], f.iBand, f.fWeight));
        SetDimmerIfChanged(pkGlobalLight,
                           BlendBandValue(pkGlobal->afValue[f.iSet], f.iBand, f.fWeight));
    }
}

void ApplyMainLightSpecular(const EnvironmentFrame& f)
{
    CLightBase* pkSun = f.pkLights->GetSunLight();
    // Only specular record 0 is used, for the sun alone.
    const LightDataSpecularRecord* pkRecord = f.pkData->GetSpecularRecord(0);
    if (!pkSun || !pkSun->GetLight() || !pkRecord)
        return;
    const NiColor kColour = BlendBands(pkRecord->akColour[f.iSet], f.iBand, f.fWeight);
    if (pkSun->GetLight()->GetSpecularColor() != kColour)
        pkSun->GetLight()->SetSpecularColor(kColour);
}

void ApplyDimmers(const EnvironmentFrame& f)
{
    if (!f.pkMapRecord)
        return;
    // One blended dimmer is shared by the sun and every ambient-flagged other light.
    const float fDimmer = BlendBandValue(f.pkMapRecord->afDimmer, f.iBand, f.fWeight);
    if (CLightBase* pkSun = f.pkLights->GetSunLight())
        SetDimmerIfChanged(pkSun->GetLight(), fDimmer);
    for (uint32_t i = 0; i < f.pkLights->GetOtherLightCount(); ++i)
    {
        CLightBase* pkLight = f.pkLights->GetOtherLight(i);
        if (IsAmbientWrapper(pkLight))
            SetDimmerIfChanged(pkLight->GetLight(), fDimmer);
    }
}

void ApplyClipAndFog(const EnvironmentFrame& f)
{
    const CMapDataManager* pkMapData = CMapDataManager::GetInstance();
    // The table is per map with four entries, one per band; without it neither clip nor fog
    // changes.
    const MapClipFog* pkTable = pkMapData ? pkMapData->GetClipFogTable(f.iMapId) : nullptr;
    if (!pkTable)
        return;
    float afFar[4];
    float afDepth[4];
    float afMaxFog[4];
    for (int b = 0; b < 4; ++b)
    {
        afFar[b] = pkTable[b].fFarClip;
        afDepth[b] = pkTable[b].fFogDepth;
        afMaxFog[b] = pkTable[b].fMaxFog;
    }
    if (CCameraManager* pkCameras = CCameraManager::GetInstance())
        pkCameras->SetClipPlanes(0.1f, BlendBandValue(afFar, f.iBand, f.fWeight));
    if (s_pkEnvironmentFog)
    {
        const float fDepth = BlendBandValue(afDepth, f.iBand, f.fWeight);
        if (s_pkEnvironmentFog->GetDepth() != fDepth)
            s_pkEnvironmentFog->SetDepth(fDepth);
        if (const CMapManager* pkMap = CMapManager::GetInstance())
        {
            // The fog colour comes from the map manager as it is, not blended by band.
            const NiColor kFog = pkMap->GetFogColor();
            if (s_pkEnvironmentFog->GetFogColor() != kFog)
                s_pkEnvironmentFog->SetFogColor(kFog);
        }
    }
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
    {
        const float fMaxFog = BlendBandValue(afMaxFog, f.iBand, f.fWeight);
        if (!s_bMaxFogWritten || s_fMaxFogWritten != fMaxFog)
        {
            pkRenderer->SetMaxFogValue(fMaxFog);
            s_bMaxFogWritten = true;
            s_fMaxFogWritten = fMaxFog;
        }
    }
}

void ApplySecondaryLight(const EnvironmentFrame& f)
{
    CLightBase* pkSun = f.pkLights->GetSunLight();
    NiDirectionalLight* pkLight = f.pkLights->GetMainDirectionalLight();
    const LightDataBandSets* pkBlock = f.pkData->GetMainLightBlock();
    if (!pkSun || !pkLight || !pkBlock)
        return;
    // The directional light follows the sun's rotation; Update at the end applies the new rotation
    // and colour.
    pkLight->SetRotate(pkSun->GetRotate());
    const NiColor kColour = BlendBands(pkBlock->akColour[f.iSet], f.iBand, f.fWeight);
    if (pkLight->GetDiffuseColor() != kColour)
        pkLight->SetDiffuseColor(kColour);
    SetDimmerIfChanged(pkLight, BlendBandValue(pkBlock->afValue[f.iSet], f.iBand, f.fWeight));
    pkLight->Update(0.0f, true);
}
} // namespace

void SetEnvironmentFog(NiFogProperty* pkFog)
{
    s_pkEnvironmentFog = pkFog;
}

NiFogProperty* GetEnvironmentFog()
{
    return s_pkEnvironmentFog;
}

void UpdateEnvironment()
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    CLightManager* pkLights = CLightManager::GetInstance();
    const CLightDataManager* pkData = CLightDataManager::GetInstance();
    const CMapManager* pkMap = CMapManager::GetInstance();
    if (!pkRecord || !pkLights || !pkData || !pkMap)
        return;
    const int32_t iMapId = pkMap->GetCurrentMapId();
    // A negative map id means nothing is updated this frame.
    if (iMapId < 0)
        return;
    const GameClock kClock = pkRecord->GetClock();
    const int32_t iBand = GetTimeBand(kClock);
    // Any non-zero alternate flag picks set 1: a flag of 5 gives iSet 1, a flag of 0 gives 0.
    const EnvironmentFrame f{iBand,
                             GetBandBlendWeight(kClock, iBand),
                             pkRecord->GetAlternateEnvironment() != 0 ? 1 : 0,
                             iMapId,
                             pkLights,
                             pkData,
                             pkData->GetMapRecord(iMapId)};
    ApplyMainLightColour(f);
    ApplyAmbientLights(f);
    ApplyMainLightSpecular(f);
    ApplyDimmers(f);
    ApplyClipAndFog(f);
    ApplySecondaryLight(f);
}
