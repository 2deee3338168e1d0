#pragma once
// Free functions that prepare and adjust loaded scene graphs: walking a
// subtree to change its alpha, material, texturing and particle state;
// attaching, detaching, replacing and un-sharing properties; handing
// geometry to the renderer; replacing placeholder nodes named "Null"; and
// turning the engine's level-of-detail nodes into the game's range-fade
// nodes. Characters, the map, effects and the UI call them after loading
// models.
//
// A node's children are visited in index order, skipping empty slots; only
// nodes are descended into.
#include <cstdint>

class NiAVObject;
class NiLODNode;
class NiMatrix3;
class NiNode;
class NiProperty;
class NiRTTI;
class NiTexturingProperty;

// The game's node classes and the particle systems, which live above these
// utilities, reached through what their subsystems register.
struct SceneGraphHooks
{
    // A new empty node that keeps a bound of its own position; while null a
    // plain node stands in.
    NiNode* (*pfnCreateCustomUpdateNode)() = nullptr;
    // The range-fade node: its class record, a new one, its fade switch, its
    // mark and its fade distance (squared). While absent no level-of-detail
    // node is converted.
    const NiRTTI* pkRangeFadeRTTI = nullptr;
    NiNode* (*pfnCreateRangeFadeNode)() = nullptr;
    void (*pfnSetRangeFadeEnabled)(NiNode* pkNode, bool bEnabled) = nullptr;
    void (*pfnMarkRangeFadeNode)(NiNode* pkNode) = nullptr;
    void (*pfnSetRangeFadeDistanceSquared)(NiNode* pkNode, float fDistanceSquared) = nullptr;
    // Particle systems: whether an object is one; marks it for a reset and
    // runs its time operation with the largest float.
    bool (*pfnIsParticleSystem)(const NiAVObject* pkObject) = nullptr;
    void (*pfnResetParticleSystem)(NiAVObject* pkObject) = nullptr;
};
SceneGraphHooks& GetSceneGraphHooks();

// The extra-data tags that record an alpha property's first state: "DABN"
// (blending was on) and "DATN" (the test was on). Made at start-up,
// released at shut-down.
void CreateAlphaTagNames();
void ReleaseAlphaTagNames();

// Recursive operations (the object, then every child of a node).
void SetUpAlphaPropertiesRecursive(NiAVObject* pkRoot);
void SetAlphaBlendRecursive(NiAVObject* pkRoot, bool bOn);
void SetMaterialAlphaRecursive(NiAVObject* pkRoot, float fAlpha);
void SetTextureFilterModeRecursive(NiAVObject* pkRoot, uint8_t ucMode);
void UpdateWorldTransformsRecursive(NiAVObject* pkRoot);
void UploadGeometryRecursive(NiAVObject* pkRoot);
void ResetParticleSystemsRecursive(NiAVObject* pkRoot);
void SetRangeFadeRecursive(NiAVObject* pkRoot, bool bOn);
void MarkRangeFadeNodesRecursive(NiAVObject* pkRoot);
void ReplacePropertyRecursive(NiAVObject* pkRoot, NiProperty* pkProperty);
// The list of property types ends with 12.
void MakePropertiesUniqueRecursive(NiAVObject* pkRoot, const unsigned int* puiTypes);
float GetMaxControllerTimeRecursive(NiAVObject* pkRoot, float fStart);
void ReplaceNullNodesRecursive(NiNode* pkRoot);
void ConvertLODNodesRecursive(NiAVObject* pkRoot);

// Single objects.
void AttachPropertyToObject(NiAVObject* pkObject, NiProperty* pkProperty);
void DetachPropertyFromObject(NiAVObject* pkObject, NiProperty* pkProperty);
void SetBaseTextureFilterMode(NiTexturingProperty* pkProperty, uint8_t ucMode);
// Each column of the matrix normalised in place (a column shorter than
// 1e-6 becomes zero).
void OrthonormaliseRotation(NiMatrix3& kRotation);
// A range-fade node in the LOD node's place (the LOD node's first child
// under it); the LOD node itself when it has no parent or no range-fade
// node can be made.
NiAVObject* ConvertLODNode(NiLODNode* pkNode);
