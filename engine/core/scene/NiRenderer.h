#pragma once

// The part of the renderer that scene objects call: the engine-wide renderer
// pointer, the purge operations that drop the data a renderer keeps for a
// scene object, the states and default material that geometry is drawn
// with, and the drawing operations of the geometry kinds. The Direct3D 9
// renderer derives from this class and fills in the rest of its interface.
// Every static wrapper does nothing when no renderer exists.

#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/property/NiTexture.h"

class NiRect;
class NiDynamicEffect;
class NiDynamicTexture;
class NiDynamicEffectState;
class NiGeometry;
class NiGeometryData;
class NiLines;
class NiMaterial;
class NiPalette;
class NiParticles;
class NiProperty;
class NiShaderDeclaration;
class NiRenderedCubeMap;
class NiRenderedTexture;
class NiPropertyState;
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

    NiRenderer();
    ~NiRenderer() override;

    // Drop whatever the renderer keeps for a material property or an effect.
    virtual void PurgeMaterial(NiProperty* pkMaterial) = 0;
    virtual void PurgeEffect(NiDynamicEffect* pkEffect) = 0;
    // Drop the packed form of geometry data, of every partition of a skin
    // partition set, and the bone-matrix state of a skin instance.
    virtual void PurgeGeometryData(NiGeometryData* pkData) = 0;
    virtual void PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition) = 0;
    virtual void PurgeSkinInstance(NiSkinInstance* pkSkinInstance) = 0;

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
    // The pixels of a dynamic texture's device data and their row pitch.
    virtual void* LockDynamicTexture(NiTexture::RendererData*, int32_t&) { return nullptr; }
    virtual bool UnLockDynamicTexture(NiTexture::RendererData*) { return false; }

    // Capability flags word.
    virtual uint32_t GetFlags() const = 0;

    // Gives the geometry the current default material and makes it active.
    virtual void ApplyDefaultMaterial(NiGeometry* pkGeometry);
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
    // The material applied to geometry that has none (held with a reference).
    void SetDefaultMaterial(NiMaterial* pkMaterial);
    NiMaterial* GetDefaultMaterial() const { return m_pkDefaultMaterial; }

    // The states the next draw uses; they hold no reference. Geometry sets
    // them just before it asks to be drawn.
    void SetCurrentPropertyState(NiPropertyState* pkState) { m_pkCurrentProperties = pkState; }
    NiPropertyState* GetCurrentPropertyState() const { return m_pkCurrentProperties; }
    void SetCurrentEffectState(NiDynamicEffectState* pkState) { m_pkCurrentEffects = pkState; }
    NiDynamicEffectState* GetCurrentEffectState() const { return m_pkCurrentEffects; }

    // Batching: take the geometry's states as the current ones and draw.
    void BatchRenderShape(NiTriShape* pkShape);
    void BatchRenderStrips(NiTriStrips* pkStrips);

    // Whether the renderer is between the begin and the end of a frame. The
    // base knows no frame and answers false; renderers that draw answer it
    // from their frame state.
    virtual bool IsInsideFrame() const { return false; }
    // Makes the screen elements drawn next use pixels over the whole render
    // target (a null viewport) or over a viewport.
    virtual void Do_SetScreenSpaceCameraData(const NiRect* pkViewport) {}

    // One batch at a time, inside a frame: the geometry handed to
    // BatchRenderShape and BatchRenderStrips between the two calls is drawn
    // together at EndBatch.
    void BeginBatch(NiPropertyState* pkProperties, NiDynamicEffectState* pkEffects);
    void EndBatch();
    bool IsBatchOpen() const { return m_uiBatchFlag != 0; }
    virtual void Do_BeginBatch(NiPropertyState* pkProperties, NiDynamicEffectState* pkEffects)
    {
        m_pkCurrentProperties = pkProperties;
        m_pkCurrentEffects = pkEffects;
    }
    virtual void Do_EndBatch() {}

    // Drawing of the geometry kinds with the current states.
    virtual void Do_BatchRenderShape(NiTriShape* pkShape) = 0;
    virtual void Do_BatchRenderStrips(NiTriStrips* pkStrips) = 0;
    virtual void Do_RenderPoints(NiParticles* pkParticles) = 0;
    virtual void Do_RenderLines(NiLines* pkLines) = 0;

    // The one renderer of the program, or null before it is made.
    static NiRenderer* GetRenderer() { return ms_pkRenderer; }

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
    static inline NiRenderer* ms_pkRenderer = nullptr;

private:
    NiPropertyState* m_pkCurrentProperties = nullptr;
    NiDynamicEffectState* m_pkCurrentEffects = nullptr;
    NiMaterial* m_pkDefaultMaterial = nullptr;
    uint32_t m_uiBatchFlag = 0;
};
