#pragma once
// One character's visible body: a body model with its skeleton, a head
// hung under the body's head bone, two interchangeable pairs of hand models
// hung under the wrists and an optional shadow model that copies the body's
// pose. It names the character's bones (a fixed table of 29), carries the
// four bone level-of-detail controllers, visibility and shadow casting, and
// the fade used when a character crosses the far level-of-detail distance.
// The model manager builds model sets; a character holds one by reference.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/anim/NiBoneLODController.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/scene/NiAVObject.h"

class CCharacterModelManager;
class NiNode;

// A part of a model set: the model name and a clone of the loaded model.
class CNameModel
{
public:
    CNameModel(std::string kName, NiAVObject* pkModel)
        : m_kName(std::move(kName)), m_spModel(pkModel)
    {
    }
    const std::string& GetName() const { return m_kName; }
    NiAVObject* GetModel() const { return m_spModel; }

private:
    std::string m_kName;
    NiAVObjectPtr m_spModel;
};

// A right and a left hand model; released through the manager.
class CCharacterModelHand
{
public:
    CCharacterModelHand(CCharacterModelManager* pkManager, std::unique_ptr<CNameModel> spRight,
                        std::unique_ptr<CNameModel> spLeft);
    ~CCharacterModelHand();
    NiAVObject* GetRight() const { return m_spRight ? m_spRight->GetModel() : nullptr; }
    NiAVObject* GetLeft() const { return m_spLeft ? m_spLeft->GetModel() : nullptr; }

private:
    std::unique_ptr<CNameModel> m_spRight, m_spLeft;
    CCharacterModelManager* m_pkManager;
};

// The pose copy from the body to its separate shadow model.
class ShadowModelMirror
{
public:
    static constexpr uint32_t kMaxPairs = 60;
    ShadowModelMirror(NiAVObject* pkShadowRoot, NiAVObject* pkBodyRoot);
    void Update();
    void SetScale(float fScale) { m_fScale = fScale; }
    float GetScale() const { return m_fScale; }
    uint32_t GetPairCount() const { return m_uiPairs; }

private:
    void Collect(NiAVObject* pkSource, NiAVObject* pkDestination);

    NiAVObject* m_pkShadowRoot;
    NiAVObject* m_pkBodyRoot;
    NiAVObject* m_pkShadowMain = nullptr;
    float m_fScale = 1.0f;
    uint32_t m_uiPairs = 0;
    NiAVObject* m_apkSources[kMaxPairs] = {};
    NiAVObject* m_apkDestinations[kMaxPairs] = {};
    NiAVObject* m_apkExtra[2] = {};
};

class CCharacterModelSet : public NiRefObject
{
public:
    // Indices of the node table the character code names.
    enum : uint32_t
    {
        NODE_MAIN = 0,
        NODE_WAIST = 1,
        NODE_CHEST = 2,
        NODE_HEAD = 4,
        NODE_R_SHOULDER = 5,
        NODE_L_SHOULDER = 6,
        NODE_R_WRIST = 13,
        NODE_L_WRIST = 14,
        NODE_R_KNEE = 17,
        NODE_L_KNEE = 18,
        NODE_R_ANKLE = 19,
        NODE_L_ANKLE = 20,
        NODE_R_WEAPON_BASE = 23,
        NODE_L_WEAPON_BASE = 24,
        NODE_R_HIP_BASE = 25,
        NODE_L_HIP_BASE = 26,
        NODE_R_CROTCH_BASE = 27,
        NODE_L_CROTCH_BASE = 28,
        NODE_COUNT = 29,
    };
    enum : int32_t
    {
        FADE_IDLE = 0,
        FADE_IN = 1,
        FADE_OUT = 2,
    };
    static const char* const kNodeNames[NODE_COUNT];

