#pragma once
// One character's visible body as the character code uses it: the body and
// head roots, the named bones of the node table, the bone level-of-detail
// switches, the fade and the active byte. The model manager builds model
// sets; a character holds one by reference.
#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiAVObject;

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
        NODE_COUNT = 29,
    };

    // The node of a table index (0 to 28), or null when the body lacks it.
    virtual NiAVObject* GetNode(uint32_t uiIndex) const = 0;
    // The body's root (the main part) and the head's root (the second part).
    virtual NiAVObject* GetRootNode() const = 0;
    virtual NiAVObject* GetSubRootNode() const = 0;
    // The level of detail of switch 0 (body), 1 (head) or 2 (hands); -1
    // without that switch. SetLODLevel sets every switch.
    virtual int32_t GetLODLevel(uint32_t uiSwitch) const = 0;
    virtual bool SetLODLevel(int32_t iLevel) = 0;
    // Back to fully opaque, no fade running.
    virtual void ResetFade() = 0;
    // The active byte: the set is drawn while it is set.
    virtual uint8_t GetActiveByte() const = 0;
    virtual void SetActiveByte(uint8_t ucActive) = 0;
    // The per-frame work of the position step (the shadow mirror) and the
    // work after the character's update.
    virtual void Update(float fFrameTime) {}
    virtual void AfterUpdate() {}
};

using CCharacterModelSetPtr = NiPointer<CCharacterModelSet>;
