#pragma once

// The engine's renderer over Direct3D 9. Direct3D is started once per
// process and its adapters described once; Create makes the renderer and
// initialises it under the engine-wide creation lock (device type and
// behaviour flags, presentation parameters with frame-buffer, depth/stencil
// and multisample choice, the device with its fallbacks, the capability
// checks, and the standing objects: default render-target group, texture
// defaults, render-state cache, buffer managers, light manager, shader
// system, default and error shaders, default camera). A lost device is
// restored at the start of a frame; Recreate changes the presentation
// parameters.
//
// What the renderer's creation must start in the shader and material
// libraries (which build on the renderer) goes through the hooks those
// libraries install; without them the renderer comes up without a default
// shader, an error shader or a standard material.

#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiShaderDeclaration.h"
#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/math/NiFrustum.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiCriticalSection.h"
#include "engine/render/targets/NiRenderTargetGroup.h"
#include "sdk/d3d9/d3d9.h"

class NiD3DRenderStateCache;
class NiD3DShaderInterface;
class NiDX92DBufferData;
class NiDX9AdapterDesc;
class NiDX9DeviceDesc;
class NiDX9FixedFunctionLights;
class NiDX9GeometryStreamData;
class NiDX9GeometryGroupManager;
class NiDX9IndexBufferManager;
class NiDX9SystemDesc;
class NiDX9TextureManager;
class NiDX9VertexBufferPacker;
class NiGeometryGroup;
class NiPixelData;
class NiShader;
class NiSourceTexture;
class NiSourceCubeMap;
class NiRenderedTexture;
class NiRenderedCubeMap;
class NiDynamicTexture;

class NiDX9Renderer;

// What the shader library installs so that the renderer can start it
// and make its built-in shaders. Every entry may be null.
struct NiDX9RendererShaderHooks
{
    // The shader system takes the renderer (and the renderer's factory
    // becomes the engine's); the reverse when the renderer goes.
    void (*m_pfnAttach)(NiDX9Renderer*) = nullptr;
    void (*m_pfnDetach)(NiDX9Renderer*) = nullptr;
    // The device's limits for passes and stages, and the engine-wide
    // texture-stage defaults (projected transforms when the device has
    // projected textures).
    void (*m_pfnSetStageLimits)(uint32_t uiBlendStages, uint32_t uiTextures, uint32_t uiSamplers,
                                bool bProjectedTextures) = nullptr;
    // The default (fixed-function) shader and the error shader, made
    // and initialised; null when they cannot be.
    NiShader* (*m_pfnCreateDefaultShader)(NiDX9Renderer*) = nullptr;
    NiShader* (*m_pfnCreateErrorShader)(NiDX9Renderer*) = nullptr;
    // The default shader forgets what it kept from the last frame.
    void (*m_pfnResetDefaultShaderFrame)(NiShader*) = nullptr;
    // A material's vertex and pixel program caches, made for the profiles
    // and the directory with the settings and set on the material.
    void (*m_pfnCreateProgramCaches)(NiDX9Renderer*, NiMaterial*, const char* pcVertexProfile,
                                     const char* pcPixelProfile, const char* pcDirectory,
                                     const NiMaterial::ProgramCacheSettings&) = nullptr;
    // The shaders and declarations the renderer makes on request.
    NiShader* (*m_pfnCreateFragmentShader)(NiDX9Renderer*, const NiMaterialDescriptor*) = nullptr;
    NiShader* (*m_pfnCreateShadowWriteShader)(NiDX9Renderer*,
                                              const NiMaterialDescriptor*) = nullptr;
    NiShaderDeclaration* (*m_pfnCreateShaderDeclaration)(NiDX9Renderer*, uint32_t uiEntries,
                                                         uint32_t uiStreams) = nullptr;
};

class NiDX9Renderer : public NiRenderer
{
    NiDeclareRTTI;

public:
    // Creation flags.
    enum : uint32_t
    {
        USE_NOFLAGS = 0x00,
        USE_NO_DEPTH = 0x01,
        USE_FULLSCREEN = 0x04,
        USE_STENCIL = 0x08,
        USE_16BIT_BUFFERS = 0x10,
        USE_MULTITHREADED = 0x20,
        USE_FPU_PRESERVE = 0x40
    };
    // Device types with their vertex processing.
    enum DeviceDesc : uint32_t
    {
        DEVDESC_PURE = 0,
        DEVDESC_HAL_HWVERTEX = 1,
        DEVDESC_HAL_MIXEDVERTEX = 2,
        DEVDESC_HAL_SWVERTEX = 3,
        DEVDESC_REF = 4,
        DEVDESC_REF_HWVERTEX = 5,
        DEVDESC_REF_MIXEDVERTEX = 6,
        DEVDESC_NUM = 7
    };
    enum PresentationInterval : uint32_t
    {
        PRESENT_INTERVAL_IMMEDIATE = 0,
        PRESENT_INTERVAL_ONE = 1,
        PRESENT_INTERVAL_TWO = 2,
        PRESENT_INTERVAL_THREE = 3,
        PRESENT_INTERVAL_FOUR = 4
    };
    enum SwapEffect : uint32_t
    {
        SWAPEFFECT_DEFAULT = 0,
        SWAPEFFECT_DISCARD = 1,
        SWAPEFFECT_FLIP = 2,
        SWAPEFFECT_COPY = 3
    };
    // Multisample codes: 0 none, 1 none with a lockable back buffer, the
    // non-maskable type, or n in the high 16 bits for n + 1 samples with the
    // quality level in the low 16 bits.
    enum : uint32_t
    {
        FBMODE_DEFAULT = 0,
        FBMODE_LOCKABLE = 1,
        FBMODE_MULTISAMPLES_NONMASKABLE = 0x80000000u
    };
    enum RecreateStatus : uint32_t
    {
        RECREATESTATUS_FAILED = 0,
        RECREATESTATUS_RESTORED = 1,
        RECREATESTATUS_OK = 2
    };
    static constexpr uint32_t TEXTURE_FORMAT_COUNT = 22;
    static constexpr uint32_t TEXTURE_FORMAT_NONE = 22;
    // The four texture-format tables.
    enum TextureTable : uint32_t
    {
        TEXTURES = 0,
        RENDER_TARGET_TEXTURES = 1,
        CUBE_MAPS = 2,
        RENDER_TARGET_CUBE_MAPS = 3,
        TEXTURE_TABLE_COUNT = 4
    };

