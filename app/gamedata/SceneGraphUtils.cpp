/*
 * Helpers that walk and edit the engine's scene graphs. Most recursive operations go through
 * ForEachInTree: a pre-order visit of the object, then each non-null child of a node in index
 * order, descending only into nodes. Game node classes and particle systems are reached only
 * through the function pointers in the SceneGraphHooks singleton, and an operation whose hook is
 * null returns without changing anything. CreateAlphaTagNames has to run before
 * SetUpAlphaPropertiesRecursive can record alpha states, which SetAlphaBlendRecursive later reads
 * back. ConvertLODNode combines the other helpers: it builds the range-fade node, moves the first
 * child under it, un-shares alpha and material, tags alpha and swaps the new node into the parent.
 */
#include "app/gamedata/SceneGraphUtils.h"

#include <cmath>
#include <cstring>

#include "engine/core/geometry/NiExtraData.h"
#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/object/NiTimeController.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiMaterialProperty.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/scene/NiLODData.h"
#include "engine/core/scene/NiLODNode.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiPortal.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/system/NiFixedString.h"

namespace
{
// The tag names, alive between start-up and shut-down.
NiFixedString* g_pkBlendTag = nullptr;
// Null before CreateAlphaTagNames and after ReleaseAlphaTagNames; BlendTag and TestTag then return
// an empty string whose Exists is false.
NiFixedString* g_pkTestTag = nullptr;

// The property types that end a type list.
constexpr unsigned int kTypeListEnd = NiProperty::MAX_TYPES;

// Returning a static empty string lets callers test Exists instead of checking for null.
const NiFixedString& BlendTag()
{
    static const NiFixedString s_kNone;
    return g_pkBlendTag ? *g_pkBlendTag : s_kNone;
}

const NiFixedString& TestTag()
{
    static const NiFixedString s_kNone;
    return g_pkTestTag ? *g_pkTestTag : s_kNone;
}

// A tag that does not exist yet counts as absent on every property.
bool HasTag(const NiAlphaProperty& kAlpha, const NiFixedString& kTag)
{
    return kTag.Exists() && kAlpha.GetExtraData(kTag) != nullptr;
}

// Visits the object and, for a node, every child that is there.
template <class Visit>
void ForEachInTree(NiAVObject* pkObject, Visit visit)
{
    // Handles both a null root and the empty child slots that GetAt returns.
    if (!pkObject)
        return;
    visit(pkObject);
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            ForEachInTree(pkNode->GetAt(i), visit);
}

NiAlphaProperty* AlphaOf(NiAVObject* pkObject)
{
    return static_cast<NiAlphaProperty*>(pkObject->GetProperty(NiProperty::ALPHA));
}

// Exact RTTI equality, so subclasses of the range-fade class do not match; false while the hook's
// RTTI is unset.
bool IsRangeFadeNode(const NiAVObject* pkObject)
{
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    return pkObject && kHooks.pkRangeFadeRTTI && pkObject->GetRTTI() == kHooks.pkRangeFadeRTTI;
}

// Follows the GetNext chain, keeping the larger value: fMax 0.5 with end times 2.0 and 1.0 gives
// 2.0.
float MaxEndKeyTime(NiTimeController* pkController, float fMax)
{
    for (; pkController; pkController = pkController->GetNext())
        if (pkController->GetEndKeyTime() > fMax)
            fMax = pkController->GetEndKeyTime();
    return fMax;
}
} // namespace

SceneGraphHooks& GetSceneGraphHooks()
{
    static SceneGraphHooks s_kHooks;
    return s_kHooks;
}

// Repeated calls keep the strings already made.
void CreateAlphaTagNames()
{
    if (!g_pkBlendTag)
        g_pkBlendTag = new NiFixedString("DABN");
    if (!g_pkTestTag)
        g_pkTestTag = new NiFixedString("DATN");
}

// A second call deletes null pointers and changes nothing.
void ReleaseAlphaTagNames()
{
    delete g_pkBlendTag;
    g_pkBlendTag = nullptr;
    delete g_pkTestTag;
    g_pkTestTag = nullptr;
}

void SetUpAlphaPropertiesRecursive(NiAVObject* pkRoot)
{
    ForEachInTree(pkRoot,
                  [](NiAVObject* pkObject)
                  {
                      NiAlphaProperty* pkAlpha = AlphaOf(pkObject);
                      // Before the tags exist, nothing is recorded.
                      if (!pkAlpha || !BlendTag().Exists())
                          return;
                      // The HasTag guards add each tag at most once, so repeated passes over a
                      // shared property do not stack extra data.
                      if (pkAlpha->GetAlphaBlending() && !HasTag(*pkAlpha, BlendTag()))
                          pkAlpha->AddExtraData(new NiExtraData(BlendTag()));
                      if (pkAlpha->GetAlphaTesting() && !HasTag(*pkAlpha, TestTag()))
                          pkAlpha->AddExtraData(new NiExtraData(TestTag()));
                  });
}

