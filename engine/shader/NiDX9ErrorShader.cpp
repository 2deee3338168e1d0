/*
 * Draws geometry that has no usable shader as a single untextured pass. The constructor builds one
 * stage whose colour and alpha come from the texture factor. Initialize gives the shader a
 * position-only declaration. Each draw, UpdatePipeline writes a new random opaque colour into the
 * pass's render states, and SetupTransformations moves the world translation by a random amount
 * before handing off to the base shader.
 */
#include "engine/shader/NiDX9ErrorShader.h"

#include <cmath>

#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiTransform.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DRenderStateList.h"
#include "engine/shader/NiD3DTextureStage.h"
#include "sdk/crt/crt_rand.h"

NiImplementRTTI(NiDX9ErrorShader, NiD3DShader);

using namespace d3d9;

namespace
{
// A channel between 128 and 255 from the C runtime's generator.
uint32_t ErrorChannel()
{
    // With crt::rand in 0 to 32767, f runs from 0 down to -1.
    const float f = (float)crt::rand() / -32767.0f;
    // For example, rand 16384 gives f of about -0.5, lround(-63.5) gives -64, and the channel is
    // 192; rand 0 gives 128.
    return (uint32_t)(128 - (int)std::lround(127.0f * f));
}

// Sampler states are kept by slot: state s at slot s - 1.
uint32_t ErrorSamplerSlot(D3DSAMPLERSTATETYPE eState)
{
    return (uint32_t)eState - 1;
}
} // namespace

NiDX9ErrorShader::NiDX9ErrorShader()
{
    uint32_t uiPass = 0;
    // The stage is taken from the pool whether or not a pass was obtained.
    NiD3DPass* pkPass = AppendPassFromPool(uiPass);
    NiD3DTextureStage* pkStage = NiD3DTextureStage::GetFreeTextureStage();
    if (pkPass && pkStage)
    {
        // With no texture bound, the stage's output comes only from the texture factor set in
        // UpdatePipeline.
        pkStage->SetTexture(nullptr);
        if (NiD3DStageStateSet* pkSet = pkStage->GetStateSet())
        {
            pkSet->SetStageState(D3DTSS_COLOROP, D3DTOP_SELECTARG1, false);
            pkSet->SetStageState(D3DTSS_COLORARG1, D3DTA_TFACTOR, false);
            pkSet->SetStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, false);
            pkSet->SetStageState(D3DTSS_ALPHAARG1, D3DTA_TFACTOR, false);
            pkSet->SetStageState(D3DTSS_TEXCOORDINDEX, 0, false);
            pkSet->SetStageState(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE, false);
            // Clamped addressing and linear filtering with no mip filter; the stage samples no
            // texture, since none is bound.
            pkSet->SetSamplerState(ErrorSamplerSlot(D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP, false,
                                   false);
            pkSet->SetSamplerState(ErrorSamplerSlot(D3DSAMP_ADDRESSV), D3DTADDRESS_CLAMP, false,
                                   false);
            pkSet->SetSamplerState(ErrorSamplerSlot(D3DSAMP_MAGFILTER), D3DTEXF_LINEAR, false,
                                   false);
            pkSet->SetSamplerState(ErrorSamplerSlot(D3DSAMP_MINFILTER), D3DTEXF_LINEAR, false,
                                   false);
            pkSet->SetSamplerState(ErrorSamplerSlot(D3DSAMP_MIPFILTER), D3DTEXF_NONE, false, false);
        }
        pkStage->SetUseTextureTransform(false);
        pkPass->SetStage(0, pkStage);
    }
    // Drops the reference GetFreeTextureStage gave. Without a pass, this returns the stage to the
    // pool at once.
    if (pkStage)
        pkStage->DecRefCount();
    SetName(NiFixedString("NiDX9ErrorShader"));
    SetDefaultImplementation(true);
}

NiDX9ErrorShader::~NiDX9ErrorShader() = default;

bool NiDX9ErrorShader::Initialize()
{
    // A second call returns true without re-running the base or replacing the declaration.
    if (IsInitialized())
        return true;
    if (!NiD3DShader::Initialize())
        return false;
    if (NiDX9Renderer* pkRenderer = GetD3DRenderer())
    {
        // One declaration entry of three floats, which is positions only.
        NiShaderDeclarationPtr spDeclaration = pkRenderer->CreateShaderDeclaration(1, 1);
        if (spDeclaration)
        {
            spDeclaration->SetEntry(0, 0, NiShaderRegisterEntry::TYPE_FLOAT3, 0);
            SetShaderDeclaration(spDeclaration);
        }
    }
    return true;
}

uint32_t NiDX9ErrorShader::UpdatePipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                          NiGeometryRendererData* pkBuffers,
                                          const NiPropertyState* pkState,
                                          const NiDynamicEffectState* pkEffects,
                                          const NiTransform& kWorld, const NiBound& kWorldBound)
{
    const uint32_t uiRed = ErrorChannel();
    const uint32_t uiGreen = ErrorChannel();
    const uint32_t uiBlue = ErrorChannel();
    // Alpha is always 0xFF. For example, red 192, green 128 and blue 255 give 0xFFC080FF.
    m_uiLastColor = 0xFF000000u | (uiRed << 16) | (uiGreen << 8) | uiBlue;
    if (NiD3DPass* pkPass = GetPass(0))
    {
        NiD3DRenderStateList* pkList = pkPass->GetOrCreateRenderStateGroup();
        if (pkList)
        {
            // Specular, alpha blending, alpha testing and stencil are switched off, so nothing
            // from the geometry's own state changes the flat colour.
            pkList->SetRenderState(D3DRS_TEXTUREFACTOR, m_uiLastColor, true);
            pkList->SetRenderState(D3DRS_SPECULARENABLE, 0, true);
            pkList->SetRenderState(D3DRS_ALPHABLENDENABLE, 0, true);
            pkList->SetRenderState(D3DRS_ALPHATESTENABLE, 0, true);
            pkList->SetRenderState(D3DRS_STENCILENABLE, 0, true);
        }
    }
    return NiD3DShader::UpdatePipeline(pkGeometry, pkSkin, pkBuffers, pkState, pkEffects, kWorld,
                                       kWorldBound);
}

uint32_t NiDX9ErrorShader::SetupTransformations(
    NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
    const NiSkinPartition::Partition* pkPartition, NiGeometryRendererData* pkBuffers,
    const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
    const NiTransform& kWorld, const NiBound& kWorldBound)
{
    NiTransform kShaken = kWorld;
    // For example, a bound radius of 10 gives a range of 1, so each axis moves by between -1 and
    // +1.
    const float fRange = 0.1f * kWorldBound.GetRadius();
    // rand 0 maps to -fRange, rand 32767 maps to +fRange, and each axis draws its own value.
    auto shake = [fRange]() { return (2.0f * (float)crt::rand() / 32767.0f - 1.0f) * fRange; };
    kShaken.m_Translate.x += shake();
    kShaken.m_Translate.y += shake();
    kShaken.m_Translate.z += shake();
    return NiD3DShader::SetupTransformations(pkGeometry, pkSkin, pkPartition, pkBuffers, pkState,
                                             pkEffects, kShaken, kWorldBound);
}
