/*
 * Describes a prop's actors, joints, cloths and indexed materials so they can be created in a
 * scene and snapshotted, and holds the prop object that owns such a description together with its
 * source and destination links. CreateInScene builds materials, then actors, joints and cloths. It
 * removes the parts on the first failure and finally wires each actor to its links. AddState,
 * UpdateState and RestoreState record and reapply numbered states in actors and materials, and
 * cloths are rebuilt around a restore. Cloning, streaming and equality walk the same arrays and
 * material map through the NiPhysXLinks helpers.
 */
#include "physics/bridge/NiPhysXProp.h"

#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXScene.h"
#include "physics/bridge/NiPhysXVersions.h"

NiImplementRTTI(NiPhysXPropDesc, NiObject);
NiImplementRTTI(NiPhysXProp, NiObjectNET);
NiImplementCreateObject(NiPhysXPropDesc);
NiImplementCreateObject(NiPhysXProp);
NiImplementCreateClone(NiPhysXPropDesc);
NiImplementCreateClone(NiPhysXProp);

using namespace NiPhysXVersions;

using namespace NiPhysXLinks;

// ---------------------------------------------------------------- descriptor

NiPhysXPropDesc::NiPhysXPropDesc() = default;
NiPhysXPropDesc::~NiPhysXPropDesc() = default;

// Always puts a new descriptor, built from desc as state 0, at the index. Returns the one it
// replaced, or null if the index was free, so the caller decides what happens to it.
NiPhysXMaterialDescPtr NiPhysXPropDesc::SetMaterialAt(uint16_t index, const NxMaterialDesc& desc)
{
    NiPhysXMaterialDescPtr previous;
    auto it = m_kMaterials.find(index);
    if (it != m_kMaterials.end())
        previous = it->second;
    NiPhysXMaterialDescPtr fresh = new NiPhysXMaterialDesc(index);
    fresh->SetMaterialDesc(desc, 0);
    m_kMaterials[index] = fresh;
    return previous;
}

// Returns null both for an absent index and for an entry stored as null.
NiPhysXMaterialDesc* NiPhysXPropDesc::GetMaterialAt(uint16_t index) const
{
    auto it = m_kMaterials.find(index);
    return it == m_kMaterials.end() ? nullptr : it->second.data();
}

// Returns false for a null scene or a failed part. On a failed part, the actors, joints and cloths
// made so far are removed, but the scene materials created here stay.
bool NiPhysXPropDesc::CreateInScene(NxScene* scene, const NxMat34& pose, NxCompartment* rigidBody,
                                    NxCompartment* cloth, NxCompartment*, bool keepData,
                                    uint32_t state)
{
    if (!scene)
        return false;
    // Only non-null entries count. For example, indices 0, 2 and 5 give highest 5, and so five
    // createMaterial calls.
    uint32_t highest = 0;
    for (const auto& [index, desc] : m_kMaterials)
        if (desc && desc->GetIndex() > highest)
            highest = desc->GetIndex();
    // As many new materials as the highest index, on every creation.
    const NxMaterialDesc blank = NiPhysXMaterialDesc::Defaults();
    for (uint32_t i = 0; i < highest; ++i)
        scene->createMaterial(blank);
    // Each material starts from the defaults, is overlaid with the requested state, and is loaded
    // into the scene material of that index. An index the scene cannot return is skipped without
    // failing.
    for (const auto& [index, desc] : m_kMaterials)
    {
        if (!desc)
            continue;
        NxMaterialDesc values = NiPhysXMaterialDesc::Defaults();
        desc->GetMaterialDesc(values, state);
        if (NxMaterial* material = scene->getMaterialFromIndex(index))
            material->loadFromDesc(values);
    }
    // Empty entries (links that named nothing) are skipped.
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
    {
        NiPhysXActorDesc* actor = m_kActors.GetAt(i);
        // The first actor that fails undoes the whole prop before joints or cloths are attempted.
        if (actor && !actor->CreateActor(scene, rigidBody, state, pose, keepData))
        {
            RemoveFromScene(scene);
            return false;
        }
    }
    for (uint32_t i = 0; i < m_kJoints.GetSize(); ++i)
    {
        NiPhysXJointDesc* joint = m_kJoints.GetAt(i);
        if (!joint)
            continue;
        // Only six-degree-of-freedom joints are created; any other kind
        // fails the creation.
        auto* d6 = NiDynamicCast(NiPhysXD6JointDesc, joint);
        if (d6)
            d6->CreateJoint(scene, pose);
        // A non-D6 joint and a D6 whose creation left no SDK joint fail the same way.
        if (!d6 || !d6->GetD6Joint())
        {
            RemoveFromScene(scene);
            return false;
        }
    }
    for (uint32_t i = 0; i < m_kCloths.GetSize(); ++i)
    {
        NiPhysXClothDesc* c = m_kCloths.GetAt(i);
        if (c && !c->CreateCloth(scene, cloth, pose, keepData))
        {
            RemoveFromScene(scene);
            return false;
        }
    }
    // Links are wired only after every part exists, since they take each actor's SDK actor.
    SetSrcDestActors();
    return true;
}

