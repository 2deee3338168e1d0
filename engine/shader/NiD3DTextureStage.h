#pragma once

// One texture stage of a shader pass: the texture it binds (or where to find
// one at draw time), its texture-stage and sampler values in a state set,
// and optionally a texture transform. Stages come from a process-wide pool
// that grows by doubling blocks, so building passes per draw allocates
// nothing once running; the last release of a pooled stage returns it.
// Render thread only (the pool itself is locked).

#include <cstdint>

#include "engine/core/system/NiMemObject.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;
class NiD3DStageStateSet;
class NiMatrix3;
class NiPoint3;
class NiDX9Renderer;
class NiGlobalConstantEntry;
class NiTexture;
template <class T>
class NiD3DObjectPool;

class NiD3DTextureStage : public NiMemObject
{
public:
    // Texture-transform option: the matrix source in the top four bits.
    static constexpr uint32_t TT_SOURCE_MASK = 0xF0000000;
    static constexpr uint32_t TT_SOURCE_GLOBAL = 0x10000000;
    static constexpr uint32_t TT_SOURCE_OWN = 0x20000000;
    static constexpr uint32_t TT_MODE_MASK = 0x0FFFFFFF;

    NiD3DTextureStage();
    ~NiD3DTextureStage();
    NiD3DTextureStage(const NiD3DTextureStage&) = delete;
    NiD3DTextureStage& operator=(const NiD3DTextureStage&) = delete;

    // A stage from the pool with one reference.
    static NiD3DTextureStage* GetFreeTextureStage();
    void IncRefCount() { m_uiRefCount++; }
    // The last release returns a pooled stage (reset) or deletes another.
    void DecRefCount();
    uint32_t GetRefCount() const { return m_uiRefCount; }

    void SetStage(uint32_t uiStage) { m_uiStage = uiStage; }
    uint32_t GetStage() const { return m_uiStage; }
    void SetTexture(NiTexture* pkTexture) { m_pkTexture = pkTexture; }
    NiTexture* GetTexture() const { return m_pkTexture; }
    void SetTextureSource(uint32_t ui) { m_uiTextureSource = ui; }
    uint32_t GetTextureSource() const { return m_uiTextureSource; }
    void SetObjectSource(uint16_t us) { m_usObjectSource = us; }
    uint16_t GetObjectSource() const { return m_usObjectSource; }
    NiD3DStageStateSet* GetStateSet() const { return m_pkStateSet; }

    // Clamp mode 0 clamp/clamp, 1 clamp/wrap, 2 wrap/clamp, 3 wrap/wrap (U
    // first); filter mode 0 to 5 (minification, magnification, mip).
    void SetClampMode(uint32_t uiMode);
    void SetFilterMode(uint32_t uiMode);

    // The transform: its option, its own matrix (rows for row vectors) and,
    // for the global source, the global constant named (one registration
    // held; false when there is no such constant).
    void SetTextureTransformFlags(uint32_t uiOption) { m_uiTextureTransformOption = uiOption; }
    uint32_t GetTextureTransformFlags() const { return m_uiTextureTransformOption; }
    void SetUseTextureTransform(bool b) { m_bUseTextureTransform = b; }
    bool GetUseTextureTransform() const { return m_bUseTextureTransform; }
    void SetTextureTransform(const d3d9::D3DMATRIX& kMatrix) { m_kTextureMatrix = kMatrix; }
    const d3d9::D3DMATRIX& GetTextureTransform() const { return m_kTextureMatrix; }
    bool SetGlobalConstant(const char* pcName);
    NiGlobalConstantEntry* GetGlobalConstant() const { return m_pkGlobal; }

    // The TEXCOORDINDEX the state set holds, else the stage index; the
    // save flag of that value (false when none is held).
    uint32_t GetTextureCoordinateIndex() const;
    bool GetTextureCoordinateIndexSaved() const;

    // The state set's values, then the stage; false when the set fails.
    bool ConfigureStage();
    // Texture coordinates, texture (prepared for drawing), mip filter and
    // clamping the texture needs, and the transform.
    void ApplyTexture();

    // Stages from uiStage on: textures unbound, colour and alpha operations
    // off, no transform (through the cache).
    static void DisableStages(uint32_t uiStage);
    // The camera combination of a transform mode 1 to 6 (false outside).
    static bool CombineWithCamera(uint32_t uiMode, const d3d9::D3DMATRIX& kCamera,
                                  const d3d9::D3DMATRIX& kSource, d3d9::D3DMATRIX& kResult);

    // Configures a stage for a texture effect of coordinate mode 0 to 4
    // (world parallel, world perspective, sphere map, specular cube map,
    // diffuse cube map): coordinates generated in camera space, the count
    // of outputs, and a transform from camera space through the effect's
    // model projection (engine matrices act on column vectors, so P is
    // transposed). bSave marks the state-set values as saved.
    using TextureEffectProjection = void (*)(const NiMatrix3& kProjection,
                                             const NiPoint3& kTranslation,
                                             NiD3DTextureStage& kStage, bool bSave,
                                             NiD3DRenderStateCache* pkRenderState);
    static constexpr uint32_t TEXTURE_EFFECT_MODES = 5;
    // The routine of a coordinate mode; null outside 0 to 4.
    static TextureEffectProjection GetTextureEffectProjection(uint32_t uiMode);

    // Set by the shader system's start-up (device reference held), cleared
    // by its shut-down.
    static void SetRenderer(NiDX9Renderer* pkRenderer);
    static NiD3DObjectPool<NiD3DTextureStage>& GetPool();
    static void ShutdownPool();

private:
    static const d3d9::D3DMATRIX& CameraMatrix();
    static uint32_t ProjectedTextureFlags();
    // A texture-effect routine: coordinates generated, their flags (0: the
    // renderer's projected-texture flags) and whether the camera's
    // translation goes through the effect.
    template <uint32_t uiCoordinates, uint32_t uiFlags, bool bCameraTranslation>
    static void ProjectTextureEffect(const NiMatrix3& kP, const NiPoint3& kT,
                                     NiD3DTextureStage& kStage, bool bSave,
                                     NiD3DRenderStateCache* pkRenderState);

    void Reset();
    void ReleaseGlobalConstant();

    uint32_t m_uiStage = 0;
    NiTexture* m_pkTexture = nullptr;
    uint32_t m_uiTextureSource = 0;
    NiD3DStageStateSet* m_pkStateSet = nullptr;
    uint32_t m_uiTextureTransformOption = 0;
    NiGlobalConstantEntry* m_pkGlobal = nullptr;
    d3d9::D3DMATRIX m_kTextureMatrix;
    uint16_t m_usObjectSource = 0;
    bool m_bUseTextureTransform = false;
    bool m_bFromPool = false;
    uint32_t m_uiRefCount = 0;

    static inline NiDX9Renderer* ms_pkRenderer = nullptr;
    static inline d3d9::IDirect3DDevice9* ms_pkD3DDevice = nullptr;
    static inline NiD3DRenderStateCache* ms_pkRenderState = nullptr;
};
