#pragma once

// The renderer as the engine sees it. Exactly one renderer exists at a time
// and every engine object reaches it through the engine-wide pointer; the
// Direct3D 9 renderer is the only implementation. The base keeps what any
// renderer has: the frame state the application's draw step advances, the
// frame counter, the sorter that visible-array drawing goes through, the
// standard and default materials, the error shader, three re-entrant locks
// and the render-target-group and batch flags.
//
// Operations come in pairs: a public wrapper that checks the frame state
// (and takes the lock where it must) and a virtual Do_ operation the
// renderer implements. Every static purge wrapper does nothing when no
// renderer exists.

#include <cstdint>

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiFrustum.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/system/NiCriticalSection.h"

class Ni2DBuffer;
class NiAccumulator;
class NiCamera;
class NiDepthStencilBuffer;
class NiDynamicEffect;
class NiDynamicTexture;
class NiDynamicEffectState;
class NiGeometry;
class NiGeometryData;
class NiLines;
class NiMaterial;
class NiMaterialDescriptor;
class NiPalette;
class NiParticles;
class NiPixelFormat;
class NiProperty;
class NiRect;
class NiRenderedCubeMap;
class NiRenderedTexture;
class NiRenderTargetGroup;
class NiPropertyState;
class NiShader;
class NiShaderDeclaration;
class NiSkinInstance;
class NiSkinPartition;
class NiSourceCubeMap;
class NiSourceTexture;
class NiTriShape;
class NiTriStrips;

class NiRenderer : public NiObject
{
    NiDeclareRTTI;

public:
    // Capability bits of GetFlags.
    enum : uint32_t
    {
        // The device blends at least four matrices per vertex.
        CAPS_HARDWARESKINNING = 0x00000002,
        // Texture sizes may be other than powers of two under conditions.
        CAPS_NONPOW2_CONDITIONAL_TEXT = 0x00000004,
        // Texture sizes need not be powers of two.
        CAPS_NONPOW2_TEXT = 0x00000008
    };

    // The frame state. Only 0, 1 and 3 are entered; 2 is accepted wherever
    // 1 is, and 4 by the render-target-group and batch checks on its own.
    enum FrameState : uint32_t
    {
        FRAMESTATE_OUTSIDE_FRAME = 0,
        FRAMESTATE_INSIDE_FRAME = 1,
        FRAMESTATE_INSIDE_OFFSCREEN_FRAME = 2,
        FRAMESTATE_WAITING_FOR_DISPLAY = 3,
        FRAMESTATE_INTERNAL_FRAME = 4
    };

    // Clear mask bits.
    enum : uint32_t
    {
        CLEAR_BACKBUFFER = 0x1,
        CLEAR_STENCIL = 0x2,
        CLEAR_ZBUFFER = 0x4,
        CLEAR_ALL = 0x7
    };

    // Makes the renderer's standard material (null when none can be made);
    // the material library installs it.
    using StandardMaterialBuilder = NiMaterial* (*)();

    // Becomes the engine-wide renderer, and makes the standard material
    // when a builder is installed.
    NiRenderer();
    ~NiRenderer() override;

    // ---- frame protocol (the application's draw step) ----

    // From outside a frame: Do_BeginFrame, and on success the frame begins.
    void BeginFrame();
    // In a frame: Do_EndFrame; waiting for display on success, else outside.
    void EndFrame();
    // Waiting for display: Do_DisplayFrame; the frame is over either way and
    // the counter counts only displays that succeeded.
    void DisplayFrame();
    FrameState GetFrameState() const { return FrameState(m_uiFrameState); }
    // Between a begun frame and its end.
    virtual bool IsInsideFrame() const
    {
        return m_uiFrameState == FRAMESTATE_INSIDE_FRAME ||
               m_uiFrameState == FRAMESTATE_INSIDE_OFFSCREEN_FRAME;
    }
    uint32_t GetFrameID() const { return m_uiFrameID; }

    // Binds a group for drawing: only in a frame with no group in use (or
    // state 4). Takes the renderer lock, kept until the group's use ends.
    bool BeginUsingRenderTargetGroup(NiRenderTargetGroup* pkTarget, uint32_t uiClearMode);
    bool BeginUsingDefaultRenderTargetGroup(uint32_t uiClearMode);
    // A failed Do_FinishUsingRenderTargetGroup keeps the group in use and
    // the lock held.
    bool FinishUsingRenderTargetGroup();
    bool IsRenderTargetGroupActive() const { return m_uiRenderTargetGroupActive != 0; }