// Removes cloths, then joints, then actors, skipping null entries and non-D6 joints. Because of
// that, it also works on a partly created prop, as CreateInScene uses it.
void NiPhysXPropDesc::RemoveFromScene(NxScene* scene)
{
    for (uint32_t i = 0; i < m_kCloths.GetSize(); ++i)
        if (NiPhysXClothDesc* c = m_kCloths.GetAt(i))
            c->RemoveCloth(scene);
    for (uint32_t i = 0; i < m_kJoints.GetSize(); ++i)
        if (auto* d6 = NiDynamicCast(NiPhysXD6JointDesc, m_kJoints.GetAt(i)))
            d6->RemoveJoint(scene);
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
        if (NiPhysXActorDesc* a = m_kActors.GetAt(i))
            a->RemoveActor(scene);
}

void NiPhysXPropDesc::SetSrcDestActors()
{
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
    {
        NiPhysXActorDesc* a = m_kActors.GetAt(i);
        if (!a)
            continue;
        if (a->GetSource())
            a->GetSource()->SetTarget(a->GetActor());
        if (a->GetDest())
        {
            a->GetDest()->SetActor(a->GetActor());
            // A destination also gets the parent's SDK actor, but only when the actor has a
            // parent.
            if (a->GetParent())
                a->GetDest()->SetActorParent(a->GetParent()->GetActor());
        }
    }
}

// Actors record the pose as a new state. Materials store their current scene values under the old
// count, and the new count is returned. For example, with 2 states recorded, materials write state
// 2 and 3 is returned.
uint32_t NiPhysXPropDesc::AddState(NxScene* scene, const NxMat34& pose)
{
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
        if (NiPhysXActorDesc* a = m_kActors.GetAt(i))
            a->AddState(pose);
    for (const auto& [index, desc] : m_kMaterials)
        if (desc && scene)
            desc->FromMaterial(scene->getMaterialFromIndex(index), m_uiNumStates);
    return ++m_uiNumStates;
}

// Actors are updated before the range check, so they receive any state number. With 3 states,
// state 3 updates actors but no materials.
void NiPhysXPropDesc::UpdateState(NxScene* scene, uint32_t state, const NxMat34& pose)
{
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
        if (NiPhysXActorDesc* a = m_kActors.GetAt(i))
            a->UpdateState(state, pose);
    if (state >= m_uiNumStates)
        return; // materials of a state that does not exist are not recorded
    for (const auto& [index, desc] : m_kMaterials)
        if (desc && scene)
            desc->FromMaterial(scene->getMaterialFromIndex(index), state);
}

