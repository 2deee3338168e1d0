#pragma once
// What the lights ask of the subsystems that are not the world's: the
// physics level's scene node, the characters a point light may reach and
// the current camera. Each subsystem fills in its own hooks when the
// program starts; a null hook answers as if its subsystem were absent (no
// level node, no characters, no camera).
#include <vector>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"

class NiNode;

// One character as the point lights see it.
struct LightCharacter
{
    // The model set's root node.
    NiNode* m_pkRoot = nullptr;
    // The model shows its farthest level of detail (switch 0 on child 3):
    // no point light reaches it.
    bool m_bFarthestDetail = false;
};

struct LightHooks
{
    // Physics: the level's scene node, or null without a level.
    NiNode* (*pfnGetLevelSceneNode)() = nullptr;
    // Characters: every character with a model set, in identifier order.
    void (*pfnCollectCharacters)(std::vector<LightCharacter>& kCharacters) = nullptr;
    // Cameras: the current camera's eye, world rotation and field of view
    // in degrees; false without a camera manager.
    bool (*pfnGetCurrentCamera)(NiPoint3& kEye, NiMatrix3& kRotation, float& fFovDegrees) = nullptr;
};

// The one set of hooks.
LightHooks& GetLightHooks();
