/*
 * Mirrors the Direct3D 9 render, texture-stage and sampler states, the bound shaders, the vertex
 * declaration or FVF and the bound textures, and turns engine property objects into device render
 * states. Create builds the cache and takes a device reference through SetRenderer; it does not
 * call Initialize, which sends the defaults to the device and the cache together.
 * ApplyPropertyState then maps each property present in a state through the lookup tables below
 * into SetRenderState calls. The shader, declaration and FVF setters skip device calls when
 * nothing changed, and the Forget and Clear methods drop cached bindings so that later sets are
 * not skipped wrongly.
 */
#include "engine/render/NiD3DRenderStateCache.h"

#include <cstring>

#include "engine/core/math/NiTransform.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiFogProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/property/NiStencilProperty.h"
#include "engine/core/property/NiSwitchProperties.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiDX9Renderer.h"

using namespace d3d9;

namespace
{

// Passes a float render state to the device as its raw bit pattern, e.g. 1.0f gives 0x3F800000,
// the same value as kOneF.
uint32_t RenderStateFloatBits(float f)
{
    // memcpy copies the bits without a conversion, which a cast to uint32_t would do (1.0f would
    // become 1).
    uint32_t ui;
    std::memcpy(&ui, &f, sizeof(ui));
    return ui;
}

// Property fields index these tables; fields wider than a table (values
// from scene files) fall back to the device's own default, reported once
// per table.
constexpr uint32_t kStateCacheBoneBlend[5] = {D3DVBF_DISABLE, D3DVBF_1WEIGHTS, D3DVBF_1WEIGHTS,
                                              D3DVBF_2WEIGHTS, D3DVBF_3WEIGHTS};
// Indexed by the alpha property's blend mode field; GetD3DBlendMode checks against the same row
// count of 11.
constexpr uint32_t kStateCacheAlphaBlend[11] = {
    D3DBLEND_ONE,       D3DBLEND_ZERO,         D3DBLEND_SRCCOLOR,   D3DBLEND_INVSRCCOLOR,
    D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,   D3DBLEND_INVSRCALPHA,
    D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};
// Alpha and depth tests share one order; the stencil test reverses the
// ends.
constexpr uint32_t kStateCacheTestFunc[8] = {D3DCMP_ALWAYS,       D3DCMP_LESS,    D3DCMP_EQUAL,
                                             D3DCMP_LESSEQUAL,    D3DCMP_GREATER, D3DCMP_NOTEQUAL,
                                             D3DCMP_GREATEREQUAL, D3DCMP_NEVER};
// Same comparisons as kStateCacheTestFunc, except NEVER and ALWAYS trade places at rows 0 and 7.
constexpr uint32_t kStateCacheStencilFunc[8] = {
    D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
    D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
constexpr uint32_t kStateCacheStencilAction[6] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,
                                                  D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT,
                                                  D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT};
// Draw mode x 2 + cull inversion.
constexpr uint32_t kStateCacheCull[8] = {D3DCULL_CW,  D3DCULL_CCW, D3DCULL_CW,   D3DCULL_CCW,
                                         D3DCULL_CCW, D3DCULL_CW,  D3DCULL_NONE, D3DCULL_NONE};

// Returns the table row for uiIndex, or uiFallback when the index is past the end, e.g. a blend
// mode of 11 returns the fallback. bReported makes the debug message appear only on the first miss
// for the flag it names.
template <size_t N>
uint32_t StateCacheRow(const uint32_t (&auiTable)[N], uint32_t uiIndex, uint32_t uiFallback,
                       bool& bReported, const char* pcWhat)
{
    if (uiIndex < N)
        return auiTable[uiIndex];
    // Source and destination blend share g_bStateCacheBlendReported, so one report covers both
    // fields.
    if (!bReported)
    {
        bReported = true;
        NiDebugOutput("NiD3DRenderStateCache> %s %u has no device value; using the default\n",
                      pcWhat, uiIndex);
    }
    return uiFallback;
}

// One report flag per table, kept for the life of the process; nothing resets them.
bool g_bStateCacheBlendReported = false;
bool g_bStateCacheZFuncReported = false;
bool g_bStateCacheStencilFuncReported = false;
bool g_bStateCacheStencilOpReported = false;

constexpr uint32_t kOneF = 0x3F800000;

// The documented default of every render state the device knows; states
// not listed are 0. ZENABLE follows the depth buffer (set in Initialize).
constexpr NiD3DRenderStateCache::DefaultState kStateCacheNonZero[] = {
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_LASTPIXEL, 1},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_FOGEND, kOneF},
    {D3DRS_FOGDENSITY, kOneF},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_CLIPPING, 1},
    {D3DRS_LIGHTING, 1},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_LOCALVIEWER, 1},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_POINTSIZE, kOneF},
    {D3DRS_POINTSIZE_MIN, kOneF},
    {D3DRS_POINTSCALE_A, kOneF},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_POINTSIZE_MAX, 0x42800000}, // 64.0
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3}, // cubic
    {D3DRS_NORMALDEGREE, 1},   // linear
    {D3DRS_MINTESSELLATIONLEVEL, kOneF},
    {D3DRS_MAXTESSELLATIONLEVEL, kOneF},
    {D3DRS_ADAPTIVETESS_Z, kOneF},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// A row for every render state number from ZENABLE to BLENDOPALPHA that IsRenderState accepts,