// Cloths are removed first and re-created last, so they are rebuilt after the actors and materials
// hold the restored state. All of them are re-created in the compartment read from the last
// non-null cloth.
void NiPhysXPropDesc::RestoreState(NxScene* scene, uint32_t state, const NxMat34& pose,
                                   bool keepData)
{
    NxCompartment* compartment = nullptr;
    for (uint32_t i = 0; i < m_kCloths.GetSize(); ++i)
        if (NiPhysXClothDesc* c = m_kCloths.GetAt(i))
        {
            compartment = c->GetCompartment();
            c->RemoveCloth(scene);
        }
    for (uint32_t i = 0; i < m_kActors.GetSize(); ++i)
        if (NiPhysXActorDesc* a = m_kActors.GetAt(i))
            a->RestoreState(state, pose);
    for (const auto& [index, desc] : m_kMaterials)
        if (desc && scene)
            desc->ToMaterial(scene->getMaterialFromIndex(index), state);
    for (uint32_t i = 0; i < m_kCloths.GetSize(); ++i)
        if (NiPhysXClothDesc* c = m_kCloths.GetAt(i))
            c->CreateCloth(scene, compartment, pose, keepData);
}

// Materials are cloned into dest's map by index, adding to or overwriting what dest holds. The
// state count is copied so the clone records the same number of states.
void NiPhysXPropDesc::CopyMembers(NiPhysXPropDesc* dest, NiCloningProcess& cloning)
{
    NiObject::CopyMembers(dest, cloning);
    CloneArray(m_kActors, dest->m_kActors, cloning);
    CloneArray(m_kJoints, dest->m_kJoints, cloning);
    CloneArray(m_kCloths, dest->m_kCloths, cloning);
    for (const auto& [index, desc] : m_kMaterials)
        dest->m_kMaterials[index] = CloneOf(desc.data(), cloning);
    dest->m_uiNumStates = m_uiNumStates;
}

void NiPhysXPropDesc::ProcessClone(NiCloningProcess& cloning)
{
    NiObject::ProcessClone(cloning);
    ProcessArray(m_kActors, cloning);
    ProcessArray(m_kJoints, cloning);
    ProcessArray(m_kCloths, cloning);
}

bool NiPhysXPropDesc::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    if (!Load<NiPhysXActorDesc>(kStream, m_kActors) || !Load<NiPhysXJointDesc>(kStream, m_kJoints))
        return false;
    // Cloths are present only in files of V20305 or later; older files leave the cloth array as it
    // is.
    if (kStream.GetFileVersion() >= V20305 && !Load<NiPhysXClothDesc>(kStream, m_kCloths))
        return false;
    uint32_t count = 0;
    NiStreamLoadBinary(kStream, count);
    // The count, taken at 6 bytes per entry, is checked before the map is cleared. A bad count
    // therefore fails without losing the existing materials.
    if (!kStream.CanReadCount(count, 6))
        return false;
    m_kMaterials.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t index = 0;
        NiStreamLoadBinary(kStream, index);
        // A repeated index keeps the later link, and a link to anything other than a material
        // descriptor is stored as null.
        m_kMaterials[index] = NiDynamicCast(NiPhysXMaterialDesc, kStream.ReadObjectLink());
    }
    NiStreamLoadBinary(kStream, m_uiNumStates);
    return !kStream.GetLoadFailed();
}

void NiPhysXPropDesc::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiPhysXPropDesc::RegisterStreamables(NiStream& kStream)
{
    if (!NiObject::RegisterStreamables(kStream))
        return false;
    Register(kStream, m_kActors);
    Register(kStream, m_kJoints);
    Register(kStream, m_kCloths);
    // Material descriptors are registered directly, and null entries are skipped.
    for (const auto& [index, desc] : m_kMaterials)
        if (desc)
            desc->RegisterStreamables(kStream);
    return true;
}

void NiPhysXPropDesc::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    Save(kStream, m_kActors);
    Save(kStream, m_kJoints);
    Save(kStream, m_kCloths);
    // The cloth array is always written, matching the V20305-or-later reading in LoadBinary.
    NiStreamSaveBinary(kStream, uint32_t(m_kMaterials.size()));
    for (const auto& [index, desc] : m_kMaterials)
    {
        NiStreamSaveBinary(kStream, index);
        kStream.SaveLinkID(desc);
    }
    NiStreamSaveBinary(kStream, m_uiNumStates);
}

