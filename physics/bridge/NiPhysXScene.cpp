/*
 * Runs one physics scene for the engine. Props sit in slots, their sources and destinations are
 * merged into the scene's own lists, and their descriptors create and remove SDK objects under the
 * manager's SDK lock. Simulate and FetchResults form a pair guarded by m_bInSimFetch: Simulate
 * pushes source poses into actors and starts a step, and FetchResults collects rigid-body results,
 * pulls actor poses into destinations and advances the fetch time. ReleaseScene finishes any step
 * in flight before releasing the SDK scene. PostLinkObject turns an older file's scene-level
 * actors, joints and materials into a single prop.
 */
#include "physics/bridge/NiPhysXScene.h"

#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXSDKManager.h"
#include "physics/bridge/NiPhysXVersions.h"

#include <cfloat>
#include <cmath>

NiImplementRTTI(NiPhysXScene, NiObjectNET);
NiImplementCreateObject(NiPhysXScene);
NiImplementCreateClone(NiPhysXScene);

using namespace NiPhysXLinks;

namespace
{
using namespace NiPhysXVersions;

// Removes every entry equal to the value; each removal moves the last entry
// into the freed place and the scan goes on from the next place.
template <class TArray, class T>
void RemoveEvery(TArray& array, T* value)
{
    for (uint32_t i = 0; i < array.GetSize(); ++i)
        if (array.GetAt(i).data() == value)
            array.RemoveAtAndFill(i);
}

NxMat34 PropPose(const NiPhysXProp& prop)
{
    return prop.GetPose();
}
} // namespace

NiPhysXScene::NiPhysXScene() : m_pkManager(NiPhysXSDKManager::GetManager())
{
    // The scene transform starts as identity until a file or caller sets it.
    m_kSceneXform.MakeIdentity();
}

NiPhysXScene::~NiPhysXScene()
{
    // Props are removed from the last slot down, so RemoveAtAndFill never moves an unvisited prop
    // into a slot that has already been passed.
    for (uint32_t i = m_kProps.GetSize(); i-- > 0;)
        RemovePropAt(i);
    // The SDK scene is released only after every prop's objects have been removed through its
    // descriptor.
    if (m_pkPhysXScene)
        ReleaseScene();
    m_kCompartments.RemoveAll();
    m_kSources.RemoveAll();
    m_kDestinations.RemoveAll();
}

NxCompartment* NiPhysXScene::LookUpCompartment(uint32_t id) const
{
    NxCompartment* found = nullptr;
    // Compartment id 0 means none and is never looked up. An unknown id also yields null, which
    // the descriptor receives as "no compartment".
    if (id != 0)
        m_kCompartments.GetAt(id, found);
    return found;
}

int32_t NiPhysXScene::AddProp(NiPhysXProp* prop, uint32_t state)
{
    if (!prop)
        return -1;
    // The returned slot is the prop's index, which RemovePropAt takes; a negative value means no
    // slot was taken.
    const int32_t index = m_kProps.AddFirstEmpty(prop);
    if (index < 0)
        return -1;
    // Destinations and sources are linked before creation, so a failed creation can undo both
    // through RemovePropAt.
    for (uint32_t i = 0; i < prop->GetDestinationsCount(); ++i)
        if (NiPhysXDest* d = prop->GetDestinationAt(i))
            AddDestination(d);
    for (uint32_t i = 0; i < prop->GetSourcesCount(); ++i)
        if (NiPhysXSrc* s = prop->GetSourceAt(i))
            AddSource(s);
    NiPhysXPropDesc* snapshot = prop->GetSnapshot();
    // Without an SDK scene or a descriptor, the prop is only recorded and linked, and no SDK
    // objects are created.
    if (m_pkPhysXScene && snapshot)
    {
        NxCompartment* rigid = LookUpCompartment(snapshot->m_uiRigidBodyCompartmentID);
        NxCompartment* cloth = LookUpCompartment(snapshot->m_uiClothCompartmentID);
        NxCompartment* fluid = LookUpCompartment(snapshot->m_uiFluidCompartmentID);
        bool created = false;
        if (m_pkManager)
            m_pkManager->WaitSDKLock();
        // The prop's pose places the created objects, and state selects which of the descriptor's
        // numbered states is used.
        created = snapshot->CreateInScene(m_pkPhysXScene, PropPose(*prop), rigid, cloth, fluid,
                                          prop->GetKeepMeshes(), state);
        if (m_pkManager)
            m_pkManager->ReleaseSDKLock();
        if (!created)
        {
            // A failed creation removes the prop again, including its sources and destinations,
            // and the caller sees -1.
            RemovePropAt(uint32_t(index));
            return -1;
        }
    }
    // The back pointer is set only on success.
    prop->SetScene(this);
    return index;
}

