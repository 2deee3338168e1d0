#pragma once
// The game scene root: the top of the game's scene graph, its culling on a
// worker thread, the post-processing chain with the depth of field, the
// screen tint and the render targets every frame is drawn through. The
// scene is drawn into a capture texture of 16:9 shape and then presented as
// a screen quad in the window's viewport (or, without capture, straight into
// the back buffer).
#include <cstdint>

#include "engine/core/math/NiColor.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "engine/core/system/NiThread.h"

class CGameSceneRoot;
class NiAVObject;
class NiCamera;
class NiCullingProcess;
class NiDepthStencilBuffer;
class NiNode;
class NiRenderedTexture;
class NiRenderer;
class NiRenderTargetGroup;
class NiScreenElements;
class PostProcessManager;

// One cull pass of the world node on the worker thread.
class CSceneCullProc : public NiLoopedThreadProcedure
{
public:
    explicit CSceneCullProc(CGameSceneRoot& kRoot) : m_kRoot(kRoot) {}
    bool LoopedProcedure(NiThread* pkThread) override;

private:
    CGameSceneRoot& m_kRoot;
};

class CGameSceneRoot
{
public:
    // Screen tint modes: 0 none, 1 white, 2 sepia, 3 white with the colour
    // offset.
    static constexpr int32_t kTintModes = 4;
    static constexpr uint32_t kVisibleArraySize = 1152;
    static constexpr uint32_t kVisibleArrayGrowBy = 128;

    static CGameSceneRoot* GetInstance() { return s_pkInstance; }
    // Makes the one scene root (when none exists) and deletes it.
    static CGameSceneRoot* Create();
    static void Destroy();

    // Builds the node tree and starts the cull worker ("SceneCullProc").
    CGameSceneRoot();
    // Stops the worker first (after its current pass), then releases the
    // rest.
    ~CGameSceneRoot();
    CGameSceneRoot(const CGameSceneRoot&) = delete;
    CGameSceneRoot& operator=(const CGameSceneRoot&) = delete;

    // The culling process, the post-processing chain with the depth of field
    // and the root's fog, depth and alpha properties.
    void Init();

    NiNode* GetRootNode() const { return m_spRoot; }
    // What the worker culls.
    NiNode* GetWorldNode() const { return m_spWorld; }
    // Never drawn directly.
    NiNode* GetHiddenNode() const { return m_spHidden; }
    NiNode* GetStoreNode() const { return m_spStore; }
    NiNode* GetExtraNode() const { return m_spExtra; }
    NiVisibleArray& GetVisibleArray() { return m_kVisible; }
    NiCullingProcess* GetCullingProcess() const { return m_spCuller; }
    NiLoopedThread* GetCullThread() const { return m_pkThread; }

    // The camera the passes cull with: the current camera of the camera
    // manager, unless one is set here (tests, the title before cameras).
    NiCamera* GetCullCamera() const;
    void SetCullCamera(NiCamera* pkCamera) { m_pkCullCamera = pkCamera; }

    // The worker: waits for its previous pass, then releases one more pass.
    void StartCull();
    // Waits for the pass.
    void WaitForCull();
    // One pass on the calling thread: clears the visible array and culls the
    // world node into it.
    void CullWorld();
    // Waits for the pass, then draws the visible array.
    void DrawCulled();
    // Culls and draws now, on the calling thread.
    void CullAndDraw();

    // Post-processing and the depth of field.
    void CreateDepthOfField();
    bool RecreateDepthOfField();
    void NotifyPostEffects();
    PostProcessManager* GetPostProcess() const { return m_pkPostProcess; }
    bool HasDepthOfField() const;
    // Back to the focus set at creation, applied; the colour filter cleared.
    void ResetDepthOfField();

    // Screen tint (only while the depth of field exists): a mode and a fade
    // time in seconds (0: at once); one frame of a running fade.
    void SetScreenTint(int32_t iMode, float fSeconds);
    void UpdateScreenTint();
    int32_t GetTintMode() const { return m_iTintMode; }
    bool IsTintFading() const { return m_bFading; }
    float GetTintWeight() const { return m_fTintWeight; }
    float GetOffsetWeight() const { return m_fOffsetWeight; }
    const NiColor& GetTintColor() const { return m_kTintColor; }
    // The post-processing flag byte the quit to the title clears.
    uint8_t GetPostFlags() const { return m_ucPostFlags; }
    void SetPostFlags(uint8_t ucFlags) { m_ucPostFlags = ucFlags; }

    // Render targets: the capture path (the scene into a 16:9 texture
    // presented in the viewport) or the direct path (the back buffer).
    void CreateCaptureTargets(bool bWithBackdrop);
    void UseBackBufferTargets();
    void ReleaseTargets();
    bool IsCapturing() const { return m_spPresentQuad != nullptr; }
    NiRenderTargetGroup* GetCaptureGroup() const { return m_spCaptureGroup; }
    NiRenderTargetGroup* GetPresentGroup() const { return m_spPresentGroup; }
    NiRenderedTexture* GetCaptureTexture() const { return m_spCaptureTexture; }
    NiScreenElements* GetPresentQuad() const { return m_spPresentQuad; }
    NiScreenElements* GetBackdropQuad() const { return m_spBackdropQuad; }
    bool IsBackdropEnabled() const { return m_ucBackdrop != 0; }

    // A frame: the scene target (the post chain's input while an effect is
    // active, else the capture group) cleared; the post chain; the capture
    // group without scene or post work; the end of the scene with the
    // captured picture presented.
    void BeginSceneTarget();
    void RunPostProcess();
    void BeginCaptureTarget();
    void FinishScene();
    void PresentCapture();

private:
    void ApplyTint();

    static inline CGameSceneRoot* s_pkInstance = nullptr;

    NiPointer<NiNode> m_spRoot;
    NiPointer<NiNode> m_spWorld;
    NiPointer<NiNode> m_spThird;
    NiPointer<NiNode> m_spHidden;
    NiPointer<NiNode> m_spStore;
    NiPointer<NiNode> m_spExtra;
    NiVisibleArray m_kVisible{kVisibleArraySize, kVisibleArrayGrowBy};
    NiPointer<NiCullingProcess> m_spCuller;
    NiCamera* m_pkCullCamera = nullptr;

    NiPointer<NiRenderTargetGroup> m_spCaptureGroup;
    NiPointer<NiRenderTargetGroup> m_spPresentGroup;
    NiPointer<NiRenderedTexture> m_spCaptureTexture;
    NiPointer<NiDepthStencilBuffer> m_spDepth;
    NiPointer<NiScreenElements> m_spPresentQuad;
    NiPointer<NiScreenElements> m_spBackdropQuad;

    PostProcessManager* m_pkPostProcess = nullptr;
    uint8_t m_ucBackdrop = 0;
    uint8_t m_ucPostFlags = 0;

    bool m_bFading = false;
    int32_t m_iTintMode = 0;
    float m_fTintWeight = 0.0f;
    float m_fTintStep = 0.0f;
    float m_fOffsetWeight = 0.0f;
    float m_fOffsetStep = 0.0f;
    NiColor m_kTintColor{1.0f, 1.0f, 1.0f};

    CSceneCullProc m_kCullProc{*this};
    NiLoopedThread* m_pkThread = nullptr;
};

// Raises weak alpha tests in a subtree: an alpha property that blends without
// testing, or tests "greater" against less than 16, tests "greater" than 16.
void EnableAlphaTestRecursive(NiAVObject* pkObject);

// The scene root's nodes; null while no scene root exists.
NiNode* GetGameSceneRootNode();
NiNode* GetGameSceneWorldNode();