// with its value taken from kStateCacheNonZero or 0. Numbers it rejects are skipped, so m_uiCount
// can be lower than the numeric span.
struct StateCacheDefaultTable
{
    NiD3DRenderStateCache::DefaultState m_akRows[NiD3DRenderStateCache::RENDER_STATE_COUNT];
    uint32_t m_uiCount = 0;

    StateCacheDefaultTable()
    {
        for (uint32_t uiState = D3DRS_ZENABLE; uiState <= D3DRS_BLENDOPALPHA; uiState++)
        {
            if (!IsRenderState(uiState))
                continue;
            uint32_t uiValue = 0;
            // A linear search per state; the cost is paid once, because the table is built only
            // once.
            for (const auto& kRow : kStateCacheNonZero)
                if (kRow.m_uiState == uiState)
                    uiValue = kRow.m_uiValue;
            // m_akRows is sized RENDER_STATE_COUNT, so the number of accepted states must not
            // exceed that count.
            m_akRows[m_uiCount++] = {uiState, uiValue};
        }
    }
};

// A function-local static is built on the first call, and C++ makes that first build thread safe.
const StateCacheDefaultTable& StateCacheDefaults()
{
    static const StateCacheDefaultTable s_kTable;
    return s_kTable;
}

} // namespace

// Hands out the shared table and its row count; the rows live for the whole program and must not
// be freed.
const NiD3DRenderStateCache::DefaultState* NiD3DRenderStateCache::GetDefaultRenderStates(
    uint32_t& uiCount)
{
    uiCount = StateCacheDefaults().m_uiCount;
    return StateCacheDefaults().m_akRows;
}

// Returns null without a renderer or device. The capability flags are read after the constructor
// because UpdateCapabilityFlags reads m_pkRenderer, which SetRenderer stores. ZBUFFER is added
// only afterwards, so the mask in UpdateCapabilityFlags never clears it.
NiD3DRenderStateCache* NiD3DRenderStateCache::Create(NiDX9Renderer* pkRenderer,
                                                     const D3DCAPS9& kCaps, bool bZBuffer)
{
    if (!pkRenderer || !pkRenderer->GetD3DDevice())
        return nullptr;
    NiD3DRenderStateCache* pkCache = new NiD3DRenderStateCache(pkRenderer, kCaps);
    pkCache->UpdateCapabilityFlags();
    if (bZBuffer)
        pkCache->m_uiFlags |= ZBUFFER;
    pkCache->m_spShaderConstantShadow = new NiD3DShaderConstantShadow(
        pkRenderer->GetD3DDevice(), kCaps, pkRenderer->GetSWVertexCapable());
    return pkCache;
}

