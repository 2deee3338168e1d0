#pragma once
// The post-processing chain as the game scene root drives it: a manager that
// hands out the target the 3D scene is drawn into and runs its effects (the
// depth of field is the only kind) before the UI, and the depth-of-field
// colour constants through which the scene root tints the screen. The world
// subsystem registers the manager's factory; until then no post effect runs
// and the scene is drawn straight into the capture target.
#include <cstdint>

class NiColor;
class NiRenderTargetGroup;

class PostProcessManager
{
public:
    using Factory = PostProcessManager* (*)();

    // A new manager; null while the world subsystem has registered none.
    static PostProcessManager* Create() { return s_pfnFactory ? s_pfnFactory() : nullptr; }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }

    virtual ~PostProcessManager() = default;

    // The colour-depth target the effects read the scene's depth from.
    virtual void CreateColorDepthTarget() {}
    // Makes the depth-of-field effect (active) and adds it with its focus
    // parameters (near and far clip, near focus and blur, far focus and
    // blur); false when it could not be made.
    virtual bool AddDepthOfField(float fNear, float fFar, float fNearFocus, float fNearBlur,
                                 float fFarFocus, float fFarBlur)
    {
        return false;
    }
    virtual bool HasDepthOfField() const { return false; }
    // The focus parameters back to those given at creation, then applied.
    virtual void ResetDepthOfField() {}
    virtual void ApplyDepthOfField() {}
    // After a display-mode change: the buffers again at the new size.
    virtual void RecreateResources() {}

    virtual uint32_t CountActiveEffects() const { return 0; }
    // The target the scene is drawn into this frame.
    virtual NiRenderTargetGroup* BeginFrame(float fFrameTime) { return nullptr; }
    // Runs the active effects in turn, the last into the output group; false
    // when the pre-render callback vetoed the run.
    virtual bool Render(NiRenderTargetGroup* pkOutput) { return false; }
    // The per-event operation of every active effect.
    virtual void UpdateEffects() {}

private:
    static inline Factory s_pfnFactory = nullptr;
};

// The depth-of-field colour constants ("gvDoFColorScale", "gvDoFColorOffset",
// "gvDoFMonoColor"): each becomes (r, g, b, weight). A constant the shader
// system does not know is left alone.
void SetDoFColorScale(const NiColor& kColor, float fWeight);
void SetDoFColorOffset(const NiColor& kColor, float fWeight);
void SetDoFMonoColor(const NiColor& kColor, float fWeight);
