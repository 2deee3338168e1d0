#pragma once

// The multi-pass Direct3D 9 shader: an ordered array of passes, constant
// maps shared by every pass's programs, a vertex declaration and a list of
// render states applied around the whole object. The renderer drives it
// per object, per pass and per skin partition (the order is NiShader's);
// the fragment, default, error and effect-file shaders derive from it.
//
// Drawing with it: PreProcessPipeline refuses (0xFFFFFFFF) until the
// shader is initialised; FirstPass makes pass 0 current and answers the
// pass count; SetupRenderingPass, SetupShaderPrograms and the pass's
// post-process step (run by NextPass) go to the current pass.

#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/render/NiD3DShaderInterface.h"
#include "engine/shader/NiD3DPass.h"
#include "engine/shader/NiD3DShaderConstantMap.h"

class NiD3DRenderStateList;

class NiD3DShader : public NiD3DShaderInterface
{
    NiDeclareRTTI;

public:
    NiD3DShader();
    ~NiD3DShader() override;

    bool Initialize() override;
    // Builds the object's attribute-constant cache ("__NI_SCMData"): the
    // extra data that the attribute entries of every map name, resolved
    // once, so that drawing reads them back in order. True.
    bool SetupGeometry(NiGeometry* pkGeometry) override;

    uint32_t PreProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                const NiBound& kWorldBound) override;
    uint32_t SetupRenderingPass(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                const NiBound& kWorldBound) override;
    // Unskinned: the model transform (pass 0, or every pass when the
    // renderer asks for per-pass transforms). Skinned: bone matrices on
    // pass 0, the blend state and the partition's bone transforms on every
    // pass.
    uint32_t SetupTransformations(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                  const NiSkinPartition::Partition* pkPartition,
                                  NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                  const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                  const NiBound& kWorldBound) override;
    // Packs the object on pass 0 (on every pass for volatile skinned data)
    // and binds its streams and index buffer; null skips the object.
    NiGeometryRendererData* PrepareGeometryForRendering(NiGeometry* pkGeometry,
                                                        NiSkinPartition::Partition* pkPartition,
                                                        NiGeometryRendererData* pkBuffers,
                                                        const NiPropertyState* pkState) override;
    uint32_t SetupShaderPrograms(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                 const NiSkinPartition::Partition* pkPartition,
                                 NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                 const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                 const NiBound& kWorldBound) override;
    uint32_t PostProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                 NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                 const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                 const NiBound& kWorldBound) override;
    // The declaration's entries (at most 15), or false with DEFAULT_INPUTS
    // in the first record when the shader has no declaration.
    bool GetVertexInputSemantics(NiShaderRegisterEntry* pkSemantics) override;
    uint32_t FirstPass() override;
    uint32_t NextPass() override;
    bool SetUsesNiRenderState(bool bUses) override;

    NiShaderDeclaration* GetShaderDeclaration() const override { return m_spDeclaration; }
    void SetShaderDeclaration(NiShaderDeclaration* pkDeclaration) override
    {
        m_spDeclaration = pkDeclaration;
    }
    // Every pass's programs drop their device objects; not initialised.
    void DestroyRendererData() override;
    // Every pass's programs make their device objects again; initialised.
    void RecreateRendererData() override;
    bool GetVertexShaderPresentAllPasses() const override;
    bool GetVertexShaderPresentAnyPass() const override;
    bool GetPixelShaderPresentAllPasses() const override;
    bool GetPixelShaderPresentAnyPass() const override;

    // Releases every pass and the current one; no passes.
    virtual void ResetPasses();

    // ---- building ----

    bool GetUsesNiRenderState() const { return m_bUsesNiRenderState; }
    bool GetUsesNiLightState() const { return m_bUsesNiLightState; }
    void SetUsesNiLightState(bool bUses) { m_bUsesNiLightState = bUses; }

    // The list applied before the object and restored after it (owned: a
    // new one or null gives the old one back to its pool).
    NiD3DRenderStateList* GetRenderStateGroup() const { return m_pkRenderStateGroup; }
    void SetRenderStateGroup(NiD3DRenderStateList* pkGroup);

    NiD3DShaderConstantMap* GetPixelConstantMap() const { return m_spPixelConstantMap; }
    void SetPixelConstantMap(NiD3DShaderConstantMap* pkMap) { m_spPixelConstantMap = pkMap; }
    NiD3DShaderConstantMap* GetVertexConstantMap() const { return m_spVertexConstantMap; }
    void SetVertexConstantMap(NiD3DShaderConstantMap* pkMap) { m_spVertexConstantMap = pkMap; }

    uint32_t GetPassCount() const { return m_uiPassCount; }
    uint32_t GetCurrentPassIndex() const { return m_uiCurrentPass; }
    NiD3DPass* GetCurrentPass() const { return m_spCurrentPass; }
    NiD3DPass* GetPass(uint32_t uiPass) const
    {
        return uiPass < m_kPasses.size() ? (NiD3DPass*)m_kPasses[uiPass] : nullptr;
    }
    // Stores the pass at the index (the array grows by two slots at a time);
    // an index at or past the count makes the count index + 1.
    void SetPass(uint32_t uiPass, NiD3DPass* pkPass);
    // Stores the pass after the last one and answers its index.
    uint32_t AppendPass(NiD3DPass* pkPass);
    // A pass from the pool appended (its index through the argument).
    NiD3DPass* AppendPassFromPool(uint32_t& uiPass);

protected:
    // Drops every pass without touching the count fields.
    void ReleasePasses();
    // Whether every pass (bAll; true without passes) or some pass (false
    // without passes) has a vertex or a pixel program.
    bool PassesHave(bool bVertex, bool bAll) const;

    bool m_bUsesNiRenderState = false;
    bool m_bUsesNiLightState = false;
    NiShaderDeclarationPtr m_spDeclaration;
    NiD3DRenderStateList* m_pkRenderStateGroup = nullptr;
    NiPointer<NiD3DShaderConstantMap> m_spPixelConstantMap;
    NiPointer<NiD3DShaderConstantMap> m_spVertexConstantMap;
    uint32_t m_uiCurrentPass = 0;
    uint32_t m_uiPassCount = 0;
    NiD3DPassPtr m_spCurrentPass;
    std::vector<NiD3DPassPtr> m_kPasses;
};

using NiD3DShaderPtr = NiPointer<NiD3DShader>;
