/*
 * Builds a fixed-function, multipass Direct3D 9 pipeline for each draw from the geometry's
 * texturing, alpha and fog properties. UpdatePipeline drops the previous passes, files the frame's
 * texture effects into per-type lists, and ConstructPipeline then lays passes down in order: the
 * base group (dark, base and detail maps, vertex colour), decals, glow, and for fog across two or
 * more passes a per-pass fog fix-up plus one added fog-colour pass. NewPass, AddStage and EndPass
 * share the open pass, its stage and texture budgets and the per-pass blend record, so stages can
 * only be added between a NewPass and its EndPass. PreProcessPipeline saves the lighting render
 * state and PostProcessPipeline puts it back. Initialize reads the device's texture-op caps that
 * decide inline decals and the bump operation.
 */
#include "engine/shader/NiD3DDefaultShader.h"

#include <algorithm>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiGeometryData.h"
#include "engine/core/geometry/NiParticlesData.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9GeometryStreamData.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DTextureStage.h"

// Registers the class under NiD3DShader for the engine's run-time type checks, which NiDynamicCast
// relies on.
NiImplementRTTI(NiD3DDefaultShader, NiD3DShader);

using namespace d3d9;

namespace
{
// A stage without a state set is skipped silently, so every state write in this file can be a
// no-op for such a stage.
void DefaultStageState(NiD3DTextureStage* pkStage, D3DTEXTURESTAGESTATETYPE eState,
                       uint32_t uiValue)
{
    if (NiD3DStageStateSet* pkSet = pkStage->GetStateSet())
        pkSet->SetStageState(eState, uiValue, false);
}

// Alpha-property blend modes that read an alpha value.
bool DefaultReadsAlpha(uint32_t uiMode)
{
    // Relies on the blend modes from ALPHA_SRCALPHA through ALPHA_SRCALPHASAT being numbered as
    // one inclusive range.
    return uiMode >= NiAlphaProperty::ALPHA_SRCALPHA &&
           uiMode <= NiAlphaProperty::ALPHA_SRCALPHASAT;
}
} // namespace

NiD3DDefaultShader::NiD3DDefaultShader()
{
    SetName(NiFixedString("Default Shader From Engine 2.1"));
    SetDefaultImplementation(true);
    // The draw's property state and lights are the fixed-function state.
    m_bUsesNiRenderState = true;
    m_bUsesNiLightState = true;
}

NiD3DDefaultShader::~NiD3DDefaultShader()
{
    // Releases the smart pointer to a pass still left open, before the member and base destructors
    // run.
    m_spOpenPass = nullptr;
}

bool NiD3DDefaultShader::Initialize()
{
    // A second call returns at once, so the caps below are read only on the first successful call.
    if (IsInitialized())
        return true;
    if (!NiD3DShader::Initialize())
        return false;
    // With no renderer linked, initialization still succeeds and the caps-derived members keep the
    // values they already had.
    if (NiDX9Renderer* pkRenderer = GetD3DRenderer())
    {
        const uint32_t uiOps = pkRenderer->GetDeviceCaps().TextureOpCaps;
        // A value of 1 lets ConstructPipeline put decals inline through D3DTOP_BLENDTEXTUREALPHA;
        // the luminance bump op is preferred, and m_uiBumpOp is left as it was when neither bump
        // cap is present.
        m_uiBlendTextureAlpha = (uiOps & D3DTEXOPCAPS_BLENDTEXTUREALPHA) ? 1 : 0;
        if (uiOps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE)
            m_uiBumpOp = D3DTOP_BUMPENVMAPLUMINANCE;
        else if (uiOps & D3DTEXOPCAPS_BUMPENVMAP)
            m_uiBumpOp = D3DTOP_BUMPENVMAP;
    }
    return true;
}

void NiD3DDefaultShader::ResetFrame()
{
    // Also forgets the last effect state, so the next CollectEffects call refiles even when it
    // receives the same pointer again.
    m_kClippedLights.clear();
    m_kUnclippedLights.clear();
    m_kClippedShadows.clear();
    m_kUnclippedShadows.clear();
    m_kEnvironmentMaps.clear();
    m_kFogMaps.clear();
    m_pkLastEffects = nullptr;
}