    // The fourteen creation parameters, as Create received them.
    struct CreationParameters
    {
        uint32_t m_uiWidth = 0;
        uint32_t m_uiHeight = 0;
        uint32_t m_uiFlags = 0;
        d3d9::HWND m_hDeviceWnd = nullptr;
        d3d9::HWND m_hFocusWnd = nullptr;
        uint32_t m_uiAdapter = 0;
        uint32_t m_eDeviceDesc = DEVDESC_PURE;
        uint32_t m_uiFrameBufferFormat = 0;
        uint32_t m_uiDepthStencilFormat = 0;
        uint32_t m_uiPresentationInterval = PRESENT_INTERVAL_ONE;
        uint32_t m_uiSwapEffect = SWAPEFFECT_DEFAULT;
        uint32_t m_uiFrameBufferMode = FBMODE_LOCKABLE;
        uint32_t m_uiBackBufferCount = 1;
        uint32_t m_uiRefreshRate = 0;
    };

    using ShaderHooks = NiDX9RendererShaderHooks;
    static void SetShaderHooks(const ShaderHooks& kHooks) { ms_kShaderHooks = kHooks; }
    static const ShaderHooks& GetShaderHooks() { return ms_kShaderHooks; }

    // Reset and lost-device notifications: (before-reset flag, data) and
    // (data); a false answer stops the reset or the walk.
    using ResetNotifyFunction = bool (*)(bool bBeforeReset, void* pvData);
    using LostDeviceNotifyFunction = bool (*)(void* pvData);

    // ---- creation ----

    // The renderer, initialised and the engine-wide one, or null (the last
    // error text says why). The renderer becomes visible engine-wide only
    // once it is whole.
    static NiDX9Renderer* Create(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags,
                                 d3d9::HWND hDeviceWnd, d3d9::HWND hFocusWnd,
                                 uint32_t uiAdapter = 0, uint32_t eDeviceDesc = DEVDESC_PURE,
                                 uint32_t uiFrameBufferFormat = 0,
                                 uint32_t uiDepthStencilFormat = 0,
                                 uint32_t uiPresentationInterval = PRESENT_INTERVAL_ONE,
                                 uint32_t uiSwapEffect = SWAPEFFECT_DEFAULT,
                                 uint32_t uiFrameBufferMode = FBMODE_LOCKABLE,
                                 uint32_t uiBackBufferCount = 1, uint32_t uiRefreshRate = 0);
    // The same with the parameters in one record. A renderer of a derived
    // class, made with the protected constructor, may be passed in to be
    // initialised; it is deleted when initialisation fails.
    static NiDX9Renderer* Create(const CreationParameters& kParams,
                                 NiDX9Renderer* pkRenderer = nullptr);
    // Over a device made by the caller: holds one reference to it, reads its
    // capabilities and becomes the engine-wide renderer. Nothing else is
    // made (tests of the objects that only need a device).
    explicit NiDX9Renderer(d3d9::IDirect3DDevice9* pkDevice);
    ~NiDX9Renderer() override;

    NiDX9Renderer(const NiDX9Renderer&) = delete;
    NiDX9Renderer& operator=(const NiDX9Renderer&) = delete;

    // 0 when the Direct3D object exists or was made now; 0xFFFFFFFF when it
    // cannot be made.
    static uint32_t LoadD3D9();
    // Releases the Direct3D object and the adapter descriptions and empties
    // the display-format list.
    static void ReleaseD3D9();
    // The adapter descriptions, made on first use (null without Direct3D).
    static const NiDX9SystemDesc* GetAdapterList();
    static d3d9::IDirect3D9* GetDirect3D() { return ms_pkD3D9; }
    // The display formats the adapters are described with (the library's
    // start-up adds them; the usual five when none was added).
    static void AddDisplayFormat(uint32_t uiFormat);
    static const std::vector<uint32_t>& GetDisplayFormats() { return ms_kDisplayFormats; }
    // The text of the last creation failure ("Creation failed: ...").
    static const char* GetLastErrorString() { return ms_acErrorString; }
    static void SetLastErrorString(const char* pcText);

    // ---- reset and lost device ----

