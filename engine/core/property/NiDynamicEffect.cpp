/*
 * Implements the shared machinery of lights and texture effects. Affected nodes are kept in step
 * with each node's own effect list through AttachEffect and DetachEffect, while unaffected nodes
 * are followed through registered links that OnLinkTargetGone clears. Attaching or removing a
 * shadow generator moves a light between its plain and shadowing type. NiDynamicEffectState
 * gathers the effects reaching one piece of geometry, with lights and projected textures ordered
 * by the effects' unique indices. Cloning rebuilds the node lists from the clone map, and
 * streaming stores only the switch and the unaffected nodes.
 */
#include "engine/core/property/NiDynamicEffect.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/property/NiDynamicEffectState.h"
#include "engine/core/property/NiTextureEffect.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiShadowGenerator.h"
#include "engine/core/scene/NiShadowSystem.h"

NiImplementRTTI(NiDynamicEffect, NiAVObject);

// Shared by every effect and never reused: the first effect made gets 2.
std::atomic<int> NiDynamicEffect::ms_iNextIndex{1};

// The increment is atomic, so effects built on different threads still get distinct indices.
NiDynamicEffect::NiDynamicEffect() : m_iIndex(++ms_iNextIndex) {}

NiDynamicEffect::~NiDynamicEffect()
{
    // Both lists are emptied first, so neither the nodes' effect lists nor the link registry still
    // refer to this effect once it is freed.
    DetachAllAffectedNodes();
    DetachAllUnaffectedNodes();
    if (m_pkShadowGenerator)
    {
        // The generator's pointer back to this effect is cleared before it leaves the shadow
        // system, which may not exist.
        m_pkShadowGenerator->SetAssignedDynamicEffect(nullptr);
        if (NiShadowSystem* pkSystem = NiShadowSystem::GetShadowSystem())
            pkSystem->RemoveShadowGenerator(m_pkShadowGenerator);
    }
}

void NiDynamicEffect::SetSwitch(bool bOn, bool bPassToGenerator)
{
    m_bOn = bOn;
    // With bPassToGenerator false only the effect's own switch changes.
    if (bPassToGenerator && m_pkShadowGenerator)
        m_pkShadowGenerator->SetActive(bOn, false, false);
}

void NiDynamicEffect::SetShadowGenerator(NiShadowGenerator* pkGenerator)
{
    m_pkShadowGenerator = pkGenerator;
    // Only types 5 to 7 drop by 3 and only 2 to 4 rise by 3: removing the generator from
    // SHADOWSPOT_LIGHT (7) gives SPOT_LIGHT (4), and adding one to POINT_LIGHT (2) gives
    // SHADOWPOINT_LIGHT (5). Ambient lights, texture effects and UNSET keep their type either way.
    if (!pkGenerator && m_ucEffectType > SPOT_LIGHT && m_ucEffectType < TEXTURE_EFFECT)
        m_ucEffectType = (uint8_t)(m_ucEffectType - 3);
    else if (pkGenerator && m_ucEffectType < SHADOWPOINT_LIGHT && m_ucEffectType >= POINT_LIGHT)
        m_ucEffectType = (uint8_t)(m_ucEffectType + 3);
}

void NiDynamicEffect::AttachAffectedNode(NiNode* pkNode)
{
    if (!pkNode)
        return;
    // A node already attached is ignored, so its AttachEffect runs only once per attachment.
    if (std::find(m_kAffectedNodeList.begin(), m_kAffectedNodeList.end(), pkNode) !=
        m_kAffectedNodeList.end())
    {
        return;
    }
    // The newest node goes to the head of the list.
    m_kAffectedNodeList.push_front(pkNode);
    pkNode->AttachEffect(this);
}

void NiDynamicEffect::DetachAffectedNode(NiNode* pkNode)
{
    // A null node or one not attached is not found, and nothing happens.
    auto it = std::find(m_kAffectedNodeList.begin(), m_kAffectedNodeList.end(), pkNode);
    if (it == m_kAffectedNodeList.end())
        return;
    m_kAffectedNodeList.erase(it);
    pkNode->DetachEffect(this);
}