uint32_t NiD3DDefaultShader::PreProcessPipeline(
    NiGeometry* pkGeometry, const NiSkinInstance* pkSkin, NiGeometryRendererData* pkBuffers,
    const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
    const NiTransform& kWorld, const NiBound& kWorldBound)
{
    // The base class runs first, then D3DRS_LIGHTING is saved so PostProcessPipeline can restore
    // whatever this draw changes.
    const uint32_t uiResult = NiD3DShader::PreProcessPipeline(
        pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld, kWorldBound);
    if (m_pkD3DRenderState)
        m_uiSavedLighting = m_pkD3DRenderState->GetRenderState(D3DRS_LIGHTING);
    return uiResult;
}

uint32_t NiD3DDefaultShader::UpdatePipeline(NiGeometry* pkGeometry, const NiSkinInstance*,
                                            NiGeometryRendererData* pkBuffers,
                                            const NiPropertyState* pkState,
                                            const NiDynamicEffectState* pkEffects,
                                            const NiTransform&, const NiBound&)
{
    // Order matters: the old passes go before construction appends new ones. The skin, transform
    // and bound are not used here; the result is ConstructPipeline's, 0 or 0xFFFFFFFF.
    ResetPasses();
    CollectEffects(pkEffects);
    return ConstructPipeline(pkGeometry, pkBuffers, pkState);
}

uint32_t NiD3DDefaultShader::PostProcessPipeline(
    NiGeometry* pkGeometry, const NiSkinInstance* pkSkin, NiGeometryRendererData* pkBuffers,
    const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
    const NiTransform& kWorld, const NiBound& kWorldBound)
{
    // The lighting state is written back only when it differs, which avoids a redundant device
    // state change.
    if (m_pkD3DRenderState &&
        m_pkD3DRenderState->GetRenderState(D3DRS_LIGHTING) != m_uiSavedLighting)
        m_pkD3DRenderState->SetRenderState(D3DRS_LIGHTING, m_uiSavedLighting);
    return NiD3DShader::PostProcessPipeline(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects,
                                            kWorld, kWorldBound);
}

void NiD3DDefaultShader::CollectEffects(const NiDynamicEffectState* pkEffects)
{
    // Pointer comparison: the same effect state as last time keeps the filed lists, while any
    // other pointer, null included, clears them and is remembered.
    if (pkEffects == m_pkLastEffects)
        return;
    ResetFrame();
    m_pkLastEffects = pkEffects;
    if (!pkEffects)
        return;
    // Each effect is filed by its own texture type, not by the list it came from; null,
    // switched-off and textureless effects, and any other type, are dropped. Projected lights and
    // shadows are split by whether their clipping plane is enabled.
    auto file = [this](NiTextureEffect* pkEffect)
    {
        if (!pkEffect || !pkEffect->GetSwitch() || !pkEffect->GetEffectTexture())
            return;
        switch (pkEffect->GetTextureType())
        {
        case NiTextureEffect::PROJECTED_LIGHT:
            (pkEffect->GetClippingPlaneEnable() ? m_kClippedLights : m_kUnclippedLights)
                .push_back(pkEffect);
            break;
        case NiTextureEffect::PROJECTED_SHADOW:
            (pkEffect->GetClippingPlaneEnable() ? m_kClippedShadows : m_kUnclippedShadows)
                .push_back(pkEffect);
            break;
        case NiTextureEffect::ENVIRONMENT_MAP: m_kEnvironmentMaps.push_back(pkEffect); break;
        case NiTextureEffect::FOG_MAP: m_kFogMaps.push_back(pkEffect); break;
        default: break;
        }
    };
    for (NiTextureEffect* pkEffect : pkEffects->GetProjLightList())
        file(pkEffect);
    for (NiTextureEffect* pkEffect : pkEffects->GetProjShadowList())
        file(pkEffect);
    file(pkEffects->GetEnvironmentMap());
    file(pkEffects->GetFogMap());
}

// ---------------------------------------------------------------- pass primitives