    void BeginBatch(NiPropertyState* pkPropertyState, NiDynamicEffectState* pkEffectState);
    void EndBatch();
    bool IsBatchActive() const { return m_uiBatchActive != 0; }
    bool IsBatchOpen() const { return IsBatchActive(); }

    // While a group is in use (or in state 4): the camera's world location,
    // axes, frustum and viewport become the renderer's; otherwise nothing.
    void SetCameraData(const NiCamera* pkCamera);
    // The same condition: the screen-space camera, over the whole first
    // buffer of the group without a viewport.
    void SetScreenSpaceCameraData(const NiRect* pkPort = nullptr);
    // The same condition: the renderer's camera is written into the camera
    // (its world transform, and its local transform relative to its parent).
    void GetCameraData(NiCamera* pkCamera);

    // ---- materials, shaders, sorter ----

    // Gives the geometry the current default material and makes it active.
    virtual void ApplyDefaultMaterial(NiGeometry* pkGeometry);
    // The material applied to geometry that has none (null selects the
    // standard material).
    void SetDefaultMaterial(NiMaterial* pkMaterial);
    NiMaterial* GetDefaultMaterial() const { return m_pkDefaultMaterial; }
    NiMaterial* GetStandardMaterial() const { return m_pkStandardMaterial; }
    // Releases the standard material (a device too weak for its programs).
    void ReleaseStandardMaterial();
    static void SetStandardMaterialBuilder(StandardMaterialBuilder pfnBuilder)
    {
        ms_pfnStandardMaterialBuilder = pfnBuilder;
    }

    // The program caches of a material: PrepareMaterial passes the engine's
    // settings and program directory (null when it is empty).
    virtual void PrepareMaterial(NiMaterial* pkMaterial);
    virtual void SetupShaderProgramCaches(NiMaterial* pkMaterial,
                                          const NiMaterial::ProgramCacheSettings& kSettings,
                                          const char* pcDirectory)
    {
    }
    // Shaders made on request: the shader of a fragment material's
    // descriptor and a shadow-write shader. Null here.
    virtual NiShader* CreateFragmentShader(const NiMaterialDescriptor*) { return nullptr; }
    virtual NiShader* CreateShadowWriteShader(const NiMaterialDescriptor*) { return nullptr; }

    virtual NiShader* GetErrorShader() const { return m_spErrorShader; }
    // Null keeps the shader there is.
    virtual void SetErrorShader(NiShader* pkShader);

    NiAccumulator* GetSorter() const { return m_spSorter; }
    void SetSorter(NiAccumulator* pkSorter);

    // The states the next draw uses; they hold no reference. Geometry sets
    // them just before it asks to be drawn.
    void SetCurrentPropertyState(NiPropertyState* pkState) { m_pkCurrentProperties = pkState; }
    NiPropertyState* GetCurrentPropertyState() const { return m_pkCurrentProperties; }
    void SetCurrentEffectState(NiDynamicEffectState* pkState) { m_pkCurrentEffects = pkState; }
    NiDynamicEffectState* GetCurrentEffectState() const { return m_pkCurrentEffects; }

    // ---- locks (renderer before data; resource alone) ----

    void LockRenderer();
    void UnlockRenderer();
    void LockSourceDataCriticalSection() { m_kDataLock.Lock(); }
    void UnlockSourceDataCriticalSection() { m_kDataLock.Unlock(); }
    void LockResourceCriticalSection() { m_kResourceLock.Lock(); }
    void UnlockResourceCriticalSection() { m_kResourceLock.Unlock(); }
    const NiCriticalSection& GetRendererLock() const { return m_kRendererLock; }

    // ---- what the renderer implements ----

    virtual const char* GetDriverInfo() const { return ""; }
    // Capability flags word.
    virtual uint32_t GetFlags() const = 0;

    virtual void SetDepthClear(float) {}
    virtual float GetDepthClear() const { return 1.0f; }
    virtual void SetBackgroundColor(const NiColorA&) {}
    virtual void SetBackgroundColor(const NiColor& kColor);
    virtual void GetBackgroundColor(NiColorA& kColor) const { kColor = NiColorA(0, 0, 0, 1); }
    virtual void SetStencilClear(uint32_t) {}
    virtual uint32_t GetStencilClear() const { return 0; }