    // Changes the presentation parameters and resets the device; a null
    // window keeps the current one.
    RecreateStatus Recreate(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags, d3d9::HWND hWnd,
                            uint32_t uiFrameBufferFormat, uint32_t uiDepthStencilFormat,
                            uint32_t uiPresentationInterval, uint32_t uiSwapEffect,
                            uint32_t uiFrameBufferMode, uint32_t uiBackBufferCount,
                            uint32_t uiRefreshRate);
    // True when the device may draw this frame; resets it when it can be.
    bool LostDeviceRestore();
    bool IsDeviceLost() const { return m_bDeviceLost; }
    uint32_t GetResetCounter() const { return m_uiResetCounter; }
    bool AddResetNotificationFunction(ResetNotifyFunction pfnNotify, void* pvData);
    bool AddLostDeviceNotificationFunction(LostDeviceNotifyFunction pfnNotify, void* pvData);
    void RemoveAllResetNotificationFunctions();
    void RemoveAllLostDeviceNotificationFunctions();

    // ---- the device and its description ----

    d3d9::IDirect3DDevice9* GetD3DDevice() const { return m_pkD3DDevice; }
    const d3d9::D3DCAPS9& GetDeviceCaps() const { return m_kD3DCaps9; }
    uint32_t GetAdapter() const { return m_uiAdapter; }
    uint32_t GetDeviceType() const { return m_eDevType; }
    uint32_t GetBehaviorFlags() const { return m_uiBehaviorFlags; }
    // The adapter (display) format of the back buffer.
    uint32_t GetAdapterFormat() const { return m_eAdapterFormat; }
    bool GetSWVertexCapable() const { return m_bSWVertexCapable; }
    bool GetSWVertexSwitchable() const { return m_bSWVertexSwitchable; }
    const NiDX9AdapterDesc* GetAdapterDesc() const { return m_pkAdapterDesc; }
    const NiDX9DeviceDesc* GetDeviceDesc() const { return m_pkDeviceDesc; }
    const CreationParameters& GetCreationParameters() const { return m_kCreation; }
    uint32_t GetMaxVertexBlendMatrices() const { return m_uiMaxVertexBlendMatrices; }
    uint32_t GetMaxStreams() const { return m_uiMaxStreams; }
    uint32_t GetPixelShaderVersion() const { return m_uiMaxPixelShaderVersion; }
    uint32_t GetVertexShaderVersion() const { return m_uiMaxVertexShaderVersion; }
    bool GetMipmapCubeMaps() const { return m_bMipmapCubeMaps; }
    bool GetDynamicTexturesCapable() const { return m_bDynamicTexturesCapable; }
    bool GetMRTPostPixelShaderBlending() const { return m_bMRTPostPixelShaderBlending; }
    // Pixel version twice around pixel 0.0, vertex version and vertex 0.0
    // twice, vertex 0.0 twice more, and 2.
    static constexpr uint32_t SHADER_VERSION_WORDS = 10;
    const uint32_t* GetShaderVersionWords() const { return m_auiShaderVersions; }
    // The present parameters in use (kept with the back buffer's data).
    d3d9::D3DPRESENT_PARAMETERS* GetPresentParams() const;

    // The engine-wide limits of passes and stages, set from the device.
    static uint32_t GetMaxTextureBlendStages() { return ms_uiMaxTextureBlendStages; }
    static uint32_t GetMaxSimultaneousTextures() { return ms_uiMaxSimultaneousTextures; }
    static uint32_t GetMaxSamplers() { return ms_uiMaxSamplers; }

    // ---- standing objects ----

    NiD3DRenderStateCache* GetRenderState() const { return m_pkRenderState; }
    void SetRenderState(NiD3DRenderStateCache* pkRenderState) { m_pkRenderState = pkRenderState; }
    NiDX9VertexBufferPacker* GetVBManager() const { return m_pkVBManager; }
    NiDX9IndexBufferManager* GetIBManager() const { return m_pkIBManager; }
    NiDX9TextureManager* GetTextureManager() const { return m_pkTextureManager; }
    NiDX9GeometryGroupManager* GetGeometryGroupManager() const { return m_pkGeometryGroupManager; }
    NiGeometryGroup* GetStaticGroup() const { return m_pkStaticGroup; }
    NiGeometryGroup* GetDynamicGroup() const { return m_pkDynamicGroup; }
    NiDX9FixedFunctionLights* GetLightManager() const { return m_pkLightManager; }
    NiShader* GetDefaultShader() const { return m_spDefaultShader; }
    NiMaterial* GetDefaultShaderMaterial() const { return m_pkDefaultShaderMaterial; }

    // ---- texture formats ----

    // The table entry for a texture-format index (null when the device
    // refuses that format or the index is out of range).
    const NiPixelFormat* GetTextureFormat(TextureTable eTable, uint32_t uiIndex) const;
    const NiPixelFormat* GetDefaultTextureFormat(TextureTable eTable) const;
    NiPixelData* GetDefaultTextureData(TextureTable eTable) const;
    uint32_t GetDefaultTextureFormatIndex() const { return m_uiDefaultTextureFormat; }
    NiSourceTexture* GetBlackWhiteTexture() const;
    // Builds the four tables, their white images and the black-and-white
    // texture; false when the device takes none of the plain defaults.
    bool InitializeTextureDefaults();
    // A 32 x 32 checkerboard for a built-in texture identifier (null past
    // the ten the renderer knows); kept per identifier until the built-in
    // format changes.
    static NiPixelData* MakeBuiltInImage(uint32_t uiID);
    static const NiPixelFormat& GetBuiltInImageFormat() { return ms_kBuiltInImageFormat; }
    static void SetBuiltInImageFormat(const NiPixelFormat& kFormat);

