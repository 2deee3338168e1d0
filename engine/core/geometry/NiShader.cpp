/*
 * Default behaviour of the NiShader interface: each pipeline step answers 0,
 * PrepareGeometryForRendering gives no buffers, and every building operation refuses with false or
 * null. Only Initialize changes state, by setting the flag that IsInitialized reports.
 * GetVertexInputSemantics is the one step that writes output, a single position input. A derived
 * shader overrides the steps it needs and keeps these answers for the rest.
 */
#include "engine/core/geometry/NiShader.h"

NiImplementRootRTTI(NiShader);
NiImplementRootRTTI(NiShader::NiShaderInstanceDescriptor);

// Only the semantic is set here; the member initializers give stream 0, UNUSED_PARAMETER,
// TYPE_UNUSED and index 0, so a fresh record describes no usable input.
NiShaderRegisterEntry::NiShaderRegisterEntry() : m_kSemantic("POSITION") {}

bool NiShader::IsInitialized()
{
    return m_bInitialized;
}

// The flag is set and never cleared in this base, so a second call changes nothing and always
// succeeds.
bool NiShader::Initialize()
{
    m_bInitialized = true;
    return true;
}

bool NiShader::SetupGeometry(NiGeometry*)
{
    return true;
}

// Answering 0 lets the object go on to the next step instead of being skipped.
uint32_t NiShader::PreProcessPipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                      const NiPropertyState*, const NiDynamicEffectState*,
                                      const NiTransform&, const NiBound&)
{
    return 0;
}

uint32_t NiShader::UpdatePipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                  const NiPropertyState*, const NiDynamicEffectState*,
                                  const NiTransform&, const NiBound&)
{
    return 0;
}

uint32_t NiShader::SetupRenderingPass(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                      const NiPropertyState*, const NiDynamicEffectState*,
                                      const NiTransform&, const NiBound&)
{
    return 0;
}

uint32_t NiShader::SetupTransformations(NiGeometry*, const NiSkinInstance*,
                                        const NiSkinPartition::Partition*, NiGeometryRendererData*,
                                        const NiPropertyState*, const NiDynamicEffectState*,
                                        const NiTransform&, const NiBound&)
{
    return 0;
}

uint32_t NiShader::SetupShaderPrograms(NiGeometry*, const NiSkinInstance*,
                                       const NiSkinPartition::Partition*, NiGeometryRendererData*,
                                       const NiPropertyState*, const NiDynamicEffectState*,
                                       const NiTransform&, const NiBound&)
{
    return 0;
}

NiGeometryRendererData* NiShader::PrepareGeometryForRendering(NiGeometry*,
                                                              NiSkinPartition::Partition*,
                                                              NiGeometryRendererData*,
                                                              const NiPropertyState*)
{
    // Null here means a shader that keeps this default never reaches its draw calls,
    // SetupShaderPrograms or PostRender.
    return nullptr;
}

uint32_t NiShader::PostRender(NiGeometry*, const NiSkinInstance*, const NiSkinPartition::Partition*,
                              NiGeometryRendererData*, const NiPropertyState*,
                              const NiDynamicEffectState*, const NiTransform&, const NiBound&)
{
    return 0;
}

uint32_t NiShader::PostProcessPipeline(NiGeometry*, const NiSkinInstance*, NiGeometryRendererData*,
                                       const NiPropertyState*, const NiDynamicEffectState*,
                                       const NiTransform&, const NiBound&)
{
    return 0;
}

// The caller's array must hold at least two records: record 0 becomes the float3 POSITION input on
// stream 0, and only the semantic index of record 1 is written, as the terminator; its other
// fields are left as they were.
bool NiShader::GetVertexInputSemantics(NiShaderRegisterEntry* pkSemantics)
{
    if (!pkSemantics)
        return false;
    pkSemantics[0].m_uiStreamOrOffset = 0;
    pkSemantics[0].m_uiShaderParameter = 0;
    pkSemantics[0].m_uiDataType = NiShaderRegisterEntry::TYPE_FLOAT3;
    pkSemantics[0].m_kSemantic = "POSITION";
    pkSemantics[0].m_uiSemanticIndex = 0;
    pkSemantics[0].m_uiExtraData = 0;
    pkSemantics[1].m_uiSemanticIndex = NiShaderRegisterEntry::END_OF_LIST;
    return true;
}

uint32_t NiShader::FirstPass()
{
    return 0;
}

// Answering 0 at once limits a default shader to a single pass.
uint32_t NiShader::NextPass()
{
    return 0;
}

// False marks this base as not buildable by fragment materials; the refusals below leave reference
// outputs such as uiPassIndex and uiSamplerIndex unwritten.
bool NiShader::IsGenericallyConfigurable()
{
    return false;
}

NiShaderDeclaration* NiShader::CreateShaderDeclaration(uint32_t, uint32_t)
{
    return nullptr;
}

bool NiShader::AppendRenderPass(uint32_t&)
{
    return false;
}

bool NiShader::SetAlphaOverride(uint32_t, bool, bool, uint32_t, bool, uint32_t)
{
    return false;
}

bool NiShader::SetUsesNiRenderState(bool)
{
    return false;
}

bool NiShader::SetGPUProgram(uint32_t, NiGPUProgram*, uint32_t&)
{
    return false;
}

NiShaderConstantMap* NiShader::CreateShaderConstantMap(uint32_t, uint32_t, uint32_t)
{
    return nullptr;
}

bool NiShader::AppendTextureSampler(uint32_t, uint32_t&, const NiFixedString&, const NiFixedString&,
                                    uint32_t)
{
    return false;
}

NiShader::NiShaderInstanceDescriptor* NiShader::GetShaderInstanceDescriptor() const
{
    return nullptr;
}