    virtual bool ValidateRenderTargetGroup(NiRenderTargetGroup*) { return false; }
    virtual bool IsDepthBufferCompatible(Ni2DBuffer*, NiDepthStencilBuffer*) { return false; }
    virtual NiRenderTargetGroup* GetDefaultRenderTargetGroup() const { return nullptr; }
    virtual NiRenderTargetGroup* GetCurrentRenderTargetGroup() const { return nullptr; }
    virtual NiDepthStencilBuffer* GetDefaultDepthStencilBuffer() const { return nullptr; }
    virtual Ni2DBuffer* GetDefaultBackBuffer() const { return nullptr; }
    virtual const NiPixelFormat* FindClosestDepthStencilFormat(const NiPixelFormat*, uint32_t,
                                                               uint32_t) const
    {
        return nullptr;
    }
    // With 32 depth and 8 stencil bits.
    const NiPixelFormat* FindClosestDepthStencilFormat(const NiPixelFormat* pkFront) const
    {
        return FindClosestDepthStencilFormat(pkFront, 32, 8);
    }
    virtual uint32_t GetMaxBuffersPerRenderTargetGroup() const { return 1; }
    virtual bool GetIndependentBufferBitDepths() const { return false; }

    // Drop whatever the renderer keeps for a material property or an effect.
    virtual void PurgeMaterial(NiProperty* pkMaterial) = 0;
    virtual void PurgeEffect(NiDynamicEffect* pkEffect) = 0;
    // Drop the packed form of geometry data, of every partition of a skin
    // partition set, and the bone-matrix state of a skin instance.
    virtual void PurgeGeometryData(NiGeometryData* pkData) = 0;
    virtual void PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition) = 0;
    virtual void PurgeSkinInstance(NiSkinInstance* pkSkinInstance) = 0;
    // Every texture of the engine's list loses its renderer data.
    virtual bool PurgeAllTextures(bool bPurgeLocked = false);
    virtual bool PurgeTextureRendererData(NiTexture* pkTexture);

    // A palette's entries changed (a palette made with entries or copied);
    // renderers that keep palettes on the device refresh them.
    virtual void PaletteChanged(NiPalette* pkPalette) {}

    // The device data of the texture kinds; false when the renderer
    // refuses. The base makes nothing and refuses nothing.
    virtual bool CreateSourceTextureRendererData(NiSourceTexture*) { return true; }
    virtual bool CreateSourceCubeMapRendererData(NiSourceCubeMap*) { return true; }
    virtual bool CreateRenderedTextureRendererData(NiRenderedTexture*, uint32_t) { return true; }
    virtual bool CreateRenderedCubeMapRendererData(NiRenderedCubeMap*) { return true; }
    virtual bool CreateDynamicTextureRendererData(NiDynamicTexture*) { return true; }
    // The device data of a depth/stencil buffer; false for a null buffer.
    virtual bool CreateDepthStencilRendererData(NiDepthStencilBuffer*, const NiPixelFormat*,
                                                uint16_t)
    {
        return false;
    }
    // The pixels of a dynamic texture's device data and their row pitch.
    virtual void* LockDynamicTexture(NiTexture::RendererData*, int32_t&) { return nullptr; }
    virtual bool UnLockDynamicTexture(NiTexture::RendererData*) { return false; }

    // The render-state object's left-right swap (mirrors the projection and
    // swaps the cull mode) and its maximum fog value.
    virtual bool GetLeftRightSwap() const { return false; }
    virtual bool SetLeftRightSwap(bool) { return false; }
    virtual float GetMaxFogValue() const { return 1.0f; }
    virtual void SetMaxFogValue(float) {}

    // Queues a geometry object's device buffers to be made before it is
    // first drawn; false when the renderer cannot (the base never can). May
    // be called from a loading thread.
    virtual bool PrecacheGeometry(NiGeometry* pkGeometry, uint32_t uiBonesPerPartition,
                                  uint32_t uiBonesPerVertex)
    {
        return false;
    }
    // A vertex declaration of the renderer's own kind with the given slots a
    // stream, or null when the renderer makes none.
    virtual NiShaderDeclaration* CreateShaderDeclaration(uint32_t uiEntriesPerStream,
                                                         uint32_t uiStreamCount)
    {
        return nullptr;
    }

    // The renderer lock's first entry and last exit.
    virtual void LockHook() {}
    virtual void UnlockHook() {}

    virtual bool Do_BeginFrame() { return false; }
    virtual bool Do_EndFrame() { return false; }
    virtual bool Do_DisplayFrame() { return false; }
    // Clears the buffers of the mask (CLEAR_*) inside the rectangle, a
    // fraction of the group's first buffer (null: all of it).
    virtual void Do_ClearBuffer(const NiRect*, uint32_t) {}
    virtual void Do_SetCameraData(const NiPoint3& kWorldLoc, const NiPoint3& kWorldDir,
                                  const NiPoint3& kWorldUp, const NiPoint3& kWorldRight,
                                  const NiFrustum& kFrustum, const NiRect& kPort)
    {
    }
    virtual void Do_SetScreenSpaceCameraData(const NiRect*) {}
    virtual void Do_GetCameraData(NiPoint3&, NiPoint3&, NiPoint3&, NiPoint3&, NiFrustum&, NiRect&)
    {
    }
    virtual bool Do_BeginUsingRenderTargetGroup(NiRenderTargetGroup*, uint32_t) { return false; }
    virtual bool Do_FinishUsingRenderTargetGroup() { return false; }
    // The base keeps the states as the current ones.
    virtual void Do_BeginBatch(NiPropertyState* pkPropertyState,
                               NiDynamicEffectState* pkEffectState);
    virtual void Do_EndBatch() {}

    // Batching: take the geometry's states as the current ones and draw.
    virtual void BatchRenderShape(NiTriShape* pkShape);
    virtual void BatchRenderStrips(NiTriStrips* pkStrips);

    // Drawing of the geometry kinds with the current states.
    virtual void Do_BatchRenderShape(NiTriShape* pkShape) = 0;
    virtual void Do_BatchRenderStrips(NiTriStrips* pkStrips) = 0;
    virtual void Do_RenderPoints(NiParticles* pkParticles) = 0;
    virtual void Do_RenderLines(NiLines* pkLines) = 0;

    // The one renderer of the program, or null before it is made.
    static NiRenderer* GetRenderer() { return ms_pkRenderer; }
    // Forgets the renderer (the main library's shut-down).
    static void RemoveRenderer() { ms_pkRenderer = nullptr; }

    // Called from material property destructors; nothing without a renderer.
    static void PurgeMaterialStatic(NiProperty* pkMaterial)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeMaterial(pkMaterial);
    }
    // Called from effect destructors; nothing happens without a renderer.
    static void PurgeEffectStatic(NiDynamicEffect* pkEffect)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeEffect(pkEffect);
    }
    // Called when a palette is made with entries; nothing without a renderer.
    static void PaletteChangedStatic(NiPalette* pkPalette)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PaletteChanged(pkPalette);
    }
    // Called from the destructors of geometry data, skin partitions and skin
    // instances.
    static void PurgeGeometryDataStatic(NiGeometryData* pkData)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeGeometryData(pkData);
    }
    static void PurgeSkinPartitionStatic(NiSkinPartition* pkPartition)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeSkinPartitionRendererData(pkPartition);
    }
    static void PurgeSkinInstanceStatic(NiSkinInstance* pkSkinInstance)
    {
        if (ms_pkRenderer)
            ms_pkRenderer->PurgeSkinInstance(pkSkinInstance);
    }

