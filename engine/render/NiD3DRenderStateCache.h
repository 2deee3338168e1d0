#pragma once

// The render-state object: every Direct3D 9 device state the engine sets
// goes through it. It remembers the value last sent for every render state,
// texture-stage state and sampler state, the bound texture per stage, the
// current shaders, vertex declaration and FVF, so that a write of an
// unchanged value makes no device call. On top of that it turns a
// geometry's property state into device states, keeps the camera and fog
// values the fog states and shader constants need, puts the device in a
// known state after creation and every reset, and owns the material colour
// cache. One per renderer, for the device's life.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "engine/render/NiMaterialColorCache.h"
#include "sdk/d3d9/d3d9.h"

class NiAlphaProperty;
class NiDX9Renderer;
class NiFogProperty;
class NiProperty;
class NiPropertyState;
class NiStencilProperty;
class NiTransform;
class NiZBufferProperty;

class NiD3DRenderStateCache : public NiRefObject
{
public:
    static constexpr uint32_t RENDER_STATE_COUNT = 256;
    static constexpr uint32_t MAX_STAGES = 16;
    static constexpr uint32_t STAGE_STATE_COUNT = 33;
    static constexpr uint32_t SAMPLER_STATE_COUNT = 14;
    // Fresh entries hold this, so that the first write of any state goes
    // through.
    static constexpr uint32_t UNSET = 0x7FFFFFFF;

    // A cached state: the value the device has, and the value a saved
    // change replaced (the state lists restore it).
    struct Entry
    {
        uint32_t m_uiCurrent = UNSET;
        uint32_t m_uiPrevious = UNSET;
    };

    enum Flags : uint32_t
    {
        TABLE_FOG = 0x1,
        ZBUFFER = 0x2,
        INDEPENDENT_UV = 0x4,
    };

    // Over the renderer's device (null without a renderer or device).
    static NiD3DRenderStateCache* Create(NiDX9Renderer* pkRenderer, const d3d9::D3DCAPS9& kCaps,
                                         bool bZBuffer);
    ~NiD3DRenderStateCache() override;

    NiD3DRenderStateCache(const NiD3DRenderStateCache&) = delete;
    NiD3DRenderStateCache& operator=(const NiD3DRenderStateCache&) = delete;

    // Takes the renderer's device (one reference); null lets it go.
    void SetRenderer(NiDX9Renderer* pkRenderer);
    NiDX9Renderer* GetRenderer() const { return m_pkRenderer; }
    d3d9::IDirect3DDevice9* GetD3DDevice() const { return m_pkD3DDevice; }
    void UpdateCapabilityFlags();
    uint32_t GetFlags() const { return m_uiFlags; }

    // Puts the device in the engine's known state (after creation and every
    // reset): every state sent whatever the cache held.
    void Initialize();

    // ---- properties to states (per draw) ----
    void ApplyPropertyState(const NiPropertyState* pkState);
    void ApplyAlphaProperty(const NiAlphaProperty* pkAlpha);
    void ApplyZBufferProperty(const NiZBufferProperty* pkZBuffer);
    void ApplyStencilProperty(const NiStencilProperty* pkStencil);
    void ApplyFogProperty(const NiFogProperty* pkFog);

    // ---- the cached writes ----
    void SetRenderState(d3d9::D3DRENDERSTATETYPE eState, uint32_t uiValue)
    {
        if (eState >= RENDER_STATE_COUNT)
            return;
        Entry& kEntry = m_akRenderStates[eState];
        if (kEntry.m_uiCurrent != uiValue)
        {
            kEntry.m_uiCurrent = uiValue;
            m_pkD3DDevice->SetRenderState(eState, uiValue);
        }
    }
    void SetRenderStateFloat(d3d9::D3DRENDERSTATETYPE eState, float fValue);
    uint32_t GetRenderState(d3d9::D3DRENDERSTATETYPE eState) const
    {
        return eState < RENDER_STATE_COUNT ? m_akRenderStates[eState].m_uiCurrent : UNSET;
    }
    Entry* GetRenderStateEntry(d3d9::D3DRENDERSTATETYPE eState)
    {
        return eState < RENDER_STATE_COUNT ? &m_akRenderStates[eState] : nullptr;
    }

