#pragma once

// One rendering pass of a Direct3D 9 shader: its vertex and pixel programs
// with their constant maps, the render states it changes (a render-state
// list, restored after the pass), its texture stages and, for passes
// without a vertex program, whether it wants software vertex processing.
//
// Passes come from a process-wide pool (blocks that double from 8) and
// carry their own reference count: every holder (a shader's pass array, a
// current-pass pointer) adds one, and the holder that drops the last one
// sends the pass back, emptied, to the pool; a pass made with new is
// deleted instead. The pool is locked, so shaders may be built on a
// loading thread; a pass itself is used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiMemObject.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiD3DShaderProgram.h"

class NiBound;
class NiD3DRenderStateCache;
class NiD3DRenderStateList;
class NiD3DTextureStage;
class NiDX9Renderer;
class NiDynamicEffectState;
class NiGeometry;
class NiGeometryRendererData;
class NiPropertyState;
class NiSkinInstance;
class NiTransform;

class NiD3DPass : public NiMemObject
{
public:
    NiD3DPass();
    virtual ~NiD3DPass();
    NiD3DPass(const NiD3DPass&) = delete;
    NiD3DPass& operator=(const NiD3DPass&) = delete;

    // ---- the pool ----

    // A pass from the pool holding one reference (the pool is made on
    // first use when CreatePassPool was not called).
    static NiD3DPass* GetPass();
    static void CreatePassPool();
    // Frees every block with its passes; passes still held go with them,
    // so only the library's shut-down calls it.
    static void DestroyPassPool();
    static uint32_t GetPoolFreeCount();
    static std::vector<uint32_t> GetPoolBlockSizes();

    void IncRefCount() { m_uiRefCount++; }
    // The last release empties a pooled pass and returns it, or deletes a
    // pass made with new.
    void DecRefCount();
    uint32_t GetRefCount() const { return m_uiRefCount; }
    bool IsFromPool() const { return m_bFromPool; }

    // ---- the pass's objects ----

    // The render-state list is owned: a new one (or null) gives the old one
    // back to its pool.
    NiD3DRenderStateList* GetRenderStateGroup() const { return m_pkRenderStateGroup; }
    void SetRenderStateGroup(NiD3DRenderStateList* pkGroup);
    // The list, made (from the pool) when the pass has none.
    NiD3DRenderStateList* GetOrCreateRenderStateGroup();

    NiD3DShaderConstantMap* GetPixelConstantMap() const { return m_spPixelConstantMap; }
    void SetPixelConstantMap(NiD3DShaderConstantMap* pkMap) { m_spPixelConstantMap = pkMap; }
    NiD3DShaderConstantMap* GetVertexConstantMap() const { return m_spVertexConstantMap; }
    void SetVertexConstantMap(NiD3DShaderConstantMap* pkMap) { m_spVertexConstantMap = pkMap; }
    NiD3DPixelShader* GetPixelShader() const { return m_spPixelShader; }
    void SetPixelShader(NiD3DPixelShader* pkShader) { m_spPixelShader = pkShader; }
    NiD3DVertexShader* GetVertexShader() const { return m_spVertexShader; }
    void SetVertexShader(NiD3DVertexShader* pkShader) { m_spVertexShader = pkShader; }

    // Where the programs came from (file, entry point, target), kept for
    // the shader's owner.
    struct ProgramSource
    {
        std::string m_kFile;
        std::string m_kEntryPoint;
        std::string m_kTarget;
    };
    ProgramSource& GetPixelProgramSource() { return m_kPixelSource; }
    ProgramSource& GetVertexProgramSource() { return m_kVertexSource; }

    // Used while the pass has no vertex program.
    bool GetSoftwareVertexProcessing() const { return m_bSoftwareVP; }
    void SetSoftwareVertexProcessing(bool bSoftware) { m_bSoftwareVP = bSoftware; }

    // ---- texture stages ----

    // Stores the stage at the index (one reference held; the stage takes
    // the index as its stage number). Null empties the slot. 1 (nothing
    // stored) for an index at or past the device's sampler count, else 0.
    uint32_t SetStage(uint32_t uiIndex, NiD3DTextureStage* pkStage);
    NiD3DTextureStage* GetStage(uint32_t uiIndex) const
    {
        return uiIndex < m_kStages.size() ? m_kStages[uiIndex] : nullptr;
    }
    // Stages in use from stage 0 without a gap; stages set (counting
    // replacements); stages set with a texture.
    uint32_t GetActiveStageCount() const { return m_uiActiveStages; }
    uint32_t GetStagesSetCount() const { return m_uiStagesSet; }
    uint32_t GetTexturedStageCount() const { return m_uiTexturedStages; }
    // Whether the device's stage and texture limits leave room for that
    // many more blend stages and textures.
    bool CanAddStages(uint32_t uiBlendStages, uint32_t uiTextures) const;
    // Puts the stage at the next position; false (nothing stored) when the
    // limits leave no room for one more stage with a texture.
    bool AppendStage(NiD3DTextureStage* pkStage);
    void RemoveAllStages();

    // ---- drawing ----

    // Binds the programs (or clears them and binds the vertex layout of the
    // partition's or the geometry's packed data) and has the constant maps
    // set their constants for this draw. 0.
    virtual uint32_t SetupShaderPrograms(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                         const NiSkinPartition::Partition* pkPartition,
                                         NiGeometryRendererData* pkBuffers,
                                         const NiPropertyState* pkState,
                                         const NiDynamicEffectState* pkEffects,
                                         const NiTransform& kWorld, const NiBound& kWorldBound,
                                         uint32_t uiPass);
    // Vertex processing, the render-state list, the stages in order up to
    // the first empty one; the rest of the device's stages disabled. 0.
    virtual uint32_t SetupRenderingPass(NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
                                        NiGeometryRendererData* pkBuffers,
                                        const NiPropertyState* pkState,
                                        const NiDynamicEffectState* pkEffects,
                                        const NiTransform& kWorld, const NiBound& kWorldBound,
                                        uint32_t uiFlags);
    // Puts back the render states the list changed. 0.
    virtual uint32_t PostProcessRenderingPass(uint32_t uiPass);

    // Set by the shader system's start-up, cleared by its shut-down.
    static void SetRenderer(NiDX9Renderer* pkRenderer);
    static NiDX9Renderer* GetRenderer() { return ms_pkRenderer; }

private:
    // Back to the pool's state: every object released, no stages.
    void Empty();

    uint32_t m_uiActiveStages = 0;
    uint32_t m_uiStagesSet = 0;
    uint32_t m_uiTexturedStages = 0;
    std::vector<NiD3DTextureStage*> m_kStages;
    NiD3DRenderStateList* m_pkRenderStateGroup = nullptr;
    NiPointer<NiD3DShaderConstantMap> m_spPixelConstantMap;
    NiD3DPixelShaderPtr m_spPixelShader;
    NiPointer<NiD3DShaderConstantMap> m_spVertexConstantMap;
    NiD3DVertexShaderPtr m_spVertexShader;
    ProgramSource m_kPixelSource;
    ProgramSource m_kVertexSource;
    bool m_bSoftwareVP = false;
    bool m_bFromPool = false;
    uint32_t m_uiRefCount = 0;

    static inline NiDX9Renderer* ms_pkRenderer = nullptr;
    static inline NiD3DRenderStateCache* ms_pkRenderState = nullptr;
};

using NiD3DPassPtr = NiPointer<NiD3DPass>;