protected:
    // A renderer that becomes the engine-wide one later (SetRenderer), once
    // it is whole.
    explicit NiRenderer(bool bPublish);
    static void SetRenderer(NiRenderer* pkRenderer) { ms_pkRenderer = pkRenderer; }

    // Allowed when in a frame with a group in use, or in state 4.
    virtual bool CanUseGroup() const;

    static inline NiRenderer* ms_pkRenderer = nullptr;
    static inline StandardMaterialBuilder ms_pfnStandardMaterialBuilder = nullptr;

    // Four values the Direct3D renderer sets to 0.01, 0.99, 0.01 and 0.99.
    float m_afReserved[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    NiPointer<NiAccumulator> m_spSorter;
    NiPropertyState* m_pkCurrentProperties = nullptr;
    NiDynamicEffectState* m_pkCurrentEffects = nullptr;
    NiMaterial* m_pkStandardMaterial = nullptr;
    NiMaterial* m_pkDefaultMaterial = nullptr;
    NiPointer<NiShader> m_spErrorShader;

    NiCriticalSection m_kRendererLock;
    NiCriticalSection m_kDataLock;
    NiCriticalSection m_kResourceLock;

    uint32_t m_uiRenderTargetGroupActive = 0;
    uint32_t m_uiFrameState = FRAMESTATE_OUTSIDE_FRAME;
    uint32_t m_uiFrameID = 0;
    uint32_t m_uiBatchActive = 0;
};

NiSmartPointer(NiRenderer);