void NiDynamicEffect::DetachAllAffectedNodes()
{
    // The loop checks the list afresh on each pass and takes each node off before its DetachEffect
    // runs, so nothing depends on an iterator across that call.
    while (!m_kAffectedNodeList.empty())
    {
        NiNode* pkNode = m_kAffectedNodeList.front();
        m_kAffectedNodeList.pop_front();
        pkNode->DetachEffect(this);
    }
}

void NiDynamicEffect::AttachUnaffectedNode(NiNode* pkNode)
{
    // A duplicate is ignored, so each node is registered as a link only once.
    if (!pkNode || IsUnaffectedNode(pkNode))
        return;
    // Registered before it is stored, so OnLinkTargetGone can purge the entry if the node is
    // destroyed.
    NiObjectLink::Add(pkNode, this);
    m_kUnaffectedNodeList.push_front(pkNode);
}

void NiDynamicEffect::OnLinkTargetGone(NiObjectNET* pkTarget)
{
    // Every entry equal to the destroyed node is dropped; no link is removed, since the node is
    // already gone.
    m_kUnaffectedNodeList.remove_if([&](NiNode* pkNode)
                                    { return static_cast<NiObjectNET*>(pkNode) == pkTarget; });
}

void NiDynamicEffect::DetachUnaffectedNode(NiNode* pkNode)
{
    auto it = std::find(m_kUnaffectedNodeList.begin(), m_kUnaffectedNodeList.end(), pkNode);
    if (it == m_kUnaffectedNodeList.end())
        return;
    m_kUnaffectedNodeList.erase(it);
    // The link is unregistered only for a node that was in the list.
    NiObjectLink::Remove(pkNode, this);
}

void NiDynamicEffect::DetachAllUnaffectedNodes()
{
    // Every link is unregistered before the list is cleared.
    for (NiNode* pkNode : m_kUnaffectedNodeList)
        NiObjectLink::Remove(pkNode, this);
    m_kUnaffectedNodeList.clear();
}

bool NiDynamicEffect::IsUnaffectedNode(NiNode* pkNode) const
{
    return std::find(m_kUnaffectedNodeList.begin(), m_kUnaffectedNodeList.end(), pkNode) !=
           m_kUnaffectedNodeList.end();
}

//--------------------------------------------------------------------------
// Effect state
//--------------------------------------------------------------------------

namespace
{
// Keeps the list in ascending index order and skips an effect already present. With indices 2, 5,
// 9, inserting 7 stops at 9 and gives 2, 5, 7, 9; inserting 5 finds the equal index and returns,
// since indices are unique per effect.
template <class T>
void InsertByIndex(std::list<T*>& kList, T* pkEffect)
{
    int iIndex = pkEffect->GetIndex();
    auto it = kList.begin();
    while (it != kList.end() && (*it)->GetIndex() < iIndex)
        ++it;
    if (it != kList.end() && (*it)->GetIndex() == iIndex)
        return;
    kList.insert(it, pkEffect);
}
} // namespace

// The lists and map pointers are copied, so the new state refers to the same effects; the
// reference-count base is default-constructed rather than copied.
NiDynamicEffectState::NiDynamicEffectState(const NiDynamicEffectState& kState)
    : NiRefObject(), m_bMultiTexture(kState.m_bMultiTexture), m_kLightList(kState.m_kLightList),
      m_kProjLightList(kState.m_kProjLightList), m_kProjShadowList(kState.m_kProjShadowList),
      m_pkEnvironMap(kState.m_pkEnvironMap), m_pkFogMap(kState.m_pkFogMap)
{
}

void NiDynamicEffectState::AddEffect(NiDynamicEffect* pkEffect)
{
    if (!pkEffect)
        return;
    // Every light type goes into the one light list; an effect that is neither a light nor a
    // texture effect, such as one still UNSET (0xFF), is ignored.
    if (pkEffect->IsLight())
    {
        InsertByIndex(m_kLightList, pkEffect);
        return;
    }
    if (pkEffect->GetEffectType() != NiDynamicEffect::TEXTURE_EFFECT)
        return;

    NiTextureEffect* pkTexEffect = static_cast<NiTextureEffect*>(pkEffect);
    // Projected lights and shadows collect in sorted lists, while the environment and fog maps
    // each have a single slot that a later effect replaces.
    switch (pkTexEffect->GetTextureType())
    {
    case NiTextureEffect::PROJECTED_LIGHT: InsertByIndex(m_kProjLightList, pkTexEffect); break;
    case NiTextureEffect::PROJECTED_SHADOW: InsertByIndex(m_kProjShadowList, pkTexEffect); break;
    case NiTextureEffect::ENVIRONMENT_MAP: m_pkEnvironMap = pkTexEffect; break;
    case NiTextureEffect::FOG_MAP: m_pkFogMap = pkTexEffect; break;
    // An unknown texture type leaves the state and the multi-texture flag unchanged.
    default: return;
    }
    m_bMultiTexture = true;
}

