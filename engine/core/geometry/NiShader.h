#pragma once

// The interface through which the renderer draws one geometry object: a
// fixed sequence of calls per object, per rendering pass and per skin
// partition, plus the building operations that fragment materials use to
// assemble shaders at run time. This base holds the defaults; the shader
// system's shaders derive from it in the layers above.
//
// The renderer draws with a shader in this order: PreProcessPipeline (non-
// zero skips the object), UpdatePipeline, FirstPass, then per pass
// SetupRenderingPass and per partition SetupTransformations,
// PrepareGeometryForRendering (null ends the draw), SetupShaderPrograms, the
// draw calls and PostRender; NextPass until it answers 0; last
// PostProcessPipeline.

#include <cstdint>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/object/NiRTTI.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiFixedString.h"

class NiBound;
class NiDynamicEffectState;
class NiGeometry;
class NiGeometryRendererData;
class NiGPUProgram;
class NiPropertyState;
class NiShaderConstantMap;
class NiShaderDeclaration;
class NiSkinInstance;
class NiTransform;

// One vertex input of a shader or one slot of a vertex declaration. In
// input lists the first record whose semantic index is END_OF_LIST ends the
// list; DEFAULT_INPUTS there in the first record asks for the default
// inputs.
struct NiShaderRegisterEntry
{
    static constexpr uint32_t END_OF_LIST = 0xFFFFFFFF;
    static constexpr uint32_t DEFAULT_INPUTS = 0xFFFFFFFE;
    static constexpr uint32_t UNUSED_PARAMETER = 0xFFFFFFFF;
    static constexpr uint32_t TYPE_FLOAT3 = 2;
    static constexpr uint32_t TYPE_UNUSED = 17;

    NiShaderRegisterEntry();

    // In input lists the stream; inside a declaration the byte offset.
    uint32_t m_uiStreamOrOffset = 0;
    uint32_t m_uiShaderParameter = UNUSED_PARAMETER;
    uint32_t m_uiDataType = TYPE_UNUSED;
    NiFixedString m_kSemantic;
    uint32_t m_uiSemanticIndex = 0;
    uint32_t m_uiExtraData = 0;
};

class NiShader : public NiRefObject
{
    NiDeclareRootRTTI(NiShader)

public:
    // Identifies how a shader instance was built.
    class NiShaderInstanceDescriptor : public NiMemObject
    {
        NiDeclareRootRTTI(NiShaderInstanceDescriptor)

    public:
        virtual ~NiShaderInstanceDescriptor() = default;
    };

    NiShader() = default;
    ~NiShader() override = default;

    NiShader(const NiShader&) = delete;
    NiShader& operator=(const NiShader&) = delete;

    const NiFixedString& GetName() const { return m_kName; }
    void SetName(const NiFixedString& kName) { m_kName = kName; }
    uint32_t GetImplementation() const { return m_uiImplementation; }
    void SetImplementation(uint32_t uiImplementation) { m_uiImplementation = uiImplementation; }

    virtual bool IsInitialized();
    virtual bool Initialize();
    // Called once when a material has just made this shader for the object.
    virtual bool SetupGeometry(NiGeometry* pkGeometry);

    virtual uint32_t PreProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                        NiGeometryRendererData* pkBuffers,
                                        const NiPropertyState* pkState,
                                        const NiDynamicEffectState* pkEffects,
                                        const NiTransform& kWorld, const NiBound& kWorldBound);
    virtual uint32_t UpdatePipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                    NiGeometryRendererData* pkBuffers,
                                    const NiPropertyState* pkState,
                                    const NiDynamicEffectState* pkEffects,
                                    const NiTransform& kWorld, const NiBound& kWorldBound);
    virtual uint32_t SetupRenderingPass(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                        NiGeometryRendererData* pkBuffers,
                                        const NiPropertyState* pkState,
                                        const NiDynamicEffectState* pkEffects,
                                        const NiTransform& kWorld, const NiBound& kWorldBound);
    virtual uint32_t SetupTransformations(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                          const NiSkinPartition::Partition* pkPartition,
                                          NiGeometryRendererData* pkBuffers,
                                          const NiPropertyState* pkState,
                                          const NiDynamicEffectState* pkEffects,
                                          const NiTransform& kWorld, const NiBound& kWorldBound);
    virtual uint32_t SetupShaderPrograms(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                         const NiSkinPartition::Partition* pkPartition,
                                         NiGeometryRendererData* pkBuffers,
                                         const NiPropertyState* pkState,
                                         const NiDynamicEffectState* pkEffects,
                                         const NiTransform& kWorld, const NiBound& kWorldBound);
    // The buffers to draw, or null to skip the object.
    virtual NiGeometryRendererData* PrepareGeometryForRendering(
        NiGeometry* pkGeometry, NiSkinPartition::Partition* pkPartition,
        NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState);
    virtual uint32_t PostRender(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                const NiSkinPartition::Partition* pkPartition,
                                NiGeometryRendererData* pkBuffers, const NiPropertyState* pkState,
                                const NiDynamicEffectState* pkEffects, const NiTransform& kWorld,
                                const NiBound& kWorldBound);
    virtual uint32_t PostProcessPipeline(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                         NiGeometryRendererData* pkBuffers,
                                         const NiPropertyState* pkState,
                                         const NiDynamicEffectState* pkEffects,
                                         const NiTransform& kWorld, const NiBound& kWorldBound);
    // Writes the shader's vertex inputs; the default is position alone.
    virtual bool GetVertexInputSemantics(NiShaderRegisterEntry* pkSemantics);
    virtual uint32_t FirstPass();
    virtual uint32_t NextPass();

    // Building interface of fragment materials; the defaults refuse.
    virtual bool IsGenericallyConfigurable();
    virtual NiShaderDeclaration* CreateShaderDeclaration(uint32_t uiEntryCount,
                                                         uint32_t uiStreamCount);
    virtual bool AppendRenderPass(uint32_t& uiPassIndex);
    virtual bool SetAlphaOverride(uint32_t uiPass, bool bAlphaBlend, bool bUseDefaultSource,
                                  uint32_t uiSourceBlend, bool bUseDefaultDest,
                                  uint32_t uiDestBlend);
    virtual bool SetUsesNiRenderState(bool bUses);
    virtual bool SetGPUProgram(uint32_t uiPass, NiGPUProgram* pkProgram, uint32_t& uiProgramKind);
    virtual NiShaderConstantMap* CreateShaderConstantMap(uint32_t uiPass, uint32_t uiProgramKind,
                                                         uint32_t uiMapIndex);
    virtual bool AppendTextureSampler(uint32_t uiPass, uint32_t& uiSamplerIndex,
                                      const NiFixedString& kSemantic,
                                      const NiFixedString& kVariable, uint32_t uiInstance);
    virtual NiShaderInstanceDescriptor* GetShaderInstanceDescriptor() const;

protected:
    NiFixedString m_kName;
    uint32_t m_uiImplementation = 0;
    bool m_bInitialized = false;
};

using NiShaderPtr = NiPointer<NiShader>;