    // ---- the engine's renderer interface ----

    static NiDX9Renderer* GetRenderer();

    const char* GetDriverInfo() const override;
    uint32_t GetFlags() const override { return m_uiRendFlags; }
    void SetDepthClear(float fZClear) override { m_fZClear = fZClear; }
    float GetDepthClear() const override { return m_fZClear; }
    void SetBackgroundColor(const NiColorA& kColor) override;
    using NiRenderer::SetBackgroundColor;
    void GetBackgroundColor(NiColorA& kColor) const override;
    void SetStencilClear(uint32_t uiClear) override { m_uiStencilClear = uiClear; }
    uint32_t GetStencilClear() const override { return m_uiStencilClear; }
    uint32_t GetBackgroundColorWord() const { return m_uiBackground; }

    bool ValidateRenderTargetGroup(NiRenderTargetGroup* pkTarget) override;
    bool IsDepthBufferCompatible(Ni2DBuffer* pkBuffer, NiDepthStencilBuffer* pkDSBuffer) override;
    NiRenderTargetGroup* GetDefaultRenderTargetGroup() const override
    {
        return m_spDefaultRenderTargetGroup;
    }
    NiRenderTargetGroup* GetCurrentRenderTargetGroup() const override
    {
        return m_pkCurrRenderTargetGroup;
    }
    NiDepthStencilBuffer* GetDefaultDepthStencilBuffer() const override;
    Ni2DBuffer* GetDefaultBackBuffer() const override;
    const NiPixelFormat* FindClosestDepthStencilFormat(const NiPixelFormat* pkFront,
                                                       uint32_t uiDepthBits,
                                                       uint32_t uiStencilBits) const override;
    using NiRenderer::FindClosestDepthStencilFormat;
    uint32_t GetMaxBuffersPerRenderTargetGroup() const override { return m_uiMaxNumRenderTargets; }
    bool GetIndependentBufferBitDepths() const override { return m_bIndependentBitDepths; }
    bool CreateDepthStencilRendererData(NiDepthStencilBuffer* pkBuffer,
                                        const NiPixelFormat* pkFormat,
                                        uint16_t usMultiSample) override;

    bool GetLeftRightSwap() const override;
    bool SetLeftRightSwap(bool bSwap) override;
    float GetMaxFogValue() const override;
    void SetMaxFogValue(float fFogVal) override;

    // Profiles: the device's best, a vertex profile of "vs_3_0" lowered to
    // "vs_2_a" when the pixel one is not "ps_3_0"; nothing without both.
    void SetupShaderProgramCaches(NiMaterial* pkMaterial,
                                  const NiMaterial::ProgramCacheSettings& kSettings,
                                  const char* pcDirectory) override;
    NiShader* CreateFragmentShader(const NiMaterialDescriptor* pkDescriptor) override;
    NiShader* CreateShadowWriteShader(const NiMaterialDescriptor* pkDescriptor) override;
    // Through the shader library's hook when one is installed, else the
    // renderer's own Direct3D 9 declaration.
    NiShaderDeclaration* CreateShaderDeclaration(uint32_t uiEntriesPerStream,
                                                 uint32_t uiStreams) override;

    // The render-state object forgets what it keeps for the material.
    void PurgeMaterial(NiProperty* pkMaterial) override;
    // A light going away gives up its device light; the skinning purges
    // belong to the drawing code.
    void PurgeEffect(NiDynamicEffect* pkEffect) override;
    // Frees the instance's bone-matrix block and skin-to-world matrix.
    void PurgeSkinInstance(NiSkinInstance* pkSkin) override;
    // The packed form of the data (of every partition) goes, with what
    // was queued to pack it.
    void PurgeGeometryData(NiGeometryData* pkData) override;
    void PurgeSkinPartitionRendererData(NiSkinPartition* pkPartition) override;

    bool Do_BeginFrame() override;
    bool Do_EndFrame() override;
    bool Do_DisplayFrame() override;
    void Do_ClearBuffer(const NiRect* pkRect, uint32_t uiMode) override;
    void Do_SetCameraData(const NiPoint3& kWorldLoc, const NiPoint3& kWorldDir,
                          const NiPoint3& kWorldUp, const NiPoint3& kWorldRight,
                          const NiFrustum& kFrustum, const NiRect& kPort) override;
    void Do_SetScreenSpaceCameraData(const NiRect* pkPort) override;
    void Do_GetCameraData(NiPoint3& kWorldLoc, NiPoint3& kWorldDir, NiPoint3& kWorldUp,
                          NiPoint3& kWorldRight, NiFrustum& kFrustum, NiRect& kPort) override;
    bool Do_BeginUsingRenderTargetGroup(NiRenderTargetGroup* pkTarget,
                                        uint32_t uiClearMode) override;
    bool Do_FinishUsingRenderTargetGroup() override;

    // ---- geometry packing ----