void NiPhysXScene::RemovePropAt(uint32_t index)
{
    // The local smart pointer keeps the prop alive through the removal even if the array held its
    // last reference.
    NiPhysXPropPtr prop = m_kProps.GetAt(index);
    if (!prop)
        return;
    for (uint32_t i = 0; i < prop->GetDestinationsCount(); ++i)
        RemoveDestination(prop->GetDestinationAt(i));
    for (uint32_t i = 0; i < prop->GetSourcesCount(); ++i)
        RemoveSource(prop->GetSourceAt(i));
    if (m_pkPhysXScene && prop->GetSnapshot())
    {
        if (m_pkManager)
            m_pkManager->WaitSDKLock();
        prop->GetSnapshot()->RemoveFromScene(m_pkPhysXScene);
        if (m_pkManager)
            m_pkManager->ReleaseSDKLock();
    }
    prop->ClearScene(this);
    // RemoveAtAndFill moves the last prop into this slot, so that prop's index from AddProp
    // changes.
    m_kProps.RemoveAtAndFill(index);
}

void NiPhysXScene::RemoveProp(NiPhysXProp* prop)
{
    // The index advances only when nothing was removed, because a removal moves the last prop into
    // slot i, which must then be checked.
    for (uint32_t i = 0; i < m_kProps.GetSize();)
    {
        if (m_kProps.GetAt(i).data() == prop)
            RemovePropAt(i);
        else
            ++i;
    }
}

uint32_t NiPhysXScene::AddSource(NiPhysXSrc* source)
{
    return uint32_t(m_kSources.AddFirstEmpty(source));
}

void NiPhysXScene::RemoveSource(NiPhysXSrc* source)
{
    RemoveEvery(m_kSources, source);
}

uint32_t NiPhysXScene::AddDestination(NiPhysXDest* dest)
{
    return uint32_t(m_kDestinations.AddFirstEmpty(dest));
}

void NiPhysXScene::RemoveDestination(NiPhysXDest* dest)
{
    RemoveEvery(m_kDestinations, dest);
}

bool NiPhysXScene::Simulate(double t, bool force)
{
    // With no SDK scene, or with a NaN time, nothing starts and the call answers false.
    if (!m_pkPhysXScene || std::isnan(t))
        return false;
    // A target that is not after the last fetch is skipped unless forced.
    if (!(t > m_dPrevFetchTime) && !force)
        return false;
    // A step already in flight is left alone and reported as started.
    if (m_bInSimFetch)
        return true;
    float elapsed = 0;
    // A forced call with a time before the last fetch steps to the last fetch time instead, with
    // zero elapsed time, so time never moves backward.
    if (force && m_dPrevFetchTime > t)
        m_dNextFetchTime = m_dPrevFetchTime;
    else if (m_usFlags & FIXED_TIMESTEP)
    {
        const double h = m_fTimestep;
        const uint32_t k = m_uiNumSubSteps;
        // Whole steps to reach the target, never negative; counted in 64 bits.
        const double steps = h > 0 ? std::ceil((t - m_dPrevFetchTime - 0.000001) / h) : 0.0;
        // Counts above 4e18 are clamped so the conversion to an unsigned integer stays in range.
        const uint64_t n = steps > 0 ? (steps < 4e18 ? uint64_t(steps) : uint64_t(4e18)) : 0;
        m_dNextFetchTime = m_dPrevFetchTime + double(n) * h;
        // The substeps are the steps times the substeps per step, capped at the maximum; for
        // example, 3 steps of 2 give 6.
        uint64_t s = uint64_t(k) * n;
        if (s > m_uiMaxSubSteps)
            s = m_uiMaxSubSteps;
        const float sub = k ? m_fTimestep / float(k) : m_fTimestep;
        m_pkPhysXScene->setTiming(sub, NxU32(s), NX_TIMESTEP_FIXED);
        // The extra second makes the elapsed time exceed what s substeps need. The cap of s
        // substeps set in setTiming, not the elapsed time, therefore decides how many run.
        elapsed = float(s) * sub + 1.0f;
    }
    else
    {
        // Variable mode runs one SDK step covering all the time from the last fetch up to t.
        m_pkPhysXScene->setTiming(m_fTimestep, 1, NX_TIMESTEP_VARIABLE);
        m_dNextFetchTime = t;
        elapsed = float(t - m_dPrevFetchTime);
    }
    if (m_pkManager)
        m_pkManager->WaitSDKLock();
    // Sources are pushed into actors over the interval from the last fetch to the coming one,
    // before the step starts and while the lock is held.
    if (m_usFlags & UPDATE_SRC)
        UpdateSources(m_dPrevFetchTime, m_dNextFetchTime);
    m_pkPhysXScene->simulate(elapsed);
    // Buffered commands are sent to the SDK before the lock is released.
    m_pkPhysXScene->flushStream();
    m_bInSimFetch = true;
    if (m_pkManager)
        m_pkManager->ReleaseSDKLock();
    return true;
}

