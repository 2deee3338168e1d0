/*
 * Keeps the device's fixed-function lights in step with the engine lights reaching each draw.
 * SetState chooses the lighting and material-source states from the texturing and vertex-colour
 * properties. Unless the effect state and lighting flag match the last call, AssignLights then
 * walks the light list. Each new light takes a device index from a bitmap and gets a converted
 * record cached on a LightEntry, which is reconverted only when the light's revision ID changes.
 * m_kActive holds the entries enabled on the device, and the entry map, the index bitmap and each
 * light's renderer-data pointer are kept in step by DropEntry.
 */
#include "engine/render/NiDX9FixedFunctionLights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiLight.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/render/NiD3DRenderStateCache.h"

using namespace d3d9;

NiDX9FixedFunctionLights::NiDX9FixedFunctionLights(NiD3DRenderStateCache* pkRenderState,
                                                   IDirect3DDevice9* pkDevice)
    : m_pkRenderState(pkRenderState), m_pkD3DDevice(pkDevice)
{
    // The destructor releases the reference taken here. With a null device every device light call
    // below is skipped.
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
    // During AssignLights the list can hold up to eight entries from the last draw plus eight new
    // ones, so this reserve avoids reallocation.
    m_kActive.reserve(MAX_ACTIVE_LIGHTS * 2);
    Reset();
}