bool NiD3DDefaultShader::NewPass(uint32_t uiSrc, uint32_t uiDest, bool bEndWithBaseAlpha,
                                 bool bVertexAlpha)
{
    // Only one pass can be open, so EndPass must come between passes; a failed call leaves the
    // pass count and blend record unchanged.
    if (m_spOpenPass)
        return false;
    NiD3DPass* pkPass = NiD3DPass::GetPass();
    if (!pkPass)
        return false;
    const bool bFirst = GetPassCount() == 0;
    // The new pass is appended at index GetPassCount(), and DecRefCount then drops one reference
    // once both the pass slot and m_spOpenPass hold it.
    SetPass(GetPassCount(), pkPass);
    m_spOpenPass = pkPass;
    pkPass->DecRefCount();
    // The first pass never gets blend states from here, so its recorded pair is not applied. Later
    // passes blend with the given factors, except that (ONE, ZERO), a plain overwrite, switches
    // blending off.
    if (!bFirst)
    {
        NiD3DRenderStateList* pkList = pkPass->GetOrCreateRenderStateGroup();
        if (pkList && (uiSrc != D3DBLEND_ONE || uiDest != D3DBLEND_ZERO))
        {
            pkList->SetRenderState(D3DRS_SRCBLEND, uiSrc, false);
            pkList->SetRenderState(D3DRS_DESTBLEND, uiDest, false);
            pkList->SetRenderState(D3DRS_ALPHABLENDENABLE, 1, true);
        }
        else if (pkList)
        {
            pkList->SetRenderState(D3DRS_ALPHABLENDENABLE, 0, true);
        }
    }
    // Source factor in the high 16 bits and destination in the low 16; one entry per opened pass
    // keeps indices aligned with passes for the glow and fog steps, which compare and unpack these
    // values.
    m_kPassBlends.push_back((uiSrc << 16) | uiDest);
    m_bEndWithBaseAlpha = bEndWithBaseAlpha;
    m_bVertexAlphaPending = bVertexAlpha;
    // One stage and one texture are held back for EndPass's base-alpha stage; with 8 blend stages
    // and 4 textures the budget becomes 7 and 3.
    const uint32_t uiReserve = bEndWithBaseAlpha ? 1 : 0;
    m_uiStagesLeft = NiDX9Renderer::GetMaxTextureBlendStages() - uiReserve;
    m_uiTexturesLeft = NiDX9Renderer::GetMaxSimultaneousTextures() - uiReserve;
    return true;
}

void NiD3DDefaultShader::EndPass()
{
    if (!m_spOpenPass)
        return;
    // Gives back the reserved stage and texture, then adds the base map once more. With vertex
    // alpha cleared, AddStage leaves colour arg 2 as CURRENT, so the colour passes through, while
    // alpha becomes base texture alpha times diffuse.
    if (m_bEndWithBaseAlpha && m_pkOpenBase)
    {
        // The reserved stage: the base map's alpha over the colour so far.
        m_uiStagesLeft++;
        m_uiTexturesLeft++;
        m_bVertexAlphaPending = false;
        if (NiD3DTextureStage* pkStage = AddStage(m_pkOpenBase))
        {
            DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        }
    }
    // Zeroed budgets make HasRoom fail until the next NewPass.
    m_spOpenPass = nullptr;
    m_uiStagesLeft = 0;
    m_uiTexturesLeft = 0;
}

bool NiD3DDefaultShader::HasRoom(bool bTextured) const
{
    // Untextured stages need only a stage slot; textured ones also need a texture slot.
    return m_spOpenPass && m_uiStagesLeft > 0 && (!bTextured || m_uiTexturesLeft > 0);
}

uint32_t NiD3DDefaultShader::OpenPassStages() const
{
    return m_spOpenPass ? m_spOpenPass->GetActiveStageCount() : 0;
}

uint32_t NiD3DDefaultShader::CoordinateIndex(const Map* pkMap) const
{
    // Clamps to the last available coordinate set: a map asking for set 3 on geometry with 2 sets
    // (highest 1) samples set 1.
    return std::min<uint32_t>(pkMap->GetTextureIndex(), m_uiHighestCoordinate);
}