// A property tagged DABN keeps its blending; any other gets bOn. A DATN property swaps its test:
// with bOn true, blending is on and testing off; with bOn false, testing comes back. Before the
// tags exist, every property gets bOn and no test changes.
void SetAlphaBlendRecursive(NiAVObject* pkRoot, bool bOn)
{
    ForEachInTree(pkRoot,
                  [bOn](NiAVObject* pkObject)
                  {
                      NiAlphaProperty* pkAlpha = AlphaOf(pkObject);
                      if (!pkAlpha)
                          return;
                      if (!HasTag(*pkAlpha, BlendTag()))
                          pkAlpha->SetAlphaBlending(bOn);
                      if (HasTag(*pkAlpha, TestTag()))
                          pkAlpha->SetAlphaTesting(!bOn);
                  });
}

void SetMaterialAlphaRecursive(NiAVObject* pkRoot, float fAlpha)
{
    ForEachInTree(pkRoot,
                  [fAlpha](NiAVObject* pkObject)
                  {
                      if (auto* pkMaterial = static_cast<NiMaterialProperty*>(
                              pkObject->GetProperty(NiProperty::MATERIAL)))
                      {
                          // Bumps the revision: the renderer sees the change.
                          pkMaterial->SetAlpha(fAlpha);
                      }
                  });
}

void SetBaseTextureFilterMode(NiTexturingProperty* pkProperty, uint8_t ucMode)
{
    if (!pkProperty)
        return;
    NiTexturingProperty::Map* pkMap = pkProperty->GetBaseMap();
    if (!pkMap)
    {
        // A missing base map is created empty so the mode has somewhere to live.
        pkMap = new NiTexturingProperty::Map();
        pkProperty->SetBaseMap(pkMap);
    }
    // The mode occupies bits 8-11 of the map flags, masked to 4 bits. Flags 0x3456 with mode 2
    // become 0x3256.
    pkMap->SetFlags(uint16_t((pkMap->GetFlags() & ~0x0F00u) | (uint16_t(ucMode & 0x0F) << 8)));
}

void SetTextureFilterModeRecursive(NiAVObject* pkRoot, uint8_t ucMode)
{
    ForEachInTree(pkRoot,
                  [ucMode](NiAVObject* pkObject)
                  {
                      SetBaseTextureFilterMode(static_cast<NiTexturingProperty*>(
                                                   pkObject->GetProperty(NiProperty::TEXTURING)),
                                               ucMode);
                  });
}

void UpdateWorldTransformsRecursive(NiAVObject* pkRoot)
{
    // The pre-order visit updates each parent's world data before its children's.
    ForEachInTree(pkRoot, [](NiAVObject* pkObject) { pkObject->UpdateWorldData(); });
}

void UploadGeometryRecursive(NiAVObject* pkRoot)
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    ForEachInTree(pkRoot,
                  [pkRenderer](NiAVObject* pkObject)
                  {
                      NiGeometry* pkGeometry = NiDynamicCast(NiGeometry, pkObject);
                      // Particle geometry is never precached.
                      if (pkGeometry && !NiDynamicCast(NiParticles, pkObject))
                          pkRenderer->PrecacheGeometry(pkGeometry, 0, 0);
                  });
}

void ResetParticleSystemsRecursive(NiAVObject* pkRoot)
{
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    // Both particle hooks are needed; with either one null, nothing is reset.
    if (!kHooks.pfnIsParticleSystem || !kHooks.pfnResetParticleSystem)
        return;
    ForEachInTree(pkRoot,
                  [&kHooks](NiAVObject* pkObject)
                  {
                      if (kHooks.pfnIsParticleSystem(pkObject))
                          kHooks.pfnResetParticleSystem(pkObject);
                  });
}

void SetRangeFadeRecursive(NiAVObject* pkRoot, bool bOn)
{
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    if (!kHooks.pfnSetRangeFadeEnabled)
        return;
    ForEachInTree(pkRoot,
                  [&kHooks, bOn](NiAVObject* pkObject)
                  {
                      if (IsRangeFadeNode(pkObject))
                          kHooks.pfnSetRangeFadeEnabled(static_cast<NiNode*>(pkObject), bOn);
                  });
}