bool NiPhysXScene::FetchResults(double t, bool block, NxU32* errorState)
{
    // With no step in flight there is nothing to fetch, which counts as success.
    if (!m_bInSimFetch)
        return true;
    if (m_pkManager)
        m_pkManager->WaitSDKLock();
    // A call at or after the expected fetch time waits even when not asked to block. A NaN time
    // also blocks, because the comparison fails.
    const bool blocking = block || !(t < m_dNextFetchTime);
    // A non-blocking poll that finds the step unfinished answers false and leaves the step in
    // flight for a later call.
    if (!m_pkPhysXScene->fetchResults(NX_RIGID_BODY_FINISHED, blocking, errorState) && !blocking)
    {
        if (m_pkManager)
            m_pkManager->ReleaseSDKLock();
        return false;
    }
    m_bInSimFetch = false;
    // The debug renderable is fetched under the lock but drawn after the lock is released.
    const NxDebugRenderable* renderable = nullptr;
    if (m_usFlags & DEBUG_RENDER)
        renderable = m_pkPhysXScene->getDebugRenderable();
    if (m_usFlags & UPDATE_DEST)
        UpdateDestinations(false);
    if (m_pkManager)
        m_pkManager->ReleaseSDKLock();
    if (renderable)
        UpdateDebugGeometry(renderable);
    // The fetch time advances only after the destinations were updated with m_dNextFetchTime as
    // their time.
    m_dPrevFetchTime = m_dNextFetchTime;
    return true;
}

void NiPhysXScene::UpdateSources(double startTime, double endTime)
{
    // Empty slots in the array are skipped.
    for (uint32_t i = 0; i < m_kSources.GetSize(); ++i)
        if (NiPhysXSrc* s = m_kSources.GetAt(i))
            s->UpdateToActor(startTime, endTime);
}

void NiPhysXScene::UpdateDestinations(bool force)
{
    for (uint32_t i = 0; i < m_kDestinations.GetSize(); ++i)
        if (NiPhysXDest* d = m_kDestinations.GetAt(i))
            d->UpdateFromActor(m_dNextFetchTime, m_kSceneXform, m_fScalePToW, force);
}

void NiPhysXScene::UpdateDestination(NiPhysXDest* dest, double time, bool force)
{
    if (!dest)
        return;
    // A forced update first reads the actor under the SDK lock, stamped with the last fetch time,
    // and then writes the scene graph at the caller's time.
    if (force)
    {
        if (m_pkManager)
            m_pkManager->WaitSDKLock();
        dest->UpdateFromActor(m_dPrevFetchTime, m_kSceneXform, m_fScalePToW, true);
        if (m_pkManager)
            m_pkManager->ReleaseSDKLock();
    }
    dest->UpdateSceneGraph(time, m_kSceneXform, m_fScalePToW, force);
}

void NiPhysXScene::ReleaseScene()
{
    // This blocks on any step still in flight before the scene is torn down; with none in flight
    // it returns at once.
    FetchResults(DBL_MAX, true, nullptr);
    // Without a manager or an SDK, the scene pointer is dropped without any SDK call.
    if (!m_pkManager || !m_pkManager->GetSDK())
    {
        m_pkPhysXScene = nullptr;
        m_dPrevFetchTime = m_dNextFetchTime = 0;
        m_kCompartments.RemoveAll();
        return;
    }
    if (m_pkPhysXScene)
    {
        m_pkManager->WaitSDKLock();
        // Each prop's descriptor removes its objects before the scene itself is released, all
        // within one hold of the SDK lock.
        for (uint32_t i = 0; i < m_kProps.GetSize(); ++i)
            if (NiPhysXProp* prop = m_kProps.GetAt(i))
                if (prop->GetSnapshot())
                    prop->GetSnapshot()->RemoveFromScene(m_pkPhysXScene);
        m_pkManager->GetSDK()->releaseScene(*m_pkPhysXScene);
        m_pkManager->ReleaseSDKLock();
    }
    m_pkPhysXScene = nullptr;
    // The fetch times reset to zero, so a later scene simulates from time zero.
    m_dPrevFetchTime = m_dNextFetchTime = 0;
    m_kCompartments.RemoveAll();
}