    // Packs the data's record (unskinned or software-skinned data) or a
    // partition's record (hardware skinning): layout, counts, vertex
    // streams (through the declaration when it packs them, else the
    // fixed-function packer with one stream) and indices. Without the
    // forced flag, static data already in its buffers is left alone.
    bool PackGeometryBuffer(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                            NiSkinInstance* pkSkin, NiShaderDeclaration* pkDeclaration,
                            bool bForce);
    bool PackSkinnedGeometryBuffer(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                                   NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                                   NiShaderDeclaration* pkDeclaration, bool bForce);
    // The record's stream layout (the declaration's, else the fixed one)
    // and a device range for every stream.
    bool PrepareGeometryStreams(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                                const NiSkinPartition::Partition* pkPartition,
                                NiShaderDeclaration* pkDeclaration);
    // What a shader's prepare step calls: the geometry's declaration and
    // record made when missing, then packed. The record, or null.
    NiDX9GeometryStreamData* PackGeometryForDraw(NiGeometry* pkGeometry,
                                                 NiSkinPartition::Partition* pkPartition);
    // Queues the geometry's buffers to be packed at the next frame's start;
    // may be called from a loading thread.
    bool PrecacheGeometry(NiGeometry* pkGeometry, uint32_t uiBonesPerPartition,
                          uint32_t uiBonesPerVertex) override;
    size_t GetPrecacheQueueLength() const { return m_kPrecacheQueue.size(); }

    // ---- drawing ----

    // One triangle-shape or triangle-strip object at once, with the current
    // property and effect states.
    void Do_BatchRenderShape(NiTriShape* pkShape) override;
    void Do_BatchRenderStrips(NiTriStrips* pkStrips) override;
    // Camera-facing quads, one per active particle.
    void Do_RenderPoints(NiParticles* pkParticles) override;
    // Line lists from the data's connection flags.
    void Do_RenderLines(NiLines* pkLines) override;
    // Batches: objects sharing one shader and one render state, drawn pass
    // by pass at the end.
    void Do_BeginBatch(NiPropertyState* pkPropertyState,
                       NiDynamicEffectState* pkEffectState) override;
    void Do_EndBatch() override;
    void BatchRenderShape(NiTriShape* pkShape) override;
    void BatchRenderStrips(NiTriStrips* pkStrips) override;

    // The shader that draws the geometry: its own Direct3D shader, else the
    // one the current default material gives it (its active material is
    // kept). Null when there is none.
    NiShader* FindShader(NiGeometry* pkGeometry);
    // Whether the geometry is drawn partition by partition with the device
    // blending the bones (a null shader: the geometry's cached one).
    bool IsHardwareSkinned(NiGeometry* pkGeometry, NiShader* pkShader);
    // One object through the shader's passes; no geometry: the default
    // shader with the given buffers.
    void DrawPrimitive(NiGeometry* pkGeometry, NiGeometryData* pkData, NiSkinInstance* pkSkin,
                       const NiTransform& kWorld, const NiBound& kWorldBound,
                       NiGeometryRendererData* pkBuffers);
    void DrawSkinnedPrimitive(NiGeometry* pkGeometry, NiGeometryData* pkData,
                              NiSkinInstance* pkSkin);
    // The draw calls of a packed record (its streams and indices bound).
    void DrawPackedRecord(NiGeometryRendererData* pkBuffers);
    // Binds the record's streams, layout and index buffer on the device.
    void BindGeometryStreams(NiDX9GeometryStreamData* pkRecord);
    // The most bones a partition may have to be drawn by the default shader.
    uint32_t GetMaxBonesPerPartition() const { return m_uiMaxBonesPerPartition; }
    // The material wrapping the default shader becomes the default material.
    void UseDefaultShaderMaterial();

    // Forget a texture whose device data goes: its renderer-data link is
    // cleared and it leaves the renderer's list.
    void RemoveRenderedTextureRendererData(NiRenderedTexture* pkTexture);
    void RemoveRenderedCubeMapRendererData(NiRenderedCubeMap* pkTexture);
    void RemoveDynamicTextureRendererData(NiDynamicTexture* pkTexture);
    // A rendered or dynamic texture's data is going: the texture leaves the
    // renderer's lists (except while a reset drops and remakes them all).
    // Compares addresses only, so the texture may be half destroyed.
    void ForgetTextureRendererData(const NiTexture* pkTexture);

    // ---- texture data ----

    bool CreateSourceTextureRendererData(NiSourceTexture* pkTexture) override;
    bool CreateSourceCubeMapRendererData(NiSourceCubeMap* pkTexture) override;
    bool CreateRenderedCubeMapRendererData(NiRenderedCubeMap* pkTexture) override;
    bool CreateRenderedTextureRendererData(NiRenderedTexture* pkTexture, uint32_t uiUsage) override;
    bool CreateDynamicTextureRendererData(NiDynamicTexture* pkTexture) override;
    // Rendered textures lose their buffers' device data first.
    bool PurgeTextureRendererData(NiTexture* pkTexture) override;
    void* LockDynamicTexture(NiTexture::RendererData* pkData, int32_t& iPitch) override;
    bool UnLockDynamicTexture(NiTexture::RendererData* pkData) override;
    // Top mipmap levels that source textures made from now on leave out.
    bool SetTextureSkipLevel(uint32_t uiLevel);
    uint32_t GetTextureSkipLevel() const;
    // The 22 slots of a format table (a slot is null when the device
    // refuses that format).
    const NiPixelFormat* const* GetTextureFormatTable(TextureTable eTable) const;

    // ---- surface copies ----