bool NiPhysXPropDesc::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXPropDesc*>(pkObject);
    if (!EqualArrays(m_kActors, o->m_kActors) || !EqualArrays(m_kJoints, o->m_kJoints) ||
        !EqualArrays(m_kCloths, o->m_kCloths) || m_uiNumStates != o->m_uiNumStates)
        return false;
    // Entries are matched by index through GetMaterialAt, so an index missing on the other side is
    // compared against null.
    for (const auto& [index, desc] : m_kMaterials)
    {
        NiPhysXMaterialDesc* other = o->GetMaterialAt(index);
        if (!Equal<NiPhysXMaterialDesc>(desc, other))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- prop

NiPhysXProp::NiPhysXProp() = default;
NiPhysXProp::~NiPhysXProp() = default;

// When the prop is already in a scene, the source is added to that scene's list at once. It also
// fills the first empty slot of the prop's own array, whose result is returned.
uint32_t NiPhysXProp::AddSource(NiPhysXSrc* source)
{
    if (m_pkScene)
        m_pkScene->AddSource(source);
    return uint32_t(m_kSources.AddFirstEmpty(source));
}

// Same as AddSource, for destinations.
uint32_t NiPhysXProp::AddDestination(NiPhysXDest* dest)
{
    if (m_pkScene)
        m_pkScene->AddDestination(dest);
    return uint32_t(m_kDestinations.AddFirstEmpty(dest));
}

// m_pkScene is not among the copied members.
void NiPhysXProp::CopyMembers(NiPhysXProp* dest, NiCloningProcess& cloning)
{
    NiObjectNET::CopyMembers(dest, cloning);
    dest->m_kPose = m_kPose;
    dest->m_fScale = m_fScale;
    dest->m_bKeepMeshes = m_bKeepMeshes;
    CloneArray(m_kSources, dest->m_kSources, cloning);
    CloneArray(m_kDestinations, dest->m_kDestinations, cloning);
    dest->m_spSnapshot = CloneOf(m_spSnapshot.data(), cloning);
}

void NiPhysXProp::ProcessClone(NiCloningProcess& cloning)
{
    NiObjectNET::ProcessClone(cloning);
    ProcessArray(m_kSources, cloning);
    ProcessArray(m_kDestinations, cloning);
    Process(m_spSnapshot, cloning);
}

// The pose is neither read here nor written by SaveBinary; only the scale, the links, the keep
// flag and the snapshot are streamed.
bool NiPhysXProp::LoadBinary(NiStream& kStream)
{
    if (!NiObjectNET::LoadBinary(kStream))
        return false;
    NiStreamLoadBinary(kStream, m_fScale);
    if (!Load<NiPhysXSrc>(kStream, m_kSources) || !Load<NiPhysXDest>(kStream, m_kDestinations))
        return false;
    NiStreamLoadBinary(kStream, m_bKeepMeshes);
    // A snapshot link to anything other than a prop descriptor is stored as null.
    m_spSnapshot = NiDynamicCast(NiPhysXPropDesc, kStream.ReadObjectLink());
    return !kStream.GetLoadFailed();
}

void NiPhysXProp::LinkObject(NiStream& kStream)
{
    NiObjectNET::LinkObject(kStream);
}

bool NiPhysXProp::RegisterStreamables(NiStream& kStream)
{
    if (!NiObjectNET::RegisterStreamables(kStream))
        return false;
    Register(kStream, m_kSources);
    Register(kStream, m_kDestinations);
    if (m_spSnapshot)
        m_spSnapshot->RegisterStreamables(kStream);
    return true;
}

void NiPhysXProp::SaveBinary(NiStream& kStream)
{
    NiObjectNET::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fScale);
    Save(kStream, m_kSources);
    Save(kStream, m_kDestinations);
    NiStreamSaveBinary(kStream, m_bKeepMeshes);
    kStream.SaveLinkID(m_spSnapshot);
}

bool NiPhysXProp::IsEqual(NiObject* pkObject)
{
    if (!NiObjectNET::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXProp*>(pkObject);
    return m_kPose == o->m_kPose && EqualArrays(m_kSources, o->m_kSources) &&
           EqualArrays(m_kDestinations, o->m_kDestinations) && m_bKeepMeshes == o->m_bKeepMeshes &&
           Equal<NiPhysXPropDesc>(m_spSnapshot, o->m_spSnapshot);
}