// Unlike ForEachInTree, stops at the first range-fade node on each branch, so nested range-fade
// nodes are never marked.
void MarkRangeFadeNodesRecursive(NiAVObject* pkRoot)
{
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    if (!pkRoot || !kHooks.pfnMarkRangeFadeNode)
        return;
    if (IsRangeFadeNode(pkRoot))
    {
        // The first on the branch; what lies below belongs to it.
        kHooks.pfnMarkRangeFadeNode(static_cast<NiNode*>(pkRoot));
        return;
    }
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkRoot))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            MarkRangeFadeNodesRecursive(pkNode->GetAt(i));
}

void AttachPropertyToObject(NiAVObject* pkObject, NiProperty* pkProperty)
{
    if (pkObject && pkProperty)
        pkObject->AttachProperty(pkProperty);
}

void DetachPropertyFromObject(NiAVObject* pkObject, NiProperty* pkProperty)
{
    if (pkObject && pkProperty)
        pkObject->DetachProperty(pkProperty);
}

void ReplacePropertyRecursive(NiAVObject* pkRoot, NiProperty* pkProperty)
{
    if (!pkProperty)
        return;
    // Holds a reference across the detach-then-attach, so a property that is already attached is
    // not freed when its last holder detaches it.
    NiPropertyPtr spKeep = pkProperty;
    ForEachInTree(pkRoot,
                  [pkProperty](NiAVObject* pkObject)
                  {
                      // Detaching the old property of the same type first leaves one property of
                      // that type on each object.
                      if (NiProperty* pkOld = pkObject->GetProperty(pkProperty->Type()))
                          pkObject->DetachProperty(pkOld);
                      pkObject->AttachProperty(pkProperty);
                  });
}

void MakePropertiesUniqueRecursive(NiAVObject* pkRoot, const unsigned int* puiTypes)
{
    if (!puiTypes)
        return;
    ForEachInTree(pkRoot,
                  [puiTypes](NiAVObject* pkObject)
                  {
                      for (const unsigned int* puiType = puiTypes; *puiType != kTypeListEnd;
                           ++puiType)
                      {
                          NiPropertyPtr spShared = pkObject->GetProperty(*puiType);
                          if (!spShared)
                              continue;
                          // A failed clone leaves the shared property in place.
                          auto* pkClone = NiDynamicCast(NiProperty, spShared->Clone());
                          if (!pkClone)
                              continue;
                          // Each object now owns its copy, so later changes such as
                          // SetMaterialAlphaRecursive affect only this tree.
                          pkObject->DetachProperty(spShared);
                          pkObject->AttachProperty(pkClone);
                      }
                  });
}

float GetMaxControllerTimeRecursive(NiAVObject* pkRoot, float fStart)
{
    float fMax = fStart;
    // fStart is a floor: a tree with no controllers returns it unchanged.
    ForEachInTree(pkRoot,
                  [&fMax](NiAVObject* pkObject)
                  {
                      fMax = MaxEndKeyTime(pkObject->GetControllers(), fMax);
                      for (unsigned int i = 0; i < pkObject->GetPropertyCount(); ++i)
                          if (NiProperty* pkProperty = pkObject->GetPropertyAt(i))
                              fMax = MaxEndKeyTime(pkProperty->GetControllers(), fMax);
                  });
    return fMax;
}

void ReplaceNullNodesRecursive(NiNode* pkRoot)
{
    if (!pkRoot)
        return;
    // Only childless nodes are candidates; a node with children is searched instead.
    if (pkRoot->GetChildCount() > 0)
    {
        for (unsigned int i = 0; i < pkRoot->GetArrayCount(); ++i)
            if (NiNode* pkChild = NiDynamicCast(NiNode, pkRoot->GetAt(i)))
                ReplaceNullNodesRecursive(pkChild);
        return;
    }
    const char* pcName = pkRoot->GetName();
    NiNode* pkParent = pkRoot->GetParent();
    // Case-sensitive substring test, so "LeftNull" and "nullpoint" both match, but "NULL" does
    // not. A node with no parent is never replaced.
    if (!pcName || !pkParent || (!std::strstr(pcName, "Null") && !std::strstr(pcName, "null")))
        return;
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    NiNode* pkReplacement =
        kHooks.pfnCreateCustomUpdateNode ? kHooks.pfnCreateCustomUpdateNode() : new NiNode;
    // Only the name carries over to the replacement.
    pkReplacement->SetName(pkRoot->GetName());
    for (unsigned int i = 0; i < pkParent->GetArrayCount(); ++i)
    {
        if (pkParent->GetAt(i) == pkRoot)
        {
            // The old node goes with the reference SetAt hands back.
            pkParent->SetAt(i, pkReplacement);
            return;
        }
    }
}

