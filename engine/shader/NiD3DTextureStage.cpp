/*
 * Builds and applies one Direct3D 9 texture stage. A stage's texture-stage and sampler values live
 * in a state set, and ConfigureStage applies them before ApplyTexture binds the texture.
 * ApplyTexture then corrects mip filtering and addressing for what the texture manager reports,
 * and sets the stage's texture transform. Stages are handed out from a shared pool and counted by
 * reference; a pooled stage is reset on its last release and given back. The renderer, its device
 * and its render-state cache are static and shared by all stages, and SetRenderer must have run
 * for ApplyTexture to do anything. Texture-effect routines fill a stage's coordinate source,
 * output count and transform from a projection matrix and translation.
 */
#include "engine/shader/NiD3DTextureStage.h"

#include <cstring>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/shader/NiGlobalConstantEntry.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/render/NiDX9TextureManager.h"
#include "engine/shader/NiD3DObjectPool.h"
#include "engine/shader/NiD3DRenderStateList.h"

using namespace d3d9;

namespace
{

// A function-local static, so the lock exists on first use, before any pool call that takes it.
NiCriticalSection& TextureStagePoolLock()
{
    static NiCriticalSection s_kLock;
    return s_kLock;
}

D3DMATRIX TextureStageIdentity()
{
    // Zero-initialised, so only the diagonal needs setting.
    D3DMATRIX k{};
    k.m[0][0] = k.m[1][1] = k.m[2][2] = k.m[3][3] = 1.0f;
    return k;
}

// Indexed by clamp mode, giving the U value then the V value.
constexpr uint32_t kTextureStageClamp[4][2] = {{D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
                                               {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
                                               {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
                                               {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}};
// Indexed by filter mode, giving the minification, magnification and mip filter in that order.
constexpr uint32_t kTextureStageFilter[6][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                                {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                                {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                                {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                                {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR},
                                                {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT}};

// Sampler slots of the state set (slot i is sampler state i + 1).
constexpr uint32_t SamplerSlot(uint32_t uiState)
{
    // For example, D3DSAMP_ADDRESSU (state 1) maps to slot 0.
    return uiState - 1;
}

} // namespace

NiD3DTextureStage::NiD3DTextureStage()
    : m_pkStateSet(new NiD3DStageStateSet), m_kTextureMatrix(TextureStageIdentity())
{
}

NiD3DTextureStage::~NiD3DTextureStage()
{
    ReleaseGlobalConstant();
    delete m_pkStateSet;
}

NiD3DObjectPool<NiD3DTextureStage>& NiD3DTextureStage::GetPool()
{
    static NiD3DObjectPool<NiD3DTextureStage> s_kPool(8);
    return s_kPool;
}

void NiD3DTextureStage::ShutdownPool()
{
    NiCriticalSectionLock kLock(TextureStagePoolLock());
    GetPool().Clear();
}

void NiD3DTextureStage::SetRenderer(NiDX9Renderer* pkRenderer)
{
    // The reference on the previous device is released before the pointer is replaced, so a null
    // renderer at shut-down leaves no reference held.
    if (ms_pkD3DDevice)
        ms_pkD3DDevice->Release();
    ms_pkRenderer = pkRenderer;
    ms_pkD3DDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    if (ms_pkD3DDevice)
        ms_pkD3DDevice->AddRef();
    ms_pkRenderState = pkRenderer ? pkRenderer->GetRenderState() : nullptr;
}

NiD3DTextureStage* NiD3DTextureStage::GetFreeTextureStage()
{
    NiD3DTextureStage* pkStage = nullptr;
    {
        // Take and the first IncRefCount happen under the lock, so no other caller can get the
        // same stage between them.
        NiCriticalSectionLock kLock(TextureStagePoolLock());
        pkStage = GetPool().Take();
        pkStage->IncRefCount();
    }
    // Marking the stage as pooled makes DecRefCount return it to the pool instead of deleting it.
    pkStage->m_bFromPool = true;
    return pkStage;
}

void NiD3DTextureStage::DecRefCount()
{
    // A count that is already zero is left alone; otherwise only the release that reaches zero
    // goes on.
    if (m_uiRefCount == 0 || --m_uiRefCount != 0)
        return;
    if (!m_bFromPool)
    {
        delete this;
        return;
    }
    // The stage is reset before the lock is taken, so the pool only ever holds stages that have
    // been cleared.
    Reset();
    NiCriticalSectionLock kLock(TextureStagePoolLock());
    GetPool().Give(this);
}

void NiD3DTextureStage::Reset()
{
    // The texture matrix and m_bFromPool are not cleared here, so a reused stage keeps its
    // previous matrix until SetTextureTransform is called.
    m_pkTexture = nullptr;
    m_pkStateSet->RemoveAllStageStates();
    m_pkStateSet->RemoveAllSamplerStates();
    ReleaseGlobalConstant();
    m_uiStage = 0;
    m_uiTextureSource = 0;
    m_usObjectSource = 0;
    m_uiTextureTransformOption = 0;
    m_bUseTextureTransform = false;
}

void NiD3DTextureStage::ReleaseGlobalConstant()
{
    if (!m_pkGlobal)
        return;
    NiShaderFactory::ReleaseGlobalShaderConstant(m_pkGlobal->GetName());
    m_pkGlobal = nullptr;
}

bool NiD3DTextureStage::SetGlobalConstant(const char* pcName)
{
    // Any registration already held is dropped first, so a false return leaves the stage with no
    // global constant.
    ReleaseGlobalConstant();
    if (!pcName)
        return false;
    const NiFixedString kName(pcName);
    NiGlobalConstantEntry* pkEntry = NiShaderFactory::FindGlobalShaderConstant(kName);
    if (!pkEntry)
        return false;
    // One registration of our own, so the constant lives while we use it.
    if (!NiShaderFactory::RegisterGlobalShaderConstant(kName, pkEntry->GetType(),
                                                       pkEntry->GetDataSize(), nullptr))
        return false;
    // The entry is looked up again after registering, and the pointer stored is whatever that
    // lookup returns.
    m_pkGlobal = NiShaderFactory::FindGlobalShaderConstant(kName);
    return m_pkGlobal != nullptr;
}

void NiD3DTextureStage::SetClampMode(uint32_t uiMode)
{
    // Modes 4 and above are ignored, so the sampler values already set stay as they are.
    if (uiMode >= 4)
        return;
    m_pkStateSet->SetSamplerState(SamplerSlot(D3DSAMP_ADDRESSU), kTextureStageClamp[uiMode][0],
                                  false, false);
    m_pkStateSet->SetSamplerState(SamplerSlot(D3DSAMP_ADDRESSV), kTextureStageClamp[uiMode][1],
                                  false, false);
}

void NiD3DTextureStage::SetFilterMode(uint32_t uiMode)
{
    if (uiMode >= 6)
        return;
    // For example, mode 2 writes a linear minification filter, a linear magnification filter and a
    // linear mip filter.
    m_pkStateSet->SetSamplerState(SamplerSlot(D3DSAMP_MINFILTER), kTextureStageFilter[uiMode][0],
                                  false, false);
    m_pkStateSet->SetSamplerState(SamplerSlot(D3DSAMP_MAGFILTER), kTextureStageFilter[uiMode][1],
                                  false, false);
    m_pkStateSet->SetSamplerState(SamplerSlot(D3DSAMP_MIPFILTER), kTextureStageFilter[uiMode][2],
                                  false, false);
}

uint32_t NiD3DTextureStage::GetTextureCoordinateIndex() const
{
    uint32_t uiValue = 0;
    bool bSaved = false;
    // When the set holds no TEXCOORDINDEX value, stage 3 reads from coordinate set 3.
    return m_pkStateSet->GetStageState(D3DTSS_TEXCOORDINDEX, uiValue, bSaved) ? uiValue : m_uiStage;
}

bool NiD3DTextureStage::GetTextureCoordinateIndexSaved() const
{
    uint32_t uiValue = 0;
    bool bSaved = false;
    return m_pkStateSet->GetStageState(D3DTSS_TEXCOORDINDEX, uiValue, bSaved) && bSaved;
}

bool NiD3DTextureStage::ConfigureStage()
{
    // Texture binding is skipped when the state set fails to apply.
    if (m_pkStateSet->Apply(m_uiStage) != 0)
        return false;
    ApplyTexture();
    return true;
}

bool NiD3DTextureStage::CombineWithCamera(uint32_t uiMode, const D3DMATRIX& kC, const D3DMATRIX& kM,
                                          D3DMATRIX& kOut)
{
    // Mode 4 ignores both matrices. In modes 1 and 2 the camera's translation passes through the
    // source; modes 3, 5 and 6 keep only the source's translation. In every mode the fourth column
    // stays zero.
    if (uiMode < 1 || uiMode > 6)
        return false;
    kOut = D3DMATRIX{};
    if (uiMode == 4)
    {
        kOut.m[1][1] = 0.5f;
        kOut.m[2][0] = 0.5f;
        kOut.m[3][0] = 0.5f;
        kOut.m[3][1] = 0.5f;
        return true;
    }
    // The upper 3x3 block is the camera block multiplied by the source block, for row vectors.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kOut.m[r][c] =
                kC.m[r][0] * kM.m[0][c] + kC.m[r][1] * kM.m[1][c] + kC.m[r][2] * kM.m[2][c];
    for (int c = 0; c < 3; c++)
        kOut.m[3][c] = (uiMode == 1 || uiMode == 2)
                           ? kC.m[3][0] * kM.m[0][c] + kC.m[3][1] * kM.m[1][c] +
                                 kC.m[3][2] * kM.m[2][c] + kM.m[3][c]
                           : kM.m[3][c];
    return true;
}

void NiD3DTextureStage::ApplyTexture()
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache || !ms_pkRenderer)
        return;
    // Stages at or beyond the blend-stage count still get their texture and sampler fixes below,
    // but no coordinate index and no transform.
    const bool bStageLimit = m_uiStage < NiDX9Renderer::GetMaxTextureBlendStages();
    if (bStageLimit)
        pkCache->SetTextureStageState(m_uiStage, D3DTSS_TEXCOORDINDEX, GetTextureCoordinateIndex());

    bool bChanged = false, bMipmapped = false, bNonPowerOfTwo = false;
    IDirect3DBaseTexture9* pkD3DTexture = nullptr;
    // The manager reports whether the bound texture changed, has mips and is non-power-of-two;
    // with no texture or no manager, the stage is unbound.
    if (m_pkTexture && ms_pkRenderer->GetTextureManager())
        pkD3DTexture = ms_pkRenderer->GetTextureManager()->PrepareTextureForRendering(
            m_pkTexture, bChanged, bMipmapped, bNonPowerOfTwo);
    pkCache->SetTexture(m_uiStage, pkD3DTexture);
    // A texture without mips cannot use a mip filter, so the filter is turned off on the device
    // cache only; the state set keeps its value.
    if (pkD3DTexture && !bMipmapped &&
        pkCache->GetSamplerState(m_uiStage, D3DSAMP_MIPFILTER) != D3DTEXF_NONE)
        pkCache->SetSamplerState(m_uiStage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    const uint32_t uiFlags = ms_pkRenderer->GetFlags();
    // Applies only when the device supports non-power-of-two textures conditionally and not fully.
    // Addressing is then forced to clamp, and each listed render state that holds a set, nonzero
    // value is set to 0.
    if (pkD3DTexture && bNonPowerOfTwo && (uiFlags & NiRenderer::CAPS_NONPOW2_CONDITIONAL_TEXT) &&
        !(uiFlags & NiRenderer::CAPS_NONPOW2_TEXT))
    {
        pkCache->SetSamplerState(m_uiStage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        pkCache->SetSamplerState(m_uiStage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        for (uint32_t uiWrap : {128u, 129u, 130u, 131u, 132u, 133u, 134u, 135u, 198u, 199u, 200u,
                                201u, 202u, 203u, 204u, 205u})
            if (pkCache->GetRenderState(uiWrap) != 0 &&
                pkCache->GetRenderState(uiWrap) != NiD3DRenderStateCache::UNSET)
                pkCache->SetRenderState(uiWrap, 0);
    }

    if (!bStageLimit)
        return;
    if (!m_bUseTextureTransform)
    {
        pkCache->SetTextureStageState(m_uiStage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        return;
    }
    // The top four bits select the matrix source and the rest select the camera mode.
    const uint32_t uiSource = m_uiTextureTransformOption & TT_SOURCE_MASK;
    const uint32_t uiMode = m_uiTextureTransformOption & TT_MODE_MASK;
    const D3DTRANSFORMSTATETYPE eTransform = D3DTS_TEXTURE0 + m_uiStage;
    // With both fields zero, the stage's own matrix is used exactly as stored.
    if (uiSource == 0 && uiMode == 0)
    {
        ms_pkD3DDevice->SetTransform(eTransform, &m_kTextureMatrix);
        return;
    }
    D3DMATRIX kSource = m_kTextureMatrix;
    if (uiSource == TT_SOURCE_GLOBAL)
    {
        // A global constant that is missing, holds no data or holds fewer than 16 floats leaves
        // the device transform unchanged.
        if (!m_pkGlobal || m_pkGlobal->GetDataSize() < sizeof(D3DMATRIX) || !m_pkGlobal->GetData())
            return;
        std::memcpy(&kSource, m_pkGlobal->GetData(), sizeof(D3DMATRIX));
    }
    if (uiMode == 0)
    {
        ms_pkD3DDevice->SetTransform(eTransform, &kSource);
        return;
    }
    D3DMATRIX kResult;
    // Modes outside 1 to 6 fail in CombineWithCamera, which also leaves the device transform
    // unchanged.
    if (CombineWithCamera(uiMode, ms_pkRenderer->GetInvViewMatrix(), kSource, kResult))
        ms_pkD3DDevice->SetTransform(eTransform, &kResult);
}

void NiD3DTextureStage::DisableStages(uint32_t uiStage)
{
    NiD3DRenderStateCache* pkCache = ms_pkRenderState;
    if (!pkCache)
        return;
    // Both limits are capped at the cache's stage count.
    const uint32_t uiStages = std::min<uint32_t>(NiDX9Renderer::GetMaxTextureBlendStages(),
                                                 NiD3DRenderStateCache::MAX_STAGES);
    const uint32_t uiSamplers =
        std::min<uint32_t>(NiDX9Renderer::GetMaxSamplers(), NiD3DRenderStateCache::MAX_STAGES);
    uint32_t i = uiStage;
    for (; i < uiStages; i++)
    {
        pkCache->SetTexture(i, nullptr);
        pkCache->SetTextureStageState(i, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pkCache->SetTextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pkCache->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    // The index carries on from the first loop. For example, with 8 blend stages, 16 samplers and
    // uiStage 2, stages 2 to 7 are fully disabled and stages 8 to 15 only lose their texture.
    for (; i < uiSamplers; i++)
        pkCache->SetTexture(i, nullptr);
}

namespace
{

// The stage's transform for an effect: rotation C * P^T (the fourth column
// 0), translation C's translation row * P^T + T when bCameraTranslation,
// else T alone.
void TextureEffectTransform(const NiMatrix3& kP, const NiPoint3& kT, NiD3DTextureStage& kStage,
                            bool bCameraTranslation, const D3DMATRIX& kC)
{
    // Starts from zero, so the fourth column, including the corner element, stays zero.
    D3DMATRIX kOut{};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kOut.m[r][c] = kC.m[r][0] * kP.GetEntry(c, 0) + kC.m[r][1] * kP.GetEntry(c, 1) +
                           kC.m[r][2] * kP.GetEntry(c, 2);
    const float afT[3] = {kT.x, kT.y, kT.z};
    // The effect's own translation is always added; the camera's translation is added only when
    // bCameraTranslation is set.
    for (int c = 0; c < 3; c++)
        kOut.m[3][c] = afT[c] + (bCameraTranslation ? kC.m[3][0] * kP.GetEntry(c, 0) +
                                                          kC.m[3][1] * kP.GetEntry(c, 1) +
                                                          kC.m[3][2] * kP.GetEntry(c, 2)
                                                    : 0.0f);
    kStage.SetTextureTransform(kOut);
}

void TextureEffectSetup(NiD3DTextureStage& kStage, bool bSave, uint32_t uiCoordinates,
                        uint32_t uiFlags, bool bUseTransform)
{
    kStage.GetStateSet()->SetStageState(D3DTSS_TEXCOORDINDEX, uiCoordinates, bSave);
    kStage.GetStateSet()->SetStageState(D3DTSS_TEXTURETRANSFORMFLAGS, uiFlags, bSave);
    kStage.SetUseTextureTransform(bUseTransform);
}

} // namespace

const D3DMATRIX& NiD3DTextureStage::CameraMatrix()
{
    // When no renderer is linked, the identity stands in for the camera, so the effect transform
    // reduces to P transposed plus T.
    static const D3DMATRIX s_kIdentity = TextureStageIdentity();
    return ms_pkRenderer ? ms_pkRenderer->GetInvViewMatrix() : s_kIdentity;
}

uint32_t NiD3DTextureStage::ProjectedTextureFlags()
{
    // Projected coordinates divide by the third output; without device
    // support two plain outputs are the best left.
    const bool bProjected =
        ms_pkRenderer && (ms_pkRenderer->GetDeviceCaps().TextureCaps & D3DPTEXTURECAPS_PROJECTED);
    return bProjected ? (D3DTTFF_COUNT3 | D3DTTFF_PROJECTED) : D3DTTFF_COUNT2;
}

template <uint32_t uiCoordinates, uint32_t uiFlags, bool bCameraTranslation>
void NiD3DTextureStage::ProjectTextureEffect(const NiMatrix3& kP, const NiPoint3& kT,
                                             NiD3DTextureStage& kStage, bool bSave,
                                             NiD3DRenderStateCache*)
{
    // Flags 0 stand for the renderer's projected-texture flags; a transform
    // that yields nothing or only the division is not used.
    const uint32_t uiUsed = uiFlags ? uiFlags : ProjectedTextureFlags();
    // For example, on a device without projected support, world perspective gets D3DTTFF_COUNT2
    // and the transform is used.
    TextureEffectSetup(kStage, bSave, uiCoordinates, uiUsed,
                       uiUsed != D3DTTFF_DISABLE && uiUsed != D3DTTFF_PROJECTED);
    TextureEffectTransform(kP, kT, kStage, bCameraTranslation, CameraMatrix());
}

NiD3DTextureStage::TextureEffectProjection NiD3DTextureStage::GetTextureEffectProjection(
    uint32_t uiMode)
{
    // World parallel, world perspective, sphere map, specular and diffuse
    // cube maps.
    static constexpr TextureEffectProjection s_apfnProjections[TEXTURE_EFFECT_MODES] = {
        &ProjectTextureEffect<D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, true>,
        &ProjectTextureEffect<D3DTSS_TCI_CAMERASPACEPOSITION, 0, true>,
        &ProjectTextureEffect<D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, false>,
        &ProjectTextureEffect<D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3, false>,
        &ProjectTextureEffect<D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3, false>};
    // Only world perspective passes flags 0, so only that mode depends on the device's projection
    // support; for example, mode 5 returns null.
    return uiMode < TEXTURE_EFFECT_MODES ? s_apfnProjections[uiMode] : nullptr;
}
