#pragma once
// A node that fades its subtree in and out by the camera's distance: past
// its range the material alpha of the subtree steps down to 0 over sixteen
// culls (and the children are then skipped); within it the alpha steps back
// up to 1. With fading switched off the subtree is simply shown within the
// range and skipped beyond it. Level-of-detail nodes of loaded models become
// these nodes.
#include <cstdint>

#include "engine/core/scene/NiNode.h"

class RangeFadeNode : public NiNode
{
    NiDeclareRTTI;

public:
    enum State : uint8_t
    {
        STATE_IDLE = 0,
        STATE_FADING_IN = 1,
        STATE_FADING_OUT = 2,
    };
    enum Flag : uint8_t
    {
        FLAG_FADE_ENABLED = 1,
        FLAG_MARKED = 2,
    };
    static constexpr float kDefaultRangeSquared = 10000.0f;
    static constexpr float kFadeStep = 0.0625f;

    RangeFadeNode() : NiNode(0) {}

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void OnVisible(NiCullingProcess& kCuller) override;

    void SetFadeEnabled(bool bEnabled);
    bool GetFadeEnabled() const { return (m_ucFlags & FLAG_FADE_ENABLED) != 0; }
    void SetMarked(bool bMarked);
    bool GetMarked() const { return (m_ucFlags & FLAG_MARKED) != 0; }
    void SetRangeSquared(float fRangeSquared) { m_fRangeSquared = fRangeSquared; }
    float GetRangeSquared() const { return m_fRangeSquared; }
    float GetAlpha() const { return m_fAlpha; }
    uint8_t GetState() const { return m_ucState; }

private:
    // One cull's step of the fade; the eye is the camera's position.
    void StepFade(const NiPoint3& kEye);
    void CullChildren(NiCullingProcess& kCuller);

    float m_fRangeSquared = kDefaultRangeSquared;
    float m_fAlpha = 1.0f;
    uint8_t m_ucState = STATE_IDLE;
    uint8_t m_ucFlags = FLAG_FADE_ENABLED;
};

NiSmartPointer(RangeFadeNode);

// Registers the game's node classes with the scene-graph utilities (the
// range-fade and marker nodes they make) and with the scene-file reader,
// which then reads and writes them under their own class names.
void RegisterWorldNodeClasses();