NiAVObject* ConvertLODNode(NiLODNode* pkNode)
{
    const SceneGraphHooks& kHooks = GetSceneGraphHooks();
    // Returning the LOD node lets ConvertLODNodesRecursive descend into it unchanged.
    if (!pkNode || !pkNode->GetParent() || !kHooks.pfnCreateRangeFadeNode)
        return pkNode;
    NiNode* pkParent = pkNode->GetParent();
    NiPointer<NiNode> spFade = kHooks.pfnCreateRangeFadeNode();
    if (!spFade)
        return pkNode;
    spFade->SetName(pkNode->GetName());
    spFade->SetRotate(pkNode->GetRotate());
    spFade->SetTranslate(pkNode->GetTranslate());
    // The absolute value turns a negative scale positive.
    spFade->SetScale(std::fabs(pkNode->GetScale()));
    // The selective-update bits 1 to 4.
    constexpr uint16_t kCopiedFlags = 0x1E;
    spFade->SetFlags(
        uint16_t((spFade->GetFlags() & ~kCopiedFlags) | (pkNode->GetFlags() & kCopiedFlags)));
    if (auto* pkRanges = NiDynamicCast(NiRangeLODData, pkNode->GetLODData());
        pkRanges && pkRanges->GetNumRanges() > 0 && kHooks.pfnSetRangeFadeDistanceSquared)
    {
        // Only the first range's far distance is used, squared: a far value of 50 gives 2500.
        const float fFar = pkRanges->GetRange(0).m_fFar;
        kHooks.pfnSetRangeFadeDistanceSquared(spFade, fFar * fFar);
    }

    // Keeps the LOD node alive after SetAt removes it from the parent, until this function
    // returns.
    NiAVObjectPtr spKeepNode = pkNode;
    // Only the first child moves; any other children stay with the LOD node as it leaves the tree.
    if (NiAVObject* pkFirst = pkNode->GetArrayCount() > 0 ? pkNode->GetAt(0) : nullptr)
    {
        NiAVObjectPtr spFirst = pkNode->DetachChild(pkFirst);
        spFade->AttachChild(spFirst);
        constexpr unsigned int kUnique[] = {NiProperty::ALPHA, NiProperty::MATERIAL, kTypeListEnd};
        // Un-sharing alpha and material means fading this node cannot change other models that
        // shared those properties.
        MakePropertiesUniqueRecursive(spFirst, kUnique);
    }
    // Tags the first alpha states before any fade changes them, so SetAlphaBlendRecursive can
    // restore them.
    SetUpAlphaPropertiesRecursive(spFade);
    spFade->UpdateProperties();

    for (unsigned int i = 0; i < pkParent->GetArrayCount(); ++i)
    {
        if (pkParent->GetAt(i) == pkNode)
        {
            pkParent->SetAt(i, spFade);
            break;
        }
    }
    // Registers the node as a room fixture when the parent is a room.
    if (NiRoom* pkRoom = NiDynamicCast(NiRoom, pkParent))
        pkRoom->AddFixture(spFade);
    return spFade;
}

void ConvertLODNodesRecursive(NiAVObject* pkRoot)
{
    if (!pkRoot)
        return;
    NiAVObject* pkObject = pkRoot;
    if (NiLODNode* pkLOD = NiDynamicCast(NiLODNode, pkRoot))
        pkObject = ConvertLODNode(pkLOD);
    // Descends into the converted node, so LOD nodes inside the moved first child are converted as
    // well; children that are not nodes are skipped.
    if (NiNode* pkNode = NiDynamicCast(NiNode, pkObject))
        for (unsigned int i = 0; i < pkNode->GetArrayCount(); ++i)
            if (NiNode* pkChild = NiDynamicCast(NiNode, pkNode->GetAt(i)))
                ConvertLODNodesRecursive(pkChild);
}

void OrthonormaliseRotation(NiMatrix3& kRotation)
{
    // Each column is scaled to unit length on its own and the angles between columns stay as they
    // are: (3, 0, 4) becomes (0.6, 0, 0.8).
    for (int iColumn = 0; iColumn < 3; ++iColumn)
    {
        const float fX = kRotation.GetEntry(0, iColumn);
        const float fY = kRotation.GetEntry(1, iColumn);
        const float fZ = kRotation.GetEntry(2, iColumn);
        const float fLength = std::sqrt(fX * fX + fY * fY + fZ * fZ);
        const float fScale = fLength < 1e-6f ? 0.0f : 1.0f / fLength;
        kRotation.SetEntry(0, iColumn, fX * fScale);
        kRotation.SetEntry(1, iColumn, fY * fScale);
        kRotation.SetEntry(2, iColumn, fZ * fScale);
    }
}