    // Pixels, y downward; right and bottom are one past the area.
    struct PixelRect
    {
        int32_t m_iLeft = 0;
        int32_t m_iRight = 0;
        int32_t m_iTop = 0;
        int32_t m_iBottom = 0;
    };
    struct BufferRect
    {
        uint32_t m_uiLeft = 0;
        uint32_t m_uiRight = 0;
        uint32_t m_uiTop = 0;
        uint32_t m_uiBottom = 0;
    };
    // A region of a group's first buffer (the default group without one) as
    // new pixel data in its format; null while the device is lost, for a
    // rectangle that is empty, inverted or starts outside the buffer, or
    // when the surface cannot be read. Edges past the buffer are cut.
    NiPixelData* CaptureToPixelData(const PixelRect* pkRect = nullptr,
                                    NiRenderTargetGroup* pkGroup = nullptr);
    // Image formats of SaveScreenShot.
    enum ScreenShotFormat : uint32_t
    {
        SCREENSHOT_PNG = 1,
        SCREENSHOT_JPEG = 2,
    };
    // Writes the current back buffer to the file (its folders made first);
    // false for another format, a folder that cannot be made or a back
    // buffer that cannot be read or written.
    bool SaveScreenShot(const char* pcFilename, uint32_t uiFormat);
    // Copies between buffers of one format, unfiltered, the area (the whole
    // source without one) to (x, y).
    bool FastCopy(Ni2DBuffer* pkSource, Ni2DBuffer* pkDestination, const BufferRect* pkRect,
                  uint32_t uiX, uint32_t uiY);
    // Copies and scales between buffers of any formats; filter 1 point,
    // 2 linear, otherwise none.
    bool Copy(Ni2DBuffer* pkSource, Ni2DBuffer* pkDestination, const BufferRect* pkSourceRect,
              const BufferRect* pkDestinationRect, uint32_t uiFilter);

    // ---- camera state ----

    // The current geometry's world matrix (row vectors, translation in the
    // last row); SetModelTransform makes a transform the current one and,
    // when asked, writes it to the device as D3DTS_WORLD.
    const d3d9::D3DMATRIX& GetWorldMatrix() const { return m_kD3DWorld; }
    void SetModelTransform(const NiTransform& kWorld, bool bPushToDevice = true);
    // Whether the model transform is set on every pass of a shader, not
    // only on the first.
    bool GetPerPassTransforms() const { return m_bPerPassTransforms; }
    void SetPerPassTransforms(bool bPerPass) { m_bPerPassTransforms = bPerPass; }

    // ---- skinning ----

    // The skin's bone matrices for the world transform, once per frame and
    // layout: 3 or 4 registers of four floats a bone (3 always transposed),
    // in world space (and the skin-to-world matrix kept) or composed with
    // the world transform. The block is the instance's, 16-byte aligned,
    // freed by PurgeSkinInstance. Tells the render-state object whether a
    // bone scales.
    void CalculateBoneMatrices(const NiSkinInstance* pkSkin, const NiTransform& kWorld,
                               bool bTranspose, uint32_t uiRegistersPerBone, bool bWorldSpace);
    // The world transform of a skinned draw; for fixed-function blending (a
    // partition of at most four bones) device world matrix i becomes the
    // four-register matrix of the partition's bone i.
    void SetSkinnedModelTransform(const NiSkinInstance* pkSkin,
                                  const NiSkinPartition::Partition* pkPartition,
                                  const NiTransform& kWorld);
    const d3d9::D3DMATRIX& GetViewMatrix() const { return m_kD3DView; }
    const d3d9::D3DMATRIX& GetProjectionMatrix() const { return m_kD3DProj; }
    const d3d9::D3DMATRIX& GetInvViewMatrix() const { return m_kInvView; }
    const d3d9::D3DVIEWPORT9& GetViewport() const { return m_kD3DPort; }
    const NiPoint3& GetCameraRight() const { return m_kCamRight; }
    const NiPoint3& GetCameraUp() const { return m_kCamUp; }
    NiPoint3& GetModelCameraRight() { return m_kModelCamRight; }
    NiPoint3& GetModelCameraUp() { return m_kModelCamUp; }
    float GetNearDepth() const { return m_fNearDepth; }
    float GetDepthRange() const { return m_fDepthRange; }
    // The groups waiting for display (their on-screen buffers).
    size_t GetDisplayListSize() const { return m_kBuffersToPresent.size(); }

    // ---- shaders ----

    // The Direct3D shaders that hold renderer resources, newest first. The
    // list holds no references: a shader leaves it when it is released or
    // purged, and on its destruction.
    void RegisterD3DShader(NiD3DShaderInterface* pkShader);
    // Unlinks the shader from the renderer and takes it off the list.
    void ReleaseD3DShader(NiD3DShaderInterface* pkShader);
    void UnregisterD3DShader(NiD3DShaderInterface* pkShader) { ReleaseD3DShader(pkShader); }
    // Every listed shader drops its renderer data, is unlinked and leaves
    // the list.
    void PurgeAllD3DShaders();
    const std::vector<NiD3DShaderInterface*>& GetRegisteredD3DShaders() const
    {
        return m_kD3DShaders;
    }

    // ---- matrix conversions ----

    // Rows: the rotation's columns times the scale, then the translation.
    static void SetD3DMatrix(d3d9::D3DMATRIX& kD3D, const NiMatrix3& kRotate,
                             const NiPoint3& kTranslate, float fScale);
    // The scaled rotation in the upper 3 x 3, the translation in the last
    // column and 0, 0, 0, 1 as the last row.
    static void SetTransposedMatrix(float afMatrix[4][4], const NiMatrix3& kRotate,
                                    const NiPoint3& kTranslate, float fScale);

protected:
    NiDX9Renderer();