// ---------------------------------------------------------------- cloning

void NiPhysXScene::CopyMembers(NiPhysXScene* dest, NiCloningProcess& cloning)
{
    NiObjectNET::CopyMembers(dest, cloning);
    dest->m_pkManager = m_pkManager;
    dest->m_kSceneXform = m_kSceneXform;
    dest->m_fScalePToW = m_fScalePToW;
    dest->m_fTimestep = m_fTimestep;
    dest->m_uiNumSubSteps = m_uiNumSubSteps;
    dest->m_uiMaxSubSteps = m_uiMaxSubSteps;
    // The fetch times are copied, but the SDK scene pointer and the in-flight flag are not, so the
    // clone starts with no SDK scene.
    dest->m_dPrevFetchTime = m_dPrevFetchTime;
    dest->m_dNextFetchTime = m_dNextFetchTime;
    dest->m_usFlags = m_usFlags;
    CloneArray(m_kProps, dest->m_kProps, cloning);
    CloneArray(m_kSources, dest->m_kSources, cloning);
    CloneArray(m_kDestinations, dest->m_kDestinations, cloning);
    dest->m_spSnapshot = CloneOf(m_spSnapshot.data(), cloning);
}

void NiPhysXScene::ProcessClone(NiCloningProcess& cloning)
{
    NiObjectNET::ProcessClone(cloning);
    ProcessArray(m_kProps, cloning);
    ProcessArray(m_kSources, cloning);
    ProcessArray(m_kDestinations, cloning);
    Process(m_spSnapshot, cloning);
}

// ---------------------------------------------------------------- streaming

bool NiPhysXScene::LoadBinary(NiStream& kStream)
{
    if (!NiObjectNET::LoadBinary(kStream))
        return false;
    const uint32_t version = kStream.GetFileVersion();
    m_kSceneXform.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fScalePToW);
    // Props appear in files from V20302 onward; older files go straight to sources and
    // destinations.
    if (version >= V20302 && !Load<NiPhysXProp>(kStream, m_kProps))
        return false;
    if (!Load<NiPhysXSrc>(kStream, m_kSources) || !Load<NiPhysXDest>(kStream, m_kDestinations))
        return false;
    // From V20302 the timestep follows, and from V20309 the substep counts. Between V20208 and
    // V20302, the timestep is followed by a scene-wide keep-meshes flag, which PostLinkObject
    // gives to the converted prop.
    if (version >= V20302)
    {
        NiStreamLoadBinary(kStream, m_fTimestep);
        if (version >= V20309)
        {
            NiStreamLoadBinary(kStream, m_uiNumSubSteps);
            NiStreamLoadBinary(kStream, m_uiMaxSubSteps);
        }
    }
    else if (version >= V20208)
    {
        NiStreamLoadBinary(kStream, m_fTimestep);
        NiStreamLoadBinary(kStream, m_bLegacyKeepMeshes);
    }
    // A linked object of another class leaves the snapshot null.
    m_spSnapshot = NiDynamicCast(NiPhysXSceneDesc, kStream.ReadObjectLink());
    NiStreamLoadBinary(kStream, m_usFlags);
    return !kStream.GetLoadFailed();
}

void NiPhysXScene::LinkObject(NiStream& kStream)
{
    NiObjectNET::LinkObject(kStream);
}