    void SetTextureStageState(uint32_t uiStage, d3d9::D3DTEXTURESTAGESTATETYPE eState,
                              uint32_t uiValue)
    {
        if (uiStage >= MAX_STAGES || eState >= STAGE_STATE_COUNT)
            return;
        Entry& kEntry = m_akStageStates[uiStage][eState];
        if (kEntry.m_uiCurrent != uiValue)
        {
            kEntry.m_uiCurrent = uiValue;
            m_pkD3DDevice->SetTextureStageState(uiStage, eState, uiValue);
        }
    }
    uint32_t GetTextureStageState(uint32_t uiStage, d3d9::D3DTEXTURESTAGESTATETYPE eState) const
    {
        return uiStage < MAX_STAGES && eState < STAGE_STATE_COUNT
                   ? m_akStageStates[uiStage][eState].m_uiCurrent
                   : UNSET;
    }
    Entry* GetTextureStageStateEntry(uint32_t uiStage, d3d9::D3DTEXTURESTAGESTATETYPE eState)
    {
        return uiStage < MAX_STAGES && eState < STAGE_STATE_COUNT
                   ? &m_akStageStates[uiStage][eState]
                   : nullptr;
    }

    void SetSamplerState(uint32_t uiSampler, d3d9::D3DSAMPLERSTATETYPE eState, uint32_t uiValue)
    {
        if (uiSampler >= MAX_STAGES || eState >= SAMPLER_STATE_COUNT)
            return;
        Entry& kEntry = m_akSamplerStates[uiSampler][eState];
        if (kEntry.m_uiCurrent != uiValue)
        {
            kEntry.m_uiCurrent = uiValue;
            m_pkD3DDevice->SetSamplerState(uiSampler, eState, uiValue);
        }
    }
    uint32_t GetSamplerState(uint32_t uiSampler, d3d9::D3DSAMPLERSTATETYPE eState) const
    {
        return uiSampler < MAX_STAGES && eState < SAMPLER_STATE_COUNT
                   ? m_akSamplerStates[uiSampler][eState].m_uiCurrent
                   : UNSET;
    }
    Entry* GetSamplerStateEntry(uint32_t uiSampler, d3d9::D3DSAMPLERSTATETYPE eState)
    {
        return uiSampler < MAX_STAGES && eState < SAMPLER_STATE_COUNT
                   ? &m_akSamplerStates[uiSampler][eState]
                   : nullptr;
    }

    // The texture bound per stage (no reference held).
    void SetTexture(uint32_t uiStage, d3d9::IDirect3DBaseTexture9* pkTexture)
    {
        if (uiStage >= MAX_STAGES || m_apkTextures[uiStage] == pkTexture)
            return;
        m_apkTextures[uiStage] = pkTexture;
        m_pkD3DDevice->SetTexture(uiStage, pkTexture);
    }
    d3d9::IDirect3DBaseTexture9* GetTexture(uint32_t uiStage) const
    {
        return uiStage < MAX_STAGES ? m_apkTextures[uiStage] : nullptr;
    }
    // Forgets the bindings without a device call.
    void ResetTextureBindings();
    // A texture going away: every stage bound to it is unbound.
    void ClearTextureBindings(d3d9::IDirect3DBaseTexture9* pkTexture);