    CCharacterModelSet(CCharacterModelManager* pkManager, std::unique_ptr<CNameModel> spBody,
                       std::unique_ptr<CNameModel> spHead,
                       std::unique_ptr<CCharacterModelHand> spLowHands,
                       std::unique_ptr<CCharacterModelHand> spHighHands);
    ~CCharacterModelSet() override;

    // The node of a table index (0 to 28), or null when the body lacks it.
    virtual NiAVObject* GetNode(uint32_t uiIndex) const;
    // The body's root (the main part) and the head's root (the second part).
    virtual NiAVObject* GetRootNode() const;
    virtual NiAVObject* GetSubRootNode() const;
    // The level of detail of switch 0 (body), 1 (head) or 2 (hands); -1
    // without that switch. SetLODLevel sets every switch.
    virtual int32_t GetLODLevel(uint32_t uiSwitch) const;
    virtual bool SetLODLevel(int32_t iLevel);
    bool SetSwitchLevel(uint32_t uiSwitch, int32_t iLevel);
    bool SetSwitchLevelFaded(uint32_t uiSwitch, int32_t iLevel);
    // Back to fully opaque, no fade running.
    virtual void ResetFade();
    void UpdateFade();
    void FadeOutNow();
    float GetFadeAlpha() const { return m_fFadeAlpha; }
    int32_t GetFadeState() const { return m_iFadeState; }
    // The active byte: the set is drawn while it is set.
    virtual uint8_t GetActiveByte() const { return m_ucActive; }
    virtual void SetActiveByte(uint8_t ucActive) { m_ucActive = ucActive; }
    void SetVisible(bool bShow);
    bool IsVisible() const;
    void SetChildNodesCulled(bool bShow);
    void SetHandModels(int32_t iPair);
    int32_t GetHandPair() const { return m_iHandPair; }
    // The right or left hand model of pair 0 (low) or 1 (high), or null.
    NiAVObject* GetHandModel(uint32_t uiPair, bool bRight) const;
    void SetShadowModel(std::unique_ptr<CNameModel> spShadow);
    void SetShadowScale(float fScale);
    ShadowModelMirror* GetShadowMirror() const { return m_spMirror.get(); }
    void UpdateShadowMirror();
    void DetachFromScene();
    void ReleaseParts();
    // The two attached objects whose local translation is reset every frame.
    void SetResetObject(uint32_t uiIndex, NiAVObject* pkObject);
    // The per-frame work of the position step (the shadow mirror) and the
    // work after the character's update.
    virtual void Update(float fFrameTime) { UpdateShadowMirror(); }
    virtual void AfterUpdate();
    NiBoneLODController* GetController(uint32_t uiIndex) const;

protected:
    // For stand-ins that supply their own nodes.
    CCharacterModelSet() = default;

private:
    void AttachHead();
    void ApplyFade();
    void SetBlending(bool bOn);

    int32_t m_iHandPair = -1;
    CCharacterModelManager* m_pkManager = nullptr;
    std::unique_ptr<CNameModel> m_spBody, m_spHead;
    std::unique_ptr<CCharacterModelHand> m_aspHands[2];
    std::unique_ptr<CNameModel> m_spShadow;
    NiAVObject* m_apkNodes[NODE_COUNT] = {};
    NiAVObject* m_pkSpc = nullptr;
    NiPointer<NiBoneLODController> m_aspControllers[4];
    uint8_t m_ucActive = 1;
    float m_fFadeAlpha = 1.0f;
    int32_t m_iFadeState = FADE_IDLE;
    int32_t m_aiKept[2] = {0, 1};
    float m_fKept = 0.0f;
    std::unique_ptr<ShadowModelMirror> m_spMirror;
    NiAVObject* m_apkResetObjects[2] = {};
    NiPointer<NiAlphaProperty> m_spAlpha;
};

using CCharacterModelSetPtr = NiPointer<CCharacterModelSet>;

// The first bone level-of-detail controller of a subtree (own controllers
// first, then the children in order), or null.
NiBoneLODController* FindBoneLodController(NiAVObject* pkObject);