void NiPhysXScene::PostLinkObject(NiStream& kStream)
{
    NiObjectNET::PostLinkObject(kStream);
    if (!m_spSnapshot)
        return;
    NiPhysXSceneDesc& snapshot = *m_spSnapshot;
    // A snapshot without legacy actors needs no conversion, but its legacy lists are still
    // cleared.
    if (snapshot.GetLegacyActors().GetSize() == 0)
    {
        snapshot.ClearLegacy();
        return;
    }
    // An older file: the scene's actors, joints and materials become one prop.
    NiPhysXPropPtr prop = new NiPhysXProp;
    prop->SetScaleFactor(m_fScalePToW);
    // The prop takes all of the scene's sources and destinations, since in the older layout they
    // all belonged to the one group.
    for (uint32_t i = 0; i < m_kSources.GetSize(); ++i)
        if (NiPhysXSrc* s = m_kSources.GetAt(i))
            prop->AddSource(s);
    for (uint32_t i = 0; i < m_kDestinations.GetSize(); ++i)
        if (NiPhysXDest* d = m_kDestinations.GetAt(i))
            prop->AddDestination(d);
    prop->SetKeepMeshes(m_bLegacyKeepMeshes);
    NiPhysXPropDescPtr desc = new NiPhysXPropDesc;
    for (uint32_t i = 0; i < snapshot.GetLegacyActors().GetSize(); ++i)
        if (NiPhysXActorDesc* a = snapshot.GetLegacyActors().GetAt(i))
            desc->AddActor(a);
    for (uint32_t i = 0; i < snapshot.GetLegacyJoints().GetSize(); ++i)
        if (NiPhysXJointDesc* j = snapshot.GetLegacyJoints().GetAt(i))
            desc->AddJoint(j);
    for (const auto& [index, material] : snapshot.GetLegacyMaterials())
    {
        // A null material entry still claims its index, with default values; a present one
        // contributes its state-0 values.
        NxMaterialDesc values = NiPhysXMaterialDesc::Defaults();
        if (material)
            material->GetMaterialDesc(values, 0);
        desc->SetMaterialAt(index, values);
    }
    desc->SetNumStates(snapshot.GetLegacyStateCount());
    prop->SetSnapshot(desc);
    // AddProp creates the objects only if an SDK scene already exists, and it uses state 0.
    AddProp(prop, 0);
    // Once cleared, the legacy actor list is empty, so a second call takes the early return.
    snapshot.ClearLegacy();
}

bool NiPhysXScene::RegisterStreamables(NiStream& kStream)
{
    if (!NiObjectNET::RegisterStreamables(kStream))
        return false;
    for (uint32_t i = 0; i < m_kProps.GetSize(); ++i)
        if (NiPhysXProp* p = m_kProps.GetAt(i))
            p->RegisterStreamables(kStream);
    for (uint32_t i = 0; i < m_kSources.GetSize(); ++i)
        if (NiPhysXSrc* s = m_kSources.GetAt(i))
            s->RegisterStreamables(kStream);
    for (uint32_t i = 0; i < m_kDestinations.GetSize(); ++i)
        if (NiPhysXDest* d = m_kDestinations.GetAt(i))
            d->RegisterStreamables(kStream);
    if (m_spSnapshot)
        m_spSnapshot->RegisterStreamables(kStream);
    return true;
}

void NiPhysXScene::SaveBinary(NiStream& kStream)
{
    NiObjectNET::SaveBinary(kStream);
    m_kSceneXform.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fScalePToW);
    // SaveBinary always writes the newest layout: props, then the timestep and both substep
    // fields. It never writes the older keep-meshes flag.
    Save(kStream, m_kProps);
    Save(kStream, m_kSources);
    Save(kStream, m_kDestinations);
    NiStreamSaveBinary(kStream, m_fTimestep);
    NiStreamSaveBinary(kStream, m_uiNumSubSteps);
    NiStreamSaveBinary(kStream, m_uiMaxSubSteps);
    kStream.SaveLinkID(m_spSnapshot);
    NiStreamSaveBinary(kStream, m_usFlags);
}

bool NiPhysXScene::IsEqual(NiObject* pkObject)
{
    if (!NiObjectNET::IsEqual(pkObject))
        return false;
    auto* o = static_cast<NiPhysXScene*>(pkObject);
    // Runtime state, such as the fetch times and the SDK scene, is not compared.
    if (m_kSceneXform != o->m_kSceneXform || m_fScalePToW != o->m_fScalePToW ||
        !EqualArrays(m_kProps, o->m_kProps) || !EqualArrays(m_kSources, o->m_kSources) ||
        !EqualArrays(m_kDestinations, o->m_kDestinations) || m_fTimestep != o->m_fTimestep ||
        m_uiNumSubSteps != o->m_uiNumSubSteps || m_uiMaxSubSteps != o->m_uiMaxSubSteps ||
        m_usFlags != o->m_usFlags)
        return false;
    // Two missing snapshots count as equal; one missing snapshot does not.
    if (!m_spSnapshot || !o->m_spSnapshot)
        return !m_spSnapshot && !o->m_spSnapshot;
    return m_spSnapshot->IsEqual(o->m_spSnapshot);
}