void NiDynamicEffectState::RemoveEffect(NiDynamicEffect* pkEffect)
{
    if (!pkEffect)
        return;
    if (pkEffect->IsLight())
    {
        // Removing a light never changes the multi-texture flag.
        m_kLightList.remove(pkEffect);
        return;
    }
    if (pkEffect->GetEffectType() != NiDynamicEffect::TEXTURE_EFFECT)
        return;

    NiTextureEffect* pkTexEffect = static_cast<NiTextureEffect*>(pkEffect);
    // A texture effect is taken out of both projected lists and both slots without consulting its
    // texture type.
    m_kProjLightList.remove(pkTexEffect);
    m_kProjShadowList.remove(pkTexEffect);
    if (m_pkEnvironMap == pkTexEffect)
        m_pkEnvironMap = nullptr;
    if (m_pkFogMap == pkTexEffect)
        m_pkFogMap = nullptr;
    // The flag is recomputed from whatever texture effects remain.
    UpdateMultiTexture();
}

void NiDynamicEffectState::UpdateMultiTexture()
{
    m_bMultiTexture = !m_kProjLightList.empty() || !m_kProjShadowList.empty() ||
                      m_pkEnvironMap != nullptr || m_pkFogMap != nullptr;
}

// Fills the vector in a fixed order: lights, projected lights, projected shadows, then the
// environment and fog maps; any earlier content is discarded.
void NiDynamicEffectState::GetAllEffects(std::vector<NiDynamicEffect*>& kEffects) const
{
    kEffects.clear();
    kEffects.insert(kEffects.end(), m_kLightList.begin(), m_kLightList.end());
    kEffects.insert(kEffects.end(), m_kProjLightList.begin(), m_kProjLightList.end());
    kEffects.insert(kEffects.end(), m_kProjShadowList.begin(), m_kProjShadowList.end());
    if (m_pkEnvironMap)
        kEffects.push_back(m_pkEnvironMap);
    if (m_pkFogMap)
        kEffects.push_back(m_pkFogMap);
}

//--------------------------------------------------------------------------
// Object model
//--------------------------------------------------------------------------

NiObject* NiDynamicEffect::CreateClone(NiCloningProcess&)
{
    // Returning itself records the original as its own clone, which ProcessClone then detects and
    // leaves the node lists untouched.
    return this;
}

void NiDynamicEffect::CopyMembers(NiDynamicEffect* pkDest, NiCloningProcess& kCloning)
{
    NiAVObject::CopyMembers(pkDest, kCloning);
    // The index is not copied, since the clone's constructor gave it a new one; the node lists and
    // the shadow generator are not copied here either, and ProcessClone rebuilds the lists.
    pkDest->m_bOn = m_bOn;
    pkDest->m_uiPushCount = m_uiPushCount;
    pkDest->m_uiRevID = m_uiRevID;
}