NiDX9FixedFunctionLights::~NiDX9FixedFunctionLights()
{
    // Each light's renderer-data pointer is cleared before its entry is deleted, so no light is
    // left pointing at freed memory.
    for (auto& kPair : m_kEntries)
    {
        kPair.second->m_pkLight->SetRendererData(nullptr);
        delete kPair.second;
    }
    m_kEntries.clear();
    m_kActive.clear();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

void NiDX9FixedFunctionLights::SetRenderState(D3DRENDERSTATETYPE eState, uint32_t uiValue)
{
    // Prefers the render-state cache when one was given. The device is called directly only
    // without a cache, and nothing is called when both are null.
    if (m_pkRenderState)
        m_pkRenderState->SetRenderState(eState, uiValue);
    else if (m_pkD3DDevice)
        m_pkD3DDevice->SetRenderState(eState, uiValue);
}

void NiDX9FixedFunctionLights::Reset()
{
    SetRenderState(D3DRS_AMBIENT, 0);
    SetRenderState(D3DRS_LIGHTING, 0);
    m_bLighting = false;
    m_uiApplyMode = 0;
    m_uiSourceMode = 0;
    SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    // Clearing the remembered effect state makes the next SetState reassign lights rather than
    // compare against a state from before the reset.
    m_bLastLighting = false;
    m_bLastEffectsSet = false;
    m_pkLastEffects = nullptr;
}

void NiDX9FixedFunctionLights::BeginFrame()
{
    // Every light the last frame enabled is switched off and its flags cleared. Clearing the
    // last-effects record below makes the next SetState enable what it needs again, even for an
    // identical effect state.
    for (LightEntry* pkEntry : m_kActive)
    {
        if (m_pkD3DDevice)
            m_pkD3DDevice->LightEnable(pkEntry->m_uiIndex, 0);
        pkEntry->m_bEnabled = false;
        pkEntry->m_bToBeDisabled = false;
    }
    m_kActive.clear();
    m_bLastEffectsSet = false;
    m_pkLastEffects = nullptr;
}

void NiDX9FixedFunctionLights::DropEntry(LightEntry* pkEntry)
{
    // The entry leaves the active list before it is deleted. The device light is switched off only
    // if it was on, and its index goes back to the bitmap.
    std::erase(m_kActive, pkEntry);
    if (m_pkD3DDevice && pkEntry->m_bEnabled)
        m_pkD3DDevice->LightEnable(pkEntry->m_uiIndex, 0);
    FreeIndex(pkEntry->m_uiIndex);
    pkEntry->m_pkLight->SetRendererData(nullptr);
    delete pkEntry;
}

void NiDX9FixedFunctionLights::ReleaseLight(NiLight* pkLight)
{
    // A light with no entry is ignored. The map entry is erased before DropEntry deletes the
    // record, so the map never holds a freed pointer.
    auto kFound = m_kEntries.find(pkLight);
    if (kFound == m_kEntries.end())
        return;
    LightEntry* pkEntry = kFound->second;
    m_kEntries.erase(kFound);
    DropEntry(pkEntry);
    // The state last handled may hold this light: assign again next time.
    m_bLastEffectsSet = false;
}

void NiDX9FixedFunctionLights::ReleaseAll()
{
    // DropEntry leaves m_kEntries alone, so the walk sees every entry once and the map is cleared
    // only afterwards.
    for (auto& kPair : m_kEntries)
        DropEntry(kPair.second);
    m_kEntries.clear();
    m_kActive.clear();
    m_bLastEffectsSet = false;
}

const NiDX9FixedFunctionLights::LightEntry* NiDX9FixedFunctionLights::GetEntry(
    const NiLight* pkLight) const
{
    auto kFound = m_kEntries.find(pkLight);
    return kFound == m_kEntries.end() ? nullptr : kFound->second;
}

// A round-robin search of the used-index bitmap. It starts at m_uiCursor and wraps, so a freed
// index is handed out again only when the cursor comes round to it.
int32_t NiDX9FixedFunctionLights::TakeIndex()
{
    for (uint32_t i = 0; i < LIGHT_INDICES; i++)
    {
        const uint32_t uiIndex = (m_uiCursor + i) % LIGHT_INDICES;
        // Bit uiIndex % 32 of word uiIndex / 32 marks the index; index 70, for example, is bit 6
        // of word 2.
        uint32_t& uiWord = m_auiUsed[uiIndex / 32];
        const uint32_t uiBit = 1u << (uiIndex % 32);
        if (!(uiWord & uiBit))
        {
            uiWord |= uiBit;
            // The next search starts just after the taken index; after 4095 it restarts at 0.
            m_uiCursor = (uiIndex + 1) % LIGHT_INDICES;
            return int32_t(uiIndex);
        }
    }
    // -1 only when all 4096 indices are taken; AssignLights then skips that light.
    return -1;
}

void NiDX9FixedFunctionLights::FreeIndex(uint32_t uiIndex)
{
    if (uiIndex < LIGHT_INDICES)
        m_auiUsed[uiIndex / 32] &= ~(1u << (uiIndex % 32));
}

void NiDX9FixedFunctionLights::ConvertLight(const NiLight& kLight, D3DLIGHT9& kD3D)
{
    // Zeroing first leaves every field the light's type does not set at zero, such as Direction
    // for a point light.
    std::memset(&kD3D, 0, sizeof(kD3D));
    const float fDimmer = kLight.GetDimmer();
    // Each colour is scaled by the dimmer, with alpha fixed at 1. A dimmer of 0.5 turns a diffuse
    // of (1, 0.8, 0) into (0.5, 0.4, 0).
    auto kColor = [fDimmer](const NiColor& k) {
        return D3DCOLORVALUE{fDimmer * k.r, fDimmer * k.g, fDimmer * k.b, 1.0f};
    };
    kD3D.Diffuse = kColor(kLight.GetDiffuseColor());
    kD3D.Specular = kColor(kLight.GetSpecularColor());
    kD3D.Ambient = kColor(kLight.GetAmbientColor());
    // The square root of the largest float serves as a range so large that distance never cuts the
    // light off.
    const float fRange = std::sqrt(std::numeric_limits<float>::max());
    auto kVector = [](const NiPoint3& k) { return D3DVECTOR{k.x, k.y, k.z}; };
    switch (kLight.GetEffectType())
    {
    case NiDynamicEffect::POINT_LIGHT:
    case NiDynamicEffect::SHADOWPOINT_LIGHT:
    case NiDynamicEffect::SPOT_LIGHT:
    case NiDynamicEffect::SHADOWSPOT_LIGHT:
    {
        const auto& kPoint = static_cast<const NiPointLight&>(kLight);
        const bool bSpot = kLight.GetEffectType() == NiDynamicEffect::SPOT_LIGHT ||
                           kLight.GetEffectType() == NiDynamicEffect::SHADOWSPOT_LIGHT;
        kD3D.Type = bSpot ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        kD3D.Position = kVector(kLight.GetWorldTranslate());
        kD3D.Attenuation0 = kPoint.GetConstantAttenuation();
        kD3D.Attenuation1 = kPoint.GetLinearAttenuation();
        kD3D.Attenuation2 = kPoint.GetQuadraticAttenuation();
        kD3D.Range = fRange;
        if (bSpot)
        {
            const auto& kSpot = static_cast<const NiSpotLight&>(kLight);
            kD3D.Direction = kVector(kSpot.GetWorldDirection());
            // A zero inner cone lets the falloff span the whole cone. A spot angle of 30 gives Phi
            // = 30 × π / 90 = π/3, a 60-degree cone.
            kD3D.Theta = 0.0f;
            // The outer angle is a half angle; the device wants the whole
            // cone in radians.
            kD3D.Phi = kSpot.GetSpotAngle() * 3.14159265358979f / 90.0f;
            kD3D.Falloff = kSpot.GetSpotExponent();
        }
        break;
    }
    case NiDynamicEffect::DIR_LIGHT:
    case NiDynamicEffect::SHADOWDIR_LIGHT:
        kD3D.Type = D3DLIGHT_DIRECTIONAL;
        kD3D.Direction =
            kVector(static_cast<const NiDirectionalLight&>(kLight).GetWorldDirection());
        break;
    // Other effect types keep only their colours. AssignLights never converts ambient lights.
    default: break;
    }
}

uint32_t NiDX9FixedFunctionLights::PackAmbient(float fR, float fG, float fB)
{
    auto uiChannel = [](float f)
    {
        // Each channel is rounded and clamped into 0..255. For example, (0.5, 1.2, -0.1) gives
        // 128, 255 and 0, packed as 0xFF80FF00.
        const float fScaled = std::round(f * 255.0f);
        return fScaled > 255.0f ? 255u : (fScaled > 0.0f ? uint32_t(fScaled) : 0u);
    };
    return 0xFF000000 | uiChannel(fR) << 16 | uiChannel(fG) << 8 | uiChannel(fB);
}

void NiDX9FixedFunctionLights::SetState(const NiDynamicEffectState* pkEffects,
                                        const NiTexturingProperty* pkTexturing,
                                        const NiVertexColorProperty* pkVertexColor)
{
    // A textured geometry with apply mode 0 turns lighting off and returns at once, leaving the
    // light assignment and last-effects record untouched.
    if (pkTexturing)
    {
        m_uiApplyMode = pkTexturing->GetApplyMode();
        const NiTexturingProperty::Map* pkBase = pkTexturing->GetBaseMap();
        if (pkBase && pkBase->GetTexture() && m_uiApplyMode == 0)
        {
            SetRenderState(D3DRS_LIGHTING, 0);
            return;
        }
    }
    // Without a vertex-colour property, source mode 0 and full lighting are assumed.
    const uint32_t uiSource = pkVertexColor ? uint32_t(pkVertexColor->GetSourceMode()) : 0;
    const bool bFullLighting = pkVertexColor ? pkVertexColor->GetLightingMode() != 0 : true;
    // With lighting mode 0, source modes 1 and 3 turn lighting off entirely. Any other mode keeps
    // lighting on with no lights and zero ambient, and source mode 1 is put back to all-material.
    if (!bFullLighting)
    {
        if (uiSource == 1 || uiSource == 3)
        {
            SetRenderState(D3DRS_LIGHTING, 0);
            return;
        }
        m_bLighting = false;
        if (m_uiSourceMode == 1)
        {
            SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
            SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
            SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
            m_uiSourceMode = 0;
        }
    }
    else
    {
        // Material sources are written only when the mode differs from the last one set. Mode 1
        // takes emissive from the first vertex colour, mode 2 takes ambient and diffuse from it,
        // and mode 0 takes everything from the material.
        if (uiSource != m_uiSourceMode)
        {
            switch (uiSource)
            {
            case 0:
                SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
                SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
                SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
                break;
            case 1:
                SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
                SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
                SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
                break;
            case 2:
                SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
                SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
                SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
                break;
            default: break;
            }
            m_uiSourceMode = uiSource;
        }
        m_bLighting = true;
    }
    SetRenderState(D3DRS_LIGHTING, 1);
    // Assignment is skipped when the effect-state pointer and the lighting flag both match the
    // last assignment. Revision IDs are therefore checked only when assignment runs.
    if (m_bLastEffectsSet && m_pkLastEffects == pkEffects && m_bLastLighting == m_bLighting)
        return;
    AssignLights(pkEffects);
    m_pkLastEffects = pkEffects;
    m_bLastEffectsSet = true;
    m_bLastLighting = m_bLighting;
}

void NiDX9FixedFunctionLights::AssignLights(const NiDynamicEffectState* pkEffects)
{
    // Every active entry is first marked for disabling. Each light kept below clears its mark, and
    // the final sweep switches off whatever is still marked.
    for (LightEntry* pkEntry : m_kActive)
        pkEntry->m_bToBeDisabled = true;
    float afAmbient[3] = {0.0f, 0.0f, 0.0f};
    if (m_bLighting && pkEffects)
    {
        // Ambient lights, and lights skipped for lack of an index, do not count toward the limit
        // of eight.
        uint32_t uiTaken = 0;
        for (NiDynamicEffect* pkEffect : pkEffects->GetLightList())
        {
            if (uiTaken >= MAX_ACTIVE_LIGHTS)
                break;
            if (!pkEffect || !pkEffect->IsLight() || !pkEffect->GetSwitch())
                continue;
            auto* pkLight = static_cast<NiLight*>(pkEffect);
            if (pkLight->GetDimmer() < 0.01f)
                continue;
            if (pkLight->GetEffectType() == NiDynamicEffect::AMBIENT_LIGHT)
            {
                const NiColor& kColor = pkLight->GetAmbientColor();
                afAmbient[0] += pkLight->GetDimmer() * kColor.r;
                afAmbient[1] += pkLight->GetDimmer() * kColor.g;
                afAmbient[2] += pkLight->GetDimmer() * kColor.b;
                continue;
            }
            LightEntry* pkEntry = nullptr;
            auto kFound = m_kEntries.find(pkLight);
            if (kFound == m_kEntries.end())
            {
                // A light seen for the first time gets a device index, a converted record sent to
                // the device, a map entry and a back-pointer on the light.
                const int32_t iIndex = TakeIndex();
                if (iIndex < 0)
                    continue;
                pkEntry = new LightEntry;
                pkEntry->m_uiIndex = uint32_t(iIndex);
                pkEntry->m_pkLight = pkLight;
                pkEntry->m_uiRevisionID = pkLight->GetRevisionID();
                ConvertLight(*pkLight, pkEntry->m_kLight);
                m_kEntries.emplace(pkLight, pkEntry);
                pkLight->SetRendererData(pkEntry);
                if (m_pkD3DDevice)
                    m_pkD3DDevice->SetLight(pkEntry->m_uiIndex, &pkEntry->m_kLight);
            }
            else
            {
                pkEntry = kFound->second;
                // A known light is reconverted and resent only when its revision ID moved.
                if (pkEntry->m_uiRevisionID != pkLight->GetRevisionID())
                {
                    pkEntry->m_uiRevisionID = pkLight->GetRevisionID();
                    ConvertLight(*pkLight, pkEntry->m_kLight);
                    if (m_pkD3DDevice)
                        m_pkD3DDevice->SetLight(pkEntry->m_uiIndex, &pkEntry->m_kLight);
                }
            }
            // Enabled entries are already in m_kActive, so only disabled ones are appended. The
            // search stops a light listed twice from being added twice.
            if (!pkEntry->m_bEnabled &&
                std::find(m_kActive.begin(), m_kActive.end(), pkEntry) == m_kActive.end())
                m_kActive.push_back(pkEntry);
            pkEntry->m_bToBeDisabled = false;
            uiTaken++;
        }
    }
    // Marked entries are erased in place without advancing i, and new ones are enabled. Afterwards
    // m_kActive holds exactly the entries on the device.
    for (size_t i = 0; i < m_kActive.size();)
    {
        LightEntry* pkEntry = m_kActive[i];
        if (pkEntry->m_bToBeDisabled)
        {
            if (m_pkD3DDevice)
                m_pkD3DDevice->LightEnable(pkEntry->m_uiIndex, 0);
            pkEntry->m_bEnabled = false;
            pkEntry->m_bToBeDisabled = false;
            m_kActive.erase(m_kActive.begin() + i);
            continue;
        }
        if (!pkEntry->m_bEnabled)
        {
            if (m_pkD3DDevice)
                m_pkD3DDevice->LightEnable(pkEntry->m_uiIndex, 1);
            pkEntry->m_bEnabled = true;
        }
        i++;
    }
    // Written on every assignment; zero when lighting is off or no ambient light was found.
    SetRenderState(D3DRS_AMBIENT, PackAmbient(afAmbient[0], afAmbient[1], afAmbient[2]));
}