    // Current shaders, declaration and FVF (no references held).
    void SetVertexShader(d3d9::IDirect3DVertexShader9* pkShader);
    void SetPixelShader(d3d9::IDirect3DPixelShader9* pkShader);
    d3d9::IDirect3DVertexShader9* GetVertexShader() const { return m_pkVertexShader; }
    d3d9::IDirect3DPixelShader9* GetPixelShader() const { return m_pkPixelShader; }
    // A vertex shader going away: unbound when it is the current one.
    void ForgetVertexShader(d3d9::IDirect3DVertexShader9* pkShader);
    void ForgetPixelShader(d3d9::IDirect3DPixelShader9* pkShader);
    void SetVertexDeclaration(d3d9::IDirect3DVertexDeclaration9* pkDeclaration);
    void SetFVF(uint32_t uiFVF);
    d3d9::IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return m_pkDeclaration; }
    uint32_t GetFVF() const { return m_uiFVF; }
    // True when an FVF was set last, false when a declaration was.
    bool GetUsingFVF() const { return m_bUsingFVF; }

    // ---- skinning and transforms ----
    // VERTEXBLEND for 0 to 4 bones (one bone blends one weight).
    void SetBoneCount(uint16_t usBones);
    // NORMALIZENORMALS off for a unit-scale transform (within 1 %), on
    // otherwise or while skinning with scaled bones.
    void UpdateNormalizeNormals(float fScale);
    void UpdateNormalizeNormals(const NiTransform& kTransform);
    void SetNonUnitScaleSkinning(bool b) { m_bNonUnitScaleSkinning = b; }
    bool GetNonUnitScaleSkinning() const { return m_bNonUnitScaleSkinning; }

    // ---- software vertex processing ----
    // Switches only on a device made for mixed vertex processing.
    void SetSoftwareVertexProcessing(bool bSoftware);
    bool GetSoftwareVertexProcessing() const { return m_bSoftwareVertexProcessing; }

    // ---- materials ----
    NiMaterialColorCache& GetMaterialColorCache() { return m_kMaterials; }
    // The shader-constant registers the programs write and the renderer
    // commits before each draw.
    NiD3DShaderConstantShadow* GetShaderConstantShadow() const { return m_spShaderConstantShadow; }
    void PurgeMaterial(NiProperty* pkMaterial);

    // ---- camera and fog values ----
    void SetCameraNearAndFar(float fNear, float fFar)
    {
        m_fCameraNear = fNear;
        m_fCameraFar = fFar;
        m_fCameraDepthRange = fFar - fNear;
    }
    float GetCameraNear() const { return m_fCameraNear; }
    float GetCameraFar() const { return m_fCameraFar; }
    float GetCameraDepthRange() const { return m_fCameraDepthRange; }

    // A maximum not above 0 becomes 0.00001; the fog factor is 1 / max - 1.
    void SetMaxFogValue(float fMax)
    {
        m_fMaxFogValue = fMax > 0.0f ? fMax : 0.00001f;
        m_fMaxFogFactor = 1.0f / m_fMaxFogValue - 1.0f;
    }
    float GetMaxFogValue() const { return m_fMaxFogValue; }
    float GetMaxFogFactor() const { return m_fMaxFogFactor; }
    uint32_t GetFogColor() const { return m_uiFogColor; }

    // Cull inversion (a mirrored projection swaps the cull mode).
    void SetLeftRightSwap(bool bSwap) { m_uiLeftRightSwap = bSwap ? 1 : 0; }
    bool GetLeftRightSwap() const { return m_uiLeftRightSwap != 0; }

    bool HasZBuffer() const { return (m_uiFlags & ZBUFFER) != 0; }

    // Packs a colour as 0xFF000000 | R << 16 | G << 8 | B, components
    // clamped to [0, 1] first (an overbright red must not spill into alpha).
    static uint32_t PackColor(float fR, float fG, float fB);
    // The Direct3D blend value of an alpha-property blend mode (ONE for a
    // mode past the table).
    static uint32_t GetD3DBlendMode(uint32_t uiAlphaMode);

    // The process-wide default tables: (state, value) rows.
    struct DefaultState
    {
        uint32_t m_uiState;
        uint32_t m_uiValue;
    };
    static const DefaultState* GetDefaultRenderStates(uint32_t& uiCount);

protected:
    NiD3DRenderStateCache(NiDX9Renderer* pkRenderer, const d3d9::D3DCAPS9& kCaps);

    uint32_t m_uiFlags = 0;
    float m_fCameraNear = 0.0f;
    float m_fCameraFar = 0.0f;
    float m_fCameraDepthRange = 0.0f;
    float m_fMaxFogFactor = 0.0f;
    float m_fMaxFogValue = 1.0f;
    float m_afFogColor[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_uiFogColor = 0xFF000000;
    uint32_t m_uiLeftRightSwap = 0;
    NiMaterialColorCache m_kMaterials;
    NiD3DShaderConstantShadowPtr m_spShaderConstantShadow;
    Entry m_akRenderStates[RENDER_STATE_COUNT];
    Entry m_akStageStates[MAX_STAGES][STAGE_STATE_COUNT];
    Entry m_akSamplerStates[MAX_STAGES][SAMPLER_STATE_COUNT];
    d3d9::IDirect3DBaseTexture9* m_apkTextures[MAX_STAGES] = {};
    d3d9::IDirect3DVertexShader9* m_pkVertexShader = nullptr;
    d3d9::IDirect3DPixelShader9* m_pkPixelShader = nullptr;
    bool m_bNonUnitScaleSkinning = false;
    bool m_bSoftwareVertexProcessing = false;
    bool m_bUsingFVF = false;
    d3d9::IDirect3DVertexDeclaration9* m_pkDeclaration = nullptr;
    uint32_t m_uiFVF = 0;
    d3d9::D3DCAPS9 m_kCaps;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    NiDX9Renderer* m_pkRenderer = nullptr;
};

NiSmartPointer(NiD3DRenderStateCache);