    static d3d9::D3DMATRIX IdentityD3DMatrix()
    {
        d3d9::D3DMATRIX k{};
        k.m[0][0] = k.m[1][1] = k.m[2][2] = k.m[3][3] = 1.0f;
        return k;
    }

    bool Initialize(const CreationParameters& kParams);
    // Maps a device-type code to a device type, behaviour flags and text;
    // false for an invalid code.
    bool MapDeviceDesc(uint32_t eDesc);
    // The presentation parameters for the creation parameters; false (with
    // the last error text) when no format or mode fits.
    bool InitializePresentParams(d3d9::D3DPRESENT_PARAMETERS& kParams,
                                 const CreationParameters& kCreation);
    bool InitializeDeviceCaps();
    bool InitializeStandingObjects(const d3d9::D3DPRESENT_PARAMETERS& kPresent);
    bool ResetDevice();
    void ReleaseDeviceObjects();

    // The precache pass: packs what was queued, then static data gives up
    // the arrays it does not keep.
    virtual void PerformPrecache();

    // One stream of a record queued for packing.
    struct PrecacheRecord
    {
        // The shared device buffer of the stream (0: none shared).
        uintptr_t m_uiKey = 0;
        NiGeometryData* m_pkData = nullptr;
        NiSkinInstance* m_pkSkin = nullptr;
        NiSkinPartition::Partition* m_pkPartition = nullptr;
        NiPointer<NiShaderDeclaration> m_spDeclaration;
        uint32_t m_uiBonesPerPartition = 0;
        uint32_t m_uiBonesPerVertex = 0;
        NiDX9GeometryStreamData* m_pkRecord = nullptr;
        uint32_t m_uiStream = 0;
    };
    void QueuePrecache(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                       NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                       NiShaderDeclaration* pkDecl, uint32_t uiBonesPerPartition,
                       uint32_t uiBonesPerVertex);
    bool PackBuffers(NiDX9GeometryStreamData* pkRecord, NiGeometryData* pkData,
                     NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                     NiShaderDeclaration* pkDeclaration, bool bForce);

    // The default group or a group that stays bound when a bind fails.
    bool BindFallbackGroup(uint32_t uiClearMode, const char* pcReason);
    void SetViewportFromRect(const NiRect& kPort, float fWidth, float fHeight);
    void CurrentTargetSize(float& fWidth, float& fHeight) const;
    void BuildTextureFormatTable(TextureTable eTable, uint32_t uiUsage, uint32_t uiResourceType);

    // The Direct3D object and its descriptions (one per process).
    static inline d3d9::IDirect3D9* ms_pkD3D9 = nullptr;
    static inline NiDX9SystemDesc* ms_pkSystemDesc = nullptr;
    static inline std::vector<uint32_t> ms_kDisplayFormats;
    static inline char ms_acErrorString[256] = {};
    static ShaderHooks ms_kShaderHooks;
    static inline uint32_t ms_uiMaxTextureBlendStages = 2;
    static inline uint32_t ms_uiMaxSimultaneousTextures = 2;
    static inline uint32_t ms_uiMaxSamplers = 2;
    static NiCriticalSection ms_kCreationLock;
    static NiPixelFormat ms_kBuiltInImageFormat;

    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    d3d9::D3DCAPS9 m_kD3DCaps9;
    d3d9::HWND m_hDeviceWnd = nullptr;
    d3d9::HWND m_hFocusWnd = nullptr;
    mutable char m_acDriverDesc[512] = {};
    uint32_t m_uiAdapter = 0;
    uint32_t m_eDevType = d3d9::D3DDEVTYPE_HAL;
    uint32_t m_uiBehaviorFlags = 0;
    uint32_t m_eAdapterFormat = 0;
    bool m_bSWVertexCapable = false;
    bool m_bSWVertexSwitchable = false;
    const NiDX9AdapterDesc* m_pkAdapterDesc = nullptr;
    const NiDX9DeviceDesc* m_pkDeviceDesc = nullptr;

    uint32_t m_uiBackground = 0xFF808080u;
    float m_fZClear = 1.0f;
    uint32_t m_uiStencilClear = 0;
    uint32_t m_uiRendFlags = 0;
    char m_acBehavior[32] = {};

    uint32_t m_uiMaxVertexBlendMatrices = 0;
    uint32_t m_uiMaxStreams = 0;
    uint32_t m_uiMaxPixelShaderVersion = 0;
    uint32_t m_uiMaxVertexShaderVersion = 0;
    bool m_bMipmapCubeMaps = false;
    bool m_bDynamicTexturesCapable = false;
    uint32_t m_uiMaxNumRenderTargets = 1;
    bool m_bIndependentBitDepths = false;
    bool m_bMRTPostPixelShaderBlending = false;
    uint32_t m_auiShaderVersions[SHADER_VERSION_WORDS] = {};

    bool m_bDeviceLost = false;
    // While the back buffer is bound in place of a group that failed.
    bool m_bBindingFallback = false;
    uint32_t m_uiResetCounter = 0;

    NiPixelFormat* m_aapkTextureFormats[TEXTURE_TABLE_COUNT][TEXTURE_FORMAT_COUNT] = {};
    const NiPixelFormat* m_apkDefaultTextureFormat[TEXTURE_TABLE_COUNT] = {};
    NiPointer<NiPixelData> m_aspDefaultTextureData[TEXTURE_TABLE_COUNT];
    uint32_t m_uiDefaultTextureFormat = TEXTURE_FORMAT_NONE;
    NiPointer<NiSourceTexture> m_spBlackWhiteTexture;