void NiDynamicEffect::ProcessClone(NiCloningProcess& kCloning)
{
    // The scene-object part first, as nodes and geometry do, so that the
    // effect's own properties and controllers are repaired too.
    NiAVObject::ProcessClone(kCloning);

    // The generator is processed even when this effect has no separate clone.
    if (m_pkShadowGenerator)
        m_pkShadowGenerator->ProcessClone(kCloning);

    NiObject* pkCloneObject = nullptr;
    // When the map has no entry the pointer stays null, and nothing more is done.
    kCloning.m_pkCloneMap->GetAt(this, pkCloneObject);
    NiDynamicEffect* pkClone = NiDynamicCast(NiDynamicEffect, pkCloneObject);
    if (!pkClone || pkClone == this)
        return;

    uint32_t uiRelation = kCloning.m_uiNodeRelationBehavior;
    // Relation 0 gives the clone no affected or unaffected nodes.
    if (uiRelation == 0)
        return;

    // A node that was cloned maps to its clone; one that was not is dropped under relation 1 and
    // kept as the original node under any other nonzero relation.
    auto Resolve = [&](NiNode* pkNode) -> NiNode*
    {
        NiObject* pkNodeClone = nullptr;
        if (kCloning.m_pkCloneMap->GetAt(pkNode, pkNodeClone))
            return NiDynamicCast(NiNode, pkNodeClone);
        return uiRelation == 1 ? nullptr : pkNode;
    };

    // Walking from the tail and attaching each at the head gives the clone's lists the same order
    // as this effect's lists.
    for (auto it = m_kAffectedNodeList.rbegin(); it != m_kAffectedNodeList.rend(); ++it)
    {
        if (NiNode* pkNode = Resolve(*it))
            pkClone->AttachAffectedNode(pkNode);
    }
    for (auto it = m_kUnaffectedNodeList.rbegin(); it != m_kUnaffectedNodeList.rend(); ++it)
    {
        if (NiNode* pkNode = Resolve(*it))
            pkClone->AttachUnaffectedNode(pkNode);
    }
}

bool NiDynamicEffect::IsEqual(NiObject* pkObject)
{
    if (!NiAVObject::IsEqual(pkObject))
        return false;
    NiDynamicEffect* pkOther = static_cast<NiDynamicEffect*>(pkObject);
    // Node identities are not compared, only how many there are.
    return m_kAffectedNodeList.size() == pkOther->m_kAffectedNodeList.size() &&
           m_kUnaffectedNodeList.size() == pkOther->m_kUnaffectedNodeList.size();
}

void NiDynamicEffect::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiAVObject::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    // The counter runs across both lists: with two affected nodes and one unaffected node the
    // labels are affected node[0], affected node[1] and unaffected node[2].
    int i = 0;
    // 40 bytes holds the longer label with any int index.
    char acName[40];
    for (NiNode* pkNode : m_kAffectedNodeList)
    {
        std::snprintf(acName, sizeof(acName), "affected node[%d]", i++);
        pkStrings->Add(MakeViewerStringPointer(acName, pkNode));
    }
    for (NiNode* pkNode : m_kUnaffectedNodeList)
    {
        std::snprintf(acName, sizeof(acName), "unaffected node[%d]", i++);
        pkStrings->Add(MakeViewerStringPointer(acName, pkNode));
    }
}

//--------------------------------------------------------------------------
// Scene-file body
//--------------------------------------------------------------------------

bool NiDynamicEffect::LoadBinary(NiStream& kStream)
{
    if (!NiAVObject::LoadBinary(kStream))
        return false;
    if (kStream.GetFileVersion() > NiStream::GetVersion(10, 1, 0, 101))
        NiStreamLoadBinary(kStream, m_bOn);
    // The link IDs read here are those of the unaffected nodes, which LinkObject resolves once
    // every object is loaded.
    kStream.ReadMultipleLinkIDs();
    return !kStream.GetLoadFailed();
}

void NiDynamicEffect::LinkObject(NiStream& kStream)
{
    NiAVObject::LinkObject(kStream);
    // In file order, each at the head; saving writes the oldest first, so a
    // round trip keeps the file's order.
    uint32_t uiCount = kStream.GetNumberOfLinkIDs();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        // An ID that does not resolve to a node is skipped.
        if (NiNode* pkNode = kStream.GetObjectFromLinkIDAs<NiNode>())
            AttachUnaffectedNode(pkNode);
    }
}

bool NiDynamicEffect::RegisterStreamables(NiStream& kStream)
{
    if (!NiAVObject::RegisterStreamables(kStream))
        return false;
    if (m_pkShadowGenerator)
        m_pkShadowGenerator->RegisterStreamables(kStream);
    return true;
}

void NiDynamicEffect::SaveBinary(NiStream& kStream)
{
    NiAVObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_bOn);
    // The count is written before the IDs, as ReadMultipleLinkIDs expects when loading; affected
    // nodes are not written.
    NiStreamSaveBinary(kStream, (uint32_t)m_kUnaffectedNodeList.size());
    for (auto it = m_kUnaffectedNodeList.rbegin(); it != m_kUnaffectedNodeList.rend(); ++it)
        kStream.SaveLinkID(*it);
}