NiD3DRenderStateCache::NiD3DRenderStateCache(NiDX9Renderer* pkRenderer, const D3DCAPS9& kCaps)
    : m_kCaps(kCaps)
{
    SetRenderer(pkRenderer);
}

// The constant shadow is dropped first, and the device reference is released before the default
// material record.
NiD3DRenderStateCache::~NiD3DRenderStateCache()
{
    m_spShaderConstantShadow = nullptr;
    SetRenderer(nullptr);
    m_kMaterials.ReleaseDefaultRecord();
}

// The old device reference is released before the new device gets one, so the cache holds at most
// one reference. A null renderer leaves no device.
void NiD3DRenderStateCache::SetRenderer(NiDX9Renderer* pkRenderer)
{
    m_pkRenderer = pkRenderer;
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

// Only TABLE_FOG and INDEPENDENT_UV are recomputed, so other flags such as ZBUFFER survive. Table
// fog needs both the FOGTABLE and WFOG caps bits; one alone is not enough.
void NiD3DRenderStateCache::UpdateCapabilityFlags()
{
    m_uiFlags &= ~(TABLE_FOG | INDEPENDENT_UV);
    constexpr uint32_t uiTableFog = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    if ((m_kCaps.RasterCaps & uiTableFog) == uiTableFog)
        m_uiFlags |= TABLE_FOG;
    if (m_kCaps.TextureAddressCaps & D3DPTADDRESSCAPS_INDEPENDENTUV)
        m_uiFlags |= INDEPENDENT_UV;
    // Software vertex processing is on from the start only when the renderer can do it and cannot
    // switch; a switchable renderer starts off, and SetSoftwareVertexProcessing changes it later.
    m_bSoftwareVertexProcessing = m_pkRenderer && m_pkRenderer->GetSWVertexCapable() &&
                                  !m_pkRenderer->GetSWVertexSwitchable();
}

// Does nothing without a device. Every default state is written to the cache and to the device in
// the same step, so the two start out equal.
void NiD3DRenderStateCache::Initialize()
{
    if (!m_pkD3DDevice)
        return;
    uint32_t uiCount = 0;
    const DefaultState* pkRows = GetDefaultRenderStates(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t uiValue = pkRows[i].m_uiValue;
        // ZENABLE has no fixed default; it is 1 only when Create was told there is a depth buffer.
        if (pkRows[i].m_uiState == D3DRS_ZENABLE)
            uiValue = HasZBuffer() ? 1 : 0;
        // Both halves of the cached entry start equal to the value sent.
        m_akRenderStates[pkRows[i].m_uiState] = {uiValue, uiValue};
        m_pkD3DDevice->SetRenderState(pkRows[i].m_uiState, uiValue);
    }

    // Clears the cached shaders, declaration and FVF, so the next set of any of them reaches the
    // device.
    m_bUsingFVF = false;
    m_pkDeclaration = nullptr;
    m_uiFVF = 0;
    m_pkVertexShader = nullptr;
    m_pkPixelShader = nullptr;

    // Stages are limited to MAX_STAGES, the size of the stage arrays, even if the renderer reports
    // more.
    const uint32_t uiStages =
        std::min<uint32_t>(NiDX9Renderer::GetMaxTextureBlendStages(), MAX_STAGES);
    for (uint32_t uiStage = 0; uiStage < uiStages; uiStage++)
    {
        // Stage 0 modulates colour and passes the texture alpha through; every later stage is
        // disabled. Each stage reads the texture coordinate set with its own number.
        const DefaultState akStage[] = {
            {D3DTSS_COLOROP, uiStage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE},
            {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, D3DTA_CURRENT},
            {D3DTSS_ALPHAOP, uiStage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
            {D3DTSS_BUMPENVMAT00, 0},
            {D3DTSS_BUMPENVMAT01, 0},
            {D3DTSS_BUMPENVMAT10, 0},
            {D3DTSS_BUMPENVMAT11, 0},
            {D3DTSS_TEXCOORDINDEX, uiStage},
            {D3DTSS_BUMPENVLSCALE, 0},
            {D3DTSS_BUMPENVLOFFSET, 0},
            {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
            {D3DTSS_COLORARG0, D3DTA_CURRENT},
            {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
            {D3DTSS_RESULTARG, D3DTA_CURRENT},
        };
        for (const DefaultState& kRow : akStage)
        {
            m_akStageStates[uiStage][kRow.m_uiState] = {kRow.m_uiValue, kRow.m_uiValue};
            m_pkD3DDevice->SetTextureStageState(uiStage, kRow.m_uiState, kRow.m_uiValue);
        }
    }
    const uint32_t uiSamplers = std::min<uint32_t>(NiDX9Renderer::GetMaxSamplers(), MAX_STAGES);
    constexpr DefaultState akSampler[] = {
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
        {D3DSAMP_BORDERCOLOR, 0},
        {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {D3DSAMP_MINFILTER, D3DTEXF_POINT},
        {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_MIPMAPLODBIAS, 0},
        {D3DSAMP_MAXMIPLEVEL, 0},
        {D3DSAMP_MAXANISOTROPY, 1},
        {D3DSAMP_SRGBTEXTURE, 0},
        {D3DSAMP_ELEMENTINDEX, 0},
        {D3DSAMP_DMAPOFFSET, 256},
    };
    for (uint32_t uiSampler = 0; uiSampler < uiSamplers; uiSampler++)
        for (const DefaultState& kRow : akSampler)
        {
            m_akSamplerStates[uiSampler][kRow.m_uiState] = {kRow.m_uiValue, kRow.m_uiValue};
            m_pkD3DDevice->SetSamplerState(uiSampler, kRow.m_uiState, kRow.m_uiValue);
        }

    // Only the cached texture pointers are cleared; the device textures are not unbound here.
    ResetTextureBindings();
    m_kMaterials.SetDefaultMaterial();

    // The engine's own starting values, written after the device defaults, e.g. clockwise culling
    // instead of CCW, source alpha and inverse source alpha from rows 6 and 7 of the blend table,
    // and a depth test of ALWAYS.
    SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetRenderState(D3DRS_SRCBLEND, kStateCacheAlphaBlend[6]);
    SetRenderState(D3DRS_DESTBLEND, kStateCacheAlphaBlend[7]);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    SetRenderState(D3DRS_ALPHAREF, 0);
    SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetRenderState(D3DRS_DITHERENABLE, 0);
    SetRenderState(D3DRS_SPECULARENABLE, 0);
    SetRenderState(D3DRS_FOGENABLE, 0);
    // Linear table fog only where the caps allow it; otherwise table fog is off and only vertex
    // fog remains.
    SetRenderState(D3DRS_FOGTABLEMODE, (m_uiFlags & TABLE_FOG) ? D3DFOG_LINEAR : D3DFOG_NONE);
    SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    SetRenderState(D3DRS_RANGEFOGENABLE, 0);
    SetRenderState(D3DRS_FOGCOLOR, 0);
    SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    SetRenderState(D3DRS_ZENABLE, 1);
    SetRenderState(D3DRS_COLORVERTEX, 1);

    // Cached fog colour is black with full alpha, matching the FOGCOLOR of 0 sent above except for
    // the alpha byte, so ApplyFogProperty repacks only when a property brings another colour.
    m_afFogColor[0] = m_afFogColor[1] = m_afFogColor[2] = 0.0f;
    m_uiFogColor = 0xFF000000;
}

void NiD3DRenderStateCache::SetRenderStateFloat(D3DRENDERSTATETYPE eState, float fValue)
{
    SetRenderState(eState, RenderStateFloatBits(fValue));
}

// A null state changes nothing. A property that is missing leaves its render states as the last
// state set them. The static_casts rely on GetProperty returning the class that matches the slot.
void NiD3DRenderStateCache::ApplyPropertyState(const NiPropertyState* pkState)
{
    if (!pkState)
        return;
    if (auto* pkWire =
            static_cast<NiWireframeProperty*>(pkState->GetProperty(NiProperty::WIREFRAME)))
        SetRenderState(D3DRS_FILLMODE, pkWire->GetWireframe() ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    if (auto* pkShade = static_cast<NiShadeProperty*>(pkState->GetProperty(NiProperty::SHADE)))
        SetRenderState(D3DRS_SHADEMODE, pkShade->GetSmooth() ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    ApplyAlphaProperty(static_cast<NiAlphaProperty*>(pkState->GetProperty(NiProperty::ALPHA)));
    ApplyZBufferProperty(
        static_cast<NiZBufferProperty*>(pkState->GetProperty(NiProperty::ZBUFFER)));
    if (auto* pkDither = static_cast<NiDitherProperty*>(pkState->GetProperty(NiProperty::DITHER)))
        SetRenderState(D3DRS_DITHERENABLE, pkDither->GetDithering() ? 1 : 0);
    if (auto* pkSpecular =
            static_cast<NiSpecularProperty*>(pkState->GetProperty(NiProperty::SPECULAR)))
        SetRenderState(D3DRS_SPECULARENABLE, pkSpecular->GetSpecular() ? 1 : 0);
    ApplyStencilProperty(
        static_cast<NiStencilProperty*>(pkState->GetProperty(NiProperty::STENCIL)));
    if (auto* pkMaterial =
            static_cast<NiMaterialProperty*>(pkState->GetProperty(NiProperty::MATERIAL)))
        m_kMaterials.SetMaterial(pkMaterial);
    // Material changes are committed on every call, even when this state has no material property.
    m_kMaterials.Commit(m_pkD3DDevice);
    ApplyFogProperty(static_cast<NiFogProperty*>(pkState->GetProperty(NiProperty::FOG)));
}

// Blend modes past the table fall back to ONE for source and ZERO for destination. The blend
// factors and the test function are written only while that feature is on; turning it off leaves
// them as they were.
void NiD3DRenderStateCache::ApplyAlphaProperty(const NiAlphaProperty* pkAlpha)
{
    if (!pkAlpha)
        return;
    if (pkAlpha->GetAlphaBlending())
    {
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        SetRenderState(D3DRS_SRCBLEND,
                       StateCacheRow(kStateCacheAlphaBlend, pkAlpha->GetSrcBlendMode(),
                                     D3DBLEND_ONE, g_bStateCacheBlendReported, "blend mode"));
        SetRenderState(D3DRS_DESTBLEND,
                       StateCacheRow(kStateCacheAlphaBlend, pkAlpha->GetDestBlendMode(),
                                     D3DBLEND_ZERO, g_bStateCacheBlendReported, "blend mode"));
    }
    else
    {
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    if (pkAlpha->GetAlphaTesting())
    {
        SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        // A 3-bit field: every value has a row.
        SetRenderState(D3DRS_ALPHAFUNC, kStateCacheTestFunc[pkAlpha->GetTestMode() & 7]);
        SetRenderState(D3DRS_ALPHAREF, pkAlpha->GetTestRef());
    }
    else
    {
        SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
}

// Depth is enabled when testing or writing. Write-only gets the comparison ALWAYS, so every pixel
// passes and still writes its depth; with both off, depth is disabled but ZWRITEENABLE is still
// written as 0.
void NiD3DRenderStateCache::ApplyZBufferProperty(const NiZBufferProperty* pkZBuffer)
{
    if (!pkZBuffer)
        return;
    const bool bTest = pkZBuffer->GetZBufferTest();
    const bool bWrite = pkZBuffer->GetZBufferWrite();
    if (bTest || bWrite)
    {
        SetRenderState(D3DRS_ZENABLE, 1);
        SetRenderState(D3DRS_ZFUNC,
                       bTest ? StateCacheRow(kStateCacheTestFunc, pkZBuffer->GetTestFunction(),
                                             D3DCMP_LESSEQUAL, g_bStateCacheZFuncReported,
                                             "depth test function")
                             : D3DCMP_ALWAYS);
    }
    else
    {
        SetRenderState(D3DRS_ZENABLE, 0);
    }
    SetRenderState(D3DRS_ZWRITEENABLE, bWrite ? 1 : 0);
}

// With stencil off, only STENCILENABLE changes; function, reference, mask and actions keep their
// last values.
void NiD3DRenderStateCache::ApplyStencilProperty(const NiStencilProperty* pkStencil)
{
    if (!pkStencil)
        return;
    if (pkStencil->GetStencilOn())
    {
        SetRenderState(D3DRS_STENCILENABLE, 1);
        SetRenderState(D3DRS_STENCILFUNC,
                       StateCacheRow(kStateCacheStencilFunc, pkStencil->GetStencilFunction(),
                                     D3DCMP_ALWAYS, g_bStateCacheStencilFuncReported,
                                     "stencil test function"));
        SetRenderState(D3DRS_STENCILREF, pkStencil->GetStencilReference());
        SetRenderState(D3DRS_STENCILMASK, pkStencil->GetStencilMask());
        // Captures nothing, since the report flag it passes is a namespace-scope global.
        auto uiAction = [](uint32_t uiField)
        {
            return StateCacheRow(kStateCacheStencilAction, uiField, D3DSTENCILOP_KEEP,
                                 g_bStateCacheStencilOpReported, "stencil action");
        };
        SetRenderState(D3DRS_STENCILFAIL, uiAction(pkStencil->GetStencilFailAction()));
        SetRenderState(D3DRS_STENCILZFAIL, uiAction(pkStencil->GetStencilPassZFailAction()));
        SetRenderState(D3DRS_STENCILPASS, uiAction(pkStencil->GetStencilPassAction()));
    }
    else
    {
        SetRenderState(D3DRS_STENCILENABLE, 0);
    }
    // Culling comes from the stencil property even when stencil is off. Index = draw mode times 2
    // plus the swap bit, e.g. draw mode 1 with swap 1 gives row 3, CCW; draw mode 3 gives NONE
    // with either swap.
    SetRenderState(D3DRS_CULLMODE,
                   kStateCacheCull[(pkStencil->GetDrawMode() & 3) * 2 + (m_uiLeftRightSwap & 1)]);
}

// A property with fog off only disables fog; the other fog states keep their values.
void NiD3DRenderStateCache::ApplyFogProperty(const NiFogProperty* pkFog)
{
    if (!pkFog)
        return;
    if (!pkFog->GetFog())
    {
        SetRenderState(D3DRS_FOGENABLE, 0);
        return;
    }
    SetRenderState(D3DRS_FOGENABLE, 1);
    // E.g. a camera depth range of 1000 and a fog depth of 0.5 give fDepth 500: density 0.002,
    // start at m_fCameraFar - 500 and end at m_fCameraFar + m_fMaxFogFactor * 500.
    const float fDepth = m_fCameraDepthRange * pkFog->GetDepth();
    SetRenderStateFloat(D3DRS_FOGDENSITY, 1.0f / fDepth);
    SetRenderStateFloat(D3DRS_FOGSTART, m_fCameraFar - fDepth);
    SetRenderStateFloat(D3DRS_FOGEND, m_fCameraFar + m_fMaxFogFactor * fDepth);

    const bool bTableFog = (m_uiFlags & TABLE_FOG) != 0;
    // Function 0 is linear fog by depth with range fog off; 1 is per-vertex linear fog with range
    // fog on. Without table fog support only the range flag changes, and any other function value
    // turns fog off again.
    switch (pkFog->GetFogFunction())
    {
    case 0:
        if (bTableFog)
        {
            SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
            SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
        }
        SetRenderState(D3DRS_RANGEFOGENABLE, 0);
        break;
    case 1:
        if (bTableFog)
        {
            SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
            SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        }
        SetRenderState(D3DRS_RANGEFOGENABLE, 1);
        break;
    default: SetRenderState(D3DRS_FOGENABLE, 0); break;
    }

    const NiColor& kColor = pkFog->GetFogColor();
    // Repacks only when a channel differs from the cached floats, but FOGCOLOR is passed to
    // SetRenderState on every call.
    if (kColor.r != m_afFogColor[0] || kColor.g != m_afFogColor[1] || kColor.b != m_afFogColor[2])
    {
        m_afFogColor[0] = kColor.r;
        m_afFogColor[1] = kColor.g;
        m_afFogColor[2] = kColor.b;
        m_uiFogColor = PackColor(kColor.r, kColor.g, kColor.b);
    }
    SetRenderState(D3DRS_FOGCOLOR, m_uiFogColor);
}

// Packs channels into ARGB with alpha fixed at 0xFF, truncating each one, e.g. (1.0, 0.5, 0.0)
// gives 0xFFFF7F00, since 0.5 * 255 = 127.5 truncates to 127.
uint32_t NiD3DRenderStateCache::PackColor(float fR, float fG, float fB)
{
    auto uiChannel = [](float f)
    {
        // NaN and values below 0 give 0; above 1 give 255.
        const float fClamped = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
        return uint32_t(fClamped * 255.0f) & 0xFF;
    };
    return 0xFF000000 | uiChannel(fR) << 16 | uiChannel(fG) << 8 | uiChannel(fB);
}

void NiD3DRenderStateCache::ResetTextureBindings()
{
    for (auto& pkTexture : m_apkTextures)
        pkTexture = nullptr;
}

// Every stage bound to this texture is cleared in the cache and, when a device exists, unbound on
// it too. Null does nothing.
void NiD3DRenderStateCache::ClearTextureBindings(IDirect3DBaseTexture9* pkTexture)
{
    if (!pkTexture)
        return;
    for (uint32_t uiStage = 0; uiStage < MAX_STAGES; uiStage++)
        if (m_apkTextures[uiStage] == pkTexture)
        {
            m_apkTextures[uiStage] = nullptr;
            if (m_pkD3DDevice)
                m_pkD3DDevice->SetTexture(uiStage, nullptr);
        }
}

// A repeat of the current shader makes no device call; this and SetPixelShader use the device
// without a null check.
void NiD3DRenderStateCache::SetVertexShader(IDirect3DVertexShader9* pkShader)
{
    if (m_pkVertexShader == pkShader)
        return;
    m_pkVertexShader = pkShader;
    m_pkD3DDevice->SetVertexShader(pkShader);
}

void NiD3DRenderStateCache::SetPixelShader(IDirect3DPixelShader9* pkShader)
{
    if (m_pkPixelShader == pkShader)
        return;
    m_pkPixelShader = pkShader;
    m_pkD3DDevice->SetPixelShader(pkShader);
}

// Acts only when the shader given is the one cached; null or any other shader is ignored. Clearing
// the cache ensures that the next SetVertexShader is sent to the device, not skipped as a repeat.
void NiD3DRenderStateCache::ForgetVertexShader(IDirect3DVertexShader9* pkShader)
{
    if (!pkShader || pkShader != m_pkVertexShader)
        return;
    m_pkVertexShader = nullptr;
    if (m_pkD3DDevice)
        m_pkD3DDevice->SetVertexShader(nullptr);
}

void NiD3DRenderStateCache::ForgetPixelShader(IDirect3DPixelShader9* pkShader)
{
    if (!pkShader || pkShader != m_pkPixelShader)
        return;
    m_pkPixelShader = nullptr;
    if (m_pkD3DDevice)
        m_pkD3DDevice->SetPixelShader(nullptr);
}

// Declaration and FVF replace each other on the device, so after SetFVF the same declaration
// pointer is sent again rather than skipped; m_bUsingFVF records which of the two was sent last.
void NiD3DRenderStateCache::SetVertexDeclaration(IDirect3DVertexDeclaration9* pkDeclaration)
{
    if (!m_bUsingFVF && m_pkDeclaration == pkDeclaration)
        return;
    m_bUsingFVF = false;
    m_pkDeclaration = pkDeclaration;
    m_pkD3DDevice->SetVertexDeclaration(pkDeclaration);
}

void NiD3DRenderStateCache::SetFVF(uint32_t uiFVF)
{
    if (m_bUsingFVF && m_uiFVF == uiFVF)
        return;
    m_bUsingFVF = true;
    m_uiFVF = uiFVF;
    m_pkD3DDevice->SetFVF(uiFVF);
}

// 0 bones disables blending, and counts above 4 use the last row, three weights.
void NiD3DRenderStateCache::SetBoneCount(uint16_t usBones)
{
    SetRenderState(D3DRS_VERTEXBLEND,
                   usBones < 5 ? kStateCacheBoneBlend[usBones] : kStateCacheBoneBlend[4]);
}

void NiD3DRenderStateCache::UpdateNormalizeNormals(float fScale)
{
    // Normalizing turns off only for a scale within 0.99 to 1.01 and no non-unit-scale skinning,
    // e.g. 1.005 turns it off and 1.2 turns it on. A NaN scale fails both comparisons and turns it
    // on.
    const bool bUnit = fScale >= 0.99f && fScale <= 1.01f && !m_bNonUnitScaleSkinning;
    SetRenderState(D3DRS_NORMALIZENORMALS, bUnit ? 0 : 1);
}

void NiD3DRenderStateCache::UpdateNormalizeNormals(const NiTransform& kTransform)
{
    UpdateNormalizeNormals(kTransform.m_fScale);
}

// Ignored when nothing changes, without a renderer or when the renderer cannot switch. After a
// switch, the cached vertex shader is dropped and unbound so the next SetVertexShader sends it
// again.
void NiD3DRenderStateCache::SetSoftwareVertexProcessing(bool bSoftware)
{
    if (bSoftware == m_bSoftwareVertexProcessing || !m_pkRenderer ||
        !m_pkRenderer->GetSWVertexSwitchable())
        return;
    m_bSoftwareVertexProcessing = bSoftware;
    m_pkD3DDevice->SetSoftwareVertexProcessing(bSoftware ? 1 : 0);
    ForgetVertexShader(m_pkVertexShader);
}

// Only material properties have a record to release; null and other property types are ignored.
void NiD3DRenderStateCache::PurgeMaterial(NiProperty* pkMaterial)
{
    if (pkMaterial && pkMaterial->Type() == NiProperty::MATERIAL)
        m_kMaterials.ReleaseRecord(static_cast<NiMaterialProperty*>(pkMaterial));
}

// 11 is the row count of kStateCacheAlphaBlend. Out-of-range modes return ONE without the debug
// report StateCacheRow gives.
uint32_t NiD3DRenderStateCache::GetD3DBlendMode(uint32_t uiAlphaMode)
{
    return uiAlphaMode < 11 ? kStateCacheAlphaBlend[uiAlphaMode] : (uint32_t)D3DBLEND_ONE;
}