    NiRenderTargetGroupPtr m_spDefaultRenderTargetGroup;
    NiRenderTargetGroup* m_pkCurrRenderTargetGroup = nullptr;
    NiRenderTargetGroup* m_pkCurrOnscreenRenderTargetGroup = nullptr;
    // The groups of the renderer's windows (the default group under the
    // device window).
    std::vector<std::pair<d3d9::HWND, NiRenderTargetGroupPtr>> m_kOnscreenGroups;

    NiD3DRenderStateCache* m_pkRenderState = nullptr;
    NiDX9VertexBufferPacker* m_pkVBManager = nullptr;
    NiDX9IndexBufferManager* m_pkIBManager = nullptr;
    NiDX9TextureManager* m_pkTextureManager = nullptr;
    NiDX9GeometryGroupManager* m_pkGeometryGroupManager = nullptr;
    NiGeometryGroup* m_pkStaticGroup = nullptr;
    NiGeometryGroup* m_pkDynamicGroup = nullptr;
    NiDX9FixedFunctionLights* m_pkLightManager = nullptr;

    // On-screen buffers of the groups ended this frame, in order.
    std::vector<NiPointer<NiDX92DBufferData>> m_kBuffersToPresent;
    std::vector<NiD3DShaderInterface*> m_kD3DShaders;
    NiPointer<NiShader> m_spDefaultShader;
    NiMaterial* m_pkDefaultShaderMaterial = nullptr;

    std::vector<std::pair<ResetNotifyFunction, void*>> m_kResetNotifyFuncs;
    std::vector<std::pair<LostDeviceNotifyFunction, void*>> m_kLostDeviceNotifyFuncs;

    // The textures whose device data the renderer makes again after a
    // device reset (their data's creation lists them).
    std::vector<NiRenderedTexture*> m_kRenderedTextures;
    std::vector<NiRenderedCubeMap*> m_kRenderedCubeMaps;
    std::vector<NiDynamicTexture*> m_kDynamicTextures;
    // Set while a reset drops and remakes the device data of the lists.
    bool m_bKeepTextureLists = false;

    // Depth/stencil pixel formats by device format (kept for the
    // renderer's life).
    mutable std::vector<std::pair<uint32_t, NiPixelFormat*>> m_kDepthStencilFormats;

    d3d9::D3DVIEWPORT9 m_kD3DPort;
    NiPoint3 m_kCamRight = NiPoint3(0.0f, 0.0f, 0.0f);
    NiPoint3 m_kCamUp = NiPoint3(0.0f, 0.0f, 0.0f);
    NiPoint3 m_kModelCamRight = NiPoint3(0.0f, 0.0f, 0.0f);
    NiPoint3 m_kModelCamUp = NiPoint3(0.0f, 0.0f, 0.0f);
    float m_fNearDepth = 0.1f;
    float m_fDepthRange = 100.0f;
    d3d9::D3DMATRIX m_kD3DWorld = IdentityD3DMatrix();
    bool m_bPerPassTransforms = false;
    d3d9::D3DMATRIX m_kD3DView;
    d3d9::D3DMATRIX m_kD3DProj;
    d3d9::D3DMATRIX m_kInvView;
    NiFrustum m_kCachedFrustum;
    NiRect m_kCachedPort;

    CreationParameters m_kCreation;

    // Guarded by the renderer lock and the data lock.
    std::vector<PrecacheRecord> m_kPrecacheQueue;

    // ---- drawing ----

    // One object of a batch (a free-list record).
    struct BatchEntry
    {
        NiGeometry* m_pkGeometry = nullptr;
        NiSkinPartition::Partition* m_pkPartition = nullptr;
        NiGeometryRendererData* m_pkBuffers = nullptr;
        BatchEntry* m_pkNext = nullptr;
    };
    void AddToBatch(NiGeometry* pkGeometry);
    void ReleaseBatch();
    // A triangle-based object at once (both immediate slots).
    void DrawTriangleGeometry(NiGeometry* pkGeometry);
    // The packed records an object is drawn from, made when missing.
    void PrepareForDraw(NiGeometry* pkGeometry, bool bHardwareSkinned);
    // The shader's passes over one object (the pass protocol).
    void RunPasses(NiShader* pkShader, NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                   NiGeometryRendererData* pkBuffers, const NiTransform& kWorld,
                   const NiBound& kWorldBound);
    // Shader constants and the per-object flag before a draw call.
    void CommitBeforeDraw();
    // A record of the dynamic group for vertices the renderer writes itself
    // (particles, lines): layout, counts and a locked range; null when none.
    uint8_t* LockDynamicVertices(NiGeometryData* pkData, uint32_t uiFVF, uint32_t uiStride,
                                 uint32_t uiVertices, NiDX9GeometryStreamData*& rpkRecord);

    BatchEntry* m_pkBatchHead = nullptr;
    BatchEntry* m_pkBatchTail = nullptr;
    NiPropertyState* m_pkBatchProperties = nullptr;
    NiDynamicEffectState* m_pkBatchEffects = nullptr;
    NiPointer<NiShader> m_spBatchShader;
    static inline BatchEntry* ms_pkFreeBatchEntries = nullptr;
    uint32_t m_uiMaxBonesPerPartition = 4;
};

NiSmartPointer(NiDX9Renderer);