NiD3DTextureStage* NiD3DDefaultShader::AddStage(const Map* pkMap)
{
    // A map with no texture, or a null map, becomes a vertex-colour stage.
    const bool bTextured = pkMap && pkMap->GetTexture();
    if (!HasRoom(bTextured))
        return nullptr;
    NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
    if (!pkStage)
        return nullptr;
    DefaultStageState(pkStage, D3DTSS_RESULTARG, D3DTA_CURRENT);
    if (!bTextured)
    {
        pkStage->SetTexture(nullptr);
        DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        DefaultStageState(pkStage, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        DefaultStageState(pkStage, D3DTSS_ALPHAOP,
                          m_bVertexAlphaPending ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
        DefaultStageState(pkStage, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        m_bVertexAlphaPending = false;
        if (m_uiTexturesLeft > 0)
            m_uiTexturesLeft--;
    }
    else
    {
        // Colour comes from the texture; alpha carries the current value, or the vertex alpha when
        // still pending, since SELECTARG2 picks arg 2. Clearing the flag means only the pass's
        // first stage takes vertex alpha.
        pkStage->SetTexture(pkMap->GetTexture());
        DefaultStageState(pkStage, D3DTSS_TEXCOORDINDEX, CoordinateIndex(pkMap));
        DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        DefaultStageState(pkStage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        DefaultStageState(pkStage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        DefaultStageState(pkStage, D3DTSS_ALPHAARG2,
                          m_bVertexAlphaPending ? D3DTA_DIFFUSE : D3DTA_CURRENT);
        m_bVertexAlphaPending = false;
        pkStage->SetFilterMode(pkMap->GetFilterMode());
        pkStage->SetClampMode(pkMap->GetClampMode());
        if (NiTextureTransform* pkTransform = pkMap->GetTextureTransform())
        {
            // The 3 x 3 matrix of a 2-D transform in rows 0, 1 and 3.
            const NiMatrix3& kM = pkTransform->GetMatrix();
            D3DMATRIX kD3D{};
            // Column 2 goes to column 3 as well: entry (0,2) lands at m[0][3] and (2,0) at
            // m[3][0]; everything else stays zero except m[2][2], which is set to 1.
            const int aiRows[3] = {0, 1, 3};
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    kD3D.m[aiRows[r]][c == 2 ? 3 : c] = kM.GetEntry(r, c);
            kD3D.m[2][2] = 1.0f;
            pkStage->SetTextureTransform(kD3D);
            pkStage->SetUseTextureTransform(true);
            // D3DTTFF_COUNT2 makes the device pass two transformed coordinates to the rasterizer.
            DefaultStageState(pkStage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        }
        else
        {
            pkStage->SetUseTextureTransform(false);
            DefaultStageState(pkStage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        }
        m_uiTexturesLeft--;
    }
    m_uiStagesLeft--;
    // Appended after the pass's active stages; as in NewPass, one reference is dropped once the
    // pass holds the stage.
    m_spOpenPass->SetStage(m_spOpenPass->GetActiveStageCount(), pkStage);
    pkStage->DecRefCount();
    return pkStage;
}

// ---------------------------------------------------------------- construction

uint32_t NiD3DDefaultShader::ConstructPipeline(NiGeometry* pkGeometry,
                                               NiGeometryRendererData* pkBuffers,
                                               const NiPropertyState* pkState)
{
    // Forgets any open pass and the blend record from the last build; the passes themselves were
    // already cleared by UpdatePipeline.
    m_spOpenPass = nullptr;
    m_kPassBlends.clear();
    auto* pkRecord = dynamic_cast<NiDX9GeometryStreamData*>(pkBuffers);
    // 0xFFFFFFFF marks failure: the buffers are not a DX9 stream record, or both geometry and
    // state are null.
    if (!pkRecord || (!pkGeometry && !pkState))
        return 0xFFFFFFFF;

    // Texture-coordinate sets the maps may use.
    uint32_t uiSets = pkRecord->GetTextureSetCount();
    // The stream record's set count is the default, and the data's own count replaces it only when
    // that data is present, is not particle data, and its consistency bits from 12 up are not 4.
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // Particle quads carry the one coordinate set the drawing makes for
    // them, whatever their data holds.
    if (pkData && (pkData->GetConsistency() >> 12) != 4 && !NiIsKindOf(NiParticlesData, pkData))
        uiSets = pkData->GetTextureSets();
    uiSets = std::min(uiSets, NiDX9Renderer::GetMaxTextureBlendStages());
    // At most one set per blend stage; for example 3 sets give a highest index of 2, and 0 sets
    // give 0.
    m_uiHighestCoordinate = uiSets ? uiSets - 1 : 0;

    Inputs k;
    k.m_pkTexturing =
        pkState
            ? static_cast<const NiTexturingProperty*>(pkState->GetProperty(NiProperty::TEXTURING))
            : nullptr;
    // A map counts only if it has a texture.
    auto used = [](const Map* pkMap) { return pkMap && pkMap->GetTexture() ? pkMap : nullptr; };
    k.m_uiApplyMode = NiTexturingProperty::APPLY_MODULATE;
    if (k.m_pkTexturing)
    {
        k.m_uiApplyMode = k.m_pkTexturing->GetApplyMode();
        // With no coordinate sets, no map is used at all, so only the vertex-colour stage and no
        // decal or glow remain.
        if (uiSets)
        {
            k.m_pkBase = used(k.m_pkTexturing->GetBaseMap());
            k.m_pkDark = used(k.m_pkTexturing->GetDarkMap());
            k.m_pkDetail = used(k.m_pkTexturing->GetDetailMap());
            k.m_pkGlow = used(k.m_pkTexturing->GetGlowMap());
            for (uint32_t i = 0; i < k.m_pkTexturing->GetDecalMapCount(); i++)
                if (const Map* pkDecal = used(k.m_pkTexturing->GetDecalMap(i)))
                    k.m_kDecals.push_back(pkDecal);
        }
    }
    const auto* pkAlpha =
        pkState ? static_cast<const NiAlphaProperty*>(pkState->GetProperty(NiProperty::ALPHA))
                : nullptr;
    if (pkAlpha)
    {
        // Counts as alpha-blended only when blending is on and one of the factors reads alpha; the
        // alpha source is the D3D form of the source mode.
        k.m_bAlphaBlended =
            pkAlpha->GetAlphaBlending() && (DefaultReadsAlpha(pkAlpha->GetSrcBlendMode()) ||
                                            DefaultReadsAlpha(pkAlpha->GetDestBlendMode()));
        k.m_bAlphaTested = pkAlpha->GetAlphaTesting();
        k.m_uiAlphaSource = NiD3DRenderStateCache::GetD3DBlendMode(pkAlpha->GetSrcBlendMode());
    }
    if (k.m_bAlphaBlended || k.m_bAlphaTested)
    {
        // Base alpha is carried into multipass output unless the apply mode is DECAL; vertex alpha
        // takes part unless it is REPLACE.
        k.m_bBaseAlphaNeeded = k.m_pkBase && k.m_uiApplyMode != NiTexturingProperty::APPLY_DECAL;
        k.m_bBlendVertexAlpha = k.m_uiApplyMode != NiTexturingProperty::APPLY_REPLACE;
    }
    // EndPass reads this to add the base map again in the reserved stage.
    m_pkOpenBase = k.m_pkBase;
    const uint32_t uiTextures = NiDX9Renderer::GetMaxSimultaneousTextures();
    // Light-map passes add onto what is drawn, using the alpha source as their source factor when
    // alpha-blended.
    const uint32_t uiLightSource = k.m_bAlphaBlended ? k.m_uiAlphaSource : D3DBLEND_ONE;

    // 1. The base group: dark map, base map, detail map, vertex colour.
    bool bVertexColor = k.m_uiApplyMode != NiTexturingProperty::APPLY_REPLACE;
    // Only the dark map counts as a light stage here, so uiLightStages is 0 or 1.
    uint32_t uiLightStages = k.m_pkDark ? 1 : 0;
    const uint32_t uiLightTotal = uiLightStages;
    bool bBaseLeft = k.m_pkBase != nullptr;
    bool bDetailLeft = k.m_pkDetail != nullptr;
    for (bool bFirstRound = true;; bFirstRound = false)
    {
        // Vertex colour needs a stage of its own only when no map is there to carry it, hence the
        // max with 1.
        uint32_t uiNeeded = (bBaseLeft ? 1 : 0) + (bDetailLeft ? 1 : 0);
        if (bVertexColor)
        {
            if (uiLightStages < 2)
                uiNeeded = std::max(uiNeeded, 1u);
            else
                uiNeeded++;
        }
        if (!uiNeeded && !uiLightStages && !bVertexColor)
            break;
        // Worked case with 2 textures, dark, base and detail, MODULATE: round 1 needs 2+1 > 2, so
        // the dark map gets a pass of its own; round 2 needs 2 with no light left, so base and
        // detail share one pass.
        const bool bOnePass = bFirstRound ? uiNeeded + uiLightStages <= uiTextures
                                          : !uiLightStages && uiNeeded <= uiTextures;
        if (!m_spOpenPass)
        {
            const bool bLights = uiLightStages > 0;
            // A light pass adds onto what is drawn, while a map pass with (ZERO, SRCCOLOR)
            // multiplies it; base alpha is reserved and vertex alpha pending only when the group
            // spans passes.
            NewPass(bLights ? uiLightSource : D3DBLEND_ZERO,
                    bLights ? D3DBLEND_ONE : D3DBLEND_SRCCOLOR, !bOnePass && k.m_bBaseAlphaNeeded,
                    bOnePass ? false : k.m_bBlendVertexAlpha);
        }
        if (k.m_pkDark && uiLightStages && HasRoom(true))
        {
            const bool bFirstStage = OpenPassStages() == 0;
            if (NiD3DTextureStage* pkStage = AddStage(k.m_pkDark))
            {
                uiLightStages--;
                // Carries the vertex colour when the dark map opens the pass: colour is dark times
                // diffuse and alpha is diffuse. Any later dark stage adds.
                if (bFirstStage && bVertexColor && uiLightTotal <= 1)
                {
                    DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_MODULATE);
                    DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                    DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                    bVertexColor = false;
                }
                else if (!bFirstStage)
                {
                    DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_ADD);
                }
            }
        }
        // A light stage that does not fit with the maps closes its pass, and the loop reopens for
        // the maps.
        if (!bOnePass)
        {
            EndPass();
            continue;
        }
        if (bBaseLeft)
        {
            const bool bFirstStage = OpenPassStages() == 0;
            if (NiD3DTextureStage* pkStage = AddStage(k.m_pkBase))
            {
                // Cleared even when AddStage fails, so a base map without room is dropped instead
                // of retried.
                bBaseLeft = false;
                // The first stage takes the vertex colour by modulating colour and alpha with
                // diffuse. Without vertex colour it keeps texture alpha, and a later stage
                // modulates colour onto the current value.
                if (bFirstStage && bVertexColor)
                {
                    DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_MODULATE);
                    DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                    bVertexColor = false;
                }
                else if (bFirstStage)
                {
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                }
                else
                {
                    DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_MODULATE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP,
                                      k.m_bBlendVertexAlpha && !bVertexColor ? D3DTOP_MODULATE
                                                                             : D3DTOP_SELECTARG1);
                }
            }
            else
            {
                bBaseLeft = false;
            }
        }
        if (bDetailLeft)
        {
            const bool bFirstStage = OpenPassStages() == 0;
            if (NiD3DTextureStage* pkStage = AddStage(k.m_pkDetail))
            {
                // Detail is doubled modulate onto the current value; as the first stage it
                // multiplies diffuse colour and alpha instead and uses up the vertex colour.
                DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                if (bFirstStage)
                {
                    DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
                    bVertexColor = false;
                }
            }
            bDetailLeft = false;
        }
        if (bVertexColor)
        {
            const bool bOthers = OpenPassStages() > 0;
            if (NiD3DTextureStage* pkStage = AddStage(nullptr))
            {
                // Modulates vertex colour onto earlier stages only in MODULATE mode; in any other
                // mode, or with no stage before it, it selects the vertex colour outright.
                const uint32_t uiOp =
                    bOthers && k.m_uiApplyMode == NiTexturingProperty::APPLY_MODULATE
                        ? D3DTOP_MODULATE
                        : D3DTOP_SELECTARG1;
                DefaultStageState(pkStage, D3DTSS_COLOROP, uiOp);
                DefaultStageState(pkStage, D3DTSS_ALPHAOP, uiOp);
            }
            bVertexColor = false;
        }
    }

    // 2. Decals: in the open pass through the texture's alpha when the device
    //    blends by it and nothing else blends; otherwise one blended pass each.
    size_t uiDecal = 0;
    // Inline decals need the blend-texture-alpha cap, m_uiDecalBlending, at most one pass with one
    // still open, no alpha blending or testing, and REPLACE mode.
    if (!k.m_kDecals.empty())
    {
        const bool bInline = m_uiBlendTextureAlpha && m_uiDecalBlending && GetPassCount() <= 1 &&
                             m_spOpenPass && !k.m_bAlphaBlended && !k.m_bAlphaTested &&
                             k.m_uiApplyMode == NiTexturingProperty::APPLY_REPLACE;
        if (bInline)
        {
            while (uiDecal < k.m_kDecals.size() && HasRoom(true))
            {
                NiD3DTextureStage* pkStage = AddStage(k.m_kDecals[uiDecal]);
                if (!pkStage)
                    break;
                // Blends from the colour so far towards the decal texture by the texture's alpha.
                DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
                uiDecal++;
            }
            if (uiDecal < k.m_kDecals.size())
            {
                // Leftover decals go to blended passes, and the reserved base-alpha stage is
                // skipped for the pass being closed.
                m_bEndWithBaseAlpha = false;
                EndPass();
            }
        }
        else
        {
            EndPass();
        }
        while (uiDecal < k.m_kDecals.size())
        {
            // Each remaining decal is alpha-blended over what is drawn in its own pass; a failed
            // NewPass stops the remaining decals.
            if (!NewPass(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, false))
                break;
            NiD3DTextureStage* pkStage = AddStage(k.m_kDecals[uiDecal++]);
            // Outside REPLACE the decal is modulated by the vertex colour and alpha; in REPLACE,
            // alpha comes from the texture alone.
            if (pkStage && k.m_uiApplyMode != NiTexturingProperty::APPLY_REPLACE)
            {
                DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_MODULATE);
                DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                DefaultStageState(pkStage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            }
            else if (pkStage)
            {
                DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            }
            EndPass();
        }
    }

    // 5. Glow: added in an open pass that is the first or blends (ONE, ONE);
    //    otherwise a pass of its own adding onto what is drawn.
    if (k.m_pkGlow)
    {
        // Glow joins the open pass only when that is the sole pass or its recorded blend is (ONE,
        // ONE), since in those cases adding in the same pass matches an added pass.
        const uint32_t uiAddBlend = (D3DBLEND_ONE << 16) | D3DBLEND_ONE;
        const bool bJoin = m_spOpenPass && HasRoom(true) &&
                           (GetPassCount() == 1 || m_kPassBlends.back() == uiAddBlend);
        if (!bJoin)
        {
            EndPass();
            NewPass(k.m_bAlphaBlended ? k.m_uiAlphaSource : D3DBLEND_ONE, D3DBLEND_ONE,
                    k.m_bBaseAlphaNeeded, k.m_bBlendVertexAlpha);
        }
        // As the first stage, glow selects its texture; after other stages, it adds to them.
        const bool bFirstStage = OpenPassStages() == 0;
        if (NiD3DTextureStage* pkStage = AddStage(k.m_pkGlow))
            DefaultStageState(pkStage, D3DTSS_COLOROP,
                              bFirstStage ? D3DTOP_SELECTARG1 : D3DTOP_ADD);
    }

    // Closes whatever pass is still open, adding its base-alpha stage if one was reserved.
    EndPass();

    // 7. Fog over several passes: the passes that lay down colour are fogged
    //    towards black, and one more pass adds the fog colour where the
    //    object's alpha lets it.
    const auto* pkFog =
        pkState ? static_cast<const NiFogProperty*>(pkState->GetProperty(NiProperty::FOG))
                : nullptr;
    // Fog is restructured only for two or more passes; with one pass, the pass's own fog state
    // stays as it is.
    if (GetPassCount() >= 2 && pkFog && pkFog->GetFog())
    {
        std::vector<bool> kFogged(GetPassCount(), true);
        // Pass 0 is never classified. For (light, ONE) then (ZERO, SRCCOLOR), pass 0 stays fogged
        // and pass 1 is not. A destination of ZERO or SRCCOLOR unfogs every earlier pass and fogs
        // this one; glow and decal passes stay fogged.
        for (uint32_t p = 1; p < GetPassCount() && p < m_kPassBlends.size(); p++)
        {
            const uint32_t uiSrc = m_kPassBlends[p] >> 16;
            const uint32_t uiDest = m_kPassBlends[p] & 0xFFFF;
            if (uiSrc == D3DBLEND_SRCCOLOR || uiSrc == D3DBLEND_INVSRCCOLOR ||
                uiDest == D3DBLEND_INVSRCCOLOR || uiDest == D3DBLEND_DESTCOLOR)
                kFogged[p] = true;
            else if (uiSrc == D3DBLEND_ZERO || uiSrc == D3DBLEND_DESTCOLOR)
                kFogged[p] = false;
            else if (uiDest == D3DBLEND_ZERO || uiDest == D3DBLEND_SRCCOLOR)
            {
                std::fill(kFogged.begin(), kFogged.begin() + p, false);
                kFogged[p] = true;
            }
        }
        for (uint32_t p = 0; p < GetPassCount(); p++)
        {
            NiD3DRenderStateList* pkList = GetPass(p)->GetOrCreateRenderStateGroup();
            if (!pkList)
                continue;
            pkList->SetRenderState(D3DRS_FOGENABLE, kFogged[p] ? 1 : 0, false);
            // Opaque black fog in the colour passes fades them towards black by the fog amount.
            if (kFogged[p])
                pkList->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u, false);
        }
        // Unlike m_bAlphaBlended, any alpha blending counts here, whichever factors it uses.
        const bool bAlpha = (pkAlpha && pkAlpha->GetAlphaBlending()) || k.m_bAlphaTested;
        const Map* pkSample =
            bAlpha && k.m_pkBase && k.m_uiApplyMode != NiTexturingProperty::APPLY_DECAL ? k.m_pkBase
                                                                                        : nullptr;
        const uint32_t uiSrc = pkAlpha ? k.m_uiAlphaSource : (uint32_t)D3DBLEND_ONE;
        // Adds (ONE, ONE, or the alpha source when an alpha property exists) a pass whose colour
        // is the black texture factor fogged to the cache's fog colour (0 without a cache),
        // supplying the fog share the black-fogged passes left out.
        if (NewPass(uiSrc, D3DBLEND_ONE, false, false))
        {
            if (NiD3DRenderStateList* pkList = m_spOpenPass->GetOrCreateRenderStateGroup())
            {
                pkList->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u, false);
                pkList->SetRenderState(D3DRS_FOGENABLE, 1, false);
                pkList->SetRenderState(D3DRS_FOGCOLOR,
                                       m_pkD3DRenderState ? m_pkD3DRenderState->GetFogColor() : 0,
                                       false);
            }
            if (NiD3DTextureStage* pkStage = AddStage(pkSample))
            {
                DefaultStageState(pkStage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                DefaultStageState(pkStage, D3DTSS_COLORARG1, D3DTA_TFACTOR);
                // Outside REPLACE, fog coverage follows texture alpha times vertex alpha, or
                // vertex alpha alone. In REPLACE, or without alpha, it follows the texture's
                // alpha, or the diffuse alpha when there is no sample.
                if (bAlpha && k.m_uiApplyMode != NiTexturingProperty::APPLY_REPLACE)
                {
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP,
                                      pkSample ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
                    DefaultStageState(pkStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                }
                else
                {
                    DefaultStageState(pkStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                }
            }
            EndPass();
        }
    }
    // 0 reports a successful build, even when it produced no passes.
    return 0;
}
