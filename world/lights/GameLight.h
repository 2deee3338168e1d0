#pragma once
// The game's wrappers around engine lights. The light manager keeps one
// wrapper per light it manages and reaches the light only through it:
// colours, transform, dimmer, switch and lit nodes, a per-frame step (the
// sun's path through the day for directional lights) and, for point
// lights, a switch that also decides which characters the light reaches.
#include <cstdint>

#include "engine/core/property/NiLight.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiMemObject.h"

class CLightBase : public NiMemObject
{
public:
    // Type codes: 1 ambient, 2 directional, 4 point, 8 spot.
    enum : uint32_t
    {
        TYPE_AMBIENT = 1,
        TYPE_DIRECTIONAL = 2,
        TYPE_POINT = 4,
        TYPE_SPOT = 8
    };

    CLightBase(uint32_t uiType, NiPointer<NiLight> spLight);
    virtual ~CLightBase();
    CLightBase(const CLightBase&) = delete;
    CLightBase& operator=(const CLightBase&) = delete;

    virtual void Update() {}
    virtual NiLight* GetLight() const { return m_spLight; }
    virtual uint32_t GetType() const { return m_uiType; }
    virtual const NiColor& GetDiffuseColor() const { return m_spLight->GetDiffuseColor(); }
    // The colour setters advance the light's revision.
    virtual void SetDiffuseColor(const NiColor& kColor) { m_spLight->SetDiffuseColor(kColor); }
    virtual const NiColor& GetAmbientColor() const { return m_spLight->GetAmbientColor(); }
    virtual void SetAmbientColor(const NiColor& kColor) { m_spLight->SetAmbientColor(kColor); }
    virtual const NiPoint3& GetTranslate() const { return m_spLight->GetTranslate(); }
    virtual void SetTranslate(const NiPoint3& kPoint) { m_spLight->SetTranslate(kPoint); }
    virtual const NiMatrix3& GetRotate() const { return m_spLight->GetRotate(); }
    virtual void SetRotate(const NiMatrix3& kRotate) { m_spLight->SetRotate(kRotate); }
    virtual float GetDimmer() const { return m_spLight->GetDimmer(); }
    virtual bool GetSwitch() const { return m_spLight->GetSwitch(); }
    // Switches the light; a shadow generator keeps its own state.
    virtual void SetSwitch(bool bOn) { m_spLight->SetSwitch(bOn, false); }
    virtual void AttachAffectedNode(NiPointer<NiNode> spNode);
    virtual void DetachAffectedNode(NiPointer<NiNode> spNode);

protected:
    NiPointer<NiLight> m_spLight;
    uint32_t m_uiType;
};

class CLightDirection : public CLightBase
{
public:
    // The light's ambient colour is set to black.
    CLightDirection(uint32_t uiType, NiPointer<NiDirectionalLight> spLight);
    ~CLightDirection() override = default;

    // Follows the sun's key frames for the game clock's time of day (when
    // the game-state record and the light data exist), then updates the
    // light's world data.
    void Update() override;
    // The sun's place and turn at a time of day.
    static void GetSunTransform(const NiPoint3* pkPositions, const NiPoint3* pkAngles,
                                uint32_t uiHour, uint32_t uiMinute, uint32_t uiMilliseconds,
                                NiPoint3& kTranslate, NiMatrix3& kRotate);
};

class CLightPoint : public CLightBase
{
public:
    // The light must be a point light (or a kind of one).
    CLightPoint(uint32_t uiType, NiPointer<NiLight> spLight);
    ~CLightPoint() override = default;

    // Switches the light (the physics level's scene node follows the
    // switch) and then lights exactly the characters within its range.
    virtual void SetActive(bool bOn);

    // The distance at which the attenuation reaches 10 (0 when it never
    // does).
    static float ComputeRange(float fConstant, float fLinear, float fQuadratic);
    float GetRange() const { return m_fRange; }
    float GetScore() const { return m_fScore; }
    void SetScore(float fScore) { m_fScore = fScore; }

private:
    float m_fRange = 0.0f;
    float m_fScore = 0.0f;
};
